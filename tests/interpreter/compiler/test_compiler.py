"""Tokenizer, parser and code generator of the self-hosted compiler, run
under python3 through boot.  The same sources run on the interpreter; the
bootstrap test holds both to the same bytes."""
import unittest

import snc

T = snc.tokens


class Tokenizer(unittest.TestCase):
    CASES = [
        ('', []),
        ('if x:\n  y = 1\n', [
            ('symbol', 'if', 1, 1), ('name', 'x', 1, 4), ('symbol', ':', 1, 5),
            ('nl', None, 1, 6), ('indent', 2, 2, 1), ('name', 'y', 2, 3),
            ('symbol', '=', 2, 5), ('number', '1', 2, 7), ('nl', None, 2, 8),
            ('dedent', 2, 2, 8)]),
        ('x = 1', [('name', 'x', 1, 1), ('symbol', '=', 1, 3), ('number', '1', 1, 5)]),
        ('x = 1\n   ', [('name', 'x', 1, 1), ('symbol', '=', 1, 3), ('number', '1', 1, 5),
                        ('nl', None, 1, 6), ('indent', 3, 2, 1), ('dedent', 3, 2, 1)]),
        ('**=', [('symbol', '**', 1, 1), ('symbol', '=', 1, 3)]),
        ('=-', [('symbol', '=', 1, 1), ('symbol', '-', 1, 2)]),
        ('<>', [('symbol', '<', 1, 1), ('symbol', '>', 1, 2)]),
        ('a<=b', [('name', 'a', 1, 1), ('symbol', '<=', 1, 2), ('name', 'b', 1, 4)]),
        ('a=-1', [('name', 'a', 1, 1), ('symbol', '=', 1, 2), ('symbol', '-', 1, 3),
                  ('number', '1', 1, 4)]),
        ('0x1f 0x1F 1e5 12.5.3 .5', [
            ('number', '0x1f', 1, 1), ('number', '0x1', 1, 6), ('name', 'F', 1, 9),
            ('number', '1e5', 1, 11), ('number', '12.5', 1, 15), ('symbol', '.', 1, 19),
            ('number', '3', 1, 20), ('symbol', '.', 1, 22), ('number', '5', 1, 23)]),
        ('0x10 010 10', [('number', '0x10', 1, 1), ('number', '010', 1, 6),
                         ('number', '10', 1, 10)]),
        ("''''''", [('string', '', 1, 1)]),
        ("'''a", [('string', '', 1, 1)]),
        ("'a\\'b' '\\x' '\\n\\t\\0\\r'", [('string', "a'b", 1, 1), ('string', 'x', 1, 8),
                                          ('string', '\n\t\x00\r', 1, 13)]),
        ('"it\'s"', [('string', "it's", 1, 1)]),
        ("'abc", []),
        ('f(a,\n  b)\nc', [('name', 'f', 1, 1), ('symbol', '(', 1, 2), ('name', 'a', 1, 3),
                           ('symbol', ',', 1, 4), ('name', 'b', 2, 3), ('symbol', ')', 2, 4),
                           ('nl', None, 2, 5), ('name', 'c', 3, 1)]),
        # a stray closer drives the bracket count below 0: no "nl" until it is back at 0
        (')\nx\n(\ny\n', [('symbol', ')', 1, 1), ('name', 'x', 2, 1), ('symbol', '(', 3, 1),
                          ('nl', None, 3, 2), ('name', 'y', 4, 1), ('nl', None, 4, 2)]),
        ('x = \\\n  1\n', [('name', 'x', 1, 1), ('symbol', '=', 1, 3), ('number', '1', 2, 3),
                           ('nl', None, 2, 4)]),
        ('"""a\nb""" c', [('string', 'a\nb', 1, 1), ('name', 'c', 2, 6)]),
        # a raw newline in a single-quoted string ends a source line too
        ("'a\nb' c", [('string', 'a\nb', 1, 1), ('name', 'c', 2, 4)]),
        ('# c\n  # d\nx # e\n', [('nl', None, 1, 4), ('nl', None, 2, 6), ('name', 'x', 3, 1),
                                 ('nl', None, 3, 6)]),
        ('if a:\n\tb\n        c\n', [
            ('symbol', 'if', 1, 1), ('name', 'a', 1, 4), ('symbol', ':', 1, 5), ('nl', None, 1, 6),
            ('indent', 1, 2, 1), ('name', 'b', 2, 2), ('nl', None, 2, 3), ('indent', 8, 3, 1),
            ('name', 'c', 3, 9), ('nl', None, 3, 10), ('dedent', 8, 3, 10), ('dedent', 1, 3, 10)]),
        ('a\r\nb\rc', [('name', 'a', 1, 1), ('nl', None, 1, 2), ('name', 'b', 2, 1),
                       ('nl', None, 2, 2), ('name', 'c', 3, 1)]),
        ('True None and x', [('symbol', 'True', 1, 1), ('symbol', 'None', 1, 6),
                             ('symbol', 'and', 1, 11), ('name', 'x', 1, 15)]),
    ]

    def test_token_tables(self):
        for src, want in self.CASES:
            with self.subTest(src=src):
                self.assertEqual(T(src), want)


class Parser(unittest.TestCase):
    CASES = [
        ('a = b = 1', '(= a (= b #1))'),
        ('a - b - c', '(- (- a b) c)'),
        ('2 ** 3 ** 2', '(** (** #2 #3) #2)'),
        ('not a == b', '(not (== a b))'),
        ('a & b == c', '(& a (== b c))'),
        ('-2 ** 2', '(- #0 (** #2 #2))'),
        ('-x', '(- #0 x)'),
        # the sign is folded on the literal's text: every digit survives
        ('-5', '#-5'),
        ('-0x10', '#-0x10'),
        ('- -5', '#5'),
        ('-0.1234567', '#-0.1234567'),
        ('-0.0000005', '#-0.0000005'),
        ('x[1:2]', '(get x (slice #1 #2))'),
        ('x[:2]', '(get x (slice None #2))'),
        ('x[1:]', '(get x (slice #1 None))'),
        ('x[:]', '(get x (slice None None))'),
        ('x[1, 2]', '(get x (tuple #1 #2))'),
        ('(a, b), c', '(tuple a b c)'),
        ("',', 1", "(tuple ',' #1)"),
        ('f((1, 2))', '(call f (tuple #1 #2))'),
        ('f(a b)', '(call f a b)'),
        ('f(*a, **k, x=1)', '(call f (args a) (nargs k) (= x #1))'),
        ('{1: 2, 3: 4}', '(dict #1 #2 #3 #4)'),
        ('{1, 2, 3, 4}', '(dict #1 #2 #3 #4)'),
        ('{1: 2: 3: 4}', '(dict #1 #2 #3 #4)'),
        ('if a: b; c', '(if (elif a (statements b c)))'),
        ('if a:\n  x\nelif b:\n  y\nelse:\n  z\n', '(if (elif a x) (elif b y) (else z))'),
        ('[x for x in y]', '(comp x x y)'),
        ('[1, 2]', '(list #1 #2)'),
        ('return', '(return)'),
        ('return;', '(return)'),
        ('return a, b', '(return (tuple a b))'),
        ('raise', '(raise)'),
        ('x = 1,\n', '(= x (tuple #1 (nl)))'),
        ('try:\n a()\nexcept E:\n b()\nexcept:\n c()\n',
         '(try (call a) (except E (call b)) (except None (call c)))'),
        ('try:\n a\n', '(try a)'),
        ('def f(a, b=1, *c, **d): return a',
         '(def f ((): a (= b #1) (args c) (nargs d)) (return a))'),
        ('class K(P):\n def m(self): pass\n x = 1\n',
         '(class (call K P) (methods (def m ((): self) (pass)) (= x #1)))'),
        ('class K: pass', '(class K (methods (pass)))'),
        ('from m import a, b', '(from m (tuple a b))'),
        ('from m import *\n', '(from m (args (nl)))'),
        ('import a, b', '(import a b)'),
        ('import a', '(import a)'),
        ('del a[1], b.c', "(del (get a #1) (get b 'c'))"),
        ('global x, y', '(globals x y)'),
        ('a is not b', '(isnot a b)'),
        ('a not in b', '(notin a b)'),
        ('a in b', '(in a b)'),
        ('x.y.z', "(get (get x 'y') 'z')"),
        ('for k in d: pass', '(for k d (pass))'),
        ('for k, v in d: pass', '(for (tuple k v) d (pass))'),
        ('while 1: break', '(while #1 (break))'),
        ('a += 1', '(+= a #1)'),
        ('a or b and c', '(or a (and b c))'),
        ('1 << 2 + 3', '(<< #1 (+ #2 #3))'),
        ('x = 1\ny = 2\n', '(statements (= x #1) (= y #2))'),
        ('', '(statements)'),
        ('# only a comment\n\n', '(statements)'),
    ]

    def test_tree_tables(self):
        for src, want in self.CASES:
            with self.subTest(src=src):
                self.assertEqual(snc.tree(src), want)

    def test_positions(self):
        t = snc.parse.parse('import a, b\nf(x)\n', snc.tokenize.tokenize('import a, b\nf(x)\n'))
        imp, call = t.items
        self.assertEqual(imp.pos, [1, 9])      # the first comma
        self.assertEqual(call.pos, [2, 2])     # the bracket


def err(src):
    try:
        snc.compile(src)
    except snc.CompileError as e:
        return str(e)
    return None


class Errors(unittest.TestCase):
    CASES = [
        ('x = $\n', 'tokenize', '   1: x = $', 10),
        ('x = `\n', 'tokenize', '   1: x = `', 10),
        ('if a:\n    b\n  c\n', 'tokenize', '   3:   c', 6),
        ('x = \\', 'tokenize', '   1: x = \\', 10),
        ("x = 'a\\", 'tokenize', "   1: x = 'a\\", 10),
        ('x = 1 y = 2\n', 'invalid statement', '   1: x = 1 y = 2', 12),
        ('x = 1\nyield x\n', 'unknown "yield"', '   2: yield x', 6),
        ('a!b\n', 'unknown "!"', '   1: a!b', 7),
        ('if a\n  b\n', 'expected :', '   1: if a', 10),
        ('if a:\nb\n', 'expected indent', '   2: b', 6),
        # a bracket still open at the end of the text: just after its last line
        ('x = 1\ny = (2 +\nprint(x)\n\n', 'expected )', '   3: print(x)', 14),
        ('def f():\n  print(x)\n  x = 1\n', 'UnboundLocalError', '   3:   x = 1', 8),
        ('for i in x:\n  pass\ndef f():\n  i\n  for i in y: pass\n', 'UnboundLocalError',
         '   5:   for i in y: pass', 12),
        ('break\n', 'encode', '   1: break', 6),
        ('def f():\n  continue\n', 'encode', '   2:   continue', 8),
        # a loop of the enclosing scope is no loop of the function
        ('while 1:\n  def f():\n    break\n', 'encode', '   3:     break', 10),
        ('try:\n  a\n', 'encode', '   1: try:', 6),
        ('1 = 2\n', 'encode', '   1: 1 = 2', 8),
        ('del x\n', 'encode', '   1: del x', 10),
        ('a, b, c = 1, 2\n', 'encode', '   1: a, b, c = 1, 2', 14),
        ('x = [' + ','.join(['1'] * 300) + ']\n', 'encode', None, 10),
        ('x = ' + '1' * 40 + '\n', 'encode', None, 10),
        # the line count goes on through single-quoted strings
        ("x = 'a\nb' $\n", 'tokenize', "   2: b' $", 9),
        ('\n' * 149 + 'x = $\n', 'tokenize', ' 150: x = $', 10),
        ('\n' * 1499 + 'x = $\n', 'tokenize', '1500: x = $', 10),
        ('\n' * 14 + 'x = $\n', 'tokenize', '  15: x = $', 10),
    ]

    def test_positioned_messages(self):
        for src, ctx, line, caret in self.CASES:
            with self.subTest(src=src[:40]):
                m = err(src)
                self.assertIsNotNone(m)
                lines = m.split('\n')
                self.assertEqual(len(lines), 4, m)
                self.assertEqual(lines[0], 'error: ' + ctx)
                if line is not None:
                    self.assertEqual(lines[1], line)
                # the caret stands under the failing character
                self.assertEqual(lines[2], ' ' * caret + '^')
                self.assertEqual(lines[3], '')

    def test_caret_column_matches_source_column(self):
        for n in (1, 9, 10, 99, 100, 999, 1000, 9999, 10000, 12345):
            src = '\n' * (n - 1) + 'abc $\n'
            lines = err(src).split('\n')
            self.assertEqual(lines[1].index('$'), lines[2].index('^'), n)

    def test_missing_handlers_are_positioned(self):
        # no prefix handler for the token: the lookup's message, at the token,
        # or at the end of the text when the text ends where one was needed
        cases = [
            ('+\n', 1, 1),
            ('f(1\n', 1, 4),
            ('print(import)\n', 1, 14),
            ('[import]\n', 1, 9),
            ('x = [1, 2\n\n', 1, 10),
            ('d = {1: 2\n', 1, 10),
            ('def f(:\n  pass\n', 2, 7),
            ("x = 'abc\n", 1, 9),
            ('x = 1\ny = (\n', 2, 6),
        ]
        for src, line, col in cases:
            with self.subTest(src=src):
                lines = err(src).split('\n')
                self.assertEqual(lines[0], 'error: (_sn_dict_get) KeyError: nud')
                self.assertEqual(lines[1].split(':')[0].strip(), str(line))
                self.assertEqual(lines[2].index('^') - len(lines[1].split(': ')[0]) - 1, col)


class Limits(unittest.TestCase):
    def test_long_line(self):
        ok = 'x = ' + "'" + 'a' * 1013 + "'\n"
        self.assertEqual(len(ok), 1020)
        snc.compile(ok, nopos=False)
        m = err_pos('x = ' + "'" + 'a' * 1014 + "'\n")
        self.assertTrue(m.startswith('error: encode\n'), m)

    def test_long_string(self):
        snc.compile("x = '''" + 'a' * 65535 + "'''\n")
        m = err("x = '''" + 'a' * 65536 + "'''\n")
        self.assertTrue(m.startswith('error: encode\n'))

    def test_long_jump_and_body(self):
        body = '  x = [' + ', '.join(['1'] * 200) + ']\n'
        fits = 'def f():\n' + body * 30
        snc.compile(fits)
        m = err('def f():\n' + body * 200)
        self.assertTrue(m.startswith('error: encode\n   1: def f():'), m)
        m = err('while 1:\n' + body * 200)
        self.assertTrue(m.startswith('error: encode\n   1: while 1:'), m)

    def test_registers(self):
        # the name, the list and 253 items fill the 255 registers of a window
        snc.compile('x = [' + ','.join(['1'] * 253) + ']\n')
        self.assertIsNotNone(err('x = [' + ','.join(['1'] * 254) + ']\n'))


def err_pos(src):
    try:
        snc.compile(src, nopos=False)
    except snc.CompileError as e:
        return str(e)
    return None


def L(src, fname='a.py', nopos=True, lines=False):
    return snc.listing(snc.compile(src, fname, nopos), lines)


class Encoder(unittest.TestCase):
    def test_module_example_unit_by_unit(self):
        code = snc.compile('x = 1', 'a.py', nopos=False)
        units = [list(code[i:i + 4]) for i in range(0, len(code), 4)]
        self.assertEqual(units, [
            [41, 2, 0, 0],
            [12, 0, 0, 1], [ord('x'), 0, 0, 0],
            [11, 1, 0, 0], [0, 0, 0, 0], [0, 0, 0xf0, 0x3f],
            [14, 0, 1, 0],
            [0, 0, 0, 0],
            # the line table: file, function, line 1 from word 1
            [0, 0, 0, 4], list(b'a.py'), [0, 0, 0, 0],
            [0, 0, 0, 1], [ord('?'), 0, 0, 0],
            [0, 0, 0, 1], [0, 1, 0, 5], list(b'x = '), [ord('1'), 0, 0, 0],
            # the trailer: 'L' and the table's 9 words
            [ord('L'), 0, 0, 9]])

    def test_empty_module(self):
        self.assertEqual(L(''), ['REGS 0', 'EOF'])

    def test_nopos_drops_positions_only(self):
        self.assertEqual(L('x = 1'), ['REGS 2', "STRING 0 'x'", 'NUMBER 1 1.0', 'GSET 0 1', 'EOF'])

    def test_function_locals(self):
        # plain parameters are registers 1 to n (REGS 4 1 1), filled by the call
        self.assertEqual(L('def f(a):\n  x = 1\n'), [
            'REGS 2', 'DEF 0 +12', '  REGS 4 1 1', '  NUMBER 2 1.0',
            '  EOF', "STRING 1 'f'", 'GSET 1 0', 'EOF'])

    def test_parameters_from_the_argument_list(self):
        # a default, a star or a name given twice: the prologue takes them
        # from the argument list in register 0
        self.assertEqual(L('def f(a, b=1):\n  return a\n')[2:9], [
            '  REGS 4', '  NONE 2', '  GET 1 0 2', '  NUMBER 2 1.0', '  NONE 3', '  IGET 2 0 3',
            '  RETURN 1'])
        self.assertEqual(L('def f(a, *r):\n  return a\n')[2:7], [
            '  REGS 4', '  NONE 2', '  GET 1 0 2', "  STRING 3 '*'", '  GET 2 0 3'])
        self.assertEqual(L('def f(a, a):\n  return a\n')[2:7], [
            '  REGS 3', '  NONE 2', '  GET 1 0 2', '  NONE 2', '  GET 1 0 2'])

    def test_calls_hand_over_registers(self):
        # the function, then the arguments; for o.m(...) METHOD's pair, the
        # object, the arguments
        self.assertEqual(L('f(1, 2)\n'), ['REGS 4', "GGETS 1 'f'", 'NUMBER 2 1.0',
                                          'NUMBER 3 2.0', 'CALLN 0 1 2', 'EOF'])
        self.assertEqual(L('o.m(1, 2)\n'), ['REGS 7', "GGETS 3 'o'", "STRING 6 'm'",
                                            'METHOD 1 3 6', 'NUMBER 4 1.0', 'NUMBER 5 2.0',
                                            'CALLMN 0 1 3', 'EOF'])

    def test_first_fit_after_call(self):
        self.assertEqual(L('def f(b):\n  a = f(b)\n  c = 2\n')[1:11], [
            'DEF 0 +16', '  REGS 6 1 1', "  GGETS 4 'f'", '  MOVE 5 1',
            '  CALLN 2 4 1', '  NUMBER 3 2.0', '  EOF', "STRING 1 'f'", 'GSET 1 0', 'EOF'])

    # The instruction that computes a local's new value writes the local
    # itself; a MOVE stays where other code could reach the end of the value
    # or where the value is another variable.
    ASSIGN_CASES = [
        ('x = x + y', ['ADD 1 1 2']),
        ('x = y * 2 + x', ['NUMBER 4 2.0', 'MUL 3 2 4', 'ADD 1 3 1']),
        ('x = g(x)', ["GGETS 4 'g'", 'MOVE 5 1', 'CALLN 1 4 1']),
        ('x = [x, y]', ['MOVE 4 1', 'MOVE 5 2', 'LIST 1 4 2']),
        ('x = y.k', ["STRING 4 'k'", 'GET 1 2 4']),
        ('x = y', ['MOVE 1 2']),
        ('x = x', ['MOVE 1 1']),
        ('x = x or y', ['MOVE 3 1', 'IFN 3', 'JUMP +2', 'MOVE 3 2', 'MOVE 1 3']),
        ('x, y = y, x', ['MOVE 3 2', 'MOVE 4 1', 'MOVE 1 3', 'MOVE 2 4']),
    ]

    def test_results_go_straight_into_locals(self):
        for src, want in self.ASSIGN_CASES:
            with self.subTest(src=src):
                got = L('def f(x, y):\n  ' + src + '\n')
                body = got[3:got.index('  EOF')]
                self.assertEqual([x.strip() for x in body], want)

    def test_positions_follow_generation(self):
        got = [x for x in L('x = (1 +\n 2)\nwhile x:\n  x = 0\n', nopos=False, lines=True)
               if x.startswith('LINE')]
        self.assertEqual(got, ["LINES 'a.py' '?'", "LINE 1 @1 'x = (1 +'", "LINE 2 @6 ' 2)'",
                               "LINE 3 @8 'while x:'", "LINE 4 @12 '  x = 0'"])

    def test_each_unit_has_its_own_table(self):
        # a function's records count from its own REGS, where its def line
        # starts (taking the arguments); a line that makes no code (global)
        # shares its word with the next
        got = L('def f(a):\n  global g\n  return a\n', 'm.py', nopos=False, lines=True)
        self.assertEqual(got, [
            'REGS 2', 'DEF 0 +25', '  REGS 2 1 1', '  RETURN 1', '  EOF',
            "  LINES 'm.py' 'f'", "  LINE 1 @0 'def f(a):'", "  LINE 2 @1 '  global g'",
            "  LINE 3 @1 '  return a'", "STRING 1 'f'", 'GSET 1 0', 'EOF',
            "LINES 'm.py' '?'", "LINE 1 @1 'def f(a):'"])
        # without positions the tables name the file and the function only
        got = L('def f(a):\n  return a\n', 'm.py', lines=True)
        self.assertEqual([x.strip() for x in got if x.strip().startswith('LINE')],
                         ["LINES 'm.py' 'f'", "LINES 'm.py' '?'"])

    # An if or a while whose condition is a comparison tests it in one
    # instruction that skips the jump out; a comparison whose value is kept
    # (or is an operand) still makes it.
    TEST_CASES = [
        ('if a < b: x\n', ['IFLT 0 1', 'JUMP +4']),
        ('if a > b: x\n', ['IFLT 0 1', 'JUMP +4']),
        ('if a >= b: x\n', ['IFLE 0 1', 'JUMP +4']),
        ('while a == b: x\n', ['IFEQ 0 1', 'JUMP +4']),
        ('if a != b: x\n', ['IFNE 0 1', 'JUMP +4']),
        ('if a in b: x\n', ['HAS 0 0 1', 'IF 0']),
        ('if a != b or c: x\n', ['NE 0 0 1', 'IFN 0']),
        ('if not a < b: x\n', ['LT 1 1 2', 'NOT 0 1', 'IF 0']),
    ]

    def test_comparisons_test_and_skip(self):
        for src, want in self.TEST_CASES:
            with self.subTest(src=src):
                got = L(src)
                at = got.index(want[0])
                self.assertEqual(got[at:at + len(want)], want)

    IMMEDIATE_CASES = [
        ('x = y + 1', ['ADDI 1 1 1']),
        ('x = y - 127', ['SUBI 1 1 127']),
        ('x = y - -127', ['SUBI 1 1 -127']),
        ('x = y + 2.0', ['ADDI 1 1 2']),
        ('x += 3', ['ADDI 1 1 3']),
        ('x = y - 1 + z', ['SUBI 1 1 1', "GGETS 2 'z'", 'ADD 1 1 2']),
        # beyond the byte, a fraction, a zero (y + -0 differs from y + 0 for
        # y = -0) or a constant on the left: the number is made first
        ('x = y + 128', ['NUMBER 2 128.0', 'ADD 1 1 2']),
        ('x = y + 1.5', ['NUMBER 2 1.5', 'ADD 1 1 2']),
        ('x = y + 0', ['NUMBER 2 0.0', 'ADD 1 1 2']),
        ('x = 1 - y', ['NUMBER 1 1.0', "GGETS 2 'y'", 'SUB 1 1 2']),
    ]

    def test_small_constants_go_into_the_instruction(self):
        for src, want in self.IMMEDIATE_CASES:
            with self.subTest(src=src):
                got = L(src + '\n')
                body = got[2:got.index('GSET 0 1')]
                if body[0].startswith('GGETS 1 '):
                    body = body[1:]
                self.assertEqual(body, want)

    def test_greater_evaluates_right_first(self):
        self.assertEqual(L('x > y'), ['REGS 2', "GGETS 0 'y'", "GGETS 1 'x'", 'LT 0 0 1', 'EOF'])

    def test_and_keeps_local(self):
        got = L('def f(a):\n  y = a and 5\n')
        self.assertEqual(got[3:8], ['  MOVE 3 1', '  IF 3', '  JUMP +4', '  NUMBER 3 5.0',
                                     '  MOVE 2 3'])

    def test_if_chain(self):
        self.assertEqual(L('if a: x\nelif b: y\nelse: z\n'), [
            'REGS 1', "GGETS 0 'a'", 'IF 0', 'JUMP +4', "GGETS 0 'x'", 'JUMP +11', "GGETS 0 'b'",
            'IF 0', 'JUMP +4', "GGETS 0 'y'", 'JUMP +4', "GGETS 0 'z'", 'JUMP +1', 'EOF'])

    def test_keyword_and_star_arguments(self):
        # with a star argument the arguments are built in a list of their own
        self.assertEqual(L('f(1, *t, k=2)\n'), [
            'REGS 5', "GGETS 1 'f'", 'DICT 2 0 0', "STRING 3 'k'", 'NUMBER 4 2.0',
            'SET 2 3 4', 'NUMBER 3 1.0', 'LIST 0 3 1', "GGETS 3 't'",
            "STRING 4 '*'", 'SET 0 4 3', 'NONE 3', 'SET 0 3 2', 'CALL 0 1 0', 'EOF'])
        self.assertEqual(L('f(1, k=2)\n')[6:11], ['NUMBER 3 1.0', 'PARAMS 0 3 1', 'NONE 3',
                                                  'SET 0 3 2', 'CALL 0 1 0'])

    def test_star_call_keeps_positional_arguments(self):
        got = L('f(1, *g())\n')
        self.assertEqual(got[2:9], ['NUMBER 2 1.0', 'LIST 0 2 1', "GGETS 3 'g'",
                                    'CALLN 2 3 0', "STRING 3 '*'", 'SET 0 3 2', 'CALL 0 1 0'])

    def test_nested_try_restores_outer_handler(self):
        got = L('try:\n  try:\n    a()\n  except:\n    b()\n  c()\nexcept:\n  d()\n')
        self.assertEqual([x for x in got if x.startswith('SETJMP')],
                         ['SETJMP +16', 'SETJMP +6', 'SETJMP +11', 'SETJMP +9', 'SETJMP +0'])

    def test_break_in_try_clears_handler(self):
        self.assertEqual(L('while x:\n  try:\n    break\n  except:\n    pass\n'), [
            'REGS 1', "GGETS 0 'x'", 'IF 0', 'JUMP +8', 'SETJMP +5', 'SETJMP +0',
            'JUMP +5', 'SETJMP +0', 'JUMP +2', 'PASS', 'JUMP -10', 'EOF'])

    def test_loop_inside_try_keeps_handler_on_break(self):
        got = L('try:\n  while x:\n    break\nexcept:\n  pass\n')
        self.assertEqual([x for x in got if x.startswith('SETJMP')], ['SETJMP +9', 'SETJMP +0'])

    def test_for_tuple_target_unpacks(self):
        got = L('for k, v in p:\n  pass\n')
        self.assertEqual(got, [
            'REGS 6', "GGETS 1 'p'", 'NUMBER 2 0.0', 'ITER 0 1 2', 'JUMP +17',
            "STRING 3 'k'", 'NUMBER 5 0.0', 'GET 4 0 5', 'GSET 3 4', "STRING 3 'v'",
            'NUMBER 5 1.0', 'GET 4 0 5', 'GSET 3 4', 'PASS', 'JUMP -17', 'EOF'])

    def test_from_import_several(self):
        got = L('from m import a, b\n')
        # the module stays in register 0 for both names
        self.assertEqual(got[:4], ['REGS 4', "GGETS 1 'import'", "STRING 2 'm'", 'CALLN 0 1 1'])
        self.assertEqual(got[5:], ["STRING 3 'a'", 'GET 2 0 3', "STRING 3 'a'", 'SET 1 3 2',
                                   "GGETS 1 '__dict__'", "STRING 3 'b'", 'GET 2 0 3',
                                   "STRING 3 'b'", 'SET 1 3 2', 'EOF'])

    def test_swap(self):
        self.assertEqual(L('def f(a, b):\n  a, b = b, a\n')[3:7],
                         ['  MOVE 3 2', '  MOVE 4 1', '  MOVE 1 3', '  MOVE 2 4'])

    def test_class(self):
        got = L('class K:\n  def m(self): return 1\n  n = 2\n  print(3)\n')
        self.assertEqual(got[:3], ['REGS 5', 'DICT 0 0 0', "STRING 1 'K'"])
        self.assertIn("GGETS 2 'setmeta'", got)
        self.assertEqual(got[-4:], ["STRING 1 'n'", 'NUMBER 2 2.0', 'SET 0 1 2', 'EOF'])
        self.assertFalse([x for x in got if 'print' in x])

    def test_loop_variables_take_fresh_registers(self):
        got = L('def f(n):\n  k = 0\n  while k < n * 2:\n    m = k\n    k = k + 1\n  return m\n')
        # the condition's temporary (4) stays apart from m, first set in the loop (6)
        self.assertIn('  MUL 4 1 5', got)
        self.assertIn('  MOVE 6 2', got)

    def test_comprehension(self):
        self.assertEqual(L('[x for x in y]\n'), [
            'REGS 5', 'LIST 0 0 0', "GGETS 2 'y'", 'NUMBER 3 0.0', 'ITER 1 2 3',
            'JUMP +4', 'NONE 4', 'SET 0 4 1', 'JUMP -4', 'EOF'])

    def test_numbers_keep_their_digits(self):
        for text, value in (('-0.1234567', -0.1234567), ('-0.0000005', -0.0000005),
                            ('-5', -5.0), ('-0x10', -16.0), ('- -5', 5.0), ('010', 8.0),
                            ('1e5', 1.0), ('3.', 3.0)):
            with self.subTest(text=text):
                self.assertEqual(L('x = ' + text)[2], 'NUMBER 1 ' + repr(value))

    def test_register_leak_free(self):
        # every construct releases what it takes: no leak warning
        import io
        import contextlib
        buf = io.StringIO()
        with contextlib.redirect_stdout(buf):
            for src in ['a, b = t\n', 'x = f(*a, **k)\n', 'from m import *\n', 'del a[1]\n',
                        'x = [i for i in y]\n', 'for a, b in c: pass\n']:
                snc.compile(src)
        self.assertEqual(buf.getvalue(), '')


if __name__ == '__main__':
    unittest.main()
