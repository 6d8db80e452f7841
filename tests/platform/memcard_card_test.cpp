// The card operations on save folders: slots and their changes, files and directories through
// handles, listings, the full card, formats, the overwrite under a temporary name and names
// that would leave the card.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "console/memcard/memcard_card.h"
#include "console/memcard/save_folders.h"
#include "support/log_capture.h"

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
constexpr char k_sep = '\\';
#else
constexpr char k_sep = '/';
#endif

// Stands still unless a test moves it, so the time limits checked below can be met to the
// millisecond without sleeping.
int64_t g_now_ms = 1000;
int64_t test_clock() { return g_now_ms; }

// The flush of a file written beside the old one: counted, with what the card's file held then.
struct flush_record {
    int count = 0;
    // What the hook reports after its real fflush; false stands for a disk that refuses the flush.
    bool result = true;
    // The test sets final_path before the hook runs; final_then is filled anew at each flush.
    std::string final_path, final_then;
};
flush_record g_flush;
// Reads the card's file under its final name during the flush. If that still gives the old text,
// the new file has not yet taken its place. The count goes up first, so a refused flush is counted
// too.
bool recording_flush(std::FILE* file) {
    ++g_flush.count;
    std::ifstream in(g_flush.final_path, std::ios::binary);
    g_flush.final_then = std::string(std::istreambuf_iterator<char>(in), {});
    return std::fflush(file) == 0 && g_flush.result;
}

// A saves root with the folders "cardA" (slot 1) and "cardB" (slot 2) and the engine's ini file.
class MemcardCard : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = make_temp_folder("memcard_card");
        // Paths here are joined as plain text, so the root must end in a separator.
        if (root_.back() != k_sep) root_ += k_sep;
        fs::create_directories(root_ + "saves" + k_sep + "cardA");
        fs::create_directories(root_ + "saves" + k_sep + "cardB");
        ini_ = root_ + "kz8pc_engine.ini";
        // Slots count from 0 in the calls and from 1 in the log: index 0 is "slot 1". Both names
        // must be in the ini file before memcard_init_with reads it.
        save_slot_write(ini_.c_str(), 0, "cardA");
        save_slot_write(ini_.c_str(), 1, "cardB");
        // Tests move the clock forward, so each one starts again from the same time.
        g_now_ms = 1000;
        memcard_set_clock_for_test(test_clock);
        memcard_reset_for_test();
        memcard_init_with(saves(), ini_);
        // The first check of each card reports it once as changed.
        ASSERT_EQ(memcard_check(0, 0, nullptr, nullptr, nullptr), k_memcard_changed);
        // Until this report is taken, opening a file on the card gives k_memcard_changed; with
        // both taken here, the tests can use the cards at once.
        ASSERT_EQ(memcard_check(1, 0, nullptr, nullptr, nullptr), k_memcard_changed);
    }
    void TearDown() override {
        memcard_reset_for_test();
        memcard_set_clock_for_test(nullptr);
        // The error_code overload keeps a failed removal from throwing out of the teardown.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    std::string saves() const { return root_ + "saves" + k_sep; }
    fs::path card(const char* folder = "cardA") const { return fs::path(saves()) / folder; }
    static std::string read_all(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    // Writes a whole card file as the library front does.
    static int write_file(const char* name, const std::string& text) {
        int h = memcard_open(0, 0, name, 0x702);
        if (h < 0) return h;
        int n = memcard_write(h, text.data(), int(text.size()));
        // The close runs even after a refused write, so the handle is given back. The write's
        // error is then returned ahead of the close's result.
        int c = memcard_close(h);
        return n < 0 ? n : c;
    }

    std::string root_, ini_;
};

TEST_F(MemcardCard, CardsThatAreNotThere) {
    // 9 is none of the expected results, so the zeros below show that the check itself wrote them
    // for a missing card.
    int type = 9, free = 9, formatted = 9;
    EXPECT_EQ(memcard_check(2, 0, &type, &free, &formatted), k_memcard_no_card);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(free, 0);
    EXPECT_EQ(formatted, 0);
    EXPECT_EQ(memcard_check(0, 1, nullptr, nullptr, nullptr), k_memcard_no_card);
    EXPECT_EQ(memcard_port_valid(2), 0);
    EXPECT_EQ(memcard_port_valid(1), 1);

    // A slot accepts the name of a folder that does not exist; the calls on it then answer "no
    // card" rather than "changed".
    ASSERT_TRUE(memcard_set_slot_folder(1, "missing"));
    EXPECT_EQ(memcard_check(1, 0, &type, &free, &formatted), k_memcard_no_card);
    EXPECT_EQ(memcard_open(1, 0, "/X", 1), k_memcard_no_card);
    // An empty name empties the slot, and the ini file keeps the empty value as well.
    ASSERT_TRUE(memcard_set_slot_folder(1, ""));
    EXPECT_EQ(memcard_get_info(1, 0, nullptr), k_memcard_no_card);
    EXPECT_EQ(save_slot_read(ini_.c_str(), 1), "");

    EXPECT_EQ(memcard_check(0, 0, &type, &free, &formatted), 0);
    EXPECT_EQ(type, 2);
    // An empty card therefore has 8000 clusters in all, less the one for the root.
    EXPECT_EQ(free, 7999);  // the root's "." and ".." take one cluster
    EXPECT_EQ(formatted, 1);
    EXPECT_EQ(memcard_get_info(0, 0, nullptr), 32);
}

TEST_F(MemcardCard, SlotChangesAreSeenOnceAndWaitForOpenFiles) {
    fs::create_directories(card("cardC"));
    // Slot 2 may not take slot 1's folder, in any letter case; nothing is written.
    EXPECT_FALSE(memcard_set_slot_folder(1, "CARDA"));
    EXPECT_EQ(save_slot_read(ini_.c_str(), 1), "cardB");
    // cardC exists and is free, so it is the slot number that is refused: only 0 and 1 are slots.
    EXPECT_FALSE(memcard_set_slot_folder(2, "cardC"));

    ASSERT_TRUE(memcard_set_slot_folder(1, "cardC"));
    EXPECT_EQ(save_slot_read(ini_.c_str(), 1), "cardC");
    // The open reports the change but does not use it up. Only the check does: it still answers
    // "changed" once, and 0 after that.
    EXPECT_EQ(memcard_open(1, 0, "/F", 0x702), k_memcard_changed);
    EXPECT_EQ(memcard_check(1, 0, nullptr, nullptr, nullptr), k_memcard_changed);
    EXPECT_EQ(memcard_check(1, 0, nullptr, nullptr, nullptr), 0);

    // A change while a file of the card is open waits for its close; the file stays where it began.
    int h = memcard_open(1, 0, "/F", 0x702);
    ASSERT_GE(h, 0);
    LogCapture log;
    ASSERT_TRUE(memcard_set_slot_folder(1, "cardB"));
    EXPECT_TRUE(log.contains("memcard: slot 2: cardB once the card's open file is closed"));
    EXPECT_TRUE(memcard_slot_change_pending(1));
    // The slot already gives the new name while the open file still belongs to cardC.
    EXPECT_EQ(memcard_slot_folder(1), "cardB");
    EXPECT_EQ(memcard_write(h, "abc", 3), 3);
    // Closing the card's only open file lets the waiting change through. The bytes are in cardC,
    // and the next call on the slot reports the new card as changed.
    EXPECT_EQ(memcard_close(h), 0);
    EXPECT_FALSE(memcard_slot_change_pending(1));
    EXPECT_TRUE(log.contains("memcard: slot 2: cardB"));
    EXPECT_EQ(read_all(card("cardC") / "F"), "abc");
    EXPECT_EQ(memcard_get_info(1, 0, nullptr), k_memcard_changed);
    EXPECT_TRUE(memcard_slot_folder_exists(1));
}

TEST_F(MemcardCard, FilesAndDirectoriesThroughHandles) {
    ASSERT_EQ(memcard_mkdir(0, 0, "/SAVE0001"), 0);
    EXPECT_EQ(memcard_mkdir(0, 0, "/SAVE0001"), k_memcard_no_entry);
    ASSERT_EQ(write_file("/SAVE0001/DATA", "hello card"), 0);
    EXPECT_EQ(read_all(card() / "SAVE0001" / "DATA"), "hello card");

    // Backslashes and a missing leading separator name the same file as "/SAVE0001/DATA".
    int h = memcard_open(0, 0, "SAVE0001\\DATA", 1);
    ASSERT_GE(h, 0);
    char buffer[16] = {};
    // "hello card" has 10 bytes: from position 6, a read of 16 gives the 4 that are left, "card".
    // The zeroed buffer supplies the end of the string.
    EXPECT_EQ(memcard_seek(h, 6, 0), 6);
    EXPECT_EQ(memcard_read(h, buffer, 16), 4);
    EXPECT_STREQ(buffer, "card");
    // Counted from the end of the file: 10 - 4 = 6.
    EXPECT_EQ(memcard_seek(h, -4, 2), 6);
    EXPECT_EQ(memcard_write(h, "x", 1), k_memcard_failed);  // opened to read
    EXPECT_EQ(memcard_close(h), 0);
    EXPECT_EQ(memcard_close(h), k_memcard_failed);
    EXPECT_EQ(memcard_read(16, buffer, 1), k_memcard_failed);

    // Writing into an existing file (0x103) keeps the rest of it.
    h = memcard_open(0, 0, "/SAVE0001/DATA", 0x103);
    ASSERT_GE(h, 0);
    // One byte goes over the "h" at the start, and the other nine stay: "hello card" becomes
    // "Jello card".
    EXPECT_EQ(memcard_write(h, "J", 1), 1);
    EXPECT_EQ(memcard_close(h), 0);
    EXPECT_EQ(read_all(card() / "SAVE0001" / "DATA"), "Jello card");

    EXPECT_EQ(memcard_open(0, 0, "/SAVE0001", 1), k_memcard_no_entry);       // a folder as a file
    EXPECT_EQ(memcard_open(0, 0, "/NODIR/FILE", 0x702), k_memcard_no_entry);  // missing directory
    EXPECT_EQ(memcard_open(0, 0, "/SAVE0001/NONE", 1), k_memcard_no_entry);

    // Sixteen files may be open at once, and the next open is refused. All sixteen succeed only if
    // the closes and the failed opens above left no handle taken.
    int handles[16];
    for (int i = 0; i < 16; ++i) ASSERT_GE(handles[i] = memcard_open(0, 0, "/SAVE0001/DATA", 1), 0) << i;
    EXPECT_EQ(memcard_open(0, 0, "/SAVE0001/DATA", 1), k_memcard_no_handle);
    for (int i = 0; i < 16; ++i) memcard_close(handles[i]);

    EXPECT_EQ(memcard_delete(0, 0, "/SAVE0001"), k_memcard_not_empty);
    ASSERT_EQ(write_file("/SAVE0001/OTHER", "2"), 0);
    // The new name is a bare name in the same directory, not a path. One that is already taken
    // gives the same error as a source that is missing.
    EXPECT_EQ(memcard_rename(0, 0, "/SAVE0001/OTHER", "DATA"), k_memcard_no_entry);
    EXPECT_EQ(memcard_rename(0, 0, "/SAVE0001/OTHER", "THIRD"), 0);
    EXPECT_TRUE(fs::exists(card() / "SAVE0001" / "THIRD"));
    EXPECT_EQ(memcard_rename(0, 0, "/SAVE0001/GONE", "X"), k_memcard_no_entry);

    memcard_dir_entry info{};
    std::strcpy(info.name, "FOURTH");
    // With 0x10 the call takes the name from info, so it works as a rename.
    EXPECT_EQ(memcard_set_file_info(0, 0, "/SAVE0001/THIRD", &info, 0x10), 0);
    EXPECT_TRUE(fs::exists(card() / "SAVE0001" / "FOURTH"));
    EXPECT_EQ(memcard_delete(0, 0, "/SAVE0001/FOURTH"), 0);
    EXPECT_EQ(memcard_delete(0, 0, "/SAVE0001/DATA"), 0);
    EXPECT_EQ(memcard_delete(0, 0, "/SAVE0001/DATA"), k_memcard_no_entry);
    // The directory can go now that both of its files are deleted; with DATA inside it was refused
    // above.
    EXPECT_EQ(memcard_delete(0, 0, "/SAVE0001"), 0);
    EXPECT_FALSE(fs::exists(card() / "SAVE0001"));
}

TEST_F(MemcardCard, TimesOfFoldersAndFilesAreSet) {
    // 2026-01-07 12:34:56 card time, 9 hours ahead of UTC.
    memcard_dir_entry info{};
    // After the leading 0 come second, minute, hour, day, month and year. In UTC this is 03:34:56
    // on the same day.
    info.modified = memcard_time{0, 56, 34, 12, 7, 1, 2026};
    ASSERT_EQ(memcard_mkdir(0, 0, "/SAVE0001"), 0);
    ASSERT_EQ(write_file("/SAVE0001/DATA", "1"), 0);
    for (const char* name : {"/SAVE0001", "/SAVE0001/DATA"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(memcard_set_file_info(0, 0, name, &info, 2), 0);
        memcard_dir_entry listed[4];
        // Without a wildcard, a directory's name lists the directory itself, not its contents, so
        // one entry comes back for the folder as for the file.
        ASSERT_EQ(memcard_get_dir(0, 0, name, 0, 4, listed), 1);
        EXPECT_EQ(listed[0].modified.year, 2026);
        EXPECT_EQ(listed[0].modified.month, 1);
        EXPECT_EQ(listed[0].modified.day, 7);
        EXPECT_EQ(listed[0].modified.hour, 12);
        EXPECT_EQ(listed[0].modified.minute, 34);
        EXPECT_EQ(listed[0].modified.second, 56);
    }
}

TEST_F(MemcardCard, ListingsOfTheCard) {
    // The files are made directly in the host folder, since the card has to list whatever is
    // there, including names too long for its entries.
    fs::create_directories(card() / "SAVE0001");
    put(card() / "SAVE0001" / "abcd", "1");
    put(card() / "SAVE0001" / "ABC", "22");
    put(card() / "SAVE0001" / "AC", "333");
    const std::string long_name(40, 'n');
    put(card() / "SAVE0001" / long_name, "");

    memcard_dir_entry table[8];
    int n = memcard_get_dir(0, 0, "/SAVE0001/*", 0, 8, table);
    // Four files and the two dot entries make 6.
    ASSERT_EQ(n, 6);
    EXPECT_STREQ(table[0].name, ".");
    EXPECT_STREQ(table[1].name, "..");
    bool cut = false;
    // Directory iteration has no fixed order, so the 40-character name, cut to 31, is searched for
    // among all the files.
    for (int i = 2; i < n; ++i) cut = cut || std::string(table[i].name) == long_name.substr(0, 31);
    EXPECT_TRUE(cut);

    // Letter case is ignored, "?" takes exactly one character and "*" may take none. "abcd" fits
    // with b and d, "ABC" with B and nothing; "AC" has no character to spare for the "?".
    n = memcard_get_dir(0, 0, "/SAVE0001/A?C*", 0, 8, table);
    ASSERT_EQ(n, 2);
    for (int i = 0; i < n; ++i) {
        std::string name = table[i].name;
        EXPECT_TRUE(name == "abcd" || name == "ABC") << name;
        EXPECT_EQ(table[i].attributes, k_memcard_attr_file);
        EXPECT_EQ(table[i].size, name == "ABC" ? 2u : 1u);
    }

    n = memcard_get_dir(0, 0, "/*", 0, 1, table);  // the root: no "." and ".."
    ASSERT_EQ(n, 1);
    EXPECT_STREQ(table[0].name, "SAVE0001");
    EXPECT_EQ(table[0].attributes, k_memcard_attr_dir);
    // A directory's size is its number of entries: the four files with "." and "..".
    EXPECT_EQ(table[0].size, 6u);
    // A null name with 1 goes on with the listing begun before; at its end the answer is 0, not an
    // error.
    EXPECT_EQ(memcard_get_dir(0, 0, nullptr, 1, 1, table), 0);  // the listing is used up

    EXPECT_EQ(memcard_get_dir(0, 0, "/NONE/*", 0, 8, table), k_memcard_no_entry);
}

TEST_F(MemcardCard, AFullCardRefusesAGrowingWrite) {
    put(card() / "DATA", std::string(1000, 'a'));
    // Fill the card: every other cluster is taken by a file of the rest.
    int64_t free = memcard_free_clusters(0);
    std::ofstream(card() / "FILL", std::ios::binary).close();
    // Clusters are 1024 bytes, so this length takes exactly the free ones that were counted with
    // DATA already in place.
    fs::resize_file(card() / "FILL", uint64_t(free) * 1024);
    EXPECT_EQ(memcard_free_clusters(0), 0);
    int h = memcard_open(0, 0, "/DATA", 0x103);
    ASSERT_GE(h, 0);
    EXPECT_EQ(memcard_write(h, std::string(1000, 'b').data(), 1000), 1000);  // within the file
    LogCapture log;
    // The write would run from 1000 to 1025, one byte past the 1024 of DATA's single cluster; 24
    // bytes would still have fitted.
    EXPECT_EQ(memcard_write(h, std::string(25, 'c').data(), 25), k_memcard_full);
    EXPECT_TRUE(log.contains("memcard: card 1 full: a write of 25 bytes needs 1 more 1 KB clusters, 0 free"));
    EXPECT_EQ(memcard_close(h), 0);
    // The refused write left nothing behind, not even the 24 bytes there was room for.
    EXPECT_EQ(fs::file_size(card() / "DATA"), 1000u);

    // A whole-file rewrite refused for room keeps the old file; a new file refused makes none.
    h = memcard_open(0, 0, "/DATA", 0x702);
    ASSERT_GE(h, 0);
    EXPECT_EQ(memcard_write(h, std::string(2000, 'd').data(), 2000), k_memcard_full);
    memcard_close(h);
    EXPECT_EQ(read_all(card() / "DATA"), std::string(1000, 'b'));
    h = memcard_open(0, 0, "/NEW", 0x702);
    ASSERT_GE(h, 0);
    EXPECT_EQ(memcard_write(h, std::string(2000, 'd').data(), 2000), k_memcard_full);
    memcard_close(h);
    EXPECT_FALSE(fs::exists(card() / "NEW"));
}

TEST_F(MemcardCard, AnInterruptedOverwriteKeepsTheOldFile) {
    ASSERT_EQ(write_file("/DATA", "the old save"), 0);
    int h = memcard_open(0, 0, "/DATA", 0x702);
    ASSERT_GE(h, 0);
    EXPECT_EQ(memcard_write(h, "the new", 7), 7);
    // Until the close, the card holds the old file, and listings show only it.
    EXPECT_EQ(read_all(card() / "DATA"), "the old save");
    memcard_dir_entry table[4];
    // The table has room for four, so a single entry shows that the unfinished file is left out.
    ASSERT_EQ(memcard_get_dir(0, 0, "/*", 0, 4, table), 1);
    EXPECT_STREQ(table[0].name, "DATA");
    // The program stops here: the handle is never closed.
    memcard_reset_for_test();
    memcard_init_with(saves(), ini_);
    EXPECT_EQ(read_all(card() / "DATA"), "the old save");
    // This counts what is really in the host folder, including files a card listing would hide, so
    // the unfinished file must be gone by now.
    EXPECT_EQ(std::distance(fs::directory_iterator(card()), fs::directory_iterator()), 1);

    // After the new start the card counts as changed again; without this check the open in
    // write_file would be refused.
    memcard_check(0, 0, nullptr, nullptr, nullptr);
    ASSERT_EQ(write_file("/DATA", "the new save"), 0);
    EXPECT_EQ(read_all(card() / "DATA"), "the new save");
    EXPECT_EQ(std::distance(fs::directory_iterator(card()), fs::directory_iterator()), 1);
}

TEST_F(MemcardCard, ANewFileIsFlushedBeforeItTakesThePlaceOfTheOld) {
    ASSERT_EQ(write_file("/DATA", "the old save"), 0);
    g_flush = flush_record{};
    g_flush.final_path = (card() / "DATA").string();
    // Set only after the first save, so the count covers the overwrite alone.
    memcard_set_flush_for_test(recording_flush);
    EXPECT_EQ(write_file("/DATA", "the new save"), 0);
    EXPECT_EQ(g_flush.count, 1);
    EXPECT_EQ(g_flush.final_then, "the old save");
    EXPECT_EQ(read_all(card() / "DATA"), "the new save");
    // A flush the system refuses: the close fails and the card keeps the file it had.
    g_flush.result = false;
    LogCapture log;
    // The write itself succeeds here, so the error that write_file returns is the one from the
    // close.
    EXPECT_EQ(write_file("/DATA", "a newer save"), k_memcard_failed);
    // TearDown has no call of its own for this hook, so the test takes it off itself.
    memcard_set_flush_for_test(nullptr);
    EXPECT_EQ(g_flush.count, 2);
    EXPECT_TRUE(log.contains("memcard: card 1: a written file could not be flushed to the disk"));
    EXPECT_EQ(read_all(card() / "DATA"), "the new save");
    // The file that could not be flushed is removed too, leaving DATA alone in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(card()), fs::directory_iterator()), 1);
}

TEST_F(MemcardCard, BusyWhileWritingAndForTwoSecondsAfter) {
    EXPECT_FALSE(memcard_busy());
    int h = memcard_open(0, 0, "/DATA", 0x702);
    ASSERT_GE(h, 0);
    // However long ago the open was, the card stays busy while the handle is open.
    g_now_ms += 10000;
    EXPECT_TRUE(memcard_busy());
    memcard_close(h);
    EXPECT_TRUE(memcard_busy());
    // The two seconds run from the close: at 1999 ms the card is still busy, at 2000 ms no longer.
    g_now_ms += 1999;
    EXPECT_TRUE(memcard_busy());
    g_now_ms += 1;
    EXPECT_FALSE(memcard_busy());
}

TEST_F(MemcardCard, FormatEmptiesTheCard) {
    fs::create_directories(card() / "SAVE0001" / "DEEP");
    put(card() / "SAVE0001" / "DEEP" / "F", "x");
    put(card() / "TOP", "y");
    LogCapture log;
    EXPECT_EQ(memcard_format(0, 0), 0);
    EXPECT_TRUE(log.contains("memcard: card 1 formatted"));
    // The folder itself has to stay, since a slot whose folder is missing counts as having no
    // card.
    EXPECT_TRUE(fs::is_directory(card()));
    EXPECT_TRUE(fs::is_empty(card()));
    EXPECT_EQ(memcard_free_clusters(0), 7999);
}

TEST_F(MemcardCard, NamesThatWouldLeaveTheCardAreRefused) {
    // This lies one level above cardA, exactly where "../outside" would lead.
    put(fs::path(saves()) / "outside", "keep");
    // Both separators, a climb from inside a directory, drive and device forms and a colon are
    // tried. They are refused on every host, not just on Windows, where some of them have a
    // special meaning.
    const char* names[] = {"../outside", "/..\\outside", "SAVE/../../outside", "C:outside", "\\\\?\\C:\\x",
                           "NUL", "a:b", "DATA.kz8pc-new"};
    for (const char* name : names) {
        EXPECT_EQ(memcard_open(0, 0, name, 0x702), k_memcard_no_entry) << name;
        EXPECT_EQ(memcard_delete(0, 0, name), k_memcard_no_entry) << name;
        EXPECT_EQ(memcard_mkdir(0, 0, name), k_memcard_no_entry) << name;
    }
    ASSERT_EQ(write_file("/DATA", "1"), 0);
    for (const char* new_name : {"..", "../outside2", "sub/x", "C:x", ""}) {
        EXPECT_EQ(memcard_rename(0, 0, "/DATA", new_name), k_memcard_no_entry) << new_name;
        memcard_dir_entry info{};
        // info starts zeroed and the last byte is never copied over, so the name always ends in a
        // zero.
        std::strncpy(info.name, new_name, sizeof info.name - 1);
        if (new_name[0]) {
            EXPECT_EQ(memcard_set_file_info(0, 0, "/DATA", &info, 0x10), k_memcard_no_entry) << new_name;
        }
    }
    EXPECT_EQ(read_all(fs::path(saves()) / "outside"), "keep");
    EXPECT_TRUE(fs::exists(card() / "DATA"));
}

TEST_F(MemcardCard, SlotNamesThatAreNotSaveFoldersAreRefused) {
    // A folder beside the saves root, and the default card the first slot falls back to.
    fs::create_directories(fs::path(root_) / "victim");
    put(fs::path(root_) / "victim" / "keep", "keep");
    // The fallback card has to exist, or the save and the format below would find no card to work
    // on.
    fs::create_directories(card("default1"));
    const char* names[] = {"..\\victim", "../victim", "..\\saves\\..\\victim", "C:\\victim", "cardA\\..\\..\\victim",
                           "..", "NUL", "a*b", "cardA."};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        // Written straight into the ini file, as an edit by hand would be, because
        // memcard_set_slot_folder refuses such names.
        save_slot_write(ini_.c_str(), 0, name);
        memcard_reset_for_test();
        LogCapture log;
        memcard_init_with(saves(), ini_);
        EXPECT_TRUE(log.contains(std::string("memcard: slot 1: \"") + name + "\" is not a save folder's name: default1 taken"));
        EXPECT_EQ(memcard_slot_folder(0), "default1");
        EXPECT_EQ(memcard_check(0, 0, nullptr, nullptr, nullptr), k_memcard_changed);
        EXPECT_EQ(write_file("/SAVE", "data"), 0);
        // If the bad name had been followed, this format would have emptied the victim folder; its
        // one file shows that default1 was used instead.
        EXPECT_EQ(memcard_format(0, 0), 0);
        EXPECT_EQ(read_all(fs::path(root_) / "victim" / "keep"), "keep");
        EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(root_) / "victim"), fs::directory_iterator()), 1);
    }
    // The second slot falls back to its own default, which is not there here: no card.
    save_slot_write(ini_.c_str(), 0, "cardA");
    save_slot_write(ini_.c_str(), 1, "../victim");
    memcard_reset_for_test();
    memcard_init_with(saves(), ini_);
    EXPECT_EQ(memcard_slot_folder(1), "default2");
    EXPECT_EQ(memcard_check(1, 0, nullptr, nullptr, nullptr), k_memcard_no_card);
    // A slot change to such a name is refused and leaves the file as it was.
    LogCapture log;
    EXPECT_FALSE(memcard_set_slot_folder(0, "..\\victim"));
    EXPECT_TRUE(log.contains("memcard: slot 1: \"..\\victim\" is not a save folder's name: refused"));
    EXPECT_EQ(memcard_slot_folder(0), "cardA");
    EXPECT_EQ(save_slot_read(ini_.c_str(), 0), "cardA");
    EXPECT_EQ(read_all(fs::path(root_) / "victim" / "keep"), "keep");
}

TEST_F(MemcardCard, SaveFolderListIsCachedForASecond) {
    std::vector<std::string> list = save_folders_list();
    EXPECT_EQ(list, (std::vector<std::string>{"cardA", "cardB"}));
    fs::create_directories(card("cardC"));
    fs::create_directories(card(" spaced"));  // refused by the name rules
    // The clock has not moved since the first call, so the cached list is returned without cardC.
    EXPECT_EQ(save_folders_list().size(), 2u);
    // Exactly 1000 ms is enough for the folders to be read again.
    g_now_ms += 1000;
    EXPECT_EQ(save_folders_list(), (std::vector<std::string>{"cardA", "cardB", "cardC"}));
}

}  // namespace
