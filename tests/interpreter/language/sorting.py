# list.sort: numbers by value (equal ones keep their order), other lists by
# the values' comparison
l = [3, 1.5, -2, 0, 7, 7, -1000000, 0.25, 2]
l.sort()
print(l[0], l[1], l[2], l[3], l[4], l[5], l[6], l[7], l[8])
# a zero and a negative zero compare equal and stay in their order
z = [0.0, -0.0, 1, -0.0, 0.0]
z.sort()
print(1 / z[0], 1 / z[1], 1 / z[2], 1 / z[3], z[4])
# many, with duplicates: in order, nothing lost
x = 12345
m = []
total = 0
for i in range(5000):
    x = (x * 1103 + 12345) & 4095
    m.append(x - 2000)
    total = total + x - 2000
m.sort()
ok = 1
after = 0
for i in range(5000):
    after = after + m[i]
    if i > 0 and m[i - 1] > m[i]:
        ok = 0
print(ok, m[0], m[4999], len(m), after == total)
# a NaN, strings, mixed: the general comparison
n = [3, 0.0 / 0, 1]
n.sort()
print(len(n))
s = ['pear', 'apple', 'fig']
s.sort()
print(s[0], s[1], s[2])
e = []
e.sort()
one = [5]
one.sort()
print(len(e), one[0])
