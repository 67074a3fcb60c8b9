// Instructions on the emulated ARM946E-S: skyflash's frame analysis per frame
// against the budget of one frame at 30 frames per second on a 200 MHz core
// (6.6 million instructions), at the default and at the largest settings; and
// the snakelet interpreter's processor instructions per bytecode instruction on
// micro benchmark loops (two loop lengths, so compiling and start-up cancel out;
// bytecode instructions are counted at the dispatch jumps of its run loop).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "arm/elf/elf32.h"

#include "arm/emulator/bench.h"
#include "arm/emulator/scenario.h"

namespace {

constexpr double kBudget = 6.6e6;  // a frame at 30 fps on 200 MHz, one instruction a cycle, rounded down

struct Setting {
    const char* name;
    int width, height;
    int scanlines, rel, abs;
};

bool measure(const Setting& s, double* per_frame, std::string* error) {
    kxb::Options o;
    o.firmware = KX_ARM_TARGET_DIR "/firmware/kxfirm.elf";
    o.exports_dir = KXB_EXPORTS;
    o.echo_console = false;
    o.raw_width = s.width;
    o.raw_height = s.height;
    kxb::Bench b(o);
    if (!b.boot(error) || !b.load_module(KX_ARM_TARGET_DIR "/modules/skyflash.mo", error))
        return false;
    // Saved settings, as the host applies them before init.
    const std::vector<std::string> commands = {
        "set skyflash_enabled 1", "set skyflash_scanlines " + std::to_string(s.scanlines),
        "set skyflash_rel_enabled " + std::to_string(s.rel), "set skyflash_abs_enabled " + std::to_string(s.abs),
        "init", "run 1000"};
    for (const std::string& c : commands)
        if (!kxb::run_command(b, c, error))
            return false;
    uint32_t cbr = b.symbol("skyflash_vsync_cbr");
    const int frames = 10;
    uint64_t before = b.instructions();
    for (int i = 0; i < frames; i++)
        if (!b.call(cbr, {0}, nullptr, error))
            return false;
    *per_frame = double(b.instructions() - before) / frames;
    return true;
}

struct Loop {
    const char* name;
    const char* body;  // Python source; N is replaced by the loop length
};

const Loop kLoops[] = {
    {"while loop, one add", "i = 0\nwhile i < N:\n    i = i + 1\n"},
    {"for over range, one add", "x = 0\nfor i in range(N):\n    x = x + i\n"},
    {"list append", "l = []\nfor i in range(N):\n    l.append(i)\n"},
    {"function call", "def f(a):\n    return a + 1\nx = 0\nfor i in range(N):\n    x = f(x)\n"},
    {"dict store", "d = {}\nfor i in range(N):\n    d[i % 64] = i\n"},
    {"string concatenation", "s = ''\nfor i in range(N):\n    s = 'ab' + 'cd'\n"},
};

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
// the module's function with the most of them. Their addresses in the bench.
std::vector<uint32_t> dispatch_jumps(const kxb::Bench& b, const std::string& mo, std::string* error) {
    kx::elf::File f;
    std::vector<uint32_t> best;
    if (!kx::elf::load(mo, f, error))
        return best;
    std::string name;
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
        if (jumps.size() > best.size()) {
            best = jumps;
            name = sym.name;
        }
    }
    if (best.size() < 16) {
        *error = "no run loop with indirect dispatch found";
        best.clear();
    }
    return best;
}

bool run_script(const std::string& source, RunCount* c, std::string* error) {
    namespace fs = std::filesystem;
    std::string card = (fs::temp_directory_path() / "kx-arm-budget").string();
    fs::remove_all(card);
    fs::create_directories(card + "/KX/SCRIPTS");
    std::ofstream(card + "/KX/SCRIPTS/hello.py") << source;
    kxb::Options o;
    o.firmware = KX_ARM_TARGET_DIR "/firmware/kxfirm.elf";
    o.exports_dir = KXB_EXPORTS;
    o.echo_console = false;
    o.card = card;
    kxb::Bench b(o);
    const std::string mo = KX_ARM_TARGET_DIR "/modules/snakelet.mo";
    if (!b.boot(error) || !b.load_module(mo, error))
        return false;
    std::vector<uint32_t> jumps = dispatch_jumps(b, mo, error);
    if (jumps.empty())
        return false;
    for (uint32_t a : jumps)
        b.count_at(a);
    uint64_t before = b.instructions();
    if (!b.init_modules(error) || !b.run_for(60000, error))
        return false;
    if (b.console().find("Bye") == std::string::npos) {
        *error = "the script did not finish: " + b.console();
        return false;
    }
    c->instructions = b.instructions() - before;
    c->bytecodes = b.counted();
    fs::remove_all(card);
    return true;
}

std::string with_length(const char* body, int n) {
    std::string s = body;
    for (size_t at; (at = s.find('N')) != std::string::npos;)
        s.replace(at, 1, std::to_string(n));
    return s;
}

int interpreter_loops() {
    if (!std::filesystem::exists(KX_ARM_TARGET_DIR "/modules/snakelet.mo")) {
        printf("snakelet: no ARM module built; skipped\n");
        return 0;
    }
    printf("snakelet on the ARM946E-S bench: processor instructions per bytecode instruction\n");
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
        printf("  %-28s %6.1f instructions per bytecode instruction (%.1f bytecode instructions per iteration)\n",
               l.name, ops > 0 ? insns / ops : 0.0, ops / 2000);
    }
    return status;
}

}  // namespace

int main() {
    const Setting settings[] = {
        {"default settings (1 scan line, relative trigger), 1808x727 frame", 1808, 727, 1, 1, 0},
        {"largest settings (20 scan lines, both triggers), 1808x727 frame", 1808, 727, 20, 1, 1},
        {"largest settings (20 scan lines, both triggers), 6000x420 frame", 6000, 420, 20, 1, 1},
    };
    printf("skyflash frame analysis on the ARM946E-S bench; budget %.1f million instructions a frame\n",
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
        printf("  %-66s %10.0f instructions  %5.1f%% of the budget (bar: at most 100%%) %s\n", s.name, n,
               100.0 * n / kBudget, n <= kBudget ? "met" : "NOT MET");
    }
    status |= interpreter_loops();
    return status;
}
