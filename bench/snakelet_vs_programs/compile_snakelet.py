# ARGV[1]: the compiler's source folder
names = ['tokenize', 'parse', 'encode', 'py2bc']
total = 0
for n in names:
    total = total + len(compile(load(ARGV[1] + '/' + n + '.py'), n + '.py'))
print(total)
