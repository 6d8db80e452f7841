// Interface text: the PO parser's acceptance rules, the printf guard, the language table and
// loading every language from a catalogue folder with its fall-backs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/ui_text/ui_text.h"
#include "support/log_capture.h"
#include "support/test_env.h"

namespace {

// Both texts go in exactly as given, so a caller has to write quotes, backslashes and line ends
// already escaped for PO. The blank line at the end lets entries be joined by simple
// concatenation.
std::string po_entry(const std::string& english, const std::string& translation) {
    return "#: src/platform/x.cpp\nmsgid \"" + english + "\"\nmsgstr \"" + translation + "\"\n\n";
}

// Null means the entry was not taken, which a test can tell apart from an empty text. Searching
// with find adds nothing to the map, so its size can still be compared with the catalogue's count
// afterwards.
const char* lookup(const UiCatalogue& cat, const std::string& english) {
    auto it = cat.map.find(english);
    return it == cat.map.end() ? nullptr : it->second.data();
}

}  // namespace

// Each row is a small PO file with one text to look up in it. The rows cover the printf guard, the
// kinds of entry that are skipped, and the unescaping and joining of strings.
TEST(UiTextParse, EntriesTakenAndRefused) {
    struct Case {
        const char* name;
        std::string po;
        const char* english;
        const char* expected;  // null: not taken
    };
    const Case cases[] = {
        {"plain", po_entry("PAUSE", "PAUSA"), "PAUSE", "PAUSA"},
        {"widths may differ", po_entry("%5.2f MS", "%.1f MS"), "%5.2f MS", "%.1f MS"},
        {"%s for %d", po_entry("LAP %d", "TOUR %s"), "LAP %d", nullptr},
        {"swapped order", po_entry("%d OF %s", "%s DE %d"), "%d OF %s", nullptr},
        {"lone percent", po_entry("100 % FUEL", "100 %d"), "100 % FUEL", "100 %d"},
        {"fuzzy", "#, fuzzy\n" + po_entry("A", "B"), "A", nullptr},
        {"context", "msgctxt \"menu\"\nmsgid \"A\"\nmsgstr \"B\"\n", "A", nullptr},
        {"plural", "msgid \"A\"\nmsgid_plural \"As\"\nmsgstr[0] \"B\"\nmsgstr[1] \"Bs\"\n", "A", nullptr},
        {"empty translation", po_entry("A", ""), "A", nullptr},
        {"header never taken", "msgid \"\"\nmsgstr \"\"\n\"Language: de\\n\"\n", "", nullptr},
        {"escapes", po_entry("A\\nB\\t\\\"C\\\\", "X\\nY"), "A\nB\t\"C\\", "X\nY"},
        {"continued lines", "msgid \"\"\n\"LONG \"\n\"TEXT\"\nmsgstr \"\"\n\"LANGER \"\n\"TEXT\"\n", "LONG TEXT",
         "LANGER TEXT"},
        {"byte-order mark and CR", "\xEF\xBB\xBFmsgid \"A\"\r\nmsgstr \"B\"\r\n", "A", "B"},
        {"first translation stays", po_entry("A", "B") + po_entry("A", "C"), "A", "B"},
        {"text after the closing quote", "msgid \"A\" junk\nmsgstr \"B\" # x\n", "A", "B"},
    };
    for (const Case& c : cases) {
        // A fresh catalogue for each row: the text "A" is used by several of them, and one taken
        // earlier would hide a refusal.
        UiCatalogue cat;
        LogCapture log;
        ui_text_parse_po(cat, c.po, "de");
        const char* got = lookup(cat, c.english);
        if (c.expected) {
            // Stops the test on a missing entry, before the null pointer is compared as a string.
            ASSERT_NE(got, nullptr) << c.name;
            EXPECT_STREQ(got, c.expected) << c.name;
        } else {
            EXPECT_EQ(got, nullptr) << c.name;
        }
        // The count has to follow what was stored, not what was read: the row with "A" given twice
        // must count 1.
        EXPECT_EQ(cat.count, int(cat.map.size())) << c.name;
    }
}

// The marks that make the parser skip an entry must end with that entry. Each kind of skipped
// entry (fuzzy, context, plural) has an ordinary one somewhere after it that must still be taken.
TEST(UiTextParse, EntriesAfterSkippedOnesAreTakenOnTheirOwn) {
    const std::string po = "#, fuzzy\n" + po_entry("A", "B") + po_entry("C", "D") +
                           "msgctxt \"x\"\nmsgid \"E\"\nmsgstr \"F\"\n\n" + po_entry("G", "H") +
                           "msgid \"I\"\nmsgid_plural \"Is\"\nmsgstr[0] \"J\"\n\n#, fuzzy\n" + po_entry("K", "L") +
                           po_entry("M", "N");
    UiCatalogue cat;
    ui_text_parse_po(cat, po, "fr");
    EXPECT_EQ(lookup(cat, "A"), nullptr);
    EXPECT_STREQ(lookup(cat, "C"), "D");
    EXPECT_EQ(lookup(cat, "E"), nullptr);
    EXPECT_STREQ(lookup(cat, "G"), "H");
    EXPECT_EQ(lookup(cat, "I"), nullptr);
    EXPECT_EQ(lookup(cat, "K"), nullptr);  // its own fuzzy mark holds after a plural entry
    EXPECT_STREQ(lookup(cat, "M"), "N");
    // C, G and M.
    EXPECT_EQ(cat.count, 3);
    // The wide texts are filled by the same parse. Presence is asserted first because at() throws
    // on a missing key.
    ASSERT_EQ(cat.wide_map.count(L"M"), 1u);
    EXPECT_EQ(std::wstring(cat.wide_map.at(L"M")), L"N");
}

TEST(UiTextParse, RefusedConversionIsLogged) {
    UiCatalogue cat;
    LogCapture log;
    ui_text_parse_po(cat, po_entry("LAP %d", "TOUR %s"), "fr");
    // The line names the language code and the English text, so a translator can find the entry.
    EXPECT_TRUE(log.contains(
        "ui_text: fr: a translation with other printf conversions than its English is not taken: \"LAP %d\""));
}

// Two formats agree when they read the same arguments in the same way. Width, precision and flags
// only change the look, and %% reads no argument, so "%-8s %%" agrees with "%s".
TEST(UiTextParse, FormatSignatures) {
    EXPECT_TRUE(ui_text_formats_agree("%5.2f", "%.1f"));
    EXPECT_TRUE(ui_text_formats_agree("%-8s %%", "%s"));
    EXPECT_TRUE(ui_text_formats_agree("%I64d", "%I64d"));
    // The size prefix decides how many bytes are read for the argument, so 64 and 32 bits must not
    // be exchanged.
    EXPECT_FALSE(ui_text_formats_agree("%I64d", "%I32d"));
    // The star reads an int of its own before the value, so the left format takes two arguments
    // and the right one takes one.
    EXPECT_FALSE(ui_text_formats_agree("%*d", "%d"));
    EXPECT_FALSE(ui_text_formats_agree("%ld", "%d"));
    EXPECT_TRUE(ui_text_formats_agree("50%", "%s"));  // no well-formed format
}

TEST(UiTextLanguages, TableAndSystemLanguage) {
    // Names are matched whatever their case.
    EXPECT_EQ(ui_text_language_from_name("PortuGuese_BR"), 7);
    EXPECT_EQ(ui_text_language_from_name("auto"), -1);
    EXPECT_EQ(ui_text_language_from_name(nullptr), -1);
    EXPECT_STREQ(ui_text_language_code(7), "pt_BR");
    // Index 9 stands for the automatic choice: its name is "auto", its code falls back to English,
    // and below it resolves to the system's language just as -1 does.
    EXPECT_STREQ(ui_text_language_code(9), "en");
    EXPECT_STREQ(ui_text_language_name(9), "auto");
    EXPECT_STREQ(ui_text_language_native_upper(1), "FRAN\u00c7AIS");
    EXPECT_STREQ(ui_text_language_native_wide(6), L"\u0420\u0443\u0441\u0441\u043a\u0438\u0439");
    // An index outside the table gives an empty text rather than null.
    EXPECT_STREQ(ui_text_language_native(12), "");
    // The low ten bits of a Windows language id are the language and the rest is the region:
    // 0x0416 and 0x0816 both hold 0x16, so both regions get the one Portuguese catalogue.
    EXPECT_EQ(ui_text_language_for_id(0x0416), 7);  // Portuguese (Brazil)
    EXPECT_EQ(ui_text_language_for_id(0x0816), 7);  // Portuguese (Portugal)
    EXPECT_EQ(ui_text_language_for_id(0x0413), 0);  // Dutch: English
    EXPECT_EQ(ui_text_language_for_id(0x0411), 5);
    EXPECT_EQ(ui_text_resolve_language(3), 3);
    // Compared with the system's own answer, since that depends on the machine running the test.
    EXPECT_EQ(ui_text_resolve_language(9), ui_text_system_language());
    EXPECT_EQ(ui_text_resolve_language(-1), ui_text_system_language());
}

TEST(UiTextLanguages, EveryLanguageLoadsFromTheFolderAndFallsBackToEnglish) {
    std::string folder = make_temp_folder("ui-text");
    const char* codes[] = {"de", "it", "es", "ja", "ru", "pt_BR", "pl"};  // no French file
    for (const char* code : codes) {
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before it is loaded. PAUSE is translated to the language's own code, which shows later
        // which catalogue answered.
        std::ofstream(folder + code + ".po", std::ios::binary)
            << "msgid \"\"\nmsgstr \"\"\n\"Language: " << code << "\\n\"\n\n"
            << po_entry("NO SCREENSHOT: %s", std::string("[") + code + "] %s") << po_entry("PAUSE", code);
    }
    // The folder's name ends in a separator. It is dropped here because the expected log line puts
    // its own backslash between folder and file.
    std::string env = folder.substr(0, folder.size() - 1);
    set_env("KZ8PC_LANG_DIR", env.c_str());
    LogCapture log;
    for (int i = 1; i < kUiLanguages; ++i) {
        const std::string code = ui_text_language_code(i);
        ui_text_set_language(i);
        EXPECT_EQ(ui_text_language(), i);
        const bool has_file = code != "fr";
        EXPECT_STREQ(ui_text_tr("PAUSE"), has_file ? code.c_str() : "PAUSE") << code;
        EXPECT_EQ(ui_text_format("NO SCREENSHOT: %s", "DISK FULL"),
                  has_file ? "[" + code + "] DISK FULL" : "NO SCREENSHOT: DISK FULL");
        EXPECT_EQ(ui_text_format_wide(L"NO SCREENSHOT: %ls", L"X").empty(), false);
        EXPECT_STREQ(ui_text_tr("NOT IN ANY CATALOGUE"), "NOT IN ANY CATALOGUE");
        // Two translations, as the header entry is not counted. The missing French file is logged
        // as well, with 0.
        EXPECT_TRUE(log.contains("ui_text: " + code + ": " + env + "\\" + code + ".po (KZ8PC_LANG_DIR): " +
                                 (has_file ? "2" : "0") + " translations"))
            << log.text();
    }
    const wchar_t* german = nullptr;
    ui_text_set_language(2);
    // Taken while German is current and read again after the switch to English.
    german = ui_text_tr_wide(L"PAUSE");
    EXPECT_STREQ(german, L"de");
    ui_text_set_language(0);
    EXPECT_STREQ(ui_text_tr("PAUSE"), "PAUSE");
    EXPECT_STREQ(german, L"de");  // texts handed out stay valid across switches
    EXPECT_EQ(ui_text_tr(nullptr), nullptr);
    // Cleared so that later tests in this program do not look in a folder that is about to go.
    set_env("KZ8PC_LANG_DIR", nullptr);
    std::error_code ignored;
    // With an error code given, a folder that cannot be removed does not throw and fail the test.
    std::filesystem::remove_all(folder, ignored);
}
