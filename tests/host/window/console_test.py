#!/usr/bin/env python3
"""The console in the window under Xvfb: hello.py's output is on the screen
after the console key (C), and gone after a second press.

usage: console_test.py KXHOST SNAKELET_MO WORKDIR [KXHOST_OPTION...]
Exit status 77 (skipped) when Xvfb or xdotool is missing or Xvfb cannot start.
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "menus"))
from window_test import (fail, focus_window, fresh_card, png_complete, read_png, start_display, stop,  # noqa: E402
                         wait_for, window_env, xdotool)


def differing(a, b):
    _, _, ra = read_png(a)
    _, _, rb = read_png(b)
    return sum(1 for x, y in zip(ra, rb) for i in range(0, len(x), 3) if x[i:i + 3] != y[i:i + 3])


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    kxhost, module, work = sys.argv[1:4]
    options = sys.argv[4:]  # more kxhost options (--cpu arm946)
    card = fresh_card(work, module)
    os.makedirs(os.path.join(card, "KX", "SCRIPTS"))
    with open(os.path.join(card, "KX", "SCRIPTS", "hello.py"), "w") as f:
        f.write('print("hello from the card")\n')
    out = os.path.join(work, "window")
    os.makedirs(out)
    env = window_env()
    procs = []
    try:
        start_display(env, work, procs)
        log_path = os.path.join(work, "window.log")
        log = open(log_path, "w")
        kx = subprocess.Popen([kxhost, "--card", card, "--out", out, "--window-scale", "1", "--time-scale", "10"] + options,
                              env=env, stdout=log, stderr=subprocess.STDOUT)
        procs.append(kx)

        def xdo(*args):
            return xdotool(env, *args)

        def logged(text):
            with open(log_path) as f:
                return text in f.read()

        focus_window(kx, env, log_path, 20, "the kxhost window")
        wait_for(lambda: logged("hello from the card"), 20, "hello.py's output")
        # The plug-in may show its console itself: each press's log line says
        # which state it left, and the screenshots are told apart by it.
        shots = {}
        for press in range(2):
            count = open(log_path).read().count("window: console ")
            xdo("key", "c")
            wait_for(lambda: open(log_path).read().count("window: console ") > count, 20, "the console key")
            state = "shown" if open(log_path).read().rsplit("window: console ", 1)[1].startswith("shown") else "hidden"
            time.sleep(0.3)
            xdo("key", "F12")
            shot = os.path.join(out, "window-%03d.png" % (press + 1))
            wait_for(lambda: png_complete(shot), 20, "screenshot " + shot)
            shots[state] = shot
        xdo("key", "ctrl+q")
        kx.wait(timeout=20)
        if kx.returncode != 0:
            fail("kxhost exited with %d, see %s" % (kx.returncode, log_path))
        if len(shots) != 2:
            fail("two presses of C left the console %s both times" % list(shots)[0])
        # The panel with the text covers thousands of pixels.
        shown = differing(shots["shown"], shots["hidden"])
        if shown < 2000:
            fail("the console key changed only %d pixels" % shown)
        print("the console key shows and hides the console (%d pixels)" % shown)
        return 0
    finally:
        for p in reversed(procs):
            stop(p)


if __name__ == "__main__":
    sys.exit(main())
