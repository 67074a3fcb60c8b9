// The prompt's line editing and history: libedit, loaded when the prompt
// starts, so that running a script never pays for loading it (and the
// libraries it needs) at process start.
#pragma once

#include <string>

// Loads the editor; false (and *why) when it cannot be loaded: the prompt
// then reads plain lines without editing or history.
bool line_editor_load(std::string* why);

// One edited line, malloc'ed (the caller frees it); null at end of input or
// when a signal interrupted the read. Without the editor: a plain line from
// standard input after the prompt, without its newline.
char* line_editor_read(const char* prompt);

// History (nothing without the editor).
void line_editor_remember(const char* line);
void line_editor_read_history(const char* path);
void line_editor_write_history(const char* path);
