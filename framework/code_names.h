// Code a module builds in memory (a compiled C script) has no file a host could
// read its names from, so the module describes it in a record the host finds by
// name, kx_built_code, and the host's fault reports name that code by it.
//
//   extern "C" kx_code_block kx_built_code;   // defined by the module
//   kx_built_code.owner = "C script A:/KX/SCRIPTS/X.C";
//   kx_built_code.start/size = the block;  names/count = its functions by start
//   ... kx_built_code.size = 0 when the block is freed
//
// The record is plain words on both targets (32-bit on the camera).
#pragma once

#include "types.h"

extern "C" {

struct kx_code_name {
    kx_word start;     // the function's first instruction
    const char* name;
};

struct kx_code_block {
    const char* owner;                 // as reports name the code
    kx_word start, size;               // size 0: no such code now
    kx_word count;
    const struct kx_code_name* names;  // count entries by start; each runs to the next
};

}  // extern "C"
