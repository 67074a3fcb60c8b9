// Scenario language: words, times, and what a failing command reports.
#include "tests/host/fixture.h"
#include "host/scenario/scenario.h"

#include <fstream>
#include <sstream>

using namespace kxh;

// Tables of scenario lines go through the word splitter, the time parser, the runner and the check
// made before boot, and what comes back is compared with the expected words, numbers or report
// text. Splitting, time parsing and checking are called without a booted machine. The runner's
// cases share one boot with a module on the card, so each is judged only by the transcript text it
// adds. A further test holds the registry's command table against the README.
TEST(ScenarioWords, SplitTable) {
    const struct { const char* line; std::vector<std::string> words; bool ok; } cases[] = {
        {"wait 100", {"wait", "100"}, true},
        {"  expect   \"a b\"  within 2s # note", {"expect", "a b", "within", "2s"}, true},
        {"expect \"say \\\"hi\\\" \\\\ now\"", {"expect", "say \"hi\" \\ now"}, true},
        {"expect \"# not a comment\"", {"expect", "# not a comment"}, true},
        {"# only a comment", {}, true},
        {"", {}, true},
        {"expect \"open", {}, false},
        {"echo \"\"", {"echo", ""}, true},
    };
    // Words are compared only for lines that split; for a failing line such as the unclosed quote
    // only the false result counts, whatever is left in w.
    for (auto& c : cases) {
        std::vector<std::string> w;
        std::string error;
        EXPECT_EQ(scenario::split(c.line, &w, &error), c.ok) << c.line;
        if (c.ok) {
            EXPECT_EQ(w, c.words) << c.line;
        }
    }
}

// A bare number is milliseconds and a suffix scales it, so "1.5s" gives 1500. A sign, an unknown
// unit, a unit without a number and a value too large for the result must all be refused.
TEST(ScenarioWords, TimesTable) {
    const struct { const char* text; bool ok; unsigned long long ms; } cases[] = {
        {"500", true, 500}, {"500ms", true, 500}, {"2s", true, 2000}, {"1.5s", true, 1500},
        {"0", true, 0},     {"-1", false, 0},     {"5m", false, 0},   {"", false, 0},
        {"s", false, 0},    {"1e20", false, 0},
    };
    for (auto& c : cases) {
        unsigned long long ms = 0;
        EXPECT_EQ(scenario::parse_ms(c.text, &ms), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(ms, c.ms) << c.text;
        }
    }
}

class ScenarioRun : public CardFixture {};

// A failing script makes run_text return 1 and leaves its reason in the console transcript. The
// name passed as "t" becomes the prefix, so a fault in the second line of a script reads "t:2:".
TEST_F(ScenarioRun, FailuresNameTheLineAndTheReason) {
    add_module("demoplug.mo", KX_MODULE_BUILD_DIR);
    boot();
    const struct { const char* text; const char* report; } cases[] = {
        {"wait 10\nbogus 1\n", "t:2: unknown command 'bogus'"},
        {"expect \"never printed\" within 500\n", "t:1: expected \"never printed\" within 500 ms, not seen"},
        {"expect-not \"testplug: Initialized\"\n", "seen, expected its absence"},
        {"mark\nexpect-count \"testplug\" 1\n", "expected \"testplug\" 1 time(s), seen 0"},
        {"expect-count \"testplug\" -1\n", "usage: expect-count \"<text>\" <n>"},
        {"press nosuchbutton\n", "unknown button 'nosuchbutton'"},
        {"prop PROP_NOTHING 3\n", "unknown property 'PROP_NOTHING'"},
        {"prop PROP_ISO lots\n", "is not a 32-bit int"},
        {"wait soon\n", "usage: wait <time>"},
        {"fill 300 0 0 10 10\n", "t:1: fill: colour 300 is not a palette index 0..255"},
        {"expect-drawn 30 20 0x20201 \"seconds: 9\"\n", "the screen does not show \"seconds: 9\""},
        {"screenshot /no/such/dir/x.png\n", "cannot write /no/such/dir/x.png"},
        {"expect \"unclosed\n", "missing closing quote"},
    };
    for (auto& c : cases) {
        // The size is taken before the run because the transcript keeps growing over the cases;
        // searching from here keeps an earlier case's report from satisfying this one.
        size_t mark = console::transcript_size();
        EXPECT_EQ(scenario::run_text(c.text, "t"), 1) << c.text;
        EXPECT_NE(console::transcript(mark).find(c.report), std::string::npos)
            << c.text << " gave " << console::transcript(mark);
    }
    // The counterpart to the failures: echo puts its text where expect looks, and a script whose
    // commands all succeed returns 0.
    EXPECT_EQ(scenario::run_text("mark\necho \"hello there\"\nexpect \"hello there\"\n", "ok"), 0);
}

// The registry documents every command: host/README.md shows exactly the table
// `kxhost --list-scenario-commands` prints (paste its output when a command changes).
TEST(ScenarioCommands, ReadmeShowsTheRegistryTable) {
    std::ifstream f(KX_SOURCE_DIR "/host/README.md");
    ASSERT_TRUE(f.is_open());
    std::stringstream ss;
    ss << f.rdbuf();
    std::string table = scenario::command_table();
    // The whole table is searched for as one piece, so a changed space, a missing row or a
    // different row order in the README fails just like a missing command.
    EXPECT_NE(ss.str().find(table), std::string::npos)
        << "host/README.md's scenario command table differs from the registry's:\n" << table;
    // An empty table would be found in any text, so the test also asks for a row that must be
    // there.
    EXPECT_NE(table.find("| `menu "), std::string::npos);
}

// Facilities' commands have their words checked before boot like the core's: the
// last line's fault is found with its line number, and good lines pass.
TEST(ScenarioCheck, FacilityCommandsBadWordsNamedBeforeBoot) {
    const struct { const char* last_line; const char* error; } cases[] = {
        {"menu opne", "t:3: menu: unknown action \"opne\""},
        {"menu down x", "t:3: bad count \"x\""},
        {"menu change lots", "t:3: usage: menu change DELTA"},
        {"menu expect-fill 1 2 3", "t:3: usage: menu expect-fill X Y W H COLOUR"},
        {"live-view maybe", "t:3: usage: live-view on|off"},
        {"keyloom expect", "t:3: usage: keyloom expect"},
        {"prefix shw", "t:3: usage: prefix expect"},
        {"expect-picture dir/A.JPG", "t:3: expect-picture: a file name, not a path"},
        {"sensor expect-cmos 9 0x10", "t:3: sensor expect-cmos: register must be 0 to 7"},
        {"framevault begin", "t:3: framevault wants start, stop or status"},
        {"symbols append", "t:3: usage: symbols write"},
        {"expect-status \"x\" within soon", "t:3: usage: expect-status"},
        {"expect-drawn-big 1 y 2 \"x\"", "t:3: usage: <x> <y> <font>"},
        {"menu goto \"Bolt trigger\"", ""},
        {"menu down 3", ""},
        {"sensor expect-cmos 7 0x054", ""},
        {"live-view off", ""},
        {"keyloom expect-closed", ""},
    };
    for (auto& c : cases) {
        std::string error;
        // Two good lines go in front, which makes the line under test the third; that is why the
        // expected errors start with "t:3:".
        std::string text = std::string("echo \"start\"\nmenu open\n") + c.last_line + "\n";
        bool ok = scenario::check_text(text, "t", &error);
        // An empty expected error marks a line that must pass: !*c.error is then true, and
        // check_text has to return true.
        EXPECT_EQ(ok, !*c.error) << c.last_line << ": " << error;
        if (*c.error) {
            // rfind with position 0 matches only at the very start, so a row may give just the
            // beginning of a long usage message but its line number must come first.
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.last_line << ": " << error;
        }
    }
}
