// kxmodcheck: checks ARM modules (.mo) before they go on a card.
//
//   kxmodcheck [--exports DIR] [--object] [--quiet] module.mo...
//
// Exit status: 0 every module passes, 1 a finding, 2 a file that cannot be read
// (missing, truncated, not an ARM relocatable object) or a usage error.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "arm/checker/checker.h"

#ifndef KX_EXPORTS_DIR
// Relative to the current folder, so without --exports the default works only when started from
// the right place, unless the build defines another path.
#define KX_EXPORTS_DIR "framework/exports"
#endif

// Returns 2, the status of a usage error, so that a caller can print and leave in one statement;
// --help drops that value and returns 0.
static int usage(FILE* to = stderr) {
    fprintf(to,
            "usage: kxmodcheck [--exports DIR] [--object] [--quiet] module.mo...\n"
            "  --exports DIR  the host's export lists (default %s)\n"
            "  --object       a plain object for module_load, without records (tcc.mo)\n"
            "  --quiet        print only findings and errors\n"
            "Exit status: 0 every module passes, 1 a finding, 2 a file that cannot be read\n"
            "or a usage error.\n",
            KX_EXPORTS_DIR);
    return 2;
}

int main(int argc, char** argv) {
    std::string exports_dir = KX_EXPORTS_DIR;
    bool object_only = false, quiet = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--exports") {
            // Without this test the option as last argument would read past the given names. The
            // comma prints the message first, then returns what usage returns.
            if (i + 1 == argc)
                return fprintf(stderr, "kxmodcheck: --exports needs a folder\n"), usage();
            exports_dir = argv[++i];
        }
        else if (a == "--object")
            object_only = true;
        else if (a == "--quiet")
            quiet = true;
        else if (a == "-h" || a == "--help")
            return usage(stdout), 0;
        else if (!a.empty() && a[0] == '-')
            return fprintf(stderr, "kxmodcheck: unknown option %s\n", a.c_str()), usage();
        else
            files.push_back(a);
    }
    if (files.empty())
        return usage();
    kx::check::Exports exports;
    std::string error;
    // The lists are loaded once and shared by all modules; without them each undefined symbol
    // would look like a finding, so a failure ends the program.
    if (!kx::check::load_exports(exports_dir, exports, &error)) {
        fprintf(stderr, "kxmodcheck: %s\n", error.c_str());
        return 2;
    }
    int status = 0;
    for (const std::string& path : files) {
        kx::elf::File f;
        if (!kx::elf::load(path, f, &error)) {
            fprintf(stderr, "kxmodcheck: %s\n", error.c_str());
            // An unreadable file does not stop the run: the remaining files are still checked, and
            // the 2 stays to the end.
            status = 2;
            continue;
        }
        kx::check::Result r = kx::check::check_module(f, exports, object_only);
        if (!quiet)
            printf("%s:\n%s", path.c_str(), r.report.c_str());
        bool no_info = false;
        for (const std::string& finding : r.findings) {
            printf("%s: finding: %s\n", path.c_str(), finding.c_str());
            // rfind with position 0 is a prefix test. It depends on the wording of the record
            // reader's finding, so the two texts must change together.
            no_info |= finding.rfind("no module information record", 0) == 0;
        }
        // The usual cause: a plain object for module_load given without --object.
        if (no_info && !object_only)
            printf("%s: hint: a plain object loaded with module_load (as tcc.mo) has no records; "
                   "check it with --object\n", path.c_str());
        if (!quiet)
            printf("%s: %s\n", path.c_str(), r.findings.empty() ? "ok" : "FAILED");
        // Raises the status only from 0, so a finding never hides an unreadable file: one of each
        // gives 2 in either order.
        if (!r.findings.empty() && status == 0)
            status = 1;
    }
    return status;
}
