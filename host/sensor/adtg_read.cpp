// adtg_read: prints the sensor logger's "adtg.bin" frame by frame.
//
//   adtg_read [--frame N] [--adtg-only] FILE
//
// Exit status: 0 printed, 1 the file is missing or not a log, 2 bad options.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/sensor/adtg_log.h"

namespace {
void usage(FILE* to) {
    std::fprintf(to,
                 "usage: adtg_read [--frame N] [--adtg-only] FILE\n"
                 "  prints the sensor register write log frame by frame: chip, register, value,\n"
                 "  Gray-decoded value for ADTG writes; register, value and command word for CMOS\n"
                 "  --frame N    only frame N (0: the writes before the first frame mark)\n"
                 "  --adtg-only  leave out the CMOS writes\n"
                 "Exit status: 0 done, 1 the file is missing or not a log or has no frame N,\n"
                 "2 a usage error.\n");
}
}  // namespace

int main(int argc, char** argv) {
    using namespace kxh::sensor::log;
    std::string path;
    // -1 means no frame was chosen; it cannot clash with a request because --frame refuses
    // negative numbers.
    long only = -1;
    bool adtg_only = false;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            usage(stdout);
            return 0;
        } else if (a == "--adtg-only") {
            adtg_only = true;
        } else if (a == "--frame") {
            char* end = nullptr;
            // The order matters: the bound is checked before argv[i + 1] is read, and errno is
            // cleared first because strtol leaves it alone on success. "12x" fails as end stops at
            // the x, an empty word as end never moves.
            if (i + 1 >= argc || (errno = 0, only = std::strtol(argv[i + 1], &end, 10),
                                  *end || end == argv[i + 1] || only < 0 || errno == ERANGE)) {
                std::fprintf(stderr, "adtg_read: --frame wants a frame number (0 or more)\n");
                return 2;
            }
            // Steps over the number, which would otherwise be taken as the file name.
            i++;
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "adtg_read: unknown option %s\n", a.c_str());
            usage(stderr);
            return 2;
        } else if (path.empty()) {
            path = a;
        } else {
            std::fprintf(stderr, "adtg_read: one file only\n");
            return 2;
        }
    }
    if (path.empty()) {
        usage(stderr);
        return 2;
    }
    Log log;
    std::string error;
    if (!read_file(path, &log, &error)) {
        std::fprintf(stderr, "adtg_read: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s: %zu words, %zu frame marks\n", path.c_str(), log.words, log.marks);
    bool found = false;
    for (const Frame& f : log.frames) {
        // With --frame only the frame of that number passes, and the two rules below that hide
        // empty frames apply only to a full listing.
        if (only >= 0 && f.number != (unsigned long)only) continue;
        // Nothing after the last mark: left out of a listing, shown when asked for.
        if (only < 0 && !f.complete && f.writes.empty() && f.number > 0) continue;
        // Set before the empty frame 0 is skipped, but it counts only with --frame, where that
        // skip does not apply. An empty frame that was asked for therefore prints its heading and
        // is not reported as absent.
        found = true;
        if (f.number == 0) {
            if (f.writes.empty() && only < 0) continue;
            std::printf("before the first frame mark:\n");
        } else {
            std::printf("frame %u%s:\n", f.number, f.complete ? "" : " (no frame mark follows)");
        }
        // --adtg-only filters the lines and not the headings, so a frame with only CMOS writes
        // still shows up by its heading.
        for (const Write& w : f.writes)
            if (!adtg_only || w.kind == Kind::Adtg) std::printf("  %s\n", describe(w).c_str());
    }
    // A log with two marks has frames 0 to 2, so --frame 3 ends here with status 1.
    if (only >= 0 && !found) {
        std::fprintf(stderr, "adtg_read: %s has no frame %ld (frames 1 to %zu)\n", path.c_str(), only, log.marks);
        return 1;
    }
    return 0;
}
