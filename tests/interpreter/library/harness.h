// Test harness for the library: a state with the builtins registered, a globals
// dict reachable from the state, a tiny assembler that turns "call builtin f
// with these globals as arguments" into a real code unit, and a literal syntax
// for argument values ("1, 'a\x00b', [1, None], {'k': 2}, print, $0").
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interpreter/library/library.h"

namespace sntest {

// Bytecode words for one unit.
class Asm {
  public:
    void op(int code, int a = 0, int b = 0, int c = 0) {
        bytes_ += (char)code;
        bytes_ += (char)a;
        bytes_ += (char)b;
        bytes_ += (char)c;
    }
    void op16(int code, int a, int v) { op(code, a, (v >> 8) & 0xff, v & 0xff); }
    void string(int reg, const std::string& s) {
        op16(SN_OP_STRING, reg, (int)s.size());
        bytes_ += s;
        bytes_.append(4 - s.size() % 4, '\0');
    }
    int word() const { return (int)(bytes_.size() / 4); }
    // Patches the 16-bit offset of the word at `at` to reach `target`.
    void patch(int at, int target) {
        int v = target - at;
        bytes_[at * 4 + 2] = (char)((v >> 8) & 0xff);
        bytes_[at * 4 + 3] = (char)(v & 0xff);
    }
    const std::string& bytes() const { return bytes_; }

  private:
    std::string bytes_;
};

struct Outcome {
    bool raised = false;
    std::string error;  // the raised value's string form
    sn_obj value{};     // the call's result (kept alive in the globals)
};

class Library : public ::testing::Test {
  public:
    sn_vm* tp = nullptr;
    sn_obj g{};

    void SetUp() override {
        tp = _sn_init();
        ASSERT_NE(tp, nullptr);
        sn_builtins(tp);
        g = sn_dict(tp);
        // Reachable from root through the modules dict for the whole test.
        sn_set(tp, tp->modules, sn_string("__test__"), g);
    }
    void TearDown() override { sn_deinit(tp); }

    void set_global(const std::string& name, sn_obj v) { sn_set(tp, g, keep(name), v); }
    sn_obj global(const std::string& name) { return sn_get(tp, g, keep(name)); }
    // A string value that lives as long as the state (copied into a record
    // reachable from the globals).
    sn_obj keep(const std::string& s) {
        sn_obj v = sn_string_copy(tp, s.data(), (int32_t)s.size());
        sn_list_rec* l = keep_list().list.val;
        _sn_list_append(tp, l, v);
        return v;
    }

    // Calls the builtin `name` from bytecode with the given arguments.
    Outcome call(const std::string& name, const std::vector<sn_obj>& args);
    // Reads `method` from args[0] and calls it with the other arguments.
    Outcome call_method(const std::string& method, const std::vector<sn_obj>& args);

    // Parses a comma-separated list of literals (see the file comment).
    std::vector<sn_obj> parse(const std::string& text);
    // A Python-like text of a value: 3, -0, 2.5, 'a\x00', [1, 'b'], None, <fnc>.
    std::string show(sn_obj v, int depth = 0);

    // A list reachable from the globals that holds whatever a test keeps.
    sn_obj keep_list();

  private:
    Outcome run(const std::string& callee, bool method, const std::vector<sn_obj>& args);
};

}  // namespace sntest
