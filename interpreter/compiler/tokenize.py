# tokenize: source text -> flat list of Token records.
# Written in the interpreter's own Python subset; it compiles itself.
# Output must not depend on dict order, str of non-integers or int/float.

T = None

ISYMBOLS = '`-=[];,./~!@$%^&*()+{}:<>?|'
SYMBOLS = ['def', 'class', 'yield', 'return', 'pass', 'and', 'or', 'not',
    'in', 'import', 'is', 'while', 'break', 'for', 'continue', 'if', 'else',
    'elif', 'try', 'except', 'raise', 'True', 'False', 'None', 'global',
    'del', 'from', '-', '+', '*', '**', '/', '%', '<<', '>>', '-=', '+=',
    '*=', '/=', '=', '==', '!=', '<', '>', '|=', '&=', '^=', '<=', '>=',
    '[', ']', '{', '}', '(', ')', '.', ':', ',', ';', '&', '|', '!', '^']
B_BEGIN = ['[', '(', '{']
B_END = [']', ')', '}']


class Token:
    def __init__(self, pos=None, type='symbol', val=None, items=None):
        if pos == None:
            pos = [0, 0]
        self.pos = pos
        self.type = type
        self.val = val
        self.items = items


class TData:
    def __init__(self):
        self.y = 1
        self.yi = 0
        self.nl = True
        self.res = []
        self.indent = [0]
        self.braces = 0
        # f, the position of the character being examined, is kept as its
        # line and index and made into a (line, column) pair on demand
        self.fy = 0
        self.fx = 0

    def add(self, type, val):
        self.res.append(Token(self.f(), type, val))

    def f(self):
        return [self.fy, self.fx]


def clean(s):
    s = s.replace('\r\n', '\n')
    s = s.replace('\r', '\n')
    return s


def u_error(ctx, s, pos):
    y = pos[0]
    x = pos[1]
    line = s.split('\n')[y - 1]
    # the prefix keeps "NNN: " five columns wide so the caret lines up
    p = ''
    if y < 10:
        p = '   '
    elif y < 100:
        p = '  '
    elif y < 1000:
        p = ' '
    head = p + str(y) + ': '
    # the caret stands under column x of the line, after the head
    msg = 'error: ' + ctx + '\n' + head + line + '\n' + ' ' * (len(head) - 1 + x) + '^' + '\n'
    raise msg


def tokenize(s):
    global T
    s = clean(s)
    T = TData()
    try:
        do_tokenize(s)
    except:
        u_error('tokenize', s, T.f())
    r = T.res
    T = None
    return r


def is_digit(c):
    return c >= '0' and c <= '9'


def is_alpha(c):
    return (c >= 'a' and c <= 'z') or (c >= 'A' and c <= 'Z') or c == '_'


def do_tokenize(s):
    i = 0
    l = len(s)
    while i < l:
        c = s[i]
        T.fy = T.y
        T.fx = i - T.yi + 1
        if T.nl:
            T.nl = False
            i = do_indent(s, i, l)
        elif c == '\n':
            i = do_nl(s, i, l)
        elif c in ISYMBOLS:
            i = do_symbol(s, i, l)
        elif is_digit(c):
            i = do_number(s, i, l)
        elif is_alpha(c):
            i = do_name(s, i, l)
        elif c == '"' or c == "'":
            i = do_string(s, i, l)
        elif c == '#':
            i = do_comment(s, i, l)
        elif c == '\\' and s[i + 1] == '\n':
            i = i + 2
            T.y = T.y + 1
            T.yi = i
        elif c == ' ' or c == '\t':
            i = i + 1
        else:
            u_error('tokenize', s, T.f())
    indent(0)


def do_nl(s, i, l):
    if T.braces == 0:
        T.add('nl', None)
    i = i + 1
    T.nl = True
    T.y = T.y + 1
    T.yi = i
    return i


def do_indent(s, i, l):
    v = 0
    while i < l:
        c = s[i]
        if c != ' ' and c != '\t':
            break
        v = v + 1
        i = i + 1
    if T.braces == 0:
        if i >= l:
            indent(v)
        elif s[i] != '\n' and s[i] != '#':
            indent(v)
    return i


def indent(v):
    top = T.indent[len(T.indent) - 1]
    if v == top:
        return
    if v > top:
        T.indent.append(v)
        T.add('indent', v)
        return
    if not v in T.indent:
        raise 'tokenize'
    while T.indent[len(T.indent) - 1] > v:
        T.add('dedent', T.indent.pop())


def do_symbol(s, i, l):
    j = i
    v = ''
    best = ''
    while j < l:
        c = s[j]
        if not c in ISYMBOLS:
            break
        v = v + c
        j = j + 1
        if v in SYMBOLS:
            best = v
    if best == '':
        raise 'tokenize'
    T.add('symbol', best)
    if best in B_BEGIN:
        T.braces = T.braces + 1
    elif best in B_END:
        T.braces = T.braces - 1
    return i + len(best)


def do_number(s, i, l):
    j = i + 1
    while j < l:
        c = s[j]
        if is_digit(c) or (c >= 'a' and c <= 'f') or c == 'x':
            j = j + 1
        else:
            break
    if j < l and s[j] == '.':
        j = j + 1
        while j < l and is_digit(s[j]):
            j = j + 1
    T.add('number', s[i:j])
    return j


def do_name(s, i, l):
    j = i + 1
    while j < l and (is_alpha(s[j]) or is_digit(s[j])):
        j = j + 1
    v = s[i:j]
    if v in SYMBOLS:
        T.add('symbol', v)
    else:
        T.add('name', v)
    return j


def do_string(s, i, l):
    q = s[i]
    i = i + 1
    if l - i >= 5 and s[i] == q and s[i + 1] == q:
        i = i + 2
        j = i
        while j < l - 2:
            if s[j] == q and s[j + 1] == q and s[j + 2] == q:
                T.add('string', s[i:j])
                return j + 3
            if s[j] == '\n':
                T.y = T.y + 1
                T.yi = j + 1
            j = j + 1
        return j
    v = []
    while i < l:
        c = s[i]
        if c == q:
            T.add('string', ''.join(v))
            return i + 1
        if c == '\\':
            i = i + 1
            c = s[i]
            if c == 'n':
                c = '\n'
            elif c == 'r':
                c = chr(13)
            elif c == 't':
                c = '\t'
            elif c == '0':
                c = chr(0)
        if s[i] == '\n':
            # a raw newline inside the string still ends a source line
            T.y = T.y + 1
            T.yi = i + 1
        v.append(c)
        i = i + 1
    return i


def do_comment(s, i, l):
    while i < l and s[i] != '\n':
        i = i + 1
    return i
