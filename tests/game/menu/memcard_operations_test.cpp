// The memory-card browser's file operations over made-up pages and two cards in a temporary
// saves folder, driven by scripted presses: a car setting saved through the comment entry and
// loaded back with its summary, a copy to the other card and its overwrite question, a delete,
// the comment change (written, left as it was, cancelled) and the load's error dialogs.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "game_memory_pages.h"
#include "console_images.h"
#include "game/database/car_database.h"
#include "kernel/game_heap.h"
#include "game/menu/framework/menu_heap.h"
#include "game/menu/framework/menu_object.h"
#include "game/menu/framework/page_manager.h"
#include "game/menu/memcard/memcard_demo_files.h"
#include "game/menu/memcard/memcard_idle_files.h"
#include "game/menu/screens/memcard_browser.h"
#include "game/menu/screens/memcard_game_pages.h"
#include "game/menu/screens/memcard_operations.h"
#include "game/menu/screens/memcard_screen.h"
#include "game/menu/screens/memcard_views.h"
#include "game/menu/screens/menu_screen.h"
#include "game/save/save_header.h"
#include "demo_memorycard.h"
#include "memcard_pages_fixture.h"
#include "page_builder/page_script.h"
#include "support/log_capture.h"

namespace fs = std::filesystem;
using namespace kzqx_menu;

namespace {

// A save class of an N-byte body: a load puts the body into the object handed over (or this one).
template <class Self, uint32_t N>
class OpsBodyClass : public Serialize::Base {
public:
    uint32_t bodySize() override { return N; }
    uint16_t version() const override { return 1; }
    uint16_t subVersion() const override { return 2087; }
    const uint8_t* load(const uint8_t* data, size_t length, Base* other) override {
        auto* into = other ? static_cast<Self*>(other) : static_cast<Self*>(this);
        if (length < headerLength() + N) return nullptr;
        std::memcpy(into->body, data + headerLength(), N);
        return data + headerLength() + N;
    }
    uint8_t* save(uint8_t* block) override {
        uint8_t* at = writeHeader(block);
        std::memcpy(at, body, N);
        return at + N;
    }
    uint8_t body[N] = {};
};

// A car setting as its save class: a 64-byte body of a pattern, its summary (car, course,
// power) and the body that its last load took.
class OpsSetting : public OpsBodyClass<OpsSetting, 64> {
public:
    const Serialize::ClassInfo* classInfo() const override;
    void describe(uint8_t* out) override {
        std::memset(out, 0, 40);
        const uint64_t car = 0x1122334455667788ull, course = 0x0102030405060708ull;
        const float power = 280.5f;
        std::memcpy(out + 8, &car, 8);
        std::memcpy(out + 16, &course, 8);
        std::memcpy(out + 24, &power, 4);
    }
};

OpsSetting g_opsSetting;
Serialize::Base* opsCreate(const char*) { return &g_opsSetting; }
void opsKeep(Serialize::Base*) {}
// Registered when first asked for, after the game's own setting class has registered at load:
// the newest class of a name is the one the card screen makes, so the screen saves this one.
const Serialize::ClassInfo* opsSettingInfo() {
    static const Serialize::ClassInfo info("SettingSerialize", {opsCreate, opsKeep});
    return &info;
}
const Serialize::ClassInfo* OpsSetting::classInfo() const { return opsSettingInfo(); }

// A card's list as the browser sees it: every directory of the card, its header and size read,
// listed again when asked.
class OpsCardList : public MemorycardIdleFileManager {
public:
    explicit OpsCardList(int32_t card) : card_(card) { relist(); }
    ~OpsCardList() override { clear(); }
    void relist() {
        clear();
        MemcardEntry e[32];
        if (memcardListDir(card_, "/*", e, 0, 32) != kMemcardDone) return;
        const int n = memcardListedCount(card_);
        for (int i = 0; i < n; ++i) {
            if (!std::strcmp(e[i].name, ".") || !std::strcmp(e[i].name, "..")) continue;
            MemorycardFile* f = makeMemorycardFile(nullptr, i, e[i]);
            f->loadHeader(card_);
            f->countClusters(card_);
            f->shown = matching ? 1 : 0;
            files_.push_back(f);
        }
    }
    int32_t cardIndex() const override { return card_; }
    int32_t shownCount() const override { return int32_t(files_.size()); }
    MemorycardFile* fileAt(int32_t i) override { return i >= 0 && i < shownCount() ? files_[size_t(i)] : nullptr; }
    bool cardPresent() const override { return memcardCardType(card_) == 2; }
    bool refresh() override {
        relist();
        return true;
    }
    bool refreshInPlace() override { return refresh(); }
    void clearChanged() override { changed = false; }
    bool takeChanged() override { return changed; }
    int32_t columns() const override { return 4; }

    bool matching = true;
    bool changed = false;

private:
    void clear() {
        for (MemorycardFile* f : files_) endMemorycardFile(f, false);
        files_.clear();
    }
    int32_t card_;
    std::vector<MemorycardFile*> files_;
};

class MemcardOperationsTest : public MemcardPagesTest {
protected:
    bool withSecondCard() const override { return true; }
    void SetUp() override {
        MemcardPagesTest::SetUp();
        opsSettingInfo();
        gameFiles()["menu/icon/ICON_setting.ico"] = patterned(700, 3);
        for (int i = 0; i < 64; ++i) g_opsSetting.body[i] = uint8_t(i * 7 + 1);
        // The car and course tables that a new save's name is keyed by (the setting's codes
        // are in neither).
        std::vector<fixtures::Record> carRows, courseRows;
        carRows.push_back(std::move(fixtures::Record(264).u64(0, 5)));
        courseRows.push_back(std::move(fixtures::Record(16).u64(0, 5)));
        database_ = fixtures::paramdb_with(
            {{30, fixtures::table_block(2087, 30, 264, carRows)}, {34, fixtures::table_block(2087, 34, 16, courseRows)}});
        globalCarDataBase.paramdb = reinterpret_cast<const uint8_t*>(database_.data());
        heap_.assign(4 << 20, 0);
        menu_heap_push(heap_.data(), uint32_t(heap_.size()));
        root_ = new RootObject;
    }
    void TearDown() override {
        end();
        delete root_;
        menu_heap_pop();
        globalCarDataBase.paramdb = nullptr;
        MemcardPagesTest::TearDown();
    }
    void end() {
        browser_.reset();
        control_.reset();
        if (pages_) pages_->clear();
        pages_.reset();
    }
    // A run of the code on the browser's page, over the cards as they are now.
    void start(int32_t code, void* caller = nullptr, uint8_t* summary = nullptr) {
        end();
        one_ = std::make_unique<OpsCardList>(0);
        two_ = std::make_unique<OpsCardList>(4);
        control_ = std::make_unique<MemorycardControl>(nullptr, 0);
        control_->setUp(code, 0, 0, caller, 0, 0, summary);
        pages_ = std::make_unique<PageManager>();
        pages_->reset(root_, nullptr);
        ASSERT_TRUE(pages_->loadFile("menu/memorycard.mbl"));
        browser_ = std::make_unique<MemorycardBrowser>();
        views_ = {pages_.get(), control_.get(), browser_.get()};
        memorycardInstallViews(*pages_, &views_);
        pages_->setPage("file_operation", nullptr);
        pages_->buildPage(nullptr);
        const bool extra = memorycardIsSave(code) && code != 25;
        browser_->setUp(one_.get(), two_.get(), 2, extra ? control_->fileToSave : nullptr);
        ctx_ = {};
        ctx_.pages = pages_.get();
        ctx_.control = control_.get();
        control_->state = kRunBrowser;
        press(0);
    }
    void press(uint32_t held) {
        ctx_.pad = {};
        ctx_.pad.up = held & kMcPadUp;
        ctx_.pad.down = held & kMcPadDown;
        ctx_.pad.left = held & kMcPadLeft;
        ctx_.pad.right = held & kMcPadRight;
        ctx_.pad.decide = held & kMcPadDecide;
        ctx_.pad.cancel = held & kMcPadCancel;
        browser_->step(ctx_);
    }
    void presses(std::initializer_list<uint32_t> held) {
        for (uint32_t h : held) press(h);
    }
    // The comment entry's page: the typed comment goes into the buffer, the next browser page
    // resumes the operation menu, which carries on four steps later.
    void typeComment(const char* text) {
        ASSERT_EQ(control_->state, kRunComment);
        std::memset(control_->comment, 0, sizeof control_->comment);
        std::strncpy(control_->comment, text, 16);
        pages_->done = 0;
        control_->state = kRunBrowser;
        browser_->resume(ctx_);
        presses({0, 0, 0, 0});
    }
    // Whether the open menu chain shows a text item of that name.
    bool shows(const char* name) const {
        return shownIn(root_, name);
    }
    static bool shownIn(const Object* o, const char* name) {
        for (const Object* c = o->firstChild; c; c = c->nextSibling) {
            auto* item = dynamic_cast<const Item*>(c);
            if (item && item->enabled && item->record && !std::strcmp(item->record.name(), name)) return true;
            if (shownIn(c, name)) return true;
        }
        return false;
    }
    std::vector<fs::path> saves(const fs::path& card) const {
        std::vector<fs::path> out;
        for (const auto& d : fs::directory_iterator(card)) out.push_back(d.path());
        return out;
    }
    static std::vector<uint8_t> bytesOf(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    // A setting saved on card 1 with the comment, as a save run would write it.
    void saveSettingOnCardOne(const char* comment) {
        start(22);
        presses({kMcPadDecide, 0, kMcPadDecide});
        typeComment(comment);
        presses({kMcPadDecide, kMcPadDecide});
        ASSERT_EQ(control_->result, 1);
    }

    std::string database_;
    std::vector<uint8_t> heap_;
    RootObject* root_ = nullptr;
    std::unique_ptr<OpsCardList> one_, two_;
    std::unique_ptr<MemorycardControl> control_;
    std::unique_ptr<PageManager> pages_;
    std::unique_ptr<MemorycardBrowser> browser_;
    MemorycardViewContext views_;
    MemorycardMenuContext ctx_;
};

template <typename View>
std::vector<View*> opsViewsIn(Object* o) {
    std::vector<View*> found;
    for (Object* c = o->firstChild; c; c = c->nextSibling) {
        if (auto* v = dynamic_cast<View*>(c)) found.push_back(v);
        for (View* v : opsViewsIn<View>(c)) found.push_back(v);
    }
    return found;
}

TEST_F(MemcardOperationsTest, ASettingSavedWithItsCommentAndLoadedBack) {
    start(22);
    ASSERT_EQ(browser_->focus, 0);
    EXPECT_EQ(browser_->currentFile(), control_->fileToSave) << "the new file comes first";
    // The new file's menu has the save item; choosing it asks for a comment.
    presses({kMcPadDecide, 0, kMcPadDecide});
    typeComment("fast lap");
    EXPECT_TRUE(shows("confirm2_text_save"));
    sounds.effects.clear();
    press(kMcPadDecide);  // OK starts with the focus on a plain save
    EXPECT_TRUE(shows("working2_text_complete"));
    EXPECT_EQ(control_->progressTo, 1.0f);
    press(kMcPadDecide);  // the completion's OK
    EXPECT_EQ(browser_->menu, nullptr);
    EXPECT_EQ(control_->result, 1);
    EXPECT_EQ(control_->state, kRunBrowser) << "a save keeps the screen open";

    const std::vector<fs::path> written = saves(card());
    ASSERT_EQ(written.size(), 1u);
    const std::string dir = written[0].filename().string();
    EXPECT_NE(dynamic_cast<MemorycardSettingFile*>(OpsCardList(0).fileAt(0)), nullptr) << dir;
    const std::vector<uint8_t> thumbnail = bytesOf(written[0] / "thumbnail");
    ASSERT_EQ(thumbnail.size(), 96u);
    EXPECT_STREQ(reinterpret_cast<const char*>(thumbnail.data()) + 40, "fast lap");
    const std::vector<uint8_t> data = bytesOf(written[0] / dir);
    ASSERT_EQ(data.size(), size_t(control_->saveSize));
    EXPECT_EQ(std::memcmp(data.data(), control_->saveData, data.size()), 0);

    // Load it back: the setting's body and the caller's summary record.
    std::memset(g_opsSetting.body, 0, sizeof g_opsSetting.body);
    uint8_t summary[104] = {};
    start(23, nullptr, summary);
    presses({kMcPadDecide, 0, kMcPadDecide});
    EXPECT_TRUE(shows("confirm_text_load"));
    press(kMcPadDecide);  // OK is focused first
    EXPECT_TRUE(shows("working_text_complete"));
    press(0);
    EXPECT_EQ(control_->result, 1);
    EXPECT_EQ(control_->state, kRunFinished);
    EXPECT_EQ(pages_->done, 1);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(g_opsSetting.body[i], uint8_t(i * 7 + 1)) << i;
    EXPECT_EQ(std::memcmp(summary, thumbnail.data(), 96), 0);
    uint64_t car = 0;
    std::memcpy(&car, summary + 8, 8);
    EXPECT_EQ(car, 0x1122334455667788ull);
    EXPECT_STREQ(reinterpret_cast<const char*>(summary) + 40, "fast lap");
    EXPECT_NE(std::memcmp(summary + 96, "\0\0\0\0\0\0\0\0", 8), 0) << "the created time follows";
}

TEST_F(MemcardOperationsTest, ACopyToTheOtherCardThenItsOverwriteQuestionThenADelete) {
    saveSettingOnCardOne("copied");
    const fs::path source = saves(card())[0];
    // The file utility: copy, delete and comment for an own file.
    start(24);
    presses({kMcPadDecide, 0});
    auto* op = dynamic_cast<MemorycardOperationMenu*>(browser_->menu);
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->kind, 1);
    press(kMcPadDecide);  // copy
    EXPECT_TRUE(shows("confirm_text_copy"));
    presses({kMcPadLeft, kMcPadDecide});  // the focus starts on cancel
    EXPECT_TRUE(shows("working_text_complete"));
    press(kMcPadDecide);
    EXPECT_EQ(browser_->menu, nullptr);
    const fs::path copy = secondCard() / source.filename();
    ASSERT_TRUE(fs::exists(copy));
    for (const char* f : {"thumbnail", "icon.sys"}) EXPECT_EQ(bytesOf(copy / f), bytesOf(source / f)) << f;
    EXPECT_EQ(bytesOf(copy / source.filename()), bytesOf(source / source.filename()));

    // The same file again: the confirmation asks to overwrite. The cancel input closes only the
    // confirmation; its cancel item closes the operation menu too.
    presses({kMcPadDecide, 0, kMcPadDecide});
    EXPECT_TRUE(shows("confirm_text_same_file"));
    EXPECT_TRUE(shows("confirm_text_overwrite"));
    press(kMcPadCancel);
    EXPECT_NE(browser_->menu, nullptr);
    press(kMcPadDecide);
    press(kMcPadDecide);  // the cancel item, where the focus starts
    EXPECT_EQ(browser_->menu, nullptr);

    // Delete it from card 1.
    presses({kMcPadDecide, 0, kMcPadDown, kMcPadDecide});
    EXPECT_TRUE(shows("confirm_text_delete"));
    presses({kMcPadLeft, kMcPadDecide, kMcPadDecide});
    EXPECT_EQ(browser_->menu, nullptr);
    EXPECT_FALSE(fs::exists(source));
    EXPECT_TRUE(fs::exists(copy));
}

// A card changed since the browser listed it is not written: the delete from card 1 and the copy
// onto card 2 each show the write error in the chain's place, and its OK closes it with the files
// as they were.
TEST_F(MemcardOperationsTest, AnOperationOnACardChangedSinceItsListingShowsTheWriteError) {
    saveSettingOnCardOne("kept");
    const fs::path source = saves(card())[0];
    struct Case {
        const char* what;
        uint32_t down;  // the operation's place in the menu: copy, then delete
        const char* confirmation;
        bool cardOne;  // the card that changed
    } cases[] = {{"delete", kMcPadDown, "confirm_text_delete", true}, {"copy", 0, "confirm_text_copy", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(24);
        presses({kMcPadDecide, 0, c.down, kMcPadDecide});
        ASSERT_TRUE(shows(c.confirmation));
        (c.cardOne ? one_ : two_)->changed = true;
        presses({kMcPadLeft, kMcPadDecide});  // OK (the focus starts on cancel)
        ASSERT_NE(dynamic_cast<MemorycardWriteErrorDialog*>(browser_->menu), nullptr);
        EXPECT_TRUE(shows("writeerror_m_ok"));
        EXPECT_FALSE(control_->workersSuspended);
        presses({0, kMcPadDecide});
        EXPECT_EQ(browser_->menu, nullptr);
        EXPECT_EQ(control_->result, 0);
        EXPECT_TRUE(fs::exists(source));
        EXPECT_FALSE(fs::exists(secondCard() / source.filename()));
    }
}

TEST_F(MemcardOperationsTest, TheScreensItemsAreMadeFromTheirNames) {
    saveSettingOnCardOne("");
    start(24);
    ASSERT_EQ(browser_->focus, 0);
    const std::vector<MemorycardIconView*> grids = opsViewsIn<MemorycardIconView>(root_);
    ASSERT_EQ(grids.size(), 2u);
    EXPECT_EQ(opsViewsIn<MemorycardSlotTitle>(root_).size(), 2u);
    EXPECT_EQ(opsViewsIn<MemorycardTitleView>(root_).size(), 1u);
    // The focused card's grid at full strength, the other at 0.3.
    for (MemorycardIconView* grid : grids) {
        grid->update();
        const float k = grid->listIndex == 0 ? 1.0f : 0.3f;
        EXPECT_FLOAT_EQ(grid->corners[0][0], grid->base[0] * k) << grid->listIndex;
        EXPECT_EQ(grid->columns, 4);
        EXPECT_GT(grid->pitch, 0.0f);
    }
    // The popup of the selected file is its kind's information layer.
    ASSERT_NE(browser_->popup, nullptr);
    char size[32];
    memorycardDetailText("s_pt_size", browser_->currentFile(), size, sizeof size);
    EXPECT_NE(std::string(size).find("KB"), std::string::npos) << size;
}

TEST_F(MemcardOperationsTest, ASaveOntoAFullCardShowsTheSpaceItNeeds) {
    start(22);
    const int32_t need = control_->fileToSave->clusters;
    ASSERT_GT(need, 0);
    // A filler on card 1 leaves one kilobyte less than the save needs, once the 2 the console
    // holds back are taken off.
    ASSERT_EQ(memcardMakeDir(0, "/FILLER"), kMemcardDone);
    auto fill = [&](int64_t bytes) {
        std::vector<uint8_t> data(size_t(bytes), 0);
        ASSERT_EQ(memcardWriteFile(0, "/FILLER/DATA", data.data(), int(bytes)), kMemcardDone);
        memcardCheck(0);
    };
    memcardCheck(0);
    int64_t bytes = int64_t(memcardFreeSpace(0) - need - 1) * 1024;
    fill(bytes);
    bytes += (int64_t(memcardFreeSpace(0)) - (need + 1)) * 1024;
    fill(bytes);
    ASSERT_EQ(memcardFreeSpace(0), need + 1);

    start(22);
    presses({kMcPadDecide, 0, kMcPadDecide});
    typeComment("");
    auto* dialog = dynamic_cast<MemorycardNoSpaceDialog*>(
        static_cast<MemorycardLayerMenuItem*>(dynamic_cast<MemorycardMenu*>(browser_->menu)->focused)->subMenu);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(std::string(dialog->needText), std::to_string(need) + " KB more");
    presses({0, kMcPadDecide});  // its OK closes the operation menu
    EXPECT_EQ(browser_->menu, nullptr);
    EXPECT_EQ(saves(card()).size(), 1u) << "nothing was written";
}

TEST_F(MemcardOperationsTest, AnOverwriteLeavesOneSaveWithTheNewData) {
    saveSettingOnCardOne("old");
    for (int i = 0; i < 64; ++i) g_opsSetting.body[i] = uint8_t(200 - i);
    start(22);
    // The new file first, then the matching save: write, copy, delete, comment.
    presses({kMcPadRight, kMcPadDecide, 0});
    auto* op = dynamic_cast<MemorycardOperationMenu*>(browser_->menu);
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->kind, 0);
    press(kMcPadDecide);
    typeComment("new");
    EXPECT_TRUE(shows("confirm2_text_overwrite"));
    presses({kMcPadLeft, kMcPadDecide});  // the focus starts on cancel
    EXPECT_TRUE(shows("working2_text_complete"));
    press(kMcPadDecide);
    EXPECT_EQ(control_->result, 1);
    const std::vector<fs::path> left = saves(card());
    ASSERT_EQ(left.size(), 1u);
    const fs::path dir = left[0];
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytesOf(dir / "thumbnail").data()) + 40), "new");
    const std::vector<uint8_t> data = bytesOf(dir / dir.filename());
    ASSERT_EQ(data.size(), size_t(control_->saveSize));
    EXPECT_EQ(std::memcmp(data.data(), control_->saveData, data.size()), 0);
    size_t files = 0;
    for (const auto& f : fs::directory_iterator(dir)) files += f.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 4u) << "the data, its thumbnail, icon.sys and its one icon: the old data went";
}

TEST_F(MemcardOperationsTest, TheCommentChange) {
    saveSettingOnCardOne("before");
    const fs::path thumbnail = saves(card())[0] / "thumbnail";
    auto comment = [&] { return std::string(reinterpret_cast<const char*>(bytesOf(thumbnail).data()) + 40); };
    struct Case {
        const char* what;
        const char* typed;
        std::vector<uint32_t> then;
        bool confirmation;
        const char* onCard;
    };
    const Case cases[] = {
        {"left as it was: nothing to confirm", "before", {}, false, "before"},
        {"cancelled: the card and the screen keep the old one", "other", {kMcPadDecide}, true, "before"},
        {"written", "after", {kMcPadLeft, kMcPadDecide, kMcPadDecide}, true, "after"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(24);
        // Copy, delete, comment: the comment item is the last.
        presses({kMcPadDecide, 0, kMcPadDown, kMcPadDown, kMcPadDecide});
        typeComment(c.typed);
        EXPECT_EQ(shows("confirm_text_name_change"), c.confirmation);
        for (uint32_t h : c.then) press(h);
        EXPECT_EQ(comment(), c.onCard);
        auto* own = dynamic_cast<MemorycardKZ8File*>(browser_->currentFile());
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(own->summary.comment(), c.onCard);
    }
}

TEST_F(MemcardOperationsTest, ALoadThatFailsShowsItsDialog) {
    saveSettingOnCardOne("");
    const fs::path dir = saves(card())[0];
    const fs::path data = dir / dir.filename();
    const std::vector<uint8_t> good = bytesOf(data);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* text;  // null: the dialog without text
    };
    std::vector<uint8_t> newer = good;
    newer[10] = 9;  // version 9
    std::vector<uint8_t> crc = good;
    uint32_t headerLength = 0;
    std::memcpy(&headerLength, good.data(), 4);
    crc[headerLength + 5] ^= 0xFF;
    const Case cases[] = {
        {"15 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 15), "readerror_text_file_damage"},
        {"a newer version", newer, "readerror_text_version_error"},
        {"a body that does not check", crc, "readerror_text_file_damage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::ofstream out(data, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(c.bytes.data()), std::streamsize(c.bytes.size()));
        }
        start(23);
        presses({kMcPadDecide, 0, kMcPadDecide, kMcPadDecide});
        ASSERT_NE(dynamic_cast<MemorycardReadErrorDialog*>(browser_->menu), nullptr) << "the dialog takes the chain's place";
        EXPECT_TRUE(shows(c.text));
        EXPECT_FALSE(control_->workersSuspended);
        press(kMcPadCancel);
        EXPECT_NE(browser_->menu, nullptr) << "cancel does not leave a dialog";
        press(kMcPadDecide);
        EXPECT_EQ(browser_->menu, nullptr);
        EXPECT_EQ(control_->result, 0);
        EXPECT_EQ(control_->state, kRunBrowser);
    }
}

}  // namespace

namespace {

TEST_F(MemcardOperationsTest, TheDemoListHoldsTheDemosTheProgressHasOpened) {
    std::vector<uint8_t> replay(96, 0), bestLap(96, 0), other(96, 0);
    replay[0] = 2;
    bestLap[0] = 3;
    other[0] = 5;
    std::memcpy(replay.data() + 40, "demo comment", 13);
    gameFiles()["demo/thumbnail/alpha"] = replay;
    gameFiles()["demo/thumbnail/beta"] = bestLap;
    gameFiles()["demo/thumbnail/gamma"] = other;
    gameFiles()["demo/thumbnail/short"] = std::vector<uint8_t>(95, 2);
    std::vector<uint8_t> played(4321);
    for (size_t i = 0; i < played.size(); ++i) played[i] = uint8_t(i % 251);
    gameFiles()["demo/alpha"] = played;
    const std::vector<std::pair<const char*, int>> demos = {
        {"alpha", 0}, {"beta", 1}, {"gamma", 0}, {"missing", 0}, {"short", 0}, {"../escape", 0}};
    struct Case {
        int level;
        std::vector<std::string> names;
    };
    for (const Case& c : {Case{0, {"demo/alpha"}}, Case{1, {"demo/alpha", "demo/beta"}}}) {
        SCOPED_TRACE(c.level);
        MemorycardDemoFileManager list;
        list.build(demos, c.level);
        ASSERT_EQ(list.shownCount(), int32_t(c.names.size()));
        EXPECT_EQ(list.cardIndex(), 256);
        EXPECT_EQ(list.columns(), 8);
        EXPECT_TRUE(list.cardPresent());
        for (size_t i = 0; i < c.names.size(); ++i) {
            MemorycardFile* f = list.fileAt(int32_t(i));
            EXPECT_EQ(std::string(f->name()), c.names[i]);
            EXPECT_EQ(f->clusters, -3);
            EXPECT_TRUE(f->isLoaded());
        }
        EXPECT_NE(dynamic_cast<MemorycardReplayFile*>(list.fileAt(0)), nullptr);
        EXPECT_EQ(list.fileAt(0)->ownSummary()->comment(), "demo comment");
        if (c.level == 1) {
            EXPECT_NE(dynamic_cast<MemorycardBestlapReplayFile*>(list.fileAt(1)), nullptr);
        }
        // Always listed and idle: every listing, worker and selection request leaves the list
        // as it is and reports success with nothing changed.
        MemorycardFile* first = list.fileAt(0);
        list.resume();
        EXPECT_TRUE(list.refresh());
        EXPECT_TRUE(list.refreshInPlace());
        list.clearChanged();
        EXPECT_FALSE(list.takeChanged());
        list.start();
        EXPECT_FALSE(list.started());
        EXPECT_FALSE(list.working());
        EXPECT_TRUE(list.pause());
        EXPECT_TRUE(list.run());
        list.stop();
        list.releaseIcons(1);
        list.setPatternKind(3);
        EXPECT_TRUE(list.cardReady());
        EXPECT_FALSE(list.failed());
        EXPECT_EQ(list.shownCount(), int32_t(c.names.size()));
        EXPECT_EQ(list.fileAt(0), first);
        EXPECT_TRUE(first->isLoaded());
        // A demo is read whole from the game data by its path, the progress told it is done.
        std::vector<float> progress;
        int32_t size = 0;
        void* demo = first->readDemo([](float f, void* v) { static_cast<std::vector<float>*>(v)->push_back(f); },
                                     &progress, &size);
        ASSERT_NE(demo, nullptr);
        EXPECT_EQ(size, 4321);
        EXPECT_EQ(static_cast<uint8_t*>(demo)[4320], uint8_t(4320 % 251));
        EXPECT_EQ(progress, (std::vector<float>{1.0f, 1.0f}));
        gameHeapFree(demo);
    }
}

// A replay as its save class, registered after the game's own as the setting above: a 32-byte
// body, loaded into the object the caller hands the screen.
class OpsReplay : public OpsBodyClass<OpsReplay, 32> {
public:
    const Serialize::ClassInfo* classInfo() const override;
    void describe(uint8_t* out) override { std::memset(out, 0, 40); }
};

OpsReplay g_opsReplay;
Serialize::Base* opsCreateReplay(const char*) { return &g_opsReplay; }
const Serialize::ClassInfo* opsReplayInfo() {
    static const Serialize::ClassInfo info("ReplayData", {opsCreateReplay, opsKeep});
    return &info;
}
const Serialize::ClassInfo* OpsReplay::classInfo() const { return opsReplayInfo(); }

// The demo loader: its one list of the game data's demos; deciding on a demo loads it into the
// caller's replay at once and ends the screen, while a demo that does not load (damaged in the
// data) leaves the list up for another choice.
TEST_F(MemcardOperationsTest, ADemoChosenInTheDemoLoaderIsLoadedIntoTheCallersReplay) {
    opsReplayInfo();
    std::vector<uint8_t> thumbnail(96, 0);
    thumbnail[0] = 2;
    gameFiles()["demo/thumbnail/damaged"] = thumbnail;
    gameFiles()["demo/thumbnail/lap"] = thumbnail;
    OpsReplay recorded;
    for (int i = 0; i < 32; ++i) recorded.body[i] = uint8_t(200 - i * 3);
    std::vector<uint8_t> sealed(recorded.totalSize());
    ASSERT_NE(recorded.saveSealed(sealed.data()), nullptr);
    gameFiles()["demo/lap"] = sealed;
    sealed[recorded.headerLength() + 5] ^= 0x40;
    gameFiles()["demo/damaged"] = sealed;
    MemorycardDemoFileManager demos;
    demos.build({{"damaged", 0}, {"lap", 0}}, 0);
    ASSERT_EQ(demos.shownCount(), 2);

    OpsReplay target;
    end();
    control_ = std::make_unique<MemorycardControl>(nullptr, 0);
    control_->setUp(12, 0, 0, &target, 0, 0, nullptr);
    pages_ = std::make_unique<PageManager>();
    pages_->reset(root_, nullptr);
    ASSERT_TRUE(pages_->loadFile("menu/memorycard.mbl"));
    browser_ = std::make_unique<MemorycardBrowser>();
    views_ = {pages_.get(), control_.get(), browser_.get()};
    memorycardInstallViews(*pages_, &views_);
    pages_->setPage("demo_loader", nullptr);
    pages_->buildPage(nullptr);
    browser_->setUp(&demos, &demos, 1, nullptr);
    ctx_ = {};
    ctx_.pages = pages_.get();
    ctx_.control = control_.get();
    control_->state = kRunBrowser;
    press(0);
    ASSERT_EQ(browser_->currentFile(), demos.fileAt(0));

    LogCapture log;
    sounds.effects.clear();
    press(kMcPadDecide);
    EXPECT_EQ(sounds.effects, std::vector<int>{7});
    EXPECT_TRUE(log.contains("PC: memory card: the demo demo/damaged could not be loaded")) << log.text();
    EXPECT_EQ(control_->state, kRunBrowser);
    EXPECT_EQ(control_->result, 0);
    EXPECT_EQ(pages_->done, 0);
    EXPECT_EQ(browser_->menu, nullptr) << "no operation menu for a demo";
    for (uint8_t b : target.body) ASSERT_EQ(b, 0);

    presses({0, kMcPadRight, 0});
    ASSERT_EQ(browser_->currentFile(), demos.fileAt(1));
    press(kMcPadDecide);
    EXPECT_EQ(control_->state, kRunFinished);
    EXPECT_EQ(control_->result, 1);
    EXPECT_EQ(pages_->done, 1);
    EXPECT_EQ(browser_->menu, nullptr);
    for (int i = 0; i < 32; ++i) ASSERT_EQ(target.body[i], uint8_t(200 - i * 3)) << i;
    end();
}

// The demo data's file browser pages (tools/demo_disc/pages) in place of the made-up ones: a file
// saved on card 1 and loaded back through their windows, and the demonstrations' page with its
// one list.
class MemcardDemoDataPagesTest : public MemcardOperationsTest {
protected:
    void SetUp() override {
        MemcardOperationsTest::SetUp();
        pagesInGameMemory();
        std::vector<pagebuild::LinkPage> links;
        pagebuild::PageBinary files;
        std::string error;
        ASSERT_TRUE(pagebuild::parseLinkScript(kDemoMemorycardMbl, &links, &error)) << error;
        ASSERT_TRUE(pagebuild::parsePageScript(kDemoMemorycardFilesPmb, &files, &error)) << error;
        gameFiles()["menu/memorycard.mbl"] = pagebuild::build(links);
        gameFiles()["menu/US/memorycard3.pmb"] = pagebuild::build(files);
    }
    void TearDown() override {
        pagesOutOfGameMemory();
        MemcardOperationsTest::TearDown();
    }
};

TEST_F(MemcardDemoDataPagesTest, AFileIsSavedOnCardOneAndLoadedBackThroughTheirWindows) {
    start(22);
    ASSERT_EQ(browser_->currentFile(), control_->fileToSave);
    EXPECT_EQ(opsViewsIn<MemorycardIconView>(root_).size(), 2u) << "both cards' grids";
    presses({kMcPadDecide, 0, kMcPadDecide});
    typeComment("demo data");
    EXPECT_TRUE(shows("confirm2_text_save"));
    press(kMcPadDecide);
    EXPECT_TRUE(shows("working2_text_complete"));
    press(kMcPadDecide);
    EXPECT_EQ(control_->result, 1);
    ASSERT_EQ(saves(card()).size(), 1u);

    std::memset(g_opsSetting.body, 0, sizeof g_opsSetting.body);
    start(23);
    presses({kMcPadDecide, 0, kMcPadDecide});
    EXPECT_TRUE(shows("confirm_text_load"));
    press(kMcPadDecide);
    EXPECT_TRUE(shows("working_text_complete"));
    press(0);
    EXPECT_EQ(control_->result, 1);
    EXPECT_EQ(control_->state, kRunFinished);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(g_opsSetting.body[i], uint8_t(i * 7 + 1)) << i;

    end();
    pages_ = std::make_unique<PageManager>();
    pages_->reset(root_, nullptr);
    ASSERT_TRUE(pages_->loadFile("menu/memorycard.mbl"));
    control_ = std::make_unique<MemorycardControl>(nullptr, 0);
    control_->setUp(12, 0, 0, nullptr, 0, 0, nullptr);
    browser_ = std::make_unique<MemorycardBrowser>();
    views_ = {pages_.get(), control_.get(), browser_.get()};
    memorycardInstallViews(*pages_, &views_);
    pages_->setPage("demo_loader", nullptr);
    pages_->buildPage(nullptr);
    EXPECT_EQ(opsViewsIn<MemorycardIconView>(root_).size(), 1u) << "the demonstrations' one list";
}

}  // namespace

namespace {

// The comment entry of the screen's pages: the page "name_entry" of the screen's link file, its
// keys typing through the text box into the control's comment (16 bytes: whole characters only).
class MemcardCommentEntryTest : public MemcardOperationsTest {
protected:
    void SetUp() override {
        MemcardOperationsTest::SetUp();
        std::vector<pagebuild::LinkPage> links;
        for (size_t i = 0; i < std::size(kPages); ++i) links.push_back({kPages[i], uint16_t(i + 2), 0, "", "", "", {}});
        // In the common binary (binary 1), which the fixture's reader does not count as a page.
        pagebuild::LinkPage entry{"name_entry", 1, 0, "", "", "", {}};
        const char* keys[] = {"key_a", "key_kana", "key_2", "key_3", "key_4", "key_5", "key_end"};
        for (const char* k : keys) {
            pagebuild::Link l = makeKey(k);
            entry.links.push_back(l);
        }
        links.push_back(entry);
        gameFiles()["menu/memorycard.mbl"] = pagebuild::build(links);
        pagebuild::Page p;
        p.name = "name_entry";
        float y = 400;
        for (const char* k : keys) {
            pagebuild::Item i = item(k, 100, y -= 22);
            i.hasText = true;
            i.text = std::strcmp(k, "key_kana") == 0 ? "\xA4\xA2" : "A";
            p.root.push_back(i);
        }
        pagebuild::Item box = item("text_box", 100, 60, 300, 24);
        box.className = "text_box";
        box.hasText = true;
        p.layers = {{"defaultLayer", {}, {box}}};
        pagebuild::PageBinary binary;
        binary.pages = {pagebuild::Page{"common", {}, {}}, p};
        gameFiles()["menu/US/memorycard1.pmb"] = pagebuild::build(binary);
        start(22);
        control_->attachPads(&pad);
        stepping() = root_;
        kzqx_menu::setFieldWaiter([](int n) {
            for (int i = 0; i < n; ++i) stepping()->update();
        });
    }
    void TearDown() override {
        kzqx_menu::setFieldWaiter(nullptr);
        control_->detachPads();
        MemcardOperationsTest::TearDown();
    }
    static pagebuild::Link makeKey(const char* name) {
        pagebuild::Link l;
        l.item = name;
        const bool end = std::strcmp(name, "key_end") == 0;
        l.flags = end ? 2 : 5;
        if (!end) l.callback = "input_text";
        return l;
    }
    static RootObject*& stepping() {
        static RootObject* r = nullptr;
        return r;
    }
    std::string enter(const char* before, std::vector<uint32_t> presses) {
        std::memset(control_->comment, 0, sizeof control_->comment);
        std::strncpy(control_->comment, before, 16);
        presses.push_back(kMcPadStart);
        presses.push_back(kMcPadDecide);
        pad.play(std::move(presses));
        RenderBase renderer;
        MemorycardScreenPages screen(*pages_, renderer);
        screen.enterComment(*control_);
        return control_->comment;
    }
};

TEST_F(MemcardCommentEntryTest, TheTypedCommentReplacesTheOldOneWithinSixteenBytes) {
    EXPECT_EQ(enter("old", {0, 0, kMcPadDecide, kMcPadDown, kMcPadDecide}), "oldA\xA4\xA2");
    // Fifteen bytes and one two-byte character: the character does not fit and is left out.
    EXPECT_EQ(enter("fifteen letters", {0, 0, kMcPadDown, kMcPadDecide}), "fifteen letters");
    // The limit is sixteen characters: a full comment takes no more.
    EXPECT_EQ(enter("sixteen letters!", {0, 0, kMcPadDecide}), "sixteen letters!");
}

TEST_F(MemcardCommentEntryTest, WithoutAKeyboardPageTheCommentIsKept) {
    std::vector<pagebuild::LinkPage> links;
    for (size_t i = 0; i < std::size(kPages); ++i) links.push_back({kPages[i], uint16_t(i + 2), 0, "", "", "", {}});
    gameFiles()["menu/memorycard.mbl"] = pagebuild::build(links);
    pages_->unload();
    ASSERT_TRUE(pages_->loadFile("menu/memorycard.mbl"));
    EXPECT_EQ(enter("kept", {}), "kept");
}

}  // namespace
