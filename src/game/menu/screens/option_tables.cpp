/*
 * Binds the names used in the option pages to the functions that show and change the options. The
 * rows cover items, sliders, choices, actions and link redirects, and they are built once, on
 * first use. optionRegisterTables hands them to a control's page manager with the control as
 * context, and the functions cast that context back to reach the working options. Pictures, texts
 * and gauges read those options through their functions, while sliders, choices and actions write
 * them, so a change shows without the items being told. Many functions are templates over a field
 * or a table index, because a row holds a plain function pointer.
 */
#include "game/menu/screens/option_tables.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "game/control/port_table.h"
#include "game/menu/arcade/arcade_widgets.h"
#include "game/menu/framework/menu_sound.h"
#include "game/menu/framework/named_rows.h"
#include "game/menu/framework/widgets.h"
#include "game/menu/screens/calibration_item.h"
#include "game/menu/screens/option_screen.h"
#include "game/menu/screens/play_list.h"
#include "game/save/game_status.h"
#include "game/services/flow_services.h"

namespace kzqx_menu {

// The assist mode is computed by the options rather than read from values. For tyre damage just
// the first byte in memory counts: bytes 1, 5, 0, 0 read as 1.
int optionValue(const GameOptions& o, int field) {
    if (field == kOptionAssistMode) return o.assistMode();
    if (field == kOptTyreDamage || field == kOptSplitTyreDamage) {
        uint8_t first;
        std::memcpy(&first, &o.values[field], 1);
        return first;
    }
    return o.values[field];
}

namespace {

// Every table must be registered with an OptionControl as context, since nothing checks the type
// here.
OptionControl* optionOf(void* context) { return static_cast<OptionControl*>(context); }
GameOptions& workingOf(void* context) { return optionOf(context)->working; }

// Carries a function through a row's integer arguments; the factory that receives it must cast it
// back to the same function type.
template <typename F>
intptr_t fnWord(F* f) {
    return reinterpret_cast<intptr_t>(f);
}

// A switch stores 0 or 1; the tyre-damage switches only into their first byte.
void storeSwitch(GameOptions& o, int field, int32_t on) {
    if (field == kOptTyreDamage || field == kOptSplitTyreDamage) {
        const uint8_t first = uint8_t(on);
        // The rest of the value keeps what it held, in step with optionValue, which reads back the
        // same single byte.
        std::memcpy(&o.values[field], &first, 1);
        return;
    }
    o.values[field] = on;
}

// --- switch pictures ---

// A picture drawn while its field holds the value (equal) or while it does not.
struct SwitchPicture {
    // Owned here because the item rows keep a pointer to its characters.
    std::string name;
    int field;
    int32_t value;
    bool equal;
};

// A switch's four pictures: its ON and OFF labels, each lit or dim; "menu_bgm_on_on" (the lit
// ON) and "menu_bgm_off_off" (the dim OFF) are drawn while the switch is on.
const struct {
    // Each stem yields four names, all tested against the value 1.
    const char* stem;
    int field;
} kFourPictureSwitches[] = {
    {"menu_bgm", kOptMenuMusic},    {"menu_se", kOptMenuSe},       {"race_bgm", kOptRaceMusic},
    {"race_se", kOptRaceSe},        {"replay_bgm", kOptReplayMusic}, {"replay_se", kOptReplaySe},
    {"tire_damage", kOptTyreDamage}, {"split_tire_damage", kOptSplitTyreDamage}, {"vib1", kOptVibration1},
    {"vib2", kOptVibration2},       {"wide_mode", kOptWideMode},
};

// A value's two pictures: stem "_on" tail while the field holds the value, stem "_off" tail
// while it does not.
const struct {
    const char* stem;
    // Goes after the on or off part: "force_feedback" with "_1p" gives "force_feedback_on_1p" and
    // "force_feedback_off_1p".
    const char* tail;
    int field;
    int32_t value;
} kTwoPictureValues[] = {
    {"assist_asm", "", kOptAsm, 1},
    {"assist_tcs", "", kOptTcs, 1},
    {"gear_auto", "", kOptAutoGear, 1},
    {"ghost", "", kOptGhost, 1},
    {"force_feedback", "_1p", kOptForceFeedback1, 1},
    {"force_feedback", "_2p", kOptForceFeedback2, 1},
    {"assist_0", "", kOptionAssistMode, 0},
    {"assist_1", "", kOptionAssistMode, 1},
    {"assist_2", "", kOptionAssistMode, 2},
    {"assist_type1", "_1p", kOptSteerAssist1, 0},
    {"assist_type2", "_1p", kOptSteerAssist1, 1},
    {"assist_type3", "_1p", kOptSteerAssist1, 2},
    {"assist_type4", "_1p", kOptSteerAssist1, 3},
    {"assist_type5", "_1p", kOptSteerAssist1, 4},
    {"assist_type1", "_2p", kOptSteerAssist2, 0},
    {"assist_type2", "_2p", kOptSteerAssist2, 1},
    {"assist_type3", "_2p", kOptSteerAssist2, 2},
    {"assist_type4", "_2p", kOptSteerAssist2, 3},
    {"assist_type5", "_2p", kOptSteerAssist2, 4},
    {"split_boost_none", "", kOptSplitBoost, 0},
    {"split_boost_low", "", kOptSplitBoost, 1},
    {"split_boost_high", "", kOptSplitBoost, 2},
};

// 11 switches of 4 pictures and 22 values of 2 make 44 + 44 = 88. It has to be a constant because
// it sizes the index sequence that creates one function per picture, and it must equal the length
// of the list built below.
constexpr size_t kSwitchPictureCount = std::size(kFourPictureSwitches) * 4 + std::size(kTwoPictureValues) * 2;
static_assert(kSwitchPictureCount == 88);

// Built once and not changed afterwards, so an index names the same picture for good and the name
// pointers held by the item rows stay valid.
const std::vector<SwitchPicture>& switchPictures() {
    static const std::vector<SwitchPicture> pictures = [] {
        std::vector<SwitchPicture> p;
        for (const auto& s : kFourPictureSwitches) {
            const std::string stem = s.stem;
            // While the switch is on, these first two are drawn; while it is off, the next two,
            // "_off_on" and "_on_off", take their place.
            p.push_back({stem + "_off_off", s.field, 1, true});
            p.push_back({stem + "_on_on", s.field, 1, true});
            p.push_back({stem + "_off_on", s.field, 1, false});
            p.push_back({stem + "_on_off", s.field, 1, false});
        }
        for (const auto& v : kTwoPictureValues) {
            p.push_back({std::string(v.stem) + "_on" + v.tail, v.field, v.value, true});
            p.push_back({std::string(v.stem) + "_off" + v.tail, v.field, v.value, false});
        }
        return p;
    }();
    return pictures;
}

// Asked each time the picture draws, on the working options.
template <int I>
int switchPictureShown(intptr_t context) {
    // The index is a template argument because the function is given nothing but the context. With
    // assist mode 2, "assist_2_on" holds and wants equality, so it shows; "assist_0_on" does not
    // hold and stays hidden, while "assist_0_off" wants inequality and shows.
    const SwitchPicture& p = switchPictures()[I];
    const bool holds = optionValue(workingOf(reinterpret_cast<void*>(context)), p.field) == p.value;
    return holds == p.equal;
}

// --- value texts ---

template <int Field>
void lapsText(void* c, char* text, int size) {
    std::snprintf(text, size_t(size), "%d laps", workingOf(c).values[Field]);
}
void handicapText(void* c, char* text, int size) {
    // The sign is kept, so a handicap of -20 reads "-20 m".
    std::snprintf(text, size_t(size), "%d m", workingOf(c).values[kOptSplitHandicap]);
}
template <int Field>
void adjustText(void* c, char* text, int size) {
    // Padded to two places, so 3 takes the same width as 16; -16 takes three.
    std::snprintf(text, size_t(size), "%2d", workingOf(c).values[Field]);
}

// --- sliders and their gauges ---

struct OptionRange {
    const char* name;
    int field;
    // The end is one past the last value: -16 to 17 covers 33 values up to 16, and -150 to 151 in
    // steps of 5 covers 61, from -150 to 150.
    int32_t first, end, step;  // the values first..end - 1
};
// The position in this list is the template argument of setRange, describeRange and readRange, so
// all three work on the same row.
constexpr OptionRange kRanges[] = {
    {"slider_race_laps", kOptRaceLaps, 1, 100, 1},
    {"slider_screen_adjust_h", kOptScreenAdjustH, -16, 17, 1},
    {"slider_screen_adjust_v", kOptScreenAdjustV, -16, 17, 1},
    {"slider_split_handicap", kOptSplitHandicap, -150, 151, 5},
    {"slider_split_race_laps", kOptSplitLaps, 1, 100, 1},
};

// The screen adjust moves the picture at once.
template <int R>
int setRange(void* c, int value, int) {
    // The value is stored as it comes, without a check against the range.
    GameOptions& o = workingOf(c);
    const int field = kRanges[R].field;
    if (field == kOptScreenAdjustH) o.setScreenAdjustH(value);
    else if (field == kOptScreenAdjustV) o.setScreenAdjustV(value);
    else o.values[field] = value;
    return 1;
}

// Gives the slider its limits, its starting value from the working options, and the setter for the
// same range.
template <int R>
void describeRange(SliderDescription* d, void* c) {
    const OptionRange& r = kRanges[R];
    *d = {r.first, r.end, workingOf(c).values[r.field], r.step, setRange<R>, 1, 0, 0};
}

// The gauge reads the value anew through this function, so it follows what setRange stored.
template <int R>
void readRange(void* c, int* first, int* end, int* value) {
    *first = kRanges[R].first;
    *end = kRanges[R].end;
    *value = workingOf(c).values[kRanges[R].field];
}

// --- choices ---

// A switch's choices: index 0 on, index 1 off (any other index stores on).
template <int Field>
void setSwitch(void* c, int index) {
    storeSwitch(workingOf(c), Field, index == 1 ? 0 : 1);
}
// Turns the value into the choice index, the reverse of setSwitch: on (1) is index 0 and off (0)
// is index 1. This relies on the field holding 0 or 1.
template <int Field>
void describeSwitch(ChoiceDescription* d, void* c) {
    *d = {setSwitch<Field>, 1 - optionValue(workingOf(c), Field)};
}

// A value whose choice index is the value itself.
template <int Field>
void setIndex(void* c, int index) {
    workingOf(c).values[Field] = index;
}
template <int Field>
void describeIndex(ChoiceDescription* d, void* c) {
    *d = {setIndex<Field>, workingOf(c).values[Field]};
}

// Goes through the options' own setter because the assist mode has no single entry in values.
void setAssist(void* c, int index) { workingOf(c).setAssistMode(index); }
void describeAssist(ChoiceDescription* d, void* c) { *d = {setAssist, workingOf(c).assistMode()}; }

// The order is the opposite of setSwitch: index 0 stores 0 and any other index stores 1, so the
// stored value is itself the index to describe.
void setWide(void* c, int index) { workingOf(c).setWideMode(index != 0 ? 1 : 0); }
void describeWide(ChoiceDescription* d, void* c) { *d = {setWide, workingOf(c).values[kOptWideMode]}; }

// --- other items ---

// The steering-type picture of a player (0 or 1) as the game status held it when the page was
// built: the hidden item "steering_type%d" over the item's place.
Object* steeringTypePicture(void* c, PageLayout* layout, Object*, ItemRecord record, const intptr_t* args) {
    if (!c) return nullptr;
    const GameOptions& shown = gameStatus ? gameStatus->options : workingOf(c);
    char name[32];
    // Stored types count from 0 and picture names from 1: a stored 2 gives "steering_type3".
    std::snprintf(name, sizeof name, "steering_type%d", shown.values[args[0] ? kOptSteerAssist2 : kOptSteerAssist1] + 1);
    auto* item = new Item(name, layout, record);
    // Without a record for that name there is nothing to draw, so the item is dropped and the page
    // gets null.
    if (item->record) return item;
    delete item;
    return nullptr;
}

// args[0]: player 1 or 2.
Object* handicapBar(void* c, PageLayout* layout, Object*, ItemRecord record, const intptr_t* args) {
    // The item is given the address of the handicap inside the working options, so the control
    // must outlive it.
    return c ? new HandicapItem(&workingOf(c).values[kOptSplitHandicap], int(args[0]), record, layout) : nullptr;
}

// {player, wheel page, editable}
Object* keyConfigItem(void* c, PageLayout* layout, Object*, ItemRecord record, const intptr_t* args) {
    // For a wheel page the player argument has no effect on the port: the item takes the control's
    // wheelPort when it is built.
    return c ? new KeyConfigItem(optionOf(c), int(args[0]), args[1] != 0, args[2] != 0, layout, record) : nullptr;
}

Object* calibrationBar(void* c, PageLayout* layout, Object*, ItemRecord record, const intptr_t* args) {
    return c ? new CalibrationItem(optionOf(c), int(args[0]), layout, record) : nullptr;
}

// 0: "song_edit" (player 1's pad edits the list), 1: "song_list" (shown only).
Object* playListBox(void* c, PageLayout* layout, Object* parent, ItemRecord record, const intptr_t* args) {
    if (!c) return nullptr;
    // Gathers what the box needs from its surroundings, including the page manager's links;
    // args[0] selects between the two uses.
    const WindowContext context{c, &optionOf(c)->pages.links(), layout, parent, record, {}};
    return new PlayListBox(context, int(args[0]));
}

// --- actions ---

void setPort(void* c, int port, int kind) {
    // Must run before a wheel page is built, as a key-configuration item copies the port in its
    // constructor. calibrationPage reads it later, when its link is followed.
    optionOf(c)->wheelPort = port;
    optionOf(c)->wheelKind = kind;
}
// An action row holds a name and a function but no arguments, so each pair of port and kind needs
// its own function.
void setPort1(void* c, LinkRecord, int, PageLayout*) { setPort(c, 0, 2); }
void setPort1Second(void* c, LinkRecord, int, PageLayout*) { setPort(c, 0, 3); }
void setPort2(void* c, LinkRecord, int, PageLayout*) { setPort(c, 1, 2); }
void setPort2Second(void* c, LinkRecord, int, PageLayout*) { setPort(c, 1, 3); }
// Resets the working options; the game status receives them in copyBack when the screen ends.
void setDefault(void* c, LinkRecord, int, PageLayout*) { workingOf(c).resetAndApply(); }
void stopMusicAction(void*, LinkRecord, int, PageLayout*) {
    // Without a sound port there is nothing to stop.
    if (SoundPort* port = soundPort()) port->stopMusic();
}
void nothing(void*, LinkRecord, int, PageLayout*) {}

// --- links ---

// The calibration page needs a force-feedback wheel on the chosen port (channels 10 and 11).
const char* calibrationPage(void* c, LinkRecord) {
    const int port = optionOf(c)->wheelPort;
    // Port 0 looks at channel 10 and port 1 at channel 11. A state of 0 sounds a refusal and names
    // the port's "set_kzforce" page to show instead; otherwise null leaves the link as it is.
    if (portTable.channelState(10 + port) == 0) {
        playSe(4);
        return port == 0 ? "kz_force1/set_kzforce" : "kz_force2/set_kzforce";
    }
    return nullptr;
}

struct OptionTables {
    // 115 is the 88 switch pictures, 5 gauges and 22 rows added one by one. The sizes here have to
    // be kept in step with the rows added below.
    NamedRows<FactoryRow, 115> items;
    NamedRows<SliderRow, 5> sliders;
    NamedRows<ChoiceRow, 22> choices;
    NamedRows<NamedRow<PageCallback>, 8> actions;
    NamedRows<NamedRow<LinkRedirect>, 2> links;

    // Expands into one add per picture, in list order, each with the shown-test made for that
    // index.
    template <size_t... I>
    void addSwitchPictures(std::index_sequence<I...>) {
        (items.add({switchPictures()[I].name.c_str(), makeBoolItem, {fnWord(&switchPictureShown<int(I)>), 0, 0, 0}}),
         ...);
    }
    // Adds each range under one name to two tables: as a slider, which changes the value, and as
    // an item, the gauge that displays it.
    template <size_t... R>
    void addRanges(std::index_sequence<R...>) {
        (sliders.add({kRanges[R].name, describeRange<int(R)>}), ...);
        (items.add({kRanges[R].name, makeSliderItem, {fnWord(&readRange<int(R)>), 0, 0, 0}}), ...);
    }

    OptionTables() {
        addSwitchPictures(std::make_index_sequence<kSwitchPictureCount>());
        addRanges(std::make_index_sequence<std::size(kRanges)>());
        items.add(FactoryRow{"race_laps", makeCallbackText, {fnWord(&lapsText<kOptRaceLaps>), 0, 0, 0}});
        items.add(FactoryRow{"split_race_laps", makeCallbackText, {fnWord(&lapsText<kOptSplitLaps>), 0, 0, 0}});
        items.add(FactoryRow{"split_handicap", makeCallbackText, {fnWord(&handicapText), 0, 0, 0}});
        items.add(FactoryRow{"screen_adjust_h", makeCallbackText, {fnWord(&adjustText<kOptScreenAdjustH>), 0, 0, 0}});
        items.add(FactoryRow{"screen_adjust_v", makeCallbackText, {fnWord(&adjustText<kOptScreenAdjustV>), 0, 0, 0}});
        // The argument here is 0 or 1 for the player, while the handicap bars below take 1 or 2.
        items.add({"steering_assist_type_1p", steeringTypePicture, {0, 0, 0, 0}});
        items.add({"steering_assist_type_2p", steeringTypePicture, {1, 0, 0, 0}});
        items.add({"handicap_1p", handicapBar, {1, 0, 0, 0}});
        items.add({"handicap_2p", handicapBar, {2, 0, 0, 0}});
        items.add({"blink", makePulsingItem, {0, 0, 0, 0}});
        items.add({"calib_accel_bar", calibrationBar, {CalibrationItem::kAccelerator, 0, 0, 0}});
        items.add({"calib_brake_bar", calibrationBar, {CalibrationItem::kBrake, 0, 0, 0}});
        items.add({"calib_center_bar", calibrationBar, {CalibrationItem::kSteeringCentre, 0, 0, 0}});
        items.add({"calib_steer_bar", calibrationBar, {CalibrationItem::kSteeringRange, 0, 0, 0}});
        // Player 1's pad, not a wheel page, editable; the "_display" row differs just in the last
        // flag, which makes it show the assignment without taking edits.
        items.add({"key_config_1", keyConfigItem, {0, 0, 1, 0}});
        items.add({"key_config_1_display", keyConfigItem, {0, 0, 0, 0}});
        items.add({"key_config_2", keyConfigItem, {1, 0, 1, 0}});
        items.add({"key_config_2_display", keyConfigItem, {1, 0, 0, 0}});
        // Both wheel rows carry the same arguments, since the port comes from the set_port actions
        // and not from the item's name.
        items.add({"key_config_steer_1", keyConfigItem, {0, 1, 1, 0}});
        items.add({"key_config_steer_2", keyConfigItem, {0, 1, 1, 0}});
        items.add({"song_edit", playListBox, {0, 0, 0, 0}});
        items.add({"song_list", playListBox, {1, 0, 0, 0}});

        choices.add({"multi_assist", describeAssist});
        choices.add({"multi_assist_asm", describeSwitch<kOptAsm>});
        choices.add({"multi_assist_tcs", describeSwitch<kOptTcs>});
        // Bound like the wide mode; no page of the game's own uses it.
        choices.add({"multi_cfg_steering_1p", describeWide});
        choices.add({"multi_gear_type", describeSwitch<kOptAutoGear>});
        choices.add({"multi_ghost_type", describeSwitch<kOptGhost>});
        choices.add({"multi_menu_bgm", describeSwitch<kOptMenuMusic>});
        choices.add({"multi_menu_se", describeSwitch<kOptMenuSe>});
        choices.add({"multi_race_bgm", describeSwitch<kOptRaceMusic>});
        choices.add({"multi_race_se", describeSwitch<kOptRaceSe>});
        choices.add({"multi_replay_bgm", describeSwitch<kOptReplayMusic>});
        choices.add({"multi_replay_se", describeSwitch<kOptReplaySe>});
        choices.add({"multi_split_boost", describeIndex<kOptSplitBoost>});
        choices.add({"multi_split_tire_damage", describeSwitch<kOptSplitTyreDamage>});
        choices.add({"multi_steering_assist_1p", describeIndex<kOptSteerAssist1>});
        choices.add({"multi_steering_assist_2p", describeIndex<kOptSteerAssist2>});
        // Force feedback is a switch, so index 0 turns it on; the steering assists above store the
        // index itself.
        choices.add({"multi_steering_force_1p", describeSwitch<kOptForceFeedback1>});
        choices.add({"multi_steering_force_2p", describeSwitch<kOptForceFeedback2>});
        choices.add({"multi_tire_damage", describeSwitch<kOptTyreDamage>});
        choices.add({"multi_vibration_1p", describeSwitch<kOptVibration1>});
        choices.add({"multi_vibration_2p", describeSwitch<kOptVibration2>});
        choices.add({"multi_wide_mode", describeWide});

        // Both names are known but do nothing: edits are already in the working options, and run
        // copies them back on its own.
        actions.add({"commit", nothing});
        actions.add({"retrieve", nothing});
        actions.add({"set_default", setDefault});
        actions.add({"set_port_1", setPort1});
        actions.add({"set_port_1_jaguar", setPort1Second});
        actions.add({"set_port_2", setPort2});
        actions.add({"set_port_2_jaguar", setPort2Second});
        actions.add({"stop_music", stopMusicAction});
        // One function serves both links, because it goes by the chosen wheel port rather than by
        // the link's name.
        links.add({"kz_force1/calib_steer", calibrationPage});
        links.add({"kz_force2/calib_steer", calibrationPage});
    }
};

// The tables hold no control, so the same ones serve each opening of the screen, and pointers to
// their rows stay valid after a control is gone.
const OptionTables& optionTables() {
    static const OptionTables t;
    return t;
}

}  // namespace

// This and the four functions below give out a table without registering it; count is written
// unconditionally and must not be null.
const FactoryRow* optionItemRows(int* count) {
    *count = optionTables().items.count();
    return optionTables().items.rows();
}
const SliderRow* optionSliderRows(int* count) {
    *count = optionTables().sliders.count();
    return optionTables().sliders.rows();
}
const ChoiceRow* optionChoiceRows(int* count) {
    *count = optionTables().choices.count();
    return optionTables().choices.rows();
}
const NamedRow<PageCallback>* optionActionRows(int* count) {
    *count = optionTables().actions.count();
    return optionTables().actions.rows();
}
const NamedRow<LinkRedirect>* optionLinkRows(int* count) {
    *count = optionTables().links.count();
    return optionTables().links.rows();
}

// The control's address becomes the context of all five tables, so it has to stay in place while
// its pages are in use. run calls this before setting the first page, whose items are then built
// from these rows.
void optionRegisterTables(OptionControl& control) {
    const OptionTables& t = optionTables();
    control.pages.setHandlerTable(t.items.rows(), t.items.count(), &control);
    control.pages.setSliderTable(t.sliders.rows(), t.sliders.count(), &control);
    control.pages.setChoiceTable(t.choices.rows(), t.choices.count(), &control);
    control.pages.callbacks = {t.actions.rows(), t.actions.count(), &control};
    control.pages.redirects = {t.links.rows(), t.links.count(), &control};
}

}  // namespace kzqx_menu
