// Instructions the camera's processor spends compiling and linking the example
// card's C scripts: the runner (script.mo) and the compiler (tcc.mo), both the
// camera builds, run by kxhost --cpu arm946 in this process (kxhost_arm.h), from
// "Compiling script" to "Running script" (load tcc.mo, compile, bind the
// symbols, link, unload), with the time that takes at 200 MHz, one instruction
// a cycle. Exact to a block of instructions (the count at the console write of each mark).
//
// Then the cost of floating point in a script on the camera (soft float: a call
// of the run-time ABI helper per operation): a script's loops of double adds,
// multiplies and divides against the same loop of int adds, per operation.
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/kxhost_arm.h"
#include "host/scenario/scenario.h"

namespace fs = std::filesystem;

namespace {

constexpr double kInstructionsPerSecond = 200e6;

// Slices of 100,000 instructions (half a millisecond).
constexpr const char* kSlice = "100000";

// Boots the card's runner, starts the script from the Scripts menu, and runs
// frames until it has finished, noting the instructions at each mark.
bool run_script(const std::string& card, const std::string& script, kxarm::Marks* marks, std::string* error) {
    bool ok = kxarm::boot(card, {{"--slice", kSlice}}, error) && kxarm::watch(marks, error);
    if (ok && kxh::scenario::run_text("menu open Scripts\nmenu goto \"" + script + "\"\nmenu play\n", "script_arm") != 0) {
        *error = "cannot start " + script + " from the Scripts menu";
        ok = false;
    }
    ok = ok && kxarm::run_until("Script finished.", 30000, error);
    kxarm::shutdown();
    for (const std::string& w : marks->wanted)
        if (ok && !marks->at.count(w)) {
            *error = "no \"" + w + "\" on the console";
            ok = false;
        }
    return ok;
}

bool measure(const std::string& card, const std::string& script, uint64_t* count, std::string* error) {
    kxarm::Marks marks;
    marks.wanted = {"Compiling script", "Running script"};
    if (!run_script(card, script, &marks, error))
        return false;
    *count = marks.at["Running script"] - marks.at["Compiling script"];
    return true;
}

// The loops: the same body on volatile operands, an int add first (the loop's own
// cost), each phase ending with a line the bench waits for.
constexpr int kOps = 100'000;
constexpr const char* kFloatScript = R"(// soft-float cost
int printf(const char *fmt, ...);
volatile int ia = 3, ib = 4;
volatile double da = 1.000001, db = 0.999999;
int main(void)
{
    int i, n = 100000;
    printf("phase start\n");
    for (i = 0; i < n; i++) ia = ia + ib;
    printf("phase int add\n");
    for (i = 0; i < n; i++) da = da + db;
    printf("phase double add\n");
    for (i = 0; i < n; i++) da = da * db;
    printf("phase double multiply\n");
    for (i = 0; i < n; i++) da = da / db;
    printf("phase double divide\n");
    return 0;
}
)";

// Instructions per operation of each double phase beyond the int add loop, and
// the bar each must stay under: an exposure calculation of a thousand operations
// then takes well under a millisecond at 200 MHz.
struct FloatPhase {
    const char* name;
    double bar;
};
constexpr FloatPhase kFloatPhases[] = {{"double add", 150}, {"double multiply", 150}, {"double divide", 400}};

int measure_float(const std::string& card) {
    std::string error;
    FILE* f = fopen((card + "/KX/SCRIPTS/FLOAT.C").c_str(), "w");
    if (!f || fputs(kFloatScript, f) < 0 || fclose(f) != 0) {
        printf("  cannot write FLOAT.C\n");
        return 1;
    }
    uint64_t at[5] = {};
    kxarm::Marks marks;
    marks.wanted = {"phase start", "phase int add", "phase double add", "phase double multiply", "phase double divide"};
    bool ok = run_script(card, "FLOAT.C", &marks, &error);
    for (int i = 0; ok && i < 5; i++)
        at[i] = marks.at[marks.wanted[size_t(i)]];
    if (!ok) {
        printf("  FLOAT.C failed: %s\n", error.c_str());
        return 1;
    }
    double loop = double(at[1] - at[0]) / kOps;
    printf("script_arm: floating point in a script on the ARM946E-S (soft float), per operation\n");
    printf("  int add (the loop)  %6.1f instructions\n", loop);
    int status = 0;
    for (int i = 0; i < 3; i++) {
        double n = double(at[i + 2] - at[i + 1]) / kOps - loop;
        bool met = n <= kFloatPhases[i].bar;
        printf("  %-18s  %6.1f instructions (%.1f times an int add loop; bar %.0f: %s)\n", kFloatPhases[i].name, n,
               (n + loop) / loop, kFloatPhases[i].bar, met ? "MET" : "NOT MET");
    }
    return status;
}

}  // namespace

int main() {
    std::string card = (fs::temp_directory_path() / "kx-bench-script-arm").string();
    std::error_code ec;
    fs::remove_all(card, ec);
    fs::create_directories(card + "/KX/MODULES", ec);
    fs::copy(KX_EXAMPLE_SCRIPTS, card + "/KX/SCRIPTS", fs::copy_options::recursive, ec);
    fs::copy_file(KX_ARM_TARGET_DIR "/modules/tcc.mo", card + "/KX/MODULES/tcc.mo", ec);
    fs::copy_file(KX_ARM_TARGET_DIR "/modules/script.mo", card + "/KX/MODULES/script.mo", ec);
    if (ec) {
        fprintf(stderr, "script_arm: cannot make the card %s: %s\n", card.c_str(), ec.message().c_str());
        return 1;
    }
    printf("script_arm: compiling and linking on the emulated ARM946E-S (tcc.mo)\n");
    int status = 0;
    for (const char* script : {"HELLO.C", "BOXES.C"}) {
        uint64_t n = 0;
        std::string error;
        if (!measure(card, script, &n, &error)) {
            printf("  %-8s failed: %s\n", script, error.c_str());
            status = 1;
            continue;
        }
        printf("  %-8s %6.2f million instructions, %6.1f ms at 200 MHz\n", script, n / 1e6,
               n / kInstructionsPerSecond * 1e3);
    }
    status |= measure_float(card);
    fs::remove_all(card, ec);
    return status;
}
