#!/usr/bin/env python3
"""snakelet against python3 and Lua 5.4 on the same programs, side by side.
    snakelet_vs_python_lua.py SNAKELET [RUNS]
Each program of the kit in snakelet_vs_programs/ runs as NAME.py on snakelet
and python3 and as NAME.lua on lua5.4 (when installed), the three in turn,
RUNS times (default 5); the median wall time and the median peak resident
memory (GNU time) count. Every program lasts about a second or more on
python3, and each runtime's start-up (the median of an empty script's runs)
is taken off its times before the ratios; a python3 time under a second is
flagged. snakelet's output must be
python3's (numbers compared as numbers: snakelet prints integers beyond 32
bits in the "%f" form). "compile" is the compiler compiling its own four
sources COMPILE_ROUNDS times: on snakelet with its builtin compile, on python3
the same sources through boot. Then the collector's scaling (time per
allocation of a program that churns garbage next to N live objects) and the
start-up of an empty script. Every bar is marked "MET" or "NOT MET"."""
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PROGS = os.path.join(HERE, 'snakelet_vs_programs')
COMPILER = os.path.normpath(os.path.join(HERE, '..', 'interpreter', 'compiler'))
# (name, what it stresses)
KIT = [
    ('fib', 'recursive calls'),
    ('arith', 'integer arithmetic loop'),
    ('floats', 'floating-point n-body'),
    ('strings', 'string building, join, split'),
    ('dicts', 'dict with number and string keys'),
    ('strdict', 'string-keyed dict: word counts'),
    ('sort', 'list copy and sort'),
    ('lists', 'lists of 3 M numbers: sieve, sort, index, pop'),
    ('methods', 'instances, methods, attributes'),
    ('garbage', 'garbage next to 300 k live objects'),
    ('exceptions', 'errors raised two calls deep and caught'),
]
COMPILE_ROUNDS = 14
# The goals.
GEOMEAN_BAR = 0.75   # geometric mean of snakelet / python3 time
WORST_BAR = 1.4      # no program slower than this against python3
RSS_BAR = 2.0        # peak resident memory against python3's, every program
COMPILE_BAR = 0.8    # the compiler compiling its own sources against python3
STARTUP_BAR_MS = 3.0
TIME = shutil.which('time') or '/usr/bin/time'  # GNU time, for the peak RSS


def bar(ok):
    return 'MET' if ok else 'NOT MET'


def run_once(cmd, cwd):
    """Wall seconds, peak resident KB and standard output of one run; stops on
    failure. GNU time reports the peak: a child of this process would count
    this process's pages from before its exec."""
    with tempfile.NamedTemporaryFile('r') as peak:
        t0 = time.perf_counter()
        r = subprocess.run([TIME, '-f', '%M', '-o', peak.name] + cmd, cwd=cwd, capture_output=True, timeout=900)
        dt = time.perf_counter() - t0
        if r.returncode != 0:
            raise SystemExit('failed: %s\n%s' % (' '.join(cmd), (r.stdout + r.stderr).decode(errors='replace')))
        return dt, int(peak.read().split()[-1]), r.stdout.decode(errors='replace')


def alternate(cmds, runs, cwd=PROGS):
    """Runs the commands in turn, runs times; per command the medians of
    (seconds, KB) and the output of its last run."""
    times = [[] for _ in cmds]
    rss = [[] for _ in cmds]
    outs = [None for _ in cmds]
    for _ in range(runs):
        for i, c in enumerate(cmds):
            if c is None:
                continue
            t, m, o = run_once(c, cwd)
            times[i].append(t)
            rss[i].append(m)
            outs[i] = o
    return [(statistics.median(t), statistics.median(m), o) if t else (None, None, None)
            for t, m, o in zip(times, rss, outs)]


def same_output(a, b):
    """Outputs line by line; lines that read as numbers compare as numbers."""
    la, lb = a.split('\n'), b.split('\n')
    if len(la) != len(lb):
        return False
    for x, y in zip(la, lb):
        if x == y:
            continue
        try:
            if float(x) != float(y):
                return False
        except ValueError:
            return False
    return True


def kit(snakelet, py, lua, runs):
    start = [startup_ms([snakelet, 'empty.py']) / 1000, startup_ms([py, 'empty.py']) / 1000,
             startup_ms([lua, '-e', '']) / 1000 if lua else 0]
    print('Kit: median wall time of %d alternated runs less each runtime\'s start-up (an empty script: '
          'snakelet %.1f ms, python3 %.1f ms, lua5.4 %.1f ms); median peak resident memory (GNU time)' % (
              runs, start[0] * 1000, start[1] * 1000, start[2] * 1000))
    print('%-10s %9s %9s %9s %9s %7s %9s %9s %9s %9s %7s  %s' % (
        'program', 'snakelet', 'python3', 'lua5.4', 'vs python', 'bar', 'vs lua', 'RSS sn', 'RSS py', 'RSS x',
        'bar', 'stresses'))
    logs, worst, worst_name, rss_ok, short = [], 0.0, '', True, []
    for n, what in KIT:
        (ts, ms, os_), (tp, mp, op), (tl, _, _) = alternate(
            [[snakelet, n + '.py'], [py, n + '.py'], [lua, n + '.lua'] if lua else None], runs)
        if not same_output(os_, op):
            raise SystemExit('%s: snakelet printed %r, python3 %r' % (n, os_, op))
        ts, tp = ts - start[0], tp - start[1]
        tl = tl - start[2] if tl else tl
        r = ts / tp
        logs.append(math.log(r))
        if r > worst:
            worst, worst_name = r, n
        rm = ms / mp
        rss_ok &= rm <= RSS_BAR
        if tp < 1.0:
            short.append(n)
        print('%-10s %8.3fs %8.3fs %9s %9.2f %7s %9s %7.1fMB %7.1fMB %9.2f %7s  %s' % (
            n, ts, tp, '%.3fs' % tl if tl else '-', r, bar(r <= WORST_BAR), '%.2f' % (ts / tl) if tl else '-',
            ms / 1024, mp / 1024, rm, bar(rm <= RSS_BAR), what))
    g = math.exp(sum(logs) / len(logs))
    if short:
        print('note: under a second on python3, start-up weighs more: %s' % ', '.join(short))
    print('geometric mean snakelet/python3: %.2f (bar: at most %.2f): %s' % (g, GEOMEAN_BAR, bar(g <= GEOMEAN_BAR)))
    print('slowest against python3: %s at %.2f (bar: none above %.1f): %s' % (
        worst_name, worst, WORST_BAR, bar(worst <= WORST_BAR)))
    print('peak RSS at most %.0f x python3\'s on every program: %s' % (RSS_BAR, bar(rss_ok)))

    rounds = str(COMPILE_ROUNDS)
    (ts, ms, os_), (tp, mp, op) = alternate([[snakelet, 'compile_snakelet.py', COMPILER, rounds],
                                              [py, '-B', 'compile_python.py', COMPILER, rounds]], runs)
    if not same_output(os_, op):
        raise SystemExit('compile: snakelet printed %r, python3 %r' % (os_, op))
    ts, tp = ts - start[0], tp - start[1]
    print('compile (the compiler compiling its own sources %d times): snakelet %.3fs, python3 through boot %.3fs, '
          'ratio %.2f (bar: at most %.1f): %s; RSS %.1f MB vs %.1f MB' % (
              COMPILE_ROUNDS, ts, tp, ts / tp, COMPILE_BAR, bar(ts / tp <= COMPILE_BAR), ms / 1024, mp / 1024))


# N live lists, then K one-item lists made and dropped in a loop.
SCALE_PY = '''live = []
i = 0
while i < %(n)d:
    live.append([i])
    i = i + 1
i = 0
while i < %(k)d:
    x = [i]
    i = i + 1
print(len(live))
'''
SCALE_LUA = '''local live = {}
local i = 0
while i < %(n)d do live[#live + 1] = {i}; i = i + 1 end
i = 0
local x
while i < %(k)d do x = {i}; i = i + 1 end
print(#live)
'''


def scaling(snakelet, py, lua, runs):
    print('Collector scaling: microseconds per allocation while N objects stay live '
          '(difference of %d and %d churned allocations)' % (200000, 2200000))
    print('%-9s %10s %10s %10s' % ('N', 'snakelet', 'python3', 'lua5.4'))
    per = {}
    with tempfile.TemporaryDirectory() as tmp:
        for n in (1000, 10000, 100000, 1000000):
            cost = []
            for k in (200000, 2200000):
                name = os.path.join(tmp, 'scale_%d_%d' % (n, k))
                with open(name + '.py', 'w') as f:
                    f.write(SCALE_PY % {'n': n, 'k': k})
                with open(name + '.lua', 'w') as f:
                    f.write(SCALE_LUA % {'n': n, 'k': k})
                cost.append(alternate([[snakelet, name + '.py'], [py, name + '.py'],
                                       [lua, name + '.lua'] if lua else None], runs, tmp))
            us = [((b[0] - a[0]) / 2e6 * 1e6) if a[0] is not None else None for a, b in zip(cost[0], cost[1])]
            per[n] = us[0]
            print('%-9d %10.3f %10.3f %10s' % (n, us[0], us[1], '%.3f' % us[2] if us[2] is not None else '-'))
    r = per[1000000] / per[1000] if per[1000] > 0 else float('inf')
    print('snakelet at 1e6 live / at 1e3: %.2f (bar: at most 2.5): %s' % (r, bar(r <= 2.5)))


def startup_ms(cmd):
    """Median milliseconds of an empty script's run, process start included."""
    times = []
    for _ in range(7):
        t0 = time.perf_counter()
        for _ in range(20):
            subprocess.run(cmd, check=True, cwd=PROGS)
        times.append((time.perf_counter() - t0) / 20 * 1000)
    return statistics.median(times)


def startup(snakelet, py, lua):
    ms = startup_ms([snakelet, 'empty.py'])
    print('start-up of an empty script: snakelet %.2f ms, python3 %.2f ms, lua5.4 %s per run, process start '
          'included (snakelet bar: at most %.0f ms): %s' % (
              ms, startup_ms([py, 'empty.py']), '%.2f ms' % startup_ms([lua, '-e', '']) if lua else '-',
              STARTUP_BAR_MS, bar(ms <= STARTUP_BAR_MS)))


def main():
    args = sys.argv[1:]
    if not 1 <= len(args) <= 2 or args[0] in ('-h', '--help') or \
            not os.access(args[0], os.X_OK) or (len(args) == 2 and not args[1].isdigit()):
        asked = args[:1] in (['-h'], ['--help'])
        out = sys.stdout if asked else sys.stderr
        print('usage: ' + __doc__.split('\n')[1].strip(), file=out)
        print('  SNAKELET  the snakelet command to measure (executable); RUNS  runs of each program (default 5)',
              file=out)
        sys.exit(0 if asked else 2)
    snakelet = os.path.abspath(args[0])
    runs = int(args[1]) if len(args) > 1 else 5
    lua = shutil.which('lua5.4')
    if not lua:
        print('lua5.4 not installed (scripts/setup.sh installs it): its column stays empty')
    py = sys.executable
    kit(snakelet, py, lua, runs)
    scaling(snakelet, py, lua, runs)
    startup(snakelet, py, lua)


if __name__ == '__main__':
    main()
