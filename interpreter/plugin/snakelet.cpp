// The snakelet plug-in: at load, one task creates an interpreter, compiles and
// runs A:/KX/SCRIPTS/hello.py as "__main__", frees the interpreter and ends.
// Unloading waits for that task.
//
// This file is built with exit defined to snakelet_exit (see CMakeLists.txt), so
// the interpreter's uncaught-error path lands here first. snakelet_exit unwinds
// to the task, which frees the state, clears the running flag and only then ends
// through the host's exit: no run is left half alive and unloading never waits
// for a task that is gone.
#include "framework/host.h"
#include "interpreter/camera/camera.h"
#include "interpreter/compiler/compiler.h"

#undef exit
extern "C" void exit(int status) __attribute__((noreturn));

#define SNAKELET_TASK_PRIORITY 0x1f
#define SNAKELET_TASK_STACK 0x20000

// 1 from the task's start until its teardown is done. Written by init (before
// the task exists) and the task; read by deinit. One aligned word: no lock.
static volatile int snakelet_running = 0;

// Where snakelet_exit unwinds to; armed only while the task runs the interpreter.
static jmp_buf snakelet_unwind;
static volatile int snakelet_unwind_armed = 0;
static volatile int snakelet_exit_status = 0;
static sn_vm* volatile snakelet_vm = 0;

static char snakelet_arg0[] = "foo";
static char snakelet_arg1[] = "A:/KX/SCRIPTS/hello.py";
static char* snakelet_argv[] = {snakelet_arg0, snakelet_arg1};

extern "C" void snakelet_exit(int status) __attribute__((noreturn));
extern "C" void snakelet_exit(int status) {
    if (snakelet_unwind_armed) {
        snakelet_unwind_armed = 0;
        snakelet_exit_status = status;
        longjmp(snakelet_unwind, 1);
    }
    exit(status);
}

static void snakelet_task(void*) {
    snakelet_running = 1;
    puts("Hi there");
    if (setjmp(snakelet_unwind) == 0) {
        snakelet_unwind_armed = 1;
        sn_vm* tp = sn_init(2, snakelet_argv);
        snakelet_vm = tp;
        if (tp) {
            sn_camera_install(tp);
            sn_ez_call(tp, "py2bc", "snakelet", sn_None);
        }
        else
            puts("snakelet: out of memory");
        snakelet_unwind_armed = 0;
    } else {
        // An uncaught error: the traceback is out. Nothing of the run goes on.
        sn_deinit(snakelet_vm);
        snakelet_vm = 0;
        snakelet_running = 0;
        exit(snakelet_exit_status);
    }
    sn_deinit(snakelet_vm);
    snakelet_vm = 0;
    msleep(2000);
    puts("Bye");
    snakelet_running = 0;
}

extern "C" int snakelet_init(void) {
    // Set before the task exists, so an unload that comes before the task has
    // started still waits for it (its code must stay loaded while it runs).
    snakelet_running = 1;
    if (!task_create("snakelet_task", SNAKELET_TASK_PRIORITY, SNAKELET_TASK_STACK, snakelet_task, 0))
        snakelet_running = 0;
    return 0;
}

extern "C" int snakelet_deinit(void) {
    while (snakelet_running) {
        console_printf("waiting for script...\n");
        msleep(1000);
    }
    return 0;
}

KX_MODULE_INFO(snakelet, snakelet_init, snakelet_deinit);

KX_MODULE_STRINGS_START(snakelet)
    KX_MODULE_STRING("Author", "The kx developers")
    KX_MODULE_STRING("Ported by", "The kx developers")
    KX_MODULE_STRING("License", "MIT")
    KX_MODULE_STRING("Website", "file:README.md")
KX_MODULE_STRINGS_END();
