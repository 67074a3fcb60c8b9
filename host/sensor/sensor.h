// The image sensor inside kxhost: the sensor model driven once per frame and on ISO
// changes, and the firmware's breakpoint facility over its three register-write
// routines (framework/ops/sensor.h is the plug-ins' side).
//
// Each frame (frame hook, before CBR_VSYNC and before the raw live view renders the
// frame) and whenever PROP_ISO changes, the driver "runs" the routines at
// 0x11644 (ADTG, once per context word), 0x119CC (CMOS) and 0x11AB8 (16-bit CMOS):
// every watchpoint on the address is called with a context whose word 7 and word 8
// hold what the routine got (ADTG: context word, list pointer; CMOS: list pointer
// in word 7), and only then does the routine apply its list, so a handler that
// rewrites the list changes what is written. The CMOS values written set the gain
// of the raw live view, which is kept on while any routine is watched.
#pragma once

#include <vector>

#include <cstdint>

#include "framework/ops/sensor.h"
#include "host/sensor/sensor_model.h"

namespace kxh::sensor {

// Runs one set of writes through the routines now (the driver uses it; tests too).
void run(const WriteSet& w);
// A copy of the model as the last run left it.
Model model();
// Routine runs since boot, by address order (ADTG runs count once per list).
uint64_t runs(uint32_t address);

namespace bkpt {
// Memory a register of a hit points at (the routine's list): a handler that
// runs on another processor gets a copy of it in its own memory, copied back.
struct Extent {
    int reg;
    void* data;
    size_t bytes;
};
// Calls the handlers watching address, in the order they were added.
void hit(uint32_t address, kx_gdb_context* ctx, std::vector<Extent> extents = {});
// Inside a handler: what the hit's registers point at.
const std::vector<Extent>& extents();
int count();
// Drops every watchpoint and the set-up (boot, shutdown); returns how many were left.
int reset();
}  // namespace bkpt

}  // namespace kxh::sensor
