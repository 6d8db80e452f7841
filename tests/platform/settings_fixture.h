// A temporary program folder for the locations and the settings store: files are written by
// the same path texts the code builds, so the tests hold in both builds.
#pragma once

#include <string>

#include "files/settings/paths.h"

struct settings_fixture {
    std::string root;     // the temporary folder, removed at the end
    std::string program;  // ends in the separator the code appends to

    explicit settings_fixture(const char* tag);
    ~settings_fixture();
    settings_fixture(const settings_fixture&) = delete;
    settings_fixture& operator=(const settings_fixture&) = delete;
    // Writes a file (creating its folder in the Windows build).
    void put(const std::string& relative, const std::string& text) const;
    // Makes a folder where a file might be looked for.
    void put_folder(const std::string& relative) const;
    // Locations settled on this folder as the program folder.
    bool init(std::initializer_list<const char*> arguments = {}) const;
    // kz8pc.ini holds the text, and every setting is read from it.
    void read_settings(const char* ini_text) const;  // null: no file at all
    std::string ini_value(const char* section, const char* key) const;
};

// The disc image the test system opens: whether it opens, and what it was given.
extern bool g_test_disc_opens;
extern std::string g_test_disc_call;
