// The header tags of a script (script_tags.h): line by line, a tag line's letter
// and its text. Unknown tags, bad letters and a letter not followed by a blank
// are ignored silently.
#include "script/script_tags.h"

#include "framework/ops/libc.h"

static bool script_blank(char c) { return c == ' ' || c == '\t'; }

bool script_has_bom(const char* data, int len) {
    return len >= 3 && (unsigned char)data[0] == 0xEF && (unsigned char)data[1] == 0xBB &&
           (unsigned char)data[2] == 0xBF;
}

// Copies at most max characters of [from, to) and a NUL.
static void script_tags_copy(char* dst, int max, const char* from, const char* to) {
    int n = 0;
    while (from + n < to && n < max && from[n]) {
        dst[n] = from[n];
        n++;
    }
    dst[n] = 0;
}

// A number with the usual base prefixes, from one line's text only.
static long script_number(const char* from, const char* to) {
    char num[32];
    script_tags_copy(num, sizeof num - 1, from, to);
    long v = strtol(num, nullptr, 0);
    if (v > 0x7fffffffL) v = 0x7fffffffL;
    if (v < -0x7fffffffL - 1) v = -0x7fffffffL - 1;
    return v;
}

// After a tag: blanks, a letter a-z, then a blank or the line end. The letter's
// index with *rest at its text, or -1.
static int script_tag_letter(const char* p, const char* end, const char** rest) {
    while (p < end && script_blank(*p)) p++;
    if (p >= end || *p < 'a' || *p > 'z') return -1;
    int letter = *p - 'a';
    p++;
    if (p < end && !script_blank(*p)) return -1;
    while (p < end && script_blank(*p)) p++;
    *rest = p;
    return letter;
}

static bool script_tag(const char* p, const char* end, const char* tag) {
    int n = (int)strlen(tag);
    return end - p >= n && memcmp(p, tag, n) == 0;
}

static bool script_title_mark(char c, const char* marks) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || (c && strchr(marks, c));
}

void script_default_title(char* out, int max, const char* data, int len, const char* marks) {
    const char* end = data + (len > 0 ? len : 0);
    if (script_has_bom(data, len)) data += 3;
    const char* p = data;
    while (p < end && script_title_mark(*p, marks)) p++;
    int n = 0;
    while (p + n < end && n < max && p[n] && p[n] != '\n' && p[n] != '\r') {
        out[n] = p[n];
        n++;
    }
    while (n > 0 && script_title_mark(out[n - 1], marks)) n--;
    out[n] = 0;
}

int script_tags_parse(const struct script_tags* t, const char* data, int len, const char* comment) {
    const char* end = data + (len > 0 ? len : 0);
    if (script_has_bom(data, len)) data += 3;
    memset(t->desc, 0, sizeof(*t->desc) * SCRIPT_LETTERS);
    memset(t->value, 0, sizeof(*t->value) * SCRIPT_LETTERS);
    memset(t->min, 0, sizeof(*t->min) * SCRIPT_LETTERS);
    memset(t->max, 0, sizeof(*t->max) * SCRIPT_LETTERS);
    memset(t->range_given, 0, SCRIPT_LETTERS);
    memset(t->slots, 0, SCRIPT_LETTERS);
    const int mark = (int)strlen(comment);
    int slots = 0, titled = 0;

    const char* line = data;
    while (line < end) {
        const char* le = line;
        while (le < end && *le != '\n' && *le != '\r') le++;
        // LF, CR, CR LF or the end of the data
        const char* next = le;
        if (next < end && *next == '\r') next++;
        if (next < end && *next == '\n' && (next == le || *le == '\r')) next++;

        const char* p = line;
        while (p < le && script_blank(*p)) p++;
        if (mark && le - p >= mark && memcmp(p, comment, mark) == 0) {
            p += mark;
            while (p < le && script_blank(*p)) p++;
        } else if (mark) {
            p = le;  // not a comment: no tag line
        }
        const char* rest = nullptr;
        int letter;
        if (p < le && *p == '@') {
            if (script_tag(p, le, "@title")) {
                p += 6;
                while (p < le && script_blank(*p)) p++;
                script_tags_copy(t->title, SCRIPT_TITLE_TAG_SIZE - 1, p, le);
                titled = 1;
            } else if (script_tag(p, le, "@param")) {
                if ((letter = script_tag_letter(p + 6, le, &rest)) >= 0) {
                    script_tags_copy(t->desc[letter], SCRIPT_DESC_SIZE - 1, rest, le);
                    if (slots < SCRIPT_LETTERS) t->slots[slots++] = (uint8_t)(letter + 1);
                }
            } else if (script_tag(p, le, "@default")) {
                if ((letter = script_tag_letter(p + 8, le, &rest)) >= 0)
                    t->value[letter] = (int)script_number(rest, le);
            } else if (script_tag(p, le, "@range")) {
                if ((letter = script_tag_letter(p + 6, le, &rest)) >= 0) {
                    long lo = script_number(rest, le);
                    const char* q = rest;
                    while (q < le && !script_blank(*q)) q++;
                    while (q < le && script_blank(*q)) q++;
                    long hi = q < le ? script_number(q, le) : 0;
                    t->min[letter] = (int16_t)lo;
                    t->max[letter] = (int16_t)hi;
                    t->range_given[letter] = 1;
                }
            }
        }
        line = next;
    }
    return titled;
}
