// The option screen's music play-list page over a made-up page, played with a digital pad: a
// song switched off, another picked up and carried to the end (further is refused, and cancel
// does nothing while a song is carried), put down, shuffled play chosen, and cancel leaves with
// the new order, the on flags and the play mode in the game status's options; the shown-only
// list changes nothing.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "game/menu/screens/play_list.h"
#include "option_page_fixture.h"

namespace kzqx_menu {
namespace play_list_page {

constexpr uint32_t kDownBit = 2, kRightBit = 8, kDecideBit = kOptionDecideBit, kCancelBit = kOptionCancelBit;

const char* const kSongs[] = {"bgm/one.ads", "bgm/two.ads", "bgm/three.ads"};

class PlayListPageTest : public OptionPageTest {
public:
    void SetUp() override {
        OptionPageTest::SetUp();
        useSongs(status.options.playList.data, {kSongs[0], kSongs[1], kSongs[2]});
        buildPage("song_edit");
    }
    void buildPage(const char* boxClass) {
        pagebuild::Item box = makeItem("play_list", 100, 100, 400, 240);
        box.className = boxClass;
        std::vector<pagebuild::Item> hidden;
        for (const char* name : {"label_check_box", "pop_label_check_box", "mode_select_box"})
            hidden.push_back(makeItem(name, 0, 0, 300, 20));
        for (const char* name : {"check_box", "pop_check_box", "check_on", "check_off", "check_on_focus",
                                 "check_off_focus"})
            hidden.push_back(makeItem(name, 0, 0, 20, 20));
        for (const char* name : {"label_box", "pop_label_box", "button_straight", "button_straight_focus",
                                 "button_shuffle", "button_shuffle_focus", "label_focus", "label_check_focus"})
            hidden.push_back(makeItem(name, 0, 0, 120, 20));
        installOptionPage(box, hidden);
    }
    void run() {
        OptionControl control;
        // The fields step the screen's own tree, as the renderer does in the game.
        stepped() = &control.render.root;
        control.run();
        stepped() = root;
    }
    void TearDown() override {
        setMusicBgmSongs({});
        OptionPageTest::TearDown();
    }
};

TEST_F(PlayListPageTest, CarriedSongsAndTheCheckedFlagsAreStoredOnCancel) {
    pads.press(kDecideBit);   // song one's check box: off
    pads.press(kRightBit);    // its label
    pads.press(kDecideBit);   // picked up
    pads.press(kDownBit);     // one below two
    pads.press(kDownBit);     // one below three: the last place
    pads.press(kDownBit);     // refused
    pads.press(kCancelBit);   // nothing while carried
    pads.press(kDecideBit);   // put down
    pads.press(kDownBit);     // the play-mode box
    pads.press(kRightBit);    // shuffled
    pads.press(kCancelBit);   // stored, and the page is left
    run();
    EXPECT_TRUE(pads.script.empty());
    EXPECT_LT(pads.idle, 2000);
    const MusicPlayListData& d = status.options.playList.data;
    const uint64_t expected[] = {MusicPlayList::trackCode(kSongs[1]), MusicPlayList::trackCode(kSongs[2]),
                                 MusicPlayList::trackCode(kSongs[0])};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(d.songs[i].code, expected[i]) << i;
    EXPECT_EQ(d.songs[0].on, 1);
    EXPECT_EQ(d.songs[1].on, 1);
    EXPECT_EQ(d.songs[2].on, 0);
    EXPECT_EQ(d.shuffle, 1);
    // The check, a move to the label, the pick-up, two carries, the refusal at the end, the
    // put-down, two moves, and the page's back.
    EXPECT_EQ(sound.effects, (std::vector<int>{7, 3, 7, 3, 3, 4, 10, 3, 3, 9}));
    // Song one was heard as a preview when the page opened; switched off it stops, and the
    // play-mode box stops the music.
    ASSERT_FALSE(sound.plays.empty());
    EXPECT_EQ(sound.plays.front(), "20 " + std::to_string(0x1000) + " 1.000000 start");
    EXPECT_EQ(sound.volumeKind, 1);  // at the menu music's volume
    EXPECT_EQ(sound.music.back(), -1);
}

// The shown-only list takes no pad: decide and down change nothing, and cancel is the page's.
TEST_F(PlayListPageTest, TheShownOnlyListLeavesThePlayListAsItWas) {
    buildPage("song_list");
    const MusicPlayListData before = status.options.playList.data;
    pads.press(kDecideBit);
    pads.press(kRightBit);
    pads.press(kDecideBit);
    pads.press(kDownBit);
    pads.press(kCancelBit);
    run();
    EXPECT_TRUE(pads.script.empty());
    EXPECT_LT(pads.idle, 2000);
    EXPECT_EQ(std::memcmp(&before, &status.options.playList.data, sizeof before), 0);
    EXPECT_TRUE(sound.plays.empty());
}

// The song box is a window class of its own name, as the pages make their windows: made by that
// name it shows the screen's songs in its list, and takes the pad unless it is the shown-only one.
TEST_F(PlayListPageTest, TheSongBoxIsMadeByItsClassName) {
    buildPage("song_list");
    OptionControl control;
    int looked = 0;
    pads.look([&] {
        ++looked;
        for (const intptr_t displayOnly : {1, 0}) {
            SCOPED_TRACE(displayOnly ? "shown only" : "edited");
            const WindowContext c{&control, &control.pages.links(), control.pages.currentLayout(), nullptr, {},
                                  {displayOnly, 0, 0, 0}};
            RawWindow* made = RawWindowClass::create("PlayListBox", c);
            ASSERT_NE(made, nullptr);
            EXPECT_STREQ(made->className(), "PlayListBox");
            auto* box = dynamic_cast<PlayListBox*>(made);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->takesInput, displayOnly ? 0 : 1);
            EXPECT_EQ(control.pages.cancelOff, displayOnly ? 0 : 1) << "an edited list keeps cancel for itself";
            ASSERT_NE(box->list, nullptr);
            EXPECT_TRUE(box->list->isWithin("PlayListBox"));
            for (int n = 0; n < 3; ++n) EXPECT_NE(box->list->songBox(n), nullptr) << n;
            delete made;
            EXPECT_EQ(control.pages.cancelOff, 0);
        }
    });
    pads.press(kCancelBit);
    stepped() = &control.render.root;
    control.run();
    stepped() = root;
    EXPECT_EQ(looked, 1);
    EXPECT_TRUE(pads.script.empty());
    EXPECT_LT(pads.idle, 2000);
}

}  // namespace play_list_page
}  // namespace kzqx_menu
