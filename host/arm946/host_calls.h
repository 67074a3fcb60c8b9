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

// Claims the traps of every operation served here (the rest stay the engine's).
void claim_host_calls(kxb::Bench& b);
// The adaptor of a claimed trap (one that says it is not modelled for an unknown one).
HostFn host_call_at(uint32_t trap);
// The adaptor of msleep (after it the calling task has slept).
HostFn sleep_call();

}  // namespace kxh::arm946
