// What the race's information, organisation, entries and music call in areas that are not
// built yet: the race database's EVENT rows, the car data the opponents are made from, the
// gameplay options' hooks and the streamed music. Each
// declaration moves to its own area's header when that area arrives; until then
// the game links the areas' own and the tests link doubles. The
// streamed music's are built over the game's music code (race_music.cpp).
#pragma once

#include <cstdint>

#include "game/cars/car_equipments.h"
#include "game/cars/race_database.h"
#include "game/race/music/race_music.h"
#include "game/race/setup/race_rules.h"
#include "game/sound/car_sound.h"

class RaceCourse;
class RaceInformation;
class RaceOrganization;
class MusicPlayList;
struct RaceControls;
namespace dynamics {
struct CarSpec;
}

// --- race database ---------------------------------------------------------------------------

// The EVENT row fields the race reads, as the race database gives them.
struct RaceEventRow {
    uint64_t course = 0;
    uint8_t carCount = 0;    // the most cars the event allows
    int8_t startStyle = 0;   // how the race starts (see RaceOrganization::step)
    uint8_t countdown = 0;   // seconds of the start countdown
    uint64_t opponents[32] = {};  // listed up to the first code of "-"
    int32_t opponentColors[32] = {};  // -1: none given
    uint32_t rankTimes[3] = {};  // the gold, silver and bronze times, milliseconds
    // The race's rules (raceRuleOptionsFromEventRow reads them from a whole row).
    RaceRuleOptions rules{};
};

// The row of an EVENT code; null when the database has none. Rows are made once per code and
// kept for the run (the database does not change).
const RaceEventRow* race_event_row(uint64_t code);

// The car model of a car code.
uint64_t car_model_code(uint64_t carCode);
// The model's colour list.
int car_color_count(uint64_t modelCode);
uint32_t car_color_code(uint64_t modelCode, int n);
// Index of a colour in the model's list; 0 when absent.
int car_color_index(uint64_t modelCode, uint32_t colorCode);

// The surface of a course: 0 tarmac, 1 wet, 2 dirt.
int race_course_kind(uint64_t courseCode);

// --- car models and car sound ------------------------------------------------------------------

// The model's file name of a car model code; null when the car model index has none.
const char* car_model_file_name(uint64_t modelCode);

// A car's engine and tyre sounds for one frame, as the race hears them. Positions are in the
// current view's space (the listener at the origin, looking along -z).
struct CarSoundFrame {
    float position[3];       // the car's reference point
    float engineLevel[2];    // the two engine layers
    float doppler;
    int32_t rpm;
    float turboLevel, turboPitch;
    float wheelPosition[4][3];
    float tyreLevel[4], tyrePitch[4];
    float roadLayerLevel;  // the road noise layer, crossfading on roadLayerRpm
    int32_t roadLayerRpm;
    float roadNoteLevel, roadNotePitch;
    float rollLevel[4], rollPitch[4];  // each wheel rolling on tarmac and kerbs
    float blowOff;                     // the blow-off one-shot
    float contactLevel;                // the frame's strongest contact
    int32_t contactKind;               // 0 a wall, 1 a car, 2 other; -1 none heard
    float whineLevel, whinePitch;      // the gear whine
    uint8_t wheelSurface[4];           // each wheel's surface code: which of its notes squeals
    // For the sound's key-on trace: the car's index, each wheel's squeal level and load.
    int32_t traceCar = -1;
    float traceSqueal[4], traceLoad[4];
    // The Pod's voice, for a Pod car only: the face it took this frame (0 none) picks the sound.
    bool pod;
    float podVolume, podPitch;
    int32_t podKind;
};
struct CarSoundHeader {
    int32_t kind;  // 1
    float doppler;
    uint8_t shiftFlag;  // the car's shift flag when its drive kind is 1
};
// A car's sound record: its engine banks and voices, and the last frame it was given.
struct CarSoundRecord {
    int32_t bank[2] = {};  // the engine sound number and the engine kind it loaded
    int32_t playing = 0;
    CarSoundFrame last{};
    CarSoundHeader lastHeader{};
    int32_t updates = 0;
    kzqx_sound::CarSound voices;
};
// At race entry, car by car: the car's place in sound memory, then its engine's banks.
void car_sound_load(CarSoundRecord& sound, int32_t engineSoundNumber, int32_t engineKind);
void car_sound_stop(CarSoundRecord& sound);
void car_sound_start(CarSoundRecord& sound);
void car_sound_update(CarSoundRecord& sound, bool insideThisCar, const CarSoundHeader& header,
                      const CarSoundFrame& frame);
struct RaceSoundCameras;
// Whether a car sounds this frame (at most 8 cars do); starts or stops its sound as it moves in
// and out of the budget.
bool engine_sound_budget(CarSoundRecord& sound, int index, const RaceSoundCameras& cameras);

// The views the race's sound is heard from, as the camera manager gives them.
struct RaceSoundView {
    int32_t player = 0;         // the entry the view follows
    float eye[3] = {};
    float previousEye[3] = {};
    bool previousValid = false;
    float viewMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // world to the view's space
    int32_t cameraKind = 0;  // its camera's kind: 0 on-board, 1 designer or pass-line, else another
    int32_t insideCar = -1;  // the entry whose car its eye sits inside, -1 none
};
struct RaceSoundCameras {
    int32_t viewCount = 1;
    int32_t currentView = 0;
    RaceSoundView view[2];
    bool debugListener = false;  // the debug camera gives the listener
    float debugPosition[3] = {};
    float debugPrevious[3] = {};
    // The race's cars as the car sound budget weighs them (the listener: the current view's eye).
    kzqx_sound::CarSoundRace budget{};
};

// --- saved game and gameplay options -------------------------------------------------------

void raceOptionsFromGameStatus(int32_t options[6]);
bool race_music_option_on();    // race songs in live races
bool replay_music_option_on();  // music in replays and demos
bool ghost_option_on();         // the saved game's ghost option
// The settings' car count (6..32) for a race of n cars.
int grid_car_count(int n);
// 1 when the course forcer put the settings' course on the race.
int course_force(RaceInformation& information);
// The career's events of a pooled kind take a random course (the career runners, before the
// organisation is made).
void course_randomize(RaceInformation& information);
void course_scale_choose(RaceCourse* course);
void race_apply_forcers(RaceOrganization& organization, RaceInformation& information);
void car_multipliers_from_settings(RaceOrganization& organization, RaceInformation& information);
void rev_limiter_from_settings(RaceOrganization& organization, RaceInformation& information);
void gear_shift_race_start(RaceOrganization& organization, RaceInformation& information);
// With the realistic clutch on for the race, the player's clutch pedal (1..255) and, with the
// H-shifter, the gate's gear (64 + gate) go into the live controls before they are recorded, so
// replays carry them. wheelFirst asks the wheel's binding before the pad's.
void clutch_read_pedal(int player, RaceControls& controls, bool wheelFirst);

