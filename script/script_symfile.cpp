// The firmware symbol file: one "address name" per line, the address in hex with an
// optional 0x (at most 16 characters), one space, the name (at most 128 characters)
// up to the line end. Lines end in LF or CR in any combination; the last may have
// none. Fields longer than that are cut; an address that is not hex counts as 0.
#include "script.h"

static int script_hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

static kx_word script_parse_address(const char* from, const char* to) {
    char text[SCRIPT_SYM_ADDR_MAX + 1];
    int n = 0;
    while (from + n < to && n < SCRIPT_SYM_ADDR_MAX) {
        text[n] = from[n];
        n++;
    }
    text[n] = 0;
    const char* p = text;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    kx_word v = 0;
    for (; *p; p++) {
        int d = script_hex(*p);
        if (d < 0) return 0;
        v = (v << 4) | (kx_word)d;
    }
    return v;
}

int script_parse_symbols(const char* data, int len, script_sym_fn add, void* ctx) {
    const char* end = data + (len > 0 ? len : 0);
    const char* line = data;
    int added = 0;
    while (line < end) {
        const char* le = line;
        while (le < end && *le != '\n' && *le != '\r') le++;
        const char* next = le;
        while (next < end && (*next == '\n' || *next == '\r')) next++;

        const char* sp = line;
        while (sp < le && *sp != ' ') sp++;
        if (sp > line && sp < le) {
            kx_word address = script_parse_address(line, sp);
            const char* name = sp + 1;
            while (name < le && (*name == ' ' || *name == '\t')) name++;
            const char* ne = le;
            while (ne > name && (ne[-1] == ' ' || ne[-1] == '\t')) ne--;
            char buf[SCRIPT_SYM_NAME_MAX + 1];
            int n = 0;
            while (name + n < ne && n < SCRIPT_SYM_NAME_MAX && name[n]) {
                buf[n] = name[n];
                n++;
            }
            buf[n] = 0;
            if (n > 0) {
                add(buf, address, ctx);
                added++;
            }
        }
        line = next;
    }
    return added;
}
