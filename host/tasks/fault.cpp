// Faults in plug-in tasks: synchronous signals on a task thread are recorded by
// the handler and jump back to the task's start (see fault.h).
#include "fault.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <signal.h>
#include <ucontext.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "host/console/console.h"
#include "host/core/core.h"
#include "host/tasks/fault_names.h"
#include "shared/fault/report.h"

namespace kxh::fault {
namespace {

constexpr int signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
constexpr size_t alt_stack_bytes = 64 * 1024;
constexpr uintptr_t low_page = 4096;  // a call below this went through a null pointer

// Catch::regs, in this order.
constexpr int reg_index[18] = {REG_RAX, REG_RBX, REG_RCX, REG_RDX, REG_RSI, REG_RDI, REG_RBP, REG_RSP, REG_R8,
                               REG_R9,  REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15, REG_RIP, REG_EFL};
constexpr const char* reg_names[18] = {"rax", "rbx", "rcx", "rdx", "rsi", "rdi", "rbp", "rsp", "r8",
                                       "r9",  "r10", "r11", "r12", "r13", "r14", "r15", "rip", "rflags"};
constexpr int kRsp = 7, kRip = 16;

thread_local Catch* t_catch = nullptr;
std::atomic<int> fault_count{0};

// Code of the host itself or of a system library (not a module, not code a
// module built in memory).
bool is_host_code(uintptr_t pc) {
    Dl_info info{};
    if (!dladdr((void*)pc, &info) || !info.dli_fname) return false;
    const size_t n = strlen(info.dli_fname);
    return !(n > 3 && strcmp(info.dli_fname + n - 3, ".mo") == 0);
}

void on_fault(int signo, siginfo_t* info, void* context) {
    Catch* c = t_catch;
    if (!c) {
        // not a plug-in task: the default action, as without this handler
        signal(signo, SIG_DFL);
        return;
    }
    if (c->in_unwind) siglongjmp(c->unwinding, 1);  // the stack walk met a bad frame
    const ucontext_t* uc = static_cast<const ucontext_t*>(context);
    // The host's own code below a task's bytes (a host operation's buffers) is
    // not the plug-in's use: on the camera the firmware's frames are not
    // counted against the task either. The guard lifts until the task sleeps.
    const uintptr_t at = (uintptr_t)info->si_addr, ip = uintptr_t(uc->uc_mcontext.gregs[REG_RIP]);
    if (signo == SIGSEGV && at >= c->stack.low && at < c->stack.usable && !c->guard_lifted && is_host_code(ip)) {
        tasks::stack::unguard(c->stack);
        c->guard_lifted = true;
        return;
    }
    c->signo = signo;
    c->code = info->si_code;
    c->addr = (uintptr_t)info->si_addr;
    for (int i = 0; i < 18; i++) c->regs[i] = uint64_t(uc->uc_mcontext.gregs[reg_index[i]]);
    const uintptr_t pc = c->regs[kRip], sp = c->regs[kRsp];
    c->overflow = (signo == SIGSEGV || signo == SIGBUS) &&
                  (tasks::stack::below(c->stack, c->addr) || tasks::stack::below(c->stack, sp));
    // the walk reads the frames: give the guarded bytes back first
    if (c->overflow) tasks::stack::unguard(c->stack);
    c->frames[0] = (void*)pc;
    c->nframes = 1;
    void* walk[40];
    int n = 0;
    c->in_unwind = true;
    if (sigsetjmp(c->unwinding, 1) == 0) n = backtrace(walk, 40);
    c->in_unwind = false;
    int from = -1;
    for (int i = 0; i < n && from < 0; i++)
        if ((uintptr_t)walk[i] == pc) from = i + 1;
    // a call to nowhere: no unwind information there, the return address is on top
    if ((pc < low_page || pc == c->addr) && !c->overflow && sp >= c->stack.usable && sp + 8 <= c->stack.top)
        c->frames[c->nframes++] = *(void**)sp;
    if (from >= 0)
        for (int i = from; i < n && c->nframes < 32; i++) c->frames[c->nframes++] = walk[i];
    if (from < 0 || from >= n) {
        // code without unwind information (a compiled C script) keeps frame pointers
        uintptr_t fp = uintptr_t(c->regs[6]);
        while (c->nframes < 16 && fp >= c->stack.low && fp + 16 <= c->stack.top && !(fp & 7)) {
            const uintptr_t* frame = (const uintptr_t*)fp;
            c->frames[c->nframes++] = (void*)frame[1];
            if (frame[0] <= fp) break;
            fp = frame[0];
        }
    }
    t_catch = nullptr;
    siglongjmp(c->back, 1);
}

void install_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        // the first walk loads the unwinder: not inside a signal handler
        void* f[2];
        backtrace(f, 2);
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_sigaction = on_fault;
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
        sigemptyset(&sa.sa_mask);
        for (int s : signals) sigaction(s, &sa, nullptr);
    });
}

const char* signal_name(int signo) {
    switch (signo) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    default: return "signal";
    }
}

kx::fault::Report describe(const Catch& c, const char* task_name) {
    using kx::fault::Kind;
    kx::fault::Report r;
    r.task = task_name;
    r.address_digits = 16;
    r.stack_bytes = c.stack.bytes;
    const uintptr_t pc = c.regs[kRip];
    if (c.signo == SIGFPE && (c.code == FPE_INTDIV || c.code == FPE_INTOVF)) {
        r.kind = Kind::division_by_zero;
    } else if (c.signo == SIGILL) {
        r.kind = Kind::undefined_instruction;
    } else if (c.overflow) {
        r.kind = Kind::stack_overflow;
    } else if ((c.signo == SIGSEGV || c.signo == SIGBUS) && pc == c.addr) {
        r.kind = pc < low_page ? Kind::null_call : Kind::prefetch_abort;
        r.address = pc;
    } else if (c.signo == SIGSEGV || c.signo == SIGBUS) {
        r.kind = Kind::data_abort;
        r.address = c.addr;
    } else {
        r.kind = Kind::other;
    }
    r.detail = signal_name(c.signo);
    for (int i = 0; i < 18; i++) r.registers.push_back({reg_names[i], c.regs[i]});
    // the faulting pc, then the module frames (return addresses: named at the call)
    for (int i = 0; i < c.nframes; i++) {
        const uintptr_t at = (uintptr_t)c.frames[i] - (i > 0 ? 1 : 0);
        kx::fault::Location where = locate(at);
        if (i > 0 && !is_module_code(where)) continue;
        // the walk may meet a return address twice (the signal frame's)
        if (!r.frames.empty() && r.frames.back().pc == (uintptr_t)c.frames[i]) continue;
        r.frames.push_back({(uintptr_t)c.frames[i], where});
    }
    return r;
}

}  // namespace

void install() { install_once(); }

void arm(Catch* c) {
    install_once();
    c->alt_stack = malloc(alt_stack_bytes);
    if (c->alt_stack) {
        stack_t ss;
        memset(&ss, 0, sizeof ss);
        ss.ss_sp = c->alt_stack;
        ss.ss_size = alt_stack_bytes;
        sigaltstack(&ss, nullptr);
    }
    t_catch = c;
}

void disarm(Catch* c) {
    t_catch = nullptr;
    if (c->alt_stack) {
        stack_t ss;
        memset(&ss, 0, sizeof ss);
        ss.ss_flags = SS_DISABLE;
        sigaltstack(&ss, nullptr);
        free(c->alt_stack);
        c->alt_stack = nullptr;
    }
}

namespace {
// A thread's signal stack for module calls outside a task (a task's comes with
// its catch); freed when the thread ends.
struct HostSignalStack {
    void* bytes = nullptr;
    ~HostSignalStack() {
        if (!bytes) return;
        stack_t ss;
        memset(&ss, 0, sizeof ss);
        ss.ss_flags = SS_DISABLE;
        sigaltstack(&ss, nullptr);
        free(bytes);
    }
};
thread_local HostSignalStack t_host_signal_stack;

void ensure_signal_stack() {
    stack_t now;
    if (sigaltstack(nullptr, &now) == 0 && !(now.ss_flags & SS_DISABLE)) return;
    if (!t_host_signal_stack.bytes && !(t_host_signal_stack.bytes = malloc(alt_stack_bytes))) return;
    stack_t ss;
    memset(&ss, 0, sizeof ss);
    ss.ss_sp = t_host_signal_stack.bytes;
    ss.ss_size = alt_stack_bytes;
    sigaltstack(&ss, nullptr);
}

// The lowest byte of the calling thread's stack; 0 when unknown.
uintptr_t thread_stack_low() {
    pthread_attr_t a;
    if (pthread_getattr_np(pthread_self(), &a) != 0) return 0;
    void* addr = nullptr;
    size_t size = 0;
    pthread_attr_getstack(&a, &addr, &size);
    pthread_attr_destroy(&a);
    return (uintptr_t)addr;
}
}  // namespace

Catch* begin_call(Catch* c) {
    install_once();
    Catch* outer = t_catch;
    if (outer) {
        // a task calls: its guard still tells an overflow
        c->stack = outer->stack;
        c->guard_lifted = outer->guard_lifted;
    } else {
        // the host's own thread: no guard, only the bounds the stack walk keeps to
        c->stack.low = c->stack.usable = thread_stack_low();
        c->stack.top = (uintptr_t)__builtin_frame_address(0);
    }
    ensure_signal_stack();
    return outer;
}

void enter_call(Catch* c) { t_catch = c; }

void end_call(Catch* c, Catch* outer) {
    t_catch = outer;
    // an overflow's report gave the guarded bytes back: the task guards them again
    if (outer) outer->guard_lifted = c->guard_lifted || c->overflow;
}

bool in_module(const void* fn) {
    Dl_info info{};
    if (!fn || !dladdr(fn, &info) || !info.dli_fname) return false;
    const size_t n = strlen(info.dli_fname);
    return n > 3 && strcmp(info.dli_fname + n - 3, ".mo") == 0;
}

void report(const Catch& c, const char* task_name) { report(describe(c, task_name)); }

void report(const kx::fault::Report& r) {
    fault_count++;
    console::text(kx::fault::format(r));
    kxh::log("%s", kx::fault::headline(r).c_str());
}

void rearm_guard() {
    Catch* c = t_catch;
    if (!c || !c->guard_lifted) return;
    const uintptr_t sp = (uintptr_t)__builtin_frame_address(0);
    if (sp <= c->stack.usable) return;  // still deep: the next sleep
    if (tasks::stack::reguard(c->stack)) c->guard_lifted = false;
}

int faults() { return fault_count.load(); }
void reset() { fault_count = 0; }

}  // namespace kxh::fault
