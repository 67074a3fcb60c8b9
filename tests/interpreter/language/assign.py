# assignments of every form
a = b = 1
print(a, b)
x, y = 2, 3
print(x, y)
x, y = y, x
print(x, y)
t = [4, 5]
p, q = t
print(p, q, len(t))
[m, n] = 'ab'
print(m, n)
d = {}
d['k'] = 6
d.v = 7
print(d['k'], d['v'])
l = [0, 0]
l[1] = 8
print(l[1], l[-1])
c = 10
c += 5
c -= 1
c *= 2
c /= 4
print(c)
bits = 12
bits &= 10
bits |= 1
bits ^= 3
print(bits)
def f():
    u = v = 'local'
    u, w = 1, 2
    return u, v, w
r = f()
print(r[0], r[1], r[2])
# the sign of a literal is folded on its text: every digit counts
print(-0.1234567 * 10000000, -0.0000005 * 10000000, -5, -0x10, - -5, -2 ** 2)
print(str(-0.1234567 * 10000000) == str(0 - 1234567))
# long operator chains compile (they are walked without recursion)
total = 1 + 2 + 3 + 4 + 5 + 6 + 7 + 8 + 9 + 10 + 11 + 12 + 13 + 14 + 15 + 16 + 17 + 18 + 19 + 20 + 21 + 22 + 23 + 24 + 25 + 26 + 27 + 28 + 29 + 30
print(total)
print('a' + str(1) + 'b' + str(2) + 'c' + str(3) + 'd' + str(4) + 'e' + str(5) + 'f' + str(6) + 'g')
