// snakelet library: the builtins table, the core builtins, the string and list
// methods and the file and system builtins.
//
// Every native here follows the core's calling convention: it takes the state,
// reads its arguments front to back from tp->params and returns one value.
// Failures are raised as interpreter errors whose value is the message text.
//
// Like the core's header, this one is included by plug-in code and by desktop
// tests alike and pulls in nothing beyond the core's header.
#pragma once

#include "interpreter/core/snakelet.h"

extern "C" {

// Fills the builtins dict of a fresh state: the 30 entries of the registration
// table in order, then "object". Runs once per state, before the compiler is
// installed.
void sn_builtins(sn_vm* tp);

// One entry of the registration table; the table ends with a null name.
typedef struct sn_builtin_entry {
    const char* name;
    sn_native fnc;
} sn_builtin_entry;
extern const sn_builtin_entry sn_builtin_table[];
enum { SN_BUILTIN_COUNT = 30 };

// Core builtins. sn_print and sn_copy are declared by the core's header.
sn_obj sn_range(sn_vm* tp);
sn_obj sn_min(sn_vm* tp);
sn_obj sn_max(sn_vm* tp);
sn_obj sn_bind(sn_vm* tp);
sn_obj sn_len_(sn_vm* tp);
sn_obj sn_assert(sn_vm* tp);
sn_obj sn_str2(sn_vm* tp);
sn_obj sn_float(sn_vm* tp);  // also "number"
sn_obj sn_istype(sn_vm* tp);
sn_obj sn_chr(sn_vm* tp);
sn_obj sn_fpack(sn_vm* tp);
sn_obj sn_abs(sn_vm* tp);
sn_obj sn_int(sn_vm* tp);
sn_obj sn_round(sn_vm* tp);
sn_obj sn_ord(sn_vm* tp);
sn_obj sn_merge(sn_vm* tp);
sn_obj sn_builtins_bool(sn_vm* tp);

// File and system builtins, over the host's file layer and `system`.
sn_obj sn_load(sn_vm* tp);
sn_obj sn_save(sn_vm* tp);
sn_obj sn_exists(sn_vm* tp);
sn_obj sn_mtime(sn_vm* tp);
sn_obj sn_system(sn_vm* tp);

// Rounding half away from zero, as "round" does it.
double _sn_roundf(double x);

// "import" and "exec" belong to the compile and import pipeline
// (interpreter/compiler/); the table only refers to them.
sn_obj sn_import_(sn_vm* tp);
sn_obj sn_exec_(sn_vm* tp);

}  // extern "C"
