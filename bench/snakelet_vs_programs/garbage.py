# A large live heap (N objects, each an instance holding a list) while most
# allocations are garbage: every step replaces one live object and drops a
# temporary list.
class Item:
    def __init__(self, k, v):
        self.k = k
        self.v = v
def run(n, steps):
    live = []
    i = 0
    while i < n:
        live.append(Item(i, [i]))
        i = i + 1
    x = 1
    t = 0
    s = 0
    while s < steps:
        x = (x * 1103 + 12345) & 524287
        j = x % n
        old = live[j]
        t = t + old.k + old.v[0]
        live[j] = Item(s, [s, j])
        tmp = [s, t, j]
        t = (t + len(tmp)) % 1000003
        s = s + 1
    return t
print(run(300000, 1000000))
