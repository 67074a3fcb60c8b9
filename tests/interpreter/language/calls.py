# calls: defaults, star and keyword arguments
def f(a, b=a, c=3):
    return [a, b, c]
print(f(1)[0], f(1)[1], f(1)[2], f(1, 2)[1], f(1, 2, 4)[2])
def g(*rest):
    return len(rest)
print(g(), g(1, 2, 3))
def h(a, *rest):
    return a + len(rest)
t = [1, 2, 3]
print(h(10, *t))
def kw(a, b=1, **k):
    return [a, b, k]
r = kw(1, x=2)
print(r[0], r[1]['x'], len(r[2]))
r = kw(1, 2, x=2)
print(r[1], r[2]['x'])
def two():
    return [7, 8]
def pair(a, b, c):
    return a * 100 + b * 10 + c
# the positional arguments before a star call stay in place
print(pair(1, *two()))
def rec(n):
    if n < 2:
        return n
    return rec(n - 1) + rec(n - 2)
print(rec(15))
def noret():
    pass
print(noret())
