// The debugger's commands while the target is stopped: one packet in, the
// answer and what the target does next out. One Commands lives as long as one
// debugger's connection; the breakpoints it set go with it.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "arm/gdb/target.h"

namespace kx::gdb {

struct Outcome {
    enum class Action {
        Reply,   // send `reply`, stay stopped
        Resume,  // the target goes on as `resume` says (no reply now: the stop reply comes later)
        Detach,  // send `reply` (unless empty), then the debugger leaves and the target goes on
    };
    Action action = Action::Reply;
    std::string reply;
    Resume resume;
    bool quiet = false;  // Detach without a reply ('k')
};

class Commands {
public:
    explicit Commands(Target& target) : target_(target) {}

    // The target stopped: '?' answers with it, and its thread is the one the
    // registers are read from until the debugger picks another.
    void stopped(const StopEvent& event);
    // The stop reply ("T05thread:2;swbreak:;" and the like).
    std::string stop_reply() const;

    Outcome handle(std::string_view packet);

    bool no_ack() const { return no_ack_; }
    // Takes every breakpoint of this debugger out of the target.
    void remove_breakpoints();

private:
    Outcome query(std::string_view p);
    Outcome resume_packet(std::string_view p);
    std::string registers(int thread);
    std::string write_registers(int thread, std::string_view hex);
    std::string read_memory(std::string_view args);
    std::string write_memory(std::string_view args, bool binary);
    std::string breakpoint(std::string_view p, bool insert);
    std::string features(std::string_view annex_and_range);
    int pick(int selected) const;  // 0 or -1: the thread that stopped
    bool thread_exists(int id);

    Target& target_;
    StopEvent stop_;
    int general_ = 0, continue_ = 0;  // Hg and Hc
    bool no_ack_ = false;
    std::set<uint32_t> breakpoints_;
};

}  // namespace kx::gdb
