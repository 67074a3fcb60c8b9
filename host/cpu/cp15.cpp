/*
 * Serves coprocessor transfers and the interrupt mask from one process-wide Machine, whose mutex
 * covers both the register model and the mask flag. An instruction word is decoded before the lock
 * is taken, and the model is then read or written under it. The extern "C" functions reach the
 * same state for the modules.
 */
#include "host/cpu/cp15.h"

#include <mutex>

#include "framework/cpu.h"

namespace kxh::cpu {
namespace {

struct Machine {
    std::mutex lock;
    kx::cp15::Model cp15;
    bool irq_masked = false;
};

Machine& machine() {
    static Machine m;
    return m;
}

}  // namespace

uint32_t coproc_read(uint32_t word) {
    kx::cp15::Op op = kx::cp15::decode(word);
    Machine& m = machine();
    std::lock_guard<std::mutex> g(m.lock);
    uint32_t v = 0;
    m.cp15.read(op, &v);  // Undefined leaves 0
    return v;
}

void coproc_write(uint32_t word, uint32_t value) {
    kx::cp15::Op op = kx::cp15::decode(word);
    Machine& m = machine();
    std::lock_guard<std::mutex> g(m.lock);
    m.cp15.write(op, value);
}

void reset() {
    Machine& m = machine();
    std::lock_guard<std::mutex> g(m.lock);
    m.cp15.reset();
    m.irq_masked = false;
}

bool irqs_masked() {
    Machine& m = machine();
    std::lock_guard<std::mutex> g(m.lock);
    return m.irq_masked;
}

}  // namespace kxh::cpu

// The cpu interface as the modules see it.
extern "C" {
void cpu_clean_dcache(void) {}  // the desktop has no cache to clean
void cpu_flush_icache(void) {}

// Returns the earlier mask so that pairs can nest: the outer call gets 0 and the inner one 1, so
// the inner restore keeps the mask and the outer one lifts it.
kx_word cpu_irq_disable(void) {
    auto& m = kxh::cpu::machine();
    std::lock_guard<std::mutex> g(m.lock);
    kx_word was = m.irq_masked ? 1 : 0;
    m.irq_masked = true;
    return was;
}

void cpu_irq_restore(kx_word state) {
    auto& m = kxh::cpu::machine();
    std::lock_guard<std::mutex> g(m.lock);
    m.irq_masked = state != 0;
}

uint32_t cpu_coproc_read(uint32_t mrc_word) { return kxh::cpu::coproc_read(mrc_word); }
void cpu_coproc_write(uint32_t mcr_word, uint32_t value) { kxh::cpu::coproc_write(mcr_word, value); }
}
