// snakelet: the interpreter as a desktop command.
//
//   snakelet FILE.py [ARGS]       compile and run FILE as "__main__"
//   snakelet FILE.snc [ARGS]      run a compiled module file (checked first)
//   snakelet -c CODE [ARGS]       run CODE as "__main__"
//   snakelet - [ARGS]             run the program read from standard input
//   snakelet --compile SRC DEST   write the compiled module file of SRC
//   snakelet --list FILE          print the bytecode listing of a source or .snc
//   snakelet                      the prompt on a terminal; otherwise as "-"
//
// An uncaught error prints its traceback and ends the process with status 255
// (the engine's exit(-1)); a file that cannot be read or written ends it with
// status 1, a usage error with status 2. Tracebacks and compile errors go to
// standard error, the program's output alone to standard output.
// SNAKELET_TRACEBACK=all keeps the compiler's own frames in tracebacks.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "interpreter/camera/camera.h"
#include "interpreter/command/line_editor.h"
#include "interpreter/compiler/compiler.h"

namespace {

const char* const VERSION = "snakelet 1.2+SVN";

void usage(FILE* out) {
    fprintf(out,
            "usage: snakelet [FILE.py | FILE.snc] [ARGS...]\n"
            "       snakelet -c CODE [ARGS...]\n"
            "       snakelet - [ARGS...]\n"
            "       snakelet --compile SRC DEST\n"
            "       snakelet --list FILE\n"
            "       snakelet --help | --version\n"
            "\n"
            "With a file, runs it as the module \"__main__\"; ARGV holds the file and\n"
            "ARGS. A .snc file is a compiled module file; it is checked before it\n"
            "runs. -c runs CODE (ARGV[0] is \"-c\"); - runs the program read from\n"
            "standard input (ARGV[0] is \"-\"), as does no file when standard input\n"
            "is not a terminal. Imports look for NAME.py and NAME.snc beside the main\n"
            "script first, then in the current folder.\n"
            "\n"
            "Without a file on a terminal: the prompt. Each statement runs in one\n"
            "module; the value of an expression is printed (None prints nothing); a\n"
            "line that ends with \":\" opens a block, continued until an empty line.\n"
            "Line editing and history (Up and Down; kept in ~/.snakelet_history).\n"
            "An error is reported and the prompt goes on; Ctrl-C interrupts running\n"
            "code with a KeyboardInterrupt traceback, or drops the line being typed;\n"
            "Ctrl-D leaves.\n"
            "\n"
            "Tracebacks and compile errors go to standard error; SNAKELET_TRACEBACK=all\n"
            "keeps the compiler's own frames in them.\n"
            "\n"
            "Exit status: 0 on success, 1 when a file cannot be read or written, 2 for a\n"
            "usage error, 255 after an uncaught error or a compile error.\n");
}

bool ends_with(const char* s, const char* tail) {
    size_t n = strlen(s), m = strlen(tail);
    return n >= m && strcmp(s + n - m, tail) == 0;
}

bool readable(const char* path) {
    struct stat st;
    FILE* f = stat(path, &st) == 0 && S_ISREG(st.st_mode) ? fopen(path, "rb") : nullptr;
    if (!f) {
        fprintf(stderr, "snakelet: cannot read %s\n", path);
        return false;
    }
    fclose(f);
    return true;
}

// While the engine reports an error, standard output is standard error: what the
// program printed before is flushed first, so both keep their order on a terminal.
int saved_stdout = -1;
void error_output(int begin) {
    fflush(stdout);
    if (begin && saved_stdout < 0) {
        fflush(stderr);
        saved_stdout = dup(1);
        if (saved_stdout >= 0) dup2(2, 1);
    } else if (!begin && saved_stdout >= 0) {
        dup2(saved_stdout, 1);
        close(saved_stdout);
        saved_stdout = -1;
    }
}

sn_vm* start(int argc, char** argv) {
    sn_error_output = error_output;
    const char* tb = getenv("SNAKELET_TRACEBACK");
    sn_traceback_all = tb && strcmp(tb, "all") == 0;
    sn_vm* tp = sn_init(argc, argv);
    if (!tp) {
        fprintf(stderr, "snakelet: out of memory\n");
        _exit(1);
    }
    sn_camera_install(tp);  // over the simulation (interpreter/camera/simulation.cpp)
    return tp;
}

sn_obj load(sn_vm* tp, const char* path) {
    sn_obj f = sn_get(tp, tp->builtins, sn_string("load"));
    return sn_call(tp, f, sn_params_v(tp, 1, sn_string(path)));
}

// The command's helpers (helpers.py), compiled at build time.
extern "C" const unsigned char sn_command_helpers[];
extern "C" const int sn_command_helpers_len;

sn_obj helpers(sn_vm* tp) {
    return sn_import(tp, nullptr, "_snakelet", sn_command_helpers, sn_command_helpers_len);
}

void print_exception(sn_vm* tp) {
    error_output(1);
    sn_print_value(tp, tp->exception);
    if (tp->exception.type != SN_STRING || tp->exception.string.len == 0 ||
        tp->exception.string.val[tp->exception.string.len - 1] != '\n')
        putchar('\n');
    error_output(0);
}

// The command's status once a program's driver returned r (0 when it ran
// through); an error is printed first. The state is freed either way.
int finish(sn_vm* tp, sn_obj r) {
    int status = 0;
    if (r.type != SN_NUMBER || r.number.val != 0) {
        print_exception(tp);
        status = 255;
    }
    sn_deinit(tp);
    return status;
}

// The compiled code of the source file at path; a compile error prints its
// message alone, as running the file does, and ends the command with 255.
sn_obj compiled(sn_vm* tp, const char* path) {
    sn_obj code = sn_call(tp, sn_get(tp, helpers(tp), sn_string("_compile_file")),
                          sn_params_v(tp, 1, sn_string(path)));
    if (code.type != SN_STRING) {
        print_exception(tp);
        sn_deinit(tp);
        exit(255);
    }
    return code;
}

// The code of FILE: compiled from source, or read and checked when it is a
// compiled module file.
sn_obj code_of(sn_vm* tp, const char* path) {
    if (!ends_with(path, ".snc")) return compiled(tp, path);
    sn_obj text = load(tp, path);
    sn_verify(tp, text, sn_string(path));
    return text;
}

int run_file(int argc, char** argv) {
    const char* path = argv[1];
    if (!readable(path)) return 1;
    sn_vm* tp = start(argc, argv);
    if (ends_with(path, ".snc")) {
        _sn_import(tp, sn_string(path), sn_string("__main__"), sn_None);
        return finish(tp, sn_number(0));
    }
    return finish(tp, sn_call(tp, sn_get(tp, helpers(tp), sn_string("_main")),
                              sn_params_v(tp, 1, sn_string(path))));
}

// Runs the program text src as "__main__" (-c, standard input); ARGV is
// [what, ARGS...].
int run_source(int argc, char** argv, int first, const char* what, const std::string& src,
               const char* fname) {
    std::vector<char*> args{argv[0], const_cast<char*>(what)};
    for (int i = first; i < argc; i++) args.push_back(argv[i]);
    sn_vm* tp = start((int)args.size(), args.data());
    sn_obj text = sn_string_copy(tp, src.data(), (int32_t)src.size());
    sn_set(tp, tp->root, sn_None, text);
    return finish(tp, sn_call(tp, sn_get(tp, helpers(tp), sn_string("_main_source")),
                              sn_params_v(tp, 2, text, sn_string(fname))));
}

std::string read_all(FILE* in) {
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, in)) > 0) s.append(buf, n);
    return s;
}

int compile_file(int argc, char** argv) {
    if (argc != 4) {
        usage(stderr);
        return 2;
    }
    if (!readable(argv[2])) return 1;
    char* args[] = {argv[0], argv[2], argv[3]};
    sn_vm* tp = start(3, args);
    // compiled first, so a compile error leaves DEST untouched
    sn_obj code = compiled(tp, argv[2]);
    const char* dest = argv[3];
    struct stat st, src_st;
    if (stat(dest, &st) == 0 && stat(argv[2], &src_st) == 0 && st.st_dev == src_st.st_dev &&
        st.st_ino == src_st.st_ino) {
        sn_deinit(tp);
        fprintf(stderr, "snakelet: cannot write %s: it is the source file\n", dest);
        return 1;
    }
    // Written beside DEST and renamed when complete: a kill or a full disk
    // leaves the old DEST (or none), never a part of the new one.
    std::string tmp = std::string(dest) + ".tmp";
    FILE* f = stat(dest, &st) == 0 && !S_ISREG(st.st_mode) ? nullptr : fopen(tmp.c_str(), "wb");
    bool ok = f && fwrite(code.string.val, 1, (size_t)code.string.len, f) == (size_t)code.string.len;
    if (f && fclose(f) != 0) ok = false;
    if (ok) ok = rename(tmp.c_str(), dest) == 0;
    sn_deinit(tp);
    if (!ok) {
        if (f) remove(tmp.c_str());
        fprintf(stderr, "snakelet: cannot write %s\n", dest);
        return 1;
    }
    return 0;
}

int list_file(int argc, char** argv) {
    if (argc != 3) {
        usage(stderr);
        return 2;
    }
    if (!readable(argv[2])) return 1;
    char* args[] = {argv[0], argv[2]};
    sn_vm* tp = start(2, args);
    sn_obj code = code_of(tp, argv[2]);
    sn_obj text = sn_listing_str(tp, code);
    fwrite(text.string.val, 1, (size_t)text.string.len, stdout);
    sn_deinit(tp);
    return 0;
}

bool blank(const char* s) {
    for (; *s; s++)
        if (*s != ' ' && *s != '\t' && *s != '\n' && *s != '\r') return false;
    return true;
}

bool opens_block(const char* s) {
    size_t n = strlen(s);
    while (n > 0 && (s[n - 1] == '\n' || s[n - 1] == '\r' || s[n - 1] == ' ' || s[n - 1] == '\t')) n--;
    return n > 0 && s[n - 1] == ':';
}

// One line from the terminal, with line editing: 1 a line, 0 at Ctrl-D, -1
// when Ctrl-C ended the line (the signal interrupts the editor's read). Every
// entered line that is not blank goes into the history.
int read_line(std::string& line, const char* prompt) {
    sn_interrupt = 0;
    char* l = line_editor_read(prompt);
    if (!l) return sn_interrupt ? -1 : 0;
    line = l;
    if (!blank(l)) line_editor_remember(l);
    free(l);
    return 1;
}

// Ctrl-C at the prompt drops what was typed, as python3 does, and the prompt goes on.
void typed_line_interrupted() {
    printf("\nKeyboardInterrupt\n");
    fflush(stdout);
}

void on_interrupt(int) { sn_interrupt = SN_INTERRUPT_SHOW; }

int interactive(int argc, char** argv) {
    sn_vm* tp = start(argc, argv);
    sn_obj g = sn_dict(tp);
    sn_set(tp, g, sn_string("__name__"), sn_string("__main__"));
    sn_set(tp, g, sn_string("__dict__"), g);
    sn_set(tp, tp->modules, sn_string("__main__"), g);
    sn_obj run = sn_get(tp, helpers(tp), sn_string("_run"));

    std::string history, why;
    if (!line_editor_load(&why))
        fprintf(stderr, "snakelet: no line editing or history: %s\n", why.c_str());
    else if (const char* home = getenv("HOME"))
        history = std::string(home) + "/.snakelet_history";
    if (!history.empty()) line_editor_read_history(history.c_str());
    // Ctrl-C while code runs raises KeyboardInterrupt in it; no SA_RESTART, so
    // nothing blocks the check for long.
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_interrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);

    printf("%s\n", VERSION);
    std::string line, block;
    for (;;) {
        int got = read_line(line, ">>> ");
        if (got == 0) break;
        if (got < 0) {
            typed_line_interrupted();
            continue;
        }
        if (blank(line.c_str())) continue;
        block = line + "\n";
        if (opens_block(line.c_str())) {
            // a block goes on until an empty line
            while ((got = read_line(line, "... ")) > 0 && !blank(line.c_str())) block += line + "\n";
            if (got < 0) {
                typed_line_interrupted();
                continue;
            }
        }
        sn_obj src = sn_string_copy(tp, block.data(), (int32_t)block.size());
        sn_interrupt = 0;  // a Ctrl-C at the prompt itself is not for this code
        sn_obj r = sn_call(tp, run, sn_params_v(tp, 2, src, g));
        sn_interrupt = 0;
        // caught: the error's value is the state's last exception; an
        // interrupt has printed its traceback already
        bool interrupted = tp->exception.type == SN_STRING && tp->exception.string.len == 17 &&
                           memcmp(tp->exception.string.val, "KeyboardInterrupt", 17) == 0;
        if ((r.type != SN_NUMBER || r.number.val != 0) && !interrupted) print_exception(tp);
        tp->exception = sn_None;
        fflush(stdout);
        if (!history.empty()) line_editor_write_history(history.c_str());
    }
    putchar('\n');
    sn_deinit(tp);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        if (isatty(0)) return interactive(argc, argv);
        return run_source(argc, argv, 1, "-", read_all(stdin), "<stdin>");
    }
    const char* a = argv[1];
    if (strcmp(a, "-c") == 0) {
        if (argc < 3) {
            usage(stderr);
            return 2;
        }
        return run_source(argc, argv, 3, "-c", argv[2], "<string>");
    }
    if (strcmp(a, "-") == 0) return run_source(argc, argv, 2, "-", read_all(stdin), "<stdin>");
    if (strcmp(a, "--help") == 0 || strcmp(a, "-h") == 0) {
        usage(stdout);
        return 0;
    }
    if (strcmp(a, "--version") == 0) {
        printf("%s\n", VERSION);
        return 0;
    }
    if (strcmp(a, "--compile") == 0) return compile_file(argc, argv);
    if (strcmp(a, "--list") == 0) return list_file(argc, argv);
    if (a[0] == '-' && a[1] != 0) {
        fprintf(stderr, "snakelet: unknown option %s\n", a);
        usage(stderr);
        return 2;
    }
    return run_file(argc, argv);
}
