// Simulated clock and plug-in tasks (one pthread each).
#include "tasks.h"
#include "fault.h"
#include "stack.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <mutex>
#include <thread>

#include "framework/ops/tasks.h"
#include "host/core/core.h"

namespace kxh::clock {
namespace {
std::mutex m;
std::condition_variable cv;       // sleepers wait here for the clock
std::condition_variable idle_cv;  // the frame pump waits here for busy tasks
uint64_t now = 0;
bool stopping = false;
bool held = false;                // a debugger holds the processor: the clock stands
std::condition_variable hold_cv;  // the frame pump waits here while it is held

// Every plug-in task alive, by id: asleep in msleep until a time, or busy since
// a real moment. A task busy for longer than long_busy computes at length (a
// script's loop): the frame pump stops waiting for it until it sleeps again.
using Real = std::chrono::steady_clock;
constexpr auto long_busy = std::chrono::milliseconds(2000);
struct Slot {
    bool asleep = false;
    uint64_t until = 0;
    Real::time_point busy_since;
    // Judged by its processor's count of work instead of real time (an emulated
    // core is slower than the desktop's, and its speed varies with the load).
    bool by_work = false;
    bool computing = false;  // by_work: the processor says it computes at length
};
std::map<int, Slot> slots;

// A plug-in task's request to run host code in the frame thread (run_in_host).
// queued: still in `calls`; done: the frame thread has run it.
struct HostCall {
    void (*fn)(void*);
    void* arg;
    bool queued = true, done = false;
};
std::deque<HostCall*> calls;

// Every task is asleep until a time still to come, or computing at length.
// *recheck: when a busy task would count as computing.
bool idle_locked(Real::time_point* recheck) {
    if (stopping) return true;
    const Real::time_point t = Real::now();
    bool idle = true;
    for (auto& [id, s] : slots) {
        if (s.asleep && s.until > now) continue;
        if (s.asleep) return false;  // woken, about to run
        if (s.by_work) {
            if (s.computing) continue;
            idle = false;
            continue;
        }
        if (t - s.busy_since >= long_busy) continue;
        idle = false;
        *recheck = std::min(*recheck, s.busy_since + long_busy);
    }
    return idle;
}
}  // namespace

void task_started(int id) {
    std::lock_guard g(m);
    slots[id] = Slot{false, 0, Real::now()};
}
void task_ended(int id) {
    {
        std::lock_guard g(m);
        slots.erase(id);
    }
    idle_cv.notify_all();
}
bool wait_idle(int real_ms) {
    std::unique_lock g(m);
    auto deadline = Real::now() + std::chrono::milliseconds(real_ms);
    for (;;) {
        // Requests of busy tasks run here, in the frame thread, at the moment
        // they were made: simulated time does not move while a task waits.
        while (!calls.empty()) {
            HostCall* c = calls.front();
            calls.pop_front();
            c->queued = false;
            g.unlock();
            c->fn(c->arg);
            g.lock();
            c->done = true;
            cv.notify_all();
        }
        Real::time_point recheck = deadline;
        if (calls.empty() && idle_locked(&recheck)) return true;
        if (calls.empty()) {
            if (Real::now() >= deadline) return false;
            idle_cv.wait_until(g, recheck);
        }
    }
}

bool run_in_host(void (*fn)(void*), void* arg) {
    if (tasks::current_id() == 0) {
        fn(arg);
        return true;
    }
    HostCall c{fn, arg};
    std::unique_lock g(m);
    if (stopping) return false;
    calls.push_back(&c);
    idle_cv.notify_all();
    // Once the frame thread has taken the call it finishes it, stopping or not.
    cv.wait(g, [&] { return c.done || (stopping && c.queued); });
    if (c.done) return true;
    calls.erase(std::find(calls.begin(), calls.end(), &c));
    return false;
}

uint64_t now_ms() {
    std::lock_guard g(m);
    return now;
}

void advance_to(uint64_t ms) {
    {
        std::unique_lock g(m);
        hold_cv.wait(g, [] { return !held || stopping; });
        if (ms > now) now = ms;
    }
    cv.notify_all();
}

void hold(bool h) {
    {
        std::lock_guard g(m);
        held = h;
    }
    hold_cv.notify_all();
}

bool wait_until(uint64_t ms) {
    std::unique_lock g(m);
    Slot* s = nullptr;
    auto it = slots.find(tasks::current_id());
    if (it != slots.end()) {
        s = &it->second;
        s->asleep = true;
        s->until = ms;
    }
    idle_cv.notify_all();
    cv.wait(g, [&] { return now >= ms || stopping; });
    if (s) {
        s->asleep = false;
        s->busy_since = Real::now();
        s->computing = false;
    }
    return !stopping;
}

void judge_by_work(int id) {
    std::lock_guard g(m);
    auto it = slots.find(id);
    if (it != slots.end()) it->second.by_work = true;
}

void computing_at_length(int id) {
    {
        std::lock_guard g(m);
        auto it = slots.find(id);
        if (it != slots.end()) it->second.computing = true;
    }
    idle_cv.notify_all();
}

void set_stopping(bool s) {
    {
        std::lock_guard g(m);
        stopping = s;
    }
    cv.notify_all();
    idle_cv.notify_all();
    hold_cv.notify_all();
}

void reset() {
    std::lock_guard g(m);
    now = 0;
    stopping = false;
    held = false;
}
}  // namespace kxh::clock

namespace kxh::tasks {
namespace {
// A plug-in's task gets the stack it asks for within the camera's bounds (as on
// the ARM processor), with no access below it.
constexpr int min_stack = 1024, max_stack = 1 << 20;

struct Task {
    int id;
    std::string name;
    void (*entry)(void*);
    void* arg;
    size_t stack_bytes;
    bool guarded;  // a plug-in's task: its stack guarded and painted
};

bool stack_report = false;  // --task-stacks
kxh::OptionRegistrar stacks_option({"--task-stacks", nullptr,
                                    "when each plug-in task ends, log how much of its stack it used",
                                    [](const std::string&) {
                                        stack_report = true;
                                        return std::string();
                                    }});

std::mutex m;
std::condition_variable done_cv;
std::map<int, Task*> running;     // id -> task, while it runs
std::map<int, std::string> names;  // every id handed out since boot
int next_id = 1;
bool is_stopping = false;

thread_local int t_id = 0;
// exit() target of the innermost guarded call or task trampoline on this thread.
thread_local jmp_buf* t_exit_target = nullptr;
thread_local void (*t_host_sleep)(uint64_t) = nullptr;

// About the stack pointer of the caller: where the task's own frames begin.
__attribute__((noinline)) const void* stack_here() { return __builtin_frame_address(0); }

// Threads are detached: a task's stack goes away as soon as it ends, however
// many runs a plug-in starts. Only host code runs after the entry returns.
void* trampoline(void* p) {
    Task* t = static_cast<Task*>(p);
    t_id = t->id;
    // a fault in the task comes back here: the task ends, the camera goes on
    fault::Catch c;
    c.signo = 0;
    if (t->guarded && !stack::guard(&c.stack, stack_here(), t->stack_bytes))
        kxh::log("task \"%s\": its stack has no guard", t->name.c_str());
    if (sigsetjmp(c.back, 1) == 0) {
        fault::arm(&c);
        guarded(t->entry, t->arg);
    }
    fault::disarm(&c);
    const size_t used = c.signo ? 0 : stack::high_water(c.stack);
    // the report runs in the room the guard held; the system reuses the stack
    stack::unguard(c.stack);
    if (c.signo) {
        t_exit_target = nullptr;
        fault::report(c, t->name.c_str());
    } else if (stack_report && t->guarded) {
        if (used > t->stack_bytes)  // the guard starts at the page below the bytes asked for
            kxh::log("task \"%s\" used %zu of its %zu-byte stack: %zu bytes beyond the size it asked "
                     "for, in the room the guard's page rounding leaves",
                     t->name.c_str(), used, t->stack_bytes, used - t->stack_bytes);
        else
            kxh::log("task \"%s\" used %zu of its %zu-byte stack", t->name.c_str(), used, t->stack_bytes);
    }
    {
        // An ended task has no name: get_task_name_from_id tells a plug-in that
        // its task is gone (a fault ended it).
        std::lock_guard g(m);
        running.erase(t->id);
        names.erase(t->id);
    }
    clock::task_ended(t->id);
    done_cv.notify_all();
    delete t;
    return nullptr;
}
}  // namespace

int current_id() { return t_id; }

void set_host_sleep(void (*fn)(uint64_t)) { t_host_sleep = fn; }
void host_sleep(uint64_t ms) {
    if (t_host_sleep) t_host_sleep(ms);
}

std::string name_of(int id) {
    if (id == 0) return "kxhost";
    std::lock_guard g(m);
    auto it = names.find(id);
    return it == names.end() ? std::string() : it->second;
}

int count_running() {
    std::lock_guard g(m);
    return int(running.size());
}

bool guarded(void (*fn)(void*), void* arg) {
    jmp_buf here;
    jmp_buf* outer = t_exit_target;
    t_exit_target = &here;
    if (setjmp(here) == 0) {
        fn(arg);
        t_exit_target = outer;
        return true;
    }
    t_exit_target = outer;
    return false;
}

Call call_module(void (*fn)(void*), void* arg, const void* code) {
    if (!fault::in_module(code)) return guarded(fn, arg) ? Call::returned : Call::exited;
    fault::Catch c;
    fault::Catch* const outer = fault::begin_call(&c);
    jmp_buf here;
    jmp_buf* const outer_exit = t_exit_target;
    volatile Call how = Call::returned;
    if (sigsetjmp(c.back, 1) == 0) {
        t_exit_target = &here;
        if (setjmp(here) == 0) {
            fault::enter_call(&c);
            fn(arg);
        } else {
            how = Call::exited;
        }
    } else {
        how = Call::faulted;
    }
    t_exit_target = outer_exit;
    fault::end_call(&c, outer);
    if (how == Call::faulted) fault::report(c, name_of(current_id()).c_str());
    return how;
}

bool stopping() {
    std::lock_guard g(m);
    return is_stopping;
}

[[noreturn]] void end_current(int status) {
    if (t_exit_target) longjmp(*t_exit_target, 1);
    // Not inside a plug-in call: nothing to unwind to.
    kxh::log("exit(%d) outside a plug-in task; ending the host", status);
    fflush(stdout);
    std::_Exit(status);
}

bool report_stacks() { return stack_report; }

namespace {
int start(const char* name, int priority, int stack_bytes, void (*entry)(void*), void* arg, bool guarded);
}

int create(const char* name, int priority, int stack_bytes, void (*entry)(void*), void* arg) {
    return start(name, priority, stack_bytes, entry, arg, true);
}

int create_host_thread(const char* name, int priority, int stack_bytes, void (*entry)(void*), void* arg) {
    return start(name, priority, stack_bytes, entry, arg, false);
}

namespace {
int start(const char* name, int priority, int stack_bytes, void (*entry)(void*), void* arg, bool guarded) {
    std::unique_lock g(m);
    if (is_stopping) return 0;
    if (!entry) {
        g.unlock();
        kxh::log("task_create(\"%s\"): no entry function", name ? name : "");
        return 0;
    }
    if (running.size() >= 250) {
        g.unlock();
        kxh::log("task_create(\"%s\"): too many tasks", name ? name : "");
        return 0;
    }
    fault::install();  // here, on a host stack: a task's may be small
    while (running.count(next_id)) next_id = next_id % 255 + 1;  // low 8 bits are the id
    const size_t stack = size_t(std::max(stack_bytes, min_stack));
    Task* t = new Task{next_id, name ? name : "", entry, arg, stack, guarded};
    next_id = next_id % 255 + 1;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attr, guarded ? stack + stack::allowance : stack);
    if (guarded) pthread_attr_setguardsize(&attr, stack::system_guard);
    names[t->id] = t->name;
    running[t->id] = t;
    clock::task_started(t->id);
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, trampoline, t);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        clock::task_ended(t->id);
        running.erase(t->id);
        names.erase(t->id);
        int id = t->id;
        delete t;
        g.unlock();
        kxh::log("task_create(\"%s\"): cannot start a thread (%d)", name ? name : "", rc);
        (void)id;
        return 0;
    }
    (void)priority;
    return t->id;
}
}  // namespace

std::string stop_all(int real_ms) {
    {
        std::lock_guard g(m);
        is_stopping = true;
    }
    clock::set_stopping(true);
    std::unique_lock g(m);
    done_cv.wait_for(g, std::chrono::milliseconds(real_ms), [] { return running.empty(); });
    std::string stuck;
    for (auto& [id, t] : running) {
        if (!stuck.empty()) stuck += ", ";
        stuck += t->name;
    }
    return stuck;
}

void reset() {
    std::lock_guard g(m);
    // Tasks still running from an earlier boot keep their records (they may touch
    // them); only the finished ones are gone by now.
    names.clear();
    next_id = 1;
    is_stopping = false;
    fault::reset();
}
}  // namespace kxh::tasks

// -- plug-in side ----------------------------------------------------------------
using namespace kxh;

extern "C" {
kx_word task_create(const char* name, int priority, int stack_bytes, void (*entry)(void*), void* arg) {
    return kx_word(tasks::create(name, priority, std::clamp(stack_bytes, tasks::min_stack, tasks::max_stack), entry, arg));
}

void msleep(int ms) {
    if (tasks::current_id() == 0) {
        // The frame thread drives the clock: sleeping here would stop time.
        // Host contexts do not sleep on the camera either; the unloader does.
        tasks::host_sleep(uint64_t(ms > 0 ? ms : 0));
        return;
    }
    fault::rearm_guard();
    uint64_t until = clock::now_ms() + uint64_t(ms > 0 ? ms : 0);
    if (!clock::wait_until(until)) tasks::end_current(0);  // shutting down: the task ends
}

kx_word get_current_task(void) { return kx_word(tasks::current_id()); }

const char* get_task_name_from_id(int id) {
    // Names live as long as the host: keep one copy per name.
    static std::mutex m;
    static std::map<std::string, std::string> pool;
    std::string n = tasks::name_of(id & 0xFF);
    std::lock_guard g(m);
    return pool.emplace(n, n).first->second.c_str();
}

[[noreturn]] void kx_exit(int status) { tasks::end_current(status); }
}
