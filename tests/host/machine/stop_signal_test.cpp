// Ctrl-C and SIGTERM end kxhost the way Ctrl+Q does: settings changed during the
// run are written back and an open recording is closed at a whole frame.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shared/raw/rawvideo.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// kxhost with these arguments, its output in log, SIGINT not ignored whoever runs the tests.
pid_t start_kxhost(const fs::path& log, std::vector<std::string> args) {
    args.insert(args.begin(), KXHOST);
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        signal(SIGINT, SIG_DFL);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(KXHOST, argv.data());
        _exit(127);
    }
    return pid;
}

// True once the log holds the text (a minute at most).
bool wait_for(const fs::path& log, const char* text) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (slurp(log).find(text) == std::string::npos && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return slurp(log).find(text) != std::string::npos;
}

const char* kScenario =
    "menu open Movie\n"
    "menu goto \"Bolt trigger\"\n"
    // Three changes of the saved setting: on -> off -> on -> off.
    "menu set\nwait 100ms\nmenu set\nwait 100ms\nmenu set\nwait 100ms\n"
    "menu close\n"
    "framevault start\n"
    "wait 1s\n"
    "echo \"ready for the signal\"\n"
    "wait 3600s\n"
    "echo \"not reached\"\n";

TEST(StopSignals, EndTheRunInOrder) {
    const struct { int sig; const char* name; } cases[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        fs::path root = fs::temp_directory_path() / ("kxhost_stop_" + std::to_string(getpid()) + "_" + k.name);
        fs::remove_all(root);
        fs::path card = root / "card";
        fs::create_directories(card / "KX" / "MODULES");
        fs::create_directories(card / "KX" / "SETTINGS");
        fs::copy_file(SKYFLASH_MO, card / "KX" / "MODULES" / "skyflash.mo");
        std::ofstream(card / "KX" / "SETTINGS" / "skyflash.cfg") << "skyflash_enabled = 1\n";
        std::ofstream(root / "stop.scn") << kScenario;
        fs::path log = root / "host.log";

        pid_t pid = start_kxhost(log, {"--card", card.string(), "--scenario", (root / "stop.scn").string(),
                                       "--time-scale", "20", "--raw-size", "64x64"});
        ASSERT_GE(pid, 0);
        wait_for(log, "ready for the signal");
        kill(pid, k.sig);
        int st = 0;
        waitpid(pid, &st, 0);
        std::string out = slurp(log);
        ASSERT_TRUE(WIFEXITED(st)) << out;
        EXPECT_EQ(WEXITSTATUS(st), 128 + k.sig) << out;
        EXPECT_NE(out.find(std::string("shutting down (") + k.name + ")"), std::string::npos) << out;
        EXPECT_EQ(out.find("not reached"), std::string::npos) << out;

        EXPECT_NE(slurp(card / "KX" / "SETTINGS" / "skyflash.cfg").find("skyflash_enabled = 0"), std::string::npos);

        fs::path rec = card / "DCIM" / "100KXCAM" / "RAW00001.KXR";
        kx::raw::Video v;
        std::string e;
        ASSERT_TRUE(kx::raw::read_video(rec.string(), &v, &e)) << e;
        EXPECT_TRUE(v.warning.empty()) << v.warning;
        EXPECT_GT(v.frames.size(), 0u);
        EXPECT_EQ(v.header_count, v.frames.size());
        EXPECT_EQ(fs::file_size(rec), kx::raw::video_header_bytes +
                                          v.frames.size() * (kx::raw::frame_record_bytes + v.geometry.frame_size()));
        fs::remove_all(root);
    }
}

// A shutdown begun because the run's time ended can wait on a module that does not
// let go (a script that never ends): the first Ctrl-C says so, the second ends kxhost.
TEST(StopSignals, DuringAStuckShutdownTheFirstSaysSoTheSecondEnds) {
    fs::path root = fs::temp_directory_path() / ("kxhost_stuck_" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::path card = root / "card";
    fs::create_directories(card / "KX" / "MODULES");
    fs::create_directories(card / "KX" / "SCRIPTS");
    fs::copy_file(SNAKELET_MO, card / "KX" / "MODULES" / "snakelet.mo");
    std::ofstream(card / "KX" / "SCRIPTS" / "hello.py") << "while 1:\n    pass\n";
    fs::path log = root / "host.log";
    pid_t pid = start_kxhost(log, {"--card", card.string(), "--headless", "--duration", "300"});
    ASSERT_GE(pid, 0);
    EXPECT_TRUE(wait_for(log, "waiting for script...")) << slurp(log);
    kill(pid, SIGINT);
    EXPECT_TRUE(wait_for(log, "kxhost: already shutting down")) << slurp(log);
    kill(pid, SIGINT);
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGINT) << slurp(log);
    fs::remove_all(root);
}

}  // namespace
