// The option screen over the demo disc's pages, played with player 1's digital pad: every item
// of the screen's tables is on the pages, the keys move the focus and step the options, the
// values' texts and pictures follow, and what the screen wrote reaches the game status, survives
// a save and a load (a restart), and is what the game reads.
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "demo_option.h"
#include "game/menu/arcade/arcade_widgets.h"
#include "game/menu/framework/compound_button.h"
#include "game/menu/framework/widgets.h"
#include "game/menu/screens/menu_sound_game.h"
#include "game/menu/screens/option_screen.h"
#include "game/menu/screens/option_tables.h"
#include "game/menu/screens/raw_items.h"
#include "game/race/setup/race_services.h"
#include "game/save/game_status.h"
#include "game/save/music_play_list.h"
#include "option_page_fixture.h"
#include "page_builder/page_script.h"
#include "game_memory_pages.h"
#include "save_fixture.h"
#include "support/log_capture.h"

namespace kzqx_menu {
namespace option_demo {

constexpr uint32_t kUp = 1, kDown = 2, kLeft = 4, kRight = 8, kDecide = kOptionDecideBit, kCancel = kOptionCancelBit;

// The items under a node whose record has that class (or name).
void collect(Object* node, const char* name, bool byClass, std::vector<Item*>* out) {
    for (Object* c = node->firstChild; c; c = c->nextSibling) {
        auto* item = dynamic_cast<Item*>(c);
        if (item && item->record && !std::strcmp(byClass ? item->record.className() : item->record.name(), name))
            out->push_back(item);
        collect(c, name, byClass, out);
    }
}

std::vector<int32_t> g_screenAdjust;
void recordScreenAdjust(int32_t h, int32_t v) {
    g_screenAdjust.push_back(h);
    g_screenAdjust.push_back(v);
}

class OptionDemoTest : public OptionPageTest {
public:
    void SetUp() override {
        OptionPageTest::SetUp();
        pagesInGameMemory();
        std::string error;
        ASSERT_TRUE(pagebuild::parsePageScript(kDemoOptionPmb, &binary_, &error)) << error;
        files()["menu/US/option1.pmb"] = pagebuild::build(binary_);
        ASSERT_TRUE(pagebuild::parseLinkScript(kDemoOptionMbl, &links_, &error)) << error;
        files()["menu/option.mbl"] = pagebuild::build(links_);
        g_screenAdjust.clear();
        setScreenAdjustHook(recordScreenAdjust);
    }
    void TearDown() override {
        setScreenAdjustHook(nullptr);
        pagesOutOfGameMemory();
        OptionPageTest::TearDown();
    }
    void run() {
        control_ = new OptionControl;
        stepped() = &control_->render.root;
        control_->run();
        stepped() = root;
        delete control_;
        control_ = nullptr;
    }
    // What the screen shows while it runs.
    std::vector<Item*> items(const char* className) const {
        std::vector<Item*> out;
        collect(&control_->render.root, className, true, &out);
        return out;
    }
    std::vector<Item*> named(const char* name) const {
        std::vector<Item*> out;
        collect(&control_->render.root, name, false, &out);
        return out;
    }
    bool shown(const char* className) const {
        const std::vector<Item*> found = items(className);
        auto* b = found.empty() ? nullptr : dynamic_cast<BoolItem*>(found[0]);
        EXPECT_NE(b, nullptr) << className;
        // Whether it draws now: a picture asked once when built keeps that answer.
        return b && (b->fixed ? b->cached != 0 : b->test(b->testContext) != 0);
    }
    std::string text(const char* className) const {
        const std::vector<Item*> found = items(className);
        auto* t = found.empty() ? nullptr : dynamic_cast<CallbackText*>(found[0]);
        EXPECT_NE(t, nullptr) << className;
        if (!t) return "";
        t->draw();
        return t->text();
    }
    std::string page() const { return control_->pages.pageName(); }
    // The registered button-assignment items as (player, wheel page, editable), "-" for none.
    std::string keyItems() const {
        auto describe = [](const KeyConfigItem* k) {
            return k ? std::to_string(k->editor.player) + (k->editor.wheelPage ? " wheel" : " pad") +
                           (k->editor.editable ? " editable" : " shown")
                     : std::string("-");
        };
        return describe(control_->firstItem) + ", " + describe(control_->secondItem);
    }
    std::string focused() const {
        ButtonList* l = control_->pages.list();
        Button* b = l ? l->focused() : nullptr;
        return b ? b->link.itemName() : "";
    }

    pagebuild::PageBinary binary_;
    std::vector<pagebuild::LinkPage> links_;

private:
    OptionControl* control_ = nullptr;
};

// The screen's tables hold the rows the screen binds, by these names in byte order; every item
// is on one of the demo's pages, and every slider, choice, action and link on its links (the
// one choice row no page of the game's own uses aside).
TEST_F(OptionDemoTest, EveryRowOfTheTablesIsOnTheDemoPages) {
    const std::vector<std::string> itemNames = {
        "assist_0_off", "assist_0_on", "assist_1_off", "assist_1_on", "assist_2_off", "assist_2_on", "assist_asm_off",
        "assist_asm_on", "assist_tcs_off", "assist_tcs_on", "assist_type1_off_1p", "assist_type1_off_2p",
        "assist_type1_on_1p", "assist_type1_on_2p", "assist_type2_off_1p", "assist_type2_off_2p", "assist_type2_on_1p",
        "assist_type2_on_2p", "assist_type3_off_1p", "assist_type3_off_2p", "assist_type3_on_1p", "assist_type3_on_2p",
        "assist_type4_off_1p", "assist_type4_off_2p", "assist_type4_on_1p", "assist_type4_on_2p", "assist_type5_off_1p",
        "assist_type5_off_2p", "assist_type5_on_1p", "assist_type5_on_2p", "blink", "calib_accel_bar",
        "calib_brake_bar", "calib_center_bar", "calib_steer_bar", "force_feedback_off_1p", "force_feedback_off_2p",
        "force_feedback_on_1p", "force_feedback_on_2p", "gear_auto_off", "gear_auto_on", "ghost_off", "ghost_on",
        "handicap_1p", "handicap_2p", "key_config_1", "key_config_1_display", "key_config_2", "key_config_2_display",
        "key_config_steer_1", "key_config_steer_2", "menu_bgm_off_off", "menu_bgm_off_on", "menu_bgm_on_off",
        "menu_bgm_on_on", "menu_se_off_off", "menu_se_off_on", "menu_se_on_off", "menu_se_on_on", "race_bgm_off_off",
        "race_bgm_off_on", "race_bgm_on_off", "race_bgm_on_on", "race_laps", "race_se_off_off", "race_se_off_on",
        "race_se_on_off", "race_se_on_on", "replay_bgm_off_off", "replay_bgm_off_on", "replay_bgm_on_off",
        "replay_bgm_on_on", "replay_se_off_off", "replay_se_off_on", "replay_se_on_off", "replay_se_on_on",
        "screen_adjust_h", "screen_adjust_v", "slider_race_laps", "slider_screen_adjust_h", "slider_screen_adjust_v",
        "slider_split_handicap", "slider_split_race_laps", "song_edit", "song_list", "split_boost_high_off",
        "split_boost_high_on", "split_boost_low_off", "split_boost_low_on", "split_boost_none_off",
        "split_boost_none_on", "split_handicap", "split_race_laps", "split_tire_damage_off_off",
        "split_tire_damage_off_on", "split_tire_damage_on_off", "split_tire_damage_on_on", "steering_assist_type_1p",
        "steering_assist_type_2p", "tire_damage_off_off", "tire_damage_off_on", "tire_damage_on_off",
        "tire_damage_on_on", "vib1_off_off", "vib1_off_on", "vib1_on_off", "vib1_on_on", "vib2_off_off", "vib2_off_on",
        "vib2_on_off", "vib2_on_on", "wide_mode_off_off", "wide_mode_off_on", "wide_mode_on_off", "wide_mode_on_on"};
    ASSERT_EQ(itemNames.size(), 115u);
    const std::vector<std::string> sliderNames = {"slider_race_laps", "slider_screen_adjust_h", "slider_screen_adjust_v",
                                                  "slider_split_handicap", "slider_split_race_laps"};
    const std::vector<std::string> choiceNames = {
        "multi_assist", "multi_assist_asm", "multi_assist_tcs", "multi_cfg_steering_1p", "multi_gear_type",
        "multi_ghost_type", "multi_menu_bgm", "multi_menu_se", "multi_race_bgm", "multi_race_se", "multi_replay_bgm",
        "multi_replay_se", "multi_split_boost", "multi_split_tire_damage", "multi_steering_assist_1p",
        "multi_steering_assist_2p", "multi_steering_force_1p", "multi_steering_force_2p", "multi_tire_damage",
        "multi_vibration_1p", "multi_vibration_2p", "multi_wide_mode"};
    const std::vector<std::string> actionNames = {"commit", "retrieve", "set_default", "set_port_1",
                                                  "set_port_1_jaguar", "set_port_2", "set_port_2_jaguar", "stop_music"};
    const std::vector<std::string> linkNames = {"kz_force1/calib_steer", "kz_force2/calib_steer"};

    auto names = [](auto rowsOf) {
        int count = 0;
        const auto* rows = rowsOf(&count);
        std::vector<std::string> out;
        for (int i = 0; i < count; ++i) out.push_back(rows[i].name);
        return out;
    };
    EXPECT_EQ(names(optionItemRows), itemNames);
    EXPECT_EQ(names(optionSliderRows), sliderNames);
    EXPECT_EQ(names(optionChoiceRows), choiceNames);
    EXPECT_EQ(names(optionActionRows), actionNames);
    EXPECT_EQ(names(optionLinkRows), linkNames);

    std::set<std::string> classes, linked;
    for (const pagebuild::Page& p : binary_.pages)
        for (const pagebuild::Layer& l : p.layers)
            for (const pagebuild::Item& i : l.objects) classes.insert(i.className);
    std::function<void(const std::vector<pagebuild::Link>&)> walk = [&](const std::vector<pagebuild::Link>& links) {
        for (const pagebuild::Link& l : links) {
            linked.insert(l.item);
            linked.insert(l.callback);
            linked.insert(l.target);
            walk(l.subLinks);
        }
    };
    for (const pagebuild::LinkPage& p : links_) walk(p.links);
    for (const std::string& name : itemNames) EXPECT_TRUE(classes.count(name)) << name << " is on no page";
    for (const auto* list : {&sliderNames, &choiceNames, &actionNames, &linkNames})
        for (const std::string& name : *list)
            if (name != "multi_cfg_steering_1p") {
                EXPECT_TRUE(linked.count(name)) << name << " is linked from no page";
            }
}

// One visit of every page: the keys move the focus and step the options, the pictures and texts
// show the new values while the pages are up, and OK ends the screen with them in the game
// status; saved and loaded again they are what the game's readers give.
TEST_F(OptionDemoTest, TheKeysStepTheOptionsWhichTheGameReadsAfterARestart) {
    std::vector<std::string> seen;
    auto at = [&](const char* what) { pads.look([&, what] { seen.push_back(std::string(what) + " " + page() + " " + focused()); }); };
    at("top");
    pads.press(kDown);
    at("moved");
    pads.press(kUp);
    // Sound: menu music off (its choice moved right), race music off (two rows down), replay
    // sound effects off (three more), then the music stopped.
    pads.press(kDecide);
    at("sound");
    pads.press(kRight);
    pads.press(kDown, 2);
    pads.press(kRight);
    pads.press(kDown, 3);
    pads.press(kRight);
    pads.look([&] {
        EXPECT_TRUE(shown("menu_bgm_off_on"));
        EXPECT_TRUE(shown("menu_bgm_on_off"));
        EXPECT_FALSE(shown("menu_bgm_on_on"));
        EXPECT_FALSE(shown("menu_bgm_off_off"));
        EXPECT_TRUE(shown("menu_se_on_on"));
        EXPECT_TRUE(shown("race_bgm_off_on"));
        EXPECT_TRUE(shown("replay_se_off_on"));
        EXPECT_FALSE(shown("replay_bgm_off_on"));
    });
    pads.press(kDown);
    pads.press(kDecide);
    pads.press(kCancel);
    at("back");
    // Race: three more laps; tyre damage off, manual gears, no ghost; the aids two right (none);
    // on the aids' own page ASM on again (ASM only).
    pads.press(kDown);
    pads.press(kDecide);
    pads.look([&] {
        EXPECT_EQ(text("race_laps"), "2 laps");
        EXPECT_TRUE(shown("assist_0_on"));
        EXPECT_TRUE(shown("assist_1_off"));
        EXPECT_FALSE(shown("assist_1_on"));
    });
    pads.press(kRight, 3);
    pads.look([&] {
        EXPECT_EQ(text("race_laps"), "5 laps");
        EXPECT_TRUE(shown("tire_damage_on_on"));
        EXPECT_TRUE(shown("gear_auto_on"));
        EXPECT_FALSE(shown("gear_auto_off"));
        EXPECT_TRUE(shown("ghost_on"));
        EXPECT_FALSE(shown("ghost_off"));
    });
    pads.press(kDown);
    pads.press(kRight);
    pads.press(kDown);
    pads.press(kRight);
    pads.press(kDown);
    pads.press(kRight);
    pads.press(kDown);
    pads.press(kRight, 2);
    pads.look([&] {
        EXPECT_TRUE(shown("tire_damage_off_on"));
        EXPECT_TRUE(shown("gear_auto_off"));
        EXPECT_FALSE(shown("gear_auto_on"));
        EXPECT_TRUE(shown("ghost_off"));
        EXPECT_FALSE(shown("ghost_on"));
        EXPECT_TRUE(shown("assist_2_on"));
        EXPECT_TRUE(shown("assist_0_off"));
        EXPECT_FALSE(shown("assist_0_on"));
    });
    pads.press(kDown);
    pads.press(kDecide);
    at("aids");
    pads.look([&] { EXPECT_TRUE(shown("assist_asm_off")); });
    pads.press(kLeft);
    pads.look([&] {
        EXPECT_TRUE(shown("assist_asm_on"));
        EXPECT_TRUE(shown("assist_tcs_off"));
    });
    pads.press(kCancel);
    at("race again");
    pads.press(kCancel);
    // Two players: five more laps, tyre damage on, three handicap steps of 5 m (player 2's bar
    // grows, player 1's stays empty), high boost.
    pads.press(kDown);
    pads.press(kDecide);
    pads.press(kRight, 5);
    pads.press(kDown);
    pads.press(kLeft);
    pads.press(kDown);
    pads.press(kRight, 3);
    pads.press(kDown);
    pads.press(kRight);
    pads.look([&] {
        EXPECT_EQ(text("split_race_laps"), "7 laps");
        EXPECT_EQ(text("split_handicap"), "15 m");
        EXPECT_TRUE(shown("split_tire_damage_on_on"));
        EXPECT_TRUE(shown("split_boost_high_on"));
        EXPECT_TRUE(shown("split_boost_low_off"));
        const std::vector<Item*> one = items("handicap_1p"), two = items("handicap_2p");
        ASSERT_EQ(one.size(), 1u);
        ASSERT_EQ(two.size(), 1u);
        auto* bar1 = dynamic_cast<HandicapItem*>(one[0]);
        auto* bar2 = dynamic_cast<HandicapItem*>(two[0]);
        ASSERT_TRUE(bar1 && bar2);
        EXPECT_FLOAT_EQ(bar1->targetWidth(), 0);
        EXPECT_FLOAT_EQ(bar2->targetWidth(), 240.0f * 15 / 150);  // 15 m of 150 across the bar's width
    });
    pads.press(kCancel);
    // Controllers: player 1's vibration off, steering aid type 3, force feedback off; the
    // steering type's picture stays the one of the page's start; the buttons shown, then opened
    // and left; port 1's wheel asked for, which is not there.
    pads.press(kDown);
    pads.press(kDecide);
    pads.look([&] {
        EXPECT_TRUE(shown("force_feedback_on_1p"));
        EXPECT_FALSE(shown("force_feedback_off_1p"));
    });
    pads.press(kRight);
    pads.press(kDown, 2);
    pads.press(kRight, 2);
    pads.press(kDown);
    pads.press(kRight, 5);  // player 2's to type 5, the last
    pads.press(kDown);
    pads.press(kRight);
    pads.look([&] {
        EXPECT_TRUE(shown("vib1_off_on"));
        EXPECT_TRUE(shown("vib2_on_on"));
        EXPECT_TRUE(shown("assist_type3_on_1p"));
        EXPECT_TRUE(shown("assist_type1_off_1p"));
        EXPECT_TRUE(shown("assist_type5_on_2p"));
        EXPECT_TRUE(shown("assist_type1_off_2p"));
        EXPECT_TRUE(shown("force_feedback_off_1p"));
        EXPECT_FALSE(shown("force_feedback_on_1p"));
        EXPECT_TRUE(shown("force_feedback_on_2p"));
        EXPECT_EQ(named("steering_type1").size(), 2u) << "both players' type 1 when the page was built";
        EXPECT_TRUE(named("steering_type3").empty());
    });
    pads.press(kDown, 2);
    pads.press(kDecide);
    at("buttons");
    pads.look([&] {
        EXPECT_EQ(items("key_config_1_display").size(), 1u);
        EXPECT_EQ(items("key_config_2_display").size(), 1u);
        EXPECT_EQ(keyItems(), "0 pad shown, 1 pad shown");
    });
    pads.press(kDecide);
    at("key config");
    pads.look([&] { EXPECT_EQ(keyItems(), "0 pad editable, 1 pad editable"); });
    pads.press(kCancel);
    pads.press(kCancel);
    at("controller again");
    pads.press(kDown);
    pads.press(kDecide);
    pads.press(kDecide);
    at("port 1");
    pads.press(kDown);
    pads.press(kDecide);
    pads.look([&] { EXPECT_EQ(keyItems(), "0 wheel editable, -"); });
    pads.press(kCancel);
    pads.press(kUp);
    pads.press(kDecide);
    at("no wheel");
    pads.press(kDecide);
    at("port 1 again");
    pads.press(kCancel, 3);
    // Screen: three right, two down (the picture moves at once, each value doubled), wide.
    pads.press(kDown);
    pads.press(kDecide);
    pads.press(kRight, 3);
    pads.press(kDown);
    pads.press(kLeft, 2);
    pads.press(kDown);
    pads.press(kRight);
    pads.look([&] {
        EXPECT_EQ(text("screen_adjust_h"), " 3");
        EXPECT_EQ(text("screen_adjust_v"), "-2");
        EXPECT_TRUE(shown("wide_mode_on_on"));
        EXPECT_TRUE(shown("wide_mode_off_off"));
        ASSERT_GE(g_screenAdjust.size(), 2u);
        EXPECT_EQ(std::vector<int32_t>(g_screenAdjust.end() - 2, g_screenAdjust.end()), (std::vector<int32_t>{6, -4}));
    });
    pads.press(kCancel);
    // The play list, entered and left; then OK (three down from it).
    pads.press(kDown);
    pads.press(kDecide);
    at("music");
    pads.press(kCancel);
    pads.press(kDown, 2);
    at("ok");
    pads.press(kDecide);
    sound.effects.clear();
    run();
    EXPECT_TRUE(pads.script.empty());
    EXPECT_LT(pads.idle, 2000);
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "top option sound", "moved option race", "sound option/sound multi_menu_bgm",
                        "back option sound", "aids option/aids multi_assist_asm", "race again option/race aids",
                        "buttons option/buttons change", "key config option/key_config ",
                        "controller again option/controller buttons", "port 1 kz_force1/menu calibrate",
                        "no wheel kz_force1/set_kzforce ok", "port 1 again kz_force1/menu calibrate",
                        "music option/music ", "ok option commit"}));
    EXPECT_NE(std::find(sound.music.begin(), sound.music.end(), -1), sound.music.end()) << "the music stopped";
    EXPECT_NE(std::find(sound.effects.begin(), sound.effects.end(), 4), sound.effects.end()) << "no wheel";

    // What the game status holds: each option the script stepped, the others at their defaults.
    const struct {
        int option;
        int32_t value;
    } expected[] = {
        {kOptWideMode, 1},       {kOptMenuMusic, 0},       {kOptMenuSe, 1},         {kOptRaceMusic, 0},
        {kOptRaceSe, 1},         {kOptVibration1, 0},      {kOptVibration2, 1},     {kOptRaceLaps, 5},
        {kOptTyreDamage, 0},     {kOptAutoGear, 0},        {kOptGhost, 0},          {kOptSplitLaps, 7},
        {kOptSplitTyreDamage, 1}, {kOptSplitHandicap, 15}, {kOptSplitBoost, 2},     {kOptSteerAssist1, 2},
        {kOptForceFeedback1, 0}, {kOptSteerAssist2, 4},    {kOptForceFeedback2, 1}, {kOptReplayMusic, 1},
        {kOptReplaySe, 0},       {kOptAsm, 1},             {kOptTcs, 0},            {kOptScreenAdjustH, 3},
        {kOptScreenAdjustV, -2},
    };
    for (const auto& e : expected) EXPECT_EQ(status.options.values[e.option], e.value) << "option " << e.option;

    // A restart: the game saved and loaded into a new status, which the game then reads.
    SaveConfigScope config(sampleConfig());
    std::vector<uint8_t> saved(status.totalSize(), 0);
    ASSERT_NE(status.saveSealed(saved.data()), nullptr);
    kzqx_game::GameStatus loaded;
    g_screenAdjust.clear();
    LogCapture log;
    ASSERT_NE(loaded.loadChecked(saved.data(), nullptr, saved.size()), nullptr);
    gameStatus = &loaded;
    EXPECT_TRUE(log.contains("menus: screen adjust 3, -2")) << log.text();
    EXPECT_EQ(g_screenAdjust, (std::vector<int32_t>{6, -4}));
    int32_t race[6] = {};
    raceOptionsFromGameStatus(race);
    EXPECT_EQ(std::vector<int32_t>(race, race + 6), (std::vector<int32_t>{5, 0, 7, 1, 15, 2}));
    EXPECT_FALSE(race_music_option_on());
    EXPECT_FALSE(ghost_option_on());
    EXPECT_EQ(loaded.options.assistMode(), 3);
    GameSoundPort port;
    EXPECT_FALSE(port.menuMusicOn());
    EXPECT_TRUE(port.effectsOn());
}

// The defaults' question: "YES" puts every option back, its play list and button assignment
// too, and moves the picture back at once; "NO" leaves them.
TEST_F(OptionDemoTest, TheDefaultsPageResetsOnYesOnly) {
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        status.options.values[kOptRaceLaps] = 40;
        status.options.values[kOptMenuMusic] = 0;
        status.options.values[kOptScreenAdjustH] = 5;
        status.options.controller.setButton(0, 0, 1, 15);
        g_screenAdjust.clear();
        pads.press(kDown, 6);
        pads.press(kDecide);
        if (!yes) pads.press(kDown);
        pads.press(kDecide);
        pads.press(kDown);  // from DEFAULTS to OK
        pads.press(kDecide);
        run();
        EXPECT_TRUE(pads.script.empty());
        EXPECT_EQ(status.options.values[kOptRaceLaps], yes ? 2 : 40);
        EXPECT_EQ(status.options.values[kOptMenuMusic], yes ? 1 : 0);
        EXPECT_EQ(status.options.values[kOptScreenAdjustH], yes ? 0 : 5);
        EXPECT_EQ(*status.options.controller.buttonIndex(0, 0, 1), yes ? 12 : 15);
        EXPECT_EQ(g_screenAdjust, (yes ? std::vector<int32_t>{0, 0} : std::vector<int32_t>{}));
    }
}

// The sliders stop at their ends, the handicap in steps of 5.
TEST_F(OptionDemoTest, TheSlidersStopAtTheirEnds) {
    const struct {
        int page;  // the top page's button
        int row;   // the slider's row on its page
        int option;
        int32_t start;
        uint32_t key;
        int presses;
        int32_t end;
    } cases[] = {
        {1, 0, kOptRaceLaps, 97, kRight, 4, 99},     {1, 0, kOptRaceLaps, 3, kLeft, 4, 1},
        {2, 2, kOptSplitHandicap, 140, kRight, 3, 150}, {2, 2, kOptSplitHandicap, -140, kLeft, 3, -150},
        {2, 0, kOptSplitLaps, 98, kRight, 2, 99},    {4, 1, kOptScreenAdjustV, -15, kLeft, 3, -16},
        {4, 0, kOptScreenAdjustH, 15, kRight, 3, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.option << " from " << c.start);
        status.options.values[c.option] = c.start;
        pads.press(kDown, c.page);
        pads.press(kDecide);
        pads.press(kDown, c.row);
        pads.press(c.key, c.presses);
        pads.press(kCancel);
        pads.press(kCancel);
        run();
        EXPECT_TRUE(pads.script.empty());
        EXPECT_EQ(status.options.values[c.option], c.end);
    }
}

// The choices straight from the tables: a switch's choice starts at 1 - its value and stores 1
// for any index but 1; the tyre-damage switches read and write their first byte only; the
// aids, the boost and the steering aid store the index; the wide mode stores 1 but for 0.
TEST_F(OptionDemoTest, TheChoiceRowsStartAtTheValueAndStoreByTheirRule) {
    OptionControl control;
    GameOptions& o = control.working;
    auto choice = [&](const char* name) {
        int n = 0;
        const ChoiceRow* rows = optionChoiceRows(&n);
        for (int i = 0; i < n; ++i)
            if (!std::strcmp(rows[i].name, name)) {
                ChoiceDescription d;
                rows[i].describe(&d, &control);
                return d;
            }
        ADD_FAILURE() << name;
        return ChoiceDescription{};
    };
    const struct {
        const char* row;
        int option;
        int32_t before;
        int first;  // the choice index it starts at
        int index;  // the choice made
        int32_t after;
    } cases[] = {
        {"multi_menu_bgm", kOptMenuMusic, 1, 0, 1, 0},
        {"multi_menu_bgm", kOptMenuMusic, 0, 1, 0, 1},
        {"multi_vibration_2p", kOptVibration2, 1, 0, 2, 1},
        {"multi_tire_damage", kOptTyreDamage, 0x301, 0, 1, 0x300},
        {"multi_split_tire_damage", kOptSplitTyreDamage, 0x200, 1, 0, 0x201},
        {"multi_split_boost", kOptSplitBoost, 1, 1, 2, 2},
        {"multi_steering_assist_2p", kOptSteerAssist2, 4, 4, 3, 3},
        {"multi_wide_mode", kOptWideMode, 0, 0, 1, 1},
        {"multi_wide_mode", kOptWideMode, 1, 1, 0, 0},
        {"multi_cfg_steering_1p", kOptWideMode, 0, 0, 3, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        o.reset();
        o.values[c.option] = c.before;
        const ChoiceDescription d = choice(c.row);
        EXPECT_EQ(d.first, c.first);
        ASSERT_TRUE(d.callback);
        d.callback(&control, c.index);
        EXPECT_EQ(o.values[c.option], c.after);
    }
    // The aids: the index is the mode; past 3 nothing changes.
    o.reset();
    EXPECT_EQ(choice("multi_assist").first, 0);
    choice("multi_assist").callback(&control, 1);
    EXPECT_EQ(o.values[kOptTcs], 1);
    EXPECT_EQ(o.values[kOptAsm], 0);
    choice("multi_assist").callback(&control, 4);
    EXPECT_EQ(o.assistMode(), 1);
    choice("multi_assist").callback(&control, 3);
    EXPECT_EQ(o.values[kOptTcs], 0);
    EXPECT_EQ(o.values[kOptAsm], 1);
    EXPECT_EQ(choice("multi_assist_asm").first, 0);
    EXPECT_EQ(choice("multi_assist_tcs").first, 1);
}

// The slider gauges, straight from the item table: each reads its own option's value with the
// range it offers (the values first..end - 1).
TEST_F(OptionDemoTest, EachSliderGaugeReadsItsOwnOptionAndRange) {
    OptionControl control;
    GameOptions& o = control.working;
    o.reset();
    o.values[kOptRaceLaps] = 7;
    o.values[kOptScreenAdjustH] = -3;
    o.values[kOptScreenAdjustV] = 4;
    o.values[kOptSplitHandicap] = -50;
    o.values[kOptSplitLaps] = 12;
    const struct {
        const char* name;
        int first, end, value;
    } gauges[] = {
        {"slider_race_laps", 1, 100, 7},        {"slider_screen_adjust_h", -16, 17, -3},
        {"slider_screen_adjust_v", -16, 17, 4}, {"slider_split_handicap", -150, 151, -50},
        {"slider_split_race_laps", 1, 100, 12},
    };
    int n = 0;
    const FactoryRow* rows = optionItemRows(&n);
    for (const auto& g : gauges) {
        SCOPED_TRACE(g.name);
        const FactoryRow* row = nullptr;
        for (int i = 0; i < n; ++i)
            if (std::string(g.name) == rows[i].name) row = &rows[i];
        ASSERT_NE(row, nullptr);
        std::unique_ptr<Object> object(row->factory(&control, nullptr, nullptr, {}, row->args));
        auto* gauge = dynamic_cast<SliderItem*>(object.get());
        ASSERT_NE(gauge, nullptr);
        int first = 0, end = 0, value = 0;
        gauge->reader(gauge->readerContext, &first, &end, &value);
        EXPECT_EQ(first, g.first);
        EXPECT_EQ(end, g.end);
        EXPECT_EQ(value, g.value);
    }
}

// The pictures of a value, straight from the item table: for each value the field can hold, the
// picture of that value shows lit ("_on") and the others dim ("_off").
TEST_F(OptionDemoTest, EachValueLightsItsOwnPicture) {
    OptionControl control;
    GameOptions& o = control.working;
    auto shownNow = [&](const std::string& name) {
        int n = 0;
        const FactoryRow* rows = optionItemRows(&n);
        for (int i = 0; i < n; ++i) {
            if (name != rows[i].name) continue;
            auto* item = dynamic_cast<BoolItem*>(rows[i].factory(&control, nullptr, nullptr, {}, rows[i].args));
            if (!item) break;
            const bool holds = item->test(item->testContext) != 0;
            delete item;
            return holds;
        }
        ADD_FAILURE() << name << " is no switch picture";
        return false;
    };
    const struct {
        std::vector<std::string> stems;  // the picture of value k is stems[k] "_on" tail
        const char* tail;
        std::function<void(int)> set;
    } families[] = {
        {{"assist_type1", "assist_type2", "assist_type3", "assist_type4", "assist_type5"}, "_1p",
         [&](int v) { o.values[kOptSteerAssist1] = v; }},
        {{"assist_type1", "assist_type2", "assist_type3", "assist_type4", "assist_type5"}, "_2p",
         [&](int v) { o.values[kOptSteerAssist2] = v; }},
        {{"split_boost_none", "split_boost_low", "split_boost_high"}, "", [&](int v) { o.values[kOptSplitBoost] = v; }},
        {{"assist_0", "assist_1", "assist_2"}, "", [&](int v) { o.setAssistMode(v); }},
    };
    for (const auto& f : families) {
        for (int v = 0; v < int(f.stems.size()); ++v) {
            o.reset();
            f.set(v);
            for (int k = 0; k < int(f.stems.size()); ++k) {
                SCOPED_TRACE(f.stems[size_t(k)] + f.tail + " at " + std::to_string(v));
                EXPECT_EQ(shownNow(f.stems[size_t(k)] + "_on" + f.tail), k == v);
                EXPECT_EQ(shownNow(f.stems[size_t(k)] + "_off" + f.tail), k != v);
            }
        }
    }
    // The aids' fourth mode (ASM only) lights none of the three.
    o.setAssistMode(3);
    for (const char* name : {"assist_0_on", "assist_1_on", "assist_2_on"}) EXPECT_FALSE(shownNow(name)) << name;
}

// A focused song blinks: its check box is drawn in the box's own colours scaled by the blink,
// whatever picture its state gives it, so the check mark shows only by that picture. On the demo
// page the focused song's mark looks otherwise on and off (each state its own picture).
TEST_F(OptionDemoTest, TheFocusedSongsCheckMarkShowsItsStateWhileItBlinks) {
    useSongs(status.options.playList.data, {"bgm/one.ads", "bgm/two.ads"});
    const void* on = nullptr;
    const void* off = nullptr;
    int seen = 0;
    auto mark = [&](const char* picture, const void** out) {
        pads.look([&, picture, out] {
            const std::vector<Item*> found = named(picture);
            ASSERT_EQ(found.size(), 1u) << picture;
            *out = found[0]->texSet;
            ++seen;
        });
    };
    pads.press(kDown);
    pads.press(kDecide);
    pads.press(kCancel);
    pads.press(kDown, 4);
    pads.press(kDecide);  // the play-list page, the first song's check box focused
    pads.press(0, 3);
    mark("check_on_focus", &on);
    pads.press(kDecide);  // switched off
    pads.press(0, 3);
    mark("check_off_focus", &off);
    pads.press(kCancel);
    pads.press(kCancel);
    run();
    setMusicBgmSongs({});
    ASSERT_EQ(seen, 2);
    EXPECT_NE(on, nullptr) << "the mark of a song on is a picture";
    EXPECT_NE(off, nullptr) << "the mark of a song off is a picture";
    EXPECT_NE(on, off);
}

}  // namespace option_demo
}  // namespace kzqx_menu

namespace kzqx_menu {
namespace option_demo {

// The demo's music play-list page, reached as the walk reaches it (the race page and back, then
// four down): its list of raw windows, each song a check box and a label, and the play-mode box
// under them. Song one switched off, picked up by its label and carried below song two, put
// down; the mode box's right picks shuffled play; cancel stores the list and leaves the page. The
// press that opened the page, still the pad's while the page fades in, acts on nothing there.
TEST_F(OptionDemoTest, TheDemoPlayListPageChecksCarriesAndStoresTheSongs) {
    const char* const songs[] = {"bgm/one.ads", "bgm/two.ads", "bgm/three.ads"};
    MusicPlayListData& d = status.options.playList.data;
    useSongs(d, {songs[0], songs[1], songs[2]});
    std::vector<std::string> pages;
    auto at = [&] { pads.look([&] { pages.push_back(page()); }); };
    pads.press(kDown);
    pads.press(kDecide);
    at();
    pads.press(kCancel);
    pads.press(kDown, 4);
    pads.press(kDecide);
    at();
    pads.look([&] {
        // A check box and label a song, the focused one raised.
        EXPECT_EQ(named("label_check_box").size(), 2u);
        EXPECT_EQ(named("pop_label_check_box").size(), 1u);
        EXPECT_EQ(named("mode_select_box").size(), 1u);
    });
    pads.press(0, 2);     // the page fades in
    pads.press(kDecide);  // song one's check box: off
    pads.press(kRight);   // its label
    pads.press(kDecide);  // picked up
    pads.press(kDown);    // below song two
    pads.press(kDecide);  // put down
    pads.press(kDown);    // song three
    pads.press(kDown);    // the play-mode box
    pads.press(kRight);   // shuffled
    pads.press(kCancel);  // stored, back on the top page
    at();
    pads.press(kCancel);  // the screen ends
    run();
    setMusicBgmSongs({});
    EXPECT_TRUE(pads.script.empty());
    EXPECT_EQ(pages, (std::vector<std::string>{"option/race", "option/music", "option"}));
    const uint64_t order[] = {MusicPlayList::trackCode(songs[1]), MusicPlayList::trackCode(songs[0]),
                              MusicPlayList::trackCode(songs[2])};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(d.songs[i].code, order[i]) << i;
    EXPECT_EQ(d.songs[0].on, 1);
    EXPECT_EQ(d.songs[1].on, 0) << "song one, switched off, now second";
    EXPECT_EQ(d.songs[2].on, 1);
    EXPECT_EQ(d.shuffle, 1);
    // The page's sounds: one check, the move to the label, the pick-up, the carry, the put-down,
    // two moves down, the mode's move, then the page's back.
    const std::vector<int> page(sound.effects.end() - 10, sound.effects.end() - 1);
    EXPECT_EQ(page, (std::vector<int>{7, 3, 7, 3, 10, 3, 3, 3, 1}));
}

// The race's three sound and ghost switches read the game's options one each (all on before a
// status exists): music in a race, music in replays and demos, the ghost.
TEST(RaceOptionSwitches, EachReadsItsOwnOption) {
    kzqx_game::GameStatus* const saved = gameStatus;
    gameStatus = nullptr;
    EXPECT_TRUE(race_music_option_on());
    EXPECT_TRUE(replay_music_option_on());
    EXPECT_TRUE(ghost_option_on());
    kzqx_game::GameStatus status;
    status.reset();
    gameStatus = &status;
    const int options[3] = {kOptRaceMusic, kOptReplayMusic, kOptGhost};
    for (int off = 0; off < 3; ++off) {
        SCOPED_TRACE(off);
        for (int k = 0; k < 3; ++k) status.options.values[options[k]] = k == off ? 0 : 1;
        EXPECT_EQ(race_music_option_on(), off != 0);
        EXPECT_EQ(replay_music_option_on(), off != 1);
        EXPECT_EQ(ghost_option_on(), off != 2);
    }
    gameStatus = saved;
}

}  // namespace option_demo
}  // namespace kzqx_menu

namespace kzqx_menu {
namespace option_demo {

// A song's label with the cursor on it is drawn in a colour that shows: the box behind the
// focused label blinks, so its colour has some light in it and is not wholly transparent.
TEST_F(OptionDemoTest, TheFocusedSongLabelIsDrawnInAColourThatShows) {
    useSongs(status.options.playList.data, {"bgm/one.ads", "bgm/two.ads"});
    int looked = 0;
    pads.press(kDown);
    pads.press(kDecide);
    pads.press(kCancel);
    pads.press(kDown, 4);
    pads.press(kDecide);  // the play-list page
    pads.press(0, 2);     // the page fades in
    pads.press(kRight);   // the first song's label
    pads.press(0, 3);
    pads.look([&] {
        RawLabel* focused = nullptr;
        for (const char* name : {"label_box", "label_focus"})
            for (Item* i : named(name))
                if (auto* l = dynamic_cast<RawLabel*>(i); l && l->focusState) focused = l;
        ASSERT_NE(focused, nullptr) << "the label has the cursor";
        ++looked;
        for (int c = 0; c < 4; ++c) {
            const float* rgba = focused->corners[c];
            EXPECT_GT(rgba[3], 0.0f) << "corner " << c << " is see-through";
            EXPECT_GT(std::max({rgba[0], rgba[1], rgba[2]}), 0.1f) << "corner " << c << " is black";
        }
    });
    pads.press(kCancel);
    pads.press(kCancel);
    run();
    setMusicBgmSongs({});
    EXPECT_EQ(looked, 1);
}

}  // namespace option_demo
}  // namespace kzqx_menu
