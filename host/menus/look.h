// The look of the menu screen: tabs, breadcrumb, rows, cursor, icons, help lines.
#pragma once

#include <string>
#include <vector>

#include "menus.h"

namespace kxh::menus {

// What one redraw shows; prepared by the model under its lock.
struct Page {
    std::vector<std::string> tabs;       // top-level menus that have entries
    std::string tab;                     // the current one
    std::vector<std::string> path;       // open submenus' labels
    std::vector<kx_menu_entry*> entries;  // visible entries of the list shown
    kx_menu_entry* cursor = nullptr;
    int* scroll = nullptr;               // first row shown; kept so the cursor is visible
    kx_menu_entry* last_custom = nullptr;  // drew the screen itself last time
};
struct PageResult {
    std::vector<Row> rows;
    kx_menu_entry* custom_entry = nullptr;  // the entry that drew the screen itself
};

// Calls the update callbacks of the rows shown (the custom-drawing candidate
// first) and draws everything the callbacks leave to the host.
PageResult draw_page(Painter& p, const Page& page);

// Geometry, for tests and the window's key help.
namespace look {
constexpr int tab_h = 44;
constexpr int list_top = 84;
constexpr int row_h = 34;
constexpr int rows_per_page = 9;
constexpr int help_top = 410;
constexpr int label_x = 44;
constexpr int value_x = 430;
constexpr int right_edge = 684;
// Palette indices of the theme.
constexpr int bg = 233, bar = 235, line = 238, accent = 166, cursor = 124, text = 254,
              dim = 246, faint = 242, on = 77, off = 244, warn = 220;
}  // namespace look

}  // namespace kxh::menus
