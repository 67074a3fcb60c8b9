# The same script on the bench and in kxhost: the consoles must agree.
print("hello from snakelet")
total = 0
for i in range(100):
    total = total + i * i
print("squares", total)
words = "the quick brown fox".split(" ")
print(len(words), words[2], "-".join(words))
d = {"a": 1, "b": [1, 2, 3]}
d["c"] = d["b"][1] * 10
print(d["c"], 7 / 2, 2 ** 10, -7 % 3)
class Counter:
    def __init__(self, start):
        self.n = start
    def bump(self):
        self.n = self.n + 1
        return self.n
c = Counter(40)
c.bump()
print("counter", c.bump())
def fib(n):
    if n < 2:
        return n
    return fib(n - 1) + fib(n - 2)
print("fib", fib(15))
try:
    x = [1, 2][5]
except:
    print("caught")
