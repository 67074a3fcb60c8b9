"""The snakelet command and the importer over a temporary folder.
    test_command.py SNAKELET"""
import os
import subprocess
import sys
import tempfile
import unittest

SNAKELET = None


def write(path, text):
    with open(path, 'w') as f:
        f.write(text)


class Folder(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.dir = self._tmp.name

    def tearDown(self):
        self._tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def run_cmd(self, *args, stdin=None):
        r = subprocess.run([SNAKELET] + list(args), cwd=self.dir, capture_output=True,
                           input=stdin, timeout=60)
        return r.returncode, r.stdout.decode('latin-1'), r.stderr.decode('latin-1')

    def age(self, name, seconds):
        st = os.stat(self.path(name))
        os.utime(self.path(name), (st.st_atime - seconds, st.st_mtime - seconds))


class Imports(Folder):
    def setUp(self):
        super().setUp()
        write(self.path('main.py'), 'import m\nprint(m.WHO)\n')

    def test_source_only_writes_the_compiled_file(self):
        write(self.path('m.py'), "WHO = 'py'\n")
        self.assertEqual(self.run_cmd('main.py')[:2], (0, 'py\n'))
        self.assertTrue(os.path.exists(self.path('m.snc')))

    def test_compiled_file_only(self):
        write(self.path('m.py'), "WHO = 'snc'\n")
        self.assertEqual(self.run_cmd('--compile', 'm.py', 'm.snc')[0], 0)
        os.remove(self.path('m.py'))
        self.assertEqual(self.run_cmd('main.py')[:2], (0, 'snc\n'))

    def test_both_present_newer_compiled_file_is_used(self):
        write(self.path('other.py'), "WHO = 'compiled'\n")
        self.run_cmd('--compile', 'other.py', 'm.snc')
        write(self.path('m.py'), "WHO = 'source'\n")
        self.age('m.py', 100)
        self.assertEqual(self.run_cmd('main.py')[:2], (0, 'compiled\n'))

    def test_both_present_newer_source_is_recompiled(self):
        write(self.path('other.py'), "WHO = 'compiled'\n")
        self.run_cmd('--compile', 'other.py', 'm.snc')
        self.age('m.snc', 100)
        write(self.path('m.py'), "WHO = 'source'\n")
        self.assertEqual(self.run_cmd('main.py')[:2], (0, 'source\n'))
        # the compiled file was rewritten from the source
        self.age('m.py', 200)
        self.assertEqual(self.run_cmd('main.py')[:2], (0, 'source\n'))

    def tampered(self):
        write(self.path('m.py'), "print('module ran')\nWHO = 'x'\n")
        self.run_cmd('--compile', 'm.py', 'm.snc')
        os.remove(self.path('m.py'))
        with open(self.path('m.snc'), 'rb') as f:
            code = bytearray(f.read())
        return code

    @staticmethod
    def eof_at(code):
        # byte offset of the module's EOF word: its code ends where the line
        # table that the trailer measures begins
        table = int.from_bytes(code[-3:], 'big')
        return len(code) - 4 * (table + 2)

    def assert_refused(self, code, args=('main.py',), name='m.snc'):
        with open(self.path('m.snc'), 'wb') as f:
            f.write(code)
        rc, out, err = self.run_cmd(*args)
        self.assertNotEqual(rc, 0)
        self.assertNotIn('module ran', out)
        self.assertIn('(sn_import) ImportError: ' + name, out + err)

    def test_tampered_compiled_files_are_refused(self):
        code = self.tampered()
        cases = {
            'register beyond the count': lambda c: c.__setitem__(0 * 4 + 1, 1),
            'bad opcode': lambda c: c.__setitem__(self.eof_at(c), 99),
            'cut short': lambda c: c.__delitem__(slice(len(c) - 8, len(c))),
            'no line table': lambda c: c.__delitem__(slice(self.eof_at(c) + 4, len(c) - 4)),
            'line past the code': lambda c: c.__setitem__(slice(len(c) - 4, len(c)), bytes([76, 0, 0, 1])),
            'not whole words': lambda c: c.append(0),
            'no REGS first': lambda c: c.__setitem__(0, 17),
            'jump outside': lambda c: c.__setitem__(slice(self.eof_at(c), self.eof_at(c) + 4),
                                                    bytes([18, 0, 0x7f, 0])),
            'string past the end': lambda c: c.__setitem__(
                slice(self.eof_at(c) - 4, self.eof_at(c) + 4), bytes([12, 0, 0x10, 0, 0, 0, 0, 0])),
            'empty': lambda c: c.__delitem__(slice(0, len(c))),
        }
        for what, change in cases.items():
            with self.subTest(what=what):
                c = bytearray(code)
                change(c)
                self.assert_refused(c)
        with self.subTest(what='run directly'):
            c = bytearray(code)
            c[1] = 1
            self.assert_refused(c, ('m.snc',))

    def test_refused_compiled_file_beside_its_source_is_compiled_again(self):
        # what a kill or a full card leaves: nothing, a cut, garbage
        for what, data in (('empty', b''), ('cut', None), ('garbage', b'\x01\x02\x03garbage!!')):
            with self.subTest(what=what):
                write(self.path('m.py'), "WHO = 'source'\n")
                self.run_cmd('--compile', 'm.py', 'm.snc')
                with open(self.path('m.snc'), 'rb') as f:
                    good = f.read()
                with open(self.path('m.snc'), 'wb') as f:
                    f.write(good[:len(good) // 2 + 2] if data is None else data)
                self.age('m.py', 100)
                rc, out, err = self.run_cmd('main.py')
                self.assertEqual(rc, 0, out + err)
                self.assertIn('m.snc: at byte ', out)
                self.assertIn(', compiling m.py again\n', out)
                self.assertTrue(out.endswith('source\n'), out)
                with open(self.path('m.snc'), 'rb') as f:
                    self.assertEqual(f.read(), good)
                # the next run uses the rewritten file without a word
                self.assertEqual(self.run_cmd('main.py')[:2], (0, 'source\n'))

    def test_older_compiled_file_is_compiled_again_or_refused_with_what_to_do(self):
        # a module file from before line tables: its units end with their EOF
        code = self.tampered()
        old = code[:self.eof_at(code) + 4]
        rc, out, err = self.run_cmd('--list', 'm.snc')
        self.assertEqual(rc, 0, out + err)
        with open(self.path('m.snc'), 'wb') as f:
            f.write(old)
        rc, out, err = self.run_cmd('main.py')
        self.assertEqual(rc, 255)
        self.assertNotIn('module ran', out)
        self.assertIn('(sn_import) ImportError: m.snc: at byte %d: compiled by an older snakelet: '
                      'compile its source again' % (len(old) - 4), err)
        write(self.path('m.py'), "print('module ran')\nWHO = 'x'\n")
        with open(self.path('m.snc'), 'wb') as f:
            f.write(old)
        self.age('m.py', 100)
        rc, out, err = self.run_cmd('main.py')
        self.assertEqual(rc, 0, out + err)
        self.assertIn('m.snc: at byte %d: compiled by an older snakelet: compile its source again, '
                      'compiling m.py again\n' % (len(old) - 4), out)
        self.assertIn('module ran', out)

    def test_source_as_new_as_its_compiled_file_is_compiled_again(self):
        write(self.path('other.py'), "WHO = 'compiled'\n")
        self.run_cmd('--compile', 'other.py', 'm.snc')
        write(self.path('m.py'), "WHO = 'source'\n")
        st = os.stat(self.path('m.snc'))
        os.utime(self.path('m.py'), ns=(st.st_atime_ns, st.st_mtime_ns))
        self.assertEqual(self.run_cmd('main.py')[:2], (0, 'source\n'))

    def test_listing_of_a_refused_file_says_where_and_why(self):
        cases = [
            (lambda c: c.__setitem__(self.eof_at(c), 99), 'invalid opcode'),
            (lambda c: c.append(0), 'not a whole number of 4-byte words'),
            (lambda c: c.__setitem__(0, 17), 'code unit does not start with REGS'),
            (lambda c: c.__setitem__(slice(self.eof_at(c), self.eof_at(c)), bytes([18, 0, 0x7f, 0])),
             'branch target is not an instruction of its code unit'),
        ]
        for change, why in cases:
            with self.subTest(why=why):
                c = self.tampered()
                change(c)
                with open(self.path('x.snc'), 'wb') as f:
                    f.write(c)
                rc, out, err = self.run_cmd('--list', 'x.snc')
                self.assertNotEqual(rc, 0)
                self.assertRegex(out + err, r'\(sn_import\) ImportError: x\.snc: at byte \d+: ' + why)

    def test_missing_module_names_itself(self):
        rc, out, err = self.run_cmd('main.py')
        self.assertEqual(rc, 255)
        self.assertIn('(_import) ImportError: m', err)

    def test_import_cycle_sees_partly_run_module(self):
        write(self.path('m.py'), "import n\nWHO = 'm'\n")
        write(self.path('n.py'), "import m\nprint('n sees m', 'WHO' in m)\n")
        self.assertEqual(self.run_cmd('main.py')[:2], (0, 'n sees m 0\nm\n'))


class Command(Folder):
    def test_run_with_arguments(self):
        write(self.path('a.py'), "print(len(ARGV), ARGV[0], ARGV[1], ARGV[2])\n")
        self.assertEqual(self.run_cmd('a.py', 'x', 'y')[:2], (0, '3 a.py x y\n'))

    def test_empty_and_comment_only_scripts(self):
        write(self.path('e.py'), '')
        write(self.path('c.py'), '# nothing\n')
        self.assertEqual(self.run_cmd('e.py')[:2], (0, ''))
        self.assertEqual(self.run_cmd('c.py')[:2], (0, ''))

    def test_run_compiled_file(self):
        write(self.path('a.py'), "print('compiled', ARGV[1])\n")
        self.run_cmd('--compile', 'a.py', 'a.snc')
        self.assertEqual(self.run_cmd('a.snc', 'z')[:2], (0, 'compiled z\n'))

    def test_exit_status(self):
        write(self.path('bad.py'), 'x = $\n')
        write(self.path('raise.py'), "raise 'oops'\n")
        rc, out, err = self.run_cmd('bad.py')
        self.assertEqual(rc, 255)
        self.assertIn('error: tokenize\n   1: x = $\n          ^\n', err)
        rc, out, err = self.run_cmd('raise.py')
        self.assertEqual(rc, 255)
        self.assertTrue(err.endswith('Exception:\noops\n'), err)
        rc, out, err = self.run_cmd('missing.py')
        self.assertEqual(rc, 1)
        self.assertIn('cannot read missing.py', err)
        self.assertEqual(self.run_cmd('--bogus')[0], 2)
        self.assertEqual(self.run_cmd('--compile', 'a.py')[0], 2)

    def test_list(self):
        write(self.path('a.py'), 'x = 1\n')
        rc, out, err = self.run_cmd('--list', 'a.py')
        self.assertEqual(rc, 0)
        self.assertIn('REGS', out)
        self.assertIn('GSET', out)
        self.run_cmd('--compile', 'a.py', 'a.snc')
        self.assertEqual(self.run_cmd('--list', 'a.snc')[1], out)

    def test_compile_that_cannot_complete_keeps_the_old_file(self):
        import resource
        import signal
        write(self.path('big.py'), ''.join('x%d = %d\n' % (i, i) for i in range(300)))
        write(self.path('big.snc'), 'old')

        def small_files():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (2048, resource.RLIM_INFINITY))
        r = subprocess.run([SNAKELET, '--compile', 'big.py', 'big.snc'], cwd=self.dir,
                           capture_output=True, timeout=60, preexec_fn=small_files)
        self.assertEqual(r.returncode, 1)
        self.assertIn(b'cannot write big.snc', r.stderr)
        with open(self.path('big.snc')) as f:
            self.assertEqual(f.read(), 'old')
        self.assertFalse(os.path.exists(self.path('big.snc.tmp')))
        self.assertEqual(self.run_cmd('--compile', 'big.py', 'big.snc')[0], 0)
        self.assertFalse(os.path.exists(self.path('big.snc.tmp')))

    def test_compile_error_writes_nothing(self):
        write(self.path('bad.py'), 'def f(:\n')
        rc, out, err = self.run_cmd('--compile', 'bad.py', 'bad.snc')
        self.assertEqual(rc, 255)
        self.assertFalse(os.path.exists(self.path('bad.snc')))

    def test_compile_error_reads_the_same_for_every_mode(self):
        write(self.path('bad.py'), 'x = $\n')
        message = 'error: tokenize\n   1: x = $\n          ^\n'
        for args in (('bad.py',), ('--compile', 'bad.py', 'bad.snc'), ('--list', 'bad.py')):
            with self.subTest(args=args):
                self.assertEqual(self.run_cmd(*args), (255, '', message))

    def test_errors_go_to_standard_error_and_output_alone_to_standard_output(self):
        write(self.path('m.py'), 'def g():\n    return 1 + None\n')
        write(self.path('e.py'), "print('before')\nimport m\nm.g()\nprint('never')\n")
        rc, out, err = self.run_cmd('e.py')
        self.assertEqual((rc, out), (255, 'before\n'))
        # the user's frames, in order; the importer's own are left out
        self.assertEqual(err, '\nFile "e.py", line 3, in ?\n m.g()\nFile "m.py", line 2, in g\n'
                              '     return 1 + None\n\nException:\n(sn_add) TypeError: ?\n')
        # an error while a module is imported: the importer's frames are left out
        write(self.path('m2.py'), 'x = 1 + None\n')
        rc, out, err = self.run_cmd('-c', 'import m2')
        self.assertEqual((rc, out), (255, ''))
        self.assertEqual(err, '\nFile "<string>", line 1, in ?\n import m2\nFile "m2.py", line 1, in ?\n'
                              ' x = 1 + None\n\nException:\n(sn_add) TypeError: ?\n')
        # the debugging switch keeps them
        env = dict(os.environ, SNAKELET_TRACEBACK='all')
        r = subprocess.run([SNAKELET, '-c', 'import m2'], cwd=self.dir, capture_output=True, env=env, timeout=60)
        self.assertIn('File "py2bc.py"', r.stderr.decode('latin-1'))
        # a caught error prints nothing
        write(self.path('c.py'), "try:\n    x = 1 + None\nexcept:\n    print('caught')\n")
        self.assertEqual(self.run_cmd('c.py'), (0, 'caught\n', ''))

    def test_unwritable_destination_is_named(self):
        write(self.path('a.py'), 'x = 1\n')
        os.mkdir(self.path('sub'))
        for dest in ('sub', os.path.join('missing', 'a.snc')):
            with self.subTest(dest=dest):
                rc, out, err = self.run_cmd('--compile', 'a.py', dest)
                self.assertEqual((rc, err), (1, 'snakelet: cannot write %s\n' % dest))
                self.assertEqual(out, '')
        rc, out, err = self.run_cmd('--compile', 'a.py', './a.py')
        self.assertEqual((rc, err), (1, 'snakelet: cannot write ./a.py: it is the source file\n'))
        with open(self.path('a.py')) as f:
            self.assertEqual(f.read(), 'x = 1\n')

    def test_help_and_version(self):
        rc, out, err = self.run_cmd('--help')
        self.assertEqual(rc, 0)
        self.assertIn('usage: snakelet', out)
        self.assertEqual(self.run_cmd('--version')[:2], (0, 'snakelet 1.2+SVN\n'))

    def test_command_line_table(self):
        write(self.path('proj_util.py'), "WHO = 'here'\n")
        os.mkdir(self.path('proj'))
        write(self.path('proj/util.py'), "WHO = 'beside'\n")
        write(self.path('proj/main.py'), "import util\nprint(util.WHO)\n")
        write(self.path('proj/only.py'), "import proj_util\nprint(proj_util.WHO)\n")
        write(self.path('bad.py'), "x = [1]\nprint(x[5])\n")
        cases = [
            # args, stdin, status, output that must appear
            (('-c', 'print(1 + 2, len(ARGV), ARGV[0], ARGV[1])', 'x'), None, 0, '3 2 -c x\n'),
            (('-c', 'x = [1]\nprint(x[5])'), None, 255, '(_sn_list_set) KeyError'),
            (('-c', 'x = ('), None, 255, 'error: (_sn_dict_get) KeyError: nud'),
            (('-c',), None, 2, 'usage:'),
            (('-', 'a'), b"print(ARGV[0], ARGV[1])\n", 0, '- a\n'),
            ((), b"print('piped')\n", 0, 'piped\n'),
            # an uncaught error in piped input is a failure, as in a file
            ((), b"x = 2\nprint(undefined)\nprint('not reached')\n", 255,
             '(_sn_dict_get) KeyError: undefined'),
            (('-',), b"y = $\n", 255, 'error: tokenize'),
            (('proj/main.py',), None, 0, 'beside\n'),
            (('proj/only.py',), None, 0, 'here\n'),
            (('bad.py',), None, 255, 'File "bad.py", line 2'),
            (('--bogus',), None, 2, 'unknown option --bogus'),
            (('--help',), None, 0, 'snakelet -c CODE'),
        ]
        for args, stdin, status, want in cases:
            with self.subTest(args=args, stdin=stdin):
                rc, out, err = self.run_cmd(*args, stdin=stdin if stdin is not None else b'')
                self.assertEqual(rc, status, out + err)
                self.assertIn(want, out + err)
                self.assertNotIn('not reached', out)
        # the module beside the script got its compiled file there
        self.assertTrue(os.path.exists(self.path('proj/util.snc')))

    def test_help_lists_every_way_in(self):
        rc, out, err = self.run_cmd('--help')
        for what in ('-c CODE', 'snakelet -', 'beside', 'history', 'Ctrl-C', 'Ctrl-D',
                     'KeyboardInterrupt', 'expression'):
            self.assertIn(what, out)


if __name__ == '__main__':
    SNAKELET = os.path.abspath(sys.argv.pop(1))
    unittest.main()
