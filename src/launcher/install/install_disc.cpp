/*
 * Looks for CORE.KZ8 in a disc image, finds the volume that lies with it, and derives the release,
 * the title and the data folder name. open_disc_image drives this in a fixed order, because the
 * names depend on the boot file read from SYSTEM.CNF and on whether CORE.KZ8 sat in the root or in
 * a subfolder. The check of a volume's head is shared between entries on a disc and a loose file
 * in a folder. Separately, database_names unpacks the engine program and searches it for database
 * paths, from which the text language follows. No state is kept between calls.
 */
#include "launcher/install/install_disc.h"

#include <cstring>
#include <vector>

#include "base/data/inflate.h"
#include "base/text/util.h"
#include "files/disc/iso9660_file.h"
#include "launcher/install/install_files.h"

namespace install {

namespace {

struct Edition {
    const char* boot_file;
    const wchar_t* title;
};

// disc_display_name searches this table, but release_of_boot_file has its own list. The three
// Sketch entries are absent from that one, so their discs get a title here and still count as data
// only.
constexpr Edition editions[] = {
    {"SCUS_406.11", L"Veloran 3 Q-Line (USA, SCUS-40611)"},
    {"PBPX_406.22", L"Veloran 3 Q-Line (USA, PBPX-40622)"},
    {"SCES_406.33", L"Veloran 3 Q-Line (Europe, SCES-40633)"},
    {"SCPS_406.44", L"Veloran 3 Q-Line (Japan, SCPS-40644)"},
    {"SCPS_406.55", L"Veloran Sketch A (Japan, SCPS-40655)"},
    {"SCES_406.66", L"Veloran Sketch B (Europe, SCES-40666)"},
    {"SCPS_406.77", L"Veloran Sketch C (Korea, SCPS-40677)"},
};

constexpr uint32_t rofs_magic = 0x53466F52;  // "RoFS" read little-endian

// The result is a view into the caller's text and must not outlive it.
std::string_view trim_blanks(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// Building the value byte by byte works at any alignment and on any host byte order. Each byte is
// widened to unsigned before its shift, so a top byte of 0x80 or more never reaches a sign bit.
uint32_t read_u32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The length test comes first because the subtraction would wrap for a text shorter than the
// suffix.
bool ends_with_nocase(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && ascii_equal_nocase(s.substr(s.size() - suffix.size()), suffix);
}

// Only the first four characters are compared, so a prefix of any other length would never match.
bool prefix_is_one_of(std::string_view boot_file, std::initializer_list<const char*> prefixes) {
    if (boot_file.size() < 4) return false;
    for (const char* prefix : prefixes) {
        if (ascii_equal_nocase(boot_file.substr(0, 4), prefix)) return true;
    }
    return false;
}

// A folder that bears the wanted name is not accepted, so a true result means entry describes a
// file.
bool is_file_entry(const IsoImage& image, const std::string& path, IsoEntry& entry) {
    return iso9660_find(image, path, entry, nullptr) && !entry.folder;
}

}  // namespace

// Reads "KEY = value" lines; the first line with the key wins, and the key's case does not matter.
// Lines without "=" are skipped. On false, value is left as it was.
bool cnf_value(std::string_view text, std::string_view key, std::string& value) {
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline leaves the rest empty, which ends the loop after that line
        // is handled.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        size_t equals = line.find('=');
        if (line.empty() || equals == std::string_view::npos) continue;
        if (ascii_equal_nocase(trim_blanks(line.substr(0, equals)), key)) {
            // Only the first "=" splits the line, so later ones stay in the value. Trimming also
            // removes the "\r" of a CRLF line end.
            value = std::string(trim_blanks(line.substr(equals + 1)));
            return true;
        }
    }
    return false;
}

// Strips the device and folder in front and the version behind: "cdrom0:\SCUS_406.11;1" loses
// everything up to the backslash, then ";1", and gives "SCUS_406.11". Without a ";" the find
// returns npos, and substr then keeps the whole text.
std::string boot_file_name(std::string_view value) {
    size_t cut = value.find_last_of("\\/:");
    if (cut != std::string_view::npos) value.remove_prefix(cut + 1);
    value = value.substr(0, value.find(';'));
    return std::string(trim_blanks(value));
}

// An unknown or empty boot file is not an error: it yields release_data_only, for which
// region_code is empty and the data folder is named after the disc instead.
int32_t release_of_boot_file(std::string_view boot_file) {
    if (ascii_equal_nocase(boot_file, "SCUS_406.11") || ascii_equal_nocase(boot_file, "PBPX_406.22")) {
        return release_usa;
    }
    if (ascii_equal_nocase(boot_file, "SCES_406.33")) return release_europe;
    if (ascii_equal_nocase(boot_file, "SCPS_406.44")) return release_japan;
    return release_data_only;
}

std::string region_code(int32_t release) {
    switch (release) {
    case release_usa: return "US";
    case release_europe: return "EU";
    case release_japan: return "JP";
    default: return {};
    }
}

// Stays empty for a release without a region code, so that a bare "data_" is never returned.
std::wstring data_folder_name(int32_t release) {
    std::string code = region_code(release);
    return code.empty() ? std::wstring() : L"data_" + utf8_to_wide(code);
}

std::wstring release_title(int32_t release) {
    switch (release) {
    case release_usa: return L"Veloran 3 Q-Line (USA)";
    case release_europe: return L"Veloran 3 Q-Line (Europe)";
    case release_japan: return L"Veloran 3 Q-Line (Japan)";
    default: return L"data only";
    }
}

// Turns the file name's form into the printed one: "SCUS_406.11" becomes "SCUS-40611".
std::string serial_of_boot_file(std::string_view boot_file) {
    std::string out;
    for (char c : boot_file) {
        if (c == '_') {
            out.push_back('-');
        } else if (c != '.') {
            out.push_back(c);
        }
    }
    return out;
}

// A known edition's title is used only when the engine lies in the root. Otherwise the name is put
// together in brackets: label "DEMO" with boot file "SLUS_123.45" gives "(DEMO, SLUS-12345)", and
// with subfolder "GAME" it gives "(DEMO\GAME)".
std::wstring disc_display_name(const std::string& boot_file, const std::string& engine_subfolder,
                               const std::string& volume_label) {
    if (engine_subfolder.empty()) {
        for (const Edition& edition : editions) {
            if (ascii_equal_nocase(boot_file, edition.boot_file)) return edition.title;
        }
    }
    std::string text = volume_label.empty() ? "a disc" : volume_label;
    if (!engine_subfolder.empty()) {
        text += "\\" + engine_subfolder;
    } else if (!boot_file.empty()) {
        text += ", " + serial_of_boot_file(boot_file);
    }
    return utf8_to_wide("(" + text + ")");
}

std::wstring disc_data_folder_name(int32_t release, const std::string& boot_file, const std::string& engine_subfolder,
                                   const std::string& volume_label) {
    // The range test relies on the European release being numbered between the USA and Japanese
    // ones, with no other value among them.
    if (release >= release_usa && release <= release_japan) return data_folder_name(release);
    // Falls back from the most specific name to the least, so the part after "data_" is never
    // empty.
    std::string name = !engine_subfolder.empty() ? engine_subfolder
                       : !boot_file.empty()      ? boot_file
                       : !volume_label.empty()   ? volume_label
                                                 : "disc";
    // Works on single bytes, so a UTF-8 character of two bytes becomes two underscores. The
    // control character test must precede strchr, which would also find a zero byte, at the end of
    // its list.
    for (char& c : name) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7F || std::strchr("<>:\"/\\|?* ", c)) c = '_';
    }
    // Windows drops trailing dots from a folder name, so "data_X." would be made as "data_X".
    for (size_t i = name.size(); i > 0 && name[i - 1] == '.'; --i) name[i - 1] = '_';
    return utf8_to_wide("data_" + name);
}

// Finds the first zero-terminated run of printable ASCII that starts with prefix, ends with suffix
// and is at most 128 characters long. A failed candidate moves the search on by one byte only, so
// a later match inside it is still found. An empty result means none was found.
std::string find_engine_string(const uint8_t* bytes, size_t length, std::string_view prefix, std::string_view suffix) {
    if (prefix.empty() || length < prefix.size()) return {};
    for (size_t at = 0; at + prefix.size() <= length; ++at) {
        if (std::memcmp(bytes + at, prefix.data(), prefix.size()) != 0) continue;
        size_t end = at + prefix.size();
        while (end < length && bytes[end] >= 0x20 && bytes[end] <= 0x7E) ++end;
        // A run that reaches the end of the buffer, or stops at a byte other than zero, is not a
        // complete string.
        if (end >= length || bytes[end] != 0) continue;
        size_t size = end - at;
        // Requiring room for both parts keeps prefix and suffix from overlapping, and keeps the
        // subtraction below from wrapping.
        if (size > 128 || size < prefix.size() + suffix.size()) continue;
        std::string_view candidate(reinterpret_cast<const char*>(bytes + at), size);
        if (candidate.substr(size - suffix.size()) == suffix) return std::string(candidate);
    }
    return {};
}

// The database name decides if it can; an empty one or an unknown ending leaves the choice to the
// boot file's first four letters, and "US" is the last resort.
std::string text_language(std::string_view paramdb, std::string_view boot_file) {
    if (paramdb.size() > 18) {
        // "database/paramdb" has 16 characters and ".db" has 3, so this is what stands between
        // them. "database/paramdb_eu.db" has 22, which leaves 3, "_eu", and gives "BR"; plain
        // "database/paramdb.db" leaves nothing and gives "JP". The length test above keeps size -
        // 19 from wrapping.
        std::string_view middle = paramdb.substr(16, paramdb.size() - 19);
        if (middle.empty()) return "JP";
        if (ends_with_nocase(middle, "_bs")) return "JP";
        for (const char* us : {"_us", "_kr", "_tw", "_cn"}) {
            if (ends_with_nocase(middle, us)) return "US";
        }
        if (ends_with_nocase(middle, "_eu")) return "BR";
    }
    if (prefix_is_one_of(boot_file, {"SCES", "SLES", "SCED"})) return "BR";
    if (prefix_is_one_of(boot_file, {"SCPS", "SLPS", "SLPM", "SCAJ", "PCPX", "PAPX"})) return "JP";
    return "US";
}

bool unpacked_size_possible(uint64_t packed, uint64_t unpacked) { return unpacked <= packed * 1032 + 258; }

// Expects a raw DEFLATE stream at byte 6, with its unpacked size as a little-endian number at byte
// 2. If the program is too short or does not unpack, the three names stay empty and the language
// comes from the boot file alone.
DatabaseNames database_names(const std::string& engine, const std::string& boot_file) {
    DatabaseNames names;
    if (engine.size() > 6) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(engine.data());
        std::vector<uint8_t> unpacked;
        uint32_t size = read_u32(bytes + 2);
        // The size comes from the file, so it is checked for plausibility before inflate_raw is
        // given it: 10 packed bytes allow at most 10578.
        if (unpacked_size_possible(engine.size() - 6, size) &&
            inflate_raw(bytes + 6, engine.size() - 6, size, unpacked, nullptr)) {
            names.paramdb = find_engine_string(unpacked.data(), unpacked.size(), "database/paramdb", ".db");
            names.paramstr = find_engine_string(unpacked.data(), unpacked.size(), "database/paramstr", ".db");
            names.paramunistr = find_engine_string(unpacked.data(), unpacked.size(), "database/paramunistr", ".db");
        }
    }
    names.language = text_language(names.paramdb, boot_file);
    return names;
}

// Reads up to byte 20 of head, so the caller must supply at least that much. The magic is accepted
// as it is or with all its bits inverted.
bool rofs_head_ok(const uint8_t* head, uint64_t file_size) {
    uint32_t magic = read_u32(head);
    if (magic != rofs_magic && magic != ~rofs_magic) return false;
    uint32_t table_offset = read_u32(head + 12);
    uint32_t table_length = read_u32(head + 16);
    // The sum is made in 64 bits, since two large 32-bit fields could wrap to a small number and
    // pass. An offset of 64 and a length of 100 need a file of at least 164 bytes.
    return table_offset >= 32 && uint64_t(table_offset) + table_length <= file_size;
}

// The size test precedes the read because a file shorter than the head cannot fill the buffer.
bool has_rofs_table(const IsoImage& image, const IsoEntry& entry) {
    if (entry.folder || entry.size < rofs_head_size) return false;
    uint8_t head[rofs_head_size];
    return iso9660_read(image, entry, 0, head, rofs_head_size, nullptr) && rofs_head_ok(head, entry.size);
}

bool find_old_volume(const std::wstring& folder) {
    intptr_t file = image_file_none;
    uint32_t error = 0;
    if (!open_shared_for_reading(join_path(folder, L"kz8.vol"), file)) return false;
    uint64_t size = 0;
    uint8_t head[rofs_head_size];
    // The chain stops at the first failure, so head is examined only after it was read in full;
    // the handle is closed below on either outcome.
    bool ok = image_file_size(file, size, error) && size >= rofs_head_size &&
              file_volume_reader(file)(0, head, rofs_head_size) && rofs_head_ok(head, size);
    image_file_close(file);
    return ok;
}

// False means the path is no folder, and message is then untouched.
bool refuse_folder_as_image(const std::wstring& path, std::wstring& message) {
    if (!is_directory(path)) return false;
    message = tr_format_wide(L"%s is a folder, not a disc image: give the image file made from the Veloran 3 Q-Line "
                             L"disc (an .iso file).",
                             path);
    // A copy of the disc's files (only the command line takes a folder): its game volume is what
    // installs from such a folder.
    if (is_file(join_path(path, L"KZ8.VOL"))) {
        message += L" " + tr_wide(L"This folder holds a copy of the disc's files: --unpack with its KZ8.VOL installs them.");
    }
    return true;
}

// Later steps can fail after info has been partly filled, so its title, release and folder name
// may be set even when the result is false.
bool open_disc_image(const IsoImage& image, DiscInfo& info, std::wstring& message, bool& not_engine) {
    info = DiscInfo();
    not_engine = false;
    if (!is_file_entry(image, "CORE.KZ8", info.engine_entry)) {
        std::vector<IsoEntry> root;
        std::wstring error;
        if (!iso9660_read_dir(image, image.root, root, &error)) {
            message = tr_format_wide(L"The disc image could not be read: %s.", error);
            return false;
        }
        // Looks one level down only, and the first folder that holds CORE.KZ8 wins.
        for (const IsoEntry& entry : root) {
            if (entry.folder && is_file_entry(image, entry.name + "/CORE.KZ8", info.engine_entry)) {
                info.engine_subfolder = entry.name;
                break;
            }
        }
        if (info.engine_subfolder.empty()) {
            // Clears whatever the failed searches may have left in the entry. An unreadable root
            // returned earlier with not_engine still false, so that case stays distinct from a
            // disc without the engine.
            info.engine_entry = IsoEntry();
            not_engine = true;
            message = tr_wide(L"This disc image is not a Veloran 3 Q-Line disc (nor a disc of another game of its "
                              L"engine): the game's main program, CORE.KZ8, is not on it. Choose an image made from the "
                              L"game's disc.");
            return false;
        }
    }

    IsoEntry cnf;
    std::string text, value;
    // A missing or unreadable SYSTEM.CNF does not stop the recognition; the boot file just stays
    // empty.
    if (is_file_entry(image, "SYSTEM.CNF", cnf) && iso9660_read_all(image, cnf, text, nullptr) &&
        cnf_value(text, "BOOT2", value)) {
        info.boot_file = boot_file_name(value);
    }

    // ISO 9660 pads the volume identifier with spaces to a fixed width.
    std::string label = image.volume_id;
    while (!label.empty() && label.back() == ' ') label.pop_back();
    const bool in_subfolder = !info.engine_subfolder.empty();
    info.display_title = disc_display_name(info.boot_file, info.engine_subfolder, label);
    // With the engine in a subfolder the disc's boot file does not decide the release, and the
    // folder is named after the subfolder.
    info.release = in_subfolder ? int32_t(release_data_only) : release_of_boot_file(info.boot_file);
    const std::string boot_for_folder = in_subfolder ? std::string() : info.boot_file;
    info.data_folder_name = disc_data_folder_name(info.release, boot_for_folder, info.engine_subfolder, label);

    const std::string folder_prefix = in_subfolder ? info.engine_subfolder + "/" : std::string();
    const std::wstring no_volume = tr_wide(L"The disc image has CORE.KZ8 but no game volume (KZ8.VOL) beside it: the "
                                           L"image is damaged. Make a new image of the disc.");
    // Without a KZ8.VOL, the first .VOL file in the same folder with a valid table is taken.
    if (!is_file_entry(image, folder_prefix + "KZ8.VOL", info.volume_entry)) {
        IsoEntry folder = image.root;
        std::vector<IsoEntry> entries;
        if ((in_subfolder && !iso9660_find(image, info.engine_subfolder, folder, nullptr)) ||
            !iso9660_read_dir(image, folder, entries, nullptr)) {
            message = no_volume;
            return false;
        }
        bool found = false;
        for (const IsoEntry& entry : entries) {
            // Five characters mean at least one before ".VOL".
            if (entry.name.size() >= 5 && ends_with_nocase(entry.name, ".VOL") && has_rofs_table(image, entry)) {
                info.volume_entry = entry;
                found = true;
                break;
            }
        }
        if (!found) {
            info.volume_entry = IsoEntry();
            message = no_volume;
            return false;
        }
    }

    const std::wstring volume_name = utf8_to_wide(info.volume_entry.name);
    // Comes before the table check so that a cut-off image is reported as incomplete. The table
    // check reads only the head, which may be present although the end is missing.
    if (!iso9660_entry_inside(image, info.volume_entry)) {
        message = tr_format_wide(L"The disc image is incomplete: it ends before %s does. Make a new image of the disc.",
                                 volume_name);
        return false;
    }
    // Needed for a KZ8.VOL, which so far was found by name only.
    if (!has_rofs_table(image, info.volume_entry)) {
        message = tr_format_wide(
            L"%s on this disc image is damaged (it has no RoFS table of contents). Make a new image of the disc.",
            volume_name);
        return false;
    }
    return true;
}

}  // namespace install
