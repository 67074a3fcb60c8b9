# strings, lists, dicts and the builtins the compiler relies on
s = 'hello world'
print(s[0], s[-1], s[1:4], s[:5], s[6:])
print(s.split(' ')[1], '-'.join(['a', 'b', 'c']), s.replace('o', '0'))
print(s.index('w'), 'wor' in s, 'xyz' not in s, len(s))
print(str(3), str(1.5), number('0x1f'), number('017'), int('7'))
print(chr(65), ord('A'), len(fpack(1)))
l = [3, 1, 2]
l.sort()
print(l[0], l[1], l[2], l.pop(), len(l), l.index(2))
d = {'a': 1, 'b': 2}
print(d['a'] + d['b'], 'a' in d, len(d))
del d['a']
print('a' in d, len(d))
print(1 < 2, 2 <= 1, 'a' < 'b', None == None, [1] + [2] == [1, 2])
print(7 % 3, 1 << 4, 255 & 15, 8 | 1, 6 ^ 3, 2 ** 10)
print(istype(1, 'number'), istype('a', 'string'), istype([], 'list'), istype({}, 'dict'))
