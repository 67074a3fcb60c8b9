// The debugger server's protocol pieces without a socket: the packet framing
// and the commands against a small fake processor.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "arm/gdb/commands.h"
#include "arm/gdb/packet.h"
#include "arm/gdb/symbol_script.h"
#include "arm/gdb/target_xml.h"

namespace {

using kx::gdb::Commands;
using kx::gdb::Outcome;
using kx::gdb::PacketReader;

// Feeds a whole string; the events that are not None.
std::vector<PacketReader::Event> feed(PacketReader& r, const std::string& bytes) {
    std::vector<PacketReader::Event> events;
    for (char c : bytes)
        if (auto e = r.feed(uint8_t(c)); e != PacketReader::Event::None)
            events.push_back(e);
    return events;
}

TEST(Packets, FramedPayloadsComeBackWhateverTheyHoldAndHoweverTheyArrive) {
    const std::string payloads[] = {"", "qSupported:swbreak+", std::string("a$b#c}d*e\x03", 10)};
    for (const std::string& p : payloads) {
        std::string framed = kx::gdb::frame(p);
        std::string raw;
        ASSERT_TRUE(kx::gdb::unescape(framed.substr(1, framed.size() - 4), &raw)) << framed;
        EXPECT_EQ(raw, p);
        PacketReader r;
        for (size_t i = 0; i + 1 < framed.size(); i++)  // one byte at a time
            EXPECT_EQ(r.feed(uint8_t(framed[i])), PacketReader::Event::None);
        EXPECT_EQ(r.feed(uint8_t(framed.back())), PacketReader::Event::Packet);
        EXPECT_EQ(r.packet(), framed.substr(1, framed.size() - 4));  // escapes stay for X to undo
    }
}

TEST(Packets, ControlBytesBadChecksumsAndOverlongPacketsAreTheirOwnEvents) {
    using E = PacketReader::Event;
    PacketReader r;
    EXPECT_EQ(feed(r, "+-\x03"), (std::vector<E>{E::Ack, E::Nak, E::Interrupt}));
    EXPECT_EQ(feed(r, "$g#00"), std::vector<E>{E::BadPacket});
    EXPECT_EQ(feed(r, "$g#zz"), std::vector<E>{E::BadPacket});
    EXPECT_EQ(feed(r, "$g#67"), std::vector<E>{E::Packet});
    EXPECT_EQ(feed(r, "$m0,4$g#67"), std::vector<E>{E::Packet}) << "a packet started over drops the broken one";
    EXPECT_EQ(r.packet(), "g");
    std::string huge(kx::gdb::kMaxPacket + 1, 'a');
    EXPECT_EQ(feed(r, kx::gdb::frame(huge)), std::vector<E>{E::BadPacket});
    EXPECT_EQ(feed(r, "$g#67"), std::vector<E>{E::Packet}) << "the reader recovers";
}

TEST(Packets, HexHelpersRefuseWhatIsNotHex) {
    std::string out;
    uint64_t n = 0;
    uint32_t w = 0;
    EXPECT_TRUE(kx::gdb::from_hex("00ff7A", &out));
    EXPECT_EQ(out, std::string("\x00\xff\x7a", 3));
    EXPECT_FALSE(kx::gdb::from_hex("abc", &out));
    EXPECT_FALSE(kx::gdb::from_hex("zz", &out));
    EXPECT_TRUE(kx::gdb::parse_number("241020", &n));
    EXPECT_EQ(n, 0x241020u);
    EXPECT_FALSE(kx::gdb::parse_number("", &n));
    EXPECT_FALSE(kx::gdb::parse_number("-1", &n));
    EXPECT_FALSE(kx::gdb::parse_number("11112222333344445", &n));
    EXPECT_EQ(kx::gdb::word_hex(0x12345678), "78563412");
    EXPECT_TRUE(kx::gdb::parse_word_hex("78563412", &w));
    EXPECT_EQ(w, 0x12345678u);
    EXPECT_FALSE(kx::gdb::parse_word_hex("785634", &w));
}

// 64 KB of memory at 0x1000, two threads.
class FakeTarget : public kx::gdb::Target {
public:
    FakeTarget() : memory(0x10000, 0) {
        for (int i = 0; i < kx::gdb::kRegisterCount; i++) {
            regs[1][i] = 0x100 + uint32_t(i);
            regs[2][i] = 0x200 + uint32_t(i);
        }
    }
    std::vector<kx::gdb::ThreadInfo> threads() override { return {{1, "host"}, {2, "skyflash_plot_task"}}; }
    bool read_registers(int thread, uint32_t (&out)[kx::gdb::kRegisterCount]) override {
        if (!regs.count(thread))
            return false;
        memcpy(out, regs[thread].data(), sizeof out);
        return true;
    }
    bool write_register(int thread, int index, uint32_t value) override {
        if (!regs.count(thread))
            return false;
        regs[thread][size_t(index)] = value;
        return true;
    }
    size_t read_memory(uint32_t addr, uint8_t* out, size_t n) override {
        size_t done = 0;
        for (; done < n && addr + done >= kBase && addr + done < kBase + memory.size(); done++)
            out[done] = memory[addr + done - kBase];
        return done;
    }
    size_t write_memory(uint32_t addr, const uint8_t* data, size_t n) override {
        size_t done = 0;
        for (; done < n && addr + done >= kBase && addr + done < kBase + memory.size(); done++)
            memory[addr + done - kBase] = data[done];
        return done;
    }
    bool insert_breakpoint(uint32_t addr) override { return addr >= kBase && breakpoints.insert(addr).second; }
    bool remove_breakpoint(uint32_t addr) override { return breakpoints.erase(addr) > 0; }
    std::vector<kx::gdb::LoadedModule> modules() override { return {}; }

    static constexpr uint32_t kBase = 0x1000;
    std::vector<uint8_t> memory;
    std::map<int, std::array<uint32_t, kx::gdb::kRegisterCount>> regs;
    std::set<uint32_t> breakpoints;
};

class CommandsTest : public ::testing::Test {
protected:
    CommandsTest() : commands(target) { commands.stopped({kx::gdb::StopReason::Breakpoint, 2}); }
    std::string reply(const std::string& p) {
        Outcome o = commands.handle(p);
        EXPECT_EQ(o.action, Outcome::Action::Reply) << p;
        return o.reply;
    }
    FakeTarget target;
    Commands commands;
};

TEST_F(CommandsTest, TheFirstQuestionsOfGdbAreAnswered) {
    EXPECT_NE(reply("qSupported:multiprocess+;swbreak+").find("PacketSize=4000"), std::string::npos);
    EXPECT_EQ(reply("?"), "T05thread:2;swbreak:;");
    EXPECT_EQ(reply("qC"), "QC2");
    EXPECT_EQ(reply("qAttached"), "1");
    EXPECT_EQ(reply("qfThreadInfo"), "m1,2");
    EXPECT_EQ(reply("qsThreadInfo"), "l");
    EXPECT_EQ(reply("qThreadExtraInfo,2"), kx::gdb::to_hex("skyflash_plot_task"));
    EXPECT_EQ(reply("vMustReplyEmpty"), "");
    EXPECT_EQ(reply("QStartNoAckMode"), "OK");
    EXPECT_TRUE(commands.no_ack());
    // The target description, read in small pieces, is the whole document.
    std::string xml, part;
    for (size_t off = 0; part.empty() || part[0] == 'm'; off += part.size() - 1) {
        char q[64];
        snprintf(q, sizeof q, "qXfer:features:read:target.xml:%zx,40", off);
        part = reply(q);
        ASSERT_FALSE(part.empty());
        ASSERT_TRUE(part[0] == 'm' || part[0] == 'l') << part;
        xml += part.substr(1);
    }
    EXPECT_EQ(xml, kx::gdb::target_xml());
    EXPECT_NE(xml.find("org.gnu.gdb.arm.core"), std::string::npos);
    EXPECT_NE(xml.find("<reg name=\"cpsr\" bitsize=\"32\" regnum=\"16\"/>"), std::string::npos);
    EXPECT_EQ(reply("qXfer:features:read:other.xml:0,40"), "E00");
    // The other stops as gdb's signals: a fault, the interrupt.
    commands.stopped({kx::gdb::StopReason::Fault, 2, 11});
    EXPECT_EQ(reply("?"), "T0bthread:2;");
    commands.stopped({kx::gdb::StopReason::Interrupt, 1});
    EXPECT_EQ(reply("?"), "T02thread:1;");
}

TEST_F(CommandsTest, RegistersAreTheSelectedThreads) {
    std::string g = reply("g");
    ASSERT_EQ(g.size(), 17u * 8);
    EXPECT_EQ(g.substr(0, 8), "00020000");         // r0 of thread 2, the one that stopped
    EXPECT_EQ(g.substr(16 * 8), "10020000");       // its cpsr
    EXPECT_EQ(reply("Hg1"), "OK");
    EXPECT_EQ(reply("p10"), kx::gdb::word_hex(0x110));
    EXPECT_EQ(reply("pf"), kx::gdb::word_hex(0x10f));
    EXPECT_EQ(reply("p19"), "") << "a register we do not have";
    EXPECT_EQ(reply("Pf=" + kx::gdb::word_hex(0xCAFE0000)), "OK");
    EXPECT_EQ(target.regs[1][15], 0xCAFE0000u);
    EXPECT_EQ(reply("G" + std::string(17 * 8, '0')), "OK");
    EXPECT_EQ(target.regs[1][0], 0u);
    EXPECT_EQ(reply("G00"), "E01");
    EXPECT_EQ(reply("Hg7"), "E02");
    EXPECT_EQ(reply("T2"), "OK");
    EXPECT_EQ(reply("T9"), "E02");
    EXPECT_EQ(reply("Pz=0"), "E01");
}

TEST_F(CommandsTest, MemoryReadsStopAtTheEndOfMemoryAndWritesTakeEscapedBytes) {
    target.memory[0] = 0xAB;
    EXPECT_EQ(reply("m1000,2"), "ab00");
    EXPECT_EQ(reply("m10ffe,8"), "0000") << "a read running off the end gives what exists";
    EXPECT_EQ(reply("m20000,4"), "E14");
    EXPECT_EQ(reply("mzz,4"), "E01");
    EXPECT_EQ(reply("M1004,2:beef"), "OK");
    EXPECT_EQ(target.memory[4], 0xBE);
    EXPECT_EQ(reply("M1004,2:be"), "E01") << "length and data disagree";
    EXPECT_EQ(reply("X1000,0:"), "OK");
    // '}' escapes: the bytes 0x23 '#' and 0x7d '}' sent as }\x03 and }]
    EXPECT_EQ(reply(std::string("X1008,3:}\x03}]a")), "OK");
    EXPECT_EQ(target.memory[8], 0x23);
    EXPECT_EQ(target.memory[9], 0x7D);
    EXPECT_EQ(target.memory[10], 'a');
    EXPECT_EQ(reply("X20000,1:a"), "E14");
}

TEST_F(CommandsTest, SoftwareBreakpointsOnArmInstructionsOnlyAndGoneWithTheDebugger) {
    EXPECT_EQ(reply("Z0,1020,4"), "OK");
    EXPECT_EQ(reply("Z0,1020,4"), "OK") << "set twice";
    EXPECT_EQ(reply("Z0,1022,2"), "E01") << "a Thumb breakpoint";
    EXPECT_EQ(reply("Z0,10,4"), "E14") << "where the target has no code";
    EXPECT_EQ(reply("Z1,1020,4"), "") << "hardware breakpoints: not supported";
    EXPECT_EQ(reply("Z0,1030,4"), "OK");
    EXPECT_EQ(reply("z0,1030,4"), "OK");
    EXPECT_EQ(target.breakpoints, (std::set<uint32_t>{0x1020}));
    Outcome o = commands.handle("D");
    EXPECT_EQ(o.action, Outcome::Action::Detach);
    EXPECT_EQ(o.reply, "OK");
    commands.remove_breakpoints();
    EXPECT_TRUE(target.breakpoints.empty());
    o = commands.handle("k");
    EXPECT_EQ(o.action, Outcome::Action::Detach) << "kill detaches: the camera carries on";
    EXPECT_TRUE(o.quiet);
}

TEST_F(CommandsTest, ResumePacketsSayWhichThreadSteps) {
    struct Case {
        const char* packet;
        bool resumes, step;
        int thread;
    } cases[] = {
        {"c", true, false, 0},          {"s", true, true, 2},           {"C05", true, false, 0},
        {"vCont;c", true, false, 0},    {"vCont;s:1;c", true, true, 1}, {"vCont;c:2;s:1", true, true, 1},
        {"vCont;s:-1", true, true, 2},  {"c1000", false, false, 0},     {"vCont;r1000,1004:1", false, false, 0},
        {"vCont;", false, false, 0},    {"vCont;s:xyz", false, false, 0},
    };
    for (const Case& c : cases) {
        Outcome o = commands.handle(c.packet);
        EXPECT_EQ(o.action == Outcome::Action::Resume, c.resumes) << c.packet;
        if (c.resumes) {
            EXPECT_EQ(o.resume.step, c.step) << c.packet;
            if (c.step) {
                EXPECT_EQ(o.resume.thread, c.thread) << c.packet;
            }
        } else {
            EXPECT_EQ(o.reply, "E01") << c.packet;
        }
    }
    EXPECT_EQ(reply("vCont?"), "vCont;c;C;s;S");
    EXPECT_EQ(reply("Hc1"), "OK");
    EXPECT_EQ(commands.handle("s").resume.thread, 1);
}

TEST(SymbolScript, OneLineAModuleEverySectionOnceFileNamesQuoted) {
    std::string script = kx::gdb::symbol_script({
        {"firmware", "/b/kxfirm.elf", {{".text", 0x1000}, {".data", 0x26000}}},
        {"demoplug", "/my card/demoplug.mo.debug", {{".text", 0x241000}, {".text", 0x241800}, {".bss", 0x2421d0}}},
    });
    EXPECT_NE(script.find("add-symbol-file /b/kxfirm.elf -s .text 0x00001000 -s .data 0x00026000\n"),
              std::string::npos)
        << script;
    EXPECT_NE(script.find("add-symbol-file \"/my card/demoplug.mo.debug\" -s .text 0x00241000 -s .bss 0x002421d0\n"),
              std::string::npos)
        << "a name twice: the first placed stands\n"
        << script;
    EXPECT_EQ(script.rfind("set confirm on\n"), script.size() - 15) << "confirm is on again at the end";
}

}  // namespace
