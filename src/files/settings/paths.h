// Where everything lives: the program folder, the shared settings folder with kz8pc.ini, the
// engine file, the save-folders root, the screenshots folder and the installed game data.
// Settled once by paths_init on the main thread at start; read-only afterwards. Every folder
// is a narrow text in the ANSI code page ending in a backslash.
#pragma once

#include <string>
#include <vector>

bool paths_init(int argc, char** argv);

const char* paths_exe_folder();
const char* paths_shared_ini();
const char* paths_engine_ini();
const char* paths_save_folders();
const char* paths_screenshots();
const char* paths_data_folder();
const char* paths_data_parent();
const char* paths_start_error();  // UTF-8; empty unless a disc image or a --data folder could not be used

// The text of the start-up message box after paths_init failed (UTF-8).
std::string paths_start_message();

// The install marker's values: the first pair with the key (letter case counts), else empty.
const char* install_value(const char* key);
// Appends the pairs of a marker file (paths_init calls it once).
void install_read(const char* path);

// What paths_init asks of the system; the Windows build supplies the real one, tests their own.
struct paths_system {
    std::string (*program_file)();                      // the running program's module file name
    std::string (*full_path)(const std::string& path);  // empty when the system makes none
    bool (*is_file)(const std::string& path);           // an existing file, not a folder
    bool (*is_folder)(const std::string& path);         // an existing folder; null: not asked
    std::string (*engine_value)(const std::string& ini, const char* section, const char* key, int size);
    std::string (*saves_root)(const std::string& shared, const std::string& program);
    bool (*disc_image_open)(const char* image, const char* volume, const char* language, std::string* error);
};
bool paths_init_with(int argc, char** argv, const paths_system& system);
const paths_system& paths_system_native();  // Windows build only

// A value from the engine file that names one folder: not empty, no separator, no drive and
// no "..".
bool paths_folder_name_usable(const std::string& value);

// The data folders to try, in order, for the given "--data" arguments, engine-file values and
// program folder (already made full paths where the system does that).
std::vector<std::string> paths_data_candidates(int argc, char** argv, const std::string& program,
                                               const std::string& disc, const std::string& version,
                                               std::string (*full_path)(const std::string&));

// The folder's parent: up to and including its last backslash before the final one.
std::string paths_parent_of(const std::string& folder);
