// File-system calls the conversion runs need beyond the installer's: a file's creation time
// and a whole-file copy. The OS halves are convert_files_win.cpp and a POSIX stand-in.
#pragma once

#include <cstdint>
#include <string>

namespace convert_files {

// 64-bit file time; 0 when the attributes cannot be read.
uint64_t creation_time(const std::wstring& path);
// Replaces an existing target; false with the system's last error set.
bool copy_file(const std::wstring& from, const std::wstring& to);

}  // namespace convert_files
