def run(n):
    l = []
    x = 12345
    for i in range(n):
        x = (x * 1103 + 12345) & 65535
        l.append(x)
    k = 0
    while k < 50:
        m = l[0:len(l)]
        m.sort()
        k = k + 1
    return m[0] + m[n - 1]
print(run(200000))
