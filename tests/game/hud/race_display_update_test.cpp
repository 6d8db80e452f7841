// The display's tick: what it takes from the followed car and from the race's display events,
// and how its start, replays, finishes and monitor button set it up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "console_images.h"
#include "game/carmodel/car_icon.h"
#include "game/cars/race_database.h"
#include "game/database/car_database.h"
#include "game/database/name_code.h"
#include "game/database/region_units.h"
#include "game/dynamics/car_ai.h"
#include "game/file/texture_set.h"
#include "game/hud/objects/hud_draw.h"
#include "game/hud/objects/race_display_events.h"
#include "game/hud/objects/race_event_sounds.h"
#include "files/settings/settings.h"
#include "game/save/game_status.h"
#include "race_display_fixture.h"

namespace {

// Every mode the display asks for by name, each with its meter set in every view.
const std::vector<HudTestMode> kUpdateModes = {
    {"RACE_MODE_SINGLE", 1, {{3, 0, 127, 0, 0, 0, 0, 0, 0}, {7, 0, 127, 320, 120, 0, 0, 2, 0}, {5, 0, 127, 40, 400, 0, 0, 0, 0}}},
    {"RACE_MODE_ENDULANCE", 2, {{3, 1, 127, 0, 0, 0, 0, 0, 0}}},
    {"RACE_MODE_REPLAY", 10, {{2, 0, 127, 600, 40, 0, 0, 1, 0}}},
    {"RACE_MODE_DEMO", 11, {{26, 1, 127, 320, 160, 0, 0, 2, 0}}},
    {"RACE_MODE_FREE_PRACTICE", 12, {{7, 0, 127, 320, 120, 0, 0, 2, 0}}},
};

class RaceDisplayUpdate : public RaceDisplayFixture {
protected:
    void SetUp() override {
        RaceDisplayFixture::SetUp();
        useModes(kUpdateModes);
        units_ = activeUnits;
    }
    void TearDown() override {
        activeUnits = units_;
        RaceDisplayFixture::TearDown();
    }
    RaceDisplay& started(int mode = 1, int kind = 0) {
        RaceDisplay& d = make<RaceDisplay>();
        organization_.queue.clear();
        d.start(&organization_, mode, kind);
        return d;
    }
    void tick(RaceDisplay& d) {
        d.setFollowedCar(0);
        d.setViewKind(0);
        d.update(1.0f / 60.0f);
    }
    UnitSettings units_;
};

TEST_F(RaceDisplayUpdate, TheMetersFollowTheCarsSpeedEngineGearAndBoost) {
    RaceDisplay& d = started();
    ASSERT_EQ(d.currentTachometer, &d.onboardTachometer) << "the on-board set of mode 1";
    dynamics::CarDynamics& car = conductor_.car(0);
    activeUnits.system = 0;
    car.shownSpeed = 50.01f;  // 180.036 km/h
    car.shownRpm = 6500.0f;
    car.rpm = 3000;
    car.gear = 3;
    car.boostGauge = 2.5f;
    tick(d);
    EXPECT_NEAR(d.speedometer.value, 180.036f, 0.001f);
    EXPECT_EQ(d.digitalSpeed.value, 180) << "truncated";
    EXPECT_FLOAT_EQ(d.onboardTachometer.meter.value, 6500.0f) << "the shown engine speed";
    EXPECT_EQ(d.gear.gear, 3);
    EXPECT_FLOAT_EQ(d.boostMeter.value, 2.0f) << "the boost is capped at 2";
    EXPECT_FLOAT_EQ(d.topSpeed.value, 50.01f);

    // Without a shown engine speed the whole one stands in; the top speed keeps its highest.
    car.shownRpm = 0.0f;
    car.shownSpeed = 30.0f;
    tick(d);
    EXPECT_FLOAT_EQ(d.onboardTachometer.meter.value, 3000.0f);
    EXPECT_FLOAT_EQ(d.topSpeed.value, 50.01f);
    car.shownSpeed = 2000.0f;
    tick(d);
    EXPECT_FLOAT_EQ(d.topSpeed.value, 999.9f) << "capped when replaced";

    // In miles the digital read-out converts; without the pack's mile dials the round
    // speedometer keeps km/h.
    activeUnits.system = 1;
    RaceDisplay& miles = started();
    car.shownSpeed = 50.01f;
    tick(miles);
    EXPECT_EQ(miles.digitalSpeed.value, 111) << "111.87 mph";
    EXPECT_NEAR(miles.speedometer.value, 180.036f, 0.001f);
}

// The shift lamp lights once the whole engine speed is past the car's upshift speed.
TEST_F(RaceDisplayUpdate, TheShiftLampLightsPastTheUpshiftSpeed) {
    RaceDisplay& d = started();
    dynamics::CarDynamics& car = conductor_.car(0);
    car.params.gearbox.shiftRpm[0] = 7000;
    for (const auto& [rpm, lit] : {std::pair{6000, 0}, std::pair{7000, 0}, std::pair{7001, 1}, std::pair{8500, 1}}) {
        car.rpm = decltype(car.rpm)(rpm);
        tick(d);
        EXPECT_EQ(d.gear.shiftLamp, lit) << rpm;
    }
}

// The gear a speed calls for, worked out apart from the game: the lowest gear whose speed at the
// upshift rpm less 500 (rad/s over the overall ratio per metre of tyre) is above it, else the top
// gear.
int gearForSpeed(double upshiftRpm, const std::vector<double>& ratioOverRadius, double v) {
    const double limitRadS = (upshiftRpm - 500.0) * 2.0 * 3.14159265358979 / 60.0;
    for (size_t i = 0; i < ratioOverRadius.size(); ++i)
        if (limitRadS / ratioOverRadius[i] > v) return int(i) + 1;
    return int(ratioOverRadius.size());
}

// The computer driver works out the player's car's hint each tick: braking into a slower
// segment the display suggests the gear for its target speed and blinks it; a slower segment
// ahead on a straight suggests its gear without blinking; nothing slower ahead suggests none.
TEST_F(RaceDisplayUpdate, TheSuggestedGearIsTheDriversHintForTheTargetSpeed) {
    RaceDisplay& d = started();
    dynamics::CarDynamics& car = conductor_.car(0);
    // Five gears, upshift at 7000 rpm: 6500 rpm is 680.68 rad/s, so the gears reach 15.1, 22.7,
    // 32.4, 42.5 and 52.4 m/s.
    const std::vector<double> ratios = {45.0, 30.0, 21.0, 16.0, 13.0};
    car.params.gearbox.gearboxType = 0;
    car.params.gearbox.gearCount = 5;
    car.params.gearbox.shiftRpm[0] = 7000;
    for (size_t i = 0; i < ratios.size(); ++i) car.params.gearbox.ratioOverRadius[i + 1] = float(ratios[i]);
    car.gear = 5;
    car.speed = 45.0f;
    struct Case {
        uint8_t segmentKind;
        float segmentSpeed, nextSpeed;
        int suggested;  // 0: none
        bool blink;
    };
    const Case cases[] = {
        {3, 50.0f, 20.0f, gearForSpeed(7000, ratios, 20.0), true},   // braking for 20 m/s: 2nd
        {3, 50.0f, 35.0f, gearForSpeed(7000, ratios, 35.0), true},   // 4th
        {4, 12.0f, 30.0f, gearForSpeed(7000, ratios, 12.0), true},   // the lower of the two: 1st
        {0, 50.0f, 25.0f, gearForSpeed(7000, ratios, 25.0), false},  // slower ahead: 3rd, steady
        {0, 50.0f, 45.0f, gearForSpeed(7000, ratios, 45.0), false},  // as fast as now: the top
        {0, 50.0f, 46.0f, 0, false},                                  // faster ahead: none
        {3, 50.0f, 46.0f, 0, false},                                  // no braking needed: none
    };
    ASSERT_EQ(cases[0].suggested, 2);
    ASSERT_EQ(cases[2].suggested, 1);
    ASSERT_EQ(cases[4].suggested, 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "segment " << int(c.segmentKind) << " next " << c.nextSpeed);
        car.driver.segmentKind = c.segmentKind;
        car.driver.segmentSpeed = c.segmentSpeed;
        car.driver.nextSpeed = c.nextSpeed;
        carAi::gearHint(car);
        tick(d);
        if (c.suggested > 0) {
            EXPECT_EQ(d.gear.suggested, c.suggested);
        } else {
            EXPECT_LE(d.gear.suggested, 0) << "none";
        }
        EXPECT_EQ(d.gear.hintBlink, c.blink ? 1 : 0);
        EXPECT_EQ(d.gear.gear, 5);
    }
}

// The record speed read-out shows the race's record: the highest top-speed record of its cars,
// blank while none has one.
TEST_F(RaceDisplayUpdate, TheRecordSpeedIsTheRacesHighestTopSpeedRecord) {
    addCars(2);
    RaceDisplay& d = started();
    tick(d);
    EXPECT_EQ(d.recordSpeed.value, kHudNoSpeed) << "no car has a top speed yet";
    organization_.entry(1)->topSpeed.update(61.5f);
    tick(d);
    EXPECT_FLOAT_EQ(d.recordSpeed.value, 61.5f);
    organization_.entry(0)->topSpeed.update(70.25f);
    organization_.entry(2)->topSpeed.update(12.0f);
    tick(d);
    EXPECT_FLOAT_EQ(d.recordSpeed.value, 70.25f);
}

TEST_F(RaceDisplayUpdate, TyreWearColoursFromEachWheelsSignedWear) {
    struct Case {
        int wear;
        uint32_t colour;
    };
    // Fresh (0..31) from green towards yellow, worn (32..) through orange to red, cold (-63..-1)
    // from green to blue, colder still black; alpha 0x80 always.
    const Case cases[] = {
        {0, 0x8000FC00u},   {31, 0x8000FCF8u}, {32, 0x8000FCFCu}, {63, 0x800080FCu},
        {64, 0x80007EFCu},  {127, 0x800000FCu}, {-1, 0x8004F800u}, {-63, 0x80FC0000u},
        {-64, 0x80000000u}, {-128, 0x80000000u}, {16, 0x8000FC80u}, {-32, 0x80807C00u},
    };
    RaceDisplay& d = started();
    for (size_t i = 0; i < std::size(cases); i += 4) {
        for (int w = 0; w < 4; ++w) conductor_.car(0).wheel[w].wearGauge = uint8_t(int8_t(cases[i + size_t(w)].wear));
        tick(d);
        for (int w = 0; w < 4; ++w)
            EXPECT_EQ(d.tyreWear.colours[w], cases[i + size_t(w)].colour) << "wear " << cases[i + size_t(w)].wear;
    }
}

TEST_F(RaceDisplayUpdate, DisplayEventsBecomeBoardLinesWithTheirTiming) {
    addCars(1);
    RaceDisplay& d = started();
    // The start line holds the board's first 3 s (start style 0).
    ASSERT_STREQ(d.eventBoard.lines[0].text, "");
    ASSERT_FLOAT_EQ(d.eventBoard.queueEnd, 3.0f);

    // Two lap gaps of one tick show together with the last line; a gap ahead carries the
    // console's minus sign.
    auto lapGap = [&](int car, int value) {
        RaceDisplayLapDiffEvent e;
        e.car = car;
        e.value = value;
        e.post(organization_.queue);
    };
    lapGap(0, 1);
    lapGap(0, -2);
    lapGap(1, 5);  // another car's: not shown
    tick(d);
    EXPECT_STREQ(d.eventBoard.lines[1].text, "+1 Laps");
    EXPECT_STREQ(d.eventBoard.lines[2].text, "\x7F" "2 Laps");
    EXPECT_EQ(d.eventBoard.lines[1].colour, 0x800000F0u);
    EXPECT_EQ(d.eventBoard.lines[2].colour, 0x80FF8080u);
    EXPECT_EQ(d.eventBoard.lines[1].y, 145);
    EXPECT_FLOAT_EQ(d.eventBoard.lines[1].elapsed, d.eventBoard.lines[0].elapsed);
    EXPECT_FLOAT_EQ(d.eventBoard.lines[2].elapsed, d.eventBoard.lines[0].elapsed);
    EXPECT_EQ(d.eventBoard.lines[3].duration, -1.0f) << "nothing more";
    organization_.queue.clear();

    // A checkpoint with its time, a speed and a lap time queue after the board's lines, each
    // for 3 s; the lap time goes into the lap times and the last lap.
    RaceDisplayCheckPointEvent check;
    check.car = 0;
    check.checkpoint = 1;
    check.post(organization_.queue);
    RaceDisplayGeneralTimeEvent time;
    time.car = 0;
    time.setTime(83456);
    time.post(organization_.queue);
    RaceDisplaySpeedEvent speed;
    speed.car = 0;
    speed.speed = 123.4f;
    speed.post(organization_.queue);
    RaceDisplayLapTimeEvent lap;
    lap.car = 0;
    lap.lap = 1;
    lap.post(organization_.queue);
    activeUnits.system = 0;
    tick(d);
    EXPECT_STREQ(d.eventBoard.lines[3].text, "1'23.456") << "the lap time first";
    EXPECT_STREQ(d.eventBoard.lines[3].face, "sw_20");
    EXPECT_STREQ(d.eventBoard.lines[4].text, "T2 1'23.456");
    EXPECT_STREQ(d.eventBoard.lines[5].text, "123.4km/h");
    // The board's queue has run down by the first tick: the start line ends 3 s - 1/60 from
    // the second, and this tick has passed too.
    EXPECT_NEAR(d.eventBoard.lines[3].elapsed, -3.0f + 2.0f / 60.0f, 1e-4f) << "after the start line";
    EXPECT_NEAR(d.eventBoard.lines[4].elapsed, -6.0f + 2.0f / 60.0f, 1e-4f);
    EXPECT_NEAR(d.eventBoard.lines[5].elapsed, -9.0f + 2.0f / 60.0f, 1e-4f);
    EXPECT_EQ(d.lastLap.value, 83456);
    EXPECT_EQ(d.lapTimes.stored, 1);
    organization_.queue.clear();

    // An information of kind 3 for another car still takes a line of the board, with no text.
    RaceDisplayInformationEvent info;
    info.car = 1;
    info.kind = 3;
    info.post(organization_.queue);
    tick(d);
    EXPECT_STREQ(d.eventBoard.lines[6].text, "");
    EXPECT_FLOAT_EQ(d.eventBoard.lines[6].duration, 3.0f);
}

// A display started with the race's icons shows the icon of the car ranked first beside the
// record time, blinking for 192 ticks and kept until replaced; without icons it shows none.
TEST_F(RaceDisplayUpdate, TheStartShowsThePoleCarsIconBesideTheRecordTime) {
    addCars(2);
    CarIconBuffer icons[3];
    RaceDisplay& none = make<RaceDisplay>();
    none.start(&organization_, 1, 0);
    EXPECT_EQ(none.poleCarIcon.icon, nullptr);
    RaceDisplay& d = make<RaceDisplay>();
    d.carIcons = icons;
    d.start(&organization_, 1, 0);
    EXPECT_EQ(d.poleCarIcon.icon, icons[0].pixels) << "car 0 is ranked first on the grid";
    EXPECT_EQ(d.poleCarIcon.blink, 192);
    EXPECT_FLOAT_EQ(d.poleCarIcon.duration, 0.0f);
    EXPECT_STREQ(d.recordTime.label, "");
}

TEST_F(RaceDisplayUpdate, ATimeGapShowsTheIconOfTheCarItIsMeasuredAgainst) {
    addCars(1);  // car 0 first, car 1 second
    CarIconBuffer icons[2];
    struct Case {
        int gap;         // ms; negative: the followed car is ahead
        int iconCar;     // the car ranked 2 when ahead, 1 when behind
        int iconDX;      // from the board
        int lineDX;      // the line's offset from the board
        const char* text;
        uint32_t colour;
    };
    const Case cases[] = {
        {-1500, 1, -62 + 124, -37, "\x7F" "0'01.500", 0x80FF8080u},
        {2250, 0, -62, 37, "+0'02.250", 0x800000F0u},
    };
    for (const Case& c : cases) {
        RaceDisplay& d = started();
        d.carIcons = icons;
        tick(d);
        RaceDisplayTimeDiffEvent e;
        e.car = 0;
        e.value = c.gap;
        e.post(organization_.queue);
        tick(d);
        EXPECT_EQ(d.gapCarIcon.icon, icons[c.iconCar].pixels) << c.gap;
        EXPECT_EQ(d.gapCarIcon.x, d.eventBoard.x + c.iconDX) << c.gap;
        EXPECT_EQ(d.gapCarIcon.y, d.eventBoard.y + 20) << c.gap;
        EXPECT_FLOAT_EQ(d.gapCarIcon.duration, 3.0f);
        EXPECT_STREQ(d.eventBoard.lines[1].text, c.text);
        EXPECT_EQ(d.eventBoard.lines[1].colour, c.colour);
        EXPECT_EQ(d.eventBoard.lines[1].x, d.eventBoard.x + c.lineDX) << c.gap;
        EXPECT_EQ(d.eventBoard.lines[1].y, d.eventBoard.y + 25) << c.gap;
        organization_.queue.clear();
    }
    // Without the race's icons the line sits under the board.
    RaceDisplay& d = started();
    tick(d);
    RaceDisplayTimeDiffEvent e;
    e.car = 0;
    e.value = -1500;
    e.post(organization_.queue);
    tick(d);
    EXPECT_EQ(d.gapCarIcon.icon, nullptr);
    EXPECT_EQ(d.eventBoard.lines[1].x, d.eventBoard.x);
}

TEST_F(RaceDisplayUpdate, WarningsByTheCarsMessageCodeAndNotInTheTimeLimitsLastSecond) {
    struct Case {
        int code;
        const char* text;
        uint32_t colour;
    };
    const Case cases[] = {{1, "WRONG WAY", 0x800000F0u},
                          {2, "WRONG WAY", 0x800000F0u},
                          {4, "AUTO DRIVE", 0x801880D0u},
                          {5, "AUTO DRIVE", 0x801880D0u},
                          {7, "AUTO DRIVE", 0x801880D0u},
                          {8, "AUTO DRIVE", 0x801880D0u},
                          {9, "AUTO DRIVE", 0x801880D0u},
                          {10, "AUTO DRIVE", 0x801880D0u},
                          {12, "AUTO DRIVE", 0x801880D0u},
                          {16, "Stop and pull the handbrake", 0x801880D0u},
                          {17, "Return to the stop area", 0x800000F0u}};
    for (const Case& c : cases) {
        RaceDisplay& d = started();
        conductor_.car(0).hudMessage = uint8_t(c.code);
        tick(d);
        EXPECT_STREQ(d.warning.text, c.text);
        EXPECT_EQ(d.warning.colour, c.colour);
        EXPECT_FLOAT_EQ(d.warning.duration, 0.2f);
    }
    for (int code : {3, 6, 11, 13, 15, 18}) {
        RaceDisplay& d = started();
        conductor_.car(0).hudMessage = uint8_t(code);
        tick(d);
        EXPECT_STREQ(d.warning.text, "") << code;
    }
    RaceDisplay& d = started();
    conductor_.car(0).hudMessage = 1;
    organization_.timeLimitActive = 1;
    organization_.timeLimitFrames = 59;
    tick(d);
    EXPECT_STREQ(d.warning.text, "") << "59 frames left";
    // Only the last second hides them: from 59 frames down to 1; at 60 and once run out they show.
    for (const auto& [frames, shown] : {std::pair{60, true}, std::pair{1, false}, std::pair{0, true}}) {
        RaceDisplay& limited = started();
        organization_.timeLimitFrames = frames;
        tick(limited);
        EXPECT_EQ(limited.warning.text[0] != '\0', shown) << frames << " frames left";
    }
    organization_.timeLimitActive = 0;
}

TEST_F(RaceDisplayUpdate, TheStartChoosesTheModeLaidOut) {
    // Ten laps make an endurance race, laid out with its own mode.
    conductor_.options.laps = 10;
    RaceDisplay& endurance = started();
    EXPECT_EQ(endurance.layoutMode, 2);
    EXPECT_EQ(endurance.endurance, 1);
    EXPECT_EQ(endurance.currentTachometer, &endurance.remoteTachometer);
    conductor_.options.laps = 3;
    // The same display started again for a three-lap race lays it out as a fresh one would.
    organization_.queue.clear();
    endurance.start(&organization_, 1, 0);
    EXPECT_EQ(endurance.endurance, 0);
    EXPECT_EQ(endurance.layoutMode, started().layoutMode);

    // Free practice shows "Qualify" and asks for the warm-up message for car 0.
    RaceDisplay& practice = started(12);
    EXPECT_EQ(practice.freePractice, 1);
    EXPECT_STREQ(practice.modeMessage.text, "Qualify");
    RaceDisplayInformationEvent info;
    ASSERT_EQ(info.peek(organization_.queue, 0), 1);
    EXPECT_EQ(info.kind, 4);
    EXPECT_EQ(info.car, 0);

    // Replays lay out the replay mode, and hide the lap counter of modes 4 and 9; a
    // demonstration lays out its own.
    RaceDisplay& replay = started(4, 1);
    EXPECT_EQ(replay.layoutMode, 10);
    EXPECT_EQ(replay.hideLapCounter, 1);
    EXPECT_STREQ(replay.modeMessage.text, "Replay");
    RaceDisplay& demo = started(1, 2);
    EXPECT_EQ(demo.layoutMode, 11);
    EXPECT_STREQ(demo.modeMessage.text, "Demonstration");
    tick(demo);
    EXPECT_EQ(demo.modeMessage.visible, 1) << "laid out at the first tick";

    // The groups drawn: a live race's mask, every group in a replay, the car name alone in a
    // demonstration.
    EXPECT_EQ(started().displayMask(), 0xFFFFFFAFu);
    EXPECT_EQ(replay.displayMask(), 0xFFFFFFFFu);
    EXPECT_EQ(demo.displayMask(), 2u);
}

// A replay shows the display items the player chose on the replay option panel, kept in the game
// status (nothing by default), and a two-player replay keeps its split screen while the player
// asks for it (asked by default); a change made in the replay is taken at the next tick. A live
// race and a demonstration keep their own groups.
TEST_F(RaceDisplayUpdate, AReplayShowsThePlayersDisplayItemsAndSplitScreen) {
    auto status = std::make_unique<kzqx_game::GameStatus>();
    status->reset();
    kzqx_game::GameStatus* const kept = gameStatus;
    gameStatus = status.get();
    GameOptions& o = status->options;
    EXPECT_EQ(o.values[kOptReplayItems], 0);
    EXPECT_EQ(o.values[kOptReplaySplit], 1);
    EXPECT_EQ(started(4, 1).displayMask(), 0u);
    o.values[kOptReplayItems] = 0x2C;  // time, map, tyres
    EXPECT_EQ(started(4, 1).displayMask(), 0x2Cu);
    EXPECT_EQ(started(4, 3).displayMask(), 0x2Cu) << "a replay of another kind";
    EXPECT_EQ(started().displayMask(), 0xFFFFFFAFu);
    EXPECT_EQ(started(4, 2).displayMask(), 2u);

    RaceDisplay& split = started(7, 1);
    EXPECT_EQ(split.layoutMode, 7) << "split kept";
    o.values[kOptReplaySplit] = 0;
    tick(split);
    EXPECT_EQ(split.layoutMode, 10) << "the single replay layout from the next tick";
    EXPECT_EQ(started(7, 1).layoutMode, 10);
    gameStatus = kept;
}

// A replay with no display item chosen shows the replay logo alone; with the times chosen, the
// lap counter without the logo. The race's warm-up draws both whatever was chosen (and whether
// the logo setting, the camera's times layer or the player's hiding of the logo is on), so that
// the first shown frames draw nothing it did not; the frame after the warm-up shows the choice.
TEST_F(RaceDisplayUpdate, AReplaysWarmUpDrawsTheLogoAndEveryGroup) {
    auto status = std::make_unique<kzqx_game::GameStatus>();
    status->reset();
    kzqx_game::GameStatus* const kept = gameStatus;
    gameStatus = status.get();
    const bool logoSetting = settings_replay_logo();
    RaceDisplay& d = started(1, 1);
    tick(d);
    // The replay logo's picture, 40 x 20, at the bottom right corner (620, 420).
    hudSetPicturePack(makePack({{"kz_logo_mini", 40, 20}}));
    struct Case {
        int warmUp, items;
        bool logoSetting, timesLayer, logoAndName;
        bool lapCounter, logo;
    };
    const Case cases[] = {
        {0, 0, true, true, true, false, true},     {1, 0, true, true, true, true, true},
        {0, 4, true, true, true, true, false},     {1, 4, true, true, true, true, true},
        {0, 0x7F, true, true, true, true, false},  {0, 0, false, true, true, false, false},
        {1, 0, false, true, true, true, true},     {0, 4, true, false, true, false, false},
        {1, 4, true, false, true, true, true},     {0, 0, true, true, false, false, false},
        {1, 0, true, true, false, true, true},
    };
    for (const Case& c : cases) {
        status->options.values[kOptReplayItems] = c.items;
        settings_set_replay_logo(c.logoSetting);
        d.setTimesLayer(c.timesLayer);
        d.logoAndNameShown = c.logoAndName ? 1 : 0;
        clearRuns();
        drawsSince();
        d.setWarmUp(c.warmUp);
        d.draw(nullptr);
        d.setWarmUp(0);
        bool logo = false;
        for (const HudDraw& draw : kindOf(drawsSince(), RVG_STRIP))
            logo = logo || stripXY(draw) == std::vector<float>{580, 400, 620, 400, 580, 420, 620, 420};
        const std::vector<TextRun> seen = runs();
        const bool lap = std::any_of(seen.begin(), seen.end(), [](const TextRun& r) { return r.text == "Lap"; });
        const std::string what = std::to_string(c.warmUp) + " " + std::to_string(c.items) + " " +
                                 std::to_string(c.logoSetting) + std::to_string(c.timesLayer) + std::to_string(c.logoAndName);
        EXPECT_EQ(logo, c.logo) << what;
        EXPECT_EQ(lap, c.lapCounter) << what;
    }
    settings_set_replay_logo(logoSetting);
    gameStatus = kept;
}

TEST_F(RaceDisplayUpdate, TheMonitorButtonStepsThePedalAndSteeringMonitors) {
    RaceDisplay& d = started();
    std::vector<uint32_t> seen;
    for (int i = 0; i < 4; ++i) {
        d.stepMonitors();
        seen.push_back(d.replayMask & 0x50);
    }
    EXPECT_EQ(seen, (std::vector<uint32_t>{0x40, 0x50, 0x00, 0x40}));
    d.replayMask = (d.replayMask & ~0x50u) | 0x10;
    d.stepMonitors();
    EXPECT_EQ(d.replayMask & 0x50, 0u) << "steering alone goes to none";
    // With a monitor on, the other view's rows are laid out.
    d.stepMonitors();
    EXPECT_EQ(d.laidOutView, 1);
}

TEST_F(RaceDisplayUpdate, AFinishedCarShowsTheFinishOnceAndASplitWinnerItsTitle) {
    RaceDisplay& d = started();
    organization_.postEvent(5, 0, 2);
    tick(d);
    EXPECT_EQ(d.finishedShown, 1);
    EXPECT_FLOAT_EQ(d.title.duration, 4.0f) << "the finish picture's 4 s";
    intptr_t music = 0;
    ASSERT_EQ(organization_.peekEvent(20, &music, 0), 1);
    EXPECT_EQ(music, 19);
    EXPECT_EQ(organization_.eventCount(8), 1) << "the time limit stops";
    for (int i = 0; i < 3; ++i) organization_.queue.tick();
    EXPECT_EQ(organization_.eventCount(8), 1) << "held until the race takes it";
    EXPECT_EQ(organization_.eventCount(20), 1) << "the music's too";
    tick(d);
    EXPECT_EQ(organization_.eventCount(8), 1) << "once";

    // Another car than the one shown finishing shows nothing and posts nothing.
    RaceDisplay& other = started();
    organization_.queue.clear();
    other.carFinished(&organization_, 1, 0);
    EXPECT_EQ(other.finishedShown, 0);
    EXPECT_EQ(organization_.eventCount(20), 0);
    EXPECT_EQ(organization_.eventCount(8), 0);
    other.carFinished(&organization_, 0, 0);
    EXPECT_EQ(other.finishedShown, 1);
    EXPECT_EQ(organization_.eventCount(8), 1);

    addCars(1);
    for (int car : {0, 1}) {
        RaceDisplay& split = started(7);
        conductor_.car(car).racePosition = uint8_t(car + 1);
        split.setShownCar(car);
        split.carFinished(&organization_, car, car);
        EXPECT_STREQ(split.title.text, car == 0 ? "PLAYER 1 WIN!" : "") << car;
    }
}

// A race's display says the replay's recording has ended in the tick its event comes, once; a
// replay's display does not.
TEST_F(RaceDisplayUpdate, TheRecordingsEndIsSaidInARaceOnceAndNotInAReplay) {
    const std::string said = hudText("RecordEnd");
    auto lines = [&said](const RaceDisplay& d) {
        int n = 0;
        for (const RaceMessageDisplay& line : d.eventBoard.lines) n += said == line.text;
        return n;
    };
    for (const int kind : {0, 1}) {
        RaceDisplay& d = started(1, kind);
        organization_.postEvent(22, 0, 2);
        racePlayEventSounds(organization_);  // the race's step takes its events before the display's
        tick(d);
        EXPECT_EQ(lines(d), kind == 0 ? 1 : 0) << "kind " << kind;
        racePlayEventSounds(organization_);
        tick(d);
        EXPECT_EQ(lines(d), kind == 0 ? 1 : 0) << "kind " << kind << ", the next tick";
    }
}

TEST_F(RaceDisplayUpdate, TheCarNameIsTheCarTablesNameForTheRegion) {
    // A made-up car table with one car named in each region's columns, and one whose second
    // part is long enough to run past the name's buffer.
    const std::string longPart(120, 'x');
    fixtures::Record gtr(264), longName(264);
    gtr.u64(0, nameToCode("gtr")).u16(228, 1).u16(230, 2).u16(242, 3).u16(244, 4).u16(256, 5).u16(258, 6);
    longName.u64(0, nameToCode("long")).u16(228, 1).u16(230, 7).u16(242, 1).u16(244, 7).u16(256, 1).u16(258, 7);
    std::vector<fixtures::Record> rows = {gtr, longName};
    if (nameToCode("long") < nameToCode("gtr")) rows = {longName, gtr};  // sorted by code
    // The cars' body row names their model, 7.
    fixtures::Record body(72);
    body.u64(0, nameToCode("body7")).u64(24, 7);
    const std::string database = fixtures::paramdb_with(
        {{5, fixtures::table_block(2087, 5, 72, {body})}, {30, fixtures::table_block(2087, 30, 264, rows)}});
    const std::string texts =
        fixtures::string_file({"", "Skyline", "GT-R", "Skyline JP", "GT-R JP", "Skyline UK", "GT-R UK", longPart});
    const int32_t region = regionSetting.value;

    struct Case {
        bool loaded;
        const char* car;
        int32_t region;
        std::string name;
    };
    const Case cases[] = {
        {true, "gtr", 1, "Skyline GT-R"},
        {true, "gtr", 0, "Skyline JP GT-R JP"},
        {true, "gtr", 2, "Skyline UK GT-R UK"},
        {true, "long", 1, ("Skyline " + longPart).substr(0, 95)},  // cut at the buffer's end
        {true, "no_such_car", 1, "m7.mdl"},                         // the model's file name
        {false, "gtr", 1, "m0.mdl"},                                // no database: no model either
    };
    RaceDisplay& d = started();
    RaceEntryCar* entry = organization_.entry(0);
    entry->information.parts[kFieldRacingModify] = nameToCode("body7");
    for (const Case& c : cases) {
        globalCarDataBase.paramdb = c.loaded ? reinterpret_cast<const uint8_t*>(database.data()) : nullptr;
        globalCarDataBase.paramunistr = c.loaded ? reinterpret_cast<const uint8_t*>(texts.data()) : nullptr;
        entry->information.copy(globalCarDataBase);
        regionSetting.value = c.region;
        entry->information.carCode = nameToCode(c.car);
        tick(d);
        EXPECT_EQ(std::string(d.carName.text), c.name) << c.car << " in region " << c.region;
    }
    globalCarDataBase.paramdb = globalCarDataBase.paramunistr = nullptr;
    regionSetting.value = region;
}

TEST_F(RaceDisplayUpdate, TheTitleOpensALiveRaceWithItsCoursesName) {
    // A made-up course table: three courses named in the display texts, one whose name begins
    // with "-" (a course the menus do not name).
    std::vector<fixtures::Record> rows;
    const std::pair<const char*, uint16_t> courses[] = {{"loop", 1}, {"hidden", 2}, {"long", 3}};
    for (const auto& [label, name] : courses) {
        fixtures::Record row(16);
        row.u64(0, nameToCode(label)).u16(12, name);
        rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end(), [](const fixtures::Record& a, const fixtures::Record& b) {
        uint64_t ca = 0, cb = 0;
        std::memcpy(&ca, a.bytes.data(), 8);
        std::memcpy(&cb, b.bytes.data(), 8);
        return ca < cb;
    });
    const std::string longName(120, 'n');
    const std::string database = fixtures::paramdb_with({{34, fixtures::table_block(2087, 34, 16, rows)}});
    const std::string texts = fixtures::string_file({"", "Demo Loop", "-Test Track", longName});
    globalCarDataBase.paramdb = reinterpret_cast<const uint8_t*>(database.data());
    globalCarDataBase.paramunistr = reinterpret_cast<const uint8_t*>(texts.data());
    organization_.setRaceDataBase(new RaceDataBase());

    struct Case {
        const char* course;
        int kind;  // 0 race, 1 replay, 2 demonstration
        std::string title;
    };
    const Case cases[] = {
        {"loop", 0, "Demo Loop"},
        {"loop", 1, "Demo Loop"},
        {"loop", 2, ""},              // a demonstration shows its mode alone
        {"hidden", 0, ""},
        {"no_such_course", 0, ""},
        {"long", 0, longName.substr(0, 95)},  // cut at the message's buffer
    };
    for (const Case& c : cases) {
        organization_.setCourseCode(nameToCode(c.course));
        RaceDisplay& d = started(1, c.kind);
        EXPECT_EQ(std::string(d.title.text), c.title) << c.course << " started as " << c.kind;
        if (c.kind != 2) {
            EXPECT_STREQ(d.title.face, "sw_20#1*160,160") << c.course;
        }
    }

    // Start style 0: shown 0.2 s after the start for 2 s, fading in over 0.1 s and out over 0.3 s;
    // style 1 waits 1 s, shows 4 s, fades in over 0.3 s and out over 1 s.
    std::vector<HudTestMode> withTitle = kUpdateModes;
    withTitle[0].rows.push_back({26, 0, 127, 320, 224, 0, 0, 2, 0});
    useModes(withTitle);
    organization_.setCourseCode(nameToCode("loop"));
    for (const auto& [style, delay, duration, in, out] :
         {std::tuple<int, float, float, float, float>{0, 0.2f, 2.0f, 0.1f, 0.3f}, {1, 1.0f, 4.0f, 0.3f, 1.0f},
          {2, 0.2f, 2.0f, 0.1f, 0.3f}, {3, 0.2f, 2.0f, 0.1f, 0.3f}}) {
        organization_.startStyle = style;
        RaceDisplay& d = started();
        EXPECT_FLOAT_EQ(d.title.elapsed, -delay) << "style " << style;
        EXPECT_FLOAT_EQ(d.title.duration, duration) << "style " << style;
        EXPECT_FLOAT_EQ(d.title.fadeIn, in) << "style " << style;
        EXPECT_FLOAT_EQ(d.title.fadeOut, out) << "style " << style;
        tick(d);
        EXPECT_EQ(d.title.visible, 1) << "laid out by the mode's title row";
        EXPECT_FALSE(d.title.isShown()) << "waits its delay";
        for (int i = 0; i < int(delay * 60.0f) + 2; ++i) tick(d);
        EXPECT_TRUE(d.title.isShown()) << "style " << style;
        EXPECT_STREQ(d.title.text, "Demo Loop");
    }
    // A start style the display does not know leaves the title and the mode message hidden.
    organization_.startStyle = 4;
    RaceDisplay& unknown = started();
    EXPECT_FLOAT_EQ(unknown.title.duration, -1.0f);
    EXPECT_FLOAT_EQ(unknown.modeMessage.duration, -1.0f);
    EXPECT_STREQ(unknown.title.text, "Demo Loop");
    organization_.startStyle = 0;
    organization_.setRaceDataBase(nullptr);
    globalCarDataBase.paramdb = globalCarDataBase.paramunistr = nullptr;
}

TEST_F(RaceDisplayUpdate, TheCountdownShowsItsLastThreeSeconds) {
    RaceDisplay& d = started();
    raceEventSoundState().countdownRunning = 1;
    d.title.duration = -1.0f;
    organization_.countdownFrames = 150;
    d.draw(nullptr);
    EXPECT_FLOAT_EQ(d.title.duration, -1.0f) << "not on a whole second";
    organization_.countdownFrames = 240;
    d.draw(nullptr);
    EXPECT_FLOAT_EQ(d.title.duration, -1.0f) << "4 s is not shown";
    organization_.countdownFrames = 180;
    d.draw(nullptr);
    EXPECT_FLOAT_EQ(d.title.duration, 1.0f);
    raceEventSoundState().countdownRunning = 0;
}

}  // namespace

// The followed car's parameters set up the meters when the display takes that car: the
// tachometers' dial, top and red zone, the bar tachometer's top, the speedometer's dial and the
// boost meter. Expected values from the meter-scale rules: top = (rev limit + 1500) / 1000 x
// 1000, red zone = the first shift point, speed top = 80 km/h steps of the top speed with a tenth
// to spare (2 to 4 steps), a dial by the first threshold at or above the top.
TEST_F(RaceDisplayUpdate, TheFollowedCarsParametersSetUpTheMetersRedZoneAndDials) {
    addCars(1);
    struct Params {
        uint16_t revLimit, shift;
        float topSpeed, boost;
    };
    const Params cars[2] = {{7600, 7100, 70.0f, 1.2f}, {12800, 11900, 40.0f, 0.0f}};
    for (int i = 0; i < 2; ++i) {
        dynamics::CarDynamicsParams& p = conductor_.car(i).params;
        p.engine.revLimitRpm = cars[i].revLimit;
        p.gearbox.shiftRpm[0] = cars[i].shift;
        p.topSpeed = cars[i].topSpeed;
        p.engine.boostMax = cars[i].boost;
    }
    activeUnits.system = 0;
    RaceDisplay& d = make<RaceDisplay>();
    std::vector<HudTestPicture> dials;
    for (const char* s : {"rev_09", "rev_14", "revb_09", "revb_14", "speed_180km", "speed_240km", "speed_320km"})
        dials.push_back({s, 170, 110});
    void* pack = makePack(dials);
    hudSetPicturePack(pack);
    organization_.queue.clear();
    d.start(&organization_, 1, 0);

    struct Expected {
        const char *dial, *remoteDial, *speedDial;
        float top, red, speedTop;
        bool boost;
    };
    // Car 0: (7600 + 1500) / 1000 x 1000 = 9000, the "09" dial; 70 m/s x 1.1 = 277 km/h: 320.
    // Car 1: 14000, the "14" dial; 40 m/s x 1.1 = 158 km/h: 160, on the 180 dial (top 180).
    const Expected expected[2] = {{"rev_09", "revb_09", "speed_320km", 9000.0f, 7100.0f, 320.0f, true},
                                  {"rev_14", "revb_14", "speed_180km", 14000.0f, 11900.0f, 180.0f, false}};
    for (int car : {0, 1, 0}) {
        SCOPED_TRACE(testing::Message() << "followed car " << car);
        d.setFollowedCar(car);
        d.setViewKind(0);
        d.update(1.0f / 60.0f);
        const Expected& e = expected[car];
        for (RaceRoundTachometerBase* t : {static_cast<RaceRoundTachometerBase*>(&d.onboardTachometer),
                                           static_cast<RaceRoundTachometerBase*>(&d.remoteTachometer)}) {
            EXPECT_EQ(t->meter.top, e.top);
            EXPECT_EQ(t->meter.redFrom, e.red);
            EXPECT_TRUE(t->meter.ringBuilt());
        }
        EXPECT_EQ(d.onboardTachometer.meter.picture, findTexture(pack, e.dial));
        EXPECT_EQ(d.remoteTachometer.meter.picture, findTexture(pack, e.remoteDial));
        EXPECT_EQ(d.battleTachometer.bar.top, e.red);
        EXPECT_EQ(d.speedometer.picture, findTexture(pack, e.speedDial));
        EXPECT_EQ(d.speedometer.top, e.speedTop);
        EXPECT_EQ(d.boostMeter.shown, e.boost);
    }
}

// In miles the speed scale is 50 mph steps: 70 m/s x 1.1 = 172 mph gives 200, on the 200 mph
// dial. Without all three mile dials the speedometer shows km/h, its top 200 / 50 x 80 = 320 on
// the 320 km/h dial.
TEST_F(RaceDisplayUpdate, MilesNeedAllThreeMileDialsOrTheSpeedometerShowsKilometres) {
    addCars(1);
    dynamics::CarDynamicsParams& p = conductor_.car(0).params;
    p.engine.revLimitRpm = 7600;
    p.gearbox.shiftRpm[0] = 7100;
    p.topSpeed = 70.0f;
    activeUnits.system = 1;
    struct Case {
        std::vector<const char*> dials;
        const char* want;
        float top;
        int kmh;
    };
    const Case cases[] = {
        {{"speed_120mp", "speed_160mp", "speed_200mp", "speed_320km"}, "speed_200mp", 200.0f, 0},
        {{"speed_120mp", "speed_160mp", "speed_320km"}, "speed_320km", 320.0f, 1},
        {{"speed_160mp", "speed_200mp", "speed_320km"}, "speed_320km", 320.0f, 1},
        {{"speed_120mp", "speed_200mp", "speed_320km"}, "speed_320km", 320.0f, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.want);
        RaceDisplay& d = make<RaceDisplay>();  // the first display takes the shared pack
        std::vector<HudTestPicture> dials = {{"rev_09", 170, 110}, {"revb_09", 170, 110}};
        for (const char* s : k.dials) dials.push_back({s, 170, 110});
        void* pack = makePack(dials);
        hudSetPicturePack(pack);
        organization_.queue.clear();
        d.start(&organization_, 1, 0);
        d.setFollowedCar(1);
        d.setViewKind(0);
        d.update(1.0f / 60.0f);
        d.setFollowedCar(0);
        d.update(1.0f / 60.0f);
        EXPECT_EQ(d.speedInKmh, k.kmh);
        EXPECT_STREQ(d.tripMeter.format, "%04d");  // a four-digit trip meter
        EXPECT_EQ(d.speedometer.picture, findTexture(pack, k.want));
        EXPECT_EQ(d.speedometer.top, k.top);
    }
}

// The trip meter counts the car's trip in whole tenths of the player's unit: 20.05 km are 12.46 miles.
TEST_F(RaceDisplayUpdate, TheTripMeterCountsTenthsOfTheChosenUnit) {
    addCars(1);
    for (int system : {0, 1}) {
        SCOPED_TRACE(system == 0 ? "kilometres" : "miles");
        activeUnits.system = system;
        RaceDisplay& d = make<RaceDisplay>();
        organization_.queue.clear();
        d.start(&organization_, 1, 0);
        conductor_.car(0).tripDistance = 20050.0f;
        d.setFollowedCar(0);
        d.setViewKind(0);
        d.update(1.0f / 60.0f);
        EXPECT_EQ(d.tripMeter.value, system == 0 ? 200 : 124);
    }
}

// The needles read what the car does, on the dials' own scales: the speedometer sweeps 215
// degrees from 162.5 (72.5 + 90, the lower left) to 377.5 over the dial's top, the on-board
// tachometer the same over its top, the remote tachometer from 119.85 to 328.34; the digital
// read-out shows the same speed truncated. The car: rev limit 7600 (a 9000 rpm dial), top speed
// 70 m/s (200 mph, 320 km/h). Speeds from the exact factors: 1 mph = 0.44704 m/s, 1 km/h = 1 /
// 3.6 m/s.
TEST_F(RaceDisplayUpdate, TheNeedlesPointAtTheCarsSpeedAndEngineSpeedOnTheirDials) {
    dynamics::CarDynamicsParams& p = conductor_.car(0).params;
    p.engine.revLimitRpm = 7600;
    p.gearbox.shiftRpm[0] = 7100;
    p.topSpeed = 70.0f;
    struct Case {
        const char* what;
        int unit, mode;
        bool mileDials;
        float mps, rpm;
        int readOut;
        double speedAngle, revAngle;  // the speedometer's needle (none off the set), the tachometer's
    };
    const double kNone = -1.0;
    const Case cases[] = {
        {"28.5 mph, 6000 rpm, on-board", 1, 1, true, 28.5f * 0.44704f, 6000.0f, 28, 162.5 + 215.0 * 28.5 / 200.0,
         162.5 + 215.0 * 6000.0 / 9000.0},
        {"28.5 mph without the mile dials: 45.866 km/h", 1, 1, false, 28.5f * 0.44704f, 9500.0f, 28,
         162.5 + 215.0 * (28.5 * 1.609344) / 320.0, 162.5 + 215.0 * 9008.0 / 9000.0},
        {"45.5 km/h, 7200 rpm, on-board", 0, 1, true, 45.5f / 3.6f, 7200.0f, 45, 162.5 + 215.0 * 45.5 / 320.0,
         162.5 + 215.0 * 7200.0 / 9000.0},
        {"45.5 km/h, 7200 rpm, remote", 0, 2, true, 45.5f / 3.6f, 7200.0f, 45, kNone,
         119.85 + (328.34 - 119.85) * 7200.0 / 9000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        activeUnits.system = c.unit;
        RaceDisplay& d = make<RaceDisplay>();
        std::vector<HudTestPicture> dials = {{"rev_09", 170, 110}, {"revb_09", 160, 140}, {"speed_320km", 170, 110}};
        if (c.mileDials)
            for (const char* s : {"speed_120mp", "speed_160mp", "speed_200mp"}) dials.push_back({s, 170, 110});
        hudSetPicturePack(makePack(dials));
        organization_.queue.clear();
        d.start(&organization_, c.mode, 0);
        dynamics::CarDynamics& car = conductor_.car(0);
        car.shownSpeed = c.mps;
        car.shownRpm = c.rpm;
        tick(d);
        EXPECT_EQ(d.digitalSpeed.value, c.readOut);
        if (c.speedAngle != kNone) {
            ASSERT_TRUE(d.speedometer.visible);
            d.speedometer.drawNeedle();
            EXPECT_NEAR(d.speedometer.needleAngle, c.speedAngle, 1e-3);
        }
        ASSERT_NE(d.currentTachometer, nullptr);
        RaceRoundTachometerBase* tacho = c.mode == 1 ? static_cast<RaceRoundTachometerBase*>(&d.onboardTachometer)
                                                     : static_cast<RaceRoundTachometerBase*>(&d.remoteTachometer);
        ASSERT_EQ(d.currentTachometer, tacho);
        tacho->drawNeedle();
        EXPECT_NEAR(tacho->meter.needleAngle, c.revAngle, 1e-3);
    }
}

// A time read-out placed by a row shows its label's text from the display's table ("Lap",
// "Total", "Best"), never the table's id of it.
TEST_F(RaceDisplayUpdate, TimeReadOutsPlacedByRowsShowTheirLabelsText) {
    useModes({{"RACE_MODE_SINGLE", 1, {{11, 5, 127, 600, 70, 0, 0, 5, 0}, {11, 2, 127, 600, 90, 0, 0, 5, 0},
                                       {11, 3, 127, 600, 110, 0, 0, 5, 0}}}});
    RaceDisplay& d = started();
    tick(d);
    EXPECT_STREQ(d.lapTime.label, "Lap");
    EXPECT_STREQ(d.totalTime.label, "Total");
    EXPECT_STREQ(d.bestLap.label, "Best");
}
