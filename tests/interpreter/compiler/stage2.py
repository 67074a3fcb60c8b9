# Runs the compiler from the compiled module files of one stage and writes
# the next stage: ARGV = [this file, stage folder, source folder, output folder].
# The compiled modules replace the embedded ones in MODULES one by one, so
# each one imports the others of its own stage.
names = ['tokenize', 'parse', 'encode', 'py2bc']
stage = ARGV[1]
src = ARGV[2]
out = ARGV[3]
for n in names:
    code = load(stage + '/' + n + '.snc')
    g = {'__name__': n, '__code__': code}
    g['__dict__'] = g
    MODULES[n] = g
    exec(code, g)
drv = MODULES['py2bc']
drv['_verify'] = MODULES['BUILTINS']['len']
for n in names:
    save(out + '/' + n + '.snc', drv['_compile'](load(src + '/' + n + '.py'), n + '.py'))
