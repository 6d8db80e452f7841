// Font files loaded by name from the game's data, as the boot loads "font/system.fnt": the faces
// of a good file come into the dictionary, a missing or damaged file gives no slot, and a reset
// frees every slot.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/memory/game_heap_block.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "font_builder/font_builder.h"
#include "game/fonts/font_dict.h"
#include "game/gl/font_file.h"
#include "loads_fixture.h"
#include "support/log_capture.h"

namespace {

FontBuildFace oneGlyphFace(const std::string& name, uint8_t cell) {
    FontBuildFace f;
    f.name = name;
    f.first = f.last = 'A';
    f.cellWidth = f.cellHeight = cell;
    f.profileLength = 2;
    FontBuildGlyph g;
    g.width = 4;
    g.height = 6;
    g.advance = 5;
    g.leftProfile = {1, 2};
    g.rightProfile = {0, 3};
    f.glyphs = {g};
    f.texture.sizeBlocks = 1;
    Tex1BuildTexture t;
    t.tex0 = uint64_t(3) << 26 | uint64_t(3) << 30;  // 8 x 8
    f.texture.textures = {t};
    return f;
}

std::string bytesOf(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

class FontLoadTest : public LoadsTest {};

TEST_F(FontLoadTest, AFontFileOfTheDataGivesItsFacesASlot) {
    put("font/system.fnt", bytesOf(font_build({oneGlyphFace("sw_12", 12), oneGlyphFace("sw_20", 20)})));
    std::vector<uint8_t> damaged = font_build({oneGlyphFace("bad_9", 9)});
    damaged.resize(damaged.size() / 2);
    put("font/damaged.fnt", bytesOf(damaged));
    start_files();
    LogCapture log;
    int system = 99, missing = 99, broken = 99, again = 99;
    int cell12 = 0, cell20 = 0;
    bool badFound = true, goneAfterReset = false;
    // The fonts' offsets resolve within the game's memory: the game heap.
    uint32_t heapSize = 0;
    void* heap = game_heap(&heapSize);
    rvg_game_memory_set(heap, heapSize);
    run([&] {
        FontDict::reset();
        system = FontDict::loadFont("font/system.fnt");
        const uint8_t* a = FontDict::find("sw_12");
        const uint8_t* b = FontDict::find("sw_20");
        cell12 = a ? a[font_file::kFaceCellHeight] : 0;
        cell20 = b ? b[font_file::kFaceCellHeight] : 0;
        missing = FontDict::loadFont("font/missing.fnt");
        broken = FontDict::loadFont("font/damaged.fnt");
        badFound = FontDict::find("bad_9") != nullptr;
        FontDict::reset();
        goneAfterReset = FontDict::find("sw_12") == nullptr;
        again = FontDict::loadFont("font/system.fnt");  // the reset freed slot 0
        FontDict::reset();
    });
    rvg_game_memory_set(nullptr, uint64_t(1) << 32);
    EXPECT_EQ(system, 0) << log.text();
    EXPECT_EQ(cell12, 12);
    EXPECT_EQ(cell20, 20);
    EXPECT_EQ(missing, -1);
    EXPECT_TRUE(log.contains("PC: FontDict: font/missing.fnt is not in the game's data")) << log.text();
    EXPECT_EQ(broken, -1);
    EXPECT_FALSE(badFound);
    EXPECT_TRUE(goneAfterReset);
    EXPECT_EQ(again, 0);
}

}  // namespace
