/*
 * Writes and reads the text marker that tells a finished data folder from an unfinished one.
 * marker_text builds lines of a key, a blank and a value, and write_marker stores them. On the way
 * back read_marker splits the file into trimmed lines and find_marker_value picks one out. The
 * folder's state depends only on whether the marker exists; its contents serve to name the edition
 * and to choose a new name for the old single "data" folder.
 */
#include "launcher/install/install_marker.h"

#include <algorithm>

#include "base/text/util.h"
#include "files/disc/iso9660_file.h"
#include "launcher/install/install_files.h"

namespace install {

namespace {

constexpr uint32_t marker_read_limit = 8192;

// Text made only of blanks gives an empty string, as begin then meets end.
std::string marker_trim_blanks(const std::string& s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    size_t begin = 0, end = s.size();
    while (begin < end && blank(s[begin])) ++begin;
    while (end > begin && blank(s[end - 1])) --end;
    return s.substr(begin, end - begin);
}

// A folder given as "data_US\" or "data_US/" becomes "data_US", so that the marker's name can be
// joined to it.
std::wstring strip_trailing_separators(std::wstring path) {
    while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    return path;
}

// Only the first 8192 bytes: a marker is a dozen short lines.
std::string read_marker_bytes(const std::wstring& path) {
    intptr_t file = image_file_none;
    uint32_t error = 0, got = 0;
    if (!open_shared_for_reading(path, file)) return {};
    std::string bytes(marker_read_limit, '\0');
    // A failed read is treated like an empty marker. The resize below cuts the zero filling down
    // to the bytes really read.
    if (image_file_read_at(file, 0, bytes.data(), marker_read_limit, got, error) != 1) got = 0;
    image_file_close(file);
    bytes.resize(got);
    return bytes;
}

}  // namespace

// The first line is for people, the rest for find_marker_value. Keys with an empty value are left
// out, except for language. A reader gets an empty string for a missing key, so leaving one out
// loses nothing.
std::string marker_text(const std::wstring& display_title, const std::string& boot_file, const DatabaseNames& names,
                        const std::string& source_words) {
    std::string title = wide_to_utf8(display_title);
    std::string text = title + ": the game files, " + source_words + "\r\n";
    text += "release " + title + "\r\n";
    if (!boot_file.empty()) text += "boot " + boot_file + "\r\n";
    text += "language " + names.language + "\r\n";
    if (!names.paramdb.empty()) text += "database " + names.paramdb + "\r\n";
    if (!names.paramstr.empty()) text += "strings " + names.paramstr + "\r\n";
    if (!names.paramunistr.empty()) text += "unistrings " + names.paramunistr + "\r\n";
    return text;
}

bool write_marker(const std::wstring& data_folder, const std::string& text, uint32_t& error) {
    return write_file_via_part(join_path(data_folder, marker_file_name), text, error);
}

// A marker that is missing or cannot be read gives no lines. Trimming removes the \r of each line
// end, and a last line without a line end is kept too: "a\r\nb" gives "a" and "b".
std::vector<std::string> read_marker(const std::wstring& root, const std::wstring& folder_name) {
    std::string bytes = read_marker_bytes(join_path(join_path(root, folder_name), marker_file_name));
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n') {
            lines.push_back(marker_trim_blanks(bytes.substr(start, i - start)));
            start = i + 1;
        }
    }
    if (start < bytes.size()) lines.push_back(marker_trim_blanks(bytes.substr(start)));
    return lines;
}

// The first matching line wins, and an empty result means the key is absent or has no value.
std::string find_marker_value(const std::vector<std::string>& lines, const std::string& key) {
    for (const std::string& line : lines) {
        // The size check comes first so that line[key.size()] exists. The blank must follow at
        // once: the key "release" matches "release X" but not "released X".
        if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 && line[key.size()] == ' ') {
            return marker_trim_blanks(line.substr(key.size() + 1));
        }
    }
    return {};
}

// Takes a complete folder path, so the root is left empty and the path goes in as the folder name.
std::string marker_value(const std::wstring& data_folder, const std::string& key) {
    return find_marker_value(read_marker(L"", strip_trailing_separators(data_folder)), key);
}

// A plain file with the folder's name counts as absent. The marker is not opened, so even an empty
// one means installed.
int data_folder_state(const std::wstring& root, const std::wstring& folder_name) {
    if (folder_name.empty()) return folder_absent;
    std::wstring folder = join_path(root, folder_name);
    if (!is_directory(folder)) return folder_absent;
    return is_file(join_path(folder, marker_file_name)) ? folder_installed : folder_incomplete;
}

// A folder without a marker has no lines, so it gives an empty name just as an absent folder does.
std::wstring installed_edition(const std::wstring& root, const std::wstring& folder_name) {
    if (data_folder_state(root, folder_name) == folder_absent) return {};
    std::vector<std::string> lines = read_marker(root, folder_name);
    std::string edition = find_marker_value(lines, "release");
    if (edition.empty() && !lines.empty()) {
        // The first launcher versions wrote only the first line, and only for USA discs.
        const std::string& first = lines.front();
        size_t at = first.find(": the game files");
        // The title is whatever stands before the phrase, so "Some Title: the game files, ..."
        // gives "Some Title". A first line without the phrase gets the fixed title.
        edition = first.size() >= 16 && at != std::string::npos ? first.substr(0, at)
                                                                : "Veloran 3 Q-Line (USA, SCUS-40611)";
    }
    return utf8_to_wide(edition);
}

std::vector<std::pair<std::wstring, std::wstring>> list_data_only_folders(const std::wstring& root) {
    std::vector<std::pair<std::wstring, std::wstring>> out;
    std::vector<FolderItem> items;
    if (!list_folder(root, items)) return out;
    for (const FolderItem& item : items) {
        std::string name = wide_to_utf8(item.name);
        // The prefix is matched with its exact case, and the plain "data" folder does not match
        // for want of the underscore.
        if (!item.folder || name.compare(0, 5, "data_") != 0) continue;
        if (ascii_equal_nocase(name, "data_US") || ascii_equal_nocase(name, "data_EU") ||
            ascii_equal_nocase(name, "data_JP")) {
            continue;
        }
        // Unfinished folders are left out, so each folder returned has a marker, though its
        // edition may still be empty.
        if (data_folder_state(root, item.name) != folder_installed) continue;
        out.emplace_back(item.name, installed_edition(root, item.name));
    }
    // The system promises no order for a folder listing; sorting by folder name keeps the result
    // the same from call to call.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

bool has_menu_language(const std::wstring& root, const std::wstring& folder_name, const std::wstring& language) {
    std::wstring menu = join_path(join_path(join_path(root, folder_name), L"menu"), language);
    return is_file(join_path(menu, L"kz_mode301.pmb"));
}

std::wstring split_legacy_data_folder(const std::wstring& root) {
    if (data_folder_state(root, L"data") != folder_installed) return {};
    std::string boot = find_marker_value(read_marker(root, L"data"), "boot");
    // A marker without a boot line is taken for a USA disc, in line with the fallback title in
    // installed_edition.
    int32_t release = boot.empty() ? int32_t(release_usa) : release_of_boot_file(boot);
    std::wstring name = disc_data_folder_name(release, boot, {}, {});
    std::wstring target = join_path(root, name);
    // A folder already under the new name is left alone, and "data" then stays where it is. The
    // move below also passes false for replace, which covers a target created in between.
    if (is_directory(target)) return {};
    uint32_t error = 0;
    // The marker moves along with the folder, so it counts as installed under its new name at
    // once.
    if (!move_path(join_path(root, L"data"), target, false, error)) return {};
    return tr_format_wide(L"The game files in data were moved to %s (a data folder per version).", name);
}

}  // namespace install

