// Rectangles, pictures and texts as the menus record them: frames, blur, the pictures of a
// page binary's texture sets (stored or packed), the text of items on their alignment grid, the
// typewriter and scrolling texts, free texts and the cross's short way round.
#include <xmmintrin.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/memory/game_heap_block.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "engine/rvg/record/rvg_record.h"
#include "game/fonts/font_dict.h"
#include "kernel/game_heap.h"
#include "text_capture.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_state.h"
#include "game/gl/gl_tex1.h"
#include "game/gl/gl_texture.h"
#include "game/gl/screen_buffers.h"
#include "game/menu/framework/cross.h"
#include "game/menu/framework/item.h"
#include "game/menu/framework/magnifier.h"
#include "game/menu/framework/menu_string.h"
#include "game/menu/framework/page_layout.h"
#include "menu_fixture.h"
#include "tex1_builder/tex1_builder.h"

using namespace kzqx_menu;

namespace {

class MenuShapeTest : public MenuTest, public TextRunsSeen {
public:
    void SetUp() override {
        MenuTest::SetUp();
        uint32_t size = 0;
        void* heap = game_heap(&size);
        rvg_game_memory_set(heap, size);  // the files and sets lie in the game heap
        rvgWorldScale(0, 1, 1, 1);
        rvgContext.attribTop = 0;
        rvgContextReset();
        packet_ = static_cast<uint8_t*>(gameHeapMemalign(64, kPacketBytes));
        gfx_set_buffer(packet_, kPacketBytes);
        TestFont::loadInGameHeap();
        savedCsr_ = _mm_getcsr();
        // The game threads' arithmetic: round toward zero, denormals off.
        _mm_setcsr((savedCsr_ & ~0x6000u) | 0x6000u | 0x8040u);
        rvgBeginFrame();
        rvgDrawBuffer(0, 0, 640, 448);  // the screen, whole frames
        clearRuns();
    }
    void TearDown() override {
        if (vramAllocator().locked()) vramAllocator().unlock();
        if (rvgFrameOpen()) rvgEndFrame();
        _mm_setcsr(savedCsr_);
        FontDict::reset();
        gameHeapFree(packet_);
        rvg_game_memory_set(nullptr, uint64_t(1) << 32);
        MenuTest::TearDown();
    }
    // The 2-D primitives recorded so far in this frame.
    std::vector<std::vector<RvgPrimVertex>> shapePrims() { return recordedPrims(*rvg_current_list()); }
    int shapeCommands(uint32_t kind) {
        int n = 0;
        const CommandList& list = *rvg_current_list();
        for (uint32_t i = 0; i < list.count(); ++i) n += rvg_list_command(list, i).kind == kind;
        return n;
    }
    void newFrame() {
        const bool locked = vramAllocator().locked();
        if (locked) vramAllocator().unlock();
        rvgEndFrame();
        rvgBeginFrame();
        if (locked) vramAllocator().lock();
        clearRuns();
    }
    // A page "p" of one binary with the given root items and textures, loaded in a layout.
    void loadShapePage(const std::vector<pagebuild::Item>& items, const std::vector<pagebuild::Texture>& textures) {
        pagebuild::PageBinary bin;
        pagebuild::Page page;
        page.name = "p";
        page.root = items;
        page.layers = {{"defaultLayer", {}, {}}};
        bin.pages = {page};
        bin.textures = textures;
        files()["menu/US/s1.pmb"] = pagebuild::build(bin);
        ASSERT_TRUE(layout_.load("menu/US/s1.pmb"));
        ASSERT_TRUE(layout_.selectPage("p", 0));
    }

    static constexpr uint32_t kPacketBytes = 1 << 18;
    uint8_t* packet_ = nullptr;
    unsigned savedCsr_ = 0;
    PageLayout layout_;
};

TEST(MenuPicture, TheExtentIsThePicturesShareOfItsPowerOfTwo) {
    struct Case {
        int size;
        float extent;
    } cases[] = {{1024, 1.0f}, {640, 0.625f}, {1, 1.0f}, {3, 0.75f}, {65, 65.0f / 128.0f}, {0, 0.0f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(Image::extentOf(c.size), c.extent) << c.size;
}

TEST_F(MenuShapeTest, EachFrameStyleDrawsItsEdgesAndNoOtherStyleDrawsAny) {
    struct Case {
        int style;
        size_t prims;  // the rectangle and its frame's quads
    } cases[] = {{0, 1}, {1, 5}, {2, 5}, {3, 7}, {4, 1}, {-1, 1}};
    for (const Case& c : cases) {
        newFrame();
        Rectangle r;
        r.x.position = 200;
        r.y.position = 100;
        r.width = 100;
        r.height = 50;
        r.alpha = 0.5f;
        r.setFrame(c.style, 8);
        r.draw();
        auto p = shapePrims();
        ASSERT_EQ(p.size(), c.prims) << c.style;
        if (c.style == 1 || c.style == 2) {
            for (size_t q = 1; q < p.size(); ++q)
                for (const RvgPrimVertex& v : p[q]) EXPECT_EQ(v.rgba, 0x80808080u);
        }
        if (c.style == 3) {
            // The shadow's strip vertices 2, 4 and 6 (from 1) are grey 128 with alpha 0.5 x 128 =
            // 64, the others 0; its triangles are (1, 2, 3), (2, 3, 4) and so on.
            const uint32_t shade = 0x40808080u;
            const uint32_t strip[8] = {0, shade, 0, shade, 0, shade, 0, 0};
            for (int t = 0; t < 6; ++t)
                for (int k = 0; k < 3; ++k) EXPECT_EQ(p[size_t(1 + t)][size_t(k)].rgba, strip[t + k]) << t;
            // Its first vertex is the bottom-left corner, its second f to the right of it.
            EXPECT_EQ(p[1][1].x - p[1][0].x, 8 * 16);
            EXPECT_EQ(int(p[1][0].x) - int(p[0][0].x), 0);
        }
    }
}

TEST_F(MenuShapeTest, ABlurredRectangleIsDrawnSixteenTimesOnItsGrid) {
    Rectangle r;
    r.x.position = 300;
    r.y.position = 200;
    r.width = r.height = 40;
    r.draw();
    const int left = shapePrims()[0][0].x;
    newFrame();
    r.blurX = 2;
    r.blurY = 1;
    r.draw();
    auto p = shapePrims();
    ASSERT_EQ(p.size(), 16u);
    const float columns[16] = {-1.5f, -1.5f, -1.5f, -1.5f, -0.5f, -0.5f, -0.5f, -0.5f,
                               0.5f,  0.5f,  0.5f,  0.5f,  1.5f,  1.5f,  1.5f,  1.5f};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(int(p[size_t(i)][0].x) - left, int(columns[i] * 2 * 16)) << i;
}

TEST_F(MenuShapeTest, AnItemPictureTakesItsTextureAndIsUploadedOnce) {
    pagebuild::Item pic = makeItem("pic", 100, 100, 80, 40, 1);
    pic.texture = 0;
    loadShapePage({pic}, {pagebuild::checkerTexture(40, 20, 0xFF0000FFu, 0xFFFFFFFFu)});
    Item item(layout_.findRootItem("pic"), &layout_);
    ASSERT_NE(item.texSet, nullptr);
    vramAllocator().lock();  // as the object runner holds it over a frame's drawing
    item.draw();
    auto p = shapePrims();
    ASSERT_EQ(p.size(), 1u);
    // Texel coordinates of the 40 x 20 picture (of a 64 x 32 texture), 12.4 fixed point with the
    // half-texel offset; the fan goes top-left, top-right, bottom-right, bottom-left.
    EXPECT_EQ(p[0][0].u, 8);
    EXPECT_EQ(p[0][0].v, 8);
    EXPECT_EQ(p[0][1].u, 40 * 16 + 8);
    EXPECT_EQ(p[0][2].v, 20 * 16 + 8);
    // Items with a picture take half of their colour block; without one 128/255 of full.
    EXPECT_EQ(p[0][0].rgba & 0xFF, 128u);
    EXPECT_EQ(shapeCommands(RVG_TEX1_UPLOAD), 1);
    // Drawn again in the frame it is still resident; the next frame uploads it once again (the
    // frame's end gives every block back).
    item.draw();
    EXPECT_EQ(shapeCommands(RVG_TEX1_UPLOAD), 1);
    newFrame();
    item.draw();
    item.draw();
    EXPECT_EQ(shapeCommands(RVG_TEX1_UPLOAD), 1);
    // Its records name its place in graphics memory, away from the screen's buffers.
    RvgTexRecord record{};
    ASSERT_TRUE(texture_set_record(item.texSet, 0, &record));
    EXPECT_EQ(uint32_t(record.tex0 & 0x3FFF) * 64, uint32_t(vramAllocator().current()->address));
    // The picture's own size, by the hook of its programs.
    item.programHook1();
    EXPECT_EQ(item.width, 40);
    EXPECT_EQ(item.height, 20);
}

// Raw DEFLATE data in stored blocks: the simplest encoding any inflater must read.
std::vector<uint8_t> shapeStoredDeflate(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out;
    size_t at = 0;
    do {
        size_t n = std::min<size_t>(data.size() - at, 65535);
        bool last = at + n == data.size();
        out.push_back(last ? 1 : 0);
        out.push_back(uint8_t(n));
        out.push_back(uint8_t(n >> 8));
        out.push_back(uint8_t(~n));
        out.push_back(uint8_t(~n >> 8));
        out.insert(out.end(), data.begin() + long(at), data.begin() + long(at + n));
        at += n;
    } while (at < data.size());
    return out;
}

TEST_F(MenuShapeTest, APackedSetIsUnpackedOnlyByItemsThatAskForIt) {
    pagebuild::Texture plain = pagebuild::checkerTexture(16, 16, 0xFF00FF00u, 0xFF000000u);
    std::vector<uint8_t> set = plain.placed(0);
    pagebuild::Texture packed;
    packed.unpackedSize = uint32_t(set.size());
    packed.data = shapeStoredDeflate(set);
    pagebuild::Item own = makeItem("own", 0, 0, 16, 16, 1);
    own.texture = 0;
    own.flags = 1u << 18;
    pagebuild::Item shared = makeItem("shared", 0, 0, 16, 16, 1);
    shared.texture = 0;
    pagebuild::Item broken = own;
    broken.name = "broken";
    broken.texture = 1;
    pagebuild::Texture garbage;
    garbage.unpackedSize = 256;
    garbage.data = {0xFF, 0xFF, 0xFF, 0xFF};
    loadShapePage({own, shared, broken}, {packed, garbage});
    // Unpacked sets live in the menu heap, which the game places in its own memory.
    void* block = gameHeapAlloc(1 << 16);
    menu_heap_push(block, 1 << 16);
    {
        Item unpacked(layout_.findRootItem("own"), &layout_);
        Item direct(layout_.findRootItem("shared"), &layout_);
        ASSERT_NE(unpacked.texSet, nullptr);
        EXPECT_EQ(direct.texSet, nullptr);
        unpacked.draw();
        direct.draw();
        auto p = shapePrims();
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0][1].u, 16 * 16 + 8);
    }
    {
        // Data that is not DEFLATE (block type 3) gives no picture.
        Item broken(layout_.findRootItem("broken"), &layout_);
        EXPECT_EQ(broken.texSet, nullptr);
    }
    menu_heap_pop();
    gameHeapFree(block);
}

TEST_F(MenuShapeTest, AnImageThatOwnsItsSetIsEnabledOnlyWhenTheSetUnpacks) {
    void* block = gameHeapAlloc(1 << 16);
    menu_heap_push(block, 1 << 16);  // in the game's memory, as the game's menu heaps are
    {
        std::vector<uint8_t> set = pagebuild::checkerTexture(32, 8, 0xFFFFFFFFu, 0xFF000000u).placed(0);
        std::vector<uint8_t> packed = shapeStoredDeflate(set);
        ImageGZ good(packed.data(), uint32_t(packed.size()), uint32_t(set.size()));
        EXPECT_EQ(good.enabled, 1);
        EXPECT_EQ(good.pictureWidth(), 32);
        EXPECT_EQ(good.pictureHeight(), 8);
        // Stated one byte longer than it unpacks to: refused.
        ImageGZ longer(packed.data(), uint32_t(packed.size()), uint32_t(set.size() + 1));
        EXPECT_EQ(longer.enabled, 0);
        EXPECT_EQ(longer.texSet, nullptr);
        longer.draw();
        EXPECT_EQ(shapePrims().size(), 0u);
    }
    menu_heap_pop();
    gameHeapFree(block);
}

TEST_F(MenuShapeTest, ADamagedTextureSetRefusesItsPageBinary) {
    pagebuild::Texture bad = pagebuild::checkerTexture(16, 16, 0, 0);
    auto place = bad.placed;
    bad.placed = [place](uint32_t at) {
        std::vector<uint8_t> s = place(at);
        tex1_put32(s.data(), 24, 0x7FFFFFF0u);  // the texture table far outside the set
        return s;
    };
    pagebuild::PageBinary bin;
    bin.pages = {{"p", {}, {{"defaultLayer", {}, {}}}}};
    bin.textures = {bad};
    files()["menu/US/bad1.pmb"] = pagebuild::build(bin);
    EXPECT_FALSE(layout_.load("menu/US/bad1.pmb"));
    EXPECT_FALSE(layout_.loaded());
}

TEST_F(MenuShapeTest, ItemTextsArePlacedOnTheirAlignmentGrid) {
    // The item's box: x 100..300, y 300..400 (centre 350); "sw_16" has a cell of 16.
    struct Case {
        uint16_t style;
        const char* font;
        float x, y;
        int align;
    } cases[] = {{0, "", 108, 300, 4},       {1, "", 200, 300, 7},    {2, "", 292, 300, 6},
                 {4, "", 200, 350, 15},      {5, "", 292, 350, 14},   {6, "", 108, 400, 8},
                 {8, "", 292, 400, 10},      {3, "sq_9", 104.5f, 350, 12}, {3, "nonsense", 108, 350, 12}};
    std::vector<pagebuild::Item> items;
    for (size_t i = 0; i < std::size(cases); ++i) {
        pagebuild::Item t = makeItem("t" + std::to_string(i), 100, 48, 200, 100, 1);
        t.hasText = true;
        t.text = "GO";
        t.textStyle = cases[i].style;
        t.font = cases[i].font;
        t.textColour = 0x80FF00FFu;
        items.push_back(t);
    }
    loadShapePage(items, {});
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        Item item(layout_.findRootItem(("t" + std::to_string(i)).c_str()), &layout_);
        clearRuns();
        item.draw();
        ASSERT_EQ(int(runs().size()), 1) << i;
        const TextRun r = runs()[size_t(0)];
        EXPECT_STREQ(r.text.c_str(), "GO");
        // The alignment moves the text from where it was placed: by its width (two glyphs of
        // half a cell) right or centred, by the baseline (a cell here) less the cell's height
        // (or half of it) down.
        const float cell = std::strcmp(c.font, "sq_9") ? 16.0f : 9.0f, width = 2 * float(int(cell) / 2);
        const int h = c.align & 3, v = c.align & 12;
        const float x = c.x - (h == 2 ? width : h == 3 ? width / 2 : 0.0f);
        const float y = c.y + (v == 4 ? cell : v == 8 ? 0.0f : v == 12 ? cell / 2 : 0.0f);
        EXPECT_FLOAT_EQ(r.x, x) << i;
        EXPECT_FLOAT_EQ(r.y, y) << i;
        EXPECT_STREQ(r.face.c_str(), std::strcmp(c.font, "sq_9") ? "sw_16" : "sq_9");
        EXPECT_EQ(r.colour & 0xFFFFFF, 0xFF00FFu);
        EXPECT_EQ(FontDict::align(), 0);  // given back after the text
        // Dim halves the colour: 255 x 0.5 truncated.
        item.setDim(1);
        item.draw();
        EXPECT_EQ(runs()[size_t(1)].colour & 0xFFFFFF, 0x7F007Fu);
    }
}

TEST_F(MenuShapeTest, TypewriterTextShowsTwoByteCharactersWholeAndScrollingTextComesRound) {
    pagebuild::Item typed = makeItem("typed", 0, 0, 100, 20, 1);
    typed.hasText = true;
    typed.text = "AB\xA4\xA2" "C";
    typed.textStyle = 0x20;
    pagebuild::Item scrolled = makeItem("scrolled", 0, 0, 240, 20, 1);
    scrolled.hasText = true;
    scrolled.text = "ABCD";  // 4 half cells of "sw_16": 32 pixels wide
    scrolled.textStyle = 0x10;
    loadShapePage({typed, scrolled}, {});
    Item t(layout_.findRootItem("typed"), &layout_);
    const float counts[] = {1, 2, 4, 5, 6};
    for (float expected : counts) {
        t.update();
        EXPECT_EQ(t.textPosition, expected);
    }
    t.textPosition = 3;  // shows "AB" and a first byte? Never: the count is moved by the pairs.
    t.textPosition = 4;
    clearRuns();
    t.draw();
    EXPECT_STREQ(runs()[size_t(0)].text.c_str(), "AB\x80\x80");  // the two-byte character drawn whole
    for (int i = 0; i < 300; ++i) t.update();
    EXPECT_EQ(t.textPosition, 255);

    Item s(layout_.findRootItem("scrolled"), &layout_);
    EXPECT_FLOAT_EQ(s.textSpeed, 1.0f);
    EXPECT_FLOAT_EQ(s.textWidth, 32.0f);
    for (int i = 0; i < 272; ++i) s.update();
    EXPECT_FLOAT_EQ(s.textPosition, 272.0f);  // width + item width, not yet past
    s.update();
    EXPECT_FLOAT_EQ(s.textPosition, 0.0f);
    s.textPosition = 10;
    clearRuns();
    s.draw();
    EXPECT_FLOAT_EQ(runs()[size_t(0)].x, s.x.position + 120 - 10);
}

TEST_F(MenuShapeTest, AFreeTextTypesOutAndSplitsItsColours) {
    String s("HELLO:WORLD", nullptr);
    s.width = 32;
    s.height = 16;
    s.corners[0][0] = 1;  // corner 0 red, corner 1 as made (0.502 grey)
    s.corners[0][1] = s.corners[0][2] = 0;
    s.corners[0][3] = 1;
    struct Case {
        float shown;
        int split;
        std::vector<std::string> runs;
    } cases[] = {{11, 0, {"HELLO:WORLD"}}, {3, 0, {"HEL"}}, {0, 0, {}}, {11, ':', {"HELLO", ":WORLD"}},
                 {4, ':', {"HELL"}}};
    for (const Case& c : cases) {
        FontDict::setFace("zz_40");
        clearRuns();
        s.extra[0] = c.shown;
        if (c.split) s.setSplit(c.split);
        s.draw();
        ASSERT_EQ(runs().size(), c.runs.size()) << c.shown;
        for (size_t i = 0; i < c.runs.size(); ++i) {
            const TextRun r = runs()[i];
            EXPECT_EQ(r.text, c.runs[i]);
            EXPECT_EQ(r.colour, i == 0 ? 0xFF0000FFu : 0x80808080u);
            EXPECT_FLOAT_EQ(r.sizeX, 2.0f);  // 32 / the cell of 16
        }
        // Even with nothing shown the face was set.
        EXPECT_EQ(currentFaceName(), "sw_16");
    }
}

TEST_F(MenuShapeTest, ACrossGoesTheShortWayRoundItsWrap) {
    Cross c(0);
    c.wrapWidth = 680;
    c.x.position = 330;
    c.targetX = -330;
    c.update();
    // Straight to the target is 660 back; round the wrap it is 20 forward.
    EXPECT_GT(c.x.position, 330);
    for (int i = 0; i < 200; ++i) c.update();
    EXPECT_NEAR(wrapInto(c.x.position - c.targetX + 340, 680) - 340, 0, 0.5);
    // A window across the bottom edge has its band and the band above it, none below.
    newFrame();
    c.x = {0, 0, 320};
    c.y = {0, 0, 440};
    c.width = c.height = 40;
    c.draw();
    auto bands = shapePrims();
    ASSERT_EQ(bands.size(), 2u);
    EXPECT_EQ(bands[0][1].x - bands[0][0].x, 640 * 16);  // across the whole width
    EXPECT_EQ(bands[1][1].x - bands[1][0].x, 40 * 16);   // above, as wide as the window
}

TEST_F(MenuShapeTest, TheMagnifierScalesWhatLiesBetweenItsEnds) {
    auto rect = [](float x, float priority) {
        auto* r = new Rectangle;
        r->x.position = x;
        r->y.position = 50;
        r->width = r->height = 10;
        r->priority = priority;
        return r;
    };
    auto* begin = new MagScrBegin;
    begin->zoom = 2;
    begin->x = 100;
    begin->y = 50;
    begin->attachTo(root);
    rect(100, 5)->attachTo(root);  // magnified: its centre lands on the screen's
    (new MagScrEnd(begin))->attachTo(root);
    rect(100, 30)->attachTo(root);  // after the end: as it is
    auto* label = new String("MAP", "sw_16");
    label->priority = 10;
    label->x.position = 100;
    label->y.position = 50;
    label->attachTo(root);
    root->drawChildren();
    auto p = shapePrims();
    ASSERT_EQ(p.size(), 2u);
    // Left edges: (95 - 100) x 2 + 320 = 310, and 95.
    EXPECT_EQ(int(p[0][0].x) - int(p[1][0].x), (310 - 95) * 16);
    EXPECT_EQ(p[0][1].x - p[0][0].x, 2 * 10.5 * 16);
    EXPECT_EQ(p[1][1].x - p[1][0].x, 10.5 * 16);
    // The text's layout: (x + 320 / 2 - 100) x 2.
    ASSERT_EQ(int(runs().size()), 1);
    EXPECT_FLOAT_EQ(runs()[size_t(0)].x, 320);
    EXPECT_FLOAT_EQ(runs()[size_t(0)].y, 224);
    EXPECT_FLOAT_EQ(viewZoom(), 1.0f);  // the end gave the view back
}

}  // namespace
