# parse: token list -> syntax tree of Token records (top-down operator
# precedence).  Every statement is an expression; statement keywords are
# prefix handlers that read the rest of their statement themselves.
import sys
if not 'snakelet' in sys.version:
    from boot import *
import tokenize

P = None
base_dmap = {}
dmap = None
omap = None


class PData:
    def __init__(self, s, tokens):
        self.s = s
        self.tokens = tokens
        self.pos = 0
        self.token = None
        self.stack = []
        self._terminal = 0


def node(pos, type, val, items):
    return tokenize.Token(pos, type, val, items)


def check(t, a=None, b=None, c=None, d=None):
    # true when a is None, or t's kind or symbol value is one of a to d
    if a == None:
        return True
    k = t.type
    if k == 'symbol':
        k = t.val
    return k == a or k == b or k == c or k == d


def do(t):
    if t.type == 'symbol':
        k = t.val
    else:
        k = t.type
    if not k in dmap:
        tokenize.u_error('unknown "' + k + '"', P.s, t.pos)
    # the token keeps its entry (lbp, bp, nud, led) by reference; the
    # entry's type and val, when present, become the token's own
    e = dmap[k]
    t.e = e
    if 'type' in e:
        t.type = e['type']
    if 'val' in e:
        t.val = e['val']
    return t


def end_pos(s):
    # where "eof" stands: just after the last line that is not empty, so an
    # error at the end of the text (an unclosed bracket) shows that line
    lines = s.split('\n')
    y = len(lines)
    while y > 1 and lines[y - 1] == '':
        y = y - 1
    return [y, len(lines[y - 1]) + 1]


def advance(v=None):
    if not check(P.token, v):
        tokenize.u_error('expected ' + v, P.s, P.token.pos)
    if P.pos < len(P.tokens):
        t = P.tokens[P.pos]
    else:
        t = node(end_pos(P.s), 'eof', 'eof', None)
    P.pos = P.pos + 1
    P.token = do(t)
    P._terminal = P._terminal + 1
    if check(P.token, 'nl', 'eof', ';', 'dedent'):
        P._terminal = 0


def terminal():
    if P._terminal > 1:
        tokenize.u_error('invalid statement', P.s, P.token.pos)


def tweak(k, on):
    P.stack.append([k, dmap[k]])
    if on:
        dmap[k] = omap[k]
    else:
        dmap[k] = TERMINATOR


def restore():
    e = P.stack.pop()
    dmap[e[0]] = e[1]


def missing(t, k):
    # the handler table has no such handler for the token: the message of
    # the failed lookup, at the token (the end of the text for "eof")
    tokenize.u_error('(_sn_dict_get) KeyError: ' + k, P.s, t.pos)


def expression(rbp):
    t = P.token
    advance()
    if not 'nud' in t.e:
        missing(t, 'nud')
    left = t.e['nud'](t)
    while rbp < P.token.e['lbp']:
        t = P.token
        advance()
        if not 'led' in t.e:
            missing(t, 'led')
        left = t.e['led'](t, left)
    return left


def skip_ends():
    while check(P.token, 'nl', ';'):
        advance()


def iblock(items):
    skip_ends()
    while True:
        items.append(expression(0))
        terminal()
        skip_ends()
        if check(P.token, 'dedent', 'eof'):
            return


def seq(tok, items):
    while check(P.token, 'nl'):
        advance()
    if len(items) > 1:
        return node(tok.pos, 'statements', ';', items)
    return items[0]


def block():
    items = []
    tok = P.token
    if check(P.token, 'nl'):
        while check(P.token, 'nl'):
            advance()
        advance('indent')
        # iblock, written out: one interpreter frame less per nested block
        skip_ends()
        while True:
            items.append(expression(0))
            terminal()
            skip_ends()
            if check(P.token, 'dedent', 'eof'):
                break
        advance('dedent')
    else:
        items.append(expression(0))
        while check(P.token, ';'):
            advance()
            items.append(expression(0))
        terminal()
    return seq(tok, items)


def module():
    tok = P.token
    items = []
    skip_ends()
    if check(P.token, 'eof'):
        # a module without statements (empty, or only comments) is valid
        return node(tok.pos, 'statements', ';', items)
    iblock(items)
    advance('eof')
    return seq(tok, items)


def parse(s, tokens):
    global P, dmap, omap
    s = tokenize.clean(s)
    P = PData(s, tokens)
    omap = {}
    merge(omap, base_dmap)
    dmap = {}
    merge(dmap, base_dmap)
    advance()
    r = module()
    P = None
    return r


# prefix handlers

def itself(t):
    return t


def prefix_nud(t):
    t.items = [expression(t.e['bp'])]
    return t


def prefix_nud0(t):
    if check(P.token, 'nl', ';', 'eof', 'dedent'):
        t.items = []
        return t
    return prefix_nud(t)


def ilst(typ, t):
    if t.type == 'tuple' or t.type == 'statements':
        return node(t.pos, typ, typ, t.items)
    return node(t.pos, typ, typ, [t])


def prefix_nuds(t):
    r = expression(0)
    return ilst(t.type, r)


def prefix_neg(t):
    r = expression(50)
    if r.type == 'number':
        # fold the sign on the text, so the literal keeps exactly its value
        v = r.val
        if v[0] == '-':
            r.val = v[1:len(v)]
        else:
            r.val = '-' + v
        return r
    t.items = [node(t.pos, 'number', '0', None), r]
    return t


def vargs_nud(t):
    t.items = [expression(60)]
    t.type = 'args'
    t.val = '*'
    return t


def nargs_nud(t):
    t.items = [expression(65)]
    t.type = 'nargs'
    t.val = '**'
    return t


def paren_nud(t):
    tweak(',', 1)
    r = expression(0)
    restore()
    advance(')')
    return r


def list_nud(t):
    t.type = 'list'
    t.val = '[]'
    t.items = []
    tweak(',', 0)
    while not check(P.token, 'for', ']'):
        t.items.append(expression(0))
        if P.token.val == ',':
            advance()
    if check(P.token, 'for'):
        t.type = 'comp'
        advance()
        tweak('in', 0)
        t.items.append(expression(0))
        advance('in')
        t.items.append(expression(0))
        restore()
    restore()
    advance(']')
    return t


def dict_nud(t):
    t.type = 'dict'
    t.val = '{}'
    t.items = []
    tweak(',', 0)
    while not check(P.token, '}'):
        t.items.append(expression(0))
        if check(P.token, ':', ','):
            advance()
    restore()
    advance('}')
    return t


def def_nud(t):
    items = []
    items.append(P.token)
    advance()
    advance('(')
    r = node(t.pos, 'symbol', '():', [])
    items.append(r)
    while not check(P.token, ')'):
        tweak(',', 0)
        r.items.append(expression(0))
        if check(P.token, ','):
            advance()
        restore()
    advance(')')
    advance(':')
    items.append(block())
    t.items = items
    return t


def while_nud(t):
    a = expression(0)
    advance(':')
    t.items = [a, block()]
    return t


def for_nud(t):
    tweak('in', 0)
    a = expression(0)
    advance('in')
    b = expression(0)
    restore()
    advance(':')
    t.items = [a, b, block()]
    return t


def if_nud(t):
    items = []
    a = expression(0)
    advance(':')
    b = block()
    items.append(node(t.pos, 'elif', 'elif', [a, b]))
    while check(P.token, 'elif'):
        tok = P.token
        advance()
        a = expression(0)
        advance(':')
        b = block()
        items.append(node(tok.pos, 'elif', 'elif', [a, b]))
    if check(P.token, 'else'):
        tok = P.token
        advance()
        advance(':')
        b = block()
        items.append(node(tok.pos, 'else', 'else', [b]))
    t.items = items
    return t


def try_nud(t):
    advance(':')
    items = [block()]
    while check(P.token, 'except'):
        tok = P.token
        advance()
        if not check(P.token, ':'):
            a = expression(0)
        else:
            a = node(tok.pos, 'symbol', 'None', None)
        advance(':')
        b = block()
        items.append(node(tok.pos, 'except', 'except', [a, b]))
    t.items = items
    return t


def class_nud(t):
    a = expression(0)
    advance(':')
    b = ilst('methods', block())
    t.items = [a, b]
    return t


def from_nud(t):
    a = expression(0)
    advance('import')
    b = expression(0)
    t.items = [a, b]
    return t


# infix handlers

def infix_led(t, left):
    t.items = [left, expression(t.e['bp'])]
    return t


def infix_is(t, left):
    if check(P.token, 'not'):
        t.val = 'isnot'
        advance()
    return infix_led(t, left)


def infix_not(t, left):
    advance('in')
    t.val = 'notin'
    return infix_led(t, left)


def infix_tuple(t, left):
    r = expression(20)
    if left.type == 'tuple':
        left.items.append(r)
        return left
    t.type = 'tuple'
    t.items = [left, r]
    return t


def call_led(t, left):
    r = node(t.pos, 'call', '$', [left])
    while not check(P.token, ')'):
        tweak(',', 0)
        r.items.append(expression(0))
        if P.token.val == ',':
            advance()
        restore()
    advance(')')
    return r


def get_led(t, left):
    r = node(t.pos, 'get', '.', None)
    items = [left]
    more = False
    while not check(P.token, ']'):
        if check(P.token, ':'):
            items.append(node(P.token.pos, 'symbol', 'None', None))
        else:
            items.append(expression(0))
        if check(P.token, ':'):
            advance()
            more = True
        else:
            more = False
    if more:
        items.append(node(P.token.pos, 'symbol', 'None', None))
    if len(items) > 2:
        items = [left, node(t.pos, 'slice', ':', items[1:len(items)])]
    r.items = items
    advance(']')
    return r


def dot_led(t, left):
    r = expression(80)
    r.type = 'string'
    t.items = [left, r]
    return t


# the handler table

def i_infix(bp, led, names):
    for k in names:
        base_dmap[k] = {'lbp': bp, 'bp': bp, 'led': led}


def i_terms(names):
    for k in names:
        base_dmap[k] = {'lbp': 0, 'nud': itself}


def i_tab():
    m = base_dmap
    m[','] = {'lbp': 20, 'bp': 20, 'led': infix_tuple}
    m['+'] = {'lbp': 50, 'bp': 50, 'led': infix_led}
    m['-'] = {'lbp': 50, 'bp': 50, 'nud': prefix_neg, 'led': infix_led}
    m['not'] = {'lbp': 35, 'bp': 35, 'nud': prefix_nud, 'led': infix_not}
    m['%'] = {'lbp': 60, 'bp': 60, 'led': infix_led}
    m['/'] = {'lbp': 60, 'bp': 60, 'led': infix_led}
    m['*'] = {'lbp': 60, 'bp': 60, 'nud': vargs_nud, 'led': infix_led}
    m['**'] = {'lbp': 65, 'bp': 65, 'nud': nargs_nud, 'led': infix_led}
    m['('] = {'lbp': 70, 'bp': 80, 'nud': paren_nud, 'led': call_led}
    m['['] = {'lbp': 70, 'bp': 80, 'nud': list_nud, 'led': get_led}
    m['{'] = {'lbp': 0, 'nud': dict_nud}
    m['.'] = {'lbp': 80, 'bp': 80, 'led': dot_led, 'type': 'get'}
    m['break'] = {'lbp': 0, 'nud': itself, 'type': 'break'}
    m['pass'] = {'lbp': 0, 'nud': itself, 'type': 'pass'}
    m['continue'] = {'lbp': 0, 'nud': itself, 'type': 'continue'}
    m['eof'] = {'lbp': 0, 'type': 'eof', 'val': 'eof'}
    m['def'] = {'lbp': 0, 'nud': def_nud, 'type': 'def'}
    m['while'] = {'lbp': 0, 'nud': while_nud, 'type': 'while'}
    m['for'] = {'lbp': 0, 'nud': for_nud, 'type': 'for'}
    m['try'] = {'lbp': 0, 'nud': try_nud, 'type': 'try'}
    m['if'] = {'lbp': 0, 'nud': if_nud, 'type': 'if'}
    m['class'] = {'lbp': 0, 'nud': class_nud, 'type': 'class'}
    m['raise'] = {'lbp': 0, 'bp': 20, 'nud': prefix_nud0, 'type': 'raise'}
    m['return'] = {'lbp': 0, 'bp': 10, 'nud': prefix_nud0, 'type': 'return'}
    m['import'] = {'lbp': 0, 'bp': 20, 'nud': prefix_nuds, 'type': 'import'}
    m['from'] = {'lbp': 0, 'bp': 20, 'nud': from_nud, 'type': 'from'}
    m['del'] = {'lbp': 0, 'bp': 10, 'nud': prefix_nuds, 'type': 'del'}
    m['global'] = {'lbp': 0, 'bp': 20, 'nud': prefix_nuds, 'type': 'globals'}
    m['='] = {'lbp': 10, 'bp': 9, 'led': infix_led}
    i_infix(40, infix_led, ['<', '>', '<=', '>=', '!=', '=='])
    i_infix(40, infix_is, ['is', 'in'])
    i_infix(10, infix_led, ['+=', '-=', '*=', '/=', '&=', '|=', '^='])
    i_infix(32, infix_led, ['and', '&'])
    i_infix(31, infix_led, ['^'])
    i_infix(30, infix_led, ['or', '|'])
    i_infix(36, infix_led, ['<<', '>>'])
    i_terms([')', '}', ']', ';', ':', 'nl', 'elif', 'else', 'True', 'False',
        'None', 'name', 'string', 'number', 'indent', 'dedent', 'except'])
    m['nl']['val'] = 'nl'


i_tab()
TERMINATOR = {'lbp': 0, 'nud': itself}
