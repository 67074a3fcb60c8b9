# The snakelet command's own helpers, compiled at build time without source
# positions (so tracebacks show only the script's frames).


# Compiles fname and runs it as "__main__" as the driver's snakelet does; a
# compile error is caught, so the command reports its message alone.
def _main(fname):
    g = {}
    g['__name__'] = '__main__'
    g['__dict__'] = g
    MODULES['__main__'] = g
    try:
        code = compile(load(fname), fname)
    except:
        return 1
    g['__code__'] = code
    exec(code, g)
    return 0


# The code of the source file fname, or None after a compile error (its
# message is the state's last exception), for --compile and --list.
def _compile_file(fname):
    try:
        return compile(load(fname), fname)
    except:
        return None


# Runs one entered statement or block of the prompt in the module g; an
# error is caught here, so the prompt goes on.
def _run(src, g):
    try:
        exec(compile(src, '<stdin>'), g)
        return 0
    except:
        return 1
