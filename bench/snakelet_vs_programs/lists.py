# Lists of millions of numbers: a sieve, a sort, searches and pops.
def run(n):
    flags = []
    i = 0
    while i < n:
        flags.append(1)
        i = i + 1
    flags[0] = 0
    flags[1] = 0
    p = 2
    while p * p < n:
        if flags[p]:
            q = p * p
            while q < n:
                flags[q] = 0
                q = q + p
        p = p + 1
    primes = []
    i = 0
    while i < n:
        if flags[i]:
            primes.append(i)
        i = i + 1
    nums = []
    x = 12345
    i = 0
    while i < n:
        x = (x * 1103 + 12345) & 1048575
        nums.append(x)
        i = i + 1
    nums.sort()
    t = len(primes) + nums[0] + nums[n - 1]
    k = 0
    while k < 20:
        t = t + primes.index(primes[len(primes) - 1 - k])
        k = k + 1
    while len(nums) > 0:
        t = t + nums.pop() % 7
    return t
print(run(3000000))
