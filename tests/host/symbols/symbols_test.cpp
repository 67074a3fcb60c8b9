// The host's firmware symbol file: every line reads back through the runner's
// parser, and each address is the host function that answers the script's name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "script/script_state.h"

namespace kxh::symbols {
std::string file_text();
}

namespace {

void collect(const char* name, kx_word address, void* ctx) {
    (*(std::map<std::string, kx_word>*)ctx)[name] = address;
}

TEST(HostSymbolFile, AddressesAreTheHostFunctions) {
    std::string text = kxh::symbols::file_text();
    std::map<std::string, kx_word> syms;
    int n = script_parse_symbols(text.data(), (int)text.size(), collect, &syms);
    EXPECT_EQ(n, (int)syms.size()) << "no name twice";
    const struct {
        const char* script_name;
        const char* host_name;
    } want[] = {
        {"printf", "kx_printf"},   {"puts", "kx_puts"},         {"bmp_printf", "bmp_printf"},
        {"bmp_fill", "bmp_fill"},  {"draw_line", "draw_line"},  {"beep", "beep"},
        {"msleep", "msleep"},      {"NotifyBox", "NotifyBox"},  {"console_printf", "console_printf"},
        {"memmove", "memmove"},    {"memcpy", "memcpy"},        {"memset", "memset"},
        {"strtol", "strtol"},      {"sscanf", "sscanf"},        {"vsnprintf", "vsnprintf"},
    };
    for (auto& w : want) {
        SCOPED_TRACE(w.script_name);
        ASSERT_TRUE(syms.count(w.script_name)) << text;
        void* addr = dlsym(RTLD_DEFAULT, w.host_name);
        ASSERT_NE(addr, nullptr);
        EXPECT_EQ(syms[w.script_name], (kx_word)addr);
    }
    for (auto& [name, addr] : syms) EXPECT_NE(addr, 0u) << name;
    // the helpers x86-64 code from TinyCC calls; strcpy and strlen are the runner's
    for (const char* helper : {"__va_arg", "__fixunsdfdi", "__floatundidf", "__fixunssfdi"})
        EXPECT_TRUE(syms.count(helper)) << helper;
    for (const char* own : {"strcpy", "strlen"}) EXPECT_FALSE(syms.count(own)) << own;
}

}  // namespace
