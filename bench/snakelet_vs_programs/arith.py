def run(n):
    t = 0
    i = 0
    while i < n:
        j = i % 1000
        t = t + (j * j) % 7 + (j << 1) - (j >> 2)
        i = i + 1
    return t
print(run(9000000))
