// Bytecode listing: reads a unit instruction by instruction, descending into
// function bodies. Works on untrusted buffers: nothing is read past the end.
#include "internal.h"

extern "C" {

// Turns bytecode into readable lines, one per instruction. The opcode table is expanded twice,
// into operand descriptions and into names, both indexed by opcode. sn_listing sets up an
// sn_lister and starts sn_list_unit_, which formats each instruction into the shared line buffer,
// passes it to the out callback and calls itself for function bodies. sn_listing_str drives that
// same walk twice, first to measure the text and then to fill a string of exactly that size.
#define SN_OP_ROW_(name, words, a, b, c, flow) \
    {#name, SN_W_##words, SN_K_##a, SN_K_##b, SN_K_##c, SN_F_##flow},
const sn_op_info sn_op_table[SN_OP_COUNT] = {SN_OPCODES(SN_OP_ROW_)};
#undef SN_OP_ROW_

#define SN_OP_NAME_(name, words, a, b, c, flow) #name,
const char* const sn_opcode_names[SN_OP_COUNT] = {SN_OPCODES(SN_OP_NAME_)};
#undef SN_OP_NAME_

int sn_code_words(const unsigned char* p) {
    if (p[0] >= SN_OP_COUNT) return 1;
    switch (sn_op_table[p[0]].words) {
        case SN_W_NUMBER: return 3;
        case SN_W_STRING: return 2 + (int)(sn_code_u16(p) / 4);
        default: return 1;
    }
}

typedef struct sn_lister {
    sn_listing_out out;
    void* ctx;
    // Base of the whole buffer, so positions inside nested bodies are counted from the top as
    // well.
    const unsigned char* start;
    char line[512];
    int n;
    int count;
} sn_lister;

static void sn_put_(sn_lister* L, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
static void sn_put_(sn_lister* L, const char* fmt, ...) {
    int room = (int)sizeof(L->line) - L->n;
    if (room <= 1) return;
    va_list ap;
    va_start(ap, fmt);
    int k = vsnprintf(L->line + L->n, (size_t)room, fmt, ap);
    va_end(ap);
    // vsnprintf returns the length it wanted; when the text is cut, n moves by the room - 1
    // characters really stored, so n stays at most 511.
    if (k > 0) L->n += k < room ? k : room - 1;
}

// Quoted text; bytes outside printable ASCII as \xNN. Long texts are cut with "...".
static void sn_put_text_(sn_lister* L, const unsigned char* s, int n) {
    sn_put_(L, "\"");
    // 96 bytes shown as \xNN take 384 characters, leaving 128 of the line for the rest.
    int shown = n > 96 ? 96 : n;
    for (int i = 0; i < shown; i++) {
        unsigned c = s[i];
        if (c == '"' || c == '\\')
            sn_put_(L, "\\%c", (int)c);
        else if (c == '\n')
            sn_put_(L, "\\n");
        else if (c == '\t')
            sn_put_(L, "\\t");
        else if (c < 32 || c >= 127)
            sn_put_(L, "\\x%02x", c);
        else
            sn_put_(L, "%c", (int)c);
    }
    sn_put_(L, shown < n ? "\"..." : "\"");
}

static void sn_put_number_(sn_lister* L, double d) {
    char buf[40];
    snprintf(buf, sizeof buf, "%.15g", d);
    // 15 digits print 0.1 as 0.1; a value they do not reproduce, such as 0.1 + 0.2, gets 17,
    // enough for any finite double to read back.
    if (strtod(buf, 0) != d) snprintf(buf, sizeof buf, "%.17g", d);
    sn_put_(L, "%s", buf);
}

static void sn_flush_(sn_lister* L) {
    L->out(L->ctx, L->line, L->n);
    L->n = 0;
}

static int sn_list_code_(sn_lister* L, const unsigned char* p, const unsigned char* end, int depth);

// The unit's line table: its file and function, then a line per record.
static void sn_list_lines_(sn_lister* L, const unsigned char* unit, const sn_line_table* t, int depth) {
    L->n = 0;
    sn_put_(L, "%04ld %*sLINES file ", (long)((unit - L->start) / 4) + t->code_words, depth * 2, "");
    sn_put_text_(L, t->file, t->file_len);
    sn_put_(L, " name ");
    sn_put_text_(L, t->name, t->name_len);
    sn_flush_(L);
    const unsigned char* at = t->lines;
    sn_line l;
    for (const unsigned char* rec = at; sn_line_next(t, &at, &l); rec = at) {
        L->n = 0;
        sn_put_(L, "%04ld %*s  line %d at %04ld ", (long)((rec - L->start) / 4), depth * 2, "", (int)l.number,
                (long)((unit - L->start) / 4) + l.word);
        sn_put_text_(L, l.text, l.len);
        sn_flush_(L);
    }
}

// Lists the unit [p, end) at the given nesting depth: its code, then its line
// table (without a whole table, every word as code). Returns 0 when it had to stop.
static int sn_list_unit_(sn_lister* L, const unsigned char* p, const unsigned char* end, int depth) {
    sn_line_table t;
    if (!sn_line_table_of(p, (long)(end - p), &t)) return sn_list_code_(L, p, end, depth);
    if (!sn_list_code_(L, p, p + 4 * t.code_words, depth)) return 0;
    sn_list_lines_(L, p, &t, depth);
    return 1;
}

// Lists the instructions of words [p, end). Returns 0 when it had to stop.
static int sn_list_code_(sn_lister* L, const unsigned char* p, const unsigned char* end, int depth) {
    while (end - p >= 4) {
        int op = p[0], a = p[1], b = p[2], c = p[3];
        long at = (long)((p - L->start) / 4);
        L->n = 0;
        sn_put_(L, "%04ld %*s", at, depth * 2, "");
        L->count += 1;
        if (op >= SN_OP_COUNT) {
            sn_put_(L, "INVALID %d %d %d %d", op, a, b, c);
            sn_flush_(L);
            p += 4;
            continue;
        }
        const char* name = sn_opcode_names[op];
        sn_put_(L, "%s", name);
        int words = sn_code_words(p);
        if (sn_op_table[op].words != SN_W_BODY && end - p < 4L * words) {
            sn_put_(L, " <truncated>");
            sn_flush_(L);
            return 0;
        }
        const sn_op_info* info = &sn_op_table[op];
        switch (info->words) {
            case SN_W_NUMBER:
                sn_put_(L, " r%d ", a);
                sn_put_number_(L, sn_code_number(p));
                break;
            case SN_W_STRING:
                sn_put_(L, " r%d ", a);
                sn_put_text_(L, p + 4, (int)sn_code_u16(p));
                break;
            case SN_W_BODY: {
                int off = sn_code_s16(p);
                sn_put_(L, " r%d %+d (-> %04ld)", a, off, at + off);
                if (off < 1 || end - p < 4L * off) {
                    sn_put_(L, " <truncated>");
                    sn_flush_(L);
                    return 0;
                }
                sn_flush_(L);
                if (!sn_list_unit_(L, p + 4, p + 4 * off, depth + 1)) return 0;
                p += 4 * off;
                continue;
            }
            default: {
                const int kinds[3] = {info->a, info->b, info->c}, vals[3] = {a, b, c};
                for (int i = 0; i < 3; i++) {
                    if (op == SN_OP_REGS && i > 0 && !c) break;  // no parameters in registers
                    if (kinds[i] == SN_K_REG || kinds[i] == SN_K_FIRST || kinds[i] == SN_K_PAIR ||
                        kinds[i] == SN_K_CALLEE || kinds[i] == SN_K_MCALLEE)
                        sn_put_(L, " r%d", vals[i]);
                    else if (kinds[i] == SN_K_NUM || kinds[i] == SN_K_COUNT) sn_put_(L, " %d", vals[i]);
                    else if (kinds[i] == SN_K_REGNUM) sn_put_(L, " r%d %d", vals[i], vals[i]);
                    else if (kinds[i] == SN_K_S8) sn_put_(L, " %d", (int)(signed char)vals[i]);
                }
                if (info->flow == SN_F_BRANCH || info->flow == SN_F_HANDLER) {
                    int off = sn_code_s16(p);
                    if (info->flow == SN_F_HANDLER && off == 0)
                        sn_put_(L, " 0 (none)");
                    else
                        sn_put_(L, " %+d (-> %04ld)", off, at + off);
                }
                break;
            }
        }
        sn_flush_(L);
        p += 4 * words;
    }
    if (p != end) {
        L->n = 0;
        sn_put_(L, "%04ld <%d trailing bytes>", (long)((p - L->start) / 4), (int)(end - p));
        sn_flush_(L);
        return 0;
    }
    return 1;
}

int sn_listing(const unsigned char* code, int32_t len, sn_listing_out out, void* ctx) {
    sn_lister L;
    L.out = out;
    L.ctx = ctx;
    L.start = code;
    L.n = 0;
    L.count = 0;
    sn_list_unit_(&L, code, code + (len > 0 ? len : 0), 0);
    return L.count;
}

typedef struct sn_listing_buf {
    char* p;   // null while measuring
    size_t n;
} sn_listing_buf;

static void sn_listing_collect_(void* ctx, const char* line, int n) {
    sn_listing_buf* b = (sn_listing_buf*)ctx;
    if (b->p) {
        memcpy(b->p + b->n, line, (size_t)n);
        b->p[b->n + (size_t)n] = '\n';
    }
    // The + 1 is the newline, counted in both passes: lines of 10 and 4 characters need 11 + 5 =
    // 16 bytes.
    b->n += (size_t)n + 1;
}

sn_obj sn_listing_str(sn_vm* tp, sn_obj code) {
    sn_type(tp, SN_STRING, code);
    const unsigned char* p = (const unsigned char*)code.string.val;
    sn_listing_buf b = {0, 0};
    sn_listing(p, code.string.len, sn_listing_collect_, &b);
    if (b.n > 0x7FFFFFF0) sn_out_of_memory_(tp);
    sn_obj r = sn_string_t(tp, (int32_t)b.n);
    // A non-null p switches sn_listing_collect_ from measuring to writing; n restarts at 0 as the
    // write position.
    b.p = r.string.info->chars;
    b.n = 0;
    sn_listing(p, code.string.len, sn_listing_collect_, &b);
    return sn_track(tp, r);
}

}  // extern "C"
