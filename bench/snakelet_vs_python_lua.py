#!/usr/bin/env python3
"""snakelet against python3 and Lua 5.4 on the same programs, side by side.
    snakelet_vs_python_lua.py SNAKELET [RUNS]
Each program in snakelet_vs_programs/ runs as NAME.py on snakelet and on
python3, and as NAME.lua on lua5.4 when it is installed; the best wall time of
RUNS runs counts. "compile" compiles the compiler's own four sources: on
snakelet with its builtin compile, on python3 the same sources through boot.
Prints every ratio, their geometric mean, and the start-up time of an empty
script (state, compiler loading, compile, run, teardown)."""
import math
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PROGS = os.path.join(HERE, 'snakelet_vs_programs')
COMPILER = os.path.normpath(os.path.join(HERE, '..', 'interpreter', 'compiler'))
NAMES = ['fib', 'arith', 'strings', 'dicts', 'sort', 'methods']


def best(cmd, runs):
    t = None
    out = None
    for _ in range(runs):
        t0 = time.perf_counter()
        r = subprocess.run(cmd, cwd=PROGS, capture_output=True, timeout=600)
        dt = time.perf_counter() - t0
        if r.returncode != 0:
            raise SystemExit('failed: %s\n%s' % (' '.join(cmd), r.stdout.decode() + r.stderr.decode()))
        t = dt if t is None else min(t, dt)
        out = r.stdout.decode().strip()
    return t, out


def main():
    snakelet = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    lua = shutil.which('lua5.4')
    py = sys.executable
    rows = []
    for n in NAMES:
        ts, _ = best([snakelet, n + '.py'], runs)
        tp, _ = best([py, n + '.py'], runs)
        tl = best([lua, n + '.lua'], runs)[0] if lua else None
        rows.append((n, ts, tp, tl))
    ts, _ = best([snakelet, 'compile_snakelet.py', COMPILER], runs)
    tp, _ = best([py, '-B', 'compile_python.py', COMPILER], runs)
    rows.append(('compile', ts, tp, None))

    print('%-10s %10s %10s %10s %10s %10s' % ('program', 'snakelet', 'python3', 'lua5.4',
                                              'vs python', 'vs lua'))
    logs = []
    for n, ts, tp, tl in rows:
        logs.append(math.log(ts / tp))
        print('%-10s %9.3fs %9.3fs %10s %10.2f %10s' % (
            n, ts, tp, '%.3fs' % tl if tl else '-', ts / tp, '%.2f' % (ts / tl) if tl else '-'))
    print('geometric mean snakelet/python3: %.2f (bar: at most 1.0)' % math.exp(sum(logs) / len(logs)))

    empty = os.path.join(PROGS, 'empty.py')
    k = 50
    t0 = time.perf_counter()
    for _ in range(k):
        subprocess.run([snakelet, empty], check=True)
    ms = (time.perf_counter() - t0) / k * 1000
    print('start-up of an empty script: %.2f ms per run, process start included (bar: at most 5 ms)' % ms)


if __name__ == '__main__':
    main()
