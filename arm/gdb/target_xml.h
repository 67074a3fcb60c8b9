// The target description gdb reads with qXfer:features:read: an ARMv5TE core,
// r0-r12, sp, lr, pc and cpsr, numbered 0 to 16 in the order of target.h.
#pragma once

#include <string>

namespace kx::gdb {

const std::string& target_xml();

}  // namespace kx::gdb
