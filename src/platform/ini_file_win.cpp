// The ini files through the system's profile functions.
#include <windows.h>

#include <vector>

#include "platform/ini_file.h"

std::string ini_read_string(const char* path, const char* section, const char* key, const char* fallback, int size) {
    if (size <= 0) return {};
    std::vector<char> buffer(size_t(size), 0);
    DWORD n = GetPrivateProfileStringA(section, key, fallback ? fallback : "", buffer.data(), DWORD(size), path);
    // The count leaves out the terminator; the other branch keeps the length inside the buffer.
    return std::string(buffer.data(), n < DWORD(size) ? n : DWORD(size - 1));
}

int ini_read_int(const char* path, const char* section, const char* key, int fallback) {
    return int(GetPrivateProfileIntA(section, key, fallback, path));
}

// A null value makes the system call remove the key, which save_slot_write relies on to clear a
// slot.
bool ini_write_string(const char* path, const char* section, const char* key, const char* value) {
    return WritePrivateProfileStringA(section, key, value, path) != 0;
}

std::vector<std::string> ini_read_section(const char* path, const char* section, int size) {
    std::vector<std::string> lines;
    // Two bytes go to the terminators that end the list, so a smaller buffer could hold no text.
    if (size <= 2) return lines;
    std::vector<char> buffer(size_t(size), 0);
    DWORD n = GetPrivateProfileSectionA(section, buffer.data(), DWORD(size), path);
    if (n > DWORD(size - 2)) n = DWORD(size - 2);
    // Entries are null-terminated one after another: for "a=1" and "b=2" n is 8 and i goes 0, 4,
    // 8. The clamp above keeps each start before the final terminators.
    for (DWORD i = 0; i < n;) {
        std::string line(buffer.data() + i);
        i += DWORD(line.size()) + 1;
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}
