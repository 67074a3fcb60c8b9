// Interrupts the emulator does not raise by itself: they are queued and
// takes each, between two instructions, when the guest next runs with IRQs
// unmasked, through the IRQ vector (0x18) with the processor's own entry: IRQ
// mode, IRQs masked, SPSR the interrupted CPSR, LR the interrupted instruction
// plus 4. Before each it sets the firmware's interrupt source word
// (kxfw_irq_source), which the firmware's handler reads (low.S).
#include <unicorn/unicorn.h>

#include "arm/emulator/bench.h"

namespace kxb {
namespace {
constexpr uint32_t kIrqMode = 0x12;
constexpr uint32_t kIrqMask = 0x80;
}  // namespace

bool Bench::interrupt(const std::vector<uint32_t>& sources, std::string* error) {
    for (uint32_t s : sources)
        irq_.queue.push_back(s);
    // Outside any run the guest is idle: the firmware's idle loop takes them.
    uint32_t idle = symbol("kxfw_idle");
    if (!idle) {
        if (error)
            *error = "the firmware has no idle loop (kxfw_idle)";
        return false;
    }
    return call(idle, {}, nullptr, error);
}

void Bench::deliver_irq() {
    uint32_t source = irq_.queue.front();
    irq_.queue.pop_front();
    if (uint32_t s = symbol("kxfw_irq_source"))
        wr32(s, source);
    uint32_t cpsr = reg(UC_ARM_REG_CPSR);
    set_reg(UC_ARM_REG_CPSR, (cpsr & ~0x3Fu) | kIrqMode | kIrqMask);
    set_reg(UC_ARM_REG_SPSR, cpsr);
    set_reg(UC_ARM_REG_LR, budget_pc_ + 4);
    set_reg(UC_ARM_REG_PC, 0x18);
    irq_.taken++;
}

void Bench::bind_device_ops() {
    // The firmware's handler reports each visit: the region 7 setting it runs
    // under and the words a test asked for.
    traps_[KXB_T_IRQ_SEEN] = [this] {
        IrqVisit v;
        v.tag = arg(0);
        v.region7 = cp15(6, 7, 0);
        for (uint32_t a : irq_.watch)
            v.watched.push_back(rd32(a));
        irq_.visits.push_back(v);
    };
}

}  // namespace kxb
