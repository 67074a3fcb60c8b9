// libFuzzer target over the compiled-file path of exec: the bytes are written
// to a file and run with exec(load(file), {}) under a try, in a fresh state
// for every input. A unit that fails the compiled-file check must be refused;
// one that passes must run (or raise) without a sanitizer report. Units with
// a branch or handler that points backwards are only checked, not run: sound
// code may loop for ever, and an endless loop is no finding here.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "interpreter/compiler/compiler.h"
#include "interpreter/library/library.h"

namespace {

std::string guard;  // compiled once: def run(p) -> exec(load(p), {}) under try
std::string path;

bool loops(const uint8_t* data, size_t size) {
    for (size_t w = 0; w + 4 <= size; w += 4) {
        int op = data[w];
        if ((op == SN_OP_JUMP || op == SN_OP_SETJMP) && (int16_t)(data[w + 2] << 8 | data[w + 3]) <= 0 &&
            !(op == SN_OP_SETJMP && data[w + 2] == 0 && data[w + 3] == 0))
            return true;
    }
    return false;
}

void setup() {
    char a0[] = "exec_fuzz";
    char* argv[] = {a0};
    sn_vm* tp = sn_init(1, argv);
    if (!tp) abort();
    const char* src =
        "def run(p):\n"
        "    try:\n"
        "        exec(load(p), {})\n"
        "        return 1\n"
        "    except:\n"
        "        return 0\n"
        "return run\n";
    sn_obj code = sn_compile(tp, sn_string(src), sn_string("exec_fuzz.py"));
    guard.assign(code.string.val, (size_t)code.string.len);
    sn_deinit(tp);
    path = "/tmp/exec_fuzz-" + std::to_string(getpid()) + ".snc";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (guard.empty()) setup();
    int sound = sn_code_verify(data, (long)size);
    if (sound && loops(data, size)) return 0;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) abort();
    if (size) fwrite(data, 1, size, f);
    fclose(f);

    sn_vm* tp = _sn_init();
    if (!tp) abort();
    sn_builtins(tp);
    // mutated code must not run host commands or write files
    sn_set(tp, tp->builtins, sn_string("system"), sn_None);
    sn_set(tp, tp->builtins, sn_string("save"), sn_None);
    sn_obj g = sn_dict(tp);
    sn_set(tp, tp->root, sn_None, g);
    sn_obj run = sn_exec(tp, sn_string_copy(tp, guard.data(), (int32_t)guard.size()), g);
    sn_set(tp, g, sn_string("run"), run);
    sn_obj r = sn_call(tp, run, sn_params_v(tp, 1, sn_string_copy(tp, path.c_str(), (int32_t)path.size())));
    // refused units never run
    if (!sound && !(r.type == SN_NUMBER && r.number.val == 0)) abort();
    sn_deinit(tp);
    return 0;
}
