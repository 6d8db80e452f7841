// The system's side of the locations: the module name, full paths, file tests and the engine
// file through the profile functions.
#include <windows.h>

#include "base/ui_text/ui_text.h"
#include "files/disc/disc_image.h"
#include "files/settings/ini_file.h"
#include "files/settings/paths.h"
#include "files/settings/save_names.h"

namespace {

std::string program_file() {
    char path[520];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    // A name that does not fit fills the buffer and returns its size, so n equal to 520 means a
    // cut path and gives empty text, like a failure.
    return n == 0 || n >= sizeof path ? std::string() : std::string(path, n);
}

std::string full_path(const std::string& path) {
    char full[520];
    DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    // When the buffer is too small, n is the size needed, not the length written; using it as a
    // length would read past full.
    return n == 0 || n >= sizeof full ? std::string() : std::string(full, n);
}

bool is_file(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool is_folder(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would
    // pass as a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string engine_value(const std::string& ini, const char* section, const char* key, int size) {
    return ini_read_string(ini.c_str(), section, key, "", size);
}

std::wstring ansi_to_wide(const std::string& text) {
    if (text.empty()) return {};
    // The first call only measures. With an explicit length no terminator is counted, so out holds
    // exactly the text.
    int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), int(text.size()), nullptr, 0);
    std::wstring out(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, text.c_str(), int(text.size()), out.data(), n);
    return out;
}

std::string wide_to_ansi(const std::wstring& text) {
    if (text.empty()) return {};
    int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_ACP, 0, text.c_str(), int(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::string saves_root_ansi(const std::string& shared, const std::string& program) {
    // saves_root has already put "_" for characters of the save name outside the ANSI code page,
    // so converting back to narrow text does not alter that name.
    return wide_to_ansi(saves_root(ansi_to_wide(shared), ansi_to_wide(program)));
}

bool open_disc_image(const char* image, const char* volume, const char* language, std::string* error) {
    return disc_image_open(image, volume ? volume : "", language ? language : "", error);
}

}  // namespace

const paths_system& paths_system_native() {
    // Filled by position, so the order must match the fields of paths_system. is_file and
    // is_folder have the same type; swapping them would still compile.
    static const paths_system system = {program_file, full_path, is_file, is_folder, engine_value, saves_root_ansi, open_disc_image};
    return system;
}

bool paths_init(int argc, char** argv) { return paths_init_with(argc, argv, paths_system_native()); }
