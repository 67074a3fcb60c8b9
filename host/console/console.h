// The text console: what plug-ins print (printf, puts, console_printf) is kept for
// the on-screen console and mirrored to stdout; host messages go to stdout and the
// transcript only. The transcript (both) is what scenario "expect" searches.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kxh::console {
void text(std::string_view s);       // plug-in output
void host_text(std::string_view s);  // host log output
// Last lines of plug-in output (the on-screen console), oldest first.
std::vector<std::string> lines(size_t max_lines);
bool visible();
std::string help_text();
std::string status_text();
// Message box: text and simulated time it disappears.
std::string notify_text();
// Everything written since boot. Offsets let a caller search only newer text.
std::string transcript(size_t from = 0);
size_t transcript_size();
// Also write the transcript to this host file (--out); empty closes it.
bool set_log_file(const std::string& path);
void set_echo(bool to_stdout);
void reset();
}  // namespace kxh::console

namespace kxh::console {
// State changes behind the plug-ins' console_* calls.
void set_visible(bool v);
void set_help(const char* t);
void set_status(const char* t);
void clear_lines();
void notify(int ms, const std::string& t);

// Where the shown console sits (layer 100): the panel, its title bar ("Console"
// and the status text at title_y), rows of plug-in text of at most cols
// characters from (text_x, text_y) line_h apart (long lines wrap), the help text
// at foot_y.
struct Layout {
    int x, y, w, h, bar_h;
    int text_x, text_y, cols, rows, line_h;
    int title_y, foot_y;
};
Layout layout();
}  // namespace kxh::console
