// The ARM946E-S system coprocessor (CP15) as both stand-ins answer it: kxhost's
// cpu facility and the emulated ARM946E-S. Its registers start as the camera's firmware
// leaves them after boot: 8 KB instruction and data caches, 4 KB tightly coupled
// memories, the protection unit on with a background region, RAM, its uncached
// alias, I/O and ROM regions.
//
// A transfer to a register the core does not have (any opcode 1 but 0, a CRn or
// CRm it does not decode, a read of a write-only cache operation) is Undefined:
// the processor takes the undefined instruction exception, which the camera's
// firmware answers by reading 0.
#pragma once

#include <cstdint>

namespace kx::cp15 {

// Fields of a coprocessor transfer (MRC/MCR) word.
struct Op {
    unsigned cond, cp, op1, crn, crm, op2, rd;
    bool read;  // MRC
};
Op decode(uint32_t word);
// True for an MRC or MCR word naming coprocessor 15 (any condition but the
// unconditional space, where the encoding means something else).
bool is_transfer(uint32_t word);

enum class Access { Done, Undefined };

constexpr uint32_t kIdCode = 0x41059461;     // ARM946E-S, revision 1
constexpr uint32_t kCacheType = 0x0F112112;  // separate 8 KB 4-way caches, 32-byte lines
constexpr uint32_t kTcmSize = 0x000C00C0;    // 4 KB data and instruction TCM
// Protection unit, D cache, I cache, DTCM and ITCM on; bits 3-6 read as one.
constexpr uint32_t kControl = 0x0005107D;
constexpr uint32_t kControlProtection = 1u << 0;

struct Model {
    uint32_t control;
    uint32_t dcacheable, icacheable, write_buffer;
    uint32_t data_ap, insn_ap;  // extended access permissions, 4 bits a region
    uint32_t region[8];         // base | size code << 1 | enable
    uint32_t dcache_lockdown, icache_lockdown;
    uint32_t dtcm_region, itcm_region;
    uint32_t trace_pid;

    Model() { reset(); }
    void reset();  // as the camera's firmware leaves it

    Access read(const Op& op, uint32_t* value) const;
    Access write(const Op& op, uint32_t value);

    bool protection_enabled() const { return control & kControlProtection; }
};

}  // namespace kx::cp15
