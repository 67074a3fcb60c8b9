// The compile and import pipeline: a state with the compiler loaded, the
// native importer used until the driver installs its own, exec and compile.
#include "interpreter/compiler/compiler.h"
#include "interpreter/library/library.h"
#include "framework/ops/libc.h"

namespace {

sn_obj sn_text(sn_vm* tp, const char* text) {
    return sn_string_copy(tp, text, (int32_t)strlen(text));
}

bool sn_has_snc(sn_obj f) {
    if (f.type != SN_STRING) return false;
    return _sn_str_index(f, sn_string(".snc")) >= 0;
}

// The driver's `_verify`: refuses a compiled module file that is not sound.
sn_obj sn_verify_(sn_vm* tp) {
    sn_obj code = sn_arg_kind(tp, SN_STRING);
    sn_obj fname = sn_arg(tp);
    sn_verify(tp, code, fname);
    return sn_None;
}

// The driver's `_refused`: None for a sound compiled module file, else the
// text that says where and why it is refused.
sn_obj sn_refused_(sn_vm* tp) {
    sn_obj code = sn_arg_kind(tp, SN_STRING);
    sn_obj fname = sn_arg(tp);
    return sn_code_fault(tp, code, fname);
}

}  // namespace

extern "C" {

sn_obj sn_code_fault(sn_vm* tp, sn_obj code, sn_obj fname) {
    long at = 0;
    const char* why = "not a string";
    if (code.type == SN_STRING &&
        sn_code_check((const unsigned char*)code.string.val, code.string.len, &at, &why))
        return sn_None;
    char where[96];
    snprintf(where, sizeof where, ": at byte %ld: %s", at, why);
    return sn_add(tp, sn_str(tp, fname), sn_text(tp, where));
}

void sn_verify(sn_vm* tp, sn_obj code, sn_obj fname) {
    sn_obj fault = sn_code_fault(tp, code, fname);
    if (fault.type == SN_NONE) return;
    _sn_raise(tp, sn_add(tp, sn_string("(sn_import) ImportError: "), fault));
}

void sn_args(sn_vm* tp, int argc, char** argv) {
    sn_obj l = sn_list(tp);
    sn_set(tp, tp->builtins, sn_string("ARGV"), l);
    for (int i = 1; i < argc; i++) _sn_list_append(tp, l.list.val, sn_text(tp, argv[i]));
}

sn_obj sn_ez_call(sn_vm* tp, const char* module, const char* function, sn_obj args) {
    sn_obj m = sn_get(tp, tp->modules, sn_string(module));
    sn_obj f = sn_get(tp, m, sn_string(function));
    if (args.type == SN_NONE) args = sn_params(tp);
    return sn_call(tp, f, args);
}

sn_obj _sn_import(sn_vm* tp, sn_obj fname, sn_obj name, sn_obj code) {
    if (code.type == SN_NONE && sn_has_snc(fname)) {
        sn_obj load = sn_get(tp, tp->builtins, sn_string("load"));
        code = sn_call(tp, load, sn_params_v(tp, 1, fname));
    } else if (code.type == SN_NONE) {
        return sn_ez_call(tp, "py2bc", "import_fname", sn_params_v(tp, 2, fname, name));
    }
    // nothing of a unit runs unless it is sound, wherever it comes from
    sn_verify(tp, code, fname.type == SN_STRING ? fname : name);
    return sn_run_module(tp, name, code);
}

sn_obj sn_run_module(sn_vm* tp, sn_obj name, sn_obj code) {
    sn_obj g = sn_dict(tp);
    sn_set(tp, g, sn_string("__name__"), name);
    sn_set(tp, g, sn_string("__code__"), code);
    sn_set(tp, g, sn_string("__dict__"), g);
    sn_frame(tp, g, code, nullptr);
    sn_set(tp, tp->modules, name, g);
    if (tp->handler_depth == 0) sn_run(tp, tp->cur);
    return g;
}

sn_obj sn_import(sn_vm* tp, const char* fname, const char* name, const void* code, int len) {
    sn_obj f = fname ? sn_text(tp, fname) : sn_None;
    sn_obj c = code ? sn_string_n((const char*)code, len) : sn_None;
    return _sn_import(tp, f, sn_text(tp, name), c);
}

sn_obj sn_main(sn_vm* tp, const char* fname, const void* code, int len) {
    return sn_import(tp, fname, "__main__", code, len);
}

sn_obj sn_exec(sn_vm* tp, sn_obj code, sn_obj globals) {
    // Code is a string the engine would run unchecked: only a sound unit runs,
    // and only over a dict of globals.
    sn_type(tp, SN_STRING, code);
    sn_type(tp, SN_DICT, globals);
    sn_obj fault = sn_code_fault(tp, code, sn_string("code"));
    if (fault.type != SN_NONE) _sn_raise(tp, sn_add(tp, sn_string("(sn_exec) ValueError: "), fault));
    sn_obj r = sn_None;
    sn_frame(tp, globals, code, &r);
    sn_run(tp, tp->cur);
    return r;
}

sn_obj sn_compile(sn_vm* tp, sn_obj source, sn_obj fname) {
    return sn_ez_call(tp, "BUILTINS", "compile", sn_params_v(tp, 2, source, fname));
}

sn_obj sn_eval(sn_vm* tp, const char* text, sn_obj globals) {
    sn_obj code = sn_compile(tp, sn_text(tp, text), sn_string("<eval>"));
    return sn_exec(tp, code, globals);
}

// Builtin "import" until the driver replaces it: the cache, else a compiled
// module file of that name.
sn_obj sn_import_(sn_vm* tp) {
    sn_obj name = sn_arg(tp);
    sn_obj g;
    if (sn_iget(tp, &g, tp->modules, name)) return g;
    sn_obj f = sn_add(tp, name, sn_string(".snc"));
    return _sn_import(tp, f, name, sn_None);
}

sn_obj sn_exec_(sn_vm* tp) {
    sn_obj code = sn_arg(tp);
    sn_obj globals = sn_arg(tp);
    return sn_exec(tp, code, globals);
}

// The embedded arrays are this build's own compiler output, constant in the
// module and checked sound by the test suite: they run without the loader check
// that every unit from a file or a string passes (on the camera it was a good
// part of the start-up).
static sn_obj sn_embedded(sn_vm* tp, const char* name, const unsigned char* code, int len) {
    sn_obj g = sn_run_module(tp, sn_text(tp, name), sn_string_n((const char*)code, len));
    // the compiler's frames are not the script's: tracebacks leave them out
    sn_set(tp, g, sn_string("__hidden__"), sn_number(1));
    return g;
}

void sn_compiler(sn_vm* tp) {
    sn_embedded(tp, "tokenize", sn_tokenize, sn_tokenize_len);
    sn_embedded(tp, "parse", sn_parse, sn_parse_len);
    sn_embedded(tp, "encode", sn_encode, sn_encode_len);
    sn_obj d = sn_embedded(tp, "py2bc", sn_py2bc, sn_py2bc_len);
    sn_set(tp, d, sn_string("_verify"), sn_fnc(tp, sn_verify_));
    sn_set(tp, d, sn_string("_refused"), sn_fnc(tp, sn_refused_));
    sn_ez_call(tp, "py2bc", "_init", sn_None);
}

sn_vm* sn_init(int argc, char** argv) {
    sn_vm* tp = _sn_init();
    if (!tp) return nullptr;
    sn_builtins(tp);
    sn_args(tp, argc, argv);
    sn_compiler(tp);
    return tp;
}

}  // extern "C"
