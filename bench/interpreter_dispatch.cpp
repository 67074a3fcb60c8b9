// Dispatch cost of the snakelet engine: hand-assembled loops, timed, reported as
// nanoseconds per executed instruction. Run on demand:
//   cmake --build <build> --target bench_interpreter_dispatch && <build>/interpreter/bench_interpreter_dispatch
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "interpreter/core/snakelet.h"
#include "sn_asm.h"

using snasm::Asm;

namespace {

// r0 = i, r1 = n, r2 = 1; the loop runs `body` n times. Per iteration the loop
// itself executes LT, IF and the closing JUMP.
std::string loop(int regs, const std::function<void(Asm&)>& setup, const std::function<void(Asm&)>& body, double n) {
    // The body must add r2 to r0 itself, since the loop never advances its counter, and must leave
    // r1 and r2 alone. r3 is overwritten by each comparison, so setup and body keep their own
    // values from r4 up.
    Asm m(regs);
    int top = m.label(), done = m.label();
    m.number(0, 0);
    m.number(1, n);
    m.number(2, 1);
    setup(m);
    m.bind(top);
    m.op(SN_OP_LT, 3, 0, 1);
    // A true comparison makes IF step over the jump that follows, so the exit jump runs only once,
    // when r0 reaches n. That is why it is missing from the three loop instructions per iteration.
    m.op(SN_OP_IF, 3);
    m.jump(done);
    body(m);
    m.jump(top);
    m.bind(done);
    m.op(SN_OP_EOF);
    return m.finish();
}

// iterations has to repeat the n given to loop(), and per_iteration is counted by hand, so a
// changed body needs a new count: the arithmetic row has 3 for the loop plus 4 in the body, 7.
struct Bench {
    const char* name;
    std::string code;
    double iterations;
    int per_iteration;  // instructions executed per iteration, loop included
};

// Each call builds a new vm, so no heap or dict state carries over between repetitions. The clock
// covers only sn_frame and sn_run; set-up and sn_deinit stay outside it.
double run_once(const Bench& b) {
    sn_vm* tp = _sn_init();
    sn_obj g = sn_dict(tp);
    sn_set(tp, tp->modules, sn_string("__bench__"), g);
    // The length is passed explicitly because bytecode may contain zero bytes, which would end a C
    // string early.
    sn_obj code = sn_string_copy(tp, b.code.data(), (int32_t)b.code.size());
    sn_set(tp, g, sn_string("__code__"), code);
    sn_obj r = sn_None;
    auto t0 = std::chrono::steady_clock::now();
    sn_frame(tp, g, code, &r);
    sn_run(tp, tp->cur);
    auto t1 = std::chrono::steady_clock::now();
    sn_deinit(tp);
    return std::chrono::duration<double, std::nano>(t1 - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    double scale = argc > 1 ? std::atof(argv[1]) : 1.0;
    // atof gives 0 for text that is no number, so such an argument falls back to full length. An
    // argument of 0.1 cuts the arithmetic loop to one million iterations.
    if (scale <= 0) scale = 1.0;

    Asm callee(4);
    callee.op(SN_OP_NONE, 3);
    callee.op(SN_OP_GET, 1, 0, 3);
    callee.op(SN_OP_ADD, 1, 1, 1);
    callee.op(SN_OP_RETURN, 1);
    callee.op(SN_OP_EOF);

    Bench benches[] = {
        {"arithmetic (ADD MUL ADD SUB)",
         loop(
             8, [](Asm& m) { m.number(5, 0); },
             [](Asm& m) {
                 m.op(SN_OP_ADD, 0, 0, 2);
                 m.op(SN_OP_MUL, 4, 0, 2);
                 m.op(SN_OP_ADD, 5, 5, 4);
                 m.op(SN_OP_SUB, 6, 5, 0);
             },
             10e6 * scale),
         10e6 * scale, 7},
        {"calls (PARAMS CALL, 5 in callee)",
         loop(
             8, [&](Asm& m) { m.def(5, callee); },
             [](Asm& m) {
                 m.op(SN_OP_PARAMS, 6, 0, 1);
                 m.op(SN_OP_CALL, 7, 5, 6);
                 m.op(SN_OP_ADD, 0, 0, 2);
             },
             1e6 * scale),
         1e6 * scale, 11},
        {"dict get/set (GET ADD SET)",
         loop(
             8,
             [](Asm& m) {
                 m.op(SN_OP_DICT, 5, 0, 0);
                 m.string(6, "counter");
                 m.number(7, 0);
                 // Storing 0 under the key beforehand lets the first GET in the body find a number
                 // to add to.
                 m.op(SN_OP_SET, 5, 6, 7);
             },
             [](Asm& m) {
                 m.op(SN_OP_GET, 7, 5, 6);
                 m.op(SN_OP_ADD, 7, 7, 2);
                 m.op(SN_OP_SET, 5, 6, 7);
                 m.op(SN_OP_ADD, 0, 0, 2);
             },
             4e6 * scale),
         4e6 * scale, 7},
        {"string concat (ADD of two strings)",
         loop(
             8,
             [](Asm& m) {
                 m.string(5, "snake");
                 m.string(6, "let");
             },
             [](Asm& m) {
                 // Both operands stay unchanged and the result goes to r7, so every iteration
                 // builds the same 8-character string instead of a growing one.
                 m.op(SN_OP_ADD, 7, 5, 6);
                 m.op(SN_OP_ADD, 0, 0, 2);
             },
             2e6 * scale),
         2e6 * scale, 5},
    };

    std::printf("snakelet dispatch%s\n", sn_gc_stress ? " (collect-every-allocation build)" : "");
    std::printf("%-38s %12s %14s %12s\n", "loop", "iterations", "ns/iteration", "ns/instr");
    double base = 0;
    for (const Bench& b : benches) {
        double best = 1e300;
        for (int rep = 0; rep < 3; rep++) {
            double ns = run_once(b);
            // The fastest of three runs is kept, since interference from the rest of the system
            // only adds time.
            if (ns < best) best = ns;
        }
        double per_instr = best / (b.iterations * b.per_iteration);
        // The first row becomes the reference for the last column, so the arithmetic loop must
        // stay first in benches. A best time of 0.7 s there is 0.7e9 / (10e6 * 7) = 10 ns per
        // instruction.
        if (base == 0) base = per_instr;
        std::printf("%-38s %12.0f %14.2f %12.2f  (x%.1f of arithmetic)\n", b.name, b.iterations, best / b.iterations,
                    per_instr, per_instr / base);
    }
    return 0;
}
