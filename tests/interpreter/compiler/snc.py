"""Helpers for the compiler tests: load the compiler under python3, render
tokens, trees and bytecode as short texts."""
import os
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

NAMES = ['EOF', 'ADD', 'SUB', 'MUL', 'DIV', 'POW', 'BITAND', 'BITOR', 'CMP', 'GET', 'SET',
         'NUMBER', 'STRING', 'GGET', 'GSET', 'MOVE', 'DEF', 'PASS', 'JUMP', 'CALL', 'RETURN',
         'IF', 'DEBUG', 'EQ', 'LE', 'LT', 'DICT', 'LIST', 'NONE', 'LEN', 'POS', 'PARAMS',
         'IGET', 'FILE', 'NAME', 'NE', 'HAS', 'RAISE', 'SETJMP', 'MOD', 'LSH', 'RSH', 'ITER',
         'DEL', 'REGS', 'BITXOR', 'IFN', 'NOT', 'BITNOT']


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


def listing(code):
    """One text per instruction; DEF bodies are listed inline, indented."""
    out = []
    _list(code, 0, len(code) // 4, '', out)
    return out


def _list(code, w, end, ind, out):
    while w < end:
        op, a, b, c = code[4 * w:4 * w + 4]
        name = NAMES[op] if op < len(NAMES) else '?%d' % op
        s16 = struct.unpack('>h', bytes([b, c]))[0]
        if op == 11:
            v = struct.unpack('<d', code[4 * w + 4:4 * w + 12])[0]
            out.append('%sNUMBER %d %s' % (ind, a, repr(v)))
            w += 3
        elif op == 12:
            n = b * 256 + c
            s = code[4 * w + 4:4 * w + 4 + n].decode('latin-1')
            out.append('%sSTRING %d %r' % (ind, a, s))
            w += 1 + n // 4 + 1
        elif op == 30:
            s = code[4 * w + 4:4 * w + 4 + 4 * a].decode('latin-1').rstrip('\0')
            out.append('%sPOS %d %d %r' % (ind, a, b * 256 + c, s))
            w += 1 + a
        elif op == 16:
            out.append('%sDEF %d %+d' % (ind, a, s16))
            _list(code, w + 1, w + s16, ind + '  ', out)
            w += s16
        elif op in (18, 38):
            out.append('%s%s %+d' % (ind, name, s16))
            w += 1
        elif op in (0, 17):
            out.append(ind + name)
            w += 1
        elif op in (20, 21, 22, 28, 33, 34, 37, 44, 46):
            out.append('%s%s %d' % (ind, name, a))
            w += 1
        elif op in (13, 14, 15, 29, 43, 47, 48):
            out.append('%s%s %d %d' % (ind, name, a, b))
            w += 1
        else:
            out.append('%s%s %d %d %d' % (ind, name, a, b, c))
            w += 1
