// The music list of a data folder and the songs a user adds: names, finding a track's file,
// new songs found and added to the race songs, folder walks and songs decoded for the beats.
#include <gtest/gtest.h>

#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#endif

#include "engine/sound/bgm_list.h"
#include "install_fixture.h"
#include "launcher/install/disc_files.h"
#include "launcher/install/install_files.h"
#include "launcher/music/music.h"
#include "tools/music_files/music_file_fixtures.h"

namespace mf = music_fixture;

namespace {
// The fixture builders return byte vectors, while files are written from strings. Building from
// the iterator range keeps embedded zero bytes, which a C-string constructor would cut at.
std::string song_bytes(const mf::Bytes& b) { return std::string(b.begin(), b.end()); }
// Writes 16-bit PCM at 44100 Hz. The samples are taken as already interleaved, so {1, 2, 3, 4}
// with two channels makes two frames, not four.
std::string tagged_wav(const std::string& title, const std::string& artist, uint32_t channels,
                       const std::vector<int16_t>& samples) {
    std::vector<std::pair<std::string, std::string>> texts;
    if (!title.empty()) texts.emplace_back("INAM", title);
    if (!artist.empty()) texts.emplace_back("IART", artist);
    mf::Bytes data;
    // The cast keeps the two's complement bits of a negative sample: -8192 is stored as 0xE000.
    for (int16_t s : samples) mf::put16(data, uint16_t(s));
    std::vector<mf::Bytes> chunks = {mf::chunk("fmt ", mf::fmt_body(1, channels, 44100, 16))};
    // With neither text given there is no LIST chunk at all, so an untagged song here is a file
    // without tags, not one with empty tags.
    if (!texts.empty()) chunks.push_back(mf::chunk("LIST", mf::info_list(texts)));
    chunks.push_back(mf::chunk("data", data));
    return song_bytes(mf::riff(chunks));
}
}  // namespace

TEST(MusicFiles, FoldersAndKeys) {
    const std::wstring sep(1, path_separator);
    // A separator is added after the folder only if it does not end in one. Both slash kinds count
    // as an ending, and the one already there is kept as written.
    EXPECT_EQ(music::bgm_folder(L"data"), L"data" + sep + L"bgm" + sep);
    EXPECT_EQ(music::bgm_folder(L"data/"), L"data/bgm" + sep);
    EXPECT_EQ(music::bgm_folder(L"data\\"), L"data\\bgm" + sep);
    // '@' and '[' stand directly before 'A' and after 'Z', so they catch a range that is one too
    // wide. Bytes above ASCII must pass unchanged, or UTF-8 names would break.
    EXPECT_EQ(music::ascii_lower("AbZ[@\xC9\xE9"), "abz[@\xC9\xE9");
    // Inserted text is not scanned again: the %d inside the first value stays, and the 2 goes to
    // the format's own %d.
    EXPECT_EQ(music::fill_format(L"%s: %d of %s", {L"a%d", L"2", L"b"}), L"a%d: 2 of b");
}

TEST(MusicFiles, WritesThroughAPartFileAndLeavesNoneOnFailure) {
    TempFolder data("music_part");
    const std::wstring path = data.wide_at("out.bin");
    // An existing file makes the write below a replacement, not just a creation.
    write_text(data.at("out.bin"), "old");
    const std::string a = "head", b(3 * 1024 * 1024, 'x');
    uint32_t error = 0;
    ASSERT_TRUE(music::write_file_via_part(path, {{a.data(), a.size()}, {b.data(), b.size()}}, error));
    EXPECT_EQ(read_text(data.at("out.bin")), a + b);
    EXPECT_FALSE(exists(data.at("out.bin.part")));
    // The parent folder does not exist, so no file can be created there. The caller learns of it
    // through the false result and a nonzero error code.
    EXPECT_FALSE(music::write_file_via_part(data.wide_at("missing/out.bin"), {{a.data(), a.size()}}, error));
    EXPECT_NE(error, 0u);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(music::read_whole_file(path, bytes, error));
    EXPECT_EQ(bytes.size(), a.size() + b.size());
    // The vector still holds the 3 MB of the read above. A failed read has to empty it, or a
    // caller could take old bytes for the missing file's.
    EXPECT_FALSE(music::read_whole_file(data.wide_at("none"), bytes, error));
    EXPECT_TRUE(bytes.empty());
}

TEST(MusicList, ATrackIsFoundAsItsOtherForm) {
    TempFolder data("music_find");
    ASSERT_TRUE(create_folders(data.wide_at("bgm")));
    write_text(data.at("bgm/a.wav"), tagged_wav("T", "", 2, {1, 2, 3, 4}));
    spu2::BgmFileInfo info;
    std::string found;
    music::TrackSource source;
    // The list asks for a.ads but only a.wav exists, so the other extension is tried, and the name
    // returned is that of the file really there.
    ASSERT_TRUE(music::find_track_file(data.wide(), "a.ads", info, found, &source));
    EXPECT_EQ(found, "a.wav");
    EXPECT_EQ(info.kind, spu2::kBgmWav);
    EXPECT_EQ(info.title, "T");
    mf::AdsFields f;
    f.format = 1;
    // Now both forms exist, and the one asked for wins over the other.
    write_text(data.at("bgm/a.ads"), song_bytes(mf::ads(f, mf::Bytes(64, 0))));
    ASSERT_TRUE(music::find_track_file(data.wide(), "a.ads", info, found, &source));
    EXPECT_EQ(found, "a.ads");
    // Neither b.ads nor b.wav exists. The source argument is optional, so null is passed.
    EXPECT_FALSE(music::find_track_file(data.wide(), "b.ads", info, found, nullptr));
    // Without ads.txt or ads.inf the list is 17 empty groups.
    const std::string text = music::load_ads_txt(data.wide());
    size_t empty = 0;
    for (size_t at = text.find("# (no tracks)"); at != std::string::npos; at = text.find("# (no tracks)", at + 1)) ++empty;
    EXPECT_EQ(empty, 17u);
}

TEST(MusicList, TheMarkerRepairLeavesACurrentListAlone) {
    TempFolder data("music_repair");
    ASSERT_TRUE(create_folders(data.wide_at("bgm")));
    std::wstring message;
    // With no ads.inf to build from, the result is 0, the same as for a list that needs no repair.
    EXPECT_EQ(music::write_ads_txt_from_inf(data.wide(), message), 0);
    spu2::BgmTrackList list;
    // The same text makes ads.inf here and ads.txt below, so their markers agree and the repair
    // has nothing to restore.
    spu2::bgm_list_parse("[group 2]\ntrack a.ads\nmarkers 1 0.5 1.5\n", &list, nullptr);
    const std::vector<uint8_t> inf = spu2::bgm_list_resolve(list, nullptr, nullptr);
    write_text(data.at("bgm/ads.inf"), std::string(inf.begin(), inf.end()));
    const std::string txt = "[group 2]\ntrack a.ads\nmarkers 1 0.5 1.5\n";
    write_text(data.at("bgm/ads.txt"), txt);
    EXPECT_EQ(music::write_ads_txt_from_inf(data.wide(), message), 0);
    // The return value alone would not show a rewrite, so the file's bytes are compared too.
    EXPECT_EQ(read_text(data.at("bgm/ads.txt")), txt);
}

TEST(MusicSongs, NewSongsAreFoundAddedAndNotProposedAgain) {
    TempFolder data("music_new");
    ASSERT_TRUE(create_folders(data.wide_at("bgm")));
    // The tab in the title has to survive the search but not the writing of the list, which holds
    // one entry per line; both are checked below.
    write_text(data.at("bgm/Beta.wav"), tagged_wav("Be\tta", "Band", 2, {1, 2}));
    write_text(data.at("bgm/alpha.wav"), tagged_wav("", "", 1, {5}));
    // The i_ prefix is matched to the song without regard to case: i_beta.wav belongs to Beta.wav.
    write_text(data.at("bgm/i_beta.wav"), tagged_wav("", "", 1, {5}));  // an intro of a present song
    write_text(data.at("bgm/i_gone.wav"), tagged_wav("", "", 1, {5}));  // an intro alone: proposed
    write_text(data.at("bgm/kept.wav"), tagged_wav("", "", 1, {5}));
    write_text(data.at("bgm/named.wav"), tagged_wav("", "", 1, {5}));
    // The header is valid, but with no samples there is nothing to play, so the file is reported
    // as a problem.
    write_text(data.at("bgm/empty.wav"), tagged_wav("", "", 1, {}));
    // A well-formed RIFF file whose encoding is neither PCM nor float: the extension alone does
    // not make a song playable.
    write_text(data.at("bgm/adpcm.wav"),
               song_bytes(mf::riff({mf::chunk("fmt ", mf::fmt_body(2, 1, 22050, 4)), mf::chunk("data", mf::Bytes(64, 0))})));
    write_text(data.at("bgm/\xD0\xB6.wav"), tagged_wav("", "", 1, {5}));  // a name without an ANSI form
    // Both lines keep a song from being proposed. NAMED.ads covers named.wav under its other
    // extension and case, and a commented-out track line counts as naming kept.wav.
    write_text(data.at("bgm/ads.txt"), "[group 2]\ntrack NAMED.ads\n# track kept.wav\n");

    std::vector<std::wstring> problems;
    const std::vector<music::NewSong> songs = music::find_new_songs(data.wide(), problems);
    // Of the nine files three are proposed, three are reported as problems, and three (i_beta,
    // kept, named) are passed over silently. The order ignores case: alpha comes before Beta,
    // though 'B' is the smaller byte.
    ASSERT_EQ(songs.size(), 3u);
    EXPECT_EQ(songs[0].name, L"alpha.wav");
    // Without tags the title is the file name less its extension, and the artist is "unknown".
    EXPECT_EQ(songs[0].title, L"alpha");
    EXPECT_EQ(songs[0].artist, L"unknown");
    EXPECT_EQ(songs[1].name, L"Beta.wav");
    EXPECT_EQ(songs[1].title, L"Be\tta");
    EXPECT_EQ(songs[1].artist, L"Band");
    EXPECT_EQ(songs[2].name, L"i_gone.wav");
    ASSERT_EQ(problems.size(), 3u);
    EXPECT_EQ(problems[0], L"adpcm.wav: not a format the game plays (a .wav of PCM or float samples, an .mp3)");
    EXPECT_EQ(problems[1], L"empty.wav: not a format the game plays (a .wav of PCM or float samples, an .mp3)");
    // The two UTF-8 bytes D0 B6 of the file name decode to U+0436, the character expected here.
    EXPECT_EQ(problems[2], std::wstring(1, wchar_t(0x436)) + L".wav: its name has characters the game cannot open (rename it)");

    std::wstring message;
    ASSERT_TRUE(music::add_race_songs(data.wide(), songs, message));
    EXPECT_EQ(message, L"3 new songs added to the race songs.");
    spu2::BgmTrackList list;
    spu2::bgm_list_parse(read_text(data.at("bgm/ads.txt")), &list, nullptr);
    // Entry 0 is the user's NAMED.ads and the three new songs follow in the order passed: alpha,
    // Beta, i_gone. The commented-out kept.wav is not an entry.
    ASSERT_EQ(list.groups[2].size(), 4u);
    EXPECT_EQ(list.groups[2][2].file, "Beta.wav");
    // The tab became a space when the title was written to ads.txt, while the NewSong above still
    // held it.
    EXPECT_EQ(list.groups[2][2].title, "Be ta");
    EXPECT_EQ(list.groups[2][1].artist, "unknown");
    // Emptied so that the count below belongs to the second search alone.
    problems.clear();
    EXPECT_TRUE(music::find_new_songs(data.wide(), problems).empty());
    // The added songs are now in the list, but the unusable files are still in the folder and are
    // reported on each search.
    EXPECT_EQ(problems.size(), 3u);
    // alpha.wav is already listed, yet the message counts it: leaving out listed songs is the work
    // of find_new_songs. One song also takes the singular wording.
    ASSERT_TRUE(music::add_race_songs(data.wide(), {songs[0]}, message));
    EXPECT_EQ(message, L"1 new song added to the race songs.");
}

TEST(MusicSongs, WalksAndNames) {
    TempFolder data("music_walk");
    const std::wstring sep(1, path_separator);
    ASSERT_TRUE(create_folders(data.wide_at("bgm") + sep + L"sub"));
    ASSERT_TRUE(create_folders(data.wide_at("bgm") + sep + L".hidden"));
    // The contents are not music, so the walk can only go by the extension, whose case does not
    // matter.
    write_text(data.at("bgm/B.MP3"), "x");
    write_text(data.at("bgm/a.wav"), "x");
    write_text(data.at("bgm/c.txt"), "x");
    write_text(data.at("bgm/sub/d.wav"), "x");
    write_text(data.at("bgm/.hidden/e.wav"), "x");
#ifdef _WIN32
    // Hidden by its attribute there (by its dot on the host).
    ASSERT_TRUE(SetFileAttributesW(data.wide_at("bgm/.hidden").c_str(), FILE_ATTRIBUTE_HIDDEN));
#endif
    const std::vector<std::wstring> paths = music::list_music_files_under(data.wide_at("bgm"));
    const std::wstring base = data.wide_at("bgm") + std::wstring(1, path_separator);
    // Five files were written: c.txt falls out by its extension and e.wav because its folder is
    // hidden. The order ignores case, so a.wav precedes B.MP3.
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths[0], base + L"a.wav");
    EXPECT_EQ(paths[1], base + L"B.MP3");
    EXPECT_EQ(paths[2], base + L"sub" + std::wstring(1, path_separator) + L"d.wav");
    // A file directly in bgm gets its bare name, the form the track list uses.
    EXPECT_EQ(music::track_name_for_path(data.wide(), base + L"a.wav"), "a.wav");
    // A file in a folder inside bgm is named by its full path (the system's form of it).
    EXPECT_EQ(music::track_name_for_path(data.wide(), paths[2]), wide_to_utf8(music::full_path(paths[2])));
}

TEST(MusicSongs, ASongDecodesToMonoSamples) {
    TempFolder data("music_decode");
    ASSERT_TRUE(create_folders(data.wide_at("bgm")));
    // Three stereo frames, each averaged to one sample: (16384 + 0) / 2 = 8192, and 8192 / 32768 =
    // 0.25; the second pair gives -0.25.
    write_text(data.at("bgm/s.wav"), tagged_wav("", "", 2, {16384, 0, -8192, -8192, 32767, -32768}));
    std::vector<float> samples;
    int rate = 0;
    std::wstring message;
    ASSERT_TRUE(music::decode_song(data.wide(), "s.wav", samples, rate, message));
    EXPECT_EQ(rate, 44100);
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_FLOAT_EQ(samples[0], 0.25f);
    EXPECT_FLOAT_EQ(samples[1], -0.25f);
    // The extremes 32767 and -32768 average to -0.5, about -0.000015 once scaled, so the check
    // allows a small tolerance around zero.
    EXPECT_NEAR(samples[2], 0.0f, 1e-4);
    EXPECT_FALSE(music::decode_song(data.wide(), "none.wav", samples, rate, message));
    EXPECT_EQ(message, L"none.wav: missing, or not a music file the game plays");
    mf::AdsFields f;
    f.format = 1;
    f.channels = 1;
    f.interleave = 16;
    f.rate = 8000;
    mf::Bytes body;
    // Eight two-byte samples make 16 bytes, the same as the interleave set above. Each decodes to
    // -16384 / 32768 = -0.5.
    for (int i = 0; i < 8; ++i) mf::put16(body, uint16_t(int16_t(-16384)));
    write_text(data.at("bgm/m.ads"), song_bytes(mf::ads(f, body)));
    ASSERT_TRUE(music::decode_song(data.wide(), "m.ads", samples, rate, message));
    // The file's own rate is returned and its eight samples are not resampled.
    EXPECT_EQ(rate, 8000);
    ASSERT_EQ(samples.size(), 8u);
    EXPECT_FLOAT_EQ(samples[7], -0.5f);
}

TEST(MusicSongs, ADataFolderPlayingFromADiscImageReadsItsMusicThere) {
    // The image's bgm: an .ads song, a .wav that the data folder also holds, and ads.inf.
    TempFolder root("music_disc");
    mf::AdsFields f;
    f.format = 1;
    f.channels = 1;
    f.interleave = 16;
    f.rate = 22050;
    mf::Bytes body;
    // A ramp from -16000 to 15200 in steps of 800: no two samples are equal, so a lost, repeated
    // or swapped block shows up in the comparison below.
    for (int i = 0; i < 40; ++i) mf::put16(body, uint16_t(int16_t(i * 800 - 16000)));
    spu2::BgmTrackList list;
    spu2::bgm_list_parse("[group 2]\ntrack song.ads\ntitle Song\n", &list, nullptr);
    const std::vector<uint8_t> inf = spu2::bgm_list_resolve(list, nullptr, nullptr);
    DiscSpec spec;
    // The image holds ads.inf but no ads.txt, so the readable list has to be made from the binary
    // one.
    spec.volume = volume_build({{"bgm/ads.inf", std::string(inf.begin(), inf.end()), false, 0},
                                {"bgm/song.ads", song_bytes(mf::ads(f, body)), false, 0},
                                {"bgm/local.wav", tagged_wav("", "", 1, {1, 2}), false, 0}});
    write_text(root.at("disc.iso"), build_disc(spec));
    const std::string folder = root.at("discs/SCUS_406.11_0");
    std::filesystem::create_directories(std::filesystem::u8path(folder + "/bgm"));
    // The marker's image and volume lines lead the music functions to the disc image; song.ads
    // itself is never copied into the folder.
    write_text(folder + "/kz8pc_install.txt",
               "t\r\nrelease t\r\nlanguage US\r\nimage " + root.at("disc.iso") + "\r\nvolume KZ8.VOL\r\n");
    write_text(folder + "/bgm/local.wav", tagged_wav("", "", 1, {1, 2}));
    const std::wstring data = utf8_to_wide(folder);

    const std::vector<music::FileEntry> songs = music::list_disc_songs(data);
    // local.wav is left out because the data folder has its own copy, and ads.inf is not a song.
    ASSERT_EQ(songs.size(), 1u);
    EXPECT_EQ(songs[0].name, L"song.ads");
    EXPECT_TRUE(songs[0].on_disc && songs[0].playable && songs[0].exists && songs[0].nameable);
    EXPECT_EQ(songs[0].info.frames, 40u);

    EXPECT_NE(music::load_ads_txt(data).find("track song.ads"), std::string::npos);
    spu2::BgmFileInfo info;
    std::string found;
    music::TrackSource source;
    // The search for the other extension reaches into the image too. A non-null source.disc tells
    // the caller that the bytes are there and not in a file of the folder.
    ASSERT_TRUE(music::find_track_file(data, "song.wav", info, found, &source));
    EXPECT_EQ(found, "song.ads");
    EXPECT_TRUE(source.disc != nullptr);

    std::vector<float> samples;
    int rate = 0;
    std::wstring message;
    ASSERT_TRUE(music::decode_song(data, "song.ads", samples, rate, message)) << wide_to_utf8(message);
    EXPECT_EQ(rate, 22050);
    ASSERT_EQ(samples.size(), 40u);
    // Samples are scaled by 32768, so the first one is -16000 / 32768 = -0.48828125.
    for (int i = 0; i < 40; ++i) EXPECT_FLOAT_EQ(samples[size_t(i)], float((i * 800 - 16000) / 32768.0)) << i;

    // A probed path: there and playable, or not there.
    const music::FileEntry local = music::probe_song_file(utf8_to_wide(folder + "/bgm/local.wav"));
    EXPECT_TRUE(local.exists && local.playable && local.nameable);
    // A song probed by its path comes from no list, so its list name stays empty.
    EXPECT_TRUE(local.list_name.empty());
    const music::FileEntry missing = music::probe_song_file(utf8_to_wide(folder + "/bgm/none.wav"));
    // A missing file gives an entry with its flags off, not a separate error.
    EXPECT_FALSE(missing.exists || missing.playable);
    // Cleared while the temporary folder still exists, so that nothing cached from this image
    // outlasts it.
    disc_files::clear_cache();
}

// A reinstall's merge of the user's list with the disc's: the user's text stays byte for byte,
// and only the disc's race songs it names nowhere, under either form of the name and in any
// letter case of A to Z, are added at the end of its race songs.
TEST(MusicList, TheDiscsListMergesIntoTheUsersWithoutChangingIt) {
    // r.ads is outside the race songs (group 2), so no case may add it. b.ads has no title, so it
    // is added without a title line.
    const std::string disc = "[group 2]\ntrack a.ads\ntitle Alpha\ntrack b.ads\ntrack c.ads\ntitle Gamma\n[group 4]\ntrack r.ads\n";
    // In the second case the user names only a.ads, so b.ads and c.ads are added, 2 in all. They
    // go before the blank line that ends the section, which stays where it was.
    struct Case {
        const char* what;
        std::string user, merged;
        int added;
    } cases[] = {
        {"every song named, each its own way",
         "# mine\n[group 2]\ntrack A.WAV\ntitle Mine\nbpm 99\n# track b.ads\n[group 5]\ntrack c.wav\n[group 4]\n# (no tracks)\n",
         "# mine\n[group 2]\ntrack A.WAV\ntitle Mine\nbpm 99\n# track b.ads\n[group 5]\ntrack c.wav\n[group 4]\n# (no tracks)\n", 0},
        {"songs missing from the race songs go at their end",
         "[group 2]\ntrack a.ads\n\n[group 4]\ntrack mine.mp3\n",
         "[group 2]\ntrack a.ads\ntrack b.ads\ntrack c.ads\n  title   Gamma\n\n[group 4]\ntrack mine.mp3\n", 2},
        {"a song named by a full path is another file",
         "[group 2]\ntrack C:\\Music\\a.ads\ntrack b.wav\ntrack c.ads\n",
         "[group 2]\ntrack C:\\Music\\a.ads\ntrack b.wav\ntrack c.ads\ntrack a.ads\n  title   Alpha\n", 1},
        {"a list without race songs gets their section",
         "[group 4]\ntrack a.wav\ntrack b.ads\n",
         "[group 4]\ntrack a.wav\ntrack b.ads\n\n[group 2]\ntrack c.ads\n  title   Gamma\n", 1},
        {"an empty race songs section loses its note", "[group 2]\n# (no tracks)\n[group 3]\ntrack a.ads\ntrack b.ads\n",
         "[group 2]\ntrack c.ads\n  title   Gamma\n[group 3]\ntrack a.ads\ntrack b.ads\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts at -1, so the case expecting 0 fails if the merge never sets the count.
        int added = -1;
        EXPECT_EQ(music::merge_disc_list(c.user, disc, added), c.merged);
        EXPECT_EQ(added, c.added);
    }
}
