/*
 * Checks how the installer tells from a disc image which game it holds, under what title and
 * folder to install it, and why it refuses an image. The whole-disc tests change a DiscSpec, let
 * build_disc turn it into image bytes and pass those to recognise(), which writes them to a
 * temporary file, opens it as ISO 9660 and runs install::open_disc_image on it. The other tests
 * call the parsing helpers directly on strings, with no image at all. Release 3 means a data-only
 * disc throughout: its folder and title then come from the disc itself and not from the table of
 * known editions.
 */
#include "launcher/install/install_disc.h"

#include <gtest/gtest.h>

#include "install_fixture.h"

namespace {

// What one recognition gave. not_engine separates a disc without CORE.KZ8 from one that has it but
// lacks its volume; it stays false when the image could not even be opened.
struct Recognised {
    bool ok = false;
    bool not_engine = false;
    std::wstring message;
    install::DiscInfo info;
};

// The bytes go through a real file because iso9660_open takes a path. An image that does not open
// gets the "(not opened)" mark in its message, so a broken fixture is not mistaken for a refusal
// by open_disc_image.
Recognised recognise(const std::string& image_bytes) {
    TempFolder folder("install_disc");
    std::string path = folder.at("disc.iso");
    write_text(path, image_bytes);
    Recognised r;
    IsoImage image;
    std::wstring error;
    if (!iso9660_open(image, utf8_to_wide(path), &error)) {
        r.message = L"(not opened) " + error;
        return r;
    }
    r.ok = install::open_disc_image(image, r.info, r.message, r.not_engine);
    return r;
}

// A 64-byte volume head that is zero but for three little-endian fields: the magic at byte 0, the
// table's offset at 12 and its length at 16. The magic 0x53466F52 is thus stored as the bytes 52
// 6F 46 53, "RoFS".
std::string rofs_head(uint32_t magic, uint32_t table_offset, uint32_t table_length) {
    std::string head(64, '\0');
    for (int i = 0; i < 4; ++i) {
        head[i] = char(magic >> (8 * i));
        head[12 + i] = char(table_offset >> (8 * i));
        head[16 + i] = char(table_length >> (8 * i));
    }
    return head;
}

}  // namespace

TEST(DiscRecognition, EveryEditionOfTheTableWithItsReleaseAndFolder) {
    struct Case {
        const char* boot;
        const wchar_t* title;
        int32_t release;
        const wchar_t* folder;
    } cases[] = {
        {"SCUS_406.11", L"Veloran 3 Q-Line (USA, SCUS-40611)", 0, L"data_US"},
        {"PBPX_406.22", L"Veloran 3 Q-Line (USA, PBPX-40622)", 0, L"data_US"},
        {"SCES_406.33", L"Veloran 3 Q-Line (Europe, SCES-40633)", 1, L"data_EU"},
        {"SCPS_406.44", L"Veloran 3 Q-Line (Japan, SCPS-40644)", 2, L"data_JP"},
        {"SCPS_406.55", L"Veloran Sketch A (Japan, SCPS-40655)", 3, L"data_SCPS_406.55"},
        {"SCES_406.66", L"Veloran Sketch B (Europe, SCES-40666)", 3, L"data_SCES_406.66"},
        {"SCPS_406.77", L"Veloran Sketch C (Korea, SCPS-40677)", 3, L"data_SCPS_406.77"},
        {"scus_406.11", L"Veloran 3 Q-Line (USA, SCUS-40611)", 0, L"data_US"},
        {"SLUS_999.99", L"(KZ8, SLUS-99999)", 3, L"data_SLUS_999.99"},
    };
    // The lower-case scus_406.11 must find the same edition as SCUS_406.11, yet boot_file keeps
    // the disc's own spelling. SLUS_999.99 is in no table, so it becomes release 3 with the folder
    // data_ plus the boot file's name, and its title is made of a label and the serial.
    for (const Case& c : cases) {
        DiscSpec spec;
        spec.cnf = std::string("BOOT2 = cdrom0:\\") + c.boot + ";1\r\n";
        Recognised r = recognise(build_disc(spec));
        ASSERT_TRUE(r.ok) << c.boot << ": " << wide_to_utf8(r.message);
        EXPECT_EQ(r.info.boot_file, c.boot);
        EXPECT_EQ(r.info.display_title, c.title) << c.boot;
        EXPECT_EQ(r.info.release, c.release) << c.boot;
        EXPECT_EQ(r.info.data_folder_name, c.folder) << c.boot;
        EXPECT_EQ(r.info.engine_subfolder, "");
        EXPECT_EQ(r.info.volume_entry.name, "KZ8.VOL");
        EXPECT_EQ(r.info.engine_entry.name, "CORE.KZ8");
    }
}

TEST(DiscRecognition, EngineInAFolderIsDataOnlyWhateverTheBootFile) {
    // SCPS_406.44 at the root would mean the Japanese release 2. With the engine in a folder the
    // same boot file gives release 3, and the folder's name goes into both the data folder and the
    // title.
    DiscSpec spec;
    spec.engine_path = "ENGINE/CORE.KZ8";
    spec.volume_path = "ENGINE/KZ8.VOL";
    spec.extra_folders = {"AAA"};  // a folder without the engine comes first
    spec.cnf = "BOOT2 = cdrom0:\\SCPS_406.44;1\r\n";
    Recognised r = recognise(build_disc(spec));
    ASSERT_TRUE(r.ok) << wide_to_utf8(r.message);
    EXPECT_EQ(r.info.engine_subfolder, "ENGINE");
    EXPECT_EQ(r.info.release, 3);
    EXPECT_EQ(r.info.data_folder_name, L"data_ENGINE");
    EXPECT_EQ(r.info.display_title, L"(KZ8\\ENGINE)");
    EXPECT_EQ(r.info.boot_file, "SCPS_406.44");

    // With neither a label nor a boot file the title falls back to "a disc", still followed by the
    // engine's folder.
    spec.label = "";
    spec.cnf = "";
    r = recognise(build_disc(spec));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.info.display_title, L"(a disc\\ENGINE)");
}

TEST(DiscRecognition, RootCoreThatIsAFolderDoesNotCount) {
    DiscSpec spec;
    // A search that matched the name alone would take the folder for the engine at the root. It
    // has to be passed over as a file and then entered like any other folder, which makes the
    // subfolder "CORE.KZ8".
    spec.engine_path = "CORE.KZ8/CORE.KZ8";  // a folder CORE.KZ8 holding the engine
    spec.volume_path = "CORE.KZ8/KZ8.VOL";
    Recognised r = recognise(build_disc(spec));
    ASSERT_TRUE(r.ok) << wide_to_utf8(r.message);
    EXPECT_EQ(r.info.engine_subfolder, "CORE.KZ8");
    EXPECT_EQ(r.info.release, 3);
}

TEST(DiscRecognition, RefusesImagesWithTheirMessages) {
    // Another game's disc: said in a player's words, with the file that was looked for.
    const std::wstring no_engine = L"This disc image is not a Veloran 3 Q-Line disc (nor a disc of another game of its "
                                   L"engine): the game's main program, CORE.KZ8, is not on it. Choose an image made from "
                                   L"the game's disc.";
    const std::wstring no_volume = L"The disc image has CORE.KZ8 but no game volume (KZ8.VOL) beside it: the image "
                                   L"is damaged. Make a new image of the disc.";
    DiscSpec missing;
    missing.engine_path = "";
    Recognised r = recognise(build_disc(missing));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.not_engine);
    EXPECT_EQ(r.message, no_engine);

    // The engine is there, so this is a damaged copy and not another game's disc: not_engine must
    // stay false for the player to get the right advice.
    DiscSpec without_volume;
    without_volume.volume_path = "";
    r = recognise(build_disc(without_volume));
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.not_engine);
    EXPECT_EQ(r.message, no_volume);

    // Another .VOL counts only with a RoFS head.
    DiscSpec other_name;
    other_name.volume_path = "GAME.VOL";
    r = recognise(build_disc(other_name));
    ASSERT_TRUE(r.ok) << wide_to_utf8(r.message);
    EXPECT_EQ(r.info.volume_entry.name, "GAME.VOL");
    // These 112 bytes are longer than a head, so it is their content that rules the file out, not
    // their size.
    other_name.volume = "not a volume" + std::string(100, 'x');
    r = recognise(build_disc(other_name));
    EXPECT_EQ(r.message, no_volume);
    other_name.volume = "short";  // smaller than a volume's head
    r = recognise(build_disc(other_name));
    EXPECT_EQ(r.message, no_volume);

    // Under its usual name a volume with a bad head is reported as damaged, while GAME.VOL with a
    // bad head above counted as no volume at all.
    DiscSpec bad_head;
    bad_head.volume[0] = 'X';
    r = recognise(build_disc(bad_head));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message,
              L"KZ8.VOL on this disc image is damaged (it has no RoFS table of contents). Make a new image of the disc.");

    DiscSpec complemented;
    complemented.volume = sample_volume({true});
    r = recognise(build_disc(complemented));
    EXPECT_TRUE(r.ok) << wide_to_utf8(r.message);

    // An image cut one byte before its volume's end.
    std::string cut = build_disc(DiscSpec());
    // The volume is located by its first 64 bytes, since its place in the image is build_disc's
    // choice. Without the check that they were found, npos would go into the sum for the new size.
    size_t volume_at = cut.find(DiscSpec().volume.substr(0, 64));
    ASSERT_NE(volume_at, std::string::npos);
    cut.resize(volume_at + DiscSpec().volume.size() - 1);
    r = recognise(cut);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, L"The disc image is incomplete: it ends before KZ8.VOL does. Make a new image of the disc.");
}

TEST(DiscRecognition, DataOnlyNamesFromBootFileLabelOrDisc) {
    struct Case {
        std::string label, cnf;
        const wchar_t* folder;
        const wchar_t* title;
    } cases[] = {
        {"MY DISC", "", L"data_MY_DISC", L"(MY DISC)"},
        {"", "", L"data_disc", L"(a disc)"},
        {"A<B>C:D", "", L"data_A_B_C_D", L"(A<B>C:D)"},
        {"\xC3\xA9T\xC3\xA9", "", L"data___T__", L"(\u00E9T\u00E9)"},
        {"KZ8", "BOOT2 = cdrom0:\\SLUS_1*2.3;1", L"data_SLUS_1_2.3", L"(KZ8, SLUS-1*23)"},
        {"DOTS..", "", L"data_DOTS__", L"(DOTS..)"},
    };
    // Characters that a Windows file name can't hold become underscores in the folder but stay in
    // the title. The replacement works on UTF-8 bytes: an e with an acute accent is two bytes, so
    // it gives two underscores. Dots are replaced at the end of the name, as in "DOTS..", and kept
    // inside it, as in "SLUS_1_2.3".
    for (const Case& c : cases) {
        DiscSpec spec;
        spec.label = c.label;
        spec.cnf = c.cnf;
        Recognised r = recognise(build_disc(spec));
        ASSERT_TRUE(r.ok) << c.label;
        EXPECT_EQ(r.info.data_folder_name, c.folder) << c.label;
        EXPECT_EQ(r.info.display_title, c.title) << c.label;
        EXPECT_EQ(r.info.release, 3);
    }
}

TEST(DiscRecognition, SystemCnfValuesAndBootFileNames) {
    std::string value;
    // The key is compared without regard to case and to the blanks around it, and need not be on
    // the first line.
    EXPECT_TRUE(install::cnf_value("VER=1\n  boot2 \t=  cdrom0:\\SCPS_406.44;1 \r\n", "BOOT2", value));
    EXPECT_EQ(install::boot_file_name(value), "SCPS_406.44");
    EXPECT_EQ(install::release_of_boot_file(install::boot_file_name(value)), 2);
    // BOOT must not answer for BOOT2: the whole key counts, not its beginning.
    EXPECT_FALSE(install::cnf_value("BOOT = x\nnothing here\n", "BOOT2", value));
    // The first equals sign splits the line, so a later one belongs to the value.
    EXPECT_TRUE(install::cnf_value("A=1=2\n", "a", value));
    EXPECT_EQ(value, "1=2");
    // The name is what follows the last slash or backslash, without the ";1" version that ISO 9660
    // adds.
    EXPECT_EQ(install::boot_file_name("cdrom0:\\SCUS_406.11;1"), "SCUS_406.11");
    EXPECT_EQ(install::boot_file_name("host:/a/b/x.elf"), "x.elf");
    EXPECT_EQ(install::boot_file_name(" plain "), "plain");
    EXPECT_EQ(install::serial_of_boot_file("SCUS_406.11"), "SCUS-40611");
    EXPECT_EQ(install::release_of_boot_file(""), 3);
    EXPECT_EQ(install::region_code(1), "EU");
    EXPECT_EQ(install::region_code(7), "");
    // Release 3 has no fixed folder, as its name depends on the disc; the empty result says so.
    EXPECT_EQ(install::data_folder_name(3), L"");
    EXPECT_EQ(install::release_title(2), L"Veloran 3 Q-Line (Japan)");
    EXPECT_EQ(install::release_title(-1), L"data only");
    install::DiscInfo fresh;
    EXPECT_EQ(fresh.release, 3);
}

TEST(DiscRecognition, TextLanguageFromDatabaseNameThenBootFile) {
    struct Case {
        const char* paramdb;
        const char* boot;
        const char* language;
    } cases[] = {
        {"database/paramdb.db", "SCUS_406.11", "JP"},  // nothing in the middle
        {"database/paramdb_eu.db", "SCUS_406.11", "BR"},
        {"database/paramdb_BS.db", "SCES_406.33", "JP"},
        {"database/paramdb_kr.db", "SCPS_406.44", "US"},
        {"database/paramdb_x_tw.db", "", "US"},
        {"database/paramdb_cn.db", "", "US"},
        {"database/paramdb_de.db", "SLES_123.45", "BR"},  // falls through to the boot file
        {"database/paramdb_de.db", "PAPX_123.45", "JP"},
        {"", "SCED_1", "BR"},
        {"", "slpm_1", "JP"},
        {"", "SCU", "US"},
        {"", "", "US"},
    };
    // The rows set the database name against the boot file to show which one wins: paramdb.db
    // gives JP although SCUS alone would give US, and paramdb_kr.db gives US although SCPS would
    // give JP. An unknown suffix such as _de leaves the choice to the boot file, whose prefix may
    // be in lower case. With nothing to go by the result is US.
    for (const Case& c : cases) {
        EXPECT_EQ(install::text_language(c.paramdb, c.boot), c.language) << c.paramdb << " " << c.boot;
    }
}

TEST(DiscRecognition, EngineStringsAndDatabaseNames) {
    // Looks for a text that starts with "database/paramdb", ends in ".db" and is closed by a NUL,
    // as a C string lies in the engine's data. The s literals below are needed to keep the NULs
    // inside the test strings.
    auto find = [](const std::string& bytes) {
        return install::find_engine_string(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                           "database/paramdb", ".db");
    };
    using namespace std::string_literals;
    EXPECT_EQ(find("xx database/paramdb_us.db\0yy"s), "database/paramdb_us.db");
    EXPECT_EQ(find("database/paramdb_us.db"s), "") << "no NUL at the end";
    // The first candidate goes on after ".db", so it is dropped and the search must continue to
    // the second.
    EXPECT_EQ(find("database/paramdb_us.dbx\0 database/paramdb.db\0"s), "database/paramdb.db");
    EXPECT_EQ(find("database/paramdb\x01.db\0"s), "");
    EXPECT_EQ(find("database/paramd\0"s), "");
    // The longest name accepted is 128 characters: 16 for "database/paramdb", 109 for the filling
    // and 3 for ".db". One more, 129, is refused.
    std::string at_limit = "database/paramdb" + std::string(128 - 19, 'a') + ".db";
    EXPECT_EQ(find(at_limit + '\0'), at_limit);
    EXPECT_EQ(find("database/paramdb" + std::string(128 - 18, 'a') + ".db" + '\0'), "");

    // The \x01 stands in a literal of its own because the "da" after it are hex digits and would
    // be read as part of the escape.
    std::string engine = "\x01" "database/paramdb_eu.db\0" "database/paramstr_eu.db\0" "database/paramunistr_eu.db\0"s;
    install::DatabaseNames names = install::database_names(packed_engine(engine), "SCUS_406.11");
    EXPECT_EQ(names.paramdb, "database/paramdb_eu.db");
    EXPECT_EQ(names.paramstr, "database/paramstr_eu.db");
    EXPECT_EQ(names.paramunistr, "database/paramunistr_eu.db");
    EXPECT_EQ(names.language, "BR");

    // A damaged engine (wrong unpacked size) gives no names; the language falls to the boot file.
    std::string damaged = packed_engine(engine);
    damaged[2] = char(damaged[2] + 1);
    names = install::database_names(damaged, "SCPS_406.44");
    EXPECT_EQ(names.paramdb, "");
    EXPECT_EQ(names.language, "JP");
    EXPECT_EQ(install::database_names("short", "").language, "US");
    // A size field no DEFLATE data of this length can reach is refused before anything is made.
    std::string boastful = packed_engine(engine);
    boastful[5] = char(0x3E);
    EXPECT_EQ(install::database_names(boastful, "").paramdb, "");
}

TEST(DiscRecognition, RofsHeadChecksMagicAndTableBounds) {
    struct Case {
        uint32_t magic, offset, length;
        uint64_t size;
        bool ok;
    } cases[] = {
        {0x53466F52, 32, 100, 132, true},
        {0xACB990AD, 32, 100, 132, true},  // complemented volume
        {0x53466F52, 31, 0, 1000, false},
        {0x53466F52, 32, 101, 132, false},
        {0x53466F52, 0xFFFFFFF0, 0x20, 0xFFFFFFFFull, false},  // no 32-bit wrap
        {0x53466F53, 32, 0, 1000, false},
    };
    // The table may start at byte 32 at the earliest and must end within the size: 32 + 100 = 132
    // just fits, a length of 101 does not. 0xFFFFFFF0 + 0x20 is 0x100000010, which 32-bit
    // arithmetic would cut to 0x10 and accept. The size is passed as a plain number, so no file of
    // 4 GB is needed.
    for (const Case& c : cases) {
        std::string head = rofs_head(c.magic, c.offset, c.length);
        EXPECT_EQ(install::rofs_head_ok(reinterpret_cast<const uint8_t*>(head.data()), c.size), c.ok)
            << std::hex << c.magic << " " << std::dec << c.offset << " " << c.length;
    }
}

TEST(DiscRecognition, OldVolumeInAFolder) {
    TempFolder folder("install_oldvol");
    EXPECT_FALSE(install::find_old_volume(folder.wide()));
    write_text(folder.at("kz8.vol"), sample_volume());
    EXPECT_TRUE(install::find_old_volume(folder.wide()));
    // 63 bytes are one short of a head, so a file of the right name that is cut this early doesn't
    // count as an old volume.
    write_text(folder.at("kz8.vol"), sample_volume().substr(0, 63));
    EXPECT_FALSE(install::find_old_volume(folder.wide()));
}
