// The card's modules on the ARM processor: the camera build of each one (an ARM
// module on the card, or the build's ARM module of the same file name for a
// desktop one), linked by the engine with the checker's record reader, its
// saved settings applied, init, callbacks and property handlers registered with
// the same facilities a desktop module's are.
#pragma once

#include <string>

#include "host/loader/loader.h"

namespace kxh::arm946 {
const loader::Runner& modules_runner();
// The camera build of a module file: the file itself when it is an ARM module,
// else the build's ARM module of the same file name; false with the reason.
bool camera_build_of(const std::string& host_path, std::string* path, std::string* error);
}  // namespace kxh::arm946
