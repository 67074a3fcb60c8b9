# string keys find their entry whatever made the text: a constant, a
# concatenation, a slice, a join, a split piece (a built string keeps its hash)
d = {}
k = 'ab' + 'cd'
d[k] = 1
print(d['abcd'], d[k], d['xabcdx'[1:5]], d[''.join(['a', 'b', 'c', 'd'])], d['ab,cd'.replace(',', '')])
d['abcd'] = 2
print(d[k], len(d))
parts = 'x,abcd,y'.split(',')
print(d[parts[1]], parts[1] in d, 'abc' in d, (k + '') in d)
w = []
for i in range(200):
    w.append('w' + str(i))
for s in w:
    d[s] = len(s)
t = 0
for i in range(200):
    t = t + d['w' + str(i)] + d[w[i]]
print(t, len(d))
