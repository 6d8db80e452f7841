// The recorded drawing of a page: the quads of its items in priority order, with their
// corners and colours, through the graphics library.
#include <xmmintrin.h>

#include "engine/rvg/native/rvg_cmdlist.h"
#include "engine/rvg/native/rvg_record.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_state.h"
#include "game/menu/menu_render.h"
#include "game/menu/page_manager.h"
#include "menu_fixture.h"

using namespace kzqx_menu;

namespace {

class MenuDrawTest : public MenuTest {
public:
    void SetUp() override {
        MenuTest::SetUp();
        rvgWorldScale(0, 1, 1, 1);
        rvgContext.attribTop = 0;
        rvgContextReset();
        gfx_set_buffer(packet_, sizeof packet_);
    }
    void TearDown() override {
        if (rvgFrameOpen()) rvgEndFrame();
        MenuTest::TearDown();
    }
    std::vector<std::vector<RvgPrimVertex>> quads(const CommandList& list) {
        std::vector<std::vector<RvgPrimVertex>> out;
        for (uint32_t i = 0; i < list.count(); ++i) {
            RvgCommand c = rvg_list_command(list, i);
            if (c.kind != RVG_PRIM) continue;
            uint32_t n;
            std::memcpy(&n, c.payload + 8, 4);
            std::vector<RvgPrimVertex> v(n);
            std::memcpy(v.data(), c.payload + 12, 24 * size_t(n));
            out.push_back(v);
        }
        return out;
    }
    alignas(16) uint8_t packet_[1 << 18];
};

TEST_F(MenuDrawTest, APageDrawsItsItemsByPriorityWithTheirColours) {
    // The game threads' arithmetic: round toward zero, denormals off.
    unsigned saved = _mm_getcsr();
    _mm_setcsr((saved & ~0x6000u) | 0x6000u | 0x8040u);
    pagebuild::LinkPage top{"top", 1, 0, "", "", "", {}};  // no screen clearing
    files()["menu/d.mbl"] = pagebuild::build(std::vector<pagebuild::LinkPage>{top});
    pagebuild::Item back = makeItem("back", 0, 0, 640, 448, 1);
    back.setColour(0, 0, 255, 255);
    pagebuild::Item front = makeItem("front", 100, 48, 200, 100, 5);
    front.setColour(255, 0, 0, 255);
    front.colours[3] = {0, 255, 0, 255};  // top-left corner green
    pagebuild::Item caption = makeItem("caption", 0, 0, 10, 10, 9);  // text only: no quad
    caption.hasText = true;
    caption.text = "hello";
    pagebuild::PageBinary bin;
    pagebuild::Page page;
    page.name = "top";
    page.layers = {{"defaultLayer", {front, caption, back}, {}}};
    bin.pages = {page};
    files()["menu/US/d1.pmb"] = pagebuild::build(bin);

    PageManager pm;
    pm.reset(root, nullptr);
    ASSERT_TRUE(pm.loadFile("menu/d.mbl"));
    ASSERT_EQ(pm.setPage("top", nullptr), 1);
    ASSERT_EQ(pm.buildPage(nullptr), 1);

    rvgBeginFrame();
    drawMenuFrame(*root);
    auto q = quads(*rvg_current_list());
    rvgEndFrame();
    _mm_setcsr(saved);
    ASSERT_EQ(q.size(), 2u);
    // Back first (priority 1), then front (5); fan order top-left, top-right, bottom-right,
    // bottom-left. Colours: bytes / 255 x 255 truncated, alpha 255 / 255 x 0.502 -> 128.
    const uint32_t blue = 0x80FF0000u, red = 0x800000FFu, green = 0x8000FF00u;
    for (const RvgPrimVertex& v : q[0]) EXPECT_EQ(v.rgba, blue);
    EXPECT_EQ(q[1][0].rgba, green);
    EXPECT_EQ(q[1][1].rgba, red);
    EXPECT_EQ(q[1][2].rgba, red);
    EXPECT_EQ(q[1][3].rgba, red);
    // The front item spans x 100 .. 300.5 and y (448 - 148) .. (448 - 48) + 0.5 in 12.4 fixed
    // point; menus draw in field mode, where a field has half the lines.
    EXPECT_EQ(q[1][1].x - q[1][0].x, uint16_t(200.5 * 16));
    EXPECT_EQ(q[1][3].y - q[1][0].y, uint16_t(100.5 * 16 / 2));
    EXPECT_EQ(q[0][1].x - q[0][0].x, uint16_t(640.5 * 16));

    // Zoomed by 1.25 about the centre, with the overlay over everything (not zoomed).
    _mm_setcsr((saved & ~0x6000u) | 0x6000u | 0x8040u);
    const uint32_t veil = 0x40102030u;
    rvgBeginFrame();
    drawMenuFrame(*root, 1.25f, &veil);
    auto z = quads(*rvg_current_list());
    rvgEndFrame();
    _mm_setcsr(saved);
    ASSERT_EQ(z.size(), 3u);
    EXPECT_NEAR(z[1][1].x - z[1][0].x, 1.25 * 200.5 * 16, 1);
    // The front item's left edge (x 100) moves away from the screen centre by a quarter more:
    // to (100 - 320) x 1.25 + 320 = 45.
    EXPECT_NEAR(int(q[1][0].x) - int(z[1][0].x), (100 - 45) * 16, 1);
    EXPECT_EQ(z[2][1].x - z[2][0].x, uint16_t(640 * 16));
    for (const RvgPrimVertex& v : z[2]) EXPECT_EQ(v.rgba, z[2][0].rgba);
    EXPECT_NE(z[2][0].rgba, z[1][1].rgba);
    pm.clear();
    pm.unload();
}

}  // namespace
