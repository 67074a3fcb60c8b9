// The module-record reader and checker: finds a module's records by symbol name,
// reads them as the host firmware does and checks every record rule. The module
// checker, kxhost's loader and the ARM processor's linker all read modules with it,
// so they accept and refuse the same modules with the same messages.
#pragma once

#include <string>
#include <vector>

#include "shared/records/image.h"

namespace kx::records {

struct Records {
    std::string module;  // the info record's suffix; empty when there is none
    Ptr init, deinit;

    struct String { std::string key, value; };
    struct Param { Ptr variable; std::string type, name, description; };
    struct Callback { std::string type, name; uint64_t code = 0; Ptr handler; };
    struct PropHandler { std::string name; uint64_t id = 0; Ptr block, handler; };
    struct Setting { std::string name, short_name; Ptr record, variable; int32_t default_value = 0; };
    // Where each record is (Local), or Null for a list the module lacks.
    Ptr info_at, strings_at, params_at, callbacks_at, prophandlers_at, settings_at;
    bool has_strings = false;
    std::vector<String> strings;
    std::vector<Param> params;
    std::vector<Callback> callbacks;
    std::vector<PropHandler> prophandlers;
    std::vector<Setting> settings;

    std::string report;                 // the records as the host reads them
    std::vector<std::string> findings;  // rule violations, one line each
};

// Reads and checks the records of a loadable module (one with an info record).
Records read_records(const Image& image);

// printf into a std::string.
std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));

}  // namespace kx::records
