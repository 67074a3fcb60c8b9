// Image file naming and the input-method plug-in's text entry.
//
// Pictures are named prefix + four-digit counter + ".JPG" in the current image
// folder. A plug-in may install its own four-character prefix; the key it gets
// back withdraws exactly that prefix again.
#pragma once
#include "../types.h"

extern "C" {
// The prefix in use ("IMG_" unless one is installed), NUL-terminated.
const char* get_file_prefix(void);
// Installs text as the prefix: a nonzero key, 0 when refused (the host takes
// exactly four characters of A-Z, 0-9 and '_').
kx_word file_prefix_set(const char* text);
// Withdraws the prefix installed with key (the one before it is in use again).
// 0, -1 for a key the host does not know.
int file_prefix_reset(kx_word key);

// The text entry of the input-method plug-in "keyloom".
// update: called after every change while the user types, with the buffer; 0
// accepts the text, nonzero puts the previous text back.
// done: called once when the entry closes, with the buffer and 0 when the user
// confirmed, nonzero when the entry was cancelled (the buffer is then as it was).
typedef int (*keyloom_update_fn)(char* text, int length);
typedef int (*keyloom_done_fn)(char* text, int status);
// Opens the entry on text (at most length characters are entered; text must
// hold length + 1 bytes). The words 0 and 0x40 after length, and the four words
// at the end, are passed as the input-method plug-in expects them. 0 when the
// entry opened, nonzero when it could not (another entry is open, bad arguments).
int keyloom_start(const char* caption, char* text, int length, int mode, int flags,
                  keyloom_update_fn update, keyloom_done_fn done, kx_word x, kx_word y,
                  kx_word w, kx_word h);

// Registration of an input-method handler with keyloom; the record's first word
// points at the handler's name.
struct keyloom_record {
    const char* name;
};
int keyloom_register(struct keyloom_record* record);
}
