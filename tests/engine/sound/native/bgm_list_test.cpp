// The music list: its text read line by line with the warnings it draws, the name helpers, the
// MADS table built from it (files found, probed or defaulted) and read back from an ads.inf.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "engine/sound/bgm_list.h"

using namespace spu2;

namespace {

// One text and the exact warnings it must draw, in the order of its lines.
struct ListCase {
    const char* name;
    std::string text;
    std::vector<std::string> warnings;
};

// Parses into a new list. Without a vector for them the warnings are dropped, which suits the
// tests that look at the list alone.
BgmTrackList list_of(const std::string& text, std::vector<std::string>* warnings = nullptr) {
    BgmTrackList list;
    bgm_list_parse(text, &list, warnings);
    return list;
}

// Reads a little-endian 32-bit word of the table. There is no bounds check, so at + 3 must lie
// inside.
uint32_t list_word(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// The counterpart of list_word, used to damage a finished table in place.
void list_put(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

}  // namespace

// A bad line costs itself and no more: parsing goes on, and lines are counted from 1 over the
// whole text. The limits show in pairs: length 0 passes but rate 0 doesn't, and bpm 1000 passes
// but 1000.5 doesn't.
TEST(BgmListParse, LinesDrawTheirWarnings) {
    // A markers line is dropped whole when its channel is bad, since its times would belong
    // nowhere, while a bad time drops just that time. An unknown word is "not understood" before a
    // track but "not a track's field" after one, so the two warnings depend on where the word
    // stands.
    const ListCase cases[] = {
        {"rate 0 and a too large rate", "[group 2]\ntrack a.wav\nrate 0\nrate 4294967296\nrate 44100\n",
         {"line 3: rate \"0\" is not a whole number above 0: the file's is used",
          "line 4: rate \"4294967296\" is not a whole number above 0: the file's is used"}},
        {"length", "[group 2]\ntrack a.wav\nlength 0\nlength -1\nlength 12x\n",
         {"line 4: length \"-1\" is not a whole number: the file's is used",
          "line 5: length \"12x\" is not a whole number: the file's is used"}},
        {"bpm", "[group 2]\ntrack a.wav\nbpm 1000\nbpm 1000.5\nbpm 0\nbpm\n",
         {"line 4: bpm \"1000.5\" is not a tempo: skipped", "line 5: bpm \"0\" is not a tempo: skipped",
          "line 6: bpm \"\" is not a tempo: skipped"}},
        {"markers", "[group 2]\ntrack a.wav\nmarkers 3 1.5 x 2e1\nmarkers 32 1 2\nmarkers -1 1\nmarkers 1 2000000 1.5s\n",
         {"line 3: the marker \"x\" is not a time in seconds: skipped",
          "line 4: markers without a channel 0..31 first: skipped",
          "line 5: markers without a channel 0..31 first: skipped",
          "line 6: the marker \"2000000\" is not a time in seconds: skipped",
          "line 6: the marker \"1.5s\" is not a time in seconds: skipped"}},
        {"refused head and the tracks after it", "[group 17]\ntrack a.wav\n[group 2]\ntrack b.wav\n",
         {"line 1: \"[group 17]\" is not [group N] with N 0..16: its tracks are skipped",
          "line 2: a track outside a [group N]: skipped"}},
        {"fields before any track", "title Above\nwhatever\n[group 4]\ntitle Under\n",
         {"line 1: \"title\" before any track: skipped", "line 2: \"whatever\" is not understood: skipped",
          "line 4: \"title\" before any track: skipped"}},
        {"track without file and unknown field", "[group 2]\ntrack\ntrack a.wav\ncomposer Me\n",
         {"line 2: a track without its file: skipped",
          "line 4: \"composer\" is not a track's field (title, artist, id, markers, rate, length, bpm): skipped"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> warnings;
        list_of(c.text, &warnings);
        // The whole vectors are compared, so an extra or a missing warning fails as much as a
        // wrong text.
        EXPECT_EQ(warnings, c.warnings) << c.name;
    }
}

// One text with the habits of hand-edited files: a byte-order mark, CRLF line ends, keywords in
// mixed case and stray blanks. Blanks around a value are cut, those inside it stay, and a # within
// a title is part of the title.
TEST(BgmListParse, TracksKeepTheirBytesAndFields) {
    const std::string text =
        "\xEF\xBB\xBF# the list\r\n"
        "[Group 2]\r\n"
        "track  bgm song.wav \r\n"
        "TITLE  Blue  Sky #1\r\n"
        "Artist\r\n"
        "id x\r\n"
        "rate 48000\r\n"
        "length 0\r\n"
        "bpm 120.5\r\n"
        "markers 3 1.5 x 2e1\r\n"
        "markers 3 4\r\n"
        "# track old.wav\r\n"
        "track Song.WAV\r\n"
        "[group3]\r\n"
        "track a.wav\r\n"
        "[group 3 ] trailing\r\n"
        "track b.wav\r\n";
    std::vector<std::string> warnings;
    const BgmTrackList list = list_of(text, &warnings);
    ASSERT_EQ(list.groups[2].size(), 2u);
    const BgmTrack& t = list.groups[2][0];
    EXPECT_EQ(t.file, "bgm song.wav");
    EXPECT_EQ(t.line, 3);
    EXPECT_EQ(t.title, "Blue  Sky #1");
    EXPECT_TRUE(t.title_given);
    EXPECT_EQ(t.artist, "");
    // An artist line without text still counts as given. The flag keeps "deliberately empty" apart
    // from "not stated", which an empty string alone could not.
    EXPECT_TRUE(t.artist_given);
    EXPECT_EQ(t.id, "x");
    EXPECT_EQ(t.rate, 48000u);
    EXPECT_EQ(t.length, 0);
    EXPECT_DOUBLE_EQ(t.bpm, 120.5);
    // Lines for the same channel add up in the order written: 1.5 and 2e1 from the first, 4 from
    // the second, without sorting and without the refused "x".
    EXPECT_EQ(t.markers[3], (std::vector<double>{1.5, 20.0, 4.0}));
    EXPECT_EQ(list.groups[2][1].file, "Song.WAV");
    // A new track starts with fresh fields; the title of the track before doesn't carry over.
    EXPECT_FALSE(list.groups[2][1].title_given);
    EXPECT_EQ(list.commented[2], std::vector<std::string>{"old.wav"});
    ASSERT_EQ(list.groups[3].size(), 2u);  // a group opened twice gets both sections
    EXPECT_EQ(list.groups[3][1].file, "b.wav");
    EXPECT_EQ(warnings, std::vector<std::string>{"line 10: the marker \"x\" is not a time in seconds: skipped"});
}

// A commented track is remembered so that it can be written back. The blank after # is optional
// and a tab separates as well as a space, but the word has to be exactly "track", so "#
// tracks.wav" is an ordinary comment. Before the first group there is no place to keep one.
TEST(BgmListParse, CommentedTracksOnlyInsideAGroup) {
    const BgmTrackList list = list_of("# track top.wav\n[group 2]\n#track x.wav\n#  TRACK\tkept.wav\n# tracks.wav\n");
    EXPECT_EQ(list.commented[2], (std::vector<std::string>{"x.wav", "kept.wav"}));
}

TEST(BgmListNames, HeadsNamesAndForms) {
    // -1 is the answer for a refused head, which is why "[group -1]" can't be mistaken for a
    // group. Text after the closing bracket is ignored, but the bracket itself must be there.
    const std::map<std::string, int> heads = {{"[group 3]", 3}, {"[group3]", 3}, {"[GROUP 16]", 16}, {"[group 3 ]x", 3},
                                              {"[group -1]", -1}, {"[group 17]", -1}, {"[group]", -1}, {"[group 3", -1},
                                              {"[groups 3]", -1}, {"[group +2]", 2}};
    for (const auto& [line, group] : heads) EXPECT_EQ(bgm_group_header(line), group) << line;
    EXPECT_STREQ(bgm_group_name(2), "Race songs");
    EXPECT_STREQ(bgm_group_name(16), "Demo race");
    // A number outside 0..16 gives an empty text and not a null pointer, so the result can be
    // printed as it is.
    EXPECT_STREQ(bgm_group_name(17), "");

    // The other form swaps .wav and .ads, and is empty for other extensions and for absolute
    // paths. "C:x.wav" has a drive but no slash and so isn't absolute. A stem drops the folders
    // and what follows the last dot: "a.b.c" gives "a.b" and ".hidden" gives nothing.
    const struct {
        const char* name;
        bool absolute;
        const char* other;
        const char* stem;
    } names[] = {
        {"song.ads", false, "song.wav", "song"},
        {"dir/Song.WAV", false, "dir/Song.ads", "Song"},
        {"song.mp3", false, "", "song"},
        {"D:\\Music\\a.ads", true, "", "a"},
        {"d:/x.wav", true, "", "x"},
        {"\\\\server\\share\\b.wav", true, "", "b"},
        {"C:x.wav", false, "C:x.ads", "C:x"},
        {".hidden", false, "", ""},
        {"noext", false, "", "noext"},
        {"a.b.c", false, "", "a.b"},
    };
    for (const auto& n : names) {
        EXPECT_EQ(path_is_absolute(n.name), n.absolute) << n.name;
        EXPECT_EQ(music_name_other_form(n.name), n.other) << n.name;
        EXPECT_EQ(music_name_stem(n.name), n.stem) << n.name;
    }
    EXPECT_TRUE(music_name_has_extension("A.Mp3"));
    EXPECT_FALSE(music_name_has_extension("a.ogg"));
}

// The head is 16 bytes and 17 group entries of 8, together 152, which is padded to the next
// multiple of 16, 160.
TEST(BgmTable, EmptyListIsTheHeadPadded) {
    const std::vector<uint8_t> t = bgm_list_resolve(BgmTrackList(), nullptr, nullptr);
    ASSERT_EQ(t.size(), 160u);
    EXPECT_EQ(std::memcmp(t.data(), "MADS", 4), 0);
    EXPECT_EQ(list_word(t, 4), 1u);
    EXPECT_EQ(list_word(t, 12), 0u);
    for (int g = 0; g < 17; ++g) {
        // An empty group still points at the end of the head, where the track records would start,
        // with a count of 0.
        EXPECT_EQ(list_word(t, 16 + 8 * size_t(g)), 152u);
        EXPECT_EQ(list_word(t, 20 + 8 * size_t(g)), 0u);
    }
}

// A field comes from the list if given there, then from the checked file, then from a default. The
// default title and id come from the file's name, the artist is "unknown", the rate 44100 and the
// length 0.
TEST(BgmTable, TracksResolveThroughTheCheckOrTheirDefaults) {
    std::vector<std::string> warnings;
    const BgmTrackList list = list_of(
        "[group 2]\n"
        "track song.ads\n"             // found as song.wav, 10 s at 32000 Hz, tagged
        "markers 0 2.5\n"
        "track missing.ads\n"          // not there: defaults
        "title Shared\n"
        "track other.wav\n"
        "rate 48000\n"
        "title Shared\n"
        "markers 1 2.5 0.00001\n"
        "[group 8]\n"
        "track D:\\m\\x.mp3\n"          // absolute, fully described: not probed, no warning
        "title T\nartist A\n",
        &warnings);
    // Parsing must be silent, so that the warnings compared later can only be those of the resolve
    // step.
    ASSERT_TRUE(warnings.empty());
    std::vector<std::string> asked;
    const BgmFileCheck check = [&asked](const std::string& file, BgmFileInfo* info, std::string* found) {
        // Records the calls, to prove which files are looked up and in what order.
        asked.push_back(file);
        if (file == "song.ads") {
            info->rate = 32000;
            info->frames = 320000;
            info->title = "Tagged";
            info->artist = "Band";
            *found = "song.wav";
            // The name put in found goes into the table in place of the one listed, so the track
            // ends up as "song.wav".
            return true;
        }
        return false;
    };
    const std::vector<uint8_t> t = bgm_list_resolve(list, check, &warnings);
    // One call for each relative name: "missing.wav" isn't asked for, so looking for the other
    // form is left to the check itself.
    EXPECT_EQ(asked, (std::vector<std::string>{"song.ads", "missing.ads", "other.wav"}));
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "line 4: bgm/missing.ads is not there (nor missing.wav): the track plays nothing",
                            "line 6: bgm/other.wav is not there (nor other.ads): the track plays nothing"}));
    MadsTable table;
    ASSERT_TRUE(table.attach(t));
    EXPECT_EQ(table.trackCount(), 4);
    EXPECT_EQ(table.groupCount(2), 3);
    // Groups lie one after the other, so group 8 starts at 3, after the three tracks of group 2. A
    // group of -1 asks for all the tracks.
    EXPECT_EQ(table.groupFirst(8), 3);
    EXPECT_EQ(table.groupCount(-1), 4);
    const struct {
        const char *file, *title, *artist, *id;
        uint32_t rate, length;
    } expected[] = {
        {"song.wav", "Tagged", "Band", "song", 32000, 320000},
        {"missing.ads", "Shared", "unknown", "missing", 44100, 0},
        {"other.wav", "Shared", "unknown", "other", 48000, 0},
        {"D:\\m\\x.mp3", "T", "A", "x", 44100, 0},
    };
    for (int i = 0; i < 4; ++i) {
        MadsTrack track;
        ASSERT_TRUE(table.track(i, &track));
        EXPECT_STREQ(track.file, expected[i].file) << i;
        EXPECT_STREQ(track.title, expected[i].title) << i;
        EXPECT_STREQ(track.artist, expected[i].artist) << i;
        EXPECT_STREQ(track.id, expected[i].id) << i;
        EXPECT_EQ(track.rate, expected[i].rate) << i;
        EXPECT_EQ(track.length, expected[i].length) << i;
    }
    MadsTrack track;
    table.track(0, &track);
    ASSERT_EQ(track.marker_counts[0], 1u);
    EXPECT_EQ(track.markers[0][0], 80000u);  // 2.5 s at the file's 32000 Hz
    table.track(2, &track);
    ASSERT_EQ(track.marker_counts[1], 2u);
    // 2.5 s at the rate of 48000 given in the list; the file wasn't found, so there is no other
    // rate to use.
    EXPECT_EQ(track.markers[1][0], 120000u);
    EXPECT_EQ(track.markers[1][1], 0u);  // 0.48 samples rounds down
    // The two "Shared" titles are one text in the table.
    EXPECT_EQ(list_word(t, 152 + 20 * 1 + 8), list_word(t, 152 + 20 * 2 + 8));
    EXPECT_EQ(t.size() % 16, 0u);
}

// Marker times are stored as sample counts and turned back into seconds on reading: 0.5 s at 48000
// Hz is 24000, which gives 0.5 again.
TEST(BgmTable, AdsInfReadsBackWhatTheTableHolds) {
    const BgmTrackList list = list_of("[group 0]\ntrack a.ads\ntitle A\nartist B\nid c\nrate 48000\nlength 96000\n"
                                      "markers 2 0.5 1\n[group 5]\ntrack b.wav\n");
    const std::vector<uint8_t> t = bgm_list_resolve(list, nullptr, nullptr);
    BgmTrackList back;
    // Put in beforehand to show that a successful read replaces the list entirely; a table can't
    // hold commented names, so none may be left.
    back.commented[3].push_back("old.wav");
    std::string error;
    ASSERT_TRUE(ads_inf_read(t.data(), uint32_t(t.size()), false, &back, &error)) << error;
    ASSERT_EQ(back.groups[0].size(), 1u);
    ASSERT_EQ(back.groups[5].size(), 1u);
    EXPECT_TRUE(back.commented[3].empty());
    const BgmTrack& a = back.groups[0][0];
    EXPECT_EQ(a.file, "a.ads");
    EXPECT_EQ(a.title, "A");
    EXPECT_EQ(a.id, "c");
    EXPECT_EQ(a.rate, 48000u);
    EXPECT_EQ(a.length, 96000);
    EXPECT_EQ(a.markers[2], (std::vector<double>{0.5, 1.0}));
    // The list gave no title, so the table holds the stem of "b.wav", and reading back can't tell
    // it from a title someone wrote.
    EXPECT_EQ(back.groups[5][0].title, "b");

    // Damaged copies are refused with their error and change nothing.
    const struct {
        // A case with a size cuts the copy to it; one without overwrites the 32-bit word at the
        // given place. 20 is group 0's count, 16 + 40 the offset of group 5, 152 + 8 the first
        // track's title. Track 0's marker block begins at 152 + 40, and its channel offsets 140
        // bytes further on.
        const char* name;
        size_t at;
        uint32_t value;
        size_t size;
        const char* error;
    } cases[] = {
        {"151 bytes", 0, 0, 151, "not an ads.inf (no \"MADS\" head)"},
        {"no head", 0, 0x5344414E, 0, "not an ads.inf (no \"MADS\" head)"},
        {"65537 tracks", 20, 65537, 0, "group 0's tracks are outside the file"},
        {"tracks past the end", 16 + 40, 0xFFFFFF00, 0, "group 5's tracks are outside the file"},
        {"a title outside", 152 + 8, 0x7FFFFFF0, 0, "group 0 track 0 points outside the file"},
        {"markers outside", 152 + 40 + 140 + 8, 0x100000, 0, "a.ads's markers of channel 2 are outside the file"},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bad = t;
        if (c.size) bad.resize(c.size);
        if (!c.size) {
            for (int i = 0; i < 4; ++i) bad[c.at + size_t(i)] = uint8_t(c.value >> (8 * i));
        }
        // Starts as a filled list, so that a reader which cleared it before finding the damage
        // would be caught.
        BgmTrackList kept = back;
        std::string why;
        EXPECT_FALSE(ads_inf_read(bad.data(), uint32_t(bad.size()), false, &kept, &why)) << c.name;
        EXPECT_EQ(why, c.error) << c.name;
        EXPECT_EQ(kept.groups[0].size(), 1u) << c.name;
        MadsTable table;
        // The playing side must refuse the overwritten tables too, not just the importer.
        if (c.size == 0) {
            EXPECT_FALSE(table.attach(bad)) << c.name;
        }
    }
}

// An ads.inf whose groups, texts or marker lists all name the same bytes would be copied out
// many times over: the totals are bounded by the file, so such a file is refused.
TEST(BgmTable, AdsInfListingTheSameBytesOverAndOverIsRefused) {
    // A title of 300 characters and 100 markers, long enough that repeating either exceeds what
    // the file could hold.
    std::string text = "[group 0]\ntrack a.ads\ntitle " + std::string(300, 'T') + "\nmarkers 2";
    for (int i = 0; i < 100; ++i) text += " " + std::to_string(i);
    text += "\n[group 5]\ntrack b.wav\n";
    const std::vector<uint8_t> t = bgm_list_resolve(list_of(text), nullptr, nullptr);
    // Two track records of 20 bytes follow the head, and the first track's marker block comes
    // after them, at 192.
    constexpr size_t kRecords = 152, kBlocks = 152 + 2 * 20;
    const struct {
        const char* name;
        // The damage points several entries at one valid place. Each offset is inside the file, so
        // bounds checks alone let it pass and only a running total can refuse it.
        void (*damage)(std::vector<uint8_t>&);
        const char* error;
    } cases[] = {
        {"every group lists the second track",
         [](std::vector<uint8_t>& b) {
             // 17 listed tracks where the file has two records.
             for (size_t g = 0; g < 17; ++g) list_put(b, 16 + 8 * g, kRecords + 20), list_put(b, 20 + 8 * g, 1);
         },
         "its groups list more tracks than the file holds"},
        {"every text is the long title",
         [](std::vector<uint8_t>& b) {
             // Record words 0, 4, 8 and 12 are offsets of texts. Seven of the eight now name the
             // first track's title, 2100 characters from a text of 300.
             for (size_t r = 0; r < 2; ++r)
                 for (size_t k : {0u, 4u, 12u}) list_put(b, kRecords + 20 * r + k, list_word(b, kRecords + 8));
         },
         "its tracks' texts are longer than the file"},
        {"every channel lists the same markers",
         [](std::vector<uint8_t>& b) {
             // Counts start at 12 in the block and offsets at 140, 32 of each. Channel 2's list is
             // copied to all of them, so 100 stored markers would be read as 3200.
             for (size_t c = 0; c < 32; ++c) {
                 list_put(b, kBlocks + 12 + 4 * c, 100);
                 list_put(b, kBlocks + 140 + 4 * c, list_word(b, kBlocks + 140 + 8));
             }
         },
         "its tracks' markers are more than the file holds"},
    };
    BgmTrackList whole;
    std::string error;
    // The undamaged table must be accepted first; otherwise the refusals below could have another
    // cause.
    ASSERT_TRUE(ads_inf_read(t.data(), uint32_t(t.size()), false, &whole, &error)) << error;
    ASSERT_EQ(whole.groups[0][0].markers[2].size(), 100u);
    for (const auto& c : cases) {
        std::vector<uint8_t> bad = t;
        c.damage(bad);
        BgmTrackList kept = whole;
        std::string why;
        EXPECT_FALSE(ads_inf_read(bad.data(), uint32_t(bad.size()), false, &kept, &why)) << c.name;
        EXPECT_EQ(why, c.error) << c.name;
        EXPECT_EQ(kept.groups[0].size(), 1u) << c.name;
    }
}

namespace {

// The text after the fixed head (its 40 lines).
std::string after_head(const std::string& text) {
    size_t at = 0;
    for (int i = 0; i < 40; ++i) at = text.find('\n', at) + 1;
    return text.substr(at);
}

}  // namespace

// Writing gives one fixed form: lower-case keywords, fields indented by two blanks, values lined
// up, a group's commented names after its tracks. A file listed twice stays two tracks, and a
// title given empty is written as a bare keyword.
TEST(BgmListWrite, TheHeadThenEveryGroupWithItsTracksAndCommentedNames) {
    const BgmTrackList list = list_of(
        "[group 2]\ntrack a.wav\n  TITLE\n  Artist  Ann  B\ntrack a.wav\n# track old.wav\n"
        "[group 4]\n# track kept.wav\n");
    const std::string text = bgm_list_write(list);
    const std::string first = "# bgm/ads.txt - the streamed music.  KZ8 PC reads this list instead of\n";
    EXPECT_EQ(text.substr(0, first.size()), first);
    EXPECT_NE(text.find("\n#               machine, in UTF-8 (track D:\\Music\\song.mp3): it plays from\n"),
              std::string::npos);
    EXPECT_NE(text.find("\n# Lines starting with # are comments.  Text is kept byte for byte.\n\n[group 0]\n"),
              std::string::npos);
    std::string want;
    // All 17 groups are written, empty ones too, so an editor finds a place for each. A group with
    // just a commented name still has the "no tracks" line.
    for (int g = 0; g < 17; ++g) {
        want += "\n[group " + std::to_string(g) + "]\n";
        if (g == 2) {
            want += "track a.wav\n  title\n  artist  Ann  B\ntrack a.wav\n# track old.wav\n";
        } else {
            want += "# (no tracks)\n";
            if (g == 4) want += "# track kept.wav\n";
        }
    }
    EXPECT_EQ(after_head(text), want);
    // What is written parses back to the same list.
    std::vector<std::string> warnings;
    // The head is parsed along with the rest, so its comment lines must draw no warning either,
    // and the track it shows as an example must not turn up among the commented names.
    const BgmTrackList again = list_of(text, &warnings);
    EXPECT_TRUE(warnings.empty());
    ASSERT_EQ(again.groups[2].size(), 2u);
    EXPECT_TRUE(again.groups[2][0].title_given);
    EXPECT_EQ(again.groups[2][0].artist, "Ann  B");
    EXPECT_EQ(again.commented[2], std::vector<std::string>{"old.wav"});
    EXPECT_EQ(again.commented[4], std::vector<std::string>{"kept.wav"});
}

// A field that equals what the file would supply is left out, so that a later change of the file
// isn't overruled by an old value in the list. Without a found file there is nothing to compare
// with, and what was given is written.
TEST(BgmListWrite, ATracksLinesLeaveOutWhatItsFileGives) {
    // The file check finds songs as a .wav at 32 kHz of 64000 frames.
    const BgmFileCheck check = [](const std::string& file, BgmFileInfo* info, std::string* found) {
        if (file.find("gone") != std::string::npos) return false;
        // Two seconds of music. A listed length is compared after conversion to the track's rate,
        // so 88200 at 44100 and 32000 at 16000 both count as the file's own, while 88201 is
        // written.
        info->rate = 32000;
        info->frames = 64000;
        *found = music_name_stem(file) + ".wav";
        return true;
    };
    const struct {
        const char* what;
        std::string lines;  // under "[group 2]"
        std::string want;
    } cases[] = {
        {"the found name is written", "track s.ads\n", "track s.wav\n"},
        {"an id like the name is left out", "track s.ads\nid s\n", "track s.wav\n"},
        {"another id is written", "track s.ads\nid S1\n", "track s.wav\n  id      S1\n"},
        {"the file's rate is left out", "track s.ads\nrate 32000\n", "track s.wav\n"},
        {"another rate is written", "track s.ads\nrate 48000\n", "track s.wav\n  rate    48000\n"},
        // 64000 frames at 32 kHz are 88200 at the default base of 44100.
        {"the file's length is left out", "track s.ads\nlength 88200\n", "track s.wav\n"},
        {"the length at the track's rate", "track s.ads\nrate 16000\nlength 32000\n", "track s.wav\n  rate    16000\n"},
        {"another length is written", "track s.ads\nlength 88201\n", "track s.wav\n  length  88201\n"},
        {"a file not found: values kept", "track gone.wav\nrate 32000\nlength 0\n",
         "track gone.wav\n  rate    32000\n  length  0\n"},
        {"an absolute path is not checked", "track C:\\m\\s.wav\nrate 32000\n", "track C:\\m\\s.wav\n  rate    32000\n"},
        {"bpm and times without trailing zeros", "track s.wav\nbpm 120.0\nmarkers 3 1.25 0.0000004 2e1\n",
         "track s.wav\n  bpm     120\n  markers 3 1.25 0 20\n"},
        {"title and artist given empty", "track s.wav\ntitle\nartist\n", "track s.wav\n  title\n  artist\n"},
    };
    for (const auto& c : cases) {
        const BgmTrackList list = list_of("[group 2]\n" + c.lines);
        ASSERT_EQ(list.groups[2].size(), 1u) << c.what;
        // Times go out as plain decimals: 2e1 becomes 20, 120.0 loses its zero, and 0.0000004 is
        // too small for the digits written and becomes 0.
        EXPECT_EQ(bgm_track_write(list.groups[2][0], check), c.want) << c.what;
    }
    // Seventeen times of a channel take two lines of 16 and 1.
    BgmTrack t;
    t.file = "m.wav";
    for (int i = 0; i < 17; ++i) t.markers[31].push_back(i);
    // Both lines repeat the channel, since a markers line is read on its own; the parser joins
    // their times again. With no check passed, the file's name is written as it stands.
    EXPECT_EQ(bgm_track_write(t), "track m.wav\n  markers 31 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n  markers 31 16\n");
}

// Adds tracks to the existing text rather than writing the list anew, so other groups and
// hand-made lines stay. What does change is the form: the byte-order mark goes, CRLF becomes LF,
// and a last line without an end gets one before the new section.
TEST(BgmListWrite, TracksAddedToOneGroupsSection) {
    BgmTrack added;
    added.file = "new.wav";
    const struct {
        const char* what;
        std::string text;
        // The section ends at the next head, even a refused one like "[group 99]": a track put
        // after that would be read as outside any group. New lines go before the blank ones that
        // close the section, and replace its "no tracks" line.
        int group;
        std::string want;
    } cases[] = {
        {"at the end of the section, before its blank lines", "[group 2]\ntrack a.wav\n\n\n[group 3]\n# (no tracks)\n", 2,
         "[group 2]\ntrack a.wav\ntrack new.wav\n\n\n[group 3]\n# (no tracks)\n"},
        {"the no-tracks line goes", "\xEF\xBB\xBF[group 3]\r\n# (no tracks)\r\n[group 4]\r\n", 3,
         "[group 3]\ntrack new.wav\n[group 4]\n"},
        {"a group the text lacks", "[group 2]\ntrack a.wav", 5, "[group 2]\ntrack a.wav\n\n[group 5]\ntrack new.wav\n"},
        {"the last section", "[group 2]\ntrack a.wav\n", 2, "[group 2]\ntrack a.wav\ntrack new.wav\n"},
        {"a refused head ends the section", "[group 2]\ntrack a.wav\n[group 99]\n", 2,
         "[group 2]\ntrack a.wav\ntrack new.wav\n[group 99]\n"},
        {"an empty section right after its head", "[group 2]\n\n[group 3]\n", 2, "[group 2]\ntrack new.wav\n\n[group 3]\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(bgm_list_write_group(c.text, c.group, {added}), c.want) << c.what;
}

// Collects the names alone, from all groups into one list. It follows the parser's rules: names
// before the first group don't count, keywords may be in any case, blanks at the ends are cut but
// those within "a b.wav" stay, and a track without a file adds nothing.
TEST(BgmListWrite, NamesOfTrackLinesAndCommentedOnes) {
    std::vector<std::string> tracks, commented;
    bgm_list_names("track before.wav\n# track before2.wav\n[group 2]\n  Track  a b.wav \n#  TRACK  old.wav\n"
                   "# tracked.wav\ntitle x\ntrack\n[group 9]\ntrack c.mp3\n",
                   &tracks, &commented);
    EXPECT_EQ(tracks, (std::vector<std::string>{"a b.wav", "c.mp3"}));
    EXPECT_EQ(commented, (std::vector<std::string>{"old.wav"}));
}

// 4294967295 is the largest 32-bit value and passes for rate and length; one more is refused
// instead of wrapping to 0. Marker times reach 1000000 inclusive. 1e400 is beyond a double and
// must be refused, not taken as infinity. A plus sign is accepted, even before a channel.
TEST(BgmListParse, NumbersAtTheirLimitsAndWithSigns) {
    const struct {
        const char* line;
        bool kept;
    } cases[] = {
        {"rate 1", true},          {"rate 0", false},          {"rate +44100", true},      {"rate 4294967295", true},
        {"length 4294967295", true}, {"length 4294967296", false}, {"bpm +120", true},       {"bpm 1000", true},
        {"bpm 1e400", false},      {"bpm -5", false},          {"markers 0 +2.5", true},   {"markers 0 1000000", true},
        {"markers 0 1e9", false},  {"markers 0 -0.5", false},  {"markers +1 2", true},
    };
    for (const auto& c : cases) {
        std::vector<std::string> warnings;
        const BgmTrackList list = list_of(std::string("[group 2]\ntrack a.wav\n") + c.line + "\n", &warnings);
        // Kept is judged by the absence of a warning, as a refused value draws one.
        EXPECT_EQ(warnings.empty(), c.kept) << c.line;
    }
}
