"""same_area.py A.png B.png X0 Y0 X1 Y1: the two screenshots (8-bit RGB, as both
stand-ins write them) hold the same pixels in [X0, X1) x [Y0, Y1), and that area
is not a single colour (a script that drew nothing would pass otherwise)."""
import struct
import sys
import zlib


def pixels(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"{path}: not a PNG file")
    pos, idat = 8, b""
    while pos < len(data):
        (n,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if depth != 8 or colour != 2:
                sys.exit(f"{path}: not 8-bit RGB")
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    raw, stride = zlib.decompress(idat), width * 3
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 3] if i >= 3 else 0
            b, c = prev[i], prev[i - 3] if i >= 3 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return rows


a, b = pixels(sys.argv[1]), pixels(sys.argv[2])
x0, y0, x1, y1 = (int(v) for v in sys.argv[3:7])
area = lambda rows: [rows[y][x0 * 3:x1 * 3] for y in range(y0, y1)]
if area(a) != area(b):
    for y in range(y0, y1):
        if a[y][x0 * 3:x1 * 3] != b[y][x0 * 3:x1 * 3]:
            sys.exit(f"pixels differ in row {y} of ({x0}, {y0})-({x1}, {y1})")
colours = {row[i:i + 3] for row in area(a) for i in range(0, len(row), 3)}
if len(colours) < 2 and "--may-be-empty" not in sys.argv:
    sys.exit(f"nothing drawn in ({x0}, {y0})-({x1}, {y1})")
print(f"same pixels in ({x0}, {y0})-({x1}, {y1})")
