// Code a module builds in memory (a compiled C script) has no file a host could
// read its names from, so the module describes it in a record the host finds by
// name, kx_built_code, and the host's fault reports name that code by it.
//
//   extern "C" kx_code_block kx_built_code;   // defined by the module
//   kx_built_code.owner = "C script A:/KX/SCRIPTS/X.C";
//   kx_built_code.start/size = the block;  names/count = its functions by start
//   kx_built_code.source/lines/line_count = its lines, where the compiler gave them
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

// A source line's first instruction; it runs to the next entry's start. Line 0:
// code of no line of the source (a header's).
struct kx_code_line {
    kx_word start;
    kx_word line;
};

struct kx_code_block {
    const char* owner;                 // as reports name the code
    kx_word start, size;               // size 0: no such code now
    kx_word count;
    const struct kx_code_name* names;  // count entries by start; each runs to the next
    const char* source;                // the file lines are of ("X.C"); null: no lines
    kx_word line_count;
    const struct kx_code_line* lines;  // line_count entries by start
};

}  // extern "C"
