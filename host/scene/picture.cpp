// Pictures: the scene developed at the exposure in force, as a baseline JPEG
// whose APP1 marker carries EXIF (TIFF little-endian: IFD0 with make, model and
// date, the EXIF IFD with exposure time, f-number, ISO and the original date).
#include <cstddef>
#include <cstdio>

#include <cstring>
#include <ctime>
#include <numeric>

#include "framework/exposure.h"
#include "host/card/card.h"
#include "host/core/core.h"
#include "host/events/events.h"
#include "host/raw/storm.h"
#include "host/scene/scene.h"
#include "shared/scene/image_file.h"
#include "host/tasks/tasks.h"

namespace kxh::scene {
namespace {

enum : uint16_t { kAscii = 2, kShort = 3, kLong = 4, kRational = 5 };

// The value holds bytes already in file order, while count is in units of the type: a rational has
// count 1 and eight bytes, a text counts its closing zero.
struct Entry {
    uint16_t tag, type;
    uint32_t count;
    std::vector<uint8_t> value;
};

void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
Entry ascii(uint16_t tag, const std::string& s) {
    Entry e{tag, kAscii, uint32_t(s.size() + 1), {s.begin(), s.end()}};
    e.value.push_back(0);
    return e;
}
// Reduces the fraction: 8000 / 1000000 has the divisor 8000 and becomes 1/125, and 56/10 becomes
// 28/5. The test on g also avoids dividing by zero when both parts are zero.
Entry rational(uint16_t tag, uint32_t num, uint32_t den) {
    uint32_t g = std::gcd(num, den);
    if (g > 1) num /= g, den /= g;
    Entry e{tag, kRational, 1, {}};
    put32(e.value, num);
    put32(e.value, den);
    return e;
}
Entry short_(uint16_t tag, uint32_t v) {
    Entry e{tag, kShort, 1, {}};
    put16(e.value, v);
    return e;
}
Entry long_(uint16_t tag, uint32_t v) {
    Entry e{tag, kLong, 1, {}};
    put32(e.value, v);
    return e;
}

// One IFD at offset `at` of the TIFF data (entries in ascending tag order):
// values of more than four bytes follow it, word aligned.
void write_ifd(std::vector<uint8_t>& tiff, const std::vector<Entry>& entries, uint32_t next) {
    uint32_t at = uint32_t(tiff.size());
    // Where the long values start: 2 bytes of entry count, 12 per entry and 4 for the next IFD's
    // offset. Four entries at offset 8 give 8 + 2 + 48 + 4 = 62. Offsets count from the start of
    // the vector, so it must begin with the TIFF header.
    uint32_t data = at + 2 + uint32_t(entries.size()) * 12 + 4;
    std::vector<uint8_t> extra;
    put16(tiff, uint32_t(entries.size()));
    for (const Entry& e : entries) {
        put16(tiff, e.tag);
        put16(tiff, e.type);
        put32(tiff, e.count);
        if (e.value.size() <= 4) {
            // Values of up to four bytes sit in the entry itself, first byte first and zero
            // filled: ISO 400 is stored as 90 01 00 00 in hex.
            std::vector<uint8_t> v = e.value;
            v.resize(4, 0);
            tiff.insert(tiff.end(), v.begin(), v.end());
        } else {
            put32(tiff, data + uint32_t(extra.size()));
            extra.insert(extra.end(), e.value.begin(), e.value.end());
            // The padding is not part of the entry's count. It keeps the next value, and an IFD
            // appended afterwards, on an even offset.
            if (extra.size() % 2) extra.push_back(0);
        }
    }
    put32(tiff, next);
    tiff.insert(tiff.end(), extra.begin(), extra.end());
}

std::vector<uint8_t> exif(const Exposure& e, const std::string& date) {
    std::vector<uint8_t> tiff = {'I', 'I', 42, 0};
    put32(tiff, 8);
    std::vector<Entry> ifd0 = {ascii(0x010F, "kx"), ascii(0x0110, "kxhost"), ascii(0x0132, date),
                               long_(0x8769, 0)};
    // The EXIF IFD's offset is known once IFD0 is laid out: lay it out twice.
    std::vector<uint8_t> probe = tiff;
    write_ifd(probe, ifd0, 0);
    ifd0.back() = long_(0x8769, uint32_t(probe.size()));
    write_ifd(tiff, ifd0, 0);
    // The exposure time as the camera names its step (1/60, not 16667/1000000).
    const kx_exposure_step* t = kx_exposure_in_force(KX_EXPOSURE_SHUTTER, e.shutter_us);
    std::vector<Entry> sub = {rational(0x829A, t->num, t->den),
                              rational(0x829D, uint32_t(std::max(e.aperture_x10, 1)), 10),
                              short_(0x8827, uint32_t(std::clamp(e.iso, 0, 65535))), ascii(0x9003, date)};
    write_ifd(tiff, sub, 0);
    std::vector<uint8_t> app1 = {'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), tiff.begin(), tiff.end());
    return app1;
}

// The camera's clock at boot: the host's wall clock (local time), or the one
// --clock set (taken as it is written, whatever the host's time zone), so a
// run's pictures carry the same date every time.
time_t boot_wall_clock = 0;
bool fixed_clock = false;
time_t fixed_boot_clock = 0;
FacilityRegistrar facility({.name = "scene", .order = 7, .boot = [] { boot_wall_clock = time(nullptr); }});

OptionRegistrar clock_option({"--clock", "\"YYYY-MM-DD HH:MM:SS\"",
                              "the camera's date and time at boot (pictures' EXIF dates); default: the host's clock",
                              [](const std::string& a) -> std::string {
                                  struct tm tm = {};
                                  const char* end = strptime(a.c_str(), "%Y-%m-%d %H:%M:%S", &tm);
                                  if (!end || *end || tm.tm_year < 70 || tm.tm_year > 8000)
                                      return "--clock " + a + ": expected \"YYYY-MM-DD HH:MM:SS\" from 1970 on";
                                  fixed_clock = true;
                                  fixed_boot_clock = timegm(&tm);
                                  return "";
                              }});

}  // namespace

std::string picture_date() {
    time_t t = (fixed_clock ? fixed_boot_clock : boot_wall_clock) + time_t(clock::now_ms() / 1000);
    struct tm tm;
    if (fixed_clock) gmtime_r(&t, &tm);
    else localtime_r(&t, &tm);
    char buf[32];
    strftime(buf, sizeof buf, "%Y:%m:%d %H:%M:%S", &tm);
    return buf;
}

bool write_picture(const std::string& host_path, std::string* error) {
    const uint64_t frames = events::frame_count();
    kx::raw::Sky::Light storm = raw::storm_light(frames ? frames - 1 : 0);
    Lightning light{storm.bolt, storm.flash, storm.bolt_event, {}};
    if (storm.bolt > 0) light.path = raw::storm_bolt_path(storm.bolt_event);
    return write_picture(host_path, current(), clock::now_ms(), picture_date(), error, light);
}

bool write_picture(const std::string& host_path, const Exposure& e, uint64_t seed, const std::string& date,
                   std::string* error, const Lightning& light) {
    std::vector<uint8_t> rgb;
    develop(picture_width, picture_height, e, seed, &rgb, light);
    std::vector<uint8_t> app1 = exif(e, date);
    std::string why;
    int number = 0;
    if (!write_jpeg(host_path, rgb.data(), picture_width, picture_height, 90, &app1, &why, &number)) {
        *error = card::full(number) ? "the card is full" : "cannot write " + host_path + ": " + why;
        return false;
    }
    return true;
}
}  // namespace kxh::scene
