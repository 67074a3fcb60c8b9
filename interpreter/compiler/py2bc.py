# py2bc: the compile driver and the importer that replaces the native one.
import sys
if not 'snakelet' in sys.version:
    from boot import *
import tokenize
import parse
import encode


def _compile(s, fname):
    # the token list is not kept while the tree is encoded
    t = parse.parse(s, tokenize.tokenize(s))
    return encode.encode(fname, s, t)


# base: a path prefix for NAME.py / NAME.snc ('' for the current folder)
def _import(name, base=''):
    if name in MODULES:
        return MODULES[name]
    py = base + name + '.py'
    snc = base + name + '.snc'
    code = None
    if exists(py):
        fresh = True
        if exists(snc):
            # card times have a resolution of seconds: a source of the same
            # time as its compiled file may have been written after it
            ts = mtime(snc)
            fresh = mtime(py) >= ts
        if not fresh:
            # a compiled file cut short or damaged is compiled again from
            # its source instead of failing every later import
            why = _refused(load(snc), snc)
            if why:
                print(why + ', compiling ' + py + ' again')
                fresh = True
        if fresh:
            s = load(py)
            code = _compile(s, py)
            saved = True
            try:
                save(snc, code)
            except:
                saved = False
            if not saved:
                # a full card keeps the old compiled file (or none): this run
                # goes on with the code just compiled
                print(snc + ' not saved (the card is full or cannot be written), ' + name + ' runs from memory')
    if code == None:
        if not exists(snc):
            raise '(_import) ImportError: ' + name
        code = load(snc)
        # the file may come from anywhere: refuse it unless it is well formed
        _verify(code, snc)
    g = {'__name__': name, '__code__': code}
    g['__dict__'] = g
    MODULES[name] = g
    exec(code, g)
    return g


def import_fname(fname, name):
    g = {}
    g['__name__'] = name
    g['__dict__'] = g
    MODULES[name] = g
    s = load(fname)
    code = _compile(s, fname)
    g['__code__'] = code
    exec(code, g)
    return g


def snakelet():
    return import_fname(ARGV[0], '__main__')


def main(src, dest):
    s = load(src)
    code = _compile(s, src)
    save(dest, code)


def _init():
    BUILTINS['compile'] = _compile
    BUILTINS['import'] = _import


if __name__ == '__main__':
    main(ARGV[1], ARGV[2])
