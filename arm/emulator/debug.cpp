// The emulator as a debugger's target (arm/gdb/target.h): breakpoints and single
// steps are code hooks (the guest's memory keeps its own instructions), and the
// run loop serves the debugger whenever one of them, a fault or the debugger's
// interrupt stops the guest. The threads are an embedder's (debug_threads.h; kxhost's
// ARM tasks), or without one the host context of call() alone (HostThread).
#include <unicorn/unicorn.h>

#include <cstring>
#include <filesystem>
#include <iterator>

#include "arm/emulator/bench.h"
#include "arm/emulator/debug_threads.h"
#include "arm/gdb/host_frames.h"
#include "arm/gdb/server.h"
#include "arm/gdb/symbol_script.h"

namespace kxb {
namespace {

constexpr int kHostThread = 1;

const int kRegs[kx::gdb::kRegisterCount] = {
    UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2,  UC_ARM_REG_R3,  UC_ARM_REG_R4,  UC_ARM_REG_R5,
    UC_ARM_REG_R6, UC_ARM_REG_R7, UC_ARM_REG_R8,  UC_ARM_REG_R9,  UC_ARM_REG_R10, UC_ARM_REG_R11,
    UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_PC,  UC_ARM_REG_CPSR};

void breakpoint_hook(uc_engine*, uint64_t addr, uint32_t, void* user) { ((Bench*)user)->on_breakpoint(uint32_t(addr)); }
void step_hook(uc_engine*, uint64_t addr, uint32_t, void* user) { ((Bench*)user)->on_step(uint32_t(addr)); }

// Guest RAM and its uncached alias: the offset into the bytes, or false.
bool ram_offset(uint64_t addr, uint32_t* out) {
    if (addr < KXB_RAM_SIZE) {
        *out = uint32_t(addr);
        return true;
    }
    if (addr >= KXB_UNCACHED && addr < uint64_t(KXB_UNCACHED) + KXB_RAM_SIZE) {
        *out = uint32_t(addr - KXB_UNCACHED);
        return true;
    }
    return false;
}

}  // namespace

bool read_context(uc_context* ctx, uint32_t (&regs)[kx::gdb::kRegisterCount]) {
    if (!ctx)
        return false;
    for (int i = 0; i < kx::gdb::kRegisterCount; i++)
        if (uc_context_reg_read(ctx, kRegs[i], &regs[i]) != UC_ERR_OK)
            return false;
    return true;
}

bool write_context(uc_context* ctx, int index, uint32_t value) {
    return ctx && index >= 0 && index < kx::gdb::kRegisterCount &&
           uc_context_reg_write(ctx, kRegs[index], &value) == UC_ERR_OK;
}

// Without an embedder's threads: the one context of call(), thread 1.
class Bench::HostThread : public DebugThreads {
public:
    explicit HostThread(Bench& b) : b_(b) {}

    int current() override { return kHostThread; }
    bool live() override { return b_.host_calls_ > 0; }
    std::vector<kx::gdb::ThreadInfo> list() override { return {{kHostThread, "host"}}; }
    bool read(int thread, uint32_t (&regs)[kx::gdb::kRegisterCount]) override {
        return thread == kHostThread && read_context(b_.host_ctx_, regs);
    }
    bool write(int thread, int index, uint32_t value) override {
        return thread == kHostThread && write_context(b_.host_ctx_, index, value);
    }

private:
    Bench& b_;
};

class Bench::DebugTarget : public kx::gdb::Target {
public:
    explicit DebugTarget(Bench& b) : b_(b) {}

    std::vector<kx::gdb::ThreadInfo> threads() override { return b_.debug_threads().list(); }

    bool read_registers(int thread, uint32_t (&regs)[kx::gdb::kRegisterCount]) override {
        DebugThreads& t = b_.debug_threads();
        if (thread == t.current() && t.live()) {
            for (int i = 0; i < kx::gdb::kRegisterCount; i++)
                regs[i] = b_.reg(kRegs[i]);
            return true;
        }
        return t.read(thread, regs);
    }

    bool write_register(int thread, int index, uint32_t value) override {
        if (index < 0 || index >= kx::gdb::kRegisterCount)
            return false;
        DebugThreads& t = b_.debug_threads();
        if (thread == t.current() && t.live()) {
            b_.set_reg(kRegs[index], value);
            return true;
        }
        return t.write(thread, index, value);
    }

    size_t read_memory(uint32_t addr, uint8_t* out, size_t n) override {
        size_t done = 0;
        for (uint32_t off = 0; done < n && ram_offset(uint64_t(addr) + done, &off); done++)
            out[done] = b_.ram_[off];
        return done;
    }

    size_t write_memory(uint32_t addr, const uint8_t* data, size_t n) override {
        size_t done = 0;
        for (uint32_t off = 0; done < n && ram_offset(uint64_t(addr) + done, &off); done++)
            b_.ram_[off] = data[done];
        if (done) {
            uint32_t start = 0;
            ram_offset(addr, &start);
            b_.invalidate_code(start, uint32_t(done));
        }
        return done;
    }

    bool insert_breakpoint(uint32_t addr) override {
        uint32_t off = 0;
        if (!ram_offset(addr, &off))
            return false;  // no code can run there
        // A host operation runs when its trap is reached, before a breakpoint
        // there could stop it, and would run again on resuming: only the host
        // call's return (gdb's finish out of a callback) may hold one.
        if ((off >= KXB_TRAP_BASE && off < KXB_TRAP_END) && addr != KXB_TRAP(KXB_T_RETURN))
            return false;
        if (b_.breakpoints_.count(addr))
            return true;
        uc_hook h = 0;
        if (uc_hook_add(b_.uc_, &h, UC_HOOK_CODE, (void*)breakpoint_hook, &b_, addr, addr) != UC_ERR_OK)
            return false;
        b_.breakpoints_[addr] = h;
        uc_ctl_remove_cache(b_.uc_, addr, uint64_t(addr) + 4);  // translated without the hook
        return true;
    }

    bool remove_breakpoint(uint32_t addr) override {
        auto it = b_.breakpoints_.find(addr);
        if (it == b_.breakpoints_.end())
            return false;
        uc_hook_del(b_.uc_, it->second);
        b_.breakpoints_.erase(it);
        uc_ctl_remove_cache(b_.uc_, addr, uint64_t(addr) + 4);
        return true;
    }

    std::vector<kx::gdb::LoadedModule> modules() override { return b_.loaded_modules(); }

    void hold(bool held) override {
        if (b_.debug_hold_)
            b_.debug_hold_(held);
    }

private:
    Bench& b_;
};

void Bench::DebugTargetDelete::operator()(DebugTarget* t) const { delete t; }
void Bench::DebugTargetDelete::operator()(HostThread* t) const { delete t; }

DebugThreads& Bench::debug_threads() {
    if (embedder_threads_)
        return *embedder_threads_;
    if (!own_threads_)
        own_threads_.reset(new HostThread(*this));
    return *own_threads_;
}

void Bench::set_debug_threads(DebugThreads* threads, std::function<void(bool)> hold) {
    embedder_threads_ = threads;
    debug_hold_ = std::move(hold);
}

kx::gdb::Target& Bench::debug_target() {
    if (!debug_target_)
        debug_target_.reset(new DebugTarget(*this));
    return *debug_target_;
}

void Bench::attach_debugger(kx::gdb::Server* server, const std::string& symbol_script_path) {
    debugger_ = server;
    symbol_script_path_ = symbol_script_path;
    host_frames_path_.clear();
    if (debugger_ && !symbol_script_path_.empty())
        write_host_frames();
    save_host_context();
    update_symbol_script();
}

// The trap area as gdb sees it: the primitives and the host operations by name.
void Bench::write_host_frames() {
    // Each name covers its slot's first half and the half before it: a pc at
    // the slot and a return address there (gdb looks a caller up a byte
    // before it: host_call_return) both find it. Even addresses: the ARM's
    // debugger takes bit 0 of a code address for the Thumb bit.
    std::vector<kx::gdb::HostSymbol> symbols;
    auto add = [&](const std::string& name, uint32_t slot) {
        symbols.push_back(slot == KXB_TRAP_BASE ? kx::gdb::HostSymbol{name, slot, 2}
                                                : kx::gdb::HostSymbol{name, slot - 2, 4});
    };
    for (size_t i = 0; i < trap_names_.size(); i++)
        if (!trap_names_[i].empty())
            add(trap_names_[i], KXB_TRAP_BASE + uint32_t(4 * i));
    std::string path = symbol_script_path_;
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".gdb") == 0)
        path.resize(path.size() - 4);
    path += "-host.elf";
    std::error_code ec;
    if (std::string abs = std::filesystem::absolute(path, ec).string(); !ec)
        path = abs;
    std::string error;
    if (kx::gdb::write_host_frames(path, KXB_TRAP_BASE, KXB_TRAP_END - KXB_TRAP_BASE, symbols, &error))
        host_frames_path_ = path;
    else
        log_("gdb: " + error);
}

int Bench::current_thread() { return debug_threads().current(); }

void Bench::save_host_context() {
    if (!debugger_)
        return;
    if (!host_ctx_ && uc_context_alloc(uc_, &host_ctx_) != UC_ERR_OK) {
        host_ctx_ = nullptr;
        return;
    }
    uc_context_save(uc_, host_ctx_);
}

void Bench::wait_for_debugger() {
    if (!debugger_)
        return;
    kx::gdb::Resume r = debugger_->wait_for_debugger(current_thread());
    debug_resume(r, kx::gdb::StopReason::Attached);
}

void Bench::debug_interrupt() {
    if (debugger_)
        debug_stop(kx::gdb::StopReason::Interrupt);
}

void Bench::debug_stop(kx::gdb::StopReason why) {
    end_step();
    passing_ = false;
    kx::gdb::Resume r = debugger_->stopped({why, current_thread()});
    debug_resume(r, why);
}

void Bench::debug_resume(const kx::gdb::Resume& r, kx::gdb::StopReason why) {
    // gdb takes its breakpoint out to step off it; another client may not, so
    // the thread that stopped at one passes it once either way.
    uint32_t pc = reg(UC_ARM_REG_PC);
    if (why == kx::gdb::StopReason::Breakpoint && breakpoints_.count(pc)) {
        passing_ = true;
        pass_addr_ = pc;
        pass_thread_ = current_thread();
    }
    if (!r.step || !debugger_->attached())
        return;
    stepping_ = true;
    step_started_ = false;
    step_thread_gone_ = false;
    step_thread_ = r.thread > 0 ? r.thread : current_thread();
    uc_hook h = 0;
    if (uc_hook_add(uc_, &h, UC_HOOK_CODE, (void*)step_hook, this, 1, 0) != UC_ERR_OK) {
        stepping_ = false;
        return;
    }
    step_hook_ = h;
    uc_ctl(uc_, UC_CTL_WRITE(UC_CTL_TB_FLUSH, 0));  // code translated without the hook
}

// A host call ends when its return address is reached, before that trap runs
// as an instruction, so no hook sees a breakpoint there: gdb's `finish` out of
// a callback puts one on it. Checked here instead; nothing is left to pass.
void Bench::debug_break_at_end(uint32_t pc) {
    if (!debugger_ || !breakpoints_.count(pc))
        return;
    debug_stop(kx::gdb::StopReason::Breakpoint);
    passing_ = false;
}

void Bench::debug_fault(const std::string& what) {
    if (!debugger_ || !debugger_->attached())
        return;
    end_step();
    passing_ = false;
    const int sig = what.find("undefined instruction") != std::string::npos ? 4 : 11;
    // The run ends with the fault whatever the debugger asks; a step stops at
    // the next instruction that runs (of any thread, once the faulting task is gone).
    debug_resume(debugger_->stopped({kx::gdb::StopReason::Fault, current_thread(), sig}),
                 kx::gdb::StopReason::Fault);
}

void Bench::end_step() {
    if (!stepping_)
        return;
    stepping_ = false;
    uc_hook_del(uc_, step_hook_);
    uc_ctl(uc_, UC_CTL_WRITE(UC_CTL_TB_FLUSH, 0));
}

void Bench::on_breakpoint(uint32_t addr) {
    if (!debugger_ || stop_ != Stop::None)
        return;
    if (passing_ && addr == pass_addr_ && current_thread() == pass_thread_) {
        passing_ = false;
        return;
    }
    stop_ = Stop::Debug;
    debug_reason_ = kx::gdb::StopReason::Breakpoint;
    debug_pc_ = addr;
    uc_emu_stop(uc_);
}

// Before each instruction while a step is armed: the stepping thread's first
// instruction runs, its next one stops. A host operation (the trap area) is
// part of the call that reached it, so stepping over it lands after the call.
void Bench::on_step(uint32_t addr) {
    if (!stepping_ || stop_ != Stop::None || (addr >= KXB_TRAP_BASE && addr < KXB_TRAP_END))
        return;
    if (current_thread() != step_thread_ && !step_thread_gone_)
        return;
    if (!step_started_ && !step_thread_gone_) {
        step_started_ = true;
        return;
    }
    stop_ = Stop::Debug;
    debug_reason_ = kx::gdb::StopReason::Step;
    debug_pc_ = addr;
    uc_emu_stop(uc_);
}

std::vector<kx::gdb::LoadedModule> Bench::loaded_modules() const {
    auto symbols_of = [](const std::string& file) {
        std::error_code ec;
        std::string abs = std::filesystem::absolute(file, ec).string();
        if (ec)
            abs = file;
        return std::filesystem::is_regular_file(abs + ".debug", ec) ? abs + ".debug" : abs;
    };
    std::vector<kx::gdb::LoadedModule> list;
    if (!opt_.firmware.empty())
        list.push_back({"firmware", symbols_of(opt_.firmware), firmware_sections_});
    if (!host_frames_path_.empty())
        list.push_back({"host operations", host_frames_path_, {{".text", KXB_TRAP_BASE}}});
    for (const Module& m : modules_)
        list.push_back({m.name, symbols_of(m.file), m.sections});
    for (const auto& [handle, m] : objects_)
        list.push_back({std::filesystem::path(m.file).filename().string(), symbols_of(m.file), m.sections});
    return list;
}

void Bench::update_symbol_script() {
    if (!debugger_ || symbol_script_path_.empty())
        return;
    std::string error;
    if (!kx::gdb::write_symbol_script(symbol_script_path_, loaded_modules(), &error))
        log_("gdb: " + error);
}

}  // namespace kxb
