# @title Autorun
# @param n Count
# @default n 7
print('autorun: n is', n, 'and __name__ is', __name__)
