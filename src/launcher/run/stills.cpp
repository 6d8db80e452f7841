/*
 * Turns the archive of stills into PNG files and deletes it once each of its pictures has a file.
 * write_stills reads the whole archive into memory, checks each entry's name with is_file_name and
 * passes the picture to write_png_checked, which decodes it, writes it and compares what it reads
 * back. The first failure ends the run with the archive still in place. Files already written then
 * stay, and the next run counts them as kept and goes on with the rest.
 */
#include "launcher/run/stills.h"

#include <initializer_list>
#include <vector>

#include "base/log/log.h"
#include "base/text/util.h"
#include "engine/movie/mpeg/ipu_archive.h"
#include "engine/movie/mpeg/ipu_decoder.h"
#include "launcher/install/install_files.h"
#include "launcher/run/image_pack_png.h"

namespace stills {

namespace {

// Applies to the PNG files read back as well, because read_file serves both.
constexpr uint32_t archive_limit = 268435456;
// Every coded macroblock takes at least 29 bits (its type and six blocks of a DC size and an end
// of block), so a header asking for more than the data can hold is refused before its buffer is
// made.
constexpr uint64_t least_macroblock_bits = 29;
// Caps the pixel buffer: 16384 x 16384 pixels of 4 bytes are 1 GiB.
constexpr uint32_t side_limit = 16384;

// This name and the next are for messages; the paths that are opened come from archive_path and
// write_stills.
const wchar_t archive_name[] = L"stream\\course.ipic";
const wchar_t folder_name[] = L"stream\\course";

std::wstring archive_path(const std::wstring& data_folder) {
    return install::join_path(install::join_path(data_folder, L"stream"), L"course.ipic");
}

// Windows opens a device, not a file, for these names with any extension.
bool is_device_name(const std::string& name) {
    // Cut at the first dot, not the last, since the device is chosen by what stands before it:
    // "con.old" gives "con". Blanks before the dot are dropped for the same reason.
    std::string base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
        if (ascii_equal_nocase(base, device)) return true;
    }
    const std::string head = base.substr(0, 3);
    const bool port = ascii_equal_nocase(head, "COM") || ascii_equal_nocase(head, "LPT");
    // Exactly one digit must follow: "COM1" is a port, "COM10" an ordinary name.
    return port && base.size() == 4 && base[3] >= '0' && base[3] <= '9';
}

// Always returns false, so that a caller can set the report, log it and leave in one statement.
bool fail(const std::wstring& report_text, std::wstring& report) {
    report = report_text;
    log_printf("stills: %s\n", wide_to_utf8(report).c_str());
    return false;
}

}  // namespace

// Deleting the archive is what marks the conversion as done; the PNG files are not looked at.
bool has_stills(const std::wstring& data_folder) { return install::is_file(archive_path(data_folder)); }

bool read_file(const std::wstring& path, std::string& bytes) {
    return install::read_small_file(path, archive_limit, bytes) && !bytes.empty();
}

// With slashes, backslashes, colons and the two dot names refused, the name cannot lead out of the
// stills folder. Bytes from 128 up pass, as they belong to UTF-8 characters. A trailing dot or
// blank passes too, since write_stills puts ".png" after it.
bool is_file_name(const std::string& bytes) {
    const std::string name = bytes.substr(0, bytes.find('\0'));
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char c : name) {
        if (c < 32) return false;
        for (char refused : {'<', '>', ':', '"', '/', '\\', '|', '?', '*'}) {
            if (c == uint8_t(refused)) return false;
        }
    }
    return !is_device_name(name);
}

bool write_png_checked(image_packs::Imaging& imaging, const uint8_t* picture, size_t length, const std::wstring& path,
                       std::wstring& message) {
    ipu_picture_info header;
    if (!ipu_picture_header(picture, length, &header)) {
        message = tr_wide(L"not a picture");
        return false;
    }
    const uint32_t width = header.width, height = header.height;
    // Counts whole 16 x 16 blocks in 64 bits. A 640 x 480 picture has 40 x 30 = 1200 of them and
    // needs at least 34800 bits, or 4350 bytes, after the 16 bytes that are not counted as picture
    // data.
    const uint64_t macroblocks = uint64_t(width / 16) * (height / 16);
    if (width > side_limit || height > side_limit || macroblocks * least_macroblock_bits > uint64_t(length - 16) * 8) {
        message = tr_wide(L"it does not decode");
        return false;
    }
    std::vector<uint8_t> pixels(size_t(width) * height * 4, 0);
    ipu_result result;
    // The number of decoded macroblocks is compared too, so that a picture whose data ends early
    // is refused instead of being saved with its remainder blank.
    if (!ipu_decode(picture, int64_t(length), pixels.data(), 0, false, 255, &result, pixels.size()) ||
        uint64_t(result.macroblocks) != macroblocks) {
        message = tr_wide(L"it does not decode");
        return false;
    }
    if (!imaging.write_png(path, pixels.data(), width, height, false)) {
        message = tr_wide(L"the file could not be written");
        return false;
    }
    std::string file;
    std::vector<uint8_t> back;
    uint32_t back_width = 0, back_height = 0;
    if (!read_file(path, file) || !imaging.decode_png(file, back, back_width, back_height) || back_width != width ||
        back_height != height || back != pixels) {
        // A bad file must not stay: write_stills takes an existing PNG file for a finished still
        // and would delete the archive on the strength of it.
        install::delete_file(path);
        message = tr_wide(L"the file does not read back the same");
        return false;
    }
    return true;
}

bool write_stills(const std::wstring& data_folder, std::wstring& summary) {
    summary.clear();
    const std::wstring archive = archive_path(data_folder);
    if (!install::is_file(archive)) return true;
    std::string bytes;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    int32_t count = 0;
    if (read_file(archive, bytes)) {
        // Taken again because read_file has filled bytes, and the earlier pointer may no longer be
        // its buffer. bytes must not change from here on, as the entries are read through data.
        data = reinterpret_cast<const uint8_t*>(bytes.data());
        count = ipua_count(data, bytes.size());
    }
    // Also covers an archive that could not be read, as count is then still 0.
    if (count <= 0) {
        return fail(tr_fill(L"%s could not be read as an archive of stills: it is left as it is.", {archive_name}),
                    summary);
    }
    const std::wstring folder = install::join_path(data_folder, L"stream") + path_separator + L"course";
    if (!create_folders(folder)) {
        // Fetched before other calls are made, since they could replace the error code.
        const uint32_t code = install::last_error();
        return fail(tr_fill(L"The folder %s could not be created: %s.",
                         {install::full_path(folder, 32768), windows_error_text(code)}),
                    summary);
    }
    image_packs::Imaging imaging;
    int written = 0, kept = 0;
    for (int32_t i = 0; i < count; ++i) {
        std::wstring message;
        ipua_entry_info entry;
        if (!ipua_entry(data, bytes.size(), i, &entry)) {
            message = tr_wide(L"its entry is damaged");
        } else if (!is_file_name(entry.name)) {
            message = tr_wide(L"its name is no file's");
        } else {
            const std::wstring path = install::join_path(folder, utf8_to_wide(entry.name) + L".png");
            if (install::is_file(path)) {
                ++kept;  // a still already there, perhaps edited by the user, is never replaced
                continue;
            }
            if (write_png_checked(imaging, data + entry.offset, bytes.size() - entry.offset, path, message)) {
                ++written;
                continue;
            }
        }
        // Reached only when this still failed, as a written or kept one continues the loop above.
        // The number shown counts from 1.
        return fail(tr_fill(L"Still %d of %s: %s. The archive is kept.", {std::to_wstring(i + 1), archive_name, message}),
                    summary);
    }
    // If the deletion fails, the next run finds all the PNG files in place, keeps them and comes
    // straight back to this step.
    if (!install::delete_file(archive)) {
        const uint32_t code = install::last_error();
        return fail(tr_fill(L"%s could not be deleted: %s.", {archive_name, windows_error_text(code)}), summary);
    }
    if (kept != 0) {
        summary = tr_fill(L"Stills written as PNG files (%s\\<name>.png): %d, %d already there kept; %s deleted.",
                       {folder_name, std::to_wstring(written), std::to_wstring(kept), archive_name});
    } else {
        summary = tr_fill(L"Stills written as PNG files (%s\\<name>.png): %d; %s deleted.",
                       {folder_name, std::to_wstring(written), archive_name});
    }
    return true;
}

}  // namespace stills
