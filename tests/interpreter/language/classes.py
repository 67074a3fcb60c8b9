# classes with inheritance and __init__
class Animal:
    kind = 'animal'
    def __init__(self, name):
        self.name = name
    def speak(self):
        return self.name + ' makes a sound'
    def describe(self):
        return self.kind + ':' + self.speak()
class Dog(Animal):
    kind = 'dog'
    def speak(self):
        return self.name + ' barks'
a = Animal('cat')
d = Dog('rex')
print(a.speak())
print(d.speak())
print(d.describe())
print(Animal.kind, Dog.kind)
class Counter:
    def __init__(self):
        self.n = 0
    def add(self, k=1):
        self.n = self.n + k
        return self
c = Counter()
c.add().add(5)
print(c.n)
m = c.add
m(10)
print(c.n)
def make():
    class Inner:
        def v(self):
            return 42
    return Inner()
print(make().v(), Inner().v())
