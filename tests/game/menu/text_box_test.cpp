// The text box and its entry page on a made-up keyboard page played by a pad script: keys type
// their label's first character (a space for an empty label, one character for a two-byte one),
// cancel deletes before the cursor, the paging keys move it, the length limit refuses, start
// jumps to the end key (button 6: a link whose item is missing makes no button), and the result buffer is written when the page is left.
#include <xmmintrin.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/memory/game_heap_block.h"
#include "demo_name_entry.h"
#include "engine/rvg/record/rvg_record.h"
#include "game/fonts/font_dict.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_state.h"
#include "game/menu/framework/page_layout.h"
#include "game/menu/framework/page_manager.h"
#include "game/menu/screens/menu_control.h"
#include "game/menu/screens/name_entry.h"
#include "game/menu/screens/text_box.h"
#include "game/save/game_status.h"
#include "kernel/game_heap.h"
#include "menu_fixture.h"
#include "menu_packets.h"
#include "page_builder/page_script.h"
#include "text_capture.h"

using namespace kzqx_menu;

namespace {

constexpr uint32_t kEntryDown = 2, kEntryStart = 0x10, kEntryDecide = 64, kEntryCancel = 0x80, kEntryBack = 0x2000, kEntryForward = 0x10000;
const char kEntryKana[] = "\xA4\xA2";  // one two-byte character

pagebuild::Item key(const std::string& name, float bottom, const std::string& text) {
    pagebuild::Item i = makeItem(name, 100, bottom, 60, 16);
    i.hasText = true;
    i.text = text;
    return i;
}

class TextEntryTest : public MenuTest {
public:
    void SetUp() override {
        MenuTest::SetUp();
        pagebuild::LinkPage page{"name_entry", 1, 0, "", "", "", {}};
        for (const char* k : {"key_a", "key_b", "key_space", "key_kana", "key_c", "key_blank", "key_d", "key_end"}) {
            pagebuild::Link l = makeLink(k, "", std::strcmp(k, "key_end") == 0 ? 2 : 5);
            if (std::strcmp(k, "key_end") != 0) l.callback = "input_text";
            page.links.push_back(l);
        }
        files()["menu/name_entry.mbl"] = pagebuild::build(std::vector<pagebuild::LinkPage>{page});
        pagebuild::Page p;
        p.name = "name_entry";
        p.root = {key("key_a", 400, "A"), key("key_b", 380, "Bee"), key("key_space", 360, ""),
                  key("key_kana", 340, kEntryKana), key("key_c", 320, "C"), key("key_d", 310, "D"), key("key_end", 300, "END")};
        pagebuild::Item box = makeItem("entry_box", 100, 100, 300, 30);
        box.className = "text_box";
        box.hasText = true;
        p.layers = {{"defaultLayer", {}, {box}}};
        pagebuild::PageBinary binary;
        binary.pages = {p};
        files()["menu/US/name_entry1.pmb"] = pagebuild::build(binary);

        pm.reset(root, nullptr);
        ASSERT_TRUE(pm.loadFile("menu/name_entry.mbl"));
        static const FactoryRow rows[] = {{"text_box", makeTextBox, {0, 0, 0, 0}}};
        pm.setHandlerTable(rows, 1, nullptr);
        static const NamedRow<PageCallback> keys[] = {{"input_text", typeKey}};
        pm.callbacks = {keys, 1, nullptr};
        control.attachPads(&script);
    }
    void TearDown() override {
        control.detachPads();
        pm.clear();
        pm.unload();
        MenuTest::TearDown();
    }
    // Runs the page over the script (ended by start and decide); the result and the sounds.
    std::string run(const char* initial, int maxLength) {
        script.press(kEntryStart);
        script.press(kEntryDecide);
        sound.effects.clear();
        char result[2 * 128 + 1];
        std::memset(result, 'x', sizeof result);
        result[sizeof result - 1] = 0;
        exited = runTextEntryPage(pm, control, nullptr, "name_entry", initial, result, maxLength, poll, this);
        return result;
    }
    static int poll(void* self) { return static_cast<TextEntryTest*>(self)->stopNow; }
    int typed(uint32_t code) const {
        int n = 0;
        for (int e : sound.effects) n += e == int(code);
        return n;
    }

    PageManager pm;
    ControlBase control;
    MenuPadScript script{12};
    int stopNow = 0;
    int exited = -1;
};

TEST_F(TextEntryTest, KeysTypeTheirFirstCharacterAndTheResultIsWrittenWhenThePageIsLeft) {
    script.press(kEntryDecide);  // A
    script.press(kEntryDown);
    script.press(kEntryDecide);  // B, the first letter of "Bee"
    script.press(kEntryDown);
    script.press(kEntryDecide);  // an empty label types a space
    script.press(kEntryDown);
    script.press(kEntryDecide);  // one two-byte character
    EXPECT_EQ(run(nullptr, 15), std::string("AB ") + kEntryKana);
    EXPECT_EQ(exited, 1);
    EXPECT_EQ(textEntrySettings().current, nullptr);
    EXPECT_EQ(textEntrySettings().result, nullptr);
}

TEST_F(TextEntryTest, CancelDeletesBeforeTheCursorAndThePagingKeysMoveIt) {
    script.press(kEntryBack);
    script.press(kEntryBack);    // the cursor from the end (4) to 2
    script.press(kEntryCancel);  // deletes "C" at 1: "A" + "B" + kana -> cursor 1
    script.press(kEntryForward); // over "B" to 2
    script.press(kEntryDecide);  // "A" typed at 2
    EXPECT_EQ(run((std::string("ACB") + kEntryKana).c_str(), 15), std::string("ABA") + kEntryKana);
}

TEST_F(TextEntryTest, CancelAtTheStartDeletesTheFirstCharacterAndOnAnEmptyTextIsSilent) {
    script.press(kEntryBack);
    script.press(kEntryBack);
    script.press(kEntryBack);    // stays at 0
    script.press(kEntryCancel);  // the cursor cannot go back: the first character goes
    EXPECT_EQ(run("XY", 15), "Y");
    script.press(kEntryCancel);
    script.press(kEntryCancel);
    EXPECT_EQ(run("", 15), "");
    EXPECT_EQ(typed(3), 0);
}

TEST_F(TextEntryTest, TheLimitRefusesSilentlyAndATwoByteCharacterCountsAsOne) {
    script.press(kEntryDecide);
    script.press(kEntryDecide);
    EXPECT_EQ(run((std::string(kEntryKana) + "Z").c_str(), 2), std::string(kEntryKana) + "Z");
    EXPECT_EQ(typed(3), 0);
    // One place left: the first A goes in, the second is refused.
    script.press(kEntryDecide);
    script.press(kEntryDecide);
    EXPECT_EQ(run("Q", 2), "QA");
    EXPECT_EQ(typed(3), 1);
}

TEST_F(TextEntryTest, WithoutALimitTheBoxTakesTextButWritesNothing) {
    script.press(kEntryDecide);
    EXPECT_EQ(run("abc", 0), "");
}

TEST_F(TextEntryTest, ThePollEndsTheEntryAsABackRequest) {
    stopNow = 1;
    script.press(kEntryDecide);
    EXPECT_EQ(run("kept", 15), "kept");
    EXPECT_EQ(exited, 0);
}

TEST_F(TextEntryTest, AMissingPageEndsAtOnceAndLeavesTheResultAlone) {
    char result[8] = "same";
    EXPECT_EQ(runTextEntryPage(pm, control, nullptr, "no_such_page", "x", result, 4, nullptr, nullptr), -1);
    EXPECT_STREQ(result, "same");
    EXPECT_EQ(textEntrySettings().result, nullptr);
}

TEST(TextCoding, TwoByteCharactersDecodeWholeAndEncodeWithinTheBuffer) {
    uint32_t codes[8] = {};
    EXPECT_EQ(decodeText("a\xA4\xA2" "b", 4, codes, 8), 3);
    EXPECT_EQ(codes[1], 0xA4A2u);
    EXPECT_EQ(decodeText("a\xA4", 2, codes, 8), 1);  // half a character is dropped
    char out[4];
    const uint32_t text[] = {'a', 0xA4A2, 'b', 0};
    encodeText(text, 3, out, 4);
    EXPECT_STREQ(out, "a\xA4\xA2");  // "b" does not fit
    encodeText(text, 3, out, 3);
    EXPECT_STREQ(out, "a");  // nor half of the two-byte character
}

}  // namespace

namespace {

// The name entry screen over the same page: it starts from the last name entered, takes at most
// 15 characters, keeps the whole characters that fit its 16 bytes and remembers the name.
TEST_F(TextEntryTest, TheNameEntryStartsFromTheLastNameAndTakesAtMost15Characters) {
    setMenuPadSource(&script);
    kzqx_game::GameStatus status;
    status.reset();
    struct Case {
        const char* remembered;
        int decides;  // presses of "A" (the first key)
        int downs;    // moves to another key first
        std::string name;
    } cases[] = {
        {"", 2, 0, "AA"},
        {"ABCDEFGHIJKLMN", 3, 0, "ABCDEFGHIJKLMNA"},  // the 15th goes in, the rest are refused
        {"ABCDEFGHIJKLMN", 1, 3, "ABCDEFGHIJKLMN"},   // a two-byte 15th does not fit 16 bytes
        {"KEPT", 0, 0, "KEPT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::strncpy(status.menuState.entryName, c.remembered, sizeof status.menuState.entryName);
        for (int i = 0; i < c.downs; ++i) script.press(kEntryDown);
        for (int i = 0; i < c.decides; ++i) script.press(kEntryDecide);
        script.press(kEntryStart);
        script.press(kEntryDecide);
        char name[16];
        std::memset(name, 'x', sizeof name);
        runNameEntry(name, &status);
        EXPECT_EQ(std::string(name), c.name);
        EXPECT_STREQ(status.menuState.entryName, c.name.c_str()) << "remembered";
    }
    setMenuPadSource(nullptr);
}

}  // namespace

// The demo's name entry page drawn as the game draws it, in the test font (every glyph half a
// cell wide): the cursor's centre goes where the text before it ends, half the face's cell below
// the text's position. On the demo page that is the middle of the typed line, and the cursor
// stands after the last letter, not over it.
namespace {

struct CursorSeen {
    float x, y, width, height;
};
std::vector<CursorSeen>& cursorsSeen() {
    static std::vector<CursorSeen> d;
    return d;
}
void seeCursor(Drawable* d) { cursorsSeen().push_back({d->x.position, d->y.position, d->width, d->height}); }

class DemoNameEntryDraw : public MenuTest, public TextRunsSeen {
public:
    void SetUp() override {
        MenuTest::SetUp();
        packet_ = menuPacketsInGameMemory();
        TestFont::loadInGameHeap();
        rvgDrawBuffer(0, 1, 640, 448);
        savedCsr_ = _mm_getcsr();
        _mm_setcsr((savedCsr_ & ~0x6000u) | 0x6000u | 0x8040u);
    }
    void TearDown() override {
        if (rvgFrameOpen()) rvgEndFrame();
        _mm_setcsr(savedCsr_);
        FontDict::reset();
        gameHeapFree(packet_);
        rvg_game_memory_set(nullptr, uint64_t(1) << 32);
        MenuTest::TearDown();
    }
    uint8_t* packet_ = nullptr;
    unsigned savedCsr_ = 0;
};

}  // namespace

TEST_F(DemoNameEntryDraw, TheCursorStandsAfterTheTypedNameInTheMiddleOfItsLine) {
    pagebuild::PageBinary bin;
    std::string error;
    ASSERT_TRUE(pagebuild::parsePageScript(kDemoNameEntryPmb, &bin, &error)) << error;
    files()["menu/US/name_entry1.pmb"] = pagebuild::build(bin);
    PageLayout layout;
    ASSERT_TRUE(layout.load("menu/US/name_entry1.pmb"));
    ASSERT_TRUE(layout.selectPage("name_entry", 0));
    const ItemRecord record = layout.findItemDeep("name");
    ASSERT_TRUE(record);
    for (const char* typed : {"K", "KZ8", "KZ8PC"}) {
        SCOPED_TRACE(typed);
        TextBox box(nullptr, &layout, record);
        for (const char* c = typed; *c; ++c) box.insertCharacter(uint32_t(*c));
        ASSERT_NE(box.cursorItem, nullptr);
        box.cursorItem->drawFunction = seeCursor;
        cursorsSeen().clear();
        rvgBeginFrame();
        clearRuns();
        box.draw();
        const std::vector<TextRun> drawn = runs();
        rvgEndFrame();
        ASSERT_EQ(drawn.size(), 1u);
        ASSERT_EQ(drawn[0].text, typed);
        ASSERT_EQ(cursorsSeen().size(), 1u);
        const CursorSeen& cursor = cursorsSeen()[0];
        // The face's cell, as the text was drawn in it.
        ASSERT_GE(FontDict::setFace(record.fontSpec()), 0);
        const float cellWidth = FontDict::cellWidth() * drawn[0].sizeX, cellHeight = FontDict::cellHeight() * drawn[0].sizeY;
        const float end = drawn[0].glyphX.back() + cellWidth / 2;
        // The run's place is its glyphs' lower left on the screen: the line's middle half a cell up.
        EXPECT_NEAR(cursor.y, drawn[0].y - cellHeight / 2, 1.0f) << "the cursor's middle against the line's";
        EXPECT_GE(cursor.x - cursor.width / 2, end - 1.0f) << "over the last letter";
        EXPECT_LE(cursor.x - cursor.width / 2, end + 2.0f) << "apart from the text";
    }
}
