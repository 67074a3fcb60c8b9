// snakelet bytecode: 4-byte instruction words (opcode, a, b, c), inline data
// after NUMBER, STRING, POS and DEF. Offsets count words from the branching word.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "interpreter/core/opcodes.h"

extern "C" {

enum sn_opcode {
#define SN_OP_ENUM_(name, words, a, b, c, flow) SN_OP_##name,
    SN_OPCODES(SN_OP_ENUM_)
#undef SN_OP_ENUM_
    SN_OP_COUNT  // opcodes at or above this are invalid
};

// The columns of the instruction table (opcodes.h).
enum sn_op_words { SN_W_ONE, SN_W_NUMBER, SN_W_STRING, SN_W_LINE, SN_W_BODY };
enum sn_op_operand { SN_K_NO, SN_K_REG, SN_K_NUM, SN_K_REGNUM, SN_K_FIRST, SN_K_COUNT, SN_K_U16, SN_K_S16, SN_K_LO,
                     SN_K_PAIR };
enum sn_op_flow { SN_F_NEXT, SN_F_SKIP, SN_F_BRANCH, SN_F_HANDLER };

typedef struct sn_op_info {
    const char* name;  // upper case, as in the table
    unsigned char words, a, b, c, flow;
} sn_op_info;

// The instruction table as data, indexed by opcode.
extern const sn_op_info sn_op_table[SN_OP_COUNT];

// Upper-case opcode names, indexed by opcode ("EOF" ... "CALLM").
extern const char* const sn_opcode_names[SN_OP_COUNT];

// Operand decoding of an instruction word at p.
static inline unsigned sn_code_u16(const unsigned char* p) { return (unsigned)p[2] * 256u + p[3]; }
static inline int sn_code_s16(const unsigned char* p) { return (int16_t)(uint16_t)sn_code_u16(p); }
static inline double sn_code_number(const unsigned char* p) {
    // Little-endian, not necessarily 8-byte aligned.
    uint64_t u = 0;
#if defined(__x86_64__) || defined(__i386__) || defined(__aarch64__)
    __builtin_memcpy(&u, p + 4, sizeof u);  // one unaligned little-endian load
#else
    for (int i = 7; i >= 0; i--) u = (u << 8) | p[4 + i];
#endif
    double d;
    __builtin_memcpy(&d, &u, sizeof d);
    return d;
}

// Words an instruction takes including its inline data; for DEF, the words of the
// DEF word alone (its body follows and is a unit of its own).
int sn_code_words(const unsigned char* p);

// Bytecode listing of a code unit: one line per instruction with its operands
// decoded, inline strings, numbers and source lines shown, nested function bodies
// indented by two spaces per level. Each line is handed to out, without its line
// break. Stops at the end of the buffer; an instruction whose data would run past
// it is reported as truncated and ends the listing. Returns the number of
// instructions listed.
typedef void (*sn_listing_out)(void* ctx, const char* line, int n);
int sn_listing(const unsigned char* code, int32_t len, sn_listing_out out, void* ctx);

}  // extern "C"

