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
#include <thread>

#include "host/raw/rawvideo.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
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

        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
            dup2(fd, 2);
            signal(SIGINT, SIG_DFL);  // not ignored, whoever runs the tests
            std::string c = card.string(), s = (root / "stop.scn").string();
            execl(KXHOST, KXHOST, "--card", c.c_str(), "--scenario", s.c_str(), "--time-scale", "20",
                  "--raw-size", "64x64", (char*)nullptr);
            _exit(127);
        }
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (slurp(log).find("ready for the signal") == std::string::npos &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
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
        kxh::raw::Video v;
        std::string e;
        ASSERT_TRUE(kxh::raw::read_video(rec.string(), &v, &e)) << e;
        EXPECT_TRUE(v.warning.empty()) << v.warning;
        EXPECT_GT(v.frames.size(), 0u);
        EXPECT_EQ(v.header_count, v.frames.size());
        EXPECT_EQ(fs::file_size(rec), kxh::raw::video_header_bytes +
                                          v.frames.size() * (kxh::raw::frame_record_bytes + v.geometry.frame_size()));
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
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        signal(SIGINT, SIG_DFL);
        std::string c = card.string();
        execl(KXHOST, KXHOST, "--card", c.c_str(), "--headless", "--duration", "300", (char*)nullptr);
        _exit(127);
    }
    auto wait_for = [&](const char* text) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (slurp(log).find(text) == std::string::npos && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return slurp(log).find(text) != std::string::npos;
    };
    EXPECT_TRUE(wait_for("waiting for script...")) << slurp(log);
    kill(pid, SIGINT);
    EXPECT_TRUE(wait_for("kxhost: already shutting down")) << slurp(log);
    kill(pid, SIGINT);
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGINT) << slurp(log);
    fs::remove_all(root);
}

}  // namespace
