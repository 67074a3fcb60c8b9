/*
 * Creating a task only stores its function and argument; a test runs it itself. Sleeping returns
 * at once, after on_sleep had its chance to change state.
 */
#include "fake_host.h"

using fake::host;

extern "C" {
kx_word task_create(const char* name, int priority, int stack, kx_task_fn fn, void* arg) {
    fake::record({"task", priority, stack, 0, 0, 0, name});
    host.tasks.push_back(std::string(name) + " " + std::to_string(priority) + " " + std::to_string(stack));
    host.task_fn = fn;
    host.task_arg = arg;
    return 1;
}
void msleep(int ms) {
    fake::record({"sleep", ms, 0, 0, 0, 0, ""});
    int n = ++host.sleeps;
    if (host.on_sleep) host.on_sleep(n);
}
}
