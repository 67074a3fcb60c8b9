def run(n):
    d = {}
    for i in range(n):
        d[i * 7] = i
        d['k' + str(i)] = i
    t = 0
    for i in range(n):
        t = t + d[i * 7] + d['k' + str(i)]
        if (i * 3) in d:
            t = t + 1
    return t
t = 0
r = 0
while r < 145:
    t = t + run(20000)
    r = r + 1
print(t)
