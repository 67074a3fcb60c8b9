// kxbench: runs ARM modules on an emulated ARM946E-S.
//
//   kxbench [options] [module.mo...]
//     --firmware FILE      the bench firmware image (default: the build's)
//     --exports DIR        the host's export lists (default: the source tree's)
//     --card DIR           folder the C streams (fopen) open files in
//     --font-large-height N, --font-small-height N   font records' line heights
//     --script FILE        run a scenario (see scenario.h); - for stdin
//     -e COMMAND           run one scenario command (repeatable)
//     --slice N            instructions a task runs before others get their turn
//     --quiet              do not echo the console to stdout
//     --profile[=N]        print the top N (30) functions by instructions at the end
//     --gdb PORT           serve a debugger (gdb's remote protocol) on 127.0.0.1:PORT
//     --gdb-wait           wait for the debugger before the scenario runs
//     --gdb-script FILE    where to write the modules' gdb symbol script (kxgdb.gdb)
//
// Without a scenario: loads the modules, inits them, runs one second of virtual
// time and deinits them. Exit status: 0 success, 1 a failed command or guest
// fault, 2 a usage or boot error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "arm/emulator/bench.h"
#include "arm/emulator/scenario.h"
#include "arm/gdb/server.h"

#ifndef KXB_FIRMWARE
// A build can define both paths itself. These fallbacks are relative, so they resolve against the
// folder kxbench is started from.
#define KXB_FIRMWARE "kxfirm.elf"
#endif
#ifndef KXB_EXPORTS
#define KXB_EXPORTS "framework/exports"
#endif

// Returns the usage exit status, so that an option error can print the text and leave main in one
// statement. The help option sends the text to standard output instead and ignores the result.
static int usage(FILE* to = stderr) {
    fprintf(to,
            "usage: kxbench [--firmware FILE] [--exports DIR] [--card DIR] [--font-large-height N]\n"
            "               [--font-small-height N] [--slice N] [--script FILE] [-e COMMAND]... [--quiet]\n"
            "               [--profile[=N]] [--stacks] [--gdb PORT [--gdb-wait] [--gdb-script FILE]]\n"
            "               [module.mo...]\n"
            "  --firmware FILE      the bench firmware image (default %s)\n"
            "  --exports DIR        the host's export lists (default %s)\n"
            "  --card DIR           the card folder fopen and the FIO_ calls open files in\n"
            "  --font-large-height N, --font-small-height N   the font records' line heights\n"
            "  --slice N            instructions a task runs before others get their turn\n"
            "                       (default 20000000)\n"
            "  --script FILE        run a scenario file (- for standard input)\n"
            "  -e COMMAND           run one scenario command (repeatable, after --script)\n"
            "  --quiet              do not echo the console to standard output\n"
            "  --profile[=N]        at the end, print the N (default 30) functions that ran\n"
            "                       the most instructions (named by the firmware's and the\n"
            "                       modules' symbol tables) on standard error\n"
            "  --stacks             print each task's stack high-water mark when it ends (and\n"
            "                       at the end for the tasks still running)\n"
            "  --gdb PORT           serve a debugger on 127.0.0.1:PORT (0: a free port, printed)\n"
            "                       with gdb's remote protocol: target remote 127.0.0.1:PORT\n"
            "  --gdb-wait           stop before the scenario until the debugger lets the bench run\n"
            "  --gdb-script FILE    the gdb script placing the modules' symbols (default kxgdb.gdb)\n"
            "Without a scenario: inits the modules, runs one second of virtual time and\n"
            "deinits them.\n"
            "Scenario commands: arm/README.md. Exit status: 0 success, 1 a module that\n"
            "does not load, a failed command, a guest fault or a task that faulted (the\n"
            "others run on), 2 a usage or boot error.\n",
            KXB_FIRMWARE, KXB_EXPORTS);
    return 2;
}

// Options are parsed and checked as a whole before anything boots. Then the order matters: boot,
// debugger, profile, modules, scenario, reports, and last the exit status. Up to the boot and the
// debugger's listen an error exits with 2; a module that does not load or a failed run exits with
// 1.
int main(int argc, char** argv) {
    kxb::Options o;
    o.firmware = KXB_FIRMWARE;
    o.exports_dir = KXB_EXPORTS;
    std::string script;
    std::vector<std::string> commands, modules;
    size_t profile = 0;  // functions to print, 0: no profile
    long gdb_port = -1;  // -1: no debugger
    bool gdb_wait = false;
    std::string gdb_script = "kxgdb.gdb";
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        // Takes the next argument as the option's value and moves i past it, so the loop does not
        // see it again. The value may look like an option: "--card --quiet" names a folder called
        // --quiet.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                fprintf(stderr, "kxbench: %s needs a value\n", a.c_str());
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--firmware") {
            if (!value(o.firmware))
                return usage();
        } else if (a == "--exports") {
            if (!value(o.exports_dir))
                return usage();
        } else if (a == "--card") {
            if (!value(o.card))
                return usage();
        } else if (a == "--font-large-height" || a == "--font-small-height") {
            if (!value(v))
                return usage();
            char* end = nullptr;
            long n = strtol(v.c_str(), &end, 10);
            // strtol leaves end at the first character it could not use, so "12x" fails on *end.
            // An empty value also ends at a zero byte, hence the separate test for it.
            if (v.empty() || *end || n <= 0 || n > 200) {
                fprintf(stderr, "kxbench: %s wants a height from 1 to 200\n", a.c_str());
                return 2;
            }
            (a == "--font-large-height" ? o.font_large_height : o.font_small_height) = int(n);
        } else if (a == "--slice") {
            if (!value(v))
                return usage();
            char* end = nullptr;
            // Base 0 also takes hexadecimal and octal: 0x1000 and 010000 both mean 4096. strtoull
            // accepts a minus sign and wraps the number round to a huge one, so a leading minus is
            // refused by hand.
            o.slice_instructions = strtoull(v.c_str(), &end, 0);
            if (v.empty() || v[0] == '-' || *end || o.slice_instructions < 1000) {
                fprintf(stderr, "kxbench: --slice %s: wants a whole number of instructions, at least 1000\n", v.c_str());
                return 2;
            }
        } else if (a == "--script") {
            if (!value(script))
                return usage();
        } else if (a == "-e") {
            if (!value(v))
                return usage();
            commands.push_back(v);
        } else if (a == "--quiet") {
            o.echo_console = false;
        } else if (a == "--profile" || a.rfind("--profile=", 0) == 0) {
            profile = 30;
            // "--profile=" is 10 characters long, so a longer argument carries a number. With
            // nothing after the equals sign the default of 30 stands.
            if (a.size() > 10) {
                char* end = nullptr;
                v = a.substr(10);
                profile = strtoul(v.c_str(), &end, 10);
                if (v[0] < '0' || v[0] > '9' || *end || profile < 1 || profile > 100000) {
                    fprintf(stderr, "kxbench: %s: wants a number of functions from 1 to 100000\n", a.c_str());
                    return 2;
                }
            }
        } else if (a == "--stacks") {
            o.stack_report = true;
        } else if (a == "--gdb") {
            if (!value(v))
                return usage();
            char* end = nullptr;
            gdb_port = strtol(v.c_str(), &end, 10);
            // Asking for a leading digit refuses signs and spaces, which strtol would skip or
            // accept. A number too large for long comes back as the largest long and fails the
            // upper limit.
            if (v.empty() || v[0] < '0' || v[0] > '9' || *end || gdb_port > 65535) {
                fprintf(stderr, "kxbench: --gdb %s: wants a port from 0 to 65535\n", v.c_str());
                return 2;
            }
        } else if (a == "--gdb-wait") {
            gdb_wait = true;
        } else if (a == "--gdb-script") {
            if (!value(gdb_script))
                return usage();
        } else if (a == "-h" || a == "--help") {
            usage(stdout);
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            fprintf(stderr, "kxbench: unknown option %s\n", a.c_str());
            return usage();
        } else {
            modules.push_back(a);
        }
    }
    // A module alone is enough, since it gets the default run of init, one second and deinit.
    // Options alone are not.
    if (modules.empty() && script.empty() && commands.empty()) {
        fprintf(stderr, "kxbench: nothing to run: give a module.mo, --script FILE or -e COMMAND\n");
        return usage();
    }
    if (!o.card.empty() && !std::filesystem::is_directory(o.card)) {
        fprintf(stderr, "kxbench: --card %s: no such folder\n", o.card.c_str());
        return 2;
    }
    // With no server there would be no debugger to end the wait.
    if (gdb_port < 0 && gdb_wait) {
        fprintf(stderr, "kxbench: --gdb-wait needs --gdb PORT\n");
        return 2;
    }
    kxb::Bench bench(o);
    std::string error;
    if (!bench.boot(&error)) {
        fprintf(stderr, "kxbench: %s\n", error.c_str());
        return 2;
    }
    // Declared after bench, so it is destroyed before it: the server works on the target that
    // bench hands out.
    std::unique_ptr<kx::gdb::Server> gdb;
    if (gdb_port >= 0) {
        // The server's messages go to standard error, apart from the console text that the bench
        // echoes to standard output.
        gdb = std::make_unique<kx::gdb::Server>(bench.debug_target(), "kxbench",
                                                [](const std::string& line) { fprintf(stderr, "%s\n", line.c_str()); });
        if (!gdb->listen(uint16_t(gdb_port), &error)) {
            fprintf(stderr, "kxbench: --gdb: %s\n", error.c_str());
            return 2;
        }
        // Attached before the modules load, because each load_module updates the symbol script
        // named here.
        bench.attach_debugger(gdb.get(), gdb_script);
    }
    // link_object hands over a module's functions while it loads, so the profile is switched on
    // before the first load.
    if (profile)
        bench.enable_profile();
    for (const std::string& m : modules)
        if (!bench.load_module(m, &error)) {
            fprintf(stderr, "kxbench: %s\n", error.c_str());
            return 1;
        }
    if (gdb) {
        std::error_code ec;
        // The script's path is printed in full because the debugger may be running in another
        // folder. The error_code form reports a failure without throwing.
        std::string where = std::filesystem::absolute(gdb_script, ec).string();
        // The port is asked of the server and not taken from the option, since --gdb 0 lets the
        // system choose one.
        fprintf(stderr, "kxbench: gdb: listening on 127.0.0.1:%u; the modules' symbols: source %s\n",
                unsigned(gdb->port()), where.c_str());
        // The wait comes after the loads, so the modules' addresses are settled and breakpoints
        // can be set in them before their init runs.
        if (gdb_wait)
            bench.wait_for_debugger();
    }
    bool ok = true;
    if (script.empty() && commands.empty()) {
        // The chain stops at the first failure, so after a failed init or run the modules are not
        // deinited. run_for counts in milliseconds of virtual time.
        ok = bench.init_modules(&error) && bench.run_for(1000, &error) && bench.deinit_modules(&error);
    } else {
        if (!script.empty()) {
            std::ifstream file;
            std::istream* in = &std::cin;
            if (script != "-") {
                // a folder opens as a stream and reads as an empty scenario
                if (!std::filesystem::is_directory(script))
                    file.open(script);
                // A file that does not open and a folder, which was not even tried, both end here.
                // For "-" the input stays std::cin.
                if (!file.is_open()) {
                    fprintf(stderr, "kxbench: cannot open %s\n", script.c_str());
                    return 2;
                }
                in = &file;
            }
            ok = kxb::run_scenario(bench, *in, &error);
            if (!ok)
                error = script + ": " + error;
        }
        // The commands run in the order given, after the script and only if it succeeded. The
        // first one that fails ends the loop, and its text is put in front of the message.
        for (size_t i = 0; ok && i < commands.size(); i++)
            if (!kxb::run_command(bench, commands[i], &error)) {
                error = "-e \"" + commands[i] + "\": " + error;
                ok = false;
            }
    }
    // The reports are printed before ok is looked at, so a failed scenario still shows its profile
    // and stacks.
    if (profile)
        bench.print_profile(stderr, profile);
    if (o.stack_report)
        bench.report_stacks();
    if (gdb)
        gdb->exited(ok ? 0 : 1);
    if (!ok) {
        fprintf(stderr, "kxbench: %s\n", error.c_str());
        return 1;
    }
    // A faulting task does not fail the scenario by itself, so a run that went through still exits
    // with 1 when some task faulted.
    if (bench.task_faults()) {
        fprintf(stderr, "kxbench: %d task%s faulted\n", bench.task_faults(), bench.task_faults() == 1 ? "" : "s");
        return 1;
    }
    return 0;
}
