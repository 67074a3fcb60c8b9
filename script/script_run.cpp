// Compile and run: the task "run_script" loads tcc.mo, compiles the current script,
// links it against the firmware symbols of the symbol file and the script's
// parameters, unloads the compiler and calls main.
#include "script.h"
#include "script/script_library.h"

volatile int script_state = SCRIPT_IDLE;
volatile int script_stop_request = 0;
volatile int script_run_accepted = 0;
int script_run_index = 0;
void* script_image = nullptr;
volatile int script_sleeping = 0;
volatile int script_unloaded = 0;
volatile int script_task_id = 0;

// A run whose task is gone while it still counts as running ended inside the
// script (a fault ends only the task): its image has no user left, and the
// runner takes the next run.
static bool script_task_ended(void) {
    if (script_state != SCRIPT_RUNNING || !script_task_id) return false;
    const char* name = get_task_name_from_id(script_task_id);
    return !name || strcmp(name, "run_script") != 0;
}

void script_reclaim_ended_run(void) {
    if (!script_task_ended()) return;
    void* image = script_image;
    script_image = nullptr;
    script_code_forget();
    if (image) tcc_free(image);
    script_task_id = 0;
    script_state = SCRIPT_IDLE;
    script_run_accepted = 0;
    kx_script_slot_give(KX_SCRIPT_SLOT_C);  // Python scripts may run again
    console_set_status_text("");
}

const char* script_status_name(void) {
    switch (script_state) {
    case SCRIPT_IDLE: return "idle";
    case SCRIPT_RUNNING: return script_stop_request ? "stopping" : "running";
    case SCRIPT_FINISHED: return "finished";
    default: return "err";
    }
}

// Start requests come from the menu task, or from init before the menu exists: a
// plain word decides. A run is taken when it is accepted, before its task starts
// (which may first wait for the host), and runs the script current at acceptance.
void script_start_run(void) {
    script_reclaim_ended_run();
    if (script_state != SCRIPT_IDLE || script_run_accepted) {
        // the running script is not interrupted: only its status changes
        script_stop_request = 1;
        return;
    }
    // one script at a time, Python scripts included (framework/script_slot.h)
    if (!kx_script_slot_take(KX_SCRIPT_SLOT_C)) {
        console_printf("Not started: %s is running.\n", kx_script_slot_name(kx_script_slot_holder()));
        return;
    }
    script_run_accepted = 1;
    script_run_index = script_current;
    script_stop_request = 0;
    gui_stop_menu();
    task_create("run_script", 28, 16384, script_run_task, 0);
}

namespace {

struct script_tcc {
    void* module;
    kx_word state;
    bool failed;  // the compiler reported an error while binding a symbol
};

// The word result of a TinyCC call. Functions returning int leave the upper half of
// a 64-bit word undefined, so their results are read with script_tcc_int.
kx_sword script_tcc_call(script_tcc* t, const char* fn, kx_word a = 0, kx_word b = 0) {
    return module_exec(t->module, fn, 3, t->state, a, b);
}
int script_tcc_int(script_tcc* t, const char* fn, kx_word a = 0, kx_word b = 0) {
    return (int)script_tcc_call(t, fn, a, b);
}

// The msleep scripts link against. A script parked here (a real sleep: msleep(0)
// returns at once, so it parks nothing) is where deinit may free its image; after
// that the task only sleeps on, in this module's code, until the host ends it.
void script_msleep(int ms) {
    if (ms > 0) {
        script_sleeping = 1;
        msleep(ms);
        script_sleeping = 0;
    } else {
        msleep(ms);
    }
    while (script_unloaded) msleep(1000);
}

// exit() of a script: back to the run task, which ends the run in order and
// shows the status; the camera carries on.
jmp_buf script_exit_jump;
volatile int script_exit_status = 0;

using script_carried_list = const script_carried* (*)(int* count);
const script_carried_list script_carried_lists[] = {script_library, script_camera};

[[noreturn]] void script_exit(int status) {
    script_exit_status = status;
    longjmp(script_exit_jump, 1);
}

// Whether the runner binds name itself (script_library.h): a symbol file line
// naming it is skipped rather than defined twice.
bool script_carries(const char* name) {
    if (streq(name, "exit")) return true;
    for (script_carried_list list : script_carried_lists) {
        int n = 0;
        const script_carried* c = list(&n);
        for (int i = 0; i < n; i++)
            if (streq(name, c[i].name)) return true;
    }
    return false;
}

void script_add_symbol(const char* name, kx_word address, void* ctx) {
    script_tcc* t = (script_tcc*)ctx;
    if (streq(name, "msleep")) address = (kx_word)&script_msleep;
    if (script_tcc_int(t, "tcc_add_symbol", (kx_word)name, address) < 0) t->failed = true;
}

void script_add_file_symbol(const char* name, kx_word address, void* ctx) {
    if (!script_carries(name)) script_add_symbol(name, address, ctx);
}

// What the runner carries: bound whether or not the symbol file was read.
void script_add_carried_symbols(script_tcc* t) {
    script_add_symbol("exit", (kx_word)&script_exit, t);
    for (script_carried_list list : script_carried_lists) {
        int n = 0;
        const script_carried* c = list(&n);
        for (int i = 0; i < n; i++) script_add_symbol(c[i].name, c[i].address, t);
    }
}

// Step 9: the firmware symbols. No failure here stops the run.
void script_add_firmware_symbols(script_tcc* t) {
    char path[SCRIPT_PATH_SIZE];
    snprintf(path, sizeof path, "%s" SCRIPT_SYM_PATH, module_card_drive);
    uint32_t size = 0;
    if (FIO_GetFileSize(path, &size) != 0) {
        console_printf("Error loading '%s': File does not exist\n", path);
        return;
    }
    // one byte more: an empty file still gets a buffer
    char* buf = (char*)alloc_dma_memory(size + 1);
    if (!buf) {
        console_printf("Error loading '%s': File too large\n", path);
        return;
    }
    kx_word f = FIO_Open(path, FIO_O_READ);
    if (!f) {
        console_printf("Error loading '%s': File does not exist\n", path);
    } else {
        int n = FIO_ReadFile(f, buf, (int)size);
        FIO_CloseFile(f);
        if (n < 0) n = 0;
        if (n > (int)size) n = (int)size;
        buf[n] = 0;
        script_parse_symbols(buf, n, script_add_file_symbol, t);
        script_add_symbol("strcpy", (kx_word)&strcpy, t);
        script_add_symbol("strlen", (kx_word)&strlen, t);
    }
    free_dma_memory(buf);
}

// Step 10: every used slot's letter, bound to the address of its value.
void script_add_parameters(script_tcc* t) {
    for (int n = 0; n < SCRIPT_LETTERS && script_param_slots[n]; n++) {
        int l = script_param_slots[n] - 1;
        char name[2] = {(char)('a' + l), 0};
        console_printf("   Param %s = %d; // %s\n", name, conf_script_vars[l], script_params[l]);
        bool seen = false;  // a letter named twice is one symbol
        for (int m = 0; m < n; m++) seen = seen || script_param_slots[m] == script_param_slots[n];
        if (!seen) script_add_symbol(name, (kx_word)&conf_script_vars[l], t);
    }
}

kx_word script_lookup(const char* name, void* ctx) {
    return (kx_word)script_tcc_call((script_tcc*)ctx, "tcc_get_symbol", (kx_word)name);
}

// The linked image and the functions of the script's source, for fault reports.
void script_describe_code(script_tcc* t, const char* path, void* image, int size) {
    uint32_t len = 0;
    char* src = nullptr;
    kx_word f = 0;
    if (FIO_GetFileSize(path, &len) == 0 && (src = (char*)alloc_dma_memory(len + 1)) != nullptr &&
        (f = FIO_Open(path, FIO_O_READ)) != 0) {
        int n = FIO_ReadFile(f, src, (int)len);
        FIO_CloseFile(f);
        script_code_publish(path, image, size, src, n > 0 ? n : 0, script_lookup, t);
    } else {
        script_code_publish(path, image, size, nullptr, 0, script_lookup, t);
    }
    if (src) free_dma_memory(src);
}

// Compiles and links; main's address, or 0 after printing the failure. The compiler
// is unloaded either way; *image is the linked block main runs in.
kx_word script_compile(const char* path, void** image) {
    *image = nullptr;
    script_tcc t = {module_load(SCRIPT_TCC_PATH), 0, false};
    if (!t.module) {
        console_printf("Could not load TCC compiler.\n");
        return 0;
    }
    t.state = (kx_word)module_exec(t.module, "tcc_new", 0);
    // the host answers -1 for a function the object does not have: not a compiler
    if (!t.state || t.state == (kx_word)-1) {
        console_printf("Could not initialize TCC compiler.\n");
        module_unload(t.module);
        return 0;
    }
    script_tcc_call(&t, "tcc_set_options", (kx_word) "-nostdlib");
    script_tcc_call(&t, "tcc_set_options", (kx_word) "-Wall");
    script_tcc_call(&t, "tcc_set_options", (kx_word) "-IKX/scripts");
    // line information, which the image keeps for fault reports (script_code.cpp)
    script_tcc_call(&t, "tcc_set_options", (kx_word) "-g");
    script_tcc_call(&t, "tcc_set_output_type", 0);

    kx_word main_fn = 0;
    if (script_tcc_int(&t, "tcc_add_file", (kx_word)path) < 0) {
        console_printf("Compilation error.\n");
    } else {
        script_add_firmware_symbols(&t);
        script_add_carried_symbols(&t);
        script_add_parameters(&t);
        // a diagnosed error ends the compile, whatever the calls after it would do
        int size = t.failed ? 0 : script_tcc_int(&t, "tcc_relocate", 0);
        void* mem = nullptr;
        if (t.failed) {
            console_printf("Compilation error.\n");
        } else if (size <= 0) {
            console_printf("Linking error.\n");
        } else if (!(mem = tcc_malloc((size_t)size))) {
            console_printf("Malloc error.\n");
        } else if (script_tcc_int(&t, "tcc_relocate", (kx_word)mem) < 0) {
            console_printf("Relocate error.\n");
            tcc_free(mem);
        } else if (!(main_fn = (kx_word)script_tcc_call(&t, "tcc_get_symbol", (kx_word) "main"))) {
            console_printf("Your script should have a main function.\n");
            tcc_free(mem);
        } else {
            *image = mem;
            script_describe_code(&t, path, mem, size);
        }
    }
    script_tcc_call(&t, "tcc_delete");
    module_unload(t.module);
    return main_fn;
}

// Calls main; a script's exit() returns here with its status. A function of its
// own, so that nothing of the run task lives across the jump.
__attribute__((noinline)) void script_call_main(kx_word main_fn) {
    if (setjmp(script_exit_jump) == 0)
        ((int (*)(void))main_fn)();
    else
        console_printf("Script ended by exit(%d).\n", script_exit_status);
}

}  // namespace

void script_run_task(void* arg) {
    while (!kx_started) msleep(100);
    script_task_id = (int)(get_current_task() & 0xFF);
    script_state = SCRIPT_RUNNING;
    msleep(500);

    console_clear();
    console_show();
    console_set_help_text("SET: show/hide");
    console_set_status_text("Script running...");

    char path[SCRIPT_PATH_SIZE];
    script_path(script_run_index, path);
    console_printf("Compiling script %s...\n", path);

    kx_word main_fn = script_compile(path, &script_image);
    if (main_fn) {
        console_printf("Running script %s...\n", path);
        // the linked code must be in memory, not only in the data cache
        cpu_clean_dcache();
        script_call_main(main_fn);
        void* image = script_image;
        script_image = nullptr;
        script_code_forget();
        tcc_free(image);
        console_puts("Script finished.\n");
    } else {
        console_printf("Script error: %d.\n", 1);
        msleep(500);
        gui_stop_menu();
        msleep(500);
        console_show();
    }

    beep();
    script_state = SCRIPT_FINISHED;
    console_set_status_text("Script finished. ");
    msleep(500);
    redraw();
    msleep(500);
    for (int i = 0; i < 100; i++) {
        if (gui_menu_shown() || get_halfshutter_pressed()) break;
        msleep(100);
    }
    console_hide();
    script_task_id = 0;
    script_state = SCRIPT_IDLE;
    script_run_accepted = 0;
    kx_script_slot_give(KX_SCRIPT_SLOT_C);
    console_set_status_text("");
}
