// The compiler helpers the host lists in the symbol file for C scripts.
#pragma once

namespace kxh::symbols {

struct Helper {
    const char* name;
    void* address;
};

const Helper* compiler_helpers(int* count);

}  // namespace kxh::symbols
