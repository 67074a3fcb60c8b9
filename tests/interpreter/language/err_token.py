s = 'a
b'
x = $
