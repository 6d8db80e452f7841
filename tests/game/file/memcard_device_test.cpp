// The game's saves through the console's card calls and the library front over them: the
// files a save writes land in the slot's folder as plain files with the bytes written, read
// back the same, and every name that would leave the card stays refused whichever call
// carries it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "memcard_fixture.h"

namespace fs = std::filesystem;

namespace {

using MemcardDevice = MemcardCardsTest;

std::string deviceFileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int deviceWriteWhole(const char* name, const std::string& bytes) {
    int h = mc_open(0, 0, name, 0x702);
    if (h < 0) return h;
    int n = mc_write(h, bytes.data(), static_cast<int>(bytes.size()));
    int c = mc_close(h);
    return n < 0 ? n : c < 0 ? c : n;
}

std::string deviceReadWhole(const char* name) {
    int h = mc_open(0, 0, name, 1);
    if (h < 0) return "<open " + std::to_string(h) + ">";
    std::string out;
    char buffer[7];  // several reads for every file below
    int n;
    while ((n = mc_read(h, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    mc_close(h);
    return out;
}

TEST_F(MemcardDevice, AGameSaveLandsInTheSlotFolderAndReadsBack) {
    const std::string dir = "BESCES-40633GAMEDATA";
    std::string data(3000, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + 1);
    std::string thumbnail(96, '\0');
    std::memcpy(&thumbnail[40], "MY SAVE", 7);

    ASSERT_EQ(mc_mkdir(0, 0, ("/" + dir).c_str()), 0);
    EXPECT_EQ(deviceWriteWhole(("/" + dir + "/" + dir).c_str(), data), 3000);
    // The front writes the rest, as the file kinds do.
    EXPECT_EQ(memcardWriteFile(0, ("/" + dir + "/thumbnail").c_str(), thumbnail.data(), 96), kMemcardDone);

    // Plain files under the slot's folder, with the bytes written, nothing else beside them.
    fs::path folder = card() / dir;
    ASSERT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(deviceFileText(folder / dir), data);
    EXPECT_EQ(deviceFileText(folder / "thumbnail"), thumbnail);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{dir, "thumbnail"}));

    // Read back through the calls and through the front.
    EXPECT_EQ(deviceReadWhole(("/" + dir + "/" + dir).c_str()), data);
    char part[100] = {};
    ASSERT_EQ(memcardReadFile(0, ("/" + dir + "/thumbnail").c_str(), part, 40, 100), kMemcardDone);
    EXPECT_EQ(memcardBytesRead(0), 56);
    EXPECT_STREQ(part, "MY SAVE");

    // The save rewritten shorter replaces the file whole.
    EXPECT_EQ(deviceWriteWhole(("/" + dir + "/" + dir).c_str(), "short"), 5);
    EXPECT_EQ(deviceFileText(folder / dir), "short");

    // The listing the file browser reads: the directory, then its files after "." and "..".
    memcard_dir_entry entries[8];
    ASSERT_EQ(mc_get_dir(0, 0, "/*", 0, 8, entries), 1);
    EXPECT_STREQ(entries[0].name, dir.c_str());
    EXPECT_EQ(entries[0].attributes, 0x8427);
    ASSERT_EQ(mc_get_dir(0, 0, ("/" + dir + "/thumbnail").c_str(), 0, 8, entries), 1);
    EXPECT_EQ(entries[0].size, 96u);
    EXPECT_EQ(entries[0].attributes, 0x8497);
}

TEST_F(MemcardDevice, EveryCallKeepsNamesOnTheCard) {
    std::ofstream(fs::path(saves_) / "outside") << "keep";
    ASSERT_EQ(mc_mkdir(0, 0, "/SAVE"), 0);
    ASSERT_EQ(deviceWriteWhole("/SAVE/DATA", "1"), 1);

    // Each name, given as a path to every call that takes one, is refused as "no such entry".
    const char* const paths[] = {
        "../outside",   "/..\\outside", "SAVE/../../outside", "C:outside", "C:\\outside",       "\\\\?\\C:\\outside",
        "NUL",          "SAVE/COM1.txt",  "SAVE/DATA:stream",   "SAVE/..",   "SAVE/. .",          "SAVE/DATA.kz8pc-new",
        "SAVE/x\x01y",
    };
    memcard_dir_entry entries[4];
    for (const char* name : paths) {
        SCOPED_TRACE(name);
        EXPECT_EQ(mc_open(0, 0, name, 0x702), -4);
        EXPECT_EQ(mc_open(0, 0, name, 1), -4);
        EXPECT_EQ(mc_open(0, 0, name, 0x40), -4);
        EXPECT_EQ(mc_mkdir(0, 0, name), -4);
        EXPECT_EQ(mc_delete(0, 0, name), -4);
        EXPECT_EQ(mc_rename(0, 0, name, "X"), -4);
        EXPECT_EQ(mc_set_file_info(0, 0, name, &entries[0], 2), -4);
        EXPECT_LT(mc_get_dir(0, 0, (std::string(name) + "/*").c_str(), 0, 4, entries), 1);
        EXPECT_EQ(memcardWriteFile(0, name, "x", 1), kMemcardNoEntry);
        EXPECT_EQ(memcardMakeDir(0, name), kMemcardNoEntry);
    }
    // The new name of a rename, and the name flag of the file information, are bare names.
    const char* const newNames[] = {"..", ".", "../outside", "..\\outside", "sub/x", "C:x", "NUL", "COM1.txt", "a:b", ". .", "x\x01y", ""};
    for (const char* newName : newNames) {
        SCOPED_TRACE(newName);
        EXPECT_EQ(mc_rename(0, 0, "/SAVE/DATA", newName), -4);
        EXPECT_EQ(memcardRename(0, "/SAVE/DATA", newName), kMemcardNoEntry);
        if (!newName[0]) continue;  // an empty name in the record keeps the name
        memcard_dir_entry info{};
        std::strncpy(info.name, newName, sizeof info.name - 1);
        EXPECT_EQ(mc_set_file_info(0, 0, "/SAVE/DATA", &info, 0x10), -4);
    }
    EXPECT_EQ(deviceFileText(fs::path(saves_) / "outside"), "keep");
    EXPECT_EQ(deviceFileText(card() / "SAVE" / "DATA"), "1");
    std::vector<std::string> all;
    for (const auto& e : fs::recursive_directory_iterator(root_)) all.push_back(e.path().filename().string());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::string>{"DATA", "SAVE", "kz8pc_engine.ini", "one", "outside", "saves"}));
}

}  // namespace
