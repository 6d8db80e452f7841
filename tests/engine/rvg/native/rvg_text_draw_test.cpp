// Text drawn by the graphics library's text engine, executed through the renderer's GS draw
// path and read back, compared pixel for pixel with the glyphs placed by a model written here:
// each glyph's texels copied to the pen plus its bearing, the texture's alpha choosing between
// the text's colour and what lay under it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/d3d/rvg_d3d.h"
#include "engine/rvg/exec/rvg_exec.h"
#include "engine/rvg/record/rvg_frame.h"
#include "engine/rvg/textures/rvg_textures.h"
#include "font_builder/font_builder.h"
#include "game/fonts/font_dict.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_draw.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_state.h"
#include "game/gl/screen_buffers.h"
#include "game/hud/objects/hud_draw.h"
#include "game/hud/objects/race_value_displays.h"
#include "support/test_env.h"
#include "targets_fixture.h"

namespace {

constexpr uint32_t kTextFrameBlock = 0x80;
constexpr int kW = 64, kH = 32;

// Two glyphs on a 16 x 8 texture of 32-bit texels: 'A' a 3 x 4 frame, 'B' a 2 x 5 bar with a
// hole; opaque texels white, the others clear.
struct Glyph {
    char code;
    int left, top, advance, texX, width, height;
    std::vector<std::string> rows;
};
const Glyph kGlyphs[] = {
    {'A', 1, -4, 5, 0, 3, 4, {"###", "#.#", "###", "#.#"}},
    {'B', 0, -5, 3, 4, 2, 5, {"##", "#.", "##", "#.", "##"}},
};

std::vector<uint8_t> fontFile() {
    FontBuildFace f;
    f.name = "t";
    f.first = 'A';
    f.last = 'B';
    f.cellWidth = f.cellHeight = 6;
    f.baseline = 5;
    std::vector<uint8_t> texels(16 * 8 * 4, 0);
    for (const Glyph& g : kGlyphs) {
        FontBuildGlyph b;
        b.left = int8_t(g.left);
        b.top = int8_t(g.top);
        b.width = uint8_t(g.width);
        b.height = uint8_t(g.height);
        b.advance = uint8_t(g.advance);
        b.texX = uint8_t(g.texX);
        f.glyphs.push_back(b);
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x)
                if (g.rows[size_t(y)][size_t(x)] == '#') {
                    const size_t at = (size_t(y) * 16 + size_t(g.texX + x)) * 4;
                    texels[at] = texels[at + 1] = texels[at + 2] = 0x80;
                    texels[at + 3] = 0x80;
                }
    }
    f.texture.sizeBlocks = 32;  // a whole page
    Tex1BuildUpload u;
    u.fbw = 1;
    u.psm = 0x00;
    u.width = 16;
    u.height = 8;
    u.data = texels;
    f.texture.uploads = {u};
    Tex1BuildTexture t;
    t.tex0 = uint64_t(1) << 14 | uint64_t(4) << 26 | uint64_t(3) << 30 | uint64_t(1) << 34;  // 16 x 8, RGBA, modulate
    f.texture.textures = {t};
    return font_build({f});
}

class TextDraws : public NativeTargets {
protected:
    void TearDown() override {
        rvg_executor_wait();
        FontDict::reset();
        rvg_d3d_flush();
        rvg_game_memory_set(nullptr, uint64_t(1) << 32);
    }
};

alignas(64) uint8_t g_memory[256 * 1024];

TEST_F(TextDraws, AStringIsDrawnGlyphByGlyphWhereTheModelPlacesIt) {
    rvg_game_memory_set(g_memory, sizeof g_memory);
    std::vector<uint8_t> file = fontFile();
    uint8_t* block = g_memory + 128 * 1024;
    std::memcpy(block, file.data(), file.size());
    rvgContext.attribTop = 0;
    rvgContextReset();
    gfx_set_buffer(g_memory + 64, 64 * 1024);
    ASSERT_EQ(FontDict::loadFontBlock("font/t.fnt", block, uint32_t(file.size()), nullptr), 0);
    ASSERT_EQ(FontDict::setFace("t"), 0);
    FontDict::setCharSize(1, 1);
    screenBuffers().allocator.init();

    rvgBeginFrame();
    screenBuffers().allocator.lock();
    rvgDrawBuffer(kTextFrameBlock * 64, 0, kW, kH);
    rvgClearColor(0x80204080u);  // packed 0xAABBGGRR: red 0x80, green 0x40, blue 0x20
    rvgClear(1);
    rvgColor(0x8080FF40u);
    FontDict::locate(7, 20);
    FontDict::printf("ABA");
    screenBuffers().allocator.unlock();
    rvgEndFrame();
    rvgKickFrame(1);
    rvg_executor_wait();
    rvg_d3d_flush();
    NativeTarget* t = rvg_colour_target_at(kTextFrameBlock);
    ASSERT_NE(t, nullptr);
    std::vector<uint32_t> got = read(t->texture.get());
    ASSERT_EQ(got.size(), size_t(kW * kH));

    // The model: the pen starts at (7, 20) on the baseline; each glyph's texels from its bearing
    // and top; the text's colour (40 FF 80, at the console's full alpha) over the background.
    std::vector<uint32_t> want(size_t(kW * kH), 0);
    const uint32_t clear = got[0];
    for (uint32_t& p : want) p = clear;
    int pen = 7;
    const uint32_t ink = 0xFF80FF40u;
    for (char c : std::string("ABA")) {
        const Glyph& g = c == 'A' ? kGlyphs[0] : kGlyphs[1];
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x)
                if (g.rows[size_t(y)][size_t(x)] == '#') want[size_t((20 + g.top + y) * kW + pen + g.left + x)] = ink;
        pen += g.left + g.advance;
    }
    int differ = 0;
    std::string where;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const uint32_t a = got[size_t(y * kW + x)], b = want[size_t(y * kW + x)];
            if ((a & 0xFFFFFF) == (b & 0xFFFFFF)) continue;
            if (++differ <= 6) where += "(" + std::to_string(x) + ", " + std::to_string(y) + ") ";
        }
    EXPECT_EQ(differ, 0) << where;
    EXPECT_NE(clear & 0xFFFFFF, ink & 0xFFFFFF);
}

}  // namespace

// The demo disc's font files (tools/font_maker), as the game loads them.
extern const unsigned char kDemoSystemFont[];
extern const unsigned kDemoSystemFont_size;

namespace {

// A race frame as the race draws it (the screen's field buffer cleared to black over its depth
// buffer, a flat sprite standing for the scene), then the head-up display's time read-outs in the
// demo font with their labels from the display's texts: each one's digits and label show right
// of and left of their places, and nothing else of the frame changes.
TEST_F(TextDraws, TheHeadUpDisplaysReadOutsAreDrawnOverARaceFrame) {
    rvg_game_memory_set(g_memory, sizeof g_memory);
    uint8_t* block = g_memory + 64 * 1024;
    ASSERT_LT(kDemoSystemFont_size, 160u * 1024);
    std::memcpy(block, kDemoSystemFont, kDemoSystemFont_size);
    rvgContext.attribTop = 0;
    rvgContextReset();
    gfx_set_buffer(g_memory + 64, 60 * 1024);
    ASSERT_GE(FontDict::loadFontBlock("font/system.fnt", block, kDemoSystemFont_size, nullptr), 0);
    FontDict::setDefaultFace("sw_12");
    FontDict::setCharSize(1, 1);
    ScreenBuffers& screen = screenBuffers();
    screen.init();

    struct ReadOut {
        const char* label;
        int y, milliseconds;
    };
    const ReadOut readOuts[] = {{"LapTimeLabel", 40, 21456}, {"TotalTimeLabel", 80, 83456}, {"BestTimeLabel", 120, 20999}};
    rvgBeginFrame();
    screen.allocator.lock();
    FrameBuffer& frame = screen.colour.current();
    frame.drawInto();
    depthOf(screen.fieldDepth).apply();
    rvgClearColor(0);
    rvgClear(3);
    rvgColor(0x80302020u);
    rvgDrawRect(0, 300, 640, 448);  // the scene's lower part
    for (const ReadOut& r : readOuts) {
        RaceTimeDisplay time;
        time.setRect(600, r.y, 0, 0);
        time.setAlign(0, 0);
        ASSERT_STRNE(hudText(r.label), "") << r.label;
        time.setLabel(hudText(r.label));
        time.value = r.milliseconds;
        time.draw();
    }
    screen.allocator.unlock();
    rvgEndFrame();
    rvgKickFrame(1);
    rvg_executor_wait();
    rvg_d3d_flush();
    NativeTarget* t = rvg_colour_target_at(uint32_t(frame.address) / 64);
    ASSERT_NE(t, nullptr);
    std::vector<uint32_t> got = read(t->texture.get());
    // The field buffer is read back as 224 lines, or each field line twice.
    const int rows = int(got.size() / 640), k = rows / 224;
    ASSERT_TRUE(rows == 224 || rows == 448) << rows;
    // Where each read-out's texts may lie: the time right-aligned to x 600, the label left of
    // it, both on the baseline at the read-out's y (in whole lines).
    int inkTime[3] = {}, inkLabel[3] = {}, stray = 0;
    const uint32_t sceneColour = got[size_t((rows - 1) * 640)] & 0xFFFFFF;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < 640; ++x) {
            const uint32_t p = got[size_t(y * 640 + x)] & 0xFFFFFF;
            const int line = y * 2 / k;  // in whole lines of the 448-line screen
            const bool lit = line >= 300 ? p != sceneColour : p != 0;
            if (!lit) continue;
            bool placed = false;
            for (int i = 0; i < 3 && !placed; ++i) {
                const int base = readOuts[i].y;
                if (line >= base - 20 && line <= base + 6 && x >= 600 - 90 && x <= 600) ++inkTime[i], placed = true;
                else if (line >= base - 16 && line <= base + 6 && x >= 600 - 100 - 60 && x < 600 - 90)
                    ++inkLabel[i], placed = true;
            }
            if (!placed) ++stray;
        }
    for (int i = 0; i < 3; ++i) {
        EXPECT_GT(inkTime[i], 40) << readOuts[i].label;  // "0'21.456" and the others
        EXPECT_GT(inkLabel[i], 8) << readOuts[i].label;  // "Lap", "Total", "Best"
    }
    EXPECT_EQ(stray, 0);
}

}  // namespace
