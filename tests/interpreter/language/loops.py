# loops, break and continue, comprehensions
s = 0
i = 0
while i < 10:
    i += 1
    if i % 2 == 0:
        continue
    if i > 7:
        break
    s = s + i
print(s, i)
out = []
for c in 'abc':
    out.append(c)
print(''.join(out))
for k in range(5):
    if k == 3:
        break
print(k)
sq = [x * x for x in range(5)]
print(len(sq), sq[4])
words = [w + '!' for w in 'a b c'.split(' ')]
print(' '.join(words))
pairs = [[1, 'one'], [2, 'two']]
for n, name in pairs:
    print(n, name)
def total(items):
    t = 0
    for a, b in items:
        t = t + a * b
    return t
print(total([[2, 3], [4, 5]]))
d = {'x': 1}
for key in d:
    print(key, d[key])
if 0:
    print('no')
elif 0:
    print('no')
else:
    print('else branch')
# a variable first set inside a loop keeps its value across passes
def last_of(n):
    k = 0
    while k < n:
        print(k)
        m = k * 10
        k = k + 1
    return m
print(last_of(3))
def find(items, want):
    for x in items:
        print('looking at', x)
        if x == want:
            found = x
    return found
print(find([4, 5, 6, 7], 5))
