// snakelet compile and import pipeline: creating a state with the compiler
// loaded, importing modules, executing and compiling code.
//
// Plug-in safe: includes only the core's header.
#pragma once

#include "interpreter/core/snakelet.h"

extern "C" {

// The four compiler modules as bytecode, produced at build time.
extern const unsigned char sn_tokenize[];
extern const int sn_tokenize_len;
extern const unsigned char sn_parse[];
extern const int sn_parse_len;
extern const unsigned char sn_encode[];
extern const int sn_encode_len;
extern const unsigned char sn_py2bc[];
extern const int sn_py2bc_len;

// A new state with builtins, ARGV (argv[1..]) and the compiler installed;
// null when the host allocator fails.
sn_vm* sn_init(int argc, char** argv);
void sn_args(sn_vm* tp, int argc, char** argv);
void sn_compiler(sn_vm* tp);

// Imports a module from code (pointer and length, kept in place for the life
// of the state), a compiled module file (fname containing ".snc") or a
// source file (compiled by the driver). Returns the module dictionary.
sn_obj sn_import(sn_vm* tp, const char* fname, const char* name, const void* code, int len);
sn_obj _sn_import(sn_vm* tp, sn_obj fname, sn_obj name, sn_obj code);
// Runs a unit already known to be sound as the module name (no check) and
// enters it in MODULES; returns the module dictionary.
sn_obj sn_run_module(sn_vm* tp, sn_obj name, sn_obj code);
sn_obj sn_main(sn_vm* tp, const char* fname, const void* code, int len);

// Runs a code unit over a dict of globals: a code value that is not a string
// or a globals value that is not a dict raises "(sn_type) TypeError: unexpected
// type"; a unit that fails the check raises "(sn_exec) ValueError: code: at
// byte N: reason" before anything of it runs.
sn_obj sn_exec(sn_vm* tp, sn_obj code, sn_obj globals);
sn_obj sn_eval(sn_vm* tp, const char* text, sn_obj globals);
sn_obj sn_compile(sn_vm* tp, sn_obj source, sn_obj fname);
// modules[module][function](args); args None calls with no arguments.
sn_obj sn_ez_call(sn_vm* tp, const char* module, const char* function, sn_obj args);

// Checks a code unit read from outside before anything of it runs:
// instruction words and inline data inside the buffer, REGS first with every
// register operand below its count, jump, handler and DEF targets on
// instruction words of their own unit, every unit's code ending in EOF and
// followed by a whole line table whose records name its own instructions in
// code order (a unit of the format before line tables: "compiled by an older
// snakelet: compile its source again").
// Returns 1 when the unit is sound, 0 otherwise. Compiler output always passes.
int sn_code_verify(const unsigned char* code, long len);
// The same check; on a refusal also the byte offset of the first fault and a
// short reason ("invalid opcode", ...). at and why may be null.
int sn_code_check(const unsigned char* code, long len, long* at, const char** why);

// None when code passes the check, else fname + ": at byte N: reason".
sn_obj sn_code_fault(sn_vm* tp, sn_obj code, sn_obj fname);

// Raises "(sn_import) ImportError: " + the fault unless code passes the check.
void sn_verify(sn_vm* tp, sn_obj code, sn_obj fname);

}  // extern "C"
