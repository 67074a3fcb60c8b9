// Tasks and the simulated clock.
#include <atomic>
#include <chrono>
#include <thread>

#include "tests/host/fixture.h"
#include "framework/ops/tasks.h"
#include "host/events/events.h"
#include "host/tasks/tasks.h"

using namespace kxh;

namespace {
std::atomic<uint64_t> woke_at{0};
std::atomic<int> task_id{-1};
void sleeper(void*) {
    task_id = int(get_current_task() & 0xFF);
    msleep(500);
    woke_at = clock::now_ms();
}
// Wakes at 500 ms and works a little (real time) before showing its result.
void slow_waker(void*) {
    msleep(500);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    woke_at = clock::now_ms();
}
void forever(void*) {
    for (;;) msleep(10);
}
}  // namespace

class TasksTest : public CardFixture {};

TEST_F(TasksTest, SleepFollowsTheSimulatedClock) {
    boot();
    woke_at = 0;
    task_create("sleeper", 30, 4096, sleeper, nullptr);
    events::run_for(400);
    EXPECT_EQ(woke_at.load(), 0u);
    EXPECT_GT(task_id.load(), 0);
    EXPECT_STREQ(get_task_name_from_id(task_id), "sleeper");
    for (int i = 0; i < 100 && !woke_at; i++) events::run_for(20);
    EXPECT_GE(woke_at.load(), 500u);
    EXPECT_EQ(get_current_task(), 0u);  // the host itself
    // An ended task has no name any more: a plug-in learns its task is gone.
    for (int i = 0; i < 100 && tasks::count_running() > 0; i++) events::run_for(20);
    EXPECT_STREQ(get_task_name_from_id(task_id), "");
}

// What a task does when the last step of a wait wakes it is done when the wait
// returns: the next scenario command sees it.
TEST_F(TasksTest, AWaitReturnsAfterTheTasksItsLastStepWoke) {
    boot();
    woke_at = 0;
    task_create("slow_waker", 30, 4096, slow_waker, nullptr);
    events::run_for(499);
    EXPECT_EQ(woke_at.load(), 0u);
    events::run_for(1);
    EXPECT_EQ(woke_at.load(), 500u);
}

TEST_F(TasksTest, ShutdownEndsSleepingTasks) {
    boot();
    task_create("forever", 30, 4096, forever, nullptr);
    events::run_for(100);
    EXPECT_EQ(tasks::count_running(), 1);
    machine::shutdown();
    EXPECT_EQ(tasks::count_running(), 0);
    EXPECT_FALSE(logged("still running"));
}

TEST_F(TasksTest, FramesAndSecondsKeepTheirRate) {
    boot();
    events::run_for(1000);
    EXPECT_EQ(events::frame_count(), 31u);  // frames at 0, 33.3, ... 1000 ms
    events::set_frame_rate(60);
    events::run_for(1000);
    uint64_t before = events::frame_count();
    events::run_for(3000);
    EXPECT_EQ(events::frame_count() - before, 180u);
}
