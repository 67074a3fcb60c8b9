// Menus of ARM modules. The host's menu system reads records in the desktop's
// layout, so each guest list handed to menu_add gets a host copy (its
// children too) whose texts and values point into guest RAM and whose
// callbacks are host functions calling the guest's. The copies follow their
// records: brought up to date every frame and after every menu callback, the
// highlight bit written back to the guest's record.
#pragma once

#include <cstdint>

#include "framework/menu.h"

namespace kxh::arm946 {
int menu_add(uint32_t menu_name, uint32_t first, int count);
int menu_remove(uint32_t menu_name, uint32_t first, int count);
// The guest record behind a host copy (0 when it is none).
uint32_t guest_entry(const kx_menu_entry* copy);
void sync_menus();
// An update callback of a host copy: the guest's, with a guest display record.
void run_update(uint32_t fn, kx_menu_entry* copy, kx_menu_display* display);
void frame_hook();
// Boot: no copies; open_submenu is the guest's address of menu_open_submenu.
void reset_menus(uint32_t open_submenu);
}  // namespace kxh::arm946
