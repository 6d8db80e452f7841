// What the race's information, organisation, entries and music call in areas that are not
// built yet: the race database's EVENT rows, the car data the opponents are made from, the
// gameplay options' hooks, the course's countdown display and the streamed music. Each
// declaration moves to its own area's header when that area arrives; until then
// race_services_placeholder.cpp stands in for them in the game and the tests link doubles.
#pragma once

#include <cstdint>

class RaceCourse;
class RaceInformation;
class RaceOrganization;
class MusicPlayList;
namespace dynamics {
struct CarSpec;
}

// --- race database ---------------------------------------------------------------------------

// The EVENT row fields the race reads.
struct RaceEventRow {
    uint64_t course = 0;
    uint8_t carCount = 0;    // the most cars the event allows
    int8_t startStyle = 0;   // how the race starts (see RaceOrganization::step)
    uint8_t countdown = 0;   // seconds of the start countdown
    uint64_t opponents[32] = {};  // listed up to the first code of "-"
    uint8_t rankMinutes[3] = {}, rankSeconds[3] = {};
    uint16_t rankMilliseconds[3] = {};
};

// The row of an EVENT code; null when the database has none.
const RaceEventRow* race_event_row(uint64_t code);

// A car with its parts, as the race database and the garage hand it over.
class CarEquipments {
public:
    void setCar(uint64_t code);
    void setColorCode(uint32_t code) { colorCode = code; }
    uint64_t getModelCode() const { return modelCode; }
    // Fills a cleared specification from the car's part rows and settings in the car database;
    // false (logged) when the car's rows cannot make one, and the specification is then unusable.
    bool getSpec(dynamics::CarSpec& spec) const;

    uint64_t carCode = 0;
    uint64_t modelCode = 0;
    uint32_t colorCode = 0;  // 0: none chosen
    uint64_t parts[27] = {};     // part row codes in the equipment's order, 0 none
    int32_t settings[56] = {};  // the setting slots
};
// The car model of a car code.
uint64_t car_model_code(uint64_t carCode);
bool db_car_is_locked(uint64_t carCode);
// The model's colour list.
int car_color_count(uint64_t modelCode);
uint32_t car_color_code(uint64_t modelCode, int n);
// Index of a colour in the model's list; 0 when absent.
int car_color_index(uint64_t modelCode, uint32_t colorCode);

// --- saved game and gameplay options -------------------------------------------------------

void raceOptionsFromGameStatus(int32_t options[6]);
bool race_music_option_on();    // race songs in live races
bool replay_music_option_on();  // music in replays and demos
bool ghost_option_on();         // the saved game's ghost option
// The settings' car count (6..32) for a race of n cars.
int grid_car_count(int n);
void course_force(RaceInformation& information);
void course_scale_choose(RaceCourse* course);
void race_apply_forcers(RaceOrganization& organization, RaceInformation& information);
void car_multipliers_from_settings(RaceOrganization& organization, RaceInformation& information);
void rev_limiter_from_settings(RaceOrganization& organization, RaceInformation& information);
void gear_shift_race_start(RaceOrganization& organization, RaceInformation& information);

// --- course display ------------------------------------------------------------------------

void courseSetCountdown(RaceCourse* course, float seconds);

// --- streamed music --------------------------------------------------------------------------

// A song's beats: per track a count and sample positions.
struct SongBeatTable {
    uint32_t sampleRate = 48000;
    uint32_t loopLength = 0;  // samples
    uint32_t counts[32] = {};
    const uint32_t* beats[32] = {};
};
// A row of a music source's song list.
struct MusicSongRow {
    uint32_t stream = 0;
    const SongBeatTable* beats = nullptr;
};
// The song list of a music source; null (count 0) when it has none.
const MusicSongRow* musicSourceSongs(int source, int* count);

void playMusic(int source, int index, float level, int argument);
void stopMusic();
void bgm_stream_pause();
void bgm_stream_resume();
void bgm_stream_set_volume_kind(int kind);
void bgm_stream_set_game_gain(float gain);
// The stream's position in seconds, its identity and whether it ended.
void bgm_stream_status(float* seconds, uint32_t* identity, int* ended);
// Song history of a music object: a song to go back to, or -1.
void song_history_reset(const void* owner);
void song_history_forget(const void* owner);
int song_previous(const void* owner);
void song_history_trim(const void* owner, int index);
// A playable track of the list (missing files passed over) as a song index of the race songs;
// -1 when none.
int race_play_list_pick(MusicPlayList& list);
// Shows the playing song; > 0 the player asked to skip, < 0 to go to the next, 0 nothing.
int song_show_name(MusicPlayList& list, int index);
int song_next(MusicPlayList& list, int index);

// --- the race database with its selected EVENT row -------------------------------------------

class RaceDataBase {
public:
    RaceDataBase() = default;
    virtual ~RaceDataBase() = default;
    // False (nothing selected) when the database has no such event.
    bool select(uint64_t code);
    const RaceEventRow* event() const { return event_; }
    // The course override when set, else the EVENT row's course.
    uint64_t getCourse() const;
    void setCourse(uint64_t code) { courseOverride_ = code; }
    // Makes the car of listed opponent k.
    void setupEntryCar(int k, CarEquipments& car) const;

private:
    const RaceEventRow* event_ = nullptr;
    uint64_t courseOverride_ = 0;
};
