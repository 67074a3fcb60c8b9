// Host function pointers that call guest functions, for the facilities that
// take a callback (menus, frame callbacks, property handlers, text entry): one
// slot per guest function, a fixed pool of each kind, emptied at boot.
#pragma once

#include <cstdint>

#include "framework/menu.h"
#include "framework/ops/naming.h"
#include "framework/ops/sensor.h"
#include "host/events/events.h"

namespace kxh::arm946::thunks {
void reset();
// null when the pool of that kind is full (reported on the host log).
kx_menu_select_fn select_for(uint32_t guest);
kx_menu_update_fn update_for(uint32_t guest);
events::CbrFn cbr_for(uint32_t guest);
events::PropFn prop_for(uint32_t guest);
keyloom_update_fn keyloom_update_for(uint32_t guest);
keyloom_done_fn keyloom_done_for(uint32_t guest);
kx_gdb_handler gdb_for(uint32_t guest);
}  // namespace kxh::arm946::thunks
