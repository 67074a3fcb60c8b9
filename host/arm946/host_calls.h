// The host operations an ARM module calls, each an adaptor from the guest's
// calling convention (r0-r3, then the stack; 32-bit pointers into guest RAM)
// to the kxhost facility a desktop module's call reaches.
#pragma once

#include <cstdint>
#include <string>

#include "arm/emulator/bench.h"

namespace kxh::arm946 {

struct Args {
    uint32_t r[4] = {};
    uint32_t sp = 0;
    const std::string* name = nullptr;  // the operation's exported name
    uint32_t operator[](int i) const;   // argument i by the procedure call standard
};
// The result: r0, and r1 in the high word.
using HostFn = uint64_t (*)(const Args&);

// Binds the adaptors to the engine's trap addresses of the operations served here.
void bind_host_calls(const kxb::Bench& b);
// The adaptor of a host operation's trap (one that says it is not served for an unknown one).
HostFn host_call_at(uint32_t trap);
// The adaptor of msleep (after it the calling task has slept).
HostFn sleep_call();

}  // namespace kxh::arm946
