/*
 * Answers gdb packets while the target is stopped. handle() looks at the first letter and either
 * builds the reply itself or passes the packet to a helper, and the Outcome says whether to
 * answer, resume or detach. Nothing here resumes the target: the caller acts on the Outcome and
 * reports the next stop through stopped(), which resets the thread selections that pick() falls
 * back from. An empty reply tells gdb that a request is not supported, while "E.." means it was
 * understood and failed. The breakpoint set mirrors what was put into the target, so that
 * remove_breakpoints() can undo it.
 */
#include "arm/gdb/commands.h"

#include <algorithm>
#include <vector>

#include "arm/gdb/packet.h"
#include "arm/gdb/target_xml.h"

namespace kx::gdb {
namespace {

constexpr const char* kError = "E01";      // a bad packet
constexpr const char* kNoMemory = "E14";   // EFAULT: nothing at that address
constexpr const char* kNoThread = "E02";

// substr cuts the count to what is there, so a packet shorter than the prefix just compares
// unequal.
bool starts(std::string_view p, std::string_view prefix) { return p.substr(0, prefix.size()) == prefix; }

// A thread id as gdb writes one: hex, or -1 for all.
bool parse_thread(std::string_view s, int* out) {
    if (s == "-1") {
        *out = -1;
        return true;
    }
    uint64_t v = 0;
    // The upper bound keeps the cast to int from going negative, so -1 can only come from the
    // literal above. 0 passes and later means "no particular thread".
    if (!parse_number(s, &v) || v > 0x7FFFFFFF)
        return false;
    *out = int(v);
    return true;
}

std::string thread_hex(int id) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    unsigned v = unsigned(id);
    // Runs at least once, so 0 gives "0" and not an empty string; 0x4000 gives "4000".
    do {
        s.insert(s.begin(), digits[v & 15]);
        v >>= 4;
    } while (v);
    return s;
}

// "ADDR,LENGTH"
bool parse_range(std::string_view s, uint64_t* addr, uint64_t* len) {
    // "8000,4" gives 0x8000 and 4. Only the address is held to 32 bits; the length can be any
    // 64-bit value, so callers bound it themselves. Also used for a breakpoint's "ADDR,KIND" and
    // for the offset and length of a feature read.
    size_t comma = s.find(',');
    return comma != std::string_view::npos && parse_number(s.substr(0, comma), addr) &&
           parse_number(s.substr(comma + 1), len) && *addr <= 0xFFFFFFFFu;
}

}  // namespace

void Commands::stopped(const StopEvent& event) {
    stop_ = event;
    // Thread selections last for one stop only: with both at 0, pick() returns the thread of the
    // new event.
    general_ = 0;
    continue_ = 0;
}

std::string Commands::stop_reply() const {
    // SIGINT for the debugger's own interrupt and for the first stop, SIGTRAP otherwise.
    bool trap = stop_.reason == StopReason::Breakpoint || stop_.reason == StopReason::Step;
    // A fault keeps its own signal only within 1..255, because the two digits below index a
    // 16-character table; any other value is sent as 5. Signal 11 becomes "T0b".
    int signal = stop_.reason == StopReason::Fault ? (stop_.signal > 0 && stop_.signal < 256 ? stop_.signal : 5)
                 : trap                            ? 5
                                                   : 2;
    std::string r = "T";
    r += "0123456789abcdef"[signal >> 4];
    r += "0123456789abcdef"[signal & 15];
    if (stop_.thread > 0)
        r += "thread:" + thread_hex(stop_.thread) + ";";
    if (stop_.reason == StopReason::Breakpoint)
        r += "swbreak:;";
    return r;
}

int Commands::pick(int selected) const { return selected > 0 ? selected : stop_.thread; }

// Asks the target afresh each time, since threads may come and go between stops.
bool Commands::thread_exists(int id) {
    for (const ThreadInfo& t : target_.threads())
        if (t.id == id)
            return true;
    return false;
}

void Commands::remove_breakpoints() {
    for (uint32_t a : breakpoints_)
        target_.remove_breakpoint(a);
    breakpoints_.clear();
}

// Replies are bare payloads, without "$" and checksum. A packet that matches no case returns the
// default Outcome: an empty reply, target still stopped.
Outcome Commands::handle(std::string_view p) {
    Outcome o;
    if (p.empty())
        return o;  // an empty answer: "not supported"
    switch (p[0]) {
    case '?': o.reply = stop_reply(); return o;
    case 'g': o.reply = registers(pick(general_)); return o;
    case 'G': o.reply = write_registers(pick(general_), p.substr(1)); return o;
    case 'p': {
        uint64_t n = 0;
        uint32_t regs[kRegisterCount];
        if (!parse_number(p.substr(1), &n))
            o.reply = kError;
        else if (!target_.read_registers(pick(general_), regs))
            o.reply = kNoThread;
        else if (n >= uint64_t(kRegisterCount))
            o.reply = "";  // not one of ours: gdb then does without it
        else
            o.reply = word_hex(regs[n]);
        return o;
    }
    case 'P': {
        size_t eq = p.find('=');
        uint64_t n = 0;
        uint32_t v = 0;
        // "Pf=00100000" sets register 15 to 0x1000: the number is plain hex, the value
        // little-endian bytes. p[0] is 'P', so eq is at least 1 and eq - 1 cannot wrap. The range
        // check comes before n is narrowed to int.
        if (eq == std::string_view::npos || !parse_number(p.substr(1, eq - 1), &n) ||
            !parse_word_hex(p.substr(eq + 1), &v) || n >= uint64_t(kRegisterCount))
            o.reply = kError;
        else
            o.reply = target_.write_register(pick(general_), int(n), v) ? "OK" : kNoThread;
        return o;
    }
    case 'm': o.reply = read_memory(p.substr(1)); return o;
    case 'M': o.reply = write_memory(p.substr(1), false); return o;
    case 'X': o.reply = write_memory(p.substr(1), true); return o;
    case 'Z':
    case 'z': o.reply = breakpoint(p, p[0] == 'Z'); return o;
    case 'H': {
        int id = 0;
        if (p.size() < 2 || (p[1] != 'g' && p[1] != 'c') || !parse_thread(p.substr(2), &id)) {
            // 0 and -1 are stored without a lookup, as pick() turns both into the stopped thread.
            // On an error the earlier selection stays.
            o.reply = kError;
        } else if (id > 0 && !thread_exists(id)) {
            o.reply = kNoThread;
        } else {
            (p[1] == 'g' ? general_ : continue_) = id;
            o.reply = "OK";
        }
        return o;
    }
    case 'T': {
        int id = 0;
        // Asks about one thread, so 0 and -1 are refused here although 'H' takes them.
        o.reply = parse_thread(p.substr(1), &id) && id > 0 && thread_exists(id) ? "OK" : kNoThread;
        return o;
    }
    case 'c':
    case 'C':
    case 's':
    case 'S': return resume_packet(p);
    case 'D':
        o.action = Outcome::Action::Detach;
        o.reply = "OK";
        return o;
    case 'k':
        // The camera is not ours to end: the debugger goes, the camera carries on.
        o.action = Outcome::Action::Detach;
        o.quiet = true;
        return o;
    case 'q':
    case 'Q': return query(p);
    case 'v':
        if (p == "vCont?") {
            o.reply = "vCont;c;C;s;S";
            return o;
        }
        if (starts(p, "vCont;"))
            return resume_packet(p);
        if (starts(p, "vKill")) {
            o.action = Outcome::Action::Detach;
            o.reply = "OK";
            return o;
        }
        return o;  // vMustReplyEmpty and every v packet not listed
    default: return o;
    }
}

Outcome Commands::query(std::string_view p) {
    Outcome o;
    // Matched by prefix because gdb appends its own feature list after a colon. PacketSize is read
    // as hex, hence thread_hex.
    if (starts(p, "qSupported")) {
        o.reply = "PacketSize=" + thread_hex(int(kMaxPacket)) +
                  ";qXfer:features:read+;QStartNoAckMode+;swbreak+;vContSupported+";
    } else if (p == "QStartNoAckMode") {
        // Takes effect through no_ack(), which the caller reads; the switch itself changes nothing
        // in this class.
        no_ack_ = true;
        o.reply = "OK";
    } else if (p == "qAttached") {
        o.reply = "1";  // attached to a camera that was running: leaving detaches, it never kills
    } else if (p == "qC") {
        o.reply = "QC" + thread_hex(stop_.thread);
    } else if (p == "qfThreadInfo") {
        // The whole list goes in one reply, such as "m1,2", so the follow-up qsThreadInfo has only
        // "l", the end of the list, to give.
        std::string list;
        for (const ThreadInfo& t : target_.threads())
            list += (list.empty() ? "m" : ",") + thread_hex(t.id);
        o.reply = list.empty() ? "l" : list;
    } else if (p == "qsThreadInfo") {
        o.reply = "l";
    } else if (starts(p, "qThreadExtraInfo,")) {
        int id = 0;
        // Stands unless a thread with that id is found. The name is sent as hex text, and 17 is
        // the length of "qThreadExtraInfo,".
        o.reply = kNoThread;
        if (parse_thread(p.substr(17), &id))
            for (const ThreadInfo& t : target_.threads())
                if (t.id == id)
                    o.reply = to_hex(t.name);
    } else if (starts(p, "qXfer:features:read:")) {
        o.reply = features(p.substr(20));
    } else if (p == "qSymbol::") {
        o.reply = "OK";  // no symbols wanted from the debugger
    }
    return o;  // anything else: not supported (empty)
}

// Serves a slice of the XML for "target.xml:OFFSET,LENGTH". The reply starts with "m" when more
// follows and "l" when this is the end, and gdb asks again from the next offset until it sees "l".
std::string Commands::features(std::string_view s) {
    size_t colon = s.find(':');
    uint64_t off = 0, len = 0;
    if (colon == std::string_view::npos || !parse_range(s.substr(colon + 1), &off, &len))
        return kError;
    if (s.substr(0, colon) != "target.xml")
        return "E00";  // no such annex
    const std::string& xml = target_xml();
    if (off >= xml.size())
        return "l";
    // Half a packet at most, because framing can double a byte by escaping it. gdb copes with a
    // slice shorter than it asked for.
    std::string part = xml.substr(size_t(off), size_t(std::min<uint64_t>(len, kMaxPacket / 2)));
    return (off + part.size() < xml.size() ? "m" : "l") + part;
}

Outcome Commands::resume_packet(std::string_view p) {
    Outcome o;
    o.action = Outcome::Action::Resume;
    if (p[0] != 'v') {
        // c [ADDR], s [ADDR], C SIG[;ADDR], S SIG[;ADDR]: a resume address is
        // not supported (gdb never sends one); signals mean nothing here.
        size_t semi = p.find(';');
        // "c" and "s" may have nothing after the letter, while "C" and "S" carry a signal and are
        // refused only if a ';' brings an address: "C05" resumes, "C05;8000" gives E01.
        if ((p[0] == 'c' || p[0] == 's') ? p.size() > 1 : semi != std::string_view::npos) {
            o.action = Outcome::Action::Reply;
            o.reply = kError;
            return o;
        }
        o.resume.step = p[0] == 's' || p[0] == 'S';
        o.resume.thread = pick(continue_);
        return o;
    }
    // vCont;ACTION[:THREAD];...: the first step action decides; any other
    // thread just runs, as every thread does unless one is stepping.
    std::string_view rest = p.substr(5);
    bool any = false;
    while (!rest.empty() && rest[0] == ';') {
        rest.remove_prefix(1);
        size_t end = rest.find(';');
        std::string_view action = rest.substr(0, end);
        // The remainder again starts at its ';', or is empty after the last action. A trailing ';'
        // therefore yields an empty action, which is refused.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
        size_t colon = action.find(':');
        std::string_view verb = action.substr(0, colon);
        int thread = 0;
        if (colon != std::string_view::npos && !parse_thread(action.substr(colon + 1), &thread))
            verb = "";
        if (verb.empty() || (verb[0] != 'c' && verb[0] != 'C' && verb[0] != 's' && verb[0] != 'S')) {
            o.action = Outcome::Action::Reply;
            o.reply = kError;
            return o;
        }
        any = true;
        // "vCont;s:2;c" steps thread 2, and the "c" changes nothing. A step without a thread, or
        // with 0 or -1, falls to the stopped thread and not to the Hc selection.
        if ((verb[0] == 's' || verb[0] == 'S') && !o.resume.step) {
            o.resume.step = true;
            o.resume.thread = pick(thread);
        }
    }
    if (!any || !rest.empty()) {
        o.action = Outcome::Action::Reply;
        o.reply = kError;
    }
    return o;
}

std::string Commands::registers(int thread) {
    uint32_t regs[kRegisterCount];
    if (!target_.read_registers(thread, regs))
        return kNoThread;
    std::string s;
    // Registers follow each other in index order, eight digits each with no separator;
    // write_registers() expects the same layout.
    for (uint32_t r : regs)
        s += word_hex(r);
    return s;
}

std::string Commands::write_registers(int thread, std::string_view hex) {
    if (hex.size() != size_t(8 * kRegisterCount))
        return kError;
    uint32_t regs[kRegisterCount];
    // Everything is parsed before the first write, so a bad digit in the last register leaves the
    // earlier ones untouched.
    for (int i = 0; i < kRegisterCount; i++)
        if (!parse_word_hex(hex.substr(size_t(8 * i), 8), &regs[i]))
            return kError;
    for (int i = 0; i < kRegisterCount; i++)
        if (!target_.write_register(thread, i, regs[i]))
            return kNoThread;
    return "OK";
}

std::string Commands::read_memory(std::string_view args) {
    uint64_t addr = 0, len = 0;
    if (!parse_range(args, &addr, &len))
        return kError;
    // Cut before the buffer is allocated, as the length comes straight from the packet. Half of
    // kMaxPacket is the limit because a byte takes two digits, and the last term stops at the top
    // of the address space: 16 bytes at 0xFFFFFFFC become 4.
    len = std::min<uint64_t>({len, kMaxPacket / 2, 0x100000000ull - addr});
    std::vector<uint8_t> buf(static_cast<size_t>(len));
    size_t got = target_.read_memory(uint32_t(addr), buf.data(), buf.size());
    // A partial read is a good answer and returns the bytes obtained. Only a nonzero request that
    // yields nothing is an error.
    if (!got && len)
        return kNoMemory;
    return to_hex(buf.data(), got);
}

std::string Commands::write_memory(std::string_view args, bool binary) {
    size_t colon = args.find(':');
    uint64_t addr = 0, len = 0;
    if (colon == std::string_view::npos || !parse_range(args.substr(0, colon), &addr, &len))
        return kError;
    std::string data;
    // 'X' data is escaped binary, 'M' data hex. The size test must precede the sum: once len
    // equals the decoded size it is small, so addr + len cannot wrap around 64 bits.
    if (!(binary ? unescape(args.substr(colon + 1), &data) : from_hex(args.substr(colon + 1), &data)) ||
        data.size() != len || addr + len > 0x100000000ull)
        return kError;
    if (!len)
        return "OK";  // gdb's probe for X
    size_t done = target_.write_memory(uint32_t(addr), reinterpret_cast<const uint8_t*>(data.data()), data.size());
    // A write that stops short is reported as E14, though the bytes before that point may have
    // been written.
    return done == data.size() ? "OK" : kNoMemory;
}

std::string Commands::breakpoint(std::string_view p, bool insert) {
    // Z0,ADDR,KIND: software breakpoints only (an empty answer for the other
    // kinds tells gdb they are not supported); KIND 4, an ARM instruction.
    if (p.size() < 2 || p[1] != '0')
        return "";
    std::string_view rest = p.substr(2);
    if (rest.empty() || rest[0] != ',')
        return kError;
    rest.remove_prefix(1);
    size_t semi = rest.find(';');  // conditions on the target: not offered, so not sent
    rest = rest.substr(0, semi);
    uint64_t addr = 0, kind = 0;
    if (!parse_range(rest, &addr, &kind))
        return kError;
    // "Z0,8000,4" passes; 0x8002 fails because an ARM instruction sits on a multiple of 4.
    if (kind != 4 || (addr & 3))
        return kError;  // Thumb breakpoints: the camera's code is ARM
    uint32_t a = uint32_t(addr);
    if (insert) {
        // gdb may repeat a request, so inserting twice succeeds without touching the target again.
        if (breakpoints_.count(a))
            return "OK";
        if (!target_.insert_breakpoint(a))
            return kNoMemory;
        // Recorded only after the target took it, so the set never lists a breakpoint that failed
        // to go in.
        breakpoints_.insert(a);
    } else {
        // Only an address in the set reaches the target; removing an unknown one is still "OK".
        if (breakpoints_.erase(a))
            target_.remove_breakpoint(a);
    }
    return "OK";
}

}  // namespace kx::gdb
