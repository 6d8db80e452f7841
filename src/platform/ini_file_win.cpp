// The ini files through the system's profile functions.
#include <windows.h>

#include <vector>

#include "platform/ini_file.h"

std::string ini_read_string(const char* path, const char* section, const char* key, const char* fallback, int size) {
    if (size <= 0) return {};
    std::vector<char> buffer(size_t(size), 0);
    DWORD n = GetPrivateProfileStringA(section, key, fallback ? fallback : "", buffer.data(), DWORD(size), path);
    return std::string(buffer.data(), n < DWORD(size) ? n : DWORD(size - 1));
}

int ini_read_int(const char* path, const char* section, const char* key, int fallback) {
    return int(GetPrivateProfileIntA(section, key, fallback, path));
}

bool ini_write_string(const char* path, const char* section, const char* key, const char* value) {
    return WritePrivateProfileStringA(section, key, value, path) != 0;
}
