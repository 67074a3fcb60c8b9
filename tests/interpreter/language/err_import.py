# a missing module names itself in the error
import no_such_module
