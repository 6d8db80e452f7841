// The data set the run uses: which region's menus, databases and product configuration, chosen
// once from the settings, the install marker and the files present in the data folder.
#pragma once

#include <string>

// What the choice looks at; the game's come from the settings, the install marker and the
// file layer, tests give their own.
struct DataSetInputs {
    int settingLanguage = -1;  // [Game] Language, -1 when unset
    std::string installLanguage, installDatabase, installStrings, installUnistrings;
    bool (*exists)(const std::string& path, void* context) = nullptr;  // a game file under "data/"
    void* context = nullptr;
};

struct DataSetChoice {
    int language = 1;
    std::string sqlitePath;       // empty: the databases are read in the console form
    std::string databasePaths[3];  // parameter database, single-byte strings, text strings
    std::string productConfigPath;
};

// Which regions' menus are installed.
void dataSetsDetect(const DataSetInputs& inputs, bool present[7]);
// The install marker's language as an index; 1 (US) when absent or unknown.
int languageFromInstall(const std::string& code);
DataSetChoice dataSetChoose(const DataSetInputs& inputs, const bool present[7]);
std::string data_set_file_name(int language, const char* stem, const char* ending);

// The run's choice, worked out once by the first caller (concurrent first callers wait for it).
const DataSetChoice& data_set_choice();
// Tests: the choice given instead of the one worked out (null: worked out again when next asked).
void data_set_choice_for_test(const DataSetChoice* choice);
// In a unit of its own, so that a test program of the game's flow may give its own region.
int data_set_language();
const char* data_set_database_path(int which);
const char* data_set_sqlite_path();
const char* data_set_product_config_path();
int game_language();
int language_setting();
bool data_set_present(int index);
const char* data_set_language_name(int index);
