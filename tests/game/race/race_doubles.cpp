/*
 * Stands in for the services the race code calls, with one shared RaceDoubles object carrying data
 * both ways. A test sets its fields before running race code, and the functions here read them as
 * their answers; music, sound and clutch calls append to its vectors, which the test then compares
 * in call order. Services whose effect no field scripts return a constant or leave their arguments
 * alone. The object outlives a single test, so its state has to be reset between tests.
 */
#include "race_doubles.h"

#include "game/control/race_controls.h"
#include "game/race/music/race_song_changer.h"

#include <algorithm>
#include <cstdio>

RaceDoubles& raceDoubles() {
    static RaceDoubles doubles;
    return doubles;
}

// Scans in insertion order, so the first of two rows with the same code wins. The pointer leads
// into the events vector: adding an event or resetting the doubles can leave it dangling.
const RaceEventRow* race_event_row(uint64_t code) {
    for (const RaceDoubles::Event& e : raceDoubles().events) {
        if (e.code == code) return &e.row;
    }
    return nullptr;
}
uint64_t car_model_code(uint64_t carCode) { return carCode + 1000; }
bool db_car_is_locked(uint64_t code) {
    const std::vector<uint64_t>& locked = raceDoubles().lockedCars;
    return std::find(locked.begin(), locked.end(), code) != locked.end();
}
const char* db_car_short_name(uint64_t) { return ""; }
int car_color_count(uint64_t) { return raceDoubles().colours; }
// Colour codes are built from the model so that car_color_index can invert them: model 1007, n 2
// gives 10073, and 10073 - 10070 - 1 is 2 again. Beyond ten colours the codes run into the next
// model's.
uint32_t car_color_code(uint64_t model, int n) { return static_cast<uint32_t>(model * 10 + n + 1); }
int car_color_index(uint64_t model, uint32_t colour) {
    const int n = static_cast<int>(colour) - static_cast<int>(model * 10) - 1;
    // A colour outside the model's list, or any colour while the list is empty, falls back to
    // index 0.
    return n >= 0 && n < raceDoubles().colours ? n : 0;
}

void raceOptionsFromGameStatus(int32_t options[6]) {
    for (int i = 0; i < 6; ++i) options[i] = 10 + i;
}
bool race_music_option_on() { return raceDoubles().raceMusicOn; }
bool ghost_option_on() { return raceDoubles().ghostOn; }
bool replay_music_option_on() { return raceDoubles().replayMusicOn; }
int grid_car_count(int n) { return raceDoubles().gridCarCount ? raceDoubles().gridCarCount : n; }
int course_force(RaceInformation&) { return 0; }
void course_randomize(RaceInformation&) {}
void course_scale_choose(RaceCourse*) {}
void race_apply_forcers(RaceOrganization&, RaceInformation&) {}
void car_multipliers_from_settings(RaceOrganization&, RaceInformation&) {}
void rev_limiter_from_settings(RaceOrganization&, RaceInformation&) {}
void gear_shift_race_start(RaceOrganization&, RaceInformation&) {}
void clutch_read_pedal(int player, RaceControls& controls, bool wheelFirst) {
    RaceDoubles& d = raceDoubles();
    d.clutchReads.push_back({player, wheelFirst});
    // Zero leaves the caller's clutch value as it was; the read is logged either way.
    if (d.clutchByte) controls.clutch = d.clutchByte;
}

const MusicSongRow* musicSourceSongs(int source, int* count) {
    std::vector<MusicSongRow>& rows = source == 20 ? raceDoubles().raceSongs : raceDoubles().demoSongs;
    // Only sources 20 and 34 have lists; without this check any other number would get the demo
    // songs bound above.
    if (source != 20 && source != 34) {
        *count = 0;
        return nullptr;
    }
    *count = static_cast<int>(rows.size());
    return rows.empty() ? nullptr : rows.data();
}
void playMusic(int source, int index, float level, int argument) {
    char line[96];
    // The level is rounded to one decimal, so 0.84 and 0.8 leave the same text in the log.
    std::snprintf(line, sizeof line, "play %d %d %.1f %d", source, index, static_cast<double>(level), argument);
    raceDoubles().calls.push_back(line);
    raceDoubles().streamEnded = 0;  // a new stream plays
}
void stopMusic() { raceDoubles().calls.push_back("stop"); }
void bgm_stream_pause() { raceDoubles().calls.push_back("pause"); }
void bgm_stream_resume() { raceDoubles().calls.push_back("resume"); }
void bgm_stream_set_volume_kind(int) {}
void bgm_stream_set_game_gain(float) {}
void bgm_stream_status(float* seconds, uint32_t* identity, int* ended) {
    *seconds = raceDoubles().streamSeconds;
    *identity = raceDoubles().streamIdentity;
    *ended = raceDoubles().streamEnded;
}
void song_history_reset(const void*) {}
void song_history_forget(const void*) {}
int song_history_forward() { return -1; }
void song_history_push(int) {}
int song_history_back(MusicPlayList&, int index) { return index; }
int race_play_list_pick(MusicPlayList&) { return raceDoubles().pickedSong; }
int song_show_name(MusicPlayList&, int) { return 0; }

int race_course_kind(uint64_t) { return raceDoubles().courseKind; }
const char* car_model_file_name(uint64_t modelCode) {
    // Static so the returned pointer outlives the call; the next successful call overwrites the
    // name.
    static std::string name;
    if (!raceDoubles().modelFiles) return nullptr;
    name = "m" + std::to_string(modelCode) + ".mdl";
    return name.c_str();
}
void car_sound_load(CarSoundRecord& sound, int32_t a, int32_t b) {
    sound.bank[0] = a;
    sound.bank[1] = b;
    raceDoubles().soundCalls.push_back("load " + std::to_string(a) + " " + std::to_string(b));
}
void car_sound_stop(CarSoundRecord& sound) {
    sound.playing = 0;
    raceDoubles().soundCalls.push_back("stop");
}
void car_sound_start(CarSoundRecord& sound) {
    sound.playing = 1;
    raceDoubles().soundCalls.push_back("start");
}
void car_sound_update(CarSoundRecord& sound, bool inside, const CarSoundHeader& header, const CarSoundFrame& frame) {
    sound.last = frame;
    sound.lastHeader = header;
    ++sound.updates;
    raceDoubles().soundCalls.push_back(inside ? "update inside" : "update");
}
bool engine_sound_budget(CarSoundRecord&, int, const RaceSoundCameras&) {
    // Nothing here refills the budget: from 8, the ninth request is refused until a test sets
    // soundsLeft again or resets.
    if (raceDoubles().soundsLeft <= 0) return false;
    --raceDoubles().soundsLeft;
    return true;
}
