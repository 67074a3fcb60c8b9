#include "menus.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/arm946/processor.h"
#include "host/arm946/thunks.h"
#include "host/menus/menus.h"

namespace kxh::arm946 {
namespace {

constexpr uint32_t kEntryWords = 17, kEntryBytes = kEntryWords * 4;
constexpr uint32_t kEndPriv = 0xFFFFFFFFu;
constexpr int kMaxRecords = menus::max_submenu_records;

// The host copies of one guest list (a menu_add list, or a submenu list with
// its end marker).
struct List {
    uint32_t first = 0;
    int count = 0;
    std::unique_ptr<kx_menu_entry[]> copies;
};

std::recursive_mutex m;
std::map<uint32_t, std::unique_ptr<List>> lists;        // by the guest address of the first record
std::unordered_map<const kx_menu_entry*, uint32_t> guest_of;  // copy -> guest record
std::vector<std::unique_ptr<List>> retired;  // lists replaced by longer ones, still linked by the menus
uint32_t open_submenu = 0;  // the guest's address of menu_open_submenu

uint32_t word(uint32_t guest, uint32_t i) {
    uint32_t v = 0;
    if (void* p = host_ptr(guest + 4 * i, 4)) memcpy(&v, p, 4);
    return v;
}

const char* text_at(uint32_t g) { return g ? static_cast<const char*>(host_ptr(g)) : nullptr; }

void* priv_of(uint32_t w) {
    if (w == kEndPriv) return KX_MENU_END_PRIV;
    if (!w) return nullptr;
    if (void* p = host_ptr(w, 4)) return p;
    return reinterpret_cast<void*>(uintptr_t(w));  // the callbacks' own word, not an address
}

kx_menu_select_fn select_of(uint32_t w) {
    if (!w) return nullptr;
    if (w == open_submenu) return ::menu_open_submenu;
    return thunks::select_for(w);
}

List* list_for(uint32_t first, int count);

void copy_entry(uint32_t g, kx_menu_entry* c, bool fresh) {
    uint32_t w[kEntryWords];
    for (uint32_t i = 0; i < kEntryWords; i++) w[i] = word(g, i);
    c->priv = priv_of(w[5]);
    if (w[5] == kEndPriv) return;  // an end marker: the other words are the host's
    int n = 0;
    if (w[2]) {
        // Submenu list: up to its end marker.
        while (n < kMaxRecords && word(w[2] + uint32_t(n) * kEntryBytes, 5) != kEndPriv) n++;
    }
    c->children = w[2] ? list_for(w[2], n)->copies.get() : nullptr;
    c->host_word = w[3];
    c->name = text_at(w[4]);
    c->min = kx_sword(int32_t(w[6]));
    c->max = kx_sword(int32_t(w[7]));
    c->reserved = w[8];
    c->select = select_of(w[9]);
    c->select_alt = select_of(w[10]);
    c->update = w[11] ? thunks::update_for(w[11]) : nullptr;
    kx_word selected = fresh ? 0 : (c->flags & KX_MENU_SELECTED);
    c->flags = (w[12] & ~kx_word(KX_MENU_SELECTED)) | selected;
    c->help = text_at(w[13]);
    c->help2 = text_at(w[14]);
    c->layout = w[15];
    c->depends_on = w[16];
    // The highlight is the host's: the guest's record shows it as the copy does.
    if (void* p = host_ptr(g + 12 * 4, 4)) {
        uint32_t f = (w[12] & ~uint32_t(KX_MENU_SELECTED)) | uint32_t(selected);
        memcpy(p, &f, 4);
    }
}

// A list of count records (a submenu list gets its end marker after them).
List* list_for(uint32_t first, int count) {
    auto it = lists.find(first);
    if (it != lists.end() && it->second->count >= count) return it->second.get();
    auto l = std::make_unique<List>();
    l->first = first;
    l->count = count;
    l->copies.reset(new kx_menu_entry[size_t(count) + 1]());
    l->copies[size_t(count)].priv = KX_MENU_END_PRIV;
    List* raw = l.get();
    if (it != lists.end()) {
        retired.push_back(std::move(it->second));  // grown: the old copies stay until boot
        it->second = std::move(l);
    } else {
        lists[first] = std::move(l);
    }
    for (int i = 0; i < count; i++) guest_of[&raw->copies[size_t(i)]] = first + uint32_t(i) * kEntryBytes;
    for (int i = 0; i < count; i++) copy_entry(first + uint32_t(i) * kEntryBytes, &raw->copies[size_t(i)], true);
    return raw;
}

}  // namespace

int menu_add(uint32_t menu_name, uint32_t first, int count) {
    std::string name = guest_string(menu_name, 64);
    if (count < 0 || count > kMaxRecords || !host_ptr(first, uint32_t(count) * kEntryBytes))
        return ::menu_add(name.c_str(), nullptr, count);  // the host's own answer to a bad call
    kx_menu_entry* copies;
    {
        std::lock_guard g(m);
        copies = list_for(first, count)->copies.get();
    }
    return ::menu_add(name.c_str(), copies, count);
}

int menu_remove(uint32_t menu_name, uint32_t first, int count) {
    std::string name = guest_string(menu_name, 64);
    kx_menu_entry* copies = nullptr;
    {
        std::lock_guard g(m);
        auto it = lists.find(first);
        if (it != lists.end() && count >= 0 && count <= it->second->count) copies = it->second->copies.get();
    }
    return ::menu_remove(name.c_str(), copies, count);
}

uint32_t guest_entry(const kx_menu_entry* copy) {
    std::lock_guard g(m);
    auto it = guest_of.find(copy);
    return it == guest_of.end() ? 0 : it->second;
}

void sync_menus() {
    std::lock_guard g(m);
    std::vector<List*> all;
    for (auto& [first, l] : lists) all.push_back(l.get());
    for (List* l : all)
        for (int i = 0; i < l->count; i++) copy_entry(l->first + uint32_t(i) * kEntryBytes, &l->copies[size_t(i)], false);
}

void run_update(uint32_t fn, kx_menu_entry* copy, kx_menu_display* d) {
    // The guest's display record: 48 bytes of words, then its three buffers.
    constexpr uint32_t kName = 64, kValue = 128, kRinfo = 192, kBuf = 64, kSize = 256;
    uint32_t gd = alloc(kSize);
    auto* p = static_cast<uint8_t*>(host_ptr(gd, kSize));
    if (!p) return;
    auto put_text = [&](uint32_t at, const char* s) {
        if (s) strncpy(reinterpret_cast<char*>(p + at), s, kBuf - 1);
    };
    auto put = [&](uint32_t at, uint32_t v) { memcpy(p + at, &v, 4); };
    put_text(kName, d->name);
    put_text(kValue, d->value);
    put_text(kRinfo, d->rinfo);
    put(0, gd + kName);
    put(4, gd + kValue);
    put(8, uint32_t(d->host_2));
    put(12, uint32_t(d->host_3));
    put(16, uint32_t(d->host_4));
    put(20, uint32_t(d->host_5));
    put(24, gd + kRinfo);
    put(28, uint32_t(d->enabled));
    put(32, uint32_t(d->icon));
    put(36, uint32_t(d->icon_arg));
    p[40] = d->host_byte0;
    p[41] = d->custom_drawing;
    p[42] = d->host_byte2;
    p[43] = d->host_byte3;
    put(44, uint32_t(d->can_custom_draw));
    // The callback reads the highlight the host has just set on the copy.
    const uint32_t ge = guest_entry(copy);
    if (void* fp = host_ptr(ge + 12 * 4, 4)) {
        uint32_t f;
        memcpy(&f, fp, 4);
        f = (f & ~uint32_t(KX_MENU_SELECTED)) | uint32_t(copy->flags & KX_MENU_SELECTED);
        memcpy(fp, &f, 4);
    }
    call_from_host(fn, {ge, gd});
    auto get = [&](uint32_t at) {
        uint32_t v;
        memcpy(&v, p + at, 4);
        return v;
    };
    // A callback may point the fields at texts of its own.
    auto take_text = [&](uint32_t at, char* into) {
        if (!into) return;
        std::string s = guest_string(get(at), 255);
        memcpy(into, s.c_str(), s.size() + 1);
    };
    take_text(0, d->name);
    take_text(4, d->value);
    take_text(24, d->rinfo);
    d->enabled = get(28);
    d->icon = get(32);
    d->icon_arg = get(36);
    d->host_byte0 = p[40];
    d->custom_drawing = p[41];
    d->host_byte2 = p[42];
    d->host_byte3 = p[43];
    release(gd);
    sync_menus();
}

void frame_hook() { sync_menus(); }

void reset_menus(uint32_t open_submenu_at) {
    std::lock_guard g(m);
    open_submenu = open_submenu_at;
    lists.clear();
    guest_of.clear();
    retired.clear();
}

}  // namespace kxh::arm946
