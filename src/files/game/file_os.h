// The few file-system calls the file layer makes, over the system's own: Windows files in the
// Windows build; on the host, POSIX files with every backslash of a path taken as a separator,
// so the same folder-walking code is tested under the sanitizers. Paths are UTF-16 texts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

using os_file = intptr_t;
constexpr os_file os_no_file = -1;

// Windows error codes the layer tells apart (the host maps its own errors onto them).
constexpr uint32_t os_error_not_found = 2;
constexpr uint32_t os_error_access_denied = 5;
constexpr uint32_t os_error_sharing = 32;
constexpr uint32_t os_error_lock = 33;
constexpr uint32_t os_error_end_of_file = 38;

// An existing file, for reading. `share_all`: others may also write and delete it meanwhile;
// otherwise they may only read it. On failure the error is set.
os_file os_open_read(const std::wstring& path, bool share_all, uint32_t* error);
// Creates or empties the file for writing, shared with nobody.
os_file os_create(const std::wstring& path, uint32_t* error);
// Bytes read at the offset, 0 at the end, -1 on an error.
int64_t os_read_at(os_file file, uint64_t offset, void* buffer, uint32_t count);
int64_t os_write_at(os_file file, uint64_t offset, const void* buffer, uint32_t count);
bool os_size(os_file file, uint64_t* size);
void os_close(os_file file);

enum class os_kind { none, file, folder };
os_kind os_kind_of(const std::wstring& path);

struct os_entry {
    std::wstring name;
    bool folder = false;
    bool hidden_or_system = false;
    bool link = false;  // a symbolic link or junction (a reparse point), which may lead anywhere
    uint64_t size = 0;
};
// Calls `each` for every entry of the folder ("." and ".." included when the system gives
// them). False with the error when the listing cannot start.
bool os_list(const std::wstring& folder, const std::function<void(const os_entry&)>& each, uint32_t* error);

// The ANSI code page form, with no best-fit substitution; `whole` is false when some character
// has no ANSI form (those become '?').
std::string os_wide_to_ansi(const std::wstring& text, bool* whole);
// A value of an ini file as the wide profile functions read it (cut to size - 1 characters).
std::wstring os_ini_read(const std::string& ini_path, const wchar_t* section, const wchar_t* key,
                         const wchar_t* fallback, int size);
