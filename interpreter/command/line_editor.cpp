/*
 * Reads prompt lines and keeps their history through a library that is opened at run time. Loading
 * fills one shared table of function pointers; until that succeeds, lines come from getline and
 * the history calls do nothing. History calls therefore only count after a successful load.
 */
#include "interpreter/command/line_editor.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// The calls the prompt makes, by the editor's readline-compatible names.
struct Editor {
    char* (*readline)(const char*);
    int (*add_history)(const char*);
    void (*using_history)(void);
    int (*read_history)(const char*);
    int (*write_history)(const char*);
};

Editor editor;
bool loaded = false;

// Looks up one symbol as the type of *out. The caller's chain stops at the first failure, so *why
// names the first missing function.
template <class F>
bool bind(void* lib, const char* name, F* out, std::string* why) {
    *out = reinterpret_cast<F>(dlsym(lib, name));
    if (!*out) *why = std::string("no ") + name + " in the line editor";
    return *out != nullptr;
}

}  // namespace

bool line_editor_load(std::string* why) {
    if (loaded) return true;
    // The runtime library's name first, then the one the build linked against.
    void* lib = dlopen("libedit.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!lib) lib = dlopen(KX_EDITLINE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char* e = dlerror();
        *why = e ? e : "libedit not found";
        return false;
    }
    // Collected in a local copy first, so a library that lacks a function leaves the shared table
    // untouched.
    Editor e{};
    if (!bind(lib, "readline", &e.readline, why) || !bind(lib, "add_history", &e.add_history, why) ||
        !bind(lib, "using_history", &e.using_history, why) || !bind(lib, "read_history", &e.read_history, why) ||
        !bind(lib, "write_history", &e.write_history, why)) {
        dlclose(lib);
        return false;
    }
    editor = e;
    loaded = true;
    // Sets up the history and must run before entries are read or added.
    editor.using_history();
    return true;
}

char* line_editor_read(const char* prompt) {
    if (loaded) return editor.readline(prompt);
    fputs(prompt, stdout);
    fflush(stdout);
    size_t cap = 0;
    char* line = nullptr;
    ssize_t n = getline(&line, &cap, stdin);
    if (n < 0) {
        // getline may have allocated the buffer even when it fails.
        free(line);
        clearerr(stdin);  // an interrupted read is no end: the next one reads on
        return nullptr;
    }
    if (n > 0 && line[n - 1] == '\n') line[n - 1] = 0;
    return line;
}

void line_editor_remember(const char* line) {
    if (loaded) editor.add_history(line);
}

void line_editor_read_history(const char* path) {
    if (loaded) editor.read_history(path);
}

void line_editor_write_history(const char* path) {
    if (loaded) editor.write_history(path);
}
