# imported by imports.py
NAME = 'helper'
def twice(x):
    return x * 2
def thrice(x):
    return x * 3
print('helper loaded')
