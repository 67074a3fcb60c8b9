// The C script runner against a fake host: catalogue scan, metadata tags, the
// symbol file, the viewer text, the menu callbacks, and whole runs compiling with
// the real tcc.mo.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fake_host.h"
#include "script/script_state.h"

// Checks the script runner through its global state. Most of the tests first call reset_runner,
// put script files into the fake host and run script_scan, which fills the name and title arrays
// and loads the metadata of the last script found. They then read the parameter values, slots and
// menu rows that the scan left in those globals, so a test without the reset would see results of
// the one before it. The symbol parser and the viewer text need no host: they work on a buffer and
// a length passed in by the test.
extern "C" int tccgui_init(void);

namespace {

// Binary mode keeps CR and CRLF as they are in the file, which the line-end cases depend on. A
// fixture that cannot be opened gives an empty string, so the failure shows up later, in the
// checks on its title or parameters.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(KX_SCRIPT_FIXTURES) + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The runner's state is global and outlives a test, so the script count, the selection and the run
// state are put back by hand after the fake host is emptied. A script_cnt left over from an
// earlier test would shift the indexes that the next one checks.
void reset_runner() {
    fake::reset();
    script_cnt = 0;
    script_current = 0;
    script_loaded = -1;
    script_state = SCRIPT_IDLE;
    script_stop_request = 0;
}

std::string desc(int letter) { return script_params[letter]; }
// Descriptions are stored filled with blanks to 25 characters: "Width of the box" has 16 and gains
// 9. Longer text passes unchanged, which the 27-character description of parameter z needs.
std::string pad(const std::string& s) { return s + std::string(s.size() < 25 ? 25 - s.size() : 0, ' '); }
// Gives the index of a parameter in the value and description arrays, 0 for 'a' up to 25 for 'z'.
// The letter must be lower case.
int L(char c) { return c - 'a'; }

// -- catalogue --------------------------------------------------------------------

TEST(ScriptCatalogue, ScanKeepsCFilesInDirectoryOrder) {
    reset_runner();
    fake::add_file("KX/SCRIPTS/HELLO.C", fixture("hello.C"));
    // A leading dot or underscore keeps a file out of the list even though its extension is right.
    fake::add_file("KX/SCRIPTS/.hidden.c", "// no");
    fake::add_file("KX/SCRIPTS/_skip.c", "// no");
    fake::add_file("KX/SCRIPTS/a.c", "// three characters");
    fake::add_file("KX/SCRIPTS/ab", "// no");
    fake::add_file("KX/SCRIPTS/notes.txt", "// no");
    fake::add_file("KX/SCRIPTS/x.h", "// no");
    // A directory is left out although its name ends like a script's.
    fake::add_dir("KX/SCRIPTS/DIR.C");
    fake::add_file("KX/SCRIPTS/VERYLONGNAME12.C", "// cut");
    fake::add_file("KX/SCRIPTS/FOURTEEN_CH.C", "// fourteen");
    script_scan();
    // This stops the test if the count differs, because the indexes below count on exactly three
    // entries.
    ASSERT_EQ(script_cnt, 3);
    EXPECT_STREQ(script_names[0], "HELLO.C");
    EXPECT_STREQ(script_names[1], "a.c");
    EXPECT_STREQ(script_names[2], "FOURTEEN_CH.C") << "14 characters are kept whole";
    EXPECT_STREQ(script_titles[0], "Hello world");
    EXPECT_STREQ(script_titles[1], "three characters");
    EXPECT_STREQ(script_titles[2], "fourteen");
    EXPECT_NE(fake::console().find("Script VERYLONGNAME12.C not listed: names have at most 14 characters\n"),
              std::string::npos)
        << "a name the catalogue cannot keep names no file: skipped, and said so";
    EXPECT_EQ(script_current, 2) << "the last script's metadata is loaded";
    // The name that was too long is reported on the console and raises no notice on screen.
    EXPECT_TRUE(fake::notices().empty());
}

TEST(ScriptCatalogue, SixteenthScriptIsRefused) {
    reset_runner();
    // The names run from S00.C to S15.C. The catalogue holds 15, so S14.C is the last one kept and
    // S15.C brings the single notice.
    for (int i = 0; i < 16; i++) {
        char name[32];
        snprintf(name, sizeof name, "KX/SCRIPTS/S%02d.C", i);
        fake::add_file(name, "// script");
    }
    script_scan();
    EXPECT_EQ(script_cnt, 15);
    EXPECT_STREQ(script_names[14], "S14.C");
    ASSERT_EQ(fake::notices().size(), 1u);
    EXPECT_EQ(fake::notices()[0], "Too many scripts");
}

TEST(ScriptCatalogue, MissingFolderGivesMessageAndNoMenuEntries) {
    reset_runner();
    fake::remove_scripts_dir();
    // Init still returns 0 when the folder is missing: the user gets a notice, but no menu and no
    // task are set up.
    EXPECT_EQ(tccgui_init(), 0);
    EXPECT_EQ(script_cnt, 0);
    ASSERT_EQ(fake::notices().size(), 1u);
    EXPECT_EQ(fake::notices()[0], "Scripts dir missing");
    EXPECT_TRUE(fake::menus_added().empty());
    EXPECT_EQ(fake::tasks_started(), 0);
}

// -- metadata -------------------------------------------------------------------------

struct ParamWant {
    char letter;
    std::string description;  // before padding
    int value, min, max;
};
// One script text with the metadata it must produce. The order of params matters, because entry i
// is compared with slot i.
struct MetaCase {
    const char* name;
    std::string text;
    std::string title;
    std::vector<ParamWant> params;  // in slot order
};

TEST(ScriptMetadata, TagsTable) {
    // The filler moves the second tag out of reach. 23 bytes of opening text and 33 filler lines
    // of 31 bytes put "@param b" at offset 1046, and the table expects parameter a alone, so tags
    // that far into a file are not picked up.
    std::string long_text = "// Long\n@param a early\n";
    while (long_text.size() < 1030) long_text += "// filler filler filler filler\n";
    long_text += "@param b late\n";
    // A parameter without a range tag gets -1000 to 1000, and one without a default gets 0. A
    // leading byte-order mark must not hide a title or tag on the first line.
    const MetaCase cases[] = {
        {"hello.C", fixture("hello.C"), "Hello world", {}},
        {"tags.C", fixture("tags.C"), "Tag test 100% sure",
         {{'a', "Width of the box", 32, 0, 4464},
          {'b', "", 0, -1000, 1000},
          {'c', "Single range", 0, 5, 0},
          {'d', "Indented tag", 15, -1000, 1000},
          {'f', "run together", 0, -1000, 1000},
          {'z', "Last letter with a long des", 0, -1000, 1000}}},
        {"titlefoo.C", fixture("titlefoo.C"), "foo", {}},
        {"bom.C", "\xEF\xBB\xBF// Marked title\n@param a After mark\n", "Marked title",
         {{'a', "After mark", 0, -1000, 1000}}},
        {"bomtag.C", "\xEF\xBB\xBF@title Tag first\n", "Tag first", {}},
        {"cronly.C", fixture("cronly.C"), "CR only", {{'a', "one", 0, -1000, 1000}, {'b', "two", 3, -5, 5}}},
        {"long.C", long_text, "Long", {{'a', "early", 0, -1000, 1000}}},
        {"ten.C", fixture("ten.C"), "Ten parameters",
         {{'a', "Param a", 1, -1000, 1000}, {'b', "Param b", 2, -1000, 1000},
          {'c', "Param c", 3, -1000, 1000}, {'d', "Param d", 4, -1000, 1000},
          {'e', "Param e", 5, -1000, 1000}, {'f', "Param f", 6, -1000, 1000},
          {'g', "Param g", 7, -1000, 1000}, {'h', "Param h", 8, -1000, 1000},
          {'i', "Param i", 9, -1000, 1000}, {'j', "Param j", 10, -1000, 1000}}},
    };
    for (const MetaCase& c : cases) {
        SCOPED_TRACE(c.name);
        reset_runner();
        fake::add_file(std::string("KX/SCRIPTS/") + c.name, c.text);
        script_scan();
        ASSERT_EQ(script_cnt, 1);
        EXPECT_EQ(std::string(script_titles[0]), c.title);
        // The slot list ends at the first zero. The bound of 26, one per letter, ends the count
        // when the list is full.
        size_t n = 0;
        while (n < 26 && script_param_slots[n]) n++;
        ASSERT_EQ(n, c.params.size());
        for (size_t i = 0; i < n; i++) {
            const ParamWant& w = c.params[i];
            SCOPED_TRACE(w.letter);
            // Slots hold the letter's index plus one, so 'a' is stored as 1 and zero stays free to
            // mark the end.
            EXPECT_EQ(script_param_slots[i], L(w.letter) + 1);
            EXPECT_EQ(desc(L(w.letter)), pad(w.description));
            EXPECT_EQ(conf_script_vars[L(w.letter)], w.value);
            // There are nine menu rows but there can be more parameters. In ten.C the tenth, j,
            // still gets its slot, description and value 10 but has no row, so the index is held
            // at 8 and the row checks are skipped.
            kx_menu_entry* e = SCRIPT_PARAM_ENTRY(i < 9 ? i : 8);
            if (i < 9) {
                EXPECT_FALSE(e->flags & KX_MENU_HIDDEN);
                // The row points straight at the parameter's variable, so the menu and the script
                // share one value.
                EXPECT_EQ(e->priv, &conf_script_vars[L(w.letter)]);
                EXPECT_EQ(e->min, w.min);
                EXPECT_EQ(e->max, w.max);
                EXPECT_EQ(std::string(e->name), pad(w.description));
            }
        }
        // Rows without a parameter must be hidden, or they would still show what an earlier script
        // put there. With two parameters these are rows 2 to 8.
        for (size_t i = n; i < 9; i++) EXPECT_TRUE(SCRIPT_PARAM_ENTRY(i)->flags & KX_MENU_HIDDEN);
    }
}

TEST(ScriptMetadata, DefaultWithoutParamAndStarLinesAreKeptApart) {
    reset_runner();
    fake::add_file("KX/SCRIPTS/TAGS.C", fixture("tags.C"));
    script_scan();
    EXPECT_EQ(conf_script_vars[L('e')], 7) << "@default works without @param";
    EXPECT_EQ(desc(L('e')), "") << "' * @param e' is a comment line";
}

TEST(ScriptMetadata, UnreadableScriptKeepsParametersAndSaysError) {
    reset_runner();
    fake::add_file("KX/SCRIPTS/TEN.C", fixture("ten.C"));
    fake::add_file("KX/SCRIPTS/GONE.C", "// gone");
    script_scan();
    // The scan ended on GONE.C, so the first script is loaded again to fill the arrays with known
    // values.
    script_load_meta(0);
    // Without this value in place first, the later check that it survives would prove nothing.
    ASSERT_EQ(conf_script_vars[L('j')], 10);
    fake::reset();  // still listed, no longer readable
    script_load_meta(1);
    EXPECT_STREQ(script_titles[1], "Error");
    EXPECT_EQ(conf_script_vars[L('j')], 10) << "the arrays keep what they held";
    // The values stay but the rows go: after a failed load no parameter can be edited from the
    // menu.
    for (int i = 0; i < 9; i++) EXPECT_TRUE(SCRIPT_PARAM_ENTRY(i)->flags & KX_MENU_HIDDEN);
}

// -- symbol file ------------------------------------------------------------------------

struct Sym { std::string name; kx_word address; };
// Receives one symbol per call. ctx is the vector given to script_parse_symbols, and the name is
// copied into a string of its own.
void collect(const char* name, kx_word address, void* ctx) {
    ((std::vector<Sym>*)ctx)->push_back({name, address});
}

TEST(ScriptSymbolFile, LinesTable) {
    // Names are cut at 128 characters, and the rest of this one must be skipped so that "next" on
    // the following line is still found.
    const std::string long_name(300, 'n');
    struct Case {
        const char* what;
        std::string text;
        std::vector<Sym> want;
    } cases[] = {
        {"plain and 0x", "ff001000 beep\n0x1234 msleep\n", {{"beep", 0xff001000}, {"msleep", 0x1234}}},
        {"empty lines, CR and CRLF", "\n\r\n10 a\r\r20 b\r\n\n30 c", {{"a", 0x10}, {"b", 0x20}, {"c", 0x30}}},
        {"malformed address is 0", "zz12 bad\n12zz half\n 5 blank_first\n",
         {{"bad", 0}, {"half", 0}}},
        {"long name cut", "10 " + long_name + "\n20 next", {{std::string(128, 'n'), 0x10}, {"next", 0x20}}},
        {"40-digit address cut to 16", std::string(40, '1') + " wide\n", {{"wide", (kx_word)0x1111111111111111ull}}},
        {"no name, no space", "1234\n1234 \nabc\n", {}},
        {"no line end at the end", "abc last", {{"last", 0xabc}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Sym> got;
        // the parser never reads past the given length: the buffer has no NUL
        std::vector<char> buf(c.text.begin(), c.text.end());
        // The return value is the number of symbols reported. Lines without a name are not
        // counted, nor is one that starts with a blank: the malformed case has three lines but
        // yields two symbols.
        int n = script_parse_symbols(buf.data(), (int)buf.size(), collect, &got);
        ASSERT_EQ(got.size(), c.want.size());
        EXPECT_EQ(n, (int)c.want.size());
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i].name, c.want[i].name);
            EXPECT_EQ(got[i].address, c.want[i].address);
        }
    }
}

// -- viewer -------------------------------------------------------------------------------

TEST(ScriptViewer, TwentyLinesOfSixtyCharacters) {
    std::string text;
    for (int i = 1; i <= 25; i++) text += "line " + std::to_string(i) + "\n";
    char out[1000];
    script_viewer_text(out, sizeof out, text.data(), (int)text.size());
    std::string v = out;
    EXPECT_NE(v.find("line 20\n"), std::string::npos);
    EXPECT_EQ(v.find("line 21"), std::string::npos);

    // The line of 100 is cut to 57 characters plus three dots, 60 in all. "exact" with 55 more is
    // 60 long and stays whole, and CRLF comes out as a plain line feed.
    std::string wide = std::string(100, 'w') + "\nshort\r\nexact" + std::string(55, 'x') + "\n";
    script_viewer_text(out, sizeof out, wide.data(), (int)wide.size());
    EXPECT_EQ(std::string(out), std::string(57, 'w') + "...\nshort\nexact" + std::string(55, 'x') + "\n");

    std::string huge;
    // Fifteen cut lines of 60 characters and a line feed make 915, still below the size limit.
    // Five more would make 1220, so then the limit on size applies and not the one on lines.
    for (int i = 0; i < 15; i++) huge += std::string(80, 'h') + "\n";
    script_viewer_text(out, sizeof out, huge.data(), (int)huge.size());
    EXPECT_EQ(strlen(out), 15u * 61u);
    for (int i = 0; i < 5; i++) huge += std::string(80, 'h') + "\n";
    script_viewer_text(out, sizeof out, huge.data(), (int)huge.size());
    EXPECT_EQ(strlen(out), 999u) << "at most 999 characters in all";
    char small[100];
    script_viewer_text(small, sizeof small, huge.data(), (int)huge.size());
    EXPECT_EQ(strlen(small), 99u) << "at most size - 1 characters";
}

TEST(ScriptViewer, TabsExpandAndByteOrderMarkIsSkipped) {
    // Tabs are expanded before the width is measured. Seven tabs fill 56 columns and ten more
    // characters make 66, so the line is cut after 57 and gets its dots. A tab at column 53 adds
    // three blanks to reach 56.
    const struct {
        const char* what;
        std::string text;
        std::string shown;
    } cases[] = {
        {"tab stops every 8 columns", "\tx\n\ty\tz\nab\tc\n",
         "        x\n        y       z\nab      c\n"},
        {"byte-order mark", "\xEF\xBB\xBF// title\n", "// title\n"},
        {"columns count after expansion", "\t\t\t\t\t\t\t" + std::string(10, 'x') + "\n",
         std::string(56, ' ') + "x..." + "\n"},
        {"a tab after 53 columns reaches column 56", std::string(53, 'a') + "\tb\n",
         std::string(53, 'a') + "   b\n"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        char out[1000];
        script_viewer_text(out, sizeof out, c.text.data(), (int)c.text.size());
        EXPECT_EQ(std::string(out), c.shown);
    }
}

}  // namespace
