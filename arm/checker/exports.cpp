/*
 * Reads the host's export lists, one name per line, into a single set that drops duplicates.
 */
#include <filesystem>
#include <fstream>

#include "arm/checker/checker.h"

namespace kx::check {

bool load_exports(const std::string& dir, Exports& out, std::string* error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    int lists = 0;
    for (const std::string& d : {dir, dir + "/arm"}) {
        // With ec given, a missing folder is skipped instead of throwing.
        if (!fs::is_directory(d, ec))
            continue;
        for (const auto& e : fs::directory_iterator(d, ec)) {
            if (e.path().extension() != ".txt")
                continue;
            std::ifstream in(e.path());
            std::string line;
            while (std::getline(in, line)) {
                auto b = line.find_first_not_of(" \t\r");
                if (b == std::string::npos || line[b] == '#')
                    continue;
                // Trims both ends: in "  memcpy " b is 2 and end is 7, so six characters are kept.
                auto end = line.find_last_not_of(" \t\r");
                out.names.insert(line.substr(b, end - b + 1));
            }
            lists++;
        }
    }
    // Counts files, not names: lists holding only comments still succeed.
    if (!lists) {
        if (error)
            *error = "no export lists (*.txt) in " + dir;
        return false;
    }
    return true;
}

}  // namespace kx::check
