/*
 * Builds the binary table that lists the game's data files and checks it in two ways. The two
 * smallest tables are compared byte for byte; larger ones are turned by walk into path lines, so
 * the tests can state order, sizes and merging without offsets. Each test prepares folders, and
 * where needed mods and a disc image, calls start, and then builds. The captured log is compared
 * with the reported counts and the entries left out.
 */
#include "files/game/data_index.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "files_fixture.h"
#include "support/log_capture.h"

namespace {

// Reads a little-endian word, highest byte first. at() throws beyond the end, so a wrong offset in
// a table fails the test instead of reading stray memory.
uint32_t word(const std::string& t, uint32_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(t.at(at + uint32_t(i)));
    return v;
}

// The reverse of word: 0x00020002 becomes the bytes 02 00 02 00.
std::string words(std::initializer_list<uint32_t> values) {
    std::string out;
    for (uint32_t v : values) {
        for (int i = 0; i < 4; ++i) out.push_back(char(v >> (8 * i)));
    }
    return out;
}

// The table's tree as lines "path/" for folders and "path=size" for files, in table order,
// checking every parent link on the way.
void walk(const std::string& t, uint32_t node, uint32_t parent, const std::string& path, std::vector<std::string>& out) {
    // The low 24 bits are the name's offset from the start of the table, and 0x01000000 marks a
    // folder. A folder has a count, its parent's offset and then its children's offsets; a file
    // has its size at +8.
    uint32_t w0 = word(t, node);
    std::string name = t.c_str() + (w0 & 0xFFFFFF);
    std::string here = path.empty() ? name : path + "/" + name;
    if (w0 & 0x01000000) {
        EXPECT_EQ(word(t, node + 8), parent) << here;
        if (node != 20) out.push_back(here + "/");
        // The stored count is one more than the number of children, so an empty folder holds 1.
        uint32_t entries = word(t, node + 4) - 1;
        for (uint32_t i = 0; i < entries; ++i) walk(t, word(t, node + 12 + 4 * i), node, node == 20 ? "" : here, out);
    } else {
        out.push_back(here + "=" + std::to_string(word(t, node + 8)));
    }
}

std::string build(const char* game_path = "host:data") {
    // A value no failure should leave behind: the 0 expected without a table must have been
    // written by the build.
    uint32_t size = 12345;
    void* block = data_index_build(game_path, [](uint32_t bytes) { return std::malloc(bytes); }, &size);
    if (!block) {
        EXPECT_EQ(size, 0u);
        return "(none)";
    }
    // Copied into a string so that the block from the malloc callback can be freed before any
    // check.
    std::string out(static_cast<const char*>(block), size);
    std::free(block);
    EXPECT_EQ(out.substr(0, 4), "RoFS");
    EXPECT_EQ(word(out, 4), data_index_version);
    EXPECT_EQ(word(out, 8), size);
    return out;
}

std::vector<std::string> tree_of(const std::string& table) {
    std::vector<std::string> out;
    // The root node starts at byte 20, after the header. The guard also keeps the "(none)" of a
    // failed build from being walked.
    if (table.size() > 20) walk(table, 20, 0, "", out);
    return out;
}

}  // namespace

TEST(DataIndex, AnEmptyDataFolderMakesTheSmallestTable) {
    GameFolders f("index_empty");
    f.start();
    LogCapture log;
    // 20 bytes of header and a 16-byte root put the names at 36 (0x24); the root's empty name
    // takes one byte, which makes 37.
    std::string expected = "RoFS" + words({0x00020002, 37, 36, 1}) + words({0x01000024, 1, 0, 0}) + std::string(1, '\0');
    EXPECT_EQ(build(), expected);
    EXPECT_EQ(log.text(), "data: 0 files in 0 folders listed (a 37-byte table)\n");
}

TEST(DataIndex, OneFileTableIsByteExact) {
    GameFolders f("index_one");
    f.put("data\\a.bin", "0123456789");
    f.start();
    // Header 20, root 16 and file node 16 put the names at 52 (0x34). The 7 name bytes make 59,
    // and "a.bin" starts at 53, after the root's empty name. The literal needs its length given
    // because it begins with a zero byte.
    std::string expected = "RoFS" + words({0x00020002, 59, 52, 7}) + words({0x01000034, 2, 0, 36}) +
                           words({53, 0, 10, 0}) + std::string("\0a.bin\0", 7);
    EXPECT_EQ(build(), expected);
}

TEST(DataIndex, PackedFilesAndTheTopInstallMarkerAreLeftOutAndNamesSortByBytes) {
    GameFolders f("index_skip");
    f.put("data\\x.gz", "packed");
    f.put("data\\sub\\kz8pc_install.txt", "kept");
    f.put("data\\sub\\y.GZ", "packed");
    f.put("data\\order\\B", "1");
    f.put("data\\order\\a", "22");
    f.put("data\\order\\_", "333");
    f.put("data\\order\\ab", "4444");
    f.folder("data\\empty");
    f.start();
    LogCapture log;
    // Byte order puts "B" (0x42) before "_" (0x5F) and "a" (0x61), and "a" before the longer "ab".
    // The packed files are missing whatever the case of their ending, while the empty folder is
    // listed.
    EXPECT_EQ(tree_of(build()), (std::vector<std::string>{"empty/", "order/", "order/B=1", "order/_=3", "order/a=2",
                                                          "order/ab=4", "sub/", "sub/kz8pc_install.txt=4"}));
    EXPECT_TRUE(log.contains("data: 5 files in 3 folders listed (a ")) << log.text();
}

TEST(DataIndex, TheDataFolderIsMergedOverTheDiscImageAndModsOverBoth) {
    GameFolders f("index_merge");
    f.put("data\\sound\\a.bin", "data's size 14");
    f.put("data\\sound\\only.bin", "d");
    f.put("data\\cars", "a file where the disc has a folder");
    f.folder("data\\empty");
    f.put("m1\\sound", "a mod file where the tree has a folder");
    f.put("m1\\z.bin\\q", "a path through a file");
    f.put("m2\\Sound\\new.bin", "mod");
    f.mods({{"Count", "2"}, {"Mod1", f.program + "m1"}, {"Mod2", f.program + "m2"}});
    f.start(f.image({{"Sound/A.bin", "disc", false, 0}, {"Cars/x.bin", "x", false, 0}, {"z.bin", "zz", false, 0}}));
    LogCapture log;
    // The size 14 comes from the data folder and the spelling from the disc. With a disc image in
    // play, the data folder's "empty" does not appear.
    EXPECT_EQ(tree_of(build()), (std::vector<std::string>{"Cars/", "Cars/x.bin=1", "Sound/", "Sound/A.bin=14",
                                                          "Sound/new.bin=3", "Sound/only.bin=1", "z.bin=2"}));
    EXPECT_TRUE(log.contains("data: cars is a folder in the disc image; left out\n")) << log.text();
    EXPECT_TRUE(log.contains("mods: sound is a folder in the data folder; left out\n"));
    EXPECT_TRUE(log.contains("mods: z.bin\\q is a file in the data folder; left out\n"));
    // The data folder's "cars" was left out, so it counts among those in place of the disc's.
    EXPECT_TRUE(log.contains("data: 3 files of the disc image, 3 of the data folder (2 of them in place of the disc's)\n"));
    EXPECT_TRUE(log.contains("data: 5 files in 2 folders listed (a "));
}

TEST(DataIndex, TheDiscsSpellingStaysAndTheDataFolderSizeWins) {
    GameFolders f("index_spelling");
    f.put("data\\sound\\a.bin", "0123456789");
    f.start(f.image({{"Sound/A.bin", "disc", false, 0}}));
    LogCapture log;
    // The disc's copy has 4 bytes and the data folder's 10; the merged entry keeps the first's
    // name and the second's size.
    EXPECT_EQ(tree_of(build()), (std::vector<std::string>{"Sound/", "Sound/A.bin=10"}));
    EXPECT_TRUE(log.contains("data: 1 files of the disc image, 1 of the data folder (1 of them in place of the disc's)\n"))
        << log.text();
}

TEST(DataIndex, FailuresGiveNoTable) {
    GameFolders f("index_fail");
    f.start();
    LogCapture log;
    EXPECT_EQ(build("host:data/none"), "(none)");
    EXPECT_TRUE(log.contains("data: " + f.program + "data\\none could not be listed\n")) << log.text();
    log.clear();
    uint32_t size = 7;
    // A refused allocation must also reset the size, from 7 to 0, but it logs nothing, unlike the
    // missing folder above.
    EXPECT_EQ(data_index_build("host:data", [](uint32_t) -> void* { return nullptr; }, &size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(log.text(), "");
}

TEST(DataIndex, OtherFoldersAreListedAloneWithoutMods) {
    GameFolders f("index_other");
    f.put("data\\sub\\a.bin", "a");
    f.put("m\\sub\\b.bin", "b");
    f.mods({{"Count", "1"}, {"Mod1", f.program + "m"}});
    f.start(f.image({{"sub/c.bin", "c", false, 0}}));
    // Paths start at the folder asked for, so the file is "a.bin". Neither the mod's b.bin nor the
    // disc's c.bin joins it, though both lie in a "sub" of their own.
    EXPECT_EQ(tree_of(build("host:data/sub")), (std::vector<std::string>{"a.bin=1"}));
}
