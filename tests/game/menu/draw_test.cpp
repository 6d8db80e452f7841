// The recorded drawing of a page: the quads of its items in priority order, with their
// corners and colours, through the graphics library.
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "engine/rvg/record/rvg_cmdlist.h"
#include "engine/rvg/record/rvg_record.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_state.h"
#include "game/menu/framework/menu_render.h"
#include "game/menu/framework/page_manager.h"
#include "demo_career.h"
#include "demo_title.h"
#include "game/menu/career/kzmode_button_lists.h"
#include "base/memory/game_heap_block.h"
#include "game/fonts/font_dict.h"
#include "kernel/game_heap.h"
#include "text_capture.h"
#include "menu_fixture.h"
#include "menu_packets.h"
#include "page_builder/page_script.h"

using namespace kzqx_menu;

namespace {

// The GS alpha test (TEST: ATE bit 0, ATST bits 1..3, AREF bits 4..11, AFAIL bits 12..13): whether
// a pixel of the given alpha still writes its colour.
bool titleAlphaTestWrites(uint64_t test, uint32_t alpha) {
    if (!(test & 1)) return true;
    const uint32_t ref = uint32_t(test >> 4) & 0xFF;
    bool pass = false;
    switch ((test >> 1) & 7) {
    case 0: pass = false; break;
    case 1: pass = true; break;
    case 2: pass = alpha < ref; break;
    case 3: pass = alpha <= ref; break;
    case 4: pass = alpha == ref; break;
    case 5: pass = alpha >= ref; break;
    case 6: pass = alpha > ref; break;
    default: pass = alpha != ref; break;
    }
    const uint32_t afail = uint32_t(test >> 12) & 3;
    return pass || afail == 1 || afail == 3;  // a failing pixel keeps its colour only for FB_ONLY and RGB_ONLY
}

// Follows a context register through the recorded commands: a "regs" command that carries it,
// or an "ad" write to its GS address, sets it; other commands leave it.
void followRegister(const RvgCommand& cmd, int index, uint32_t address, uint64_t* value) {
    if (cmd.kind == RVG_REGS) {
        RvgRegsPayload regs;
        std::memcpy(&regs, cmd.payload, sizeof regs);
        if (regs.context_mask & (1u << index)) *value = regs.context[index];
    } else if (cmd.kind == RVG_AD) {
        uint32_t written;
        std::memcpy(&written, cmd.payload, 4);
        if (written == address) std::memcpy(value, cmd.payload + 8, 8);
    }
}

class MenuDrawTest : public MenuTest, public TextRunsSeen {
public:
    void SetUp() override {
        MenuTest::SetUp();
        packet_ = menuPacketsInGameMemory();
        TestFont::loadInGameHeap();
        rvgDrawBuffer(0, 1, 640, 224);  // the screen's field buffer, as the menu screen draws into
    }
    void TearDown() override {
        if (rvgFrameOpen()) rvgEndFrame();
        FontDict::reset();
        gameHeapFree(packet_);
        rvg_game_memory_set(nullptr, uint64_t(1) << 32);
        MenuTest::TearDown();
    }
    std::vector<std::vector<RvgPrimVertex>> quads(const CommandList& list) { return recordedPrims(list); }
    uint8_t* packet_ = nullptr;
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

// A page that fades in (flag 4) is covered by a black rectangle over the whole screen, drawn over
// its items and fading away in half a second; one that clears late (clear mode 2) starts clearing
// the screen 30 frames after it is built.
TEST_F(MenuDrawTest, AFadingInPageIsCoveredInBlackAndALateClearingPageClearsAfterThirtyFrames) {
    const unsigned saved = _mm_getcsr();
    pagebuild::LinkPage top{"top", 1, 0x20 | 4, "", "", "", {}};
    files()["menu/f.mbl"] = pagebuild::build(std::vector<pagebuild::LinkPage>{top});
    pagebuild::Item back = makeItem("back", 0, 0, 200, 100, 1);
    back.setColour(0, 0, 255, 255);
    pagebuild::PageBinary bin;
    pagebuild::Page page;
    page.name = "top";
    page.layers = {{"defaultLayer", {back}, {}}};
    bin.pages = {page};
    files()["menu/US/f1.pmb"] = pagebuild::build(bin);
    PageManager pm;
    pm.reset(root, nullptr);
    ASSERT_TRUE(pm.loadFile("menu/f.mbl"));
    ASSERT_EQ(pm.setPage("top", nullptr), 1);
    setClearing(1);
    ASSERT_EQ(pm.buildPage(nullptr), 1);
    EXPECT_EQ(clearing(), 0);
    auto frame = [&] {
        _mm_setcsr((saved & ~0x6000u) | 0x6000u | 0x8040u);
        rvgBeginFrame();
        drawMenuFrame(*root);
        auto q = quads(*rvg_current_list());
        rvgEndFrame();
        _mm_setcsr(saved);
        return q;
    };
    // Frame by frame: the cover's alpha when it is drawn last, black, over the 640 x 448 screen
    // (-1 when it is not).
    std::vector<int> cover;
    for (int f = 0; f < 36; ++f) {
        SCOPED_TRACE(f);
        const auto q = frame();
        ASSERT_GE(q.size(), 1u);
        const auto& last = q.back();
        const bool black = q.size() == 2 && last[1].x - last[0].x == uint16_t(640.5 * 16) && (last[0].rgba & 0xFFFFFFu) == 0;
        cover.push_back(black ? int(last[0].rgba >> 24) : -1);
        // The build's own ten fields count: the timer's 30 frames are over on the 21st frame after.
        EXPECT_EQ(clearing(), f >= 21 ? 1 : 0);
        root->update();
    }
    // Alpha 1 less 2 a second from the build's first field: about a third gone when the page is
    // shown, 8.5 of 255 less each frame down to 0, gone after the half second.
    EXPECT_NEAR(cover[0], (1 - 2 * 11 / 60.0) * 255, 2);
    for (int f = 1; f < 36; ++f) {
        if (cover[size_t(f)] > 0) {
            EXPECT_NEAR(cover[size_t(f - 1)] - cover[size_t(f)], 8.5, 1) << f;
        }
        if (f > 21) {
            EXPECT_EQ(cover[size_t(f)], -1) << f;
        }
    }
    EXPECT_GT(cover[10], 0);
    pm.clear();
    pm.unload();
    setClearing(0);
}

// A dealer page's maker buttons show through the page's own pictures: they draw nothing of
// their own, where the same buttons on a page without the dealer's list draw their colours.
TEST_F(MenuDrawTest, TheDealersMakerButtonsDrawNothingOfTheirOwn) {
    pagebuild::Item mazda = makeItem("mazda", 40, 300, 100, 40, 5), nissan = makeItem("nissan", 200, 300, 100, 40, 5);
    mazda.setColour(255, 0, 0, 255);
    nissan.setColour(0, 0, 255, 255);
    pagebuild::Item picture = makeItem("makers", 0, 0, 640, 448, 1);
    picture.setColour(0, 255, 0, 255);
    pagebuild::PageBinary bin;
    std::vector<pagebuild::LinkPage> links;
    for (const char* name : {"dealer", "plain"}) {
        pagebuild::Page page;
        page.name = name;
        page.root = {mazda, nissan};
        page.layers = {{"defaultLayer", {picture}, {}}};
        if (page.name == "dealer") page.layers[0].objects.push_back(makeItem("menu_dealer", 20, 300, 600, 40));
        bin.pages.push_back(page);
        links.push_back({page.name, 1, 0, "", "", "", {makeLink("mazda", "", 3), makeLink("nissan", "", 3)}});
    }
    files()["menu/c.mbl"] = pagebuild::build(links);
    files()["menu/US/c1.pmb"] = pagebuild::build(bin);
    const uint32_t green = 0x8000FF00u, red = 0x800000FFu, blue = 0x80FF0000u;
    struct Case {
        const char* page;
        int makerQuads;
    } cases[] = {{"dealer", 0}, {"plain", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        const unsigned saved = _mm_getcsr();
        CareerContext context;
        PageManager pm;
        pm.listFactories = {careerListTable.rows(), careerListTable.count(), &context};
        pm.reset(root, nullptr);
        ASSERT_TRUE(pm.loadFile("menu/c.mbl"));
        ASSERT_EQ(pm.setPage(c.page, nullptr), 1);
        ASSERT_EQ(pm.buildPage(nullptr), 1);
        ASSERT_NE(pm.list(), nullptr);
        ASSERT_EQ(pm.list()->count(), 2);
        for (int i = 0; i < 30; ++i) root->update();
        _mm_setcsr((saved & ~0x6000u) | 0x6000u | 0x8040u);
        rvgBeginFrame();
        drawMenuFrame(*root);
        const auto q = quads(*rvg_current_list());
        rvgEndFrame();
        _mm_setcsr(saved);
        int pictures = 0, makers = 0;
        for (const auto& quad : q) {
            if (quad.empty()) continue;
            if (quad[0].rgba == green) ++pictures;
            if (quad[0].rgba == red || quad[0].rgba == blue) ++makers;
        }
        EXPECT_EQ(pictures, 1);
        EXPECT_EQ(makers, c.makerQuads);
        pm.clear();
        pm.unload();
    }
}

// The synthesiser's primitive attributes and alpha test as a draw records them.
constexpr uint32_t kDrawTexturing = 0x10, kDrawBlending = 0x40;

TEST_F(MenuDrawTest, EachBlendKindRecordsTheLibrarysBlendingAndTexturingState) {
    // Item flag bits 4..7: 0 normal, 1 additive, 2 alpha-tested (drawn unblended, cut out by the
    // alpha test), 3 the default menu state (blended). The page's quads are flat: never textured.
    struct Case {
        const char* name;
        uint32_t kind;
        bool blended;
        uint32_t selector;
    } cases[] = {{"normal", 0, true, 0x44}, {"additive", 1, true, 0x48}, {"tested", 2, false, 0x84},
                 {"default", 3, true, 0x44}};
    pagebuild::LinkPage top{"top", 1, 0, "", "", "", {}};
    files()["menu/k.mbl"] = pagebuild::build(std::vector<pagebuild::LinkPage>{top});
    pagebuild::Page page;
    page.name = "top";
    std::vector<pagebuild::Item> items;
    float priority = 1;
    for (const Case& c : cases) {
        pagebuild::Item item = makeItem(c.name, 100, 48, 50, 50, priority++);
        item.setColour(200, 100, 50, 128);
        item.flags = c.kind << 4;
        items.push_back(item);
    }
    page.layers = {{"defaultLayer", items, {}}};
    pagebuild::PageBinary bin;
    bin.pages = {page};
    files()["menu/US/k1.pmb"] = pagebuild::build(bin);
    PageManager pm;
    pm.reset(root, nullptr);
    ASSERT_TRUE(pm.loadFile("menu/k.mbl"));
    ASSERT_EQ(pm.setPage("top", nullptr), 1);
    ASSERT_EQ(pm.buildPage(nullptr), 1);

    unsigned saved = _mm_getcsr();
    _mm_setcsr((saved & ~0x6000u) | 0x6000u | 0x8040u);
    const uint32_t veil = 0x40102030u;
    rvgBeginFrame();
    drawMenuFrame(*root, 1.0f, &veil);
    // The state in force at each primitive: ALPHA and TEST from the "regs" commands before it.
    struct Drawn {
        uint32_t prim;
        uint64_t alpha, test;
    };
    std::vector<Drawn> drawn;
    uint64_t alpha = 0, test = 0;
    const CommandList& list = *rvg_current_list();
    for (uint32_t i = 0; i < list.count(); ++i) {
        RvgCommand cmd = rvg_list_command(list, i);
        if (cmd.kind == RVG_REGS) {
            RvgRegsPayload regs;
            std::memcpy(&regs, cmd.payload, sizeof regs);
            if (regs.context_mask & (1u << GS_TEST)) test = regs.context[GS_TEST];
            if (regs.context_mask & (1u << GS_ALPHA)) alpha = regs.context[GS_ALPHA];
        } else if (cmd.kind == RVG_PRIM) {
            uint32_t prim;
            std::memcpy(&prim, cmd.payload, 4);
            drawn.push_back({prim, alpha, test});
        }
    }
    rvgEndFrame();
    _mm_setcsr(saved);
    pm.clear();
    pm.unload();

    ASSERT_EQ(drawn.size(), std::size(cases) + 1);  // the items by priority, then the veil
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ((drawn[i].prim & kDrawBlending) != 0, cases[i].blended);
        EXPECT_EQ(drawn[i].prim & kDrawTexturing, 0u);
        EXPECT_EQ(drawn[i].alpha & 0xFF, cases[i].selector);
        // The frame keeps the alpha test on: it drops only clear pixels, or (alpha-tested) those
        // below half.
        EXPECT_EQ(drawn[i].test & 1, 1u);
        EXPECT_TRUE(titleAlphaTestWrites(drawn[i].test, 0x80));
        EXPECT_EQ(titleAlphaTestWrites(drawn[i].test, 0x20), cases[i].blended);
    }
    // The overlay veils the page: blended and flat.
    EXPECT_NE(drawn.back().prim & kDrawBlending, 0u);
    EXPECT_EQ(drawn.back().prim & kDrawTexturing, 0u);
}

TEST_F(MenuDrawTest, APageErrorStaysOnAClearedScreenUntilTheViewIsReset) {
    showError("no such page [%s]", "x%sy");  // a name is an argument, never a format
    setClearing(0);  // the page does not clear: the error does
    for (int frame = 0; frame < 3; ++frame) {
        rvgBeginFrame();
        clearRuns();
        drawMenuFrame(*root);
        std::vector<std::vector<RvgPrimVertex>> cleared = quads(*rvg_current_list());
        const std::vector<TextRun> seen = runs();
        rvgEndFrame();
        EXPECT_EQ(cleared.size(), 1u);  // the screen cleared under the text
        ASSERT_EQ(seen.size(), 1u);
        const TextRun r = seen[0];
        EXPECT_STREQ(r.text.c_str(), "no such page [x%sy]");
        EXPECT_STREQ(r.face.c_str(), "sq_9");
        EXPECT_EQ(r.colour, 0x80808080u);
        EXPECT_FLOAT_EQ(r.x, 32);
        EXPECT_FLOAT_EQ(r.y, 96);
    }
    resetView();
    rvgBeginFrame();
    clearRuns();
    drawMenuFrame(*root);
    EXPECT_EQ(int(runs().size()), 0);
    rvgEndFrame();
}

TEST_F(MenuDrawTest, TheDemoTitlePageDrawsItsExpectedCommands) {
    uint32_t heapSize = 0;
    void* heap = game_heap(&heapSize);
    rvg_game_memory_set(heap, heapSize);  // the page binary's picture is relocated where it lies
    pagebuild::PageBinary bin;
    std::vector<pagebuild::LinkPage> links;
    std::string error;
    ASSERT_TRUE(pagebuild::parsePageScript(kDemoTitlePmb, &bin, &error)) << error;
    ASSERT_TRUE(pagebuild::parseLinkScript(kDemoTitleMbl, &links, &error)) << error;
    files()["menu/title.mbl"] = pagebuild::build(links);
    files()["menu/US/title1.pmb"] = pagebuild::build(bin);
    // The page is built and drawn with the game threads' arithmetic.
    unsigned saved = _mm_getcsr();
    _mm_setcsr((saved & ~0x6000u) | 0x6000u | 0x8040u);
    PageManager pm;
    pm.reset(root, nullptr);
    ASSERT_TRUE(pm.loadFile("menu/title.mbl"));
    ASSERT_EQ(pm.setPage("title", nullptr), 1);
    ASSERT_EQ(pm.buildPage(nullptr), 1);
    rvgBeginFrame();
    clearRuns();
    drawMenuFrame(*root);
    const CommandList& list = *rvg_current_list();
    struct Drawn {
        uint32_t kind;
        uint32_t rgba;  // of the first vertex
        int left;       // x of the first vertex, whole pixels
        int width;      // of the first edge, in sixteenths
        uint32_t prim = 0;
    };
    std::vector<Drawn> drawn;
    for (uint32_t i = 0; i < list.count(); ++i) {
        RvgCommand cmd = rvg_list_command(list, i);
        if (cmd.kind == RVG_TEX1_UPLOAD) drawn.push_back({RVG_TEX1_UPLOAD, 0, 0, 0});
        if (cmd.kind != RVG_PRIM) continue;
        RvgPrimVertex v[2];
        std::memcpy(v, cmd.payload + 12, sizeof v);
        uint32_t prim;
        std::memcpy(&prim, cmd.payload, 4);
        drawn.push_back({RVG_PRIM, v[0].rgba, int(v[0].x), v[1].x - v[0].x, prim});
    }
    // Whole pixels from the screen's left edge.
    for (size_t i = drawn.size(); i-- > 0;)
        if (drawn[i].kind == RVG_PRIM) drawn[i].left = (drawn[i].left - drawn[0].left) / 16;
    // (The emblem's set is uploaded only while the allocator is held, as the object runner holds
    // it: the shapes' tests see that.)
    // A colour byte b of the page binary is drawn as b / 255 x 255 truncated (under the game's
    // rounding), alpha 255 as 128; items with a picture take half of their colour.
    // (Computed at run time, under that rounding, never folded by the compiler.)
    auto byte = [](uint32_t b, float scale) {
        volatile float value = float(b), divisor = 255.0f, factor = scale;
        float v = value / divisor * factor;
        return uint32_t(v * divisor);
    };
    auto colour = [&](uint32_t rgb, float scale) {
        return byte(rgb >> 16 & 255, scale) | byte(rgb >> 8 & 255, scale) << 8 | byte(rgb & 255, scale) << 16 | 0x80u << 24;
    };
    const uint32_t edge = 0x80808080u;
    // The frame edges of a button 200 x 28 with a frame 8 wide: left and top darkened, right and
    // bottom lightened; each edge's first side (left: 8 across, top: 8 in from the right corner
    // back, and so on) as the strips give them.
    const std::vector<Drawn> expected = {
        {RVG_PRIM, 0, 0, 640 * 16},                         // the page clears the screen to black
        {RVG_PRIM, colour(0x102040, 1), 0, 640 * 16 + 8},   // backdrop (priority 0)
        {RVG_PRIM, colour(0xC03020, 1), 0, 640 * 16 + 8},   // band (1)
        {RVG_PRIM, colour(0xF0F0F0, 1), 0, 640 * 16 + 8},   // stripe (2)
        {RVG_PRIM, colour(0xFFFFFF, 0.5f), 272, 96 * 16 + 8},
        // Its shadow: the strip's six triangles, by their first two vertices.
        {RVG_PRIM, 0, 272, 8 * 16},
        {RVG_PRIM, 0x80808080u, 280, -8 * 16},
        {RVG_PRIM, 0, 272, 96 * 16},
        {RVG_PRIM, 0x80808080u, 368, 8 * 16},
        {RVG_PRIM, 0, 376, -8 * 16},
        {RVG_PRIM, 0x80808080u, 368, 8 * 16},
        {RVG_PRIM, colour(0x4070C0, 1), 220, 200 * 16 + 8},  // options (10 - 0.001)
        {RVG_PRIM, edge, 220, 8 * 16},
        {RVG_PRIM, edge, 420, -8 * 16},
        {RVG_PRIM, edge, 420, -8 * 16},
        {RVG_PRIM, edge, 420, -8 * 16},
        // start (10), focused: its focus picture in its place, in the focus colour.
        {RVG_PRIM, colour(0xFFE890, 1), 220, 200 * 16 + 8},
        {RVG_PRIM, edge, 220, 8 * 16},
        {RVG_PRIM, edge, 420, -8 * 16},
        {RVG_PRIM, edge, 420, -8 * 16},
        {RVG_PRIM, edge, 420, -8 * 16},
    };
    // Every opaque quad (alpha 0x80, the console's full alpha) must pass the alpha test in force
    // when it is drawn (TEST_1 from the "regs" and "ad" commands before it), or the page shows
    // nothing of itself.
    uint64_t test = 0;
    int opaque = 0, hidden = 0;
    for (uint32_t i = 0; i < list.count(); ++i) {
        RvgCommand cmd = rvg_list_command(list, i);
        followRegister(cmd, GS_TEST, 0x47, &test);
        if (cmd.kind == RVG_PRIM) {
            RvgPrimVertex v;
            std::memcpy(&v, cmd.payload + 12, sizeof v);
            if (v.rgba >> 24 != 0x80) continue;
            ++opaque;
            if (!titleAlphaTestWrites(test, 0x80)) ++hidden;
        }
    }
    EXPECT_GT(opaque, 10);
    EXPECT_EQ(hidden, 0) << "of " << opaque << " opaque quads";
    const std::vector<TextRun> seen = runs();
    rvgEndFrame();
    _mm_setcsr(saved);
    ASSERT_EQ(drawn.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(drawn[i].kind, expected[i].kind) << i;
        EXPECT_EQ(drawn[i].rgba, expected[i].rgba) << i;
        EXPECT_EQ(drawn[i].left, expected[i].left) << i;
        EXPECT_EQ(drawn[i].width, expected[i].width) << i;
    }
    // The emblem is a blended picture; the focused button's glow adds onto the button (drawn
    // opaque it would blacken the button at no pulse); bevels blend their edges flat.
    EXPECT_EQ(drawn[4].prim & (kDrawTexturing | kDrawBlending), kDrawTexturing | kDrawBlending);
    EXPECT_EQ(drawn.back().prim & (kDrawTexturing | kDrawBlending), kDrawBlending);
    for (size_t i : {12, 13, 17, 20})
        EXPECT_EQ(drawn[i].prim & (kDrawTexturing | kDrawBlending), kDrawBlending) << i;
    // The texts: the caption middle-left in its face (half a cell of 20 in from its left edge,
    // at its centre line), the buttons centred on themselves. The alignment moves each from
    // where it was placed: by its width (half a cell a character) when centred, by its
    // baseline (a cell) less half the cell down when in the middle.
    struct Text {
        const char* text;
        const char* face;
        float x, y;
        int align;
    } texts[] = {{"VELORAN DEMO TITLE", "sw_20", 50, 118, 12}, {"OPTIONS", "sw_16", 320, 354, 15},
                 {"PRESS START", "sw_16", 320, 314, 15}};
    ASSERT_EQ(seen.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const TextRun r = seen[size_t(i)];
        EXPECT_STREQ(r.text.c_str(), texts[i].text);
        EXPECT_STREQ(r.face.c_str(), texts[i].face);
        const float cell = texts[i].face[3] == '2' ? 20.0f : 16.0f;
        const float width = float(std::strlen(texts[i].text)) * cell / 2;
        EXPECT_FLOAT_EQ(r.x, texts[i].x - ((texts[i].align & 3) == 3 ? width / 2 : 0.0f)) << i;
        EXPECT_FLOAT_EQ(r.y, texts[i].y + cell / 2) << i;
    }
    pm.clear();
    pm.unload();
    rvg_game_memory_set(nullptr, uint64_t(1) << 32);
}

// The demo licence centre draws its list of the B licence's tests on the left: the focused test
// at the list's centre (the list box's rows 148 .. 348 from the top, centre 248) and each other
// one 32 lines further per step, faded by a step over 1.8 buttons of 28 and gone from 1.8 buttons
// away, so only the focused test and its neighbours show.
TEST_F(MenuDrawTest, TheDemoLicenceCentreDrawsTheTestsAroundTheFocusedOne) {
    uint32_t heapSize = 0;
    void* heap = game_heap(&heapSize);
    rvg_game_memory_set(heap, heapSize);
    pagebuild::PageBinary rootPages, careerPages;
    std::vector<pagebuild::LinkPage> links;
    std::string error;
    ASSERT_TRUE(pagebuild::parsePageScript(kDemoCareerRootPmb, &rootPages, &error)) << error;
    ASSERT_TRUE(pagebuild::parsePageScript(kDemoCareerPmb, &careerPages, &error)) << error;
    ASSERT_TRUE(pagebuild::parseLinkScript(kDemoCareerMbl, &links, &error)) << error;
    files()["menu/kz_mode.mbl"] = pagebuild::build(links);
    files()["menu/US/kz_mode1.pmb"] = pagebuild::build(rootPages);
    files()["menu/US/kz_mode2.pmb"] = pagebuild::build(careerPages);
    struct Case {
        int focus;
        std::vector<std::string> shown;  // top to bottom
    } cases[] = {{0, {"TEST 1", "TEST 2"}}, {4, {"TEST 4", "TEST 5", "TEST 6"}}, {7, {"TEST 7", "TEST 8"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.focus);
        unsigned saved = _mm_getcsr();
        _mm_setcsr((saved & ~0x6000u) | 0x6000u | 0x8040u);
        CareerContext context;
        PageManager pm;
        pm.listFactories = {careerListTable.rows(), careerListTable.count(), &context};
        pm.reset(root, nullptr);
        ASSERT_TRUE(pm.loadFile("menu/kz_mode.mbl"));
        ASSERT_EQ(pm.setPage("lc/lc_b", nullptr), 1);
        ASSERT_EQ(pm.buildPage(nullptr), 1);
        ButtonList* list = pm.list();
        ASSERT_NE(list, nullptr);
        list->setFocus(c.focus);
        list->resetScroll();
        root->update();
        rvgBeginFrame();
        clearRuns();
        drawMenuFrame(*root);
        // The buttons' bodies as drawn (their own colour, or the focus picture's), each with the
        // scissor in force: a body the scissor leaves out is not seen. Rows of the field buffer:
        // half the page's lines.
        struct Body {
            float top, bottom;
            bool seen;
            uint64_t scissor;
        };
        std::vector<Body> bodies;
        const CommandList& commands = *rvg_current_list();
        uint64_t scissor = 0;
        const int originY = 0x8000 - 112 * 16;
        auto near = [](uint32_t rgba, uint32_t rgb) {
            for (int k = 0; k < 3; ++k) {
                const int a = int(rgba >> (8 * k) & 255), b = int(rgb >> (16 - 8 * k) & 255);
                if (std::abs(a - b) > 2) return false;
            }
            return true;
        };
        for (uint32_t i = 0; i < commands.count(); ++i) {
            RvgCommand cmd = rvg_list_command(commands, i);
            followRegister(cmd, GS_SCISSOR, 0x40, &scissor);
            if (cmd.kind == RVG_PRIM) {
                RvgPrimVertex v[4];
                std::memcpy(v, cmd.payload + 12, sizeof v);
                if (!near(v[0].rgba, 0xE0B040) && !near(v[0].rgba, 0xFFE890)) continue;
                const float top = float(int(v[0].y) - originY) / 16, bottom = float(int(v[3].y) - originY) / 16;
                if (v[0].x / 16 > 0x8000 / 16 - 320 + 260) continue;  // the list's, on the left
                const float first = float(scissor >> 32 & 0x7FF), last = float(scissor >> 48 & 0x7FF) + 1;
                bodies.push_back({top, bottom, top >= first && bottom <= last, scissor});
            }
        }
        // Each scrolled button is cut to the list's box (columns 0 .. 639 of the view, field rows
        // 148 / 2 .. 348 / 2 - 1) and the whole screen is given back for what is drawn next.
        auto box = [](uint64_t x0, uint64_t x1, uint64_t y0, uint64_t y1) { return x0 | x1 << 16 | y0 << 32 | y1 << 48; };
        const uint64_t listBox = box(0, 639, 74, 173), screen = box(0, 639, 0, 223);
        EXPECT_EQ(rvgContext.context[GS_SCISSOR], screen) << std::hex << rvgContext.context[GS_SCISSOR];
        std::vector<TextRun> tests;
        for (const TextRun& r : runs())
            if (r.text.rfind("TEST ", 0) == 0 && r.x < 260) tests.push_back(r);
        rvgEndFrame();
        _mm_setcsr(saved);
        std::sort(tests.begin(), tests.end(), [](const TextRun& l, const TextRun& r) { return l.y < r.y; });
        std::sort(bodies.begin(), bodies.end(), [](const Body& l, const Body& r) { return l.top < r.top; });
        ASSERT_EQ(tests.size(), c.shown.size());
        ASSERT_EQ(bodies.size(), c.shown.size());
        const float cell = 16;
        for (size_t i = 0; i < tests.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(tests[i].text, c.shown[i]);
            const int step = c.shown[i].back() - '1' - c.focus;
            // Centred on the button (x 40 .. 240), the text's cell centred on its line.
            EXPECT_FLOAT_EQ(tests[i].x, 140 - float(c.shown[i].size()) * cell / 4);
            EXPECT_FLOAT_EQ(tests[i].y, 248 + 32.0f * float(step) + cell / 2);
            const float alpha = 1 - std::fabs(32.0f * float(step)) / (1.8f * 28);
            EXPECT_NEAR(float(tests[i].colour >> 24), 128 * alpha, 2);
            // The body: 28 lines about its centre, inside the list's box and so not cut away.
            EXPECT_NEAR((bodies[i].top + bodies[i].bottom) / 2, (248 + 32.0f * float(step)) / 2, 1);
            EXPECT_TRUE(bodies[i].seen) << "rows " << bodies[i].top << " .. " << bodies[i].bottom;
            EXPECT_EQ(bodies[i].scissor, listBox) << std::hex << bodies[i].scissor;
        }
        pm.clear();
        pm.unload();
    }
    rvg_game_memory_set(nullptr, uint64_t(1) << 32);
}

}  // namespace
