// What the Songs window does to a music list, without the window: songs added from files and
// folders (intros, doubles, refusals), removed (kept out of the next start's adding), titled;
// tempos typed (bounds, blanks, the newest job counting) and the beat markers of click tracks
// written and read back; the events' music (silence, the same file under its other form, the
// disc's music).
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/sound/bgm_list.h"
#include "install_fixture.h"
#include "launcher/install/install_files.h"
#include "launcher/music/beats.h"
#include "launcher/music/music.h"
#include "launcher/music/song_list.h"
#include "tools/music_files/music_file_fixtures.h"

namespace mf = music_fixture;

namespace {

constexpr double song_pi = 3.14159265358979323846;

std::string wav_bytes(const std::string& title, const std::string& artist, const std::vector<int16_t>& samples,
                      uint32_t rate = 44100) {
    std::vector<std::pair<std::string, std::string>> texts;
    if (!title.empty()) texts.emplace_back("INAM", title);
    if (!artist.empty()) texts.emplace_back("IART", artist);
    mf::Bytes data;
    for (int16_t s : samples) mf::put16(data, uint16_t(s));
    std::vector<mf::Bytes> chunks = {mf::chunk("fmt ", mf::fmt_body(1, 1, rate, 16))};
    if (!texts.empty()) chunks.push_back(mf::chunk("LIST", mf::info_list(texts)));
    chunks.push_back(mf::chunk("data", data));
    const mf::Bytes b = mf::riff(chunks);
    return std::string(b.begin(), b.end());
}

// A mono click track: a decaying 1.5 kHz click on every beat from 0.5 s, louder on every fourth.
std::vector<int16_t> click_track(double bpm, double seconds, int rate, std::vector<double>& clicks) {
    std::vector<int16_t> s(size_t(seconds * rate), 0);
    std::mt19937 random(3);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    for (int16_t& v : s) v = int16_t(60 * noise(random));
    const double beat = 60 / bpm;
    for (int k = 0; 0.5 + k * beat < seconds; ++k) {
        const double t = 0.5 + k * beat;
        clicks.push_back(t);
        const size_t at = size_t(t * rate);
        for (size_t i = 0; i < size_t(0.03 * rate) && at + i < s.size(); ++i) {
            const double u = double(i) / rate;
            const double level = k % 4 == 0 ? 0.9 : 0.6;
            s[at + i] = int16_t(std::clamp(s[at + i] + 32767 * level * std::exp(-u * 150) *
                                                           (0.6 * std::sin(2 * song_pi * 1500 * u) + 0.4 * noise(random)),
                                           -32768.0, 32767.0));
        }
    }
    return s;
}

spu2::BgmTrackList read_back(const TempFolder& data) {
    spu2::BgmTrackList list;
    spu2::bgm_list_parse(read_text(data.at("bgm/ads.txt")), &list, nullptr);
    return list;
}

music::FileEntry entry(const std::string& list_name, bool playable = true, const std::string& title = "",
                       const std::string& artist = "") {
    music::FileEntry e;
    e.list_name = list_name;
    e.name = music::track_name_to_wide(list_name);
    e.nameable = e.exists = true;
    e.playable = playable;
    e.info.kind = spu2::kBgmWav;
    e.info.rate = 44100;
    e.info.channels = 2;
    e.info.frames = 44100 * 75;
    e.info.title = title;
    e.info.artist = artist;
    return e;
}

spu2::BgmTrack track(const std::string& file) {
    spu2::BgmTrack t;
    t.file = file;
    return t;
}

class SongList : public ::testing::Test {
protected:
    TempFolder data{"song_list"};
    songs::Model model;

    void SetUp() override { ASSERT_TRUE(create_folders(data.wide_at("bgm"))); }
    void put(const std::string& name, const std::string& bytes) const { write_text(data.at("bgm/" + name), bytes); }
    void load() { songs::load(model, data.wide()); }
    void save() {
        std::wstring message;
        ASSERT_TRUE(songs::save(model, message)) << wide_to_utf8(message);
        EXPECT_FALSE(exists(data.at("bgm/ads.txt.part")));
    }
    std::vector<spu2::BgmTrack>& race() { return model.list.groups[songs::race_group]; }
};

}  // namespace

// Titles and artists: a given one (even empty) first, then the file's tag, then the file's name
// and "unknown"; the format follows what is known of the file.
TEST_F(SongList, TextsOfASong) {
    model.bgm_files = {entry("tagged.wav", true, "Tag Title", "Tag Artist"), entry("plain.wav"), entry("broken.wav", false)};
    model.bgm_files.push_back(entry("disc.ads"));
    model.bgm_files.back().on_disc = true;
    model.bgm_files.back().info.kind = spu2::kBgmAds;
    model.probe_cache["c:\\far\\song.mp3"] = entry("C:\\far\\Song.mp3");
    model.probe_cache["c:\\far\\song.mp3"].checking = true;
    spu2::BgmTrack given = track("TAGGED.WAV");
    given.title_given = given.artist_given = true;
    const struct {
        spu2::BgmTrack track;
        const wchar_t *title, *artist, *format;
    } cases[] = {
        {track("tagged.wav"), L"Tag Title", L"Tag Artist", L"1:15, 44.1 kHz stereo 16-bit WAV"},
        {given, L"", L"", L"1:15, 44.1 kHz stereo 16-bit WAV"},
        {track("plain.ads"), L"plain", L"unknown", L"1:15, 44.1 kHz stereo 16-bit WAV"},  // the .wav of a listed .ads
        {track("broken.wav"), L"broken", L"unknown", L"not a format the game plays"},
        {track("disc.ads"), L"disc", L"unknown", L"1:15, 44.1 kHz stereo ADS, on the disc"},
        {track("gone.v2.wav"), L"gone.v2", L"unknown", L"missing"},
        {track("c:\\FAR\\song.mp3"), L"song", L"unknown", L"checking..."},
        {track("D:\\elsewhere\\x.wav"), L"x", L"unknown", L"missing"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(songs::title_of(model, c.track), c.title) << c.track.file;
        EXPECT_EQ(songs::artist_of(model, c.track), c.artist) << c.track.file;
        EXPECT_EQ(songs::format_of(model, c.track), c.format) << c.track.file;
    }
    // A made track takes the found file's name and its tags, both written.
    const spu2::BgmTrack made = songs::make_track(model, "Tagged.ads");
    EXPECT_EQ(made.file, "tagged.wav");
    EXPECT_EQ(made.title, "Tag Title");
    EXPECT_TRUE(made.title_given && made.artist_given);
    EXPECT_EQ(songs::make_track(model, "new.wav").artist, "unknown");
    EXPECT_EQ(songs::make_track(model, "new.wav").title, "new");
}

// A race row's cells in column order: "new" for a found song marked new (its key without regard
// to case), the title, artist, Markers and Format texts, and the list name (a full path as UTF-8).
TEST_F(SongList, RaceRowCellsInColumnOrder) {
    model.data_folder = data.wide();
    model.bgm_files = {entry("fresh.wav", true, "Fresh", "Band"), entry("old.wav")};
    songs::mark_new(data.wide(), L"FRESH.WAV");
    songs::mark_new(data.wide(), L"gone.wav");  // marked, but no file entry: not "new"
    race() = {track("fresh.wav"), track("old.wav"), track("gone.wav"), track("C:\\M\xc3\xba" "sica\\y.wav")};
    const std::vector<std::wstring> want[] = {
        {L"new", L"Fresh", L"Band", L"none", L"fresh.wav", L"1:15, 44.1 kHz stereo 16-bit WAV"},
        {L"", L"old", L"unknown", L"none", L"old.wav", L"1:15, 44.1 kHz stereo 16-bit WAV"},
        {L"", L"gone", L"unknown", L"none", L"gone.wav", L"missing"},
        {L"", L"y", L"unknown", L"none", L"C:\\M\u00fasica\\y.wav", L"missing"},
    };
    for (size_t row = 0; row < 4; ++row) EXPECT_EQ(songs::race_cells(model, row), want[row]) << row;
}

// Adding the bgm folder: each song once, its intro passed over, a song already listed counted,
// an unplayable file refused; the list written through a ".part" file and read back.
TEST_F(SongList, AddingAFolderAndFiles) {
    const std::string song = wav_bytes("", "", std::vector<int16_t>(4410, 100));
    for (const char* name : {"a.wav", "i_a.wav", "b.wav", "c.wav"}) put(name, song);
    put("d.wav", "not a wave file at all");
    write_text(data.at("bgm/ads.txt"), "[group 2]\ntrack B.wav\n# track C.WAV\n# track z.wav\n");
    load();
    songs::AddJob job;
    job.data_folder = data.wide();
    job.folder = data.wide_at("bgm");
    std::vector<std::pair<int, int>> progress;
    ASSERT_TRUE(songs::run_add_job(job, [&](int done, int total) {
        progress.emplace_back(done, total);
        return true;
    }));
    ASSERT_EQ(job.files.size(), 5u);
    EXPECT_TRUE(progress.empty());  // five files: no eighth one
    const songs::AddOutcome outcome = songs::take_added_songs(model, job);
    EXPECT_EQ(outcome.added, 2);
    EXPECT_EQ(outcome.already, 1);
    ASSERT_EQ(outcome.refused.size(), 1u);
    EXPECT_NE(outcome.refused[0].find(L"d.wav: not a format the game plays"), std::wstring::npos);
    EXPECT_EQ(songs::add_status(job, outcome),
              L"2 songs added. They play from where they are: nothing was copied. 1 already on the list.");
    // c.wav is no longer kept out; z.wav still is.
    EXPECT_EQ(model.list.commented[songs::race_group], std::vector<std::string>{"z.wav"});
    EXPECT_TRUE(songs::is_new(data.wide(), L"A.WAV"));
    EXPECT_FALSE(songs::is_new(data.wide(), L"b.wav"));
    save();
    const spu2::BgmTrackList back = read_back(data);
    ASSERT_EQ(back.groups[2].size(), 3u);
    EXPECT_EQ(back.groups[2][0].file, "B.wav");
    EXPECT_EQ(back.groups[2][1].file, "a.wav");
    EXPECT_EQ(back.groups[2][1].title, "a");
    EXPECT_EQ(back.groups[2][1].artist, "unknown");
    EXPECT_EQ(back.groups[2][2].file, "c.wav");
    EXPECT_EQ(back.commented[2], std::vector<std::string>{"z.wav"});

    // The intro chosen on its own is added; a file chosen again adds no second row.
    load();
    songs::AddJob files;
    files.data_folder = data.wide();
    files.files = {data.wide_at("bgm/i_a.wav"), data.wide_at("bgm/a.wav")};
    ASSERT_TRUE(songs::run_add_job(files, nullptr));
    const songs::AddOutcome second = songs::take_added_songs(model, files);
    EXPECT_EQ(second.added, 1);
    EXPECT_EQ(second.already, 1);
    EXPECT_EQ(songs::add_status(files, second), L"1 song added. They play from where they are: nothing was copied. 1 already on the list.");
    EXPECT_EQ(race().back().file, "i_a.wav");

    // A folder without music files.
    ASSERT_TRUE(create_folders(data.wide_at("empty")));
    songs::AddJob none;
    none.data_folder = data.wide();
    none.folder = data.wide_at("empty");
    ASSERT_TRUE(songs::run_add_job(none, nullptr));
    EXPECT_EQ(songs::add_status(none, songs::take_added_songs(model, none)), L"No .wav or .mp3 files there.");
    EXPECT_EQ(songs::add_status(files, songs::AddOutcome()), L"No songs added.");
}

// Progress after every eighth file; a refused report ends the job.
TEST_F(SongList, AddJobReportsEveryEighthFileAndStopsWhenTheWindowIsGone) {
    songs::AddJob job;
    job.data_folder = data.wide();
    for (int i = 0; i < 17; ++i) job.files.push_back(data.wide_at("bgm/none" + std::to_string(i) + ".wav"));
    std::vector<std::pair<int, int>> seen;
    ASSERT_TRUE(songs::run_add_job(job, [&](int done, int total) {
        seen.emplace_back(done, total);
        return true;
    }));
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{8, 17}, {16, 17}}));
    songs::AddJob stopped;
    stopped.files = job.files;
    EXPECT_FALSE(songs::run_add_job(stopped, [](int, int) { return false; }));
    EXPECT_EQ(stopped.results.size(), 8u);
}

// Thirteen refusals: twelve lines and the count of the rest.
TEST(SongListTexts, NotAddedListsTwelve) {
    std::vector<std::wstring> refused;
    for (int i = 1; i <= 13; ++i) refused.push_back(L"f" + std::to_wstring(i));
    std::wstring expected = L"Not added:";
    for (int i = 1; i <= 12; ++i) expected += L"\n  f" + std::to_wstring(i);
    EXPECT_EQ(songs::not_added_text(refused), expected + L"\n(1 more)");
    refused.resize(12);
    EXPECT_EQ(songs::not_added_text(refused), expected);
}

// A full path enters the probe cache and the list as it is; removing it writes no "# track"
// line, removing a bgm song writes one; the others keep their order.
TEST_F(SongList, RemovingKeepsABgmSongOutAtTheNextStart) {
    put("a.wav", wav_bytes("", "", std::vector<int16_t>(441, 1)));
    write_text(data.at("bgm/ads.txt"), "[group 2]\ntrack a.wav\ntrack x.wav\n");
    load();
    songs::AddJob job;
    job.data_folder = data.wide();
    job.files = {L"C:\\Music\\Far.wav"};
    job.results = {entry("C:\\Music\\Far.wav", true, "Far Away")};
    EXPECT_EQ(songs::take_added_songs(model, job).added, 1);
    ASSERT_EQ(race().size(), 3u);
    EXPECT_EQ(race()[2].title, "Far Away");
    EXPECT_TRUE(model.probe_cache.count("c:\\music\\far.wav"));
    std::wstring title;
    EXPECT_FALSE(songs::remove_song(model, 3, title));
    ASSERT_TRUE(songs::remove_song(model, 2, title));
    EXPECT_EQ(title, L"Far Away");
    EXPECT_TRUE(model.list.commented[2].empty());
    ASSERT_TRUE(songs::remove_song(model, 0, title));
    EXPECT_EQ(title, L"a");
    save();
    const spu2::BgmTrackList back = read_back(data);
    ASSERT_EQ(back.groups[2].size(), 1u);
    EXPECT_EQ(back.groups[2][0].file, "x.wav");
    EXPECT_EQ(back.commented[2], std::vector<std::string>{"a.wav"});
    // The launcher's start does not add it again.
    std::vector<std::wstring> problems;
    EXPECT_TRUE(music::find_new_songs(data.wide(), problems).empty());
}

// A typed title replaces control characters by blanks; a cleared title stays empty rather than
// falling back to the file's tag.
TEST_F(SongList, TitlesAndArtistsAsTyped) {
    put("t.wav", wav_bytes("Tag", "Someone", std::vector<int16_t>(441, 1)));
    write_text(data.at("bgm/ads.txt"), "[group 2]\ntrack t.wav\n");
    load();
    EXPECT_EQ(songs::title_of(model, race()[0]), L"Tag");
    songs::set_title(model, 0, L"");
    songs::set_artist(model, 0, L"A\tB\x263A");
    songs::set_title(model, 5, L"nothing");
    save();
    load();
    EXPECT_EQ(songs::title_of(model, race()[0]), L"");
    EXPECT_EQ(race()[0].artist, "A B?");
}

TEST(SongListTexts, TempoFormatting) {
    const struct {
        double value;
        const wchar_t* text;
    } cases[] = {{128, L"128"}, {127.456, L"127.46"}, {99.999, L"100"}, {120.5, L"120.5"}, {0.125, L"0.13"}, {40, L"40"}};
    for (const auto& c : cases) EXPECT_EQ(songs::format_bpm(c.value), c.text) << c.value;
    EXPECT_EQ(songs::tempo_bounds_text(), L"BPM: the song's beats a minute, a number from 40 to 260.");
}

// The BPM box's texts: the bounds and blanks accepted, words and other number forms refused.
TEST_F(SongList, TypedTemposWithinTheBounds) {
    write_text(data.at("bgm/ads.txt"), "[group 2]\ntrack a.wav\n");
    load();
    const struct {
        const wchar_t* text;
        songs::TempoCommit result;
        double tempo;
    } cases[] = {
        {L"40", songs::TempoCommit::start_job, 40},       {L"260", songs::TempoCommit::start_job, 260},
        {L"39.99", songs::TempoCommit::refused, 0},       {L"260.01", songs::TempoCommit::refused, 0},
        {L" \t120.5 \t", songs::TempoCommit::start_job, 120.5}, {L"120 bpm", songs::TempoCommit::refused, 0},
        {L"abc", songs::TempoCommit::refused, 0},         {L"0x50", songs::TempoCommit::refused, 0},
        {L"1.2e2", songs::TempoCommit::start_job, 120},   {L"+90", songs::TempoCommit::start_job, 90},
        {L".", songs::TempoCommit::refused, 0},           {L"nan", songs::TempoCommit::refused, 0},
        {L"1e999", songs::TempoCommit::refused, 0},
    };
    for (const auto& c : cases) {
        race()[0].bpm = 0;
        songs::BeatJob job;
        EXPECT_EQ(songs::commit_tempo(model, 0, c.text, job), c.result) << wide_to_utf8(c.text);
        EXPECT_DOUBLE_EQ(race()[0].bpm, c.tempo) << wide_to_utf8(c.text);
        if (c.result == songs::TempoCommit::start_job) {
            EXPECT_EQ(job.tempo, c.tempo);
            EXPECT_EQ(job.list_name, "a.wav");
            EXPECT_EQ(model.beat_jobs.at("a.wav"), job.id);
        }
    }
    songs::BeatJob job;
    EXPECT_EQ(songs::commit_tempo(model, -1, L"100", job), songs::TempoCommit::nothing);
    EXPECT_EQ(songs::commit_tempo(model, 1, L"100", job), songs::TempoCommit::nothing);
}

// Emptying: nothing without a tempo or job; else channels 1 to 4 emptied (the others kept) and a
// full path's rate and length given back to the file. The same tempo again makes markers only
// for a song without any.
TEST_F(SongList, EmptyingAndRepeatingATempo) {
    write_text(data.at("bgm/ads.txt"),
               "[group 2]\ntrack a.wav\ntrack C:\\m\\b.wav\n  rate 22050\n  length 1000\n  bpm 100\n  markers 1 1 2\n"
               "  markers 5 3\n");
    load();
    songs::BeatJob job;
    EXPECT_EQ(songs::commit_tempo(model, 0, L" ", job), songs::TempoCommit::nothing);
    EXPECT_EQ(songs::markers_text(model, race()[1]), L"100 BPM");
    EXPECT_EQ(songs::commit_tempo(model, 1, L"100", job), songs::TempoCommit::nothing);
    EXPECT_EQ(songs::commit_tempo(model, 1, L"", job), songs::TempoCommit::emptied);
    EXPECT_TRUE(race()[1].markers[1].empty());
    EXPECT_EQ(race()[1].markers[5], std::vector<double>{3});
    EXPECT_EQ(race()[1].rate, 0u);
    EXPECT_EQ(race()[1].length, -1);
    EXPECT_EQ(songs::markers_text(model, race()[1]), L"set");
    save();
    const std::string whole = read_text(data.at("bgm/ads.txt"));
    const std::string text = whole.substr(whole.find("track C:\\m\\b.wav"));
    EXPECT_EQ(text.find("rate"), std::string::npos) << text;
    EXPECT_EQ(text.find("bpm"), std::string::npos);
    EXPECT_EQ(text.find("markers 1 "), std::string::npos);
    EXPECT_NE(text.find("markers 5 3"), std::string::npos);

    EXPECT_EQ(songs::markers_text(model, race()[0]), L"none");
    EXPECT_EQ(songs::commit_tempo(model, 0, L"100", job), songs::TempoCommit::start_job);
    EXPECT_EQ(songs::markers_text(model, race()[0]), L"making...");
    // Without markers yet, the same tempo makes them again.
    EXPECT_EQ(songs::commit_tempo(model, 0, L"100", job), songs::TempoCommit::start_job);
    // A job alone is enough to empty.
    race()[0].bpm = 0;
    EXPECT_EQ(songs::commit_tempo(model, 0, L"", job), songs::TempoCommit::emptied);
    EXPECT_TRUE(model.beat_jobs.empty());
}

// The disc's own song with the disc's markers: no tempo can be typed; other markers in the list
// make it editable again.
TEST_F(SongList, TheDiscsOwnSongKeepsItsMarkers) {
    write_text(data.at("bgm/ads.txt"), "[group 2]\ntrack song1.wav\n  markers 1 1 2\ntrack song2.wav\n  markers 1 1 2.5\n"
                                       "track song3.wav\n  markers 1 1\ntrack mine.wav\n  markers 1 1 2\n");
    load();
    model.disc_list_available = true;
    model.disc_list.groups[2] = {track("SONG1.ADS"), track("song2.ads"), track("song3.ads")};
    model.disc_list.groups[2][0].markers[1] = {1.000001, 2};
    model.disc_list.groups[2][1].markers[1] = {1, 2};
    model.disc_list.groups[2][2].markers[1] = {1, 2};
    EXPECT_FALSE(songs::has_disc_markers(model, race()[2])) << "fewer markers than the disc's";
    EXPECT_FALSE(songs::has_disc_markers(model, race()[3])) << "a song the disc does not have";
    EXPECT_TRUE(songs::has_disc_markers(model, race()[0]));
    EXPECT_EQ(songs::markers_text(model, race()[0]), L"the disc's");
    EXPECT_FALSE(songs::tempo_editable(model, 0));
    songs::BeatJob job;
    EXPECT_EQ(songs::commit_tempo(model, 0, L"120", job), songs::TempoCommit::nothing);
    EXPECT_FALSE(songs::has_disc_markers(model, race()[1]));
    EXPECT_TRUE(songs::tempo_editable(model, 1));
    model.disc_list_available = false;
    EXPECT_TRUE(songs::tempo_editable(model, 0));
}

// A click track at 120 BPM: the job's beats are the beat finder's on the same samples, each on a
// click; applied, they are channels 1 to 4 of the list read back. An older job of the same song
// and a job whose tempo was changed since are not applied; a song without a file is reported.
TEST_F(SongList, BeatMarkersOfAClickTrack) {
    const int rate = 22050;
    std::vector<double> clicks;
    const std::vector<int16_t> samples = click_track(120, 16, rate, clicks);
    put("click.wav", wav_bytes("Clicks", "", samples, rate));
    write_text(data.at("bgm/ads.txt"), "[group 2]\ntrack click.wav\ntrack gone.wav\n");
    load();
    songs::BeatJob older, job;
    ASSERT_EQ(songs::commit_tempo(model, 0, L"100", older), songs::TempoCommit::start_job);
    ASSERT_EQ(songs::commit_tempo(model, 0, L"120", job), songs::TempoCommit::start_job);
    EXPECT_GT(job.id, older.id);
    songs::run_beat_job(job);
    ASSERT_TRUE(job.ok) << wide_to_utf8(job.error);
    EXPECT_EQ(job.rate, rate);
    EXPECT_EQ(job.samples, int32_t(samples.size()));
    std::vector<float> mono;
    for (int16_t s : samples) mono.push_back(float(s / 32768.0));
    beats::Result direct;
    ASSERT_TRUE(beats::detect(mono.data(), int(mono.size()), rate, 120, direct));
    EXPECT_EQ(job.beats, direct.beats);
    EXPECT_EQ(job.bars, direct.bars);
    EXPECT_EQ(job.cuts, direct.cuts);
    size_t on_click = 0;
    for (double b : job.beats) {
        for (double t : clicks) on_click += (b > t - 0.06 && b < t + 0.03) ? 1 : 0;
    }
    EXPECT_GE(on_click + 2, clicks.size());

    int row = -1;
    std::wstring status;
    songs::BeatJob late = older;
    late.ok = true;
    late.beats = {9};
    EXPECT_FALSE(songs::take_beat_markers(model, late, row, status));
    EXPECT_TRUE(status.empty());
    ASSERT_TRUE(songs::take_beat_markers(model, job, row, status));
    EXPECT_EQ(row, 0);
    EXPECT_EQ(status, L"\"Clicks\": " + std::to_wstring(job.beats.size()) + L" beats, " + std::to_wstring(job.bars.size()) +
                          L" bars, " + std::to_wstring(job.cuts.size()) + L" camera cuts. The replays' cameras follow them.");
    EXPECT_EQ(songs::markers_text(model, race()[0]), L"120 BPM");
    EXPECT_EQ(race()[0].rate, 0u);  // a bgm song keeps the file's own rate
    save();
    const spu2::BgmTrackList back = read_back(data);
    EXPECT_DOUBLE_EQ(back.groups[2][0].bpm, 120);
    for (int c = 1; c <= 4; ++c) {
        const std::vector<double>& want = c == 1 ? job.beats : c == 2 ? job.bars : job.cuts;
        ASSERT_EQ(back.groups[2][0].markers[c].size(), want.size()) << c;
        for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(back.groups[2][0].markers[c][i], want[i], 2e-6) << c;
    }
    // A second result of the same job is not applied twice.
    EXPECT_FALSE(songs::take_beat_markers(model, job, row, status));

    // The tempo changed while the job ran: nothing changes and nothing is said.
    songs::BeatJob changed;
    ASSERT_EQ(songs::commit_tempo(model, 0, L"130", changed), songs::TempoCommit::start_job);
    race()[0].bpm = 131;
    changed.ok = true;
    changed.beats = {1};
    EXPECT_FALSE(songs::take_beat_markers(model, changed, row, status));
    EXPECT_TRUE(status.empty());
    EXPECT_EQ(race()[0].markers[1], job.beats);

    // A missing file: the reason, the tempo kept.
    songs::BeatJob missing;
    ASSERT_EQ(songs::commit_tempo(model, 1, L"90", missing), songs::TempoCommit::start_job);
    songs::run_beat_job(missing);
    EXPECT_FALSE(missing.ok);
    EXPECT_FALSE(songs::take_beat_markers(model, missing, row, status));
    EXPECT_EQ(row, 1);
    EXPECT_EQ(status.rfind(L"The beat markers of \"gone\" were not made: ", 0), 0u) << wide_to_utf8(status);
    EXPECT_EQ(race()[1].bpm, 90);
}

// A song listed by a full path takes the job's rate and length; a job of another data folder or
// of a version loaded since is dropped.
TEST_F(SongList, FullPathSongsTakeTheJobsRateAndLength) {
    write_text(data.at("bgm/ads.txt"), "[group 2]\ntrack C:\\m\\far.wav\n");
    load();
    songs::BeatJob job;
    ASSERT_EQ(songs::commit_tempo(model, 0, L"100", job), songs::TempoCommit::start_job);
    job.ok = true;
    job.beats = {0.5, 1.1};
    job.bars = {0.5};
    job.cuts = {0.5};
    job.rate = 48000;
    job.samples = 96000;
    songs::BeatJob other = job;
    other.data_folder = L"elsewhere";
    int row = -1;
    std::wstring status;
    EXPECT_FALSE(songs::take_beat_markers(model, other, row, status));
    ASSERT_TRUE(songs::take_beat_markers(model, job, row, status));
    EXPECT_EQ(race()[0].rate, 48000u);
    EXPECT_EQ(race()[0].length, 96000);
    save();
    const std::string text = read_text(data.at("bgm/ads.txt"));
    EXPECT_NE(text.find("rate    48000"), std::string::npos) << text;
    EXPECT_NE(text.find("length  96000"), std::string::npos) << text;
    // Loading again forgets running jobs.
    ASSERT_EQ(songs::commit_tempo(model, 0, L"110", job), songs::TempoCommit::start_job);
    load();
    EXPECT_FALSE(songs::take_beat_markers(model, job, row, status));
}

// Sixteen events without the race songs; their cells, choices and changes.
TEST_F(SongList, EventMusic) {
    const std::string song = wav_bytes("Menu Theme", "", std::vector<int16_t>(441, 1));
    put("menu.wav", song);
    put("other.wav", song);
    write_text(data.at("bgm/ads.txt"),
               "[group 0]\ntrack count.wav\n[group 1]\ntrack a.wav\ntrack b.wav\ntrack c.wav\n[group 3]\ntrack menu.ads\n"
               "[group 4]\ntrack lost.wav\n[group 6]\ntrack xenu.wav\n[group 7]\ntrack menu.wav\n");
    load();
    model.disc_list_available = true;
    model.disc_list.groups[3] = {track("MENU.ADS")};
    model.disc_list.groups[5] = {track("fanfare.ads")};
    model.disc_list.groups[0] = {track("count.ads")};
    model.disc_list.groups[6] = {track("menu.ads")};
    model.disc_list.groups[7] = {track("sub/menu.ads")};
    const std::vector<int> groups = songs::event_groups();
    ASSERT_EQ(groups.size(), 16u);
    EXPECT_EQ(std::count(groups.begin(), groups.end(), 2), 0);
    EXPECT_EQ(songs::event_cells(model, 0), (std::vector<std::wstring>{L"Race start (10-second countdown)", L"count.wav", L"count", L"the disc's"}));
    EXPECT_EQ(songs::event_cells(model, 6)[3], L"changed");     // another name of the same length
    EXPECT_EQ(songs::event_cells(model, 7)[3], L"the disc's");  // a folder before the name
    EXPECT_EQ(songs::event_cells(model, 8), (std::vector<std::wstring>{L"Replay Theater", L"(silence)", L"", L"the disc's"}));
    EXPECT_EQ(songs::event_cells(model, 1), (std::vector<std::wstring>{L"Race finish", L"a.wav (+2 more)", L"a", L"changed"}));
    EXPECT_EQ(songs::event_cells(model, 3), (std::vector<std::wstring>{L"Pre-race menu", L"menu.ads", L"Menu Theme", L"the disc's"}));
    EXPECT_EQ(songs::event_name(16), L"Demo race");

    // The choices: silence, then the playable files; the current one selected.
    int selected = -1;
    std::vector<songs::MusicChoice> choices = songs::music_choices(model, 3, selected);
    ASSERT_EQ(choices.size(), 3u);
    EXPECT_EQ(choices[0].name, "");
    EXPECT_EQ(choices[1].name, "menu.wav");
    EXPECT_EQ(selected, 1);
    // A missing file shows as such, selected.
    choices = songs::music_choices(model, 4, selected);
    ASSERT_EQ(choices.size(), 4u);
    EXPECT_EQ(choices[1].text, L"lost.wav (missing)");
    EXPECT_EQ(selected, 1);
    choices = songs::music_choices(model, 0, selected);
    EXPECT_EQ(choices.size(), 4u);  // the first event too offers the files
    EXPECT_EQ(selected, 1);
    songs::music_choices(model, 8, selected);
    EXPECT_EQ(selected, 0);

    // The .wav made from the listed .ads is the same file; three tracks become one; silence empties.
    EXPECT_FALSE(songs::set_event_music(model, 3, "menu.wav"));
    EXPECT_TRUE(songs::set_event_music(model, 1, "a.wav"));  // its first file chosen: one track left
    ASSERT_EQ(model.list.groups[1].size(), 1u);
    EXPECT_FALSE(songs::set_event_music(model, 1, "A.ads"));
    EXPECT_TRUE(songs::set_event_music(model, 1, "other.wav"));
    ASSERT_EQ(model.list.groups[1].size(), 1u);
    EXPECT_EQ(model.list.groups[1][0].title, "Menu Theme");
    EXPECT_TRUE(songs::set_event_music(model, 4, ""));
    EXPECT_FALSE(songs::set_event_music(model, 4, ""));
    EXPECT_FALSE(songs::set_event_music(model, 2, "other.wav"));

    // The disc's music: the .ads the disc lists names the .wav that is there.
    EXPECT_EQ(songs::event_cells(model, 5)[3], L"changed");
    ASSERT_TRUE(songs::use_disc_music(model, 5));
    EXPECT_EQ(songs::event_cells(model, 5)[3], L"the disc's");
    model.list.groups[3] = {track("other.wav")};
    ASSERT_TRUE(songs::use_disc_music(model, 3));
    EXPECT_EQ(model.list.groups[3][0].file, "menu.wav");
    save();
    const spu2::BgmTrackList back = read_back(data);
    EXPECT_TRUE(back.groups[4].empty());
    EXPECT_EQ(back.groups[1].size(), 1u);
    EXPECT_EQ(back.groups[3][0].file, "menu.wav");
    EXPECT_EQ(back.groups[5][0].file, "fanfare.ads");
    model.disc_list_available = false;
    EXPECT_FALSE(songs::use_disc_music(model, 5));
    EXPECT_EQ(songs::event_cells(model, 5)[3], L"");
}

// Full paths of every group are probed once known; a result clears "checking...".
TEST_F(SongList, FullPathsAreProbed) {
    write_text(data.at("bgm/ads.txt"), "[group 2]\ntrack C:\\a\\x.wav\n[group 7]\ntrack C:\\A\\X.wav\ntrack y.wav\n");
    load();
    const std::vector<std::string> names = songs::queue_full_paths(model);
    EXPECT_EQ(names, (std::vector<std::string>{"C:\\a\\x.wav", "C:\\A\\X.wav"}));
    ASSERT_EQ(model.probe_cache.size(), 1u);
    EXPECT_EQ(songs::format_of(model, race()[0]), L"checking...");
    music::FileEntry result = entry("C:\\a\\X.wav", true, "Probed");
    EXPECT_TRUE(songs::take_probe_result(model, result));
    EXPECT_EQ(songs::title_of(model, race()[0]), L"Probed");
    EXPECT_TRUE(songs::queue_full_paths(model).empty());
    EXPECT_FALSE(songs::take_probe_result(model, entry("C:\\b.wav")));

    // The probe thread's look at a full path: the file's tags and length under the name as listed.
    put("far.wav", wav_bytes("Far Title", "Far Band", std::vector<int16_t>(22050, 50), 22050));
    const music::FileEntry probed = songs::probe_named(data.at("bgm/far.wav"));
    EXPECT_EQ(probed.list_name, data.at("bgm/far.wav"));
    EXPECT_TRUE(probed.exists && probed.playable);
    EXPECT_EQ(probed.info.title, "Far Title");
    EXPECT_EQ(probed.info.artist, "Far Band");
    EXPECT_EQ(probed.info.rate, 22050);
    EXPECT_EQ(probed.info.frames, 22050u);
    EXPECT_FALSE(songs::probe_named(data.at("bgm/none.wav")).exists);
}
