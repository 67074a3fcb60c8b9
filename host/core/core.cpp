/*
 * Keeps the registered facilities and options, runs the facilities' hooks and writes the host log.
 * Registrars fill two lists that live for the whole run. The facility list is sorted again at each
 * registration, so the hook loops just walk it, forward for boot, started and frame hooks and
 * backward for shutdown. A hook left empty is skipped. The lists have no lock, and adding to one
 * can move its elements, so registration must not overlap with a walk.
 */
#include "core.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace kxh {
namespace {
// Function-local statics: registrars run during static initialisation of other
// translation units, in any order.
std::vector<Facility>& facility_list() {
    static std::vector<Facility> list;
    return list;
}
std::vector<Option>& option_list() {
    static std::vector<Option> list;
    return list;
}
// Constant-initialised, so a sink set by another unit's static registrar stays set.
std::atomic<LogSink> log_sink{nullptr};
}  // namespace

void register_facility(Facility f) {
    auto& list = facility_list();
    list.push_back(std::move(f));
    // Same order: by name, so the sequence does not hang on link order.
    auto name = [](const Facility& f) { return std::string_view(f.name ? f.name : ""); };
    std::stable_sort(list.begin(), list.end(), [&](const Facility& a, const Facility& b) {
        return a.order != b.order ? a.order < b.order : name(a) < name(b);
    });
}

std::vector<std::string> facility_order() {
    std::vector<std::string> names;
    for (auto& f : facility_list()) names.push_back(f.name ? f.name : "");
    return names;
}

std::string facilities_check_options() {
    for (auto& f : facility_list())
        if (f.check_options) {
            std::string e = f.check_options();
            if (!e.empty()) return std::string(f.name) + ": " + e;
        }
    return {};
}
void facilities_boot() {
    for (auto& f : facility_list())
        if (f.boot) f.boot();
}
void facilities_started() {
    for (auto& f : facility_list())
        if (f.started) f.started();
}
void facilities_frame(uint64_t frame) {
    for (auto& f : facility_list())
        if (f.frame) f.frame(frame);
}
void facilities_shutdown() {
    auto& list = facility_list();
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (it->shutdown) it->shutdown();
}

// Kept in the order of registration; unlike the facilities, options are not sorted.
void register_option(Option o) { option_list().push_back(std::move(o)); }
const std::vector<Option>& options() { return option_list(); }

void log_text(std::string_view line) {
    std::string s = "kxhost: ";
    s.append(line);
    if (s.empty() || s.back() != '\n') s.push_back('\n');
    // Loaded once, so the sink that was tested is the one called even if another thread changes it
    // meanwhile.
    if (LogSink sink = log_sink.load()) {
        sink(s);
    } else {
        fwrite(s.data(), 1, s.size(), stdout);
        fflush(stdout);
    }
}

void set_log_sink(LogSink sink) { log_sink.store(sink); }

void log(const char* fmt, ...) {
    // A longer message is cut to 1023 characters; log_text() itself sets no limit.
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    log_text(buf);
}

Config& config() {
    static Config c;
    return c;
}

}  // namespace kxh
