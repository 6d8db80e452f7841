// The memory-card file kinds over cards in save folders: which kind a listed directory is, the
// files a new save writes and their bytes, overwrites, copies and deletes, cluster counts, the
// filters, and the titles of other programs' saves.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <typeinfo>

#include "console_images.h"
#include "game/database/car_database.h"
#include "game/database/name_code.h"
#include "game/menu/memcard/memcard_file_list.h"
#include "game/menu/memcard/memcard_text.h"
#include "memcard_files_fixture.h"

namespace fs = std::filesystem;
using namespace kzqx_menu;

namespace {

std::string filesText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
std::string filesBytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }
std::string filesHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}
std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void recordProgress(float fraction, void* context) { static_cast<std::vector<float>*>(context)->push_back(fraction); }

// A car table of three cars and a course table of two courses, rows in code order.
class MemcardFiles : public MemcardFilesTest {
protected:
    bool withSecondCard() const override { return true; }
    void SetUp() override {
        MemcardFilesTest::SetUp();
        std::vector<uint64_t> cars = {nameToCode("car_a"), nameToCode("car_b"), nameToCode("car_c")};
        std::vector<uint64_t> courses = {nameToCode("course_x"), nameToCode("course_y")};
        std::sort(cars.begin(), cars.end());
        std::sort(courses.begin(), courses.end());
        carCodes_ = cars;
        courseCodes_ = courses;
        std::vector<fixtures::Record> carRows, courseRows;
        for (uint64_t c : cars) carRows.push_back(std::move(fixtures::Record(264).u64(0, c)));
        for (uint64_t c : courses) courseRows.push_back(std::move(fixtures::Record(16).u64(0, c)));
        database_ = fixtures::paramdb_with(
            {{30, fixtures::table_block(2087, 30, 264, carRows)}, {34, fixtures::table_block(2087, 34, 16, courseRows)}});
        globalCarDataBase.paramdb = reinterpret_cast<const uint8_t*>(database_.data());

        templateBytes_ = patterned(1024, 3);
        gameFiles()["menu/icon/icon.sys"] = templateBytes_;
        gameFiles()["menu/icon/ICON_q_line.ico"] = patterned(2500, 5);
        gameFiles()["menu/icon/ICON_full.ico"] = patterned(1100, 6);
        gameFiles()["menu/icon/ICON_best.ico"] = patterned(900, 7);
        gameFiles()["menu/icon/ICON_license.ico"] = patterned(700, 8);
        gameFiles()["menu/icon/ICON_setting.ico"] = patterned(600, 9);
        ASSERT_TRUE(loadIconSysTemplate());
    }
    void TearDown() override {
        globalCarDataBase.paramdb = nullptr;
        MemcardFilesTest::TearDown();
    }
    // The entry of a directory as the card lists it.
    MemcardEntry listed(int card, const std::string& name) {
        MemcardEntry e[2] = {};
        EXPECT_EQ(memcardListDir(card, ("/" + name).c_str(), e, 0, 2), kMemcardDone);
        EXPECT_EQ(memcardListedCount(card), 1) << name;
        return e[0];
    }
    void fillReplay(MemorycardKZ8File& f, int car, int course, int32_t a, int32_t b, const char* comment) {
        f.summary.setI32(0, 2);
        f.summary.setU64(16, carCodes_[size_t(car)]);
        f.summary.setU64(24, courseCodes_[size_t(course)]);
        f.summary.setI32(84, a);
        f.summary.setI32(88, b);
        f.summary.setComment(comment);
    }

    std::string database_;
    std::vector<uint64_t> carCodes_, courseCodes_;
    std::vector<uint8_t> templateBytes_;
};

TEST_F(MemcardFiles, ListedDirectoriesBecomeTheirKinds) {
    struct Case {
        std::string name;
        uint16_t attributes;
        int32_t picture;
        const char* layer;
    };
    const Case cases[] = {
        {prefix_ + "GAMEDATA", 0x8427, kPictureGame, "info_game"},
        {prefix_ + "GABCDEFG", 0x8427, kPictureGame, "info_game"},
        {prefix_ + "RAAAAAAA", 0x8427, kPictureReplay, "info_replay"},
        {prefix_ + "BAAAAAAA", 0x8427, kPictureBestLap, "info_best_replay"},
        {prefix_ + "SAAAAAAA", 0x8427, kPictureSetting, "info_setting"},
        {prefix_ + "XAAAAAAA", 0x8427, kPictureDamaged, "info_other"},
        {"BASLES-99999OTHER", 0x8427, kPictureOther, "info_other"},
        {"BESLUS-00000SAVE", 0x8427, kPictureOther, "info_other"},
        {prefix_ + "GAMEDATA", 0x9427, kPictureOlder, "info_other"},  // the older console's bit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + std::to_string(c.attributes));
        MemorycardFile* f = makeMemorycardFile(nullptr, 3, entryNamed(c.name, c.attributes));
        EXPECT_EQ(f->iconPicture(), c.picture);
        EXPECT_STREQ(f->infoLayerName(), c.layer);
        EXPECT_EQ(f->listingIndex, 3);
        EXPECT_STREQ(f->name(), c.name.c_str());
        endMemorycardFile(f, false);
    }
    // A damaged directory is titled by card text 9 ("damaged data").
    MemorycardFile* d = makeMemorycardFile(nullptr, 0, entryNamed(prefix_ + "XAAAAAAA"));
    EXPECT_EQ(d->titleText(), filesHex("c7cbc2bba5c7a1bca5bf"));
    endMemorycardFile(d, false);
}

// A clone is a new file of the same kind with the same listing, size, flags and failures (the
// copy made to count an overwritten file's clusters); a deleted placeholder clones as itself.
TEST_F(MemcardFiles, EachKindClonesAsItselfWithItsListingAndFlags) {
    const struct {
        std::string name;
        uint16_t attributes;
    } cases[] = {{prefix_ + "GAMEDATA", 0x8427}, {prefix_ + "RAAAAAAA", 0x8427}, {prefix_ + "BAAAAAAA", 0x8427},
                 {prefix_ + "SAAAAAAA", 0x8427}, {prefix_ + "XAAAAAAA", 0x8427}, {"BASLES-99999OTHER", 0x8427},
                 {prefix_ + "GAMEDATA", 0x9427}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " " + std::to_string(c.attributes));
        MemorycardFile* f = makeMemorycardFile(nullptr, 5, entryNamed(c.name, c.attributes));
        f->clusters = 12;
        f->shown = 1;
        f->failures = 2;
        f->headerLoaded = 1;
        MemorycardFile* copy = f->clone(nullptr);
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, f);
        EXPECT_EQ(typeid(*copy), typeid(*f));
        EXPECT_EQ(copy->iconPicture(), f->iconPicture());
        EXPECT_STREQ(copy->name(), c.name.c_str());
        EXPECT_EQ(copy->entry.attributes, c.attributes);
        EXPECT_EQ(copy->listingIndex, 5);
        EXPECT_EQ(copy->clusters, 12);
        EXPECT_EQ(copy->shown, 1);
        EXPECT_EQ(copy->failures, 2);
        EXPECT_EQ(copy->headerLoaded, 1);
        EXPECT_EQ(copy->titleText(), f->titleText());
        endMemorycardFile(copy, false);
        endMemorycardFile(f, false);
    }
    MemorycardDummyFile dummy;
    dummy.failures = 1;
    MemorycardFile* copy = dummy.clone(nullptr);
    EXPECT_NE(dynamic_cast<MemorycardDummyFile*>(copy), nullptr);
    EXPECT_EQ(copy->iconPicture(), kPictureDummy);
    EXPECT_EQ(copy->failures, 1);
    EXPECT_EQ(copy->listingIndex, -2);
    // A placeholder has no title, breaks its (empty) title at 32 and has its header at once.
    EXPECT_EQ(copy->titleText(), "");
    EXPECT_EQ(copy->titleLineBreak(), 32);
    EXPECT_TRUE(copy->loadHeader(0));
    EXPECT_EQ(copy->infoLayerName(), nullptr);
    endMemorycardFile(copy, false);
}

// The older console's save: its title is the Shift-JIS text at byte 4 of the save's first 512
// bytes, shown in EUC-JP with the plain break at 64; a shorter file has no header.
TEST_F(MemcardFiles, AnOlderConsolesSaveIsTitledFromItsHeader) {
    const std::string name = "BISLPS-00000OLD";
    fs::create_directories(card() / name);
    std::string bytes(512, '\0');
    const std::string title = filesHex("8272828182968285") + " 1";
    bytes.replace(4, title.size(), title);
    std::ofstream(card() / name / name, std::ios::binary) << bytes;
    MemorycardFile* f = makeMemorycardFile(nullptr, 0, entryNamed(name, 0x9427));
    ASSERT_EQ(f->iconPicture(), kPictureOlder);
    EXPECT_FALSE(f->isLoaded());
    ASSERT_TRUE(f->loadHeader(0));
    EXPECT_TRUE(f->isLoaded());
    EXPECT_EQ(f->titleText(), filesHex("a3d3a3e1a3f6a3e5") + " 1");
    EXPECT_EQ(f->titleLineBreak(), 64);
    EXPECT_EQ(f->ownSummary(), nullptr);
    // Not the game's own kind: nothing to write, read or play back, and the save stays as it was.
    const std::vector<uint8_t> data = patterned(64, 1);
    EXPECT_TRUE(f->write(0, data.data(), 64, false, nullptr, nullptr));
    EXPECT_EQ(filesText(card() / name / name), bytes);
    EXPECT_EQ(filesIn(card() / name), std::vector<std::string>{name});
    int32_t size = 7;
    EXPECT_EQ(f->read(0, nullptr, nullptr, &size), nullptr);
    EXPECT_EQ(size, 0);
    size = 7;
    EXPECT_EQ(f->readDemo(nullptr, nullptr, &size), nullptr);
    EXPECT_EQ(size, 0);
    MemorycardFile* copy = f->clone(nullptr);
    EXPECT_EQ(copy->titleText(), f->titleText());
    EXPECT_EQ(std::memcmp(static_cast<MemorycardPS1File*>(copy)->header, bytes.data(), 512), 0);
    endMemorycardFile(copy, false);
    endMemorycardFile(f, false);
    std::ofstream(card() / name / name, std::ios::binary) << bytes.substr(0, 511);
    MemorycardFile* cut = makeMemorycardFile(nullptr, 0, entryNamed(name, 0x9427));
    EXPECT_FALSE(cut->loadHeader(0));
    endMemorycardFile(cut, false);
}

// The list of a card's files: found by listing index and by exact name (letter case kept); a full
// pool gives up the file its victim rule rates highest (the first of equal ones), and the new
// file goes to the tail.
TEST_F(MemcardFiles, FilesAreFoundGivenUpWhenTheListIsFullAndDroppedWhenStale) {
    MemorycardFileList list(2);
    MemorycardFile* game = list.add(0, entryNamed(prefix_ + "GAMEDATA"));
    EXPECT_EQ(game, list.first());
    list.add(5, entryNamed(prefix_ + "RAAAAAAA"));
    ASSERT_EQ(list.freeCells(), 0);
    EXPECT_EQ(list.findByIndex(5), list.findByName((prefix_ + "RAAAAAAA").c_str()));
    ASSERT_NE(list.findByIndex(5), nullptr);
    EXPECT_EQ(list.findByName((prefix_ + "raaaaaaa").c_str()), nullptr);
    EXPECT_EQ(list.findByIndex(1), nullptr);

    struct Case {
        int32_t far0, far5;  // the rule's rating of the files listed at 0 and at 5
        int32_t kept;        // the listing index that stays
    };
    static Case current;
    for (const Case c : {Case{3, 9, 0}, Case{9, 3, 5}, Case{4, 4, 5}}) {
        MemorycardFileList l(2);
        l.add(0, entryNamed(prefix_ + "GAMEDATA"));
        l.add(5, entryNamed(prefix_ + "RAAAAAAA"));
        current = c;
        l.setVictimRule([](void*, const MemorycardFile* f) { return f->listingIndex == 0 ? current.far0 : current.far5; },
                        nullptr);
        MemorycardFile* added = l.add(7, entryNamed(prefix_ + "SAAAAAAA"));
        ASSERT_NE(added, nullptr);
        EXPECT_NE(l.findByIndex(c.kept), nullptr) << c.far0 << " " << c.far5;
        EXPECT_EQ(l.findByIndex(c.kept == 0 ? 5 : 0), nullptr) << c.far0 << " " << c.far5;
        EXPECT_EQ(MemorycardFileList::nextOf(l.first()), added);  // at the tail
        EXPECT_STREQ(added->infoLayerName(), "info_setting");
        l.clear();
    }

    // A new listing: every file stale (listed at v, now -v - 1024); the files listed again take
    // their index back; the others, the one listed at 0 among them, go.
    list.markAllStale();
    EXPECT_EQ(list.findByIndex(0), nullptr);
    EXPECT_EQ(game->listingIndex, -1024);
    MemorycardFile* replay = list.findByName((prefix_ + "RAAAAAAA").c_str());
    ASSERT_NE(replay, nullptr);
    EXPECT_EQ(replay->listingIndex, -1029);
    replay->listingIndex = 2;
    list.removeStale();
    EXPECT_EQ(list.first(), replay);
    EXPECT_EQ(MemorycardFileList::nextOf(replay), nullptr);
    EXPECT_EQ(list.freeCells(), 1);
}

TEST_F(MemcardFiles, ANewGameSaveWritesItsFiles) {
    MemorycardGameFile save(-1, nullptr);
    EXPECT_STREQ(save.name(), (prefix_ + "GAMEDATA").c_str());
    save.summary.setU64(8, 123456789);
    const std::vector<uint8_t> data = patterned(3000, 1);
    std::vector<float> progress;
    ASSERT_TRUE(save.write(0, data.data(), 3000, false, recordProgress, &progress));

    const fs::path dir = card() / (prefix_ + "GAMEDATA");
    EXPECT_EQ(filesIn(dir), (std::vector<std::string>{prefix_ + "GAMEDATA", "icon.sys", "icon0.ico", "thumbnail"}));
    EXPECT_EQ(filesText(dir / (prefix_ + "GAMEDATA")), filesBytes(data));
    EXPECT_EQ(filesText(dir / "thumbnail"), std::string(reinterpret_cast<const char*>(save.summary.bytes), 96));
    EXPECT_EQ(filesText(dir / "icon0.ico"), filesBytes(gameFiles()["menu/icon/ICON_q_line.ico"]));

    // icon.sys: the template's first 452 bytes but for the line break, the title and the icon
    // names; then 512 zero bytes.
    const std::string sys = filesText(dir / "icon.sys");
    ASSERT_EQ(sys.size(), 964u);
    const std::string title = filesHex("826a827982578351815b83808366815b835e");  // KZ8 game data, full width
    EXPECT_EQ(sys.substr(0, 6), filesBytes(templateBytes_).substr(0, 6));
    EXPECT_EQ(uint8_t(sys[6]) | uint8_t(sys[7]) << 8, int(title.size()));
    EXPECT_EQ(sys.substr(8, 0xC0 - 8), filesBytes(templateBytes_).substr(8, 0xC0 - 8));
    EXPECT_EQ(sys.substr(0xC0, title.size() + 1), title + '\0');
    for (int i = 0; i < 3; ++i) EXPECT_EQ(sys.substr(size_t(0x104 + 64 * i), 10), std::string("icon0.ico\0", 10)) << i;
    EXPECT_EQ(sys.substr(0x1C4), std::string(512, '\0'));

    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_FLOAT_EQ(progress.back(), 1.0f);

    // Listed again, it reads back whole.
    MemorycardFile* again = makeMemorycardFile(nullptr, 0, listed(0, prefix_ + "GAMEDATA"));
    ASSERT_TRUE(again->loadHeader(0));
    EXPECT_TRUE(again->isLoaded());
    EXPECT_EQ(static_cast<MemorycardKZ8File*>(again)->summary.u64(8), 123456789u);
    int32_t size = 0;
    void* block = again->read(0, nullptr, nullptr, &size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(block), size_t(size)), filesBytes(data));
    gameHeapFree(block);
    endMemorycardFile(again, false);
}

TEST_F(MemcardFiles, ReplaysAreNamedByTheirKeyAndMoveOnOverwrite) {
    // Car row 1, course row 0, value A 3, value B 2; the unique number starts at 2047.
    MemorycardReplayFile first(-1, nullptr);
    fillReplay(first, 1, 0, 3, 2, "Ab 1-");
    const std::vector<uint8_t> data = patterned(2000, 2);
    ASSERT_TRUE(first.write(0, data.data(), 2000, false, nullptr, nullptr));
    // 1 | 0 << 12 | 3 << 21 | 2 << 26 | 2047 << 30, six bits a character, lowest first: 1, 0, 0,
    // 24 (bits 21 and 22), 8 (bit 27), 63, 31 (bits 36 to 40).
    EXPECT_STREQ(first.name(), (prefix_ + "RBAAYI-f").c_str());
    const fs::path dir = card() / first.name();
    EXPECT_EQ(filesIn(dir), (std::vector<std::string>{first.name(), "icon.sys", "icon0.ico", "thumbnail"}));
    // Title: card text 11, then the comment in full-width characters.
    const std::string sys = filesText(dir / "icon.sys");
    const std::string line1 = filesHex("826a82798257838a8376838c83438366815b835e8140");
    const std::string line2 = filesHex("8260828281408250817c");
    EXPECT_EQ(uint8_t(sys[6]), line1.size());
    EXPECT_EQ(sys.substr(0xC0, line1.size() + line2.size() + 1), line1 + line2 + '\0');

    // A second replay of the same car, course and values differs in its last two characters.
    MemorycardReplayFile second(-1, nullptr);
    fillReplay(second, 1, 0, 3, 2, "two");
    ASSERT_TRUE(second.write(0, data.data(), 2000, false, nullptr, nullptr));
    EXPECT_STREQ(second.name(), (prefix_ + "RBAAYIAg").c_str());

    // A best-lap replay of the same car, course and values takes the same key after its letter.
    MemorycardBestlapReplayFile best(-1, nullptr);
    fillReplay(best, 1, 0, 3, 2, "best");
    ASSERT_TRUE(best.write(0, data.data(), 2000, false, nullptr, nullptr));
    EXPECT_STREQ(best.name(), (prefix_ + "BBAAYI-f").c_str());

    // Overwritten, the first replay moves to a fresh name with its new data.
    MemorycardFile* listedFirst = makeMemorycardFile(nullptr, 0, listed(0, first.name()));
    auto* replay = static_cast<MemorycardReplayFile*>(listedFirst);
    ASSERT_TRUE(replay->loadHeader(0));
    const std::string oldName = replay->name();
    const std::vector<uint8_t> newer = patterned(2500, 4);
    ASSERT_TRUE(replay->write(0, newer.data(), 2500, false, nullptr, nullptr));
    EXPECT_STRNE(replay->name(), oldName.c_str());
    EXPECT_STREQ(replay->name(), (prefix_ + "RBAAYIBg").c_str());
    EXPECT_FALSE(fs::exists(card() / oldName));
    const fs::path moved = card() / replay->name();
    EXPECT_EQ(filesIn(moved), (std::vector<std::string>{replay->name(), "icon.sys", "icon0.ico", "thumbnail"}));
    EXPECT_EQ(filesText(moved / replay->name()), filesBytes(newer));
    endMemorycardFile(listedFirst, false);

    // The game save keeps its directory when overwritten.
    MemorycardGameFile game(-1, nullptr);
    ASSERT_TRUE(game.write(0, data.data(), 10, false, nullptr, nullptr));
    MemorycardFile* listedGame = makeMemorycardFile(nullptr, 0, listed(0, game.name()));
    ASSERT_TRUE(listedGame->write(0, newer.data(), 20, false, nullptr, nullptr));
    EXPECT_STREQ(listedGame->name(), (prefix_ + "GAMEDATA").c_str());
    EXPECT_EQ(filesText(card() / game.name() / game.name()), filesBytes(newer).substr(0, 20));
    endMemorycardFile(listedGame, false);
}

TEST_F(MemcardFiles, AnOverwriteThatFailsKeepsTheOldSave) {
    MemorycardSettingFile setting(-1, nullptr);
    setting.summary.setU64(8, carCodes_[0]);
    const std::vector<uint8_t> data = patterned(5000, 1);
    ASSERT_TRUE(setting.write(0, data.data(), 5000, false, nullptr, nullptr));
    const std::string name = setting.name();
    // The card filled to 3 free clusters: the new data (5 KB) cannot be written beside the old.
    int32_t freeNow = 0;
    {
        int type = 0, free = 0, formatted = 0;
        ASSERT_EQ(mc_check(0, 0, &type, &free, &formatted), 0);
        freeNow = free;
    }
    // The filler takes its own directory entry in the root: two entries a cluster.
    std::ofstream(card() / "filler", std::ios::binary) << std::string(size_t(freeNow - 4) * 1024, 'f');
    MemorycardFile* listedSetting = makeMemorycardFile(nullptr, 0, listed(0, name));
    ASSERT_TRUE(listedSetting->loadHeader(0));
    const std::vector<uint8_t> newer = patterned(5000, 7);
    EXPECT_FALSE(listedSetting->write(0, newer.data(), 5000, false, nullptr, nullptr));
    EXPECT_EQ(memcardLastResult(0), kMemcardWriteFailed);
    EXPECT_EQ(filesIn(card() / name), (std::vector<std::string>{name, "icon.sys", "icon0.ico", "thumbnail"}));
    EXPECT_EQ(filesText(card() / name / name), filesBytes(data));
    endMemorycardFile(listedSetting, false);
}

TEST_F(MemcardFiles, CopiesInPiecesCountsClustersAndRemoves) {
    MemorycardGameFile save(-1, nullptr);
    // 150000 bytes: pieces of 65536, 65536 and 18928.
    const std::vector<uint8_t> data = patterned(150000, 9);
    // ceil(150000 / 1024) = 147, + 2, + 3 for the 2500-byte icon, + (1 + 4) / 2 = 2, + 1.
    EXPECT_EQ(save.neededClusters(150000), 155);
    ASSERT_TRUE(save.write(0, data.data(), 150000, false, nullptr, nullptr));

    MemorycardFile* listedSave = makeMemorycardFile(nullptr, 0, listed(0, save.name()));
    // Six entries with "." and "..": (6 + 1) / 2 = 3, + 147 + 1 + 1 + 3, + 1.
    ASSERT_TRUE(listedSave->countClusters(0));
    EXPECT_EQ(listedSave->clusters, 156);
    EXPECT_EQ(listedSave->dataSizeKB(0), 147);
    EXPECT_EQ(listedSave->existsOnCard(0), 1);
    EXPECT_EQ(listedSave->existsOnCard(4), 0);

    std::vector<float> progress;
    ASSERT_TRUE(listedSave->copyTo(0, 4, false, false, recordProgress, &progress));
    for (const std::string& f : filesIn(card() / save.name())) {
        EXPECT_EQ(filesText(secondCard() / save.name() / f), filesText(card() / save.name() / f)) << f;
    }
    EXPECT_EQ(filesIn(secondCard() / save.name()), filesIn(card() / save.name()));
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_FLOAT_EQ(progress.back(), 1.0f);

    ASSERT_TRUE(listedSave->remove(4, nullptr, nullptr));
    EXPECT_FALSE(fs::exists(secondCard() / save.name()));
    EXPECT_TRUE(fs::exists(card() / save.name() / save.name()));
    EXPECT_FALSE(listedSave->remove(4, nullptr, nullptr));  // no longer there
    endMemorycardFile(listedSave, false);
}

TEST_F(MemcardFiles, ACopyThatFailsMidwayLeavesNoCutFile) {
    MemorycardGameFile save(-1, nullptr);
    const std::vector<uint8_t> data = patterned(150000, 5);
    ASSERT_TRUE(save.write(0, data.data(), 150000, false, nullptr, nullptr));
    MemorycardFile* listedSave = makeMemorycardFile(nullptr, 0, listed(0, save.name()));
    // The other card keeps room for its first 64 KB piece and the small files, not all 147 KB.
    const int64_t freeThere = memcard_free_clusters(1);
    std::ofstream(secondCard() / "filler", std::ios::binary) << std::string(size_t(freeThere - 100) * 1024, 'f');
    EXPECT_FALSE(listedSave->copyTo(0, 4, false, false, nullptr, nullptr));
    // What was copied is whole; the save's data is not there in part.
    for (const std::string& f : filesIn(secondCard() / save.name())) {
        EXPECT_EQ(fs::file_size(secondCard() / save.name() / f), fs::file_size(card() / save.name() / f)) << f;
        EXPECT_TRUE(filesText(secondCard() / save.name() / f) == filesText(card() / save.name() / f)) << f;
    }
    EXPECT_FALSE(fs::exists(secondCard() / save.name() / save.name()));

    fs::remove(secondCard() / "filler");
    ASSERT_TRUE(listedSave->copyTo(0, 4, true, false, nullptr, nullptr));
    EXPECT_EQ(filesIn(secondCard() / save.name()), filesIn(card() / save.name()));
    EXPECT_EQ(filesText(secondCard() / save.name() / save.name()), filesBytes(data));
    endMemorycardFile(listedSave, false);
}

TEST_F(MemcardFiles, FiltersOfTheOwnKinds) {
    MemorycardReplayFile replay(0, nullptr);
    fillReplay(replay, 1, 0, 3, 2, "");
    MemorycardBestlapReplayFile ghost(0, nullptr);
    fillReplay(ghost, 2, 1, 12, 0, "");
    MemorycardSettingFile setting(0, nullptr);
    setting.summary.setU64(8, carCodes_[0]);
    setting.summary.setU64(16, courseCodes_[1]);
    MemorycardGameFile game(0, nullptr);
    const uint64_t car1 = carCodes_[1], car2 = carCodes_[2], car0 = carCodes_[0];
    const uint64_t courseX = courseCodes_[0], courseY = courseCodes_[1];
    struct Case {
        const char* what;
        MemorycardFile* file;
        char letter;
        uint64_t course, car;
        int32_t a, b;
        bool shown;
    };
    const Case cases[] = {
        {"replay, any", &replay, 0, courseY, car2, 9, 9, true},
        {"replay, its own", &replay, 'R', courseX, car1, 3, 2, true},
        {"replay, codes 0 mean any", &replay, 'R', 0, 0, 0, 0, true},
        {"replay, other course", &replay, 'R', courseY, 0, 0, 0, false},
        {"replay, other car", &replay, 'R', 0, car2, 0, 0, false},
        {"replay, other value A", &replay, 'R', 0, 0, 4, 0, false},
        {"replay, other value B", &replay, 'R', 0, 0, 0, 1, false},
        {"replay, asked for ghosts", &replay, 'B', 0, 0, 0, 0, false},
        {"ghost, asked for ghosts", &ghost, 'B', courseY, car2, 12, 0, true},
        {"ghost, asked for replays", &ghost, 'R', courseY, 0, 0, 0, true},
        {"ghost, other course", &ghost, 'B', courseX, 0, 0, 0, false},
        {"ghost, asked for settings", &ghost, 'S', 0, 0, 0, 0, false},
        {"setting, car at 8, course at 16", &setting, 'S', courseY, car0, 0, 0, true},
        {"setting, other car", &setting, 'S', 0, car1, 0, 0, false},
        {"game, asked for games", &game, 'G', courseY, car0, 1, 1, true},
        {"game, asked for replays", &game, 'R', 0, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.file->matchFilter(c.letter, c.course, c.car, c.a, c.b), c.shown) << c.what;
        EXPECT_EQ(c.file->shown, c.shown ? 1 : 0) << c.what;
    }
    // A ghost of a licence test (value A 9 to 14) gets the licence icon and card text 12.
    EXPECT_EQ(ghost.iconPicture(), kPictureLicence);
    EXPECT_EQ(ghost.titleText1(), 12);
    EXPECT_STREQ(ghost.iconFiles()[0], "menu/icon/ICON_license.ico");
    ghost.summary.setI32(84, 15);
    EXPECT_EQ(ghost.iconPicture(), kPictureBestLap);
    EXPECT_EQ(ghost.titleText1(), 13);
}

TEST_F(MemcardFiles, OtherProgramsTitlesAndIconNames) {
    // "Save", two full-width spaces, "Data" and three spaces; the second line at "Data".
    const std::string title = filesHex("8272828182968285") + filesHex("81408140") + "Data   ";
    struct Case {
        uint16_t storedBreak;
        const char* icon;
        int32_t shownBreak;
        const char* keptIcon;
    };
    const Case cases[] = {
        {12, "list.ico", 9, "list.ico"},
        {0, "../x.ico", 64, ""},
        {40, "C:x.ico", 64, ""},
        {8, "a\\b.ico", 8, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.storedBreak);
        fs::create_directories(card() / "OTHER");
        std::string sys(964, '\0');
        sys[6] = char(c.storedBreak);
        sys.replace(0xC0, title.size(), title);
        sys.replace(0x104, std::strlen(c.icon), c.icon);
        std::ofstream(card() / "OTHER" / "icon.sys", std::ios::binary) << sys;
        MemorycardFile* f = makeMemorycardFile(nullptr, 0, entryNamed("OTHER"));
        ASSERT_TRUE(f->loadHeader(0));
        // (4 + 3) / 4 = 1 space for the full-width pair; the trailing blanks go.
        EXPECT_EQ(f->titleText(), filesHex("a3d3a3e1a3f6a3e5") + " Data");
        EXPECT_EQ(f->titleLineBreak(), c.shownBreak);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(static_cast<MemorycardPS2File*>(f)->iconSys + 0x104)),
                  c.keptIcon);
        endMemorycardFile(f, false);
    }
    // A short icon.sys is no header.
    std::ofstream(card() / "OTHER" / "icon.sys", std::ios::binary) << std::string(451, 'x');
    MemorycardFile* f = makeMemorycardFile(nullptr, 0, entryNamed("OTHER"));
    EXPECT_FALSE(f->loadHeader(0));
    endMemorycardFile(f, false);
}

TEST(MemcardText, ConversionsMatchTheStandardTables) {
    // Expected bytes from iconv's EUC-JP and SHIFT_JIS tables.
    struct Case {
        const char* euc;
        const char* sjis;
    };
    const Case cases[] = {
        {"a1a1", "8140"}, {"a1bc", "815b"}, {"a4a2", "82a0"}, {"a5a2", "8341"}, {"b4c1", "8abf"},
        {"e0a1", "e09f"}, {"dffe", "e09e"}, {"f4a1", "ea9f"}, {"b0a1", "889f"}, {"8eb1", "b1"},
        {"414243", "414243"}, {"a3cba3daa3b8", "826a82798257"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(eucToShiftJis(filesHex(c.euc)), filesHex(c.sjis)) << c.euc;
        EXPECT_EQ(shiftJisToEuc(filesHex(c.sjis)), filesHex(c.euc)) << c.sjis;
    }
    // A lead byte cut short or a byte that starts nothing becomes "?".
    EXPECT_EQ(shiftJisToEuc(filesHex("41" "82")), "A?");
    EXPECT_EQ(eucToShiftJis(filesHex("a4")), "?");
    // Full width: letters, digits, space and the punctuation the comment may hold.
    EXPECT_EQ(fullWidthEuc("Ab 1"), filesHex("a3c1a3e2a1a1a3b1"));
    EXPECT_EQ(fullWidthEuc("\"'`-~"), filesHex("a1c9a1c7a1c6a1dda1c1"));
    EXPECT_EQ(fullWidthEuc("!\\_"), filesHex("a1aaa1c0a1b2"));
}

}  // namespace

// The information block's comment holds at most 16 characters and a NUL in its 17 bytes from
// 40; the mode text from 57 is never touched by it, whatever was in the block before.
TEST(MemcardFileInfo, TheCommentKeepsSixteenCharactersAndItsEnd) {
    const struct {
        const char* text;
        const char* kept;
    } cases[] = {{"", ""}, {"GT", "GT"}, {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP"}, {"ABCDEFGHIJKLMNOPQRSTU", "ABCDEFGHIJKLMNOP"}};
    for (const auto& c : cases) {
        MemorycardFileInfo info;
        std::memset(info.bytes, 0xEE, sizeof info.bytes);
        info.setComment(c.text);
        EXPECT_EQ(info.comment(), c.kept) << c.text;
        const std::string stored(reinterpret_cast<const char*>(info.bytes + 40));
        EXPECT_EQ(stored, c.kept) << c.text;
        for (size_t at = std::strlen(c.kept); at < 17; ++at) EXPECT_EQ(info.bytes[40 + at], 0) << c.text << " byte " << at;
        EXPECT_EQ(info.bytes[39], 0xEE) << c.text;
        EXPECT_EQ(info.bytes[57], 0xEE) << c.text;
    }
    // A comment read from a card whose 17th byte is not its end still shows 16 characters.
    MemorycardFileInfo read;
    std::memset(read.bytes, 'x', sizeof read.bytes);
    EXPECT_EQ(read.comment(), std::string(16, 'x'));
}
