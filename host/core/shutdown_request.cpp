// Shutdown requests: signals and faults only set a flag; whoever drives frames
// notices it between two frames, so files are closed at a whole frame.
#include <csignal>
#include <cstring>

#include <unistd.h>

#include <atomic>

#include "shutdown_request.h"

namespace kxh {
namespace {
std::atomic<bool> requested{false};
std::atomic<int> status_of{0};
std::atomic<const char*> reason_of{nullptr};
std::atomic<bool> serving{false};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
              std::atomic<const char*>::is_always_lock_free,
              "set from signal handlers");

void on_stop_signal(int sig) {
    if (requested.load()) {
        // The orderly shutdown seems stuck: the user insists.
        signal(sig, SIG_DFL);
        raise(sig);
        return;
    }
    request_shutdown(128 + sig, sig == SIGINT ? "SIGINT" : "SIGTERM");
    if (serving.load()) {
        // A shutdown begun for another reason (the scenario or --duration ended) is
        // waiting on a plug-in: say so, or the first Ctrl-C looks ignored.
        static const char note[] = "kxhost: already shutting down (a module's deinit is still running); "
                                   "send the signal again to end at once\n";
        ssize_t ignored = write(2, note, sizeof note - 1);
        (void)ignored;
    }
}
}  // namespace

void request_shutdown(int status, const char* reason) {
    bool expected = false;
    if (!requested.compare_exchange_strong(expected, true)) return;
    status_of.store(status);
    reason_of.store(reason ? reason : "a shutdown request");
}

bool shutdown_requested() { return requested.load(std::memory_order_relaxed); }
int shutdown_status() { return status_of.load(); }
const char* shutdown_reason() { return reason_of.load(); }
bool frames_should_stop() { return requested.load(std::memory_order_relaxed) && !serving.load(); }

void begin_serving_shutdown() { serving.store(true); }
void end_serving_shutdown() {
    if (requested.load()) {
        reason_of.store(nullptr);
        status_of.store(0);
        requested.store(false);
    }
    serving.store(false);
}

void handle_stop_signals() {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    // Writes in progress in any thread go on instead of failing with EINTR.
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGTERM}) {
        // A signal ignored by whoever started us (a shell's background job) stays so.
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(sig, &sa, nullptr);
    }
}
}  // namespace kxh
