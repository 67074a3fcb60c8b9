// Tasks and sleeping.
#pragma once
#include "../types.h"

extern "C" {
typedef void (*kx_task_fn)(void* arg);
// No caller reads the result.
kx_word task_create(const char* name, int priority, int stack_bytes, kx_task_fn entry, void* arg);
void msleep(int milliseconds);
// Low 8 bits serve as the task id.
kx_word get_current_task(void);
const char* get_task_name_from_id(int id);
}
