// Compile-and-link time of a 300-line script: the runner's whole run through the
// fake host (load tcc.mo, compile, add symbols, link, unload, call main) against
// the `tcc` command compiling the same file in memory (`tcc -run`). Prints both
// per run and their ratio; skips the comparison when `tcc` is not installed.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fake_host.h"
#include "script/script_state.h"

// POSIX leaves this declaration to the program; posix_spawnp is given it so that tcc inherits the
// environment.
extern char** environ;

namespace {

std::string make_script() {
    std::string s = "// Benchmark script\n";
    s += "static volatile int a;\n";
    int lines = 2, f = 0;
    // Each function takes 8 lines, blank line included. Starting from 2, the loop stops at 290
    // after 36 functions, six padding lines bring it to 296, and the four lines of main make 300.
    while (lines + 8 < 296) {
        s += "static int work" + std::to_string(f) + "(int n)\n{\n";
        s += "    int i, acc = " + std::to_string(f) + ";\n";
        s += "    for (i = 0; i < n; i++)\n";
        s += "        acc = acc * 31 + (i ^ " + std::to_string(f * 7 + 3) + ");\n";
        s += "    return acc;\n}\n\n";
        lines += 8;
        f++;
    }
    for (; lines < 296; lines++) s += "/* padding to 300 lines */\n";
    // a is zero, so work0 is not called and main returns 0, the exit status tcc_command insists
    // on. Being volatile, a is still read at run time, which keeps the call in the compiled code.
    s += "int main(void)\n{\n    return a ? work0(a) : 0;\n}\n";
    return s;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

bool have_tcc() {
    return system("command -v tcc >/dev/null 2>&1") == 0;
}

// Gives the mean seconds per run, process start and exit included, or -1 as soon as one run cannot
// be spawned, is killed or exits with a nonzero status.
double tcc_command(const std::string& file, int runs) {
    const char* argv[] = {"tcc", "-run", file.c_str(), nullptr};
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; i++) {
        pid_t pid;
        if (posix_spawnp(&pid, "tcc", nullptr, nullptr, (char* const*)argv, environ) != 0) return -1;
        int status = 0;
        // Waiting here keeps the runs strictly one after another, so the total divided by runs is
        // the time of a single run.
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    }
    return seconds_since(t0) / runs;
}

}  // namespace

int main() {
    const int runs = 200;
    std::string text = make_script();
    int nlines = 0;
    for (char c : text) nlines += c == '\n';

    fake::reset();
    fake::set_tcc_module(KX_TCC_MODULE);
    fake::add_file("KX/SCRIPTS/BENCH.C", text);
    script_cnt = 1;
    // This name has to match the file added under KX/SCRIPTS above, and entry 0 is the one
    // selected below.
    snprintf(script_names[0], sizeof script_names[0], "BENCH.C");
    script_current = 0;
    script_load_meta(0);

    long calls0 = fake::dma_calls();
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; i++) {
        // Without clearing, the "Script finished." of an earlier run would hide a later run that
        // failed.
        fake::console().clear();
        script_start_run();
        if (fake::console().find("Script finished.") == std::string::npos) {
            fprintf(stderr, "the runner did not finish the script:\n%s\n", fake::console().c_str());
            return 1;
        }
    }
    double runner = seconds_since(t0) / runs;
    printf("script_compile: %d-line script, %d runs each\n", nlines, runs);
    printf("  runner (tcc.mo, compile + link + main): %8.3f ms per run, %ld alloc_dma_memory calls\n",
           runner * 1e3, (fake::dma_calls() - calls0) / runs);

    if (!have_tcc()) {
        printf("  tcc command: not installed (Debian package tcc); comparison skipped\n");
        return 0;
    }
    char path[] = "/tmp/kx-bench-XXXXXX.c";
    // The 2 is the length of the ".c" suffix, which mkstemps leaves in place while it fills in the
    // X characters before it.
    int fd = mkstemps(path, 2);
    if (fd < 0 || write(fd, text.data(), text.size()) != (ssize_t)text.size()) return 1;
    close(fd);
    double cmd = tcc_command(path, runs);
    unlink(path);
    // the command's own start-up: the same run on a one-line script
    char empty[] = "/tmp/kx-bench-XXXXXX.c";
    const char one_line[] = "int main(void) { return 0; }\n";
    fd = mkstemps(empty, 2);
    // The terminating null of the array is left out of the file, hence sizeof less one.
    if (fd < 0 || write(fd, one_line, sizeof one_line - 1) != (ssize_t)(sizeof one_line - 1)) return 1;
    close(fd);
    double startup = tcc_command(empty, runs);
    unlink(empty);
    // This must come before the ratios, because -1 marks a failure and is no time to divide by.
    if (cmd < 0) {
        printf("  tcc command: failed to compile the script; comparison skipped\n");
        return 0;
    }
    printf("  tcc -run (process start included):      %8.3f ms per run\n", cmd * 1e3);
    printf("  tcc -run on a one-line script:           %8.3f ms per run\n", startup * 1e3);
    // the bar: no slower than the runner was when this benchmark began
    const double bar = 0.31;
    // With 3 ms for the runner and 10 ms for the command the ratio is 0.30, which meets the bar. A
    // missed bar is only printed; the exit status stays 0.
    printf("  ratio runner / tcc -run: %.2f (bar %.2f): %s\n", runner / cmd, bar,
           runner / cmd <= bar ? "met" : "NOT MET");
    // The difference is a divisor, so the line is left out when the full script took no longer
    // than the one-line script.
    if (cmd > startup)
        printf("  ratio runner / (tcc -run less its start-up): %.2f\n", runner / (cmd - startup));
    return 0;
}
