class Point:
    def __init__(self, x, y):
        self.x = x
        self.y = y
    def add(self, o):
        self.x = self.x + o.x
        self.y = self.y + o.y
        return self
    def norm1(self):
        return self.x + self.y
def run(n):
    p = Point(0, 0)
    q = Point(1, 2)
    t = 0
    i = 0
    while i < n:
        p.add(q)
        t = t + p.norm1()
        i = i + 1
    return t
print(run(8000000))
