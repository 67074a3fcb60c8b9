"""same_pictures.py CARD_A CARD_B: every JPEG under each card's DCIM folder is on
the other card under the same name with the same image: the bytes after the
EXIF block (APP1), whose date is the wall clock of the run, are the same."""
import os
import sys


def image_bytes(path):
    data = open(path, "rb").read()
    if data[:2] != b"\xff\xd8":
        raise ValueError(path + ": not a JPEG")
    at = 2
    out = bytearray(data[:2])
    while at + 4 <= len(data) and data[at] == 0xFF and data[at + 1] != 0xDA:
        size = int.from_bytes(data[at + 2:at + 4], "big")
        if data[at + 1] != 0xE1:
            out += data[at:at + 2 + size]
        at += 2 + size
    return bytes(out + data[at:])


def pictures(card):
    found = {}
    top = os.path.join(card, "DCIM")
    for folder, _, files in os.walk(top):
        for f in files:
            if f.upper().endswith(".JPG"):
                found[os.path.relpath(os.path.join(folder, f), top)] = os.path.join(folder, f)
    return found


def main():
    a, b = pictures(sys.argv[1]), pictures(sys.argv[2])
    ok = True
    for name in sorted(set(a) | set(b)):
        if name not in a or name not in b:
            print("picture %s is on one card only" % name)
            ok = False
        elif image_bytes(a[name]) != image_bytes(b[name]):
            print("picture %s differs" % name)
            ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
