/*
 * Lets a test call a builtin or method the way a script would: literal text becomes values, a
 * small bytecode unit calls the function with them, and the result or error comes back as an
 * Outcome that show() can turn into text. Arguments and results pass through the globals g under
 * fixed names, so each run overwrites the values of the one before. Values that live only in C++
 * variables are invisible to the collector, so strings, dicts and parsed results are also put in a
 * list stored in those globals.
 */
#include "harness.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sntest {

// Finds the list that keeps test values reachable, creating it on first use. It lives in the
// globals under a reserved name, so a test must not overwrite that name.
sn_obj Library::keep_list() {
    sn_obj k = sn_string("__keep__");
    sn_obj l;
    if (!sn_iget(tp, &l, g, k)) {
        l = sn_list(tp);
        sn_set(tp, g, k, l);
    }
    return l;
}

// Unit layout (registers: 1 scratch name, 2 callee/result, 3 argument list,
// 4.. arguments):
//   REGS; SETJMP handler; GGET each argument "aN"; GGET callee (or GET method
//   of a4); PARAMS; CALL; SETJMP 0; GSET "r"; RETURN
//   handler: GSET "raised"; RETURN
Outcome Library::run(const std::string& callee, bool method, const std::vector<sn_obj>& args) {
    int n = (int)args.size();
    for (int i = 0; i < n; i++) set_global("a" + std::to_string(i), args[i]);
    // Forget an earlier call's marker.
    sn_obj probe;
    // Only the marker needs clearing. An old "r" does no harm, because it is read only when no
    // error was raised, and then the unit has just set it.
    if (sn_iget(tp, &probe, g, sn_string("raised"))) sn_del(tp, g, sn_string("raised"));

    Asm a;
    // Registers 0 to 3, one for each argument and one spare: two arguments make 7, with the
    // arguments in 4 and 5.
    a.op(SN_OP_REGS, 4 + n + 1);
    // The handler's position is not known yet. The word index is kept so that patch() can fill in
    // the distance later.
    int setjmp_at = a.word();
    a.op16(SN_OP_SETJMP, 0, 0);
    for (int i = 0; i < n; i++) {
        a.string(1, "a" + std::to_string(i));
        a.op(SN_OP_GGET, 4 + i, 1);
    }
    int first = 4;
    // The receiver is the first argument and already sits in register 4, so args must not be empty
    // here. It reaches the call through the looked-up method and is left out of the parameters:
    // three arguments give a list of two, starting at register 5.
    if (method) {
        a.string(1, callee);
        a.op(SN_OP_GET, 2, 4, 1);
        first = 5;
        n -= 1;
    } else {
        a.string(1, callee);
        a.op(SN_OP_GGET, 2, 1);
    }
    a.op(SN_OP_PARAMS, 3, first, n);
    a.op(SN_OP_CALL, 2, 2, 3);
    // Removes the handler once the call has returned, so it covers only the lookups and the call
    // itself.
    a.op16(SN_OP_SETJMP, 0, 0);
    a.string(1, "r");
    a.op(SN_OP_GSET, 1, 2);
    a.op(SN_OP_RETURN, 2);
    int handler = a.word();
    a.patch(setjmp_at, handler);
    a.string(1, "raised");
    // Stores the name as its own value; run() tests only whether the key is there.
    a.op(SN_OP_GSET, 1, 1);
    a.op(SN_OP_NONE, 2);
    a.op(SN_OP_RETURN, 2);
    a.op(SN_OP_EOF);

    // The code lives in a record reachable from the globals.
    sn_obj code = keep(a.bytes());
    sn_obj result = sn_None;
    sn_frame(tp, g, code, &result);
    sn_run(tp, tp->cur);

    Outcome o;
    // The marker decides which half of the Outcome is filled. The message is copied out by length
    // into a C++ string, so it stays valid after the machine moves on.
    if (sn_iget(tp, &probe, g, sn_string("raised"))) {
        o.raised = true;
        sn_obj e = sn_str(tp, tp->exception);
        o.error.assign(e.string.val, (size_t)e.string.len);
    } else {
        o.value = global("r");
    }
    return o;
}

Outcome Library::call(const std::string& name, const std::vector<sn_obj>& args) {
    return run(name, false, args);
}

Outcome Library::call_method(const std::string& method, const std::vector<sn_obj>& args) {
    return run(method, true, args);
}

// ---------------------------------------------------------------------------
// Literals

namespace {
// A recursive reader over one string, with i as the shared position. done points at the vector
// parse() is filling, so "$0" in a later value names the first one.
struct Parser {
    Library* lib;
    sn_vm* tp;
    const std::string& s;
    size_t i = 0;
    std::vector<sn_obj>* done;

    void blanks() {
        while (i < s.size() && s[i] == ' ') i++;
    }
    // A malformed literal is a mistake in the test itself, so the process stops instead of running
    // a call with the wrong arguments.
    [[noreturn]] void fail(const char* why) {
        ADD_FAILURE() << "bad literal (" << why << ") at " << i << " in: " << s;
        std::abort();
    }
    sn_obj value() {
        blanks();
        if (i >= s.size()) fail("end");
        char c = s[i];
        if (c == '\'') return string();
        if (c == '[') {
            i++;
            std::vector<sn_obj> items = seq(']');
            return sn_list_n(tp, (int32_t)items.size(), items.data());
        }
        if (c == '{') {
            i++;
            sn_obj d = sn_dict(tp);
            // Kept before it is filled, because reading the keys and values allocates while the
            // dict is still under construction.
            lib_keep(d);
            blanks();
            while (s[i] != '}') {
                sn_obj k = value();
                blanks();
                if (s[i] != ':') fail("':'");
                i++;
                sn_obj v = value();
                sn_set(tp, d, k, v);
                blanks();
                if (s[i] == ',') i++;
                blanks();
            }
            i++;
            return d;
        }
        if (c == '$') {
            i++;
            size_t k = (size_t)std::strtol(s.c_str() + i, nullptr, 10);
            while (i < s.size() && isdigit((unsigned char)s[i])) i++;
            if (k >= done->size()) fail("$ reference");
            // Hands back the same value, not a copy, so a literal can pass one list or dict twice.
            return (*done)[k];
        }
        if (isdigit((unsigned char)c) || c == '-' || c == '.') {
            char* end;
            double d = std::strtod(s.c_str() + i, &end);
            // strtod reports where it stopped, so forms such as 1e12 are consumed whole.
            i = (size_t)(end - s.c_str());
            return sn_number(d);
        }
        if (isalpha((unsigned char)c) || c == '_') {
            size_t b = i;
            while (i < s.size() && (isalnum((unsigned char)s[i]) || s[i] == '_')) i++;
            std::string name = s.substr(b, i - b);
            if (name == "None") return sn_None;
            if (name == "nan") return sn_number(__builtin_nan(""));
            if (name == "inf") return sn_number(__builtin_inf());
            // Any other word is a builtin's name, which is how print or object can be passed as an
            // argument.
            return sn_get(tp, tp->builtins, lib->keep(name));
        }
        fail("value");
    }
    void lib_keep(sn_obj v) { _sn_list_append(tp, lib->keep_list().list.val, v); }
    sn_obj string() {
        std::string out;
        i++;
        while (i < s.size() && s[i] != '\'') {
            char c = s[i++];
            if (c != '\\') {
                out += c;
                continue;
            }
            char e = s[i++];
            switch (e) {
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case 'v': out += '\v'; break;
                case 'f': out += '\f'; break;
                case '0': out += '\0'; break;
                // Takes exactly two hex digits, so 'a\x00b' is three bytes and the b is not read
                // as a digit.
                case 'x': out += (char)std::strtol(s.substr(i, 2).c_str(), nullptr, 16); i += 2; break;
                // Covers the escaped quote and backslash, which stand for themselves.
                default: out += e;
            }
        }
        if (i >= s.size()) fail("unterminated string");
        i++;
        return lib->keep(out);
    }
    std::vector<sn_obj> seq(char close) {
        std::vector<sn_obj> items;
        blanks();
        while (i < s.size() && s[i] != close) {
            items.push_back(value());
            blanks();
            // The comma is optional and may also trail, so "[1, 2,]" reads as two items.
            if (i < s.size() && s[i] == ',') i++;
            blanks();
        }
        if (close) {
            if (i >= s.size()) fail("unclosed");
            i++;
        }
        return items;
    }
};
}  // namespace

std::vector<sn_obj> Library::parse(const std::string& text) {
    std::vector<sn_obj> out;
    Parser p{this, tp, text, 0, &out};
    p.blanks();
    while (p.i < text.size()) {
        sn_obj v = p.value();
        // Added before the next value is read; a "$" reference can therefore reach each value to
        // its left.
        out.push_back(v);
        // Lists and dicts stay reachable for the whole test.
        _sn_list_append(tp, keep_list().list.val, v);
        p.blanks();
        if (p.i < text.size() && text[p.i] == ',') p.i++;
        p.blanks();
    }
    return out;
}

std::string Library::show(sn_obj v, int depth) {
    char buf[64];
    switch (v.type) {
        case SN_NONE: return "None";
        // Fifteen digits hide the noise of binary fractions, so 0.1 shows as 0.1, and negative
        // zero shows as "-0".
        case SN_NUMBER: std::snprintf(buf, sizeof buf, "%.15g", v.number.val); return buf;
        case SN_STRING: {
            std::string out = "'";
            for (int32_t i = 0; i < v.string.len; i++) {
                // Unsigned, so that byte 255 prints as \xff and is not sign-extended into a longer
                // number.
                unsigned char c = (unsigned char)v.string.val[i];
                if (c == '\\' || c == '\'') {
                    out += '\\';
                    out += (char)c;
                } else if (c >= 32 && c < 127) {
                    out += (char)c;
                } else {
                    std::snprintf(buf, sizeof buf, "\\x%02x", c);
                    out += buf;
                }
            }
            return out + "'";
        }
        case SN_LIST: {
            // Ends the descent for a list that contains itself: four levels are written out and
            // the fifth becomes "[...]".
            if (depth > 3) return "[...]";
            std::string out = "[";
            sn_list_rec* l = v.list.val;
            for (int32_t i = 0; i < l->len; i++) {
                if (i) out += ", ";
                out += show(l->items[i], depth + 1);
            }
            return out + "]";
        }
        // Contents are left out, so tests that care about entries look them up by key.
        case SN_DICT: return "<dict>";
        case SN_FNC: return (v.fnc.ftype & SN_FNC_METHOD) ? "<method>" : "<fnc>";
        case SN_DATA: return "<data>";
    }
    return "<?>";
}

}  // namespace sntest
