# Counting words in a dict with string keys, then reading every count back.
def run(n, distinct, rounds):
    words = []
    i = 0
    while i < n:
        words.append('word' + str(i * 7919 % distinct))
        i = i + 1
    t = 0
    r = 0
    while r < rounds:
        d = {}
        for w in words:
            if w in d:
                d[w] = d[w] + 1
            else:
                d[w] = 1
        for w in words:
            t = t + d[w]
        r = r + 1
    return t + len(d)
print(run(100000, 30000, 110))
