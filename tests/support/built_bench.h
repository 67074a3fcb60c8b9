// The emulated ARM946E-S on the firmware and export lists this build made, and
// a small stand-in for the host a test needs when the guest code it calls
// reaches a host operation: the console text the firmware writes is kept,
// the operations the test names answer what it says, every other one answers 0
// and is counted. A test target including this defines KX_ARM_TARGET_DIR and
// KX_EXPORTS_DIR.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unicorn/unicorn.h>

#include "arm/emulator/bench.h"

namespace kxtest {

inline kxb::Options built_bench_options() {
    kxb::Options o;
    o.firmware = KX_ARM_TARGET_DIR "/firmware/kxfirm.elf";
    o.exports_dir = KX_EXPORTS_DIR;
    return o;
}

struct TestHost {
    struct Text {
        uint32_t font = 0;
        int x = 0, y = 0;
        std::string text;
    };
    std::string console;                                     // what the firmware wrote (printf, puts)
    std::vector<Text> texts;                                 // what it drew (bmp_printf)
    std::map<std::string, int> calls;                        // host operations by name, how often
    std::map<std::string, std::function<uint32_t()>> answers;  // by name: what it returns

    void serve(kxb::Bench& b) {
        b.serve_host_calls([this, &b](uint32_t trap, const std::string& name) {
            calls[name]++;
            if (trap == KXB_TRAP(KXB_T_WRITE))
                for (uint32_t i = 0, at = b.arg(0); i < b.arg(1) && i < (1u << 20); i++)
                    console += char(b.rd32((at + i) & ~3u) >> (8 * ((at + i) & 3)));
            if (trap == KXB_TRAP(KXB_T_TEXT))
                texts.push_back({b.arg(0), int(b.arg(1)), int(b.arg(2)), b.cstr(b.arg(3))});
            auto it = answers.find(name);
            b.ret(it != answers.end() ? it->second() : 0);
            return true;
        });
    }
};

// Boots the processor; null with the test failed when it does not boot.
inline std::unique_ptr<kxb::Bench> boot_bench(kxb::Options o = built_bench_options()) {
    auto b = std::make_unique<kxb::Bench>(o);
    std::string error;
    if (!b->boot(&error)) {
        ADD_FAILURE() << error;
        return nullptr;
    }
    return b;
}

}  // namespace kxtest
