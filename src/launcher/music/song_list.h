// What the Songs window edits, without the window: a data folder's music list with the files it
// names, the race songs added and removed, their titles, artists and tempos, the beat markers a
// job makes for a tempo, and the music of each event. The window shows these and saves the list
// after each change; the jobs run on threads of their own and touch only their own records.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/sound/bgm_list.h"
#include "launcher/music/music.h"

namespace songs {

constexpr int race_group = 2;
constexpr double lowest_bpm = 40, highest_bpm = 260;

struct Model {
    std::wstring data_folder;
    spu2::BgmTrackList list;
    spu2::BgmTrackList disc_list;
    bool disc_list_available = false;
    std::vector<music::FileEntry> bgm_files;
    std::map<std::string, music::FileEntry> probe_cache;  // by lower-cased full path
    std::map<std::string, int32_t> beat_jobs;             // newest job id by lower-cased list name
};

// Reads the folder's list (bgm\ads.txt, else the disc's ads.inf), the disc's list and the music
// files; the number of lines the game skips in bgm\ads.txt.
size_t load(Model& model, const std::wstring& data_folder);
// Writes the list to bgm\ads.txt (through a ".part" file); false with the error text.
bool save(const Model& model, std::wstring& message);

// A wide text lower-cased character by character.
std::wstring to_lower(const std::wstring& text);
// The list's narrow form of a typed text: ANSI ("?" for what has none), control bytes as blanks.
std::string to_list_text(const std::wstring& text);

// The songs the launcher added this run are marked "new" in the window (data folder and name).
void mark_new(const std::wstring& data_folder, const std::wstring& name);
bool is_new(const std::wstring& data_folder, const std::wstring& name);

// The file a track names: by full path in the probe cache, else among the bgm files (also under
// the other of .ads and .wav); null when none.
const music::FileEntry* find_entry(const Model& model, const std::string& list_name);
std::wstring title_of(const Model& model, const spu2::BgmTrack& track);
std::wstring artist_of(const Model& model, const spu2::BgmTrack& track);
std::wstring format_of(const Model& model, const spu2::BgmTrack& track);
// A track with the file's tags (or its name and "unknown"), both written into the list.
spu2::BgmTrack make_track(const Model& model, const std::string& list_name);
// The six cells of a race row: new mark, title, artist, markers, file, format.
std::vector<std::wstring> race_cells(const Model& model, size_t row);

// ---- Adding and removing race songs

struct AddJob {
    std::wstring data_folder;
    std::wstring folder;  // empty when files were chosen
    std::vector<std::wstring> files;
    std::vector<music::FileEntry> results;
};
// The job's thread: lists the folder's music files when a folder was chosen, probes each file
// and names it for the data folder. progress(looked at, in all) after every eighth file; its
// false ends the job.
bool run_add_job(AddJob& job, const std::function<bool(int done, int total)>& progress);
struct AddOutcome {
    int added = 0;
    int already = 0;
    std::vector<std::wstring> refused;
};
AddOutcome take_added_songs(Model& model, const AddJob& job);
std::wstring add_status(const AddJob& job, const AddOutcome& outcome);
// "Not added:" with at most twelve lines and a count of the rest.
std::wstring not_added_text(const std::vector<std::wstring>& refused);
// Takes the song off the race songs (a bgm file also kept out at the next start); its title.
bool remove_song(Model& model, int row, std::wstring& title);
// Sets the typed title or artist of a race song.
void set_title(Model& model, int row, const std::wstring& text);
void set_artist(Model& model, int row, const std::wstring& text);

// ---- Probing songs named by a full path

// Makes the cache entries of every full path the list names; the names to probe (checking set).
std::vector<std::string> queue_full_paths(Model& model);
music::FileEntry probe_named(const std::string& list_name);
// Stores a probe result; false when its name is not in the cache.
bool take_probe_result(Model& model, const music::FileEntry& entry);

// ---- Tempo and beat markers

std::wstring format_bpm(double value);
bool has_markers(const spu2::BgmTrack& track);
bool has_disc_markers(const Model& model, const spu2::BgmTrack& track);
std::wstring markers_text(const Model& model, const spu2::BgmTrack& track);
// Whether the song's tempo can be typed: a row of a song that is not the disc's own.
bool tempo_editable(const Model& model, int row);

struct BeatJob {
    int32_t id = 0;
    std::wstring data_folder;
    std::string list_name;
    double tempo = 0;
    bool ok = false;
    std::wstring error;
    std::vector<double> beats, bars, cuts;
    double estimated_tempo = 0;
    int32_t rate = 0;
    int32_t samples = 0;
};

enum class TempoCommit { nothing, refused, emptied, start_job };
// A typed tempo of a race song: refused (out of bounds or not a number), emptied (tempo and beat
// markers gone), or set with a new job to start (made in job, entered as the song's newest).
TempoCommit commit_tempo(Model& model, int row, const std::wstring& text, BeatJob& job);
std::wstring tempo_bounds_text();
// The job's thread: decodes the song and finds its beats at the job's tempo.
void run_beat_job(BeatJob& job);
// A finished job: its markers put into the song when it is still its newest and the tempo holds.
// The row it changed (-1 for none) and the status text (empty for none).
bool take_beat_markers(Model& model, const BeatJob& job, int& row, std::wstring& status);

// ---- Event music

// The groups shown as events, in row order.
std::vector<int> event_groups();
std::wstring event_name(int group);
// Event, music file, title, source.
std::vector<std::wstring> event_cells(const Model& model, int group);
struct MusicChoice {
    std::wstring text;
    std::string name;  // "" for silence
};
std::vector<MusicChoice> music_choices(const Model& model, int group, int& selected);
// Makes the named file the event's only track ("" for silence); false when nothing changed.
bool set_event_music(Model& model, int group, const std::string& name);
// The disc's tracks of the group, each naming the file that is present.
bool use_disc_music(Model& model, int group);

}  // namespace songs
