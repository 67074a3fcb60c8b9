# encode: syntax tree -> bytecode string of one module.
# Register machine: every value lives in a numbered register of the frame;
# jumps go to symbolic tags resolved once the unit is laid out.
# The output depends only on the tree: never on dict order, str of
# non-integers, or int/float differences between runtimes.
import sys


# The emitted words: appended with the key None (the list's own append,
# which allocates no method value); boot gives python3 the same.
def outlist():
    return []


if not 'snakelet' in sys.version:
    from boot import *
import tokenize

EOF = 0
ADD = 1
SUB = 2
MUL = 3
DIV = 4
POW = 5
BITAND = 6
BITOR = 7
CMP = 8
GET = 9
SET = 10
NUMBER = 11
STRING = 12
GGET = 13
GSET = 14
MOVE = 15
DEF = 16
PASS = 17
JUMP = 18
CALL = 19
RETURN = 20
IF = 21
DEBUG = 22
EQ = 23
LE = 24
LT = 25
DICT = 26
LIST = 27
NONE = 28
LEN = 29
PARAMS = 30
IGET = 31
NE = 32
HAS = 33
RAISE = 34
SETJMP = 35
MOD = 36
LSH = 37
RSH = 38
ITER = 39
DEL = 40
REGS = 41
BITXOR = 42
IFN = 43
NOT = 44
BITNOT = 45
METHOD = 46
CALLM = 47
CALLN = 48
CALLMN = 49
ADDI = 50
SUBI = 51
IFEQ = 52
IFNE = 53
IFLE = 54
IFLT = 55
GGETS = 56

# Field limits of the format.  A frame window holds at most 255 registers
# (the REGS operand is one byte).
MAX_REGS = 255
MAX_LINE = 1019
MAX_STRING = 65535
MAX_OFFSET = 32767

D = None


class DState:
    def __init__(self, code, fname):
        self.code = code
        self.fname = fname
        self.lines = code.split('\n')
        self.out = outlist()
        self.stack = []
        self._scopei = 0
        self.tstack = []
        self._tagi = 0
        self.error = False
        self.nopos = '-nopos' in ARGV
        self.npos = [1, 1]
        self.vars = []
        self.r2n = {}
        self.n2r = {}
        self._tmpi = 0
        self.mreg = 0
        self.snum = '0'
        self._globals = True
        self.lineno = -1
        self.globals = []
        self.rglobals = []
        self.cregs = ['regs', 0, 0]
        self.tmpc = 0
        self.hstack = []
        # the unit's line table: [tag, line] per change of line, the tag of
        # its REGS word and its function name
        self.ltab = []
        self.ustart = None
        self.uname = '?'
        # out index of the last instruction while nothing but its inline
        # data follows it (-1 otherwise): retarget() may rename its result
        self.last = 0 - 1


def node(pos, type, val, items):
    return tokenize.Token(pos, type, val, items)


def fail(what):
    raise 'encode: ' + what


# scopes

def begin(gbl, name='?'):
    D.stack.append([D.vars, D.r2n, D.n2r, D._tmpi, D.mreg, D.snum, D._globals,
        D.lineno, D.globals, D.rglobals, D.cregs, D.tmpc, D.hstack, D.ltab,
        D.ustart, D.uname])
    D.vars = []
    D.r2n = {}
    D.n2r = {}
    D._tmpi = 0
    D.mreg = 0
    D.snum = str(D._scopei)
    D._globals = gbl
    D.lineno = -1
    D.globals = []
    D.rglobals = []
    # REGS: its parameters and whether they are registers, then the count
    D.cregs = ['regs', 0, 0]
    D.tmpc = 0
    D.hstack = []
    D._scopei = D._scopei + 1
    D.ltab = []
    D.uname = name
    D.ustart = tagname(new_tag(), 'unit')
    tag(D.ustart)
    D.out[None] = D.cregs
    D.last = 0 - 1


def end():
    D.cregs.append(D.mreg)
    code(EOF)
    lines()
    if D.tmpc != 0:
        print('Warning:\nencode.py contains a register leak\n')
    s = D.stack.pop()
    D.vars = s[0]
    D.r2n = s[1]
    D.n2r = s[2]
    D._tmpi = s[3]
    D.mreg = s[4]
    D.snum = s[5]
    D._globals = s[6]
    D.lineno = s[7]
    D.globals = s[8]
    D.rglobals = s[9]
    D.cregs = s[10]
    D.tmpc = s[11]
    D.hstack = s[12]
    D.ltab = s[13]
    D.ustart = s[14]
    D.uname = s[15]


# emission

# An instruction or data word is kept as one number, bytes 0 to 3 in bits
# 0 to 31, so that emitting allocates nothing but the list's growth.
def word(i, a, b, c):
    return (i & 255) | ((a & 255) << 8) | ((b & 255) << 16) | ((c & 255) << 24)


def code(i, a=0, b=0, c=0):
    # the sum raises unless every operand is a number
    0 + i + a + b + c
    D.out[None] = word(i, a, b, c)
    D.last = len(D.out) - 1


# Instructions that read all their operands before they write register a,
# and write nothing else: their result may go straight into a variable.
RESULTS = {ADD: 1, SUB: 1, MUL: 1, DIV: 1, POW: 1, BITAND: 1, BITOR: 1,
    BITXOR: 1, MOD: 1, LSH: 1, RSH: 1, CMP: 1, EQ: 1, NE: 1, LE: 1, LT: 1,
    HAS: 1, NOT: 1, BITNOT: 1, GET: 1, NUMBER: 1, STRING: 1, GGET: 1,
    CALL: 1, CALLM: 1, CALLN: 1, CALLMN: 1, DICT: 1, LIST: 1, NONE: 1, LEN: 1,
    ADDI: 1, SUBI: 1, GGETS: 1}

# A comparison whose result only an IF reads: the two as one instruction.
FUSED = {EQ: IFEQ, NE: IFNE, LE: IFLE, LT: IFLT}
# x + k and x - k with k a small integer constant in the instruction.
IMMEDIATE = {ADD: ADDI, SUB: SUBI}


def retarget(t, r):
    # The last instruction wrote temporary t and nothing can reach the code
    # after it but it: it writes r instead (no MOVE r, t after it).
    if D.last < 0:
        return False
    w = D.out[D.last]
    i = w & 255
    if not i in RESULTS or ((w >> 8) & 255) != t:
        return False
    D.out[D.last] = word(i, r, (w >> 16) & 255, (w >> 24) & 255)
    return True


def code_test(v):
    # IF v, which skips the next word when v is true. When v is a temporary
    # that the comparison just emitted made, the comparison tests instead.
    if D.last >= 0 and is_tmp(v):
        w = D.out[D.last]
        i = w & 255
        if i in FUSED and ((w >> 8) & 255) == v:
            D.out[D.last] = word(FUSED[i], 0, (w >> 16) & 255, (w >> 24) & 255)
            D.last = 0 - 1
            return
    code(IF, v)


def small_int(t):
    # the value of a number literal that is an integer from -127 to 127 but
    # 0 (x + -0 and x + 0 differ for x = -0), else None
    if t.type != 'number':
        return None
    v = number(t.val)
    if v < 0 - 127 or v > 127 or v == 0 or int(v) != v:
        return None
    return int(v)


def code_op(i, r, b, tc):
    # r = b OP tc, with a small constant operand in the instruction itself
    k = None
    if i in IMMEDIATE:
        k = small_int(tc)
    if k != None:
        # the constant's line, as generating it would have recorded
        setpos(tc)
        code(IMMEDIATE[i], r, b, k & 255)
        return
    c = do(tc)
    code(i, r, b, c)
    free_tmp(c)


def code_16(i, a, v):
    code(i, a, (v >> 8) & 255, v & 255)


def data(s):
    i = 0
    n = len(s)
    while i < n:
        D.out[None] = word(ord(s[i]), ord(s[i + 1]), ord(s[i + 2]), ord(s[i + 3]))
        i = i + 4


def write(s):
    # the text, then 1 to 4 zero bytes up to a whole word
    n = len(s)
    m = n - (n & 3)
    data(s[0:m])
    a = 0
    b = 0
    c = 0
    if m < n:
        a = ord(s[m])
    if m + 1 < n:
        b = ord(s[m + 1])
    if m + 2 < n:
        c = ord(s[m + 2])
    D.out[None] = word(a, b, c, 0)


def setpos_at(t, tg):
    # a line record at the word of tag tg
    y = t.pos[0]
    text = D.lines[y - 1]
    if len(text) > MAX_LINE:
        fail('line too long')
    D.ltab.append([tg, y])
    D.lineno = y


def setpos(t):
    # The line's code starts here: a record of the unit's line table, no
    # instruction (a zero-width mark that keeps the last instruction's
    # result open to retarget).
    if D.nopos:
        return
    y = t.pos[0]
    if y == D.lineno:
        return
    text = D.lines[y - 1]
    if len(text) > MAX_LINE:
        fail('line too long')
    tg = tagname(new_tag(), 'line')
    D.out[None] = ['tag', tg]
    setpos_at(t, tg)


def text_record(hi, lo, s):
    # a header word, the text, 1 to 4 zero bytes; returns its words
    n = len(s)
    D.out[None] = word(hi, lo, (n >> 8) & 255, n & 255)
    write(s)
    return 2 + (n >> 2)


def lines():
    # The line table after the unit's EOF, then the trailer with its words.
    n = text_record(0, 0, D.fname) + text_record(0, 0, D.uname)
    for x in D.ltab:
        y = x[1]
        D.out[None] = ['off', x[0], D.ustart]
        n = n + 1 + text_record((y >> 8) & 255, y & 255, D.lines[y - 1])
    D.out[None] = word(ord('L'), (n >> 16) & 255, (n >> 8) & 255, n & 255)
    D.last = 0 - 1


def new_tag():
    D._tagi = D._tagi + 1
    return str(D._tagi)


def tagname(t, part):
    return D.snum + ':' + t + ':' + part


def tag(name):
    D.out[None] = ['tag', name]
    D.last = 0 - 1


def jump(name):
    D.out[None] = ['jump', name, D.npos]
    D.last = 0 - 1


def setjmp(name):
    D.out[None] = ['setjmp', name, D.npos]
    D.last = 0 - 1


def fnc(r, name):
    D.out[None] = ['fnc', r, name, D.npos]
    D.last = 0 - 1


def b4(i, a, b, c):
    return chr(i & 255) + chr(a & 255) + chr(b & 255) + chr(c & 255)


def offset(item, tags, n):
    v = tags[item[len(item) - 2]] - n
    if v > MAX_OFFSET or v < 0 - MAX_OFFSET - 1:
        D.error = True
        tokenize.u_error('encode', D.code, item[len(item) - 1])
    return v


def map_tags():
    tags = {}
    n = 0
    for item in D.out:
        if istype(item, 'number'):
            n = n + 1
        elif item[0] == 'tag':
            tags[item[1]] = n
        else:
            n = n + 1
    out = []
    n = 0
    for item in D.out:
        if istype(item, 'number'):
            out.append(b4(item, item >> 8, item >> 16, item >> 24))
            n = n + 1
            continue
        k = item[0]
        if k == 'jump':
            v = offset(item, tags, n)
            out.append(b4(JUMP, 0, v >> 8, v))
        elif k == 'setjmp':
            v = offset(item, tags, n)
            out.append(b4(SETJMP, 0, v >> 8, v))
        elif k == 'fnc':
            v = offset(item, tags, n)
            out.append(b4(DEF, item[1], v >> 8, v))
        elif k == 'regs':
            out.append(b4(REGS, item[3], item[1], item[2]))
        elif k == 'off':
            # a word offset from a unit's start, 32 bits high byte first
            v = tags[item[1]] - tags[item[2]]
            out.append(b4(v >> 24, v >> 16, v >> 8, v))
        elif k == 'tag':
            n = n - 1
        else:
            fail('item')
        n = n + 1
    return ''.join(out)


# registers

def alloc(t):
    top = min(MAX_REGS, D.mreg + t)
    r = 0
    while r + t <= top:
        i = 0
        while i < t:
            if (r + i) in D.r2n:
                break
            i = i + 1
        if i == t:
            return r
        r = r + i + 1
    fail('out of registers')


def set_reg(r, n):
    D.r2n[r] = n
    D.n2r[n] = r
    if r + 1 > D.mreg:
        D.mreg = r + 1


def get_tmps(t):
    r = alloc(t)
    res = []
    i = 0
    while i < t:
        # temporaries are named by numbers, variables by their text
        set_reg(r + i, 0 - 1 - D._tmpi)
        D._tmpi = D._tmpi + 1
        D.tmpc = D.tmpc + 1
        res.append(r + i)
        i = i + 1
    return res


def get_tmp(r=None):
    if r != None:
        return r
    r = alloc(1)
    set_reg(r, 0 - 1 - D._tmpi)
    D._tmpi = D._tmpi + 1
    D.tmpc = D.tmpc + 1
    return r


def is_tmp(r):
    if not r in D.r2n:
        return False
    return istype(D.r2n[r], 'number')


def free_reg(r):
    n = D.r2n[r]
    del D.r2n[r]
    del D.n2r[n]


def free_tmp(r):
    if r == None:
        return
    if is_tmp(r):
        free_reg(r)
        D.tmpc = D.tmpc - 1


def un_tmp(r):
    n = D.r2n[r]
    del D.n2r[n]
    set_reg(r, '*' + str(n))
    D.tmpc = D.tmpc - 1


def in_loop():
    # a loop of this scope is open: its code runs again after what follows
    if len(D.tstack) == 0:
        return False
    return D.tstack[len(D.tstack) - 1][1] == D.snum


def get_reg(n):
    if n in D.n2r:
        return D.n2r[n]
    if in_loop():
        # Inside a loop, a register that a temporary used earlier in the
        # loop would be written again by that code on the next pass: take
        # one that no code of this scope has used yet.
        r = D.mreg
        if r >= MAX_REGS:
            fail('out of registers')
    else:
        r = alloc(1)
    set_reg(r, n)
    return r


def do_local(t):
    n = t.val
    if not n in D.vars:
        if n in D.rglobals:
            D.error = True
            tokenize.u_error('UnboundLocalError', D.code, t.pos)
        D.vars.append(n)
    return get_reg(n)


def do_into(t, r):
    v = do(t, r)
    if v != r:
        code(MOVE, r, v)
        free_tmp(v)


# dispatch

def do(t, r=None, k=None):
    try:
        old = D.npos
        D.npos = t.pos
        setpos(t)
        if t.type == 'def':
            v = do_def(t, r, k)
        elif t.type == 'statements':
            # written out: one interpreter frame less per nested block
            v = None
            for x in t.items:
                free_tmp(do(x))
        else:
            v = FMAP[t.type](t, r)
        D.npos = old
        return v
    except:
        if D.error:
            raise
        D.error = True
        tokenize.u_error('encode', D.code, t.pos)


# constants and names

def do_number(t, r):
    r = get_tmp(r)
    code(NUMBER, r)
    data(fpack(number(t.val)))
    return r


def num_const(v, r=None):
    r = get_tmp(r)
    code(NUMBER, r)
    data(fpack(v))
    return r


def str_const(s, r=None):
    if len(s) > MAX_STRING:
        fail('string too long')
    r = get_tmp(r)
    code_16(STRING, r, len(s))
    write(s)
    return r


def do_string(t, r):
    return str_const(t.val, r)


def do_name(t, r):
    n = t.val
    if n in D.vars:
        return get_reg(n)
    if not n in D.rglobals:
        D.rglobals.append(n)
    # the name inline: GGETS is STRING and GGET in one
    if len(n) > MAX_STRING:
        fail('string too long')
    r = get_tmp(r)
    code_16(GGETS, r, len(n))
    write(n)
    return r


def do_reg(t, r):
    return t.val


OPS = {'+': ADD, '-': SUB, '*': MUL, '/': DIV, '%': MOD, '**': POW,
    '<<': LSH, '>>': RSH, '&': BITAND, '|': BITOR, '^': BITXOR, '<': LT,
    '<=': LE, '==': EQ, '!=': NE, 'is': EQ, 'isnot': CMP}
AUGS = ['+=', '-=', '*=', '/=', '&=', '|=', '^=']


def chain_op(t):
    # the opcode of a node generated as its left operand, then its right
    # operand, then the operation; None for any other node
    if t.type == 'get':
        return GET
    if t.type == 'symbol' and t.items and t.val in OPS:
        return OPS[t.val]
    return None


def infix(i, tb, tc, r):
    r = get_tmp(r)
    # A chain such as a + b + c nests to the left. It is walked with a loop:
    # a recursion per operator would take interpreter frames, which a long
    # chain would run out of. The code is the same as the recursion's.
    chain = []
    while chain_op(tb) != None:
        setpos(tb)
        chain.append(tb)
        tb = tb.items[0]
    b = do(tb, r)
    n = len(chain)
    while n > 0:
        n = n - 1
        x = chain[n]
        code_op(chain_op(x), r, b, x.items[1])
        if b != r:
            free_tmp(b)
        b = r
    code_op(i, r, b, tc)
    if b != r:
        free_tmp(b)
    return r


def do_symbol(t, r):
    v = t.val
    if v == 'None':
        r = get_tmp(r)
        code(NONE, r)
        return r
    if v == 'True':
        return num_const(1, r)
    if v == 'False':
        return num_const(0, r)
    items = t.items
    if v in OPS:
        return infix(OPS[v], items[0], items[1], r)
    if v == '>':
        return infix(LT, items[1], items[0], r)
    if v == '>=':
        return infix(LE, items[1], items[0], r)
    if v == 'in':
        return infix(HAS, items[1], items[0], r)
    if v == 'notin':
        r = infix(HAS, items[1], items[0], r)
        z = num_const(0)
        code(EQ, r, r, z)
        free_tmp(z)
        return r
    if v == 'not':
        r = get_tmp(r)
        b = do(items[0])
        code(NOT, r, b)
        if b != r:
            free_tmp(b)
        return r
    if v == 'and':
        return do_logic(t, r, IF)
    if v == 'or':
        return do_logic(t, r, IFN)
    if v == '=':
        return do_assign(items[0], items[1])
    if v in AUGS:
        op = node(t.pos, 'symbol', v[0:len(v) - 1], [items[0], items[1]])
        return do_assign(items[0], op)
    fail('operator')


def do_logic(t, r, test):
    b = do(t.items[0], r)
    if r == None:
        if is_tmp(b):
            r = b
        else:
            r = get_tmp()
    if b != r:
        code(MOVE, r, b)
        free_tmp(b)
    e = tagname(new_tag(), 'end')
    code(test, r)
    jump(e)
    do_into(t.items[1], r)
    tag(e)
    return r


# displays

def do_list(t, r, op=LIST):
    r = get_tmp(r)
    items = t.items
    n = len(items)
    if n == 0:
        code(op, r, 0, 0)
        return r
    regs = get_tmps(n)
    i = 0
    while i < n:
        do_into(items[i], regs[i])
        i = i + 1
    code(op, r, regs[0], n)
    for x in regs:
        free_tmp(x)
    return r


def do_dict(t, r):
    return do_list(t, r, DICT)


def do_get(t, r):
    return infix(GET, t.items[0], t.items[1], r)


def do_comp(t, r):
    n = 'comp:' + new_tag()
    D.vars.append(n)
    q = get_reg(n)
    code(LIST, q, 0, 0)
    p = t.pos
    dest = node(p, 'get', '.', [node(p, 'reg', q, None), node(p, 'symbol', 'None', None)])
    body = node(p, 'symbol', '=', [dest, t.items[0]])
    do(node(p, 'for', 'for', [t.items[1], t.items[2], body]))
    return q


# assignment

def is_seq(t):
    return t.type == 'tuple' or t.type == 'list'


def do_assign(tgt, val):
    k = tgt.type
    if k == 'name':
        n = tgt.val
        if (D._globals and not n in D.vars) or n in D.globals:
            c = str_const(n)
            v = do(val)
            code(GSET, c, v)
            free_tmp(c)
            return v
        reg = do_local(tgt)
        v = do(val)
        if v == reg or not is_tmp(v) or not retarget(v, reg):
            code(MOVE, reg, v)
        free_tmp(v)
        return reg
    if is_seq(tgt):
        n = len(tgt.items)
        p = tgt.pos
        if is_seq(val):
            if len(val.items) < n:
                fail('not enough values')
            tmps = []
            i = 0
            while i < n:
                ti = get_tmp()
                v = do(val.items[i])
                code(MOVE, ti, v)
                free_tmp(v)
                tmps.append(ti)
                i = i + 1
            i = 0
            while i < n:
                free_tmp(do_assign(tgt.items[i], node(p, 'reg', tmps[i], None)))
                i = i + 1
            return None
        v = do(val)
        pinned = is_tmp(v)
        if pinned:
            un_tmp(v)
        i = 0
        while i < n:
            e = node(p, 'get', '.', [node(p, 'reg', v, None), node(p, 'number', str(i), None)])
            free_tmp(do_assign(tgt.items[i], e))
            i = i + 1
        if pinned:
            free_reg(v)
        return None
    if k == 'get':
        x = do(tgt.items[0])
        v = do(val)
        kk = do(tgt.items[1])
        code(SET, x, kk, v)
        free_tmp(x)
        free_tmp(kk)
        return v
    fail('bad assignment target')


# calls

def call_node(p, fname, args):
    return node(p, 'call', '$', [node(p, 'name', fname, None)] + args)


def do_call(t, r):
    r = get_tmp(r)
    items = t.items
    fn = items[0]
    plain = []
    kws = []
    star = None
    nstar = None
    for x in items[1:len(items)]:
        if x.type == 'args':
            star = x
        elif x.type == 'nargs':
            nstar = x
        elif x.type == 'symbol' and x.val == '=':
            kws.append(x)
        else:
            plain.append(x)
    n = len(plain)
    if star == None and nstar == None and len(kws) == 0:
        return call_regs(r, fn, plain)
    regs = []
    # o.m(...): the object goes first among the arguments and METHOD gives
    # the function with whether it takes the object, so no bound method is
    # made; CALLM drops the object for a callee that does not take it.
    method = fn.type == 'get' and len(fn.items) == 2 and fn.items[1].type == 'string'
    if method:
        fp = get_tmps(2)
        f = fp[0]
        regs = get_tmps(n + 1)
        do_into(fn.items[0], regs[0])
        k = str_const(fn.items[1].val)
        code(METHOD, f, regs[0], k)
        free_tmp(k)
    else:
        f = do(fn)
    kd = None
    if len(kws) > 0 or nstar != None:
        kd = get_tmp()
        code(DICT, kd, 0, 0)
        un_tmp(kd)
        for x in kws:
            a = x.items[0]
            kr = str_const(a.val)
            vr = do(x.items[1])
            code(SET, kd, kr, vr)
            free_tmp(kr)
            free_tmp(vr)
        if nstar != None:
            p = nstar.pos
            free_tmp(do(call_node(p, 'merge', [node(p, 'reg', kd, None), nstar.items[0]])))
    first = 0
    if method:
        first = 1
    elif n > 0:
        regs = get_tmps(n)
    i = 0
    while i < n:
        do_into(plain[i], regs[first + i])
        i = i + 1
    # With a star argument the arguments go into a list of their own: the
    # frame's argument list is emptied by any call in the star expression
    # and by the extension itself, which takes its operands through it.
    op = PARAMS
    if star != None:
        op = LIST
    if len(regs) > 0:
        code(op, r, regs[0], len(regs))
    else:
        code(op, r, 0, 0)
    for x in regs:
        free_tmp(x)
    if star != None:
        sr = do(star.items[0])
        c = str_const('*')
        code(SET, r, c, sr)
        free_tmp(c)
        free_tmp(sr)
    if kd != None:
        z = get_tmp()
        code(NONE, z)
        code(SET, r, z, kd)
        free_tmp(z)
    if method:
        code(CALLM, r, f, r)
        free_tmp(fp[0])
        free_tmp(fp[1])
    else:
        code(CALL, r, f, r)
        free_tmp(f)
    if kd != None:
        free_reg(kd)
    return r


def call_regs(r, fn, plain):
    # The function (for o.m(...): METHOD's pair and the object) and then the
    # arguments in consecutive registers: CALLN hands them to the callee as
    # its parameter registers.
    n = len(plain)
    method = fn.type == 'get' and len(fn.items) == 2 and fn.items[1].type == 'string'
    first = 1
    if method:
        regs = get_tmps(n + 3)
        do_into(fn.items[0], regs[2])
        k = str_const(fn.items[1].val)
        code(METHOD, regs[0], regs[2], k)
        free_tmp(k)
        first = 3
    else:
        regs = get_tmps(n + 1)
        do_into(fn, regs[0])
    i = 0
    while i < n:
        do_into(plain[i], regs[first + i])
        i = i + 1
    if method:
        code(CALLMN, r, regs[0], n + 1)
    else:
        code(CALLN, r, regs[0], n)
    for x in regs:
        free_tmp(x)
    return r


# statements

def do_module(t, r):
    free_tmp(do(t.items[0]))


def do_statements(t, r):
    for x in t.items:
        free_tmp(do(x))


def do_pass(t, r):
    code(PASS)


def do_def(t, r, kls):
    items = t.items
    name = items[0].val
    e = tagname(new_tag(), 'end')
    f = alloc(1)
    set_reg(f, e)
    fnc(f, e)
    begin(False, name)
    # the def line from the unit's REGS on: an error in taking the arguments
    # is reported there
    if not D.nopos:
        setpos_at(t, D.ustart)
    D.vars.append('__params')
    set_reg(0, '__params')
    plain = []
    defs = []
    star = None
    nstar = None
    for x in items[1].items:
        if x.type == 'args':
            star = x
        elif x.type == 'nargs':
            nstar = x
        elif x.type == 'symbol' and x.val == '=':
            defs.append(x)
        else:
            plain.append(x)
    # Plain parameters only, each named once: they are registers 1 to n,
    # which a CALLN fills (REGS takes them from an argument list otherwise).
    names = ['__params']
    for x in plain:
        if not x.val in names:
            names.append(x.val)
    inregs = len(defs) == 0 and star == None and nstar == None and len(names) == len(plain) + 1
    for x in plain:
        v = do_local(x)
        if inregs:
            if v != len(D.vars) - 1:
                fail('parameter register')
            continue
        z = get_tmp()
        code(NONE, z)
        code(GET, v, 0, z)
        free_tmp(z)
    if inregs:
        D.cregs[1] = len(plain)
        D.cregs[2] = 1
    for x in defs:
        v = do_local(x.items[0])
        do_into(x.items[1], v)
        z = get_tmp()
        code(NONE, z)
        code(IGET, v, 0, z)
        free_tmp(z)
    if star != None:
        v = do_local(star.items[0])
        z = str_const('*')
        code(GET, v, 0, z)
        free_tmp(z)
    if nstar != None:
        v = do_local(nstar.items[0])
        code(DICT, v, 0, 0)
        z = get_tmp()
        code(NONE, z)
        code(IGET, v, 0, z)
        free_tmp(z)
    free_tmp(do(items[2]))
    end()
    tag(e)
    if kls != None:
        c = str_const(name)
        code(SET, kls, c, f)
        free_tmp(c)
    else:
        if D._globals and not name in D.globals:
            D.globals.append(name)
        free_tmp(do_assign(items[0], node(t.pos, 'reg', f, None)))
    free_reg(f)


def do_class(t, r):
    a = t.items[0]
    if a.type == 'name':
        name = a.val
        parent = node(a.pos, 'name', 'object', None)
    else:
        name = a.items[0].val
        parent = a.items[1]
    kd = get_tmp()
    code(DICT, kd, 0, 0)
    un_tmp(kd)
    c = str_const(name)
    code(GSET, c, kd)
    free_tmp(c)
    p = t.pos
    free_tmp(do(call_node(p, 'setmeta', [node(p, 'reg', kd, None), parent])))
    for x in t.items[1].items:
        if x.type == 'def':
            do(x, None, kd)
        elif x.type == 'symbol' and x.val == '=':
            c = str_const(x.items[0].val)
            v = do(x.items[1])
            code(SET, kd, c, v)
            free_tmp(c)
            free_tmp(v)
    free_reg(kd)


def do_return(t, r):
    if t.items:
        v = do(t.items[0])
    else:
        v = get_tmp()
        code(NONE, v)
    code(RETURN, v)
    free_tmp(v)


def do_raise(t, r):
    if t.items:
        v = do(t.items[0])
    else:
        v = get_tmp()
        code(NONE, v)
    code(RAISE, v)
    free_tmp(v)


def do_del(t, r):
    for x in t.items:
        if x.type != 'get':
            fail('del')
        a = do(x.items[0])
        b = do(x.items[1])
        code(DEL, a, b)
        free_tmp(a)
        free_tmp(b)


def do_globals(t, r):
    for x in t.items:
        if not x.val in D.globals:
            D.globals.append(x.val)


def do_if(t, r):
    tg = new_tag()
    n = 0
    for c in t.items:
        tag(tagname(tg, str(n)))
        if c.type == 'elif':
            v = do(c.items[0])
            code_test(v)
            free_tmp(v)
            jump(tagname(tg, str(n + 1)))
            free_tmp(do(c.items[1]))
        elif c.type == 'else':
            free_tmp(do(c.items[0]))
        else:
            fail('if')
        jump(tagname(tg, 'end'))
        n = n + 1
    tag(tagname(tg, str(n)))
    tag(tagname(tg, 'end'))


def handler():
    # the try handler in force at this point of the current function
    if len(D.hstack) == 0:
        return None
    return D.hstack[len(D.hstack) - 1]


def set_handler(h):
    if h == None:
        code(SETJMP, 0, 0, 0)
    else:
        setjmp(tagname(h, 'except'))


def open_loop(tg):
    D.tstack.append([tg, D.snum, handler()])


def do_while(t, r):
    tg = new_tag()
    open_loop(tg)
    tag(tagname(tg, 'begin'))
    tag(tagname(tg, 'continue'))
    v = do(t.items[0])
    code_test(v)
    free_tmp(v)
    jump(tagname(tg, 'end'))
    free_tmp(do(t.items[1]))
    jump(tagname(tg, 'begin'))
    tag(tagname(tg, 'break'))
    tag(tagname(tg, 'end'))
    D.tstack.pop()


def do_for(t, r):
    tgt = t.items[0]
    el = None
    if tgt.type == 'name':
        lv = do_local(tgt)
    elif is_seq(tgt):
        el = get_tmp()
        un_tmp(el)
        lv = el
    else:
        fail('for target')
    it = do(t.items[1])
    cn = num_const(0)
    tg = new_tag()
    open_loop(tg)
    tag(tagname(tg, 'loop'))
    tag(tagname(tg, 'continue'))
    code(ITER, lv, it, cn)
    jump(tagname(tg, 'end'))
    if el != None:
        free_tmp(do_assign(tgt, node(tgt.pos, 'reg', el, None)))
    free_tmp(do(t.items[2]))
    jump(tagname(tg, 'loop'))
    tag(tagname(tg, 'break'))
    tag(tagname(tg, 'end'))
    D.tstack.pop()
    free_tmp(it)
    free_tmp(cn)
    if el != None:
        free_reg(el)


def loop_exit(part):
    if len(D.tstack) == 0:
        fail(part + ' outside a loop')
    e = D.tstack[len(D.tstack) - 1]
    if e[1] != D.snum:
        fail(part + ' outside a loop')
    if handler() != e[2]:
        set_handler(e[2])
    jump(tagname(e[0], part))


def do_break(t, r):
    loop_exit('break')


def do_continue(t, r):
    loop_exit('continue')


def do_try(t, r):
    if len(t.items) < 2:
        fail('try without except')
    outer = handler()
    tg = new_tag()
    setjmp(tagname(tg, 'except'))
    D.hstack.append(tg)
    free_tmp(do(t.items[0]))
    D.hstack.pop()
    set_handler(outer)
    jump(tagname(tg, 'end'))
    tag(tagname(tg, 'except'))
    if outer != None:
        set_handler(outer)
    free_tmp(do(t.items[1].items[1]))
    tag(tagname(tg, 'end'))


def import_call(p, name):
    return call_node(p, 'import', [node(p, 'string', name, None)])


def do_import(t, r):
    for x in t.items:
        p = x.pos
        free_tmp(do_assign(node(p, 'name', x.val, None), import_call(p, x.val)))


def do_from(t, r):
    p = t.pos
    v = do(import_call(p, t.items[0].val))
    # V is read once per name: keep later releases from freeing it
    un_tmp(v)
    b = t.items[1]
    if b.val == '*':
        free_tmp(do(call_node(p, 'merge', [node(p, 'name', '__dict__', None), node(p, 'reg', v, None)])))
    else:
        names = [b]
        if b.type == 'tuple':
            names = b.items
        for x in names:
            q = x.pos
            dest = node(q, 'get', '.', [node(q, 'name', '__dict__', None), node(q, 'string', x.val, None)])
            src = node(q, 'get', '.', [node(q, 'reg', v, None), node(q, 'string', x.val, None)])
            free_tmp(do_assign(dest, src))
    free_reg(v)


FMAP = {'list': do_list, 'tuple': do_list, 'slice': do_list, 'dict': do_dict,
    'comp': do_comp, 'name': do_name, 'symbol': do_symbol, 'number': do_number,
    'string': do_string, 'get': do_get, 'call': do_call, 'reg': do_reg,
    'module': do_module, 'statements': do_statements, 'return': do_return,
    'while': do_while, 'if': do_if, 'break': do_break, 'pass': do_pass,
    'continue': do_continue, 'for': do_for, 'class': do_class,
    'raise': do_raise, 'try': do_try, 'import': do_import,
    'globals': do_globals, 'del': do_del, 'from': do_from}


def encode(fname, s, t):
    global D
    s = tokenize.clean(s)
    t = node([1, 1], 'module', 'module', [t])
    D = DState(s, fname)
    begin(True)
    do(t)
    end()
    r = map_tags()
    D = None
    return r
