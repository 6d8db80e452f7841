// The texture menu with a replacement engine: what its status shows, which operation each key
// and row reaches, the refresh answers, and the notice of an adopted refresh.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/ui_text/ui_text.h"
#include "devices/osd/osd_notice.h"
#include "devices/osd/texture_menu.h"
#include "files/settings/settings.h"

namespace texture_menu_engine_cases {

// Drives the texture menu against a scripted engine: the menu calls the functions in k_engine,
// which record each request in g_fake or answer from it. A test sets g_fake, acts through rows or
// keys, then looks at the recorded calls or searches the drawn panel for a text. SetUp puts the
// settings, the menu and g_fake back to a known state before it connects the engine, and TearDown
// closes the menu before disconnecting it.
int plain_cells(const char* text) { return int(std::strlen(text)); }
enum { k_enter = 13, k_page_up = 33, k_page_down = 34, k_left = 37, k_right = 39 };

// A scripted engine that records what the menu asks of it.
struct Fake {
    TextureMenuStatus status{};
    std::vector<bool> select_modes;
    int settings_changed = 0, dumps = 0, refresh_requests = 0;
    std::vector<int32_t> steps;
    bool dump_answer = false, refresh_answer = true;
    // The count that texture_menu_poll_refresh compares; it is separate from the refreshes field
    // inside status.
    uint32_t refreshes = 0;
};
// Global because the engine's lambdas capture nothing and have no other way to reach the test's
// state.
Fake g_fake;

// Filled by position, so the order of the lambdas must follow the fields of TextureMenuEngine. The
// menu is handed this table's address, so it has to outlive every test.
const TextureMenuEngine k_engine = {
    [](TextureMenuStatus* out) { *out = g_fake.status; },
    [](bool on) { g_fake.select_modes.push_back(on); },
    [] { ++g_fake.settings_changed; },
    [](int32_t d) { g_fake.steps.push_back(d); },
    [] {
        ++g_fake.dumps;
        return g_fake.dump_answer;
    },
    [] {
        ++g_fake.refresh_requests;
        return g_fake.refresh_answer;
    },
    [] { return g_fake.refreshes; },
};

class TextureMenuEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui_text_set_language(0);
        texture_menu_close();
        g_fake = Fake{};
        g_fake.status.selected_index = -1;
        settings_set_textures_replace(true);
        // 1 is select mode, which the TEXTURE row (row 5) and the page keys need.
        settings_set_textures_dump(1);
        settings_set_textures_pre_cache(false);
        texture_menu_message_at("", 0);
        texture_menu_set_engine(&k_engine);
        texture_menu_poll_refresh();  // takes the count as seen
    }
    void TearDown() override {
        texture_menu_close();
        // The menu's state is shared by the whole program, so an engine left in place would reach
        // tests that expect none.
        texture_menu_set_engine(nullptr);
        settings_set_textures_dump(0);
    }
    static bool shows(const std::string& text) {
        // Drawn for time 0, so a message posted by an action can't run out however slowly the test
        // runs.
        for (const OsdPiece& p : texture_menu_panel(0, 1920, 1080, "F10", plain_cells))
            if (p.is_text && p.text == text) return true;
        return false;
    }
};

TEST_F(TextureMenuEngineTest, OpeningAndClosingSwitchSelectMode) {
    texture_menu_toggle();
    texture_menu_toggle();
    EXPECT_EQ(g_fake.select_modes, (std::vector<bool>{true, false}));
}

TEST_F(TextureMenuEngineTest, StatusLines) {
    texture_menu_toggle();
    // A reference, as the engine copies the status afresh when asked: each change below shows in
    // the next panel drawn.
    TextureMenuStatus& st = g_fake.status;
    st.listed = true;
    st.folders = 2;
    st.files = 40;
    st.loaded = 3;
    st.loads_waiting = 1;
    st.failed = 4;
    st.dumps_written = 5;
    st.recent_count = 7;
    // Counted from 0 but shown from 1, so 2 of 7 reads "3 / 7".
    st.selected_index = 2;
    st.selected_high = 0x01234567;
    st.selected_low = 0x89ABCDEF;
    st.width = 64;
    st.height = 32;
    st.replaced = true;
    st.dumped = true;
    st.refreshes = 1;
    st.last_changed = 1;
    st.last_new = 2;
    st.last_gone = 3;
    EXPECT_TRUE(shows("2 FOLDERS, 40 FILES: 3 LOADED, 1 WAITING, 4 REFUSED"));
    EXPECT_TRUE(shows("DUMPS: 5 WRITTEN"));
    EXPECT_TRUE(shows("0123456789ABCDEF  64x32  REPLACED  DUMPED"));
    EXPECT_TRUE(shows("3 / 7"));
    EXPECT_TRUE(shows("LAST REFRESH: 1 CHANGED, 2 NEW, 3 GONE"));
    // The high and low words still name a texture, so it counts as chosen but not drawn. Once both
    // are 0 as well, nothing is chosen and a dash is shown.
    st.selected_index = -1;
    EXPECT_TRUE(shows("(NOT DRAWN NOW) / 7"));
    st.selected_high = st.selected_low = 0;
    EXPECT_TRUE(shows("- / 7"));
    EXPECT_TRUE(shows("LEFT / RIGHT ON TEXTURE: CHOOSE ONE (DRAWN GREEN)"));
}

TEST_F(TextureMenuEngineTest, RowsAndKeysReachTheOperations) {
    texture_menu_toggle();
    // Settings rows tell the engine after the change.
    texture_menu_action(0, 0);
    texture_menu_action(2, 0);
    texture_menu_action(3, 0);
    EXPECT_EQ(g_fake.settings_changed, 3);
    // The TEXTURE row: left and right step, Enter dumps.
    texture_menu_action(5, 1);
    texture_menu_action(5, -1);
    EXPECT_EQ(g_fake.steps, (std::vector<int32_t>{1, -1}));
    texture_menu_action(5, 0);
    EXPECT_EQ(g_fake.dumps, 1);
    EXPECT_TRUE(shows("NO TEXTURE CHOSEN, OR NOT DRAWN YET"));
    g_fake.dump_answer = true;
    texture_menu_action(5, 0);
    EXPECT_TRUE(shows("WRITTEN TO TEX_REPLACEMENTS/DUMPS_SELECTED"));
    // Page keys step ten at a time in select mode, not at all outside it.
    g_fake.steps.clear();
    EXPECT_TRUE(texture_menu_key(k_page_down, false));
    EXPECT_TRUE(texture_menu_key(k_page_up, false));
    // An ASSERT, because the two counts below step 10 entries into the list.
    ASSERT_EQ(g_fake.steps.size(), 20u);
    EXPECT_EQ(std::count(g_fake.steps.begin(), g_fake.steps.begin() + 10, 1), 10);
    EXPECT_EQ(std::count(g_fake.steps.begin() + 10, g_fake.steps.end(), -1), 10);
    settings_set_textures_dump(0);
    g_fake.steps.clear();
    // The key is still taken, though no step reaches the engine.
    EXPECT_TRUE(texture_menu_key(k_page_down, false));
    EXPECT_TRUE(g_fake.steps.empty());
}

TEST_F(TextureMenuEngineTest, RefreshAnswersAndNotices) {
    EXPECT_EQ(texture_menu_refresh_text(), "TEXTURES: LOOKING FOR CHANGED FILES");
    g_fake.refresh_answer = false;
    EXPECT_EQ(texture_menu_refresh_text(), "TEXTURE REFRESH: TURN THE PRE-CACHE OFF FIRST");
    // The refused request counts too, so the engine was asked both times.
    EXPECT_EQ(g_fake.refresh_requests, 2);

    struct Case {
        uint32_t changed, added, gone;
        const char* notice;
    } cases[] = {{0, 0, 0, "TEXTURES: NO FILE CHANGED"}, {1, 2, 3, "TEXTURES: 1 CHANGED, 2 NEW, 3 GONE"}};
    for (const Case& c : cases) {
        g_fake.status.last_changed = c.changed;
        g_fake.status.last_new = c.added;
        g_fake.status.last_gone = c.gone;
        // An empty notice replaces the one from the case before, which could otherwise still be
        // showing and pass for a new one.
        osd_notice_post("");
        texture_menu_poll_refresh();  // no new refresh: no notice
        std::string notice;
        EXPECT_FALSE(osd_notice_shown(osd_now_ns(), &notice) && !notice.empty()) << c.notice;
        // Only a changed count makes the poll post a notice; the new figures in status alone did
        // not.
        ++g_fake.refreshes;
        texture_menu_poll_refresh();
        ASSERT_TRUE(osd_notice_shown(osd_now_ns(), &notice)) << c.notice;
        EXPECT_EQ(notice, c.notice);
    }
}

}  // namespace texture_menu_engine_cases
