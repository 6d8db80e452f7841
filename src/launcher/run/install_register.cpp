/*
 * Registers a disc image by reading just enough of it to identify the disc. add_disc_image opens
 * the image, settles which edition it plays as, and reads the volume's head, whose CRC goes into
 * the folder name. Only then does it create the folder, write the demo replays and, last, the
 * marker that names the image and volume. remember_in is separate: it only reorders a list in
 * memory and leaves saving to its caller.
 */
#include "launcher/run/install_register.h"

#include <cstdio>

#include "base/data/inflate.h"
#include "base/text/util.h"
#include "files/disc/volume.h"
#include "launcher/install/install_demo.h"
#include "launcher/install/install_disc.h"
#include "launcher/install/install_files.h"
#include "launcher/install/install_marker.h"

namespace install {
namespace {
// Bounds the buffer whose length is computed from numbers read off the disc.
constexpr uint32_t head_limit = 67108864;
constexpr uint32_t marker_limit = 1048576;

// Puts the value together byte by byte, so neither alignment nor the machine's byte order matters:
// 78 56 34 12 in hex gives 0x12345678.
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Folds only a to z; other letters, accented ones included, must match exactly.
bool same_nocase(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        wchar_t x = a[i], y = b[i];
        if (x >= L'a' && x <= L'z') x = wchar_t(x - 32);
        if (y >= L'a' && y <= L'z') y = wchar_t(y - 32);
        if (x != y) return false;
    }
    return true;
}

// A data-only disc whose boot file is a playable edition's but for its four-letter prefix
// plays as that edition.
int32_t edition_by_serial(const std::string& boot_file, std::string& edition_boot) {
    // The index is returned as the release number, so the order must match the release constants.
    // Comparing from the fifth character on, "SLUS_406.11" matches the first entry on "_406.11"
    // and returns 0 with "SCUS_406.11" as its boot file.
    static const char* const editions[] = {"SCUS_406.11", "SCES_406.33", "SCPS_406.44"};
    for (int32_t release = 0; release < 3; ++release) {
        const std::string known = editions[release];
        if (boot_file.size() == known.size() && boot_file.size() > 4 &&
            ascii_equal_nocase(std::string_view(boot_file).substr(4), std::string_view(known).substr(4))) {
            edition_boot = known;
            return release;
        }
    }
    // edition_boot is left as it was, so the caller keeps the disc's own boot file.
    return release_data_only;
}

std::wstring volume_unreadable(const std::wstring& error) {
    if (error.empty()) return tr_wide(L"The disc image's game volume could not be read. Make a new image of the disc.");
    return tr_format_wide(L"The disc image's game volume could not be read (%s). Make a new image of the disc.", error);
}
}  // namespace

// For example "SCUS_406.11" with the CRC 0x1A2B gives "SCUS_406.11_00001A2B". The zero padding
// keeps the CRC part at eight digits.
std::wstring disc_folder_name(const std::string& boot_file, uint32_t head_crc) {
    std::wstring name;
    for (char c : boot_file) {
        // As an unsigned value a byte above 0x7F is caught by the range test, so a two-byte UTF-8
        // letter becomes two underscores.
        const auto b = uint8_t(c);
        const bool bad = b < 0x20 || b > 0x7F || std::string_view("<>:\"/\\|?* ").find(c) != std::string_view::npos;
        name.push_back(bad ? L'_' : wchar_t(b));
    }
    wchar_t crc[16];
    std::swprintf(crc, 16, L"%08X", unsigned(head_crc));
    return name + L"_" + crc;
}

// Unsuitable discs are turned away before anything is written. `added` is filled in before the
// folder is created, so it can hold values even when the result is a failure.
int add_disc_image(const std::wstring& image_path, const std::wstring& launcher_folder, AddedDisc& added,
                   std::wstring& message) {
    const std::wstring path = full_path(image_path, 2048);
    if (refuse_folder_as_image(path, message)) return result_failed;
    IsoImage image;
    std::wstring error;
    if (!iso9660_open(image, path, &error)) {
        message = tr_format2(L"The disc image %s could not be used: %s.", path, error);
        return result_failed;
    }
    DiscInfo info;
    bool not_engine = false;
    // Tells a readable disc of another kind from an image that failed, as the two have different
    // result codes.
    if (!open_disc_image(image, info, message, not_engine)) return not_engine ? result_not_playable : result_failed;

    int32_t release = info.release;
    std::string marker_boot = info.boot_file;
    // Only a disc without an engine subfolder is matched by its serial; others keep the release
    // found when the image was opened.
    if (release == release_data_only && info.engine_subfolder.empty()) {
        release = edition_by_serial(info.boot_file, marker_boot);
    }
    if (release == release_data_only) {
        message = tr_format_wide(L"%s is not a version the game plays (USA, Europe, Japan). \"Install game files...\" "
                                 L"extracts its files as data only.",
                                 info.display_title);
        return result_not_playable;
    }
    const bool replaced = marker_boot != info.boot_file;
    std::wstring title = info.display_title;
    if (replaced) {
        title = release_title(release);
        // The closing bracket is taken off so that the disc's own serial goes inside it: a title
        // ending in "(USA)" ends in "(USA, <serial>)".
        if (!title.empty() && title.back() == L')') title.pop_back();
        title += L", " + utf8_to_wide(serial_of_boot_file(info.boot_file)) + L")";
    }
    std::string engine;
    // Not fatal: the names are then looked up with an empty engine and the boot file alone.
    if (!iso9660_read_all(image, info.engine_entry, engine, nullptr)) engine.clear();
    const DatabaseNames names = database_names(engine, info.boot_file);

    uint8_t head[rofs_head_size];
    error.clear();
    if (info.volume_entry.size < rofs_head_size || !iso9660_read(image, info.volume_entry, 0, head, rofs_head_size, &error)) {
        message = volume_unreadable(error);
        return result_failed;
    }
    // Added in 64 bits so that the sum cannot wrap: 0xFFFFFFF0 + 0x20 stays 0x100000010 and is
    // refused below, where 32 bits would give a harmless-looking 0x10.
    const uint64_t head_end = uint64_t(le32(head + 12)) + le32(head + 16);
    std::string head_bytes;
    // Checked before the buffer is sized; the bounds also make the later cast to 32 bits lossless.
    if (head_end > 0xFFFFFFFFu || head_end > info.volume_entry.size || head_end > head_limit) {
        message = volume_unreadable(std::wstring());
        return result_failed;
    }
    head_bytes.resize(size_t(head_end));
    if (head_end > 0 && !iso9660_read(image, info.volume_entry, 0, head_bytes.data(), uint32_t(head_end), &error)) {
        message = volume_unreadable(error);
        return result_failed;
    }
    // The same head gives the same folder, so registering a disc again reuses it, while discs that
    // share a boot file but differ in their heads get folders of their own unless their CRCs
    // collide.
    const std::wstring folder_name = disc_folder_name(info.boot_file, gzip_crc32(0, head_bytes.data(), head_bytes.size()));
    added.data_folder = folder_name;
    added.display_title = title;
    added.release = release;

    const std::wstring disc_folder = full_folder_path(launcher_folder) + L"discs" + path_separator + folder_name;
    if (!create_folders(disc_folder)) {
        message = tr_format2(L"The folder %s could not be created: %s.", disc_folder, windows_error_text(last_error()));
        return result_failed;
    }
    std::vector<VolumeFile> files;
    error.clear();
    if (!volume_read_toc(image_volume_reader(image, info.volume_entry), info.volume_entry.size, files, &error)) {
        message = tr_format_wide(L"The disc image's game files could not be listed (%s). Make a new image of the disc.", error);
        return result_failed;
    }
    std::vector<std::wstring> disc_names;
    // Collects the files directly in the demo folder, without its name: "demo/a.bin" gives
    // "a.bin", while "demo/sub/a.bin" is passed over.
    for (const VolumeFile& file : files) {
        if (file.path.size() > 5 && ascii_equal_nocase(std::string_view(file.path).substr(0, 5), "demo/") &&
            file.path.find('/', 5) == std::string::npos) {
            disc_names.push_back(utf8_to_wide(file.path.substr(5)));
        }
    }
    int count = 0;
    if (!write_demo_replays(disc_folder, true, count, message, &disc_names)) return result_failed;

    std::string marker = marker_text(title, marker_boot, names, "read from its disc image");
    // The marker carries the edition's boot file in this case, so the disc's own is recorded on a
    // line of its own.
    if (replaced) marker += "disc " + info.boot_file + "\r\n";
    marker += "image " + wide_to_utf8(path) + "\r\n";
    const std::string volume_name =
        (info.engine_subfolder.empty() ? std::string() : info.engine_subfolder + "/") + info.volume_entry.name;
    marker += "volume " + volume_name + "\r\n";
    const std::wstring marker_path = join_path(disc_folder, marker_file_name);
    std::string old;
    // An unchanged marker is not written again, so registering the same image twice does not run
    // into a sharing error on it.
    if (read_small_file(marker_path, marker_limit, old) && old == marker) return result_done;
    uint32_t code = 0;
    if (!write_marker(disc_folder, marker, code)) {
        message = tr_format2(L"Writing %s failed: %s.", marker_path, windows_error_text(code));
        if (code == error_sharing_violation || code == error_access_denied) {
            message += L"\n\n" + tr_wide(L"If the game is running from this disc image, close it first.");
        }
        return result_failed;
    }
    return result_done;
}

bool remember_in(std::vector<DiscEntry>& list, const DiscEntry& entry) {
    // Compared exactly, unlike the search below: a path that differs only in case counts as a
    // change and replaces the old entry.
    if (!list.empty() && list.front().image_path == entry.image_path && list.front().display_name == entry.display_name &&
        list.front().data_folder == entry.data_folder) {
        return false;
    }
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (same_nocase(it->image_path, entry.image_path)) {
            // Erasing invalidates the iterator, so the loop has to end here.
            list.erase(it);
            break;
        }
    }
    // Makes room before the insertion: 64 entries are cut to 63 and end up as 64 again. It runs
    // after the erase, so moving a known disc to the front of a full list drops no other.
    if (list.size() >= disc_list_limit) list.resize(disc_list_limit - 1);
    list.insert(list.begin(), entry);
    return true;
}

}  // namespace install
