// Windows half of the installer's file helpers.
#include <windows.h>

#include <vector>

#include "launcher/install/install_files.h"

// The comparison with INVALID_FILE_ATTRIBUTES has to come first: that value has all bits set, so a
// missing path would otherwise pass the folder test.
bool is_directory(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

namespace install {

// Anything that exists and is not a folder counts as a file, so a missing path gives false here
// and in is_directory alike.
bool is_file(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// An existing but empty folder gives true with no items, while a folder that cannot be searched
// gives false. The items come in the order the system reports them, which callers must not rely
// on.
bool list_folder(const std::wstring& folder, std::vector<FolderItem>& items) {
    items.clear();
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(join_path(folder, L"*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return false;
    do {
        std::wstring name = found.cFileName;
        // In a do-while loop, continue jumps to the FindNextFileW condition, so skipping an entry
        // still advances the search.
        if (name == L"." || name == L"..") continue;
        items.push_back({name, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                         (found.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0});
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return true;
}

// The room is counted in wide characters and includes the terminator. The path comes back
// unchanged when it cannot be resolved or does not fit.
std::wstring full_path(const std::wstring& path, size_t room) {
    std::vector<wchar_t> buffer(room);
    DWORD n = GetFullPathNameW(path.c_str(), DWORD(room), buffer.data(), nullptr);
    // On success n leaves out the terminator, but when the buffer is too small it is the size
    // needed with the terminator. So with a room of 260, n = 259 fits and n = 260 or more means
    // nothing usable was written.
    if (n == 0 || n >= room) return path;
    return std::wstring(buffer.data(), n);
}

// An existing file at the path is emptied, and nobody else can open it while the handle lives (the
// share mode is 0). The caller owns the returned handle and ends it with close_new_file; error is
// set only when new_file_none is returned.
intptr_t create_new_file(const std::wstring& path, uint32_t& error) {
    if (const uint32_t fault = write_fault(path)) {
        error = fault;
        return new_file_none;
    }
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return new_file_none;
    }
    return reinterpret_cast<intptr_t>(file);
}

// In pieces (one WriteFile takes a 32-bit length, and cache-sized pieces copy faster).
bool append_to_file(intptr_t file, const void* bytes, size_t length, uint32_t& error) {
    const auto* at = static_cast<const uint8_t*>(bytes);
    while (length > 0) {
        // The comparison is made in size_t before the cast, so a length above 32 bits is cut to
        // the piece size and not truncated to its low bits.
        DWORD piece = DWORD(length < write_piece_bytes ? length : write_piece_bytes);
        DWORD written = 0;
        // A write that succeeds with zero bytes counts as a failure, because length would not
        // shrink and the loop would not end.
        if (!WriteFile(reinterpret_cast<HANDLE>(file), at, piece, &written, nullptr) || written == 0) {
            error = written == 0 && GetLastError() == 0 ? ERROR_WRITE_FAULT : GetLastError();
            return false;
        }
        at += written;
        length -= written;
    }
    return true;
}

// This needs the handle still open, so it belongs after the last append_to_file and before
// close_new_file.
bool flush_new_file(intptr_t file, uint32_t& error) {
    if (FlushFileBuffers(reinterpret_cast<HANDLE>(file))) return true;
    error = GetLastError();
    return false;
}

bool close_new_file(intptr_t file, uint32_t&) {
    CloseHandle(reinterpret_cast<HANDLE>(file));
    return true;
}

// Reads the whole file or nothing: bytes is empty whenever the result is false. An empty file is a
// success with no bytes. The limit is inclusive, so with 8192 a file of 8192 bytes is read and one
// of 8193 is refused.
bool read_small_file(const std::wstring& path, uint32_t limit, std::string& bytes) {
    bytes.clear();
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart >= 0 && uint64_t(size.QuadPart) <= limit;
    if (ok && size.QuadPart > 0) {
        bytes.resize(size_t(size.QuadPart));
        DWORD got = 0;
        // The cast to DWORD loses nothing, since the size was checked against a 32-bit limit. A
        // short read is a failure, as the file may have shrunk after its size was taken.
        ok = ReadFile(file, bytes.data(), DWORD(bytes.size()), &got, nullptr) && got == bytes.size();
    }
    CloseHandle(file);
    if (!ok) bytes.clear();
    return ok;
}

// Sharing writes and deletion lets other programs go on changing, renaming or deleting the file
// while it is open here. The handle is left untouched on failure and is the caller's to close on
// success.
bool open_shared_for_reading(const std::wstring& path, intptr_t& handle) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    handle = reinterpret_cast<intptr_t>(file);
    return true;
}

bool move_path(const std::wstring& from, const std::wstring& to, bool replace, uint32_t& error) {
    // Write-through makes the call return only once the move has reached the disk. Without
    // replace, an existing target makes the move fail.
    DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (MoveFileExW(from.c_str(), to.c_str(), flags)) return true;
    error = GetLastError();
    return false;
}

bool delete_file(const std::wstring& path) { return DeleteFileW(path.c_str()) != 0; }

namespace {

// The path the system resolves a folder to, links followed; empty when it cannot say.
std::wstring final_path(const std::wstring& folder) {
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder at all, and asking only
    // for the attributes avoids needing read access to its contents.
    HANDLE handle = CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {};
    std::vector<wchar_t> room(1024);
    DWORD n = GetFinalPathNameByHandleW(handle, room.data(), DWORD(room.size()), FILE_NAME_NORMALIZED);
    // A result that does not fit is the size needed, so the second call gets that much room. The
    // check after it covers a path that grew between the two calls.
    if (n >= room.size()) {
        room.resize(size_t(n) + 1);
        n = GetFinalPathNameByHandleW(handle, room.data(), DWORD(room.size()), FILE_NAME_NORMALIZED);
    }
    CloseHandle(handle);
    if (n == 0 || n >= room.size()) return {};
    return std::wstring(room.data(), n);
}

// Compares without regard to case and by character code, so the user's language settings do not
// affect the outcome.
bool same_path(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), int(a.size()), b.c_str(), int(b.size()), TRUE) == CSTR_EQUAL;
}

// RemoveDirectoryW takes away a folder link without touching its target; DeleteFileW is the second
// try for a link the system treats as a file.
void remove_link(const std::wstring& path) {
    if (!RemoveDirectoryW(path.c_str())) DeleteFileW(path.c_str());
}

// Empties the folder depth first but leaves the folder itself to the caller. `resolved` is where
// the folder really lies, and each child is checked against it. Failures are not reported one by
// one: whatever stays behind makes the later RemoveDirectoryW of its parent fail.
void remove_tree_inside(const std::wstring& folder, const std::wstring& resolved) {
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(join_path(folder, L"*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        std::wstring path = join_path(folder, name);
        DWORD attributes = found.dwFileAttributes;
        // DeleteFileW refuses a read-only file, so the mark is cleared first. The tests below
        // still use the attributes found by the search, not the new ones.
        if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            DeleteFileW(path.c_str());
            continue;
        }
        // A junction or folder link is removed as the link itself: entering it would delete the
        // files of the folder it points at. Links that carry no reparse attribute (Wine shows a
        // Unix symbolic link as a plain folder) are caught by where the folder resolves to.
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            remove_link(path);
            continue;
        }
        std::wstring inner = final_path(path);
        // A real subfolder resolves to its parent's resolved path plus its own name. If the parent
        // is C:\game\data, then "menu" must resolve to C:\game\data\menu; one that resolves to
        // D:\other is a link and is not entered.
        if (!resolved.empty() && (inner.empty() || !same_path(inner, join_path(resolved, name)))) {
            remove_link(path);
            continue;
        }
        remove_tree_inside(path, inner);
        RemoveDirectoryW(path.c_str());
    } while (FindNextFileW(find, &found));
    FindClose(find);
}

}  // namespace

// The result tells whether the folder itself is gone, which requires that everything inside could
// be removed too.
bool remove_tree(const std::wstring& folder) {
    remove_tree_inside(folder, final_path(folder));
    // A read-only folder is not removed by the system: a data folder marked so is still ours.
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        SetFileAttributesW(folder.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
    }
    return RemoveDirectoryW(folder.c_str()) != 0;
}

// Call this straight after the failed call, because a later system call may overwrite the code.
uint32_t last_error() { return GetLastError(); }

// Counts from system start, not from a calendar date, so only differences between two values mean
// anything.
uint64_t tick_ms() { return GetTickCount64(); }

// The figure is what the current user may still write, which a disk quota can make smaller than
// the free space of the whole volume.
bool system_free_space(const std::wstring& folder, uint64_t& free) {
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) return false;
    free = available.QuadPart;
    return true;
}

void sleep_ms(uint32_t ms) { Sleep(ms); }

}  // namespace install
