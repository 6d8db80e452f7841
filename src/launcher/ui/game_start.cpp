/*
 * Builds complete command lines as single strings. Arguments pass through quote_argument, and a
 * shared folder first loses its trailing separators in folder_for_argument. Whether --shared
 * appears depends on same_folder: the game's line leaves it out for an empty folder, while the
 * restart line writes it even then, as an empty quoted argument.
 */
#include "launcher/ui/game_start.h"

#include <cwctype>

namespace ui {

std::wstring quote_argument(const std::wstring& text) {
    size_t trailing = 0;
    while (trailing < text.size() && text[text.size() - 1 - trailing] == L'\\') ++trailing;
    return L"\"" + text + std::wstring(trailing, L'\\') + L"\"";
}

std::wstring folder_for_argument(const std::wstring& folder) {
    std::wstring out = folder;
    while (out.size() > 3 && (out.back() == L'\\' || out.back() == L'/')) out.pop_back();
    return out;
}

bool same_folder(const std::wstring& a, const std::wstring& b) {
    // Equal lengths keep the index valid for both strings. It also means that a trailing separator
    // on one side makes the folders differ.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::towlower(wint_t(a[i])) != std::towlower(wint_t(b[i]))) return false;
    }
    return true;
}

std::wstring shared_argument(const std::wstring& shared_folder, const std::wstring& engine_folder) {
    if (shared_folder.empty() || same_folder(shared_folder, engine_folder)) return {};
    return L" --shared " + quote_argument(folder_for_argument(shared_folder));
}

std::wstring game_command_line(const std::wstring& program, const std::wstring& data_folder,
                               const std::wstring& shared_folder, const std::wstring& engine_folder) {
    return quote_argument(program) + L" --data " + quote_argument(data_folder) + shared_argument(shared_folder, engine_folder);
}

std::wstring restart_command_line(const std::wstring& launcher_program, const std::wstring& shared_folder,
                                  const std::wstring& engine_folder) {
    std::wstring line = quote_argument(launcher_program) + L" --engine";
    // An empty shared folder counts as another folder than the engine's.
    if (shared_folder.empty() || !same_folder(shared_folder, engine_folder)) {
        line += L" --shared " + quote_argument(folder_for_argument(shared_folder));
    }
    return line;
}

}  // namespace ui
