/*
 * Runs firmware and module code in the Unicorn ARM emulator and hands the operations the firmware
 * lacks to the host. boot must come first: it maps memory, loads the firmware, gives each missing
 * export a trap address and runs the reset code. After that, call runs a function to its end,
 * while resume runs code that may be preempted or stop for the host. The hooks only record why
 * they stopped, in stop_, and halt the emulator; the loop in run reads stop_ and decides what
 * follows. The guest's memory is ram_, shared with the emulator, so host writes that may touch
 * code must drop its cached translations.
 */
#include "arm/emulator/bench.h"
#include "arm/emulator/code_names.h"
#include "arm/common/failure.h"
#include "arm/checker/checker.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "arm/gdb/server.h"

namespace kxb {
namespace {

// Values of the mode field, the low five bits of the CPSR.
constexpr uint32_t kSvcMode = 0x13;
constexpr uint32_t kUndMode = 0x1B;
constexpr uint32_t kIrqMask = 0x80;
constexpr uint32_t kHostStackSize = 256 * 1024;
constexpr uint32_t kBxLr = 0xE12FFF1E;
// How often a running guest looks for the debugger's interrupt: about 0.5 ms
// of camera time, a system call per 100,000 instructions.
constexpr uint64_t kDebugPollInstructions = 100'000;
// The firmware's primitives by number (traps.h), as the host and gdb name them.
const char* const kPrimitiveNames[] = {
    "firmware_booted", "host_call_return", "task_end",    "host_write",    "host_text",
    "host_big_text",   "host_notify",      "host_exit",   "host_fault",    "host_fopen",
    "host_fread",      "host_fwrite",      "host_fclose", "host_irq_seen", "host_module_symbol",
    "host_division_by_zero"};
static_assert(std::size(kPrimitiveNames) == KXB_T_COUNT, "a name for each firmware primitive (traps.h)");

using kx::fail;
using kx::hex;

// Unicorn calls plain functions, so these wrappers get the Bench back from the user pointer. The
// hooks keep that address, so a Bench must not move once its memory is mapped.
void code_hook(uc_engine*, uint64_t addr, uint32_t, void* user) { ((Bench*)user)->on_trap(uint32_t(addr)); }
void block_hook(uc_engine*, uint64_t addr, uint32_t size, void* user) { ((Bench*)user)->on_block(uint32_t(addr), size); }
void alias_hook(uc_engine*, uc_mem_type, uint64_t addr, int size, int64_t, void* user) {
    ((Bench*)user)->on_alias_write(addr, size);
}
void count_hook(uc_engine*, uint64_t, uint32_t, void* user) { ((Bench*)user)->on_counted(); }
bool unmapped_hook(uc_engine*, uc_mem_type type, uint64_t addr, int, int64_t, void* user) {
    ((Bench*)user)->on_unmapped(addr, int(type));
    // False tells Unicorn the access was not repaired, so uc_emu_start returns an error; run looks
    // at stop_ before that error and reports the fault noted here.
    return false;
}
bool protected_hook(uc_engine*, uc_mem_type type, uint64_t addr, int, int64_t, void* user) {
    ((Bench*)user)->on_protected(addr, int(type));
    return false;
}
void reset_vector_hook(uc_engine*, uint64_t, uint32_t, void* user) { ((Bench*)user)->on_null_call(); }

}  // namespace

Bench::Bench(Options o)
    : opt_(std::move(o)), log_([](const std::string& line) { fprintf(stderr, "%s\n", line.c_str()); }) {}

Bench::~Bench() {
    // Both handles may be null, when boot failed early or was not called.
    if (host_ctx_)
        uc_context_free(host_ctx_);
    if (uc_) {
        // The translation cache's page bitmaps go with a flush only, not with the close.
        uc_ctl(uc_, UC_CTL_WRITE(UC_CTL_TB_FLUSH, 0));
        uc_close(uc_);
    }
}

uint32_t Bench::reg(int r) const {
    uint32_t v = 0;
    uc_reg_read(uc_, r, &v);
    return v;
}
void Bench::set_reg(int r, uint32_t v) { uc_reg_write(uc_, r, &v); }

// Clearing the alias bit makes both views of RAM read the same bytes. A word that does not fit
// below the end of RAM reads as 0, and memcpy allows an unaligned address.
uint32_t Bench::rd32(uint32_t a) const {
    a &= ~KXB_UNCACHED;
    if (a > KXB_RAM_SIZE - 4)
        return 0;
    uint32_t v;
    memcpy(&v, &ram_[a], 4);
    return v;
}

// A write outside RAM is dropped. The word may be an instruction, so translations made from its
// old value are thrown away.
void Bench::wr32(uint32_t a, uint32_t v) {
    a &= ~KXB_UNCACHED;
    if (a > KXB_RAM_SIZE - 4)
        return;
    memcpy(&ram_[a], &v, 4);
    invalidate_code(a, 4);
}

// Ends at the NUL, after max characters or at the end of RAM, so a bad guest pointer gives a short
// string and no overrun.
std::string Bench::cstr(uint32_t a, size_t max) const {
    std::string s;
    a &= ~KXB_UNCACHED;
    while (a < KXB_RAM_SIZE && s.size() < max && ram_[a])
        s += char(ram_[a++]);
    return s;
}

// The emulator caches translated code by address, so the same bytes may have been translated
// twice, once for each view; both ranges must go.
void Bench::invalidate_code(uint32_t a, uint32_t size) {
    forget_scanned(a, size);
    uc_ctl_remove_cache(uc_, a, uint64_t(a) + size);
    uc_ctl_remove_cache(uc_, uint64_t(a) | KXB_UNCACHED, (uint64_t(a) | KXB_UNCACHED) + size);
}

// Arguments by the procedure call standard: r0-r3, then the stack.
uint32_t Bench::arg(int i) {
    if (i < 4)
        return reg(UC_ARM_REG_R0 + i);
    // The fifth argument (i = 4) is at sp and the sixth at sp + 4. This holds only on entry to the
    // called function, before it moves its stack pointer.
    return rd32(reg(UC_ARM_REG_SP) + 4 * uint32_t(i - 4));
}
void Bench::ret(uint32_t v) { set_reg(UC_ARM_REG_R0, v); }

// -- guest heap ---------------------------------------------------------------

uint32_t Bench::heap_alloc(uint32_t size, uint32_t align) {
    if (size > KXB_TRAP_BASE - KXB_HEAP_BASE)
        return 0;  // more than the heap holds (and no wrap-around below)
    // A request for nothing still gets a block of its own, so its address is unique and can be
    // freed.
    if (size == 0)
        size = 1;
    size = (size + 7) & ~7u;
    // First fit: takes the first free block with room after alignment. The bookkeeping is in host
    // maps, so a guest that writes past its block cannot damage it.
    for (auto it = free_blocks_.begin(); it != free_blocks_.end(); ++it) {
        uint32_t start = it->first, len = it->second;
        // align must be a power of two. With start 0x1008 and align 0x20, a is 0x1020 and the 0x18
        // bytes before it stay free.
        uint32_t a = (start + align - 1) & ~(align - 1);
        // The 64-bit sum keeps a large size from wrapping and seeming to fit.
        if (a - start + uint64_t(size) > len)
            continue;
        free_blocks_.erase(it);
        if (a > start)
            free_blocks_[start] = a - start;
        // What is left behind the block goes back too: 0x40 bytes at 0x1020, from a free block
        // ending at 0x1108, leave 0xA8 bytes at 0x1060.
        if (a + size < start + len)
            free_blocks_[a + size] = start + len - (a + size);
        used_blocks_[a] = size;
        memset(&ram_[a], 0, size);
        // Code the guest builds here is new: its blocks are scanned again.
        forget_scanned(a, size);
        return a;
    }
    return 0;
}

// Takes only the exact start of a block in use, through either view of RAM; null, an inner address
// or a second free gives false and changes nothing.
bool Bench::heap_free(uint32_t addr) {
    addr &= ~KXB_UNCACHED;
    auto it = used_blocks_.find(addr);
    if (it == used_blocks_.end())
        return false;
    uint32_t start = addr, len = it->second;
    used_blocks_.erase(it);
    auto next = free_blocks_.find(start + len);
    if (next != free_blocks_.end()) {
        len += next->second;
        free_blocks_.erase(next);
    }
    // lower_bound finds the first free block at or after start, so the one before it is the only
    // one that can end exactly there.
    auto prev = free_blocks_.lower_bound(start);
    if (prev != free_blocks_.begin()) {
        --prev;
        if (prev->first + prev->second == start) {
            start = prev->first;
            len += prev->second;
            free_blocks_.erase(prev);
        }
    }
    // Merging both ways keeps free neighbours joined: freeing 0x40 bytes at 0x1040 between free
    // blocks 0x1000 (0x40 long) and 0x1080 (0x80 long) leaves one block of 0x100 at 0x1000.
    // Without it the heap would break into pieces too small to use.
    free_blocks_[start] = len;
    return true;
}

uint32_t Bench::heap_size_of(uint32_t addr) const {
    auto it = used_blocks_.find(addr & ~KXB_UNCACHED);
    return it == used_blocks_.end() ? 0 : it->second;
}

size_t Bench::heap_in_use() const {
    size_t n = 0;
    for (auto& [a, s] : used_blocks_)
        n += s;
    return n;
}

// -- boot -----------------------------------------------------------------------

bool Bench::map_memory(std::string* error) {
    if (uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc_) != UC_ERR_OK)
        return fail(error, "cannot open the ARM emulator");
    // Unicorn accepts a processor model only before the engine is first used, so this comes ahead
    // of the mappings.
    if (uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_946) != UC_ERR_OK)
        return fail(error, "the emulator has no ARM946 model");
    // The emulator keeps a pointer to these bytes from here on, so ram_ must not be resized
    // afterwards.
    ram_.assign(KXB_RAM_SIZE, 0);
    // RAM and its uncached alias share the same bytes.
    if (uc_mem_map_ptr(uc_, 0, KXB_RAM_SIZE, UC_PROT_ALL, ram_.data()) != UC_ERR_OK ||
        uc_mem_map_ptr(uc_, KXB_UNCACHED, KXB_RAM_SIZE, UC_PROT_ALL, ram_.data()) != UC_ERR_OK)
        return fail(error, "cannot map guest memory");
    // Each trap slot holds a return instruction: when a bound primitive answers without stopping
    // the emulator, the guest simply goes back to its caller.
    for (uint32_t a = KXB_TRAP_BASE; a < KXB_TRAP_END; a += 4)
        memcpy(&ram_[a], &kBxLr, 4);
    uc_hook h;
    uc_hook_add(uc_, &h, UC_HOOK_CODE, (void*)code_hook, this, KXB_TRAP_BASE, KXB_TRAP_END - 1);
    // A range whose begin is above its end, here 1 and 0, means every address to Unicorn.
    uc_hook_add(uc_, &h, UC_HOOK_BLOCK, (void*)block_hook, this, 1, 0);
    // Code written through the uncached alias runs without a stale translation.
    uc_hook_add(uc_, &h, UC_HOOK_MEM_WRITE, (void*)alias_hook, this, KXB_UNCACHED,
                KXB_UNCACHED + KXB_RAM_SIZE - 1);
    uc_hook_add(uc_, &h, UC_HOOK_MEM_UNMAPPED, (void*)unmapped_hook, this, 1, 0);
    // the guards below task stacks
    uc_hook_add(uc_, &h, UC_HOOK_MEM_PROT, (void*)protected_hook, this, 1, 0);
    // after boot only a call through a null pointer runs the reset vector
    uc_hook_add(uc_, &h, UC_HOOK_CODE, (void*)reset_vector_hook, this, 0, 0);
    traps_.assign((KXB_TRAP_END - KXB_TRAP_BASE) / 4, nullptr);
    trap_names_.assign(traps_.size(), "");
    // The primitives take the first slots, by number; the names of exported operations are filled
    // in by load_exports.
    for (uint32_t i = 0; i < KXB_T_COUNT; i++)
        trap_names_[i] = kPrimitiveNames[i];
    // the devices start as after a reset, the coprocessor as a camera's firmware leaves it
    coproc_.reset(KXB_RAM_SIZE);
    mpu_.reset();
    irq_.reset();
    mpu_map();
    // The heap starts as a single free block that reaches up to the trap area.
    free_blocks_[KXB_HEAP_BASE] = KXB_TRAP_BASE - KXB_HEAP_BASE;
    return true;
}

bool Bench::load_firmware(std::string* error) {
    kx::elf::File f;
    if (!kx::elf::load(opt_.firmware, f, error))
        return false;
    if (f.type != kx::elf::ET_EXEC)
        return fail(error, opt_.firmware + ": not a firmware image (not an executable)");
    for (const kx::elf::Segment& s : f.segments) {
        // Only loadable segments (type 1) that take up memory are placed.
        if (s.type != 1 || !s.memsz)
            continue;
        // Added in 64 bits, so a segment near the top of the address space cannot wrap round to a
        // low end.
        if (uint64_t(s.vaddr) + s.memsz > KXB_FIRMWARE_END)
            return fail(error, opt_.firmware + ": a segment lies outside the firmware area");
        // Copies the file part only; the rest up to memsz is already zero because map_memory
        // cleared the RAM.
        memcpy(&ram_[s.vaddr], f.bytes.data() + s.offset, s.filesz);
    }
    for (const kx::elf::Section& s : f.sections)
        if ((s.flags & kx::elf::SHF_ALLOC) && s.size && !s.name.empty())
            firmware_sections_.push_back({s.name, s.addr});
    // These names decide in load_exports which exports need a trap, so the firmware has to be
    // loaded before the lists.
    for (const kx::elf::Symbol& s : f.symbols)
        if (s.bind != kx::elf::STB_LOCAL && s.defined() && !s.name.empty() &&
            (s.type == kx::elf::STT_FUNC || s.type == kx::elf::STT_OBJECT || s.type == kx::elf::STT_NOTYPE))
            host_symbols_[s.name] = s.value;
    profile_functions(f, {}, 0, "firmware");
    add_code_names(code_map_, f, {}, 0, "firmware", opt_.firmware);
    return true;
}

bool Bench::load_exports(std::string* error) {
    kx::check::Exports lists;
    // The result is ignored because the empty set tested below covers both missing lists and lists
    // without names.
    kx::check::load_exports(opt_.exports_dir, lists, nullptr);
    exports_ = std::move(lists.names);
    if (exports_.empty())
        return fail(error, "no export lists in " + opt_.exports_dir);
    // Exported names the firmware does not define are host operations: a trap each.
    uint32_t slot = KXB_TRAP_EXPORTS;
    // The set is sorted, so the same lists and firmware give each operation the same trap address
    // on each run.
    for (const std::string& name : exports_) {
        if (host_symbols_.count(name))
            continue;
        if (slot >= KXB_TRAP_END)
            return fail(error, "too many host operations for the trap area");
        host_symbols_[name] = slot;
        trap_names_[(slot - KXB_TRAP_BASE) / 4] = name;
        slot += 4;
    }
    return true;
}

bool Bench::boot(std::string* error) {
    if (!map_memory(error) || !load_firmware(error) || !load_exports(error))
        return false;
    bind_primitives();
    bind_device_ops();
    host_stack_ = heap_alloc(kHostStackSize, 8);
    if (!host_stack_)
        return fail(error, "no memory for the host stack");
    // Supervisor mode with both interrupt masks set, the state in which an ARM processor leaves
    // reset.
    set_reg(UC_ARM_REG_CPSR, kSvcMode | 0xC0);
    // Runs until the firmware reaches its "booted" trap, which serves as the stop address.
    if (run_served(KXB_TRAP(KXB_T_BOOTED), error) != RunResult::Done)
        return fail(error, "firmware reset failed: " + (error ? *error : std::string()));
    // Set only now, because reset itself runs address 0; from here on on_null_call treats that
    // address as a fault.
    booted_ = true;
    return true;
}

// Primitives the emulator answers itself; every other trap is the host's.
void Bench::bind_primitives() {
    auto bind = [&](uint32_t n, std::function<void()> fn) { traps_[n] = std::move(fn); };
    // These two are used as stop addresses. The empty functions keep on_trap from taking their
    // slots for host operations.
    bind(KXB_T_BOOTED, [] {});
    bind(KXB_T_RETURN, [] {});
    bind(KXB_T_TASK_END, [this] {
        stop_ = Stop::TaskEnd;
        uc_emu_stop(uc_);
    });
    bind(KXB_T_FAULT, [this] {
        static const char* kinds[] = {"undefined instruction", "software interrupt", "prefetch abort",
                                      "data abort", "interrupt", "fast interrupt"};
        // The firmware's handler passes the exception number in r0 and the address in r1.
        uint32_t k = arg(0), at = arg(1);
        using kx::fault::Kind;
        // the handlers of undefined instructions and aborts push r0-r12 first
        const bool pushed = k == 0 || k == KXB_FAULT_PREFETCH || k == KXB_FAULT_DATA;
        const Kind kind = k == 0                   ? Kind::undefined_instruction
                          : k == KXB_FAULT_PREFETCH ? Kind::prefetch_abort
                          : k == KXB_FAULT_DATA     ? Kind::data_abort
                                                    : Kind::other;
        // For a data abort the address of interest is the one that was accessed, kept in mpu_; for
        // the others it is the instruction's own.
        note_fault(kind, k == KXB_FAULT_DATA ? mpu_.abort_addr : at, pushed, at,
                   std::string(k < 6 ? kinds[k] : "exception") + " at " + hex(at));
        if (kind == Kind::other)
            fault_info_.set = false;  // no better words than the text
        uc_emu_stop(uc_);
    });
    // __aeabi_idiv0/__aeabi_ldiv0: libgcc's division helpers branch there on a
    // zero divisor with lr still the caller's return address.
    bind(KXB_T_DIV0, [this] {
        const uint32_t call = reg(UC_ARM_REG_LR) - 4;
        note_fault(kx::fault::Kind::division_by_zero, 0, false, call, "division by zero at " + hex(call));
        uc_emu_stop(uc_);
    });
}

// A slot with a bound function is answered inside the hook. The others stop the emulator with the
// trap address in host_trap_, and run returns HostCall for the host to serve.
void Bench::on_trap(uint32_t addr) {
    uint32_t i = (addr - KXB_TRAP_BASE) / 4;
    if (i >= traps_.size())
        return;
    if (traps_[i]) {
        traps_[i]();
        return;
    }
    host_trap_ = addr;
    stop_ = Stop::Host;
    uc_emu_stop(uc_);
}

// -- running ------------------------------------------------------------------

// Registers are not current inside a block hook (the emulator syncs them when
// the block ends), so the hook reads none; a stop here happens before the block
// runs, and the run loop resumes at the block's own address.
void Bench::on_block(uint32_t addr, uint32_t size) {
    // Counts whole blocks ahead of running them: 24 bytes are 6 instructions.
    insns_ += size / 4;
    // The first reason to stop wins: the stopping branches require stop_ to be None, so a later
    // test cannot replace it. A block halted here reaches neither the debugger's poll nor the
    // profile.
    if (insns_ > slice_end_ && stop_ == Stop::None) {
        stop_ = Stop::Budget;
        budget_pc_ = addr;
        insns_ -= size / 4;  // counted again when it runs
        uc_emu_stop(uc_);
    } else if (stop_ == Stop::None && device_stop(addr, size)) {
        budget_pc_ = addr;  // tracing to start or an interrupt to take first
        insns_ -= size / 4;
        uc_emu_stop(uc_);
    } else if (debugger_ && insns_ >= next_debug_poll_ && stop_ == Stop::None &&
               (next_debug_poll_ = insns_ + kDebugPollInstructions, debugger_->poll())) {
        stop_ = Stop::Debug;  // the debugger's interrupt (or a new debugger) stops the block before it runs
        debug_reason_ = kx::gdb::StopReason::Interrupt;
        debug_pc_ = addr;
        insns_ -= size / 4;
        uc_emu_stop(uc_);
    } else if (profiling_) {
        BlockCount& c = blocks_run_[addr];
        c.instructions += size / 4;
        c.runs++;
    }
}

// Starts at the word boundary and adds 4 bytes to cover an unaligned write: 4 bytes at 0x1002
// clear 0x1000 to 0x1007, both of the words they touch.
void Bench::on_alias_write(uint64_t addr, int size) {
    uint32_t a = uint32_t(addr) & ~KXB_UNCACHED;
    invalidate_code(a & ~3u, uint32_t(size) + 4);
}

void Bench::on_unmapped(uint64_t addr, int type) {
    const bool fetch = type == UC_MEM_FETCH_UNMAPPED;
    const char* what = fetch ? "prefetch abort" : "data abort";
    const uint32_t pc = reg(UC_ARM_REG_PC);
    // A failed fetch is placed at the address jumped to, a failed load or store at the instruction
    // that made it.
    note_fault(fetch ? kx::fault::Kind::prefetch_abort : kx::fault::Kind::data_abort, uint32_t(addr), false,
               fetch ? uint32_t(addr) : pc,
               std::string(what) + ": access to unmapped address " + hex(uint32_t(addr)) + " at pc " + hex(pc));
}

void Bench::on_protected(uint64_t addr, int type) {
    const uint32_t pc = reg(UC_ARM_REG_PC);
    const bool fetch = type == UC_MEM_FETCH_PROT;
    // the only protected memory is the guards below task stacks: fault_report
    // names an access in one a stack overflow
    note_fault(fetch ? kx::fault::Kind::prefetch_abort : kx::fault::Kind::data_abort, uint32_t(addr), false,
               fetch ? uint32_t(addr) : pc,
               "protection fault at " + hex(uint32_t(addr)) + " (pc " + hex(pc) + ")");
}

void Bench::on_null_call() {
    // During boot the reset vector runs legitimately. A stop already noted is left as it is.
    if (!booted_ || stop_ != Stop::None)
        return;
    // The link register holds the return address, so the calling instruction is 4 bytes before it.
    note_fault(kx::fault::Kind::null_call, 0, false, 0,
               "call to address 0x00000000 from " + hex(reg(UC_ARM_REG_LR) - 4));
    uc_emu_stop(uc_);
}

// Common end of the fault paths: records kind, address, registers and text, and sets stop_ so that
// run ends with Failed. The registers are taken at once, before other code can change them. It
// does not halt the emulator; a hook that needs that calls uc_emu_stop itself.
void Bench::note_fault(kx::fault::Kind kind, uint32_t address, bool from_handler, uint32_t fault_pc,
                       const std::string& text) {
    fault_info_.set = true;
    fault_info_.kind = kind;
    fault_info_.address = address;
    fault_info_.regs = task_regs(uc_, ram_.data(), KXB_RAM_SIZE, from_handler, fault_pc);
    // Outside a handler the caller names the pc, which may differ from the register: for a null
    // call it is 0.
    if (!from_handler)
        fault_info_.regs.r[15] = fault_pc;
    fault_ = text;
    stop_ = Stop::Fault;
}

// Turns the last fault into a report for a task. The details are moved out and cleared, so a later
// failure without details cannot show these again.
kx::fault::Report Bench::fault_report(const std::string& task, const stack::Stack& stack, const std::string& err) {
    Fault f = fault_info_;
    fault_info_ = Fault{};
    // A failure that noted no details, such as an emulator error, is described by the registers as
    // they stand now.
    if (!f.set) {
        f.kind = kx::fault::Kind::other;
        f.regs = task_regs(uc_, ram_.data(), KXB_RAM_SIZE, false, reg(UC_ARM_REG_PC));
    }
    // an access below the stack, or a stack pointer left there, is an overflow
    const uint32_t sp = f.regs.r[13];
    if ((f.kind == kx::fault::Kind::data_abort && stack::in_guard(stack, f.address)) || stack::in_guard(stack, sp))
        f.kind = kx::fault::Kind::stack_overflow;
    // and the code modules built in memory (a C script)
    kx::fault::CodeMap code = code_map_;
    // The names go into a copy of the code map, so those of built code last for this report only.
    for (const Module& m : modules_)
        if (auto it = m.symbols.find("kx_built_code"); it != m.symbols.end())
            add_built_code(code, ram_.data(), KXB_RAM_SIZE, it->second);
    kx::fault::Report r =
        arm_report(task, f.kind, f.address, f.regs, ram_.data(), KXB_RAM_SIZE, stack.base, stack.top(), code);
    // An unclassified fault has no better description than the message, so the message becomes the
    // detail; otherwise it is only a note.
    if (f.kind == kx::fault::Kind::other)
        r.detail = err;
    else
        r.note = err;  // the emulator's words: what it met there
    return r;
}

bool Bench::deliver_undefined(std::string* error) {
    // The emulator stops at an instruction it cannot run; the processor would take
    // the undefined instruction exception, so the emulator enters it.
    uint32_t pc = reg(UC_ARM_REG_PC), cpsr = reg(UC_ARM_REG_CPSR);
    // Bit 0x20 is the Thumb state. Only an exception from ARM state is entered below, so this case
    // ends as a fault.
    if (cpsr & 0x20) {
        note_fault(kx::fault::Kind::undefined_instruction, pc, false, pc, "");
        return fail(error, "undefined instruction in Thumb state at " + hex(pc));
    }
    // Entering again would overwrite the handler's own lr and saved status, and could repeat
    // without end.
    if ((cpsr & 0x1F) == kUndMode) {
        note_fault(kx::fault::Kind::undefined_instruction, pc, false, pc, "");
        return fail(error, "undefined instruction inside the undefined instruction handler at " + hex(pc));
    }
    // Replaces the mode and Thumb bits and masks interrupts: 0x60000013 becomes 0x6000009B. This
    // has to precede the SPSR and LR writes, since each mode has its own copies and they must land
    // in those of the new mode.
    set_reg(UC_ARM_REG_CPSR, (cpsr & ~0x3Fu) | kUndMode | kIrqMask);
    set_reg(UC_ARM_REG_SPSR, cpsr);
    set_reg(UC_ARM_REG_LR, pc + 4);
    // 0x04 is the undefined instruction vector; lr points past the instruction, as the processor
    // would leave it.
    set_reg(UC_ARM_REG_PC, 0x04);
    return true;
}

Bench::RunResult Bench::run(uint32_t stop_at, std::string* error) {
    // A task is preempted after its slice; a host call (the firmware's start,
    // init, a callback) cannot be, so a small slice does not bound it below the
    // default budget.
    const bool preemptible = preemptible_;
    const uint64_t budget = preemptible ? opt_.slice_instructions
                                               : std::max(opt_.slice_instructions, Options{}.slice_instructions);
    // insns_ is a running total, so the limit is set relative to it. Each entry to run starts a
    // new budget.
    slice_end_ = insns_ + budget;
    fault_info_ = Fault{};
    for (;;) {
        stop_ = Stop::None;
        uint32_t pc = reg(UC_ARM_REG_PC);
        // Tested at the top as well, because the cases below that move pc and continue may land on
        // stop_at.
        if (pc == stop_at) {
            debug_break_at_end(pc);
            return RunResult::Done;
        }
        uc_err e = uc_emu_start(uc_, pc, stop_at, 0, 0);
        pc = reg(UC_ARM_REG_PC);
        // Comes before the test of e: an unmapped access also makes uc_emu_start fail, and the
        // text noted by the hook says more than the error code.
        if (stop_ == Stop::Fault) {
            debug_fault(fault_);
            fail(error, fault_);
            return RunResult::Failed;
        }
        if (e == UC_ERR_INSN_INVALID) {
            if (!deliver_undefined(error)) {
                debug_fault(error ? *error : "undefined instruction");
                return RunResult::Failed;
            }
            // Goes round again to run the firmware's handler from its vector.
            continue;
        }
        if (e != UC_ERR_OK) {
            fail(error, std::string("emulation stopped: ") + uc_strerror(e) + " at pc " + hex(pc));
            return RunResult::Failed;
        }
        switch (stop_) {
        case Stop::Trace:
            set_reg(UC_ARM_REG_PC, budget_pc_);
            start_tracing();
            continue;
        case Stop::Coproc:
            // The block runs again, translated with its new hooks.
            set_reg(UC_ARM_REG_PC, budget_pc_);
            uc_ctl_remove_cache(uc_, budget_pc_, uint64_t(budget_pc_) + coproc_.block_size);
            if (coproc_.then_trace)
                start_tracing();
            continue;
        case Stop::Irq:
            set_reg(UC_ARM_REG_PC, budget_pc_);
            deliver_irq();
            continue;
        case Stop::Abort:
            deliver_abort();
            continue;
        case Stop::Debug:
            set_reg(UC_ARM_REG_PC, debug_pc_);
            debug_stop(debug_reason_);
            continue;
        case Stop::TaskEnd: return RunResult::Ended;
        case Stop::Host: return RunResult::HostCall;  // pc at the trap
        case Stop::Budget:
            set_reg(UC_ARM_REG_PC, budget_pc_);
            pc = budget_pc_;
            if (preemptible)
                return RunResult::Yielded;  // preempted: runs on in its next slice
            fail(error, "host call ran more than " + std::to_string(budget) +
                            " instructions (pc " + hex(pc) + ")");
            return RunResult::Failed;
        // No reason was noted: the emulator has normally reached stop_at, which is tested next; if
        // not, the loop goes on from the current pc.
        default: break;
        }
        if (pc == stop_at) {
            debug_break_at_end(pc);
            return RunResult::Done;
        }
    }
}

// Runs guest code and tells the caller why it stopped. The preemptible_ flag is set only around
// run, so runs started elsewhere get the budget of a host call. *trap is written only for
// HostCall; pc is then still at the trap, and the caller has to serve it and move pc on before
// resuming.
Bench::Exit Bench::resume(uint32_t stop_at, bool preemptible, uint32_t* trap, std::string* error) {
    preemptible_ = preemptible;
    RunResult r = run(stop_at, error);
    preemptible_ = false;
    switch (r) {
    case RunResult::Done: return Exit::Returned;
    case RunResult::HostCall:
        *trap = host_trap_;
        return Exit::HostCall;
    case RunResult::Ended: return Exit::TaskEnd;
    case RunResult::Yielded: return Exit::Preempted;
    case RunResult::Failed: break;
    }
    return Exit::Failed;
}

// Like run, but serves host operations on the way, so the caller sees only an end or a failure.
// Since run is entered again after each one, the instruction budget applies between operations,
// not to the whole call.
Bench::RunResult Bench::run_served(uint32_t stop_at, std::string* error) {
    for (;;) {
        RunResult r = run(stop_at, error);
        if (r != RunResult::HostCall)
            return r;
        const std::string& name = trap_name(host_trap_);
        if (!host_server_ || !host_server_(host_trap_, name)) {
            note_fault(kx::fault::Kind::other, host_trap_, false, host_trap_, "");
            fail(error, "host operation " + (name.empty() ? hex(host_trap_) : name) + " called with no host to serve it");
            return RunResult::Failed;
        }
        // Continues at the trap's caller, as the return instruction in the slot would have done.
        set_reg(UC_ARM_REG_PC, reg(UC_ARM_REG_LR) & ~1u);
    }
}

bool Bench::call(uint32_t fn, const std::vector<uint32_t>& args, uint32_t* result, std::string* error,
                 uint32_t* high) {
    uint32_t sp = host_stack_ + kHostStackSize;
    size_t extra = args.size() > 4 ? args.size() - 4 : 0;
    // Rounded up to 8 because the procedure call standard wants sp aligned: seven arguments leave
    // three for the stack, 12 bytes, which take 16. They are stored from sp upwards, where arg
    // reads them.
    sp -= uint32_t((extra * 4 + 7) & ~7u);
    for (size_t i = 0; i < args.size(); i++) {
        if (i < 4)
            set_reg(UC_ARM_REG_R0 + int(i), args[i]);
        else
            wr32(sp + uint32_t(4 * (i - 4)), args[i]);
    }
    // The mode has to be set first, since sp and lr are separate registers in each mode.
    set_reg(UC_ARM_REG_CPSR, kSvcMode);
    set_reg(UC_ARM_REG_SP, sp);
    // The function returns into this trap, which is also the stop address of the run below, and so
    // ends it.
    set_reg(UC_ARM_REG_LR, KXB_TRAP(KXB_T_RETURN));
    set_reg(UC_ARM_REG_PC, fn & ~1u);
    host_calls_++;
    RunResult r = run_served(KXB_TRAP(KXB_T_RETURN), error);
    save_host_context();
    // Lowered before the result is examined, so the count stays balanced when the call fails.
    host_calls_--;
    if (r == RunResult::Failed)
        return false;
    if (r != RunResult::Done)
        return fail(error, "call of " + hex(fn) + " did not return (it ended as a task or ran out of its budget)");
    if (result)
        *result = reg(UC_ARM_REG_R0);
    if (high)
        *high = reg(UC_ARM_REG_R1);
    return true;
}

// Hooks the single instruction at addr; false if the emulator refuses. Each call adds another
// hook, so asking twice for one address counts each pass twice.
bool Bench::count_at(uint32_t addr) {
    uc_hook h;
    return uc_hook_add(uc_, &h, UC_HOOK_CODE, (void*)count_hook, this, addr, addr) == UC_ERR_OK;
}

// Reads a counter out of the firmware's own memory; firmware without that symbol gives 0.
uint32_t Bench::undefined_instructions() const {
    auto it = host_symbols_.find("kxfw_undef_count");
    return it == host_symbols_.end() ? 0 : rd32(it->second);
}

// Modules are searched first, in list order, so a module's symbol hides a host symbol of the same
// name. For an operation served by the host the result is its trap address, and 0 means the name
// is unknown.
uint32_t Bench::symbol(const std::string& name) const {
    for (const Module& m : modules_) {
        auto it = m.symbols.find(name);
        if (it != m.symbols.end())
            return it->second;
    }
    auto it = host_symbols_.find(name);
    return it == host_symbols_.end() ? 0 : it->second;
}

}  // namespace kxb
