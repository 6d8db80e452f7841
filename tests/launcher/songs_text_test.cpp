// The Songs sub-tab's text: race-song counts read from a data folder's music list, the
// singular line, how the notes follow the counts; the notes of new songs and of a music
// conversion, and the conversion run over several releases.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/sound/bgm_list.h"
#include "install_fixture.h"
#include "launcher/ui/songs_text.h"

namespace {

// The same folder is counted in three states: without a list, with a mixed list, and with that
// list overwritten by a shorter one. The function gets nothing but the folder's path, so each
// answer must come from what is on disk at the time of the call.
TEST(SongsText, RaceSongCountsFromTheMusicList) {
    TempFolder data("songs_count");
    EXPECT_EQ(ui::race_song_count_of_folder(data.wide()), 0u);  // no list at all
    // Made after the first count, so that count sees a folder without any music list in it.
    ASSERT_TRUE(create_folders(utf8_to_wide(data.at("bgm"))));
    // Only the race-songs group counts; commented and other groups' tracks do not.
    write_text(data.at("bgm/ads.txt"),
               "[group 1]\ntrack finish.wav\n[group 2]\ntrack a.wav\n# track b.wav\ntrack c.ads\ntitle C\n"
               "[group 3]\ntrack menu.wav\n");
    // Group 2 gives a.wav and c.ads. The commented b.wav would make it 3, and the tracks of groups
    // 1 and 3 would make it 4, so 2 shows that both are left out; the title line is no track
    // either.
    EXPECT_EQ(ui::race_song_count_of_folder(data.wide()), 2u);
    write_text(data.at("bgm/ads.txt"), "[group 2]\ntrack only.wav\n");
    // The count falls from 2 to 1 once the file is replaced, which a result kept from the previous
    // call would not show.
    EXPECT_EQ(ui::race_song_count_of_folder(data.wide()), 1u);
}

// Covers the binary table rather than the text list: this folder gets an ads.inf and no ads.txt.
// The table is built by the engine's own parser and resolver from a list with one song, counted
// once as built, then patched in memory and counted again.
TEST(SongsText, AnAdsInfListingOneTrackInEveryGroupCountsNone) {
    TempFolder data("songs_inf");
    ASSERT_TRUE(create_folders(utf8_to_wide(data.at("bgm"))));
    spu2::BgmTrackList list;
    spu2::bgm_list_parse("[group 2]\ntrack a.wav\n", &list, nullptr);
    const std::vector<uint8_t> table = spu2::bgm_list_resolve(list, nullptr, nullptr);
    // The table is held as a string because write_text takes one, and so that the group entries
    // can be overwritten in place below.
    std::string inf(table.begin(), table.end());
    write_text(data.at("bgm/ads.inf"), inf);
    // The table as built gives 1, which proves that the file is read and its song found. Without
    // this step the 0 expected at the end could also come from a file that was not understood.
    EXPECT_EQ(ui::race_song_count_of_folder(data.wide()), 1u);
    // Every group lists the one record: the file holds one track, not 17.
    for (size_t g = 0; g < 17; ++g) {
        // The group entries start at byte 16 and take 8 bytes each, so 17 of them end at 16 + 8 *
        // 17 = 152. The first word is thus the offset just behind the entries, where the one
        // record lies, and the second is the number of tracks in the group.
        const uint32_t words[2] = {152, 1};
        std::memcpy(&inf[16 + 8 * g], words, sizeof words);
    }
    write_text(data.at("bgm/ads.inf"), inf);
    // The file has the same length and the same record as before; the group entries are the sole
    // change, so they alone turn the 1 into 0.
    EXPECT_EQ(ui::race_song_count_of_folder(data.wide()), 0u);
}

// The singular belongs to a count of 1 alone: 0 takes the plural like 12. A title that holds a
// colon itself is put in front unchanged.
TEST(SongsText, LinesAndNotes) {
    EXPECT_EQ(ui::race_song_line(L"Veloran 3 Q-Line (USA)", 1), L"Veloran 3 Q-Line (USA): 1 race song");
    EXPECT_EQ(ui::race_song_line(L"Veloran 3 Q-Line (USA)", 0), L"Veloran 3 Q-Line (USA): 0 race songs");
    EXPECT_EQ(ui::race_song_line(L"Disc image: X", 12), L"Disc image: X: 12 race songs");
    // With both lists empty each half of the text falls back to its own sentence, and the blank
    // line between the halves stays.
    EXPECT_EQ(ui::songs_summary_text({}, {}),
              L"No version is installed and no disc image is added.\n\nNo new songs. Add .wav / .mp3 / .ads files into the bgm folder and restart the launcher to add more");
    // Lines within a half are joined by one newline and the halves by two, with nothing after the
    // last note.
    EXPECT_EQ(ui::songs_summary_text({L"A: 1 race song", L"B: 2 race songs"}, {L"first note", L"second note"}),
              L"A: 1 race song\nB: 2 race songs\n\nfirst note\nsecond note");
}

// Each case hands over one release's result and compares the whole list of notes. A note on the
// songs or on the failure comes first, then one for each refused file, all starting with the
// title.
TEST(SongsText, NewSongsNotes) {
    const std::wstring usa = L"Veloran 3 Q-Line (USA)";
    struct Case {
        const char* what;
        std::wstring title;
        std::vector<std::wstring> names;
        // Chooses the form of the first note. When true, the message is followed by the names in
        // brackets and the hint about the song manager; when false, a message that is not empty
        // stands alone and the names are left out, and an empty message gives no note.
        bool added;
        std::wstring message;
        std::vector<std::wstring> refused;
        std::vector<std::wstring> notes;
    };
    const Case cases[] = {
        {"nothing new, nothing refused", usa, {}, false, L"", {}, {}},
        {"one song added", usa,
         {L"my song.wav"},
         true,
         L"1 new song added to the race songs.",
         {},
         {usa + L": 1 new song added to the race songs. (my song.wav) Set their titles, artists and tempos (BPM: the "
                L"replay cameras' beat markers) in the song manager."}},
        {"two songs added, names joined", usa,
         {L"a.wav", L"b.mp3"},
         true,
         L"2 new songs added to the race songs.",
         {},
         {usa + L": 2 new songs added to the race songs. (a.wav, b.mp3) Set their titles, artists and tempos (BPM: the "
                L"replay cameras' beat markers) in the song manager."}},
        {"adding failed: the reason alone", usa, {L"a.wav"}, false, L"bgm\\ads.txt could not be written: denied.", {},
         {usa + L": bgm\\ads.txt could not be written: denied."}},
        {"refused files only, one note each", usa,
         {},
         false,
         L"",
         {L"x.ogg: not a format the game plays (a .wav of PCM or float samples, an .mp3)",
          L"y\u00e9.wav: its name has characters the game cannot open (rename it)"},
         {usa + L": not added, x.ogg: not a format the game plays (a .wav of PCM or float samples, an .mp3).",
          usa + L": not added, y\u00e9.wav: its name has characters the game cannot open (rename it)."}},
        // A file name that holds a format's own conversion is shown as it is.
        {"a name with %s in it", L"Disc", {L"100%s.wav"}, true, L"1 new song added to the race songs.", {L"%s.ogg: no"},
         {L"Disc: 1 new song added to the race songs. (100%s.wav) Set their titles, artists and tempos (BPM: the replay "
          L"cameras' beat markers) in the song manager.",
          L"Disc: not added, %s.ogg: no."}},
    };
    // Whole vectors are compared, so a missing note, an additional empty one or a changed order
    // fails as well as wrong wording.
    for (const Case& c : cases) {
        EXPECT_EQ(ui::new_songs_notes(c.title, c.names, c.added, c.message, c.refused), c.notes) << c.what;
    }
}

TEST(SongsText, MusicConversionRunsAndNotes) {
    const std::wstring usa = L"Veloran 3 Q-Line (USA)", eu = L"Veloran 3 Q-Line (Europe)", jp = L"Veloran 3 Q-Line (Japan)";
    struct Case {
        const char* what;
        std::vector<int> codes;  // what each of the three releases' conversion returns, in order
        int result;
        std::vector<int> converted;
        std::wstring text;
        std::wstring note;
    };
    const Case cases[] = {
        {"all done", {0, 0, 0}, 0, {0, 1, 2}, usa + L": ok 0\n" + eu + L": ok 1\n" + jp + L": ok 2",
         usa + L": ok 0\n" + eu + L": ok 1\n" + jp + L": ok 2"},
        // Stopped while the second converts: the loop ends there, and the note is the stop text alone.
        {"stopped at the second", {0, 1, 0}, 1, {0, 1}, usa + L": ok 0\n" + eu + L": ok 1",
         L"The music conversion was stopped: it carries on the next time the launcher starts."},
        // The first fails, the next succeed: the failure is the result, and every line is kept.
        {"first failed", {3, 0, 0}, 3, {0, 1, 2}, usa + L": ok 0\n" + eu + L": ok 1\n" + jp + L": ok 2",
         usa + L": ok 0\n" + eu + L": ok 1\n" + jp + L": ok 2\n(The game plays the files not converted as they were.)"},
        {"last non-zero code wins", {3, 4, 0}, 4, {0, 1, 2}, usa + L": ok 0\n" + eu + L": ok 1\n" + jp + L": ok 2",
         usa + L": ok 0\n" + eu + L": ok 1\n" + jp + L": ok 2\n(The game plays the files not converted as they were.)"},
    };
    for (const Case& c : cases) {
        std::vector<std::wstring> statuses;
        std::vector<int> converted;
        // The releases are passed as the numbers 0, 1 and 2, which the run turns into the USA,
        // Europe and Japan titles. The first callback receives the announcements, the second does
        // the conversion.
        const ui::MusicRun run = ui::convert_music_of_releases(
            {0, 1, 2}, [&](const std::wstring& text) { statuses.push_back(text); },
            [&](int release, std::wstring& text) {
                converted.push_back(release);
                // The text is filled in before the code is returned, also for the release that
                // stops the run, which is why the expected text of that case still has the line
                // with \"ok 1\".
                text = L"ok " + std::to_wstring(release);
                return c.codes[size_t(release)];
            });
        EXPECT_EQ(run.result, c.result) << c.what;
        EXPECT_EQ(converted, c.converted) << c.what;
        EXPECT_EQ(run.text, c.text) << c.what;
        // One announcement for each release converted: 2 and 2 in the stopped case, so the third
        // is not announced either. It must be an ASSERT, because the next check reads the first
        // element.
        ASSERT_EQ(statuses.size(), c.converted.size()) << c.what;
        EXPECT_EQ(statuses[0], L"Converting the music of " + usa + L" to WAV (once)...") << c.what;
        // The result selects the note: 0 passes the text through, 1 replaces it with the stop
        // sentence, and 3 or 4 add a closing line about the files not converted.
        EXPECT_EQ(ui::music_conversion_note(run.result, run.text), c.note) << c.what;
    }
    // Nothing listed: nothing announced, nothing converted.
    int calls = 0;
    // Both callbacks raise the same counter, so a 0 afterwards shows that neither ran.
    const ui::MusicRun none = ui::convert_music_of_releases({}, [&](const std::wstring&) { ++calls; },
                                                            [&](int, std::wstring&) { return ++calls; });
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(none.result, 0);
    EXPECT_TRUE(none.text.empty());
}

}  // namespace
