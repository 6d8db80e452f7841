// The Songs sub-tab's text: race-song counts read from a data folder's music list, the
// singular line, and how the notes follow the counts.
#include <gtest/gtest.h>

#include "install_fixture.h"
#include "launcher/songs_text.h"

namespace {

TEST(SongsText, RaceSongCountsFromTheMusicList) {
    TempFolder data("songs_count");
    EXPECT_EQ(ui::race_song_count_of_folder(data.wide()), 0u);  // no list at all
    ASSERT_TRUE(create_folders(utf8_to_wide(data.at("bgm"))));
    // Only the race-songs group counts; commented and other groups' tracks do not.
    write_text(data.at("bgm/ads.txt"),
               "[group 1]\ntrack finish.wav\n[group 2]\ntrack a.wav\n# track b.wav\ntrack c.ads\ntitle C\n"
               "[group 3]\ntrack menu.wav\n");
    EXPECT_EQ(ui::race_song_count_of_folder(data.wide()), 2u);
    write_text(data.at("bgm/ads.txt"), "[group 2]\ntrack only.wav\n");
    EXPECT_EQ(ui::race_song_count_of_folder(data.wide()), 1u);
}

TEST(SongsText, LinesAndNotes) {
    EXPECT_EQ(ui::race_song_line(L"Veloran 3 Q-Line (USA)", 1), L"Veloran 3 Q-Line (USA): 1 race song");
    EXPECT_EQ(ui::race_song_line(L"Veloran 3 Q-Line (USA)", 0), L"Veloran 3 Q-Line (USA): 0 race songs");
    EXPECT_EQ(ui::race_song_line(L"Disc image: X", 12), L"Disc image: X: 12 race songs");
    EXPECT_EQ(ui::songs_summary_text({}, {}),
              L"No version is installed and no disc image is added.\n\nNo new songs. Add .wav / .mp3 / .ads files into the "
              L"bgm folder and restart the launcher to add more");
    EXPECT_EQ(ui::songs_summary_text({L"A: 1 race song", L"B: 2 race songs"}, {L"first note", L"second note"}),
              L"A: 1 race song\nB: 2 race songs\n\nfirst note\nsecond note");
}

}  // namespace
