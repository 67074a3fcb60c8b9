// The sensor driver: the model's writes through the three routines, once per frame
// while live view runs and on every ISO change.
#include <cinttypes>
#include <cstring>
#include <mutex>

#include "framework/ops/camera.h"
#include "framework/ops/raw.h"
#include "host/core/core.h"
#include "host/events/events.h"
#include "host/raw/live_gain.h"
#include "host/scenario/scenario.h"
#include "host/sensor/sensor.h"

namespace kxh::sensor {
namespace {
struct State {
    std::mutex m;  // one run at a time; never needed by a handler
    Model model;
    uint64_t adtg_runs = 0, cmos_runs = 0, cmos16_runs = 0;
    bool holds_live_view = false;  // a raw_lv_request of ours is outstanding
};
State& st() {
    static State s;
    return s;
}

// The routine's own copy of its list: handlers rewrite it in place.
template <class T>
void run_routine(uint32_t address, kx_word context_word, std::vector<T>& list) {
    kx_gdb_context ctx;
    std::memset(&ctx, 0, sizeof ctx);
    const int reg = address == adtg_write_addr ? 8 : 7;
    if (address == adtg_write_addr) ctx.r[7] = context_word;
    ctx.r[reg] = (kx_word)list.data();
    bkpt::hit(address, &ctx, {{reg, list.data(), list.size() * sizeof(T)}});
}

void boot() {
    {
        std::lock_guard g(st().m);
        st().model.reset();
        st().adtg_runs = st().cmos_runs = st().cmos16_runs = 0;
        st().holds_live_view = false;  // the raw facility boots after us, with no requests
    }
    int left = bkpt::reset();
    if (left) kxh::log("gdb: %d watchpoint(s) of the previous run removed", left);
    raw::set_live_gain(1.0);
    events::listen_prop(KX_PROP_ISO, [](uint32_t, int32_t iso) { run(st().model.iso_writes(iso)); });
}

// While a routine is watched the raw live view is kept on (the raw facility
// renders only on request), so what a handler's rewrites do to the image shows.
void hold_live_view() {
    const bool want = bkpt::count() > 0;
    if (want == st().holds_live_view) return;
    st().holds_live_view = want;
    if (want) raw_lv_request();
    else raw_lv_release();
}

void frame(uint64_t n) {
    hold_live_view();
    if (!lv) return;
    WriteSet w;
    {
        std::lock_guard g(st().m);
        w = st().model.frame_writes(n, events::prop_int(KX_PROP_ISO, 0));
    }
    run(w);
}

void shutdown() {
    if (st().holds_live_view) raw_lv_release();
    st().holds_live_view = false;
    int left = bkpt::reset();
    if (left) kxh::log("gdb: %d watchpoint(s) still set at shutdown removed", left);
    raw::set_live_gain(1.0);
}

FacilityRegistrar reg({.name = "sensor", .order = 110, .boot = boot, .frame = frame, .shutdown = shutdown});

// The register and value of "expect-cmos REG VALUE" (a has three words), or why
// they are wrong; the check before boot and the run share it.
std::string expect_cmos_words(const std::vector<std::string>& a, long long* reg, long long* v) {
    if (!scenario::parse_int(a[1], reg) || *reg < 0 || *reg >= cmos_count)
        return "sensor expect-cmos: register must be 0 to 7, not \"" + a[1] + "\"";
    if (!scenario::parse_int(a[2], v) || *v < 0 || *v > 0xFFF)
        return "sensor expect-cmos: value must be 0 to 0xFFF, not \"" + a[2] + "\"";
    return "";
}

scenario::CommandRegistrar cmd(
    "sensor", "status | expect-cmos <reg> <value>", "logs the CMOS registers, gain and watchpoints / the value last written to a register (e.g. 0x054)",
    [](const std::vector<std::string>& a) -> std::string {
        if (a.size() == 1 && a[0] == "status") {
            Model m = model();
            char regs[64] = "";
            for (int i = 0; i < cmos_count; i++) {
                size_t n = std::strlen(regs);
                std::snprintf(regs + n, sizeof regs - n, "%s%03X", i ? " " : "", m.cmos(i));
            }
            kxh::log("sensor: cmos %s, gain %.3f, %d watchpoint(s)", regs, m.gain(), bkpt::count());
            return "";
        }
        if (a.size() == 3 && a[0] == "expect-cmos") {
            long long reg, v;
            std::string bad = expect_cmos_words(a, &reg, &v);
            if (!bad.empty()) return bad;
            uint16_t have = model().cmos(int(reg));
            if (have == v) return "";
            char b[96];
            std::snprintf(b, sizeof b, "CMOS register %d holds 0x%03X, expected 0x%03X", int(reg), have, unsigned(v));
            return b;
        }
        return "usage: sensor status | sensor expect-cmos REG VALUE";
    },
    // Before boot: the action and the register and value ranges.
    [](const std::vector<std::string>& a) -> std::string {
        if (a.size() == 1 && a[0] == "status") return "";
        if (a.size() == 3 && a[0] == "expect-cmos") {
            long long reg, v;
            return expect_cmos_words(a, &reg, &v);
        }
        return "usage: sensor status | sensor expect-cmos REG VALUE";
    });
}  // namespace

void run(const WriteSet& w) {
    State& s = st();
    std::lock_guard g(s.m);
    for (const WriteSet::Adtg& a : w.adtg) {
        std::vector<uint32_t> list = a.list;
        run_routine(adtg_write_addr, a.context, list);
        s.model.apply_adtg(a.context, list);
        s.adtg_runs++;
    }
    if (!w.cmos.empty()) {
        std::vector<uint16_t> list = w.cmos;
        run_routine(cmos_write_addr, 0, list);
        s.model.apply_cmos(list, w.cmos);
        s.cmos_runs++;
    }
    if (!w.cmos16.empty()) {
        std::vector<uint16_t> list = w.cmos16;
        run_routine(cmos16_write_addr, 0, list);
        s.model.apply_cmos(list, w.cmos16);
        s.cmos16_runs++;
    }
    raw::set_live_gain(s.model.gain());
}

Model model() {
    std::lock_guard g(st().m);
    return st().model;
}

uint64_t runs(uint32_t address) {
    std::lock_guard g(st().m);
    if (address == adtg_write_addr) return st().adtg_runs;
    if (address == cmos_write_addr) return st().cmos_runs;
    if (address == cmos16_write_addr) return st().cmos16_runs;
    return 0;
}

}  // namespace kxh::sensor
