// The host operations the bench serves from C++, and the module loader.
#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "arm/common/failure.h"
#include "arm/checker/checker.h"
#include "arm/checker/image_arm.h"
#include "shared/records/records.h"
#include "arm/emulator/bench.h"
#include "arm/emulator/code_names.h"
#include "shared/overlay/overlay.h"

namespace kxb {
namespace {

using kx::fail;
using kx::hex;

std::string number(int32_t v) { return std::to_string(v); }

// Menu entry words.
constexpr uint32_t kChildren = 2 * 4, kName = 4 * 4, kPriv = 5 * 4, kMin = 6 * 4, kMax = 7 * 4,
                   kSelect = 9 * 4, kUpdate = 11 * 4, kFlags = 12 * 4;
// The distance in bytes from one menu entry to the next in a guest array, 17 words. menu_add,
// menu_remove and the walk over children all step by it.
constexpr uint32_t kEntrySize = 68;
// In the private word of a child entry this marks the end of the array; find_entry stops there and
// does not count that entry.
constexpr uint32_t kEndPriv = 0xFFFFFFFF;

}  // namespace

// Each trap is one word, so base + 8 is slot 2. A claimed slot goes first, then the bound handler,
// then the fallback that returns 0. An address below the base wraps to a huge index and is ignored
// like one past the end.
void Bench::on_trap(uint32_t addr) {
    uint32_t i = (addr - KXB_TRAP_BASE) / 4;
    if (i >= traps_.size())
        return;
    // The slot's own handler is not called here. The address is left in claimed_hit_ and the
    // emulator stopped, so that the run loop deals with the call.
    if (claimed_[i]) {
        claimed_hit_ = addr;
        stop_ = Stop::Host;
        uc_emu_stop(uc_);
        return;
    }
    if (traps_[i]) {
        traps_[i]();
        return;
    }
    const std::string& name = trap_names_[i];
    // insert reports whether the name was new, so a guest that calls the same operation in a loop
    // gets one line on the console, not thousands.
    if (warned_.insert(name).second)
        console_write("kxbench: host operation " + (name.empty() ? hex(addr) : name) +
                      " is not modelled by the bench; it returns 0\n");
    ret(0);
}

// bind fills a slot by its fixed trap number, op by the name of a host symbol. op quietly skips a
// name the host lacks or one whose address is outside the trap range, so host_symbols_ and traps_
// must be set up before this runs.
void Bench::bind_ops() {
    auto bind = [&](uint32_t addr, std::function<void()> fn) { traps_[(addr - KXB_TRAP_BASE) / 4] = std::move(fn); };
    auto op = [&](const std::string& name, std::function<void()> fn) {
        auto it = host_symbols_.find(name);
        if (it != host_symbols_.end() && it->second >= KXB_TRAP_BASE && it->second < KXB_TRAP_END)
            bind(it->second, std::move(fn));
    };
    // This refers to the function, not to a framebuffer it returned, so each handler asks for the
    // framebuffer at the time it draws.
    auto& fb = kx::overlay::framebuffer;

    // Firmware primitives.
    bind(KXB_TRAP(KXB_T_BOOTED), [] {});
    // An empty body still counts as a bound handler, so on_trap does not report the trap as
    // unmodelled, and the guest's r0 is left alone.
    bind(KXB_TRAP(KXB_T_RETURN), [] {});
    // The reason goes into stop_ before the stop is asked for; the run loop tells from it why the
    // emulator came back.
    bind(KXB_TRAP(KXB_T_TASK_END), [this] {
        stop_ = Stop::TaskEnd;
        uc_emu_stop(uc_);
    });
    // At most 1 MB is written per call, and each address is masked into guest RAM, so a bad
    // pointer prints other bytes of the guest instead of reading outside ram_.
    bind(KXB_TRAP(KXB_T_WRITE), [this] {
        uint32_t p = arg(0), n = std::min<uint32_t>(arg(1), 1u << 20);
        std::string s;
        for (uint32_t k = 0; k < n; k++)
            s += char(ram_[(p + k) & (KXB_RAM_SIZE - 1)]);
        console_write(s);
    });
    // Shared by both text traps, which differ in scale only. The call is noted in draws_ as well
    // as painted; the note does not hold the scale.
    auto text = [this, &fb](int scale) {
        unsigned font = arg(0);
        int x = int(arg(1)), y = int(arg(2));
        std::string s = cstr(arg(3));
        draws_.push_back({"text", font, x, y, 0, 0, 0, s});
        fb().text(font, x, y, s, scale);
    };
    bind(KXB_TRAP(KXB_T_TEXT), [text] { text(1); });
    bind(KXB_TRAP(KXB_T_BIG_TEXT), [text] { text(2); });
    bind(KXB_TRAP(KXB_T_NOTIFY), [this] { console_write("[NotifyBox] " + cstr(arg(1)) + "\n"); });
    // Inside a task exit ends that task and the others go on. Outside one there is nothing to end,
    // so it counts as a fault.
    bind(KXB_TRAP(KXB_T_EXIT), [this] {
        if (current_task_ >= 0) {
            stop_ = Stop::TaskEnd;
        } else {
            fault_ = "exit(" + number(int32_t(arg(0))) + ") outside a task";
            stop_ = Stop::Fault;
        }
        uc_emu_stop(uc_);
    });
    bind(KXB_TRAP(KXB_T_FAULT), [this] {
        static const char* kinds[] = {"undefined instruction", "software interrupt", "prefetch abort",
                                      "data abort", "interrupt", "fast interrupt"};
        uint32_t k = arg(0), at = arg(1);
        using kx::fault::Kind;
        // the handlers of undefined instructions and aborts push r0-r12 first
        const bool pushed = k == 0 || k == KXB_FAULT_PREFETCH || k == KXB_FAULT_DATA;
        const Kind kind = k == 0                   ? Kind::undefined_instruction
                          : k == KXB_FAULT_PREFETCH ? Kind::prefetch_abort
                          : k == KXB_FAULT_DATA     ? Kind::data_abort
                                                    : Kind::other;
        // For a data abort the fault's address is the data address in abort_addr_; for the other
        // kinds it is the instruction's. The text names the instruction in both cases.
        note_fault(kind, k == KXB_FAULT_DATA ? abort_addr_ : at, pushed, at,
                   std::string(k < 6 ? kinds[k] : "exception") + " at " + hex(at));
        if (kind == Kind::other)
            fault_info_.set = false;  // no better words than the text
        uc_emu_stop(uc_);
    });
    // __aeabi_idiv0/__aeabi_ldiv0: libgcc's division helpers branch there on a
    // zero divisor with lr still the caller's return address.
    bind(KXB_TRAP(KXB_T_DIV0), [this] {
        // The return address is one ARM instruction past the call: lr 0x8004 means the division
        // was called at 0x8000.
        const uint32_t call = reg(UC_ARM_REG_LR) - 4;
        note_fault(kx::fault::Kind::division_by_zero, 0, false, call, "division by zero at " + hex(call));
        uc_emu_stop(uc_);
    });
    bind(KXB_TRAP(KXB_T_FOPEN), [this] {
        // A w decides before an a, and any other mode opens for reading, "r+" included. The files
        // are opened as binary so that the host does not translate line ends.
        std::string mode = cstr(arg(1), 8);
        ret(open_file("fopen", cstr(arg(0)), mode.find('w') != std::string::npos   ? "wb"
                                    : mode.find('a') != std::string::npos ? "ab"
                                                                           : "rb"));
    });
    // Shared by reading and writing. The uncached alias is stripped first, and buf is compared
    // with the RAM size before the subtraction, which could otherwise wrap. An unknown handle or a
    // range outside RAM transfers nothing and returns 0.
    auto io = [this](bool write) {
        auto it = files_.find(arg(0));
        uint32_t buf = arg(1) & ~KXB_UNCACHED, n = arg(2);
        if (it == files_.end() || buf >= KXB_RAM_SIZE || n > KXB_RAM_SIZE - buf) {
            ret(0);
            return;
        }
        // The item size is 1, so the guest gets a count of bytes, which may be short at the end of
        // a file.
        ret(uint32_t(write ? fwrite(&ram_[buf], 1, n, it->second) : fread(&ram_[buf], 1, n, it->second)));
        // Data read from a file may land on code the emulator has translated already. Writing a
        // file leaves guest RAM unchanged.
        if (!write)
            invalidate_code(buf, n);
    };
    bind(KXB_TRAP(KXB_T_FREAD), [io] { io(false); });
    bind(KXB_TRAP(KXB_T_FWRITE), [io] { io(true); });
    bind(KXB_TRAP(KXB_T_FCLOSE), [this] {
        auto it = files_.find(arg(0));
        if (it == files_.end()) {
            ret(uint32_t(-1));
            return;
        }
        fclose(it->second);
        // Once the handle is out of files_, a second close of it returns -1 and does not reach
        // fclose.
        files_.erase(it);
        ret(0);
    });

    bind_card_ops();

    // Drawing.
    op("bmp_fill", [this, &fb] {
        int c = int(arg(0)), x = int(arg(1)), y = int(arg(2)), w = int(arg(3)), h = int(arg(4));
        draws_.push_back({"fill", 0, x, y, w, h, c, ""});
        fb().fill(c, x, y, w, h);
    });
    op("draw_line", [this, &fb] {
        int x1 = int(arg(0)), y1 = int(arg(1)), x2 = int(arg(2)), y2 = int(arg(3)), c = int(arg(4));
        // A line is noted as its start and extent: from (10,10) to (30,15) gives width 20 and
        // height 5. A line drawn to the left or upwards has negative values there.
        draws_.push_back({"line", 0, x1, y1, x2 - x1, y2 - y1, c, ""});
        fb().line(x1, y1, x2, y2, c);
    });
    // These have no effect in the bench. Binding them keeps on_trap from warning about them.
    for (const char* n : {"console_show", "console_hide", "console_set_help_text", "console_set_status_text", "redraw",
                          "gui_stop_menu"})
        op(n, [this] { ret(0); });
    op("console_clear", [this] { ret(0); });
    op("beep", [this] { console_write("[beep]\n"); });
    op("movie_start", [this] { console_write("[movie_start]\n"); });
    op("get_halfshutter_pressed", [this] { ret(0); });
    op("gui_menu_shown", [this] { ret(menu_shown_ ? 1 : 0); });

    // Memory.
    for (const char* n : {"tcc_malloc", "shoot_malloc", "tcc_mallocz"})
        op(n, [this] { ret(heap_alloc(arg(0))); });
    // 32 bytes is the ARM946E-S's cache line, so a DMA buffer does not begin in the middle of one.
    op("alloc_dma_memory", [this] { ret(heap_alloc(arg(0), 32)); });
    for (const char* n : {"tcc_free", "shoot_free", "free_dma_memory"})
        op(n, [this, n] {
            // Freeing null is silently accepted. A pointer that is not a block's is reported on
            // the console and the guest runs on.
            uint32_t p = arg(0);
            if (p && !heap_free(p))
                console_write(std::string("kxbench: ") + n + "(" + hex(p) + "): not an allocated block\n");
        });
    // Always moves the block: allocate, copy, free the old one. A null pointer makes it a plain
    // allocation. If the new block cannot be had, the old one stays valid and the guest gets 0.
    op("tcc_realloc", [this] {
        uint32_t p = arg(0), size = arg(1);
        uint32_t old = p ? heap_size_of(p) : 0;
        // Size 0 for a pointer that is not null means the heap does not know the block, so there
        // is nothing to copy from.
        if (p && !old) {
            ret(0);
            return;
        }
        uint32_t q = heap_alloc(size);
        if (q && p) {
            // The smaller size limits the copy: shrinking from 100 to 40 bytes copies 40, growing
            // from 40 to 100 copies 40 too. The old pointer may be the uncached alias, which is
            // not an index into ram_.
            memcpy(&ram_[q], &ram_[p & ~KXB_UNCACHED], std::min(old, size));
            heap_free(p);
        }
        ret(q);
    });

    // Tasks and sleeping.
    op("task_create", [this] {
        Task t;
        t.id = next_task_id_++;
        t.name = cstr(arg(0), 64);
        // The guest's stack size is kept between 1 KB and 1 MB. The second argument of task_create
        // is not read.
        const uint32_t want = std::clamp<uint32_t>(arg(2), 1024, 1u << 20);
        t.entry = arg(3);
        t.arg = arg(4);
        // the stack asked for, painted, a no-access guard below it
        const uint32_t block = heap_alloc(stack::block_bytes(want), stack::guard_align);
        // A wake time of now makes the new task ready at once; it does not run before this call
        // has returned.
        t.wake_ms = now_ms_;
        // The context is allocated only if the block was, so the failure path has at most the
        // block to give back.
        if (!block || uc_context_alloc(uc_, &t.ctx) != UC_ERR_OK) {
            if (block)
                heap_free(block);
            console_write("kxbench: task_create(\"" + t.name + "\"): no memory\n");
            ret(0);
            return;
        }
        t.guarded = stack::place(block, want);
        t.stack = t.guarded.base;
        t.stack_size = t.guarded.bytes;
        stack::paint(&ram_[t.stack], t.stack_size);
        stack::guard(uc_, t.guarded);
        tasks_.push_back(t);
        ret(uint32_t(t.id));
    });
    op("msleep", [this] {
        // In a task the wake time is set and the run loop switches away. In a host call that may
        // sleep, call() lets the time pass. In other host calls msleep returns at once. Zero and
        // negative times count as 1 ms.
        int32_t ms = int32_t(arg(0));
        if (current_task_ < 0) {
            if (!host_may_sleep_)
                return;  // a callback: it does not sleep on the camera either
            host_sleep_ms_ = uint64_t(std::max(ms, 1));
            stop_ = Stop::Yield;  // call() runs the time, then resumes the caller
            uc_emu_stop(uc_);
            return;
        }
        tasks_[size_t(current_task_)].wake_ms = now_ms_ + uint64_t(std::max(ms, 1));
        stop_ = Stop::Yield;  // the run loop returns to the caller when the task resumes
        uc_emu_stop(uc_);
    });
    op("get_current_task",
       [this] { ret(current_task_ >= 0 ? uint32_t(tasks_[size_t(current_task_)].id) : uint32_t(host_task_id_)); });
    op("get_task_name_from_id", [this] {
        // Tasks are matched by the low 8 bits of their id, so for 0x103 a task with id 3 also
        // fits; the first one in tasks_ is taken.
        int id = int(arg(0) & 0xFF);
        if (id == kMenuTaskId) {
            // The name is copied into guest memory once and the same address is returned from then
            // on, so a guest that asks repeatedly does not use up its heap.
            if (!task_names_.count(id))
                task_names_[id] = guest_string(kMenuTaskName);
            ret(task_names_[id]);
            return;
        }
        for (const Task& t : tasks_)
            if ((t.id & 0xFF) == id) {
                if (!task_names_.count(t.id))
                    task_names_[t.id] = guest_string(t.name);
                ret(task_names_[t.id]);
                return;
            }
        ret(0);
    });

    // Menus.
    op("menu_add", [this] {
        std::string menu = cstr(arg(0), 64);
        uint32_t first = arg(1), count = arg(2);
        auto& list = menus_[menu];
        // The list holds guest addresses, not copies: entry 2 of an array at 0x1000 is 0x1088.
        // Later changes the guest makes to an entry are therefore seen. At most 256 entries are
        // taken per call.
        for (uint32_t k = 0; k < count && k < 256; k++)
            list.push_back(first + k * kEntrySize);
        ret(0);
    });
    op("menu_remove", [this] {
        std::string menu = cstr(arg(0), 64);
        uint32_t first = arg(1), count = arg(2);
        auto& list = menus_[menu];
        // remove and erase take out every occurrence of the address, so an entry that was added
        // twice disappears at once.
        for (uint32_t k = 0; k < count; k++)
            list.erase(std::remove(list.begin(), list.end(), first + k * kEntrySize), list.end());
        ret(0);
    });
    op("menu_open_submenu", [this] { console_write("[menu] submenu opened\n"); });

    // Raw live view: one synthetic frame while some plug-in holds a request.
    op("raw_lv_request", [this] { raw_requests_++; });
    op("raw_lv_release", [this] {
        // The count stops at zero, so a release without a request does not cancel the next
        // request.
        if (raw_requests_ > 0)
            raw_requests_--;
    });
    op("raw_update_params", [this] { ret(update_raw() ? 1 : 0); });

    // module_load and module_unload of the compiler object, the folder search.
    bind_script_ops();

    bind_control_ops();
}

// -- raw live view ---------------------------------------------------------------

// The raw live view is kxhost's: the scene as a Bayer sensor sees it at the
// start-up exposure, packed as the camera packs it (eight 14-bit pixels in
// seven little-endian words, most significant bit first). The bench has no
// storm: frame 0 without lightning, rendered once.
bool Bench::update_raw() {
    uint32_t info = symbol("raw_info");
    if (!info)
        return false;
    // The width is rounded down to a multiple of 8, since eight pixels fill one packed group: 1003
    // becomes 1000.
    const int w = opt_.raw_width & ~7, h = opt_.raw_height;
    // Without a request the guest's buffer pointer, the second word of raw_info, is cleared, so it
    // does not go on using the frame from an earlier request.
    if (raw_requests_ <= 0 || w <= 0 || h <= 0) {
        wr32(info + 4, 0);
        return false;
    }
    // The frame is rendered on the first successful request and kept. If the heap has no room,
    // raw_frame_ stays 0 and the next call tries again.
    if (!raw_frame_) {
        kx::raw::SkyParams params;
        params.width = w;
        params.height = h;
        params.bolts = params.flashes = 0;
        std::string error;
        if (!raw_sky_.init(params, &error)) {
            console_write("kxbench: raw live view: " + error + "\n");
            return false;
        }
        raw_frame_ = heap_alloc(uint32_t(raw_sky_.geometry().frame_size()), 32);
        if (!raw_frame_)
            return false;
        raw_sky_.render_packed(0, &ram_[raw_frame_]);
    }
    const kx::raw::Geometry& g = raw_sky_.geometry();
    const uint32_t pitch = uint32_t(g.pitch()), size = uint32_t(g.frame_size());
    // The order is the guest structure's, with the height ahead of the width. These nine words
    // fill offsets 0 to 35; offsets 36 to 51 are not touched.
    const uint32_t fields[] = {1, raw_frame_, uint32_t(h), uint32_t(w), pitch, size, 14,
                               uint32_t(g.black_level), uint32_t(g.white_level)};
    for (uint32_t k = 0; k < 9; k++)
        wr32(info + 4 * k, fields[k]);
    wr32(info + 52, uint32_t(g.y1));  // active area: first row
    wr32(info + 56, uint32_t(g.x1));  // first column
    wr32(info + 60, uint32_t(g.y2));  // end row
    wr32(info + 64, uint32_t(g.x2));  // end column
    return true;
}

// -- menus ----------------------------------------------------------------------

std::vector<std::string> Bench::menu_labels(const std::string& menu) {
    std::vector<std::string> out;
    // find and not [], so asking for an unknown menu does not create it.
    auto it = menus_.find(menu);
    if (it != menus_.end())
        for (uint32_t e : it->second)
            out.push_back(cstr(rd32(e + kName), 64));
    return out;
}

// Follows the path from the menu down, one label for each level, and returns the entry's guest
// address or 0. Where two entries share a label the first one is taken. The comma after fail turns
// its result into the 0.
uint32_t Bench::find_entry(const std::vector<std::string>& labels, std::string* error) {
    if (labels.size() < 2)
        return fail(error, "a menu path names a menu and an entry"), 0;
    auto it = menus_.find(labels[0]);
    if (it == menus_.end() || it->second.empty())
        return fail(error, "no menu \"" + labels[0] + "\""), 0;
    std::vector<uint32_t> level = it->second;
    uint32_t found = 0;
    for (size_t i = 1; i < labels.size(); i++) {
        // Cleared on each level, so that the match from the level above cannot pass for this
        // one's.
        found = 0;
        for (uint32_t e : level)
            if (cstr(rd32(e + kName), 64) == labels[i]) {
                found = e;
                break;
            }
        if (!found)
            return fail(error, "no entry \"" + labels[i] + "\" in " + labels[i - 1]), 0;
        level.clear();
        uint32_t child = rd32(found + kChildren);
        // An entry without children leaves level empty, so a path that goes on below it fails with
        // "no entry". The limit of 256 ends an array whose end marker is missing.
        for (int k = 0; child && k < 256; k++, child += kEntrySize) {
            if (rd32(child + kPriv) == kEndPriv)
                break;
            level.push_back(child);
        }
    }
    return found;
}

// Builds the display record, lets the entry's update callback change it, then draws what the
// record points to. gui_menu_shown reports a menu from here on.
bool Bench::draw_entry(uint32_t entry, std::string* error) {
    // Display record with its text buffers after it.
    uint32_t d = display_;
    memset(&ram_[d], 0, 256);
    // The name has 48 bytes, the value 32 and the right-hand text the rest. A label cut at 34
    // characters and an int of at most 11 fit with their zero bytes.
    uint32_t name = d + 64, value = d + 112, rinfo = d + 144;
    std::string label = cstr(rd32(entry + kName), 34);
    memcpy(&ram_[name], label.c_str(), label.size() + 1);
    uint32_t priv = rd32(entry + kPriv);
    // The private word is followed only if it points into guest RAM; otherwise the value is left
    // blank.
    std::string v = priv && priv < KXB_RAM_SIZE - 4 ? number(int32_t(rd32(priv))) : "";
    memcpy(&ram_[value], v.c_str(), v.size() + 1);
    wr32(d + 0, name);
    wr32(d + 4, value);
    wr32(d + 24, rinfo);
    wr32(d + 44, 1);  // the entry may draw the whole screen
    wr32(entry + kFlags, rd32(entry + kFlags) | 1u);
    menu_shown_ = true;
    uint32_t update = rd32(entry + kUpdate);
    host_task_id_ = kMenuTaskId;
    // An entry without an update callback counts as updated. During the call host_task_id_ makes
    // get_current_task answer with the menu's task; it is reset even when the call fails.
    bool updated = !update || call(update, {entry, d}, nullptr, error);
    host_task_id_ = 0;
    if (!updated)
        return false;
    // The callback leaves 2 in this byte when the ordinary drawing is to be skipped.
    if (ram_[d + 41] == 2)
        return true;
    // The host's ordinary drawing of label, value and right-hand text.
    auto& fb = kx::overlay::framebuffer();
    unsigned font = 0x20201u;  // medium, white on black
    // The pointers are read from the record again, because the callback may have pointed them at
    // its own strings.
    std::string l = cstr(rd32(d), 34), val = cstr(rd32(d + 4), 24), r = cstr(rd32(d + 24), 29);
    draws_.push_back({"text", font, 20, 60, 0, 0, 0, l});
    fb.text(font, 20, 60, l);
    if (!val.empty()) {
        draws_.push_back({"text", font, 420, 60, 0, 0, 0, val});
        fb.text(font, 420, 60, val);
    }
    if (!r.empty()) {
        draws_.push_back({"text", font, 560, 60, 0, 0, 0, r});
        fb.text(font, 560, 60, r);
    }
    return true;
}

// An entry whose select is the submenu opener only prints a line, one with another callback gets
// it called with the private word and delta, and one without has its int edited here.
bool Bench::select_entry(uint32_t entry, int delta, std::string* error) {
    uint32_t select = rd32(entry + kSelect), priv = rd32(entry + kPriv);
    // symbol() gives 0 for a name the firmware lacks, so without the first test an entry with no
    // callback could pass for a submenu.
    if (select && select == symbol("menu_open_submenu")) {
        console_write("[menu] submenu of \"" + cstr(rd32(entry + kName), 34) + "\" opened\n");
        return true;
    }
    if (select) {
        host_task_id_ = kMenuTaskId;  // menu callbacks run in the menu's task
        bool ok = call(select, {priv, uint32_t(delta)}, nullptr, error);
        host_task_id_ = 0;
        return ok;
    }
    if (!priv || priv > KXB_RAM_SIZE - 4)
        return fail(error, "entry \"" + cstr(rd32(entry + kName), 34) + "\" has nothing to edit");
    // The host edits the int within the entry's range, wrapping at the ends.
    int32_t lo = int32_t(rd32(entry + kMin)), hi = int32_t(rd32(entry + kMax));
    // The sum is made in 64 bits so that the largest int plus 1 does not overflow. With a range of
    // 0 to 5, 5 and +1 gives 0, and 0 and -1 gives 5; a larger step also lands on the end, not
    // past it.
    int64_t val = int64_t(int32_t(rd32(priv))) + delta;
    if (val > hi)
        val = lo;
    if (val < lo)
        val = hi;
    wr32(priv, uint32_t(int32_t(val)));
    return true;
}

// -- modules ----------------------------------------------------------------------

bool Bench::load_module(const std::string& path, std::string* error) {
    // Linked into a local first, so modules_ does not hold a module whose link failed or whose
    // name is taken.
    Module m;
    if (!link_object(path, false, &m, error))
        return false;
    // As kxhost: two modules of one name would share their records' symbols.
    for (const Module& other : modules_)
        if (other.name == m.name) {
            heap_free(m.base);
            return fail(error, path + ": a module named " + m.name + " is loaded already (" + other.path + ")");
        }
    modules_.push_back(m);
    update_symbol_script();
    return true;
}

// With object_only the link ends after the relocations: the caller gets addresses, symbols and
// sections, while the name, settings, init, deinit and callbacks keep their defaults.
bool Bench::link_object(const std::string& path, bool object_only, Module* out, std::string* error) {
    using namespace kx::elf;
    File f;
    if (!load(path, f, error))
        return false;
    if (f.type != ET_REL)
        return fail(error, path + ": not a relocatable module");
    // The checker's rules decide what loads, so the bench refuses what the
    // checker and kxhost refuse, with the same message.
    kx::check::Exports exports{exports_};
    kx::check::Result checked = kx::check::check_module(f, exports, object_only);
    if (!checked.findings.empty())
        return fail(error, path + ": " + checked.findings[0]);
    kx::records::Records records = kx::records::read_records(kx::check::arm_image(f));
    // Lay the allocated sections out in one block: code first, then the data on
    // pages of their own (the emulator retranslates a page's code whenever the
    // page is written, so data beside code would cost a retranslation a store).
    std::vector<uint32_t> place(f.sections.size(), 0);
    uint64_t size = 0;
    for (int pass = 0; pass < 2; pass++) {
        if (pass == 1)
            size = (size + 4095) & ~uint64_t(4095);
        // Section 0 is ELF's null section, so the loops over sections start at 1.
        for (size_t i = 1; i < f.sections.size(); i++) {
            const Section& s = f.sections[i];
            if (!(s.flags & SHF_ALLOC) || bool(s.flags & SHF_EXECINSTR) != (pass == 0))
                continue;
            uint32_t align = std::max<uint32_t>(s.align, 4);
            if (align & (align - 1) || align > 4096)
                return fail(error, path + ": section " + s.name + " has a bad alignment");
            // Rounds up to the alignment: 0x46 with 16 gives 0x50. The gap belongs to no section.
            size = (size + align - 1) & ~uint64_t(align - 1);
            place[i] = uint32_t(size);
            size += s.size;
            if (size > KXB_RAM_SIZE / 2)
                return fail(error, path + ": too large");
        }
    }
    size = (size + 4095) & ~uint64_t(4095);
    uint32_t base = heap_alloc(uint32_t(size), 4096);
    if (!base)
        return fail(error, path + ": no memory for the module");
    std::vector<kx::gdb::SectionAddress> sections;
    for (size_t i = 1; i < f.sections.size(); i++)
        if ((f.sections[i].flags & SHF_ALLOC) && !f.sections[i].name.empty())
            sections.push_back({f.sections[i].name, base + place[i]});
    for (size_t i = 1; i < f.sections.size(); i++) {
        const Section& s = f.sections[i];
        if ((s.flags & SHF_ALLOC) && s.has_data())
            memcpy(&ram_[base + place[i]], f.data(s), s.size);
    }
    Module m;
    m.path = path;
    m.base = base;
    m.size = uint32_t(size);
    m.sections = std::move(sections);
    m.file = path;
    // Finds the S of a relocation, the symbol's final guest address. It needs base and place, so
    // it can only run once the block is allocated and laid out.
    auto addr_of = [&](const Symbol& s, uint32_t* out, std::string* why) {
        if (s.shndx == SHN_ABS) {
            *out = s.value;
            return true;
        }
        if (s.in_section()) {
            if (!(f.sections[s.shndx].flags & SHF_ALLOC))
                return fail(why, "symbol " + s.name + " is in a section that is not loaded");
            *out = base + place[s.shndx] + s.value;
            return true;
        }
        if (s.shndx == SHN_UNDEF) {
            auto it = host_symbols_.find(s.name);
            if (it == host_symbols_.end() || (!exports_.count(s.name))) {
                if (s.bind == STB_WEAK) {
                    *out = 0;  // a weak reference the host lacks reads as null
                    return true;
                }
                return fail(why, "undefined symbol " + s.name + " is not exported by the host");
            }
            *out = it->second;
            return true;
        }
        return fail(why, "symbol " + s.name + " has an unsupported section index");
    };
    for (const Symbol& s : f.symbols)
        if (s.in_section() && !s.name.empty() && s.name[0] != '$' && (f.sections[s.shndx].flags & SHF_ALLOC))
            m.symbols[s.name] = base + place[s.shndx] + s.value;
    for (const auto& [sec, list] : f.relocs) {
        // Relocations of sections that are not loaded, such as debug data, have no word in the
        // block to patch.
        if (!(f.sections[sec].flags & SHF_ALLOC))
            continue;
        uint32_t sbase = base + place[sec];
        for (const Reloc& r : list) {
            if (r.type == R_ARM_NONE || r.type == R_ARM_V4BX)
                continue;
            uint32_t P = sbase + r.offset, S = 0;
            std::string why;
            if (!addr_of(f.symbols[r.sym], &S, &why)) {
                heap_free(base);
                return fail(error, path + ": " + why);
            }
            uint32_t A = rd32(P);
            switch (r.type) {
            case R_ARM_ABS32: wr32(P, S + A); break;
            case R_ARM_REL32: wr32(P, S + A - P); break;
            // The top bit is not part of this 31-bit field and is kept. The sum is cut to 31 bits
            // at the end, so it does not matter that the addend's sign is not extended.
            case R_ARM_PREL31: wr32(P, (A & 0x80000000u) | ((S + ((A << 1) >> 1) - P) & 0x7FFFFFFFu)); break;
            case R_ARM_PC24:
            case R_ARM_CALL:
            case R_ARM_JUMP24: {
                int32_t addend = int32_t(A << 8) >> 6;
                int64_t off = int64_t(S) + addend - int64_t(P);
                // With S 0x9000, P 0x8000 and addend -8 the offset is 0xFF8, stored as the word
                // count 0x3FE.
                if (off < -(1 << 25) || off >= (1 << 25) || (off & 3)) {
                    heap_free(base);
                    return fail(error, path + ": branch to " + f.symbols[r.sym].name + " out of range");
                }
                wr32(P, (A & 0xFF000000u) | ((uint32_t(off) >> 2) & 0x00FFFFFFu));
                break;
            }
            default:
                heap_free(base);
                return fail(error, path + ": relocation " + std::to_string(r.type) + " is not supported");
            }
        }
    }
    invalidate_code(base, m.size);
    profile_functions(f, place, base, std::filesystem::path(path).filename().string());
    m.code_owner = add_code_names(code_map_, f, place, base, std::filesystem::path(path).filename().string(), path);
    if (object_only) {
        *out = std::move(m);
        return true;
    }

    // Records as the checker read them; their pointers are now guest addresses.
    auto guest = [&](const kx::records::Ptr& p) -> uint32_t {
        if (p.kind == kx::records::Ptr::Local)
            return base + place[p.sec] + uint32_t(p.off);
        if (p.kind == kx::records::Ptr::Extern && host_symbols_.count(p.sym))
            return host_symbols_[p.sym];
        return uint32_t(p.value);
    };
    m.name = records.module;
    m.has_strings = records.has_strings;
    m.strings = int(records.strings.size());
    m.params = int(records.params.size());
    for (const auto& kv : records.strings)
        if (kv.key == "Description")
            m.description = kv.value;
    for (const auto& st : records.settings)
        m.settings.push_back({st.name, guest(st.variable), st.default_value});
    m.init = guest(records.init);
    m.deinit = guest(records.deinit);
    for (const auto& c : records.callbacks)
        m.cbrs.push_back({uint32_t(c.code), guest(c.handler), m.name, c.name});
    for (const auto& h : records.prophandlers)
        m.props.push_back({uint32_t(h.id), guest(h.handler), m.name, h.name});
    *out = std::move(m);
    return true;
}

// Walks by index and asks for the size each time round, so a module that some init loads is
// initialised in the same pass. Modules that have been through here already are skipped.
bool Bench::init_modules(std::string* error) {
    for (size_t i = 0; i < modules_.size(); i++) {
        if (modules_[i].initialised)
            continue;
        Module& m = modules_[i];
        // Set before the call, so an init that leads back here does not start its own module a
        // second time.
        m.initialised = true;
        // Saved settings would be applied here; the bench starts from defaults.
        uint32_t r = 0;
        host_may_sleep_ = true;
        bool ok = !m.init || call(m.init, {}, &r, error);
        host_may_sleep_ = false;
        if (!ok)
            return fail(error, m.name + " init: " + (error ? *error : ""));
        // modules_ may have grown during init: m may have moved.
        const Module& now = modules_[i];
        // The callbacks and property handlers join the lists only after init has succeeded, so
        // none of them is registered for a module that is not set up.
        cbrs_.insert(cbrs_.end(), now.cbrs.begin(), now.cbrs.end());
        props_.insert(props_.end(), now.props.begin(), now.props.end());
    }
    return true;
}

// Goes from the last module loaded to the first, so a later module is shut down before those it
// may build on. One failing deinit makes the result false, but the others still run.
bool Bench::deinit_modules(std::string* error) {
    bool ok = true;
    for (size_t i = modules_.size(); i-- > 0;) {
        Module& m = modules_[i];
        if (!m.initialised)
            continue;
        m.initialised = false;
        host_may_sleep_ = true;
        if (m.deinit && !call(m.deinit, {}, nullptr, error))
            ok = false;
        host_may_sleep_ = false;
        std::string n = m.name;
        // Taking them out by name is enough, because load_module refuses a second module of the
        // same name. It happens whether or not the deinit succeeded.
        cbrs_.erase(std::remove_if(cbrs_.begin(), cbrs_.end(), [&](const Callback& c) { return c.module == n; }),
                    cbrs_.end());
        props_.erase(std::remove_if(props_.begin(), props_.end(), [&](const PropHandler& p) { return p.module == n; }),
                     props_.end());
    }
    return ok;
}

}  // namespace kxb
