# The interpreter's start-up script: the snakelet plug-in runs it once at load.
# greet.py sits at the top of the card; importing it writes greet.snc beside it,
# which the next start uses while it is newer than the source.
import greet


class Counter:
    def __init__(self, name):
        self.name = name
        self.count = 0

    def add(self, n):
        self.count = self.count + n
        return self


c = Counter('frames')
for i in range(1, 6):
    c.add(i)
print(c.name, 'add up to', c.count)

words = 'snakelet runs on the camera'.split(' ')
print('words:', len(words), 'longest:', greet.longest(words))
print('joined:', '-'.join(words[1:3]), 'replaced:', 'camera'.replace('a', 'A'))
print('stripped: [' + '  lens  '.strip() + ']')
print(greet.hello('camera'))
