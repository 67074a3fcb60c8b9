// The runner's state and functions, without the host's C library declarations (the
// tests include this beside the system headers). All state is static; no locks: the
// run state and the stop flag are single words written by one side, read by others.
#pragma once
#include "framework/menu.h"
#include "framework/types.h"
#include "script/script_tags.h"

#define SCRIPT_MAX 15
#define SCRIPT_NAME_MAX 14
#define SCRIPT_TITLE_MAX 20
#define SCRIPT_PARAM_ENTRIES 9
#define SCRIPT_PATH_SIZE 50
#define SCRIPT_META_SIZE 1152
#define SCRIPT_META_OFFSET 64
#define SCRIPT_META_READ 1024
#define SCRIPT_DIR "KX/SCRIPTS/"
#define SCRIPT_AUTORUN "AUTORUN.C"
#define SCRIPT_TCC_PATH "KX/MODULES/tcc.mo"
#define SCRIPT_SYM_PATH "KX/modules/5D3_113.sym"

// Run state: 0 idle, 1 running, -1 finished.
#define SCRIPT_IDLE 0
#define SCRIPT_RUNNING 1
#define SCRIPT_FINISHED (-1)

// Catalogue.
extern char script_names[SCRIPT_MAX][SCRIPT_NAME_MAX + 1];
extern char script_titles[SCRIPT_MAX][SCRIPT_TITLE_MAX + 1];
extern int script_cnt;
extern int script_current;  // index the compile and the metadata load work on
extern int script_loaded;   // index whose metadata the parameter arrays hold, -1 none

// Parameters of the loaded script, by letter 0 ("a") to 25 ("z").
extern "C" char script_params[SCRIPT_LETTERS][SCRIPT_DESC_SIZE];
extern "C" int conf_script_vars[SCRIPT_LETTERS];
extern int16_t script_range_min[SCRIPT_LETTERS];
extern int16_t script_range_max[SCRIPT_LETTERS];
extern uint8_t script_range_given[SCRIPT_LETTERS];
// Slot n: letter + 1 of the n-th valid "@param" line, 0 when empty.
extern uint8_t script_param_slots[SCRIPT_LETTERS];
extern "C" char script_title[25];

extern volatile int script_state;
extern volatile int script_stop_request;
// Nonzero from the acceptance of a start request until its run is idle again.
extern volatile int script_run_accepted;
extern int script_run_index;  // the script the accepted run compiles
// The linked script of the run, from its link until main returns. A script still
// sleeping at shutdown never returns: deinit frees the image then, but only while
// the script sleeps in script_msleep, which never returns into a freed image.
extern void* script_image;
extern volatile int script_sleeping;  // the script is parked in script_msleep
extern volatile int script_task_id;   // the run task's id while it runs, else 0
// The run task ended inside the script (a fault): frees its image and makes the
// runner idle again; nothing when the run goes on or ended in order.
void script_reclaim_ended_run(void);
extern volatile int script_unloaded;  // deinit freed the image (for good: a task may be parked)

// The shared submenu: "Show script", "Run script", nine parameter entries, end.
extern struct kx_menu_entry script_submenu[SCRIPT_PARAM_ENTRIES + 3];
#define SCRIPT_PARAM_ENTRY(n) (&script_submenu[2 + (n)])
// The "Scripts" menu: entry i is catalogue script i.
extern struct kx_menu_entry script_entries[SCRIPT_MAX];

// script_catalog.cpp
void script_path(int index, char* buf);  // SCRIPT_PATH_SIZE bytes
void script_scan(void);
void script_load_meta(int index);
// The metadata of a text already in memory (len bytes, buffer NUL-terminated at len).
void script_parse_meta(int index, const char* path, const char* data, int len);
void script_autorun(void);

// script_symfile.cpp: calls add(name, address, ctx) for every symbol line of
// data[0..len); returns how many it added.
typedef void (*script_sym_fn)(const char* name, kx_word address, void* ctx);
int script_parse_symbols(const char* data, int len, script_sym_fn add, void* ctx);
#define SCRIPT_SYM_NAME_MAX 128
#define SCRIPT_SYM_ADDR_MAX 16

// script_run.cpp
const char* script_status_name(void);
void script_start_run(void);
void script_run_task(void* arg);

// script_code.cpp: the compiled code described for the host's fault reports.
// Calls found(name, len, ctx) for every function the C source s[0..n) defines;
// returns how many.
int script_function_names(const char* s, int n, void (*found)(const char* name, int len, void* ctx), void* ctx);
// The image of the script at path (size bytes) and the functions of its source,
// each placed by lookup(name, ctx) (0: not in the image).
void script_code_publish(const char* path, void* image, int size, const char* source, int source_len,
                         kx_word (*lookup)(const char* name, void* ctx), void* ctx);
void script_code_forget(void);

// script_menu.cpp
// Fills the viewer text (size bytes) from a file's text: at most 20 lines of at
// most 60 columns (tabs expanded, a leading byte-order mark skipped), longer ones
// ending in "...".
void script_viewer_text(char* out, int size, const char* data, int len);
