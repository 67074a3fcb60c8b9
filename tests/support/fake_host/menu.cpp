/*
 * Records menu changes without building a menu; menu_shown alone decides what gui_menu_shown
 * answers.
 */
#include "fake_host.h"
#include "framework/menu.h"

using fake::host;

extern "C" {
int menu_add(const char* menu, struct kx_menu_entry* first, int count) {
    // A null entry or name leaves the part after the slash empty; "Movie" with no entry gives
    // "Movie/".
    std::string where = std::string(menu) + "/" + (first && first->name ? first->name : "");
    fake::record({"menu", count, 0, 0, 0, 0, where});
    host.menus.push_back(where + " x" + std::to_string(count));
    // Keeps the caller's entry pointer, so a test can reach the live entries.
    host.menu_added.push_back({menu, first, count});
    return 0;
}
int menu_remove(const char* menu, struct kx_menu_entry* first, int count) {
    fake::record({"menu_remove", count, 0, 0, 0, 0, menu});
    host.menu_removed.push_back({menu, first, count});
    return 0;
}
// Only its address matters: entries built with the submenu macro point at it.
void menu_open_submenu(void*, int) {}
int gui_menu_shown(void) { return host.menu_shown ? 1 : 0; }
}
