// Stand-ins for the compile pipeline's "import" and "exec" when the library is
// tested without the compiler: the table only has to refer to them.
#include "interpreter/library/library.h"

extern "C" sn_obj sn_import_(sn_vm* tp) { sn_raise(tp, "(test) import is not linked"); }
extern "C" sn_obj sn_exec_(sn_vm* tp) { sn_raise(tp, "(test) exec is not linked"); }
