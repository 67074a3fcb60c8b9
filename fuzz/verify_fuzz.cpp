// libFuzzer target over the loader check of compiled module files: any bytes
// are either refused or sound enough to be listed instruction by instruction
// (the listing walks operands, inline data and DEF bodies like the engine).
#include <stdint.h>
#include <stdlib.h>

#include "interpreter/compiler/compiler.h"

namespace {
sn_vm* tp;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!sn_code_verify(data, (long)size)) return 0;
    if (!tp) {
        tp = _sn_init();
        if (!tp) abort();
    }
    sn_listing_str(tp, sn_string_n((const char*)data, (int32_t)size));
    return 0;
}
