// The head-up display of one view of a race: position, laps, lap and record times, the event
// boards, warnings and titles, the meters, the monitors, the course map and the car icons. It
// owns every object it shows, places them from the race mode's rows, feeds them each tick from
// the followed car and from the race's display events, and draws them over the race picture in
// the 640 x 448 screen.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/hud/display/race_display_layout.h"
#include "game/hud/objects/race_gear_displays.h"
#include "game/hud/objects/race_icon_displays.h"
#include "game/hud/objects/race_message_display.h"
#include "game/hud/objects/race_meters.h"
#include "game/hud/objects/race_mini_map.h"
#include "game/hud/objects/race_monitors.h"
#include "game/hud/objects/race_value_displays.h"
#include "game/race/object/race_display_base.h"

class DynamicsConductor;

// The frame blending's kinds: any value, a fraction, a timer in seconds, a clock in milliseconds.
constexpr int kBlendAny = 0, kBlendFraction = 1, kBlendSeconds = 2, kBlendMilliseconds = 3;

struct CarIconBuffer;
namespace dynamics {
struct CarDynamics;
}

class RaceDisplay : public RaceDisplayBase {
public:
    RaceDisplay();
    virtual ~RaceDisplay();
    RaceDisplay(const RaceDisplay&) = delete;
    RaceDisplay& operator=(const RaceDisplay&) = delete;

    void start(RaceOrganization* race, int modeNumber, int startKind) override;
    void finish() override {}
    void update(float seconds) override;
    void draw(FrameBuffer* frame) override;
    int isLiveInfoShown() const override { return liveInfoShown; }
    void setLiveInfoShown(int flag) override { liveInfoShown = uint8_t(flag ? 1 : 0); }
    void setRace(RaceOrganization* r) override { race = r; }
    void setShownCar(int car) override { shownCar = int8_t(car); }
    void setFollowedCar(int car) override { followedCar = int8_t(car); }
    void setViewKind(int kind) override { viewKind = kind; }
    void setMapLayer(int on) override { setLayer(0, on); }
    void setTimesLayer(int on) override { setLayer(1, on); }
    void setMonitorsLayer(int on) override { setLayer(2, on); }
    void setSignsLayer(int on) override { setLayer(3, on); }
    void setMetersLayer(int on) override { setLayer(4, on); }
    RaceDisplayObjectBase* mirrorObject() override { return &mirror; }
    void stepLayout() override { stepMonitors(); }
    void toggleShown() override { shownByPlayer = uint8_t(shownByPlayer ? 0 : 1); }
    void setWarmUp(int on) override { warmUp = uint8_t(on ? 1 : 0); }

    virtual void carFinished(RaceOrganization* race, int car, int shownCar);
    virtual void started() {}
    virtual void showStart();
    virtual void showFinish();
    virtual void showLapTime(int milliseconds);

    // Lays out the mode's rows for a view kind: 1 when laid out (or already), 0 when the
    // database lacks the mode.
    int setLayout(int view);
    // The groups draw shows: the live race's mask, the player's replay mask, 2 in a
    // demonstration, every group in mode 15.
    uint32_t displayMask() const;
    // The race's monitor button: the accelerator/brake and steering monitors step through none,
    // the first, both, none; then a refresh without time passing.
    void stepMonitors();

    int32_t startMode = -1;
    int32_t layoutMode = -1;
    int32_t startKind = 0;
    int32_t viewKind = -1;
    int32_t laidOutView = -1;
    RaceOrganization* race = nullptr;
    const CarIconBuffer* carIcons = nullptr;  // the race's icons, one a car; null: no car icons
    RaceMiniMap map;
    RaceDisplayLogoFader logo;
    RaceLapDisplay lapDisplay;
    RaceRankDisplay rankDisplay;
    RaceLapTimesDisplay lapTimes;
    RaceTimeDisplay totalTime, bestLap, recordTime, lastLap, lapTime;
    RaceTimeDisplay placeRecords[3];
    RaceSpeedDisplay recordSpeed, topSpeed;
    RaceEventDisplay eventBoard, eventBoard2;
    RaceMessageDisplay warning;
    RaceMessageDisplay carName;
    RaceReplayModeDisplay replayMode;
    RaceDisplayObjectBase* currentTachometer = nullptr;
    RaceOnboardTachometer onboardTachometer;
    RaceRemoteTachometer remoteTachometer;
    RaceBattleTachometer battleTachometer;
    RaceOnboardSpeedmeter speedometer;
    RaceBoostmeter boostMeter;
    RaceOdometer odometer, tripMeter;
    RaceIndicators indicators;
    RaceDigitalSpeedmeter digitalSpeed;
    RaceGearDisplay gear;
    RaceBackPanel backPanel;
    RaceABMonitor accelBrakeMonitor;
    RaceSteeringDisplay steering;
    RaceTireWearDisplay tyreWear;
    RaceMessageDisplay title;
    RaceMessageDisplay modeMessage;
    RaceDisplayObjectBase mirror;
    RaceCarIconDisplay poleCarIcon, gapCarIcon;
    float topSpeedValue = 3.4028235e38f;
    uint8_t viewIndex = 0;
    int8_t followedCar = 0;
    int8_t meterCar = -1;
    int8_t shownCar = 0;
    uint8_t layers = 31;
    int8_t leaderCar = -1;
    uint8_t replaySplitOption = 0;
    uint8_t liveInfoShown = 1;
    uint8_t finishedShown = 0;
    uint8_t tyresWear = 0;
    uint8_t freePractice = 0;
    uint8_t endurance = 0;
    uint8_t hideLapCounter = 0;
    uint8_t finishPicture = 1;
    // Hidden by the player's shoulder combination in a played-back race.
    uint8_t shownByPlayer = 1;
    uint8_t logoAndNameShown = 1;
    uint8_t warmUp = 0;
    // A link battle's: the console's own node, whether it only watches the race, and which part
    // of the consoles' shared picture it covers (the camera's corner cells left-down, right-down,
    // left-up and right-up, and the arrangement's flags).
    int8_t linkNode = -1;
    uint8_t linkWatcher = 0;
    int32_t linkCoverage[5] = {};
    uint32_t replayMask = 0xFFFFFFAFu;
    RaceCapacityMonitor batteryGauge;
    RaceMessageDisplay carNameSign;
    // The speedometer runs in km/h because the mile dials are missing.
    uint8_t speedInKmh = 0;

protected:
    void setLayer(int bit, int on);
    DynamicsConductor* conductor() const;
    int carCount() const;
    void clearPlacement();
    void selectMeterCar(int car);
    void setupCarMeters(int car);
    void selectReplayLayout();
    void updateTimes(int car);
    void showWarning(int code);
    void showCountdown(int frames);
    void drawTimeLimit(int seconds);
    void takeLapTimes();
    void showCheckpointTimes();
    void showLapGaps();
    void showTimeGaps();
    void showSpeeds();
    void showInformation();
    void showReplayEnded();
    void filterViewEvents();
    int carIndexByRank(int rank) const;
    void showCarIcon(int car);
    void objectsBySlot(RaceDisplayObjectBase* (&objects)[kHudSlots]);
    void drawMap();
    void drawObjects(FrameBuffer* frame);
    // Hands this tick's values to the frame blending, so that frames drawn between ticks show
    // them part way.
    void registerInterpolation();
    // The car's name as the display shows it.
    void carNameText(int car, char* out, int size) const;
};
