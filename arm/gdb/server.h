// The debugger server: one gdb at a time over the remote serial protocol, on
// 127.0.0.1. The target drives it from its own thread: it calls poll() now and
// then while it runs, and stopped() whenever it stops for the debugger
// (a breakpoint, a finished step, or because poll() asked it to); stopped()
// serves the debugger until it lets the target go on. While the debugger holds
// the target, the target's thread is inside stopped(), so no guest code runs
// and no camera time passes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "arm/gdb/commands.h"
#include "arm/gdb/listener.h"
#include "arm/gdb/packet.h"
#include "arm/gdb/target.h"

namespace kx::gdb {

class Server {
public:
    using Log = std::function<void(const std::string&)>;
    // program names the server in its messages ("kxhost: gdb: ...").
    Server(Target& target, std::string program, Log log);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    bool listen(uint16_t port, std::string* error);
    uint16_t port() const { return listener_.port(); }
    bool attached() const { return conn_.open(); }

    // Blocks until a debugger connects and serves it until it lets the target
    // run; `thread` is the one the debugger finds stopped.
    Resume wait_for_debugger(int thread);
    // While the target runs: takes a new debugger (refusing a second one) and
    // reads the interrupt. True when the target should stop for the debugger
    // as soon as it can and call stopped().
    bool poll();
    // The target stopped; returns how it goes on. Also the place where a
    // debugger that went away is cleaned up after (its breakpoints removed).
    Resume stopped(const StopEvent& event);
    // The target's program ends: a debugger waiting for it hears so.
    void exited(int status);

private:
    void take(Connection c);
    void refuse(Connection c);
    // Reads and answers packets until the debugger lets the target go on
    // (true, *out) or goes (false).
    bool serve(Resume* out);
    bool send_packet(const std::string& payload);
    void leave(const std::string& why);

    Target& target_;
    std::string program_;
    Log log_;
    Listener listener_;
    Connection conn_;
    PacketReader reader_;
    std::unique_ptr<Commands> commands_;
    std::string pending_;    // bytes read ahead of the packet that resumed the target
    std::string last_sent_;  // for a '-' from the debugger
    bool running_ = false;   // the debugger let the target go and waits for its stop
    bool stop_wanted_ = false;
    std::vector<std::thread> refusals_;
};

}  // namespace kx::gdb
