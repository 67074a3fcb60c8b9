# Names and attributes looked up by the same instruction again and again see
# every change made in between: rebinding, shadowing, deleting, new classes.

# globals over a dict of our own: builtins until a global of the name appears
g = {}
exec(compile("def f():\n    return len('abc')\n", 'g.py'), g)
def run_f(n):
    r = ''
    i = 0
    while i < n:
        r = r + ' ' + str(g['f']())
        i = i + 1
    return r
print(run_f(3))
def fake_len(x):
    return 'shadowed'
g['len'] = fake_len
print(run_f(2))
del g['len']
print(run_f(2))
# a global that is set, changed and grows the dict past a resize
g['len'] = fake_len
k = 0
while k < 40:
    g['pad' + str(k)] = k
    k = k + 1
print(run_f(1))
def other_len(x):
    return 'other'
g['len'] = other_len
print(run_f(1))

# methods from the class, shadowed by the object, then another class
class A:
    def m(self):
        return 'A.m'
class B:
    def m(self):
        return 'B.m'
def call_m(o):
    return o.m()
a = A()
print(call_m(a), call_m(a), call_m(A()))
def own():
    return 'own'
a.m = own
print(call_m(a), call_m(A()))
del getraw(a)['m']
print(call_m(a))
setmeta(a, B)
print(call_m(a), call_m(a))
def b_again(self):
    return 'B.m again'
B.m = b_again
print(call_m(a))

# fields: the same instruction on objects whose fields sit in other slots
class P:
    def __init__(self, order):
        for name in order:
            getraw(self)[name] = name + '!'
def field_x(o):
    return o.x
print(field_x(P(['x'])), field_x(P(['a', 'b', 'c', 'x'])), field_x(P(['q', 'x'])))
p = P(['x'])
p.x = 'changed'
print(field_x(p))

# plain dicts with a meta dict: no binding
d = {'own': 1}
setmeta(d, {'k': 'from meta', 'fn': own})
def get_k(x):
    return x.k
print(get_k(d), get_k(d))
d.k = 'own k'
print(get_k(d))
print(d.fn())

# a hook that appears after the lookups were made
class H:
    def m(self):
        return 'H.m'
h = H()
print(call_m(h), call_m(h))
def hooked():
    return 'hooked'
def hook(self, k):
    return hooked
H.__get__ = hook
print(call_m(h))

# membership by the same instruction with a different key each time
ops = {'+': 1, '-': 2}
def has(k, d):
    return k in d
line = ''
for key in ['+', 'x', '-', 'y', '+', 'isnot']:
    line = line + str(has(key, ops))
print(line)
# a copy keeps the keys its original loses
base = {'k': 1}
twin = copy(base)
del base['k']
print(has('k', base), has('k', twin), has('k', base))
