// The Windows half of the save folders' file-system calls, on wide paths.
#include <windows.h>

#include "launcher/saves/save_card.h"

namespace save_card {

namespace {
// Serves the Files interface with Win32 calls on wide paths, and supplies the matching text and
// time conversions. Callers get the one WindowsFiles object from system_files(); it has no fields,
// so a call depends on nothing but its arguments and the disk. Methods with an error argument hand
// back the GetLastError() code, which has to be read before another API call can overwrite it.
// Sizes and times that Windows splits into two 32-bit halves are joined here into 64-bit values,
// with times left as FILETIME ticks of 100 ns since 1601.
uint64_t file_time_value(const FILETIME& t) { return uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime; }

class WindowsFiles final : public Files {
public:
    bool list(const std::wstring& folder, std::vector<DirEntry>& out, uint32_t& error) override {
        out.clear();
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                       FIND_FIRST_EX_LARGE_FETCH);
        if (find == INVALID_HANDLE_VALUE) {
            error = GetLastError();
            return false;
        }
        do {
            const std::wstring name = data.cFileName;
            // In a do-while loop, continue jumps to the FindNextFileW test, so skipping a name
            // still moves on to the next entry.
            if (name == L"." || name == L"..") continue;
            DirEntry e;
            e.name = name;
            e.folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            // Any reparse point counts as a link, junctions as well as symbolic links. A folder
            // link has both flags set, so folder and link can be true together.
            e.link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
            e.read_only = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
            e.size = uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
            e.write_time = file_time_value(data.ftLastWriteTime);
            out.push_back(std::move(e));
        } while (FindNextFileW(find, &data));
        // The loop ends both at the end of the folder and on a failure, and only this code tells
        // them apart. It is read before FindClose, which may change it.
        const DWORD last = GetLastError();
        FindClose(find);
        if (last != ERROR_NO_MORE_FILES) {
            error = last;
            return false;
        }
        return true;
    }
    // The attributes are those of the path itself: a link to a folder carries the directory flag
    // and gives 2.
    int kind(const std::wstring& path) override {
        const DWORD a = GetFileAttributesW(path.c_str());
        if (a == INVALID_FILE_ATTRIBUTES) return 0;
        return (a & FILE_ATTRIBUTE_DIRECTORY) ? 2 : 1;
    }
    bool read_head(const std::wstring& path, size_t limit, std::vector<uint8_t>& out) override {
        out.clear();
        // Sharing read, write and delete lets the file open while another program has it in use.
        // Without FILE_FLAG_BACKUP_SEMANTICS a folder cannot be opened this way, so a folder path
        // returns false.
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        out.resize(limit);
        size_t got = 0;
        while (got < limit) {
            DWORD piece = 0;
            // ReadFile counts in 32 bits, so the read goes in pieces of at most 1 MiB: a limit of
            // 3000000 asks for 1048576, 1048576 and then 902848 bytes.
            const DWORD want = DWORD(limit - got > 1048576 ? 1048576 : limit - got);
            if (!ReadFile(file, out.data() + got, want, &piece, nullptr) || piece == 0) break;
            got += piece;
        }
        out.resize(got);
        CloseHandle(file);
        return true;
    }
    uint64_t file_size(const std::wstring& path) override {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return 0;
        return uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    }
    bool make_folder(const std::wstring& path, uint32_t& error) override {
        if (CreateDirectoryW(path.c_str(), nullptr)) return true;
        error = GetLastError();
        return false;
    }
    bool copy_file(const std::wstring& from, const std::wstring& to, uint32_t& error) override {
        // FALSE lets the copy overwrite a file already at the destination.
        if (CopyFileW(from.c_str(), to.c_str(), FALSE)) return true;
        error = GetLastError();
        return false;
    }
    bool clear_read_only(const std::wstring& path, uint32_t& error) override {
        const DWORD a = GetFileAttributesW(path.c_str());
        if (a != INVALID_FILE_ATTRIBUTES && SetFileAttributesW(path.c_str(), a & ~DWORD(FILE_ATTRIBUTE_READONLY))) return true;
        error = GetLastError();
        return false;
    }
    bool remove_file(const std::wstring& path, uint32_t& error) override {
        if (DeleteFileW(path.c_str())) return true;
        error = GetLastError();
        return false;
    }
    bool remove_folder(const std::wstring& path, uint32_t& error) override {
        if (RemoveDirectoryW(path.c_str())) return true;
        error = GetLastError();
        return false;
    }
    bool move(const std::wstring& from, const std::wstring& to, uint32_t& error) override {
        // Without MOVEFILE_REPLACE_EXISTING the move fails when the destination exists, and
        // without MOVEFILE_COPY_ALLOWED it stays a rename and cannot turn into a file copy to
        // another volume. Write-through holds the return until the move has reached the disk.
        if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
        error = GetLastError();
        return false;
    }
    bool copy_folder_times(const std::wstring& from, const std::wstring& to) override {
        // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS. Adding entries to a
        // folder changes its write time, so the times are worth copying only after the contents
        // are in place.
        HANDLE source = CreateFileW(from.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (source == INVALID_HANDLE_VALUE) return false;
        HANDLE target = CreateFileW(to.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (target == INVALID_HANDLE_VALUE) {
            CloseHandle(source);
            return false;
        }
        FILETIME created, accessed, written;
        bool ok = GetFileTime(source, &created, &accessed, &written) && SetFileTime(target, &created, &accessed, &written);
        CloseHandle(target);
        CloseHandle(source);
        return ok;
    }
};
}  // namespace

// One object for the whole program, built on the first call; the caller gets a reference and must
// not delete it.
Files& system_files() {
    static WindowsFiles files;
    return files;
}

std::wstring shift_jis_to_wide(const std::string& bytes) {
    if (bytes.empty()) return L"";
    // The first call measures and the second fills. The byte count is passed, so no terminator is
    // counted and embedded zeros survive. An empty string is handled above because the API treats
    // a zero length as an error.
    const int length = MultiByteToWideChar(932, 0, bytes.data(), int(bytes.size()), nullptr, 0);
    if (length <= 0) return L"";
    std::wstring wide(size_t(length), L'\0');
    MultiByteToWideChar(932, 0, bytes.data(), int(bytes.size()), wide.data(), length);
    return wide;
}

std::string wide_to_ansi_text(const std::wstring& text) {
    if (text.empty()) return std::string();
    // Characters the system's ANSI code page lacks become its default character, so a round trip
    // through ansi_text_to_wide() can change a name.
    const int length = WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    if (length <= 0) return std::string();
    std::string out(size_t(length), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), out.data(), length, nullptr, nullptr);
    return out;
}

std::wstring ansi_text_to_wide(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
    if (length <= 0) return std::wstring();
    std::wstring out(size_t(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), out.data(), length);
    return out;
}

std::wstring format_saved_time(uint64_t file_time) {
    if (file_time == 0) return L"";
    // The low 32 bits come first in FILETIME, the high 32 bits second.
    FILETIME utc{DWORD(file_time), DWORD(file_time >> 32)};
    SYSTEMTIME system, local;
    // A null time zone means the current one. This call applies the daylight rule in force on the
    // saved date, not today's.
    if (!FileTimeToSystemTime(&utc, &system) || !SystemTimeToTzSpecificLocalTime(nullptr, &system, &local)) return L"";
    wchar_t date[64], time[64];
    if (!GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &local, nullptr, date, 64, nullptr)) return L"";
    if (!GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, TIME_NOSECONDS, &local, nullptr, time, 64)) return L"";
    return std::wstring(date) + L" " + time;
}

}  // namespace save_card
