#include "debugger.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "arm/emulator/bench.h"
#include "arm/emulator/debug_threads.h"
#include "arm/gdb/server.h"
#include "host/arm946/processor.h"
#include "host/core/core.h"
#include "host/core/shutdown_request.h"
#include "host/tasks/tasks.h"

namespace kxh::arm946::debugger {
namespace {

long port = -1;  // -1: no debugger
bool wait = false;

OptionRegistrar gdb_option({"--gdb", "PORT",
                            "with --cpu arm946: serve a debugger (gdb's remote protocol, gdb-multiarch) on "
                            "127.0.0.1:PORT only (0: a free port, printed)",
                            [](const std::string& v) -> std::string {
                                char* end = nullptr;
                                long n = strtol(v.c_str(), &end, 10);
                                if (v.empty() || v[0] < '0' || v[0] > '9' || *end || n > 65535)
                                    return "--gdb: \"" + v + "\" is not a port from 0 to 65535";
                                port = n;
                                return "";
                            }});
OptionRegistrar wait_option({"--gdb-wait", nullptr,
                             "with --gdb: hold the camera once its modules are loaded, before their init, until "
                             "the debugger lets it run",
                             [](const std::string&) -> std::string {
                                 wait = true;
                                 return "";
                             }});

// Only the emulated processor has a debugger to serve.
FacilityRegistrar checks({.name = "gdb", .check_options = []() -> std::string {
                              if (port >= 0 && !active()) return "--gdb needs --cpu arm946 (the emulated processor serves it)";
                              if (wait && port < 0) return "--gdb-wait needs --gdb PORT";
                              return "";
                          }});

// What the debugger sees of one kxhost thread that runs guest code.
struct View {
    int id = 0;  // gdb's: kxhost task id + 1
    std::string name;
    // Its registers while it waits for the core or a host call, innermost last;
    // in a host call (second) pc is the trap and lr where it returns.
    std::vector<std::pair<uc_context*, bool>> waits;
    uc_context* last = nullptr;     // its registers when its last run ended
};
std::mutex views_m;  // the set, and a view's contexts against its thread's end
std::set<View*> views;

struct Own {
    View* view = nullptr;
    ~Own() {
        if (!view) return;
        std::lock_guard g(views_m);
        views.erase(view);
        if (view->last) uc_context_free(view->last);
        delete view;
    }
};
thread_local Own own;

View& mine() {
    if (!own.view) {
        auto* v = new View;
        int task = tasks::current_id();
        v->id = task + 1;
        v->name = task ? tasks::name_of(task) : "host";
        std::lock_guard g(views_m);
        views.insert(v);
        own.view = v;
    }
    return *own.view;
}

bool idle_stop = false;  // a stop served from frame(): no thread's registers are the processor's

class Threads : public kxb::DebugThreads {
public:
    int current() override { return mine().id; }
    bool live() override { return !idle_stop; }

    std::vector<kx::gdb::ThreadInfo> list() override {
        std::lock_guard g(views_m);
        std::map<int, std::string> by_id;  // one entry an id (the host's threads share 1)
        for (View* v : views)
            if (!v->waits.empty() || v->last || v == own.view) by_id[v->id] = v->name;
        std::vector<kx::gdb::ThreadInfo> out;
        for (auto& [id, name] : by_id) out.push_back({id, name});
        return out;
    }

    bool read(int thread, uint32_t (&regs)[kx::gdb::kRegisterCount]) override {
        std::lock_guard g(views_m);
        View* v = find(thread);
        if (!v || !kxb::read_context(v->waits.empty() ? v->last : v->waits.back().first, regs)) return false;
        // Inside a host operation the thread is shown where it goes on, in its
        // caller (as a debugger shows a thread inside a system call).
        if (!v->waits.empty() && v->waits.back().second) regs[15] = regs[14];
        return true;
    }

    // Only a waiting thread's registers are used again (when it resumes); in
    // a host call its pc is where the call returns.
    bool write(int thread, int index, uint32_t value) override {
        std::lock_guard g(views_m);
        View* v = find(thread);
        if (!v || v->waits.empty()) return false;
        if (v->waits.back().second && index == 15) index = 14;
        return kxb::write_context(v->waits.back().first, index, value);
    }

private:
    // The one that waits first: a host thread inside a call shows that call.
    View* find(int thread) {
        View* pick = nullptr;
        for (View* v : views)
            if (v->id == thread && (!pick || (!v->waits.empty() && pick->waits.empty()))) pick = v;
        return pick;
    }
};

Threads threads;
std::unique_ptr<kx::gdb::Server> server;
std::string script_path;

}  // namespace

bool enabled() { return port >= 0; }

bool start(kxb::Bench& b, std::string* error) {
    if (!enabled()) return true;
    server.reset();  // an earlier boot's (stop() has detached it from its engine)
    server = std::make_unique<kx::gdb::Server>(b.debug_target(), "kxhost", [](const std::string& line) {
        const std::string prefix = "kxhost: ";
        kxh::log_text(line.compare(0, prefix.size(), prefix) == 0 ? line.substr(prefix.size()) : line);
    });
    if (!server->listen(uint16_t(port), error)) {
        server.reset();
        return false;
    }
    const Config& c = config();
    std::error_code ec;
    script_path = std::filesystem::absolute(std::filesystem::path(c.out_dir.empty() ? c.card_dir : c.out_dir) /
                                            "kxgdb.gdb", ec)
                      .string();
    b.set_debug_threads(&threads, [](bool held) { clock::hold(held); });
    b.attach_debugger(server.get(), script_path);
    ran(b);  // the boot thread's registers, after the firmware's start
    kxh::log("gdb: listening on 127.0.0.1:%u; the modules' symbols: source %s", unsigned(server->port()),
             script_path.c_str());
    return true;
}

void wait_before_init(kxb::Bench& b) {
    if (server && wait) b.wait_for_debugger();
}

void frame(kxb::Bench& b) {
    if (!server || !server->poll()) return;
    idle_stop = true;
    b.debug_interrupt();
    idle_stop = false;
}

void stop(kxb::Bench* b) {
    if (!server) return;
    server->exited(shutdown_requested() ? shutdown_status() : 0);
    if (b) {
        b->attach_debugger(nullptr, "");
        b->set_debug_threads(nullptr, nullptr);
    }
    server.reset();
}

void waiting(uc_context* ctx, bool in_call) {
    if (!server) return;
    View& v = mine();
    std::lock_guard g(views_m);
    if (ctx) v.waits.push_back({ctx, in_call});
    else if (!v.waits.empty()) v.waits.pop_back();
}

void ran(kxb::Bench& b) {
    if (!server) return;
    View& v = mine();
    std::lock_guard g(views_m);
    if (!v.last && uc_context_alloc(b.engine(), &v.last) != UC_ERR_OK) {
        v.last = nullptr;
        return;
    }
    uc_context_save(b.engine(), v.last);
}

}  // namespace kxh::arm946::debugger
