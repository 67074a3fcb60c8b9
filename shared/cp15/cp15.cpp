#include "shared/cp15/cp15.h"

namespace kx::cp15 {

Op decode(uint32_t w) {
    return {w >> 28,          (w >> 8) & 15u, (w >> 21) & 7u, (w >> 16) & 15u, w & 15u,
            (w >> 5) & 7u,    (w >> 12) & 15u, ((w >> 20) & 1u) != 0};
}

bool is_transfer(uint32_t w) { return (w >> 28) != 0xF && (w & 0x0F000F10u) == 0x0E000F10u; }

void Model::reset() {
    control = kControl;
    dcacheable = icacheable = 0x46;  // bits of regions 1, 2 and 6
    write_buffer = 0x06;
    data_ap = insn_ap = 0x33333333;  // full access everywhere
    const uint32_t regions[8] = {0x0000003F,   // background, 4 GB
                                 0x00000031,   // RAM, 32 MB
                                 0x40000031,   // its uncached alias
                                 0xC0000039,   // I/O, 512 MB
                                 0xF8000031,   // ROM, 32 MB
                                 0, 0, 0};
    for (int n = 0; n < 8; n++)
        region[n] = regions[n];
    dcache_lockdown = icache_lockdown = 0;
    dtcm_region = 0x40000006;  // 4 KB at the alias base
    itcm_region = 0x00000006;  // 4 KB at 0
    trace_pid = 0;
}

namespace {

// The standard access permission registers are a view of the extended ones:
// 2 bits a region, the low bits of each 4-bit field.
uint32_t standard_ap(uint32_t ext) {
    uint32_t v = 0;
    for (int n = 0; n < 8; n++)
        v |= ((ext >> (4 * n)) & 3u) << (2 * n);
    return v;
}
uint32_t extended_ap(uint32_t std) {
    uint32_t v = 0;
    for (int n = 0; n < 8; n++)
        v |= ((std >> (2 * n)) & 3u) << (4 * n);
    return v;
}

// Write-only cache and write buffer operations (c7): accepted, nothing to keep.
bool cache_operation(unsigned crm, unsigned op2) {
    switch (crm) {
    case 0: return op2 == 4;                // wait for interrupt
    case 5: case 6: return op2 <= 1;        // flush I / D cache, all or one entry
    case 10: return op2 == 1 || op2 == 2 || op2 == 4;  // clean D entry, drain write buffer
    case 13: return op2 == 1;               // prefetch I cache line
    case 14: return op2 == 1 || op2 == 2;   // clean and flush D entry
    default: return false;
    }
}

constexpr uint32_t kControlWritable = 0x000FF085;
constexpr uint32_t kControlOnes = 0x00000078;
constexpr uint32_t kRegionBits = 0xFFFFF03F;
constexpr uint32_t kTcmBits = 0xFFFFF03E;

}  // namespace

Access Model::read(const Op& op, uint32_t* value) const {
    *value = 0;
    if (op.cp != 15 || op.op1 != 0)
        return Access::Undefined;
    unsigned crm = op.crm, op2 = op.op2;
    switch (op.crn) {
    case 0:
        if (crm != 0)
            return Access::Undefined;
        // Reserved identification numbers read as the ID code.
        *value = op2 == 1 ? kCacheType : op2 == 2 ? kTcmSize : kIdCode;
        return Access::Done;
    case 1:
        if (crm || op2)
            return Access::Undefined;
        *value = control;
        return Access::Done;
    case 2:
        if (crm || op2 > 1)
            return Access::Undefined;
        *value = op2 ? icacheable : dcacheable;
        return Access::Done;
    case 3:
        if (crm || op2)
            return Access::Undefined;
        *value = write_buffer;
        return Access::Done;
    case 5:
        if (crm || op2 > 3)
            return Access::Undefined;
        *value = op2 == 0 ? standard_ap(data_ap) : op2 == 1 ? standard_ap(insn_ap) : op2 == 2 ? data_ap : insn_ap;
        return Access::Done;
    case 6:
        if (crm > 7 || op2)
            return Access::Undefined;
        *value = region[crm];
        return Access::Done;
    case 9:
        if (crm > 1 || op2 > 1)
            return Access::Undefined;
        *value = crm == 0 ? (op2 ? icache_lockdown : dcache_lockdown) : (op2 ? itcm_region : dtcm_region);
        return Access::Done;
    case 13:
        if (crm || op2 != 1)
            return Access::Undefined;
        *value = trace_pid;
        return Access::Done;
    default: return Access::Undefined;  // c7 reads, c4, c8, c10-c12, c14, c15
    }
}

Access Model::write(const Op& op, uint32_t v) {
    if (op.cp != 15 || op.op1 != 0)
        return Access::Undefined;
    unsigned crm = op.crm, op2 = op.op2;
    switch (op.crn) {
    case 0:
        // Identification registers only read; the write is ignored.
        return crm == 0 ? Access::Done : Access::Undefined;
    case 1:
        if (crm || op2)
            return Access::Undefined;
        control = (v & kControlWritable) | kControlOnes;
        return Access::Done;
    case 2:
        if (crm || op2 > 1)
            return Access::Undefined;
        (op2 ? icacheable : dcacheable) = v & 0xFF;
        return Access::Done;
    case 3:
        if (crm || op2)
            return Access::Undefined;
        write_buffer = v & 0xFF;
        return Access::Done;
    case 5:
        if (crm || op2 > 3)
            return Access::Undefined;
        if (op2 == 0)
            data_ap = extended_ap(v);
        else if (op2 == 1)
            insn_ap = extended_ap(v);
        else
            (op2 == 2 ? data_ap : insn_ap) = v;
        return Access::Done;
    case 6:
        if (crm > 7 || op2)
            return Access::Undefined;
        region[crm] = v & kRegionBits;
        return Access::Done;
    case 7: return cache_operation(crm, op2) ? Access::Done : Access::Undefined;
    case 9:
        if (crm > 1 || op2 > 1)
            return Access::Undefined;
        if (crm == 0)
            (op2 ? icache_lockdown : dcache_lockdown) = v;
        else
            (op2 ? itcm_region : dtcm_region) = v & kTcmBits;
        return Access::Done;
    case 13:
        if (crm || op2 != 1)
            return Access::Undefined;
        trace_pid = v;
        return Access::Done;
    default: return Access::Undefined;
    }
}

}  // namespace kx::cp15
