// guardrail: write-protects the first 4 KB (exception vectors and the camera's
// interrupt handler) with region 7 of the protection unit and counts the writes
// that fault. The exception code is in guardrail_arm.S; this file finds the
// interrupt handler's return instructions, patches them and the vector slots,
// sets up the coprocessor and shows the statistics in the "Debug" menu.
//
// Camera only: the code runs in the processor's abort and IRQ modes.
#include "framework/host.h"

#define GUARDRAIL_FULL_RETURN 0xE8FDDFFFu  // LDMFD SP!, {R0-R12, LR, PC}^
#define GUARDRAIL_PART_RETURN 0xE8FD901Fu  // LDMFD SP!, {R0-R4, R12, PC}^
#define GUARDRAIL_MARKER 0xEEEEEEEEu      // free space after the handler's code
#define GUARDRAIL_LDR_PC_UP 0xE59FF000u   // LDR PC, [PC, #+offset]
#define GUARDRAIL_LDR_PC_DOWN 0xE51FF000u // LDR PC, [PC, #-offset]
#define GUARDRAIL_ABORT_SLOT 0x2Cu
#define GUARDRAIL_IRQ_SLOT 0x30u
#define GUARDRAIL_LOW_END 0xFFFu
#define GUARDRAIL_REACH 4096u             // the LDR's 12-bit offset field
#define GUARDRAIL_ERR_REACH 8             // a slot the jump cannot reach

extern "C" {
// guardrail_arm.S
void guardrail_trap(void);
void guardrail_irq_entry(void);
void guardrail_irq_end_full(void);
void guardrail_irq_end_part(void);
void guardrail_provoke(void* priv, int delta);
extern volatile kx_word guardrail_trap_sp_top;
extern volatile kx_word guardrail_exceptions;
extern volatile kx_word guardrail_last_pc;
extern volatile kx_word guardrail_task;
extern volatile kx_word guardrail_irq_orig;

kx_word guardrail_trap_stack[512 / sizeof(kx_word)] __attribute__((aligned(8)));

kx_word guardrail_hook_full;
kx_word guardrail_hook_part;
kx_word guardrail_irq_end_full_addr;
kx_word guardrail_irq_end_part_addr;
}

static inline volatile kx_word* guardrail_word(kx_word addr) { return (volatile kx_word*)addr; }

// Walks the camera's interrupt handler from the word at 0x30 up to the free-space
// marker (or the end of the first 4 KB): 0 with both hook points and their pointer
// slots recorded, 1 or 2 for a return found twice, 4 for one missing.
extern "C" int guardrail_find_hooks(void) {
    guardrail_hook_full = 0;
    guardrail_hook_part = 0;
    for (kx_word a = *guardrail_word(GUARDRAIL_IRQ_SLOT) & ~3u;; a += 4) {
        if (a > GUARDRAIL_LOW_END) {
            guardrail_irq_end_full_addr = 0x0;
            guardrail_irq_end_part_addr = 0x14;
            break;
        }
        kx_word w = *guardrail_word(a);
        if (w == GUARDRAIL_MARKER) {
            guardrail_irq_end_full_addr = a + 0x100;
            guardrail_irq_end_part_addr = a + 0x104;
            break;
        }
        if (w == GUARDRAIL_FULL_RETURN) {
            if (guardrail_hook_full)
                return 1;
            guardrail_hook_full = a;
        } else if (w == GUARDRAIL_PART_RETURN) {
            if (guardrail_hook_part)
                return 2;
            guardrail_hook_part = a;
        }
    }
    return guardrail_hook_full && guardrail_hook_part ? 0 : 4;
}

static bool guardrail_reaches(kx_word hook, kx_word slot) {
    kx_sword offset = (kx_sword)(slot - hook - 8);
    kx_word magnitude = offset < 0 ? (kx_word)-offset : (kx_word)offset;
    return magnitude < GUARDRAIL_REACH;
}

// Stores LDR PC, [PC, #offset] at hook, loading the address held in slot; the
// word stored, or 0 (nothing stored) when the slot is beyond the offset field.
extern "C" kx_word guardrail_ins_ldr(kx_word hook, kx_word slot) {
    if (!guardrail_reaches(hook, slot))
        return 0;
    kx_sword offset = (kx_sword)(slot - hook - 8);
    kx_word insn = offset >= 0 ? GUARDRAIL_LDR_PC_UP | (kx_word)offset
                               : GUARDRAIL_LDR_PC_DOWN | ((kx_word)-offset & 0xFFFFu);
    *guardrail_word(hook) = insn;
    return insn;
}

// Coprocessor and processor-state access (ARM946E-S).
#define GUARDRAIL_MRC(crn, crm, op2, v) asm volatile("mrc p15, 0, %0, " #crn ", " #crm ", " #op2 : "=r"(v))
#define GUARDRAIL_MCR(crn, crm, op2, v) \
    asm volatile("mcr p15, 0, %0, " #crn ", " #crm ", " #op2 ::"r"((kx_word)(v)) : "memory")

static inline kx_word guardrail_irq_mask(void) {
    kx_word cpsr;
    asm volatile("mrs %0, cpsr" : "=r"(cpsr));
    asm volatile("msr cpsr_c, %0" ::"r"(cpsr | 0xC0u) : "memory");
    return cpsr & 0xC0u;
}

static inline void guardrail_irq_unmask(kx_word old) {
    kx_word cpsr;
    asm volatile("mrs %0, cpsr" : "=r"(cpsr));
    asm volatile("msr cpsr_c, %0" ::"r"((cpsr & ~0xC0u) | old) : "memory");
}

// Region 7: cacheable for data and instructions, buffered, and read-only for
// privileged and user accesses (extended permission 6 in bits 28-31). Its base
// and size register stays as it is: the first outermost IRQ exit writes it.
static void guardrail_region_setup(void) {
    kx_word v;
    GUARDRAIL_MRC(c2, c0, 0, v);
    GUARDRAIL_MCR(c2, c0, 0, v | 0x80u);
    GUARDRAIL_MRC(c2, c0, 1, v);
    GUARDRAIL_MCR(c2, c0, 1, v | 0x80u);
    GUARDRAIL_MRC(c3, c0, 0, v);
    GUARDRAIL_MCR(c3, c0, 0, v | 0x80u);
    GUARDRAIL_MRC(c5, c0, 2, v);
    GUARDRAIL_MCR(c5, c0, 2, (v & 0x0FFFFFFFu) | 0x60000000u);
    GUARDRAIL_MRC(c5, c0, 3, v);
    GUARDRAIL_MCR(c5, c0, 3, (v & 0x0FFFFFFFu) | 0x60000000u);
}

// The patched words reach memory and no stale instruction stays cached.
static void guardrail_caches(void) {
    for (kx_word segment = 0; segment < 4; segment++)
        for (kx_word offset = 0; offset <= 992; offset += 32)
            GUARDRAIL_MCR(c7, c14, 2, (segment << 30) | offset);
    GUARDRAIL_MCR(c7, c5, 0, 0);
}

extern "C" void guardrail_install(void) {
    int err = guardrail_find_hooks();
    // Both jumps must fit before anything changes.
    if (!err && (!guardrail_reaches(guardrail_hook_full, guardrail_irq_end_full_addr) ||
                 !guardrail_reaches(guardrail_hook_part, guardrail_irq_end_part_addr)))
        err = GUARDRAIL_ERR_REACH;
    if (err) {
        bmp_printf(0x20208, 0, 0, "guardrail: Failed to find hook points (err %d).", err);
        return;
    }
    kx_word old = guardrail_irq_mask();

    *guardrail_word(guardrail_irq_end_full_addr) = (kx_word)&guardrail_irq_end_full;
    *guardrail_word(guardrail_irq_end_part_addr) = (kx_word)&guardrail_irq_end_part;

    guardrail_irq_orig = *guardrail_word(GUARDRAIL_IRQ_SLOT);
    *guardrail_word(GUARDRAIL_IRQ_SLOT) = (kx_word)&guardrail_irq_entry;

    guardrail_ins_ldr(guardrail_hook_full, guardrail_irq_end_full_addr);
    guardrail_ins_ldr(guardrail_hook_part, guardrail_irq_end_part_addr);

    *guardrail_word(GUARDRAIL_ABORT_SLOT) = (kx_word)&guardrail_trap;
    guardrail_trap_sp_top = (kx_word)&guardrail_trap_stack[sizeof guardrail_trap_stack / sizeof(kx_word)];

    guardrail_region_setup();
    guardrail_caches();
    guardrail_irq_unmask(old);
}

// -- menu ------------------------------------------------------------------------

static void guardrail_exceptions_update(kx_menu_entry*, kx_menu_display* info) {
    snprintf(info->value, KX_MENU_VALUE_MAX + 1, "%d", (int)guardrail_exceptions);
}

static void guardrail_last_pc_update(kx_menu_entry*, kx_menu_display* info) {
    snprintf(info->value, KX_MENU_VALUE_MAX + 1, "0x%08X", (unsigned)guardrail_last_pc);
}

static void guardrail_task_update(kx_menu_entry*, kx_menu_display* info) {
    int id = (int)(guardrail_task & 0xFFu);
    if (!id) {
        snprintf(info->value, KX_MENU_VALUE_MAX + 1, "(none)");
        return;
    }
    const char* name = get_task_name_from_id(id);
    snprintf(info->value, KX_MENU_VALUE_MAX + 1, "%d: %s", id, name ? name : "?");
}

static kx_menu_entry guardrail_submenu[] = {
    {.name = "Exceptions", .select = guardrail_provoke, .update = guardrail_exceptions_update},
    {.name = "Last PC", .update = guardrail_last_pc_update},
    {.name = "Task", .update = guardrail_task_update},
    {.priv = KX_MENU_END_PRIV},
};

static kx_menu_entry guardrail_menu[] = {
    {.children = guardrail_submenu, .name = "Mem Protection", .select = menu_open_submenu},
};

extern "C" int guardrail_init(void) {
    menu_add("Debug", guardrail_menu, 1);
    guardrail_install();
    return 0;
}

extern "C" int guardrail_deinit(void) {
    menu_remove("Debug", guardrail_menu, 1);
    return 0;
}

KX_MODULE_INFO(guardrail, guardrail_init, guardrail_deinit);

KX_MODULE_STRINGS_START(guardrail)
    KX_MODULE_STRING("Author", "The kx developers")
    KX_MODULE_STRING("License", "GPL")
    KX_MODULE_STRING("Description", "Install a memory protection handler.")
KX_MODULE_STRINGS_END();

KX_MODULE_PARAMS_EMPTY(guardrail);
KX_MODULE_CBRS_EMPTY(guardrail);
KX_MODULE_PROPHANDLERS_EMPTY(guardrail);
