// The loader check of compiled module files. A ".snc" file comes from the
// card, where anyone can put any bytes, and the engine trusts its code: so
// before a unit read from a file runs, every instruction, operand, inline
// record, branch target and line record is checked to stay inside its unit.
#include "interpreter/compiler/compiler.h"
#include "framework/ops/memory.h"

namespace {

enum { MAX_DEPTH = 64 };

struct sn_vstate {
    const unsigned char* p;
    long words;
    int32_t* owner;  // per word: start word of the unit it begins an instruction in, or -1
    long at;          // the first fault: byte offset and reason
    const char* why;
};

// Words taken by the instruction at w (DEF: the whole definition); 0 when its
// inline data leaves [w, end).
long sn_vwords(const unsigned char* p, long w, long end) {
    const unsigned char* i = p + 4 * w;
    long n = 1;
    switch (sn_op_table[i[0]].words) {
    case SN_W_NUMBER: n = 3; break;
    case SN_W_STRING: n = 1 + (long)sn_code_u16(i) / 4 + 1; break;
    case SN_W_BODY: n = sn_code_s16(i); if (n < 3) return 0; break;
    default: break;
    }
    return w + n <= end ? n : 0;
}

// The register operands of the instruction at i are inside a window of count.
bool sn_vregs(const unsigned char* i, int count) {
    const sn_op_info* info = &sn_op_table[i[0]];
    const unsigned char kinds[3] = {info->a, info->b, info->c};
    for (int k = 0; k < 3; k++) {
        int v = i[1 + k];
        if ((kinds[k] == SN_K_REG || kinds[k] == SN_K_REGNUM) && v >= count) return false;
        // b is the first of c registers; b is not read when c is 0
        if (kinds[k] == SN_K_FIRST && i[3] != 0 && v + i[3] > count) return false;
        if (kinds[k] == SN_K_PAIR && v + 2 > count) return false;
        if (kinds[k] == SN_K_CALLEE && v + 1 + i[3] > count) return false;
        if (kinds[k] == SN_K_MCALLEE && v + 2 + i[3] > count) return false;
    }
    return true;
}

// Records the first fault: the byte offset of the word and what is wrong.
bool sn_vfail(sn_vstate* s, long w, const char* why) {
    s->at = 4 * w;
    s->why = why;
    return false;
}

// The unit's line records name instructions of its own, in code order.
bool sn_vlines(sn_vstate* s, long start, long code_end, const sn_line_table* t) {
    const unsigned char* at = t->lines;
    sn_line l;
    long before = 0;
    for (const unsigned char* rec = at; sn_line_next(t, &at, &l); rec = at) {
        long w = (long)((rec - s->p) / 4);
        if (l.word < before) return sn_vfail(s, w, "line records out of code order");
        if (l.word >= code_end - start || s->owner[start + l.word] != start)
            return sn_vfail(s, w, "line record names no instruction of its code unit");
        before = l.word;
    }
    return true;
}

bool sn_vunit(sn_vstate* s, long start, long end, int depth) {
    const unsigned char* p = s->p;
    if (depth > MAX_DEPTH) return sn_vfail(s, start, "functions nested too deeply");
    if (end - start < 2) return sn_vfail(s, start, "code unit too short");
    // The format before line tables (with other opcode numbers) ended every
    // unit with its EOF word; a unit now ends with its trailer, never zero.
    const unsigned char* end_word = p + 4 * (end - 1);
    if (!end_word[0] && !end_word[1] && !end_word[2] && !end_word[3])
        return sn_vfail(s, end - 1, "compiled by an older snakelet: compile its source again");
    if (p[4 * start] != SN_OP_REGS) return sn_vfail(s, start, "code unit does not start with REGS");
    sn_line_table table;
    if (!sn_line_table_of(p + 4 * start, 4 * (end - start), &table))
        return sn_vfail(s, end - 1, "no line table at the end of the code unit");
    const long code_end = start + table.code_words;
    int count = p[4 * start + 1];
    const unsigned char* regs = p + 4 * start;
    if (regs[3] > 1 || (regs[3] == 0 && regs[2] != 0) || (regs[3] == 1 && 1 + regs[2] > count))
        return sn_vfail(s, start, "REGS parameters beyond its count");
    long last = -1;
    long w = start;
    while (w < code_end) {
        const unsigned char* i = p + 4 * w;
        int op = i[0];
        if (op >= SN_OP_COUNT) return sn_vfail(s, w, "invalid opcode");
        if (op == SN_OP_REGS && w != start) return sn_vfail(s, w, "REGS inside a code unit");
        long n = sn_vwords(p, w, code_end);
        if (n == 0) return sn_vfail(s, w, "inline data runs past the end of its code unit");
        if (!sn_vregs(i, count)) return sn_vfail(s, w, "register operand beyond the unit's REGS count");
        s->owner[w] = (int32_t)start;
        if (sn_op_table[op].words == SN_W_BODY && !sn_vunit(s, w + 1, w + n, depth + 1)) return false;
        last = w;
        w += n;
    }
    if (last < 0 || p[4 * last] != SN_OP_EOF)
        return sn_vfail(s, last < 0 ? start : last, "code unit does not end with EOF");
    // Branches land on instruction words of this unit; a skipping test is
    // followed by a one-word instruction that is not the unit's last.
    for (w = start; w < code_end; w += sn_vwords(p, w, code_end)) {
        const unsigned char* i = p + 4 * w;
        int flow = sn_op_table[i[0]].flow;
        if (flow == SN_F_BRANCH || (flow == SN_F_HANDLER && sn_code_s16(i) != 0)) {
            long t = w + sn_code_s16(i);
            if (t < start || t >= code_end || s->owner[t] != start)
                return sn_vfail(s, w, "branch target is not an instruction of its code unit");
        } else if (flow == SN_F_SKIP) {
            long t = w + 1;
            if (t >= last || sn_vwords(p, t, code_end) != 1 || sn_op_table[p[4 * t]].words != SN_W_ONE)
                return sn_vfail(s, w, "a test is not followed by a one-word instruction");
        }
    }
    return sn_vlines(s, start, code_end, &table);
}

}  // namespace

extern "C" int sn_code_check(const unsigned char* code, long len, long* at, const char** why) {
    sn_vstate s;
    s.at = 0;
    s.why = 0;
    bool ok = false;
    if (!code || len < 8) {
        s.why = "too short for a code unit";
    } else if (len % 4 != 0) {
        s.at = len - len % 4;
        s.why = "not a whole number of 4-byte words";
    } else {
        s.p = code;
        s.words = len / 4;
        s.owner = (int32_t*)tcc_malloc(sizeof(int32_t) * (size_t)s.words);
        if (!s.owner) {
            s.why = "out of memory";
        } else {
            for (long i = 0; i < s.words; i++) s.owner[i] = -1;
            ok = sn_vunit(&s, 0, s.words, 0);
            tcc_free(s.owner);
        }
    }
    if (at) *at = ok ? -1 : s.at;
    if (why) *why = ok ? 0 : s.why;
    return ok ? 1 : 0;
}

extern "C" int sn_code_verify(const unsigned char* code, long len) {
    return sn_code_check(code, len, 0, 0);
}
