#!/usr/bin/env python3
"""Runs every example of a Markdown page through the snakelet command and
compares what it prints with the page: each ```python block is followed by an
```output block holding its standard output and standard error, in order.

usage: check_examples.py SNAKELET PAGE.md WORKDIR
"""
import os
import re
import subprocess
import sys

FENCE = re.compile(r'^```(\w*)\n(.*?)^```\n', re.S | re.M)


def examples(text):
    blocks = [(m.group(1), m.group(2), text.count('\n', 0, m.start()) + 1) for m in FENCE.finditer(text)]
    pairs, bad = [], []
    i = 0
    while i < len(blocks):
        kind, body, line = blocks[i]
        if kind == 'python':
            if i + 1 < len(blocks) and blocks[i + 1][0] == 'output':
                pairs.append((body, blocks[i + 1][1], line))
                i += 2
                continue
            bad.append('line %d: a python example without its output block' % line)
        elif kind == 'output':
            bad.append('line %d: an output block without its example' % line)
        i += 1
    return pairs, bad


def main():
    snakelet, page, work = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(work, exist_ok=True)
    with open(page, encoding='utf-8') as f:
        pairs, bad = examples(f.read())
    for code, want, line in pairs:
        r = subprocess.run([snakelet, '-'], input=code.encode(), cwd=work,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        got = r.stdout.decode('latin-1')
        if got != want:
            bad.append('line %d: the example prints\n%s\ninstead of\n%s' % (line, got, want))
    for b in bad:
        print(b)
    print('%d examples, %s' % (len(pairs), 'all as shown' if not bad else '%d problems' % len(bad)))
    return 1 if bad or not pairs else 0


if __name__ == '__main__':
    sys.exit(main())
