// The compiled script's code described for the host's fault reports
// (framework/code_names.h): its block, the functions the source defines (found
// by a scan of the source and placed by the compiler's symbol look-up), and the
// line table the compiler left in the image.
#include "script.h"
#include "framework/code_names.h"

extern "C" {
kx_code_block kx_built_code = {nullptr, 0, 0, 0, nullptr, nullptr, 0, nullptr};
}

namespace {

constexpr int max_functions = 128;
constexpr int pool_size = 4096;

constexpr char owner_prefix[] = "C script ";
char owner[SCRIPT_PATH_SIZE + sizeof owner_prefix];
kx_code_name names[max_functions];
char pool[pool_size];

bool ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool ident_char(char c) { return ident_start(c) || (c >= '0' && c <= '9'); }

// Past blanks, comments and (at a line's start) preprocessor lines.
int skip_blank(const char* s, int n, int i) {
    while (i < n) {
        if (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n') {
            i++;
        } else if (s[i] == '/' && i + 1 < n && s[i + 1] == '/') {
            while (i < n && s[i] != '\n') i++;
        } else if (s[i] == '/' && i + 1 < n && s[i + 1] == '*') {
            i += 2;
            while (i + 1 < n && !(s[i] == '*' && s[i + 1] == '/')) i++;
            i += 2;
        } else {
            break;
        }
    }
    return i < n ? i : n;
}

// Past a string or character literal starting at i.
int skip_literal(const char* s, int n, int i) {
    const char q = s[i++];
    while (i < n && s[i] != q && s[i] != '\n') i += s[i] == '\\' ? 2 : 1;
    return i + 1 < n ? i + 1 : n;
}

}  // namespace

int script_function_names(const char* s, int n, void (*found)(const char* name, int len, void* ctx), void* ctx) {
    int depth = 0, count = 0;
    bool line_start = true;
    for (int i = 0; i < n;) {
        const char c = s[i];
        if (c == '/' && i + 1 < n && (s[i + 1] == '/' || s[i + 1] == '*')) {
            i = skip_blank(s, n, i);
        } else if (c == '#' && line_start) {
            while (i < n && s[i] != '\n') i += s[i] == '\\' ? 2 : 1;
        } else if (c == '"' || c == '\'') {
            i = skip_literal(s, n, i);
        } else if (c == '{') {
            depth++, i++;
        } else if (c == '}') {
            depth -= depth > 0, i++;
        } else if (ident_start(c) && depth == 0) {
            // name ( ... ) { : a definition
            int b = i;
            while (i < n && ident_char(s[i])) i++;
            int len = i - b, j = skip_blank(s, n, i);
            if (j < n && s[j] == '(') {
                int parens = 0;
                for (; j < n; j++) {
                    if (s[j] == '"' || s[j] == '\'') j = skip_literal(s, n, j) - 1;
                    else if (s[j] == '(') parens++;
                    else if (s[j] == ')' && --parens == 0) break;
                }
                j = skip_blank(s, n, j + 1);
                if (j < n && s[j] == '{') {
                    found(s + b, len, ctx);
                    count++;
                }
            }
        } else if (ident_start(c)) {
            while (i < n && ident_char(s[i])) i++;
        } else {
            i++;
        }
        if (i > 0 && i <= n) line_start = s[i - 1] == '\n' || (line_start && (s[i - 1] == ' ' || s[i - 1] == '\t'));
    }
    return count;
}

namespace {

struct Collect {
    kx_word (*lookup)(const char* name, void* ctx);
    void* ctx;
    int count, used;
};

void collect(const char* name, int len, void* p) {
    Collect* c = (Collect*)p;
    if (c->count >= max_functions || c->used + len + 1 > pool_size) return;
    char* at = pool + c->used;
    memcpy(at, name, (size_t)len);
    at[len] = 0;
    kx_word start = c->lookup(at, c->ctx);
    if (!start || start == (kx_word)-1) return;
    c->used += len + 1;
    // by start: insertion keeps the table sorted
    int k = c->count++;
    while (k > 0 && names[k - 1].start > start) {
        names[k] = names[k - 1];
        k--;
    }
    names[k].start = start;
    names[k].name = at;
}

// The compiler's line table in the image (tcc/README.md): a count, then that
// many (address, line) pairs. Only a table wholly inside the image is taken.
void publish_lines(const char* path, void* image, int size, kx_word (*lookup)(const char* name, void* ctx),
                   void* ctx) {
    kx_built_code.source = nullptr;
    kx_built_code.line_count = 0;
    kx_built_code.lines = nullptr;
    const kx_word at = lookup("__kx_lines", ctx), from = (kx_word)image, to = from + (kx_word)size;
    if (!at || at == (kx_word)-1 || at % sizeof(kx_word) || at < from || to - at < sizeof(kx_word)) return;
    const kx_word* table = (const kx_word*)at;
    const kx_word count = table[0];
    if (!count || count > (to - at - sizeof(kx_word)) / sizeof(kx_code_line)) return;
    const char* slash = strrchr(path, '/');
    kx_built_code.source = slash ? slash + 1 : path;
    kx_built_code.lines = (const kx_code_line*)(table + 1);
    kx_built_code.line_count = count;
}

}  // namespace

void script_code_publish(const char* path, void* image, int size, const char* source, int source_len,
                         kx_word (*lookup)(const char* name, void* ctx), void* ctx) {
    kx_built_code.size = 0;
    Collect c = {lookup, ctx, 0, 0};
    if (source) script_function_names(source, source_len, collect, &c);
    snprintf(owner, sizeof owner, "%s%s", owner_prefix, path);
    kx_built_code.owner = owner;
    // the source's name lives on in owner, past its prefix
    publish_lines(owner + sizeof owner_prefix - 1, image, size, lookup, ctx);
    kx_built_code.names = names;
    kx_built_code.count = (kx_word)c.count;
    kx_built_code.start = (kx_word)image;
    kx_built_code.size = (kx_word)size;
}

void script_code_forget(void) { kx_built_code.size = 0; }
