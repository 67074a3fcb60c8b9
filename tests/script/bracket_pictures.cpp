// bracket_pictures DIR EXPOSURE...: the pictures IMG_0001.JPG, IMG_0002.JPG, ...
// of DIR, one per EXPOSURE ("1/250"), carry that exposure time in their EXIF, and
// each is clearly brighter than the one before (a stop doubles the light where
// neither is clipped). Prints each picture's exposure and mean level.
#include <cmath>
#include <cstdio>
#include <string>

#include "tests/host/scene/picture_file.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: bracket_pictures DIR EXPOSURE...\n");
        return 2;
    }
    std::vector<Picture> pics;
    bool ok = true;
    for (int i = 2; i < argc; i++) {
        char name[32];
        snprintf(name, sizeof name, "IMG_%04d.JPG", i - 1);
        Picture p = read_picture(std::filesystem::path(argv[1]) / name);
        if (p.rgb.empty()) {
            printf("%s: no picture\n", name);
            return 1;
        }
        double sum = 0;
        for (uint8_t v : p.rgb) sum += v;
        printf("%s: exposure %s, mean level %.1f\n", name, p.exif[0x829A].c_str(), sum / double(p.rgb.size()));
        if (p.exif[0x829A] != argv[i]) {
            printf("%s: the EXIF exposure time is \"%s\", not %s\n", name, p.exif[0x829A].c_str(), argv[i]);
            ok = false;
        }
        pics.push_back(std::move(p));
    }
    for (size_t i = 1; i < pics.size(); i++) {
        double darker = 0, brighter = 0;
        const Picture &a = pics[i - 1], &b = pics[i];
        if (a.rgb.size() != b.rgb.size()) {
            printf("pictures %zu and %zu differ in size\n", i, i + 1);
            return 1;
        }
        for (size_t k = 0; k < a.rgb.size(); k++)
            if (b.rgb[k] < 240 && a.rgb[k] > 10)
                darker += std::pow(a.rgb[k] / 255.0, 2.2), brighter += std::pow(b.rgb[k] / 255.0, 2.2);
        double ratio = darker > 0 ? brighter / darker : 0;
        printf("picture %zu to %zu: %.2f times the light\n", i, i + 1, ratio);
        if (ratio < 1.5) ok = false;
    }
    return ok ? 0 : 1;
}
