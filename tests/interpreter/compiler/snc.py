"""Helpers for the compiler tests: load the compiler under python3, render
tokens, trees and bytecode as short texts."""
import os
import re
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = os.path.normpath(os.path.join(HERE, '..', '..', '..', 'interpreter', 'compiler'))
sys.path.insert(0, SRC)
import boot  # noqa: E402

py2bc = boot.load_compiler(SRC)
tokenize = sys.modules['tokenize']
parse = sys.modules['parse']
encode = sys.modules['encode']

OPCODES_H = os.path.normpath(os.path.join(HERE, '..', '..', '..', 'interpreter', 'core', 'opcodes.h'))


def opcode_table(path=OPCODES_H):
    """The instruction table's rows: (name, words, a, b, c, flow), in opcode order."""
    with open(path) as f:
        return re.findall(r'SN_OPCODE\(([A-Z][A-Z0-9_]*), ([A-Z0-9]+), ([A-Z0-9]+), ([A-Z0-9]+), ([A-Z0-9]+), ([A-Z]+)\)', f.read())


TABLE = opcode_table()
NAMES = [row[0] for row in TABLE]


class CompileError(Exception):
    pass


def guarded(fn, *args):
    """Runs fn; a positioned compile error becomes CompileError(message)."""
    try:
        return fn(*args)
    except TypeError as e:
        msg = boot.error_text(e)
        if msg is None:
            raise
        raise CompileError(msg) from None


def tokens(src):
    return [(t.type, t.val, t.pos[0], t.pos[1]) for t in guarded(tokenize.tokenize, src)]


def tree(src):
    t = guarded(parse.parse, src, guarded(tokenize.tokenize, src))
    return show(t)


def show(t):
    if t.type == 'name':
        return t.val
    if t.type == 'number':
        return '#' + t.val
    if t.type == 'string' and not t.items:
        return "'" + t.val + "'"
    if t.type == 'symbol' and not t.items:
        return t.val
    head = t.val if t.type == 'symbol' else t.type
    parts = [show(x) for x in (t.items or [])]
    return '(' + ' '.join([head] + parts) + ')'


def compile(src, fname='a.py', nopos=True):
    boot.ARGV[:] = ['-nopos'] if nopos else []
    try:
        return guarded(py2bc._compile, src, fname).encode('latin-1')
    finally:
        boot.ARGV[:] = []


def listing(code, lines=False):
    """One text per instruction; DEF bodies are listed inline, indented. With
    lines, each unit's code is followed by its line table: "LINES 'file'
    'name'", then "LINE number @word 'text'" per record (word: from the
    unit's REGS)."""
    out = []
    _list(code, 0, len(code) // 4, '', out, lines)
    return out


def line_table(code, w, end):
    """(code end, file, name, [(word, line, text)]) of the unit [w, end)."""
    mark, t2, t1, t0 = code[4 * end - 4:4 * end]
    assert mark == ord('L'), 'no line table'
    code_end = end - 1 - (t2 << 16 | t1 << 8 | t0)
    at = 4 * code_end

    def text():
        nonlocal at
        lead = code[at] * 256 + code[at + 1]
        n = code[at + 2] * 256 + code[at + 3]
        t = code[at + 4:at + 4 + n].decode('latin-1')
        at += 4 * (2 + n // 4)
        return lead, t
    fname = text()[1]
    name = text()[1]
    records = []
    while at < 4 * (end - 1):
        word = struct.unpack('>I', code[at:at + 4])[0]
        at += 4
        records.append((word,) + text())
    return code_end, fname, name, records


def _list(code, w, end, ind, out, lines):
    code_end, fname, name, records = line_table(code, w, end)
    _list_code(code, w, code_end, ind, out, lines)
    if lines:
        out.append('%sLINES %r %r' % (ind, fname, name))
        for word, y, t in records:
            out.append('%sLINE %d @%d %r' % (ind, y, word, t))


def _list_code(code, w, end, ind, out, lines):
    while w < end:
        op, a, b, c = code[4 * w:4 * w + 4]
        if op >= len(TABLE):
            out.append('%s?%d %d %d %d' % (ind, op, a, b, c))
            w += 1
            continue
        name, words, ka, kb, kc, flow = TABLE[op]
        s16 = struct.unpack('>h', bytes([b, c]))[0]
        if words == 'NUMBER':
            v = struct.unpack('<d', code[4 * w + 4:4 * w + 12])[0]
            out.append('%sNUMBER %d %s' % (ind, a, repr(v)))
            w += 3
        elif words == 'STRING':
            n = b * 256 + c
            s = code[4 * w + 4:4 * w + 4 + n].decode('latin-1')
            out.append('%s%s %d %r' % (ind, name, a, s))
            w += 1 + n // 4 + 1
        elif words == 'BODY':
            out.append('%sDEF %d %+d' % (ind, a, s16))
            _list(code, w + 1, w + s16, ind + '  ', out, lines)
            w += s16
        elif name == 'REGS' and c == 0:
            out.append('%sREGS %d' % (ind, a))
            w += 1
        elif flow in ('BRANCH', 'HANDLER'):
            out.append('%s%s %+d' % (ind, name, s16))
            w += 1
        else:
            shown = [str(v - 256 if k == 'S8' and v > 127 else v) for v, k in ((a, ka), (b, kb), (c, kc))
                     if k != 'NO']
            out.append(' '.join([ind + name] + shown))
            w += 1
