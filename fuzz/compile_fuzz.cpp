// libFuzzer target over the compile pipeline: any text goes through the
// self-hosted compiler (tokenize, parse, encode) on the interpreter. A compile
// error is an answer, not a failure; whatever the compiler returns must pass
// the loader check.
#include <stdint.h>
#include <stdlib.h>

#include "interpreter/compiler/compiler.h"

namespace {

sn_vm* tp;
sn_obj wrapper;

// Compile errors are caught in bytecode, so the engine never ends the process.
const char* const WRAPPER =
    "def _c(s):\n"
    "    try:\n"
    "        return compile(s, 'fuzz.py')\n"
    "    except:\n"
    "        return None\n";

void setup() {
    char a0[] = "compile_fuzz";
    char* argv[] = {a0};
    tp = sn_init(1, argv);
    if (!tp) abort();
    sn_obj g = sn_dict(tp);
    sn_set(tp, tp->modules, sn_string("_fuzz"), g);
    sn_exec(tp, sn_compile(tp, sn_string(WRAPPER), sn_string("<fuzz>")), g);
    wrapper = sn_get(tp, g, sn_string("_c"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!tp) setup();
    if (size > 4096) return 0;
    sn_obj src = sn_string_copy(tp, (const char*)data, (int32_t)size);
    sn_obj code = sn_call(tp, wrapper, sn_params_v(tp, 1, src));
    if (code.type == SN_STRING &&
        !sn_code_verify((const unsigned char*)code.string.val, code.string.len))
        abort();  // the compiler produced a unit its own loader refuses
    return 0;
}
