#!/usr/bin/env python3
"""kxhost on a full card: every writer says the card is full, leaves no
temporary file and no cut file under a trusted name, and the camera goes on
(the scenario's next line runs, the exit status is 0).

Two ways to fill the card: a small tmpfs as the card (needs root and mount;
those rows are skipped with the reason otherwise) for pictures and a raw
recording, and strace's fault injection (ENOSPC on the writes of one file,
skipped without strace) for every writer: pictures, a recording, the sensor
log, settings, a compiled module and the symbol file.

usage: full_card.py KXHOST FRAMEVAULT_CONVERT MODULE_DIR WORKDIR
KX_TEST_CPU=arm946 runs the camera build of the modules on the ARM processor.
"""
import glob
import os
import shutil
import struct
import subprocess
import sys

KXHOST, CONVERT, MODULES, WORK = sys.argv[1], sys.argv[2], sys.argv[3], os.path.realpath(sys.argv[4])
CPU = os.environ.get("KX_TEST_CPU", "native")  # the processor the modules run on
STRACE = shutil.which("strace")
IMAGES = "DCIM/100KXCAM"
FULL = "the card is full"
failures = []
ran = 0


def check(ok, what, out=""):
    global ran
    ran += 1
    print(("ok: " if ok else "FAIL: ") + what)
    if not ok:
        failures.append(what)
        if out:
            print("    " + out.replace("\n", "\n    "))


def skip(what, why):
    print("SKIP: %s: %s" % (what, why))


SHOOTER = """import camera
for i in range(5):
    print('shot', i, camera.shoot())
print('after the shots')
"""
MODULE = "".join("def f%d(x):\n    return x * %d\n\n" % (i, i) for i in range(40))
MODULE += "def check():\n    return f39(2)\n"
IMPORTER = 'import mymod\nprint("mymod says", mymod.check())\n'


def make_card(card, modules=(), script=None, files=None):
    os.makedirs(os.path.join(card, "KX/MODULES"), exist_ok=True)
    os.makedirs(os.path.join(card, "KX/SCRIPTS"), exist_ok=True)
    for m in modules:
        shutil.copy(os.path.join(MODULES, m), os.path.join(card, "KX/MODULES"))
    if script:
        with open(os.path.join(card, "KX/SCRIPTS/hello.py"), "w") as f:
            f.write(script)
    for name, data in (files or {}).items():
        os.makedirs(os.path.dirname(os.path.join(card, name)), exist_ok=True)
        with open(os.path.join(card, name), "wb") as f:
            f.write(data)
    return card


def run_host(card, scenario, wrap=(), extra=()):
    scn = os.path.join(os.path.dirname(card), "run.scn")
    with open(scn, "w") as f:
        f.write(scenario)
    env = dict(os.environ)
    if wrap:  # the leak check of a sanitizer build cannot run under a tracer
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    cmd = list(wrap) + [KXHOST, "--card", card, "--scenario", scn, "--out", os.path.dirname(card),
                        "--time-scale", "100", "--raw-size", "64x64", "--cpu", CPU] + list(extra)
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=180, env=env)
    return p.returncode, p.stdout.decode(errors="replace")


def enospc(card, relative, when=1):
    """strace arguments that fail every write to the card file from the when-th on."""
    return [STRACE, "-f", "-qq", "-o", "/dev/null", "-e", "trace=write", "-P", os.path.join(card, relative),
            "-e", "inject=write:error=ENOSPC:when=%d+" % when]


def leftovers(card):
    return [os.path.relpath(p, card) for p in glob.glob(os.path.join(card, "**", "*"), recursive=True)
            if p.endswith((".part", ".kxtmp", ".tmp"))]


def recording_frames(path):
    """Frames of a closed, whole recording; None when it is not one."""
    data = open(path, "rb").read()
    if len(data) < 64 or data[:4] != b"KXRV":
        return None
    frame_bytes, count = struct.unpack_from("<I", data, 24)[0], struct.unpack_from("<I", data, 60)[0]
    if count == 0 or len(data) != 64 + count * (16 + frame_bytes):
        return None
    return count


def converts(path, frames, out_dir):
    """framevault_convert writes a PNG for each of the recording's frames."""
    p = subprocess.run([CONVERT, path, out_dir], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    pngs = glob.glob(os.path.join(out_dir, "frame_*.png"))
    return p.returncode == 0 and len(pngs) == frames and "warning" not in p.stdout.decode(), p.stdout.decode()


def pictures(card):
    return sorted(os.path.basename(p) for p in glob.glob(os.path.join(card, IMAGES, "*.JPG")))


def check_pictures(label, card, status, out):
    names = pictures(card)
    whole = all(open(os.path.join(card, IMAGES, n), "rb").read()[-2:] == b"\xff\xd9" for n in names)
    check(status == 0 and names == ["IMG_0001.JPG", "IMG_0002.JPG"] and whole
          and out.count("picture not saved: %s (IMG_0003.JPG not written)" % FULL) == 3
          and out.count("None") == 3 and "after the shots" in out and "kxhost: still running" in out
          and not leftovers(card),
          "%s: five pictures, two on the card, three reported full, the scenario goes on, exit 0" % label, out)


PICTURES_SCENARIO = 'expect "after the shots" within 20s\necho still running\n'
RECORDING_SCENARIO = ('framevault start\nexpect "%s" within 10s\nframevault status\necho still running\n'
                      % FULL)


# -- a small filesystem as the card ----------------------------------------------------
def mounted_card(name, room):
    """A tmpfs card holding snakelet, with `room` bytes free; None with the reason."""
    top = os.path.join(WORK, name)
    card = os.path.join(top, "card")
    os.makedirs(card)
    r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m", "tmpfs", card], stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT)
    if r.returncode != 0:
        return None, "cannot mount a tmpfs here (%s)" % r.stdout.decode().strip()
    make_card(card, ["snakelet.mo"])
    st = os.statvfs(card)
    free = st.f_bavail * st.f_frsize
    with open(os.path.join(card, "KX/filler.bin"), "wb") as f:
        f.write(b"\0" * max(0, free - room))
    return card, None


def unmount(card):
    subprocess.run(["umount", card])


def small_filesystem_rows():
    if os.geteuid() != 0:
        skip("small filesystem rows", "not root: cannot mount a small filesystem")
        return
    # How big a picture is, on an ordinary folder.
    ref = make_card(os.path.join(WORK, "reference", "card"), ["snakelet.mo"], SHOOTER)
    status, out = run_host(ref, PICTURES_SCENARIO)
    sizes = [os.path.getsize(os.path.join(ref, IMAGES, n)) for n in pictures(ref)]
    if status != 0 or len(sizes) != 5:
        check(False, "the reference run takes five pictures", out)
        return
    card, why = mounted_card("tmpfs-pictures", int(max(sizes) * 2.5) + 16384)
    if not card:
        skip("small filesystem rows", why)
        return
    try:
        make_card(card, script=SHOOTER)
        status, out = run_host(card, PICTURES_SCENARIO)
        check_pictures("tmpfs", card, status, out)
    finally:
        unmount(card)
    # 64x64 frames: 7168 bytes and a 16-byte record each; room for about 30.
    card, why = mounted_card("tmpfs-recording", 30 * (7168 + 16) + 8192)
    try:
        status, out = run_host(card, RECORDING_SCENARIO)
        path = os.path.join(card, IMAGES, "RAW00001.KXR")
        frames = recording_frames(path) if os.path.exists(path) else None
        ok, conv = converts(path, frames, os.path.join(WORK, "tmpfs-recording", "frames")) if frames else (False, "")
        check(status == 0 and frames and "closed after %d frames" % frames in out
              and "kxhost: still running" in out and not leftovers(card) and ok,
              "tmpfs: a recording fills the card: closed whole at %s frames, converts, the scenario goes on"
              % frames, out + conv)
    finally:
        unmount(card)


# -- ENOSPC injected on one file's writes ------------------------------------------------
def injected_rows():
    if not STRACE or subprocess.run([STRACE, "-f", "-qq", "-o", "/dev/null", "true"]).returncode != 0:
        skip("injected rows", "strace is missing or cannot trace here")
        return

    card = make_card(os.path.join(WORK, "inject-pictures", "card"), ["snakelet.mo"], SHOOTER)
    status, out = run_host(card, PICTURES_SCENARIO, enospc(card, IMAGES + "/IMG_0003.JPG.part"))
    check_pictures("ENOSPC", card, status, out)

    # Writes of a recording: the header, then a record head and a frame per frame;
    # the 11th write is the frame data of frame 5, so 4 stay whole.
    card = make_card(os.path.join(WORK, "inject-recording", "card"))
    status, out = run_host(card, RECORDING_SCENARIO, enospc(card, IMAGES + "/RAW00001.KXR.part", 11))
    path = os.path.join(card, IMAGES, "RAW00001.KXR")
    frames = recording_frames(path) if os.path.exists(path) else None
    ok, conv = converts(path, 4, os.path.join(WORK, "inject-recording", "frames")) if frames == 4 else (False, "")
    check(status == 0 and frames == 4 and "closed after 4 frames" in out and "kxhost: still running" in out
          and not leftovers(card) and ok,
          "ENOSPC: a recording stops at its last whole frame (4: %s) and converts" % frames, out + conv)

    old_log = b"an earlier log, whole\n"
    card = make_card(os.path.join(WORK, "inject-log", "card"), ["sensortap.mo"],
                     files={IMAGES + "/adtg.bin": old_log})
    adtg = 'menu open Movie\nmenu goto "ADTG Logging"\nmenu set\nmenu close\nwait 250ms\n'
    status, out = run_host(card, adtg + adtg + "wait 300ms\necho still running\n",
                           enospc(card, IMAGES + "/adtg.bin.part"))
    check(status == 0 and "the log is not saved" in out and "kxhost: still running" in out
          and open(os.path.join(card, IMAGES, "adtg.bin"), "rb").read() == old_log and not leftovers(card),
          "ENOSPC: the sensor log is not saved, the old log stays whole", out)

    old_cfg = b"skyflash_scanlines = 3\n"
    card = make_card(os.path.join(WORK, "inject-settings", "card"), ["skyflash.mo"],
                     files={"KX/SETTINGS/skyflash.cfg": old_cfg})
    status, out = run_host(card, 'menu open Movie\nmenu goto "Bolt trigger"\nmenu set\nmenu close\n'
                           'echo still running\n', enospc(card, "KX/SETTINGS/skyflash.cfg.kxtmp"))
    check(status == 0 and "skyflash: settings not saved: cannot write A:/KX/SETTINGS/skyflash.cfg: " + FULL in out
          and "kxhost: still running" in out and not leftovers(card)
          and open(os.path.join(card, "KX/SETTINGS/skyflash.cfg"), "rb").read() == old_cfg,
          "ENOSPC: settings are not saved, the old file stays whole", out)

    card = make_card(os.path.join(WORK, "inject-module", "card"), ["snakelet.mo"], IMPORTER,
                     {"mymod.py": MODULE.encode()})
    status, out = run_host(card, 'expect "mymod says 78" within 20s\necho still running\n',
                           enospc(card, "mymod.snc.tmp"))
    check(status == 0 and "mymod says 78" in out and "mymod.snc not saved" in out and "runs from memory" in out
          and not os.path.exists(os.path.join(card, "mymod.snc")) and not leftovers(card),
          "ENOSPC: a compiled module is not saved and the import still runs", out)

    stale = b"deadbeef printf\n"
    sym = "KX/modules/5D3_113.sym"
    card = make_card(os.path.join(WORK, "inject-symbols", "card"), files={sym: stale})
    status, out = run_host(card, "echo still running\n", enospc(card, sym + ".kxtmp"))
    check(status == 0 and "C scripts cannot link" in out and FULL in out and "kxhost: still running" in out
          and not os.path.exists(os.path.join(card, sym)) and not leftovers(card),
          "ENOSPC: no symbol file with another run's addresses is left", out)


shutil.rmtree(WORK, ignore_errors=True)
os.makedirs(WORK)
small_filesystem_rows()
injected_rows()
if failures:
    sys.exit(1)
sys.exit(0 if ran else 77)
