// Windows half of the file-system calls.
#include <windows.h>

#include <vector>

#include "files/game/file_os.h"

namespace {

// The pointer leads into the string's own storage, so the string must outlive the call that uses
// it.
const wchar_t* wide(const std::wstring& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

}  // namespace

os_file os_open_read(const std::wstring& path, bool share_all, uint32_t* error) {
    // With FILE_SHARE_READ alone, the open fails with a sharing error while another program has
    // the file open for writing, and later writers are refused until this handle is closed.
    DWORD share = share_all ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE : FILE_SHARE_READ;
    HANDLE file = CreateFileW(wide(path), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return os_no_file;
    }
    *error = 0;
    return os_file(file);
}

os_file os_create(const std::wstring& path, uint32_t* error) {
    // The share mode of 0 makes other opens fail until the handle is closed. CREATE_ALWAYS drops
    // the old contents at once, before anything is written.
    HANDLE file = CreateFileW(wide(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return os_no_file;
    }
    *error = 0;
    return os_file(file);
}

int64_t os_read_at(os_file file, uint64_t offset, void* buffer, uint32_t count) {
    // The handle was not opened for overlapped work, so the call still waits for the data; the
    // structure only carries the position. Offset 0x100000010 is split into OffsetHigh 1 and
    // Offset 0x10.
    OVERLAPPED at{};
    at.Offset = DWORD(offset);
    at.OffsetHigh = DWORD(offset >> 32);
    DWORD got = 0;
    // With a position given this way, a read at or past the end fails with ERROR_HANDLE_EOF
    // instead of succeeding with no bytes. It is turned into 0 so that callers can tell the end
    // from an error.
    if (!ReadFile(HANDLE(file), buffer, count, &got, &at)) return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    return int64_t(got);
}

int64_t os_write_at(os_file file, uint64_t offset, const void* buffer, uint32_t count) {
    OVERLAPPED at{};
    at.Offset = DWORD(offset);
    at.OffsetHigh = DWORD(offset >> 32);
    DWORD put = 0;
    if (!WriteFile(HANDLE(file), buffer, count, &put, &at)) return -1;
    return int64_t(put);
}

bool os_size(os_file file, uint64_t* size) {
    LARGE_INTEGER value;
    if (!GetFileSizeEx(HANDLE(file), &value)) return false;
    *size = uint64_t(value.QuadPart);
    return true;
}

void os_close(os_file file) {
    if (file != os_no_file) CloseHandle(HANDLE(file));
}

os_kind os_kind_of(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(wide(path));
    // Any failed query answers none, whatever its cause, so none does not prove that the path is
    // free.
    if (attributes == INVALID_FILE_ATTRIBUTES) return os_kind::none;
    return attributes & FILE_ATTRIBUTE_DIRECTORY ? os_kind::folder : os_kind::file;
}

bool os_list(const std::wstring& folder, const std::function<void(const os_entry&)>& each, uint32_t* error) {
    WIN32_FIND_DATAW data;
    // The folder text must end in a wildcard, as in `data\*`; a bare folder path would find only
    // the folder's own entry. FindExInfoBasic leaves out the short names, which are not used here.
    HANDLE find = FindFirstFileExW(wide(folder), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return false;
    }
    // The first entry is already in data when the search starts, so the body runs before
    // FindNextFileW is asked for more.
    do {
        os_entry entry;
        entry.name = data.cFileName;
        entry.folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        entry.hidden_or_system = (data.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
        entry.link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        // The size comes in two 32-bit halves, and the high one must be widened before the shift:
        // high 1 and low 0 give 4294967296.
        entry.size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        each(entry);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    *error = 0;
    return true;
}

std::string os_wide_to_ansi(const std::wstring& text, bool* whole) {
    *whole = true;
    // The conversion call fails for a length of 0, which would wrongly report an empty text as not
    // whole.
    if (text.empty()) return {};
    BOOL defaulted = FALSE;
    // This call only measures; the one below converts into a string of that size. The length is
    // passed explicitly, so no terminator is counted.
    int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide(text), int(text.size()), nullptr, 0, nullptr,
                                &defaulted);
    std::string out(size_t(n > 0 ? n : 0), '\0');
    if (n > 0) {
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide(text), int(text.size()), out.data(), n, nullptr,
                            &defaulted);
    }
    *whole = n > 0 && !defaulted;
    return out;
}

std::wstring os_ini_read(const std::string& ini_path, const wchar_t* section, const wchar_t* key,
                         const wchar_t* fallback, int size) {
    if (size <= 0) return {};
    // The length of -1 makes the count include the terminator. The path string therefore holds an
    // extra null at its end, which c_str() users do not notice.
    int n = MultiByteToWideChar(CP_ACP, 0, ini_path.c_str(), -1, nullptr, 0);
    std::wstring path(size_t(n > 0 ? n : 1), L'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, ini_path.c_str(), -1, path.data(), n);
    std::vector<wchar_t> buffer(size_t(size), 0);
    DWORD got = GetPrivateProfileStringW(section, key, fallback, buffer.data(), DWORD(size), path.c_str());
    // The returned count leaves out the terminator; the clamp keeps the text within size - 1
    // characters.
    return std::wstring(buffer.data(), got < DWORD(size) ? got : DWORD(size - 1));
}
