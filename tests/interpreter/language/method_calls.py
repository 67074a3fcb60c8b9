# o.m(...) calls whatever o.m reads, with o first only where o.m is a method
class A:
    def __init__(self, v):
        self.v = v
    def get(self, k=1):
        return self.v + k
    def rest(self, *a):
        return str(self.v) + ':' + ','.join(a)
    def kw(self, **k):
        return str(self.v) + ':' + str(len(k))
class B(A):
    def twice(self):
        return self.get() * 2
class C(B):
    pass
def plain(x):
    return x * 10
a = A(3)
c = C(5)
# found in the class, in a base two levels up, with defaults, star and keywords
print(a.get(), a.get(2), c.get(), c.twice(), a.rest('x', *['y', 'z']), a.kw(p=1, q=2))
# a function stored in the object itself takes no self
a.f = plain
print(a.f(4))
# a class read as a class: no self either
print(A.get(a, 10), B.twice(c))
# a bound method stored in a class is bound again to the object it is read from
A.other = a.get
print(c.other(100))
# a native stored in a class takes the object like a method
A.size = len
print(a.size())
# plain dicts and item syntax
d = {'g': plain}
print(d.g(7), d['g'](8))
# list and string methods
l = [3, 1, 2]
l.append(0)
l.sort()
print(l.pop(), l.index(1), '-'.join(['p', 'q']), len('a,b,c'.split(',')), ' s '.strip())
# the function is read before the arguments are computed
log = []
class T:
    def m(self, x):
        log.append('call')
        return x
def arg():
    log.append('arg')
    T.m = plain
    return 1
print(T().m(arg()), ','.join(log))
# errors keep their messages
try:
    a.missing(1)
except:
    print('no method missing')
try:
    (5).foo()
except:
    print('number has no methods')
# a "__get__" anywhere sends reads through the general path
class H:
    def __get__(self, k):
        return plain
h = H()
print(h.anything(6))
# constructors: __init__ takes the new object first, from any base; a class
# without one takes no arguments; an error in __init__ leaves the target as it was
class P:
    def __init__(self, a, b=2):
        self.s = a + b
class Q(P):
    pass
class E:
    pass
print(P(1).s, Q(1, 5).s, len(getraw(E())))
class Bad:
    def __init__(self):
        raise 'no'
x = 'before'
try:
    x = Bad()
except:
    print('init raised', x)
# what __init__ returns or does to its own name does not change what the call gives
class V:
    def __init__(self, v):
        self.v = v
        return 5
class W(V):
    def __init__(self, v, w=1):
        V.__init__(self, v * w)
        self = None
class Own:
    def __new__(cls, x):
        return [x, x]
class Tree:
    def __init__(self, n):
        self.child = None
        if n > 0:
            self.child = Tree(n - 1)
print(V(1).v, W(2, 3).v, len(Own(4)), Tree(3).child.child.child.child)
try:
    Tree(100)
except:
    print('deep constructors end in the stack overflow')
