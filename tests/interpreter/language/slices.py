# Slices of a string and of a list against the same bounds: negative, beyond
# the length either way, empty, reversed and left out. The two must agree, and
# both must give what python3 gives (slices.out is python3's output).
s = 'abcdef'
chars = ['a', 'b', 'c', 'd', 'e', 'f']
bounds = [None, -9, -8, -7, -6, -5, -1, 0, 1, 2, 5, 6, 7, 9]
for a in bounds:
    row = []
    for b in bounds:
        t = s[a:b]
        if ''.join(chars[a:b]) != t:
            print('list and string differ at', a, b)
        row.append(t or '-')
    print(str(a), ' '.join(row))
print('[' + s[:-7] + '] [' + s[:-8] + '] [' + s[2:-9] + ']')
e = ''
print(e[:], e[-1:], e[:-1], e[1:2], len([][-3:3]), len([][:-1]))
