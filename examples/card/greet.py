# A module hello.py imports: the importer compiles it into greet.snc here.
def hello(who):
    return 'hello, ' + who + '!'


def longest(words):
    best = ''
    for w in words:
        if len(w) > len(best):
            best = w
    return best
