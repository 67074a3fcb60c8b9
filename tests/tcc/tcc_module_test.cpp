// tcc.mo on its own: loaded with dlopen into this test, which plays the few host
// functions the module calls (memory, card reads, console). Checks the points the
// script runner relies on: exactly eight exports, ".C" compiles as C, memory from
// alloc_dma_memory, positioned diagnostics with the caret line, in-memory linking.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace fs = std::filesystem;

namespace {
// Console text from the module, appended by kx_puts and kx_printf. SetUp clears it, so a test sees
// just its own output; a test that compiles several files clears it in between.
std::string g_console;
// Directory that plays the card's root; read_entire_file looks up both "A:/" paths and relative
// ones below it.
fs::path g_card;
// Blocks handed out and not yet freed. Nothing resets it between tests, so a leak check compares
// it with a value taken earlier.
int g_dma_live = 0;
int g_dma_calls = 0;
}  // namespace

extern "C" {
__attribute__((visibility("default"))) void* alloc_dma_memory(size_t size) {
    g_dma_calls++;
    g_dma_live++;
    // A request for 0 bytes still gets a real block, so null keeps meaning failure.
    return malloc(size ? size : 1);
}
__attribute__((visibility("default"))) void free_dma_memory(void* p) {
    if (p) g_dma_live--;
    free(p);
}
__attribute__((visibility("default"))) char* read_entire_file(const char* path, int* size) {
    std::string p = path;
    // "A:/KX/SCRIPTS/RUN.C" becomes "KX/SCRIPTS/RUN.C"; a relative path, such as one built from
    // the -I option, passes unchanged.
    if (p.rfind("A:/", 0) == 0) p = p.substr(3);
    std::ifstream in(g_card / p, std::ios::binary);
    if (!in) return nullptr;
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The extra byte holds a terminating zero that the reported size leaves out. The caller owns
    // the block and must return it through free_dma_memory, or g_dma_live stays too high.
    char* buf = (char*)alloc_dma_memory(data.size() + 1);
    memcpy(buf, data.data(), data.size());
    buf[data.size()] = 0;
    if (size) *size = (int)data.size();
    return buf;
}
__attribute__((visibility("default"))) int kx_puts(const char* s) {
    g_console += s;
    g_console += '\n';
    return 0;
}
__attribute__((visibility("default"))) int kx_printf(const char* fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    g_console += buf;
    return 0;
}
// A call to exit from the module ends the whole test process, so it cannot pass unnoticed.
__attribute__((visibility("default"))) void kx_exit(int) { abort(); }
__attribute__((visibility("default"))) int kx_fclose(void*) { return 0; }
__attribute__((visibility("default"))) size_t kx_fwrite(const void*, size_t, size_t, void*) { return 0; }
}

namespace {

// The module's entry points. The function pointers have no initial value and may be called only
// after load() has returned true.
struct Tcc {
    void* mod = nullptr;
    void* (*tcc_new)();
    void (*tcc_delete)(void*);
    int (*tcc_set_options)(void*, const char*);
    int (*tcc_set_output_type)(void*, int);
    int (*tcc_add_file)(void*, const char*);
    int (*tcc_add_symbol)(void*, const char*, const void*);
    int (*tcc_relocate)(void*, void*);
    void* (*tcc_get_symbol)(void*, const char*);

    bool load() {
        // RTLD_NOW resolves the functions the module needs from this process during the load, so a
        // missing one fails here and not in the middle of a test. RTLD_LOCAL keeps the module's
        // own names from being used to resolve others.
        mod = dlopen(KX_TCC_MODULE, RTLD_NOW | RTLD_LOCAL);
        if (!mod) return false;
// One name serves as the member, the type to cast to and the string to look up, so a member must
// be spelled exactly like its export.
#define GET(n) n = (decltype(n))dlsym(mod, #n)
        GET(tcc_new); GET(tcc_delete); GET(tcc_set_options); GET(tcc_set_output_type);
        GET(tcc_add_file); GET(tcc_add_symbol); GET(tcc_relocate); GET(tcc_get_symbol);
#undef GET
        return tcc_new && tcc_delete && tcc_set_options && tcc_set_output_type && tcc_add_file &&
               tcc_add_symbol && tcc_relocate && tcc_get_symbol;
    }
};

class TccModule : public ::testing::Test {
protected:
    static Tcc tcc;
    static void SetUpTestSuite() {
        // The process id keeps test processes running at the same time out of each other's files.
        g_card = fs::temp_directory_path() / ("kx-tcc-test-" + std::to_string(getpid()));
        fs::create_directories(g_card / "KX/SCRIPTS");
        // On a case-sensitive file system this is a second directory: sources go to SCRIPTS, while
        // the include path names scripts.
        fs::create_directories(g_card / "KX/scripts");
        ASSERT_TRUE(tcc.load()) << dlerror();
    }
    static void TearDownTestSuite() { fs::remove_all(g_card); }
    void SetUp() override { g_console.clear(); }
    void write(const std::string& path, const std::string& text) {
        std::ofstream(g_card / path, std::ios::binary) << text;
    }
    // Compiles a card file the way the runner does; the state, or null with the
    // console holding the diagnostics.
    void* compile(const std::string& path) {
        // The caller owns the returned state and must pass it to tcc_delete; on failure it is
        // deleted here. Options are set before the file is added because adding it compiles it at
        // once.
        void* s = tcc.tcc_new();
        EXPECT_NE(s, nullptr);
        tcc.tcc_set_options(s, "-nostdlib");
        tcc.tcc_set_options(s, "-Wall");
        tcc.tcc_set_options(s, "-IKX/scripts");
        tcc.tcc_set_output_type(s, 0);
        if (tcc.tcc_add_file(s, path.c_str()) < 0) {
            tcc.tcc_delete(s);
            return nullptr;
        }
        return s;
    }
};
Tcc TccModule::tcc;

TEST_F(TccModule, ExportsExactlyTheEightFunctions) {
    // The third column of nm is the symbol name, and sorting fixes the order, so one extra or
    // missing export changes the compared text.
    std::string cmd = "nm -D --defined-only " KX_TCC_MODULE " | awk '{print $3}' | sort";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[4096];
    size_t n = fread(buf, 1, sizeof buf - 1, p);
    buf[n] = 0;
    pclose(p);
    EXPECT_STREQ(buf,
                 "tcc_add_file\ntcc_add_symbol\ntcc_delete\ntcc_get_symbol\ntcc_new\n"
                 "tcc_relocate\ntcc_set_options\ntcc_set_output_type\n");
}

int host_twice(int x) { return 2 * x; }

TEST_F(TccModule, UpperCaseCFileCompilesLinksAndRunsWithSymbols) {
    write("KX/scripts/kx.h", "int twice(int);\nextern int a;\n");
    write("KX/SCRIPTS/RUN.C",
          "#include <kx.h>\nint main(void) { return twice(a) + 1; }\n");
    // Taken before the state exists, so the later comparison covers everything between tcc_new and
    // tcc_delete.
    int dma_before = g_dma_live;
    void* s = compile("A:/KX/SCRIPTS/RUN.C");
    ASSERT_NE(s, nullptr) << g_console;
    static int a = 20;
    tcc.tcc_add_symbol(s, "twice", (const void*)host_twice);
    tcc.tcc_add_symbol(s, "a", &a);
    // With a null address the call only returns the size needed; the second call places the linked
    // code in the caller's block.
    int size = tcc.tcc_relocate(s, nullptr);
    ASSERT_GT(size, 0) << g_console;
    void* image = malloc(size);
    ASSERT_GE(tcc.tcc_relocate(s, image), 0) << g_console;
    auto fn = (int (*)())tcc.tcc_get_symbol(s, "main");
    ASSERT_NE(fn, nullptr);
    // Deleted before the first call of fn, which shows that the linked code depends on image alone
    // and not on the compiler state.
    tcc.tcc_delete(s);
    EXPECT_GT(g_dma_calls, 0);
    EXPECT_EQ(g_dma_live, dma_before) << "the compiler state is freed to free_dma_memory";
    // twice(20) + 1 is 41; after a changes to 1, the same code gives 2 * 1 + 1 = 3.
    EXPECT_EQ(fn(), 41);
    a = 1;
    EXPECT_EQ(fn(), 3) << "the symbol is bound to the variable's address";
    free(image);
}

TEST_F(TccModule, PositionedDiagnosticHasSourceLineAndCaret) {
    struct Case {
        const char* source;
        const char* expected;
    } cases[] = {
        // the caret stands after the token the compiler has just read
        {"int main(void) {\n  return 1 2;\n}\n",
         "\n  return 1 2;\n            ^\nA:/KX/SCRIPTS/BAD.C:2: error: ';' expected"},
        {"int main(void) {\n\treturn x;\n}\n",
         "\n\treturn x;\n\t         ^\nA:/KX/SCRIPTS/BAD.C:2: error: 'x' undeclared"},
        {"int main(void) {\n  return 0;\n", "\n\n^\nA:/KX/SCRIPTS/BAD.C:3: error: "},
    };
    // In the first case "  return 1 2" is 12 characters long, so 12 spaces precede the caret. In
    // the second the tab is repeated in the caret line, which keeps the two lines aligned at any
    // tab width.
    for (const Case& c : cases) {
        g_console.clear();
        write("KX/SCRIPTS/BAD.C", c.source);
        EXPECT_EQ(compile("A:/KX/SCRIPTS/BAD.C"), nullptr);
        // rfind from position 0 can match only at the start, so this is a prefix test and the text
        // after the expected part is free.
        EXPECT_EQ(g_console.rfind(c.expected, 0), 0u) << "got: [" << g_console << "]";
    }
}

TEST_F(TccModule, LongLinesStayWithinTheDiagnosticBuffer) {
    // The name alone is longer than the 256 characters allowed below, so the source line has to be
    // shortened, yet the caret must survive.
    std::string line(400, 'y');
    write("KX/SCRIPTS/LONG.C", "int main(void) { int " + line + " = ; }\n");
    EXPECT_EQ(compile("A:/KX/SCRIPTS/LONG.C"), nullptr);
    ASSERT_FALSE(g_console.empty());
    EXPECT_LE(g_console.size(), 256u);
    EXPECT_NE(g_console.find('^'), std::string::npos);
}

TEST_F(TccModule, WarningsAreMarkedAndMissingFilesReported) {
    // An integer assigned to a pointer gives a warning but not a failure, so compile returns a
    // state that this test has to delete.
    write("KX/SCRIPTS/WARN.C", "int main(void) { int *p = 5; return 0; }\n");
    void* s = compile("A:/KX/SCRIPTS/WARN.C");
    ASSERT_NE(s, nullptr) << g_console;
    EXPECT_NE(g_console.find("warning: "), std::string::npos) << g_console;
    tcc.tcc_delete(s);

    g_console.clear();
    EXPECT_EQ(compile("A:/KX/SCRIPTS/NONE.C"), nullptr);
    EXPECT_NE(g_console.find("error: file 'A:/KX/SCRIPTS/NONE.C' not found"), std::string::npos)
        << g_console;
}

TEST_F(TccModule, UnknownSymbolFailsAtLinkInsteadOfReachingTheProcess) {
    // "getpid" exists in this process; a script sees only what the runner adds.
    write("KX/SCRIPTS/SYS.C", "int getpid(void);\nint main(void) { return getpid(); }\n");
    // The declaration is enough to compile; the name is looked up only when linking, so the
    // failure belongs to tcc_relocate.
    void* s = compile("A:/KX/SCRIPTS/SYS.C");
    ASSERT_NE(s, nullptr) << g_console;
    EXPECT_LE(tcc.tcc_relocate(s, nullptr), 0);
    EXPECT_NE(g_console.find("undefined symbol 'getpid'"), std::string::npos) << g_console;
    tcc.tcc_delete(s);
}

}  // namespace
