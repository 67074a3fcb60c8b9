#!/usr/bin/env python3
"""The window under Xvfb: keys pressed with xdotool drive the menu, and the
window's screenshot (one PNG per F12) matches the headless rendering of the same
presses. Then a window asked for before its display exists waits for it, and
letters typed on the keyboard reach the text entry.

usage: window_test.py KXHOST MODULE NAMESTEM_MODULE WORKDIR
Exit status 77 (skipped) when Xvfb or xdotool is missing or Xvfb cannot start.
"""
import os
import shutil
import signal
import struct
import subprocess
import sys
import time
import zlib

SKIP = 77
KEYS = ["m", "Down", "Right", "Down"]  # MENU, to "Counter", RIGHT: select +1, down
SCENARIO = """\
press menu
press down
press right
press down
screenshot headless.png
"""


def skip(why):
    print("SKIP: " + why)
    sys.exit(SKIP)


def fail(why):
    print("FAIL: " + why)
    sys.exit(1)


def read_png(path):
    """Pixels of an 8-bit RGB or RGBA PNG as (width, height, rows of RGB bytes)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail(path + " is not a PNG")
    pos, idat, ihdr = 8, b"", None
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        pos += 12 + n
        if kind == b"IHDR":
            ihdr = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    w, h, depth, ctype, _, _, interlace = ihdr
    if depth != 8 or ctype not in (2, 6) or interlace:
        fail("%s: unexpected PNG format (depth %d, colour type %d)" % (path, depth, ctype))
    bpp = 3 if ctype == 2 else 4
    raw = zlib.decompress(idat)
    stride = w * bpp
    rows, prev = [], bytearray(stride)
    for y in range(h):
        ft = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if ft == 1:
                line[i] = (line[i] + a) & 255
            elif ft == 2:
                line[i] = (line[i] + b) & 255
            elif ft == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif ft == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pr = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pr) & 255
        prev = line
        if bpp == 4:
            line = bytearray(v for j, v in enumerate(line) if j % 4 != 3)
        rows.append(bytes(line))
    return w, h, rows


def png_complete(path):
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return False
    return len(data) > 20 and data[-8:-4] == b"IEND"


def compare(a_path, b_path):
    aw, ah, a = read_png(a_path)
    bw, bh, b = read_png(b_path)
    if (aw, ah) != (bw, bh):
        fail("%s is %dx%d, %s is %dx%d" % (a_path, aw, ah, b_path, bw, bh))
    diff = 0
    first = None
    for y in range(ah):
        if a[y] != b[y]:
            for x in range(aw):
                if a[y][3 * x:3 * x + 3] != b[y][3 * x:3 * x + 3]:
                    diff += 1
                    first = first or (x, y)
    if diff:
        fail("%s and %s differ in %d pixels, first at %s" % (a_path, b_path, diff, first))


def wait_for(pred, seconds, what):
    end = time.time() + seconds
    while time.time() < end:
        if pred():
            return
        time.sleep(0.05)
    fail("timed out waiting for " + what)


def free_display():
    """A display number picked at random far from the usual ones: a server in
    another sandbox may hold a low number without a lock file we can see."""
    import random
    number = random.randint(200, 899)
    while os.path.exists("/tmp/.X%d-lock" % number):
        number = random.randint(200, 899)
    return number


def start_xvfb(env, log_path, number=None):
    """Starts Xvfb on a free display; (process, display or None, reason)."""
    number = number or free_display()
    log = open(log_path, "w")
    xvfb = subprocess.Popen(["Xvfb", ":%d" % number, "-screen", "0", "800x600x24", "-nolisten", "tcp",
                             "-noreset"], stdout=log, stderr=subprocess.STDOUT)
    probe_env = dict(env, DISPLAY=":%d" % number)
    end = time.time() + 5
    while True:
        probe = subprocess.run(["xdotool", "getdisplaygeometry"], env=probe_env, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
        if probe.returncode == 0 and xvfb.poll() is None:
            return xvfb, ":%d" % number, ""
        if time.time() > end or xvfb.poll() is not None:
            stop(xvfb)
            return xvfb, None, "Xvfb on :%d does not start or take clients (see %s)" % (number, log_path)
        time.sleep(0.05)


def stop(p):
    if p.poll() is None:
        p.send_signal(signal.SIGTERM)
        try:
            p.wait(timeout=5)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


def window_env():
    """The environment for X clients: no Wayland, and no leak report (X and SDL
    keep caches that the leak checker would count)."""
    env = dict(os.environ)
    env.pop("WAYLAND_DISPLAY", None)
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    return env


def start_display(env, work, procs):
    """Starts Xvfb (a few tries, each on another display) and points env at it;
    skips when none starts. Every server started goes into procs."""
    display, why = None, ""
    for attempt in range(4):
        xvfb, display, why = start_xvfb(env, os.path.join(work, "xvfb-%d.log" % attempt))
        procs.append(xvfb)
        if display:
            break
    if not display:
        skip(why)
    env["DISPLAY"] = display


def xdotool(env, *args, check=False):
    return subprocess.run(["xdotool"] + list(args), env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=20, check=check)


def focus_window(kx, env, log_path, seconds, what, ended="kxhost ended early"):
    """Waits for kxhost's window (failing if kxhost ends first) and focuses it."""
    window = []

    def find():
        if kx.poll() is not None:
            fail("%s, see %s" % (ended, log_path))
        window[:] = xdotool(env, "search", "--onlyvisible", "--name", "^kxhost").stdout.split()
        return bool(window)

    wait_for(find, seconds, what)
    xdotool(env, "windowfocus", "--sync", window[0])
    time.sleep(0.3)
    return window[0]


def fresh_card(work, module):
    """Skips without Xvfb or xdotool; otherwise WORK/card, new, holding MODULE."""
    for tool in ("Xvfb", "xdotool"):
        if not shutil.which(tool):
            skip(tool + " is not installed")
    shutil.rmtree(work, ignore_errors=True)
    card = os.path.join(work, "card")
    os.makedirs(os.path.join(card, "KX", "MODULES"))
    shutil.copy(module, os.path.join(card, "KX", "MODULES"))
    return card


def main():
    if len(sys.argv) != 5:
        print(__doc__)
        return 2
    kxhost, module, namestem, work = sys.argv[1:]
    card = fresh_card(work, module)
    win_out, head_out = os.path.join(work, "window"), os.path.join(work, "headless")
    os.makedirs(win_out)
    os.makedirs(head_out)

    # The headless rendering of the same presses.
    scn = os.path.join(work, "keys.scn")
    with open(scn, "w") as f:
        f.write(SCENARIO)
    r = subprocess.run([kxhost, "--card", card, "--scenario", scn, "--out", head_out, "--time-scale", "100"],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
    if r.returncode != 0:
        fail("headless run failed:\n" + r.stdout.decode(errors="replace"))

    env = window_env()
    procs = []
    try:
        start_display(env, work, procs)
        log = open(os.path.join(work, "window.log"), "w")
        kx = subprocess.Popen([kxhost, "--card", card, "--out", win_out, "--window-scale", "1",
                               "--time-scale", "10"], env=env, stdout=log, stderr=subprocess.STDOUT)
        procs.append(kx)

        def xdo(*args):
            return xdotool(env, *args, check=True)

        focus_window(kx, env, log.name, 20, "the kxhost window")
        for k in KEYS:
            xdo("key", "--delay", "60", k)
            time.sleep(0.15)
        time.sleep(0.3)
        xdo("key", "F12")
        shot = os.path.join(win_out, "window-001.png")
        wait_for(lambda: png_complete(shot), 20, "the window's screenshot")
        # The key help shows in the window (and its screenshot) only.
        xdo("key", "h")
        time.sleep(0.2)
        xdo("key", "F12")
        wait_for(lambda: png_complete(os.path.join(win_out, "window-002.png")), 20, "the second screenshot")
        xdo("key", "ctrl+q")
        try:
            kx.wait(timeout=20)
        except subprocess.TimeoutExpired:
            fail("kxhost did not quit on Ctrl+Q")
        if kx.returncode != 0:
            fail("kxhost exited with %d, see %s" % (kx.returncode, log.name))
        headless = os.path.join(head_out, "headless.png")
        compare(shot, headless)
        if read_png(os.path.join(win_out, "window-002.png"))[2] == read_png(headless)[2]:
            fail("the key help (H) did not show in the window")
        pngs = sorted(f for f in os.listdir(win_out) if f.endswith(".png"))
        if pngs != ["window-001.png", "window-002.png"]:
            fail("two presses of F12 wrote %s, not one PNG each" % pngs)
        logged = open(log.name).read()
        if logged.count("window: screenshot ") != 2:
            fail("two screenshots, but the log names %d" % logged.count("window: screenshot "))
        print("window screenshot matches the headless rendering, one PNG per F12")
        for p in procs:
            stop(p)
        procs.clear()
        typing(kxhost, namestem, os.path.join(work, "typing"), env, procs)
        return 0
    finally:
        for p in reversed(procs):
            stop(p)


def typing(kxhost, namestem, work, env, procs):
    """kxhost started before its display: it waits for the display and opens the
    window; the keyboard's letters then reach namestem's text entry."""
    card = fresh_card(work, namestem)
    number = free_display()
    env = dict(env, DISPLAY=":%d" % number)
    log_path = os.path.join(work, "window.log")
    kx = subprocess.Popen([kxhost, "--card", card, "--out", work, "--window-scale", "1", "--time-scale", "10"],
                          env=env, stdout=open(log_path, "w"), stderr=subprocess.STDOUT)
    procs.append(kx)
    time.sleep(1.5)
    xvfb, display, why = start_xvfb(env, os.path.join(work, "xvfb.log"), number)
    procs.append(xvfb)
    if not display:
        skip("late display: " + why)

    def xdo(*args):
        return xdotool(env, *args, check=True)

    focus_window(kx, env, log_path, 20, "the window on a display that came late",
                 ended="kxhost ended before its display came")
    # MENU opens Prefs (the only tab), SET opens the entry on "File prefix".
    for k in ["m", "Return"]:
        xdo("key", "--delay", "60", k)
        time.sleep(0.2)
    wait_for(lambda: "keyloom: entry \"Enter file prefix\" open" in open(log_path).read(), 20, "the text entry")
    xdo("type", "--delay", "80", "AB1x")
    xdo("key", "BackSpace")
    xdo("type", "--delay", "80", "2")
    time.sleep(0.3)
    xdo("key", "Return")
    wait_for(lambda: "file prefix AB12 set" in open(log_path).read(), 20, "the typed prefix AB12")
    xdo("key", "ctrl+q")
    try:
        kx.wait(timeout=20)
    except subprocess.TimeoutExpired:
        fail("kxhost did not quit on Ctrl+Q")
    if kx.returncode != 0:
        fail("kxhost exited with %d, see %s" % (kx.returncode, log_path))
    print("the window waited for its display; typed letters reach the text entry")


if __name__ == "__main__":
    sys.exit(main())
