// copview: probes every readable register of the system coprocessor (CP15) and
// lists the nonzero ones, with their names, on one screen of the "Debug" menu.
//
// The operands of MRC live in the instruction word, so each probe builds the word
// and runs it from a small block of memory addressed through the uncached alias
// (no stale instruction cache line can hide the new word). On the desktop the
// same word goes to the host's model of the coprocessor through cpu.h.
// Entries are written with designated initialisers; the words left out are 0.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include "framework/cpu.h"
#include "framework/host.h"

extern "C" {
// Probe operands and result.
uint32_t mrc_cp = 15;
// The operands travel to copview_process through these globals, not as arguments, so a caller sets
// all of them before each probe. With the initial zeros the probe reads c0, c0, 0, the ID code
// register.
uint32_t mrc_op1 = 0;
uint32_t mrc_crn = 0;
uint32_t mrc_crm = 0;
uint32_t mrc_op2 = 0;
// Overwritten by each probe. A 0 means either that the register read as zero or that no memory was
// available for the probe.
uint32_t mrc_value = 0;
// Page shown by "Read all"; 0 and 1 both start at the first register.
int copview_page = 1;

// The arguments follow the column order of the table, crn before op1, while the MRC instruction as
// printed has op1 first. All four have the same type, so the compiler will not notice a swap.
const char* copview_get_desc(uint32_t crn, uint32_t op1, uint32_t crm, uint32_t op2);
void copview_process(void);
}

// Cannot be mistaken for a real operand, because those are at most 15.
#define COPVIEW_ANY 0xFFFFFFFFu
// MRC with the condition "always" and the operand fields empty. The destination field in bits
// 12-15 is left 0, which selects R0, the register in which a function returns its result.
#define COPVIEW_MRC_BASE 0xEE100010u
// Second word of the probe: returns to the caller, with the value just read still in R0.
#define COPVIEW_MOV_PC_LR 0xE1A0F00Eu

// Keys are words; COPVIEW_ANY (-1) matches every value.
struct copview_reg {
    uint32_t crn;
    uint32_t op1;
    uint32_t crm;
    uint32_t op2;
    // A null name marks the end of the table; the keys of that record are not looked at.
    const char* name;
};

// Columns are crn, op1, crm, op2. The search stops at the first match, so a row with exact keys
// must stand before a COPVIEW_ANY row that covers it. The row {15, 5, 4, 2} names what the viewer
// prints as "MRC p15, 5, Rd, c15, c4, 2".
static const copview_reg regs[] = {
    {0, 0, 0, 0, "System Control: ID Code Register"},
    {0, 0, 1, 0, "System Control: CPUID Register C1,0: Processor Feature Register 0"},
    {0, 0, 1, 1, "System Control: CPUID Register C1,1: Processor Feature Register 1"},
    {0, 0, 1, 2, "System Control: CPUID Register C1,2: Debug Feature Register 0"},
    {0, 0, 1, 3, "System Control: CPUID Register C1,3"},
    {0, 0, 1, 4, "System Control: CPUID Register C1,4: Memory Model Feature Register 0"},
    {0, 0, 1, 5, "System Control: CPUID Register C1,5: Memory Model Feature Register 1"},
    {0, 0, 1, 6, "System Control: CPUID Register C1,6: Memory Model Feature Register 2"},
    {0, 0, 1, 7, "System Control: CPUID Register C1,7: Memory Model Feature Register 3"},
    {0, 0, 2, 0, "System Control: CPUID Register C2,0"},
    {0, 0, 2, 1, "System Control: CPUID Register C2,1"},
    {0, 0, 2, 2, "System Control: CPUID Register C2,2"},
    {0, 0, 2, 3, "System Control: CPUID Register C2,3"},
    {0, 0, 2, 4, "System Control: CPUID Register C2,4"},
    {0, 0, 2, 5, "System Control: CPUID Register C2,5"},
    {0, 0, 2, 6, "System Control: CPUID Register C2,6"},
    {0, 0, 2, 7, "System Control: CPUID Register C2,7"},
    {0, 0, 3, 0, "System Control: CPUID Register C3,0"},
    {0, 0, 3, 1, "System Control: CPUID Register C3,1"},
    {0, 0, 3, 2, "System Control: CPUID Register C3,2"},
    {0, 0, 3, 3, "System Control: CPUID Register C3,3"},
    {0, 0, 3, 4, "System Control: CPUID Register C3,4"},
    {0, 0, 3, 5, "System Control: CPUID Register C3,5"},
    {0, 0, 3, 6, "System Control: CPUID Register C3,6"},
    {0, 0, 3, 7, "System Control: CPUID Register C3,7"},
    {0, 0, 4, 0, "System Control: CPUID Register C4,0"},
    {0, 0, 4, 1, "System Control: CPUID Register C4,1"},
    {0, 0, 4, 2, "System Control: CPUID Register C4,2"},
    {0, 0, 4, 3, "System Control: CPUID Register C4,3"},
    {0, 0, 4, 4, "System Control: CPUID Register C4,4"},
    {0, 0, 4, 5, "System Control: CPUID Register C4,5"},
    {0, 0, 4, 6, "System Control: CPUID Register C4,6"},
    {0, 0, 4, 7, "System Control: CPUID Register C4,7"},
    {0, 0, 5, 0, "System Control: CPUID Register C5,0"},
    {0, 0, 5, 1, "System Control: CPUID Register C5,1"},
    {0, 0, 5, 2, "System Control: CPUID Register C5,2"},
    {0, 0, 5, 3, "System Control: CPUID Register C5,3"},
    {0, 0, 5, 4, "System Control: CPUID Register C5,4"},
    {0, 0, 5, 5, "System Control: CPUID Register C5,5"},
    {0, 0, 5, 6, "System Control: CPUID Register C5,6"},
    {0, 0, 5, 7, "System Control: CPUID Register C5,7"},
    {0, 0, 6, 0, "System Control: CPUID Register C6,0"},
    {0, 0, 6, 1, "System Control: CPUID Register C6,1"},
    {0, 0, 6, 2, "System Control: CPUID Register C6,2"},
    {0, 0, 6, 3, "System Control: CPUID Register C6,3"},
    {0, 0, 6, 4, "System Control: CPUID Register C6,4"},
    {0, 0, 6, 5, "System Control: CPUID Register C6,5"},
    {0, 0, 6, 6, "System Control: CPUID Register C6,6"},
    {0, 0, 6, 7, "System Control: CPUID Register C6,7"},
    {0, 0, 7, 0, "System Control: CPUID Register C7,0"},
    {0, 0, 7, 1, "System Control: CPUID Register C7,1"},
    {0, 0, 7, 2, "System Control: CPUID Register C7,2"},
    {0, 0, 7, 3, "System Control: CPUID Register C7,3"},
    {0, 0, 7, 4, "System Control: CPUID Register C7,4"},
    {0, 0, 7, 5, "System Control: CPUID Register C7,5"},
    {0, 0, 7, 6, "System Control: CPUID Register C7,6"},
    {0, 0, 7, 7, "System Control: CPUID Register C7,7"},
    {1, 0, 0, 0, "System Control: Control Register"},
    {1, 0, 0, 1, "System Control: Auxiliary Control Register"},
    {1, 0, 0, 2, "System Control: Coprocessor Access Control Register"},
    {1, 0, 1, 0, "System Control: Secure Configuration Register"},
    {1, 0, 1, 1, "System Control: Secure Debug Enable Register"},
    {1, 0, 1, 2, "System Control: Non-secure Access Control Register"},
    {12, 0, 0, 0, "System Control: Non-secure or Secure Vector Base Address Register"},
    {12, 0, 0, 1, "System Control: Monitor Vector Base Address Register"},
    {12, 0, 1, 0, "System Control: Interrupt Status Register"},
    {0, 0, 0, 3, "MMU Control: TLB Type Register"},
    {2, 0, 0, 0, "MMU Control: Translation Table Base Register 0"},
    {2, 0, 0, 1, "MMU Control: Translation Table Base Register 1"},
    {2, 0, 0, 2, "MMU Control: Translation Table Base Control Register"},
    {3, 0, 0, 0, "MMU Control: Domain Access Control Register"},
    {5, 0, 0, 0, "MMU Control: Data Fault Status Register"},
    {5, 0, 0, 1, "MMU Control: Instruction Fault Status Register"},
    {6, 0, 0, 1, "MMU Control: Watchpoint Fault Address Register"},
    {6, 0, 0, 0, "MMU Control: Memory Region 0"},
    {6, 0, 1, 0, "MMU Control: Memory Region 1"},
    {6, 0, 2, 0, "MMU Control: Memory Region 2"},
    {6, 0, 3, 0, "MMU Control: Memory Region 3"},
    {6, 0, 4, 0, "MMU Control: Memory Region 4"},
    {6, 0, 5, 0, "MMU Control: Memory Region 5"},
    {6, 0, 6, 0, "MMU Control: Memory Region 6"},
    {6, 0, 7, 0, "MMU Control: Memory Region 7"},
    {6, 0, 0, 2, "MMU Control: Instruction Fault Address Register"},
    {8, 0, COPVIEW_ANY, COPVIEW_ANY, "MMU Control: TLB Operations Register"},
    {10, 0, 0, COPVIEW_ANY, "MMU Control: TLB Lockdown Register"},
    {10, 0, 2, 0, "MMU Control: Primary Region Remap Register"},
    {10, 0, 2, 1, "MMU Control: Normal Memory Remap Register"},
    {13, 0, 0, 0, "MMU Control: FCSE PID Register"},
    {13, 0, 0, 1, "MMU Control: Context ID Register"},
    {13, 0, 0, 2, "MMU Control: User Read/Write Thread and Process ID Register"},
    {13, 0, 0, 3, "MMU Control: User Read Only Thread and Process ID Register"},
    {13, 0, 0, 4, "MMU Control: Privileged Only Thread and Process ID Register"},
    {15, 0, 2, 4, "MMU Control: Peripheral Port Memory Remap Register"},
    {15, 5, 4, 2, "MMU Control: TLB Lockdown Index Register"},
    {15, 5, 5, 2, "MMU Control: TLB Lockdown VA Register"},
    {15, 5, 6, 2, "MMU Control: TLB Lockdown PA Register"},
    {15, 5, 7, 2, "MMU Control: TLB Lockdown Attributes Register"},
    {0, 0, 0, 1, "Cache Control: Cache Type Register"},
    {7, 0, 5, 0, "Cache Control: Flush instruction cache"},
    {7, 0, 5, 1, "Cache Control: Flush instruction cache single entry"},
    {7, 0, 6, 0, "Cache Control: Flush data cache"},
    {7, 0, 6, 1, "Cache Control: Flush data cache single entry"},
    {7, 0, 10, 1, "Cache Control: Clean data cache entry"},
    {7, 0, 10, 2, "Cache Control: Clean data cache entry"},
    {7, 0, 13, 1, "Cache Control: Prefetch instruction cache line"},
    {7, 0, 14, 1, "Cache Control: Clean and flush data cache entry"},
    {7, 0, 14, 2, "Cache Control: Clean and flush data cache entry"},
    {9, 0, 0, 0, "Cache Control: Data Cache Lockdown Register"},
    {9, 0, 0, 1, "Cache Control: Instruction Cache Lockdown Register"},
    {9, 0, 8, 0, "Cache Control: Cache Behavior Override  Register"},
    {0, 0, 0, 2, "TCM Control: TCM Status Register"},
    {9, 0, 1, 0, "TCM Control: Data TCM Region Register"},
    {9, 0, 1, 1, "TCM Control: Instruction TCM Region Register"},
    {9, 0, 1, 2, "TCM Control: Data TCM Non-secure Access Control Register"},
    {9, 0, 1, 3, "TCM Control: Instruction TCM Non-secure Access Control Register"},
    {9, 0, 2, 0, "TCM Control: TCM Selection Register"},
    {15, 3, 8, COPVIEW_ANY, "Cache Master: Instruction Cache Master Valid Register"},
    {15, 3, 12, COPVIEW_ANY, "Cache Master: Data Cache Master Valid Register"},
    {11, 0, 0, 0, "DMA Control: Present"},
    {11, 0, 0, 1, "DMA Control: Queued"},
    {11, 0, 0, 2, "DMA Control: Running"},
    {11, 0, 0, 3, "DMA Control: Interrupting"},
    {11, 0, 1, 0, "DMA Control: DMA User Accessibility Register"},
    {11, 0, 2, 0, "DMA Control: DMA Channel Number Register"},
    {11, 0, 3, 0, "DMA Control: Stop"},
    {11, 0, 3, 1, "DMA Control: Start"},
    {11, 0, 3, 2, "DMA Control: Clear"},
    {11, 0, 4, 0, "DMA Control: DMA Control Register"},
    {11, 0, 5, 0, "DMA Control: DMA Internal Start Address Register"},
    {11, 0, 6, 0, "DMA Control: DMA External Start Address Register"},
    {11, 0, 7, 0, "DMA Control: DMA Internal End Address Register"},
    {11, 0, 8, 0, "DMA Control: DMA Channel Status Register"},
    {11, 0, 15, 0, "DMA Control: DMA Context ID Register"},
    {15, 0, 12, 0, "System Performance: Performance Monitor Control Register"},
    {15, 0, 12, 1, "System Performance: Cycle Counter Register"},
    {15, 0, 12, 2, "System Performance: Count Register 0"},
    {15, 0, 12, 3, "System Performance: Count Register 1"},
    {15, 0, 9, 0, "System Validation: Secure User and Non-secure Access Validation Control Register"},
    {15, 0, 12, 4, "System Validation: Reset counter"},
    {15, 0, 12, 5, "System Validation: Interrupt counter"},
    {15, 0, 12, 6, "System Validation: Fast interrupt counter"},
    {15, 0, 12, 7, "System Validation: External debug request counter"},
    {15, 0, 13, 1, "System Validation: Start reset counter"},
    {15, 0, 13, 2, "System Validation: Start interrupt counter"},
    {15, 0, 13, 3, "System Validation: Start reset and interrupt counters"},
    {15, 0, 13, 4, "System Validation: Start fast interrupt counter"},
    {15, 0, 13, 5, "System Validation: Start reset and fast interrupt counters"},
    {15, 0, 13, 6, "System Validation: Start interrupt and fast interrupt counters"},
    {15, 0, 13, 7, "System Validation: Start reset, interrupt and fast interrupt counters"},
    {15, 1, 13, COPVIEW_ANY, "System Validation: Start external debug request counter"},
    {15, 2, 13, 1, "System Validation: Stop reset counter"},
    {15, 2, 13, 2, "System Validation: Stop interrupt counter"},
    {15, 2, 13, 3, "System Validation: Stop reset and interrupt counters"},
    {15, 2, 13, 4, "System Validation: Stop fast interrupt counter"},
    {15, 2, 13, 5, "System Validation: Stop reset and fast interrupt counters"},
    {15, 2, 13, 6, "System Validation: Stop interrupt and fast interrupt counters"},
    {15, 2, 13, 7, "System Validation: Stop reset, interrupt and fast interrupt counters"},
    {15, 3, 13, COPVIEW_ANY, "System Validation: Stop external debug request counter"},
    {15, 0, 14, COPVIEW_ANY, "System Validation: System Validation Cache Size Mask Register"},
    {15, 0, 0, 0, "System Control: Debug Override Register"},
    {15, 0, 8, 2, "Wait for interrupt"},
    {7, 0, 0, 4, "Wait for interrupt"},
    {7, 0, 10, 4, "Drain write buffer"},
    {0, 0, 0, 0, 0},
};

// A row added or removed must be counted here and in the size check below.
static_assert(sizeof(regs) / sizeof(regs[0]) == 164, "163 names and the terminator");
#if KX_ON_ARM
// Four 4-byte keys and a 4-byte pointer make 20 bytes, and 164 * 20 = 3280. The check is limited
// to the camera because a desktop with 8-byte pointers has larger records.
static_assert(sizeof(regs) == 3280, "five words per record on the camera");
#endif

// The wildcard works on the table's side only: COPVIEW_ANY passed as the value matches just those
// keys that are wildcards themselves.
static inline bool copview_key_matches(uint32_t key, uint32_t value) {
    return key == COPVIEW_ANY || key == value;
}

// Linear search over all four keys. For crn 8, op1 0, crm 7, op2 1 no exact row exists, but the
// {8, 0, ANY, ANY} row gives "TLB Operations Register".
extern "C" const char* copview_get_desc(uint32_t crn, uint32_t op1, uint32_t crm, uint32_t op2) {
    // The end test has to use the name: the terminator's keys are all 0, the same as those of the
    // first record.
    for (const copview_reg* r = regs; r->name; r++) {
        if (copview_key_matches(r->crn, crn) && copview_key_matches(r->op1, op1) &&
            copview_key_matches(r->crm, crm) && copview_key_matches(r->op2, op2))
            return r->name;
    }
    // Not an error: the viewer then shows the instruction without a name.
    return 0;
}

// Reads the register chosen by the mrc_ globals into mrc_value. For cp 15, crn 1 and the rest 0
// the word is 0xEE100010 | 0xF00 | 0x10000 = 0xEE110F10, which is MRC p15, 0, R0, c1, c0, 0. The
// shared globals mean that two probes must not overlap.
extern "C" void copview_process(void) {
    // Fields are masked to their widths so a stray operand cannot turn the word
    // into some other instruction.
    uint32_t word = COPVIEW_MRC_BASE | (mrc_crm & 15u) | ((mrc_op2 & 7u) << 5) |
                    ((mrc_cp & 15u) << 8) | ((mrc_crn & 15u) << 16) | ((mrc_op1 & 7u) << 21);
    // Allocated and freed within each call; only the first two words of the 32 bytes are used.
    uint32_t* block = (uint32_t*)alloc_dma_memory(32);
    if (!block) {
        mrc_value = 0;  // passed over like a register that reads 0
        return;
    }
#if KX_ON_ARM
    // The words are stored through the alias as well as run through it. Stored through the normal
    // address, they could still sit in the data cache when the processor fetches from memory.
    volatile uint32_t* code = (volatile uint32_t*)KX_UNCACHED(block);
    code[0] = word;
    code[1] = COPVIEW_MOV_PC_LR;
    // The block is called as a function without arguments, so the compiler takes R0 as its result
    // and sets LR for the return word. The cast goes through kx_word to turn a data pointer into a
    // function pointer.
    mrc_value = ((uint32_t(*)(void))(kx_word)code)();
#else
    // The alias is a camera address; the desktop keeps the block's words and asks
    // the host's coprocessor model.
    block[0] = word;
    // Stored to keep the block the same as on the camera; the model is given only the first word.
    block[1] = COPVIEW_MOV_PC_LR;
    mrc_value = cpu_coproc_read(block[0]);
#endif
    // The address that was allocated goes back, not the uncached alias.
    free_dma_memory(block);
}

// Update callback of "Read all": the viewer.
static void copview_update(kx_menu_entry*, kx_menu_display* info) {
    // Leaves before any register is read, so the probes run only when the page can really be
    // drawn.
    if (!info->can_custom_draw)
        return;
    // Set before the font check below, so with an unusable font height the page is still claimed
    // as custom drawn and stays empty.
    info->custom_drawing = KX_MENU_CUSTOM_DRAWN;
    // The whole screen is filled first because the rows below do not erase what was there.
    bmp_fill(2, 0, 0, KX_SCREEN_WIDTH, KX_SCREEN_HEIGHT);

    int large = (int)font_large.height;
    int small = (int)font_small.height;
    // Guards the division that follows.
    if (large <= 0)
        return;
    // With a 32-pixel font this gives 450 / 32 = 14 rows: page 1 skips 0 registers, page 2 skips
    // 14. The product is signed, so page 0 gives -14, which skips nothing and looks like page 1.
    unsigned per_page = 450u / (unsigned)large;
    int skip = (int)per_page * (copview_page - 1);

    // mrc_cp is a global that other code can change; the walk is meant for CP15 only.
    mrc_cp = 15;
    // count numbers the nonzero registers from the start of the walk, across pages; shown counts
    // only those drawn on this page.
    int count = 0;
    int shown = 0;
    int y = 0;
    // Each redraw starts at the first register again, even for a later page, since only a probe
    // tells whether a register counts. A walk to the end makes 7 * 16 * 16 * 8 = 14336 probes. The
    // list follows this loop order, not the order of the name table.
    for (uint32_t op1 = 0; op1 <= 6; op1++)
        for (uint32_t crn = 0; crn <= 15; crn++)
            for (uint32_t crm = 0; crm <= 15; crm++)
                for (uint32_t op2 = 0; op2 <= 7; op2++) {
                    mrc_op1 = op1;
                    mrc_crn = crn;
                    mrc_crm = crm;
                    mrc_op2 = op2;
                    copview_process();
                    // Zero values take no number and no row, so the contents of a page can shift
                    // when a register changes to or from 0 between redraws.
                    if (!mrc_value)
                        continue;
                    // Counted before the skip test; otherwise count would never get past skip and
                    // later pages would stay empty.
                    count++;
                    if (count <= skip)
                        continue;
                    shown++;
                    // Shades every second row by its overall number. It must come before the text,
                    // which it would otherwise cover.
                    if (count & 1)
                        bmp_fill(42, 0, y, KX_SCREEN_WIDTH, large);
                    const char* name = copview_get_desc(crn, op1, crm, op2);
                    // A named row has two lines, the name at y and the instruction one small line
                    // below. Without a name the instruction moves up by half a small line: with a
                    // height of 20 it is drawn at y + 10 instead of y + 20.
                    int insn_y = y + small;
                    if (name)
                        bmp_printf(0x110000, 10, y, "%s", name);
                    else
                        insn_y = y + small - small / 2;
                    // Operands in assembler order: op1, crn, crm, op2.
                    bmp_printf(0x120000, 10, insn_y, "MRC p%d, %d, Rd, c%d, c%d, %d", (int)mrc_cp,
                               (int)op1, (int)crn, (int)crm, (int)op2);
                    // Starts eight large characters from the right edge. The value is padded to
                    // eight places, so short values line up on the right.
                    bmp_printf(0x13020F, KX_SCREEN_WIDTH - 8 * (int)font_large.width, y, "%8x",
                               (unsigned)mrc_value);
                    y += large;
                    // y is already the top of the next row: with a 32-pixel font the fourteenth
                    // row leaves it at 448. The note appears whenever the screen is full, without
                    // checking that another nonzero register follows. The return leaves all four
                    // loops and passes over the page reset below.
                    if (y > 440) {
                        bmp_printf(0x20205, 710 - 7 * (int)font_med.width, y, "more...");
                        return;
                    }
                }
    // Reached only when the walk ran to its end. With 30 nonzero registers and 14 rows, page 3
    // shows two and page 4 none; this pass then stays blank and the next redraw shows page 1.
    if (!shown)
        copview_page = 1;  // paged past the end: start over
}

// The entry's value is copview_page itself, so changing it in the menu turns the page. The last
// record is the end mark for the submenu.
static kx_menu_entry copview_submenu[] = {
    {.name = "Read all",
     .priv = &copview_page,
     .min = 0,
     .max = 100,
     .update = copview_update,
     .flags = KX_MENU_CODE(5)},
    {.priv = KX_MENU_END_PRIV},
};

// Has no end mark, because menu_add and menu_remove are given the count of 1.
static kx_menu_entry copview_menu[] = {
    {.children = copview_submenu, .name = "Show MRC regs", .select = menu_open_submenu},
};

// Only adds the menu entry; no register is read until the viewer is drawn. The entries are static,
// so they remain valid after this returns.
extern "C" int copview_init(void) {
    menu_add("Debug", copview_menu, 1);
    return 0;
}

// Must name the same menu, array and count as copview_init. Probe blocks need no cleanup here,
// since each probe frees its own.
extern "C" int copview_deinit(void) {
    menu_remove("Debug", copview_menu, 1);
    return 0;
}

KX_MODULE_INFO(copview, copview_init, copview_deinit);

KX_MODULE_STRINGS_START(copview)
    KX_MODULE_STRING("Author", "The kx developers")
    KX_MODULE_STRING("License", "GPL")
    KX_MODULE_STRING("Description", "Dump Coprocessor regs.")
KX_MODULE_STRINGS_END();

// The module is reached through its menu entry alone, so the parameter, callback and property
// handler lists are all empty.
KX_MODULE_PARAMS_EMPTY(copview);
KX_MODULE_CBRS_EMPTY(copview);
KX_MODULE_PROPHANDLERS_EMPTY(copview);
