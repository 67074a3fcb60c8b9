// Faults in plug-in tasks: synchronous signals on a task thread jump back to the
// task's start (see fault.h).
#include "fault.h"

#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "host/core/core.h"
#include "host/core/shutdown_request.h"

namespace kxh::fault {
namespace {

// The faulting thread raises these itself, so the handler runs on that thread and finds its own
// t_catch.
constexpr int signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
constexpr size_t alt_stack_bytes = 64 * 1024;

thread_local Catch* t_catch = nullptr;

void on_fault(int signo, siginfo_t* info, void*) {
    Catch* c = t_catch;
    if (!c) {
        // not a plug-in task: the default action, as without this handler
        signal(signo, SIG_DFL);
        // Returning runs the faulting instruction again, and this time the default action ends the
        // process.
        return;
    }
    // Cleared before the jump, so a second fault before the next arm() gets the default action
    // instead of jumping again.
    t_catch = nullptr;
    c->signo = signo;
    c->addr = (uintptr_t)info->si_addr;
    siglongjmp(c->back, 1);
}

void install_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_sigaction = on_fault;
        // SA_ONSTACK runs the handler on the stack arm() set up, since an overflowed task stack
        // has no room for it.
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

}  // namespace

void arm(Catch* c) {
    install_once();
    c->stack = malloc(alt_stack_bytes);
    if (c->stack) {
        stack_t ss;
        memset(&ss, 0, sizeof ss);
        ss.ss_sp = c->stack;
        ss.ss_size = alt_stack_bytes;
        sigaltstack(&ss, nullptr);
    }
    // Set last, once the alternate stack is in place.
    t_catch = c;
}

void disarm(Catch* c) {
    t_catch = nullptr;
    if (c->stack) {
        // The alternate stack is switched off before it is freed, or a later signal could run on
        // freed memory.
        stack_t ss;
        memset(&ss, 0, sizeof ss);
        ss.ss_flags = SS_DISABLE;
        sigaltstack(&ss, nullptr);
        free(c->stack);
        c->stack = nullptr;
    }
}

void report(const Catch& c, const char* task_name) {
    kxh::log("script faulted: %s at 0x%lx, in task %s", signal_name(c.signo), (unsigned long)c.addr,
             task_name);
    request_shutdown(1, "a script fault");
}

}  // namespace kxh::fault
