// The loader check of compiled module files. A ".snc" file comes from the
// card, where anyone can put any bytes, and the engine trusts its code: so
// before a unit read from a file runs, every instruction, operand, inline
// record and branch target is checked to stay inside its unit.
#include "interpreter/compiler/compiler.h"
#include "framework/ops/memory.h"

namespace {

enum { MAX_DEPTH = 64 };

struct sn_vstate {
    const unsigned char* p;
    long words;
    int32_t* owner;  // per word: start word of the unit it begins an instruction in, or -1
};

// Words taken by the instruction at w (DEF: the whole definition); 0 when its
// inline data leaves [w, end).
long sn_vwords(const unsigned char* p, long w, long end) {
    const unsigned char* i = p + 4 * w;
    long n = 1;
    switch (i[0]) {
    case SN_OP_NUMBER: n = 3; break;
    case SN_OP_STRING: n = 1 + (long)sn_code_u16(i) / 4 + 1; break;
    case SN_OP_POS: n = 1 + i[1]; if (i[1] == 0) return 0; break;
    case SN_OP_DEF: n = sn_code_s16(i); if (n < 3) return 0; break;
    default: break;
    }
    return w + n <= end ? n : 0;
}

// Register operands of an instruction: bit 0 a, bit 1 b, bit 2 c; bit 3 marks
// b as the first of c registers.
int sn_vregs(int op) {
    switch (op) {
    case SN_OP_ADD: case SN_OP_SUB: case SN_OP_MUL: case SN_OP_DIV: case SN_OP_POW:
    case SN_OP_BITAND: case SN_OP_BITOR: case SN_OP_CMP: case SN_OP_GET: case SN_OP_SET:
    case SN_OP_CALL: case SN_OP_EQ: case SN_OP_LE: case SN_OP_LT: case SN_OP_IGET:
    case SN_OP_NE: case SN_OP_HAS: case SN_OP_MOD: case SN_OP_LSH: case SN_OP_RSH:
    case SN_OP_ITER: case SN_OP_BITXOR:
        return 7;
    case SN_OP_GGET: case SN_OP_GSET: case SN_OP_MOVE: case SN_OP_LEN: case SN_OP_DEL:
    case SN_OP_NOT: case SN_OP_BITNOT:
        return 3;
    case SN_OP_NUMBER: case SN_OP_STRING: case SN_OP_DEF: case SN_OP_RETURN: case SN_OP_IF:
    case SN_OP_DEBUG: case SN_OP_NONE: case SN_OP_FILE: case SN_OP_NAME: case SN_OP_RAISE:
    case SN_OP_IFN:
        return 1;
    case SN_OP_DICT: case SN_OP_LIST: case SN_OP_PARAMS:
        return 9;
    default:
        return 0;
    }
}

bool sn_vunit(sn_vstate* s, long start, long end, int depth) {
    const unsigned char* p = s->p;
    if (depth > MAX_DEPTH || end - start < 2) return false;
    if (p[4 * start] != SN_OP_REGS) return false;
    int count = p[4 * start + 1];
    long last = -1;
    long w = start;
    while (w < end) {
        const unsigned char* i = p + 4 * w;
        int op = i[0];
        if (op >= SN_OP_COUNT || (op == SN_OP_REGS && w != start)) return false;
        long n = sn_vwords(p, w, end);
        if (n == 0) return false;
        int r = sn_vregs(op);
        if ((r & 1) && i[1] >= count) return false;
        if ((r & 2) && i[2] >= count) return false;
        if ((r & 4) && i[3] >= count) return false;
        if ((r & 8) && i[3] != 0 && i[2] + i[3] > count) return false;
        s->owner[w] = (int32_t)start;
        if (op == SN_OP_DEF && !sn_vunit(s, w + 1, w + n, depth + 1)) return false;
        last = w;
        w += n;
    }
    if (last < 0 || p[4 * last] != SN_OP_EOF) return false;
    // Branches land on instruction words of this unit; a skipping test is
    // followed by a one-word instruction that is not the unit's last.
    for (w = start; w < end; w += sn_vwords(p, w, end)) {
        const unsigned char* i = p + 4 * w;
        int op = i[0];
        if (op == SN_OP_JUMP || (op == SN_OP_SETJMP && sn_code_s16(i) != 0)) {
            long t = w + sn_code_s16(i);
            if (t < start || t >= end || s->owner[t] != start) return false;
        } else if (op == SN_OP_IF || op == SN_OP_IFN || op == SN_OP_ITER) {
            long t = w + 1;
            if (t >= last || sn_vwords(p, t, end) != 1) return false;
            int next = p[4 * t];
            if (next == SN_OP_NUMBER || next == SN_OP_STRING || next == SN_OP_POS ||
                next == SN_OP_DEF)
                return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int sn_code_verify(const unsigned char* code, long len) {
    if (!code || len < 8 || len % 4 != 0) return 0;
    sn_vstate s;
    s.p = code;
    s.words = len / 4;
    s.owner = (int32_t*)tcc_malloc(sizeof(int32_t) * (size_t)s.words);
    if (!s.owner) return 0;
    for (long i = 0; i < s.words; i++) s.owner[i] = -1;
    bool ok = sn_vunit(&s, 0, s.words, 0);
    tcc_free(s.owner);
    return ok ? 1 : 0;
}
