// Windows halves of the text and file helpers.
#include <windows.h>
#include <shobjidl.h>

#include <vector>

#include "base/text/util.h"

// Asks for the length first, then converts into a string of just that size. The input length is
// passed explicitly, so the text needs no terminator and none is counted in the result.
std::wstring ansi_to_wide(std::string_view text) {
    // MultiByteToWideChar treats a length of zero as an error.
    if (text.empty()) return {};
    int n = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(size_t(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), out.data(), n);
    return out;
}

std::wstring windows_error_text(uint32_t code) {
    wchar_t* buffer = nullptr;
    // The system allocates the buffer, which has to go back through LocalFree. Inserts are ignored
    // because no arguments are passed for them.
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text;
    if (n && buffer) text.assign(buffer, n);
    if (buffer) LocalFree(buffer);
    // System messages usually end in a full stop and a line break; without them the text can stand
    // inside a sentence.
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' || text.back() == L'.')) {
        text.pop_back();
    }
    if (text.empty()) text = L"error " + std::to_wstring(static_cast<unsigned long>(code));
    return text;
}

std::wstring exe_folder() {
    std::vector<wchar_t> room(260);
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, room.data(), DWORD(room.size()));
        if (n == 0) return L".\\";
        // A result equal to the buffer size means the path was cut, so the room is doubled and the
        // call repeated.
        if (n < room.size()) {
            std::wstring path(room.data(), n);
            size_t slash = path.find_last_of(L'\\');
            if (slash == std::wstring::npos) return L".\\";
            // The backslash stays, so a file name can be appended directly.
            return path.substr(0, slash + 1);
        }
        if (room.size() > 32768 * 2) return L".\\";
        room.resize(room.size() * 2);
    }
}

bool create_folders(const std::wstring& given) {
    if (given.empty()) return false;
    DWORD attributes = GetFileAttributesW(given.c_str());
    // Something already there decides the answer: true for a folder, false for a file.
    if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    std::wstring path = given;
    while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    if (path.empty()) return false;
    size_t slash = path.find_last_of(L'\\');
    // A drive ("C:") and the server part of a network path are never created.
    if (slash != std::wstring::npos && slash > 0 && path[slash - 1] != L':' && path[slash - 1] != L'\\') {
        // Parents come first, as CreateDirectoryW makes one level only. "C:\\a\\b" recurses into
        // "C:\\a", which stops at the drive. The result is not needed: a missing parent makes the
        // call below fail.
        create_folders(path.substr(0, slash));
    }
    if (CreateDirectoryW(path.c_str(), nullptr)) return true;
    // Covers a folder that appeared after the attribute check.
    return GetLastError() == ERROR_ALREADY_EXISTS;
}

// Needs COM initialised on the calling thread. Returns an empty string on cancel as well as on
// failure.
std::wstring pick_folder(HWND__* owner, const std::wstring& title, const std::wstring& ok_label,
                         const std::wstring& start_folder) {
    IFileOpenDialog* dialog = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                reinterpret_cast<void**>(&dialog)))) {
        return {};
    }
    std::wstring result;
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    // Added to the dialog's defaults. FOS_NOCHANGEDIR keeps browsing from moving the process's
    // working folder, on which relative paths depend.
    dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR);
    dialog->SetTitle(title.c_str());
    dialog->SetOkButtonLabel(ok_label.c_str());
    if (!start_folder.empty()) {
        IShellItem* start = nullptr;
        // A start folder that cannot be resolved is skipped, and the dialog opens where it
        // chooses.
        if (SUCCEEDED(SHCreateItemFromParsingName(start_folder.c_str(), nullptr, IID_IShellItem,
                                                  reinterpret_cast<void**>(&start)))) {
            dialog->SetFolder(start);
            start->Release();
        }
    }
    // Cancelling comes back as a failure code, which leaves result empty.
    if (SUCCEEDED(dialog->Show(owner))) {
        IShellItem* item = nullptr;
        if (SUCCEEDED(dialog->GetResult(&item))) {
            wchar_t* path = nullptr;
            if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) && path) {
                result = path;
                // The name was allocated for the caller and is freed once copied.
                CoTaskMemFree(path);
            }
            item->Release();
        }
    }
    dialog->Release();
    return result;
}
