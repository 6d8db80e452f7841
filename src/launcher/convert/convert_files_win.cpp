/*
 * Asks Win32 for a file's creation time and for a whole-file copy; both calls leave the last error
 * set on failure for the caller to read.
 */
#include <windows.h>

#include "launcher/convert/convert_files.h"

namespace convert_files {

uint64_t creation_time(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return (uint64_t(data.ftCreationTime.dwHighDateTime) << 32) | data.ftCreationTime.dwLowDateTime;
}

bool copy_file(const std::wstring& from, const std::wstring& to) { return CopyFileW(from.c_str(), to.c_str(), FALSE) != 0; }

}  // namespace convert_files
