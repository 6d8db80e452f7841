// The licence-won and trophy-won screens on the demo data's pages, run on a game thread as the
// runners run them, their prize models read from a data folder. The licence-won screen: each field steps the running screen and notes
// the messages its page holds, and the pad presses decide all along. The first message stands
// alone for 240 fields, fades out over a second and goes; 120 fields after its close the second
// comes, and 60 fields later the page takes the pad: its button ends the screen. The licence's
// screen flag and the gameplay options' pause of the money decay (ten days on) are booked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "demo_prizes.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "game/database/message_tables.h"
#include "game/flow/game_object.h"
#include "game/menu/framework/item.h"
#include "game/menu/framework/menu_files.h"
#include "game/menu/framework/menu_sound.h"
#include "game/menu/framework/menu_view.h"
#include "game/menu/prizes/prize_screens.h"
#include "game/menu/prizes/trophy_screens.h"
#include "game/menu/screens/menu_control.h"
#include "game/menu/screens/menu_screen.h"
#include "game/race/kinds/licence_test.h"
#include "game/save/game_status.h"
#include "kernel/game_heap.h"
#include "loads_fixture.h"
#include "page_builder/page_script.h"
#include "prize_file_fixture.h"
#include "save_fixture.h"
#include "scripted_menu_pad.h"

namespace {

std::map<std::string, std::vector<uint8_t>>& pageFiles() {
    static std::map<std::string, std::vector<uint8_t>> files;
    return files;
}

uint8_t* readPage(const char* path, uint32_t* size) {
    auto it = pageFiles().find(path);
    if (it == pageFiles().end()) return nullptr;
    auto* block = static_cast<uint8_t*>(gameHeapAlloc(it->second.size() + 1));
    std::memcpy(block, it->second.data(), it->second.size());
    *size = uint32_t(it->second.size());
    return block;
}

class MusicHeard : public kzqx_menu::SoundPort {
public:
    void playEffect(int) override {}
    bool menuMusicOn() override { return true; }
    void setMusicVolumeKind(int) override {}
    void playMusic(int, int song, float, bool) override { songs.push_back(song); }
    void stopMusic() override {}
    std::vector<int> songs;
};

// The texts of the page's items named "message" (the page writes underscores as blanks).
std::set<std::string> messagesOf(kzqx_menu::Object* root) {
    std::set<std::string> out;
    std::vector<kzqx_menu::Object*> open{root};
    while (!open.empty()) {
        kzqx_menu::Object* o = open.back();
        open.pop_back();
        for (kzqx_menu::Object* c = o->firstChild; c; c = c->nextSibling) open.push_back(c);
        auto* item = dynamic_cast<kzqx_menu::Item*>(o);
        if (item && item->record && std::string(item->record.name()) == "message") out.insert(item->shownText());
    }
    return out;
}

std::vector<std::set<std::string>>& frames() {
    static std::vector<std::set<std::string>> f;
    return f;
}

void stepAndNote(int n) {
    for (int i = 0; i < n; ++i) {
        auto* renderer = dynamic_cast<kzqx_menu::RenderBase*>(requestedActiveObject());
        if (renderer) renderer->tick();
        frames().push_back(renderer ? messagesOf(&renderer->root) : std::set<std::string>{});
    }
}

class PrizeWonScreenTest : public LoadsTest {
public:
    void SetUp() override {
        LoadsTest::SetUp();
        const std::vector<uint8_t> model = prizefixture::prizeFile(0, {}, 0x40);
        for (const char* name : {"lic_b", "lic_a", "lic_ib", "lic_ia", "lic_s", "lic_d", "champ_00", "champ_01", "champ_02",
                                 "champ_03", "champ_04", "champ_05", "champ_06", "champ_07", "champ_08", "champ_09"})
            put(std::string("menu/") + name + ".prm", std::string(model.begin(), model.end()));
        start_files();
        gameHeapInit();
        std::vector<pagebuild::LinkPage> links;
        pagebuild::PageBinary page;
        std::string error;
        ASSERT_TRUE(pagebuild::parseLinkScript(kDemoLicenceWonMbl, &links, &error)) << error;
        ASSERT_TRUE(pagebuild::parsePageScript(kDemoLicenceWonPmb, &page, &error)) << error;
        pageFiles()["menu/lc_get.mbl"] = pagebuild::build(links);
        pageFiles()["menu/US/lc_get1.pmb"] = pagebuild::build(page);
        links.clear();
        page = pagebuild::PageBinary{};
        ASSERT_TRUE(pagebuild::parseLinkScript(kDemoTrophyWonMbl, &links, &error)) << error;
        ASSERT_TRUE(pagebuild::parsePageScript(kDemoTrophyWonPmb, &page, &error)) << error;
        pageFiles()["menu/trophy_get.mbl"] = pagebuild::build(links);
        pageFiles()["menu/US/trophy_get1.pmb"] = pagebuild::build(page);
        kzqx_menu::setMenuFileReader(readPage);
        kzqx_menu::setMenuRegion("US");
        kzqx_menu::setSoundPort(&music);
        kzqx_menu::setFieldWaiter(stepAndNote);
    }
    void TearDown() override {
        kzqx_menu::setFieldWaiter(nullptr);
        kzqx_menu::setSoundPort(nullptr);
        kzqx_menu::setMenuFileReader(nullptr);
        kzqx_menu::setMenuPadSource(nullptr);
        pageFiles().clear();
        LoadsTest::TearDown();
    }
    MusicHeard music;
};

TEST_F(PrizeWonScreenTest, TheMessagesComeInTurnThenThePageTakesThePad) {
    const struct {
        int licence;
        const char* first;  // the licence's first message
        uint32_t flags;
        bool games = false;  // run on the game's own status, as the career's runner does
    } cases[] = {{0, "YOU HAVE EARNED THE B LICENSE", 1u << 0},
                 {3, "YOU HAVE EARNED THE IA LICENSE", 1u << 3},
                 {5, "YOU HAVE EARNED THE SUPER LICENSE", 1u << 5},
                 {6, "YOU HAVE EARNED THE B LICENSE", 0},  // no such licence: B's page, no flag
                 {3, "YOU HAVE EARNED THE IA LICENSE", 1u << 3, true}};
    const std::string second = "NEW RACES ARE OPEN TO YOU";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.licence);
        kzqx_game::GameStatus status;
        status.fixed.day = 40;
        status.fixed.licenceScreenFlags = 0;
        ScriptedMenuPad pad;
        pad.play(std::vector<uint32_t>(1500, ScriptedMenuPad::kDecide));
        kzqx_menu::setMenuPadSource(&pad);
        music.songs.clear();
        frames().clear();
        int result = -1;
        const int licence = c.licence;
        kzqx_game::GameStatus* const games = ::gameStatus;
        if (c.games) ::gameStatus = &status;
        run([&] { result = c.games ? kzqx_menu::runLicenseGetControl(licence) : kzqx_menu::runLicenseGetControl(status, licence); });
        ::gameStatus = games;
        EXPECT_EQ(result, 1);
        kzqx_menu::setMenuPadSource(nullptr);

        const auto& f = frames();
        ASSERT_GT(f.size(), 420u);
        const std::set<std::string> firstAlone{c.first}, secondAlone{second};
        // The fields counted from the first message (the screen's first frames come before it).
        int built = -1, lastFirst = -1, firstSecond = -1;
        for (int k = 0; k < int(f.size()); ++k) {
            if (built < 0 && !f[size_t(k)].empty()) built = k;
            if (f[size_t(k)].count(c.first)) lastFirst = k;
            if (firstSecond < 0 && f[size_t(k)].count(second)) firstSecond = k;
        }
        ASSERT_GE(built, 0);
        EXPECT_LT(built, 60) << "the first message with the page";
        for (int k = built; k < built + 240; ++k) ASSERT_EQ(f[size_t(k)], firstAlone) << "field " << k;
        // Its fade-out over a second, then it goes; the second message 120 fields after the close.
        EXPECT_GE(lastFirst - built, 240 + 58);
        EXPECT_LE(lastFirst - built, 240 + 62);
        EXPECT_EQ(firstSecond - built, 360);
        // The pad is taken 60 fields after the second message: its next decide ends the page.
        int end = int(f.size());
        while (end > 0 && f[size_t(end) - 1] != secondAlone) --end;
        EXPECT_GE(end - built, 420);
        EXPECT_LE(end - built, 440);
        for (int k = firstSecond; k < end; ++k) ASSERT_EQ(f[size_t(k)], secondAlone) << "field " << k;

        EXPECT_EQ(status.fixed.licenceScreenFlags, c.flags);
        EXPECT_EQ(status.licencePauseDay(), 50);
        EXPECT_NE(std::find(music.songs.begin(), music.songs.end(), 33), music.songs.end()) << "the licence's music";
    }
    // Without a game status there is no screen.
    kzqx_game::GameStatus* const games = ::gameStatus;
    ::gameStatus = nullptr;
    frames().clear();
    EXPECT_EQ(kzqx_menu::runLicenseGetControl(0), 0);
    EXPECT_TRUE(frames().empty());
    ::gameStatus = games;
}

// The trophy-won screen on the demo data's page: the first message for 180 fields, closed, the
// second 90 fields after; the bonus counts up from its item's start 360 frames after the item is
// made (decide hastens it, then ends it at once); once it is done, 15 fields later the last
// message, and the pad is taken only then. The bonus goes into the credits and the prize money,
// the trophy count grows by one and the trophy given is marked.
TEST_F(PrizeWonScreenTest, TheTrophyWonScreensBonusIsCountedBeforeThePageTakesThePad) {
    kzqx_game::GameStatus status;
    status.fixed.credits = 1000;
    status.fixed.totalPrizeMoney = 5000;
    status.fixed.trophyCount = 2;
    status.fixed.licenceScreenFlags = 0;
    ScriptedMenuPad pad;
    pad.play(std::vector<uint32_t>(1500, ScriptedMenuPad::kDecide));
    kzqx_menu::setMenuPadSource(&pad);
    frames().clear();
    // Through the game's own entry, which takes the game's status.
    kzqx_game::GameStatus* const savedStatus = ::gameStatus;
    ::gameStatus = nullptr;
    int result = -1;
    run([&] { result = kzqx_menu::runTrophyGetControl(25000, 7); });
    EXPECT_EQ(result, 0) << "no game status: no screen";
    EXPECT_TRUE(frames().empty());
    ::gameStatus = &status;
    run([&] { result = kzqx_menu::runTrophyGetControl(25000, 7); });
    ::gameStatus = savedStatus;
    EXPECT_EQ(result, 1);
    kzqx_menu::setMenuPadSource(nullptr);

    const std::string won = "YOU HAVE WON THE CHAMPIONSHIP", yours = "A TROPHY AND THE BONUS ARE YOURS",
                      last = "CONGRATULATIONS";
    const auto& f = frames();
    int built = -1, lastWon = -1, firstYours = -1, firstLast = -1;
    for (int k = 0; k < int(f.size()); ++k) {
        const std::set<std::string>& m = f[size_t(k)];
        if (built < 0 && m.count(won)) built = k;
        if (m.count(won)) lastWon = k;
        if (firstYours < 0 && m.count(yours)) firstYours = k;
        if (firstLast < 0 && m.count(last)) firstLast = k;
    }
    ASSERT_GE(built, 0);
    EXPECT_GE(lastWon - built, 180 + 58);
    EXPECT_LE(lastWon - built, 180 + 62);
    EXPECT_EQ(firstYours - built, 270);
    // The count starts 360 frames after its item is made, which is ten fields before the first
    // message (the page's build ends with ten fields); two decides end it within a few frames.
    ASSERT_GT(firstLast, 0);
    EXPECT_GE(firstLast - built, 350 + 15);
    EXPECT_LE(firstLast - built, 350 + 15 + 8);
    int end = int(f.size());
    while (end > 0 && !f[size_t(end) - 1].count(last)) --end;
    EXPECT_GT(end, firstLast) << "the page ends after the last message, by its button";
    EXPECT_LE(end - firstLast, 8);

    EXPECT_EQ(status.fixed.credits, 26000);
    EXPECT_EQ(status.fixed.totalPrizeMoney, 30000);
    EXPECT_EQ(status.fixed.trophyCount, 3);
    EXPECT_EQ(status.fixed.licenceScreenFlags, 1u << (6 + 7));
    EXPECT_NE(std::find(music.songs.begin(), music.songs.end(), 24), music.songs.end()) << "the trophy's music";
}

// The texts of the page's items of these names, frame by frame.
std::vector<std::map<std::string, std::string>>& namedFrames() {
    static std::vector<std::map<std::string, std::string>> f;
    return f;
}
void stepAndNoteNamed(int n) {
    for (int i = 0; i < n; ++i) {
        auto* renderer = dynamic_cast<kzqx_menu::RenderBase*>(requestedActiveObject());
        if (renderer) renderer->tick();
        // The counter items write their texts as they are drawn.
        if (renderer) renderer->root.drawChildren();
        std::map<std::string, std::string> shown;
        std::vector<kzqx_menu::Object*> open;
        if (renderer) open.push_back(&renderer->root);
        while (!open.empty()) {
            kzqx_menu::Object* o = open.back();
            open.pop_back();
            for (kzqx_menu::Object* c = o->firstChild; c; c = c->nextSibling) open.push_back(c);
            auto* item = dynamic_cast<kzqx_menu::Item*>(o);
            if (!item || !item->record || !item->shownText()) continue;
            const std::string name = item->record.name();
            if (name == "count" || name == "shadow" || name == "remain" || name == "rank") shown[name] = item->shownText();
            if (name == "remain") shown["remain alpha"] = std::to_string(int(item->alpha * 100.0f + 0.5f));
        }
        namedFrames().push_back(shown);
    }
}

// A career race won: the trophy screen counts the prize money up from the credits held (decide
// hastens it, then ends the count at once), shows the place and what is still to count, and the
// prize is booked: credits, prize money, a trophy and the screen's flag of the kind and place.
TEST_F(PrizeWonScreenTest, TheCareerTrophyScreenCountsThePrizeUpFromTheCredits) {
    std::vector<pagebuild::LinkPage> links;
    pagebuild::PageBinary page;
    std::string error;
    ASSERT_TRUE(pagebuild::parseLinkScript(kDemoCareerPrizeMbl, &links, &error)) << error;
    ASSERT_TRUE(pagebuild::parsePageScript(kDemoCareerPrizePmb, &page, &error)) << error;
    pageFiles()["menu/kzmode_mini.mbl"] = pagebuild::build(links);
    pageFiles()["menu/US/kzmode_mini1.pmb"] = pagebuild::build(page);
    kzqx_menu::setFieldWaiter(stepAndNoteNamed);
    namedFrames().clear();
    kzqx_game::GameStatus status;
    status.fixed.credits = 1000;
    status.fixed.totalPrizeMoney = 5000;
    status.fixed.trophyCount = 2;
    status.fixed.prizeScreenFlags = 0;
    ScriptedMenuPad pad;
    // Two decides end the count; the page is ended only after what was left to count has faded.
    std::vector<uint32_t> presses(1500, 0);
    presses[400] = presses[440] = ScriptedMenuPad::kDecide;
    for (size_t i = 800; i < presses.size(); i += 40) presses[i] = ScriptedMenuPad::kDecide;
    pad.play(presses);
    kzqx_menu::setMenuPadSource(&pad);
    int result = -1;
    run([&] { result = kzqx_menu::runPrizeControl(status, 50000, 0, 5, false); });
    kzqx_menu::setMenuPadSource(nullptr);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(status.fixed.credits, 51000);
    EXPECT_EQ(status.fixed.totalPrizeMoney, 55000);
    EXPECT_EQ(status.fixed.trophyCount, 3);
    EXPECT_EQ(status.fixed.prizeScreenFlags, 1u) << "kind 5, first place";
    EXPECT_NE(std::find(music.songs.begin(), music.songs.end(), 23), music.songs.end());

    const auto& f = namedFrames();
    int first = -1, last = -1;
    for (int k = 0; k < int(f.size()); ++k) {
        if (!f[size_t(k)].count("count")) continue;
        if (first < 0) first = k;
        last = k;
    }
    ASSERT_GE(first, 0) << "the counter was never shown";
    const std::string bonus = KZQXMSGPRIZE_RT_MSG::message.text(0);
    EXPECT_EQ(f[size_t(first)].at("count"), "Cr. 1,000") << "from the credits held";
    EXPECT_EQ(f[size_t(first)].at("rank"), "1st");
    EXPECT_EQ(f[size_t(first)].at("remain"), bonus + " Cr. 50,000");
    EXPECT_EQ(f[size_t(last)].at("count"), "Cr. 51,000");
    EXPECT_EQ(f[size_t(last)].at("shadow"), "Cr. 51,000");
    EXPECT_EQ(f[size_t(last)].at("remain"), bonus + " Cr. 0");
    // What is left to count fades in over a second, stays until the count is done and a second
    // more, then fades out over a second and stays hidden.
    int done = -1, faded = -1;
    for (int k = first; k <= last; ++k) {
        const auto& m = f[size_t(k)];
        if (done < 0 && m.at("count") == "Cr. 51,000") done = k;
        if (done >= 0 && faded < 0 && m.at("remain alpha") == "0") faded = k;
    }
    ASSERT_GE(done, 0);
    EXPECT_NEAR(std::stoi(f[size_t(first + 30)].at("remain alpha")), 50, 3) << "half faded in after half a second";
    ASSERT_GT(faded, done) << "faded out after the count";
    EXPECT_NEAR(faded - done, 120, 3);
    for (int k = faded; k <= last; ++k) EXPECT_EQ(f[size_t(k)].at("remain alpha"), "0") << "stays hidden, frame " << k;
    // The count went up in steps, never past the target.
    bool between = false;
    for (const auto& m : f)
        if (m.count("count") && m.at("count") != "Cr. 1,000" && m.at("count") != "Cr. 51,000") between = true;
    EXPECT_TRUE(between);
}

// The B licence's last test passed (silver) with the seven before it run: the licence is
// complete and its screen runs; the game saved afterwards keeps the licence with the test's
// result, its screen flag and the money decay's pause ten days on.
TEST_F(PrizeWonScreenTest, ALicenceEarnedOnItsLastTestIsKeptInTheSave) {
    SaveConfigScope config(sampleConfig());
    kzqx_game::GameStatus status;
    status.fixed.day = 40;
    status.fixed.licenceScreenFlags = 0;
    for (int test = 0; test < 7; ++test) status.licenses.setResult(0, test, 2);
    ASSERT_FALSE(status.licenses.isCleared(0, false));
    int licence = -1;
    uint32_t flags = 0;
    EXPECT_EQ(licenceResult(status.licenses, 3, "L0B0008", &licence, &flags), 1);
    EXPECT_EQ(licence, 0);
    ASSERT_EQ(flags & 1u, 1u) << "the licence became complete";
    ScriptedMenuPad pad;
    pad.play(std::vector<uint32_t>(1500, ScriptedMenuPad::kDecide));
    kzqx_menu::setMenuPadSource(&pad);
    int result = -1;
    run([&] { result = kzqx_menu::runLicenseGetControl(status, licence); });
    kzqx_menu::setMenuPadSource(nullptr);
    EXPECT_EQ(result, 1);

    std::vector<uint8_t> block = sealedOf(status);
    ASSERT_FALSE(block.empty());
    kzqx_game::GameStatus loaded;
    ASSERT_NE(loaded.loadChecked(block.data(), nullptr, block.size()), nullptr);
    EXPECT_TRUE(loaded.licenses.isCleared(0, false));
    EXPECT_EQ(loaded.licenses.result(0, 7), 1);
    EXPECT_EQ(loaded.licenses.highestCleared(), 0);
    EXPECT_FALSE(loaded.licenses.isCleared(1, false));
    EXPECT_EQ(loaded.fixed.licenceScreenFlags, 1u);
    EXPECT_EQ(loaded.licencePauseDay(), 50);
}

}  // namespace
