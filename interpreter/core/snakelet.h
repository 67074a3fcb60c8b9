// snakelet: the interpreter core's public interface.
//
// Values (sn_obj) are small tagged records copied by value; the records behind
// strings, lists, dicts, functions and data values are shared and owned by the
// interpreter state (sn_vm), which frees them through its collector or at
// sn_deinit. Every operation takes the state first. Errors are raised as values
// with _sn_raise and unwind with longjmp to the innermost run loop.
//
// This header is included by freestanding plug-in code and by desktop tests alike,
// so it pulls in nothing but the three C headers below.
#pragma once

#include <setjmp.h>
#include <stddef.h>
#include <stdint.h>

#include "bytecode.h"

extern "C" {

// ---------------------------------------------------------------------------
// Values

enum {
    SN_NONE = 0,
    SN_NUMBER = 1,
    SN_STRING = 2,
    SN_DICT = 3,
    SN_LIST = 4,
    SN_FNC = 5,
    SN_DATA = 6,
};

// Dict modes (word 2 of a dict value).
enum { SN_DICT_RAW = 0, SN_DICT_PLAIN = 1, SN_DICT_OBJECT = 2 };

// Function flags (word 2 of a fnc value).
enum { SN_FNC_BYTECODE = 1, SN_FNC_METHOD = 2 };

typedef struct sn_vm sn_vm;
typedef struct sn_string_rec sn_string_rec;
typedef struct sn_list_rec sn_list_rec;
typedef struct sn_dict_rec sn_dict_rec;
typedef struct sn_fnc_rec sn_fnc_rec;
typedef struct sn_data_rec sn_data_rec;
typedef union sn_obj sn_obj;

// A native function: arguments are in tp->params, read front to back.
typedef sn_obj (*sn_native)(sn_vm* tp);
// Release callback of a data record, called once just before the record is freed.
typedef void (*sn_release)(sn_vm* tp, sn_obj self);

// Kind in word 0; the double in words 2-3. On the camera (and any 32-bit
// host) a value is these four words. On a 64-bit host the 32-bit field of a
// kind (a string's length, a dict's mode, a function's flags, a data value's
// magic) shares the first 8 bytes with the kind, and the two pointer-wide
// words follow: a value is 24 bytes instead of four padded 8-byte words, which
// every list item, register and dict slot pays.
#if UINTPTR_MAX > 0xFFFFFFFFu
union sn_obj {
    int32_t type;
    struct { int32_t type; void* unused; double val; } number;
    struct { int32_t type; int32_t len; sn_string_rec* info; const char* val; } string;
    struct { int32_t type; int32_t dtype; sn_dict_rec* val; } dict;
    struct { int32_t type; sn_list_rec* val; } list;
    struct { int32_t type; int32_t ftype; sn_fnc_rec* info; sn_native cfnc; } fnc;
    struct { int32_t type; int32_t magic; sn_data_rec* info; void* val; } data;
};
static_assert(sizeof(sn_obj) == 24, "sn_obj is three 8-byte words");
#else
union sn_obj {
    int32_t type;
    struct { int32_t type; void* unused; double val; } number;
    struct { int32_t type; sn_string_rec* info; const char* val; int32_t len; } string;
    struct { int32_t type; sn_dict_rec* val; int32_t dtype; } dict;
    struct { int32_t type; sn_list_rec* val; } list;
    struct { int32_t type; sn_fnc_rec* info; int32_t ftype; sn_native cfnc; } fnc;
    struct { int32_t type; sn_data_rec* info; void* val; int32_t magic; } data;
};
#endif

#if defined(__arm__)
static_assert(sizeof(sn_obj) == 16, "sn_obj is four words");
static_assert(offsetof(sn_obj, string.info) == 4, "record in word 1");
static_assert(offsetof(sn_obj, string.val) == 8, "characters in word 2");
static_assert(offsetof(sn_obj, string.len) == 12, "length in word 3");
static_assert(offsetof(sn_obj, number.val) == 8, "double in words 2 and 3");
#endif

// Every record starts with the collector's mark word (0 unmarked, 1 marked).
struct sn_string_rec {
    int32_t mark;
    int32_t len;
    int32_t hash;   // sn_hash of the whole text once a lookup computed it; 0: not yet
    char chars[4];  // len bytes, then at least one zero byte
};

struct sn_list_rec {
    int32_t mark;
    sn_obj* items;
    int32_t len;  // values in use
    int32_t cap;  // values allocated
};

typedef struct sn_slot {
    int32_t state;  // 0 empty, 1 live, -1 deleted
    int32_t hash;
    sn_obj key;
    sn_obj val;
} sn_slot;

struct sn_dict_rec {
    int32_t mark;
    sn_slot* slots;
    int32_t len;     // live entries
    int32_t cap;     // 0, or a power of two >= 8
    int32_t cursor;  // slot last returned by iteration
    int32_t mask;    // cap - 1
    int32_t used;    // live plus deleted slots
    uint32_t stamp;  // changes whenever a key is added (0: none ever was); see sn_vm.dict_stamp
    sn_obj meta;     // consulted when a lookup misses, or None
};

struct sn_fnc_rec {
    int32_t mark;
    sn_obj self;     // bound object of a method, else None
    sn_obj globals;  // global scope of a bytecode function
    sn_obj code;     // bytecode string of a bytecode function
};

struct sn_data_rec {
    int32_t mark;
    sn_release release;  // or null
};

// ---------------------------------------------------------------------------
// The state

enum {
    SN_FRAMES = 64,        // frame 0 is never used: 63 usable frames
    SN_REGS = 8192,        // the register file
    SN_FRAME_RESERVE = 260 // register slots a new frame must find free
};

// Size classes of the state's small blocks, cut from chunks of SN_POOL_CHUNK
// bytes: 16, 32, ... 96 bytes (SN_POOL_GRAINS classes), then the exact sizes
// of the items of a list of 4 and 8 values and of the slots of a dict of 8
// and 16 (internal.h, sn_pool_class_).
#if defined(__arm__)
enum { SN_POOL_GRAIN = 16, SN_POOL_GRAINS = 6, SN_POOL_CLASSES = 10, SN_POOL_CHUNK = 4096 };
#else
enum { SN_POOL_GRAIN = 16, SN_POOL_GRAINS = 6, SN_POOL_CLASSES = 10, SN_POOL_CHUNK = 65536 };
#endif

// What a GGET or an attribute GET found last time, by the instruction's
// address (vm.cpp). Only a hint: every use checks the slot still holds the key.
typedef struct sn_lookup_cache {
    const unsigned char* ip;  // the instruction, or null
    sn_dict_rec* found;       // the dict whose slot held the key (GET: null for the object's own dict)
    sn_dict_rec* missed;      // GGET: the globals, without the key while their stamp is `stamp`
    uint32_t stamp;
    uint32_t found_stamp;     // GGET: the builtins' stamp then (their slot still holds that key)
    int32_t slot;
} sn_lookup_cache;
enum { SN_LOOKUP_CACHE = 512 };

typedef struct sn_frame_rec {
    sn_obj code;
    const unsigned char* ip;       // next instruction word (the word after the one a call or an error left)
    const unsigned char* handler;  // start of the active try handler, or null
    sn_obj* regs;                  // register 0 of the window
    sn_obj* result;                // where RETURN stores the result, or null
    sn_obj globals;
    int32_t reg_count;
    sn_obj made;  // the "__init__" of a constructor run by CALL: the new object, what it gives; else None
} sn_frame_rec;

// Where a frame is, from its unit's line table at the instruction it runs
// (the word before its ip): the line number (0 when the table has none there,
// which keeps the frame out of tracebacks), the line's text, the file and the
// function name ("?" when the unit has no table).
int32_t sn_frame_line_number(const sn_frame_rec* f);
sn_obj sn_frame_line(const sn_frame_rec* f);
sn_obj sn_frame_file(const sn_frame_rec* f);
sn_obj sn_frame_name(const sn_frame_rec* f);

struct sn_vm {
    sn_obj builtins;
    sn_obj modules;
    sn_frame_rec frames[SN_FRAMES];
    sn_obj params_lists;
    sn_obj params;
    sn_obj regs_list;
    sn_obj* regs;
    sn_obj root;
    jmp_buf buf;
    int32_t handler_depth;
    sn_obj exception;
    char chars[256][2];
    int32_t cur;
    sn_list_rec* white;
    sn_list_rec* grey;
    sn_list_rec* black;
    int32_t gc_steps;
    // Implementation fields below; not part of the record layout others rely on.
    int32_t gc_busy;      // nonzero while a sweep runs: no nested collection
    int32_t gc_tracked;   // tracked values alive; the collector's lists hold room for all
    // The last 64 tracked values, kept by every sweep (a native may hold them in
    // its locals) unless born between the start of the innermost run loop and its
    // last settle point, where no C code holds a value (gc.cpp).
    uint32_t gc_born;       // tracked values made so far (wraps); number n sits in gc_pins[n % 64]
    sn_obj gc_pins[64];
    uint32_t gc_loop_born;  // gc_born when the innermost run loop started
    uint32_t gc_settled;    // gc_born at that loop's last settle point (>= gc_loop_born)
    int32_t gc_one;       // always 1: the mark the tracing loops test for values without a record
    // Pacing (gc.cpp): a heap that survives a sweep large waits before its next marking.
    int32_t gc_marking;      // nonzero while a cycle marks: the barriers grey; zero in a pause
    int32_t gc_paced;        // the last sweep left a large heap: pause, work budget, bound
    int64_t gc_credit;       // work units the allocations have paid for and tracing not yet spent
    uint64_t gc_debt;        // bytes allocated since the last sweep
    uint64_t gc_survived;    // bytes of the tracked values that survived the last sweep
    uint64_t gc_units;       // work units traced in this cycle
    uint64_t gc_units_last;  // work units the last finished cycle traced
    uint64_t gc_rate;        // work units per 1024 allocated bytes while this cycle marks
    int32_t hooks_seen;      // a dict of this state has had a key "__get__" or "__set__"
    // Small records by size class (pool.cpp): free lists, the unused rest of
    // each class's chunk, the chunks taken from the host (linked through their
    // first word) and how many, and the records handed out now.
    void* pool_free[SN_POOL_CLASSES];
    char* pool_next[SN_POOL_CLASSES];
    char* pool_end[SN_POOL_CLASSES];
    void* pool_chunks;
    int32_t pool_chunk_count;
    int32_t pool_used;
    int32_t pool_closed;  // teardown: freed records are not listed, their chunks go back whole
    uint32_t dict_stamp;  // the last stamp given to a dict of this state
    sn_lookup_cache lookups[SN_LOOKUP_CACHE];
    sn_obj method_natives;  // the list and string methods unbound (METHOD), rooted
};

// The value whose words are all zero.
extern const sn_obj sn_None;

// Nonzero when the core was built to collect at every tracked allocation.
extern const int sn_gc_stress;

// ---------------------------------------------------------------------------
// Constructors and lifecycle

sn_obj sn_number(double v);
sn_obj sn_string(const char* text);
sn_obj sn_string_n(const char* p, int32_t n);
sn_obj sn_string_t(sn_vm* tp, int32_t n);  // not tracked: fill, then sn_track
sn_obj sn_string_copy(sn_vm* tp, const char* p, int32_t n);
sn_obj sn_list(sn_vm* tp);
sn_obj sn_list_nt(sn_vm* tp);
sn_obj sn_dict(sn_vm* tp);  // tp null: untracked
sn_obj sn_object(sn_vm* tp);
sn_obj sn_fnc_new(sn_vm* tp, int32_t flags, sn_native native, sn_obj code, sn_obj self, sn_obj globals);
sn_obj sn_def(sn_vm* tp, sn_obj code, sn_obj globals);
sn_obj sn_fnc(sn_vm* tp, sn_native native);
sn_obj sn_method(sn_vm* tp, sn_obj self, sn_native native);
sn_obj sn_data(sn_vm* tp, int32_t magic, void* p);
sn_obj sn_type(sn_vm* tp, int32_t kind, sn_obj v);

sn_vm* _sn_init(void);  // null when the host allocator fails
void sn_deinit(sn_vm* tp);

// Allocation through the host allocator; a null result raises
// "(sn_alloc) MemoryError: out of memory".
void* sn_alloc(sn_vm* tp, size_t n);  // zero-filled
void* sn_realloc(sn_vm* tp, void* p, size_t n);

// ---------------------------------------------------------------------------
// Strings

sn_obj sn_string_sub(sn_vm* tp, sn_obj s, int32_t a, int32_t b);
int32_t _sn_str_index(sn_obj s, sn_obj k);
sn_obj sn_str(sn_vm* tp, sn_obj v);
sn_obj sn_printf(sn_vm* tp, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void sn_cstr(sn_vm* tp, sn_obj v, char* buf);  // buf holds 256 bytes
void sn_print_value(sn_vm* tp, sn_obj v);

// ---------------------------------------------------------------------------
// Lists

sn_list_rec* _sn_list_new(sn_vm* tp);
void _sn_list_free(sn_vm* tp, sn_list_rec* l);
void _sn_list_realloc(sn_vm* tp, sn_list_rec* l, int32_t n);
void _sn_list_insertx(sn_vm* tp, sn_list_rec* l, int32_t n, sn_obj v);
void _sn_list_appendx(sn_vm* tp, sn_list_rec* l, sn_obj v);
void _sn_list_insert(sn_vm* tp, sn_list_rec* l, int32_t n, sn_obj v);
void _sn_list_append(sn_vm* tp, sn_list_rec* l, sn_obj v);
sn_obj _sn_list_get(sn_vm* tp, sn_list_rec* l, int32_t k);
void _sn_list_set(sn_vm* tp, sn_list_rec* l, int32_t k, sn_obj v);
sn_obj _sn_list_pop(sn_vm* tp, sn_list_rec* l, int32_t n);
int32_t _sn_list_find(sn_vm* tp, sn_list_rec* l, sn_obj v);
sn_obj _sn_list_copy(sn_vm* tp, sn_obj l);
sn_obj sn_list_n(sn_vm* tp, int32_t n, const sn_obj* values);
int _sn_sort_cmp(const void* a, const void* b);

// ---------------------------------------------------------------------------
// Dicts

sn_dict_rec* _sn_dict_new(sn_vm* tp);
void _sn_dict_free(sn_vm* tp, sn_dict_rec* d);
int32_t sn_lua_hash(const void* p, int32_t n);
int32_t sn_hash(sn_vm* tp, sn_obj v);
int32_t _sn_dict_hash_find(sn_vm* tp, sn_dict_rec* d, int32_t hash, sn_obj k);
int32_t _sn_dict_find(sn_vm* tp, sn_dict_rec* d, sn_obj k);
void _sn_dict_hash_set(sn_vm* tp, sn_dict_rec* d, int32_t hash, sn_obj k, sn_obj v);
void _sn_dict_sn_realloc(sn_vm* tp, sn_dict_rec* d, int32_t n);
void _sn_dict_setx(sn_vm* tp, sn_dict_rec* d, sn_obj k, sn_obj v);
void _sn_dict_set(sn_vm* tp, sn_dict_rec* d, sn_obj k, sn_obj v);
sn_obj _sn_dict_get(sn_vm* tp, sn_dict_rec* d, sn_obj k);
void _sn_dict_del(sn_vm* tp, sn_dict_rec* d, sn_obj k);
int32_t _sn_dict_next(sn_vm* tp, sn_dict_rec* d);
sn_obj _sn_dict_copy(sn_vm* tp, sn_obj d);
sn_obj sn_dict_n(sn_vm* tp, int32_t n, const sn_obj* values);  // 2n values

// ---------------------------------------------------------------------------
// Collector

void sn_gc_init(sn_vm* tp);
void sn_gc_deinit(sn_vm* tp);
sn_obj sn_track(sn_vm* tp, sn_obj v);
void sn_grey(sn_vm* tp, sn_obj v);
void sn_follow(sn_vm* tp, sn_obj v);
void _sn_gcinc(sn_vm* tp);
void sn_gcinc(sn_vm* tp);
void sn_full(sn_vm* tp);
void sn_collect(sn_vm* tp);
void sn_reset(sn_vm* tp);
void sn_delete(sn_vm* tp, sn_obj v);

// ---------------------------------------------------------------------------
// Engine

void sn_frame(sn_vm* tp, sn_obj globals, sn_obj code, sn_obj* result);
// Set asynchronously: the engine raises "KeyboardInterrupt" at its next backward
// jump or call. SN_INTERRUPT_SHOW (the desktop prompt's Ctrl-C) prints the
// traceback there first; SN_INTERRUPT_RAISE (a script stopped from the camera's
// menu) only raises, so a handler in the script runs and an uncaught one is
// reported as any error is.
#define SN_INTERRUPT_SHOW 1
#define SN_INTERRUPT_RAISE 2
extern volatile int sn_interrupt;
// Raises the interrupt when one is pending: natives that wait call it.
void sn_interrupted(sn_vm* tp);
// Tracebacks leave out the frames of modules whose globals hold "__hidden__"
// (the compiler's own) unless this is set (a debugging switch).
extern int sn_traceback_all;
// Called, when set, before (1) and after (0) the engine writes an error report
// (a traceback): the desktop command sends it to standard error.
extern void (*sn_error_output)(int begin);
void sn_run(sn_vm* tp, int32_t base);
void _sn_run(sn_vm* tp, int32_t base);
int sn_step(sn_vm* tp);
sn_obj sn_call(sn_vm* tp, sn_obj f, sn_obj params);
void sn_return(sn_vm* tp, sn_obj v);
void _sn_raise(sn_vm* tp, sn_obj e) __attribute__((noreturn));
void sn_handle(sn_vm* tp);
void sn_print_stack(sn_vm* tp);
sn_obj sn_params(sn_vm* tp);
sn_obj sn_params_n(sn_vm* tp, int32_t n, const sn_obj* values);
sn_obj sn_params_v(sn_vm* tp, int32_t n, ...);  // n further sn_obj arguments
sn_obj _sn_tcall(sn_vm* tp, sn_obj f);
sn_obj _sn_dcall(sn_vm* tp, sn_native native);

// Raises a constant message text.
#define sn_raise(tp, text) _sn_raise((tp), sn_string(text))

// ---------------------------------------------------------------------------
// Operators

sn_obj sn_add(sn_vm* tp, sn_obj a, sn_obj b);
sn_obj sn_sub(sn_vm* tp, sn_obj a, sn_obj b);
sn_obj sn_mul(sn_vm* tp, sn_obj a, sn_obj b);
sn_obj sn_div(sn_vm* tp, sn_obj a, sn_obj b);
sn_obj sn_pow(sn_vm* tp, sn_obj a, sn_obj b);
sn_obj sn_mod(sn_vm* tp, sn_obj a, sn_obj b);
sn_obj sn_lsh(sn_vm* tp, sn_obj a, sn_obj b);
sn_obj sn_rsh(sn_vm* tp, sn_obj a, sn_obj b);
sn_obj sn_bitwise_and(sn_vm* tp, sn_obj a, sn_obj b);
sn_obj sn_bitwise_or(sn_vm* tp, sn_obj a, sn_obj b);
sn_obj sn_bitwise_xor(sn_vm* tp, sn_obj a, sn_obj b);
sn_obj sn_bitwise_not(sn_vm* tp, sn_obj a);
int sn_cmp(sn_vm* tp, sn_obj a, sn_obj b);  // tp may be null
int sn_bool(sn_vm* tp, sn_obj v);
sn_obj sn_len(sn_vm* tp, sn_obj v);

// trunc(x): x toward zero as a signed 32-bit integer. Defined for every double:
// NaN gives 0, values beyond the range saturate to INT32_MIN / INT32_MAX.
int32_t sn_trunc(double x);

// ---------------------------------------------------------------------------
// Item access, iteration, membership

sn_obj sn_get(sn_vm* tp, sn_obj self, sn_obj k);
void sn_set(sn_vm* tp, sn_obj self, sn_obj k, sn_obj v);
int sn_iget(sn_vm* tp, sn_obj* out, sn_obj self, sn_obj k);
sn_obj sn_iter(sn_vm* tp, sn_obj self, sn_obj k);
sn_obj sn_has(sn_vm* tp, sn_obj self, sn_obj v);
void sn_del(sn_vm* tp, sn_obj self, sn_obj k);

// ---------------------------------------------------------------------------
// Classes and meta chains

int _sn_lookup(sn_vm* tp, sn_obj self, sn_obj k, sn_obj* out);
int _sn_lookup_(sn_vm* tp, sn_obj self, sn_obj k, sn_obj* out, int depth);
sn_obj sn_getraw(sn_vm* tp);       // builtin "getraw"
sn_obj sn_setmeta(sn_vm* tp);      // builtin "setmeta"
sn_obj sn_getmeta(sn_vm* tp);      // builtin "getmeta"
sn_obj sn_object_new(sn_vm* tp);   // "__new__" of "object"
sn_obj sn_object_call(sn_vm* tp);  // "__call__" of "object"

// ---------------------------------------------------------------------------
// Natives the core calls or hands out, defined by the library
// (interpreter/library/). Test programs of the core alone supply stand-ins.

sn_obj sn_print(sn_vm* tp);
sn_obj sn_copy(sn_vm* tp);
sn_obj sn_append(sn_vm* tp);
sn_obj sn_pop(sn_vm* tp);
sn_obj sn_index(sn_vm* tp);
sn_obj sn_sort(sn_vm* tp);
sn_obj sn_extend(sn_vm* tp);
sn_obj sn_join(sn_vm* tp);
sn_obj sn_split(sn_vm* tp);
sn_obj sn_str_index(sn_vm* tp);
sn_obj sn_strip(sn_vm* tp);
sn_obj sn_replace(sn_vm* tp);

// ---------------------------------------------------------------------------
// Argument helpers for native functions (the convention of the core):
// each takes the next argument from tp->params, front first.

// Next argument of any kind; "(_sn_list_set) KeyError" when none is left.
sn_obj sn_arg(sn_vm* tp);
// Next argument, or dflt when none is left.
sn_obj sn_arg_or(sn_vm* tp, sn_obj dflt);
// Next argument checked with sn_type ("(sn_type) TypeError: unexpected type").
sn_obj sn_arg_kind(sn_vm* tp, int32_t kind);
double sn_arg_number(sn_vm* tp);
// Arguments left in tp->params.
int32_t sn_arg_count(sn_vm* tp);

// The bytecode listing (bytecode.h) of a code string as one tracked string,
// lines ended by a line break.
sn_obj sn_listing_str(sn_vm* tp, sn_obj code);

}  // extern "C"
