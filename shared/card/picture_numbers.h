// Picture numbers: one rule for every picture kxhost writes. A picture
// is PPPPNNNN.JPG; numbering goes on after the highest number in the image
// folder, wraps after 9999, and never reuses a name that is on the card.
#pragma once

#include <string>

namespace kx::card {

// The number after the highest ????NNNN.JPG in the host folder (1 when none, or
// when the highest is 9999).
int first_picture_number(const std::string& host_folder);

// The first number from `from` on (wrapping after 9999) for which taken(n) is
// false; 0 when all 9999 are taken.
template <class Taken>
int free_picture_number(int from, Taken taken) {
    for (int i = 0; i < 9999; i++) {
        int n = (from - 1 + i) % 9999 + 1;
        if (!taken(n)) return n;
    }
    return 0;
}

// "PPPPNNNN.JPG"
std::string picture_name(const std::string& prefix, int n);

}  // namespace kx::card
