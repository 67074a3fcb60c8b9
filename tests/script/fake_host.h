// A tiny host for the runner's unit tests: an in-memory card, a console log, a
// recording menu, tasks that run at once, and module_load over dlopen so the real
// tcc.mo can compile scripts without kxhost.
#pragma once
#include <string>
#include <vector>

namespace fake {
void reset();
// Card paths without the drive ("KX/SCRIPTS/A.C"); entries list in the order added.
void add_file(const std::string& path, const std::string& data);
void add_dir(const std::string& path);
void remove_scripts_dir();
std::string& console();
std::vector<std::string>& notices();
struct MenuAdd { std::string menu; int count; };
std::vector<MenuAdd>& menus_added();
int& submenus_opened();
int& tasks_started();
// Where module_load finds "KX/MODULES/tcc.mo"; empty: module_load fails.
void set_tcc_module(const std::string& host_path);
// Live alloc_dma_memory blocks, and calls since the start.
int dma_live();
long dma_calls();
// Live tcc_malloc blocks.
int tcc_live();
// Ends the running task where it stands (as kxhost does at shutdown), or in the
// next msleep.
[[noreturn]] void end_task();
void end_task_in_next_sleep();
// The script slot shared with the other script runner (0 free, 1 C, 2 Python).
void set_slot_holder(int who);
int slot_holder();
// Calls made by scripts through the symbol file.
extern int probe_value;
}  // namespace fake
