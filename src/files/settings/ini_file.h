// Reading and writing one key of an ini file with the rules of the system's profile functions:
// section and key names match without letter case, blanks around a value are removed, a
// missing file reads as every key absent, and a write creates the file and section as needed.
#pragma once

#include <string>
#include <vector>

// The value of the key, or the default when the key is absent; cut to size - 1 characters as
// the system cuts a value read into a buffer of that size.
std::string ini_read_string(const char* path, const char* section, const char* key, const char* fallback, int size);

// The system's integer reading of the key: the default when the key is absent or empty, else
// the leading decimal integer of its value (0 when there is none). A number beyond the 32-bit
// range also gives the default, where the system's own reading would wrap it.

// Writes the key, or deletes it when the value is null: the whole file is written anew beside the
// old one, flushed to the disk and put in its place. False, and the old file as it was, when any
// step fails (a full disk, a read-only file, a file of 16-bit text).
bool ini_write_string(const char* path, const char* section, const char* key, const char* value);

// The lines of a whole section as the system hands them over, read into a buffer of the size
// given (a longer section is cut there); an absent section or file gives none.
std::vector<std::string> ini_read_section(const char* path, const char* section, int size);
