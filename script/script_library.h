// What the runner carries for C scripts beside the symbol file: the C library
// functions the camera's firmware lacks (script_library.cpp), exit, and the
// camera's functions of kx.h (script_camera.cpp). The runner binds every entry
// by name when it links a script; none is in the symbol file, so a name here is
// never bound twice.
#pragma once
#include "framework/types.h"

struct script_carried {
    const char* name;
    kx_word address;
};

// The C library functions: string and memory, abs and labs, bsearch, alloca,
// the maths library.
const script_carried* script_library(int* count);
// The camera's functions: pictures, exposure settings, buttons, movie, ticks.
const script_carried* script_camera(int* count);
