def inner(a):
    return a + 'x'
def outer():
    return inner(1)
print('before')
outer()
print('not reached')
