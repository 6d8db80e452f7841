// The GAME group's LANGUAGE row over a data folder that offers the menus of three languages: the
// choices it steps through, what it shows and what lands in kz8pc.ini. A program of its own:
// the installed languages are found once a run, so the data folder is in place before that.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/ui_text/ui_text.h"
#include "files/settings/paths.h"
#include "files/settings/settings.h"
#include "game/database/data_set.h"
#include "game/database/database_services.h"
#include "pc/menus/settings_menu.h"
#include "settings_fixture.h"
#include "support/log_capture.h"

// The game window and the graphics device, which other rows ask for.
int window_mode() { return 0; }
double gpu_refresh_rate() { return 60.0; }
void gpu_back_buffer_size(int* width, int* height) { *width = *height = 0; }

namespace {

namespace fs = std::filesystem;

int language_row() {
    for (int r = 0; r < settings_menu_row_count(); ++r)
        if (std::strcmp(settings_menu_row(r).label, "LANGUAGE") == 0) return r;
    ADD_FAILURE() << "no LANGUAGE row";
    return 0;
}

std::string shown(int* bounds) {
    char text[160];
    *bounds = settings_menu_value_text(language_row(), text, sizeof text);
    return text;
}

class SettingsMenuLanguage : public ::testing::Test {
protected:
    static std::string data;
    settings_fixture files{"settings_menu_language"};

    // The menus of ENGLISH (US), FRENCH and GERMAN; no install marker, so the installed disc's
    // language is ENGLISH (US), which the run plays in.
    static void SetUpTestSuite() {
        data = make_temp_folder("settings_menu_language_data");
        for (const char* code : {"US", "FR", "GR"}) {
            fs::create_directories(data + "menu/" + code);
            std::ofstream(data + "menu/" + code + "/kz_mode301.pmb", std::ios::binary) << "page";
        }
        database_set_data_folder(data);
    }
    static void TearDownTestSuite() {
        database_set_data_folder("");
        data_set_choice_for_test(nullptr);
        std::error_code ignored;
        fs::remove_all(data, ignored);
    }
    void SetUp() override {
        ui_text_set_language(0);
        files.read_settings("");
        settings_menu_close();
        data_set_choice_for_test(nullptr);
        ASSERT_EQ(data_set_language(), 1) << "the run's language";
    }
    // Settings read again from the file the menu wrote, as at the next start.
    void restart() const {
        std::string text;
        {
            std::ifstream in(paths_shared_ini(), std::ios::binary);
            text.assign(std::istreambuf_iterator<char>(in), {});
        }
        files.read_settings(text.c_str());
    }
};
std::string SettingsMenuLanguage::data;

TEST_F(SettingsMenuLanguage, StepsThroughAutoAndTheInstalledLanguagesAndWritesTheChoice) {
    const struct {
        const char* ini;
        int direction;
        uint32_t held;
        const char* shown;
        const char* stored;
    } cases[] = {
        {"", +1, 0, "ENGLISH (US)", "english_us"},
        {"", 0, 0, "ENGLISH (US)", "english_us"},
        {"", -1, 0, "GERMAN - NEXT START", "german"},
        {"[Game]\nLanguage=english_us\n", +1, 0, "FRENCH - NEXT START", "french"},
        {"[Game]\nLanguage=german\n", +1, 0, "AUTO (ENGLISH (US))", "auto"},
        {"[Game]\nLanguage=german\n", 0, 0, "AUTO (ENGLISH (US))", "auto"},
        {"[Game]\nLanguage=german\n", -1, 0, "FRENCH - NEXT START", "french"},
        // A language whose menus are not installed counts as AUTO.
        {"[Game]\nLanguage=japanese\n", +1, 0, "ENGLISH (US)", "english_us"},
        {"[Game]\nLanguage=japanese\n", -1, 0, "GERMAN - NEXT START", "german"},
        {"[Game]\nLanguage=french\n", +1, 300, "FRENCH - NEXT START", "french"},
    };
    const int row = language_row();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.ini) + " " + std::to_string(c.direction) + " " + std::to_string(c.held));
        files.read_settings(c.ini);
        settings_menu_select(row);
        settings_menu_step(c.direction, c.held);
        int bounds = -1;
        EXPECT_EQ(shown(&bounds), c.shown);
        EXPECT_EQ(bounds, 3);
        EXPECT_EQ(files.ini_value("Game", "Language"), c.stored);
        restart();
        EXPECT_EQ(shown(&bounds), c.shown) << "after a restart";
        EXPECT_EQ(data_set_language(), 1) << "the running game keeps its language";
    }
}

TEST_F(SettingsMenuLanguage, ShowsWhenTheNextStartChangesTheLanguage) {
    const struct {
        const char* ini;
        const char* shown;
    } cases[] = {
        {"", "AUTO (ENGLISH (US))"},
        {"[Game]\nLanguage=english_us\n", "ENGLISH (US)"},
        {"[Game]\nLanguage=french\n", "FRENCH - NEXT START"},
        // Not installed: the next start plays the installed disc's language, as this run does.
        {"[Game]\nLanguage=japanese\n", "JAPANESE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini);
        files.read_settings(c.ini);
        int bounds = -1;
        EXPECT_EQ(shown(&bounds), c.shown);
    }
    // A run that plays in French: AUTO then changes the language at the next start.
    files.read_settings("[Game]\nLanguage=french\n");
    data_set_choice_for_test(nullptr);
    ASSERT_EQ(data_set_language(), 3);
    files.read_settings("");
    int bounds = -1;
    EXPECT_EQ(shown(&bounds), "AUTO (ENGLISH (US)) - NEXT START");
}

}  // namespace
