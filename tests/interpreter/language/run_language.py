"""Language tests: each NAME.py here runs with the snakelet command (or any
program given, python3 for a case written to agree with it) in a
fresh folder holding every .py of this folder; its standard output and exit
status must equal NAME.out (the status on the first line as "exit N").
    run_language.py SNAKELET [--update] [NAME...]"""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def cases():
    return sorted(f[:-4] for f in os.listdir(HERE) if f.endswith('.out'))


COMPILER = ('"tokenize.py"', '"parse.py"', '"encode.py"', '"py2bc.py"')


def without_compiler_frames(text):
    # traceback entries of the compiler's own modules change with its
    # sources; the tests keep the script's entries and the message
    out = []
    skip = False
    for line in text.split('\n'):
        if skip:
            skip = False
            continue
        if line.startswith('File ') and line.split(',')[0][5:] in COMPILER:
            skip = True
            continue
        out.append(line)
    return '\n'.join(out)


def run(snakelet, name, tmp):
    for f in os.listdir(HERE):
        if f.endswith('.py') and f != 'run_language.py':
            shutil.copy(os.path.join(HERE, f), tmp)
    r = subprocess.run([snakelet, name + '.py'], cwd=tmp, capture_output=True, timeout=60)
    text = r.stdout.decode('latin-1') + r.stderr.decode('latin-1')
    return 'exit %d\n' % r.returncode + without_compiler_frames(text)


def main():
    snakelet = os.path.abspath(sys.argv[1])
    update = '--update' in sys.argv
    names = [a for a in sys.argv[2:] if a != '--update'] or cases()
    bad = 0
    for name in names:
        with tempfile.TemporaryDirectory() as tmp:
            got = run(snakelet, name, tmp)
        path = os.path.join(HERE, name + '.out')
        want = open(path, encoding='latin-1').read() if os.path.exists(path) else None
        if update and got != want:
            with open(path, 'w', encoding='latin-1') as f:
                f.write(got)
            print('new  %s' % name)
        elif got != want:
            bad += 1
            print('--- %s: expected\n%s--- got\n%s' % (name, want, got))
        else:
            print('ok   %s' % name)
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
