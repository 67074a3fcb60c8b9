// Whole runs of the runner against the fake host, compiling with the real tcc.mo,
// and the menu callbacks around them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "fake_host.h"
#include "script/script_state.h"

// Both are called by hand, as the module loader would: tccgui_init scans the cards and adds the
// menu, tccgui_deinit releases what a run left behind.
extern "C" int tccgui_init(void);
extern "C" int tccgui_deinit(void);

namespace {

// Written by a script in the middle of its run and read by the test after it. SetUp clears it, so
// an empty string means press_run was not reached.
std::string g_status_seen;
// Values in the order the script reported them. Only the first g_reports entries count: SetUp
// resets the counter and leaves old values in the array.
long g_reported[32];
int g_reports = 0;

// Scripts call this as report(), through the address that symbols() writes. Calls past the 32nd
// are dropped, so the counter cannot run off the array.
extern "C" __attribute__((visibility("default"))) void probe_report(long v) {
    if (g_reports < 32) g_reported[g_reports++] = v;
}
// What "Run script" does while the script runs, seen from inside the script.
extern "C" __attribute__((visibility("default"))) void probe_press_run(void) {
    // The status is read right after the nested call, while main has not returned yet, so it shows
    // what a second start does to a run in progress.
    script_start_run();
    g_status_seen = script_status_name();
}
extern "C" __attribute__((visibility("default"))) int probe_printf(const char* fmt, ...);
// The script's task ends inside main, as kxhost ends a task at shutdown: in its
// next sleep, or where it computes.
extern "C" __attribute__((visibility("default"))) void probe_end_task(void) { fake::end_task(); }
extern "C" __attribute__((visibility("default"))) void probe_end_in_sleep(void) {
    fake::end_task_in_next_sleep();
}
extern "C" void msleep(int ms);
extern "C" void tcc_free(void* p);

// The usual order in a test is symbols(), then run(), then the checks. Nothing waits for the
// script: the checks read the console and the probes as soon as script_start_run() returns, so
// they count on the fake host having carried the run through by then.
class ScriptRun : public ::testing::Test {
protected:
    // Tests that loop over cases also call this by hand, so it has to put back everything a case
    // can change and must work more than once per test.
    void SetUp() override {
        if (std::string(KX_TCC_MODULE).empty()) GTEST_SKIP() << "tcc.mo was not built";
        fake::reset();
        fake::set_tcc_module(KX_TCC_MODULE);
        // These globals belong to the runner and would otherwise carry the last case's state into
        // the next one.
        script_cnt = 0;
        script_loaded = -1;
        script_state = SCRIPT_IDLE;
        script_stop_request = 0;
        g_status_seen.clear();
        g_reports = 0;
        // The names here must match those in symbols(): the header lets a script compile a call,
        // the symbol file gives the call its address.
        fake::add_file("KX/scripts/kx.h",
                       "void report(long v);\nvoid press_run(void);\nvoid end_task(void);\n"
                       "void end_in_sleep(void);\nvoid msleep(int ms);\n"
                       "int printf(const char* fmt, ...);\n");
    }
    // Each line is a hexadecimal address and a name. The addresses are those of functions in this
    // test process, so a compiled script calls straight into the probes. Text in extra follows the
    // five good lines; with with_file false no file is made.
    void symbols(bool with_file = true, const std::string& extra = "") {
        if (!with_file) return;
        // Five addresses of at most 16 digits and their short names stay well below 512 bytes. A
        // longer list needs a larger buffer, since snprintf would cut the last names off silently.
        char buf[512];
        snprintf(buf, sizeof buf, "%lx report\n%lx press_run\n%lx end_task\n%lx end_in_sleep\n%lx msleep\n",
                 (unsigned long)&probe_report, (unsigned long)&probe_press_run, (unsigned long)&probe_end_task,
                 (unsigned long)&probe_end_in_sleep, (unsigned long)&msleep);
        fake::add_file("KX/MODULES/5D3_113.sym", buf + extra);
    }
    // Scans a card holding one script and runs it from its menu entry.
    void run(const std::string& name, const std::string& text) {
        // The file has to exist before tccgui_init(), which builds the script list. A failed
        // ASSERT here leaves only this helper, so the calling test goes on to its own checks.
        fake::add_file("KX/SCRIPTS/" + name, text);
        ASSERT_EQ(tccgui_init(), 0);
        ASSERT_GE(script_cnt, 1);
        // Takes the last entry found, which is the only one when the test added no other script.
        script_current = script_cnt - 1;
        script_start_run();
    }
    const std::string& console() { return fake::console(); }
    // Holds for failed runs as well as good ones: after a compile error the status line still ends
    // as finished, the state is idle again and no memory or linked image is left.
    void expect_ending() {
        EXPECT_EQ(script_state, SCRIPT_IDLE) << "back to idle after the wait";
        EXPECT_NE(console().find("[status Script finished. ]"), std::string::npos);
        EXPECT_EQ(fake::dma_live(), 0) << "every alloc_dma_memory block is freed";
        EXPECT_EQ(fake::tcc_live(), 0) << "the linked image is freed";
    }
};

TEST_F(ScriptRun, ScriptRunsWithFirmwareSymbolsAndFinishes) {
    symbols();
    // The value 42 arrives only if the include was found, the name was bound from the symbol file
    // and main really ran.
    run("HELLO.C", "// Hello\n#include <kx.h>\nint main(void) { report(42); return 0; }\n");
    EXPECT_NE(console().find("Compiling script A:/KX/SCRIPTS/HELLO.C...\n"), std::string::npos);
    EXPECT_NE(console().find("Running script A:/KX/SCRIPTS/HELLO.C...\n"), std::string::npos);
    EXPECT_NE(console().find("Script finished.\n"), std::string::npos) << console();
    ASSERT_EQ(g_reports, 1);
    EXPECT_EQ(g_reported[0], 42);
    EXPECT_EQ(console().find("Script error"), std::string::npos);
    expect_ending();
}

TEST_F(ScriptRun, FailuresTakeTheErrorEnding) {
    // The first two cases share one source and check different parts of its output. In the first,
    // the caret after 12 blanks stands under column 13 of "  return 1 2;", the semicolon just
    // behind the unexpected 2, and the file name and line number follow it.
    struct Case {
        const char* what;
        const char* text;
        const char* message;
    } cases[] = {
        {"syntax error", "int main(void) {\n  return 1 2;\n}\n",
         "\n  return 1 2;\n            ^\nA:/KX/SCRIPTS/BAD.C:2: error: ';' expected"},
        {"syntax error", "int main(void) {\n  return 1 2;\n}\n", "Compilation error.\n"},
        {"no main", "int helper(void) { return 1; }\n", "Your script should have a main function.\n"},
        {"unknown function", "int nothere(void);\nint main(void) { return nothere(); }\n",
         "Linking error.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // gtest calls SetUp once per test, not once per case, so the loop calls it again to begin
        // each case afresh.
        SetUp();
        symbols();
        run("BAD.C", c.text);
        EXPECT_NE(console().find(c.message), std::string::npos) << console();
        EXPECT_NE(console().find("Script error: 1.\n"), std::string::npos);
        // None of these sources gets as far as main: each fails at compiling, at the search for
        // main or at linking.
        EXPECT_EQ(console().find("Running script"), std::string::npos);
        expect_ending();
    }
}

TEST_F(ScriptRun, MissingCompilerIsReported) {
    // Replaces the path that SetUp gave, so it must come before run(). The script calls no probe
    // and needs no symbol file.
    fake::set_tcc_module("");
    run("HELLO.C", "int main(void) { return 0; }\n");
    EXPECT_NE(console().find("Could not load TCC compiler.\n"), std::string::npos);
    EXPECT_NE(console().find("Script error: 1.\n"), std::string::npos);
    expect_ending();
}

TEST_F(ScriptRun, ParametersAreBoundToTheirValues) {
    symbols();
    std::string text = "// Many\n/*\n";
    // Declares twelve parameters, a to l, with the defaults 1 to 12: for 'c' the line is "@default
    // c 3". The loops below declare and report them in the same order, so g_reported[i] belongs to
    // the letter 'a' + i.
    for (char l = 'a'; l <= 'l'; l++) {
        text += std::string("@param ") + l + " Value " + l + "\n";
        text += std::string("@default ") + l + " " + std::to_string(l - 'a' + 1) + "\n";
    }
    text += "*/\n#include <kx.h>\n";
    for (char l = 'a'; l <= 'l'; l++) text += std::string("extern int ") + l + ";\n";
    text += "int main(void) {\n";
    for (char l = 'a'; l <= 'l'; l++) text += std::string("  report(") + l + ");\n";
    text += "  return 0;\n}\n";
    // Does the steps of run() one by one, because the value of "a" has to change between the scan
    // and the start.
    fake::add_file("KX/SCRIPTS/MANY.C", text);
    ASSERT_EQ(tccgui_init(), 0);
    script_current = 0;
    conf_script_vars[0] = 77;  // the user changed "a" in the menu
    script_start_run();
    ASSERT_EQ(g_reports, 12) << console();
    // The default of "a" is 1, so 77 shows that the run binds the current menu value and not the
    // one written in the script.
    EXPECT_EQ(g_reported[0], 77);
    // For i = 1 this is "b" with 2, for i = 11 it is "l" with 12: parameters that nobody changed
    // keep their defaults.
    for (int i = 1; i < 12; i++) EXPECT_EQ(g_reported[i], i + 1) << "past the ninth too";
    // The label is padded with blanks, as it is in the menu, so the blanks before the line end are
    // part of what is expected.
    EXPECT_NE(console().find("   Param a = 77; // Value a                  \n"), std::string::npos)
        << console();
    EXPECT_NE(console().find("   Param l = 12; // Value l"), std::string::npos);
}

// A script still running at shutdown: its image goes at deinit when the script
// sleeps (it never returns into it), and stays while it computes (its code runs).
TEST_F(ScriptRun, ImageOfAScriptRunningAtShutdown) {
    // The body goes between report(1) and report(2) and ends the task there. The flag freed tells
    // whether the first deinit may release the image.
    const struct {
        const char* what;
        const char* body;
        bool freed;
    } cases[] = {
        {"asleep", "end_in_sleep(); msleep(100);", true},
        {"computing", "end_task();", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        symbols();
        run("SLEEPY.C", std::string("#include <kx.h>\nint main(void) { report(1); ") + c.body +
                            " report(2); return 0; }\n");
        // Exactly one report proves that main began and was cut off before its second call. For
        // that reason expect_ending() is not used here: this script has no ending.
        ASSERT_EQ(g_reports, 1) << console();
        EXPECT_EQ(fake::tcc_live(), 1) << "the image stays while the script may still run";
        // For "asleep" the live count goes from 1 to 0 here, for "computing" it stays at 1. The
        // second call below must leave either count as it is.
        EXPECT_EQ(tccgui_deinit(), 0);
        EXPECT_EQ(fake::tcc_live(), c.freed ? 0 : 1);
        EXPECT_EQ(tccgui_deinit(), 0) << "nothing is freed twice";
        EXPECT_EQ(fake::tcc_live(), c.freed ? 0 : 1);
        // Must come before the pointer is cleared, and only for the image that deinit left alone;
        // the other one is already released, and freeing it again would corrupt the heap.
        if (!c.freed) tcc_free(script_image);  // what the test leaves: the task "runs" on
        script_image = nullptr;
        script_unloaded = 0;  // for the next tests, whose scripts sleep and go on
    }
}

TEST_F(ScriptRun, RunWhileRunningOnlySaysStopping) {
    symbols();
    // press_run() calls script_start_run() from inside main. The report(1) after it still arrives,
    // so stopping is a request that the script may outlive, not an interruption.
    run("LOOP.C", "#include <kx.h>\nint main(void) { press_run(); report(1); return 0; }\n");
    EXPECT_EQ(g_status_seen, "stopping");
    EXPECT_EQ(fake::tasks_started(), 1) << "no second run";
    ASSERT_EQ(g_reports, 1) << "the script was not interrupted";
    expect_ending();
}

// One script at a time with the other runner: its hold on the slot refuses a
// start; a run of our own takes the slot and gives it back at its end.
TEST_F(ScriptRun, TheScriptSlotIsSharedWithPythonScripts) {
    symbols();
    // Holder 2 stands for the Python runner and 0 for a free slot. It is set before run(), whose
    // own assertions cover only the scan, so a refused start passes through to the checks here.
    fake::set_slot_holder(2);
    run("HELLO.C", "#include <kx.h>\nint main(void) { report(7); return 0; }\n");
    EXPECT_EQ(fake::tasks_started(), 0);
    EXPECT_NE(console().find("Not started: a Python script is running.\n"), std::string::npos) << console();
    EXPECT_EQ(g_reports, 0);
    EXPECT_EQ(fake::slot_holder(), 2) << "the other runner keeps it";

    // script_current still points at HELLO.C from the refused attempt, so a plain start is enough
    // and no new scan is needed.
    fake::set_slot_holder(0);
    script_start_run();
    EXPECT_EQ(fake::tasks_started(), 1);
    ASSERT_EQ(g_reports, 1);
    EXPECT_EQ(fake::slot_holder(), 0) << "given back after the run";
    expect_ending();
}

TEST_F(ScriptRun, SymbolFileProblemsLetTheRunContinue) {
    // no symbol file: a script without firmware calls still runs
    run("PLAIN.C", "int main(void) { return 0; }\n");
    EXPECT_NE(console().find("Error loading 'A:/KX/modules/5D3_113.sym': File does not exist\n"),
              std::string::npos);
    EXPECT_NE(console().find("Script finished.\n"), std::string::npos) << console();

    // a malformed address binds the name to 0; the lines around it still bind
    SetUp();
    symbols(true, "nothex zero_sym\n");
    // Declared as an array so that its name gives the bound address itself. As a plain char it
    // would be read from address 0. The report(7) after it shows that the good lines were bound
    // too.
    run("ZERO.C", "#include <kx.h>\nextern char zero_sym[];\n"
                  "int main(void) { report((long)zero_sym); report(7); return 0; }\n");
    ASSERT_EQ(g_reports, 2) << console();
    EXPECT_EQ(g_reported[0], 0);
    EXPECT_EQ(g_reported[1], 7);
}

TEST_F(ScriptRun, AutorunRunsAtLoad) {
    symbols();
    fake::add_file("KX/SCRIPTS/A.C", "// first\nint main(void) { return 0; }\n");
    fake::add_file("KX/SCRIPTS/AUTORUN.C",
                   "// auto\n#include <kx.h>\nint main(void) { report(5); return 0; }\n");
    // Nothing calls script_start_run() here: the scan alone has to start AUTORUN.C.
    ASSERT_EQ(tccgui_init(), 0);
    EXPECT_EQ(fake::tasks_started(), 1);
    // A.C reports nothing, so the single value 5 comes from AUTORUN.C. It is entry 1 of the two,
    // which also shows that the autorun made it the current script.
    ASSERT_EQ(g_reports, 1);
    EXPECT_EQ(g_reported[0], 5);
    EXPECT_EQ(script_current, 1);
    ASSERT_EQ(fake::menus_added().size(), 1u);
    EXPECT_EQ(fake::menus_added()[0].menu, "Scripts");
    EXPECT_EQ(fake::menus_added()[0].count, 2);
}

// -- menu callbacks ------------------------------------------------------------------

struct Display {
    // The buffers the menu callbacks write into, reached through the pointers that clear() stores
    // in d.
    char name[35], value[25], rinfo[30];
    kx_menu_display d;
    Display() { clear(); }
    // A copy's pointers would still lead into the buffers of the object it was copied from, so
    // copying is ruled out.
    Display(const Display&) = delete;
    void clear() {
        name[0] = value[0] = rinfo[0] = 0;
        // Zeroes the pointers as well, so they have to be set after it and not before.
        memset(&d, 0, sizeof d);
        d.name = name;
        d.value = value;
        d.rinfo = rinfo;
    }
};

// Draws one entry as the menu would: the selected flag says whether the cursor is on it. The
// display is emptied first, so what a test reads afterwards was set by this one call.
void update(kx_menu_entry* e, Display& d, bool selected) {
    e->flags = selected ? (e->flags | KX_MENU_SELECTED) : (e->flags & ~KX_MENU_SELECTED);
    d.clear();
    e->update(e, &d.d);
}

TEST(ScriptMenu, EntriesSubmenuAndStatus) {
    fake::reset();
    // No script is compiled in this test, so it runs without the compiler module.
    fake::set_tcc_module("");
    script_state = SCRIPT_IDLE;
    script_stop_request = 0;
    fake::add_file("KX/SCRIPTS/P.C", "// 100% title\n@param a A\n@default a 3\n");
    fake::add_file("KX/SCRIPTS/Q.C", "// other\n@param a B\n@default a 9\n");
    ASSERT_EQ(tccgui_init(), 0);
    // P.C is entry 0 and Q.C entry 1; the values of script_current below rely on this.
    kx_menu_entry* p = &script_entries[0];
    kx_menu_entry* q = &script_entries[1];
    EXPECT_EQ(p->children, script_submenu);
    EXPECT_EQ(p->select, p->select_alt);
    EXPECT_EQ(p->layout, 700u);
    EXPECT_EQ(p->flags & KX_MENU_CODE_MASK, KX_MENU_CODE(10));
    EXPECT_STREQ(p->help2, "PLAY: quick start.");
    EXPECT_TRUE(KX_MENU_IS_END(&script_submenu[11]));

    Display d;
    // Drawing an entry with the cursor on it makes its script the current one, as long as none is
    // running.
    update(p, d, true);
    EXPECT_EQ(script_current, 0);
    EXPECT_STREQ(d.rinfo, "100% title") << "a per cent sign is shown unchanged";
    EXPECT_EQ(d.d.icon, 11u);
    EXPECT_EQ(d.d.icon_arg, 1u);

    // entering P's submenu loads its defaults; re-entering keeps the user's value
    p->select(p->priv, 1);
    EXPECT_EQ(fake::submenus_opened(), 1);
    EXPECT_EQ(conf_script_vars[0], 3);
    conf_script_vars[0] = 5;
    p->select(p->priv, 1);
    EXPECT_EQ(conf_script_vars[0], 5);
    // Moves the cursor to Q before opening it, as a user would. Parameter "a" of both scripts uses
    // the same slot 0, so Q's default 9 replaces the 5.
    update(q, d, true);
    q->select(q->priv, 1);
    EXPECT_EQ(conf_script_vars[0], 9) << "another script resets to its defaults";
    EXPECT_STREQ(SCRIPT_PARAM_ENTRY(0)->name, "B                        ");

    // while a script runs only its own entry opens, and it shows the status
    script_state = SCRIPT_RUNNING;
    update(q, d, false);
    EXPECT_STREQ(d.value, "(running)");
    EXPECT_EQ(d.d.enabled, 1u);
    update(p, d, true);
    EXPECT_EQ(script_current, 1) << "the cursor does not change the running script";
    EXPECT_STREQ(d.value, "");
    // The count before the two calls: P must leave it alone while Q runs, Q itself must raise it
    // by one.
    int opened = fake::submenus_opened();
    p->select(p->priv, 1);
    EXPECT_EQ(fake::submenus_opened(), opened);
    q->select(q->priv, 1);
    EXPECT_EQ(fake::submenus_opened(), opened + 1);
    kx_menu_entry* run = &script_submenu[1];
    d.clear();
    run->update(run, &d.d);
    EXPECT_STREQ(d.name, "Script running...");
    q->select(q->priv, -1);  // quick start while running: a stop request
    update(q, d, false);
    EXPECT_STREQ(d.value, "(stopping)");
    EXPECT_EQ(fake::tasks_started(), 0);
    script_state = SCRIPT_FINISHED;
    update(q, d, false);
    EXPECT_STREQ(d.value, "(finished)");
    // A value that is none of the known states, to reach the fallback text.
    script_state = 7;
    update(q, d, false);
    EXPECT_STREQ(d.value, "(err)");
    script_state = SCRIPT_IDLE;
    d.clear();
    run->update(run, &d.d);
    EXPECT_STREQ(d.name, "Run script");
}

TEST(ScriptMenu, NegativeDeltaStartsAtOnce) {
    fake::reset();
    fake::set_tcc_module("");
    // The start depends on this: in any running state a negative delta would be a stop request, as
    // in the test above.
    script_state = SCRIPT_IDLE;
    fake::add_file("KX/SCRIPTS/P.C", "// p\nint main(void) { return 0; }\n");
    ASSERT_EQ(tccgui_init(), 0);
    script_entries[0].select(script_entries[0].priv, -1);
    EXPECT_EQ(fake::tasks_started(), 1);
    EXPECT_EQ(fake::submenus_opened(), 0);
    // The message comes from the run itself, so the task was not only counted as started but also
    // got as far as loading the compiler.
    EXPECT_NE(fake::console().find("Could not load TCC compiler."), std::string::npos);
}

}  // namespace
