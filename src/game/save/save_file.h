// Writing a save file so that a failure at any point keeps the previous file whole: the bytes go
// to a temporary file beside it, are flushed to disc, and the temporary file then replaces the
// old one in one step (rename; MoveFileExW with MOVEFILE_REPLACE_EXISTING on Windows). Every
// save writer goes through here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum class SaveFileStep { None = 0, Create, Write, Flush, Close, Replace };

// Writes size bytes to path (UTF-8) through a temporary file; false (and the old file untouched,
// the temporary removed) on any failure, with a log line.
bool save_file_replace(const char* path, const void* data, size_t size);

// The whole file, or false when it cannot be read or is larger than maxSize bytes.
bool save_file_read(const char* path, std::vector<uint8_t>* out, size_t maxSize);

// Tests: make the given step of the next writes fail (None: no failure).
void save_file_fail_at(SaveFileStep step);

// The system half: each returns false on failure.
namespace save_file_os {
struct Handle;
Handle* create(const char* path);
bool write(Handle* file, const void* data, size_t size);
bool flush(Handle* file);
bool close(Handle* file);
bool replace(const char* from, const char* to);
void remove(const char* path);
bool readAll(const char* path, std::vector<uint8_t>* out, size_t maxSize);
}  // namespace save_file_os
