#!/usr/bin/env python3
"""snakelet against python3 and Lua 5.4 on the same programs, side by side.
    snakelet_vs_python_lua.py SNAKELET [RUNS]
Each program of the kit in snakelet_vs_programs/ runs as NAME.py on snakelet
and python3 and as NAME.lua on lua5.4 (when installed), the three in turn,
RUNS times (default 5); the median wall time and the median peak resident
memory count. "compile" is the compiler compiling its own four sources: on
snakelet with its builtin compile, on python3 the same sources through boot.
Then the collector's scaling (time per allocation of a program that churns
garbage next to N live objects) and the start-up of an empty script. Every bar
is marked "met" or "NOT MET"."""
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
KIT = ['fib', 'arith', 'strings', 'dicts', 'sort', 'methods', 'floats']
# Peak resident memory of the strings program before the collector was paced,
# on the machine the bars were set on (KB).
STRINGS_RSS_BEFORE_KB = 4948
TIME = shutil.which('time') or '/usr/bin/time'  # GNU time, for the peak RSS


def bar(ok):
    return 'met' if ok else 'NOT MET'


def run_once(cmd, cwd):
    """Wall seconds and peak resident KB of one run; stops on failure. GNU time
    reports the peak: a child of this process would count this process's pages
    from before its exec."""
    with tempfile.NamedTemporaryFile('r') as peak:
        t0 = time.perf_counter()
        r = subprocess.run([TIME, '-f', '%M', '-o', peak.name] + cmd, cwd=cwd, capture_output=True, timeout=600)
        dt = time.perf_counter() - t0
        if r.returncode != 0:
            raise SystemExit('failed: %s\n%s' % (' '.join(cmd), (r.stdout + r.stderr).decode(errors='replace')))
        return dt, int(peak.read().split()[-1])


def alternate(cmds, runs, cwd=PROGS):
    """Runs the commands in turn, runs times; medians of (seconds, KB) per command."""
    times = [[] for _ in cmds]
    rss = [[] for _ in cmds]
    for _ in range(runs):
        for i, c in enumerate(cmds):
            if c is None:
                continue
            t, m = run_once(c, cwd)
            times[i].append(t)
            rss[i].append(m)
    return [(statistics.median(t), statistics.median(m)) if t else (None, None) for t, m in zip(times, rss)]


def kit(snakelet, py, lua, runs):
    print('Kit: median wall time of %d alternated runs; peak resident memory' % runs)
    print('%-9s %9s %9s %9s %9s %7s %9s %9s %7s' % ('program', 'snakelet', 'python3', 'lua5.4', 'vs python', 'bar',
                                                     'vs lua', 'RSS sn', 'RSS py'))
    logs, ok_all, rss_ok = [], True, True
    for n in KIT:
        (ts, ms), (tp, mp), (tl, _) = alternate(
            [[snakelet, n + '.py'], [py, n + '.py'], [lua, n + '.lua'] if lua else None], runs)
        r = ts / tp
        logs.append(math.log(r))
        ok_all &= r <= 2.0
        rss_ok &= ms <= 1.5 * mp
        print('%-9s %8.3fs %8.3fs %9s %9.2f %7s %9s %7.1fMB %7.1fMB  RSS x%.2f %s' % (
            n, ts, tp, '%.3fs' % tl if tl else '-', r, bar(r <= 2.0), '%.2f' % (ts / tl) if tl else '-',
            ms / 1024, mp / 1024, ms / mp, bar(ms <= 1.5 * mp)))
        if n == 'strings':
            strings_rss = ms
    g = math.exp(sum(logs) / len(logs))
    print('geometric mean snakelet/python3: %.2f (bar: at most 1.0, aim 0.7): %s' % (g, bar(g <= 1.0)))
    print('no program above 2.0 x python3: %s' % bar(ok_all))
    print('no program above 1.5 x python3\'s peak RSS: %s' % bar(rss_ok))
    print('strings peak RSS %.1f MB, before the paced collector %.1f MB (bar: at most twice): %s' % (
        strings_rss / 1024, STRINGS_RSS_BEFORE_KB / 1024, bar(strings_rss <= 2 * STRINGS_RSS_BEFORE_KB)))

    (ts, ms), (tp, mp) = alternate([[snakelet, 'compile_snakelet.py', COMPILER],
                                    [py, '-B', 'compile_python.py', COMPILER]], runs)
    print('compile (the compiler compiling its own sources): snakelet %.3fs, python3 through boot %.3fs, '
          'ratio %.2f (bar: at most 1.0): %s; RSS %.1f MB vs %.1f MB' % (ts, tp, ts / tp, bar(ts / tp <= 1.0),
                                                                         ms / 1024, mp / 1024))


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


def startup(snakelet):
    empty = os.path.join(PROGS, 'empty.py')
    times = []
    for _ in range(7):
        t0 = time.perf_counter()
        for _ in range(20):
            subprocess.run([snakelet, empty], check=True)
        times.append((time.perf_counter() - t0) / 20 * 1000)
    ms = statistics.median(times)
    print('start-up of an empty script: %.2f ms per run, process start included (bar: at most 3 ms): %s' % (
        ms, bar(ms <= 3.0)))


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
    startup(snakelet)


if __name__ == '__main__':
    main()
