def pair(a, b):
    return a * 10 + b
print(pair(1, 2, 3))
class C:
    def __init__(self, x):
        self.x = x
    def get(self, k):
        return self.x * 10 + k
def pick(o, k):
    return o.get(k)
print(pick(C(5), 1))
m = C(6).get
print(m(2))
def double(v):
    return v * 2
def twice(f, v):
    return f(f(v))
print(twice(double, 3))
args = [7, 8]
print(pair(*args))
try:
    pair(b=4, a=3)
except:
    print('one argument: a dict')
def outer():
    return pick(C(1))
outer()
