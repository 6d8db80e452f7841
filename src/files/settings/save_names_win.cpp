// The Windows half: the ANSI code page test and the saves root from the engine's engine.txt.
#include <windows.h>

#include "base/ui_text/ui_text.h"
#include "files/settings/save_names.h"

namespace {

std::wstring utf8_to_wide(const std::string& text) {
    if (text.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0);
    std::wstring out(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), int(text.size()), out.data(), n);
    return out;
}

std::string wide_to_utf8(const std::wstring& text) {
    if (text.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring with_separator(std::wstring text) {
    if (text.empty() || (text.back() != L'\\' && text.back() != L'/')) text += L'\\';
    return text;
}

}  // namespace

bool save_folder_ansi_exact(const std::string& name) {
    const std::wstring wide = utf8_to_wide(name);
    if (wide.empty()) return name.empty();
    BOOL used_default = FALSE;
    int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), int(wide.size()), nullptr, 0, nullptr,
                                &used_default);
    return n > 0 && !used_default;
}

// The saves root: shared\saves\<the engine's save name>\. The engine's name is the first line of
// engine.txt in the engine folder, or the built-in name (the folder's own name for an engine
// with settings of its own).
std::wstring saves_root(const std::wstring& shared_folder, const std::wstring& program_folder) {
    const std::wstring shared = with_separator(shared_folder), engine = with_separator(program_folder);
    const bool own_settings = CompareStringOrdinal(shared.c_str(), int(shared.size()), engine.c_str(),
                                                   int(engine.size()), TRUE) != CSTR_EQUAL;
    std::wstring folder = program_folder;
    while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
    std::string text;
    HANDLE file = CreateFileW((folder + L"\\engine.txt").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        char bytes[512];
        DWORD got = 0;
        if (ReadFile(file, bytes, sizeof bytes, &got, nullptr)) text.assign(bytes, got);
        CloseHandle(file);
    }
    const std::string name = engine_name_from_text(text, own_settings, wide_to_utf8(folder));
    const std::string save_name = engine_save_name(save_folder_ansi_safe(name));
    return utf8_to_wide(saves_root_for(wide_to_utf8(shared), save_name));
}
