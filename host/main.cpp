// kxhost: boots the simulated camera from a card folder and runs it in a window
// or headless (a scenario file, or a fixed time).
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "host/console/console.h"
#include "host/core/core.h"
#include "host/core/shutdown_request.h"
#include "host/machine/machine.h"
#include "host/events/events.h"
#include "host/loader/loader.h"
#include "host/scenario/scenario.h"
#include "host/tasks/fault.h"

using namespace kxh;

namespace {

// Turns the command line into the shared config(), runs one session of the machine and maps its
// outcome to an exit status. main() stores the options it knows in Config or its own locals and
// passes the others to their handler in options(), the table usage() prints too. Option values,
// clashes, the output folder and the scenario text are checked before machine::boot(), so bad
// input costs no boot. After boot the frames come from a front end, the scenario or the timed
// loop. The status then passes through the shutdown request, --strict and the fault count, in that
// order.
void usage(FILE* to) {
    fprintf(to,
            "usage: kxhost --card DIR [options]\n"
            "Boots a simulated camera from the card folder DIR and loads its modules\n"
            "(DIR/KX/MODULES/*.mo).\n\n"
            "  --card DIR         the memory card folder (required)\n"
            "  --headless         no window: run --duration ms, or the scenario\n"
            "  --scenario FILE    run a scenario file headless; exit status 0 when it passes\n"
            "  --out DIR          screenshots and console.log go here\n"
            "  --time-scale N     simulated ms per real ms (default 1; tests use 50 or more)\n"
            "  --frame-rate N     frames per simulated second (default 30)\n"
            "  --duration MS      headless run time without a scenario (default 5000)\n"
            "  --allow-system     let plug-ins run host commands with system()\n"
            "  --strict           exit status 1 when a module was skipped (without it a\n"
            "                     skipped module is only logged)\n"
            "  --list-frontends   the window front ends usable here, one per line\n"
            "  --list-scenario-commands\n"
            "                     every scenario command, its words and meaning\n");
    for (auto& o : options()) {
        // An option with an argument shows both: "--size" taking "N" gives "--size N", 8
        // characters, padded to 18. A left side of 19 characters gets the line alone, and the
        // blank %-18s below it keeps its text in the column.
        std::string left = std::string(o.name) + (o.arg_name ? std::string(" ") + o.arg_name : "");
        if (left.size() > 18)  // a long one on a line of its own, so the texts stay in one column
            fprintf(to, "  %s\n  %-18s %s\n", left.c_str(), "", o.help);
        else
            fprintf(to, "  %-18s %s\n", left.c_str(), o.help);
    }
    // Last, after the facilities' options, as every program's help ends.
    fprintf(to, "  --help, --version  this text; the version\n");
    fprintf(to, "\nThe scenario language is described in host/README.md (its commands: --list-scenario-commands).\n"
                "Exit status: 0 success, 1 a scenario failed, a plug-in task faulted or (--strict) a\n"
                "module was skipped, 2 bad options or the host could not start.\n");
}

bool number(const char* s, double lo, double hi, double* out) {
    char* end = nullptr;
    double v = strtod(s, &end);
    // The whole word must be a number: "" fails on *s, and "5x" fails because strtod stops at the
    // x. The range test is written as a negation so that "nan", which compares false with
    // everything, is refused as well. *out is written only on success.
    if (!*s || *end || !(v >= lo && v <= hi)) return false;
    *out = v;
    return true;
}
}  // namespace

int main(int argc, char** argv) {
    Config& c = config();
    std::string scenario_file;
    double duration = 5000;
    bool strict = false;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        // Moves i on to the option's argument, so the loop does not read that word as an option.
        // With no word left it ends the program with status 2 and does not return, so callers need
        // no null test.
        auto value = [&](const char* what) -> const char* {
            if (i + 1 >= argc) {
                fprintf(stderr, "kxhost: %s needs %s\n", a.c_str(), what);
                exit(2);
            }
            return argv[++i];
        };
        double v;
        if (a == "--help" || a == "-h") {
            usage(stdout);
            return 0;
        } else if (a == "--list-frontends") {
            // The window front ends usable here (demo.sh asks).
            auto usable = machine::available_frontends();
            for (auto* f : usable) printf("%s\n", f->name);
            // Standard output stays empty for scripts; a person learns why.
            if (usable.empty())
                fprintf(stderr, "kxhost: no window front end is usable here (no display); "
                                "--headless or --scenario run without one\n");
            // Status 0 even when nothing was listed: a script has to look at the output, not at
            // the status.
            return 0;
        } else if (a == "--list-scenario-commands") {
            // The registry is the commands' one description; host/README.md shows this table.
            fputs(scenario::command_table().c_str(), stdout);
            return 0;
        } else if (a == "--version") {
            printf("kxhost %s\n", KX_VERSION);
            return 0;
        } else if (a == "--card") {
            c.card_dir = value("a folder");
        } else if (a == "--headless") {
            c.headless = true;
        } else if (a == "--scenario") {
            scenario_file = value("a file");
            // A scenario implies --headless, so pick_frontend() is not asked below and the
            // scenario drives the frames.
            c.headless = true;
        } else if (a == "--out") {
            c.out_dir = value("a folder");
        } else if (a == "--time-scale") {
            const char* s = value("a number");
            if (!number(s, 0.001, 1e6, &v)) {
                fprintf(stderr, "kxhost: --time-scale %s: not a number in 0.001..1000000\n", s);
                return 2;
            }
            c.time_scale = v;
        } else if (a == "--frame-rate") {
            const char* s = value("a number");
            if (!number(s, 1, 1000, &v)) {
                fprintf(stderr, "kxhost: --frame-rate %s: not a number in 1..1000\n", s);
                return 2;
            }
            // The fraction is dropped, so 29.97 gives 29. The lower limit of 1 keeps the result
            // from becoming 0.
            c.frame_rate = int(v);
        } else if (a == "--duration") {
            const char* s = value("milliseconds");
            // Writes straight over the default of 5000. 0 is accepted and makes the timed loop
            // below run no frames.
            if (!number(s, 0, 1e10, &duration)) {
                fprintf(stderr, "kxhost: --duration %s: not a number of ms\n", s);
                return 2;
            }
        } else if (a == "--allow-system") {
            c.allow_system = true;
        } else if (a == "--strict") {
            strict = true;
        } else {
            const Option* found = nullptr;
            for (auto& o : options())
                if (a == o.name) found = &o;
            if (!found) {
                fprintf(stderr, "kxhost: unknown option %s (see --help)\n", a.c_str());
                return 2;
            }
            // Only an option that declares an argument name takes the next word; for the others i
            // stays where it is. An empty string from the handler means success, other text is the
            // reason for refusing.
            std::string arg = found->arg_name ? value(found->arg_name) : "";
            std::string err = found->handler(arg);
            if (!err.empty()) {
                // most facilities already start their reason with the option's name
                if (err.rfind(a + " ", 0) == 0 || err.rfind(a + ":", 0) == 0)
                    fprintf(stderr, "kxhost: %s\n", err.c_str());
                else
                    fprintf(stderr, "kxhost: %s: %s\n", a.c_str(), err.c_str());
                return 2;
            }
        }
    }
    if (c.card_dir.empty()) {
        fprintf(stderr, "kxhost: --card DIR is required (see --help)\n");
        return 2;
    }
    // Asked once the loop is over, when all options have been handled, so the order on the command
    // line does not hide a clash.
    if (std::string clash = facilities_check_options(); !clash.empty()) {
        fprintf(stderr, "kxhost: %s\n", clash.c_str());
        return 2;
    }
    if (!c.out_dir.empty()) {
        std::error_code ec;
        // The error_code overload reports a failure without throwing. The code is not looked at:
        // opening console.log in that folder decides whether --out is usable.
        std::filesystem::create_directories(c.out_dir, ec);
        if (!console::set_log_file(c.out_dir + "/console.log")) {
            fprintf(stderr, "kxhost: --out %s: cannot write console.log there\n", c.out_dir.c_str());
            return 2;
        }
    }

    // The whole scenario is read and checked before boot: a typo on its last
    // line costs no boot, and a file that is not there is a usage error.
    std::string scenario_text;
    if (!scenario_file.empty()) {
        std::string why;
        if (!scenario::read_file(scenario_file, &scenario_text, &why)) {
            fprintf(stderr, "kxhost: --scenario: %s\n", why.c_str());
            return 2;
        }
        // A script that fails its check gives status 1, like a scenario that fails while running.
        // A file that cannot be read gave 2 above.
        if (!scenario::check_text(scenario_text, scenario_file, &why)) {
            kxh::log("scenario %s", why.c_str());
            return 1;
        }
    }
    // From here on Ctrl-C and SIGTERM end the run the way Ctrl+Q does.
    handle_stop_signals();
    std::string error;
    if (!machine::boot(&error)) {
        fprintf(stderr, "kxhost: %s\n", error.c_str());
        return 2;
    }
    const machine::Frontend* fe = c.headless ? nullptr : machine::pick_frontend();
    if (!c.headless && !fe) kxh::log("no window available; running headless for %.0f ms", duration);
    int status = 0;
    if (fe) {
        status = fe->run();
    } else if (!scenario_file.empty()) {
        status = scenario::run_text(scenario_text, scenario_file);
    } else {
        // Runs in slices of 100 ms so that a stop request is noticed between them: 250 ms runs as
        // 100, 100 and 50.
        for (double left = duration; left > 0 && !frames_should_stop(); left -= 100)
            events::run_for(uint64_t(left < 100 ? left : 100));
    }
    // A requested shutdown's status replaces the one from the front end or scenario, so this has
    // to come before the two checks that only raise a 0.
    if (shutdown_requested()) status = shutdown_status();
    if (strict && status == 0 && loader::skipped_count() > 0) {
        kxh::log("--strict: %d module%s skipped; exit status 1", loader::skipped_count(),
                 loader::skipped_count() == 1 ? "" : "s");
        status = 1;
    }
    // The faults are counted after this call, so a task that faults while the machine shuts down
    // still fails the run.
    machine::shutdown();
    // a task that faulted ended alone; the run still failed
    if (int n = fault::faults(); n > 0) {
        kxh::log("%d plug-in task%s faulted", n, n == 1 ? "" : "s");
        if (status == 0) status = 1;
    }
    console::set_log_file("");
    return status;
}
