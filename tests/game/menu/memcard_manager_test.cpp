// The memory-card file manager over cards in save folders, driven a turn at a time as its
// thread drives it: counting, the order of an operation, loading near the cursor first within
// its 200 file objects, damaged directories, lists kept after deletes and saves, card changes;
// and its thread started, paused, run and stopped on the kernel.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console_images.h"
#include "game/database/car_database.h"
#include "game/menu/memcard/memcard_file_manager.h"
#include "kernel_fixture.h"
#include "memcard_files_fixture.h"

namespace fs = std::filesystem;
using namespace kzqx_menu;

namespace {

// The directory-name encoding, written here independently: six bits a character, lowest first.
std::string managerEncode(int64_t value) {
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-";
    std::string out;
    for (int i = 0; i < 7; ++i) out.push_back(alphabet[(value >> (6 * i)) & 63]);
    return out;
}

class MemcardManager : public MemcardFilesTest {
protected:
    void SetUp() override {
        MemcardFilesTest::SetUp();
        manager_ = new MemorycardFileManager();
        manager_->setCard(0);
    }
    void TearDown() override {
        delete manager_;
        MemcardFilesTest::TearDown();
    }
    // An own directory of a kind letter with the given course row, value A and unique number.
    std::string ownName(char letter, int courseRow, int valueA, int number) const {
        int64_t value = int64_t(courseRow) << 12 | int64_t(valueA) << 21 | int64_t(number) << 30;
        return prefix_ + letter + managerEncode(value);
    }
    // A directory made through the card with the given modified day of January 2026.
    void makeDir(const std::string& name, int day = 1) {
        ASSERT_EQ(memcardMakeDir(0, ("/" + name).c_str()), kMemcardDone);
        MemcardEntry info{};
        info.modified[4] = uint8_t(day);
        info.modified[5] = 1;
        info.modified[6] = uint8_t(2026 & 0xFF);
        info.modified[7] = uint8_t(2026 >> 8);
        info.modified[3] = 12;
        ASSERT_EQ(memcardSetFileInfo(0, ("/" + name).c_str(), &info, 2), kMemcardDone);
    }
    void putFile(const std::string& dir, const std::string& file, size_t size) {
        std::ofstream(card() / dir / file, std::ios::binary) << std::string(size, 'x');
    }
    void turns(int n) {
        for (int i = 0; i < n; ++i) manager_->turn();
    }
    // The names at the shown positions once the manager has loaded them.
    std::vector<std::string> shownNames() {
        turns(3 * manager_->shownCount() + 3);
        std::vector<std::string> names;
        for (int p = 0; p < manager_->shownCount(); ++p) {
            MemorycardFile* f = manager_->fileAt(p);
            names.push_back(f ? f->name() : "<none>");
        }
        return names;
    }

    MemorycardFileManager* manager_ = nullptr;
};

TEST_F(MemcardManager, CountsTheCardAPageAtATime) {
    turns(2);  // the card put in resets the list; then the count of an empty card
    EXPECT_TRUE(manager_->takeChanged());
    EXPECT_EQ(manager_->total(), 0);
    manager_->clearChanged();
    EXPECT_FALSE(manager_->takeChanged());

    for (int i = 0; i < 33; ++i) fs::create_directories(card() / ("D" + std::to_string(100 + i)));
    manager_->reset();
    turns(1);
    EXPECT_EQ(manager_->total(), 33);
    EXPECT_EQ(manager_->shownCount(), -1);  // not sorted yet
    turns(1);
    EXPECT_EQ(manager_->shownCount(), 33);
    EXPECT_TRUE(manager_->working());
    EXPECT_TRUE(manager_->cardReady());
}

TEST_F(MemcardManager, BestLapGhostsOfTheCourseFirstNewestFirst) {
    const std::string older = ownName('B', 1, 3, 1), newer = ownName('B', 1, 3, 2);
    const std::string otherCourse = ownName('B', 0, 3, 3), replay = ownName('R', 1, 3, 4);
    makeDir(older, 2);
    makeDir("OTHERGAME", 9);
    makeDir(replay, 5);
    makeDir(newer, 7);
    makeDir(otherCourse, 8);
    // A course table whose row 1 is the filter's code.
    std::vector<fixtures::Record> rows;
    std::vector<uint64_t> codes = {100, 200};
    for (uint64_t c : codes) rows.push_back(std::move(fixtures::Record(16).u64(0, c)));
    const std::string db = fixtures::paramdb_with({{34, fixtures::table_block(2087, 34, 16, rows)}});
    globalCarDataBase.paramdb = reinterpret_cast<const uint8_t*>(db.data());

    manager_->setSortMode(9);
    manager_->setCourseFilter(200);
    manager_->setMatchingOnly(true);
    turns(3);
    EXPECT_EQ(shownNames(), (std::vector<std::string>{newer, older}));

    // Without matching only the other own saves follow, newest first, then the other program's.
    manager_->setMatchingOnly(false);
    turns(1);
    EXPECT_EQ(shownNames(), (std::vector<std::string>{newer, older, otherCourse, replay, "OTHERGAME"}));
    globalCarDataBase.paramdb = nullptr;
}

TEST_F(MemcardManager, LoadsNearTheCursorFirstWithinItsObjects) {
    std::string sys(964, '\0');
    sys.replace(0xC0, 4, "Save");
    for (int i = 0; i < 230; ++i) {
        const std::string dir = "P" + std::to_string(1000 + i);
        fs::create_directories(card() / dir);
        std::ofstream(card() / dir / "icon.sys", std::ios::binary) << sys;
    }
    turns(3);  // changed, count, sort
    ASSERT_EQ(manager_->shownCount(), 230);
    // The screen moves to the end of the list once the card is known.
    manager_->setWindowSize(8);
    manager_->setWindowTop(218);
    manager_->setCursor(220);
    turns(1);
    EXPECT_TRUE(manager_->fileAt(220)->isLoaded());
    EXPECT_EQ(manager_->fileAt(0)->iconPicture(), kPictureDummy);
    // Every unit of work done: 200 objects, the ones nearest the window; the far start of the
    // list never loaded.
    turns(1000);
    EXPECT_EQ(manager_->files().count(), MemorycardFileManager::kCells);
    for (int p = 218; p < 226; ++p) {
        EXPECT_TRUE(manager_->fileAt(p)->isLoaded()) << p;
        // ".", ".." and icon.sys: (3 + 1) / 2, + 1 for the 964 bytes, + 1.
        EXPECT_EQ(manager_->fileAt(p)->clusters, 4) << p;
    }
    EXPECT_EQ(manager_->fileAt(0)->iconPicture(), kPictureDummy);
    EXPECT_EQ(manager_->fileAt(229)->iconPicture(), kPictureOther);
    EXPECT_FALSE(manager_->failed());
}

TEST_F(MemcardManager, UnreadableDirectoriesBecomeDamaged) {
    // An own game save whose summary is cut short fails six reads; a directory that has gone
    // fails once. The game save comes first in the file utility's order.
    makeDir(prefix_ + "GAMEDATA", 1);
    putFile(prefix_ + "GAMEDATA", "thumbnail", 10);
    makeDir("GONE", 2);
    manager_->setSortMode(7);
    turns(3);
    ASSERT_EQ(manager_->shownCount(), 2);
    fs::remove_all(card() / "GONE");
    turns(5);
    EXPECT_EQ(manager_->fileAt(0)->iconPicture(), kPictureGame);
    EXPECT_EQ(manager_->fileAt(0)->failures, 5);
    turns(1);
    EXPECT_EQ(manager_->fileAt(0)->iconPicture(), kPictureDamaged);
    turns(3);  // the damaged save's own header and size, then the gone directory's header
    EXPECT_EQ(manager_->fileAt(1)->iconPicture(), kPictureDamaged);
    EXPECT_EQ(manager_->fileAt(1)->failures, 0);
    EXPECT_STREQ(manager_->fileAt(0)->name(), (prefix_ + "GAMEDATA").c_str());
    EXPECT_STREQ(manager_->fileAt(1)->name(), "GONE");
    EXPECT_FALSE(manager_->failed());
}

TEST_F(MemcardManager, ListsKeptAfterDeletesAndSaves) {
    // Other programs' saves, shown newest first.
    makeDir("A1", 3);
    makeDir("A2", 2);
    makeDir("A3", 1);
    manager_->setSortMode(7);
    turns(3);
    ASSERT_EQ(shownNames(), (std::vector<std::string>{"A1", "A2", "A3"}));
    // A delete keeps the positions and shows the placeholder where the directory was.
    ASSERT_EQ(memcardDelete(0, "/A2"), kMemcardDone);
    ASSERT_TRUE(manager_->refreshInPlace());
    EXPECT_EQ(manager_->shownCount(), 3);
    EXPECT_EQ(manager_->fileAt(1)->iconPicture(), kPictureDeleted);
    EXPECT_STREQ(manager_->fileAt(2)->name(), "A3");
    // A save: listed again and ordered.
    makeDir("A0", 4);
    ASSERT_TRUE(manager_->refresh());
    EXPECT_EQ(manager_->total(), 3);
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"A0", "A1", "A3"}));
}

// Loading a replay: every replay and best-lap ghost matches (a filter of 0 is any course, car and
// value); a car setting and another program's save do not.
TEST_F(MemcardManager, EveryReplayMatchesTheReplayLoad) {
    const std::string first = prefix_ + 'R' + managerEncode(int64_t(1) << 12 | int64_t(3) << 21 | int64_t(1) << 30);
    const std::string second = prefix_ + 'R' + managerEncode(int64_t(2) << 21 | int64_t(2) << 26 | int64_t(2) << 30);
    const std::string ghost = ownName('B', 1, 3, 3), setting = ownName('S', 0, 0, 4);
    makeDir(first, 2);
    makeDir(second, 4);
    makeDir(ghost, 6);
    makeDir(setting, 7);
    makeDir("OTHERGAME", 8);
    manager_->setSortMode(8);
    manager_->setMatchingOnly(true);
    turns(3);
    std::vector<std::string> names = shownNames();
    std::sort(names.begin(), names.end());
    std::vector<std::string> replays = {first, second, ghost};
    std::sort(replays.begin(), replays.end());
    EXPECT_EQ(names, replays);
}

// The listing pattern of each kind: the game's own saves, one letter of them, or every directory.
TEST_F(MemcardManager, ThePatternKindListsOnlyItsDirectories) {
    const std::string replay = ownName('R', 1, 3, 1), best = ownName('B', 1, 3, 2), setting = ownName('S', 0, 0, 3);
    makeDir(replay);
    makeDir(best);
    makeDir(setting);
    makeDir("OTHERGAME");
    struct Case {
        int kind;
        std::vector<std::string> listed;
    } cases[] = {{2, {best, replay, setting}}, {3, {replay}}, {4, {best}}, {5, {setting}},
                 {0, {best, "OTHERGAME", replay, setting}}, {1, {best, "OTHERGAME", replay, setting}},
                 {3, {replay}}, {9, {best, "OTHERGAME", replay, setting}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        manager_->setPatternKind(c.kind);
        manager_->reset();
        turns(3);  // (the first case's first turn takes the card put in)
        std::vector<std::string> names = shownNames();
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected = c.listed;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
        EXPECT_EQ(manager_->total(), int32_t(expected.size()));
    }
}

// A paused worker lists nothing until it is asked to go on.
TEST_F(MemcardManager, APausedWorkerGoesOnWhenResumed) {
    makeDir("A1");
    EXPECT_FALSE(manager_->pause());
    turns(1);
    EXPECT_TRUE(manager_->pause());
    EXPECT_EQ(manager_->total(), -1);
    turns(3);
    EXPECT_EQ(manager_->total(), -1) << "paused: nothing counted";
    manager_->resume();
    EXPECT_FALSE(manager_->failed());
    turns(3);
    EXPECT_TRUE(manager_->run());
    EXPECT_EQ(manager_->total(), 1);
}

TEST_F(MemcardManager, ACardSwappedInStartsTheListAgain) {
    makeDir("A1");
    turns(4);
    manager_->clearChanged();
    ASSERT_EQ(manager_->total(), 1);
    fs::create_directories(fs::path(saves_) / "swap");
    ASSERT_TRUE(memcard_set_slot_folder(0, "swap"));
    for (int i = 0; i < 8; ++i) memcardTick();  // the front's poll notices the card
    turns(1);
    EXPECT_TRUE(manager_->takeChanged());
    EXPECT_EQ(manager_->total(), -1);
    turns(1);
    EXPECT_EQ(manager_->total(), 0);
}

// Started and stopped from a thread that is no game thread, as these tests drive the screen:
// the manager's thread runs beside the caller on another processor, so a stop can land in the
// middle of a turn. Every stop must end the thread (never left stopped while the caller waits
// for its end), and every ended thread gives its slot back (the kernel has 255).
TEST_F(MemcardManager, StartsAndStopsManyTimesBesideItsCaller) {
    MemorycardFileManager m;
    m.setCard(1);  // a slot without a card: the thread polls it
    for (int i = 0; i < 300; ++i) {
        m.start();
        ASSERT_TRUE(m.started());
        m.stop();
        ASSERT_FALSE(m.started());
        ASSERT_EQ(m.state(), MemorycardFileManager::kRunning);
    }
}

// The thread on the console kernel: field waits hand the processor to the other thread of the
// same priority.
class MemcardManagerThread : public KernelTest {};

TEST_F(MemcardManagerThread, StartsPausesRunsAndStops) {
    memorycardSetFieldWait([](int n) {
        for (int i = 0; i < n; ++i) kernel_rotate_ready_queue(MemorycardFileManager::kPriority);
    });
    bool paused = false, ran = false, stoppedCleanly = false;
    run(
        [&] {
            MemorycardFileManager m;
            m.setCard(1);  // a slot without a card: the thread polls it
            m.start();
            EXPECT_TRUE(m.started());
            int fields = 0;
            while (!m.pause() && fields < 1000) {
                memorycardFieldWait(1);
                ++fields;
            }
            paused = m.state() == MemorycardFileManager::kPaused;
            fields = 0;
            while (!m.run() && fields < 1000) {
                memorycardFieldWait(1);
                ++fields;
            }
            ran = m.state() == MemorycardFileManager::kRunning;
            m.stop();
            stoppedCleanly = !m.started() && m.state() == MemorycardFileManager::kRunning;
        },
        MemorycardFileManager::kPriority);
    memorycardSetFieldWait(nullptr);
    EXPECT_TRUE(paused);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(stoppedCleanly);
}

}  // namespace
