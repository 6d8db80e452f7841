/*
 * Names engine folders, tells whether a folder is one, and holds the rules for the rows of
 * folders: which saved ones are taken, whether another may be added, which row to select and how
 * an engine's launcher is started. Row 0 is the launcher's own folder: check_add answers own for
 * it, and row_of_last falls back to it. check_add doesn't look at the disk itself but takes the
 * verdict on the folder as an argument.
 */
#include "launcher/ui/engines.h"

#include "base/text/util.h"
#include "files/disc/iso9660_file.h"
#include "launcher/install/install_files.h"
#include "launcher/ui/game_start.h"

namespace engines {

std::wstring strip_trailing_separators(const std::wstring& path) { return ui::folder_for_argument(path); }

bool same_folder(const std::wstring& a, const std::wstring& b) { return ui::same_folder(a, b); }

// Needs a path without a separator at its end, or the result is empty; read_engine_name strips it
// first.
std::wstring last_component(const std::wstring& folder) {
    const size_t at = folder.find_last_of(L"\\/");
    return at == std::wstring::npos ? folder : folder.substr(at + 1);
}

// Takes the first line, without a UTF-8 byte order mark and without blanks at its end. Blanks at
// the start stay, and an empty first line gives an empty name even if text follows.
std::wstring name_from_text(const std::string& bytes) {
    std::string text = bytes.substr(0, name_file_bytes);
    if (text.size() > 2 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    const size_t end = text.find_first_of("\r\n");
    if (end != std::string::npos) text.resize(end);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    std::wstring name = utf8_to_wide(text);
    // This limit counts wide characters after the conversion, unlike the byte limit above.
    if (name.size() > name_limit) name.resize(name_limit);
    return name;
}

std::wstring read_engine_name(const std::wstring& folder) {
    const std::wstring stripped = strip_trailing_separators(folder);
    std::string bytes;
    intptr_t handle = image_file_none;
    uint32_t error = 0;
    if (image_file_open(stripped + path_separator + L"engine.txt", handle, error)) {
        bytes.resize(name_file_bytes);
        uint32_t got = 0;
        // A failed read counts as nothing read. Shrinking to got then removes the zeros that
        // resize put in, which would otherwise end up in the name.
        if (image_file_read_at(handle, 0, bytes.data(), name_file_bytes, got, error) != 1) got = 0;
        bytes.resize(got);
        image_file_close(handle);
    }
    std::wstring name = name_from_text(bytes);
    // A missing, unreadable or blank engine.txt leads here to the folder's own name.
    return name.empty() ? last_component(stripped) : name;
}

bool is_engine_folder(const std::wstring& folder) {
    return install::is_file(folder + path_separator + L"kz8launcher.exe") && install::is_file(folder + path_separator + L"kz8pc.exe");
}

std::vector<std::wstring> list_from_keys(int count, const std::function<std::wstring(int n)>& value) {
    std::vector<std::wstring> folders;
    // Keys are numbered from 1. Those that come out empty are skipped and don't count towards
    // added_limit, so a gap doesn't end the list.
    for (int n = 1; n <= count && folders.size() < added_limit; ++n) {
        std::wstring folder = strip_trailing_separators(value(n));
        if (!folder.empty()) folders.push_back(std::move(folder));
    }
    return folders;
}

// Duplicates are looked for before the limit, so a folder already shown is reported with its row
// even when the list is full. For add, row is the index the new folder will get: with three rows,
// 3. For not_engine and full it stays 0.
AddCheck check_add(const std::vector<std::wstring>& row_folders, const std::wstring& folder, bool engine, size_t& row) {
    row = 0;
    if (!engine) return AddCheck::not_engine;
    for (size_t i = 0; i < row_folders.size(); ++i) {
        if (same_folder(row_folders[i], folder)) {
            row = i;
            return i == 0 ? AddCheck::own : AddCheck::listed;
        }
    }
    if (row_folders.size() >= row_limit) return AddCheck::full;
    row = row_folders.size();
    return AddCheck::add;
}

size_t row_of_last(const std::vector<std::wstring>& row_folders, const std::wstring& last) {
    if (last.empty()) return 0;
    const std::wstring wanted = strip_trailing_separators(last);
    // Starts at 1 because a match with row 0 would give the same 0 as no match.
    for (size_t i = 1; i < row_folders.size(); ++i) {
        if (same_folder(row_folders[i], wanted)) return i;
    }
    return 0;
}

// Both paths are quoted, so a space in a folder name doesn't split it into two arguments.
std::wstring start_command_line(const std::wstring& launcher_path, const std::wstring& this_folder) {
    return ui::quote_argument(launcher_path) + L" --engine --shared " +
           ui::quote_argument(strip_trailing_separators(this_folder));
}

}  // namespace engines
