/*
 * Runs the head-up display of one view. start picks the mode, the layout and the opening messages
 * for a race, a demonstration or a replay; update reads the followed car and the race's event
 * queue into the display objects; draw shows those objects, with blended values in place for the
 * picture. start has to come first, since it sets the race and the first layout. Layout is done on
 * demand: setting laidOutView to -1 makes the next setLayout place everything again.
 */
#include "game/hud/display/race_display.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/stdlib/game_printf.h"
#include "files/settings/settings.h"
#include "game/app/pc_frame.h"
#include "game/cars/race_database.h"
#include "game/database/colour_databases.h"
#include "game/database/region_units.h"
#include "game/dynamics/car_dynamics.h"
#include "game/fonts/font_dict.h"
#include "game/fonts/widescreen.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_matrix.h"
#include "game/hud/display/race_display_shared.h"
#include "game/hud/objects/hud_colors.h"
#include "game/hud/objects/hud_draw.h"
#include "game/hud/objects/hud_pictures.h"
#include "game/hud/objects/race_display_events.h"
#include "game/hud/objects/race_event_sounds.h"
#include "game/hud/scales/meter_scale.h"
#include "game/race/conductor/dynamics_conductor.h"
#include "game/race/course/race_course.h"
#include "game/race/object/race_object.h"
#include "game/race/setup/race_organization.h"
#include "game/carmodel/car_icon.h"
#include "game/save/game_status.h"

namespace {

constexpr uint32_t kMessageColour = 0x80C0C0C0;  // kind 1
constexpr uint32_t kEventColour = 0x802BCC49;    // kind 3
constexpr uint32_t kWarningColour = 0x800000F0;  // kind 2
constexpr uint32_t kTextColour = 0x801880D0;     // kind 0
constexpr uint32_t kLiveMask = 0xFFFFFFAFu;      // every group but the steering and pedal monitors
constexpr int kSplitMode = 7, kSplitWideMode = 8;
// The largest float stands for "no speed yet". It is tested by equality, since no real speed would
// ever compare greater.
constexpr float kNoSpeed = 3.4028235e38f;
int modeNumber(const char* name) { return globalRaceModeDatabase.find(name); }

bool splitMode(int mode) { return mode == kSplitMode || mode == kSplitWideMode; }

RaceBase* raceObject(RaceOrganization* race) { return race ? static_cast<RaceBase*>(race->race) : nullptr; }

// The player's replay options kept in the game status (the replay option panel sets them):
// whether a two-player replay keeps its split layout, and the display items a replay shows.
// Without a game status a replay shows every group in the single layout.
uint8_t playerReplaySplitOption() { return gameStatus && gameStatus->options.values[kOptReplaySplit] ? 1 : 0; }
uint32_t playerReplayMask() {
    return gameStatus ? uint32_t(gameStatus->options.values[kOptReplayItems]) : 0xFFFFFFFFu;
}

// A text of the display's table with its one "%s" or "%d" filled in; the table's text is
// data, so it is never used as a format, and nothing past the buffer is written.
void fillIn(char* out, size_t size, const char* pattern, const char* value) {
    size_t n = 0;
    bool filled = false;
    auto put = [&](char c) {
        // One byte is kept back for the terminator: a buffer of 8 takes at most 7 characters, and
        // the rest are dropped.
        if (n + 1 < size) out[n++] = c;
    };
    for (const char* p = pattern ? pattern : ""; *p; ++p) {
        // Only the first placeholder is filled; a later one is copied as it stands. Reading p[1]
        // stays inside the string, because after a '%' it is at worst the terminator.
        if (!filled && p[0] == '%' && (p[1] == 's' || p[1] == 'd')) {
            for (const char* v = value; *v; ++v) put(*v);
            filled = true;
            ++p;
        } else {
            put(*p);
        }
    }
    if (size) out[n] = '\0';
}

void fillIn(char* out, size_t size, const char* pattern, int value) {
    // The longest int, "-2147483648", needs 12 bytes with its terminator.
    char number[16];
    std::snprintf(number, sizeof number, "%d", value);
    fillIn(out, size, pattern, number);
}

// A packed colour from four floats (1.0 is full; the console's alpha 0x80 is opaque).
uint32_t packColour(float r, float g, float b, float a) {
    // Clamping keeps a value from spilling into the neighbouring byte, and the added half rounds
    // to nearest: alpha 0.9 gives 115.2 and is stored as 115.
    auto byte = [](float v, float full) { return uint32_t(std::clamp(v, 0.0f, 1.0f) * full + 0.5f); };
    return byte(a, 128.0f) << 24 | byte(b, 255.0f) << 16 | byte(g, 255.0f) << 8 | byte(r, 255.0f);
}

}  // namespace

// --- construction ---------------------------------------------------------------------------------

RaceDisplay::RaceDisplay() {
    // Paired with the release in the destructor, so the shared data is held as long as a display
    // exists.
    hudSharedAcquire();
}

RaceDisplay::~RaceDisplay() {
    // The layout bits are remembered under this object's address, so they are dropped before the
    // address can belong to another display.
    layoutBitsForget(this);
    hudSharedRelease();
}

// Bits 0 to 4 are the layers drawObjects tests as 1, 2, 4, 8 and 16; setLayer(4, 1) turns on the
// one with the meters and messages.
void RaceDisplay::setLayer(int bit, int on) {
    if (on) {
        layers = uint8_t(layers | 1u << bit);
    } else {
        layers = uint8_t(layers & ~(1u << bit));
    }
}

// Null without a race or before the race has a conductor, so callers test it; carCount then gives
// 0.
DynamicsConductor* RaceDisplay::conductor() const {
    RaceBase* r = raceObject(race);
    return r ? r->conductor : nullptr;
}

int RaceDisplay::carCount() const {
    const DynamicsConductor* c = conductor();
    return c ? c->count : 0;
}

// Every slot below kHudSlots needs an entry here. clearPlacement passes an uninitialised array and
// then writes through all its pointers, so a new slot left out would be a wild write.
void RaceDisplay::objectsBySlot(RaceDisplayObjectBase* (&o)[kHudSlots]) {
    o[kHudRank] = &rankDisplay;
    o[kHudLap] = &lapDisplay;
    o[kHudLapTimes] = &lapTimes;
    o[kHudTotalTime] = &totalTime;
    o[kHudBestLap] = &bestLap;
    o[kHudRecordTime] = &recordTime;
    o[kHudLastLap] = &lastLap;
    o[kHudLapTime] = &lapTime;
    o[kHudPlaceRecord1] = &placeRecords[0];
    o[kHudPlaceRecord2] = &placeRecords[1];
    o[kHudPlaceRecord3] = &placeRecords[2];
    o[kHudRecordSpeed] = &recordSpeed;
    o[kHudTopSpeed] = &topSpeed;
    o[kHudEventBoard] = &eventBoard;
    o[kHudEventBoard2] = &eventBoard2;
    o[kHudWarning] = &warning;
    o[kHudCarName] = &carName;
    o[kHudReplayMode] = &replayMode;
    o[kHudOnboardTachometer] = &onboardTachometer;
    o[kHudRemoteTachometer] = &remoteTachometer;
    o[kHudBattleTachometer] = &battleTachometer;
    o[kHudSpeedometer] = &speedometer;
    o[kHudBoostMeter] = &boostMeter;
    o[kHudOdometer] = &odometer;
    o[kHudTripMeter] = &tripMeter;
    o[kHudIndicators] = &indicators;
    o[kHudDigitalSpeed] = &digitalSpeed;
    o[kHudGear] = &gear;
    o[kHudBackPanel] = &backPanel;
    o[kHudAccelBrakeMonitor] = &accelBrakeMonitor;
    o[kHudSteering] = &steering;
    o[kHudTyreWear] = &tyreWear;
    o[kHudTitle] = &title;
    o[kHudModeMessage] = &modeMessage;
    o[kHudMirror] = &mirror;
    o[kHudPoleCarIcon] = &poleCarIcon;
    o[kHudGapCarIcon] = &gapCarIcon;
    o[kHudMap] = &map;
    o[kHudBatteryGauge] = &batteryGauge;
    o[kHudCarNameSign] = &carNameSign;
}

// --- start --------------------------------------------------------------------------------------

void RaceDisplay::start(RaceOrganization* r, int modeNumber_, int startKind_) {
    setRace(r);
    startMode = modeNumber_;
    startKind = startKind_;
    // No view is laid out yet, so the setLayout(0) further down cannot return early.
    viewKind = laidOutView = -1;
    RaceEventSoundState& sounds = raceEventSoundState();
    sounds.countdownRunning = 0;
    sounds.startedThisTick = 0;
    sounds.replayEndedHistory = 0;
    finishedShown = 0;
    // -1 matches no car, which makes the selectMeterCar call below set up the meters even for car
    // 0.
    meterCar = -1;
    shownCar = 0;
    leaderCar = -1;
    replaySplitOption = playerReplaySplitOption();
    endurance = 0;
    hideLapCounter = 0;
    finishPicture = 1;
    replayMask = kLiveMask;

    if (splitMode(startMode)) {
        // Both split modes become the same one here, so the wide number does not survive start.
        startMode = layoutMode = kSplitMode;
    } else {
        // The race's laps: a played-back race's own, else the conductor's.
        const DynamicsConductor* lapsOf = conductor();
        // A forced count wins over the conductor's: 5 forced laps in a 12-lap race stay below the
        // endurance limit of 10.
        const int laps = race && race->forcedLaps > 0 ? race->forcedLaps : lapsOf ? lapsOf->lapCount() : 0;
        if (startMode != modeNumber("RACE_MODE_FREE_PRACTICE") && laps >= 10) {
            startMode = modeNumber("RACE_MODE_ENDULANCE");
            endurance = 1;
        }
        layoutMode = startMode;
    }
    // Worked out after the endurance change above, which leaves free practice alone whatever its
    // laps.
    freePractice = startMode == modeNumber("RACE_MODE_FREE_PRACTICE") ? 1 : 0;

    title.setPosition(320, 224);
    title.show("", -1.0f, 0.0f);
    title.duration = -1.0f;
    modeMessage.duration = -1.0f;

    logo.state = 0;
    logo.timer = 0;
    logo.alpha = 0.0f;
    if (race && race->course) {
        map.setup(race->course->miniMap());
    } else {
        map.setup(MiniMapSection{});
    }

    void* pack = hudPicturePack();
    for (RaceMeterBase* m : std::initializer_list<RaceMeterBase*>{&onboardTachometer, &remoteTachometer, &battleTachometer,
                                                                 &speedometer, &boostMeter})
        m->pictures = pack;
    onboardTachometer.meter.pictures = remoteTachometer.meter.pictures = battleTachometer.bar.pictures = pack;
    boostMeter.setPicture("boost");
    tripMeter.setDigits(4);
    carName.setFace("sw_16");
    carName.colour = hud_colour_bgr(kHudColourMessages, kMessageColour);
    carNameSign.colour = carName.colour;
    lapTimes.clear();
    lapTime.value = -1;

    const RaceEventRow* row = race ? race->eventRow() : nullptr;
    static const char* const kMarks[3] = {"mark_1st", "mark_2nd", "mark_3rd"};
    for (int i = 0; i < 3; ++i) {
        placeRecords[i].value = row ? int32_t(row->rankTimes[i]) : -1;
        placeRecords[i].sign = hudPictureOrNull(kMarks[i]);
    }
    recordTime.setLabel("PP");
    hudOrdinalsLoad();
    topSpeedValue = kNoSpeed;

    const DynamicsConductor* c = conductor();
    // Needed before setLayout, which passes it on to the layout rows.
    tyresWear = c && c->tyreWear().maxWear != 0.0f ? 1 : 0;
    const int laps = c ? c->lapCount() : 0;
    // A race of 1 to 3 laps gets that many rows; 5 laps, or 0 without a conductor, get 3.
    lapTimes.rows = laps >= 1 && laps <= 3 ? laps : 3;
    lapDisplay.laps = laps;

    // The order matters: the car is chosen, its meters are built, then the objects are placed.
    // selectReplayLayout comes after the placing and marks the layout stale, so the first update
    // places everything again in the mode it chose.
    setFollowedCar(0);
    selectMeterCar(shownCar);
    setLayout(0);
    selectReplayLayout();
    showCarIcon(carIndexByRank(1));
    eventBoard.reset();

    modeMessage.setFace("sw_20#1*160,160");
    modeMessage.shadow = 1;
    if (startKind == kDisplayRace) {
        modeMessage.show(freePractice ? "Qualify" : "", 0.0f, 0.0f);
    } else {
        modeMessage.show(startKind == kDisplayDemo ? "Demonstration" : "Replay", 0.0f, 0.0f);
        // Kinds from kDisplayDemo up stop here, without the course title, the opening timings or
        // the call to started.
        if (startKind >= kDisplayDemo) return;
    }

    // The course's name opens the race; a name that begins with "-" is one the menus do not
    // show, and the title keeps no text.
    const char* courseName = race && race->raceDataBase ? race->raceDataBase->getCourseName() : nullptr;
    if (courseName && courseName[0] != '-') title.show(courseName, 0.0f, 0.0f);
    title.setFace("sw_20#1*160,160");
    title.shadow = 1;
    title.colour = hud_colour_bgr(kHudColourMessages, kMessageColour);

    modeMessage.blink = 23976;
    const int style = race ? race->startStyle : 0;
    float fadeIn = 0, fadeOut = 0, duration = 0, delay = 0, boardLine = 0;
    bool known = true;
    if (style == 1) {
        fadeIn = 0.3f, fadeOut = 1.0f, duration = 4.0f, delay = 1.0f, boardLine = 5.0f;
    } else if (style == 0 || style == 2 || style == 3) {
        fadeIn = 0.1f, fadeOut = 0.3f, duration = 2.0f, delay = 0.2f, boardLine = 3.0f;
    } else {
        known = false;
    }
    // A start style outside 0 to 3 sets no timings and adds no line to the board.
    if (known) {
        for (RaceMessageDisplay* m : {&title, &modeMessage}) {
            m->fadeIn = fadeIn;
            m->fadeOut = fadeOut;
            m->show(nullptr, duration, delay);
        }
        eventBoard.colour = hud_colour_bgr(kHudColourEvents, kEventColour);
        eventBoard.add("", boardLine, 0.0f);
    }

    if (startKind == kDisplayRace) {
        started();
        if (freePractice && race) {
            // showInformation answers kind 4 with the "ReadyQualify" text on the board.
            RaceDisplayInformationEvent e;
            e.car = 0;
            e.kind = 4;
            e.post(race->queue);
        }
    }
}

// --- layout -------------------------------------------------------------------------------------

void RaceDisplay::clearPlacement() {
    RaceDisplayObjectBase* objects[kHudSlots];
    objectsBySlot(objects);
    for (RaceDisplayObjectBase* o : objects) o->visible = 0;
    for (RaceMessageDisplay* m : {&warning, &carName, &carNameSign}) {
        m->show("", -1.0f, 0.0f);
        m->duration = -1.0f;
        m->elapsed = -0.0f;
    }
    eventBoard2.reset();
    steering.prevAngle = kNoSpeed;
}

int RaceDisplay::setLayout(int view) {
    // An unchanged view costs nothing, which lets update call this on every tick.
    if (view == laidOutView) return 1;
    // Stored before the mode is looked up, so an unknown mode is tried once and not on every tick.
    // The old placement then stays, because clearing comes after the look-up.
    laidOutView = view;
    int mode = layoutMode;
    // A split screen takes its rows from the replay or single mode; splitLayout below tells the
    // layout code that they are for a split view.
    if (splitMode(mode)) mode = modeNumber(startKind != kDisplayRace ? "RACE_MODE_REPLAY" : "RACE_MODE_SINGLE");
    if (!globalRaceModeDatabase.selectModeById(mode)) return 0;
    clearPlacement();

    HudLayoutInput in;
    objectsBySlot(in.objects);
    in.view = view;
    in.splitLayout = splitMode(layoutMode) ? 1 : 0;
    in.settingsBits = hudSettingsBits();
    in.tyresWear = tyresWear;
    in.carNameSign = hudPictureOrNull("replay_sign_car") ? 1 : 0;
    HudLayoutResult out;
    hudLayoutRows(globalRaceModeDatabase, in, out);

    // kHudSlots here means that no tachometer was named, and a negative kind or scale below that
    // none was given; the earlier value is then kept.
    if (out.currentTachometer != kHudSlots) currentTachometer = in.objects[out.currentTachometer];
    if (out.panelKind >= 0) backPanel.setKind(out.panelKind);
    if (out.unitSet) digitalSpeed.unitDX = out.unitDX, digitalSpeed.unitDY = out.unitDY;
    if (out.lampSet) gear.lampDX = out.lampDX, gear.lampDY = out.lampDY;
    if (out.rankScale >= 0.0f) rankDisplay.scale = out.rankScale;
    if (out.mapScaleX >= 0.0f) map.scaleX = out.mapScaleX, map.scaleY = out.mapScaleY;
    // The casts are right only for these slots, whose objects are time displays here and speed
    // displays in the next loop. A slot of another type must not join either list.
    for (int slot : {kHudTotalTime, kHudBestLap, kHudLastLap, kHudLapTime, kHudRecordTime})
        if (out.labels[slot]) static_cast<RaceTimeDisplay*>(in.objects[slot])->setLabel(hudText(out.labels[slot]));
    for (int slot : {kHudRecordSpeed, kHudTopSpeed})
        if (out.labels[slot]) static_cast<RaceSpeedDisplay*>(in.objects[slot])->setLabel(hudText(out.labels[slot]));
    if (out.carNameSignShown) carNameSign.show("@replay_sign_car", 0.0f, 0.0f);
    return 1;
}

void RaceDisplay::selectReplayLayout() {
    // This only marks the layout as stale; the next setLayout does the placing.
    laidOutView = -1;
    replaySplitOption = playerReplaySplitOption();
    if (startKind == kDisplayReplay || startKind == kDisplayOtherReplay) {
        if (startMode == 4 || startMode == 9) hideLapCounter = 1;
        // The split layout is kept only when the race was started split and the player's option
        // asks for it.
        if (!(splitMode(startMode) && replaySplitOption)) layoutMode = modeNumber("RACE_MODE_REPLAY");
    } else if (startKind == kDisplayDemo) {
        if (!splitMode(startMode)) layoutMode = modeNumber("RACE_MODE_DEMO");
    }
}

// The groups by bit, as drawObjects tests them: 1 meters, 2 car name, 4 times and event board, 8
// map, 16 steering, 32 tyre wear, 64 pedals. A demonstration's 2 therefore leaves the car's name
// alone among them.
uint32_t RaceDisplay::displayMask() const {
    if (startMode == 15) return 0xFFFFFFFFu;
    if (startKind == kDisplayDemo) return 2;
    if (startKind == kDisplayRace) return replayMask;
    return playerReplayMask();
}

// Goes round from neither monitor to the pedals, to both, and back to neither; steering alone also
// goes to neither. From the live mask the low byte runs 0xAF, 0xEF, 0xFF, 0xAF.
void RaceDisplay::stepMonitors() {
    constexpr uint32_t kPedals = 0x40, kSteering = 0x10;
    const uint32_t pair = replayMask & (kPedals | kSteering);
    uint32_t next = 0;
    if (pair == 0) next = kPedals;
    if (pair == kPedals) next = kPedals | kSteering;
    replayMask = (replayMask & ~(kPedals | kSteering)) | next;
    // A step of 0 seconds applies the new layout without moving the title, the board, the logo or
    // the car icons on in time.
    update(0.0f);
}

// --- the followed car's meters ------------------------------------------------------------------

void RaceDisplay::selectMeterCar(int car) {
    // The dials and rings are built again only when the car changes.
    if (car == meterCar) return;
    meterCar = int8_t(car);
    setupCarMeters(car);
}

void RaceDisplay::setupCarMeters(int car) {
    DynamicsConductor* c = conductor();
    if (!c || car < 0 || car >= c->count) return;
    const dynamics::CarDynamics& dyn = c->car(car);
    MeterScale scale = SelectMeterScale(dyn);
    speedInKmh = 0;
    // Dials in miles need all three pictures. If one is missing, the dial falls back to km/h, and
    // speedInKmh tells update and draw that needle and read-out no longer share a unit.
    if (scale.unit == 1 && (!hudPictureOrNull("speed_120mp") || !hudPictureOrNull("speed_160mp") ||
                            !hudPictureOrNull("speed_200mp"))) {
        speedInKmh = 1;
        meterScaleWithoutMileDials(scale);
    }
    // The car entry's meter flag (the tachometers' glyph) is not kept by the race's entries yet.
    const int glyph = 0;
    for (RaceRoundTachometerBase* t : {static_cast<RaceRoundTachometerBase*>(&onboardTachometer),
                                       static_cast<RaceRoundTachometerBase*>(&remoteTachometer)}) {
        t->setTop(float(scale.tachometerTop));
        t->meter.redFrom = float(scale.redZone);
        t->glyph = uint8_t(glyph);
        // Comes last, once the top and the red zone of this car are in place.
        t->meter.buildRing();
    }
    battleTachometer.setTop(float(scale.tachometerTop));
    battleTachometer.bar.top = float(scale.redZone);
    battleTachometer.glyph = glyph;
    speedometer.setScale(scale.unit == 1, float(scale.speedTop));
    speedometer.buildRing();
    boostMeter.shown = scale.boost;
    if (dyn.hybrid) gamePrintf("hud: car %d is a hybrid: battery gauge on\n", car);
}

// --- update -------------------------------------------------------------------------------------

void RaceDisplay::showWarning(int code) {
    const char* text = nullptr;
    int kind = 0;
    uint32_t colour = 0;
    // update calls this on every tick with the car's current code. Each call shows the warning for
    // another 0.2 s, so it stays as long as the code does and goes shortly after; an unlisted code
    // returns and lets the last one run out.
    switch (code) {
    case 1:
    case 2: text = hudText("WrongWay"), kind = kHudColourWarnings, colour = kWarningColour; break;
    case 4:
    case 5:
    case 7:
    case 8:
    case 9:
    case 10:
    case 12: text = hudText("AutoDrive"), kind = kHudColourText, colour = kTextColour; break;
    case 16: text = "Stop and pull the handbrake", kind = kHudColourText, colour = kTextColour; break;
    case 17: text = "Return to the stop area", kind = kHudColourWarnings, colour = kWarningColour; break;
    default: return;
    }
    warning.colour = hud_colour_bgr(kind, colour);
    warning.show(text, 0.2f, 0.0f);
}

void RaceDisplay::takeLapTimes() {
    if (!race) return;
    RaceDisplayLapTimeEvent lap;
    // peek writes the car it found into lap.car, so the key goes back to -1, any car, before the
    // next look.
    for (int n = 0; lap.peek(race->queue, n); ++n, lap.car = -1) {
        RaceDisplayGeneralTimeEvent time;
        time.car = lap.car;
        // A lap event carries no time itself; without a general time event for the same car it is
        // passed over.
        if (!time.peek(race->queue, 0)) continue;
        const int32_t t = time.time();
        // Two cars can matter here: the lap table follows shownCar, while the board's line follows
        // followedCar, with a negative one read as car 0.
        if (lap.car == shownCar) {
            lapTimes.add(t);
            lastLap.value = t;
        }
        if (lap.car == std::max<int>(followedCar, 0)) showLapTime(t);
    }
}

void RaceDisplay::showCheckpointTimes() {
    if (!race) return;
    const int d = std::max<int>(followedCar, 0);
    RaceDisplayCheckPointEvent check;
    for (int n = 0;; ++n) {
        // Set again on each pass, since peek can write to the key.
        check.car = d;
        if (!check.peek(race->queue, n)) break;
        RaceDisplayGeneralTimeEvent time;
        time.car = d;
        if (!time.peek(race->queue, 0)) continue;
        char clock[kHudTimeText];
        hudFormatTime(clock, sizeof clock, time.time());
        char text[96];
        // Checkpoints count from 0, so the first one reads "T1".
        std::snprintf(text, sizeof text, "T%d %s", check.checkpoint + 1, clock);
        eventBoard.colour = hud_colour_bgr(kHudColourEvents, kEventColour);
        eventBoard.add(text, 3.0f, 0.0f);
    }
}

namespace {

// The sign of a gap: the console's face draws 0x7F as its minus sign.
const char* gapSign(int value) { return value < 0 ? "\x7F" : "+"; }

}  // namespace

void RaceDisplay::showLapGaps() {
    if (!race) return;
    const int d = std::max<int>(followedCar, 0);
    RaceDisplayLapDiffEvent gap;
    for (int n = 0;; ++n) {
        gap.car = d;
        if (!gap.peek(race->queue, n)) break;
        char text[96];
        char laps[64];
        // The sign is drawn separately, so the pattern gets the size alone: -2 becomes the minus
        // glyph and a 2.
        fillIn(laps, sizeof laps, hudText("LapDiffInfo"), std::abs(gap.value));
        std::snprintf(text, sizeof text, "%s%s", gapSign(gap.value), laps);
        eventBoard.colour = gap.value < 0 ? hud_colour_bgr(kHudColourGapAhead, 0x80FF8080)
                                          : hud_colour_bgr(kHudColourGapBehind, kWarningColour);
        // The offsets are for the next line, so they go in before add. The 0 also undoes a
        // sideways shift left by a time gap.
        eventBoard.nextDX = 0;
        eventBoard.nextDY = 25;
        eventBoard.add(text, 3.0f, -1.0f);
    }
}

void RaceDisplay::showTimeGaps() {
    if (!race) return;
    const int d = std::max<int>(followedCar, 0);
    RaceDisplayTimeDiffEvent gap;
    for (int n = 0;; ++n) {
        gap.car = d;
        if (!gap.peek(race->queue, n)) break;
        const bool ahead = gap.value < 0;
        // When the car leads, the rival is the one in second place; otherwise it is the leader.
        // Free practice uses leaderCar, which update works out near its end, so here it is the
        // leader of the previous update.
        const int iconCar = freePractice ? leaderCar : carIndexByRank(ahead ? 2 : 1);
        bool icon = false;
        if (carIcons && iconCar >= 0 && iconCar < 32 && iconCar < carCount()) {
            icon = true;
            gapCarIcon.icon = carIcons[iconCar].pixels;
            gapCarIcon.setAlign(eventBoard.alignX, eventBoard.alignY);
            // The icon sits 62 units left of the board's x when behind and 62 right when ahead;
            // the text moves 37 the other way to make room.
            gapCarIcon.setPosition(eventBoard.x - 62 + (ahead ? 124 : 0), eventBoard.y + 20);
            // The icon's clock starts below zero by the time already queued: with 3 s of lines
            // waiting it starts at -3 and reaches 0 when its own line is due.
            gapCarIcon.elapsed = -eventBoard.queueEnd;
            gapCarIcon.duration = 3.0f;
            gapCarIcon.blink = 72;
            gapCarIcon.visible = eventBoard.visible;
        }
        eventBoard.nextDX = icon ? (ahead ? -37 : 37) : 0;
        eventBoard.nextDY = 25;
        char clock[kHudTimeText];
        hudFormatTime(clock, sizeof clock, std::abs(gap.value));
        char text[96];
        std::snprintf(text, sizeof text, "%s%s", gapSign(gap.value), clock);
        eventBoard.colour = ahead ? hud_colour_bgr(kHudColourGapAhead, 0x80FF8080)
                                  : hud_colour_bgr(kHudColourGapBehind, kWarningColour);
        eventBoard.add(text, 3.0f, -1.0f);
    }
}

void RaceDisplay::showSpeeds() {
    if (!race) return;
    const int d = std::max<int>(followedCar, 0);
    RaceDisplaySpeedEvent speed;
    for (int n = 0;; ++n) {
        speed.car = d;
        if (!speed.peek(race->queue, n)) break;
        char text[96];
        std::snprintf(text, sizeof text, "%.1f%s", double(speed.speed), activeUnits.speedUnit());
        eventBoard.colour = hud_colour_bgr(kHudColourEvents, kEventColour);
        eventBoard.add(text, 3.0f, 0.0f);
    }
}

void RaceDisplay::carNameText(int car, char* out, int size) const {
    const RaceEntryCar* e = race ? race->entry(car) : nullptr;
    const char* first = e ? e->information.getName1() : nullptr;
    const char* second = e ? e->information.getName2() : nullptr;
    // Both names are needed; with either missing, the model's file name is used, and with no entry
    // at all the text is empty.
    if (first && second && size > 0) {
        std::snprintf(out, size_t(size), "%s %s", first, second);
        return;
    }
    // A car the database does not have shows its model's name.
    const char* name = e ? car_model_file_name(e->information.getModelCode()) : nullptr;
    hudCopyText(out, name ? name : "", size);
}

void RaceDisplay::showInformation() {
    if (!race) return;
    RaceDisplayInformationEvent info;
    for (int n = 0;; ++n) {
        info.car = -1;
        if (!info.peek(race->queue, n)) break;
        char text[96] = "";
        char name[64];
        carNameText(info.car, name, sizeof name);
        // A negative car addresses everyone. Some kinds accept that, others only the shown car,
        // while a pit stop or pole position is announced for whichever car it names.
        const bool forShown = info.car == shownCar;
        const bool anyOrShown = info.car < 0 || forShown;
        // break leads on to the board line at the end of the loop; return ends the whole pass
        // without one.
        switch (info.kind) {
        case 1: fillIn(text, sizeof text, hudText("PitIn"), name); break;
        case 2:
            showCarIcon(info.car);
            fillIn(text, sizeof text, hudText("PolePosition"), name);
            break;
        case 3:
            if (anyOrShown) hudCopyText(text, hudText("StartQualify"), sizeof text);
            break;
        case 4:
            if (anyOrShown) hudCopyText(text, hudText("ReadyQualify"), sizeof text);
            break;
        case 5:
            if (forShown) hudCopyText(text, hudText("EnduranceFinal"), sizeof text);
            break;
        case 6:
            if (anyOrShown) {
                showFinish();
                hudPlaySoundEffect(kSoundStart);
            }
            break;
        case 7:
            if (forShown) {
                warning.colour = 0x80FF8080;
                warning.show("The Pod sat down!", 2.0f, 0.0f);
                hudPlaySoundEffect(kSoundStart);
                gamePrintf("hud: car %d: the Pod sat down\n", info.car);
            }
            return;
        default: return;
        }
        eventBoard.colour = hud_colour_bgr(kHudColourEvents, kEventColour);
        eventBoard.add(text, 3.0f, 0.0f);
    }
}

void RaceDisplay::showReplayEnded() {
    eventBoard.colour = hud_colour_bgr(kHudColourEvents, kEventColour);
    eventBoard.setFace("sw_16");
    eventBoard.add(hudText("RecordEnd"), 3.0f, 0.0f);
}

void RaceDisplay::filterViewEvents() {
    if (!race) return;
    intptr_t value = 0;
    // The event is taken off the queue and, when its low byte names another view, posted again for
    // that view. One for this view is thereby used up.
    if (race->takeAndRemoveEvent(21, &value) && (value & 0xFF) != viewIndex) race->postEvent(21, value, 0);
}

// Gives the first car at that position, or -1 when there is no conductor or no such car; callers
// have to test for it.
int RaceDisplay::carIndexByRank(int rank) const {
    const DynamicsConductor* c = conductor();
    if (!c) return -1;
    for (int i = 0; i < c->count; ++i)
        if (c->car(i).racePosition == rank) return i;
    return -1;
}

void RaceDisplay::showCarIcon(int car) {
    if (!carIcons || car < 0 || car >= carCount() || car >= 32) return;
    poleCarIcon.icon = carIcons[car].pixels;
    poleCarIcon.elapsed = -0.0f;
    poleCarIcon.duration = 0.0f;
    poleCarIcon.blink = 192;
    // The icon takes the place of the "PP" label that start puts beside the record time.
    recordTime.setLabel("");
}

void RaceDisplay::updateTimes(int car) {
    const DynamicsConductor* c = conductor();
    const RaceEntryCar* e = race ? race->entry(car) : nullptr;
    if (!c || !e) return;
    const uint32_t current = c->currentLapTime(car);
    lapTime.value = int32_t(current);
    const uint32_t total = e->lapTimes.totalTime();
    // After the finish the running lap no longer counts: with 120000 ms of completed laps and 5000
    // in the current one, the total reads 125000 before and 120000 after.
    totalTime.value = int32_t(finishedShown ? total : total + current);
    // Once finished, the running lap time gives way to the lap list or the last lap; it stays
    // hidden until the next layout.
    if (lapTime.visible && (lapTimes.visible || lastLap.visible) && finishedShown) lapTime.visible = 0;
    bestLap.value = int32_t(c->car(car).bestLap);
}

namespace {

// A wheel's tyre state as a colour: green while fresh, through yellow to red when worn, blue
// when cold.
uint32_t tyreWearColour(int v) {
    uint32_t r = 0, g = 0, b = 0;
    if (v >= 32) {
        r = 252;
        // The masks make these falling ramps: v = 32 gives 252, 63 gives 128, 64 gives 126 and 127
        // gives 0, so yellow turns to red.
        g = v < 64 ? uint32_t(124 - 4 * v) & 0xFF : uint32_t(-2 * v - 2) & 0xFF;
    } else if (v >= 0) {
        // Red climbs from 0 to 248 over v = 0 to 31 while green stays full, which leads from green
        // to yellow.
        r = uint32_t(8 * v);
        g = 252;
    } else if (v >= -63) {
        // From -1 to -63 green falls from 248 to 0 and blue rises from 4 to 252. Anything lower
        // stays black.
        g = uint32_t(4 * v - 4) & 0xFF;
        b = uint32_t(-4 * v) & 0xFF;
    }
    return 0x80000000u | b << 16 | g << 8 | r;
}

}  // namespace


void RaceDisplay::update(float seconds) {
    // A change in the layout settings makes the current placement stale, so this has to come
    // before setLayout.
    if (layoutBitsChanged(this)) laidOutView = -1;
    // 0x50 covers the pedal and steering monitors; with either on, view 1 is laid out in place of
    // the display's own.
    setLayout((replayMask & 0x50) ? 1 : viewKind);
    const int d = std::max<int>(followedCar, 0);
    selectMeterCar(d);

    takeLapTimes();
    if (race) recordTime.value = int32_t(race->recordTime);
    showCheckpointTimes();
    if (startKind == kDisplayRace && raceEventSoundState().replayEndedHistory == 1) showReplayEnded();
    showLapGaps();
    showTimeGaps();
    showSpeeds();
    showInformation();
    if (raceEventSoundState().startedThisTick) showStart();
    if (race) {
        intptr_t value = 0;
        // Every finish in the queue is passed on; carFinished drops those of other cars and any
        // after the first.
        for (int n = 0; race->peekEvent(5, &value, n); ++n) carFinished(race, int(value), d);
    }
    // setLayout has already run above, so a changed option shows from the next update.
    if (playerReplaySplitOption() != replaySplitOption) selectReplayLayout();
    if (seconds > 0.0f) {
        logo.update();
        eventBoard.update();
        title.update();
        modeMessage.update();
    }

    DynamicsConductor* c = conductor();
    if (!c || d >= c->count) {
        // Without a car the messages still move, so their values are registered on this way out as
        // well.
        registerInterpolation();
        return;
    }
    const dynamics::CarDynamics& car = c->car(d);
    // In the last second, frames 59 to 1, draw already reads 0 whole seconds and puts up the
    // game-over text, so the car's own warnings are held back.
    if (!(race && race->timeLimitActive && race->timeLimitFrames < 60 && race->timeLimitFrames > 0)) showWarning(car.hudMessage);
    warning.update();

    rankDisplay.position = car.racePosition;
    lapDisplay.lap = dynamics::carLapNumber(car);
    updateTimes(d);

    float rpm = car.shownRpm;
    // A shown speed of exactly 0 falls back to the engine's own figure.
    if (rpm == 0.0f && car.rpm != 0) rpm = float(car.rpm);
    // The cast holds only while the layout picks one of the three tachometers as the current one.
    if (currentTachometer) static_cast<RaceMeterBase*>(currentTachometer)->setValue(rpm);

    const float mps = car.shownSpeed;
    const float shown = activeUnits.speedFromMps(mps);
    // The needle follows the dial and the digits follow the player's units: at 50 m/s a dial
    // without mile pictures gets 180, while the digits show about 111 mph.
    speedometer.setValue(speedInKmh ? mps * 3.6f : shown);
    digitalSpeed.value = int(shown);
    boostMeter.setValue(std::min(car.boostGauge, 2.0f));
    // The marker is the largest float, so the first speed gets in through the equality test; after
    // that only a higher one does.
    if (topSpeedValue == kNoSpeed || mps > topSpeedValue) topSpeedValue = std::min(mps, 999.9f);
    recordSpeed.value = race ? race->recordSpeed() : kNoSpeed;
    topSpeed.value = topSpeedValue;

    // The gear the computer driver works out for the car each tick (255: none, shown as none),
    // blinking while it brakes for the corner ahead. The dynamics keep no gear-state byte or
    // shift-lamp flag of their own: the gear is always bright, the shift lamp lit past the
    // upshift speed.
    gear.gear = car.gear;
    // The cast turns 255, no hint, into -1.
    gear.suggested = int8_t(car.driver.gearHint);
    gear.bright = 1;
    gear.shiftLamp = car.params.gearbox.shiftRpm[0] < car.rpm ? 1 : 0;
    gear.hintBlink = car.driver.brakingNow != 0 ? 1 : 0;
    gear.update();

    odometer.value = int(car.condition.odometerTenths(activeUnits.system) / 10);
    tripMeter.value = int(dynamics::carTripDistanceShown(car, activeUnits.system == 1 ? 1 : 0) * 0.01f);
    indicators.lamps[2] = car.brake > 0.25f ? 1 : 0;
    indicators.lamps[0] = car.stabilityActive;
    indicators.lamps[1] = car.tractionActive;
    indicators.lamps[3] = car.condition.oilWornOut() ? 1 : 0;
    indicators.update();

    accelBrakeMonitor.accel = car.throttlePedal;
    accelBrakeMonitor.brake = car.brake;
    steering.angle = float(car.steerPercent) / 100.0f;

    // The capacity test avoids a division by zero; a car that is not a hybrid shows an empty
    // gauge.
    batteryGauge.level = car.hybrid && car.batteryCapacity > 0.0f ? car.batteryEnergy / car.batteryCapacity : 0.0f;
    batteryGauge.state = car.hybridFlow < 0 ? 0.0f : 1.0f;
    batteryGauge.hybrid = car.hybrid;

    // Read as a signed byte, so a cold tyre's values arrive below zero: 0xC1 is -63.
    for (int w = 0; w < 4; ++w) tyreWear.colours[w] = tyreWearColour(int8_t(car.wheel[w].wearGauge));

    char name[96];
    carNameText(d, name, sizeof name);
    carName.show(name, 0.0f, 0.0f);
    carName.duration = 0.0f;
    // Set back on every update, so the name and its sign do not age away.
    carName.elapsed = -0.0f;
    carNameSign.duration = 0.0f;
    carNameSign.elapsed = -0.0f;
    carName.update();

    filterViewEvents();
    if (seconds > 0.0f) {
        poleCarIcon.update();
        gapCarIcon.update();
    }
    leaderCar = int8_t(carIndexByRank(1));
    registerInterpolation();
}

// Gives the addresses of the values that draw may blend between two updates. Of the tachometers
// only the current one is registered. The digital speed is left out because draw works it out
// again from the blended speedometer.
void RaceDisplay::registerInterpolation() {
    if (currentTachometer == &onboardTachometer)
        frame_interp_float(this, &onboardTachometer.meter.value, kBlendAny);
    else if (currentTachometer == &remoteTachometer)
        frame_interp_float(this, &remoteTachometer.meter.value, kBlendAny);
    else if (currentTachometer == &battleTachometer)
        frame_interp_float(this, &battleTachometer.bar.value, kBlendAny);
    frame_interp_float(this, &speedometer.value, kBlendAny);
    frame_interp_float(this, &boostMeter.value, kBlendAny);
    frame_interp_float(this, &accelBrakeMonitor.accel, kBlendAny);
    frame_interp_float(this, &accelBrakeMonitor.brake, kBlendAny);
    frame_interp_float(this, &steering.angle, kBlendAny);
    frame_interp_float(this, &batteryGauge.level, kBlendAny);
    frame_interp_int(this, &lapTime.value, kBlendMilliseconds);
    frame_interp_int(this, &totalTime.value, kBlendMilliseconds);
    frame_interp_float(this, &logo.alpha, kBlendFraction);
    for (RaceMessageDisplay* m : {&title, &modeMessage, &warning}) frame_interp_float(this, &m->elapsed, kBlendSeconds);
    for (RaceMessageDisplay& line : eventBoard.lines) frame_interp_float(this, &line.elapsed, kBlendSeconds);
    frame_interp_float(this, &poleCarIcon.elapsed, kBlendSeconds);
    frame_interp_float(this, &gapCarIcon.elapsed, kBlendSeconds);
}

// --- the display's messages -----------------------------------------------------------------------

void RaceDisplay::showStart() {
    if (startKind != kDisplayRace) return;
    title.colour = hud_colour_bgr(kHudColourMessages, kMessageColour);
    title.show("@start", 1.0f, 0.0f);
}

void RaceDisplay::showFinish() {
    if (startKind != kDisplayRace) return;
    title.colour = hud_colour_bgr(kHudColourMessages, kMessageColour);
    title.show("@finish", 4.0f, 0.0f);
}

void RaceDisplay::showLapTime(int milliseconds) {
    char text[kHudTimeText];
    hudFormatTime(text, sizeof text, milliseconds);
    // The large face is for this line; the board goes back to sw_16 for the lines added after it.
    eventBoard.setFace("sw_20");
    eventBoard.colour = hud_colour_bgr(kHudColourEvents, kEventColour);
    eventBoard.add(text, 3.0f, 0.0f);
    eventBoard.setFace("sw_16");
}

void RaceDisplay::carFinished(RaceOrganization* r, int car, int shown) {
    // The flag makes this happen once per race and also switches updateTimes to the final total.
    if (car != shown || finishedShown) return;
    finishedShown = 1;
    const DynamicsConductor* c = conductor();
    const bool first = c && car >= 0 && car < c->count && c->car(car).racePosition == 1;
    if (layoutMode == kSplitMode || layoutMode == kSplitWideMode) {
        title.setFace("sw_20*150,150");
        title.shadow = 0;
        title.elapsed = 0.0f;
        title.colour = hud_colour_bgr(kHudColourText, kTextColour);
        // On a split screen only the winner posts the events and gets a text, with car 0 named as
        // player 1. For the other car only the title's style changes.
        if (first && r) {
            r->postEvent(20, 19, 0);
            r->postEvent(8, 0, 0);
            char text[96];
            fillIn(text, sizeof text, hudText("PlayerWin"), car + 1);
            title.show(text, 4.0f, 0.0f);
        }
        return;
    }
    if (r) {
        // Outside a split screen the events go out whatever the finishing position.
        r->postEvent(20, 19, 0);
        r->postEvent(8, 0, 0);
    }
    if (finishPicture) showFinish();
}

void RaceDisplay::showCountdown(int frames) {
    if (!raceEventSoundState().countdownRunning || startKind != kDisplayRace) return;
    // Acts on whole seconds below 4: 180 frames show "@count3", 60 show "@count1", and 200 or 240
    // show nothing new.
    if (frames % 60 != 0 || frames / 60 >= 4) return;
    char text[16];
    std::snprintf(text, sizeof text, "@count%d", frames / 60);
    title.show(text, 1.0f, 0.0f);
}

void RaceDisplay::drawTimeLimit(int seconds) {
    FontDict::setFace("sw_12");
    const uint32_t label = packColour(0.8f, 0.8f, 0.7f, 0.9f);
    FontDict::setColor(label);
    FontDict::locatef(16.0f, 320.0f);
    FontDict::printf("%s", hudText("TimeLimit"));
    char text[32];
    std::snprintf(text, sizeof text, "%dsec.", seconds);
    // From 9 seconds down the figure takes the warning colour.
    FontDict::setColor(seconds < 10 ? hud_colour_bgr(kHudColourWarnings, kWarningColour) : label);
    FontDict::locatef(16.0f, 336.0f);
    FontDict::printf("%s", text);
    if (seconds <= 0) {
        FontDict::setFace("sw_20");
        FontDict::setColor(hud_colour_bgr(kHudColourWarnings, kWarningColour));
        const char* over = hudText("GameOver");
        const float w = FontDict::textWidth(over) / FontDict::charWidth();
        FontDict::locatef(320.0f - w / 2.0f, 224.0f);
        FontDict::printf("%s", over);
    }
}

// --- draw ---------------------------------------------------------------------------------------

void RaceDisplay::drawMap() {
    const DynamicsConductor* c = conductor();
    if (!c) return;
    const dynamics::CarDynamics* cars[kConductorCars];
    MiniMapCars list;
    // The pointer array is local with kConductorCars places, so the count is capped to it; the
    // list is valid only until this method returns.
    list.count = std::min(c->count, kConductorCars);
    for (int i = 0; i < list.count; ++i) cars[i] = &c->car(i);
    list.cars = cars;
    list.raceBegun = race && race->countdownFrames == 0;
    if (c->course) list.courseScaleX = c->course->scaleX(), list.courseScaleZ = c->course->scaleZ();
    map.draw(list, std::max<int>(followedCar, 0));
}

void RaceDisplay::draw(FrameBuffer* frame) {
    // This return comes before the scope opens, so it needs no closing.
    if (!shownByPlayer) return;
    // The blended values are in place only inside the scope, which every path closes.
    frame_interp_scope_begin(this);
    // At fraction 0 the read-out keeps what update stored. Otherwise a km/h needle at 180 goes
    // back through 50 m/s into the player's unit.
    if (frame_interp_fraction() > 0.0f) {
        // The read-out follows the blended needle; the needle runs in km/h without mile dials.
        const float v = speedometer.value;
        digitalSpeed.value = int(speedInKmh ? activeUnits.speedFromMps(v / 3.6f) : v);
    }
    drawObjects(frame);
    frame_interp_scope_end(this);
}

void RaceDisplay::drawObjects(FrameBuffer* frame) {
    // Returning here, before the matrices are pushed, keeps their stacks level. A return added
    // further down would have to undo the set-up first.
    if (shownCar < 0 || shownCar >= carCount()) return;
    carNameSign.colour = carName.colour = title.colour = hud_colour_bgr(kHudColourMessages, kMessageColour);

    rvgMatrixMode(1);
    rvgPushMatrix();
    rvgLoadIdentity();
    // The design screen widened to what the screen shows: the visible span of the widescreen
    // fit, or a menu's anchored span (the data logger's track panels).
    float left = 0.0f, right = 640.0f, top = 0.0f, bottom = 0.0f;
    const float height = layoutMode == kSplitMode ? 224.0f : 448.0f;
    if (widescreen_active()) {
        widescreen_visible_span(height, &left, &right, &top, &bottom);
    } else {
        widescreen_anchored_span(height, &left, &right, &top, &bottom);
    }
    // Bottom is the larger number, so y grows downwards from 0 at the top, as the layout positions
    // expect.
    rvgOrtho(left, right, bottom, top, -1.0f, 1.0f);
    rvgMatrixMode(0);
    rvgPushMatrix();
    rvgLoadIdentity();
    hudBeginSprites();
    FontDict::setLayoutScale(1.0f);
    FontDict::setOrigin(0.0f, 0.0f);
    widescreen_begin_2d(1, 448.0f);
    FontDict::setCharSize(1.0f, 1.0f);

    // The warm-up draws every group, layer and the logo: the player may choose any of them later.
    const uint32_t mask = warmUp ? 0xFFFFFFFFu : displayMask();
    const int shownLayers = warmUp ? 31 : layers;
    // The logo needs this flag, the player's setting, and either a demonstration or a replay with
    // every group off; the warm-up passes over all of these.
    const bool logoAndName = warmUp || logoAndNameShown;
    if ((warmUp || startKind == kDisplayDemo || mask == 0) && logoAndName && (warmUp || settings_replay_logo()))
        logo.draw();
    rvgColor(kHudWhite);
    if (race) {
        showCountdown(race->countdownFrames);
        if (startKind == kDisplayRace && race->timeLimitActive && race->timeLimitSeconds > 0)
            drawTimeLimit(std::max(race->timeLimitFrames, 0) / 60);
    }

    // Most objects pass two gates besides their own visible flag: a layer bit and a group bit of
    // the mask. The map, for one, needs layer 1 and group 8.
    if (shownLayers & 1) {
        if (mask & 8) drawMap();
        if (isLiveInfoShown() && rankDisplay.visible) rankDisplay.draw();
    }
    if (mask & 4) {
        if (shownLayers & 2) {
            for (RaceDisplayObjectBase* o : std::initializer_list<RaceDisplayObjectBase*>{
                     &lapTime, &lapTimes, &totalTime, &lastLap, &bestLap, &recordSpeed, &topSpeed, &placeRecords[0],
                     &placeRecords[1], &placeRecords[2], &recordTime})
                if (o->visible) o->draw();
            if (lapDisplay.visible && !hideLapCounter) lapDisplay.draw();
            if (poleCarIcon.visible) poleCarIcon.draw();
        }
        if (shownLayers & 16) {
            if (eventBoard.visible) eventBoard.draw();
            if (gapCarIcon.visible) gapCarIcon.draw();
        }
    }
    if (shownLayers & 16) {
        if (mask & 1) {
            if (digitalSpeed.visible) digitalSpeed.draw();
            if (backPanel.visible) backPanel.draw();
            if (currentTachometer && currentTachometer->visible) currentTachometer->draw(frame);
            if (speedometer.visible) speedometer.draw(frame);
            if (boostMeter.visible) boostMeter.draw(frame);
            for (RaceDisplayObjectBase* o : std::initializer_list<RaceDisplayObjectBase*>{
                     &indicators, &odometer, &tripMeter, &gear, &batteryGauge})
                if (o->visible) o->draw();
            // Needles come in a second pass, after all the faces and lamps, so none of those
            // covers them.
            if (currentTachometer && currentTachometer->visible) static_cast<RaceMeterBase*>(currentTachometer)->drawNeedle();
            if (speedometer.visible) speedometer.drawNeedle();
            if (boostMeter.visible) boostMeter.drawNeedle();
        }
        // The title and the mode message do not ask the mask, so they appear even when a replay
        // hides every group.
        if (title.visible) title.draw();
        if (modeMessage.visible) modeMessage.draw();
        if (isLiveInfoShown() && warning.visible) warning.draw();
    }
    if (shownLayers & 4) {
        if ((mask & 32) && tyreWear.visible) tyreWear.draw();
        if (mask & 64) {
            if (accelBrakeMonitor.visible) accelBrakeMonitor.draw();
            // This and the steering's update run once for each picture drawn, not for each tick,
            // and also when the monitor itself is hidden.
            accelBrakeMonitor.update();
        }
        if (mask & 16) {
            if (steering.visible) steering.draw();
            steering.update();
        }
    }
    if (shownLayers & 8) {
        if ((mask & 2) && logoAndName) {
            if (carNameSign.visible) carNameSign.draw();
            if (carName.visible) carName.draw();
        }
        if (eventBoard2.visible) eventBoard2.draw();
    }

    // The font state is shared, so it is put back and the text closed before the two matrices
    // pushed above are popped.
    FontDict::setLayoutScale(1.0f);
    FontDict::setOrigin(0.0f, 0.0f);
    FontDict::end();
    widescreen_end_2d();
    rvgMatrixMode(1);
    rvgPopMatrix();
    rvgMatrixMode(0);
    rvgPopMatrix();
}
