/*
 * Runs the card folder code against real files in a temporary folder: emptying a card, counting
 * its used clusters and listing save folders. Each test builds its own tree with put() and, where
 * links matter, places one that leads outside the card to show that neither emptying nor counting
 * goes through it. Tests that need a folder link are skipped where none can be made.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#ifdef _WIN32
#include <windows.h>
#include <winioctl.h>
#else
#include <unistd.h>
#endif

#include "console/memcard/memcard_files.h"
#include "console/memcard/memcard_folder.h"
#include "support/log_capture.h"

namespace fs = std::filesystem;

namespace {
// Owns one test's folder. The destructor also runs when a test stops early or skips, and the error
// code overload keeps a failed removal from throwing out of it.
struct temp_folder {
    std::string root = make_temp_folder("memcard");
    ~temp_folder() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

// Makes missing parent folders first. Binary mode keeps the byte count exact for the cluster
// tests, and the temporary stream closes at the end of its statement, so the file is complete on
// return.
void put(const fs::path& path, const char* text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

#ifdef _WIN32
// A junction (mount point) from link to target, as the system's own tools make it.
bool make_folder_link(const fs::path& link, const fs::path& target) {
    if (!CreateDirectoryW(link.c_str(), nullptr)) return false;
    // Backup semantics are required to open a folder at all, and the reparse flag opens the link
    // itself instead of what it points to.
    HANDLE dir = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (dir == INVALID_HANDLE_VALUE) return false;
    const std::wstring substitute = L"\\??\\" + fs::absolute(target).wstring();
    const std::wstring print = fs::absolute(target).wstring();
    // A 16-byte head (8 of header, 8 of offsets and lengths), then both names in 2-byte
    // characters. The 2 extra characters are their terminators, already zero from the fill.
    std::string buffer(8 + 8 + (substitute.size() + print.size() + 2) * 2, '\0');
    auto* header = reinterpret_cast<uint8_t*>(&buffer[0]);
    auto put16 = [&](size_t at, size_t v) {
        header[at] = uint8_t(v);
        header[at + 1] = uint8_t(v >> 8);
    };
    const uint32_t tag = IO_REPARSE_TAG_MOUNT_POINT;
    memcpy(header, &tag, 4);
    // The length field leaves out the 8 header bytes before the data it measures.
    put16(4, buffer.size() - 8);
    put16(8, 0);
    put16(10, substitute.size() * 2);
    // Offsets and lengths are in bytes, and the lengths exclude the terminator. With a substitute
    // name of 10 characters its length is 20 and the print name starts at 22.
    put16(12, (substitute.size() + 1) * 2);
    put16(14, print.size() * 2);
    memcpy(header + 16, substitute.c_str(), substitute.size() * 2);
    memcpy(header + 16 + (substitute.size() + 1) * 2, print.c_str(), print.size() * 2);
    DWORD returned = 0;
    const bool ok = DeviceIoControl(dir, FSCTL_SET_REPARSE_POINT, &buffer[0], DWORD(buffer.size()), nullptr, 0,
                                    &returned, nullptr) != 0;
    CloseHandle(dir);
    // Without this an ordinary empty folder would stay where the caller expects a link.
    if (!ok) RemoveDirectoryW(link.c_str());
    return ok;
}
// Reporting failure makes the format test leave out its file link check.
bool make_file_link(const fs::path&, const fs::path&) { return false; }
#else
bool make_folder_link(const fs::path& link, const fs::path& target) { return symlink(target.c_str(), link.c_str()) == 0; }
bool make_file_link(const fs::path& link, const fs::path& target) { return symlink(target.c_str(), link.c_str()) == 0; }
#endif
}  // namespace

// Covers nested folders, a loose file and an empty folder; the card folder itself must survive.
TEST(MemcardFormat, EmptiesTheCardButKeepsItsFolder) {
    temp_folder t;
    const fs::path card = fs::path(t.root) / "card1";
    put(card / "BASLUS-00000GAMEDATA" / "data", "save");
    put(card / "BASLUS-00000GAMEDATA" / "icon.sys", "icon");
    put(card / "DEEP" / "er" / "still" / "x", "x");
    put(card / "loose", "loose");
    fs::create_directories(card / "EMPTY");
    EXPECT_TRUE(memcard_empty_folder(card.string() + char(fs::path::preferred_separator)));
    EXPECT_TRUE(fs::is_directory(card));
    EXPECT_TRUE(fs::is_empty(card));
}

TEST(MemcardFormat, LinksAreRemovedNeverFollowed) {
    temp_folder t;
    const fs::path card = fs::path(t.root) / "card1";
    const fs::path outside = fs::path(t.root) / "outside";
    put(card / "SAVE" / "data", "save");
    put(outside / "keep" / "precious", "precious");
    put(outside / "file", "file");
    if (!make_folder_link(card / "SAVE" / "link", outside)) GTEST_SKIP() << "this system makes no folder links";
    // Without a working link the checks on the outside files would pass and prove nothing.
    ASSERT_TRUE(fs::exists(card / "SAVE" / "link" / "keep" / "precious"));  // the link works
    const bool file_link = make_file_link(card / "filelink", outside / "file");
    EXPECT_TRUE(memcard_empty_folder(card.string() + char(fs::path::preferred_separator)));
    EXPECT_TRUE(fs::is_empty(card));
    EXPECT_TRUE(fs::exists(outside / "keep" / "precious"));
    if (file_link) {
        EXPECT_TRUE(fs::exists(outside / "file"));
    }
}

// Both an empty path and a folder that does not exist must report failure, not count as already
// empty.
TEST(MemcardFormat, MissingFolderIsAFailure) {
    temp_folder t;
    EXPECT_FALSE(memcard_empty_folder(""));
    EXPECT_FALSE(memcard_empty_folder(t.root + "none" + char(fs::path::preferred_separator)));
}

TEST(MemcardClusters, WalkOfACardFolder) {
    temp_folder t;
    const fs::path card = fs::path(t.root) / "card1";
    const std::string sep(1, char(fs::path::preferred_separator));
    fs::create_directories(card);
    EXPECT_EQ(k_memcard_clusters - memcard_used_clusters(card.string() + sep), 7999);  // an empty card
    // Root: ".", "..", SAVE, loose = 4 entries, 2 clusters; loose 1025 bytes, 2 clusters;
    // SAVE: ".", "..", data, icon.sys = 2 clusters; data 1 byte, 1; icon.sys empty, 0.
    put(card / "loose", std::string(1025, 'x').c_str());
    put(card / "SAVE" / "data", "d");
    put(card / "SAVE" / "icon.sys", "");
    // 7 clusters in all. The entries of a folder are counted apart from the contents of its files,
    // so the empty icon.sys still fills a place in SAVE.
    EXPECT_EQ(memcard_used_clusters(card.string() + sep), 2 + 2 + 2 + 1 + 0);
    // A missing folder counts like an empty one: the single cluster for "." and "..".
    EXPECT_EQ(memcard_used_clusters(t.root + "missing" + sep), 1);
}

TEST(MemcardClusters, LinksAreNotWalked) {
    temp_folder t;
    const fs::path card = fs::path(t.root) / "card1";
    const std::string sep(1, char(fs::path::preferred_separator));
    fs::create_directories(card);
    // Following the link would add 10 clusters for these 10000 bytes, besides those of the outside
    // folder's own entries.
    put(fs::path(t.root) / "outside" / "big", std::string(10000, 'b').c_str());
    if (!make_folder_link(card / "link", fs::path(t.root) / "outside")) GTEST_SKIP() << "this system makes no folder links";
    EXPECT_EQ(memcard_used_clusters(card.string() + sep), 2);  // ".", "..", link: two clusters, nothing more
}

TEST(SaveFolders, ScanListsFoldersSortedWithoutCase) {
    temp_folder t;
    const fs::path root = fs::path(t.root) / "saves";
    for (const char* name : {"b", "A", "c"}) fs::create_directories(root / name);
    // A plain file beside the folders must not appear in the list.
    put(root / "afile", "not a card");
    const std::vector<std::string> expected = {"A", "b", "c"};
    EXPECT_EQ(save_folders_scan(root.string() + char(fs::path::preferred_separator)), expected);
    EXPECT_TRUE(save_folders_scan(t.root + "missing").empty());
}
