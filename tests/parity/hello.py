# The same script on both of kxhost's processors: the consoles must agree.
print("hello from snakelet")
total = 0
for i in range(100):
    total = total + i * i
words = "the quick brown fox".split(" ")
print("squares", total, len(words), "-".join(words))
d = {"b": [1, 2, 3]}
print(d["b"][1] * 10, 7 / 2, 2 ** 10)
def fib(n):
    if n < 2:
        return n
    return fib(n - 1) + fib(n - 2)
print("fib", fib(12))
