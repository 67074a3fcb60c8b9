// Card paths: mapping, case-insensitive names, confinement; the file layer's results.
#include <unistd.h>

#include <cstring>

#include "tests/host/fixture.h"
#include "framework/ops/files.h"
#include "framework/ops/memory.h"

extern "C" {
// kx_stream stays an incomplete type here: the tests only pass its pointer back to these functions
// and never look inside.
struct kx_stream;
kx_stream* kx_fopen(const char* path, const char* mode);
size_t kx_fread(void* buf, size_t size, size_t count, kx_stream* f);
size_t kx_fwrite(const void* buf, size_t size, size_t count, kx_stream* f);
int kx_fclose(kx_stream* f);
int kx_system(const char* command);
}

using kxh::card::Resolved;

// Adds to the fixture's empty card a few scripts and modules, a folder beside the card, and links
// that lead both out of the card and back into it. No test in this class boots the host: the root
// that the base SetUp sets is enough for path mapping and the file calls, so a file written
// straight to disk can be looked up at once.
class CardTest : public CardFixture {
protected:
    // The base SetUp has to run first, because it creates the card folder and fills in the path
    // that everything below is built from.
    void SetUp() override {
        CardFixture::SetUp();
        write("KX/MODULES/tcc.mo", "x");
        write("KX/MODULES/5D3_113.sym", "0x1000 foo\n");
        write("KX/SCRIPTS/hello.py", "print(1)\n");
        write("KX/SCRIPTS/empty.c", "");
        fs::create_directories(card + "/KX/SCRIPTS/sub");
        // The folder's path begins with the card's whole path, as in /tmp/kxhost-test-abc and
        // /tmp/kxhost-test-abc-outside. A confinement check that merely compared string prefixes
        // would take it for a part of the card, and the refusal test would catch that.
        outside = card + "-outside";
        fs::create_directories(outside);
        std::ofstream(outside + "/secret") << "secret";
        // Two links leave the card, one to a folder and one to a file, and the third stays inside
        // it. The first two have to be refused, while the third resolves to the file it points at.
        fs::create_directory_symlink(outside, card + "/KX/out_dir");
        fs::create_symlink(outside + "/secret", card + "/KX/out_file");
        fs::create_symlink(card + "/KX/SCRIPTS/hello.py", card + "/KX/in_file");
    }
    // The outside folder is a sibling of the card, so the base TearDown, which deletes the card's
    // tree, would leave it behind.
    void TearDown() override {
        fs::remove_all(outside);
        CardFixture::TearDown();
    }
    // Host path of the folder beside the card. It holds a single file, and the refusal test counts
    // the entries to show that nothing was added.
    std::string outside;
};

TEST_F(CardTest, CameraPathsMapIntoTheCardIgnoringCase) {
    // host_rel is the expected result below the card's root, in the spelling found on disk. A last
    // name that does not exist still resolves, as typed and with exists false, which is what lets
    // new.txt be created later.
    const struct { const char* path; const char* host_rel; bool exists; } cases[] = {
        {"A:/KX/SCRIPTS/hello.py", "KX/SCRIPTS/hello.py", true},
        {"KX/SCRIPTS/hello.py", "KX/SCRIPTS/hello.py", true},
        {"a:/kx/scripts/HELLO.PY", "KX/SCRIPTS/hello.py", true},
        {"KX/modules/5D3_113.sym", "KX/MODULES/5D3_113.sym", true},
        {"KX/MODULES/tcc.mo", "KX/MODULES/tcc.mo", true},
        {"KX/scripts", "KX/SCRIPTS", true},
        {"A:/KX//SCRIPTS/./hello.py", "KX/SCRIPTS/hello.py", true},
        {"A:/KX/SCRIPTS/new.txt", "KX/SCRIPTS/new.txt", false},
        {"A:/KX/in_file", "KX/SCRIPTS/hello.py", true},  // a link inside the card is fine
        {"A:/", "", true},
        // Every way a camera writes the card's root: no drive, a drive without
        // its slash, DOS separators.
        {"/KX/SCRIPTS/hello.py", "KX/SCRIPTS/hello.py", true},
        {"A:KX/SCRIPTS/hello.py", "KX/SCRIPTS/hello.py", true},
        {"A:\\KX\\SCRIPTS\\hello.py", "KX/SCRIPTS/hello.py", true},
        {"\\KX/SCRIPTS\\hello.py", "KX/SCRIPTS/hello.py", true},
        {"KX/SCRIPTS/sub/", "KX/SCRIPTS/sub", true},
    };
    for (auto& c : cases) {
        Resolved r;
        std::string error;
        ASSERT_TRUE(kxh::card::resolve(c.path, &r, &error)) << c.path << ": " << error;
        // The expected path is built on the canonical root because the temporary folder may itself
        // be reached through a link. For "A:/" host_rel is empty, so no slash is added and the
        // result is the root alone.
        std::string want = fs::canonical(card).string() + (*c.host_rel ? "/" : "") + c.host_rel;
        EXPECT_EQ(r.host_path, want) << c.path;
        EXPECT_EQ(r.exists, c.exists) << c.path;
    }
}

TEST_F(CardTest, EveryEscapeIsRefused) {
    // The reason is a fragment looked for in the error text. Any '..' is refused, even where it
    // would stay on the card: "KX/SCRIPTS/.." is just KX. A colon is accepted only after a leading
    // drive letter, so "KX/x:/y" fails too.
    const struct { const char* path; const char* reason; } cases[] = {
        {"../secret", "'..'"},
        {"A:/../secret", "'..'"},
        {"KX/../../secret", "'..'"},
        {"A:/KX/SCRIPTS/../../..", "'..'"},
        {"KX/SCRIPTS/..", "'..'"},
        {"/../etc/passwd", "'..'"},
        {"A:\\..\\secret", "'..'"},
        {"B:/KX/SCRIPTS/hello.py", "no drive B:"},
        {"C:/etc/passwd", "no drive C:"},
        {"KX\\..\\..\\secret", "'..'"},
        {"A:/KX/out_dir/secret", "points outside"},
        {"A:/KX/out_file", "points outside"},
        {"A:/KX/OUT_DIR/secret", "points outside"},
        {"KX/x:/y", "':'"},
        {"", "empty"},
    };
    for (auto& c : cases) {
        Resolved r;
        std::string error;
        EXPECT_FALSE(kxh::card::resolve(c.path, &r, &error)) << c.path;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.path << ": " << error;
        // Every file operation refuses it the same way and says so.
        size_t mark = kxh::console::transcript_size();
        uint32_t size = 0;
        // Failure has a different shape per call: -1 for sizes and removal, 0 for handles, null
        // for streams, and a set lowest bit for a search.
        EXPECT_EQ(GetFileSize(c.path), -1) << c.path;
        EXPECT_EQ(FIO_GetFileSize(c.path, &size), -1) << c.path;
        EXPECT_EQ(FIO_Open(c.path, FIO_O_READ), 0u) << c.path;
        EXPECT_EQ(FIO_CreateFileEx(c.path), 0u) << c.path;
        EXPECT_EQ(kx_fopen(c.path, "wb"), nullptr) << c.path;
        EXPECT_EQ(FIO_RemoveFile(c.path), -1) << c.path;
        fio_dirent d;
        EXPECT_EQ(FIO_FindFirstEx(c.path, &d) & 1, 1u) << c.path;
        char buf[8];
        EXPECT_LT(read_file(c.path, buf, sizeof buf), 0) << c.path;
        // Reading the transcript from the mark keeps a message from an earlier row from satisfying
        // this one.
        EXPECT_NE(kxh::console::transcript(mark).find("refused"), std::string::npos) << c.path;
    }
    // Nothing was written outside, and the secret is unchanged.
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
    // The fixture's read() opens the host path directly, so it follows the very link that the card
    // layer refuses.
    EXPECT_EQ(read("KX/out_dir/secret"), "secret");
}

TEST_F(CardTest, SizesAndReads) {
    // Nine bytes are the eight characters of print(1) and the newline.
    EXPECT_EQ(GetFileSize("A:/KX/SCRIPTS/hello.py"), 9);
    EXPECT_EQ(GetFileSize("A:/KX/SCRIPTS/empty.c"), 0);
    EXPECT_LT(GetFileSize("A:/KX/SCRIPTS/missing.c"), 0);
    EXPECT_LT(GetFileSize("A:/KX/SCRIPTS/sub"), 0);
    // The odd starting value shows that the 9 below was written by the call.
    uint32_t size = 77;
    EXPECT_EQ(FIO_GetFileSize("KX/scripts/hello.py", &size), 0);
    EXPECT_EQ(size, 9u);
    EXPECT_EQ(FIO_GetFileSize("KX/scripts/none.py", &size), -1);
    uint32_t when = 0;
    EXPECT_EQ(FIO_GetFileTime("KX/scripts/hello.py", &when), 0);
    EXPECT_GT(when, 1600000000u);

    char buf[16] = {};
    // The count limits the read to the first five of nine bytes. The buffer starts zeroed, so they
    // compare as a string.
    EXPECT_EQ(read_file("A:/KX/SCRIPTS/hello.py", buf, 5), 5);
    EXPECT_EQ(std::string(buf), "print");
    EXPECT_EQ(read_file("A:/KX/SCRIPTS/hello.py", buf, sizeof buf), 9);
    EXPECT_LT(read_file("A:/KX/SCRIPTS/missing", buf, sizeof buf), 0);

    int n = -1;
    // The length excludes a terminating zero that follows the data, which the string comparison
    // below relies on. The caller owns the buffer and returns it with free_dma_memory.
    char* all = read_entire_file("A:/KX/SCRIPTS/hello.py", &n);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(n, 9);
    EXPECT_STREQ(all, "print(1)\n");
    // The buffer is reachable through its uncached alias.
    EXPECT_EQ(KX_UNCACHED(all), (void*)all);
    free_dma_memory(all);
    // An empty file gives a real buffer holding just the terminator, while a missing file gives
    // null, so callers can tell the two apart.
    char* empty = read_entire_file("A:/KX/SCRIPTS/empty.c", &n);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(empty[0], 0);
    free_dma_memory(empty);
    EXPECT_EQ(read_entire_file("A:/KX/SCRIPTS/missing", &n), nullptr);
}

// A name followed by a separator names a folder: a file under such a name is
// neither found, read, nor written (and the file is left as it was).
TEST_F(CardTest, ATrailingSeparatorNamesAFolder) {
    for (const char* p : {"A:/KX/SCRIPTS/hello.py/", "A:/KX/SCRIPTS/hello.py/.", "KX\\SCRIPTS\\hello.py\\"}) {
        Resolved r;
        std::string error;
        EXPECT_FALSE(kxh::card::resolve(p, &r, &error)) << p;
        EXPECT_NE(error.find("hello.py is not a folder"), std::string::npos) << p << ": " << error;
        EXPECT_EQ(GetFileSize(p), -1) << p;
        EXPECT_EQ(kx_fopen(p, "rb"), nullptr) << p;
        EXPECT_EQ(kx_fopen(p, "wb"), nullptr) << p;
        EXPECT_EQ(FIO_CreateFileEx(p), 0u) << p;
    }
    // The attempts to open for writing and to create must fail before they truncate anything.
    EXPECT_EQ(read("KX/SCRIPTS/hello.py"), "print(1)\n");
    // A new name with a trailing separator is no file either.
    EXPECT_EQ(kx_fopen("A:/KX/SCRIPTS/new.txt/", "wb"), nullptr);
    EXPECT_FALSE(fs::exists(card + "/KX/SCRIPTS/new.txt"));
    // A folder written so is the folder; it has no size and no time.
    EXPECT_EQ(FIO_CreateDirectory("A:/KX/SCRIPTS/sub/"), 0);
    EXPECT_EQ(FIO_CreateDirectory("A:/KX/made/"), 0);
    EXPECT_TRUE(fs::is_directory(card + "/KX/made"));
    uint32_t when = 0;
    EXPECT_EQ(FIO_GetFileTime("A:/KX/SCRIPTS/sub", &when), -1);
    EXPECT_EQ(FIO_GetFileTime("A:/KX/SCRIPTS/sub/", &when), -1);
}

TEST_F(CardTest, HandlesWriteReadAndClose) {
    kx_word h = FIO_CreateFileEx("A:/KX/new.bin");
    ASSERT_NE(h, 0u);
    // The zero bytes inside the data would cut it to one byte if any layer treated it as a string.
    const char data[] = {'a', 0, 'b', 0, 'c'};
    EXPECT_EQ(FIO_WriteFile(h, data, 5), 5);
    EXPECT_EQ(FIO_CloseFile(h), 0);
    EXPECT_EQ(FIO_CloseFile(h), -1);  // closed already
    EXPECT_EQ(FIO_WriteFile(h, data, 5), -1);
    EXPECT_EQ(FIO_ReadFile(12345, (void*)data, 1), -1);

    // Different capitals reach the file created above as new.bin.
    kx_word r = FIO_Open("a:/kx/NEW.BIN", FIO_O_READ);
    ASSERT_NE(r, 0u);
    char back[8] = {};
    // Asking for eight bytes returns the five there are. The position is then at the end, where a
    // read gives 0 and not the -1 of a bad handle.
    EXPECT_EQ(FIO_ReadFile(r, back, 8), 5);
    EXPECT_EQ(memcmp(back, data, 5), 0);
    EXPECT_EQ(FIO_ReadFile(r, back, 8), 0);  // at the end
    FIO_CloseFile(r);
    EXPECT_EQ(FIO_Open("A:/KX/nothing.bin", FIO_O_READ), 0u);
    EXPECT_EQ(FIO_Open("A:/KX/nothing.bin", FIO_O_WRONLY), 0u);  // opens never create

    // Streams: "wb" creates and truncates, bytes come back exactly.
    kx_stream* f = kx_fopen("A:/KX/SCRIPTS/hello.py", "wb");
    ASSERT_NE(f, nullptr);
    // The result counts items, not bytes: one item of five bytes gives 1, while the read below
    // asks for five items of one byte and gets 5.
    EXPECT_EQ(kx_fwrite(data, 5, 1, f), 1u);
    EXPECT_EQ(kx_fclose(f), 0);
    // The file shrinks from nine bytes to five, so the old tail is gone.
    EXPECT_EQ(GetFileSize("A:/KX/SCRIPTS/hello.py"), 5);
    f = kx_fopen("A:/KX/SCRIPTS/hello.py", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(kx_fread(back, 1, 5, f), 5u);
    EXPECT_EQ(memcmp(back, data, 5), 0);
    kx_fclose(f);
    EXPECT_EQ(kx_fopen("A:/KX/SCRIPTS/missing", "rb"), nullptr);
    // An unknown mode has to fail without leaving a file behind, which the last check of this test
    // confirms.
    EXPECT_EQ(kx_fopen("A:/KX/SCRIPTS/x", "q"), nullptr);
    EXPECT_EQ(kx_fopen("A:/KX/SCRIPTS/sub", "rb"), nullptr);
    EXPECT_FALSE(fs::exists(card + "/KX/SCRIPTS/x"));
}

TEST_F(CardTest, FolderSearchInNameOrder) {
    fio_dirent d;
    kx_word h = FIO_FindFirstEx("A:/KX/SCRIPTS/", &d);
    ASSERT_EQ(h & 1, 0u);
    std::vector<std::pair<std::string, bool>> seen;
    // FIO_FindFirstEx has already filled d with the first entry, so each entry is stored before
    // the next is asked for. A plain while loop would lose empty.c.
    do seen.push_back({d.name, (d.attr & FIO_ATTR_DIRECTORY) != 0});
    while (FIO_FindNextEx(h, &d) == 0);
    FIO_CleanupAfterFindNext_maybe(h);
    std::vector<std::pair<std::string, bool>> want = {{"empty.c", false}, {"hello.py", false}, {"sub", true}};
    EXPECT_EQ(seen, want);
    EXPECT_EQ(FIO_FindFirstEx("A:/KX/SCRIPTS/sub", &d) & 1, 1u);      // empty folder
    EXPECT_EQ(FIO_FindFirstEx("A:/KX/NOPE", &d) & 1, 1u);             // missing
    EXPECT_EQ(FIO_FindFirstEx("A:/KX/SCRIPTS/hello.py", &d) & 1, 1u);  // a file
    EXPECT_NE(FIO_FindNextEx(h, &d), 0);                              // ended search
    // Links out of the card are not listed.
    h = FIO_FindFirstEx("A:/KX", &d);
    ASSERT_EQ(h & 1, 0u);
    std::vector<std::string> names;
    do names.push_back(d.name);
    while (FIO_FindNextEx(h, &d) == 0);
    FIO_CleanupAfterFindNext_maybe(h);
    // The order is by byte value, so capitals come first; with case ignored, in_file would lead
    // the list.
    EXPECT_EQ(names, (std::vector<std::string>{"MODULES", "SCRIPTS", "SETTINGS", "in_file"}));
}

TEST_F(CardTest, SystemIsRefusedUnlessAllowed) {
    EXPECT_EQ(kx_system("touch made-by-system"), -1);
    EXPECT_TRUE(logged("refused"));
    EXPECT_FALSE(fs::exists(card + "/made-by-system"));
    // The fixture's SetUp resets the configuration, so this permission does not carry over into
    // the next test.
    kxh::config().allow_system = true;
    // The result is the command's own exit code, 4, and not the raw wait status, which would be 4
    // << 8 = 1024.
    EXPECT_EQ(kx_system("touch made-by-system; exit 4"), 4);
    EXPECT_TRUE(fs::exists(card + "/made-by-system"));  // ran in the card folder
}

TEST_F(CardTest, MissingFoldersAreNotFoundNotRefused) {
    size_t mark = kxh::console::transcript_size();
    EXPECT_EQ(kx_fopen("A:/KX/NOFOLDER/x.txt", "wb"), nullptr);
    EXPECT_EQ(GetFileSize("A:/KX/SCRIPTS/hello.py/x"), -1);
    EXPECT_EQ(FIO_CreateFileEx("A:/NOPE/x"), 0u);
    // The word "refused" is kept for paths that break the card's rules; a missing folder, or a
    // file used as one, fails without it.
    EXPECT_EQ(kxh::console::transcript(mark).find("refused"), std::string::npos);
    EXPECT_EQ(FIO_CreateDirectory("A:/KX/NEW"), 0);
    EXPECT_EQ(FIO_CreateDirectory("A:/KX/new"), 0);  // exists already, in any case
    kx_word h = FIO_CreateFileEx("A:/kx/new/x");
    EXPECT_NE(h, 0u);
    FIO_CloseFile(h);
    // The file lands in the folder as first spelled, NEW, and no second folder named new appears
    // beside it.
    EXPECT_TRUE(fs::exists(card + "/KX/NEW/x"));
    EXPECT_EQ(FIO_RemoveFile("A:/KX/NEW/X"), 0);
    EXPECT_FALSE(fs::exists(card + "/KX/NEW/x"));
    EXPECT_STREQ(get_dcim_dir(), "A:/DCIM/100KXCAM/");
    // Neither SetUp makes a DCIM folder, so the host code has to have created it.
    EXPECT_TRUE(fs::is_directory(card + "/DCIM/100KXCAM"));
    EXPECT_STREQ(module_card_drive, "A:/");
}
