// The freestanding headers built into tcc.mo: TinyCC's own (stddef.h, stdarg.h,
// stdbool.h, float.h, ...) and ours (stdint.h, limits.h), served to the compiler as
// the files of its system include folder, so scripts find them on every card.
#pragma once

#define TCC_HEADER_DIR "@tcc/include"

struct tcc_header {
    const char* name;  // nullptr ends the table
    const char* text;
    int size;
};

extern "C" const tcc_header tcc_headers[];
