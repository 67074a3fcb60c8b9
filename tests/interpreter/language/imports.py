# imports: a source module is compiled into a compiled module file beside it
import helper_mod
print(helper_mod.twice(21))
print(helper_mod.__name__)
import helper_mod
print(MODULES['helper_mod'] == helper_mod)
from helper_mod import twice, NAME
print(twice(2), NAME)
from helper_mod import *
print(thrice(3))
print(exists('helper_mod.snc'))
try:
    import no_such_module
except:
    print('import failed')
