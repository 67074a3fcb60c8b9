// Plug-in module records: the statically initialised tables the host finds by
// symbol name after loading a module. One macro per record kind; every record
// symbol is a fixed prefix followed by the module's name.
//
//   KX_MODULE_INFO(demoplug, testplug_init, testplug_deinit);
//   KX_MODULE_STRINGS_START(demoplug)
//       KX_MODULE_STRING("Author", "someone")
//   KX_MODULE_STRINGS_END();
//
// Lists end with a zero record; a declared but empty list is its terminator alone,
// placed in zero-filled data (KX_MODULE_*_EMPTY).
#pragma once

#include "types.h"

#define KX_MODULE_TAG 0x0000035Au

// The keys a module string list may use; the hosts and the module checker refuse
// any other.
#define KX_MODULE_STRING_KEYS "Description", "License", "Author", "Credits", "Ported by", "Website"
inline constexpr const char* kx_module_string_keys[] = {KX_MODULE_STRING_KEYS};

// Callback type codes; a type name always goes with the same code.
#define KX_CBR_SHOOT_TASK 3
#define KX_CBR_SECONDS_CLOCK 5
#define KX_CBR_VSYNC 6

struct kx_cbr_type {
    const char* name;
    int code;
};
inline constexpr kx_cbr_type kx_cbr_types[] = {
    {"CBR_SHOOT_TASK", KX_CBR_SHOOT_TASK}, {"CBR_SECONDS_CLOCK", KX_CBR_SECONDS_CLOCK}, {"CBR_VSYNC", KX_CBR_VSYNC}};

extern "C" {

typedef int (*kx_init_fn)(void);
typedef kx_word (*kx_cbr_fn)(kx_word arg);
// Third argument points at the property's new value.
typedef void (*kx_prop_fn)(kx_word property, kx_word context, void* value, kx_word length);

struct kx_module_info {
    kx_word tag;
    const char* name;
    kx_word reserved;  // 0 in every plug-in
    kx_init_fn init;
    kx_init_fn deinit;
};

struct kx_module_string {
    const char* key;
    const char* value;
};

struct kx_module_param {
    void* variable;
    const char* type;
    const char* name;
    const char* description;
};

struct kx_module_cbr {
    const char* type;
    const char* name;
    kx_word code;
    kx_cbr_fn handler;
    kx_word reserved;  // 0 in every record
};

struct kx_prophandler_block {
    const char* name;
    kx_prop_fn handler;
    kx_word id;
    kx_word reserved;
};

struct kx_config_var {
    const char* short_name;
    int* variable;
    kx_word default_value;
};

struct kx_module_config {
    const char* full_name;
    const kx_config_var* var;
};

}  // extern "C"

#define KX_STR_(x) #x
#define KX_STR(x) KX_STR_(x)
#define KX_USED __attribute__((used))

// -- module information ------------------------------------------------------
#define KX_MODULE_INFO(mod, init_fn, deinit_fn)                                         \
    extern "C" int init_fn(void);                                                       \
    extern "C" int deinit_fn(void);                                                     \
    extern "C" KX_USED const kx_module_info __module_info_##mod = {KX_MODULE_TAG, #mod, \
                                                                   0, init_fn, deinit_fn}

// -- string list ---------------------------------------------------------------
#define KX_MODULE_STRINGS_START(mod) \
    extern "C" KX_USED const kx_module_string __module_strings_##mod[] = {
#define KX_MODULE_STRING(key, value) {key, value},
#define KX_MODULE_STRINGS_END() {0, 0}}

// -- parameter list ------------------------------------------------------------
#define KX_MODULE_PARAMS_START(mod) extern "C" KX_USED const kx_module_param __module_params_##mod[] = {
#define KX_MODULE_PARAM(var, type, description) {(void*)&var, type, #var, description},
#define KX_MODULE_PARAMS_END() {0, 0, 0, 0}}
#define KX_MODULE_PARAMS_EMPTY(mod) \
    extern "C" { KX_USED kx_module_param __module_params_##mod[1]; } static_assert(true)

// -- callback list -------------------------------------------------------------
// The type name is written bare (CBR_VSYNC) so name and code cannot disagree.
#define KX_MODULE_CBRS_START(mod) extern "C" KX_USED const kx_module_cbr __module_cbr_##mod[] = {
#define KX_MODULE_CBR(type, handler) {#type, #handler, KX_##type, handler, 0},
#define KX_MODULE_CBRS_END() {0, 0, 0, 0, 0}}
#define KX_MODULE_CBRS_EMPTY(mod) \
    extern "C" { KX_USED kx_module_cbr __module_cbr_##mod[1]; } static_assert(true)

// -- property handlers ---------------------------------------------------------
// id is written as 0x + eight lowercase hex digits; it becomes part of the symbols.
//   KX_PROP_HANDLER(demoplug, 0x80000007, "PROP_ISO")
//   { ... body using: property, context, value, length ... }
#define KX_PROP_HANDLER(mod, id, propname)                                                   \
    extern "C" void __module_prophandler_##mod##_##id(kx_word property, kx_word context,     \
                                                      void* value, kx_word length);          \
    extern "C" KX_USED const kx_prophandler_block __module_prophandler_##mod##_##id##_block = \
        {propname, __module_prophandler_##mod##_##id, id, 0};                                \
    extern "C" void __module_prophandler_##mod##_##id(                                       \
        [[maybe_unused]] kx_word property, [[maybe_unused]] kx_word context,                 \
        [[maybe_unused]] void* value, [[maybe_unused]] kx_word length)

#define KX_MODULE_PROPHANDLERS_START(mod) \
    extern "C" KX_USED const kx_prophandler_block* const __module_prophandlers_##mod[] = {
#define KX_MODULE_PROPHANDLER(mod, id) &__module_prophandler_##mod##_##id##_block,
#define KX_MODULE_PROPHANDLERS_END() 0}
#define KX_MODULE_PROPHANDLERS_EMPTY(mod)                                              \
    extern "C" { KX_USED const kx_prophandler_block* __module_prophandlers_##mod[1]; } \
    static_assert(true)

// -- saved settings ------------------------------------------------------------
// Defines the int variable mod_name with its default as static initial value and its
// record in .config_vars, so the module behaves the same with or without saved values.
// The braced linkage block: a defined object of `extern "C" T x = ...` would be
// declared extern and initialised at once.
#define KX_CONFIG_INT(mod, name, def)                                                 \
    extern "C" {                                                                      \
    int mod##_##name = (def);                                                         \
    KX_USED __attribute__((section(".config_vars"))) kx_config_var                    \
        __config_##mod##_##name = {#name, &mod##_##name, (kx_word)(def)};             \
    }                                                                                 \
    static_assert(true)

#define KX_MODULE_CONFIGS_START(mod) \
    extern "C" KX_USED const kx_module_config __module_config_##mod[] = {
#define KX_MODULE_CONFIG(mod, name) {#mod "_" #name, &__config_##mod##_##name},
#define KX_MODULE_CONFIGS_END() {0, 0}}
