// snakelet bytecode: 4-byte instruction words (opcode, a, b, c), inline data
// after NUMBER, STRING and DEF. Offsets count words from the branching word.
//
// A code unit (a module, or a function body after its DEF word) is REGS, its
// instructions up to the closing EOF, then its line table and a trailer word.
// REGS a b c: the window's a registers; c 1 when the function's b parameters
// are registers 1 to b (a CALLN puts its arguments there; a call with an
// argument list has REGS take them from it, register 0), else b and c are 0.
//   trailer      'L', then the table's length in words (24 bits, high byte
//                first), the trailer not counted
//   table        a text record with the file name, one with the function name
//                ("?" for a module), then one line record per change of line
//                in code order (word offsets never decreasing)
//   text record  a word (0, 0, length high, length low), the bytes, 1 to 4
//                zero bytes (as STRING's inline data)
//   line record  a word with the word offset (from the unit's REGS word, 32
//                bits high byte first) of the line's first instruction, then
//                a text record with the line's text whose first two bytes are
//                the line number (high byte first)
// An instruction's line is that of the last record at or before its word; a
// unit whose table has no record before it keeps it out of tracebacks.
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
enum sn_op_words { SN_W_ONE, SN_W_NUMBER, SN_W_STRING, SN_W_BODY };

// The first byte of a unit's trailer word.
enum { SN_LINES_MARK = 'L' };
enum sn_op_operand { SN_K_NO, SN_K_REG, SN_K_NUM, SN_K_REGNUM, SN_K_FIRST, SN_K_COUNT, SN_K_U16, SN_K_S16, SN_K_LO,
                     SN_K_PAIR, SN_K_CALLEE, SN_K_MCALLEE, SN_K_S8 };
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
// The line table of the unit at unit (len bytes): 1 when its trailer and every
// record are whole and inside the unit (offsets are not checked here).
typedef struct sn_line_table {
    long code_words;  // words from REGS to EOF: where the table starts
    const unsigned char* file;
    int32_t file_len;
    const unsigned char* name;
    int32_t name_len;
    const unsigned char* lines;  // the first line record
    const unsigned char* end;    // the trailer
    int32_t line_count;
} sn_line_table;
typedef struct sn_line {
    long word;  // first instruction word of the line
    int32_t number;
    const unsigned char* text;
    int32_t len;
} sn_line;
int sn_line_table_of(const unsigned char* unit, long len, sn_line_table* t);
// The line record at *at (start with t->lines), moving *at past it; 0 at the end.
int sn_line_next(const sn_line_table* t, const unsigned char** at, sn_line* out);
// The line of instruction word `word`: 1 with it, 0 when no record comes first.
int32_t sn_line_at(const sn_line_table* t, long word, sn_line* out);

typedef void (*sn_listing_out)(void* ctx, const char* line, int n);
int sn_listing(const unsigned char* code, int32_t len, sn_listing_out out, void* ctx);

}  // extern "C"

