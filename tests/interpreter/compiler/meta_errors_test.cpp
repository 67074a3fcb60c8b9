// Errors raised inside meta methods ("__get__", "__set__", "__call__",
// "__init__", "__new__") and by runaway recursion through them reach the
// handler of the frame that is protected, at every depth, and the abandoned
// frames never run on. Every program of the table is run with the handler in
// the same frame, in the caller, two calls up and behind a native call.
#include <gtest/gtest.h>

#include <string>

#include "interpreter/compiler/compiler.h"

namespace {

struct Trigger {
    const char* name;
    const char* setup;   // module level, before anything runs
    const char* action;  // one statement that must fail; assigns v if it returns
};

const Trigger TRIGGERS[] = {
    {"get", "class K:\n    def __get__(self, k):\n        raise 'E'\no = K()\n", "v = o.foo"},
    {"get_item", "class K:\n    def __get__(self, k):\n        raise 'E'\no = K()\n", "v = o[1]"},
    {"set", "class K:\n    def __set__(self, k, x):\n        raise 'E'\no = K()\n", "o.foo = 1"},
    {"set_item", "class K:\n    def __set__(self, k, x):\n        raise 'E'\no = K()\n", "o[1] = 1"},
    {"call", "class K:\n    def __call__(self, a):\n        raise 'E'\no = K()\n", "v = o(1)"},
    {"init", "class K:\n    def __init__(self):\n        raise 'E'\n", "v = K()"},
    {"new", "class K:\n    def __new__(c):\n        raise 'E'\n", "v = K()"},
    // the deeper frame allocates before it fails
    {"get_deep",
     "class K:\n    def __get__(self, k):\n        s = [k, k + 'x']\n        return s[5]\no = K()\n",
     "v = o.foo"},
    {"get_recursion", "class K:\n    def __get__(self, k):\n        return self.more\no = K()\n",
     "v = o.foo"},
    {"set_recursion", "class K:\n    def __set__(self, k, x):\n        self.more = x\no = K()\n",
     "o.foo = 1"},
    {"get_set_recursion",
     "class K:\n    def __get__(self, k):\n        self.a = 1\n    def __set__(self, k, x):\n"
     "        return self.b\no = K()\n",
     "v = o.foo"},
    // a module's globals that are an object with "__set__"
    {"globals_set",
     "class G:\n    def __set__(self, k, x):\n        raise 'E'\ncode = compile('x = 1', 'g.py')\n",
     "v = exec(code, G())"},
};

// Where the handler stands relative to the failing statement. @ is the
// action; every variant leaves v alone when the action fails.
struct Depth {
    const char* name;
    const char* program;
};

const Depth DEPTHS[] = {
    {"same_frame",
     "try:\n    @\n    log.append('not reached')\nexcept:\n    log.append('caught')\n"},
    {"caller",
     "def f():\n    @\n    log.append('not reached')\ntry:\n    f()\n    log.append('not reached')\n"
     "except:\n    log.append('caught')\n"},
    {"two_up",
     "def g():\n    @\n    log.append('not reached')\ndef f():\n    g()\n    log.append('not reached')\n"
     "try:\n    f()\nexcept:\n    log.append('caught')\n"},
    {"in_function",
     "def f():\n    try:\n        @\n        log.append('not reached')\n    except:\n"
     "        log.append('caught')\nf()\n"},
    // the failing statement runs in an "__init__" that a native call runs
    {"behind_native",
     "class W:\n    def __init__(self):\n        @\n        log.append('not reached')\n"
     "try:\n    W()\n    log.append('not reached')\nexcept:\n    log.append('caught')\n"},
    {"nested_try",
     "try:\n    try:\n        @\n        log.append('not reached')\n    except:\n        log.append('caught')\n"
     "        raise 'again'\nexcept:\n    log.append('outer')\n"},
};

std::string program(const Trigger& t, const Depth& d) {
    std::string body = d.program, action = std::string("global v\n") + t.action;
    // the action goes where @ is, at @'s indentation
    size_t at = body.find('@');
    size_t line = body.rfind('\n', at);
    std::string indent = body.substr(line + 1, at - line - 1);
    std::string indented;
    for (size_t i = 0, j; i < action.size(); i = j + 1) {
        j = action.find('\n', i);
        if (j == std::string::npos) j = action.size();
        indented += (i ? indent : std::string()) + action.substr(i, j - i) + (j < action.size() ? "\n" : "");
    }
    body.replace(at, 1, indented);
    // afterwards: the frame that caught goes on, allocating
    return std::string("log = []\nv = 'untouched'\n") + t.setup + body +
           "s = ''\nfor i in range(40):\n    s = s + str(i) + ','\n"
           "log.append(v)\nlog.append(str(len(s.split(','))))\nreturn ' '.join(log)\n";
}

struct MetaErrors : ::testing::Test {
    sn_vm* tp = nullptr;
    sn_obj g, guard;
    void SetUp() override {
        char a0[] = "snakelet", a1[] = "meta.py";
        char* argv[] = {a0, a1};
        tp = sn_init(2, argv);
        ASSERT_NE(tp, nullptr);
        g = sn_dict(tp);
        sn_set(tp, tp->root, sn_None, g);
        guard = sn_eval(tp,
                        "def _guard(src, g):\n"
                        "    try:\n"
                        "        return exec(compile(src, 'meta.py'), g)\n"
                        "    except:\n"
                        "        return 'escaped'\n"
                        "return _guard\n",
                        g);
    }
    void TearDown() override { sn_deinit(tp); }

    // Runs src in a fresh module under a protected frame of its own, so that
    // an error no handler of the program catches is reported, not fatal.
    std::string run(const std::string& src) {
        // every program gets fresh globals; the guard's own stay reachable
        sn_obj globals = sn_dict(tp);
        sn_set(tp, g, sn_string("_last"), globals);
        sn_obj text = sn_string_copy(tp, src.data(), (int32_t)src.size());
        sn_set(tp, g, sn_string("_text"), text);
        sn_obj r = sn_call(tp, guard, sn_params_v(tp, 2, text, globals));
        if (r.type != SN_STRING) return "<not a string>";
        return std::string(r.string.val, (size_t)r.string.len);
    }
};

TEST_F(MetaErrors, EveryMetaMethodAtEveryDepthResumesAtTheHandler) {
    for (const Trigger& t : TRIGGERS)
        for (const Depth& d : DEPTHS) {
            std::string want = std::string("nested_try") == d.name ? "caught outer untouched 41"
                                                                    : "caught untouched 41";
#if SN_META_ERRORS_SUBSET
            // collecting at every allocation makes each compile slow: every
            // trigger in a caller, every depth for the first trigger and "init"
            if (&t != TRIGGERS && std::string("init") != t.name && std::string("caller") != d.name) continue;
#endif
            EXPECT_EQ(run(program(t, d)), want) << t.name << " / " << d.name << "\n" << program(t, d);
        }
}

TEST_F(MetaErrors, AnUncaughtErrorInAMetaMethodStillReachesTheOuterHandler) {
    // the program has no try of its own: the guard's handler gets the error
    EXPECT_EQ(run("class K:\n    def __get__(self, k):\n        raise 'E'\nx = K().a\nreturn 'went on'\n"),
              "escaped");
    EXPECT_EQ(run("class K:\n    def __get__(self, k):\n        return self.b\nx = K().a\nreturn 'went on'\n"),
              "escaped");
}

}  // namespace
