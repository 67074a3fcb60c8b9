# ARGV[1]: the compiler's source folder; ARGV[2]: how many times over
names = ['tokenize', 'parse', 'encode', 'py2bc']
total = 0
k = 0
while k < int(ARGV[2]):
    for n in names:
        total = total + len(compile(load(ARGV[1] + '/' + n + '.py'), n + '.py'))
    k = k + 1
print(total)
