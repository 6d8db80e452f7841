/*
 * Builds a temporary program folder and points the path code at it, so settings are read from
 * files the test writes. The constructor makes the folder, init stores it in a file-level variable
 * and passes a substitute set of system calls to paths_init_with, and read_settings lays down the
 * ini before calling init and the settings reader. The program folder and the disc variables are
 * shared by all fixtures of the process, so the last init decides which folder is in use.
 */
#include "settings_fixture.h"

#include <filesystem>
#include <fstream>
#include <vector>

#include "files/settings/ini_file.h"
#include "files/settings/settings.h"
#include "support/log_capture.h"

// The fixture never resets this, so a value set by one test lasts until another changes it.
bool g_test_disc_opens = false;
std::string g_test_disc_call;

namespace {

// The functions below capture nothing, so the folder reaches them through this variable.
std::string g_program;

paths_system test_system() {
    paths_system s{};
    s.program_file = [] { return g_program + "kz8pc.exe"; };
#ifdef _WIN32
    s.full_path = paths_system_native().full_path;
    s.is_file = paths_system_native().is_file;
    s.is_folder = paths_system_native().is_folder;
#else
    // Paths here are texts with backslashes in file names; the test writes them the same way.
    s.full_path = [](const std::string& path) { return path; };
    s.is_file = [](const std::string& path) { return std::filesystem::is_regular_file(path); };
    s.is_folder = [](const std::string& path) { return std::filesystem::is_directory(path); };
#endif
    s.engine_value = [](const std::string& ini, const char* section, const char* key, int size) {
        return ini_read_string(ini.c_str(), section, key, "", size);
    };
    s.saves_root = [](const std::string& shared, const std::string&) { return shared + "saves\\"; };
    s.disc_image_open = [](const char* image, const char* volume, const char* language, std::string* error) {
        // Recorded as image|volume|language, also when the open is then refused.
        g_test_disc_call = std::string(image) + "|" + volume + "|" + language;
        if (!g_test_disc_opens) *error = "no volume KZ8.VOL in it";
        return g_test_disc_opens;
    };
    return s;
}

}  // namespace

// root is declared before program in the struct, so it is ready when program copies it.
settings_fixture::settings_fixture(const char* tag) : root(make_temp_folder(tag)), program(root) {
#ifndef _WIN32
    // The code joins folders with backslashes; here they stay part of plain file names inside
    // the temporary folder.
    program += "p\\";
#endif
}

settings_fixture::~settings_fixture() {
    // With an error code a failed removal does not throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

void settings_fixture::put(const std::string& relative, const std::string& text) const {
    std::string path = program + relative;
#ifdef _WIN32
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
#endif
    std::ofstream(path, std::ios::binary) << text;
}

void settings_fixture::put_folder(const std::string& relative) const {
    std::filesystem::create_directories(program + relative);
}

bool settings_fixture::init(std::initializer_list<const char*> arguments) const {
    g_program = program;
    std::vector<char*> argv = {const_cast<char*>("kz8pc.exe")};
    for (const char* a : arguments) argv.push_back(const_cast<char*>(a));
    // The closing null is not counted: without arguments the vector holds two entries and argc is
    // 1.
    argv.push_back(nullptr);
    return paths_init_with(int(argv.size() - 1), argv.data(), test_system());
}

void settings_fixture::read_settings(const char* ini_text) const {
    // The old file goes first, so a null text leaves none, while an empty text leaves an empty
    // file.
    std::filesystem::remove(program + "kz8pc.ini");
    if (ini_text) put("kz8pc.ini", ini_text);
    init();
    settings_read_all();
}

std::string settings_fixture::ini_value(const char* section, const char* key) const {
    return ini_read_string(paths_shared_ini(), section, key, "(absent)", 256);
}
