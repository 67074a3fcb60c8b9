def run(n):
    total = 0
    k = 0
    while k < 3200:
        parts = []
        for i in range(n):
            parts.append(str(i))
        s = ','.join(parts)
        s = s + ',end'
        items = s.split(',')
        total = total + len(items) + len(s)
        k = k + 1
    return total
print(run(5000))
