// Line tables: where a unit's instructions come from (file, function, line
// and its text), kept after the unit's EOF so that running code pays nothing
// for them. Works on untrusted buffers: nothing is read outside the unit.
#include "internal.h"

extern "C" {

static uint32_t sn_be32_(const unsigned char* p) {
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

// A text record at *p: its header word, the bytes, 1 to 4 zero bytes. Moves
// *p past it; 0 when it does not fit before end.
static int sn_text_record_(const unsigned char** p, const unsigned char* end, const unsigned char** text,
                           int32_t* n) {
    if (end - *p < 4) return 0;
    int32_t len = (int32_t)sn_code_u16(*p);
    long words = 1 + len / 4 + 1;
    if (end - *p < 4 * words) return 0;
    *text = *p + 4;
    *n = len;
    *p += 4 * words;
    return 1;
}

int sn_line_table_of(const unsigned char* unit, long len, sn_line_table* t) {
    // REGS, EOF and the trailer at least
    if (!unit || len < 12 || len % 4 != 0) return 0;
    const unsigned char* trailer = unit + len - 4;
    if (trailer[0] != SN_LINES_MARK) return 0;
    long table = (long)(sn_be32_(trailer) & 0xFFFFFFu), words = len / 4;
    if (table > words - 3) return 0;
    t->code_words = words - 1 - table;
    const unsigned char* p = unit + 4 * t->code_words;
    // the file and the function name: text records whose first two bytes are 0
    if (trailer - p < 4 || p[0] || p[1] || !sn_text_record_(&p, trailer, &t->file, &t->file_len)) return 0;
    if (trailer - p < 4 || p[0] || p[1] || !sn_text_record_(&p, trailer, &t->name, &t->name_len)) return 0;
    t->lines = p;
    t->end = trailer;
    t->line_count = 0;
    while (p < trailer) {
        const unsigned char* text;
        int32_t n;
        if (trailer - p < 4) return 0;
        p += 4;
        if (!sn_text_record_(&p, trailer, &text, &n)) return 0;
        t->line_count += 1;
    }
    return 1;
}

int sn_line_next(const sn_line_table* t, const unsigned char** at, sn_line* out) {
    const unsigned char* p = *at;
    if (p >= t->end) return 0;
    out->word = (long)sn_be32_(p);
    out->number = (int32_t)(((uint32_t)p[4] << 8) | p[5]);
    p += 4;
    sn_text_record_(&p, t->end, &out->text, &out->len);  // sn_line_table_of checked it fits
    *at = p;
    return 1;
}

int32_t sn_line_at(const sn_line_table* t, long word, sn_line* out) {
    const unsigned char* at = t->lines;
    sn_line l;
    int32_t found = 0;
    while (sn_line_next(t, &at, &l) && l.word <= word) {
        *out = l;
        found = 1;
    }
    return found;
}

// ---------------------------------------------------------------------------
// A frame's place: its unit's table read at the word it runs (the one before
// its ip: the instruction a call or an error left it in).

static int sn_frame_line_(const sn_frame_rec* f, sn_line_table* t, sn_line* l) {
    const unsigned char* unit = (const unsigned char*)f->code.string.val;
    if (!f->ip || !sn_line_table_of(unit, f->code.string.len, t)) return 0;
    long word = (long)((f->ip - unit) / 4) - 1;
    if (word < 0 || word >= t->code_words) return 0;
    return sn_line_at(t, word, l);
}

int32_t sn_frame_line_number(const sn_frame_rec* f) {
    sn_line_table t;
    sn_line l;
    return sn_frame_line_(f, &t, &l) ? l.number : 0;
}

static sn_obj sn_code_text_(const sn_frame_rec* f, const unsigned char* text, int32_t n) {
    sn_obj r = f->code;
    r.string.val = (const char*)text;
    r.string.len = n;
    return r;
}

sn_obj sn_frame_line(const sn_frame_rec* f) {
    sn_line_table t;
    sn_line l;
    if (!sn_frame_line_(f, &t, &l)) return SN_LIT("");
    return sn_code_text_(f, l.text, l.len);
}

sn_obj sn_frame_file(const sn_frame_rec* f) {
    sn_line_table t;
    if (!sn_line_table_of((const unsigned char*)f->code.string.val, f->code.string.len, &t)) return SN_LIT("?");
    return sn_code_text_(f, t.file, t.file_len);
}

sn_obj sn_frame_name(const sn_frame_rec* f) {
    sn_line_table t;
    if (!sn_line_table_of((const unsigned char*)f->code.string.val, f->code.string.len, &t)) return SN_LIT("?");
    return sn_code_text_(f, t.name, t.name_len);
}

}  // extern "C"
