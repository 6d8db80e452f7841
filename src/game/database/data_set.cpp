/*
 * Decides which language's data files the game opens. The inputs are the player's setting, the
 * install values and a file test; dataSetsDetect finds the languages present and dataSetChoose
 * derives the paths from them. Presence and choice are each worked out on first use and then kept,
 * and the path getters read the kept choice. The two decision functions touch no globals, so they
 * can run on made-up inputs.
 */
#include "game/database/data_set.h"

#include <mutex>

#include "base/log/log.h"
#include "files/settings/paths.h"
#include "files/settings/settings.h"
#include "files/settings/settings_value.h"
#include "game/database/database_services.h"
#include "game/database/region_units.h"

namespace {

// The language number indexes this table, the names, the suffixes and the presence flags alike, so
// their order must stay the same.
const char* const k_codes[7] = {"JP", "US", "BR", "FR", "GR", "IT", "SP"};
const char* const k_names[7] = {"JAPANESE", "ENGLISH (US)", "ENGLISH (UK)", "FRENCH", "GERMAN", "ITALIAN", "SPANISH"};
const char* const k_suffixes[7] = {"", "_us", "_eu", "_eu", "_eu", "_eu", "_eu"};
const char* const k_stems[3] = {"database/paramdb", "database/paramstr", "database/paramunistr"};

// Without a test function, no file counts as present.
bool exists(const DataSetInputs& inputs, const std::string& path) { return inputs.exists && inputs.exists(path, inputs.context); }

bool ends_nocase(const std::string& text, const char* ending) {
    size_t n = std::string(ending).size();
    return text.size() >= n && text_equal_nocase(text.c_str() + text.size() - n, ending);
}

bool game_file_exists(const std::string& path, void*) { return database_file_exists(path.c_str()); }

DataSetInputs game_inputs() {
    DataSetInputs inputs;
    inputs.settingLanguage = settings_game_language();
    inputs.installLanguage = install_value("language");
    inputs.installDatabase = install_value("database");
    inputs.installStrings = install_value("strings");
    inputs.installUnistrings = install_value("unistrings");
    inputs.exists = game_file_exists;
    return inputs;
}

// call_once guards g_present, while g_choose_lock guards g_chosen and g_choice. The flags have
// their own guard because game_language and data_set_present read them without making a choice.
std::once_flag g_detect_once;
std::mutex g_choose_lock;
bool g_chosen = false;
bool g_present[7];
DataSetChoice g_choice;

const bool* present_sets() {
    std::call_once(g_detect_once, [] { dataSetsDetect(game_inputs(), g_present); });
    return g_present;
}

}  // namespace

// The reference outlives the lock. It stays good because g_choice is not written again after the
// first call, except by data_set_choice_for_test.
const DataSetChoice& data_set_choice() {
    // Concurrent first callers wait here until the choice is complete; it runs once.
    std::lock_guard lock(g_choose_lock);
    if (g_chosen) return g_choice;
    g_chosen = true;
    const bool* present = present_sets();
    g_choice = dataSetChoose(game_inputs(), present);
    const DataSetChoice& c = g_choice;
    if (!c.sqlitePath.empty()) {
        log_printf("language: %s (%s), %s, %s", k_names[c.language], k_codes[c.language], c.sqlitePath.c_str(),
                   c.productConfigPath.c_str());
    } else {
        log_printf("language: %s (%s), %s, %s, %s, %s", k_names[c.language], k_codes[c.language], c.databasePaths[0].c_str(),
                   c.databasePaths[1].c_str(), c.databasePaths[2].c_str(), c.productConfigPath.c_str());
    }
    return g_choice;
}

// Null drops the kept choice, so the next call to data_set_choice works it out again. The detected
// languages are not reset.
void data_set_choice_for_test(const DataSetChoice* choice) {
    std::lock_guard lock(g_choose_lock);
    g_chosen = choice != nullptr;
    g_choice = choice ? *choice : DataSetChoice{};
}

// Language 3 with "database/paramdb" and ".db" gives "database/paramdb_eu.db". A number out of
// range uses the US suffix.
std::string data_set_file_name(int language, const char* stem, const char* ending) {
    return std::string(stem) + k_suffixes[language >= 0 && language < 7 ? language : 1] + ending;
}

// A language counts as present when its own menu file exists; its databases are not looked at.
void dataSetsDetect(const DataSetInputs& inputs, bool present[7]) {
    for (int i = 0; i < 7; ++i) present[i] = exists(inputs, std::string("menu/") + k_codes[i] + "/kz_mode301.pmb");
}

// Case is ignored, so "fr" gives 3. An empty or unknown code gives 1, US English.
int languageFromInstall(const std::string& code) {
    for (int i = 0; i < 7; ++i) {
        if (text_equal_nocase(code.c_str(), k_codes[i])) return i;
    }
    return 1;
}

DataSetChoice dataSetChoose(const DataSetInputs& inputs, const bool present[7]) {
    DataSetChoice c;
    int setting = inputs.settingLanguage;
    // The setting counts only if that language is present. The install language is taken without
    // that test.
    c.language = setting >= 0 && setting < 7 && present[setting] ? setting : languageFromInstall(inputs.installLanguage);

    std::string installStem;
    // The length test ensures that something is left before ".db", so installStem is either empty
    // or a usable stem.
    if (inputs.installDatabase.size() >= 4 && ends_nocase(inputs.installDatabase, ".db")) {
        installStem = inputs.installDatabase.substr(0, inputs.installDatabase.size() - 3);
    }
    // Candidates run from the language's own set to the installed one to the US one, and the first
    // with an SQLite file wins.
    for (const std::string& candidate : {data_set_file_name(c.language, "database/paramdb", ""), installStem,
                                         std::string("database/paramdb_us")}) {
        if (candidate.empty()) continue;
        if (exists(inputs, candidate + ".sqlite3")) {
            c.sqlitePath = candidate + ".sqlite3";
            break;
        }
        // A candidate with only a .db file ends the search with sqlitePath empty. Going on would
        // let another set's SQLite file replace this language's own database.
        if (exists(inputs, candidate + ".db")) break;
    }

    const std::string* installed[3] = {&inputs.installDatabase, &inputs.installStrings, &inputs.installUnistrings};
    for (int i = 0; i < 3; ++i) {
        std::string own = data_set_file_name(c.language, k_stems[i], ".db");
        // Each of the three files is settled separately, so they may come from different sets. The
        // US name is the last resort and is used without testing that it exists.
        if (exists(inputs, own)) c.databasePaths[i] = own;
        else if (!installed[i]->empty() && exists(inputs, *installed[i])) c.databasePaths[i] = *installed[i];
        else c.databasePaths[i] = std::string(k_stems[i]) + "_us.db";
    }

    c.productConfigPath = "gameconf/product.gcf";
    // Language 0 has an empty suffix, so its candidate would be the default path again.
    if (c.language != 0) {
        std::string candidate = data_set_file_name(c.language, "gameconf/product", ".gcf");
        std::string sqlite = candidate.substr(0, candidate.size() - 4) + ".sqlite3";
        // An SQLite file alone is enough to select the candidate, but the path kept still ends in
        // .gcf.
        if (exists(inputs, candidate) || exists(inputs, sqlite)) c.productConfigPath = candidate;
    }
    return c;
}

// The pointer belongs to the kept choice, so it must not be held across data_set_choice_for_test.
// A number out of range gives the first path.
const char* data_set_database_path(int which) { return data_set_choice().databasePaths[which >= 0 && which <= 2 ? which : 0].c_str(); }
const char* data_set_sqlite_path() { return data_set_choice().sqlitePath.c_str(); }
const char* data_set_product_config_path() { return data_set_choice().productConfigPath.c_str(); }

// Applies the same rule as dataSetChoose but reads the setting on each call, so it can differ from
// the kept choice if the setting changes later.
int game_language() {
    int setting = settings_game_language();
    return setting >= 0 && setting < 7 && present_sets()[setting] ? setting : language_setting();
}

int language_setting() { return languageFromInstall(install_value("language")); }
bool data_set_present(int index) { return index >= 0 && index < 7 && present_sets()[index]; }
const char* data_set_language_name(int index) { return index >= 0 && index < 7 ? k_names[index] : "?"; }
