// The font dictionary over font files laid out by the test: face specifications, names found,
// kept and removed across files, the node limit, and damaged files refused whole.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "font_builder/font_builder.h"
#include "game/fonts/font_dict.h"
#include "game/gl/font_file.h"
#include "game/gl/text_engine.h"
#include "gl_fixture.h"
#include "log_capture.h"

namespace {

// A face of one glyph ('A', 4 x 6 at (0, 0) of an 8 x 8 texture) with two styles.
FontBuildFace face(const std::string& name, uint8_t cell = 12) {
    FontBuildFace f;
    f.name = name;
    // One code from first to last, so the face needs exactly the one glyph given below.
    f.first = f.last = 'A';
    f.cellWidth = f.cellHeight = cell;
    f.profileLength = 2;
    FontBuildGlyph g;
    g.width = 4;
    g.height = 6;
    g.advance = 5;
    // Both profiles hold profileLength entries, here 2; change the three together.
    g.leftProfile = {1, 2};
    g.rightProfile = {0, 3};
    f.glyphs = {g};
    f.texture.sizeBlocks = 1;
    Tex1BuildTexture t;
    // Width and height are stored as powers of two, 2^3 = 8 each. The low 14 bits, the base block,
    // stay zero so that a test can OR in its own value and recognise the texture in a recorded
    // packet.
    t.tex0 = uint64_t(3) << 26 | uint64_t(3) << 30;  // 8 x 8
    // One texture per style. Tests that need a face with fewer textures than styles shrink this
    // list.
    f.texture.textures = {t, t};
    return f;
}

// The dictionary is static state shared by the whole process, so the fixture resets it on both
// sides of a test. Font files are copied into memory_, which stands for the game's memory:
// references inside a relocated file, and those recorded for drawing, resolve against it. Files
// are placed one after another and their space is not reused within a test.
class FontDictTest : public GlTest {
public:
    void SetUp() override {
        GlTest::SetUp();
        std::memset(memory_.data(), 0, memory_.size());
        rvg_game_memory_set(memory_.data(), memory_.size());
        // The reset follows the memory setup, so the dictionary starts empty against the memory
        // this test will use.
        FontDict::reset();
    }
    void TearDown() override {
        // Fonts still loaded have their blocks in memory_, so they are dropped while that memory
        // is still set and alive. The mapping is then taken off memory_, which goes away with the
        // fixture.
        FontDict::reset();
        rvg_game_memory_set(nullptr, uint64_t(1) << 32);
        GlTest::TearDown();
    }
    // The file placed in the game's memory and loaded; its slot.
    int load(const std::vector<uint8_t>& file) {
        uint8_t* at = place(file);
        // No release function is passed, because the block belongs to memory_ and not to a heap.
        return FontDict::loadFontBlock("font/t.fnt", at, uint32_t(file.size()), nullptr);
    }
    uint8_t* place(const std::vector<uint8_t>& file) {
        // Rounds the start up to a multiple of 64. A 100-byte file placed at 64 ends at 164, and
        // the next one starts at (164 + 63) & ~63 = 192.
        next_ = (next_ + 63) & ~size_t(63);
        // Returns null when the file does not fit. Only the end of memory_ is checked: tests that
        // put a packet buffer in its last 64 KiB must keep their files below that.
        if (next_ + file.size() > memory_.size()) return nullptr;
        uint8_t* at = memory_.data() + next_;
        std::memcpy(at, file.data(), file.size());
        next_ += file.size();
        return at;
    }
    // A missing face gives an empty string, so a comparison fails with a readable message instead
    // of reading through null.
    static std::string name(const uint8_t* f) { return f ? font_file::faceName(f) : ""; }
    // Face "two" loaded, its styles 0 and 1 on textures of base blocks 0x11 and 0x22, and a
    // frame open to draw into.
    void beginWithTwoStyles() {
        // The two textures differ only in their base block, which is what runBases() reads back to
        // tell which style a run was drawn with.
        FontBuildFace two = face("two");
        two.texture.textures[0].tex0 |= 0x11;
        two.texture.textures[1].tex0 |= 0x22;
        ASSERT_EQ(load(font_build({two})), 0);
        // The packet buffer takes the last 64 KiB of memory_, because runBases() turns recorded
        // references into pointers with rvg_game_ptr, which looks in the game's memory.
        gfx_set_buffer(memory_.data() + memory_.size() - 65536, 65536);
        begin();
        rvgDrawBuffer(0, 1, 640, 448);
    }
    // Each recorded run's TEX0 base block (from the fourth register of its opening).
    static std::vector<uint32_t> runBases() {
        std::vector<uint32_t> bases;
        for (const RvgCommand& c : ofKind(*rvg_current_list(), RVG_GIF)) {
            uint32_t ref;
            std::memcpy(&ref, c.payload, 4);
            // The opening spans six 16-byte units. Unit 0 comes before the registers, so the
            // fourth register is at byte 4 * 16 = 64, and the mask keeps the 14 bits of its base
            // block.
            const uint8_t* q = rvg_game_ptr(ref, 6 * 16);
            // A reference that does not resolve gives ~0u, which no 14-bit base block can equal,
            // so the run still counts and the comparison fails.
            bases.push_back(q ? tex1_get32(q, 4 * 16) & 0x3FFF : ~0u);
        }
        return bases;
    }

    // 4 MiB, enough for the test with 1025 faces as well as the packet buffer at the end.
    std::vector<uint8_t> memory_ = std::vector<uint8_t>(1 << 22);
    // Starts past offset 0, because a reference of 0 means null.
    size_t next_ = 64;
};

TEST_F(FontDictTest, FaceSpecificationsChooseAStyleAndSizeFactors) {
    ASSERT_EQ(load(font_build({face("sw_12"), face("sw_16")})), 0);
    ASSERT_EQ(FontDict::setDefaultFace("sw_16"), 0);
    // The numbers after '*' are percentages, one for both directions or width then height, and
    // repeated factors multiply: 50 and 50 give 0.5 * 0.5 = 0.25. An unknown name returns -1 but
    // still selects the default face with the style asked for.
    struct Case {
        const char* spec;
        int result;
        const char* face;
        int style;
        float width, height;
    } cases[] = {
        {"sw_12#2*150", 0, "sw_12", 2, 1.5f, 1.5f},
        {"sw_12*80,120#1", 0, "sw_12", 1, 0.8f, 1.2f},
        {"sw_12#", 0, "sw_12", 0, 1.0f, 1.0f},   // no style digit at the end
        {"sw_12#3#", 0, "sw_12", 3, 1.0f, 1.0f},  // the last '#' reads nothing
        {"sw_12*50*50", 0, "sw_12", 0, 0.25f, 0.25f},
        {"sw_12#!", 0, "sw_12", 0, 1.0f, 1.0f},  // a character below '0' is style 0
        {"sw_12,", 0, "sw_12", 0, 1.0f, 1.0f},
        {"sw_99#1", -1, "sw_16", 1, 1.0f, 1.0f},  // unknown: the default face
        {nullptr, 0, "sw_16", 0, 1.0f, 1.0f},
    };
    // Different values for width and height, so that swapped factors would show: "80,120" must
    // give 2 * 0.8 = 1.6 and 3 * 1.2 = 3.6.
    FontDict::setCharSize(2.0f, 3.0f);
    // The cases run in order on the same state. "sw_12#" follows a case with style 1 and factors
    // 0.8 and 1.2, so it also shows that a new specification starts again from style 0 and factor
    // 1.
    for (const Case& c : cases) {
        EXPECT_EQ(FontDict::setFace(c.spec), c.result) << (c.spec ? c.spec : "null");
        EXPECT_EQ(name(FontDict::currentFace()), c.face) << (c.spec ? c.spec : "null");
        EXPECT_EQ(FontDict::style(), c.style) << (c.spec ? c.spec : "null");
        EXPECT_FLOAT_EQ(FontDict::faceWidthFactor(), c.width) << (c.spec ? c.spec : "null");
        EXPECT_FLOAT_EQ(FontDict::faceHeightFactor(), c.height) << (c.spec ? c.spec : "null");
        // The character size is applied again with the face's factors.
        EXPECT_FLOAT_EQ(rvgTextGetParam(kTextScaleX), 2.0f * c.width);
        EXPECT_FLOAT_EQ(rvgTextGetParam(kTextScaleY), 3.0f * c.height);
    }
}

TEST_F(FontDictTest, AFaceNamedInTwoFilesIsTheFirstsAndGoesWithIt) {
    // Each copy of "sw_12" has its own cell height (12, 20, then 16), which is how the checks tell
    // whose record find() returned.
    const int first = load(font_build({face("sw_12", 12)}));
    const int second = load(font_build({face("sw_12", 20), face("sq_9", 9)}));
    ASSERT_EQ(first, 0);
    ASSERT_EQ(second, 1);
    EXPECT_EQ(FontDict::find("sw_12")[font_file::kFaceCellHeight], 12);
    EXPECT_NE(FontDict::find("sq_9"), nullptr);
    // Unloading takes out only the names this file added; "sq_9" from the second slot must
    // survive.
    FontDict::unloadFont(first);
    EXPECT_EQ(FontDict::find("sw_12"), nullptr);  // the second file's face was never added
    EXPECT_NE(FontDict::find("sq_9"), nullptr);
    // The freed slot is the next one taken.
    EXPECT_EQ(load(font_build({face("sw_12", 16)})), 0);
    EXPECT_EQ(FontDict::find("sw_12")[font_file::kFaceCellHeight], 16);
    FontDict::unloadFont(64);  // no such slot: nothing
    FontDict::unloadFont(second);
    EXPECT_EQ(FontDict::find("sq_9"), nullptr);
}

// A reset gives every loaded font's block back, the first slot's too.
TEST_F(FontDictTest, AResetGivesEveryFontBack) {
    // Static so that the lambda can use it without a capture; only a captureless lambda converts
    // to a plain function pointer.
    static std::vector<void*> released;
    // The list outlives one run of the test, so a repeated run must empty it first.
    released.clear();
    auto release = [](void* block) { released.push_back(block); };
    const std::vector<uint8_t> a = font_build({face("ra")}), b = font_build({face("rb")});
    uint8_t* atA = place(a);
    uint8_t* atB = place(b);
    ASSERT_EQ(FontDict::loadFontBlock("font/a.fnt", atA, uint32_t(a.size()), release), 0);
    ASSERT_EQ(FontDict::loadFontBlock("font/b.fnt", atB, uint32_t(b.size()), release), 1);
    FontDict::reset();
    // Comparing the whole list checks that both blocks came back once each and in slot order.
    EXPECT_EQ(released, (std::vector<void*>{atA, atB}));
    EXPECT_EQ(FontDict::find("ra"), nullptr);
    EXPECT_EQ(FontDict::find("rb"), nullptr);
}

TEST_F(FontDictTest, TheThousandAndTwentyFifthNameIsNotAdded) {
    std::vector<FontBuildFace> faces;
    // Names f0 to f1024, so f1023 takes the last of the 1024 nodes and f1024 finds none. The load
    // still returns slot 0: a full dictionary drops the name and logs it, but does not refuse the
    // file.
    for (int i = 0; i < 1025; ++i) faces.push_back(face("f" + std::to_string(i)));
    LogCapture log;
    ASSERT_EQ(load(font_build(faces)), 0);
    EXPECT_NE(FontDict::find("f1023"), nullptr);
    EXPECT_EQ(FontDict::find("f1024"), nullptr);
    EXPECT_TRUE(log.contains("PC: FontDict::insert: all 1024 nodes used, face f1024 not added")) << log.text();
    EXPECT_EQ(FontDict::insert("more", FontDict::find("f8")), 0);  // refused while full
    EXPECT_EQ(FontDict::find("more"), nullptr);
    // Removing a name gives its node back for another.
    EXPECT_EQ(FontDict::remove("f7"), 1);
    EXPECT_EQ(FontDict::remove("f7"), 0);
    EXPECT_EQ(FontDict::insert("late", FontDict::find("f8")), 1);
    // Removing "f7" and adding "late" left the dictionary full again, and replacing still works
    // because it takes no new node. The result 0 is the same as for a refusal, so the find() below
    // is what tells them apart.
    EXPECT_EQ(FontDict::insert("late", FontDict::find("f9")), 0);  // replaced
    EXPECT_EQ(FontDict::find("late"), FontDict::find("f9"));
}

TEST_F(FontDictTest, AFaceWithOneTextureDrawsEveryStyleWithIt) {
    FontBuildFace one = face("one");
    one.texture.textures.resize(1);
    one.texture.textures[0].tex0 |= 0x77;  // its own base block
    ASSERT_EQ(load(font_build({one})), 0);
    ASSERT_EQ(FontDict::setFace("one#2"), 0);
    // The style number is kept as asked, even though the face has only one texture; the fallback
    // shows only in the texture drawn with.
    EXPECT_EQ(FontDict::style(), 2);
    gfx_set_buffer(memory_.data() + memory_.size() - 65536, 65536);  // in the game's memory
    begin();
    rvgDrawBuffer(0, 1, 640, 448);
    // No text is needed: opening and closing a run already records its registers.
    FontDict::begin();
    FontDict::end();
    // The run's TEX0 (the fourth register of its opening) is the one texture's.
    const std::vector<RvgCommand> gif = ofKind(*rvg_current_list(), RVG_GIF);
    ASSERT_EQ(gif.size(), 1u);
    uint32_t ref;
    std::memcpy(&ref, gif[0].payload, 4);
    const uint8_t* q = rvg_game_ptr(ref, 6 * 16);
    ASSERT_NE(q, nullptr);
    // The upper half of the unit holds the register's address, at byte 4 * 16 + 8 = 72. Checking
    // for 0x06, TEX0_1, first proves that the base block below is read from the right register.
    EXPECT_EQ(tex1_get32(q, 4 * 16 + 8), 0x06u);
    EXPECT_EQ(tex1_get32(q, 4 * 16) & 0x3FFF, 0x77u);
}

// A style the face has a texture for draws with that texture; a style past the face's textures
// draws with the first.
TEST_F(FontDictTest, AStylePastTheFacesTexturesDrawsWithTheFirst) {
    beginWithTwoStyles();
    const struct {
        const char* spec;
        // Styles 2 and 9 must both give 0x11; falling back to the last texture would give 0x22.
        uint32_t base;
    } cases[] = {{"two#0", 0x11}, {"two#1", 0x22}, {"two#2", 0x11}, {"two#9", 0x11}};
    for (const auto& k : cases) {
        ASSERT_EQ(FontDict::setFace(k.spec), 0) << k.spec;
        FontDict::begin();
        FontDict::end();
    }
    EXPECT_EQ(runBases(), (std::vector<uint32_t>{0x11, 0x22, 0x11, 0x11}));
}

// A change of face inside an open run ends the run and opens another with the new face's
// texture; the same face again, or a change with no run open, opens none.
TEST_F(FontDictTest, ChangingTheFaceInsideARunStartsANewRunWithIt) {
    beginWithTwoStyles();
    ASSERT_EQ(FontDict::setFace("two#0"), 0);
    FontDict::begin();
    EXPECT_EQ(FontDict::changeFace("two#1"), 0);
    EXPECT_EQ(FontDict::style(), 1);
    EXPECT_EQ(FontDict::changeFace("two#1"), 0);
    FontDict::end();
    // With the run closed, the change sets only the current style, so the list below still has two
    // entries.
    EXPECT_EQ(FontDict::changeFace("two#0"), 0);
    EXPECT_EQ(FontDict::style(), 0);
    EXPECT_EQ(runBases(), (std::vector<uint32_t>{0x11, 0x22}));
}

TEST_F(FontDictTest, ANullFaceEntryEndsTheLoadAfterTheFacesBeforeIt) {
    FontBuildLayout layout;
    std::vector<uint8_t> file = font_build({face("a"), face("b"), face("c")}, &layout);
    // Table entries are 4 bytes, so this clears the second of three. Unlike the damaged files
    // below, this load keeps "a", which was added before the null entry was reached, although it
    // returns -1.
    tex1_put32(file.data(), layout.faceTable + 4, 0);
    EXPECT_EQ(load(file), -1);
    EXPECT_NE(FontDict::find("a"), nullptr);
    EXPECT_EQ(FontDict::find("b"), nullptr);
    EXPECT_EQ(FontDict::find("c"), nullptr);
}

TEST_F(FontDictTest, DamagedFilesAreRefusedWhole) {
    struct Damage {
        const char* what;
        std::function<void(std::vector<uint8_t>&, const FontBuildLayout&)> change;
    };
    // Each entry spoils one thing in a file that is otherwise good, at offsets taken from the
    // layout. For the name without an end, the name starts at the file's last byte, which becomes
    // 'x', so no zero follows inside the file. For the shared field, the second face starts 2
    // bytes into the first.
    const std::vector<Damage> damages = {
        {"shorter than its header", [](std::vector<uint8_t>& f, const FontBuildLayout&) { f.resize(20); }},
        {"face table outside", [](std::vector<uint8_t>& f, const FontBuildLayout&) { tex1_put32(f.data(), 20, 0xFFFFFF00u); }},
        {"face count past the table",
         [](std::vector<uint8_t>& f, const FontBuildLayout&) { tex1_put16(f.data(), 16, 0x4000); }},
        {"name without an end",
         [](std::vector<uint8_t>& f, const FontBuildLayout& l) { tex1_put32(f.data(), l.faces[0], uint32_t(f.size() - 1)); f.back() = 'x'; }},
        {"codes backwards", [](std::vector<uint8_t>& f, const FontBuildLayout& l) { tex1_put16(f.data(), l.faces[0] + 8, 'B'); tex1_put16(f.data(), l.faces[0] + 10, 'A'); }},
        {"glyph table past the end",
         [](std::vector<uint8_t>& f, const FontBuildLayout& l) { tex1_put16(f.data(), l.faces[0] + 10, 0xFFFF); }},
        {"glyph rectangle outside the texture",
         [](std::vector<uint8_t>& f, const FontBuildLayout& l) { f[l.glyphTables[0] + 5] = 5; }},
        {"glyph taller than the texture",
         [](std::vector<uint8_t>& f, const FontBuildLayout& l) { tex1_put16(f.data(), l.glyphTables[0] + 6, 3); }},
        {"profile outside", [](std::vector<uint8_t>& f, const FontBuildLayout& l) { tex1_put32(f.data(), l.glyphTables[0] + 8, uint32_t(f.size())); }},
        {"texture set damaged", [](std::vector<uint8_t>& f, const FontBuildLayout& l) { std::memcpy(f.data() + l.sets[0], "Tex2", 4); }},
        {"set outside", [](std::vector<uint8_t>& f, const FontBuildLayout& l) { tex1_put32(f.data(), l.setTable, uint32_t(f.size() - 8)); }},
        {"face inside a texture set",
         [](std::vector<uint8_t>& f, const FontBuildLayout& l) { tex1_put32(f.data(), l.faceTable, l.sets[0] + 8); }},
        {"two faces sharing a name field",
         [](std::vector<uint8_t>& f, const FontBuildLayout& l) { tex1_put32(f.data(), l.faceTable + 4, l.faces[0] + 2); }},
    };
    for (const Damage& d : damages) {
        FontBuildLayout layout;
        std::vector<uint8_t> file = font_build({face("sw_12"), face("sw_16")}, &layout);
        d.change(file, layout);
        // Relocation rewrites the file in place, so the copy is taken after the damage and before
        // the load. Equal bytes afterwards show that the checks finished before anything was
        // written.
        const std::vector<uint8_t> before = file;
        uint8_t* at = place(file);
        ASSERT_NE(at, nullptr);
        // A new capture for each case, so a message from an earlier refusal cannot satisfy this
        // one.
        LogCapture log;
        EXPECT_EQ(FontDict::loadFontBlock("font/t.fnt", at, uint32_t(file.size()), nullptr), -1) << d.what;
        EXPECT_TRUE(log.contains("PC: FontDict::loadFont: font/t.fnt refused (")) << d.what << log.text();
        EXPECT_EQ(std::memcmp(at, before.data(), before.size()), 0) << d.what << ": changed before it was refused";
        EXPECT_EQ(FontDict::find("sw_12"), nullptr) << d.what;
    }
}

KanjiBuild kanji() {
    KanjiBuild k;
    k.first = 0x2330;
    k.last = 0x2339;
    k.width = k.height = 16;
    // 16 x 16 pixels at 4 bits each take 16 * 16 / 2 = 128 bytes.
    k.glyphBytes = 128;
    // Two glyphs of pixels, so 1 is the highest valid glyph number; the ten index entries, one per
    // code from 0x2330 to 0x2339, all use it.
    k.pixels.assign(2 * 128, 0x11);
    k.index.assign(10, 1);
    k.colours.assign(32, 0x80808080u);
    return k;
}

TEST_F(FontDictTest, DoubleByteFilesAreCheckedBeforeUse) {
    struct Damage {
        const char* what;
        std::function<void(std::vector<uint8_t>&, const KanjiBuildLayout&)> change;
    };
    // The values sit just past a limit where they can: glyph 2 when only 0 and 1 exist, and 127
    // bytes for glyphs that need 128. 0xFFFF is -1 as a signed 16-bit number, and a last code of
    // 0x7E7E asks for far more index entries than the ten in the file.
    const std::vector<Damage> damages = {
        {"no table", [](std::vector<uint8_t>& f, const KanjiBuildLayout&) { tex1_put16(f.data(), 16, 0); }},
        {"glyph beyond the pixels", [](std::vector<uint8_t>& f, const KanjiBuildLayout& l) { tex1_put16(f.data(), l.index, 2); }},
        {"negative glyph", [](std::vector<uint8_t>& f, const KanjiBuildLayout& l) { tex1_put16(f.data(), l.index, 0xFFFF); }},
        {"glyphs too wide", [](std::vector<uint8_t>& f, const KanjiBuildLayout& l) { tex1_put16(f.data(), l.table + 12, 129); }},
        {"bytes short of the pixels", [](std::vector<uint8_t>& f, const KanjiBuildLayout& l) { tex1_put32(f.data(), l.table + 8, 127); }},
        {"index past the end", [](std::vector<uint8_t>& f, const KanjiBuildLayout& l) { tex1_put16(f.data(), l.table + 2, 0x7E7E); }},
        {"colours outside", [](std::vector<uint8_t>& f, const KanjiBuildLayout&) { tex1_put32(f.data(), 24, uint32_t(f.size() - 8)); }},
    };
    KanjiBuildLayout layout;
    std::vector<uint8_t> good = kanji_font_build(kanji(), &layout);
    uint8_t* at = place(good);
    // The undamaged file must load first; otherwise the refusals below could come from the
    // builder's output and not from the damage.
    EXPECT_EQ(FontDict::loadKanjiFontBlock("font/t.kf", at, uint32_t(good.size()), nullptr), 0);
    for (const Damage& d : damages) {
        std::vector<uint8_t> file = kanji_font_build(kanji(), &layout);
        d.change(file, layout);
        uint8_t* bad = place(file);
        LogCapture log;
        EXPECT_EQ(FontDict::loadKanjiFontBlock("font/t.kf", bad, uint32_t(file.size()), nullptr), -1) << d.what;
        EXPECT_TRUE(log.contains("PC: FontDict::loadKanjiFont: font/t.kf refused (")) << d.what;
    }
}

}  // namespace
