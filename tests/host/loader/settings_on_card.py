#!/usr/bin/env python3
"""Settings on the card as a user meets them: a menu change is in the settings
file before the next key (kxhost killed right after it keeps it); a stored value
outside its menu entry's range is logged and replaced by its default, on the card
too; an orderly shutdown still writes the file.

usage: settings_on_card.py KXHOST MODULE_DIR WORKDIR   (KX_TEST_CPU=arm946: the camera build)
"""
import os
import shutil
import subprocess
import sys
import time

KXHOST, MODULES, WORK = sys.argv[1], sys.argv[2], os.path.realpath(sys.argv[3])
CPU = os.environ.get("KX_TEST_CPU", "native")  # the processor the modules run on
CFG = "KX/SETTINGS/skyflash.cfg"
failures = []


def check(ok, what):
    print(("ok: " if ok else "FAIL: ") + what)
    if not ok:
        failures.append(what)


def make_card(name, cfg=None):
    card = os.path.join(WORK, name, "card")
    shutil.rmtree(os.path.dirname(card), ignore_errors=True)
    os.makedirs(os.path.join(card, "KX/MODULES"))
    os.makedirs(os.path.join(card, "KX/SETTINGS"))
    shutil.copy(os.path.join(MODULES, "skyflash.mo"), os.path.join(card, "KX/MODULES"))
    if cfg is not None:
        with open(os.path.join(card, CFG), "w") as f:
            f.write(cfg)
    return card


def settings(card):
    """{name: value} of the card's settings file (empty when there is none)."""
    out = {}
    path = os.path.join(card, CFG)
    if os.path.exists(path):
        for line in open(path):
            if "=" in line and not line.startswith("#"):
                k, v = line.split("=", 1)
                out[k.strip()] = int(v.strip(), 0)
    return out


def start(card, scenario, time_scale):
    scn = os.path.join(os.path.dirname(card), "run.scn")
    with open(scn, "w") as f:
        f.write(scenario)
    log = open(os.path.join(os.path.dirname(card), "log.txt"), "w+")
    p = subprocess.Popen([KXHOST, "--card", card, "--scenario", scn, "--out", os.path.dirname(card),
                          "--time-scale", str(time_scale), "--cpu", CPU], stdout=log, stderr=subprocess.STDOUT)
    return p, log


def output(log):
    log.flush()
    log.seek(0)
    return log.read()


# A menu change, then kxhost killed while the scenario waits: the new value is on
# the card (no temporary file left), whatever the kill interrupted.
EDITS = [
    ("toggle", 'menu goto "Bolt trigger"\nmenu set\n', "skyflash_enabled", 1),
    ("value", 'menu goto "Bolt trigger"\nmenu right\nmenu goto "Scanlines"\nmenu change 4\n',
     "skyflash_scanlines", 5),
]
for name, keys, setting, want in EDITS:
    card = make_card("kill-" + name, "skyflash_abs_trigger = 9000\n")
    p, log = start(card, "menu open Movie\n" + keys + "echo edited\nwait 60s\n", 1)
    deadline = time.time() + 30
    while "kxhost: edited" not in output(log) and p.poll() is None and time.time() < deadline:
        time.sleep(0.02)
    seen = output(log)
    p.kill()
    p.wait()
    s = settings(card)
    check("kxhost: edited" in seen and s.get(setting) == want and s.get("skyflash_abs_trigger") == 9000
          and not os.path.exists(os.path.join(card, CFG + ".kxtmp")),
          "%s: %s = %s on the card after a kill right after the change (want %d)" % (name, setting,
                                                                                     s.get(setting), want))
    if failures:
        print(seen)

# Stored values the menu does not allow: logged, replaced by the default (also in
# the file, before any shutdown), the values in range kept.
card = make_card("range", "skyflash_plot_height = -2147483648\nskyflash_post_frames = -1\n"
                 "skyflash_scanlines = 21\nskyflash_rel_trigger = 16384\nskyflash_abs_enabled = 2\n")
p, log = start(card, 'echo booted\nwait 60s\n', 1)
deadline = time.time() + 30
while "kxhost: booted" not in output(log) and p.poll() is None and time.time() < deadline:
    time.sleep(0.02)
out = output(log)
p.kill()
p.wait()
s = settings(card)
for setting, stored, lo, hi, default in [("skyflash_plot_height", -2147483648, 20, 100, 50),
                                         ("skyflash_post_frames", -1, 0, 1000, 10),
                                         ("skyflash_scanlines", 21, 1, 20, 1),
                                         ("skyflash_abs_enabled", 2, 0, 1, 0)]:
    line = "%s = %d is outside %d to %d" % (setting, stored, lo, hi)
    check(line in out and ("the default %d is used" % default) in out and s.get(setting) == default,
          "%s = %d: logged and %d on the card" % (setting, stored, default))
check("skyflash_rel_trigger = 16384 is outside" not in out and s.get("skyflash_rel_trigger") == 16384,
      "a value at the end of its range is kept")

# An orderly end still writes every setting (none stored before).
card = make_card("shutdown")
p, log = start(card, "menu open Movie\nmenu goto \"Bolt trigger\"\nmenu right\nmenu goto \"Plot height\"\n"
               "menu change -3\nmenu close\n", 100)
p.wait()
s = settings(card)
check(p.returncode == 0 and s.get("skyflash_plot_height") == 47 and len(s) == 8,
      "shutdown writes all eight settings (plot height 47: %s)" % s.get("skyflash_plot_height"))

sys.exit(1 if failures else 0)
