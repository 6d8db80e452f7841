// The operating-system half of the music files: a file written in pieces, the ANSI code page
// and the folder walk's entries (the host build has POSIX stand-ins for its tests).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace music {

// Created anew, not shared, for sequential writes.
bool output_file_create(const std::wstring& path, intptr_t& handle, uint32_t& error);
bool output_file_write(intptr_t handle, const void* bytes, uint32_t length, uint32_t& error);
// Puts what was written on the disk before the file is moved over another.
bool output_file_flush(intptr_t handle, uint32_t& error);
bool output_file_close(intptr_t handle, uint32_t& error);
// Without best-fit mapping; false when a character has no ANSI form (it becomes "?").
bool wide_to_ansi(const std::wstring& text, std::string& out);

struct WalkEntry {
    std::wstring name;
    bool folder = false;
    bool skipped = false;  // hidden, system, or a folder that is a reparse point
};
bool list_for_walk(const std::wstring& folder, std::vector<WalkEntry>& entries);

}  // namespace music
