// The snakelet plug-in: at load, one task creates an interpreter, compiles and
// runs A:/KX/SCRIPTS/hello.py as "__main__", frees the interpreter and ends; the
// card's Python scripts are in the Scripts menu (scripts.cpp). Unloading waits
// for the tasks.
//
// This file is built with exit defined to snakelet_exit (see CMakeLists.txt), so
// the interpreter's uncaught-error path lands here first. snakelet_exit unwinds
// to the interpreter's runner, which frees the state; the task at load then
// clears the running flag and only then ends through the host's exit: no run is
// left half alive and unloading never waits for a task that is gone.
#include "interpreter/camera/camera.h"
#include "interpreter/compiler/compiler.h"
#include "interpreter/plugin/plugin.h"

#undef exit
extern "C" void exit(int status) __attribute__((noreturn));

#define SNAKELET_TASK_PRIORITY 0x1f
#define SNAKELET_TASK_STACK 0x20000

// 1 from the task's start until its teardown is done. Written by init (before
// the task exists) and the task; read by deinit. One aligned word: no lock.
static volatile int snakelet_running = 0;

volatile int snakelet_hello_pending = 0;

// Where snakelet_exit unwinds to: the runner of the one interpreter that runs.
static jmp_buf* volatile snakelet_unwind = 0;
static volatile int snakelet_exit_status = 0;

static char snakelet_arg0[] = "foo";
static char snakelet_hello_path[] = "A:/KX/SCRIPTS/hello.py";

extern "C" void snakelet_exit(int status) __attribute__((noreturn));
extern "C" void snakelet_exit(int status) {
    if (snakelet_unwind) {
        jmp_buf* to = snakelet_unwind;
        snakelet_unwind = 0;
        snakelet_exit_status = status;
        longjmp(*to, 1);
    }
    exit(status);
}

#define SNAKELET_PATH_MAX 128

extern "C" int snakelet_interpret(const char* path, void (*fn)(sn_vm*, void*), void* arg) {
    char arg1[SNAKELET_PATH_MAX];
    snprintf(arg1, sizeof arg1, "%s", path);
    char* argv[] = {snakelet_arg0, arg1};
    jmp_buf here;
    sn_vm* volatile tp = 0;
    int status = 0;
    if (setjmp(here) == 0) {
        snakelet_unwind = &here;
        tp = sn_init(2, argv);
        if (tp) {
            sn_camera_install(tp);
            fn(tp, arg);
        } else {
            puts("snakelet: out of memory");
        }
    } else {
        // An uncaught error: the traceback is out. Nothing of the run goes on.
        status = snakelet_exit_status;
    }
    snakelet_unwind = 0;
    sn_deinit(tp);
    return status;
}

static void snakelet_hello(sn_vm* tp, void*) { sn_ez_call(tp, "py2bc", "snakelet", sn_None); }

static void snakelet_task(void*) {
    snakelet_running = 1;
    puts("Hi there");
    int status = snakelet_interpret(snakelet_hello_path, snakelet_hello, 0);
    snakelet_hello_pending = 0;
    if (status) {
        snakelet_running = 0;
        exit(status);
    }
    msleep(2000);
    puts("Bye");
    snakelet_running = 0;
}

extern "C" int snakelet_init(void) {
    // Set before the task exists, so an unload that comes before the task has
    // started still waits for it (its code must stay loaded while it runs).
    snakelet_running = 1;
    snakelet_hello_pending = 1;  // before AUTORUN.PY's run can look
    // The menu first: its card reads may let other tasks run, and the task
    // at load starts only once init is done, on either processor.
    snakelet_scripts_init();
    if (!task_create("snakelet_task", SNAKELET_TASK_PRIORITY, SNAKELET_TASK_STACK, snakelet_task, 0)) {
        snakelet_running = 0;
        snakelet_hello_pending = 0;
    }
    return 0;
}

extern "C" int snakelet_deinit(void) {
    while (snakelet_running || snakelet_scripts_running()) {
        snakelet_scripts_unload();  // a menu run is asked again each second
        if (!snakelet_running && !snakelet_scripts_interpreting()) {
            // Its script has ended: the run's task only takes its console down.
            msleep(100);
            continue;
        }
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
