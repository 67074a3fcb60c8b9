# boot: lets the compiler sources run under python3.
#
# parse, encode and py2bc do `from boot import *` when they do not run on
# snakelet; this module supplies the interpreter builtins they use, with the
# interpreter's own behaviour (number conversion, str of numbers, byte
# strings), so both runtimes produce the same bytes.  Strings stand for byte
# strings: every character is one byte (latin-1).
import builtins as _b
import os as _os
import re as _re
import struct as _struct
import sys as _sys

__all__ = ['str', 'number', 'float', 'int', 'fpack', 'istype', 'merge',
           'copy', 'load', 'save', 'exists', 'mtime', 'exec', 'ARGV',
           'MODULES', 'BUILTINS', '_verify', '_refused', 'outlist']

ARGV = []
MODULES = {}
BUILTINS = {}


def _trunc32(x):
    v = _b.int(x) & 0xffffffff
    return v - 0x100000000 if v & 0x80000000 else v


def str(x):
    if isinstance(x, _b.str):
        return x
    if x is None:
        return 'None'
    if isinstance(x, (_b.int, _b.float)) and not isinstance(x, bool):
        x = _b.float(x)
        if x == x and abs(x) < 2147483648.0:
            i = _b.int(x)
            if abs(x) - abs(i) < 9.999999974752427e-07:
                return '%d' % i
        return '%f' % x
    if isinstance(x, bool):
        return '1' if x else '0'
    return '<%s 0x%x>' % (type(x).__name__, id(x))


_DEC = _re.compile(r'[+-]?(\d+\.?\d*(?:[eE][+-]?\d+)?|\.\d+(?:[eE][+-]?\d+)?)')
_HEXF = _re.compile(r'([+-]?)0[xX]([0-9a-fA-F]+\.?[0-9a-fA-F]*|\.[0-9a-fA-F]+)(?:[pP][+-]?\d+)?')


def _atof(s):
    s = s.lstrip(' \t\n\r\f\v')
    m = _HEXF.match(s)
    if m:
        return _b.float.fromhex(m.group(0))
    m = _DEC.match(s)
    if m:
        return _b.float(m.group(0))
    low = s.lower()
    for word, val in (('+inf', 'inf'), ('-inf', '-inf'), ('inf', 'inf'),
                      ('+nan', 'nan'), ('-nan', 'nan'), ('nan', 'nan')):
        if low.startswith(word):
            return _b.float(val)
    return 0.0


def _strtol(s, base):
    s = s.lstrip(' \t\n\r\f\v')
    neg = False
    if s[:1] in ('+', '-'):
        neg = s[0] == '-'
        s = s[1:]
    if base in (0, 16) and s[:2] in ('0x', '0X') and len(s) > 2 and \
            s[2] in '0123456789abcdefABCDEF':
        s = s[2:]
        base = 16
    elif base == 0:
        base = 8 if s[:1] == '0' else 10
    v = 0
    for c in s:
        d = '0123456789abcdefghijklmnopqrstuvwxyz'.find(c.lower())
        if d < 0 or d >= base:
            break
        v = v * base + d
    if neg:
        v = -v
    # a long on the target is 32 bits: strtol saturates
    if v > 2147483647:
        v = 2147483647
    if v < -2147483648:
        v = -2147483648
    return _b.float(v)


def number(x, base=0):
    if isinstance(x, (_b.int, _b.float)) and not isinstance(x, bool):
        return x
    if isinstance(x, _b.str) and len(x) < 32:
        if '.' in x:
            return _atof(x)
        return _strtol(x, _trunc32(base))
    raise TypeError('(sn_float) TypeError: ?')


float = number


def int(x, base=0):
    return _trunc32(number(x, base))


def fpack(x):
    return _struct.pack('<d', _b.float(x)).decode('latin-1')


def istype(v, k):
    if k == 'string':
        return isinstance(v, _b.str)
    if k == 'list':
        return isinstance(v, (list, tuple))
    if k == 'dict':
        return isinstance(v, dict)
    if k == 'number':
        return isinstance(v, (_b.int, _b.float)) and not isinstance(v, bool)
    if k == 'fnc' or k == 'method':
        return callable(v)
    raise TypeError('(is_type) TypeError: ?')


def merge(a, b):
    if isinstance(a, dict):
        a.update(b)
    else:
        for k in b:
            setattr(a, k, b[k])


def copy(x):
    return dict(x) if isinstance(x, dict) else list(x)


def load(path):
    with open(path, 'rb') as f:
        return f.read().decode('latin-1')


def save(path, s):
    with open(path, 'wb') as f:
        f.write(s.encode('latin-1'))


def exists(path):
    return _os.path.exists(path)


def mtime(path):
    return _os.stat(path).st_mtime


class _List(list):
    # the interpreter's list: storing under the key None appends
    def __setitem__(self, k, v):
        if k is None:
            self.append(v)
        else:
            list.__setitem__(self, k, v)


def outlist():
    return _List()


def exec(code, g):
    raise RuntimeError('bytecode does not run under python3')


def _verify(code, fname):
    return None


def _refused(code, fname):
    return None


def error_text(exc):
    """The message a compile error raised, or None.

    The sources raise plain strings, which python3 refuses with a TypeError
    at the raise; the message is still the local `msg` of u_error there."""
    tb = exc.__traceback__
    msg = None
    while tb is not None:
        if tb.tb_frame.f_code.co_name == 'u_error':
            msg = tb.tb_frame.f_locals.get('msg', msg)
        tb = tb.tb_next
    return msg


def load_compiler(srcdir):
    """Imports the four compiler modules from srcdir under their own names
    (tokenize shadows the standard module of that name) and returns py2bc."""
    import linecache  # noqa: F401  (keeps its own reference to the std tokenize)
    import traceback  # noqa: F401
    for n in ('py2bc', 'encode', 'parse', 'tokenize'):
        _sys.modules.pop(n, None)
    _sys.modules['boot'] = _sys.modules[__name__]
    if srcdir not in _sys.path:
        _sys.path.insert(0, srcdir)
    import importlib
    return importlib.import_module('py2bc')
