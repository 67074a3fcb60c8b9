"""The compiler is a fixed point: stage 0 (python3 running the sources),
stage 1 (the interpreter's embedded compiler compiling the sources) and
stage 2 (stage 1's output compiling the sources) are the same bytes.
    test_bootstrap.py SNAKELET"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = os.path.normpath(os.path.join(HERE, '..', '..', '..', 'interpreter', 'compiler'))
NAMES = ['tokenize', 'parse', 'encode', 'py2bc']


def run(cmd, cwd):
    r = subprocess.run(cmd, cwd=cwd, capture_output=True, timeout=300)
    if r.returncode != 0:
        sys.stderr.write(r.stdout.decode('latin-1') + r.stderr.decode('latin-1'))
        raise SystemExit('failed: %s' % ' '.join(cmd))


def read(path):
    with open(path, 'rb') as f:
        return f.read()


def main():
    snakelet = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as tmp:
        dirs = [os.path.join(tmp, 's%d' % i) for i in range(3)]
        for d in dirs:
            os.mkdir(d)
        for n in NAMES:
            # file names are recorded as given: compile from the source folder
            run([sys.executable, '-B', os.path.join(SRC, 'stage0.py'), '--compile', n + '.py',
                 os.path.join(dirs[0], n + '.snc')], SRC)
            run([snakelet, '--compile', n + '.py', os.path.join(dirs[1], n + '.snc')], SRC)
        run([snakelet, os.path.join(HERE, 'stage2.py'), dirs[1], '.', dirs[2]], SRC)
        bad = 0
        for n in NAMES:
            s0, s1, s2 = [read(os.path.join(d, n + '.snc')) for d in dirs]
            if s0 != s1:
                print('%s: stage 1 differs from stage 0 (%d / %d bytes)' % (n, len(s1), len(s0)))
                bad += 1
            if s1 != s2:
                print('%s: stage 2 differs from stage 1 (%d / %d bytes)' % (n, len(s2), len(s1)))
                bad += 1
            print('%s: %d bytes' % (n, len(s0)))
        return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
