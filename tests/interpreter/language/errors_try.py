# try and raise
try:
    raise 'boom'
except:
    print('caught 1')
def fails():
    x = [1]
    return x[5]
try:
    fails()
    print('not reached')
except:
    print('caught 2')
# an error in an inner except block is caught by the outer try
try:
    try:
        raise 'inner'
    except:
        raise 'from handler'
    print('not reached')
except:
    print('caught 3')
# after an inner try ends, the outer one still protects the rest of its body
try:
    try:
        pass
    except:
        pass
    raise 'later'
except:
    print('caught 4')
# leaving a try by break does not leave its handler behind
n = 0
while n < 3:
    n = n + 1
    try:
        if n == 2:
            break
    except:
        print('wrong handler')
print('n', n)
for i in range(3):
    try:
        continue
    except:
        print('wrong handler')
try:
    for i in range(5):
        if i == 1:
            break
    raise 'after loop'
except:
    print('caught 5')
def inner():
    try:
        raise 'x'
    except:
        return 'handled in function'
print(inner())
