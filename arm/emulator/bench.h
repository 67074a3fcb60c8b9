// The emulated ARM946E-S (unicorn) that kxhost's ARM processor runs
// (host/arm946): memory map, firmware image (arm/emulator/firmware), module
// linker, coprocessor, protection unit, interrupts, profile, stack guard and
// fault report. It has no host of its own: every host operation a module calls
// is a trap address (traps.h) on which a run stops, for the embedder to serve
// with its facilities and resume at the return address. Tasks, clock, card,
// menus and drawing are the embedder's.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <deque>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "arm/emulator/traps.h"
#include "arm/elf/elf32.h"
#include "arm/emulator/coproc.h"
#include "arm/emulator/irq.h"
#include "arm/emulator/mpu.h"
#include "shared/fault/report.h"
#include "shared/fault/symbols.h"
#include "arm/emulator/fault_report.h"
#include "arm/emulator/stack_guard.h"
#include "arm/gdb/target.h"

struct uc_struct;
struct uc_context;

namespace kx::gdb {
class Server;
}
namespace kxb {
class DebugThreads;
}

namespace kxb {

struct Options {
    std::string firmware;          // kxfirm.elf
    std::string exports_dir;       // framework/exports
    uint64_t slice_instructions = 20'000'000;  // per task slice; a host call gets at least the default
};

struct Callback {
    uint32_t code;
    uint32_t handler;
    std::string module, name;
};

struct PropHandler {
    uint32_t id;
    uint32_t handler;
    std::string module, name;
};

struct Setting {
    std::string name;
    uint32_t variable = 0;  // guest address of the int
    int32_t default_value = 0;
};

struct Module {
    std::string path, name, description;
    int strings = 0, params = 0;
    bool has_strings = false;
    std::vector<Setting> settings;
    uint32_t base = 0, size = 0;                 // guest block holding the sections
    std::string file;                            // the host file it was linked from
    std::vector<kx::gdb::SectionAddress> sections;  // every allocated section where it was put
    std::map<std::string, uint32_t> symbols;     // defined symbols, guest addresses
    uint32_t init = 0, deinit = 0;
    int code_owner = -1;                         // in the fault reports' code map
    std::vector<Callback> cbrs;                  // its records: the host registers them at init
    std::vector<PropHandler> props;
};

class Bench {
public:
    explicit Bench(Options o);
    ~Bench();
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    // Maps memory, loads the firmware and the export lists, runs the reset code.
    bool boot(std::string* error);
    // Loads and links one module; its records are read, its init is the host's to call.
    bool load_module(const std::string& path, std::string* error);

    // Calls guest code from outside any run (the firmware's routines, a
    // module's function): result in *result (r0), and a 64-bit result's high
    // word (r1) in *high. A host operation on the way goes to the server set
    // with serve_host_calls (without one the call fails naming it).
    bool call(uint32_t fn, const std::vector<uint32_t>& args, uint32_t* result, std::string* error,
              uint32_t* high = nullptr);
    // Serves a host operation a call() meets: the run stopped on its trap with
    // the arguments in place (arg()); it sets the result (ret(), r1 for the
    // high word) and answers true, or false to fail the call.
    using HostServer = std::function<bool(uint32_t trap, const std::string& name)>;
    void serve_host_calls(HostServer server) { host_server_ = std::move(server); }

    // Guest memory.
    uint32_t rd32(uint32_t addr) const;
    void wr32(uint32_t addr, uint32_t v);
    std::string cstr(uint32_t addr, size_t max = 4096) const;
    uint32_t symbol(const std::string& name) const;  // modules first, then the host; 0 if none

    // Where the emulator's own messages go (the debugger's); stderr by default.
    void set_log(std::function<void(const std::string&)> log) { log_ = std::move(log); }
    uint64_t instructions() const { return insns_; }
    // Counts executions of the instruction at addr (for benchmarks).
    bool count_at(uint32_t addr);
    uint64_t counted() const { return counted_; }
    void on_counted() { counted_++; }
    // Instructions per function (profile.cpp): counted from enable_profile on,
    // named by the firmware's and the modules' symbol tables ("NAME (OWNER)"),
    // most first. Entries: how often the block at the function's start ran.
    struct ProfileLine {
        std::string function;
        uint64_t instructions = 0, entries = 0;
    };
    void enable_profile();
    std::vector<ProfileLine> profile();
    void print_profile(FILE* to, size_t top, const char* program);
    const std::vector<Module>& modules() const { return modules_; }
    uint32_t undefined_instructions() const;
    // The fault that ended the last run, as the report of task `task` whose stack
    // is `stack` (err: the run's error text, for a fault without better words).
    kx::fault::Report fault_report(const std::string& task, const stack::Stack& stack, const std::string& err);
    size_t heap_in_use() const;

    // Interrupts (irq.cpp): queued with their source words, each taken when the
    // guest next runs with IRQs unmasked; the firmware's idle loop runs (call())
    // to take them at once.
    bool interrupt(const std::vector<uint32_t>& sources, std::string* error);
    // Queued only: an embedder runs the idle loop (kxfw_idle) itself.
    void queue_irqs(const std::vector<uint32_t>& sources) { irq_.queue.insert(irq_.queue.end(), sources.begin(), sources.end()); }
    const std::vector<IrqVisit>& irq_visits() const { return irq_.visits; }
    void clear_irq_visits() { irq_.visits.clear(); }
    void watch_in_irq(uint32_t addr) { irq_.watch.push_back(addr); }
    uint64_t irqs_taken() const { return irq_.taken; }
    size_t irqs_pending() const { return irq_.queue.size(); }

    // The coprocessor (coproc.cpp): every MRC and MCR of p15 the guest runs is
    // answered by the shared ARM946E-S model, not by the emulator.
    uint32_t cp15(uint32_t crn, uint32_t crm, uint32_t op2) const;  // opcode 1 is 0
    // The protection unit (mpu.cpp): while the control register enables it,
    // writes below 0x1000 that the regions forbid are data aborts into the guest.
    bool write_allowed(uint32_t addr, bool user = false) const;
    uint64_t data_aborts() const { return mpu_.data_aborts; }
    bool tracing() const { return mpu_.precise; }

    // Internal: the trap dispatcher and hooks.
    void on_low_write(uint64_t addr, int size);
    void on_trap(uint32_t addr);
    void on_block(uint32_t addr, uint32_t size);
    void on_alias_write(uint64_t addr, int size);
    void on_coproc(uint32_t addr);
    void on_unmapped(uint64_t addr, int type);
    void on_protected(uint64_t addr, int type);
    void on_null_call();

    // -- embedding (kxhost's ARM processor, host/arm946) ------------------------
    // The embedder serves host operations: a call of one stops the run on its
    // trap (pc at the trap, arguments in place); the embedder calls its
    // facility outside the emulator, sets the result and resumes at lr. The
    // firmware's primitives (traps.h) stop the same way, but for the run's own
    // ends (return, task end), faults, division by zero and the interrupt
    // handler's visits.
    uint32_t host_symbol(const std::string& name) const {
        auto it = host_symbols_.find(name);
        return it == host_symbols_.end() ? 0 : it->second;
    }
    // The host operation's exported name, or the primitive's ("host_write").
    const std::string& trap_name(uint32_t trap_addr) const { return trap_names_[(trap_addr - KXB_TRAP_BASE) / 4]; }
    enum class Exit { Returned, HostCall, TaskEnd, Preempted, Failed };
    // Runs from the current registers until pc reaches stop_at. A preemptible
    // run (a task's) stops after its slice of instructions; any other is the
    // firmware's host call and fails past the default budget.
    Exit resume(uint32_t stop_at, bool preemptible, uint32_t* trap, std::string* error);
    uc_struct* engine() const { return uc_; }
    uint8_t* ram() { return ram_.data(); }
    uint32_t arg(int i);
    void ret(uint32_t v);
    uint32_t reg(int r) const;
    void set_reg(int r, uint32_t v);
    uint32_t heap_alloc(uint32_t size, uint32_t align = 8);
    bool heap_free(uint32_t addr);
    uint32_t heap_size_of(uint32_t addr) const;
    void invalidate_code(uint32_t addr, uint32_t size);
    void restore_context(uc_context* ctx);  // a task's registers; CP15 stays the machine's
    // The compiler object of C scripts (module_load): linked into a block of
    // its own; the handle is its base, 0 with *why when it does not link.
    uint32_t load_object(const std::string& host_path, const std::string& name, std::string* why);
    bool unload_object(uint32_t handle);
    // module_exec's look-up: the function `name` of the loaded object `handle`;
    // 0 with *why when there is none.
    uint32_t object_function(uint32_t handle, const std::string& name, std::string* why) const;
    // The symbol file's text: the firmware's address of each name a script may call.
    std::string symbol_file_text() const;

    // The debugger (debug.cpp). Once a server is attached the emulator stops for
    // its breakpoints, single steps and interrupts, and serves it from the run
    // loop; virtual time stands still while it holds the emulator. Threads: 1 is
    // the host's own context (the firmware's start, init, callbacks, menus),
    // each task is its id + 1. The symbol script (kx::gdb::symbol_script) is
    // written to symbol_script_path whenever a module or object is linked.
    void attach_debugger(kx::gdb::Server* server, const std::string& symbol_script_path);
    kx::gdb::Target& debug_target();
    // Blocks until a debugger attaches and lets the emulator run.
    void wait_for_debugger();
    std::vector<kx::gdb::LoadedModule> loaded_modules() const;
    void on_breakpoint(uint32_t addr);
    void on_step(uint32_t addr);
    // An embedder running the emulator as its engine names the threads itself, and
    // stops its own clock while the debugger holds the processor (hold(true)).
    void set_debug_threads(DebugThreads* threads, std::function<void(bool)> hold);
    // Stops for the debugger between two runs of guest code (an embedder's
    // answer to Server::poll while no guest code runs).
    void debug_interrupt();
    // A thread ended: a step armed for it stops at the next instruction of any.
    void debug_thread_ended(int thread) { step_thread_gone_ |= stepping_ && step_thread_ == thread; }

private:
    enum class Stop { None, TaskEnd, Fault, Budget, Trace, Coproc, Irq, Abort, Debug, Host };
    enum class RunResult { Done, Yielded, Ended, Failed, HostCall };

    // Checks, lays out, copies and relocates a relocatable object into one guest
    // block (out->base), its defined symbols in out->symbols; a module's records
    // too, unless object_only (the compiler object has none).
    bool link_object(const std::string& path, bool object_only, Module* out, std::string* error);
    bool map_memory(std::string* error);
    bool load_firmware(std::string* error);
    bool load_exports(std::string* error);
    // The primitives the emulator answers itself (ends of a run, faults,
    // division by zero); the rest of the trap area is the host's.
    void bind_primitives();
    RunResult run(uint32_t stop_at, std::string* error);
    // A run until stop_at outside any task; host calls go to host_server_.
    RunResult run_served(uint32_t stop_at, std::string* error);
    bool deliver_undefined(std::string* error);
    // A fault of the guest as the report will show it; from_handler: raised by
    // the firmware's exception handler (registers pushed on its stack).
    void note_fault(kx::fault::Kind kind, uint32_t address, bool from_handler, uint32_t fault_pc,
                    const std::string& text);

    // Devices the emulator lacks (mpu.cpp, irq.cpp).
    void mpu_map();
    void forget_scanned(uint32_t addr, uint32_t size);  // words written: scan their blocks again
    bool device_stop(uint32_t addr, uint32_t size);
    bool coproc_scan(uint32_t addr, uint32_t size, bool* writes_protection);
    void enter_undefined(uint32_t addr);
    void start_tracing();
    void deliver_abort();
    void deliver_irq();
    void bind_device_ops();

    // The profile: instructions by block start, folded into functions by name
    // (a module's blocks when it is unloaded, the rest when the profile is read).
    struct FunctionRange {
        uint32_t start = 0, end = 0;
        std::string name;
    };
    void profile_functions(const kx::elf::File& f, const std::vector<uint32_t>& place, uint32_t base,
                           const std::string& owner);
    const FunctionRange* function_at(uint32_t addr) const;
    void profile_fold(uint32_t from, uint32_t to);
    bool profiling_ = false;
    struct BlockCount {
        uint64_t instructions = 0, runs = 0;
    };
    std::unordered_map<uint32_t, BlockCount> blocks_run_;
    std::vector<FunctionRange> functions_;  // by start
    std::map<std::string, ProfileLine> function_counts_;

    Options opt_;
    uc_struct* uc_ = nullptr;
    std::vector<uint8_t> ram_;
    std::vector<uint32_t> hooks_;
    uint64_t insns_ = 0;
    uint64_t slice_end_ = 0;
    uint32_t budget_pc_ = 0;  // block at which a slice ran out
    uint64_t counted_ = 0;
    Stop stop_ = Stop::None;
    std::string fault_;
    struct Fault {
        bool set = false;
        kx::fault::Kind kind = kx::fault::Kind::other;
        uint32_t address = 0;
        TaskRegs regs;
    } fault_info_;
    kx::fault::CodeMap code_map_;
    bool booted_ = false;

    // The devices the emulator lacks, each with its state (coproc.h, mpu.h, irq.h).
    Coprocessor coproc_;
    ProtectionUnit mpu_;
    InterruptController irq_;

    // Traps: index (addr - KXB_TRAP_BASE) / 4. A primitive with a function
    // here is the emulator's; any other trap stops the run for the host.
    std::vector<std::function<void()>> traps_;
    std::vector<std::string> trap_names_;
    uint32_t host_trap_ = 0;  // the trap the run stopped on for the host
    bool preemptible_ = false;
    std::map<std::string, uint32_t> host_symbols_;  // firmware and export traps
    std::set<std::string> exports_;
    HostServer host_server_;
    std::function<void(const std::string&)> log_;

    std::map<uint32_t, uint32_t> free_blocks_;  // guest heap: address -> size
    std::map<uint32_t, uint32_t> used_blocks_;
    uint32_t host_stack_ = 0;

    std::vector<Module> modules_;
    std::map<uint32_t, Module> objects_;  // module_load's objects by handle (their base)

    // The debugger's side (debug.cpp).
    class DebugTarget;
    class HostThread;
    friend class DebugTarget;
    friend class HostThread;
    int current_thread();
    DebugThreads& debug_threads();
    // Serves the debugger at a stop, then arms what it asked for (a step).
    void debug_stop(kx::gdb::StopReason why);
    void debug_resume(const kx::gdb::Resume& r, kx::gdb::StopReason why);
    void debug_break_at_end(uint32_t pc);
    // A fault that ends the guest's run: the debugger sees it first.
    void debug_fault(const std::string& what);
    void end_step();
    void save_host_context();
    void update_symbol_script();
    void write_host_frames();
    std::string host_frames_path_;  // the trap area's symbols and frame rules for gdb
    struct DebugTargetDelete {  // where the classes are complete (debug.cpp)
        void operator()(DebugTarget* t) const;
        void operator()(HostThread* t) const;
    };
    std::unique_ptr<DebugTarget, DebugTargetDelete> debug_target_;
    std::unique_ptr<HostThread, DebugTargetDelete> own_threads_;
    DebugThreads* embedder_threads_ = nullptr;
    std::function<void(bool)> debug_hold_;
    kx::gdb::Server* debugger_ = nullptr;
    std::string symbol_script_path_;
    std::vector<kx::gdb::SectionAddress> firmware_sections_;
    std::map<uint32_t, size_t> breakpoints_;  // address -> hook
    uint64_t next_debug_poll_ = 0;
    kx::gdb::StopReason debug_reason_ = kx::gdb::StopReason::Interrupt;
    uint32_t debug_pc_ = 0;
    bool stepping_ = false, step_started_ = false, step_thread_gone_ = false;
    int step_thread_ = 0;
    size_t step_hook_ = 0;
    // The breakpoint the stopped thread sits on is passed once when it resumes.
    bool passing_ = false;
    uint32_t pass_addr_ = 0;
    int pass_thread_ = 0;
    // The host context's registers while the emulator is idle.
    uc_context* host_ctx_ = nullptr;
    int host_calls_ = 0;  // call()s running
};

}  // namespace kxb
