// A script's header tags, the same for C scripts (the "script" plug-in) and
// Python scripts (snakelet): "@title", "@param a Text", "@default a 5" and
// "@range a 0 100" lines of the script's first kilobyte. Each plug-in builds this
// source into itself; they share the rules, not code at run time.
#pragma once
#include "framework/types.h"

#define SCRIPT_LETTERS 26
#define SCRIPT_DESC_SIZE 28
#define SCRIPT_DESC_PAD 25
#define SCRIPT_TITLE_TAG_SIZE 25

// Where the tags go: arrays of SCRIPT_LETTERS indexed by letter ("a" is 0), the
// slots in the order of the "@param" lines (letter + 1, 0 when empty), and the
// title text of the last "@title" line (SCRIPT_TITLE_TAG_SIZE bytes).
struct script_tags {
    char* title;
    char (*desc)[SCRIPT_DESC_SIZE];
    int* value;
    int16_t* min;
    int16_t* max;
    uint8_t* range_given;
    uint8_t* slots;
};

// Clears the letters, then reads the tag lines of data[0..len). After blanks, a
// tag line holds the comment mark (none for C scripts, whose tags sit inside a
// comment block; "#" for Python), blanks, and "@tag". Returns nonzero when a
// "@title" line was seen.
int script_tags_parse(const struct script_tags* t, const char* data, int len, const char* comment);

// The title of a script without a "@title" line (at most max characters and a
// NUL): its first line, blanks and the comment's marks (the characters of marks)
// dropped around it. A file whose first line is "// Hello world" is "Hello world".
void script_default_title(char* out, int max, const char* data, int len, const char* marks);

// A leading UTF-8 byte-order mark (3 bytes), which is no part of the text.
bool script_has_bom(const char* data, int len);
