// The instruction table: one row per opcode, in opcode order (the first row is
// opcode 0). The enum, the engine's dispatch table, the listing and the check
// of compiled module files are all generated from it, and a test holds the
// compiler's opcode constants (encode.py) to it. Adding an instruction is one
// row here, its case in the engine and its use in the compiler.
//
// SN_OPCODE(name, words, a, b, c, flow)
//   words  ONE     the instruction word alone
//          NUMBER  followed by an 8-byte double (3 words)
//          STRING  followed by b*256+c bytes and 1 to 4 zero bytes
//          BODY    DEF: the signed 16-bit operand counts the word itself and
//                  the function body that follows it
//   a b c  NO      not read (written as 0)
//          REG     a register of the frame's window
//          NUM     a plain number
//          REGNUM  a register whose number is also used as a plain number
//          FIRST   the first of c consecutive registers (none when c is 0)
//          PAIR    the first of two consecutive registers
//          CALLEE  the function, its c arguments in the registers after it
//          MCALLEE METHOD's pair, then its c arguments (the object first)
//          S8      a signed 8-bit constant
//          COUNT   the number of registers from b on
//          U16     b: the high byte of an unsigned 16-bit operand
//          S16     b: the high byte of a signed 16-bit operand
//          LO      c: the low byte of that operand
//   flow   NEXT    carries on with the next word (or leaves the frame)
//          SKIP    may skip the next word, which is a one-word instruction
//          BRANCH  the S16 operand is a target, relative to this word
//          HANDLER the same as a handler; 0 removes it
//
// The file is read by tests with a regular expression: keep one row per line.
#define SN_OPCODES(SN_OPCODE)                            \
    SN_OPCODE(EOF, ONE, NO, NO, NO, NEXT)                \
    SN_OPCODE(ADD, ONE, REG, REG, REG, NEXT)             \
    SN_OPCODE(SUB, ONE, REG, REG, REG, NEXT)             \
    SN_OPCODE(MUL, ONE, REG, REG, REG, NEXT)             \
    SN_OPCODE(DIV, ONE, REG, REG, REG, NEXT)             \
    SN_OPCODE(POW, ONE, REG, REG, REG, NEXT)             \
    SN_OPCODE(BITAND, ONE, REG, REG, REG, NEXT)          \
    SN_OPCODE(BITOR, ONE, REG, REG, REG, NEXT)           \
    SN_OPCODE(CMP, ONE, REG, REG, REG, NEXT)             \
    SN_OPCODE(GET, ONE, REG, REG, REG, NEXT)             \
    SN_OPCODE(SET, ONE, REG, REG, REG, NEXT)             \
    SN_OPCODE(NUMBER, NUMBER, REG, NO, NO, NEXT)         \
    SN_OPCODE(STRING, STRING, REG, U16, LO, NEXT)        \
    SN_OPCODE(GGET, ONE, REG, REG, NO, NEXT)             \
    SN_OPCODE(GSET, ONE, REG, REG, NO, NEXT)             \
    SN_OPCODE(MOVE, ONE, REG, REG, NO, NEXT)             \
    SN_OPCODE(DEF, BODY, REG, S16, LO, NEXT)             \
    SN_OPCODE(PASS, ONE, NO, NO, NO, NEXT)               \
    SN_OPCODE(JUMP, ONE, NO, S16, LO, BRANCH)            \
    SN_OPCODE(CALL, ONE, REG, REG, REG, NEXT)            \
    SN_OPCODE(RETURN, ONE, REG, NO, NO, NEXT)            \
    SN_OPCODE(IF, ONE, REG, NO, NO, SKIP)                \
    SN_OPCODE(DEBUG, ONE, REGNUM, NO, NO, NEXT)          \
    SN_OPCODE(EQ, ONE, REG, REG, REG, NEXT)              \
    SN_OPCODE(LE, ONE, REG, REG, REG, NEXT)              \
    SN_OPCODE(LT, ONE, REG, REG, REG, NEXT)              \
    SN_OPCODE(DICT, ONE, REG, FIRST, COUNT, NEXT)        \
    SN_OPCODE(LIST, ONE, REG, FIRST, COUNT, NEXT)        \
    SN_OPCODE(NONE, ONE, REG, NO, NO, NEXT)              \
    SN_OPCODE(LEN, ONE, REG, REG, NO, NEXT)              \
    SN_OPCODE(PARAMS, ONE, REG, FIRST, COUNT, NEXT)      \
    SN_OPCODE(IGET, ONE, REG, REG, REG, NEXT)            \
    SN_OPCODE(NE, ONE, REG, REG, REG, NEXT)              \
    SN_OPCODE(HAS, ONE, REG, REG, REG, NEXT)             \
    SN_OPCODE(RAISE, ONE, REG, NO, NO, NEXT)             \
    SN_OPCODE(SETJMP, ONE, NO, S16, LO, HANDLER)         \
    SN_OPCODE(MOD, ONE, REG, REG, REG, NEXT)             \
    SN_OPCODE(LSH, ONE, REG, REG, REG, NEXT)             \
    SN_OPCODE(RSH, ONE, REG, REG, REG, NEXT)             \
    SN_OPCODE(ITER, ONE, REG, REG, REG, SKIP)            \
    SN_OPCODE(DEL, ONE, REG, REG, NO, NEXT)              \
    SN_OPCODE(REGS, ONE, NUM, NUM, NUM, NEXT)            \
    SN_OPCODE(BITXOR, ONE, REG, REG, REG, NEXT)          \
    SN_OPCODE(IFN, ONE, REG, NO, NO, SKIP)               \
    SN_OPCODE(NOT, ONE, REG, REG, NO, NEXT)              \
    SN_OPCODE(BITNOT, ONE, REG, REG, NO, NEXT)           \
    SN_OPCODE(METHOD, ONE, PAIR, REG, REG, NEXT)         \
    SN_OPCODE(CALLM, ONE, REG, PAIR, REG, NEXT)          \
    SN_OPCODE(CALLN, ONE, REG, CALLEE, COUNT, NEXT)      \
    SN_OPCODE(CALLMN, ONE, REG, MCALLEE, COUNT, NEXT)    \
    SN_OPCODE(ADDI, ONE, REG, REG, S8, NEXT)             \
    SN_OPCODE(SUBI, ONE, REG, REG, S8, NEXT)             \
    SN_OPCODE(IFEQ, ONE, NO, REG, REG, SKIP)             \
    SN_OPCODE(IFNE, ONE, NO, REG, REG, SKIP)             \
    SN_OPCODE(IFLE, ONE, NO, REG, REG, SKIP)             \
    SN_OPCODE(IFLT, ONE, NO, REG, REG, SKIP)             \
    SN_OPCODE(GGETS, STRING, REG, U16, LO, NEXT)
