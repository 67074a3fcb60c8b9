"""The compiler's opcode constants (encode.py) agree with the instruction
table (interpreter/core/opcodes.h): every row's name is a constant of encode
with the row's number, and encode defines no opcode the table lacks."""
import re
import unittest

import snc


class Opcodes(unittest.TestCase):
    def test_table_is_well_formed(self):
        names = snc.NAMES
        self.assertTrue(0 < len(names) <= 256)
        self.assertEqual(len(set(names)), len(names))
        kinds = {'NO', 'REG', 'NUM', 'REGNUM', 'FIRST', 'COUNT', 'U16', 'S16', 'LO', 'PAIR', 'CALLEE', 'MCALLEE', 'S8'}
        for name, words, a, b, c, flow in snc.TABLE:
            self.assertIn(words, ('ONE', 'NUMBER', 'STRING', 'BODY'), name)
            self.assertTrue({a, b, c} <= kinds, name)
            self.assertIn(flow, ('NEXT', 'SKIP', 'BRANCH', 'HANDLER'), name)
            # a 16-bit operand is b (high byte) and c (low byte) together
            self.assertEqual(b in ('U16', 'S16'), c == 'LO', name)

    def test_encode_constants_match_the_table(self):
        for number, name in enumerate(snc.NAMES):
            self.assertEqual(getattr(snc.encode, name, None), number, name)

    def test_encode_defines_no_other_opcode(self):
        # the opcode constants are the block of NAME = number lines that
        # starts with EOF = 0
        with open(snc.os.path.join(snc.SRC, 'encode.py')) as f:
            text = f.read()
        block = text[text.index('\nEOF = 0\n'):]
        block = block[:block.index('\n\n')]
        defined = re.findall(r'^([A-Z][A-Z0-9_]*) = (\d+)$', block, re.M)
        self.assertEqual([(n, int(v)) for n, v in defined],
                         [(n, i) for i, n in enumerate(snc.NAMES)])


if __name__ == '__main__':
    unittest.main()
