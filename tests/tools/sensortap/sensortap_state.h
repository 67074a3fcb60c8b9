// The sensortap plug-in's own names, as the tests see them.
#pragma once
#include <cstdint>

#include "framework/ops/sensor.h"
#include "framework/menu.h"
#include "framework/module.h"

extern "C" {
extern uint32_t* adtg_buf;
extern volatile int adtg_buf_pos, adtg_buf_pos_max, adtg_current_vsync_pos, adtg_last_vsync_pos;
extern volatile uint16_t cmos_regs[8];
extern int sensortap_cmos_offset[8];
extern volatile int sensortap_running;
extern kx_menu_entry sensortap_menu[];

void sensortap(kx_gdb_context* ctx);
void cmos_log(kx_gdb_context* ctx);
void cmos16_log(kx_gdb_context* ctx);
kx_word sensortap_vsync_cbr(kx_word);
uint16_t sensortap_gray_decode(uint16_t g);
void sensortap_draw(void);
int sensortap_init(void);
int sensortap_deinit(void);

extern const kx_module_info __module_info_sensortap;
extern const kx_module_string __module_strings_sensortap[];
extern const kx_module_cbr __module_cbr_sensortap[];
}

// The plug-in right after loading, with no log.
inline void sensortap_reset_state() {
    // Only the pointer is dropped; nothing is freed, so a test that allocated a log must release
    // it before calling this.
    adtg_buf = nullptr;
    adtg_buf_pos = 0;
    adtg_buf_pos_max = 0;
    adtg_current_vsync_pos = 0;
    adtg_last_vsync_pos = 0;
    // auto& keeps the volatile of the elements; a plain uint16_t& would not bind to them. Both
    // loops go by reference, as a copy would leave the arrays unchanged.
    for (auto& r : cmos_regs) r = 0;
    for (int& o : sensortap_cmos_offset) o = 0;
    // The menu entries are not touched here, so a test that edits sensortap_menu must restore it.
    sensortap_running = 0;
}
