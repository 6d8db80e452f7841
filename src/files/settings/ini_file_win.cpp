// The ini files read through the system's profile functions, and the Windows step of a write.
#include <windows.h>

#include <vector>

#include "files/settings/ini_file.h"
#include "files/settings/ini_file_rules.h"

std::string ini_read_string(const char* path, const char* section, const char* key, const char* fallback, int size) {
    if (size <= 0) return {};
    std::vector<char> buffer(size_t(size), 0);
    DWORD n = GetPrivateProfileStringA(section, key, fallback ? fallback : "", buffer.data(), DWORD(size), path);
    return std::string(buffer.data(), n < DWORD(size) ? n : DWORD(size - 1));
}

std::vector<std::string> ini_read_section(const char* path, const char* section, int size) {
    std::vector<std::string> lines;
    if (size <= 2) return lines;
    std::vector<char> buffer(size_t(size), 0);
    DWORD n = GetPrivateProfileSectionA(section, buffer.data(), DWORD(size), path);
    if (n > DWORD(size - 2)) n = DWORD(size - 2);
    for (DWORD i = 0; i < n;) {
        std::string line(buffer.data() + i);
        i += DWORD(line.size()) + 1;
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

bool ini_rules::replace_file(const char* path, const std::string& text) {
    const std::string temp = std::string(path) + ".kz8pc-new";
    HANDLE file = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = text.size() <= MAXDWORD &&
              (text.empty() || WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr)) && written == text.size();
    ok = ok && FlushFileBuffers(file);
    ok = CloseHandle(file) && ok;
    ok = ok && MoveFileExA(temp.c_str(), path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok) {
        DeleteFileA(temp.c_str());
        return false;
    }
    // The profile functions may keep a copy of the file they read last and know it by its time,
    // which a second write within the same clock tick leaves as it was: all three names null
    // drops that copy (and reports false).
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, path);
    return true;
}
