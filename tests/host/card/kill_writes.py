#!/usr/bin/env python3
"""kxhost killed (SIGKILL) while it writes a file a later boot trusts: a compiled
module, a settings file, a picture, a raw recording, a sensor log. strace's fault
injection kills it at the first write, at a middle write and at the rename of
the file's temporary name. After each kill, every trusted file is the whole old
one, the whole new one or absent, and the next boot runs the card's script and
writes the file whole (leftover temporary files are ignored or cleaned).

usage: kill_writes.py KXHOST MODULE_DIR WORKDIR
Exit status 77 (skipped) when strace is missing or cannot trace here.
"""
import concurrent.futures
import glob
import os
import shutil
import signal
import struct
import subprocess
import sys

SKIP = 77
KXHOST, MODULES, WORK = sys.argv[1], sys.argv[2], os.path.realpath(sys.argv[3])
STRACE = shutil.which("strace")
TRACE = [STRACE, "-f", "-qq"]
COUNT = list(TRACE)  # with --seccomp-bpf where strace has it (it injects nothing then)
RENAMES = ("rename", "renameat", "renameat2")
IMAGES = "DCIM/100KXCAM"

# A module big enough that its compiled file takes more than one write.
MODULE = "".join("def f%d(x):\n    return x * %d + %d\n\n" % (i, i, i % 7) for i in range(120))
MODULE += "def check():\n    t = 0\n" + "".join("    t = t + f%d(2)\n" % i for i in range(120)) + "    return t\n"
MODULE_SUM = sum(i * 2 + i % 7 for i in range(120))
OLD_MODULE = "def check():\n    return 'old'\n"
# One string, one console write: the host's log, written from other threads
# (a recording that starts), cannot land inside it.
HELLO = 'import mymod\nprint("mymod says " + str(mymod.check()))\n'
EXPECTED = "mymod says %d" % MODULE_SUM

OLD_CFG = b"skyflash_enabled = 1\n"
OLD_LOG = b"an earlier log, whole\n"

SCENARIOS = {
    # A change that ends in the same value from the old file and from the new
    # one: settings are written at the change, so a kill after it keeps it.
    "setting": """\
menu open Movie
menu goto "Bolt trigger"
menu right
menu goto "Abs: trigger enabled"
menu right
menu close
wait 100ms
""",
    "picture": """\
wait 100ms
press shutter
wait 200ms
""",
    "recording": """\
framevault start
wait 300ms
framevault stop
wait 100ms
""",
    "log": """\
wait 100ms
menu open Movie
menu goto "ADTG Logging"
menu set
menu close
wait 250ms
menu open Movie
menu goto "ADTG Logging"
menu set
menu close
wait 100ms
""",
    "module": "wait 100ms\n",
}


class Failure(Exception):
    pass


def fail(why):
    raise Failure(why)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def run_host(card, kind, wrap=()):
    """kxhost on the card with the kind's scenario: (status, output)."""
    scenario = os.path.join(os.path.dirname(card), "run.scn")
    with open(scenario, "w") as f:
        f.write(SCENARIOS[kind])
    cmd = list(wrap) + [KXHOST, "--card", card, "--scenario", scenario, "--out", os.path.dirname(card),
                        "--time-scale", "100", "--raw-size", "64x64"]
    env = dict(os.environ)
    if wrap:  # the leak check of a sanitizer build cannot run under a tracer
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120, env=env)
    return p.returncode, p.stdout.decode(errors="replace")


# -- the cards: each one holds the interpreter with an importing script, the
# module whose file is killed, and that file's old version where it has one.
def make_card(row_dir, kind):
    shutil.rmtree(row_dir, ignore_errors=True)
    card = os.path.join(row_dir, "card")
    template = os.path.join(WORK, kind, "template")
    if os.path.isdir(template):
        shutil.copytree(template, card)  # modification times kept
        return card
    for d in ("KX/MODULES", "KX/SCRIPTS", "KX/SETTINGS"):
        os.makedirs(os.path.join(card, d))
    shutil.copy(os.path.join(MODULES, "snakelet.mo"), os.path.join(card, "KX/MODULES"))
    with open(os.path.join(card, "KX/SCRIPTS/hello.py"), "w") as f:
        f.write(HELLO)
    extra = {"setting": "skyflash.mo", "log": "sensortap.mo"}.get(kind)
    if extra:
        shutil.copy(os.path.join(MODULES, extra), os.path.join(card, "KX/MODULES"))
    source = os.path.join(card, "mymod.py")
    if kind == "module":
        # An older compiled module, whole, beside a source rewritten since.
        with open(source, "w") as f:
            f.write(OLD_MODULE)
        status, out = run_host(card, kind)
        if status != 0 or "mymod says old" not in out:
            fail("could not compile the old module:\n" + out)
        with open(source, "w") as f:
            f.write(MODULE)
        st = os.stat(os.path.join(card, "mymod.snc"))
        os.utime(source, (st.st_mtime + 10, st.st_mtime + 10))
    else:
        with open(source, "w") as f:
            f.write(MODULE)
    if kind == "setting":
        with open(os.path.join(card, "KX/SETTINGS/skyflash.cfg"), "wb") as f:
            f.write(OLD_CFG)
    if kind in ("picture", "recording", "log"):
        os.makedirs(os.path.join(card, IMAGES))
    if kind == "log":
        with open(os.path.join(card, IMAGES, "adtg.bin"), "wb") as f:
            f.write(OLD_LOG)
    shutil.copytree(card, template)
    return card


# Where each kind's file grows (relative to the card) and the trusted names.
TEMPORARY = {
    "module": "mymod.snc.tmp",
    "setting": "KX/SETTINGS/skyflash.cfg.kxtmp",
    "picture": IMAGES + "/IMG_0001.JPG.part",
    "recording": IMAGES + "/RAW00001.KXR.part",
    "log": IMAGES + "/adtg.bin.part",
}


def trusted(card, kind):
    """The trusted files of the kind on the card: {relative path: bytes}."""
    patterns = {"module": ["mymod.snc"], "setting": ["KX/SETTINGS/skyflash.cfg"],
                "picture": [IMAGES + "/IMG_*.JPG"], "recording": [IMAGES + "/RAW*.KXR"],
                "log": [IMAGES + "/adtg.bin"]}[kind]
    found = {}
    for p in patterns:
        for path in glob.glob(os.path.join(card, p)):
            found[os.path.relpath(path, card)] = read(path)
    return found


def whole_recording(data):
    """Why the bytes are no closed recording, or None."""
    if len(data) < 64 or data[:4] != b"KXRV":
        return "no recording header"
    frame_bytes, count = struct.unpack_from("<I", data, 24)[0], struct.unpack_from("<I", data, 60)[0]
    if count == 0:
        return "frame count 0 (not closed)"
    if len(data) != 64 + count * (16 + frame_bytes):
        return "%d bytes for %d frames of %d" % (len(data), count, frame_bytes)
    for i in range(count):
        if data[64 + i * (16 + frame_bytes):][:4] != b"KXFR":
            return "frame record %d damaged" % i
    return None


def check_trusted(card, kind, old, new, after_kill):
    """Every trusted file is the old one, the new one (as the reference run wrote
    it) or absent; after the next boot, the new one must be there."""
    files = trusted(card, kind)
    for name, data in files.items():
        if kind == "recording":
            why = whole_recording(data)
            if why:
                fail("%s: %s is torn: %s" % (kind, name, why))
        elif kind == "picture":
            ref = new.get(name)
            if ref is None or len(data) != len(ref) or data[:2] != b"\xff\xd8" or data[-2:] != b"\xff\xd9":
                fail("%s: %s is no whole picture (%d bytes)" % (kind, name, len(data)))
        elif data != old.get(name) and data != new.get(name):
            fail("%s: %s is neither the old nor the new file (%d bytes)" % (kind, name, len(data)))
    if not after_kill:
        want = set(new)
        if kind == "recording":
            want = {"present"} if files else set()
            if not files:
                fail("recording: no recording after the next boot")
        elif not want <= set(files) or any(files[n] != new[n] for n in want if kind != "picture"):
            fail("%s: the next boot did not write %s whole (found %s)" % (kind, sorted(want), sorted(files)))


def counts(trace, path):
    """Writes to path and its rename syscall, from an strace log: ({pid: n}, name)."""
    writes, rename = {}, None
    for line in open(trace):
        pid, call = (line.split(None, 1) + [""])[:2]
        name = call.split("(", 1)[0]
        if name == "write":
            writes[pid] = writes.get(pid, 0) + 1
        elif name in RENAMES and call.split('"', 2)[1:2] == [path]:
            rename = name
    return writes, rename


def kill_rows(kind):
    """The kind's reference run, then a kill and a next boot per kill point: the
    lines to print."""
    lines = []
    # The reference run: the new file as a whole run writes it, and how.
    ref_dir = os.path.join(WORK, kind, "reference")
    card = make_card(ref_dir, kind)
    old = trusted(card, kind)
    temp = os.path.join(card, TEMPORARY[kind])
    trace = os.path.join(ref_dir, "trace.txt")
    status, out = run_host(card, kind, COUNT + ["-o", trace, "-e", "trace=write," + ",".join(RENAMES), "-P", temp])
    if status != 0 or EXPECTED not in out:
        fail("%s: the reference run failed (status %d):\n%s" % (kind, status, out))
    new = {n: d for n, d in trusted(card, kind).items() if old.get(n) != d}
    writes, rename = counts(trace, temp)
    if len(writes) != 1 or not rename or not new:
        fail("%s: expected the writes of %s from one thread and a rename; trace:\n%s"
             % (kind, TEMPORARY[kind], open(trace).read()))
    n = list(writes.values())[0]
    points = [("write", 1), ("write", n // 2 + 1), (rename, 1)]
    for call, when in dict.fromkeys(points):
        label = "%s, %s %d of %d" % (kind, call, when, n if call == "write" else 1)
        card = make_card(os.path.join(WORK, kind, "%s-%d" % (call, when)), kind)
        status, out = run_host(card, kind, TRACE + [
            "-o", "/dev/null", "-e", "trace=" + call, "-P", os.path.join(card, TEMPORARY[kind]),
            "-e", "inject=%s:signal=KILL:when=%d" % (call, when)])
        if status not in (-signal.SIGKILL, 128 + signal.SIGKILL):
            fail("%s: kxhost was not killed (status %d):\n%s" % (label, status, out))
        # The kill landed while the file grew under its temporary name.
        if not os.path.exists(os.path.join(card, TEMPORARY[kind])):
            fail("%s: no %s after the kill:\n%s" % (label, TEMPORARY[kind], out))
        check_trusted(card, kind, old, new, after_kill=True)
        status, out = run_host(card, kind)
        if status != 0 or EXPECTED not in out:
            fail("%s: the next boot failed (status %d):\n%s" % (label, status, out))
        check_trusted(card, kind, old, new, after_kill=False)
        # A cut recording keeps its frames under its .part name (its number is not
        # used again); every other leftover is replaced or removed.
        if kind != "recording" and os.path.exists(os.path.join(card, TEMPORARY[kind])):
            fail("%s: %s is still there after the next boot" % (label, TEMPORARY[kind]))
        lines.append("ok: " + label)
    return lines


def main():
    if not STRACE:
        print("SKIP: strace is not installed")
        sys.exit(SKIP)
    if subprocess.run(TRACE + ["-o", "/dev/null", "true"]).returncode != 0:
        print("SKIP: strace cannot trace processes here")
        sys.exit(SKIP)
    # Counting, only the traced calls stop kxhost where the kernel can filter them.
    if subprocess.run(TRACE + ["--seccomp-bpf", "-e", "trace=write", "-o", "/dev/null", "true"]).returncode == 0:
        COUNT.append("--seccomp-bpf")
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    kinds = ("module", "setting", "picture", "recording", "log")
    rows = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        try:
            for lines in pool.map(kill_rows, kinds):
                print("\n".join(lines))
                rows += len(lines)
        except Failure as e:
            print("FAIL: %s" % e)
            sys.exit(1)
    print("%d kill points, every trusted file whole or absent" % rows)


main()
