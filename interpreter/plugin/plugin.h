// What the plug-in's two parts share: the task at load (snakelet.cpp, hello.py)
// and the Scripts menu (scripts.cpp, the card's Python scripts).
//
// One interpreter at a time in this module: the engine's interrupt flag and the
// unwind of an uncaught error's exit are the module's own words.
#pragma once
#include "framework/host.h"
#include "interpreter/core/snakelet.h"

extern "C" {
// Set by init until hello.py's interpreter is freed; a menu run waits for it.
extern volatile int snakelet_hello_pending;

// Runs fn(tp, arg) in a fresh interpreter whose ARGV is [path], with the camera
// module installed, and frees the interpreter. 0, or the exit status after an
// uncaught error (its traceback is out).
int snakelet_interpret(const char* path, void (*fn)(sn_vm* tp, void* arg), void* arg);

// The Scripts menu (scripts.cpp): the catalogue, the menu and AUTORUN.PY at init.
// stop asks a running script to stop; unload does so for deinit, and the run then
// ends without keeping the console up. running: nonzero while a run's task lives;
// interpreting: while its script has not ended yet (after that the task only
// keeps the console up a moment).
void snakelet_scripts_init(void);
void snakelet_scripts_stop(void);
void snakelet_scripts_unload(void);
int snakelet_scripts_running(void);
int snakelet_scripts_interpreting(void);
}
