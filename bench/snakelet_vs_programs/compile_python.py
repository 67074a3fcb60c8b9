import sys
sys.path.insert(0, sys.argv[1])
import boot
py2bc = boot.load_compiler(sys.argv[1])
total = 0
for k in range(int(sys.argv[2])):
    for n in ['tokenize', 'parse', 'encode', 'py2bc']:
        total += len(py2bc._compile(boot.load(sys.argv[1] + '/' + n + '.py'), n + '.py'))
print(total)
