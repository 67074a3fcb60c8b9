// copview on the desktop: the same probe through cpu_coproc_read, answered by
// the host's coprocessor model; the menu and drawing calls are recorded by the
// fake host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_host.h"
#include "framework/cpu.h"
#include "framework/font.h"
#include "framework/menu.h"
#include "host/cpu/cp15.h"

extern "C" {
const char* copview_get_desc(uint32_t crn, uint32_t op1, uint32_t crm, uint32_t op2);
void copview_process(void);
int copview_init(void);
int copview_deinit(void);
// The first five select the register and are set before copview_process, which leaves the result
// in mrc_value. They keep their values between calls.
extern uint32_t mrc_cp, mrc_op1, mrc_crn, mrc_crm, mrc_op2, mrc_value;
extern int copview_page;
}

namespace {

// The recording fake host's drawing, kept under the names the checks below use.
std::vector<fake::Text>& texts = fake::host.texts;
// A reference, like texts, so clearing it empties the fake host's own record and not a copy.
std::vector<fake::Fill>& fills = fake::host.fills;
// The entry copview_init registered, kept so that TearDown can check that the same one is removed.
kx_menu_entry* added = nullptr;

// One register as drawn. The name stays empty when none was drawn; y is the line of the value and
// insn_y that of the instruction text.
struct Row {
    std::string name, insn, value;
    int y, insn_y;
};

class Copview : public ::testing::Test {
protected:
    void SetUp() override {
        kxh::cpu::reset();
        fake::reset();
        // Height and width of the small, medium and large fonts. The positions expected below
        // follow from them: 14 down to the instruction, 32 for a band, 10 for each character of
        // "more...".
        fake::set_fonts({14, 7}, {20, 10}, {32, 16});
        // Assertions stop the setup here, since the lines below index the recorded menu calls.
        ASSERT_EQ(copview_init(), 0);
        ASSERT_EQ(fake::host.menu_added.size(), 1u);
        EXPECT_EQ(fake::host.menu_added[0].menu, "Debug");
        ASSERT_EQ(fake::host.menu_added[0].count, 1);
        added = fake::host.menu_added[0].first;
    }
    void TearDown() override {
        EXPECT_EQ(copview_deinit(), 0);
        ASSERT_EQ(fake::host.menu_removed.size(), 1u);
        EXPECT_EQ(fake::host.menu_removed[0].menu, "Debug");
        EXPECT_EQ(fake::host.menu_removed[0].first, added);
        EXPECT_EQ(fake::host.menu_removed[0].count, 1);
        // Drawing changes this global, and the menu test expects to find it at 1 whatever ran
        // before.
        copview_page = 1;
    }
    kx_menu_entry* read_all() { return &added[0].children[0]; }
    // Draws "Read all" with the host's permission to draw the screen.
    std::vector<Row> draw(int page, bool may_draw = true) {
        texts.clear();
        fills.clear();
        copview_page = page;
        kx_menu_display d{};
        d.can_custom_draw = may_draw ? 1 : 0;
        // Calls the entry's own update function directly, so no menu has to be running.
        read_all()->update(read_all(), &d);
        if (may_draw) {
            EXPECT_EQ(d.custom_drawing, KX_MENU_CUSTOM_DRAWN);
        }
        std::vector<Row> rows;
        // Each value text marks one register; the name and instruction are sought among the two
        // texts drawn just before it.
        for (size_t i = 0; i < texts.size(); i++) {
            if (texts[i].font != 0x13020Fu)
                continue;
            Row r{"", "", texts[i].text, texts[i].y, 0};
            // The index is unsigned, so i - 2 would wrap around for the first two texts. For an
            // unnamed register the window reaches back to the previous row's value, which matches
            // neither font below.
            for (size_t k = i >= 2 ? i - 2 : 0; k < i; k++) {
                if (texts[k].font == 0x110000u && texts[k].y == r.y)
                    r.name = texts[k].text;
                if (texts[k].font == 0x120000u) {
                    r.insn = texts[k].text;
                    r.insn_y = texts[k].y;
                }
            }
            rows.push_back(r);
        }
        return rows;
    }
};

TEST_F(Copview, MenuEntriesAreTheViewersOwn) {
    EXPECT_STREQ(added[0].name, "Show MRC regs");
    EXPECT_EQ(added[0].select, menu_open_submenu);
    kx_menu_entry* e = read_all();
    EXPECT_STREQ(e->name, "Read all");
    // The entry works on the page number itself, with 0 and 100 as its limits.
    EXPECT_EQ(e->priv, &copview_page);
    EXPECT_EQ(e->min, 0);
    EXPECT_EQ(e->max, 100);
    EXPECT_EQ(e->flags, KX_MENU_CODE(5));
    EXPECT_TRUE(KX_MENU_IS_END(&added[0].children[1]));
    EXPECT_EQ(copview_page, 1);
}

TEST_F(Copview, ProbeBuildsTheMrcWordAndFreesItsBlock) {
    mrc_cp = 15;
    mrc_op1 = 0, mrc_crn = 0, mrc_crm = 0, mrc_op2 = 0;
    copview_process();
    EXPECT_EQ(mrc_value, 0x41059461u);
    mrc_op2 = 1;
    copview_process();
    EXPECT_EQ(mrc_value, 0x0F112112u);
    // mrc_cp and mrc_op1 still hold 15 and 0 from above; only the fields that differ are set.
    mrc_crn = 6, mrc_crm = 2, mrc_op2 = 0;
    copview_process();
    EXPECT_EQ(mrc_value, 0x40000031u);
    mrc_cp = 14;  // no such coprocessor on the model
    copview_process();
    EXPECT_EQ(mrc_value, 0u);
    // Checked after four probes, the last on an absent coprocessor, so that path has to free its
    // block too.
    EXPECT_EQ(fake::host.dma_live, 0);
}

TEST_F(Copview, ShowsTheIdCodeRegisterFirst) {
    std::vector<Row> rows = draw(1);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].name, "System Control: ID Code Register");
    EXPECT_EQ(rows[0].insn, "MRC p15, 0, Rd, c0, c0, 0");
    EXPECT_EQ(rows[0].value, "41059461");
    EXPECT_EQ(rows[0].y, 0);
    EXPECT_EQ(rows[0].insn_y, 14);
    ASSERT_FALSE(fills.empty());
    // The first fill covers the whole 720 by 480 screen, so it must come before the bands and
    // texts.
    EXPECT_EQ(fills[0].colour, 2);
    EXPECT_EQ(fills[0].w, 720);
    EXPECT_EQ(fills[0].h, 480);
    // Odd counts get the band.
    ASSERT_GE(fills.size(), 2u);
    EXPECT_EQ(fills[1].colour, 42);
    EXPECT_EQ(fills[1].y, 0);
    EXPECT_EQ(fills[1].h, 32);
    EXPECT_EQ(fake::host.dma_live, 0);
}

TEST_F(Copview, UnnamedRegistersDrawHalfASmallLineLower) {
    bool unnamed = false;
    for (const Row& r : draw(1)) {
        if (r.name.empty()) {
            unnamed = true;
            // Half of the small font's 14 is 7: for a row at y = 32 the instruction stands at 39,
            // against 46 when there is a name.
            EXPECT_EQ(r.insn_y, r.y + 14 - 7) << r.insn;
        } else {
            EXPECT_EQ(r.insn_y, r.y + 14) << r.insn;
        }
    }
    // Without this the test would pass even if no unnamed register had been drawn.
    EXPECT_TRUE(unnamed);
}

TEST_F(Copview, PageZeroAndOneAgreeAndThirtyPixelLinesHoldFifteen) {
    // Compares instruction texts only, because the y positions change with the font height.
    auto insns = [](const std::vector<Row>& rows) {
        std::vector<std::string> v;
        for (const Row& r : rows)
            v.push_back(r.insn);
        return v;
    };
    EXPECT_EQ(insns(draw(0)), insns(draw(1)));
    // A lower line puts more registers on one page, which gives a reference list reaching past the
    // 15 that fit later. SetUp sets the fonts again for the next test.
    font_large.height = 15;
    std::vector<std::string> all = insns(draw(1));
    ASSERT_GE(all.size(), 16u);
    font_large.height = 30;
    std::vector<std::string> p1 = insns(draw(1));
    ASSERT_EQ(p1.size(), 15u);
    // At height 30 the screen has 480 / 30 = 16 lines. The last, at 15 * 30 = 450, holds
    // "more...", leaving 15 for registers; its 7 characters of width 10 end at x = 710.
    EXPECT_EQ(texts.back().text, "more...");
    EXPECT_EQ(texts.back().x, 710 - 7 * 10);
    EXPECT_EQ(texts.back().y, 450);
    EXPECT_EQ(p1, std::vector<std::string>(all.begin(), all.begin() + 15));
    std::vector<std::string> p2 = insns(draw(2));
    ASSERT_FALSE(p2.empty());
    // Page 2 begins at index 15, so no register is repeated or lost between the pages.
    EXPECT_EQ(p2[0], all[15]);
}

TEST_F(Copview, PagingPastTheEndStartsOverAndNothingIsDrawnWithoutPermission) {
    // Page 100 lies past the last register: this draw yields no rows and sets the page back to 1
    // for the next one.
    EXPECT_TRUE(draw(100).empty());
    EXPECT_EQ(copview_page, 1);
    texts.clear();
    draw(1, false);
    EXPECT_TRUE(texts.empty());
    EXPECT_TRUE(fills.empty());
}

TEST_F(Copview, RegisterNamesFollowTableOrder) {
    // The arguments run crn, op1, crm, op2, while the instruction text puts op1 before crn.
    EXPECT_STREQ(copview_get_desc(0, 0, 0, 0), "System Control: ID Code Register");
    EXPECT_STREQ(copview_get_desc(8, 0, 3, 6), "MMU Control: TLB Operations Register");
    EXPECT_STREQ(copview_get_desc(0, 0, 2, 0), "System Control: CPUID Register C2,0");
    EXPECT_STREQ(copview_get_desc(0, 0, 1, 2), "System Control: CPUID Register C1,2: Debug Feature Register 0");
    EXPECT_STREQ(copview_get_desc(7, 0, 0, 4), "Wait for interrupt");
    // Null means that there is no name, even where other registers with the same crn have one.
    EXPECT_EQ(copview_get_desc(8, 2, 0, 0), nullptr);
    EXPECT_EQ(copview_get_desc(0, 0, 0, 4), nullptr);
}

TEST(Cp15Model, ReadsWritesAndIgnoresWhatTheArm946Does) {
    kxh::cpu::reset();
    // Builds the word for an MRC from p15 into R0; mrc(0, 0, 0, 5) gives 0xEE100FB0.
    auto mrc = [](unsigned op1, unsigned crn, unsigned crm, unsigned op2) {
        return 0xEE100F10u | crm | (op2 << 5) | (crn << 16) | (op1 << 21);
    };
    EXPECT_EQ(cpu_coproc_read(mrc(0, 0, 0, 0)), 0x41059461u);
    EXPECT_EQ(cpu_coproc_read(mrc(0, 0, 0, 5)), 0x41059461u) << "reserved ids read the ID code";
    EXPECT_EQ(cpu_coproc_read(mrc(0, 1, 0, 0)), 0x0005107Du);
    EXPECT_EQ(cpu_coproc_read(mrc(0, 7, 5, 0)), 0u) << "cache operations are write-only";
    EXPECT_EQ(cpu_coproc_read(mrc(0, 10, 0, 0)), 0u) << "no TLB on a protection-unit core";
    // Region 7 is writable and reads back; the ID code is not.
    cpu_coproc_write(mrc(0, 6, 7, 0) & ~0x00100000u, 0x00000017);
    EXPECT_EQ(cpu_coproc_read(mrc(0, 6, 7, 0)), 0x17u);
    // Clearing bit 20 turns the read into the matching write, here 0xEE100F10 into 0xEE000F10.
    cpu_coproc_write(mrc(0, 0, 0, 0) & ~0x00100000u, 0x12345678);
    EXPECT_EQ(cpu_coproc_read(mrc(0, 0, 0, 0)), 0x41059461u);
    // The destination register field does not matter.
    EXPECT_EQ(cpu_coproc_read(mrc(0, 0, 0, 0) | 0x3000u), 0x41059461u);
    // The returned word is the earlier mask state, 0 for unmasked, and must be handed back to
    // cpu_irq_restore.
    kx_word was = cpu_irq_disable();
    EXPECT_EQ(was, 0u);
    EXPECT_TRUE(kxh::cpu::irqs_masked());
    cpu_irq_restore(was);
    EXPECT_FALSE(kxh::cpu::irqs_masked());
    // A reset also drops the 0x17 written to region 7 above, so register writes do not leak into
    // another test.
    kxh::cpu::reset();
    EXPECT_EQ(cpu_coproc_read(mrc(0, 6, 7, 0)), 0u);
}

}  // namespace
