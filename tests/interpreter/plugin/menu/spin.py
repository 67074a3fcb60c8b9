# Spins without a sleep: only the engine's check at the loop's jump stops it.
n = 0
print('spin: going')
while 1:
    n = n + 1
print('spin: never')
