// The Windows half of the interface text: catalogue files shared with editors that hold them
// open, the catalogues built into the program, and the user-interface language.
#include <windows.h>

#include "base/text/util.h"
#include "base/ui_text/ui_text.h"

std::string ui_text_os_lang_dir() {
    wchar_t dir[300];
    const DWORD n = GetEnvironmentVariableW(L"KZ8PC_LANG_DIR", dir, 300);
    // When the value does not fit, the call returns the size it needs, so 300 or more means dir
    // holds nothing usable and the variable counts as unset.
    return n > 0 && n < 300 ? wide_to_utf8(std::wstring_view(dir, n)) : std::string();
}

bool ui_text_os_read_file(const std::string& path, std::string* bytes) {
    // Sharing for writing lets the open succeed while an editor has the file open for writing.
    HANDLE file = CreateFileW(utf8_to_wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    // Files of 64 MiB or more are refused, which also keeps the size within a DWORD.
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart < (64 << 20);
    if (ok) {
        bytes->resize(size_t(size.QuadPart));
        DWORD read = 0;
        // An empty file succeeds without a read; a short read counts as failure.
        ok = bytes->empty() || (ReadFile(file, bytes->data(), DWORD(bytes->size()), &read, nullptr) &&
                                read == bytes->size());
    }
    CloseHandle(file);
    return ok;
}

bool ui_text_os_resource(const char* name, std::string* bytes) {
    HRSRC found = FindResourceA(nullptr, name, "KZ8LANG");
    if (!found) return false;
    HGLOBAL loaded = LoadResource(nullptr, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data) return false;
    // Resource data carries no terminator, so its length comes from SizeofResource. The bytes are
    // copied, and the resource itself needs no freeing.
    bytes->assign(static_cast<const char*>(data), SizeofResource(nullptr, found));
    return true;
}

// The identifier still includes its regional part, which ui_text_language_for_id masks off.
int ui_text_os_ui_language() {
    return GetUserDefaultUILanguage();
}
