// Module loading: records, callbacks and handlers, broken modules, settings.
#include <dlfcn.h>

#include <thread>

#include "tests/host/fixture.h"
#include "framework/ops/camera.h"
#include "framework/ops/modules.h"
#include "host/events/events.h"
#include "host/loader/loader.h"
#include "host/tasks/tasks.h"

using namespace kxh;

namespace {
// Names in the order the loader keeps them, which the tests compare with the expected load order.
std::vector<std::string> loaded_names() {
    std::vector<std::string> v;
    for (auto& m : loader::modules()) v.push_back(m.name);
    return v;
}
// Offset of the first match, or npos if there is none. As npos is the largest size_t, check for it
// before comparing two offsets.
size_t pos(const std::string& s) { return console::transcript().find(s); }
}  // namespace

// The tests fill the card's module folder, boot where they need the whole host, and judge the
// outcome by the loader's records and the transcript. Modules and settings files have to be in
// place before boot(), and shutdown() is what writes settings back, so a test reads a saved file
// only after it.
class LoaderTest : public CardFixture {};

TEST_F(LoaderTest, ProbeLoadsAndEveryCallbackAndHandlerFires) {
    add_module("probe.mo");
    add_module("bare.mo");
    boot();
    // probe was copied first, yet bare loads first: the order follows the names and not the order
    // of copying.
    ASSERT_EQ(loaded_names(), (std::vector<std::string>{"bare", "probe"}));
    const loader::Module* p = loader::find("probe");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->description, "Probe of every record kind");
    EXPECT_EQ(p->strings, 2);
    EXPECT_EQ(p->params, 1);
    EXPECT_EQ(p->cbrs, 3);
    EXPECT_EQ(p->prophandlers, 2);
    EXPECT_EQ(p->configs, 2);
    const loader::Module* b = loader::find("bare");
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->has_strings);
    EXPECT_EQ(b->params + b->cbrs + b->prophandlers + b->configs, 0);
    EXPECT_TRUE(logged("bare: init"));
    EXPECT_TRUE(logged("module probe (\"Probe of every record kind\"): 2 strings, 1 param, 3 callbacks, "
                       "2 property handlers, 2 settings"));
    EXPECT_TRUE(logged("module bare: 0 strings (no list), 0 params, 0 callbacks, 0 property handlers"));
    EXPECT_TRUE(logged("probe: init level=7 mode=-3"));  // defaults without a cfg file
    EXPECT_EQ(kx_started, 1);

    // A span of 1100 covers one run of the once-a-second callback and ends before the next, hence
    // "seconds 1" without "seconds 2".
    events::run_for(1100);
    EXPECT_TRUE(logged("probe: vsync"));
    EXPECT_TRUE(logged("probe: shoot"));
    EXPECT_TRUE(logged("probe: seconds 1"));
    EXPECT_FALSE(logged("probe: seconds 2"));
    // The handler's line is expected straight after the property changes, with no run_for between
    // them. The button presses below work the same way, each one toggling the recording state.
    events::set_prop_int(KX_PROP_ISO, 1600);
    EXPECT_TRUE(logged("probe: ISO 1600"));
    events::press(events::Button::Record);
    EXPECT_TRUE(logged("probe: rec 1"));
    events::press(events::Button::Record);
    EXPECT_TRUE(logged("probe: rec 0"));

    // exit() in a task ends only that task; the other one goes on.
    events::run_for(1000);
    // Polls for at most 200 more steps of 10 and stops as soon as the line appears, so a slow
    // machine gets extra time without slowing the usual case.
    for (int i = 0; i < 200 && !logged("probe: second task alive"); i++) events::run_for(10);
    EXPECT_TRUE(logged("probe: task woke"));
    EXPECT_FALSE(logged("probe: after exit"));
    EXPECT_TRUE(logged("probe: second task alive"));
    // By now both tasks have to be finished, the one that called exit() included.
    EXPECT_EQ(tasks::count_running(), 0);

    machine::shutdown();
    // deinit in reverse load order
    ASSERT_NE(pos("probe: deinit"), std::string::npos);
    // Without this check a missing "bare: deinit" would give npos, and the comparison below would
    // pass for the wrong reason.
    ASSERT_NE(pos("bare: deinit"), std::string::npos);
    EXPECT_LT(pos("probe: deinit"), pos("bare: deinit"));
}

TEST_F(LoaderTest, BrokenModulesAreReportedAndSkipped) {
    add_module("probe.mo");
    add_module("bare.mo");
    add_module("noinfo.mo");
    add_module("badtag.mo");
    add_module("misnamed.mo");
    add_module("unresolved.mo");
    add_module("quitter.mo");
    add_module("notexported.mo");
    write("KX/MODULES/garbage.mo", "this is not a module at all");
    write("KX/MODULES/empty.mo", "");
    write("KX/MODULES/tcc.mo", "not looked at");
    write("KX/MODULES/readme.txt", "not a module");
    fs::copy_file(std::string(KX_TEST_MODULE_DIR) + "/bare.mo", card + "/KX/MODULES/twin.mo");
    boot();
    // quitter loads: its init ended early, its callback runs (and ends early) each second.
    EXPECT_EQ(loaded_names(), (std::vector<std::string>{"bare", "probe", "quitter"}));
    events::run_for(2000);
    EXPECT_TRUE(logged("quitter: a callback called exit()"));
    EXPECT_TRUE(logged("probe: seconds 2"));
    const char* reports[] = {
        "module badtag.mo skipped: module tag is 0x0000035b, not 0x0000035a",
        "module empty.mo skipped: not an ELF file",
        "module garbage.mo skipped: not an ELF file",
        "module misnamed.mo skipped: module name \"othername\" differs from the record's symbol suffix \"misnamed\"",
        "module noinfo.mo skipped: no module information record",
        "module twin.mo skipped: a module named bare is loaded already",
        "module unresolved.mo skipped: unresolved symbol kx_no_such_host_function",
        // the checker's words: what the camera does not export is refused
        "module notexported.mo skipped: undefined symbol ", "is not exported by the host",
        "3 modules loaded",
    };
    for (auto r : reports) EXPECT_TRUE(logged(r)) << r;
    EXPECT_FALSE(logged("tcc.mo"));
    EXPECT_FALSE(logged("readme"));
    EXPECT_FALSE(logged("broken: init ran"));
    EXPECT_TRUE(logged("module quitter: init called exit()"));
    EXPECT_FALSE(logged("quitter: still here"));
    EXPECT_TRUE(logged("probe: init"));
}

TEST_F(LoaderTest, SettingsRoundTripThroughTheCfgFile) {
    add_module("probe.mo");
    boot();
    EXPECT_TRUE(logged("probe: init level=7 mode=-3"));
    const loader::Module* p = loader::find("probe");
    ASSERT_NE(p, nullptr);
    // This is the address of the module's own variable, so writing through it changes the live
    // setting. Both it and p belong to the loaded module and are not used after the shutdown.
    int* level = (int*)dlsym(p->handle, "probe_level");
    ASSERT_NE(level, nullptr);
    *level = 42;
    machine::shutdown();
    std::string cfg = read("KX/SETTINGS/probe.cfg");
    EXPECT_NE(cfg.find("probe_level = 42\n"), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("probe_mode = -3\n"), std::string::npos) << cfg;

    // Boots again in the same process. The first boot logged level=7, so a line with level=42 can
    // only come from the saved file.
    boot();
    EXPECT_TRUE(logged("probe: init level=42 mode=-3"));
}

TEST_F(LoaderTest, MalformedCfgLinesAreReportedAndSkipped) {
    add_module("probe.mo");
    // The file name is in capitals while the module is called probe. It is found all the same, and
    // the shutdown saves to this file.
    write("KX/SETTINGS/PROBE.CFG",
          "# saved\n"
          "probe_level = abc\n"
          "just words\n"
          "probe_mode = 0x10\n"
          "other_thing = 9\n"
          "= 3\n");
    boot();
    // The bad line leaves probe_level at its default of 7, while 0x10 is accepted as hexadecimal
    // 16.
    EXPECT_TRUE(logged("probe: init level=7 mode=16"));
    EXPECT_TRUE(logged("line 2: value of probe_level is not a 32-bit integer: 'abc'; skipped"));
    EXPECT_TRUE(logged("line 3: expected 'name = value'; skipped"));
    EXPECT_TRUE(logged("line 6: bad setting name ''; skipped"));
    EXPECT_TRUE(logged("other_thing is not a setting of probe; kept in the file"));
    machine::shutdown();
    // Saving rewrites the file from the current values, so the malformed text disappears, while a
    // setting the module does not know is carried over unchanged.
    std::string cfg = read("KX/SETTINGS/PROBE.CFG");
    EXPECT_NE(cfg.find("probe_level = 7\n"), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("probe_mode = 16\n"), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("other_thing = 9\n"), std::string::npos) << cfg;
    EXPECT_EQ(cfg.find("abc"), std::string::npos) << cfg;
}

TEST(CfgFormat, ParseTable) {
    // Values may go up to 4294967295, the largest unsigned 32-bit number, and one more is a
    // problem. A repeated name keeps its last value but still counts as a problem. Carriage
    // returns, blank lines and a missing final newline are accepted.
    const struct { const char* text; std::vector<loader::Setting> settings; size_t problems; } cases[] = {
        {"", {}, 0},
        {"a = 1\n", {{"a", 1}}, 0},
        {"  a=1  \r\n# c\n\nb = -2", {{"a", 1}, {"b", -2}}, 0},
        {"a = 0xff\n", {{"a", 255}}, 0},
        {"a = 4294967295\n", {{"a", 4294967295ll}}, 0},
        {"a = 4294967296\n", {}, 1},
        {"a = 1\na = 2\n", {{"a", 2}}, 1},
        {"a b = 1\n", {}, 1},
        {"a = 1 2\n", {}, 1},
        {"a =\n", {}, 1},
    };
    for (auto& c : cases) {
        auto f = loader::parse_cfg(c.text);
        // The sizes have to match before the loop below indexes both lists.
        ASSERT_EQ(f.settings.size(), c.settings.size()) << c.text;
        for (size_t i = 0; i < c.settings.size(); i++) {
            EXPECT_EQ(f.settings[i].name, c.settings[i].name) << c.text;
            EXPECT_EQ(f.settings[i].value, c.settings[i].value) << c.text;
        }
        EXPECT_EQ(f.problems.size(), c.problems) << c.text;
    }
    // What format_cfg writes has to parse back with no problems, negative values included.
    auto back = loader::parse_cfg(loader::format_cfg("m", {{"m_a", -5}, {"m_b", 7}}));
    ASSERT_EQ(back.settings.size(), 2u);
    EXPECT_TRUE(back.problems.empty());
    EXPECT_EQ(back.settings[0].value, -5);
}

TEST_F(LoaderTest, EveryExportedNameResolvesInTheHost) {
    std::vector<std::string> missing;
    // RTLD_DEFAULT searches the running program itself and the libraries loaded with it. Missing
    // names are gathered first so that one failure lists them all.
    for (auto& n : loader::export_names())
        if (!dlsym(RTLD_DEFAULT, n.c_str())) missing.push_back(n);
    EXPECT_TRUE(missing.empty()) << "not defined by the host: " << loader::join(missing);
}

TEST_F(LoaderTest, ModuleLoadExecUnload) {
    add_module("probe.mo");
    void* h = module_load("A:/KX/MODULES/probe.mo");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(module_exec(h, "probe_deinit", 0), 0);
    EXPECT_TRUE(logged("probe: deinit"));
    // The number before the arguments is their count. 321 is 1 + 2*10 + 3*100 and not the plain
    // sum 6, so arguments passed in the wrong order would show.
    EXPECT_EQ(module_exec(h, "probe_sum", 3, kx_word(1), kx_word(2), kx_word(3)), 321);
    // A pointer result comes back whole.
    void* same = dlopen((card + "/KX/MODULES/probe.mo").c_str(), RTLD_NOW | RTLD_NOLOAD);
    // RTLD_NOLOAD gives a handle only if the object is already loaded, so the address compared
    // below comes from the same copy. The handle holds a reference of its own, which dlclose gives
    // back before the unload.
    ASSERT_NE(same, nullptr);
    EXPECT_EQ((void*)module_exec(h, "probe_address", 0), dlsym(same, "probe_param"));
    dlclose(same);
    EXPECT_EQ(module_exec(h, "no_such_function", 0), -1);
    EXPECT_EQ(module_exec(nullptr, "probe_sum", 0), -1);
    // No arguments follow the count here, so the refusal has to come from the count itself.
    EXPECT_EQ(module_exec(h, "probe_sum", 9), -1);
    EXPECT_EQ(module_unload(h), 0);
    EXPECT_EQ(module_load("A:/KX/MODULES/none.mo"), nullptr);
    EXPECT_EQ(module_load("../probe.mo"), nullptr);
}

TEST_F(LoaderTest, AnUnloadDuringACallLeavesTheCodeUntilItReturns) {
    add_module("probe.mo");
    void* h = module_load("A:/KX/MODULES/probe.mo");
    ASSERT_NE(h, nullptr);
    // The thread receives the addresses of both flags: started reports that the call is inside the
    // module, and go lets it return. They live in this scope, so the thread is joined before the
    // test ends.
    volatile int started = 0, go = 0;
    kx_sword result = 0;
    std::thread call([&] { result = module_exec(h, "probe_parked", 2, kx_word(&started), kx_word(&go)); });
    while (!started) std::this_thread::yield();
    // The unload must return while the call is still parked. If it waited for the call, the test
    // would hang, because go is set only afterwards.
    EXPECT_EQ(module_unload(h), 0);
    EXPECT_EQ(module_exec(h, "probe_sum", 0), -1);  // no call starts once unloaded
    go = 1;
    call.join();
    // The result is written by the other thread and is read only after the join.
    EXPECT_EQ(result, 5);

    // A function that unloads its own object returns normally.
    void* self = module_load("A:/KX/MODULES/probe.mo");
    ASSERT_NE(self, nullptr);
    // The function receives its own handle and unloads it during the call. Getting 7 back shows
    // that its code was still there to return from.
    EXPECT_EQ(module_exec(self, "probe_unload_self", 1, kx_word(self)), 7);
}
