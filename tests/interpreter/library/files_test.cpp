// File and system builtins over the desktop file layer, on a temporary folder.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "harness.h"

namespace sntest {
namespace {

const char* const kType = "!(sn_type) TypeError: unexpected type";
const char* const kMissing = "!(_sn_list_set) KeyError";
// Expected for a path or command of 256 characters; 255 still pass.
const char* const kTooLong = "!(sn_cstr) TypeError: value too long";

// Gives each test its own new folder, so tests can reuse file names and run side by side. Files
// are written and read here with the C++ library rather than the builtins, so a fault in load
// cannot hide one in save.
class Files : public Library {
  protected:
    std::string dir;

    void SetUp() override {
        // The base class goes first because keep and call need the state it creates.
        Library::SetUp();
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/snlib-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        // The state is torn down before the folder is removed, and the quotes keep the folder's
        // path one word for the shell.
        Library::TearDown();
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    std::string path(const std::string& name) { return dir + "/" + name; }
    static void write(const std::string& p, const std::string& data) {
        std::ofstream f(p, std::ios::binary);
        f << data;
    }
    // A file that cannot be opened also reads as "", so a test that expects an empty file has to
    // check present as well.
    static std::string read(const std::string& p) {
        std::ifstream f(p, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // True for folders and devices too, unlike the exists builtin, which answers 0 for a folder.
    static bool present(const std::string& p) {
        struct stat st;
        return stat(p.c_str(), &st) == 0;
    }
    std::string text(const Outcome& o) { return o.raised ? "!" + o.error : show(o.value); }
    Outcome call1(const char* f, const std::string& p) { return call(f, {keep(p)}); }
    std::string bytes(sn_obj s) { return std::string(s.string.val, (size_t)s.string.len); }
};

TEST_F(Files, LoadAndSaveRoundTripEveryByte) {
    std::string all;
    for (int i = 0; i < 256; i++) all += (char)i;
    // The right side is built before it is appended, so the data is 256 + 5 + 256 = 517 bytes:
    // each byte value twice, with a run of zeros between. A load or save that stopped at a zero
    // byte would lose nearly everything.
    all += std::string(5, '\0') + all;
    std::string src = path("src.bin"), dst = path("dst.bin");
    write(src, all);

    Outcome o = call1("load", src);
    ASSERT_FALSE(o.raised) << o.error;
    ASSERT_EQ(o.value.type, SN_STRING);
    EXPECT_EQ(bytes(o.value), all);
    // This byte is not counted in len; it lets the loaded data be used as C text.
    EXPECT_EQ(o.value.string.val[o.value.string.len], '\0');  // terminated past the end

    Outcome s = call("save", {keep(dst), o.value});
    ASSERT_FALSE(s.raised) << s.error;
    EXPECT_EQ(s.value.type, SN_NONE);
    EXPECT_EQ(read(dst), all);
}

// An empty file loads as an empty string and not as an error, and a file of zero bytes keeps its
// full length.
TEST_F(Files, EmptyAndZeroFiles) {
    write(path("empty"), "");
    write(path("zeros"), std::string(3, '\0'));
    EXPECT_EQ(text(call1("load", path("empty"))), "''");
    EXPECT_EQ(text(call1("load", path("zeros"))), "'\\x00\\x00\\x00'");

    // save(p, '') truncates to an empty file.
    write(path("full"), "content");
    EXPECT_EQ(text(call("save", {keep(path("full")), keep("")})), "None");
    EXPECT_TRUE(present(path("full")));
    EXPECT_EQ(read(path("full")), "");
    EXPECT_EQ(text(call("save", {keep(path("new")), keep("")})), "None");
    EXPECT_TRUE(present(path("new")));
}

TEST_F(Files, SaveWithBadDataLeavesTheFileUntouched) {
    std::string p = path("keep.txt");
    write(p, "original");
    // The last entry parses to no value at all, so save gets only a path and the missing-argument
    // error is expected. In every case the data has to be checked before the file is touched.
    const char* bad[] = {"5", "None", "['x']", ""};
    for (const char* data : bad) {
        std::vector<sn_obj> args{keep(p)};
        for (sn_obj v : parse(data)) args.push_back(v);
        Outcome o = call("save", args);
        EXPECT_EQ(text(o), *data ? kType : kMissing) << data;
        EXPECT_EQ(read(p), "original") << data;
    }
    // Nor is a missing file created.
    Outcome o = call("save", {keep(path("absent")), sn_number(5)});
    EXPECT_EQ(text(o), kType);
    EXPECT_FALSE(present(path("absent")));
}

TEST_F(Files, FailuresNameTheirBuiltin) {
    mkdir(path("sub").c_str(), 0755);
    // A folder is not a file to these builtins: load, save and mtime raise, while exists answers
    // 0. The error names the builtin, and save onto a folder also gives the path.
    struct {
        const char* fnc;
        std::string arg;
        std::string expect;
    } cases[] = {
        {"load", path("missing"), "!(sn_load) IOError: ?"},
        {"load", path("sub"), "!(sn_load) IOError: ?"},
        {"save", path("nofolder/x"), "!(sn_save) IOError: ?"},
        {"save", path("sub"), "!(sn_save) IOError: " + path("sub") + ": cannot replace it, the file is as it was"},
        {"exists", path("missing"), "0"},
        {"exists", path("sub"), "0"},
        {"mtime", path("missing"), "!(sn_mtime) IOError: ?"},
        {"mtime", path("sub"), "!(sn_mtime) IOError: ?"},
    };
    for (auto& c : cases) {
        std::vector<sn_obj> args{keep(c.arg)};
        // save needs its data argument, or the missing argument would be reported before the path
        // is tried.
        if (std::string(c.fnc) == "save") args.push_back(keep("data"));
        EXPECT_EQ(text(call(c.fnc, args)), c.expect) << c.fnc << " " << c.arg;
    }
    EXPECT_FALSE(present(path("nofolder")));

    for (const char* f : {"load", "save", "exists", "mtime", "system"}) {
        EXPECT_EQ(text(call(f, parse("5"))), kType) << f;
        EXPECT_EQ(text(call(f, {})), kMissing) << f;
    }
}

// A zero byte would end the host's text early and name another file: every
// path and command with one is refused before the host sees it.
TEST_F(Files, AZeroByteInAPathIsRefused) {
    write(path("w7"), "kept");
    // Read as C text, this path ends at the zero byte and names w7 itself, so a save that let it
    // through would overwrite the file checked below.
    std::string cut = path("w7") + std::string(1, '\0') + "../x";
    for (const char* f : {"load", "save", "exists", "mtime"}) {
        std::vector<sn_obj> args{keep(cut)};
        if (std::string(f) == "save") args.push_back(keep("data"));
        EXPECT_EQ(text(call(f, args)), std::string("!(sn_") + f + ") ValueError: the path holds a zero byte") << f;
    }
    EXPECT_EQ(read(path("w7")), "kept");
    EXPECT_FALSE(present(path("w7.tmp")));
    // Adding '\0' as a character puts the zero byte into the string; inside one literal it would
    // end the text. Cut at that byte, the command would be just "true" and would succeed.
    EXPECT_EQ(text(call1("system", std::string("true") + '\0' + "; false")),
              "!(sn_system) ValueError: the command holds a zero byte");
}

TEST_F(Files, SaveThatCannotCompleteIsAnError) {
    // Every write to /dev/full fails for want of space; the device stays.
    if (present("/dev/full")) {
        // A large write can fail at once, while a single byte may wait in a buffer and fail only
        // when it is flushed or the file is closed. Both must end in an error.
        for (std::string data : {std::string(100000, 'x'), std::string("x")}) {
            std::string got = text(call("save", {keep("/dev/full"), keep(data)}));
            EXPECT_EQ(got.rfind("!(sn_save) IOError: ", 0), 0u) << got;
            EXPECT_FALSE(present("/dev/full.tmp"));
        }
    }
    // A card that fills up during the write (a file size limit stands in for
    // it): the old file is kept whole and no temporary file is left.
    std::string p = path("m.snc");
    write(p, "original");
    struct rlimit old, low = {4096, 0};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Only the soft limit is lowered. An ordinary process cannot raise its hard limit again, so
    // lowering that too would make the reset below fail.
    low.rlim_max = old.rlim_max;
    // Going over the limit sends SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write fails with an error that save can report.
    void (*was)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
    std::string got = text(call("save", {keep(p), keep(std::string(100000, 'x'))}));
    // The limit and the signal are put back before the checks, so that nothing the test writes
    // later runs into the 4096 bytes.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, was);
    EXPECT_EQ(got, "!(sn_save) IOError: " + p + ": the write did not complete, the file is as it was");
    EXPECT_EQ(read(p), "original");
    EXPECT_FALSE(present(p + ".tmp"));
}

TEST_F(Files, SaveReplacesTheFileWhole) {
    std::string p = path("m.snc");
    // Longer than the new data on purpose: writing over the start alone would leave the old tail
    // behind.
    write(p, "old contents that are longer");
    EXPECT_EQ(text(call("save", {keep(p), keep("new")})), "None");
    EXPECT_EQ(read(p), "new");
    EXPECT_FALSE(present(p + ".tmp"));
}

TEST_F(Files, ExistsOfEmptyFile) {
    write(path("e"), "");
    write(path("f"), "x");
    EXPECT_EQ(text(call1("exists", path("e"))), "1");
    EXPECT_EQ(text(call1("exists", path("f"))), "1");
}

TEST_F(Files, PathsOf255CharactersPass256Fail) {
    // A real file whose whole path is exactly 255 characters.
    std::string p = path("");
    // path("") is the folder with its slash, 18 characters here, so 237 letters fill the path up
    // to 255.
    p += std::string(255 - p.size(), 'p');
    ASSERT_EQ(p.size(), 255u);
    write(p, "data");
    std::string p256 = p + "q";

    EXPECT_EQ(text(call1("exists", p)), "1");
    EXPECT_EQ(text(call1("load", p)), "'data'");
    EXPECT_EQ(text(call("save", {keep(p), keep("new")})), "None");
    EXPECT_EQ(read(p), "new");
    // Times from 1000000000 to 1999999999 start with a 1, which covers the dates up to 2033. An
    // error would start with "!" instead.
    EXPECT_EQ(text(call1("mtime", p)).front(), '1');  // a number of seconds

    // The limit holds for commands as well as paths, and the error is the same whichever builtin
    // is called.
    for (const char* f : {"exists", "load", "mtime", "system"})
        EXPECT_EQ(text(call1(f, p256)), kTooLong) << f;
    EXPECT_EQ(text(call("save", {keep(p256), keep("x")})), kTooLong);
    EXPECT_FALSE(present(p256));
}

TEST_F(Files, MtimeGivesTheModificationTime) {
    std::string a = path("a.py"), b = path("a.snc");
    write(a, "x = 1\n");
    write(b, "compiled");
    // utimes takes the access time first and the modification time second. Fixed times 500 seconds
    // apart keep the test free of the clock and of the file system's time resolution.
    struct timeval older[2] = {{1700000000, 0}, {1700000000, 0}};
    struct timeval newer[2] = {{1700000500, 0}, {1700000500, 0}};
    ASSERT_EQ(utimes(a.c_str(), older), 0);
    ASSERT_EQ(utimes(b.c_str(), newer), 0);
    EXPECT_EQ(text(call1("mtime", a)), "1700000000");
    EXPECT_EQ(text(call1("mtime", b)), "1700000500");

    // What the importer asks: is the source newer than its compiled file?
    Outcome ta = call1("mtime", a);
    Outcome tb = call1("mtime", b);
    // The source is the older one here, so the answer is no.
    EXPECT_LT(ta.value.number.val, tb.value.number.val);

    // A file written just now has about the current time.
    write(path("now"), "");
    Outcome now = call1("mtime", path("now"));
    ASSERT_FALSE(now.raised) << now.error;
    // Five seconds leave room for a slow run and for a small difference between file times and
    // time().
    EXPECT_NEAR(now.value.number.val, (double)time(nullptr), 5.0);
}

TEST_F(Files, SystemReturnsTheHostResult) {
    EXPECT_EQ(text(call("system", {keep("true")})), "0");
    // Only "not 0" is checked, because the way an exit code of 3 shows in the result depends on
    // the host.
    EXPECT_NE(text(call("system", {keep("exit 3")})), "0");
    // The command text goes through unchanged.
    std::string marker = path("ran");
    // The quotes in the command must reach the shell as they are, and the new file proves that the
    // command really ran.
    EXPECT_EQ(text(call("system", {keep("touch '" + marker + "'")})), "0");
    EXPECT_TRUE(present(marker));
}

}  // namespace
}  // namespace sntest
