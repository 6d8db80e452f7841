/*
 * Writes files through Win32 handles, turns wide text into the ANSI code page and lists one folder
 * for the walk. The handle from output_file_create travels as an intptr_t through write, flush and
 * close, and the caller must close it even after a failed write or flush. On failure these four
 * return false with an error number; on success they leave error untouched. No state is kept
 * between calls.
 */
#include <windows.h>

#include "launcher/install/install_files.h"
#include "launcher/music/music_os.h"

namespace music {

bool output_file_create(const std::wstring& path, intptr_t& handle, uint32_t& error) {
    // Checked before CreateFileW, as CREATE_ALWAYS would empty an existing file.
    if (const uint32_t fault = install::write_fault(path)) {
        error = fault;
        return false;
    }
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return false;
    }
    handle = reinterpret_cast<intptr_t>(h);
    return true;
}

bool output_file_write(intptr_t handle, const void* bytes, uint32_t length, uint32_t& error) {
    DWORD written = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(handle), bytes, length, &written, nullptr)) {
        error = GetLastError();
        return false;
    }
    // WriteFile can report success for a short write; this makes it a failure, so callers need not
    // compare lengths.
    if (written != length) {
        error = ERROR_HANDLE_DISK_FULL;
        return false;
    }
    return true;
}

bool output_file_flush(intptr_t handle, uint32_t& error) {
    if (FlushFileBuffers(reinterpret_cast<HANDLE>(handle))) return true;
    error = GetLastError();
    return false;
}

bool output_file_close(intptr_t handle, uint32_t& error) {
    if (CloseHandle(reinterpret_cast<HANDLE>(handle))) return true;
    error = GetLastError();
    return false;
}

bool wide_to_ansi(const std::wstring& text, std::string& out) {
    out.clear();
    // WideCharToMultiByte fails for a length of 0, which would make empty text look like a failed
    // conversion.
    if (text.empty()) return true;
    BOOL replaced = FALSE;
    // This call only measures; the second fills the resized string with the same flags.
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), int(text.size()), nullptr, 0, "?",
                                      &replaced);
    if (n <= 0) return false;
    out.resize(size_t(n));
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), int(text.size()), out.data(), n, "?", &replaced);
    return !replaced;
}

bool list_for_walk(const std::wstring& folder, std::vector<WalkEntry>& entries) {
    entries.clear();
    WIN32_FIND_DATAW data{};
    // The asterisk is added directly, so the folder must end in a separator.
    HANDLE find = FindFirstFileExW((folder + L"*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) return false;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        WalkEntry e;
        e.name = name;
        e.folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // Skipping folders that are reparse points keeps a walk from going round in a loop; a file
        // that is one is still listed.
        e.skipped = (data.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0 ||
                    (e.folder && (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0);
        entries.push_back(e);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return true;
}

}  // namespace music
