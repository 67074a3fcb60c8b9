#include "host/cpu/cp15.h"

#include <map>
#include <mutex>
#include <tuple>

#include "framework/cpu.h"

namespace kxh::cpu {
namespace {

using Key = std::tuple<unsigned, unsigned, unsigned, unsigned>;  // crn, op1, crm, op2
Key key(unsigned crn, unsigned op1, unsigned crm, unsigned op2) { return {crn, op1, crm, op2}; }

constexpr uint32_t kIdCode = 0x41059461;      // ARM946E-S, revision 1
constexpr uint32_t kCacheType = 0x0F112112;   // separate 8 KB 4-way caches, 32-byte lines
constexpr uint32_t kTcmSize = 0x000C00C0;     // 4 KB data and instruction TCM
// MPU on, D cache, I cache, DTCM and ITCM enabled; bits 3-6 read as one.
constexpr uint32_t kControl = 0x0005107D;

struct Model {
    std::mutex lock;
    std::map<Key, uint32_t> regs;  // readable registers and their values
    bool irq_masked = false;

    void power_on() {
        regs.clear();
        regs[key(0, 0, 0, 0)] = kIdCode;
        regs[key(0, 0, 0, 1)] = kCacheType;
        regs[key(0, 0, 0, 2)] = kTcmSize;
        // Reserved identification numbers read as the ID code.
        for (unsigned op2 = 3; op2 < 8; op2++)
            regs[key(0, 0, 0, op2)] = kIdCode;
        regs[key(1, 0, 0, 0)] = kControl;
        regs[key(2, 0, 0, 0)] = 0x00000046;  // data cacheable: RAM regions
        regs[key(2, 0, 0, 1)] = 0x00000046;  // instruction cacheable
        regs[key(3, 0, 0, 0)] = 0x00000006;  // write buffer: RAM regions
        regs[key(5, 0, 0, 0)] = 0x0000FFFF;  // access permissions, full access
        regs[key(5, 0, 0, 1)] = 0x0000FFFF;
        regs[key(5, 0, 0, 2)] = 0x33333333;  // extended access permissions
        regs[key(5, 0, 0, 3)] = 0x33333333;
        // Regions: base | size code << 1 | enable.
        const uint32_t region[8] = {0x0000003F,   // background, 4 GB
                                    0x00000031,   // RAM, 32 MB
                                    0x40000031,   // its uncached alias
                                    0xC0000039,   // I/O, 512 MB
                                    0xF8000031,   // ROM, 32 MB
                                    0, 0, 0};
        for (unsigned n = 0; n < 8; n++)
            regs[key(6, 0, n, 0)] = region[n];
        regs[key(9, 0, 0, 0)] = 0;           // data cache lockdown
        regs[key(9, 0, 0, 1)] = 0;           // instruction cache lockdown
        regs[key(9, 0, 1, 0)] = 0x40000006;  // DTCM region: 4 KB at the alias base
        regs[key(9, 0, 1, 1)] = 0x00000006;  // ITCM region: 4 KB at 0
        regs[key(13, 0, 0, 1)] = 0;          // trace process id
        irq_masked = false;
    }

    Model() { power_on(); }
};

Model& model() {
    static Model m;
    return m;
}

// Registers that only read: identification.
bool read_only(const CoprocOp& op) { return op.crn == 0; }

}  // namespace

CoprocOp decode(uint32_t word) {
    return {(word >> 8) & 15u, (word >> 21) & 7u, (word >> 16) & 15u, word & 15u, (word >> 5) & 7u};
}

uint32_t coproc_read(uint32_t word) {
    CoprocOp op = decode(word);
    if (op.cp != 15)
        return 0;
    Model& m = model();
    std::lock_guard<std::mutex> g(m.lock);
    auto it = m.regs.find(key(op.crn, op.op1, op.crm, op.op2));
    return it == m.regs.end() ? 0 : it->second;
}

void coproc_write(uint32_t word, uint32_t value) {
    CoprocOp op = decode(word);
    if (op.cp != 15 || read_only(op))
        return;
    Model& m = model();
    std::lock_guard<std::mutex> g(m.lock);
    auto it = m.regs.find(key(op.crn, op.op1, op.crm, op.op2));
    if (it != m.regs.end())
        it->second = value;
}

void reset() {
    Model& m = model();
    std::lock_guard<std::mutex> g(m.lock);
    m.power_on();
}

bool irqs_masked() {
    Model& m = model();
    std::lock_guard<std::mutex> g(m.lock);
    return m.irq_masked;
}

}  // namespace kxh::cpu

// The cpu interface as the modules see it.
extern "C" {
void cpu_clean_dcache(void) {}  // the desktop has no cache to clean
void cpu_flush_icache(void) {}

kx_word cpu_irq_disable(void) {
    auto& m = kxh::cpu::model();
    std::lock_guard<std::mutex> g(m.lock);
    kx_word was = m.irq_masked ? 1 : 0;
    m.irq_masked = true;
    return was;
}

void cpu_irq_restore(kx_word state) {
    auto& m = kxh::cpu::model();
    std::lock_guard<std::mutex> g(m.lock);
    m.irq_masked = state != 0;
}

uint32_t cpu_coproc_read(uint32_t mrc_word) { return kxh::cpu::coproc_read(mrc_word); }
void cpu_coproc_write(uint32_t mcr_word, uint32_t value) { kxh::cpu::coproc_write(mcr_word, value); }
}
