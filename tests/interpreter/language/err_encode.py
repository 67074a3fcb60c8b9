# compile errors of the code generator stop the run before anything runs
print('not printed')
while 1:
    pass
break
