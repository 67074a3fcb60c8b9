#!/usr/bin/env python3
"""The window on the ARM processor under Xvfb: kxhost --cpu arm946 with copview,
guardrail, skyflash and snakelet on the card, driven by keys. hello.py prints;
a movie recorded through the storm keeps the frames skyflash asks for and drops
the others; the coprocessor viewer's page and guardrail's trapped write (the
camera's timer interrupt, --irq-every, turns its protection unit on) look in
the window as in a headless run of the same presses; and the same run reports
the boot's instructions and each module's share of a frame.

usage: camera_arm946_test.py KXHOST DESKTOP_MODULES ARM_MODULES WORKDIR
Exit status 77 (skipped) when Xvfb or xdotool is missing or Xvfb cannot start.
"""
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "menus"))
from window_test import (compare, fail, focus_window, png_complete, skip, start_display, stop,  # noqa: E402
                         wait_for, window_env, xdotool)

# MENU opens the Scripts tab, WHEEL twice reaches Debug, SET opens copview's
# page; TRASH goes back, DOWN and SET open guardrail's entries, SET provokes a write.
COPVIEW_KEYS = ["m", "bracketright", "bracketright", "Return"]
GUARDRAIL_KEYS = ["Delete", "Down", "Return", "Return"]
HEADLESS = """\
expect "hello from the card" within 30s
press menu
press wheel-right
press wheel-right
press set
menu expect-path Debug "Show MRC regs"
screenshot copview.png
press trash
press down
press set
press set
menu expect "Exceptions" value "1"
screenshot guardrail.png
"""
ARM_OPTIONS = ["--cpu", "arm946", "--irq-every", "1"]


def make_card(path, desktop, arm):
    for tool in ("Xvfb", "xdotool"):
        if not shutil.which(tool):
            skip(tool + " is not installed")
    for sub in ("MODULES", "SCRIPTS", "SETTINGS"):
        os.makedirs(os.path.join(path, "KX", sub))
    for m in ("copview.mo", "skyflash.mo", "snakelet.mo"):
        shutil.copy(os.path.join(desktop, m), os.path.join(path, "KX", "MODULES"))
    # guardrail has a camera build only
    shutil.copy(os.path.join(arm, "guardrail.mo"), os.path.join(path, "KX", "MODULES"))
    with open(os.path.join(path, "KX", "SCRIPTS", "hello.py"), "w") as f:
        f.write('print("hello from the card")\n')
    with open(os.path.join(path, "KX", "SETTINGS", "skyflash.cfg"), "w") as f:
        f.write("skyflash_enabled = 1\n")


def main():
    if len(sys.argv) != 5:
        print(__doc__)
        return 2
    kxhost, desktop, arm, work = sys.argv[1:]
    shutil.rmtree(work, ignore_errors=True)
    head_card, win_card = os.path.join(work, "headless-card"), os.path.join(work, "card")
    head_out, win_out = os.path.join(work, "headless"), os.path.join(work, "window")
    make_card(head_card, desktop, arm)
    make_card(win_card, desktop, arm)
    os.makedirs(head_out)
    os.makedirs(win_out)

    scn = os.path.join(work, "keys.scn")
    with open(scn, "w") as f:
        f.write(HEADLESS)
    r = subprocess.run([kxhost, "--card", head_card, "--scenario", scn, "--out", head_out, "--time-scale", "100"]
                       + ARM_OPTIONS, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    if r.returncode != 0:
        fail("headless run failed:\n" + r.stdout.decode(errors="replace"))

    env = window_env()
    procs = []
    try:
        start_display(env, work, procs)
        log_path, err_path = os.path.join(work, "window.log"), os.path.join(work, "window.err")
        kx = subprocess.Popen([kxhost, "--card", win_card, "--out", win_out, "--window-scale", "1", "--time-scale",
                               "10", "--instructions", "--profile"] + ARM_OPTIONS,
                              env=env, stdout=open(log_path, "w"), stderr=open(err_path, "w"))
        procs.append(kx)

        def xdo(*args):
            return xdotool(env, *args)

        def log():
            with open(log_path) as f:
                return f.read()

        shots = [0]

        def screenshot():
            shots[0] += 1
            xdo("key", "F12")
            path = os.path.join(win_out, "window-%03d.png" % shots[0])
            wait_for(lambda: png_complete(path), 20, "the window's screenshot " + path)
            return path

        def keys(names):
            for k in names:
                xdo("key", "--delay", "60", k)
                time.sleep(0.2)
            time.sleep(0.5)

        focus_window(kx, env, log_path, 30, "the kxhost window")
        wait_for(lambda: "hello from the card" in log(), 30, "hello.py's output")

        # A movie through the storm: the recorder keeps what skyflash asks for.
        keys(["r"])
        wait_for(lambda: "asking skyflash" in log(), 20, "the recording to start")
        # Four seconds are 40 of the camera's at --time-scale 10: bolts come every 100 to
        # 200 frames, so a few fall in the recording even on a slow machine.
        time.sleep(4)
        screenshot()
        keys(["r"])
        wait_for(lambda: "closed: " in log(), 20, "the recording to close")
        m = re.search(r"closed: (\d+) of (\d+) frames written, (\d+) dropped", log())
        if not m or int(m.group(1)) == 0 or int(m.group(3)) == 0:
            fail("skyflash did not choose frames: " + (m.group(0) if m else "no recording closed"))

        keys(COPVIEW_KEYS)
        compare(screenshot(), os.path.join(head_out, "copview.png"))
        keys(GUARDRAIL_KEYS)
        compare(screenshot(), os.path.join(head_out, "guardrail.png"))

        xdo("key", "ctrl+q")
        try:
            kx.wait(timeout=30)
        except subprocess.TimeoutExpired:
            fail("kxhost did not quit on Ctrl+Q")
        if kx.returncode != 0:
            fail("kxhost exited with %d, see %s" % (kx.returncode, log_path))
        out, err = log(), open(err_path).read()
        for pattern, where, what in [
                (r"^kxhost: processor: ARM946E-S", out, "the processor's line"),
                (r"^kxhost: arm946: boot: [1-9]\d* instructions", out, "the boot's instructions"),
                (r"^kxhost: arm946: after the boot: [1-9]\d* instructions over \d+ frames", out,
                 "the frames' instructions"),
                (r"^ +[1-9]\d* +[0-9.]+% of a frame  skyflash\.mo$", err, "skyflash's share of a frame"),
                (r"^ +[1-9]\d* +[0-9.]+% of a frame  snakelet\.mo$", err, "snakelet's share of a frame")]:
            if not re.search(pattern, where, re.M):
                fail("the window's run did not report %s (see %s, %s)" % (what, log_path, err_path))
        print("the ARM processor in the window: %s; copview and guardrail as headless; %s" %
              (m.group(0), re.search(r"boot: \d+ instructions", out).group(0)))
        return 0
    finally:
        for p in reversed(procs):
            stop(p)


if __name__ == "__main__":
    sys.exit(main())
