// snakelet bytecode: 4-byte instruction words (opcode, a, b, c), inline data
// after NUMBER, STRING, POS and DEF. Offsets count words from the branching word.
#pragma once

#include <stddef.h>
#include <stdint.h>

extern "C" {

enum sn_opcode {
    SN_OP_EOF = 0,
    SN_OP_ADD = 1,
    SN_OP_SUB = 2,
    SN_OP_MUL = 3,
    SN_OP_DIV = 4,
    SN_OP_POW = 5,
    SN_OP_BITAND = 6,
    SN_OP_BITOR = 7,
    SN_OP_CMP = 8,
    SN_OP_GET = 9,
    SN_OP_SET = 10,
    SN_OP_NUMBER = 11,
    SN_OP_STRING = 12,
    SN_OP_GGET = 13,
    SN_OP_GSET = 14,
    SN_OP_MOVE = 15,
    SN_OP_DEF = 16,
    SN_OP_PASS = 17,
    SN_OP_JUMP = 18,
    SN_OP_CALL = 19,
    SN_OP_RETURN = 20,
    SN_OP_IF = 21,
    SN_OP_DEBUG = 22,
    SN_OP_EQ = 23,
    SN_OP_LE = 24,
    SN_OP_LT = 25,
    SN_OP_DICT = 26,
    SN_OP_LIST = 27,
    SN_OP_NONE = 28,
    SN_OP_LEN = 29,
    SN_OP_POS = 30,
    SN_OP_PARAMS = 31,
    SN_OP_IGET = 32,
    SN_OP_FILE = 33,
    SN_OP_NAME = 34,
    SN_OP_NE = 35,
    SN_OP_HAS = 36,
    SN_OP_RAISE = 37,
    SN_OP_SETJMP = 38,
    SN_OP_MOD = 39,
    SN_OP_LSH = 40,
    SN_OP_RSH = 41,
    SN_OP_ITER = 42,
    SN_OP_DEL = 43,
    SN_OP_REGS = 44,
    SN_OP_BITXOR = 45,
    SN_OP_IFN = 46,
    SN_OP_NOT = 47,
    SN_OP_BITNOT = 48,
    SN_OP_COUNT = 49  // opcodes at or above this are invalid
};

// Upper-case opcode names, indexed by opcode ("EOF" ... "BITNOT").
extern const char* const sn_opcode_names[SN_OP_COUNT];

// Operand decoding of an instruction word at p.
static inline unsigned sn_code_u16(const unsigned char* p) { return (unsigned)p[2] * 256u + p[3]; }
static inline int sn_code_s16(const unsigned char* p) { return (int16_t)(uint16_t)sn_code_u16(p); }
static inline double sn_code_number(const unsigned char* p) {
    // Little-endian, not necessarily 8-byte aligned.
    uint64_t u = 0;
    for (int i = 7; i >= 0; i--) u = (u << 8) | p[4 + i];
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

