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
print(run(20000))
