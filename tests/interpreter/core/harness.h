// Test fixture for the core: a fresh state per test, values kept reachable on
// request, errors of native-level calls caught, code units run as programs, and
// the allocator's live-block count checked after sn_deinit.
#pragma once

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include "interpreter/core/snakelet.h"
#include "interpreter/desktop/desktop.h"
#include "sn_asm.h"

namespace sncore {

using snasm::Asm;

// The bytes of a string value.
inline std::string bytes(sn_obj v) {
    if (v.type != SN_STRING) return "<not a string>";
    return std::string(v.string.val, (size_t)v.string.len);
}

class Core : public ::testing::Test {
  public:
    sn_vm* tp = nullptr;
    long live_before = 0;
    sn_obj kept{};
    sn_obj last_code{};  // the code string of the last run()

    void SetUp() override {
        live_before = snakelet_desktop_live();
        tp = _sn_init();
        ASSERT_NE(tp, nullptr);
        kept = sn_list(tp);
        sn_set(tp, tp->modules, sn_string("__kept__"), kept);
    }
    void TearDown() override {
        sn_deinit(tp);
        EXPECT_EQ(snakelet_desktop_live(), live_before) << "blocks left after sn_deinit";
    }

    // v stays reachable until the end of the test.
    sn_obj keep(sn_obj v) {
        _sn_list_append(tp, kept.list.val, v);
        return v;
    }
    // A string with its own record, kept.
    sn_obj S(const std::string& s) { return keep(sn_string_copy(tp, s.data(), (int32_t)s.size())); }
    sn_obj N(double d) { return sn_number(d); }
    sn_obj L(std::initializer_list<sn_obj> items) {
        sn_obj l = keep(sn_list(tp));
        for (sn_obj v : items) _sn_list_append(tp, l.list.val, v);
        return l;
    }
    std::string str(sn_obj v) { return bytes(sn_str(tp, v)); }

    // Runs f as native code inside a catching level; returns the raised value's
    // string form, or "<no error>". f must hold no locals with destructors.
    template <class F>
    std::string error(F&& f) {
        jmp_buf saved;
        std::memcpy(&saved, &tp->buf, sizeof saved);
        int32_t depth = tp->handler_depth, cur = tp->cur;
        tp->exception = sn_None;
        tp->handler_depth += 1;
        std::string r = "<no error>";
        if (setjmp(tp->buf) == 0)
            f();
        else
            r = str(tp->exception);
        std::memcpy(&tp->buf, &saved, sizeof saved);
        tp->handler_depth = depth;
        tp->cur = cur;
        return r;
    }

    // Runs a code unit as a program with the given globals; its result.
    sn_obj run(const std::string& code, sn_obj globals) {
        sn_obj c = keep(sn_string_copy(tp, code.data(), (int32_t)code.size()));
        last_code = c;
        sn_obj r = sn_None;
        sn_frame(tp, globals, c, &r);
        sn_run(tp, tp->cur);
        return keep(r);
    }
    sn_obj run(const std::string& code) { return run(code, globals()); }
    sn_obj globals() {
        if (g.type != SN_DICT) g = keep(sn_dict(tp));
        return g;
    }
    sn_obj global(const char* name) { return sn_get(tp, globals(), sn_string(name)); }

    void builtin(const char* name, sn_native fn) { sn_set(tp, tp->builtins, sn_string(name), sn_fnc(tp, fn)); }

    // The "object" entry of the builtins, as the library registers it.
    sn_obj install_object() {
        sn_obj o = sn_object(tp);
        sn_set(tp, o, sn_string("__call__"), sn_fnc(tp, sn_object_call));
        sn_set(tp, o, sn_string("__new__"), sn_fnc(tp, sn_object_new));
        sn_set(tp, tp->builtins, sn_string("object"), o);
        return o;
    }

    template <class F>
    std::string output(F&& f) {
        std::fflush(stdout);
        ::testing::internal::CaptureStdout();
        f();
        std::fflush(stdout);
        return ::testing::internal::GetCapturedStdout();
    }

  private:
    sn_obj g{};
};

}  // namespace sncore
