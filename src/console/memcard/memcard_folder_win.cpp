// The Windows half: a reparse point (junction, symbolic link, mount point) is removed as the
// entry it is, RemoveDirectoryW for one that stands for a folder, DeleteFileW for a file link;
// neither touches what it points to.
#include <windows.h>

#include <io.h>

#include <cstdio>

#include "base/log/log.h"
#include "console/memcard/memcard_folder.h"

namespace {
// The first conversion call only measures, the second fills the string. The length is passed
// explicitly, so no terminator is counted, and empty input returns early because the call rejects
// a length of 0.
std::wstring to_wide(const std::string& ansi) {
    if (ansi.empty()) return std::wstring();
    int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), int(ansi.size()), nullptr, 0);
    std::wstring out(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, ansi.data(), int(ansi.size()), &out[0], n);
    return out;
}

std::string to_ansi(const std::wstring& wide) {
    if (wide.empty()) return std::string();
    int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_ACP, 0, wide.data(), int(wide.size()), &out[0], n, nullptr, nullptr);
    return out;
}

bool remove_file(const std::wstring& path) {
    // DeleteFileW refuses a read-only file, so the attribute is cleared first. Whether that worked
    // is not tested: the deletion itself decides the result.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);  // a read-only file is still the card's
    if (DeleteFileW(path.c_str())) return true;
    log_printf("memcard: cannot delete a card file (error %lu)\n", GetLastError());
    return false;
}

// RemoveDirectoryW needs an empty folder, so empty_dir must have run on a real one before. Setting
// plain attributes clears a read-only mark that would block the removal.
bool remove_dir(const std::wstring& path) {
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_DIRECTORY);
    if (RemoveDirectoryW(path.c_str())) return true;
    log_printf("memcard: cannot remove a card folder (error %lu)\n", GetLastError());
    return false;
}

// The folder must end in a separator, since "*" and the entry names are appended directly. Each
// failure turns ok false, but the loop goes on, so as much as possible is removed.
bool empty_dir(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileExW((folder + L"*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        // Nothing matched the search, so there is nothing to remove and the folder counts as
        // emptied.
        if (error == ERROR_FILE_NOT_FOUND) return true;
        log_printf("memcard: cannot list a card folder (error %lu)\n", error);
        return false;
    }
    bool ok = true;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring path = folder + name;
        const DWORD attributes = found.dwFileAttributes;
        const bool is_dir = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // This test has to come before is_dir: a junction carries the directory bit too, and
        // recursing into it would delete the files of its target.
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            ok = (is_dir ? remove_dir(path) : remove_file(path)) && ok;
        } else if (is_dir) {
            // The recursion stands left of the && so it runs whatever happened before. The folder
            // itself is removed only after its contents.
            ok = empty_dir(path + L"\\") && ok;
            ok = remove_dir(path) && ok;
        } else {
            ok = remove_file(path) && ok;
        }
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return ok;
}
}  // namespace

bool memcard_list_folder(const std::string& folder, std::vector<memcard_os_entry>* out) {
    out->clear();
    std::wstring root = to_wide(folder);
    if (root.empty()) return false;
    if (root.back() != L'\\' && root.back() != L'/') root += L'\\';
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileExW((root + L"*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    // A folder without matches is a successful, empty listing. A path that does not exist gives a
    // different error and returns false.
    if (find == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        memcard_os_entry e;
        e.name = to_ansi(name);
        e.folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        e.link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        // The system gives the size in two 32-bit halves; the high one must be widened before the
        // shift. High 1 and low 0 make 4294967296 bytes.
        e.size = e.folder ? 0 : (uint64_t(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
        out->push_back(e);
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return true;
}

bool memcard_empty_folder(const std::string& folder) {
    std::wstring root = to_wide(folder);
    // An empty path must stop here: with the separator added it would become "\", the root of the
    // current drive.
    if (root.empty()) return false;
    if (root.back() != L'\\' && root.back() != L'/') root += L'\\';
    return empty_dir(root);
}

// Two buffers are emptied in order: fflush passes the C library's data to the system, then
// FlushFileBuffers sends the system's cache to the disk.
bool memcard_flush_file(std::FILE* file) {
    if (std::fflush(file) != 0) return false;
    HANDLE handle = HANDLE(_get_osfhandle(_fileno(file)));
    return handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle);
}

bool memcard_replace_file(const std::string& from, const std::string& to) {
    // Write-through makes the call return only once the move is on the disk. As copying is not
    // allowed by the flags, both paths must be on the same volume.
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    log_printf("memcard: cannot put a written card file in place (error %lu)\n", GetLastError());
    return false;
}

int memcard_path_kind(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    // Any failure to read the attributes gives 0, a refused access as well as a missing entry.
    if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 2 : 1;
}
bool memcard_make_folder(const std::string& path) { return CreateDirectoryA(path.c_str(), nullptr) != 0; }
bool memcard_remove_file(const std::string& path) { return DeleteFileA(path.c_str()) != 0; }
bool memcard_remove_folder(const std::string& path) { return RemoveDirectoryA(path.c_str()) != 0; }
// With no flags set, the move fails when the target exists.
bool memcard_move(const std::string& from, const std::string& to) { return MoveFileExA(from.c_str(), to.c_str(), 0) != 0; }

namespace {
// The two epochs lie 11644473600 seconds apart, so a time of 0 becomes 116444736000000000 steps.
// The result is split into the low and high 32 bits of the structure.
FILETIME filetime_of(int64_t utc_seconds) {
    // 100-nanosecond steps since 1601.
    uint64_t t = uint64_t(utc_seconds + 11644473600LL) * 10000000ULL;
    FILETIME f;
    f.dwLowDateTime = DWORD(t);
    f.dwHighDateTime = DWORD(t >> 32);
    return f;
}
}  // namespace

bool memcard_set_times(const std::string& path, const int64_t* created_utc, const int64_t* modified_utc) {
    // Backup semantics open a folder as well as a file.
    HANDLE h = CreateFileW(to_wide(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    FILETIME created{}, modified{};
    if (created_utc) created = filetime_of(*created_utc);
    if (modified_utc) modified = filetime_of(*modified_utc);
    // A null pointer tells SetFileTime to leave that stamp alone; the access time in the middle is
    // left alone on each call.
    bool ok = SetFileTime(h, created_utc ? &created : nullptr, nullptr, modified_utc ? &modified : nullptr) != 0;
    CloseHandle(h);
    return ok;
}
