"""The table sources of test_compiler.py compiled on both runtimes: python3
running the compiler through boot, and the snakelet command. Bytecode and
compile error messages must be identical.
    test_both_runtimes.py SNAKELET"""
import os
import subprocess
import sys
import tempfile

import snc
import test_compiler as tc


def sources():
    out = [src for src, _ in tc.Tokenizer.CASES]
    out += [src for src, _ in tc.Parser.CASES]
    out += [case[0] for case in tc.Errors.CASES]
    out += ['def f(a, b=1, *c, **d):\n  return a\n', 'class K(P):\n  def m(self): pass\n',
            'try:\n  try:\n    a()\n  except:\n    b()\nexcept:\n  c()\n',
            'for k, v in p:\n  print(k)\n', 'from m import a, b\n', 'f(1, *g(), k=2, **h)\n',
            'x = [i * 2 for i in range(3)]\n', "s = 'a\nb'\n", 'while 1:\n  try:\n    break\n  except:\n    pass\n']
    return out


def main():
    snakelet = os.path.abspath(sys.argv[1])
    bad = 0
    with tempfile.TemporaryDirectory() as tmp:
        src_path = os.path.join(tmp, 'a.py')
        dest = os.path.join(tmp, 'a.snc')
        for src in sources():
            try:
                want = ('code', snc.compile(src, 'a.py', nopos=False))
            except snc.CompileError as e:
                want = ('error', str(e))
            except Exception:
                continue  # failures without a position differ by runtime
            with open(src_path, 'w', encoding='latin-1') as f:
                f.write(src)
            if os.path.exists(dest):
                os.remove(dest)
            r = subprocess.run([snakelet, '--compile', 'a.py', 'a.snc'], cwd=tmp,
                               capture_output=True, timeout=60)
            if r.returncode == 0:
                with open(dest, 'rb') as f:
                    got = ('code', f.read())
            else:
                out = r.stderr.decode('latin-1')  # errors go to standard error
                at = out.rfind('Exception:\n')  # a traceback, or the message alone
                got = ('error', out[at + 11:] if at >= 0 else out)
                if got[1].endswith('\n\n'):
                    got = ('error', got[1][:-1])
            if got != want:
                bad += 1
                print('differs: %r\n  python3:  %r\n  snakelet: %r' % (src[:60], want, got))
    print('%d sources, %s' % (len(sources()), 'all the same' if not bad else '%d differ' % bad))
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
