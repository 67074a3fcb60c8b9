# The snakelet command's own helpers, compiled at build time without source
# positions (so tracebacks show only the script's frames).
import tokenize
import parse
import py2bc


# The folder part of a path, with its separator ('' for none).
def _folder(fname):
    i = len(fname) - 1
    while i >= 0:
        if fname[i] == '/':
            return fname[0:i + 1]
        i = i - 1
    return ''


# Imports look beside the main script first (in the folder _BASE), then in
# the current folder.
_BASE = ''


def _importer(name):
    if name in MODULES:
        return MODULES[name]
    if _BASE != '' and (exists(_BASE + name + '.py') or exists(_BASE + name + '.snc')):
        return py2bc._import(name, _BASE)
    return py2bc._import(name)


def _beside(base):
    global _BASE
    _BASE = base
    BUILTINS['import'] = _importer


# Compiles the source s (read from fname) and runs it as "__main__" as the
# driver's snakelet does; a compile error is caught, so the command reports
# its message alone.
def _main_source(s, fname):
    g = {}
    g['__name__'] = '__main__'
    g['__dict__'] = g
    MODULES['__main__'] = g
    try:
        code = compile(s, fname)
    except:
        return 1
    g['__code__'] = code
    exec(code, g)
    return 0


def _main(fname):
    _beside(_folder(fname))
    try:
        s = load(fname)
    except:
        return 1
    return _main_source(s, fname)


# The code of the source file fname, or None after a compile error (its
# message is the state's last exception), for --compile and --list.
def _compile_file(fname):
    try:
        return compile(load(fname), fname)
    except:
        return None


EXPRESSIONS = ['name', 'number', 'string', 'call', 'get', 'list', 'dict', 'tuple', 'comp']
STATEMENT_OPS = ['=', '+=', '-=', '*=', '/=', '&=', '|=', '^=']


# True when the entered text is one expression statement, whose value the
# prompt shows.
def _is_expression(src):
    try:
        t = parse.parse(src, tokenize.tokenize(src))
    except:
        return 0
    if t.type in EXPRESSIONS:
        return 1
    return t.type == 'symbol' and not t.val in STATEMENT_OPS


# Runs one entered statement or block of the prompt in the module g; an
# error is caught here, so the prompt goes on. The value of an expression
# statement is printed unless it is None. When the value form does not
# compile, the text is compiled as typed, so the error shows what was typed.
def _run(src, g):
    try:
        if _is_expression(src):
            try:
                code = compile('return ' + src, '<stdin>')
            except:
                code = None
            if code != None:
                v = exec(code, g)
                if v != None:
                    print(v)
                return 0
        exec(compile(src, '<stdin>'), g)
        return 0
    except:
        return 1
