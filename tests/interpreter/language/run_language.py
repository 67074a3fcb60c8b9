"""Language tests: each NAME.py here runs with the snakelet command in a
fresh folder holding every .py of this folder; its standard output and exit
status must equal NAME.out (the status on the first line as "exit N").
    run_language.py SNAKELET [NAME...]"""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def cases():
    return sorted(f[:-4] for f in os.listdir(HERE) if f.endswith('.out'))


def run(snakelet, name, tmp):
    for f in os.listdir(HERE):
        if f.endswith('.py') and f != 'run_language.py':
            shutil.copy(os.path.join(HERE, f), tmp)
    r = subprocess.run([snakelet, name + '.py'], cwd=tmp, capture_output=True, timeout=60)
    return 'exit %d\n' % r.returncode + r.stdout.decode('latin-1') + r.stderr.decode('latin-1')


def main():
    snakelet = os.path.abspath(sys.argv[1])
    names = sys.argv[2:] or cases()
    bad = 0
    for name in names:
        with tempfile.TemporaryDirectory() as tmp:
            got = run(snakelet, name, tmp)
        path = os.path.join(HERE, name + '.out')
        want = open(path, encoding='latin-1').read() if os.path.exists(path) else None
        if got != want:
            bad += 1
            print('--- %s: expected\n%s--- got\n%s' % (name, want, got))
        else:
            print('ok   %s' % name)
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
