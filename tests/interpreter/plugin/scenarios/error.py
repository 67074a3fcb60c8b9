# Start-up script whose error nothing catches.
def fail(n):
    return n + None


print('before the error')
fail(1)
print('never printed')
