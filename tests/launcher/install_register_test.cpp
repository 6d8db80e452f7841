// Registering disc images (a marker that points at the image, no files unpacked) and the rules
// of the disc list; on Windows the list's round trip through kz8pc_engine.ini too.
#include "launcher/run/install_register.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "install_fixture.h"
#include "launcher/install/install_files.h"

namespace {
namespace fs = std::filesystem;

// A folder that does not exist gives an empty list, not an exception. Directory order is
// unspecified, so a comparison with a fixed list is only reliable for a single name, as in the
// calls below.
std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> out;
    if (!fs::exists(fs::u8path(folder))) return out;
    for (const auto& e : fs::directory_iterator(fs::u8path(folder))) {
        std::u8string name = e.path().filename().u8string();
        out.emplace_back(name.begin(), name.end());
    }
    return out;
}
// The standard CRC-32 bit by bit (reflected 0xEDB88320, complemented before and after), apart
// from the installer's table-driven one.
uint32_t register_bitwise_crc(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : bytes) {
        crc ^= c;
        // Each round shifts the lowest bit out and applies the polynomial if that bit was set,
        // eight rounds for each byte. The text "123456789" gives CBF43926, the usual check value.
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

// The folder a registered disc gets: its boot file, "_" and the CRC of the volume's head (up to
// the end of its table of contents, whose offset and length are the words at bytes 12 and 16).
std::string register_expected_folder(const std::string& boot, const std::string& volume) {
    // Reads a 32-bit word, low byte first. The cast to uint8_t comes before the widening because
    // char may be signed, and a byte of 80 or more would otherwise fill the upper bits with ones.
    auto word = [&volume](size_t at) {
        return uint32_t(uint8_t(volume[at])) | uint32_t(uint8_t(volume[at + 1])) << 8 |
               uint32_t(uint8_t(volume[at + 2])) << 16 | uint32_t(uint8_t(volume[at + 3])) << 24;
    };
    char crc[16];
    // Eight digits with leading zeros, so the folder name has a fixed-length ending. The sum of
    // the two words is where the table of contents ends, so file data after it does not influence
    // the name.
    std::snprintf(crc, sizeof crc, "%08X", register_bitwise_crc(volume.substr(0, word(12) + word(16))));
    return boot + "_" + crc;
}

// A disc whose volume head names its table of contents at the offset and length given (the volume
// grown to the size given).
DiscSpec with_table_at(uint32_t offset, uint32_t length, size_t volume_size = 0) {
    DiscSpec s;
    // Only ever grows the volume; the default size of 0 leaves the sample volume as it is.
    if (s.volume.size() < volume_size) s.volume.resize(volume_size, '\0');
    // Overwrites both words low byte first, the layout register_expected_folder reads. Nothing
    // else is adjusted, so the words may point at bytes that are no table, or past the end.
    for (int i = 0; i < 4; ++i) {
        s.volume[size_t(12 + i)] = char(offset >> (8 * i));
        s.volume[size_t(16 + i)] = char(length >> (8 * i));
    }
    return s;
}

const std::wstring damaged_volume =
    L"KZ8.VOL on this disc image is damaged (it has no RoFS table of contents). Make a new image of the disc.";
}  // namespace

TEST(RegisterDisc, WritesAMarkerPointingAtTheImageOnce) {
    TempFolder t("register");
    write_text(t.at("disc.iso"), build_disc(DiscSpec()));
    // The launcher folder does not exist yet; add_disc_image has to create it along with "discs"
    // and the disc's own folder.
    install::AddedDisc added;
    std::wstring message;
    ASSERT_EQ(install::add_disc_image(t.wide_at("disc.iso"), t.wide_at("launcher"), added, message), install::result_done)
        << wide_to_utf8(message);
    EXPECT_EQ(added.release, install::release_usa);
    EXPECT_EQ(added.display_title, L"Veloran 3 Q-Line (USA, SCUS-40611)");
    // data_folder is the bare folder name, not a path. The expected value is worked out from the
    // volume alone, so it does not depend on where the image lies.
    EXPECT_EQ(wide_to_utf8(added.data_folder), register_expected_folder("SCUS_406.11", DiscSpec().volume));
    EXPECT_EQ(names_in(t.at("launcher/discs")), std::vector<std::string>{wide_to_utf8(added.data_folder)});
    const std::string folder = t.at("launcher/discs/" + wide_to_utf8(added.data_folder));
    const std::string marker = read_text(folder + "/kz8pc_install.txt");
    EXPECT_EQ(marker.rfind("Veloran 3 Q-Line (USA, SCUS-40611): the game files, read from its disc image\r\n", 0), 0u) << marker;
    EXPECT_NE(marker.find("boot SCUS_406.11\r\n"), std::string::npos);
    EXPECT_NE(marker.find("\r\nvolume KZ8.VOL\r\n"), std::string::npos) << marker;
    EXPECT_NE(marker.find("\r\nimage "), std::string::npos);
    // The disc's own serial equals the boot file here, so no separate "disc" line is written; the
    // next test has the case where they differ.
    EXPECT_EQ(marker.find("\r\ndisc "), std::string::npos);
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"kz8pc_install.txt"});  // no replays of its own here

    // Again: the same folder, the marker not written anew.
    const auto written = fs::last_write_time(fs::u8path(folder + "/kz8pc_install.txt"));
    install::AddedDisc again;
    ASSERT_EQ(install::add_disc_image(t.wide_at("disc.iso"), t.wide_at("launcher"), again, message), install::result_done);
    EXPECT_EQ(again.data_folder, added.data_folder);
    EXPECT_TRUE(fs::last_write_time(fs::u8path(folder + "/kz8pc_install.txt")) == written);

    // Another table of contents gives another folder.
    DiscSpec other;
    // The boot file stays SCUS_406.11, so only the CRC part of the folder name can tell the two
    // discs apart.
    other.volume = volume_build({{"data/other.bin", "x", false, 0}});
    write_text(t.at("other.iso"), build_disc(other));
    ASSERT_EQ(install::add_disc_image(t.wide_at("other.iso"), t.wide_at("launcher"), again, message), install::result_done);
    EXPECT_EQ(wide_to_utf8(again.data_folder), register_expected_folder("SCUS_406.11", other.volume));
    EXPECT_NE(again.data_folder, added.data_folder);
}

TEST(RegisterDisc, EditionsByTheirSerialAndRefusals) {
    TempFolder t("register_editions");
    DiscSpec prefix;
    // The digits of the USA release under another prefix. The disc still counts as that release
    // and its marker keeps "boot SCUS_406.11", while the title, the folder name and an extra
    // "disc" line carry the serial found on the disc.
    prefix.cnf = "BOOT2 = cdrom0:\\SLUS_406.11;1\r\n";
    write_text(t.at("prefix.iso"), build_disc(prefix));
    install::AddedDisc added;
    std::wstring message;
    ASSERT_EQ(install::add_disc_image(t.wide_at("prefix.iso"), t.wide_at("l"), added, message), install::result_done)
        << wide_to_utf8(message);
    EXPECT_EQ(added.release, install::release_usa);
    EXPECT_EQ(added.display_title, L"Veloran 3 Q-Line (USA, SLUS-40611)");
    EXPECT_EQ(wide_to_utf8(added.data_folder).rfind("SLUS_406.11_", 0), 0u);
    const std::string marker = read_text(t.at("l/discs/" + wide_to_utf8(added.data_folder) + "/kz8pc_install.txt"));
    EXPECT_NE(marker.find("boot SCUS_406.11\r\n"), std::string::npos) << marker;
    EXPECT_NE(marker.find("disc SLUS_406.11\r\n"), std::string::npos) << marker;

    // An empty message means that only the result code is compared. In the wrapping case FFFFFFF0
    // + 20 (hex) comes to 10 in 32 bits, which would seem to lie inside the volume, so the end
    // must be computed in a wider type. In the last case 32 + 67108833 = 67108865, exactly the
    // volume's size but one byte over 64 MiB, so it meets the read limit and not the check against
    // the volume's end.
    struct Case {
        const char* what;
        DiscSpec spec;
        int result;
        std::wstring message;
    } cases[] = {
        {"sketch", [] { DiscSpec s; s.cnf = "BOOT2 = cdrom0:\\SCPS_406.55;1\r\n"; return s; }(), install::result_not_playable,
         L"Veloran Sketch A (Japan, SCPS-40655) is not a version the game plays (USA, Europe, Japan). \"Install game "
         L"files...\" extracts its files as data only."},
        {"engine in a folder", [] { DiscSpec s; s.engine_path = "GAME/CORE.KZ8"; s.volume_path = "GAME/KZ8.VOL"; return s; }(),
         install::result_not_playable, L""},
        {"no engine", [] { DiscSpec s; s.engine_path.clear(); return s; }(), install::result_not_playable, L""},
        {"a volume shorter than its 64-byte head", [] { DiscSpec s; s.volume = std::string(63, 'v'); return s; }(),
         install::result_failed, damaged_volume},
        {"a table of contents ending past the volume", with_table_at(0x10000, 0x40), install::result_failed, damaged_volume},
        {"a table of contents whose end wraps around 32 bits", with_table_at(0xFFFFFFF0u, 0x20), install::result_failed,
         damaged_volume},
        // Inside the volume, but a head of over 64 MiB is not read.
        {"a table of contents ending past 64 MiB", with_table_at(32, 67108864 - 32 + 1, 67108865), install::result_failed,
         L"The disc image's game volume could not be read. Make a new image of the disc."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case overwrites the same image and names the same target folder, so anything a
        // refusal left behind would also show up in the cases after it.
        write_text(t.at("c.iso"), build_disc(c.spec));
        EXPECT_EQ(install::add_disc_image(t.wide_at("c.iso"), t.wide_at("refused"), added, message), c.result);
        if (!c.message.empty()) {
            EXPECT_EQ(message, c.message);
        }
        // A refused disc must not even create the launcher folder.
        EXPECT_FALSE(exists(t.at("refused")));
    }
    // An image that cannot be opened counts as failed, not as unplayable.
    EXPECT_EQ(install::add_disc_image(t.wide_at("missing.iso"), t.wide_at("refused"), added, message), install::result_failed);
}

TEST(DiscList, FolderNamesAndTheListRules) {
    EXPECT_EQ(install::disc_folder_name("SCUS_406.11", 0x1A2B), L"SCUS_406.11_00001A2B");
    // Characters Windows forbids in file names, the blank, the control character 1F and the byte
    // 80 each become "_", while 7F is kept. Of the three underscores before the CRC, two replace
    // 80 and 1F and the third is the separator.
    EXPECT_EQ(install::disc_folder_name("a<b>c:d\"e/f\\g|h?i*j k\x7f\x80\x1f", 0xFFFFFFFF), L"a_b_c_d_e_f_g_h_i_j_k\x7f___FFFFFFFF");

    std::vector<install::DiscEntry> list;
    // Fills the list to 64 entries, d0 to d63, the size it must not exceed.
    for (int i = 0; i < 64; ++i) list.push_back({L"C:\\d" + std::to_wstring(i) + L".iso", L"n", L"f"});
    // Re-adding an image in the list moves it to the front (case-blind) without growing the list.
    EXPECT_TRUE(install::remember_in(list, {L"c:\\D10.ISO", L"n2", L"f2"}));
    EXPECT_EQ(list.size(), 64u);
    EXPECT_EQ(list[0].image_path, L"c:\\D10.ISO");
    // Taking d10 out and putting it in front moves d0 to d9 down by one, so d11 keeps its index.
    EXPECT_EQ(list[11].image_path, L"C:\\d11.iso");
    // A new image drops the oldest.
    EXPECT_TRUE(install::remember_in(list, {L"C:\\new.iso", L"n", L""}));
    EXPECT_EQ(list.size(), 64u);
    // d63 was last and had to make room, which leaves d62 at the end.
    EXPECT_EQ(list.back().image_path, L"C:\\d62.iso");
    // Already first as it is: nothing to write.
    EXPECT_FALSE(install::remember_in(list, {L"C:\\new.iso", L"n", L""}));
    // The same path with another name counts as a change, so the result is true although the order
    // and the length stay the same.
    EXPECT_TRUE(install::remember_in(list, {L"C:\\new.iso", L"renamed", L""}));
    EXPECT_EQ(list.size(), 64u);
}

#ifdef _WIN32
TEST(DiscList, KeptInTheEngineIni) {
    TempFolder t("disc_list");
    // No such file exists yet, and loading from it must give an empty list.
    const std::wstring ini = install::full_path(t.wide_at("kz8pc_engine.ini"), 2048);
    EXPECT_TRUE(install::load_disc_list(ini).empty());
    // Count says 3 but there is no Disc2. The gap is skipped, so the third disc ends up at index
    // 1, and its absent folder key reads as empty.
    write_text(t.at("kz8pc_engine.ini"),
               "[Discs]\r\nCount=3\r\nDisc1=C:\\a.iso\r\nDisc1Name=A\r\nDisc1Folder=fa\r\nDisc3=C:\\c.iso\r\nDisc3Name=C\r\n");
    std::vector<install::DiscEntry> list = install::load_disc_list(ini);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].image_path, L"C:\\c.iso");
    EXPECT_EQ(list[1].data_folder, L"");
    // Saving numbers the entries from 1 without gaps: c.iso becomes Disc2, the old Disc3 keys have
    // to disappear, and an empty folder gets no key.
    install::save_disc_list(ini, list);
    const std::string saved = read_text(t.at("kz8pc_engine.ini"));
    EXPECT_NE(saved.find("Count=2"), std::string::npos) << saved;
    EXPECT_NE(saved.find("Disc2=C:\\c.iso"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("Disc2Folder"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("Disc3"), std::string::npos) << saved;

    // c.iso moves to the front with its new folder, which pushes a.iso to index 1. Indexes count
    // from 0, unlike the numbers in the file, so rename_disc then changes the data folder of a.iso
    // from "fa" to "fa2". Index 5 lies past the end, and forgetting it must change nothing.
    install::remember_disc(ini, L"C:\\c.iso", L"C", L"fc");
    install::rename_disc(ini, 1, L"fa2");
    install::forget_disc(ini, 5);
    list = install::load_disc_list(ini);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].data_folder, L"fc");
    EXPECT_EQ(list[1].data_folder, L"fa2");
    // After the first removal the remaining entry moves up to index 0, so the same call again
    // empties the list. Count=0 is still written out.
    install::forget_disc(ini, 0);
    install::forget_disc(ini, 0);
    EXPECT_TRUE(install::load_disc_list(ini).empty());
    EXPECT_NE(read_text(t.at("kz8pc_engine.ini")).find("Count=0"), std::string::npos);
}
#endif
