// The Songs window's list and what its buttons and boxes do to it.
#include "launcher/music/song_list.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <mutex>
#include <set>

#include "base/text/util.h"
#include "launcher/music/beats.h"
#include "launcher/music/music_os.h"

namespace songs {

namespace {

// Keeps the message of not_added_text short enough to show; the rest is given as a count.
constexpr size_t refused_lines = 12;

// Raised before use, so the first job has id 1. Being atomic, it gives no id twice even across
// threads.
std::atomic<int32_t> g_job_ids{0};

// Allocated once and never freed, like the set below, so a thread still running at program exit
// does not meet a destroyed object.
std::mutex& added_mutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}
std::set<std::wstring>& added_set() {
    static std::set<std::wstring>* set = new std::set<std::wstring>;
    return *set;
}

// Windows file names cannot contain "|", so folder and name cannot run together into another
// pair's key. Lower case makes the lookup ignore case.
std::wstring added_key(const std::wstring& data_folder, const std::wstring& name) { return to_lower(data_folder + L"|" + name); }

std::string without_folder(const std::string& name) {
    const size_t slash = name.find_last_of("/\\");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// Cuts at the first dot, not the last: "bgm/song.v2.wav" gives "song". title_of cuts at the last
// dot and would keep "song.v2".
std::string cut_at_first_dot(const std::string& name) {
    const std::string part = without_folder(name);
    return part.substr(0, part.find('.'));
}

// Two names of the same file: full paths compared whole, others by their first-dot stems.
bool same_file(const std::string& a, const std::string& b) {
    // If just one of the two is a full path they cannot match, even when both end in the same file
    // name.
    if (spu2::path_is_absolute(a) || spu2::path_is_absolute(b)) return music::ascii_lower(a) == music::ascii_lower(b);
    return music::ascii_lower(cut_at_first_dot(a)) == music::ascii_lower(cut_at_first_dot(b));
}

bool same_markers(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // The small tolerance absorbs rounding of the times. The negated test also makes a NaN
        // count as different.
        if (!(std::fabs(a[i] - b[i]) <= 0.000002)) return false;
    }
    return true;
}

std::vector<spu2::BgmTrack>& race(Model& model) { return model.list.groups[race_group]; }

// Rows come in as int and may be negative when nothing is selected; the size is compared only
// after that is ruled out.
bool valid_row(const Model& model, int row) { return row >= 0 && size_t(row) < model.list.groups[race_group].size(); }

bool blank(wchar_t c) { return c == L' ' || c == L'\t'; }

// A decimal number with optional sign, fraction and exponent, blanks and tabs around it.
bool parse_number(const std::wstring& text, double& value) {
    size_t i = 0;
    while (i < text.size() && blank(text[i])) ++i;
    const size_t start = i;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) ++i;
    // Digits on both sides of the point are counted together, so ".5" and "5." are numbers and "."
    // alone is not.
    size_t digits = 0;
    while (i < text.size() && std::iswdigit(text[i]) && text[i] < 128) ++i, ++digits;
    if (i < text.size() && text[i] == L'.') {
        ++i;
        while (i < text.size() && std::iswdigit(text[i]) && text[i] < 128) ++i, ++digits;
    }
    if (digits == 0) return false;
    // The exponent is taken only if digits follow. In "5e" the index stays on the "e", and the
    // check for trailing text then refuses the whole entry.
    if (i < text.size() && (text[i] == L'e' || text[i] == L'E')) {
        size_t j = i + 1;
        if (j < text.size() && (text[j] == L'+' || text[j] == L'-')) ++j;
        size_t exponent = 0;
        while (j < text.size() && std::iswdigit(text[j]) && text[j] < 128) ++j, ++exponent;
        if (exponent > 0) i = j;
    }
    // The scan lets through only ASCII characters, so narrowing them one by one loses nothing.
    const std::string number(text.begin() + long(start), text.begin() + long(i));
    size_t end = i;
    while (end < text.size() && blank(text[end])) ++end;
    // Only blanks may follow: "120 " is accepted and "120 bpm" is not. value is left untouched on
    // each refusal.
    if (end != text.size()) return false;
    value = std::strtod(number.c_str(), nullptr);
    return true;
}

}  // namespace

std::wstring to_lower(const std::wstring& text) {
    std::wstring out = text;
    for (wchar_t& c : out) c = wchar_t(std::towlower(std::wint_t(c)));
    return out;
}

// Makes typed text fit for the list. The result of wide_to_ansi is ignored on purpose: a character
// without an ANSI form stays as "?". Control characters become spaces, so a pasted line break
// cannot split a track's line.
std::string to_list_text(const std::wstring& text) {
    std::string out;
    music::wide_to_ansi(text, out);
    for (char& c : out) {
        if (uint8_t(c) < 32) c = ' ';
    }
    return out;
}

// The marks live in memory only and nothing takes them out, so a song stays new until the program
// ends, also after load. They are kept per data folder.
void mark_new(const std::wstring& data_folder, const std::wstring& name) {
    std::lock_guard<std::mutex> lock(added_mutex());
    added_set().insert(added_key(data_folder, name));
}

bool is_new(const std::wstring& data_folder, const std::wstring& name) {
    std::lock_guard<std::mutex> lock(added_mutex());
    return added_set().count(added_key(data_folder, name)) != 0;
}

// Replaces lists, jobs and file entries with what the data folder holds now, dropping unsaved
// edits. probe_cache is kept, so full paths that were already probed need no new check. Returns
// how many warnings the parser gave.
size_t load(Model& model, const std::wstring& data_folder) {
    model.data_folder = data_folder;
    model.list = spu2::BgmTrackList();
    std::vector<std::string> warnings;
    spu2::bgm_list_parse(music::load_ads_txt(data_folder), &model.list, &warnings);
    model.disc_list = spu2::BgmTrackList();
    model.disc_list_available = music::read_disc_list(data_folder, model.disc_list);
    // A failed read may have filled the list in part, so it is emptied again.
    if (!model.disc_list_available) model.disc_list = spu2::BgmTrackList();
    // Jobs still running lose their ids here, and take_beat_markers then drops their results.
    model.beat_jobs.clear();
    model.bgm_files = music::list_bgm_songs(data_folder);
    // Disc songs go behind the folder's files, so find_entry meets a file in the folder first.
    for (music::FileEntry& e : music::list_disc_songs(data_folder)) model.bgm_files.push_back(std::move(e));
    return warnings.size();
}

bool save(const Model& model, std::wstring& message) {
    const std::string text = spu2::bgm_list_write(model.list, music::track_file_finder(model.data_folder));
    return music::save_ads_txt(model.data_folder, text, message);
}

// Full paths are looked up in probe_cache only, bare names in bgm_files only, there under either
// form of the name. The pointer leads into the model and must not be kept across a load. Null
// means no entry is known, which is not the same as an entry whose exists is false.
const music::FileEntry* find_entry(const Model& model, const std::string& list_name) {
    const std::string key = music::ascii_lower(list_name);
    if (spu2::path_is_absolute(list_name)) {
        const auto found = model.probe_cache.find(key);
        return found == model.probe_cache.end() ? nullptr : &found->second;
    }
    const std::string other = music::ascii_lower(spu2::music_name_other_form(list_name));
    for (const music::FileEntry& e : model.bgm_files) {
        const std::string name = music::ascii_lower(e.list_name);
        if (name == key || (!other.empty() && name == other)) return &e;
    }
    return nullptr;
}

// The list's own title wins, then the file's tag, then the file name up to its last dot:
// "D:\music\a.b.wav" gives "a.b". A given title wins even when it is empty.
std::wstring title_of(const Model& model, const spu2::BgmTrack& track) {
    if (track.title_given) return music::from_ansi(track.title);
    const music::FileEntry* e = find_entry(model, track.file);
    if (e && !e->info.title.empty()) return music::from_ansi(e->info.title);
    const std::wstring name = music::track_name_to_wide(track.file);
    const size_t slash = name.find_last_of(L"\\/");
    const std::wstring part = slash == std::wstring::npos ? name : name.substr(slash + 1);
    return part.substr(0, part.rfind(L'.'));
}

std::wstring artist_of(const Model& model, const spu2::BgmTrack& track) {
    if (track.artist_given) return music::from_ansi(track.artist);
    const music::FileEntry* e = find_entry(model, track.file);
    if (e && !e->info.artist.empty()) return music::from_ansi(e->info.artist);
    return L"unknown";
}

std::wstring format_of(const Model& model, const spu2::BgmTrack& track) {
    const music::FileEntry* e = find_entry(model, track.file);
    if (!e) return tr_wide(L"missing");
    // Asked before exists, because an entry put in by queue_full_paths has exists false until its
    // probe is back and would show as missing.
    if (e->checking) return tr_wide(L"checking...");
    if (!e->exists) return tr_wide(L"missing");
    if (!e->playable) return tr_wide(L"not a format the game plays");
    const std::wstring description = music::from_ansi(spu2::audio_file_describe(e->info));
    return e->on_disc ? tr_fill(L"%s, on the disc", {description}) : description;
}

// Fixes title and artist in the track itself, so they no longer follow the file's tags. If the
// name matched an entry in its other form, the entry's spelling is the one stored.
spu2::BgmTrack make_track(const Model& model, const std::string& list_name) {
    spu2::BgmTrack track;
    const music::FileEntry* e = find_entry(model, list_name);
    track.file = e ? e->list_name : list_name;
    if (e && !e->info.title.empty()) {
        track.title = e->info.title;
    } else {
        const std::wstring name = music::track_name_to_wide(track.file);
        const size_t slash = name.find_last_of(L"\\/");
        const std::wstring part = slash == std::wstring::npos ? name : name.substr(slash + 1);
        track.title = to_list_text(part.substr(0, part.rfind(L'.')));
    }
    track.artist = e && !e->info.artist.empty() ? e->info.artist : std::string("unknown");
    // Without these marks title_of and artist_of would pass over the texts set here.
    track.title_given = track.artist_given = true;
    return track;
}

// The order of the cells is the order of the window's columns. row must be valid, as it is not
// checked here.
std::vector<std::wstring> race_cells(const Model& model, size_t row) {
    const spu2::BgmTrack& track = model.list.groups[race_group][row];
    const music::FileEntry* e = find_entry(model, track.file);
    return {e && is_new(model.data_folder, e->name) ? tr_wide(L"new") : std::wstring(),
            title_of(model, track),
            artist_of(model, track),
            markers_text(model, track),
            music::track_name_to_wide(track.file),
            format_of(model, track)};
}

// Touches only the job and not the model, so the slow probing can be done away from the window;
// take_added_songs then brings the results in. Returns false when progress asks to stop, with the
// results so far left in the job.
bool run_add_job(AddJob& job, const std::function<bool(int, int)>& progress) {
    if (!job.folder.empty()) job.files = music::list_music_files_under(job.folder);
    const int n = int(job.files.size());
    for (int i = 0; i < n; ++i) {
        music::FileEntry e = music::probe_song_file(job.files[size_t(i)]);
        e.list_name = music::track_name_for_path(job.data_folder, job.files[size_t(i)]);
        job.results.push_back(std::move(e));
        // Progress is told after each eighth file: with 20 files at 8 and 16, and not at the end.
        // An empty function means the job cannot be stopped.
        if (i % 8 == 7 && progress && !progress(i + 1, n)) return false;
    }
    return true;
}

// Each result is added, refused with a message, counted as already listed, or passed over. The
// model changes in memory only; save writes it.
AddOutcome take_added_songs(Model& model, const AddJob& job) {
    AddOutcome out;
    std::set<std::string> listed;
    for (const spu2::BgmTrack& track : race(model)) listed.insert(music::ascii_lower(track.file));
    for (const music::FileEntry& result : job.results) {
        const std::string key = music::ascii_lower(result.list_name);
        const bool full = spu2::path_is_absolute(result.list_name);
        // A bare name starting with "i_" is passed over without a count when it came from a folder
        // search. Picked directly as a file, it is handled like any other.
        if (!full && key.compare(0, 2, "i_") == 0 && !job.folder.empty()) continue;
        if (!result.playable) {
            out.refused.push_back(
                tr_fill(L"%s: not a format the game plays (a .wav of PCM or float samples, an .mp3)", {result.name}));
            continue;
        }
        if (listed.count(key)) {
            ++out.already;
            continue;
        }
        // Entered at once, so the same file twice in one job is added once and then counted as
        // already there.
        listed.insert(key);
        if (full) {
            // Must come before make_track, which finds the title and artist of a full path through
            // this cache.
            model.probe_cache[key] = result;
        } else {
            std::vector<std::string>& kept_out = model.list.commented[race_group];
            // A song added again leaves the commented names, so it is not both listed and held
            // out. Going backwards keeps an erase from shifting entries that are still to be
            // looked at.
            for (size_t i = kept_out.size(); i-- > 0;) {
                if (music::ascii_lower(kept_out[i]) == key) kept_out.erase(kept_out.begin() + long(i));
            }
        }
        race(model).push_back(make_track(model, result.list_name));
        mark_new(job.data_folder, music::track_name_to_wide(result.list_name));
        ++out.added;
    }
    return out;
}

std::wstring add_status(const AddJob& job, const AddOutcome& outcome) {
    if (job.files.empty()) return tr_wide(L"No .wav or .mp3 files there.");
    std::wstring text = outcome.added == 0   ? tr_wide(L"No songs added.")
                        : outcome.added == 1 ? tr_wide(L"1 song added. They play from where they are: nothing was copied.")
                                             : tr_fill(L"%d songs added. They play from where they are: nothing was copied.",
                                                       {std::to_wstring(outcome.added)});
    if (outcome.already > 0) text += L" " + tr_fill(L"%d already on the list.", {std::to_wstring(outcome.already)});
    return text;
}

std::wstring not_added_text(const std::vector<std::wstring>& refused) {
    std::wstring text = tr_wide(L"Not added:");
    // With 15 refused files 12 are shown, followed by "(3 more)".
    for (size_t i = 0; i < refused.size() && i < refused_lines; ++i) text += L"\n  " + refused[i];
    if (refused.size() > refused_lines) text += L"\n" + tr_fill(L"(%d more)", {std::to_wstring(refused.size() - refused_lines)});
    return text;
}

bool remove_song(Model& model, int row, std::wstring& title) {
    if (!valid_row(model, row)) return false;
    // A copy, not a reference, since the name is still needed after the erase.
    const spu2::BgmTrack track = race(model)[size_t(row)];
    title = title_of(model, track);
    race(model).erase(race(model).begin() + row);
    // The name is kept as a commented one, so that find_new_songs does not offer the file again
    // once the list is saved. That search only covers the bgm folder, so a full path needs no such
    // note.
    if (!spu2::path_is_absolute(track.file)) model.list.commented[race_group].push_back(track.file);
    return true;
}

void set_title(Model& model, int row, const std::wstring& text) {
    if (!valid_row(model, row)) return;
    spu2::BgmTrack& track = race(model)[size_t(row)];
    track.title = to_list_text(text);
    // Makes title_of use this text from now on, even when it was left blank, instead of the file's
    // tag.
    track.title_given = true;
}

void set_artist(Model& model, int row, const std::wstring& text) {
    if (!valid_row(model, row)) return;
    spu2::BgmTrack& track = race(model)[size_t(row)];
    track.artist = to_list_text(text);
    track.artist_given = true;
}

// Returns the full paths, from all groups, that need a probe, and marks them as being checked. The
// caller passes each to probe_named and hands the answer to take_probe_result. A file already
// found is not asked for again, while a missing one is tried anew on each call.
std::vector<std::string> queue_full_paths(Model& model) {
    std::vector<std::string> names;
    for (const auto& group : model.list.groups) {
        for (const spu2::BgmTrack& track : group) {
            if (!spu2::path_is_absolute(track.file)) continue;
            const std::string key = music::ascii_lower(track.file);
            auto found = model.probe_cache.find(key);
            if (found == model.probe_cache.end()) {
                // A placeholder, so that the window has an entry to show as being checked until
                // the probe is back.
                music::FileEntry e;
                e.list_name = track.file;
                e.name = utf8_to_wide(track.file);
                e.nameable = true;
                found = model.probe_cache.emplace(key, e).first;
            }
            if (!found->second.exists) {
                found->second.checking = true;
                names.push_back(track.file);
            }
        }
    }
    return names;
}

music::FileEntry probe_named(const std::string& list_name) {
    music::FileEntry e = music::probe_song_file(utf8_to_wide(list_name));
    // Kept exactly as asked for, because take_probe_result finds the waiting entry by this name.
    e.list_name = list_name;
    return e;
}

// Returns false, changing nothing, when the cache has no entry for that name. Otherwise the whole
// entry is replaced, which also ends its checking state.
bool take_probe_result(Model& model, const music::FileEntry& entry) {
    const auto found = model.probe_cache.find(music::ascii_lower(entry.list_name));
    if (found == model.probe_cache.end()) return false;
    found->second = entry;
    found->second.checking = false;
    return true;
}

std::wstring format_bpm(double value) {
    // Two decimals at most, and %g drops zeros at the end: 127.456 gives "127.46" and 128.004
    // gives "128".
    const double rounded = std::round(value * 100.0) / 100.0;
    char text[32];
    std::snprintf(text, sizeof text, "%g", rounded);
    return utf8_to_wide(text);
}

bool has_markers(const spu2::BgmTrack& track) {
    for (const std::vector<double>& channel : track.markers) {
        if (!channel.empty()) return true;
    }
    return false;
}

// True when the track's markers equal those of the disc's song with the same stem in each channel.
// Full paths are never compared, as their files are not the disc's. Only the first disc song with
// that stem counts.
bool has_disc_markers(const Model& model, const spu2::BgmTrack& track) {
    if (!model.disc_list_available || spu2::path_is_absolute(track.file)) return false;
    const std::string stem = music::ascii_lower(spu2::music_name_stem(track.file));
    const spu2::BgmTrack* twin = nullptr;
    for (const spu2::BgmTrack& candidate : model.disc_list.groups[race_group]) {
        if (music::ascii_lower(spu2::music_name_stem(candidate.file)) == stem) {
            twin = &candidate;
            break;
        }
    }
    if (!twin) return false;
    for (int c = 0; c < spu2::kBgmMarkerChannels; ++c) {
        if (!same_markers(track.markers[c], twin->markers[c])) return false;
    }
    // Two songs without markers would match as well, and those must show as having none.
    return has_markers(track);
}

std::wstring markers_text(const Model& model, const spu2::BgmTrack& track) {
    // Asked first, because the track keeps its old markers while a job runs and would otherwise
    // show them as finished.
    if (model.beat_jobs.count(music::ascii_lower(track.file))) return tr_wide(L"making...");
    if (has_disc_markers(model, track)) return tr_wide(L"the disc's");
    if (has_markers(track) && track.bpm > 0) return tr_fill(L"%s BPM", {format_bpm(track.bpm)});
    if (has_markers(track)) return tr_wide(L"set");
    return tr_wide(L"none");
}

// A song that carries the disc's own markers is closed to editing, so a typed tempo cannot replace
// them.
bool tempo_editable(const Model& model, int row) {
    return valid_row(model, row) && !has_disc_markers(model, model.list.groups[race_group][size_t(row)]);
}

std::wstring tempo_bounds_text() {
    return tr_fill(L"BPM: the song's beats a minute, a number from %s to %s.", {format_bpm(lowest_bpm), format_bpm(highest_bpm)});
}

// Blank text removes tempo and markers, a number in range fills in job for the caller to run, and
// anything else is refused without a change. job is written only when start_job is returned.
TempoCommit commit_tempo(Model& model, int row, const std::wstring& text, BeatJob& job) {
    if (!tempo_editable(model, row)) return TempoCommit::nothing;
    spu2::BgmTrack& track = race(model)[size_t(row)];
    const std::string key = music::ascii_lower(track.file);
    bool empty = true;
    for (wchar_t c : text) empty = empty && blank(c);
    if (empty) {
        // A running job counts as something to empty, even if the track has no tempo.
        if (track.bpm <= 0 && !model.beat_jobs.count(key)) return TempoCommit::nothing;
        track.bpm = 0;
        // These are the channels that take_beat_markers fills; channel 0 is left as it is.
        for (int c = 1; c <= 4; ++c) track.markers[c].clear();
        // Rate and length are set by take_beat_markers only for full paths, so only there are they
        // put back to their unset values.
        if (spu2::path_is_absolute(track.file)) {
            track.rate = 0;
            track.length = -1;
        }
        // With its id gone, a job that finishes later finds nothing to match and is dropped.
        model.beat_jobs.erase(key);
        return TempoCommit::emptied;
    }
    double value = 0;
    // Both bounds are allowed. A number too large for a double, such as 1e999, becomes infinity
    // and fails the upper bound.
    if (!parse_number(text, value) || !(value >= lowest_bpm && value <= highest_bpm)) return TempoCommit::refused;
    // The same tempo again does nothing once there are markers. Without them, as after a failed
    // job, it starts a new try.
    if (std::fabs(value - track.bpm) < 1e-9 && has_markers(track)) return TempoCommit::nothing;
    // The tempo is stored at once and the old markers stay until the job is back;
    // take_beat_markers compares its tempo with this one.
    track.bpm = value;
    job = BeatJob();
    job.id = ++g_job_ids;
    job.data_folder = model.data_folder;
    job.list_name = track.file;
    job.tempo = value;
    // Replaces the id of an earlier job for the same song, so only the newest result is taken.
    model.beat_jobs[key] = job.id;
    return TempoCommit::start_job;
}

// Decodes the song and looks for its beats, writing to the job alone, so no model is needed while
// it runs. A failure leaves ok false and a text in error, which take_beat_markers shows.
void run_beat_job(BeatJob& job) {
    std::vector<float> samples;
    int rate = 0;
    std::wstring message;
    if (music::decode_song(job.data_folder, job.list_name, samples, rate, message)) {
        beats::Result result;
        // The detector takes an int count, so a longer song is refused here before the cast could
        // overflow.
        job.ok = samples.size() <= 0x7FFFFFFFu && beats::detect(samples.data(), int(samples.size()), rate, job.tempo, result);
        job.beats = std::move(result.beats);
        job.bars = std::move(result.bars);
        job.cuts = std::move(result.cuts);
        job.estimated_tempo = result.tempo;
    } else {
        job.error = message;
    }
    job.rate = rate;
    job.samples = int32_t(std::min<size_t>(samples.size(), 0x7FFFFFFFu));
    // Decoding has its own message. This one is for sound that was read but gave no result.
    if (!job.ok && job.error.empty()) job.error = tr_wide(L"no beats found in its sound");
}

// Returns true only when markers were written. A failed job returns false with a status to show
// and row set, and an outdated one returns false with status empty.
bool take_beat_markers(Model& model, const BeatJob& job, int& row, std::wstring& status) {
    row = -1;
    status.clear();
    const std::string key = music::ascii_lower(job.list_name);
    const auto newest = model.beat_jobs.find(key);
    // A result is outdated if the song's tempo was emptied, a newer job took its place, or the
    // model was loaded again or for another data folder.
    if (newest == model.beat_jobs.end() || newest->second != job.id || job.data_folder != model.data_folder) return false;
    model.beat_jobs.erase(newest);
    // Looked up by file name, because rows may have been added or removed while the job ran. row
    // stays -1 if the song is gone.
    for (size_t i = 0; i < race(model).size(); ++i) {
        if (music::ascii_lower(race(model)[i].file) == key) {
            row = int(i);
            break;
        }
    }
    if (row < 0) return false;
    spu2::BgmTrack& track = race(model)[size_t(row)];
    const std::wstring title = title_of(model, track);
    if (!job.ok) {
        status = tr_fill(L"The beat markers of \"%s\" were not made: %s.", {title, job.error});
        return false;
    }
    // The song can have another tempo by now, for instance after being removed and added again,
    // and markers for the old one would not fit.
    if (std::fabs(track.bpm - job.tempo) >= 1e-9) return false;
    for (std::vector<double>& channel : track.markers) channel.clear();
    track.markers[1] = job.beats;
    track.markers[2] = job.bars;
    track.markers[3] = job.cuts;
    // The camera cuts go into two channels with the same times.
    track.markers[4] = job.cuts;
    if (spu2::path_is_absolute(track.file)) {
        track.rate = uint32_t(job.rate);
        track.length = job.samples;
    }
    status = tr_fill(L"\"%s\": %d beats, %d bars, %d camera cuts. The replays' cameras follow them.",
                     {title, std::to_wstring(job.beats.size()), std::to_wstring(job.bars.size()), std::to_wstring(job.cuts.size())});
    return true;
}

std::vector<int> event_groups() {
    std::vector<int> groups;
    for (int g = 0; g < spu2::kBgmGroups; ++g) {
        if (g != race_group) groups.push_back(g);
    }
    return groups;
}

std::wstring event_name(int group) { return tr_wide(utf8_to_wide(spu2::bgm_group_name(group))); }

// Cells are the event, its music, the title and how it compares with the disc. The last stays
// empty when no disc list could be read.
std::vector<std::wstring> event_cells(const Model& model, int group) {
    const std::vector<spu2::BgmTrack>& tracks = model.list.groups[group];
    std::vector<std::wstring> cells{event_name(group), tr_wide(L"(silence)"), L"", L""};
    if (!tracks.empty()) {
        const std::wstring name = music::track_name_to_wide(tracks[0].file);
        // With three tracks the first is named and "(+2 more)" follows.
        cells[1] = tracks.size() > 1 ? tr_fill(L"%s (+%d more)", {name, std::to_wstring(tracks.size() - 1)}) : name;
        cells[2] = title_of(model, tracks[0]);
    }
    if (model.disc_list_available) {
        const std::vector<spu2::BgmTrack>& disc = model.disc_list.groups[group];
        // Compares the number of tracks and then only the first one. Stems up to the first dot are
        // used, so the same song with another extension still counts as the disc's. Equal sizes
        // make disc[0] valid whenever tracks is not empty.
        const bool same = tracks.size() == disc.size() &&
                          (tracks.empty() || (!spu2::path_is_absolute(tracks[0].file) &&
                                              music::ascii_lower(cut_at_first_dot(tracks[0].file)) ==
                                                  music::ascii_lower(cut_at_first_dot(disc[0].file))));
        cells[3] = same ? tr_wide(L"the disc's") : tr_wide(L"changed");
    }
    return cells;
}

// selected is an index into the result and starts on the silence entry, whose empty name
// set_event_music takes as the order to clear. A group out of range gets that entry alone.
std::vector<MusicChoice> music_choices(const Model& model, int group, int& selected) {
    std::vector<MusicChoice> out;
    selected = 0;
    out.push_back({tr_wide(L"(silence)"), ""});
    if (group < 0 || group >= spu2::kBgmGroups) return out;
    const std::vector<spu2::BgmTrack>& tracks = model.list.groups[group];
    const music::FileEntry* current = tracks.empty() ? nullptr : find_entry(model, tracks[0].file);
    bool current_missing = false;
    // Music whose file is missing still gets an entry, at index 1, so the box shows what is set
    // and not silence. A file still being checked does not count as missing.
    if (!tracks.empty() && (!current || (!current->exists && !current->checking))) {
        out.push_back({tr_fill(L"%s (missing)", {music::track_name_to_wide(tracks[0].file)}), tracks[0].file});
        selected = 1;
        current_missing = true;
    }
    auto offer = [&](const music::FileEntry& e) {
        // Compares addresses, which works because find_entry points into the same containers that
        // are walked below. Walking them by copy would break it.
        const bool is_current = &e == current;
        // The current music is offered even if it does not play, so the selection has an entry to
        // stand on.
        if (!e.nameable || !(e.playable || is_current)) return;
        if (is_current && current_missing) return;
        // Taken before the push, when the size is the index the entry will get.
        if (is_current) selected = int(out.size());
        out.push_back({e.name, e.list_name});
    };
    for (const music::FileEntry& e : model.bgm_files) offer(e);
    for (const auto& cached : model.probe_cache) offer(cached.second);
    return out;
}

// Returns true only if the model changed, so the caller can tell whether there is something to
// save. The race group is refused, as its songs are edited row by row.
bool set_event_music(Model& model, int group, const std::string& name) {
    if (group < 0 || group >= spu2::kBgmGroups || group == race_group) return false;
    std::vector<spu2::BgmTrack>& tracks = model.list.groups[group];
    if (name.empty()) {
        if (tracks.empty()) return false;
        tracks.clear();
        return true;
    }
    // Choosing what is already the only track changes nothing and keeps its title and markers.
    // With several tracks the choice replaces them all, even if the first is the same.
    if (tracks.size() == 1 && same_file(tracks[0].file, name)) return false;
    tracks = {make_track(model, name)};
    return true;
}

// Copies the disc's tracks whole, with their titles and markers, into the list. disc_list itself
// is not changed.
bool use_disc_music(Model& model, int group) {
    if (!model.disc_list_available || group < 0 || group >= spu2::kBgmGroups || group == race_group) return false;
    std::vector<spu2::BgmTrack> tracks = model.disc_list.groups[group];
    for (spu2::BgmTrack& track : tracks) {
        // The file at hand may have the other form of the name, and then its spelling is used.
        // Without a match the disc's name stays.
        if (const music::FileEntry* e = find_entry(model, track.file)) track.file = e->list_name;
    }
    model.list.groups[group] = std::move(tracks);
    return true;
}

}  // namespace songs
