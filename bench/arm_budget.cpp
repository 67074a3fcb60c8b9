// Instructions on the emulated ARM946E-S of kxhost --cpu arm946 (booted in this
// process, kxhost_arm.h): skyflash's frame analysis per frame
// against the budget of one frame at 30 frames per second on a 200 MHz core
// (6.6 million instructions), at the default and at the largest settings; and
// the snakelet interpreter's processor instructions per bytecode instruction on
// micro benchmark loops (two loop lengths, so compiling and start-up cancel out;
// bytecode instructions are counted at the dispatch jumps of its run loop), what
// a call, a method call and an attribute read cost, and booting with hello.py.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "arm/elf/elf32.h"
#include "bench/kxhost_arm.h"

namespace {

constexpr double kBudget = 6.6e6;  // a frame at 30 fps on 200 MHz, one instruction a cycle, rounded down

struct Setting {
    const char* name;
    int width, height;
    int scanlines, rel, abs;
    double bar;  // share of the budget allowed, percent
};

namespace fs = std::filesystem;

// A fresh card in the temporary folder.
std::string fresh_card(const char* what) {
    std::string card = (fs::temp_directory_path() / ("kx-arm-budget-" + std::string(what) + "-" +
                                                     std::to_string(getpid()))).string();
    fs::remove_all(card);
    fs::create_directories(card + "/KX/MODULES");
    fs::create_directories(card + "/KX/SETTINGS");
    return card;
}

// skyflash's frame-start callback, called as the frame pump calls it, ten
// times after a second of frames, with its settings saved on the card.
bool measure(const Setting& s, double* per_frame, std::string* error) {
    const std::string card = fresh_card("skyflash");
    fs::copy_file(KX_ARM_TARGET_DIR "/modules/skyflash.mo", card + "/KX/MODULES/skyflash.mo");
    std::ofstream(card + "/KX/SETTINGS/skyflash.cfg")
        << "skyflash_enabled = 1\nskyflash_scanlines = " << s.scanlines << "\nskyflash_rel_enabled = " << s.rel
        << "\nskyflash_abs_enabled = " << s.abs << "\n";
    const std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
    bool ok = kxarm::boot(card, {{"--raw-size", size}, {"--raw-bolts", "0"}, {"--raw-flashes", "0"}}, error);
    if (ok) {
        kxh::events::run_for(1000);
        uint32_t cbr;
        {
            kxh::arm946::Guard g;
            cbr = kxh::arm946::bench().symbol("skyflash_vsync_cbr");
        }
        const int frames = 10;
        uint64_t before = kxarm::instructions();
        for (int i = 0; ok && i < frames; i++)
            ok = kxh::arm946::call(cbr, {0}) == kxh::arm946::Outcome::Returned;
        *per_frame = double(kxarm::instructions() - before) / frames;
        if (!ok)
            *error = "skyflash's frame callback faulted";
    }
    kxarm::shutdown();
    fs::remove_all(card);
    return ok;
}

struct Loop {
    const char* name;
    const char* body;  // Python source; N is replaced by the loop length
    double before;     // per bytecode instruction before the paced collector and flat calls
};

// The micro loops, then the inner loops of the desktop benchmark kit.
const Loop kLoops[] = {
    {"while loop, one add", "i = 0\nwhile i < N:\n    i = i + 1\n", 73.7},
    {"for over range, one add", "x = 0\nfor i in range(N):\n    x = x + i\n", 118.3},
    {"list append", "l = []\nfor i in range(N):\n    l.append(i)\n", 395.3},
    {"function call", "def f(a):\n    return a + 1\nx = 0\nfor i in range(N):\n    x = f(x)\n", 87.3},
    {"dict store", "d = {}\nfor i in range(N):\n    d[i % 64] = i\n", 163.4},
    {"string concatenation", "s = ''\nfor i in range(N):\n    s = 'ab' + 'cd'\n", 399.1},
    {"kit: recursion (fib)",
     "def fib(n):\n    if n < 2:\n        return n\n    return fib(n - 1) + fib(n - 2)\n"
     "i = 0\nwhile i < N:\n    fib(3)\n    i = i + 1\n", 71.4},
    {"kit: numeric loop",
     "t = 0\ni = 0\nwhile i < N:\n    j = i % 1000\n    t = t + (j * j) % 7 + (j << 1) - (j >> 2)\n    i = i + 1\n", 105.1},
    {"kit: string building and join",
     "parts = []\nfor i in range(N):\n    parts.append(str(i))\ns = ','.join(parts)\nitems = s.split(',')\n", 926.9},
    {"kit: dict-heavy",
     "d = {}\nfor i in range(N):\n    d[i * 7] = i\n    d['k' + str(i)] = i\nt = 0\n"
     "for i in range(N):\n    t = t + d[i * 7] + d['k' + str(i)]\n", 1556.0},
    {"kit: sort",
     "l = []\nx = 12345\nfor i in range(N):\n    x = (x * 1103 + 12345) & 65535\n    l.append(x)\nl.sort()\n", 315.2},
    {"kit: objects and methods",
     "class P:\n    def __init__(self, x):\n        self.x = x\n    def add(self, o):\n"
     "        self.x = self.x + o.x\n        return self\np = P(0)\nq = P(1)\n"
     "for i in range(N):\n    p.add(q)\n", 209.1},
    {"kit: floats",
     "x = 0.5\nv = 0.25\nfor i in range(N):\n    d2 = x * x + 0.01\n    v = v - x / (d2 * (d2 ** 0.5)) * 0.001\n"
     "    x = x + v * 0.001\n", 120.0},
};

// What one operation costs: the instructions per iteration of a loop with it,
// less those of the same loop without it (both inside a function, so the
// loop's own names are locals).
struct Operation {
    const char* name;
    const char* with;     // Python source; N is the loop length, OP stands for the operation
    const char* op;       // the operation's statement
    const char* without;  // what stands in its place in the loop without it
    double before;        // processor instructions before the call and method work
    double bar;
};

const Operation kOperations[] = {
    {"a bytecode call f(i)", "def f(a):\n    return a\ndef run(n):\n    i = 0\n    while i < n:\n        OP\n"
     "        i = i + 1\nrun(N)\n", "f(i)", "i", 575, 300},
    {"a method call p.m(i)", "class P:\n    def m(self, a):\n        return a\ndef run(p, n):\n    i = 0\n"
     "    while i < n:\n        OP\n        i = i + 1\nrun(P(), N)\n", "p.m(i)", "p", 1127, 450},
    {"an attribute read x = o.x", "class P:\n    def __init__(self):\n        self.x = 1\ndef run(o, n):\n"
     "    i = 0\n    x = 0\n    while i < n:\n        OP\n        i = i + 1\n    return x\nrun(P(), N)\n",
     "x = o.x", "o", 148, 90},
};

// Booting the interpreter and running the example card's hello.py (which
// compiles and imports greet.py), on a fresh copy of the card.
constexpr double kHelloBudget = 16e6;
constexpr double kHelloBefore = 23.9e6;

struct RunCount {
    uint64_t instructions = 0, bytecodes = 0;
};

// An indirect jump that is no return: MOV PC, Rn (n != LR), LDR PC with a
// register offset, BX Rn (n != LR).
bool indirect_jump(uint32_t w) {
    if ((w >> 28) == 0xF)
        return false;
    if ((w & 0x0FFFFFF0u) == 0x01A0F000u || (w & 0x0FFFFFF0u) == 0x012FFF10u)
        return (w & 15u) != 14;
    return (w & 0x0E50F010u) == 0x0610F000u;
}

// The run loop dispatches each bytecode instruction with an indirect jump; it is
// the module's function with the most of them. Their addresses in the emulator.
std::vector<uint32_t> dispatch_jumps(const kxb::Bench& b, const std::string& mo, std::string* error) {
    kx::elf::File f;
    std::vector<uint32_t> best;
    if (!kx::elf::load(mo, f, error))
        return best;
    for (const kx::elf::Symbol& sym : f.symbols) {
        if (sym.type != kx::elf::STT_FUNC || !sym.in_section())
            continue;
        uint32_t base = b.symbol(sym.name);
        if (!base)
            continue;
        std::vector<uint32_t> jumps;
        for (uint32_t off = 0; off + 4 <= sym.size; off += 4)
            if (indirect_jump(b.rd32(base + off)))
                jumps.push_back(base + off);
        if (jumps.size() > best.size())
            best = jumps;
    }
    if (best.size() < 16) {
        *error = "no run loop with indirect dispatch found";
        best.clear();
    }
    return best;
}

// Boots the interpreter on a fresh card and runs its start-up script: `source`
// as KX/SCRIPTS/hello.py, or with `source` empty the example card as it stands.
// Counted from the processor's reset (the firmware's start, a few thousand
// instructions, the module's init and the script) to the print of "Bye"; bytecode
// instructions from the first frame on (the hooks go in once the module is
// linked).
bool run_script(const std::string& source, RunCount* c, std::string* error) {
    const std::string card = fresh_card("snakelet");
    if (source.empty()) {
        fs::copy(KX_EXAMPLE_CARD, card, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    } else {
        fs::create_directories(card + "/KX/SCRIPTS");
        std::ofstream(card + "/KX/SCRIPTS/hello.py") << source;
    }
    const std::string mo = KX_ARM_TARGET_DIR "/modules/snakelet.mo";
    fs::copy_file(mo, card + "/KX/MODULES/snakelet.mo", fs::copy_options::overwrite_existing);
    kxarm::Marks marks;
    marks.wanted = {"Bye"};
    bool ok = kxarm::boot(card, {}, error) && kxarm::watch(&marks, error);
    if (ok) {
        kxh::arm946::Guard g;
        kxb::Bench& b = kxh::arm946::bench();
        std::vector<uint32_t> jumps = dispatch_jumps(b, mo, error);
        ok = !jumps.empty();
        for (uint32_t a : jumps)
            b.count_at(a);
    }
    ok = ok && kxarm::run_until("Bye", 60000, error);
    if (ok) {
        kxh::arm946::Guard g;
        c->instructions = marks.at["Bye"];
        c->bytecodes = kxh::arm946::bench().counted();
    }
    kxarm::shutdown();
    fs::remove_all(card);
    return ok;
}

std::string with_length(const char* body, int n) {
    std::string s = body;
    for (size_t at; (at = s.find('N')) != std::string::npos;)
        s.replace(at, 1, std::to_string(n));
    return s;
}

std::string with_op(const char* body, const char* op, int n) {
    std::string s = with_length(body, n);
    size_t at = s.find("OP");
    if (at != std::string::npos)
        s.replace(at, 2, op);
    return s;
}

// Instructions per iteration of the loop of `body` with `op` in it, from two
// loop lengths (compiling and start-up cancel out).
bool per_iteration(const char* body, const char* op, double* per, std::string* error) {
    RunCount short_run, long_run;
    if (!run_script(with_op(body, op, 1000), &short_run, error) ||
        !run_script(with_op(body, op, 3000), &long_run, error))
        return false;
    *per = double(long_run.instructions - short_run.instructions) / 2000;
    return true;
}

int operation_costs() {
    printf("snakelet on kxhost --cpu arm946: processor instructions per operation\n");
    int status = 0;
    for (const Operation& o : kOperations) {
        double with = 0, without = 0;
        std::string error;
        if (!per_iteration(o.with, o.op, &with, &error) || !per_iteration(o.with, o.without, &without, &error)) {
            fprintf(stderr, "arm_budget: %s: %s\n", o.name, error.c_str());
            status = 1;
            continue;
        }
        double cost = with - without;
        printf("  %-32s %7.1f instructions (before %5.0f; bar: at most %.0f): %s\n", o.name, cost, o.before, o.bar,
               cost <= o.bar ? "MET" : "NOT MET");
    }
    return status;
}

int interpreter_loops() {
    if (!std::filesystem::exists(KX_ARM_TARGET_DIR "/modules/snakelet.mo")) {
        printf("snakelet: no ARM module built; skipped\n");
        return 0;
    }
    printf("snakelet on kxhost --cpu arm946: processor instructions per bytecode instruction\n");
    int status = 0;
    for (const Loop& l : kLoops) {
        RunCount short_run, long_run;
        std::string error;
        if (!run_script(with_length(l.body, 1000), &short_run, &error) ||
            !run_script(with_length(l.body, 3000), &long_run, &error)) {
            fprintf(stderr, "arm_budget: %s: %s\n", l.name, error.c_str());
            status = 1;
            continue;
        }
        double insns = double(long_run.instructions - short_run.instructions);
        double ops = double(long_run.bytecodes - short_run.bytecodes);
        double per = ops > 0 ? insns / ops : 0.0;
        printf("  %-32s %6.1f per bytecode instruction (before %5.1f), %.1f bytecode instructions per iteration\n",
               l.name, per, l.before, ops / 2000);
    }
    status |= operation_costs();
    RunCount hello;
    std::string error;
    if (!run_script("", &hello, &error)) {
        fprintf(stderr, "arm_budget: hello.py: %s\n", error.c_str());
        return 1;
    }
    printf("  boot and hello.py of the example card: %.1f million instructions (before %.1f; bar: at most %.0f): %s\n",
           hello.instructions / 1e6, kHelloBefore / 1e6, kHelloBudget / 1e6,
           hello.instructions <= kHelloBudget ? "MET" : "NOT MET");
    return status;
}

}  // namespace

int main() {
    const Setting settings[] = {
        {"default settings (1 scan line, relative trigger), 1808x727 frame", 1808, 727, 1, 1, 0, 1.0},
        {"largest settings (20 scan lines, both triggers), 1808x727 frame", 1808, 727, 20, 1, 1, 100.0},
        {"largest settings (20 scan lines, both triggers), 6000x420 frame", 6000, 420, 20, 1, 1, 100.0},
    };
    printf("skyflash frame analysis on kxhost --cpu arm946; budget %.1f million instructions a frame\n",
           kBudget / 1e6);
    int status = 0;
    for (const Setting& s : settings) {
        double n = 0;
        std::string error;
        if (!measure(s, &n, &error)) {
            fprintf(stderr, "arm_budget: %s: %s\n", s.name, error.c_str());
            status = 1;
            continue;
        }
        double share = 100.0 * n / kBudget;
        printf("  %-66s %10.0f instructions  %6.2f%% of the budget (bar: at most %.0f%%): %s\n", s.name, n, share,
               s.bar, share <= s.bar ? "MET" : "NOT MET");
    }
    status |= interpreter_loops();
    return status;
}
