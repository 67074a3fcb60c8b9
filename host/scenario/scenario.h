// Headless scenario runner: a text file of commands, one per line (see
// host/README.md). Facilities add commands of their own.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kxh::scenario {

// A command gets its words (quotes removed, the command name not included) and
// returns an error text, empty on success. An error fails the run.
using CommandFn = std::function<std::string(const std::vector<std::string>& args)>;
// usage is the words after the name ("<time>"), description one line of what it
// does; both are the command's documentation (command_table). check, when given,
// judges the words before boot (an error text, empty when they will do), so a bad
// argument stops the run before anything runs.
void register_command(const std::string& name, const std::string& usage, const std::string& description, CommandFn fn,
                      CommandFn check = nullptr);
struct CommandRegistrar {
    CommandRegistrar(const char* name, const char* usage, const char* description, CommandFn fn,
                     CommandFn check = nullptr) {
        register_command(name, usage, description, std::move(fn), std::move(check));
    }
};
// "wait, expect, ...": every command's name, in name order.
std::string command_names();
// Every command as a Markdown table ("| command | meaning |" and a row per command,
// in name order): what `kxhost --list-scenario-commands` prints and host/README.md shows.
std::string command_table();

// Splits a line into words: spaces separate, "double quotes" group (with \" and \\ escapes
// inside quotes), # starts a comment outside quotes.
bool split(const std::string& line, std::vector<std::string>* words, std::string* error);

// Parses "500", "2s", "1.5s", "500ms" into simulated ms.
bool parse_ms(const std::string& s, unsigned long long* ms);
bool parse_int(const std::string& s, long long* v);

// Runs a scenario file (the modules are loaded already); returns 0 when every
// command succeeded, 1 otherwise, with the failing line reported.
int run_file(const std::string& host_path);
int run_text(const std::string& text, const std::string& name);

// Before boot: the file's text, false with a reason when it cannot be read;
// then every line split and its command known (with the words its check
// accepts), false with "NAME:LINE: reason" for the first line that is not.
bool read_file(const std::string& host_path, std::string* text, std::string* error);
bool check_text(const std::string& text, const std::string& name, std::string* error);
}  // namespace kxh::scenario
