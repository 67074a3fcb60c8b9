# Errors raised two calls deep and caught, next to lookups that succeed.
def lookup(d, k):
    return d[k]
def checked(d, k):
    return lookup(d, k) + 1
def run(n):
    d = {'a': 1}
    t = 0
    i = 0
    while i < n:
        try:
            t = t + checked(d, 'b')
        except:
            t = t + 2
        try:
            t = t + checked(d, 'a')
        except:
            t = t - 1
        i = i + 1
    return t
print(run(2600000))
