// The engine on hand-assembled units: calls, limits, handlers, tracebacks,
// ITER, GGET, invalid instructions, the program's end on uncaught errors.
#include <unistd.h>

#include <functional>

#include "harness.h"

namespace sncore {
namespace {

using Engine = Core;

// Module: f = <body>; count = 0; try: f() except: pass. The body counts its calls
// in the global "count" and calls itself again.
std::string recursion_module(int regs) {
    // The count is raised before the recursive call, so it equals the number of f frames that
    // really started; a refused frame adds nothing.
    Asm f(regs);
    f.string(2, "count");
    f.op(SN_OP_GGET, 1, 2);
    f.number(3, 1);
    f.op(SN_OP_ADD, 1, 1, 3);
    f.op(SN_OP_GSET, 2, 1);
    f.string(2, "f");
    f.op(SN_OP_GGET, 1, 2);
    f.op(SN_OP_PARAMS, 3, 0, 0);
    f.op(SN_OP_CALL, 1, 1, 3);
    f.op(SN_OP_RETURN, 1);
    f.op(SN_OP_EOF);

    Asm m(regs);
    int handler = m.label();
    // The handler is set before anything else, so the overflow raised deep inside f unwinds to
    // this module frame.
    m.setjmp(handler);
    m.def(0, f);
    m.string(1, "f");
    m.op(SN_OP_GSET, 1, 0);
    m.number(2, 0);
    m.string(1, "count");
    m.op(SN_OP_GSET, 1, 2);
    m.string(1, "f");
    m.op(SN_OP_GGET, 0, 1);
    m.op(SN_OP_PARAMS, 2, 0, 0);
    m.op(SN_OP_CALL, 0, 0, 2);
    m.setjmp_clear();
    m.op(SN_OP_EOF);
    // The handler only ends the unit. The error stays in tp->exception, where the tests read it.
    m.bind(handler);
    m.op(SN_OP_EOF);
    return m.finish();
}

TEST_F(Engine, The64thFrameOverflows) {
    run(recursion_module(4));
    EXPECT_EQ(str(tp->exception), "(sn_frame) RuntimeError: stack overflow");
    EXPECT_EQ(global("count").number.val, 62) << "module frame 1, f in frames 2 .. 63";
    EXPECT_EQ(tp->cur, 0);
    EXPECT_EQ(tp->handler_depth, 0);
}

TEST_F(Engine, At255RegistersTheRegisterRuleBindsFirst) {
    run(recursion_module(255));
    EXPECT_EQ(str(tp->exception), "(sn_frame) RuntimeError: stack overflow");
    // The message is the same for both limits, so only the count tells them apart: 30 calls here
    // against 62 with four registers.
    EXPECT_EQ(global("count").number.val, 30) << "31 frames active, the 32nd refused";
}

TEST_F(Engine, BytecodeCallPassesArgumentsAndReturnsTheResult) {
    // def add(a, b): return a - b
    Asm f(4);
    f.op(SN_OP_NONE, 3);
    // A GET with the None key takes the next argument, so two like instructions yield a and then
    // b. The subtraction shows the order: 10 - 3 is 7, while swapped arguments would give -7.
    f.op(SN_OP_GET, 1, 0, 3);  // a = params[None]
    f.op(SN_OP_GET, 2, 0, 3);  // b
    f.op(SN_OP_SUB, 1, 1, 2);
    f.op(SN_OP_RETURN, 1);
    f.op(SN_OP_EOF);
    Asm m(6);
    m.def(0, f);
    m.number(1, 10);
    m.number(2, 3);
    // PARAMS builds the list in its first operand from a run of registers: here r3 gets the two
    // values starting at r1.
    m.op(SN_OP_PARAMS, 3, 1, 2);
    m.op(SN_OP_CALL, 4, 0, 3);
    m.op(SN_OP_RETURN, 4);
    m.op(SN_OP_EOF);
    EXPECT_EQ(run(m.finish()).number.val, 7);
    EXPECT_EQ(tp->cur, 0);
}

// Each sn_arg_number call uses up one argument, so the count falls to zero and the loop ends; with
// no arguments the sum is 0.
sn_obj native_sum(sn_vm* tp) {
    double s = 0;
    while (sn_arg_count(tp)) s += sn_arg_number(tp);
    return sn_number(s);
}

TEST_F(Engine, NativeCallFromBytecodeAndGgetFallsBackToBuiltins) {
    builtin("sum", native_sum);
    Asm m(6);
    m.string(0, "sum");
    m.op(SN_OP_GGET, 1, 0);
    // The values 1, 2 and 4 make the sum tell which arguments arrived: leaving out any one of them
    // no longer gives 7.
    m.number(2, 1);
    m.number(3, 2);
    m.number(4, 4);
    m.op(SN_OP_PARAMS, 5, 2, 3);
    m.op(SN_OP_CALL, 0, 1, 5);
    m.op(SN_OP_RETURN, 0);
    m.op(SN_OP_EOF);
    EXPECT_EQ(run(m.finish()).number.val, 7);
}

TEST_F(Engine, GlobalsShadowBuiltins) {
    builtin("x", native_sum);
    sn_set(tp, globals(), sn_string("x"), N(5));
    Asm m(2);
    m.string(0, "x");
    m.op(SN_OP_GGET, 1, 0);
    m.op(SN_OP_RETURN, 1);
    EXPECT_EQ(run(m.finish()).number.val, 5);
}

TEST_F(Engine, RememberedLookupsFollowEveryChangeOfTheirDicts) {
    // The same instruction runs again and again (one code string): what it
    // found last time must give way to each change in between.
    builtin("x", native_sum);
    Asm m(2);
    m.string(0, "x");
    m.op(SN_OP_GGET, 1, 0);
    m.op(SN_OP_RETURN, 1);
    // The unit is assembled once and kept, since assembling it again would give a new code string
    // with nothing remembered for its GGET.
    sn_obj c = S(m.finish());
    // Starts a new frame on the same code for each call and runs it to its RETURN, which stores
    // the value in r.
    auto once = [&] {
        sn_obj r = sn_None;
        sn_frame(tp, globals(), c, &r);
        sn_run(tp, tp->cur);
        return r;
    };
    EXPECT_EQ(once().type, SN_FNC);
    EXPECT_EQ(once().type, SN_FNC);
    sn_set(tp, globals(), sn_string("x"), N(5));
    EXPECT_EQ(once().number.val, 5) << "a new global shadows the builtin found before";
    sn_del(tp, globals(), sn_string("x"));
    EXPECT_EQ(once().type, SN_FNC) << "the builtin again once the global is deleted";
    // The stamps that tell a changed dict run out: the next ones start over,
    // and a dict's new key is still seen.
    for (uint32_t left : {3u, 2u, 1u}) {
        SCOPED_TRACE(left);
        // This run makes the instruction remember the builtin before the stamp is moved close to
        // its end.
        EXPECT_EQ(once().type, SN_FNC);
        // Leaves the given number of steps before the 32-bit maximum, for example 0xFFFFFFFE when
        // left is 1, so the wrap falls on a different change in each round.
        tp->dict_stamp = 0xFFFFFFFFu - left;
        sn_set(tp, tp->modules, sn_string("other"), N(1));
        EXPECT_EQ(once().type, SN_FNC);
        // The value is the round's own number, so a result remembered from an earlier round could
        // not pass for the new one.
        sn_set(tp, globals(), sn_string("x"), N(left));
        EXPECT_EQ(once().number.val, left);
        // Both keys are removed so that the next round inserts them as new keys and first finds
        // the builtin again.
        sn_del(tp, globals(), sn_string("x"));
        sn_del(tp, tp->modules, sn_string("other"));
    }
}

// try: <body> except: pass, then EOF; the exception stays in tp->exception.
std::string guarded(const std::function<void(Asm&)>& body, int regs = 8) {
    // The body runs under a handler that merely ends the unit, so an error does not end the
    // program and run() returns normally. The body may use registers 0 to regs - 1.
    Asm m(regs);
    int h = m.label();
    m.setjmp(h);
    body(m);
    m.setjmp_clear();
    m.op(SN_OP_EOF);
    m.bind(h);
    m.op(SN_OP_EOF);
    return m.finish();
}

TEST_F(Engine, UnknownGlobalRaisesKeyErrorWithTheName) {
    run(guarded([](Asm& m) {
        m.string(0, "nowhere");
        m.op(SN_OP_GGET, 1, 0);
    }));
    // The name is in neither the globals nor the builtins, and the message comes from the dict
    // lookup, not from the GGET instruction.
    EXPECT_EQ(str(tp->exception), "(_sn_dict_get) KeyError: nowhere");
}

// GGETS is STRING and GGET in one: globals, then builtins, the same error
// for neither; a second pass through the same instruction (remembered) finds
// the same.
TEST_F(Engine, GgetsFindsWhatGgetFinds) {
    builtin("probe", native_sum);
    sn_set(tp, globals(), S("x"), N(5));
    Asm m(4);
    int top = m.label(), done = m.label();
    m.number(3, 0);
    m.bind(top);
    m.text(SN_OP_GGETS, 0, "x");
    m.text(SN_OP_GGETS, 1, "probe");
    m.op(SN_OP_ADDI, 3, 3, 1);
    m.number(2, 2);
    m.op(SN_OP_IFLT, 0, 3, 2);
    m.jump(done);
    m.jump(top);
    m.bind(done);
    m.op(SN_OP_LIST, 0, 0, 2);
    m.op(SN_OP_RETURN, 0);
    sn_obj r = run(m.finish());
    EXPECT_EQ(r.list.val->items[0].number.val, 5);
    EXPECT_EQ(r.list.val->items[1].fnc.cfnc, native_sum);
    run(guarded([](Asm& g) { g.text(SN_OP_GGETS, 1, "nowhere"); }));
    EXPECT_EQ(str(tp->exception), "(_sn_dict_get) KeyError: nowhere");
}

TEST_F(Engine, InvalidOpcodeRaises) {
    for (int op : {(int)SN_OP_COUNT, 100, 255}) {
        tp->exception = sn_None;
        run(guarded([op](Asm& m) { m.op(op, 1, 2, 3); }));
        EXPECT_EQ(str(tp->exception), "(sn_step) RuntimeError: invalid instruction") << op;
    }
}

// A checked unit may name any register as a CALL's argument list: anything
// but a list is refused before a callee or a native treats it as one.
TEST_F(Engine, CallWithoutAnArgumentListRaises) {
    builtin("sum", native_sum);
    struct {
        const char* what;
        std::function<void(Asm&)> make;  // puts the would-be argument list in r2
    } cases[] = {
        {"number", [](Asm& m) { m.number(2, 3); }},
        {"None", [](Asm& m) { m.op(SN_OP_NONE, 2); }},
        {"string", [](Asm& m) { m.string(2, "abc"); }},
        {"dict", [](Asm& m) { m.op(SN_OP_DICT, 2, 0, 0); }},
    };
    // Each value is tried with both kinds of callee, because natives and bytecode functions read
    // their argument list in different ways. The callee goes in r1, the would-be list in r2.
    for (auto& c : cases)
        for (bool native : {true, false}) {
            tp->exception = sn_None;
            run(guarded([&](Asm& m) {
                if (native) {
                    m.string(0, "sum");
                    m.op(SN_OP_GGET, 1, 0);
                } else {
                    // The body only has to make a callable function; the call is refused before it
                    // would run.
                    Asm body(1);
                    body.op(SN_OP_EOF);
                    m.def(1, body);
                }
                c.make(m);
                m.op(SN_OP_CALL, 3, 1, 2);
            }));
            EXPECT_EQ(str(tp->exception), "(sn_call) TypeError: argument list expected") << c.what << (native ? " native" : " bytecode");
        }
}

TEST_F(Engine, RaiseIsCaughtAndRaisingNoneReraisesTheSameValue) {
    // try: raise 'first' except: try: raise None except: pass
    Asm m(4);
    int h1 = m.label(), h2 = m.label(), end = m.label();
    m.setjmp(h1);
    m.string(0, "first");
    m.op(SN_OP_RAISE, 0);
    m.bind(h1);
    m.string(1, "seen");
    m.string(2, "after first");
    m.op(SN_OP_GSET, 1, 2);
    // The second raise needs a handler of its own. It is h2 that catches it, which the global
    // "again" proves.
    m.setjmp(h2);
    m.op(SN_OP_NONE, 0);
    m.op(SN_OP_RAISE, 0);
    // Reached only if raising None did not raise; "again" would then stay unset and the check on
    // it would fail.
    m.jump(end);
    m.bind(h2);
    m.string(1, "again");
    m.op(SN_OP_GSET, 1, 1);
    m.bind(end);
    m.op(SN_OP_EOF);
    run(m.finish());
    EXPECT_EQ(bytes(global("seen")), "after first");
    EXPECT_EQ(bytes(global("again")), "again");
    EXPECT_EQ(str(tp->exception), "first");
}

TEST_F(Engine, ErrorInACalleeResumesTheCallerAtItsHandler) {
    Asm g(9);
    g.string(8, "left in an abandoned register");
    g.string(1, "from g");
    g.op(SN_OP_RAISE, 1);
    g.op(SN_OP_EOF);
    Asm m(6);
    int h = m.label();
    m.setjmp(h);
    m.def(0, g);
    m.op(SN_OP_PARAMS, 1, 0, 0);
    m.op(SN_OP_CALL, 2, 0, 1);
    m.string(3, "reached");
    m.op(SN_OP_GSET, 3, 3);
    m.bind(h);
    m.string(3, "handled");
    m.op(SN_OP_GSET, 3, 3);
    m.op(SN_OP_EOF);
    run(m.finish());
    EXPECT_EQ(str(tp->exception), "from g");
    EXPECT_EQ(sn_iget(tp, &tp->exception, globals(), sn_string("reached")), 0);
    EXPECT_EQ(bytes(global("handled")), "handled");
    EXPECT_EQ(tp->cur, 0);
}

// A call a handler interrupts does not write the register it was to fill: the
// frame whose handler runs finds there what it held before the call, except
// when the handler is the very instruction after the CALL, which finds None.
TEST_F(Engine, AnInterruptedCallLeavesItsResultRegisterAsItWas) {
    // The third field is what the module finds in its r2 at the end. When g handles the error, g
    // returns its own r2, so the module's register is filled by a normal return: "old in g", or
    // None when the handler is adjacent.
    struct Case {
        bool middle_handler, adjacent;
        const char* r;
    } cases[] = {{false, false, "old in m"}, {true, false, "old in g"}, {false, true, "None"}, {true, true, "None"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.middle_handler ? "handled in the callee" : "handled in the caller") +
                     (c.adjacent ? ", handler after the CALL" : ""));
        Asm h(2);
        h.string(1, "deep");
        h.op(SN_OP_RAISE, 1);
        h.op(SN_OP_EOF);
        Asm g(5);
        int hg = g.label();
        if (c.middle_handler) g.setjmp(hg);
        g.string(2, "old in g");
        g.def(0, h);
        g.op(SN_OP_PARAMS, 1, 0, 0);
        g.op(SN_OP_CALL, 2, 0, 1);
        // One filler instruction keeps the handler from being the instruction right after the
        // CALL. The module does the same below.
        if (!c.adjacent) g.op(SN_OP_NONE, 4);
        // The label is bound in all cases, but it acts as a handler only when setjmp was emitted
        // above.
        g.bind(hg);
        g.op(SN_OP_RETURN, 2);
        g.op(SN_OP_EOF);
        Asm m(5);
        int hm = m.label();
        m.setjmp(hm);
        m.string(2, "old in m");
        m.def(0, g);
        m.op(SN_OP_PARAMS, 1, 0, 0);
        m.op(SN_OP_CALL, 2, 0, 1);
        if (!c.adjacent) m.op(SN_OP_NONE, 4);
        m.bind(hm);
        m.string(3, "r");
        m.op(SN_OP_GSET, 3, 2);
        m.op(SN_OP_EOF);
        run(m.finish());
        EXPECT_EQ(str(global("r")), c.r);
        EXPECT_EQ(tp->cur, 0);
    }
}

int native_went_on = 0;
sn_obj native_got{};
// Calls the function it was given from inside a native, then records what came back and that
// execution went on. An error in that function does not unwind this C++ frame.
sn_obj call_it(sn_vm* tp) {
    sn_obj f = sn_arg(tp);
    native_got = sn_call(tp, f, sn_params(tp));
    native_went_on += 1;
    return sn_number(42);
}

TEST_F(Engine, ErrorBehindANativeCallReachesTheOuterHandler) {
    native_went_on = 0;
    // Starts as a number, so finding None afterwards proves that sn_call returned and stored it.
    native_got = sn_number(-1);
    builtin("call_it", call_it);
    Asm g(2);
    g.string(1, "deep");
    g.op(SN_OP_RAISE, 1);
    g.op(SN_OP_EOF);
    Asm m(6);
    int h = m.label();
    m.setjmp(h);
    m.string(0, "call_it");
    m.op(SN_OP_GGET, 0, 0);
    m.def(1, g);
    // The list in r2 holds one item, the function g from r1, which call_it takes as its first
    // argument.
    m.op(SN_OP_PARAMS, 2, 1, 1);
    m.op(SN_OP_CALL, 3, 0, 2);
    // The native still returns 42, but the module must not go on from here: control resumes at the
    // handler, so "reached" stays unset.
    m.string(4, "reached");
    m.op(SN_OP_GSET, 4, 4);
    m.op(SN_OP_EOF);
    m.bind(h);
    m.string(4, "handled");
    m.op(SN_OP_GSET, 4, 4);
    m.op(SN_OP_EOF);
    run(m.finish());
    EXPECT_EQ(native_went_on, 1) << "the native finishes with the None its call returned";
    EXPECT_EQ(native_got.type, SN_NONE);
    EXPECT_EQ(str(tp->exception), "deep");
    EXPECT_EQ(bytes(global("handled")), "handled");
    sn_obj dummy;
    EXPECT_EQ(sn_iget(tp, &dummy, globals(), sn_string("reached")), 0);
    EXPECT_EQ(tp->handler_depth, 0);
}

// hello.py: line 3 of the module calls f, whose line 1 calls `probe`.
std::string traceback_module(bool raise_in_f) {
    Asm f(4);
    f.where("hello.py", "f");
    f.pos(1, "  x = probe()");
    if (raise_in_f) {
        f.string(1, "(sn_x) ValueError: boom");
        f.op(SN_OP_RAISE, 1);
    } else {
        f.string(1, "probe");
        f.op(SN_OP_GGET, 1, 1);
        f.op(SN_OP_PARAMS, 2, 0, 0);
        f.op(SN_OP_CALL, 1, 1, 2);
    }
    f.op(SN_OP_EOF);
    // A unit with no POS in between stays out of the traceback.
    Asm mid(4);
    mid.string(1, "f");
    mid.op(SN_OP_GGET, 1, 1);
    mid.op(SN_OP_PARAMS, 2, 0, 0);
    mid.op(SN_OP_CALL, 1, 1, 2);
    mid.op(SN_OP_EOF);
    Asm m(4);
    m.where("hello.py", "?");
    m.pos(1, "def f(): ...");
    m.def(0, f);
    m.string(1, "f");
    m.op(SN_OP_GSET, 1, 0);
    m.def(0, mid);
    m.pos(3, "f()");
    m.op(SN_OP_PARAMS, 2, 0, 0);
    m.op(SN_OP_CALL, 0, 0, 2);
    m.op(SN_OP_EOF);
    return m.finish();
}

// The printer puts one space before each source line, so "f()" gets one and "  x = probe()", with
// two of its own, gets three.
const char* const kTraceback =
    "\n"
    "File \"hello.py\", line 3, in ?\n"
    " f()\n"
    "File \"hello.py\", line 1, in f\n"
    "   x = probe()\n"
    "\n"
    "Exception:\n"
    "(sn_x) ValueError: boom\n";

sn_obj probe(sn_vm* tp) {
    // Sets the exception only for the printer to show. Nothing is raised, so the program runs on
    // to its end after the traceback.
    tp->exception = sn_string("(sn_x) ValueError: boom");
    sn_print_stack(tp);
    return sn_None;
}

TEST_F(Engine, TracebackListsPositionedFramesOutermostFirst) {
    builtin("probe", probe);
    std::string code = traceback_module(false);
    EXPECT_EQ(output([&] { run(code); }), kTraceback);
}

sn_vm* dying = nullptr;  // reachable while the child ends

TEST_F(Engine, UncaughtErrorPrintsTheTracebackAndEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string code = traceback_module(true);
    // The traceback goes to standard output, while EXPECT_EXIT matches the child's standard error,
    // so dup2 first points the one at the other.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            dying = tp;
            run(code);
            std::fflush(stdout);
        },
        ::testing::ExitedWithCode(255),
        "File \"hello.py\", line 3, in \\?\n f\\(\\)\nFile \"hello.py\", line 1, in f\n   x = probe\\(\\)\n\nException:\n\\(sn_x\\) ValueError: boom\n");
}

TEST_F(Engine, RaiseWithNoRunLoopPrintsTheValueAndEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // With no unit running there are no positioned frames to list, so the exception part follows
    // the blank lines directly. The closing $ requires that nothing comes after it.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            dying = tp;
            _sn_raise(tp, sn_string("(sn_len) TypeError: len() of unsized object"));
        },
        ::testing::ExitedWithCode(255), "\n\nException:\n\\(sn_len\\) TypeError: len\\(\\) of unsized object\n$");
}

TEST_F(Engine, IterWalksAListThenFallsThrough) {
    // for x in [10, 20, 30]: out.append(x)  -- with SET None as append
    Asm m(8);
    int top = m.label(), done = m.label();
    m.number(0, 10);
    m.number(1, 20);
    m.number(2, 30);
    m.op(SN_OP_LIST, 3, 0, 3);
    m.op(SN_OP_LIST, 4, 0, 0);  // out
    m.number(5, 0);             // counter
    m.op(SN_OP_NONE, 7);
    m.bind(top);
    // While items remain, ITER puts the next one in r6, raises the counter in r5 and skips the
    // following instruction. With the counter at 3 the list is used up, so it falls through to the
    // jump that leaves the loop.
    m.op(SN_OP_ITER, 6, 3, 5);
    m.jump(done);
    // The None in r7 as key makes SET append to the list in r4.
    m.op(SN_OP_SET, 4, 7, 6);
    m.jump(top);
    m.bind(done);
    m.string(0, "out");
    m.op(SN_OP_GSET, 0, 4);
    m.string(0, "counter");
    m.op(SN_OP_GSET, 0, 5);
    m.op(SN_OP_EOF);
    run(m.finish());
    sn_obj out = global("out");
    ASSERT_EQ(out.list.val->len, 3);
    EXPECT_EQ(out.list.val->items[0].number.val, 10);
    EXPECT_EQ(out.list.val->items[2].number.val, 30);
    EXPECT_EQ(global("counter").number.val, 3);
}

TEST_F(Engine, IterOverStringsAndDicts) {
    sn_obj d = keep(sn_dict(tp));
    sn_set(tp, d, S("a"), N(1));
    sn_set(tp, d, S("b"), N(2));
    sn_set(tp, globals(), S("d"), d);
    sn_set(tp, globals(), S("s"), S("xyz"));
    for (const char* name : {"s", "d"}) {
        Asm m(8);
        int top = m.label(), done = m.label();
        m.string(0, name);
        m.op(SN_OP_GGET, 3, 0);
        m.op(SN_OP_LIST, 4, 0, 0);
        m.number(5, 0);
        m.op(SN_OP_NONE, 7);
        m.bind(top);
        m.op(SN_OP_ITER, 6, 3, 5);
        m.jump(done);
        m.op(SN_OP_SET, 4, 7, 6);
        m.jump(top);
        m.bind(done);
        m.op(SN_OP_RETURN, 4);
        sn_obj out = run(m.finish());
        std::string got;
        // A dict yields its keys. Their order depends on the hashing, so both "ab" and "ba" are
        // accepted below.
        for (int i = 0; i < out.list.val->len; i++) got += bytes(out.list.val->items[i]);
        if (std::string(name) == "s")
            EXPECT_EQ(got, "xyz");
        else
            EXPECT_TRUE(got == "ab" || got == "ba") << got;
    }
    run(guarded([](Asm& m) {
        m.number(0, 5);
        m.number(1, 0);
        // A number has no length, so ITER raises on its first run. The PASS stands where the
        // loop's exit jump would be.
        m.op(SN_OP_ITER, 2, 0, 1);
        m.op(SN_OP_PASS);
    }));
    EXPECT_EQ(str(tp->exception), "(sn_len) TypeError: len() of unsized object");
}

TEST_F(Engine, InlineDataIsSkippedExactly) {
    Asm m(4);
    m.string(0, "abcd");  // 4 bytes: a word of zeros follows
    m.string(1, "");      // 0 bytes: one word of zeros
    m.op(SN_OP_PASS);     // unaligned double after it
    m.number(2, 2.25);
    m.op(SN_OP_LIST, 3, 0, 3);
    m.op(SN_OP_RETURN, 3);
    EXPECT_EQ(m.words(), 1 + 3 + 2 + 1 + 3 + 1 + 1);
    std::string code = m.finish();
    sn_obj r = run(code);
    ASSERT_EQ(r.list.val->len, 3);
    EXPECT_EQ(bytes(r.list.val->items[0]), "abcd");
    EXPECT_EQ(bytes(r.list.val->items[1]), "");
    EXPECT_EQ(r.list.val->items[2].number.val, 2.25);
    EXPECT_EQ(r.list.val->items[0].string.info, last_code.string.info) << "constants point into the code";
    EXPECT_EQ(r.list.val->items[0].string.val, last_code.string.val + 8);
}

sn_obj seen_line{};
int seen_number = 0;
sn_obj probe_line(sn_vm* tp) {
    // The native reads its caller's position here: during the call the current frame is still the
    // one that holds the POS.
    seen_line = sn_frame_line(&tp->frames[tp->cur]);
    seen_number = sn_frame_line_number(&tp->frames[tp->cur]);
    return sn_None;
}

// The line of a frame is the record in force at the instruction it runs, read
// from the unit's table: not the last line that ran (the loop's condition after
// a pass of its body is at its own line).
TEST_F(Engine, LineTableGivesTheLineOfTheRunningInstruction) {
    builtin("probe", probe_line);
    Asm m(3);
    int top = m.label(), done = m.label();
    m.where("loop.py", "?");
    m.pos(1, "n = 0");
    m.number(2, 0);
    m.bind(top);
    m.pos(2, "while probe() < 2:");
    m.string(0, "probe");
    m.op(SN_OP_GGET, 0, 0);
    m.op(SN_OP_PARAMS, 1, 0, 0);
    m.op(SN_OP_CALL, 0, 0, 1);
    m.pos(70000, "    n = n + 1");
    m.number(1, 1);
    m.op(SN_OP_ADD, 2, 2, 1);
    m.number(1, 2);
    m.op(SN_OP_LT, 1, 2, 1);
    m.op(SN_OP_IF, 1);
    m.jump(done);
    m.jump(top);
    m.bind(done);
    m.op(SN_OP_EOF);
    run(m.finish());
    EXPECT_EQ(bytes(seen_line), "while probe() < 2:");
    EXPECT_EQ(seen_number, 2);

    // Lines are 16 bits wide, as the compiler writes them.
    Asm far(2);
    far.pos(70000, "import sys");
    far.string(0, "probe");
    far.op(SN_OP_GGET, 0, 0);
    far.op(SN_OP_PARAMS, 1, 0, 0);
    far.op(SN_OP_CALL, 0, 0, 1);
    far.op(SN_OP_EOF);
    run(far.finish());
    EXPECT_EQ(bytes(seen_line), "import sys");
    EXPECT_EQ(seen_number, 70000 % 65536);
}

// A unit whose table is missing or damaged runs; its frames keep out of
// tracebacks, as frames before their first line record do.
TEST_F(Engine, UnitWithoutAWholeTableRunsWithoutALine) {
    builtin("probe", probe_line);
    Asm m(2);
    m.where("cut.py", "f");
    m.pos(1, "probe()");
    m.string(0, "probe");
    m.op(SN_OP_GGET, 0, 0);
    m.op(SN_OP_PARAMS, 1, 0, 0);
    m.op(SN_OP_CALL, 0, 0, 1);
    m.op(SN_OP_EOF);
    std::string whole = m.finish();
    for (size_t cut : {(size_t)4, (size_t)8, (size_t)20}) {
        seen_number = -1;
        std::string code = whole.substr(0, whole.size() - cut);
        run(code);
        EXPECT_EQ(seen_number, 0) << "cut " << cut;
        EXPECT_EQ(bytes(seen_line), "");
    }
    std::string bad_mark = whole;
    bad_mark[bad_mark.size() - 4] = 'X';
    run(bad_mark);
    EXPECT_EQ(seen_number, 0);
}

// f(a, b) = a - b with its parameters in registers 1 and 2 (REGS 4 2 1).
Asm minus_body() {
    Asm f;
    f.where("m.py", "f");
    f.pos(1, "def f(a, b):");
    f.op(SN_OP_REGS, 4, 2, 1);
    f.pos(2, "    return a - b");
    f.op(SN_OP_SUB, 3, 1, 2);
    f.op(SN_OP_RETURN, 3);
    f.op(SN_OP_EOF);
    return f;
}

sn_obj apply_native(sn_vm* tp) {
    sn_obj f = sn_arg(tp), a = sn_arg(tp), b = sn_arg(tp);
    return sn_call(tp, f, sn_params_v(tp, 2, a, b));
}

// The parameters are the same whichever way the function is called: CALLN
// puts the arguments in its registers (an extra one is left out), a call with
// an argument list and sn_call from a native have REGS take them from it.
TEST_F(Engine, RegisterParametersComeFromEveryKindOfCall) {
    builtin("apply", apply_native);
    Asm m(12);
    m.def(0, minus_body());
    m.number(2, 10);
    m.number(3, 4);
    m.number(4, 99);
    m.op(SN_OP_MOVE, 1, 0);
    m.op(SN_OP_CALLN, 5, 1, 3);
    m.op(SN_OP_PARAMS, 7, 2, 2);
    m.op(SN_OP_CALL, 6, 1, 7);
    m.string(8, "apply");
    m.op(SN_OP_GGET, 8, 8);
    m.op(SN_OP_MOVE, 9, 0);
    m.op(SN_OP_MOVE, 10, 2);
    m.op(SN_OP_MOVE, 11, 3);
    m.op(SN_OP_CALLN, 7, 8, 3);
    m.op(SN_OP_LIST, 0, 5, 3);
    m.op(SN_OP_RETURN, 0);
    sn_obj r = run(m.finish());
    ASSERT_EQ(r.list.val->len, 3);
    for (int i = 0; i < 3; i++) EXPECT_EQ(r.list.val->items[i].number.val, 6) << i;
    // a native called through CALLN gets its argument list
    Asm n(6);
    n.string(1, "apply");
    n.op(SN_OP_GGET, 1, 1);
    n.def(2, minus_body());
    n.number(3, 1);
    n.number(4, 3);
    n.op(SN_OP_CALLN, 0, 1, 3);
    n.op(SN_OP_RETURN, 0);
    EXPECT_EQ(run(n.finish()).number.val, -2);
}

// Too few arguments raise in the callee at its def line, whichever call made
// it, as the argument list's prologue did.
TEST_F(Engine, TooFewArgumentsRaiseAtTheCalleesDefLine) {
    for (bool list : {false, true}) {
        run(guarded([list](Asm& m) {
            m.def(1, minus_body());
            m.number(2, 10);
            if (list) {
                m.op(SN_OP_PARAMS, 3, 2, 1);
                m.op(SN_OP_CALL, 0, 1, 3);
            } else {
                m.op(SN_OP_CALLN, 0, 1, 1);
            }
        }));
        EXPECT_EQ(str(tp->exception), "(_sn_list_set) KeyError") << list;
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Asm m(4);
    m.where("m.py", "?");
    m.def(1, minus_body());
    m.pos(3, "f(10)");
    m.number(2, 10);
    m.op(SN_OP_CALLN, 0, 1, 1);
    m.op(SN_OP_EOF);
    std::string code = m.finish();
    EXPECT_EXIT(
        {
            dup2(2, 1);
            dying = tp;
            run(code);
            std::fflush(stdout);
        },
        ::testing::ExitedWithCode(255),
        "File \"m.py\", line 3, in \\?\n f\\(10\\)\nFile \"m.py\", line 1, in f\n def f\\(a, b\\):\n\nException:\n"
        "\\(_sn_list_set\\) KeyError\n");
}

// CALLMN after METHOD: the object (the first argument) goes to a callee that
// takes it and is left out for one that does not.
TEST_F(Engine, CallmnHandsTheObjectOnlyToACalleeThatTakesIt) {
    Asm first;  // h(a) = a
    first.op(SN_OP_REGS, 2, 1, 1);
    first.op(SN_OP_RETURN, 1);
    first.op(SN_OP_EOF);
    for (int takes : {1, 0}) {
        Asm m(6);
        m.def(1, first);
        m.number(2, takes);
        m.number(3, 7);  // the object
        m.number(4, 8);
        m.op(SN_OP_CALLMN, 0, 1, 2);
        m.op(SN_OP_RETURN, 0);
        EXPECT_EQ(run(m.finish()).number.val, takes ? 7 : 8);
    }
}

TEST(Operands, SixteenBitOperandsDecodeHighByteFirst) {
    const unsigned char back[4] = {SN_OP_JUMP, 0, 255, 255};
    const unsigned char far[4] = {SN_OP_JUMP, 0, 0x80, 0x00};
    const unsigned char str[4] = {SN_OP_STRING, 0, 0x12, 0x34};
    EXPECT_EQ(sn_code_s16(back), -1);
    EXPECT_EQ(sn_code_s16(far), -32768);
    EXPECT_EQ(sn_code_u16(str), 0x1234u);
    const unsigned char str65535[4] = {SN_OP_STRING, 0, 255, 255};
    EXPECT_EQ(sn_code_words(str65535), 1 + 65535 / 4 + 1);
}

TEST_F(Engine, JumpBackOneWordLandsOnThePreviousWord) {
    // Enter at the JUMP -1; it goes back to the IF, which skips the JUMP.
    Asm m(4);
    int entry = m.label();
    m.number(0, 1);
    m.string(1, "reached");
    // Needed to reach the backward jump at all: coming from above, the IF would find r0 true and
    // skip it.
    m.jump(entry);
    m.op(SN_OP_IF, 0);
    m.bind(entry);
    // The offset counts from the jump's own word, so 0xFFFF, read as -1, lands on the IF just
    // before it. That skips this jump and RETURN follows.
    m.op16(SN_OP_JUMP, 0, 0xFFFF);
    m.op(SN_OP_RETURN, 1);
    EXPECT_EQ(bytes(run(m.finish())), "reached");
}

TEST_F(Engine, DefLeavesTheFunctionAndSkipsTheBody) {
    Asm body(1);
    body.number(0, 99);
    body.op(SN_OP_RETURN, 0);
    body.op(SN_OP_EOF);
    Asm m(4);
    m.def(0, body);
    m.number(1, 1);
    m.op(SN_OP_LIST, 2, 0, 2);
    m.op(SN_OP_RETURN, 2);
    sn_obj r = run(m.finish());
    sn_obj f = r.list.val->items[0];
    ASSERT_EQ(f.type, SN_FNC);
    EXPECT_EQ(f.fnc.ftype, SN_FNC_BYTECODE);
    EXPECT_EQ(f.fnc.info->code.string.len, (6 + 5) * 4) << "REGS, NUMBER (3 words), RETURN, EOF, its line table";
    EXPECT_EQ((unsigned char)f.fnc.info->code.string.val[0], SN_OP_REGS);
    EXPECT_EQ(r.list.val->items[1].number.val, 1) << "execution continued after the body";
    EXPECT_EQ(f.fnc.info->globals.dict.val, globals().dict.val);
}

TEST_F(Engine, IgetMissLeavesTheRegister) {
    Asm m(4);
    m.number(0, 7);                 // default
    m.op(SN_OP_LIST, 1, 0, 0);      // empty argument list
    m.op(SN_OP_NONE, 2);
    // The None key asks for the next item of an empty list. Nothing is found, so r0 keeps the
    // value loaded beforehand, the way an optional argument gets its default.
    m.op(SN_OP_IGET, 0, 1, 2);
    m.op(SN_OP_RETURN, 0);
    EXPECT_EQ(run(m.finish()).number.val, 7);
}

TEST_F(Engine, CallingARawDictPrintsItAndRaises) {
    sn_obj d = keep(sn_dict(tp));
    // The dtype sits in the handle, so it has to be set before the handle is stored in the
    // globals.
    d.dict.dtype = SN_DICT_RAW;
    sn_set(tp, globals(), S("d"), d);
    std::string out = output([&] {
        run(guarded([](Asm& m) {
            m.string(0, "d");
            m.op(SN_OP_GGET, 0, 0);
            m.op(SN_OP_PARAMS, 1, 0, 0);
            m.op(SN_OP_CALL, 2, 0, 1);
        }));
    });
    EXPECT_EQ(str(tp->exception), "(sn_call) TypeError: object is not callable");
    // The dict is printed before the error is raised, on a line of its own and in the same form as
    // str() gives.
    EXPECT_EQ(out, str(d) + "\n");
}

TEST_F(Engine, DebugPrintsItsRegisterAndNumber) {
    Asm m(4);
    m.string(3, "v");
    m.op(SN_OP_DEBUG, 3);
    m.op(SN_OP_EOF);
    std::string code = m.finish();
    // The output has the register's number, 3, followed by the value held in it.
    EXPECT_EQ(output([&] { run(code); }), "DEBUG: 3 v\n");
}

// Returns and handlers leave the registers of the frames they end as they
// are; a new frame finds None in every register it has not been given,
// whichever way it was called.
TEST_F(Engine, NewFramesFindTheirRegistersNone) {
    Asm fill;  // fill(go): leaves a value in register 8, then returns it (go true) or raises it
    fill.op(SN_OP_REGS, 9, 1, 1);
    fill.string(8, "left behind");
    fill.op(SN_OP_IF, 1);
    fill.op(SN_OP_RAISE, 8);
    fill.op(SN_OP_RETURN, 8);
    fill.op(SN_OP_EOF);
    Asm plain(9);  // returns register 8, never written
    plain.op(SN_OP_RETURN, 8);
    plain.op(SN_OP_EOF);
    Asm params;  // the same with a parameter in register 1
    params.op(SN_OP_REGS, 9, 1, 1);
    params.op(SN_OP_RETURN, 8);
    params.op(SN_OP_EOF);
    Asm m(12);
    int h = m.label();
    m.def(0, fill);
    m.def(1, plain);
    m.def(2, params);
    m.op(SN_OP_MOVE, 4, 0);
    m.number(5, 1);
    m.op(SN_OP_CALLN, 3, 4, 1);   // returns normally
    m.op(SN_OP_MOVE, 5, 1);
    m.op(SN_OP_CALLN, 8, 5, 0);   // a list-less plain frame: REGS clears it
    m.op(SN_OP_MOVE, 5, 2);
    m.number(6, 1);
    m.op(SN_OP_CALLN, 9, 5, 1);   // a parameter frame: CALLN clears it
    m.setjmp(h);
    m.op(SN_OP_MOVE, 4, 0);
    m.number(5, 0);
    m.op(SN_OP_CALLN, 3, 4, 1);   // raises: the handler abandons the frame
    m.bind(h);
    m.op(SN_OP_PARAMS, 6, 0, 0);
    m.op(SN_OP_CALL, 10, 1, 6);   // through an argument list
    m.op(SN_OP_LIST, 0, 8, 3);
    m.op(SN_OP_RETURN, 0);
    sn_obj r = run(m.finish());
    ASSERT_EQ(r.list.val->len, 3);
    for (int i = 0; i < 3; i++) EXPECT_EQ(r.list.val->items[i].type, SN_NONE) << i;
}

}  // namespace
}  // namespace sncore
