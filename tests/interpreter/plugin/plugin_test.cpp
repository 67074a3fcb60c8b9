// The snakelet plug-in inside the host: the task's steps against the simulated
// clock, unloading, the error path, and the compiled module file across boots.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/card/card.h"
#include "host/console/console.h"
#include "host/core/core.h"
#include "host/machine/machine.h"
#include "host/events/events.h"
#include "host/tasks/tasks.h"
#include "tests/host/fixture.h"

namespace fs = std::filesystem;
using namespace kxh;

namespace {

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

// The example card with the plug-in.
class SnakeletPlugin : public CardFixture {
protected:
    void SetUp() override {
        CardFixture::SetUp();
        if (HasFatalFailure()) return;
        fs::copy(EXAMPLE_CARD, card, fs::copy_options::recursive);
        fs::copy_file(SNAKELET_MO, card + "/KX/MODULES/snakelet.mo");
    }
    // Runs frames until the text is in the transcript; the clock then, or 0.
    // The simulated time at which text is on the console, or kNotSeen. A script
    // that fails at once does so at time 0, so 0 is a time like any other.
    static constexpr uint64_t kNotSeen = UINT64_MAX;
    static uint64_t run_until(const std::string& text, uint64_t limit_ms = 120000) {
        for (uint64_t spent = 0; spent <= limit_ms; spent += 10) {
            if (console::transcript().find(text) != std::string::npos) return clock::now_ms();
            events::run_for(10);
        }
        return kNotSeen;
    }
    // Runs frames until the plug-in's task is gone.
    static bool run_until_no_task(uint64_t limit_ms = 120000) {
        for (uint64_t spent = 0; spent <= limit_ms; spent += 10) {
            if (tasks::count_running() == 0) return true;
            events::run_for(10);
        }
        return false;
    }
    // Shutdown with the simulated time it took.
    static uint64_t timed_shutdown() {
        uint64_t t0 = clock::now_ms();
        machine::shutdown();
        return clock::now_ms() - t0;
    }
};

TEST_F(SnakeletPlugin, ScriptOutputComesBetweenHiThereAndByeTwoSecondsLater) {
    boot();
    uint64_t out = run_until("hello, camera!");
    ASSERT_NE(out, kNotSeen) << console::transcript();
    uint64_t bye = run_until("Bye");
    ASSERT_NE(bye, kNotSeen);
    EXPECT_GE(bye - out, 1990u);  // both seen within one 10 ms poll
    EXPECT_LE(bye - out, 2500u);  // plus the teardown, which a busy machine stretches
    std::string log = console::transcript();
    size_t hi = log.find("Hi there"), first = log.find("frames add up to 15"), b = log.find("Bye");
    ASSERT_NE(hi, std::string::npos);
    EXPECT_LT(hi, first);
    EXPECT_LT(first, b);
    ASSERT_TRUE(run_until_no_task());

    // Unloading after the task finished: no waiting, no time spent.
    size_t before = console::transcript_size();
    EXPECT_EQ(timed_shutdown(), 0u);
    EXPECT_EQ(console::transcript(before).find("waiting for script..."), std::string::npos);
}

TEST_F(SnakeletPlugin, UnloadingWhileTheScriptRunsWaitsOnceASecondUntilBye) {
    boot();
    size_t before = console::transcript_size();
    uint64_t waited = timed_shutdown();
    std::string log = console::transcript(before);
    size_t waits = count_of(log, "waiting for script...\n");
    // One line per second of waiting: the run plus the two-second sleep.
    EXPECT_GE(waits, 2u) << log;
    EXPECT_EQ(waited, 1000 * waits) << log;
    size_t bye = log.find("Bye");
    ASSERT_NE(bye, std::string::npos) << log;
    EXPECT_GT(bye, log.rfind("waiting for script..."));
    EXPECT_NE(log.find("hello, camera!"), std::string::npos);
    EXPECT_EQ(log.find("still running"), std::string::npos) << log;
    EXPECT_EQ(tasks::count_running(), 0);
}

// A menu run whose script has ended only keeps its console up: unloading then
// neither says it waits for a script nor takes a second.
TEST_F(SnakeletPlugin, UnloadingAfterAMenuRunEndedDoesNotWaitForIt) {
    write("KX/SCRIPTS/AUTORUN.PY", "print('autorun done')\n");
    boot();
    ASSERT_NE(run_until("Script finished."), kNotSeen) << console::transcript();
    ASSERT_NE(run_until("Bye"), kNotSeen) << console::transcript();
    ASSERT_GT(tasks::count_running(), 0) << "the run's task no longer keeps its console up";
    size_t before = console::transcript_size();
    EXPECT_LT(timed_shutdown(), 1000u);
    std::string log = console::transcript(before);
    EXPECT_EQ(log.find("waiting for script..."), std::string::npos) << log;
    EXPECT_EQ(tasks::count_running(), 0);
}

struct FailingScript;
void PrintTo(const FailingScript& c, std::ostream* os);

struct FailingScript {
    const char* name;
    const char* script;  // nullptr: no hello.py on the card
    const char* error;
    const char* frame;   // a traceback line
};

void PrintTo(const FailingScript& c, std::ostream* os) { *os << c.name; }

class SnakeletPluginErrors : public SnakeletPlugin,
                             public ::testing::WithParamInterface<FailingScript> {};

TEST_P(SnakeletPluginErrors, EndOnlyTheTaskAndUnloadAtOnce) {
    const FailingScript& c = GetParam();
    if (c.script)
        write("KX/SCRIPTS/hello.py", c.script);
    else
        fs::remove(fs::path(card) / "KX/SCRIPTS/hello.py");
    boot();
    ASSERT_NE(run_until("Exception:"), kNotSeen) << console::transcript();
    ASSERT_TRUE(run_until_no_task()) << console::transcript();
    std::string log = console::transcript();
    EXPECT_NE(log.find(c.error), std::string::npos) << log;
    EXPECT_NE(log.find(c.frame), std::string::npos) << log;
    EXPECT_EQ(log.find("py2bc.py"), std::string::npos) << log;
    EXPECT_EQ(log.find("never printed"), std::string::npos);

    // Nothing of the run goes on, the host does.
    uint64_t frames = events::frame_count();
    events::run_for(3000);
    EXPECT_GT(events::frame_count(), frames + 80);
    EXPECT_EQ(console::transcript().find("Bye"), std::string::npos);

    size_t before = console::transcript_size();
    EXPECT_EQ(timed_shutdown(), 0u);
    EXPECT_EQ(console::transcript(before).find("waiting for script..."), std::string::npos);
    EXPECT_NE(console::transcript(before).find("shut down"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SnakeletPluginErrors,
    ::testing::Values(
        FailingScript{"Runtime", "def fail(n):\n    return n + None\nfail(1)\nprint('never printed')\n",
                      "(sn_add) TypeError: ?", "in fail"},
        FailingScript{"Raise", "raise 'my own error'\nprint('never printed')\n", "my own error",
                      "A:/KX/SCRIPTS/hello.py\", line 1"},
        // the compiler's and the importer's own frames are not the script's
        FailingScript{"CompileError", "def (:\n", "Exception:", "\nException:\nerror: "},
        FailingScript{"MissingScript", nullptr, "(sn_load) IOError: ?", "\nException:\n(sn_load)"},
        FailingScript{"MissingModule", "import nosuchmodule\nprint('never printed')\n",
                      "(_import) ImportError: nosuchmodule", "hello.py\", line 1, in ?\n import nosuchmodule"}),
    [](const ::testing::TestParamInfo<FailingScript>& i) { return std::string(i.param.name); });

// A failed run leaves nothing behind that breaks the next one.
TEST_F(SnakeletPlugin, ARunAfterAFailedBootWorks) {
    write("KX/SCRIPTS/hello.py", "x = 1 + None\n");
    boot();
    ASSERT_NE(run_until("Exception:"), kNotSeen);
    ASSERT_TRUE(run_until_no_task());
    machine::shutdown();
    write("KX/SCRIPTS/hello.py", "print('second run ' + str(6 * 7))\n");
    boot();  // the transcript starts afresh
    ASSERT_NE(run_until("Bye"), kNotSeen) << console::transcript();
    EXPECT_NE(console::transcript().find("second run 42"), std::string::npos);
    EXPECT_EQ(console::transcript().find("Exception:"), std::string::npos);
}

TEST_F(SnakeletPlugin, ImportWritesTheCompiledModuleAndTheNextBootUsesIt) {
    fs::path py = fs::path(card) / "greet.py", snc = fs::path(card) / "greet.snc";
    ASSERT_TRUE(fs::exists(py));
    ASSERT_FALSE(fs::exists(snc));
    std::string original = read("greet.py");

    // A variant of the module, compiled on the card by a first boot.
    write("greet.py", "def hello(who):\n    return 'compiled ' + who\n"
                      "def longest(words):\n    return words[0]\n");
    boot();
    ASSERT_NE(run_until("Bye"), kNotSeen) << console::transcript();
    EXPECT_NE(console::transcript().find("compiled camera"), std::string::npos);
    machine::shutdown();
    ASSERT_TRUE(fs::exists(snc));
    std::string variant = read("greet.snc");
    ASSERT_FALSE(variant.empty());

    // The original source, older than the compiled file: the next boot runs the
    // compiled file and leaves it alone.
    write("greet.py", original);
    auto now = fs::file_time_type::clock::now();
    fs::last_write_time(py, now - std::chrono::hours(2));
    fs::last_write_time(snc, now - std::chrono::hours(1));
    auto snc_time = fs::last_write_time(snc);
    boot();  // the transcript starts afresh
    ASSERT_NE(run_until("Bye"), kNotSeen) << console::transcript();
    EXPECT_NE(console::transcript().find("compiled camera"), std::string::npos);
    machine::shutdown();
    EXPECT_EQ(fs::last_write_time(snc), snc_time);
    EXPECT_EQ(read("greet.snc"), variant);

    // A newer source is compiled again.
    fs::last_write_time(py, now);
    boot();
    ASSERT_NE(run_until("Bye"), kNotSeen) << console::transcript();
    EXPECT_NE(console::transcript().find("hello, camera!"), std::string::npos);
    EXPECT_NE(read("greet.snc"), variant);
}

// A compiled module file that is not sound is never run: beside its source it
// is compiled again (with a console line saying why); alone it is refused,
// with where and why.
TEST_F(SnakeletPlugin, ACorruptCompiledModuleIsCompiledAgainOrRefused) {
    fs::path py = fs::path(card) / "greet.py", snc = fs::path(card) / "greet.snc";
    auto now = fs::file_time_type::clock::now();
    // cut short by a kill, and newer than its source
    write("greet.snc", std::string("\x01\x02\x03garbage", 10));
    fs::last_write_time(py, now - std::chrono::hours(2));
    fs::last_write_time(snc, now - std::chrono::hours(1));
    boot();
    ASSERT_NE(run_until("Bye"), kNotSeen) << console::transcript();
    EXPECT_NE(console::transcript().find("greet.snc: at byte 8: not a whole number of 4-byte words, "
                                         "compiling greet.py again"),
              std::string::npos)
        << console::transcript();
    EXPECT_NE(console::transcript().find("hello, camera!"), std::string::npos);
    std::string rewritten = read("greet.snc");
    EXPECT_GT(rewritten.size(), 100u);
    EXPECT_EQ(rewritten.size() % 4, 0u);
    ASSERT_TRUE(run_until_no_task());
    EXPECT_EQ(timed_shutdown(), 0u);

    // without its source the damaged file is refused before any of it runs
    write("greet.snc", std::string("\x01\x02\x03garbage", 10));
    fs::remove(py);
    boot();
    ASSERT_NE(run_until("Exception:"), kNotSeen) << console::transcript();
    EXPECT_NE(console::transcript().find("ImportError: greet.snc: at byte 8: not a whole number of 4-byte words"),
              std::string::npos)
        << console::transcript();
    ASSERT_TRUE(run_until_no_task());
    EXPECT_EQ(timed_shutdown(), 0u);
}

}  // namespace
