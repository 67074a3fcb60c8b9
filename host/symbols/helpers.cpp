// The compiler helpers that code TinyCC generates for x86-64 calls by name: the
// conversions between 64-bit unsigned integers and floating point, and the
// variadic-argument walker of TinyCC's va_list. No C library provides them (on
// x86-64 GCC inlines the conversions, which is what these bodies compile to).
// Listed in the symbol file beside the firmware functions.
#include <cstdint>

#include "host/symbols/helpers.h"

namespace kxh::symbols {
namespace {

extern "C" float kx_tcc_floatundisf(unsigned long long v) { return (float)v; }
extern "C" double kx_tcc_floatundidf(unsigned long long v) { return (double)v; }
extern "C" long double kx_tcc_floatundixf(unsigned long long v) { return (long double)v; }
extern "C" unsigned long long kx_tcc_fixunssfdi(float v) { return (unsigned long long)v; }
extern "C" unsigned long long kx_tcc_fixunsdfdi(double v) { return (unsigned long long)v; }
extern "C" unsigned long long kx_tcc_fixunsxfdi(long double v) { return (unsigned long long)v; }

// TinyCC's x86-64 va_list: the SysV layout, read by field. reg_save_area holds
// the six integer registers (48 bytes) and then the eight vector registers, 16
// bytes each.
struct tcc_va_list {
    unsigned gp_offset;
    unsigned fp_offset;
    char* overflow_arg_area;
    char* reg_save_area;
};

enum tcc_va_kind { va_gen_reg, va_float_reg, va_stack };

extern "C" void* kx_tcc_va_arg(tcc_va_list* ap, int kind, int size, int align) {
    size = (size + 7) & ~7;
    align = (align + 7) & ~7;
    switch (kind) {
    case va_gen_reg:
        if (ap->gp_offset + size <= 48) {
            ap->gp_offset += size;
            return ap->reg_save_area + ap->gp_offset - size;
        }
        break;
    case va_float_reg:
        if (ap->fp_offset < 128 + 48) {
            ap->fp_offset += 16;
            return ap->reg_save_area + ap->fp_offset - 16;
        }
        size = 8;
        break;
    default:
        break;
    }
    // on the stack: aligned, then consumed
    ap->overflow_arg_area = (char*)(((uintptr_t)ap->overflow_arg_area + align - 1) & -(uintptr_t)align);
    ap->overflow_arg_area += size;
    return ap->overflow_arg_area - size;
}

const Helper helpers[] = {
    {"__va_arg", (void*)&kx_tcc_va_arg},
    {"__floatundisf", (void*)&kx_tcc_floatundisf},
    {"__floatundidf", (void*)&kx_tcc_floatundidf},
    {"__floatundixf", (void*)&kx_tcc_floatundixf},
    {"__fixunssfdi", (void*)&kx_tcc_fixunssfdi},
    {"__fixunsdfdi", (void*)&kx_tcc_fixunsdfdi},
    {"__fixunsxfdi", (void*)&kx_tcc_fixunsxfdi},
};

}  // namespace

const Helper* compiler_helpers(int* count) {
    *count = int(sizeof helpers / sizeof helpers[0]);
    return helpers;
}

}  // namespace kxh::symbols
