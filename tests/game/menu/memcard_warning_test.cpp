// The memory-card warning before the opening: which card can take a game save (by its free
// space less 2 KB against the need, or by holding the game's save already), the state text the
// warning shows for the two cards, and the page's need text from its format.
#include <filesystem>

#include "game/menu/memcard/memcard_names.h"
#include "game/menu/screens/memcard_warning.h"
#include "game/util/game_texts.h"
#include "memcard_files_fixture.h"

namespace kzqx_menu {
namespace {

namespace fs = std::filesystem;

using MemcardWarning = MemcardFilesTest;

// Card 1 is an empty formatted card of 7999 free kilobytes; card 2 is not in.
TEST_F(MemcardWarning, ACardHasRoomByItsFreeSpaceOrItsGameSave) {
    EXPECT_EQ(memcardSaveRoomCheck(0, 7997), kCardHasRoom) << "free space less 2 exactly the need";
    EXPECT_EQ(memcardSaveRoomCheck(0, 7998), kCardFull);
    EXPECT_EQ(memcardSaveRoomCheck(4, 1), kCardMissing);
    // A card holding the game's save takes it again, however little room is left.
    fs::create_directories(card() / (memorycardSerialPrefix() + "GAMEDATA"));
    EXPECT_EQ(memcardSaveRoomCheck(0, 100000), kCardHasRoom);
}

TEST(MemcardWarningTexts, TheTextOfTheTwoCardsChecks) {
    struct Row {
        int card1, card2;
        const char* text;
    } rows[] = {{kCardMissing, kCardMissing, "text_no_card"}, {kCardFull, kCardMissing, "text_lack1"},
                {kCardMissing, kCardFull, "text_lack2"},      {kCardFull, kCardFull, "text_lack12"},
                {kCardHasRoom, kCardMissing, nullptr},       {kCardFull, kCardHasRoom, nullptr}};
    for (const Row& r : rows) {
        const char* text = memcardWarningText(r.card1, r.card2);
        if (r.text) EXPECT_STREQ(text, r.text) << r.card1 << " " << r.card2;
        else EXPECT_EQ(text, nullptr) << r.card1 << " " << r.card2;
    }
}

// A text of the data with one number takes it; any other conversion, or a second number, leaves
// the text as it is (the data does not choose what is read).
TEST(MemcardWarningTexts, TheNeedGoesIntoTheDatasTextOnlyAsOneNumber) {
    struct Row {
        const char* format;
        const char* shown;
    } rows[] = {{"A GAME SAVE NEEDS %d KB", "A GAME SAVE NEEDS 123 KB"},
                {"%5d KB", "  123 KB"},
                {"100%% SURE: %d", "100% SURE: 123"},
                {"%s KB", "%s KB"},
                {"%d and %d", "%d and %d"},
                {"%n", "%n"},
                {"NO NUMBER", "NO NUMBER"}};
    for (const Row& r : rows) {
        char out[64];
        gameutil::formatDataNumber(out, sizeof out, r.format, 123);
        EXPECT_STREQ(out, r.shown) << r.format;
    }
}

}  // namespace
}  // namespace kzqx_menu
