/*
 * Moves one debugger session between two modes. While the target is stopped, serve() feeds
 * received bytes to the packet reader and sends the answers until a resume; after that, poll()
 * looks for an interrupt or a lost connection and asks for the next stop. running_ records that
 * gdb is owed a stop reply, and pending_ carries unread bytes from one mode to the other. When the
 * connection has closed but commands_ is still set, stopped() knows that a cleanup is due.
 */
#include "arm/gdb/server.h"

#include <chrono>

namespace kx::gdb {

Server::Server(Target& target, std::string program, Log log)
    : target_(target), program_(std::move(program)), log_(std::move(log)) {}

Server::~Server() {
    // Destroying a thread that is still joinable would end the process, so this waits for each
    // refusal to finish.
    for (std::thread& t : refusals_)
        t.join();
}

bool Server::listen(uint16_t port, std::string* error) { return listener_.listen(port, error); }

void Server::take(Connection c) {
    conn_ = std::move(c);
    reader_ = PacketReader();
    commands_ = std::make_unique<Commands>(target_);
    pending_.clear();
    last_sent_.clear();
    running_ = false;
    log_(program_ + ": gdb: a debugger attached; the camera is stopped");
}

// A second debugger is told why it is turned away: its first packet gets an
// error answer (gdb prints it as "Remote failure reply: E.<text>"). This runs
// apart, so the first debugger and the camera do not wait for it.
void Server::refuse(Connection c) {
    log_(program_ + ": gdb: refused a second debugger (one is attached already)");
    std::string message = frame("E." + program_ + ": a debugger is attached already; only one at a time");
    // The thread owns the connection and its copy of the message and touches no member of the
    // server, so it needs no lock.
    refusals_.emplace_back([c = std::move(c), message]() mutable {
        PacketReader reader;
        uint8_t buf[256];
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        bool asked = false;
        while (!asked && c.open() && std::chrono::steady_clock::now() < end) {
            long n = c.receive(buf, sizeof buf, 100);
            for (long i = 0; i < n && !asked; i++)
                asked = reader.feed(buf[i]) == PacketReader::Event::Packet;
        }
        // The "+" acknowledges a packet that did arrive; at the deadline the message goes out
        // without it.
        c.send((asked ? "+" : "") + message);
        c.close();
    });
}

bool Server::poll() {
    if (Connection c = listener_.accept(0); c.open()) {
        if (attached()) {
            refuse(std::move(c));
        } else {
            take(std::move(c));
            stop_wanted_ = true;  // gdb's first question assumes a stopped target
        }
    }
    if (attached() && running_) {
        uint8_t buf[256];
        std::string bytes;
        // These bytes came before anything still in the socket, so they are fed to the reader
        // first.
        bytes.swap(pending_);
        long n = conn_.receive(buf, sizeof buf, 0);
        if (n < 0)
            stop_wanted_ = true;  // gone: stopped() cleans up
        if (n > 0)
            bytes.append(reinterpret_cast<const char*>(buf), size_t(n));
        for (char c : bytes) {
            if (reader_.feed(uint8_t(c)) == PacketReader::Event::Interrupt)
                stop_wanted_ = true;
            // Nothing else is expected while the target runs; it is dropped.
        }
    }
    // Stays true on every later poll until stopped() clears it.
    return stop_wanted_;
}

void Server::leave(const std::string& why) {
    // Removal goes through commands_, so it must come before the reset.
    if (commands_)
        commands_->remove_breakpoints();
    commands_.reset();
    conn_.close();
    running_ = false;
    log_(program_ + ": gdb: " + why);
}

Resume Server::wait_for_debugger(int thread) {
    log_(program_ + ": gdb: waiting for a debugger on 127.0.0.1:" + std::to_string(port()));
    while (!attached())
        if (Connection c = listener_.accept(-1); c.open())
            take(std::move(c));
    return stopped({StopReason::Attached, thread});
}

Resume Server::stopped(const StopEvent& event) {
    stop_wanted_ = false;
    if (!attached()) {
        if (commands_)
            leave("the debugger went away; the camera carries on");
        return {};
    }
    target_.hold(true);
    // The event is recorded first, so that the stop reply below describes this stop.
    commands_->stopped(event);
    // Only a debugger that resumed the target awaits a reply; a newly attached one asks for the
    // stop reason itself.
    if (running_) {
        running_ = false;
        send_packet(commands_->stop_reply());
    }
    Resume r;
    if (!serve(&r) && commands_)
        leave("the debugger went away; the camera carries on");
    target_.hold(false);
    return r;
}

void Server::exited(int status) {
    if (!attached())
        return;
    // Two hex digits of the low eight bits: status 3 gives "W03", -1 gives "Wff".
    if (running_)
        send_packet("W" + std::string(1, "0123456789abcdef"[(status >> 4) & 15]) + "0123456789abcdef"[status & 15]);
    leave("the run ended; the debugger was told");
}

bool Server::send_packet(const std::string& payload) {
    // Kept already framed, so a '-' can be answered with the same bytes.
    last_sent_ = frame(payload);
    return conn_.send(last_sent_);
}

bool Server::serve(Resume* out) {
    uint8_t buf[4096];
    while (attached()) {
        // Refuse another debugger while this one holds the target.
        if (Connection c = listener_.accept(0); c.open())
            refuse(std::move(c));
        std::string bytes;
        bytes.swap(pending_);
        if (bytes.empty()) {
            // The wait is bounded so that the loop gets back to accept(); a timeout gives n = 0
            // and an empty pass.
            long n = conn_.receive(buf, sizeof buf, 200);
            if (n < 0)
                return false;
            bytes.assign(reinterpret_cast<const char*>(buf), size_t(n));
        }
        for (size_t i = 0; i < bytes.size(); i++) {
            PacketReader::Event e = reader_.feed(uint8_t(bytes[i]));
            if (e == PacketReader::Event::BadPacket) {
                if (!commands_->no_ack() && !conn_.send("-"))
                    return false;
                continue;
            }
            if (e == PacketReader::Event::Nak) {
                if (!conn_.send(last_sent_))
                    return false;
                continue;
            }
            if (e != PacketReader::Event::Packet)
                continue;  // acks, an interrupt that crossed the stop reply, noise
            // Decided before handle() runs, so a packet that turns acknowledgements off is still
            // acknowledged.
            if (!commands_->no_ack() && !conn_.send("+"))
                return false;
            Outcome o = commands_->handle(reader_.packet());
            switch (o.action) {
            case Outcome::Action::Reply:
                if (!send_packet(o.reply))
                    return false;
                break;
            case Outcome::Action::Resume:
                // If "$c#63" and an interrupt byte arrive in one read, the packet completes at i =
                // 4 and the interrupt is kept for poll().
                pending_ = bytes.substr(i + 1);
                running_ = true;
                *out = o.resume;
                return true;
            case Outcome::Action::Detach:
                if (!o.quiet)
                    send_packet(o.reply);
                // Closes the connection and frees commands_, so the reply has to go out before it
                // and the loop must not continue after it.
                leave("the debugger detached; the camera carries on");
                *out = Resume{};
                return true;
            }
        }
    }
    return false;
}

}  // namespace kx::gdb
