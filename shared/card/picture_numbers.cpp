/*
 * Finds the next picture number from the names in a folder and builds names in the same layout: a
 * four-character prefix, four digits and the extension, twelve characters in all.
 */
#include "shared/card/picture_numbers.h"

#include <cctype>
#include <cstdio>
#include <filesystem>

namespace kx::card {

int first_picture_number(const std::string& host_folder) {
    int highest = 0;
    std::error_code ec;
    // With ec, a folder that cannot be opened yields no entries instead of throwing, so the result
    // is 1.
    for (auto& e : std::filesystem::directory_iterator(host_folder, ec)) {
        std::string n = e.path().filename().string();
        if (n.size() != 12) continue;
        std::string ext = n.substr(8);
        for (char& c : ext) c = char(toupper((unsigned char)c));
        if (ext != ".JPG") continue;
        int v = 0;
        bool digits = true;
        for (int i = 4; i < 8; i++) {
            if (!isdigit((unsigned char)n[i])) digits = false;
            v = v * 10 + (n[i] - '0');
        }
        if (digits && v > highest) highest = v;
    }
    return highest >= 9999 ? 1 : highest + 1;
}

std::string picture_name(const std::string& prefix, int n) {
    char buf[32];
    snprintf(buf, sizeof buf, "%s%04d.JPG", prefix.c_str(), n);
    return buf;
}

}  // namespace kx::card
