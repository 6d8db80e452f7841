// Mod folders: mod.txt, the list in the engine file, and the game's file layer taking its files
// from the ticked folders in the order the list gives.
#include "launcher/saves/mod_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>

#include "../files/files_fixture.h"
#include "base/text/util.h"
#include "support/log_capture.h"

namespace {
// The path function handed to add_entry. It only strips trailing separators, so the test needs no
// real folders: "c:\mods\a\" becomes "c:\mods\a", which then matches "C:\Mods\A" with case
// ignored.
std::wstring full(const std::wstring& p) { return mods::strip_folder_separators(p); }
}  // namespace

TEST(ModFolder, DescriptionKeysAndTheirRules) {
    // Where a case expects the title "Cars", the text sets none and the last part of the folder
    // path is used. In the third case "Title: T" comes after the description has begun, so it is
    // part of the description and the title stays "Cars".
    const struct {
        const char* what;
        const wchar_t* text;
        const wchar_t *title, *author, *description;
    } cases[] = {
        {"a later title wins", L"Title: A\nTITLE : B\n", L"B", L"", L""},
        {"authors gather", L"Author: X\nAuthors: Y, Z\r\nAuthor:\n", L"Cars", L"X, Y, Z", L""},
        {"description takes the rest", L"Description: first\n  second\nTitle: T", L"Cars", L"", L"first\r\n  second\r\nTitle: T"},
        {"only the key", L"Description:", L"Cars", L"", L""},
        {"lines without a colon and other keys", L"hello\nVersion: 2\n title :  Spaced \r\n", L"Spaced", L"", L""},
        {"CR LF lines", L"Title: T\r\nDescription: a\r\nb\r\n", L"T", L"", L"a\r\nb"},
    };
    for (const auto& c : cases) {
        const mods::ModInfo info = mods::parse_mod_txt(c.text, L"C:\\Mods\\Cars");
        EXPECT_EQ(info.title, c.title) << c.what;
        EXPECT_EQ(info.author, c.author) << c.what;
        EXPECT_EQ(info.description, c.description) << c.what;
    }
    // A drive root has no folder name to fall back on, so the title is empty.
    EXPECT_EQ(mods::parse_mod_txt(L"", L"C:\\").title, L"");
    EXPECT_EQ(mods::parse_mod_txt(L"", L"Cars").title, L"Cars");
}

TEST(ModFolder, TextFilesInEveryEncodingReadAlike) {
    const std::wstring expected = L"Title: Caf\u00e9";
    EXPECT_EQ(mods::decode_text("Title: Caf\xc3\xa9"), expected);
    EXPECT_EQ(mods::decode_text("\xef\xbb\xbfTitle: Caf\xc3\xa9"), expected);
    // Both strings open with their byte order mark, which tells decode_text the order of the bytes
    // that follow.
    std::string le = "\xff\xfe", be = "\xfe\xff";
    for (wchar_t c : expected) {
        // Each character is split into two bytes, which is enough as the expected text has none
        // above U+FFFF. The é, 0x00E9, becomes E9 00 here and 00 E9 in the big-endian string.
        le += char(c & 0xFF), le += char(c >> 8);
        be += char(c >> 8), be += char(c & 0xFF);
    }
    EXPECT_EQ(mods::decode_text(le), expected);
    EXPECT_EQ(mods::decode_text(be), expected);
    EXPECT_EQ(mods::decode_text(le + "x"), expected);  // an odd last byte is dropped
    // Not UTF-8: the ANSI code page (Windows-1252 here, Latin-1 on the host; both give é).
    EXPECT_EQ(mods::decode_text("Title: Caf\xe9"), expected);
    EXPECT_EQ(mods::decode_text(""), L"");
}

TEST(ModFolder, PathsCompareAsFullFoldersIgnoringCase) {
    EXPECT_EQ(mods::strip_folder_separators(L"C:\\Mods\\"), L"C:\\Mods");
    EXPECT_EQ(mods::strip_folder_separators(L"C:\\"), L"C:\\");
    EXPECT_TRUE(mods::is_same_or_inside(L"C:\\Game\\data_US\\bgm", L"C:\\Game\\data_US"));
    EXPECT_TRUE(mods::is_same_or_inside(L"c:\\game\\DATA_US", L"C:\\Game\\data_US"));
    // A shared prefix is not enough: "data_USX" begins with "data_US", but the match has to end at
    // a separator or at the end of the path.
    EXPECT_FALSE(mods::is_same_or_inside(L"C:\\Game\\data_USX", L"C:\\Game\\data_US"));
    EXPECT_FALSE(mods::is_same_or_inside(L"C:\\Game", L"C:\\Game\\data_US"));

    std::vector<mods::FolderEntry> list{{L"C:\\Mods\\A", false}, {L"C:\\Mods\\B", true}};
    bool inserted = true;
    // Adding a folder that is already listed, here in other case and with a trailing separator,
    // makes no second entry. It returns the index of the old one, ticks it on and sets inserted to
    // false.
    EXPECT_EQ(mods::add_entry(list, L"c:\\mods\\a\\", inserted, full), 0);
    EXPECT_FALSE(inserted);
    EXPECT_TRUE(list[0].on);
    EXPECT_EQ(list.size(), 2u);
    // A new folder goes in at index 0, the top of the list, ahead of those already there.
    EXPECT_EQ(mods::add_entry(list, L"C:\\Mods\\C", inserted, full), 0);
    EXPECT_TRUE(inserted);
    EXPECT_EQ(list[0].path, L"C:\\Mods\\C");

    EXPECT_EQ(mods::summary_text({}), L"No mods installed. Select `Add folder` to add a mod");
    EXPECT_EQ(mods::summary_text({{L"a", false}}), L"1 folder, 0 enabled.");
    // All three are on by now: C was added ticked, A was ticked by the repeated add, and B was on
    // from the start.
    EXPECT_EQ(mods::summary_text(list), L"3 folders, 3 enabled.");
    EXPECT_EQ(mods::files_text(-1), L"not there");
    EXPECT_EQ(mods::files_text(0), L"empty");
    EXPECT_EQ(mods::files_text(1), L"1 file");
    EXPECT_EQ(mods::files_text(12), L"12 files");
    EXPECT_EQ(std::string(mods::template_mod_txt),
              "Title: Mod Title\r\nAuthor: Author\r\nDescription: This is the description\r\nof the mod.\r\n");
}

TEST(ModFolder, TheListReadsAsTheGameReadsItAndIsWrittenWhole) {
    GameFolders game("mod_list");
    const std::wstring ini = utf8_to_wide(GameFolders::native(game.program + "kz8pc_engine.ini"));
    // Count is far above the entries present and Mod3 is missing. The reader must skip the gap and
    // go on to Mod4, so three entries come back.
    game.mods({{"Count", "300"}, {"Mod1", "A"}, {"Mod1On", "ON"}, {"Mod2", "B"}, {"Mod2On", "1"}, {"Mod4", "D"}, {"Stale", "x"}});
    std::vector<mods::FolderEntry> list = mods::load_list(ini, L"Mods", L"Mod");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_TRUE(list[0].on);   // ON in capitals
    EXPECT_FALSE(list[1].on);  // 1 is not on
    EXPECT_TRUE(list[2].on);   // no switch: on
    EXPECT_EQ(list[2].path, L"D");
    // Saving numbers the entries afresh without the gap: D moves from Mod4 to Mod3 and Count
    // becomes 3. Keys that are not part of the list, such as Stale, go with the old section.
    mods::save_list(ini, L"Mods", L"Mod", list);
    const auto again = mods::load_list(ini, L"Mods", L"Mod");
    ASSERT_EQ(again.size(), 3u);
    EXPECT_EQ(mods::ini_value(ini, L"Mods", L"Mod2On", L"", 16), L"off");
    EXPECT_EQ(mods::ini_value(ini, L"Mods", L"Mod3", L"", 16), L"D");
    EXPECT_EQ(mods::ini_value(ini, L"Mods", L"Count", L"", 16), L"3");
    EXPECT_EQ(mods::ini_value(ini, L"Mods", L"Stale", L"<none>", 16), L"<none>");

    // 260 listed: 256 read.
    std::vector<mods::FolderEntry> many(260, {L"M", true});
    mods::save_list(ini, L"Mods", L"Mod", many);
    EXPECT_EQ(mods::load_list(ini, L"Mods", L"Mod").size(), mods::max_entries);
}

TEST(ModFolder, TheGameTakesFilesFromTheTickedFoldersTopFirst) {
    GameFolders game("mod_game");
    // The same relative name exists in the data folder and in both mod folders, each with its own
    // text, so what is read shows which folder won.
    game.put("data\\text\\a.txt", "data");
    game.put("modA\\text\\a.txt", "from A");
    game.put("modB\\text\\a.txt", "from B");
    const std::wstring ini = utf8_to_wide(GameFolders::native(game.program + "kz8pc_engine.ini"));
    const std::wstring a = utf8_to_wide(GameFolders::native(game.program + "modA")), b = utf8_to_wide(GameFolders::native(game.program + "modB"));
    LogCapture log;
    const struct {
        const char* what;
        std::vector<mods::FolderEntry> list;
        const char* read;
    } cases[] = {
        {"A on top", {{a, true}, {b, true}}, "from A"},
        {"moved: B on top", {{b, true}, {a, true}}, "from B"},
        {"B ticked off", {{b, false}, {a, true}}, "from A"},
        {"both off: the data folder", {{b, false}, {a, false}}, "data"},
        {"none listed", {}, "data"},
    };
    // Every case writes its list to the same ini and then starts the game again, so each read is
    // made with that case's list.
    for (const auto& c : cases) {
        mods::save_list(ini, L"Mods", L"Mod", c.list);
        game.start();
        EXPECT_EQ(read_all("data/text/a.txt"), c.read) << c.what;
    }
}

TEST(TextureFolder, PackKeysAndTextureNames) {
    // The number is read with or without a trailing "On", in either case. Anything else after the
    // digits, or no digits at all, gives -1, while Pack0 gives 0. A number too large for an int
    // stops at INT32_MAX instead of wrapping round.
    const struct {
        const wchar_t* key;
        int n;
    } keys[] = {{L"Pack1", 1}, {L"PACK7ON", 7}, {L"pack12on", 12}, {L"Pack0", 0}, {L"Pack", -1}, {L"Packs", -1},
                {L"Pack2x", -1}, {L"Dump", -1}, {L"Pack99999999999", INT32_MAX}, {L"Pack3On2", -1}};
    for (const auto& k : keys) EXPECT_EQ(mods::pack_key_number(k.key), k.n) << wide_to_utf8(k.key);
    // A texture name starts with sixteen hex digits in either case, may have more text after them,
    // and ends in a known image extension. "0123456789abcdeg" fails on its g, "0123456789abcde" is
    // one digit short, and for ".png.bak" only the last extension counts.
    const struct {
        const wchar_t* name;
        bool texture;
    } names[] = {{L"0123456789ABCDEF.png", true}, {L"0123456789abcdef_extra.DDS", true}, {L"0123456789abcdef.jpeg", true},
                 {L"0123456789abcdef.jpg", true}, {L"0123456789abcdeg.png", false}, {L"0123456789abcdef", false},
                 {L"0123456789abcdef.png.bak", false}, {L"0123456789abcdef.tga", false}, {L"0123456789abcde.png", false},
                 {L"mod.png", false}};
    for (const auto& n : names) EXPECT_EQ(mods::is_texture_name(n.name), n.texture) << wide_to_utf8(n.name);
    EXPECT_EQ(mods::summary_text({}, true), L"No texture folders installed. Select `Add folder` to add one");
    EXPECT_EQ(mods::files_text(0, true), L"none");
    EXPECT_EQ(mods::files_text(1, true), L"1 texture");
    EXPECT_EQ(mods::files_text(5, true), L"5 textures");
}

TEST(TextureFolder, SavingKeepsTheSectionsOtherSettings) {
    GameFolders game("texture_list");
    const std::string path = GameFolders::native(game.program + "kz8pc.ini");
    // Count is 3, so Pack4 and Pack5 are not loaded, yet as numbered keys they belong to the list
    // and must go when it is saved. Pack0, Pack, Packs and Pack2x look alike but are not list
    // entries, so they must survive along with Dump and Compress.
    game.put("kz8pc.ini",
             "[Textures]\r\nDump=on\r\nCompress=off\r\nCount=3\r\nPack1=A\r\nPack1On=on\r\nPack2=B\r\nPack2On=1\r\nPack3=C\r\n"
             "Pack4=D\r\nPack5=E\r\nPack5On=off\r\nPack0=keep\r\nPack=keep\r\nPacks=keep\r\nPack2x=keep\r\nPACK7ON=off\r\n");
    const std::wstring ini = utf8_to_wide(path);
    auto list = mods::load_list(ini, L"Textures", L"Pack");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_FALSE(list[1].on);
    // With one entry fewer, the old Pack3 must not stay behind in the file.
    list.erase(list.begin() + 2);
    mods::save_texture_list(ini, list);
    std::vector<std::wstring> keys = mods::ini_key_names(ini, L"Textures");
    // Sorted because the test is about which keys are left, not their order in the file.
    std::sort(keys.begin(), keys.end());
    const std::vector<std::wstring> expected{L"Compress", L"Count", L"Dump", L"Pack", L"Pack0", L"Pack1", L"Pack1On",
                                             L"Pack2", L"Pack2On", L"Pack2x", L"Packs"};
    EXPECT_EQ(keys, expected);
    // Pack2On was 1, which is read as off, so the save writes it back as the word off.
    EXPECT_EQ(mods::ini_value(ini, L"Textures", L"Pack2On", L"", 16), L"off");
    EXPECT_EQ(mods::ini_value(ini, L"Textures", L"Count", L"", 16), L"2");
}
