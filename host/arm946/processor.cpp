// The CPU lock, guest calls from any thread, ARM tasks, and the processor's
// options and boot.
#include "processor.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "framework/font.h"
#include "host/arm946/debugger.h"
#include "host/arm946/host_calls.h"
#include "host/arm946/menus.h"
#include "host/arm946/raw.h"
#include "host/arm946/modules.h"
#include "host/arm946/thunks.h"
#include "host/core/core.h"
#include "host/core/shutdown_request.h"
#include "host/loader/loader.h"
#include "host/symbols/symbols.h"
#include "host/tasks/fault.h"
#include "host/tasks/tasks.h"

namespace kxh::arm946 {
namespace {

constexpr uint32_t kSvcMode = 0x13;
constexpr uint32_t kHostStackBytes = 256 * 1024;  // a host thread's guest stack
constexpr uint32_t kMinTaskStack = 1024, kMaxTaskStack = 1u << 20;
// The native thread of an ARM task runs the emulator, whatever guest stack it asked for.
constexpr int kNativeTaskStack = 4 << 20;
// Two seconds of the camera's 200 MHz.
constexpr uint64_t kLongBusyInstructions = 400'000'000;

struct Settings {
    bool on = false;
    std::string firmware = KXB_FIRMWARE;
    std::string modules = KXH_ARM_MODULES;
    uint64_t slice = 0;  // 0: the engine's default
    const char* arm_only = nullptr;  // an option of this processor that was given
};
Settings settings;

OptionRegistrar cpu_option({"--cpu", "native|arm946",
                            "the processor the plug-ins run on: the desktop build (native, the default) or the "
                            "camera build on the emulated ARM946E-S (arm946)",
                            [](const std::string& v) -> std::string {
                                if (v == "native") settings.on = false;
                                else if (v == "arm946") settings.on = true;
                                else return "--cpu: \"" + v + "\" is not native or arm946";
                                return "";
                            }});
OptionRegistrar firmware_option({"--arm-firmware", "FILE", "with --cpu arm946: the firmware image (kxfirm.elf)",
                                 [](const std::string& v) -> std::string {
                                     settings.arm_only = "--arm-firmware";
                                     settings.firmware = v;
                                     return "";
                                 }});
OptionRegistrar modules_option({"--arm-modules", "DIR",
                                "with --cpu arm946: where the camera build of a card's desktop module is found "
                                "(by file name; default the build's arm-target/modules)",
                                [](const std::string& v) -> std::string {
                                    settings.arm_only = "--arm-modules";
                                    settings.modules = v;
                                    return "";
                                }});
OptionRegistrar slice_option({"--slice", "N",
                              "with --cpu arm946: instructions an ARM task runs before another gets the core",
                              [](const std::string& v) -> std::string {
                                  char* end = nullptr;
                                  unsigned long long n = strtoull(v.c_str(), &end, 10);
                                  if (v.empty() || *end || n < 1000 || n > 1000000000ull)
                                      return "--slice: \"" + v + "\" is not a number of instructions from 1000 to 1000000000";
                                  settings.arm_only = "--slice";
                                  settings.slice = n;
                                  return "";
                              }});

// -- the CPU lock: first come, first served ------------------------------------------

std::mutex lock_m;
std::condition_variable lock_cv;
uint64_t next_ticket = 0, serving = 0;

void lock() {
    std::unique_lock g(lock_m);
    uint64_t mine = next_ticket++;
    lock_cv.wait(g, [&] { return serving == mine; });
}
void unlock() {
    {
        std::lock_guard g(lock_m);
        serving++;
    }
    lock_cv.notify_all();
}

std::unique_ptr<kxb::Bench> engine;
unsigned generation = 0;  // per boot: threads' guest stacks and contexts are the boot's
std::map<std::string, uint32_t> lasting;

// What a thread running guest code keeps.
struct Thread {
    unsigned generation = 0;
    uint32_t stack = 0, stack_size = 0;  // a host thread's own guest stack
    uint32_t top = 0;                    // where a nested call's frame starts; 0: the stack's top
    bool task = false;
    kxb::stack::Stack guarded;           // a task's stack, with its guard
    int depth = 0;
    uint64_t busy = 0;       // a task's instructions since it last slept
    bool computing = false;  // told the clock it computes at length
    std::vector<uc_context*> contexts;  // the registers of each level waiting on a host call
    Thread() = default;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    ~Thread() { drop(); }
    void drop() {
        for (uc_context* c : contexts) uc_context_free(c);
        contexts.clear();
        stack = stack_size = top = 0;
        task = false;
        guarded = kxb::stack::Stack{};
        depth = 0;
        busy = 0;
        computing = false;
    }
};
thread_local Thread me;

uc_context* context_at(int depth) {
    if (me.generation != generation) {
        me.drop();  // a thread of an earlier boot: its stack went with that engine
        me.generation = generation;
    }
    while (int(me.contexts.size()) <= depth) {
        uc_context* c = nullptr;
        if (uc_context_alloc(engine->engine(), &c) != UC_ERR_OK) return nullptr;
        me.contexts.push_back(c);
    }
    return me.contexts[size_t(depth)];
}

struct Pending {
    HostFn fn = nullptr;
    Args a;
    uint64_t result = 0;
};
void invoke(void* p) {
    auto* x = static_cast<Pending*>(p);
    x->result = x->fn(x->a);
}

enum class Ran { Returned, Exited, Faulted };

// With the lock held, returns with it held. Runs until pc reaches stop_at;
// every host operation on the way runs with the lock released.
Ran run_slice(uint32_t stop_at, std::string* fault) {
    kxb::Bench& b = *engine;
    for (;;) {
        uint32_t trap = 0;
        const uint64_t before = b.instructions();
        kxb::Bench::Exit e = b.resume(stop_at, me.task, &trap, fault);
        if (me.task) {
            // A task that runs two seconds' worth of the camera's instructions
            // without sleeping computes at length: the frame pump stops waiting
            // for it, at the same point of its work however fast the emulator runs.
            me.busy += b.instructions() - before;
            if (me.busy >= kLongBusyInstructions && !me.computing) {
                me.computing = true;
                clock::computing_at_length(tasks::current_id());
            }
        }
        switch (e) {
        case kxb::Bench::Exit::Returned:
        case kxb::Bench::Exit::TaskEnd: return debugger::ran(b), Ran::Returned;
        case kxb::Bench::Exit::Failed: return debugger::ran(b), Ran::Faulted;
        case kxb::Bench::Exit::Preempted: {
            uc_context* c = context_at(me.depth);
            if (!c) return *fault = "no memory to preempt a task", Ran::Faulted;
            uc_context_save(b.engine(), c);
            debugger::waiting(c);
            unlock();
            lock();
            debugger::waiting(nullptr);
            b.restore_context(c);
            if (tasks::stopping()) return Ran::Exited;  // shutting down: a busy task ends here
            continue;
        }
        case kxb::Bench::Exit::HostCall: {
            Pending p;
            p.fn = host_call_at(trap);
            for (int i = 0; i < 4; i++) p.a.r[i] = b.reg(UC_ARM_REG_R0 + i);
            p.a.sp = b.reg(UC_ARM_REG_SP);
            p.a.name = &b.trap_name(trap);
            const uint32_t lr = b.reg(UC_ARM_REG_LR);
            uc_context* c = context_at(me.depth);
            if (!c) return *fault = "no memory for a host call", Ran::Faulted;
            uc_context_save(b.engine(), c);
            const uint32_t outer_top = me.top;
            me.top = (p.a.sp - 64) & ~7u;  // a nested call's frame goes below the caller's
            me.depth++;
            debugger::waiting(c, true);
            unlock();
            bool ok = tasks::guarded(invoke, &p);
            if (me.task && p.fn == sleep_call()) {
                me.busy = 0;  // it slept: busy anew from here
                me.computing = false;
            }
            lock();
            debugger::waiting(nullptr);
            me.depth--;
            me.top = outer_top;
            b.restore_context(c);
            if (!ok) return Ran::Exited;
            b.set_reg(UC_ARM_REG_R0, uint32_t(p.result));
            b.set_reg(UC_ARM_REG_R1, uint32_t(p.result >> 32));
            b.set_reg(UC_ARM_REG_PC, lr & ~1u);
            continue;
        }
        }
    }
}

struct TaskStart {
    uint32_t entry, arg, stack_bytes;
    char name[64];
};

void task_main(void* p) {
    TaskStart s = *static_cast<TaskStart*>(p);
    delete static_cast<TaskStart*>(p);
    lock();
    if (!engine) {
        unlock();
        return;
    }
    kxb::Bench& b = *engine;
    context_at(0);
    me.task = true;
    me.busy = 0;
    me.computing = false;
    clock::judge_by_work(tasks::current_id());
    // the stack asked for, painted, a no-access guard below it (stack_guard.h)
    const uint32_t block = b.heap_alloc(kxb::stack::block_bytes(s.stack_bytes), kxb::stack::guard_align);
    if (!block) {
        unlock();
        kxh::log("task \"%s\": no memory for its %u-byte stack", s.name, s.stack_bytes);
        return;
    }
    const kxb::stack::Stack stack = kxb::stack::place(block, s.stack_bytes);
    kxb::stack::paint(b.ram() + stack.base, stack.bytes);
    kxb::stack::guard(b.engine(), stack);
    me.guarded = stack;
    b.set_reg(UC_ARM_REG_CPSR, kSvcMode);
    b.set_reg(UC_ARM_REG_R0, s.arg);
    b.set_reg(UC_ARM_REG_SP, stack.top());
    b.set_reg(UC_ARM_REG_LR, KXB_TRAP(KXB_T_TASK_END));
    b.set_reg(UC_ARM_REG_PC, s.entry & ~1u);
    std::string fault;
    Ran r = run_slice(KXB_TRAP(KXB_T_TASK_END), &fault);
    // a fault ends this task only, with the report both processors write
    kx::fault::Report report;
    if (r == Ran::Faulted) report = b.fault_report(s.name, stack, fault);
    const uint32_t used = kxb::stack::high_water(b.ram() + stack.base, stack.bytes);
    kxb::stack::unguard(b.engine(), stack);
    me.guarded = kxb::stack::Stack{};
    b.debug_thread_ended(tasks::current_id() + 1);
    b.heap_free(block);
    unlock();
    if (r == Ran::Faulted)
        kxh::fault::report(report);
    else if (tasks::report_stacks())
        kxh::log("task \"%s\" used %u of its %u-byte stack", s.name, used, stack.bytes);
}

// The firmware's font records hold what the overlay draws with (booted before
// the processor), as the desktop's records do.
void put_font_records(kxb::Bench& b) {
    const struct {
        const char* name;
        const kx_font* desktop;
    } fonts[] = {{"font_small", &font_small}, {"font_med", &font_med}, {"font_large", &font_large}};
    for (const auto& f : fonts)
        if (uint32_t a = b.host_symbol(f.name)) {
            b.wr32(a, uint32_t(f.desktop->height));
            b.wr32(a + 4, uint32_t(f.desktop->width));
        }
}

bool boot_engine(std::string* error) {
    kxb::Options o;
    o.firmware = settings.firmware;
    o.exports_dir = KXB_EXPORTS;
    if (settings.slice) o.slice_instructions = settings.slice;
    auto b = std::make_unique<kxb::Bench>(o);
    b->set_log([](const std::string& line) { kxh::log("arm946: %s", line.c_str()); });
    if (!b->boot(error)) return false;
    put_font_records(*b);
    if (uint32_t a = b->host_symbol("kx_started")) b->wr32(a, 0);
    engine = std::move(b);
    bind_host_calls(*engine);
    reset_menus(engine->host_symbol("menu_open_submenu"));
    return debugger::start(*engine, error);
}

void boot() {
    generation++;
    lasting.clear();
    thunks::reset();
    reset_menus(0);
    reset_raw();
    if (engine) {
        Guard g;
        debugger::stop(engine.get());
    }
    engine.reset();
    symbols::set_source(nullptr);
    if (!settings.on) {
        loader::set_runner(nullptr);
        return;
    }
    std::string error;
    lock();
    bool ok = boot_engine(&error);
    unlock();
    if (!ok) {
        kxh::log("arm946: %s", error.c_str());
        request_shutdown(2, "the ARM processor did not start");
        loader::set_runner(nullptr);
        static const loader::Runner none{[] { return 0; }, [] {}, [] {}, [] {}, [] { return std::vector<loader::Module>(); },
                                          [](const loader::Module&, const char*) -> void* { return nullptr; },
                                          [] {}, [](const int*, long long, long long, const char*) {}};
        loader::set_runner(&none);
        return;
    }
    kxh::log("processor: ARM946E-S (emulated), firmware %s", settings.firmware.c_str());
    loader::set_runner(&modules_runner());
    symbols::set_source([] {
        Guard g;
        return engine->symbol_file_text();
    });
}

void set_started(uint32_t v) {
    if (!engine) return;
    Guard g;
    if (uint32_t a = engine->host_symbol("kx_started")) engine->wr32(a, v);
}

// Order 6: after the core facilities the host calls reach, before the menus'
// and the modules' frame hooks (menu records are brought up to date first).
FacilityRegistrar facility({
    .name = "arm946",
    .order = 6,
    .boot = boot,
    .started = [] { set_started(1); },
    .frame =
        [](uint64_t) {
            frame_hook();
            if (debugger::enabled() && engine) {
                Guard g;
                debugger::frame(*engine);
            }
        },
    .shutdown =
        [] {
            set_started(0);
            if (engine) {
                Guard g;
                debugger::stop(engine.get());
            }
            // Tasks still running guest code keep the engine until the process ends.
            if (tasks::count_running() == 0) {
                Guard g;
                engine.reset();
            }
        },
    .check_options = []() -> std::string {
        if (settings.arm_only && !settings.on) return std::string(settings.arm_only) + " needs --cpu arm946";
        return "";
    },
});

}  // namespace

bool active() { return settings.on; }
bool running() { return engine != nullptr; }
const std::string& arm_modules_dir() { return settings.modules; }

kxb::Bench& bench() { return *engine; }
Guard::Guard() { lock(); }
Guard::~Guard() { unlock(); }

void* host_ptr(uint32_t guest, uint32_t bytes) {
    if (!engine) return nullptr;
    uint32_t a = guest & ~KXB_UNCACHED;
    if (guest >= 2 * KXB_UNCACHED || a >= KXB_RAM_SIZE || bytes > KXB_RAM_SIZE - a) return nullptr;
    return engine->ram() + a;
}

uint32_t guest_addr(const void* host) {
    if (!engine || !host) return 0;
    auto p = static_cast<const uint8_t*>(host);
    const uint8_t* ram = engine->ram();
    if (p < ram || p >= ram + KXB_RAM_SIZE) return 0;
    return uint32_t(p - ram);
}

std::string guest_string(uint32_t guest, size_t max) {
    std::string s;
    auto* p = static_cast<const char*>(host_ptr(guest));
    if (!p) return s;
    size_t room = KXB_RAM_SIZE - (guest & ~KXB_UNCACHED);
    while (s.size() < max && s.size() < room && p[s.size()]) s.push_back(p[s.size()]);
    return s;
}

uint32_t lasting_string(const std::string& s) {
    Guard g;
    auto it = lasting.find(s);
    if (it != lasting.end()) return it->second;
    uint32_t a = engine->heap_alloc(uint32_t(s.size() + 1));
    if (a) memcpy(engine->ram() + a, s.c_str(), s.size() + 1);
    lasting[s] = a;
    return a;
}

uint32_t alloc(uint32_t bytes, uint32_t align) {
    Guard g;
    return engine ? engine->heap_alloc(bytes, align) : 0;
}

void release(uint32_t guest) {
    Guard g;
    if (engine && guest) engine->heap_free(guest);
}

Outcome call(uint32_t fn, std::initializer_list<uint32_t> args, uint32_t* r0, uint32_t* r1) {
    if (!fn) return Outcome::Returned;
    lock();
    if (!engine) {
        unlock();
        return Outcome::Faulted;
    }
    kxb::Bench& b = *engine;
    context_at(0);
    if (!me.task && !me.stack) {
        me.stack_size = kHostStackBytes;
        me.stack = b.heap_alloc(kHostStackBytes, 8);
    }
    uint32_t top = me.top ? me.top : me.stack + me.stack_size;
    const size_t n = args.size();
    uint32_t sp = (top - uint32_t(n > 4 ? (n - 4) * 4 : 0)) & ~7u;
    size_t i = 0;
    for (uint32_t v : args) {
        if (i < 4) b.set_reg(UC_ARM_REG_R0 + int(i), v);
        else b.wr32(sp + uint32_t(4 * (i - 4)), v);
        i++;
    }
    b.set_reg(UC_ARM_REG_CPSR, kSvcMode);
    b.set_reg(UC_ARM_REG_SP, sp);
    b.set_reg(UC_ARM_REG_LR, KXB_TRAP(KXB_T_RETURN));
    b.set_reg(UC_ARM_REG_PC, fn & ~1u);
    std::string fault;
    Ran r = run_slice(KXB_TRAP(KXB_T_RETURN), &fault);
    if (r0) *r0 = b.reg(UC_ARM_REG_R0);
    if (r1) *r1 = b.reg(UC_ARM_REG_R1);
    const bool task = me.task;
    kx::fault::Report report;
    if (r == Ran::Faulted)
        report = b.fault_report(tasks::name_of(tasks::current_id()),
                                task ? me.guarded : kxb::stack::Stack{me.stack, me.stack, me.stack_size}, fault);
    unlock();
    if (r == Ran::Faulted) {
        // a task's fault ends that task (call_from_host); one in the host's own
        // context (a callback) ends the call, and the camera goes on
        kxh::fault::report(report);
        return Outcome::Faulted;
    }
    return r == Ran::Exited ? Outcome::Exited : Outcome::Returned;
}

uint32_t call_from_host(uint32_t fn, std::initializer_list<uint32_t> args) {
    uint32_t r = 0;
    Outcome o = call(fn, args, &r);
    // exit() (or a fault) in the guest ends the calling task as a desktop
    // plug-in's exit() would: unwinding to the innermost guarded call.
    if (o == Outcome::Exited || (o == Outcome::Faulted && tasks::current_id() != 0)) tasks::end_current(0);
    return r;
}

int start_task(const char* name, int priority, uint32_t stack_bytes, uint32_t entry, uint32_t arg) {
    auto* s = new TaskStart{entry, arg, std::clamp(stack_bytes, kMinTaskStack, kMaxTaskStack), {}};
    snprintf(s->name, sizeof s->name, "%s", name ? name : "");
    int id = tasks::create_host_thread(name, priority, kNativeTaskStack, task_main, s);
    if (!id) delete s;
    return id;
}

}  // namespace kxh::arm946
