// The launcher's lists in ini files: the list's keys replaced in one step, every other byte of
// the file kept, the file replaced whole or not at all.
#include "launcher/install/ini_lists.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/text/util.h"
#include "install_fixture.h"
#include "launcher/install/install_files.h"

namespace {
std::string edited(const std::string& file, const std::wstring& section, const install::IniKeyChoice& owned,
                   const std::vector<install::IniKey>& keys) {
    // UTF-8 serves as the 8-bit form in both directions, so the byte strings in the cases can be
    // compared directly.
    return install::ini_edit_keys(file, section, owned, keys, wide_to_utf8,
                                  [](const std::string& bytes) { return utf8_to_wide(bytes); });
}

// Puts the mark FF FE first and then the low byte of each unit before the high one, so U+6F22
// becomes 22 6F. Only 16 bits of a wchar_t are kept, enough for the characters used here.
std::string utf16(const std::wstring& text) {
    std::string out = "\xFF\xFE";
    for (wchar_t unit : text) out += char(unit & 0xFF), out += char((unit >> 8) & 0xFF);
    return out;
}

// The order matters: the tests expect the lines written in exactly this sequence.
const std::vector<install::IniKey> two = {{L"Count", L"2"}, {L"Mod1", L"C:\\A"}, {L"Mod1On", L"on"}, {L"Mod2", L"B"}};
}  // namespace

TEST(IniLists, TheListsKeysAreReplacedAndEveryOtherByteStays) {
    // With this choice each key line of the section belongs to the list and is dropped. With
    // ini_keys_named the other keys stay, and names match whatever their letters' case, as count
    // and Count do below.
    const auto every = install::ini_every_key;
    struct Case {
        const char* what;
        std::string file;
        std::wstring section;
        install::IniKeyChoice owned;
        std::vector<install::IniKey> keys;
        std::string result;
    } cases[] = {
        {"between other sections, CR LF lines",
         "[Game]\r\nVersion=US\r\n\r\n[Mods]\r\nCount=3\r\nMod1=x\r\nMod2=y\r\nMod3=z\r\n\r\n[Saves]\r\nSlot1=a\r\n", L"Mods", every,
         two, "[Game]\r\nVersion=US\r\n\r\n[Mods]\r\nCount=2\r\nMod1=C:\\A\r\nMod1On=on\r\nMod2=B\r\n\r\n[Saves]\r\nSlot1=a\r\n"},
        {"the section's name in other letters; a second one is not read, so not written",
         "[mods]\nCount=1\nMod1=x\n[MODS]\nCount=9\n", L"Mods", every, {{L"Count", L"0"}},
         "[mods]\nCount=0\r\n[MODS]\nCount=9\n"},
        {"other keys and comments stay in place, the list where its first key was",
         "[Textures]\r\nDump=on\r\n; mine\r\nCount=1\r\nPack1=A\r\nCompress=off\r\nPack1On=on\r\n", L"Textures",
         install::ini_keys_named({L"count", L"PACK1", L"pack1on"}), {{L"Count", L"0"}},
         "[Textures]\r\nDump=on\r\n; mine\r\nCount=0\r\nCompress=off\r\n"},
        {"no list keys yet: after the section's last line", "[Engines]\r\nLast=x\r\n\r\n[Other]\r\n", L"Engines",
         install::ini_keys_named({L"Count"}), {{L"Count", L"1"}}, "[Engines]\r\nLast=x\r\nCount=1\r\n\r\n[Other]\r\n"},
        {"a section the file lacks goes at its end", "[Game]\r\nVersion=US", L"Discs", every, {{L"Count", L"0"}},
         "[Game]\r\nVersion=US\n[Discs]\r\nCount=0\r\n"},
        {"an empty file", "", L"Engine", every, {{L"Format", L"1"}}, "[Engine]\r\nFormat=1\r\n"},
        {"a section left with nothing loses its head", "[Mods]\r\nCount=1\r\nMod1=x\r\n\r\n[Game]\r\nDisc=d\r\n", L"Mods",
         every, {}, "[Game]\r\nDisc=d\r\n"},
        {"a comment keeps it", "[Mods]\r\n; kept\r\nCount=1\r\n[Game]\r\n", L"Mods", every, {}, "[Mods]\r\n; kept\r\n[Game]\r\n"},
        {"nothing to remove and nothing to add", "[Game]\r\nDisc=d\r\n", L"Mods", every, {}, "[Game]\r\nDisc=d\r\n"},
        {"blanks around the section's name and the lines, as the profile functions read them",
         "  [ Mods ]  \r\n  Count = 1  \r\n", L"Mods", every, {{L"Count", L"0"}}, "  [ Mods ]  \r\nCount=0\r\n"},
    };
    // The expected texts also fix the line ends: a new line ends in CR LF even in a file with bare
    // LF, while the old lines keep theirs. A last line without an end gets one before a new
    // section starts.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(edited(c.file, c.section, c.owned, c.keys), c.result);
    }
}

TEST(IniLists, FilesMarkedAsUnicodeStayInTheirKind) {
    const std::string file = utf16(L"[Mods]\r\nCount=1\r\nMod1=x\r\n[Game]\r\nDisc=\u00e9\r\n");
    // The new value holds letters outside Latin-1, so it survives only if written as 16-bit units.
    // The other section's line must come back unchanged.
    EXPECT_EQ(edited(file, L"Mods", install::ini_every_key, {{L"Count", L"1"}, {L"Mod1", L"D:\\\u03a9\u6f22"}}),
              utf16(L"[Mods]\r\nCount=1\r\nMod1=D:\\\u03a9\u6f22\r\n[Game]\r\nDisc=\u00e9\r\n"));
    // UTF-8 with its mark: the new values in UTF-8 whatever the 8-bit form would be.
    const auto latin1 = [](const std::wstring& t) {
        std::string out;
        for (wchar_t c : t) out += char(c & 0xFF);
        return out;
    };
    EXPECT_EQ(install::ini_edit_keys("\xEF\xBB\xBF[Mods]\r\nCount=0\r\n", L"Mods", install::ini_every_key,
                                     {{L"Mod1", L"\u00e9"}}, latin1, [](const std::string& b) { return utf8_to_wide(b); }),
              "\xEF\xBB\xBF[Mods]\r\nMod1=\xC3\xA9\r\n");
}

TEST(IniLists, TheFileIsReplacedWholeOrNotAtAll) {
    TempFolder t("ini_lists");
    const std::wstring path = t.wide_at("kz8pc_engine.ini");
    uint32_t error = 0;
    // Nothing in this test has written the file yet, so this call also has to create it.
    ASSERT_TRUE(install::ini_write_keys(path, L"Mods", install::ini_every_key, two, error));
    ASSERT_TRUE(install::ini_write_key(path, L"Game", L"Version", L"US"));
    const std::string whole = "[Mods]\r\nCount=2\r\nMod1=C:\\A\r\nMod1On=on\r\nMod2=B\r\n[Game]\r\nVersion=US\r\n";
    EXPECT_EQ(read_text(t.at("kz8pc_engine.ini")), whole);
    // A null value removes the key. Both names are given in other letters, and since Version was
    // the section's only key, the head [Game] goes with it.
    ASSERT_TRUE(install::ini_write_key(path, L"game", L"version", nullptr));
    EXPECT_EQ(read_text(t.at("kz8pc_engine.ini")), "[Mods]\r\nCount=2\r\nMod1=C:\\A\r\nMod1On=on\r\nMod2=B\r\n");

    // A full disk: false with the system's code, the file as it was, nothing left beside it.
    install::set_write_fault([](const std::wstring& p) { return p.size() > 5 && p.substr(p.size() - 5) == L".part" ? error_disk_full : 0u; });
    // An empty list would remove the whole section if the write went through, so a partial effect
    // would show in the file's text. EXPECT lets the test run on to the line that takes the fault
    // away.
    EXPECT_FALSE(install::ini_write_keys(path, L"Mods", install::ini_every_key, {}, error));
    // Cleared before the remaining checks, so that the fault doesn't reach writes made later in
    // the same process.
    install::set_write_fault(nullptr);
    EXPECT_EQ(error, error_disk_full);
    EXPECT_EQ(read_text(t.at("kz8pc_engine.ini")), "[Mods]\r\nCount=2\r\nMod1=C:\\A\r\nMod1On=on\r\nMod2=B\r\n");
    std::vector<std::string> names;
    // Lists the folder itself, since a leftover .part file wouldn't show in the contents of the
    // ini file.
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::u8path(t.path()))) {
        names.push_back(e.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"kz8pc_engine.ini"});
}
