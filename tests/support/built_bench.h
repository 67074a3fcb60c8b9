// The ARM bench on the firmware and export lists this build made, its console
// kept to the test. A test target including this defines KX_ARM_TARGET_DIR and
// KX_EXPORTS_DIR.
#pragma once

#include "arm/emulator/bench.h"

namespace kxtest {

inline kxb::Options built_bench_options() {
    kxb::Options o;
    o.firmware = KX_ARM_TARGET_DIR "/firmware/kxfirm.elf";
    o.exports_dir = KX_EXPORTS_DIR;
    o.echo_console = false;
    return o;
}

}  // namespace kxtest
