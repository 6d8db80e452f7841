// The MP4 probe: the durations of FFmpeg's files against ffprobe's, and boxes built by hand for
// the layouts the format allows and the damage it must refuse.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/movie/mp4/mp4_probe.h"
#include "support/log_capture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the low 32 bits, high byte first, so 1000 becomes 00 00 03 E8. The wide parameter lets
// sizes and halves of 64-bit values go in without a cast; higher bits are dropped.
void put32(Bytes& b, uint64_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}
void put64(Bytes& b, uint64_t v) {
    put32(b, v >> 32);
    put32(b, v & 0xFFFFFFFFu);
}
// The size field counts its own 4 bytes and the 4 of the type. The tests patch finished boxes by
// position and rely on this layout: byte 3 is the low byte of the size and byte 8 the first of the
// payload, which is the version in the boxes that have one.
Bytes box(const char* type, const Bytes& payload) {
    Bytes b;
    put32(b, payload.size() + 8);
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}
// Version 0 has 32-bit fields: creation time, modification time, timescale and duration, after 4
// bytes of version and flags.
Bytes mvhd0(uint32_t timescale, uint32_t duration) {
    Bytes p = {0, 0, 0, 0};
    put32(p, 1);
    put32(p, 2);
    put32(p, timescale);
    put32(p, duration);
    p.resize(p.size() + 80);  // rate, volume, matrix and the rest
    return box("mvhd", p);
}
// In version 1 the two times and the duration are 64 bits wide, the timescale stays at 32. The box
// stops right after the duration, so the probe must not ask for the fields that would follow.
Bytes mvhd1(uint32_t timescale, uint64_t duration) {
    Bytes p = {1, 0, 0, 0};
    put64(p, 1);
    put64(p, 2);
    put32(p, timescale);
    put64(p, duration);
    return box("mvhd", p);
}

// Puts the version byte and the 24-bit flags before the fields, as the boxes that carry a version
// begin.
Bytes full(uint8_t version, uint32_t flags, const Bytes& rest) {
    Bytes p = {version, uint8_t(flags >> 16), uint8_t(flags >> 8), uint8_t(flags)};
    p.insert(p.end(), rest.begin(), rest.end());
    return p;
}
Bytes be(std::initializer_list<uint32_t> words) {
    Bytes b;
    for (uint32_t w : words) put32(b, w);
    return b;
}
// A track: its header's number and its media header's timescale (version 0 boxes).
Bytes trak(uint32_t id, uint32_t timescale) {
    // Creation time, modification time, track number, a reserved word and the duration. The
    // fragments name their track by this number, and the timescale in mdhd is what their ticks are
    // counted in.
    Bytes tkhd = be({1, 2, id, 0, 0});
    tkhd.resize(tkhd.size() + 60);
    return box("trak", cat({box("tkhd", full(0, 3, tkhd)), box("mdia", box("mdhd", full(0, 0, be({1, 2, timescale, 0, 0}))))}));
}
// The default duration is the third field, after the track number and the sample description's
// index; default size and flags follow as 0.
Bytes trex(uint32_t id, uint32_t default_duration) {
    return box("trex", full(0, 0, be({id, 1, default_duration, 0, 0})));
}
Bytes mehd0(uint32_t duration) { return box("mehd", full(0, 0, be({duration}))); }
Bytes mehd1(uint64_t duration) {
    Bytes p;
    put64(p, duration);
    return box("mehd", full(1, 0, p));
}
// A track fragment's header: with a default duration when one is given (flag 0x8).
Bytes tfhd(uint32_t id, int64_t default_duration = -1) {
    // The default is -1 and not 0 because 0 is a duration that a file can state. Without the field
    // the samples have to get their duration from the run or from trex.
    return default_duration < 0 ? box("tfhd", full(0, 0x20000, be({id})))
                                : box("tfhd", full(0, 0x20008, be({id, uint32_t(default_duration)})));
}
Bytes tfdt0(uint32_t time) { return box("tfdt", full(0, 0, be({time}))); }
Bytes tfdt1(uint64_t time) {
    Bytes p;
    put64(p, time);
    return box("tfdt", full(1, 0, p));
}
// A run with a data offset and each sample's duration and size (FFmpeg's audio runs).
Bytes trunDurations(std::initializer_list<uint32_t> durations) {
    Bytes p = be({uint32_t(durations.size()), 0x100});
    for (uint32_t d : durations) {
        put32(p, d);
        put32(p, 100);
    }
    // Flags 0x301 are the data offset (0x1), a duration for each sample (0x100) and a size for
    // each sample (0x200). The reader needs them to know how long an entry is, 8 bytes here.
    return box("trun", full(0, 0x301, p));
}
// A run with its samples' sizes and composition offsets alone: they take the default duration.
Bytes trunDefault(uint32_t count) {
    Bytes p = be({count, 0x100, 0x02000000});
    for (uint32_t i = 0; i < count; ++i) {
        put32(p, 100);
        put32(p, 512);
    }
    // Flags 0xA05 are the data offset (0x1), the first sample's flags (0x4), sizes (0x200) and
    // composition offsets (0x800). The 0x100 bit is missing, so no entry holds a duration, and the
    // offset of 512 must not be taken for one.
    return box("trun", full(0, 0xA05, p));
}
// Each argument is the inside of one traf, so two arguments make a fragment of two tracks. A small
// mdat follows the moof, which the probe has to step over to reach the next fragment.
Bytes moof(std::initializer_list<Bytes> trafs) {
    Bytes b = box("mfhd", full(0, 0, be({1})));
    for (const Bytes& t : trafs) b = cat({b, box("traf", t)});
    return cat({box("moof", b), box("mdat", Bytes(16))});
}

bool memoryRead(void* user, uint64_t offset, uint8_t* destination, size_t count) {
    const Bytes& b = *static_cast<const Bytes*>(user);
    // The count is compared with what is left after the offset, not added to it: with the huge
    // sizes in the damaged files a sum could wrap round and pass the check. A read that does not
    // fit fails as a whole and copies nothing.
    if (offset > b.size() || count > b.size() - offset) return false;
    std::copy(b.begin() + ptrdiff_t(offset), b.begin() + ptrdiff_t(offset + count), destination);
    return true;
}
// The duration in units of 100 ns, or -1 if the file is refused. The const_cast is there because
// the source takes a plain void pointer; memoryRead turns it back to const and does not write
// through it.
int64_t probe(const Bytes& b) {
    return mp4_probe_source_checked(Mp4ByteSource{const_cast<Bytes*>(&b), memoryRead, b.size()}).duration;
}

}  // namespace

TEST(Mp4Probe, BoxLayouts) {
    const Bytes ftyp = box("ftyp", {'i', 's', 'o', 'm', 0, 0, 2, 0});
    const Bytes mdat = box("mdat", Bytes(100, 7));
    // moov with size 0: it runs to the end of the file, and mvhd is looked for to its end.
    Bytes open_moov = {0, 0, 0, 0, 'm', 'o', 'o', 'v'};
    open_moov = cat({open_moov, box("trak", Bytes(20)), mvhd0(600, 1800)});
    // 64-bit box sizes (size 1) on the way to the header.
    Bytes large_mdat = {0, 0, 0, 1, 'm', 'd', 'a', 't'};
    // A size of 1 says that the real one follows the type as 64 bits, so the header takes 16
    // bytes, and the size counts them.
    put64(large_mdat, 16 + 40);
    large_mdat.resize(large_mdat.size() + 40);
    Bytes large_moov = {0, 0, 0, 1, 'm', 'o', 'o', 'v'};
    const Bytes moov_inside = mvhd0(1000, 50);
    put64(large_moov, 16 + moov_inside.size());
    large_moov = cat({large_moov, moov_inside});
    const struct {
        const char* what;
        Bytes file;
        int64_t expected;
    } cases[] = {
        {"moov after mdat", cat({ftyp, mdat, box("moov", mvhd0(1000, 2500))}), 25000000},
        {"moov first", cat({ftyp, box("moov", cat({box("udta", Bytes(12)), mvhd0(90000, 90000)})), mdat}), 10000000},
        {"moov running to the end", cat({ftyp, open_moov}), 30000000},
        {"a 64-bit box size before it", cat({ftyp, large_mdat, box("moov", mvhd0(1000, 40))}), 400000},
        {"moov itself with a 64-bit size", cat({ftyp, large_moov}), 500000},
        {"version 1 with a duration of 2^32", cat({ftyp, box("moov", mvhd1(1000, uint64_t(1) << 32))}),
         int64_t(uint64_t(1) << 32) * 10000},
        {"a timescale that does not divide", cat({box("moov", mvhd0(3, 1))}), 3333333},
    };
    // A second is 10000000 units: 2500 ticks at 1000 a second give 25000000, 1800 at 600 give
    // 30000000. One tick of a third of a second gives 3333333, rounded down.
    for (const auto& c : cases) EXPECT_EQ(probe(c.file), c.expected) << c.what;
}

TEST(Mp4Probe, DamagedFilesAreRefused) {
    const Bytes ftyp = box("ftyp", {'i', 's', 'o', 'm', 0, 0, 2, 0});
    Bytes past_end = box("mdat", Bytes(16));
    past_end[3] = 200;  // says 200 bytes, holds 24
    Bytes too_small = box("mdat", Bytes(16));
    too_small[3] = 4;  // smaller than its own header
    Bytes mvhd_cut = mvhd0(1000, 5000);
    // Keeps 20 bytes: 8 of box header, 4 of version and flags and 8 of times. The size is set to
    // match, so this is a sound box with too little in it and not one that runs past its parent.
    mvhd_cut.resize(20);
    mvhd_cut[3] = 20;  // the box ends before the duration
    Bytes version2 = mvhd0(1000, 5000);
    version2[8] = 2;
    Bytes huge64 = {0, 0, 0, 1, 'm', 'd', 'a', 't'};
    // The largest 64-bit size. Added to the box's position it would wrap round to a small offset,
    // so it has to be compared with the bytes left in the file.
    put64(huge64, ~uint64_t(0));
    const Bytes whole = cat({ftyp, box("moov", mvhd0(1000, 5000))});
    // The fault tells how far the probe got. A bad box on the way to moov counts as no moov, while
    // a bad mvhd inside it has faults of its own. In the last case the file goes on for 200 bytes
    // after moov, so it is the end of moov and not the end of the file that the inner box of 120
    // bytes breaks.
    const struct {
        const char* what;
        Bytes file;
        Mp4ProbeFault fault;
    } cases[] = {
        {"empty", {}, Mp4ProbeFault::no_moov},
        {"no moov", cat({ftyp, box("mdat", Bytes(40))}), Mp4ProbeFault::no_moov},
        {"moov without mvhd", cat({ftyp, box("moov", box("trak", Bytes(30)))}), Mp4ProbeFault::no_mvhd},
        {"mvhd at the top level", cat({ftyp, mvhd0(1000, 5000)}), Mp4ProbeFault::no_moov},
        {"a box past the end before moov", cat({ftyp, past_end, box("moov", mvhd0(1000, 5000))}), Mp4ProbeFault::no_moov},
        {"a box smaller than its header", cat({too_small, box("moov", mvhd0(1000, 5000))}), Mp4ProbeFault::no_moov},
        {"a 64-bit size past the end", cat({huge64, box("moov", mvhd0(1000, 5000))}), Mp4ProbeFault::no_moov},
        {"mvhd cut short", cat({box("moov", mvhd_cut)}), Mp4ProbeFault::bad_mvhd},
        {"mvhd of an unknown version", cat({box("moov", version2)}), Mp4ProbeFault::bad_mvhd},
        {"timescale 0", cat({box("moov", mvhd0(0, 5000))}), Mp4ProbeFault::no_timescale},
        {"duration unknown (all ones)", cat({box("moov", mvhd0(1000, 0xFFFFFFFFu))}), Mp4ProbeFault::no_duration},
        {"64-bit duration unknown", cat({box("moov", mvhd1(1000, ~uint64_t(0)))}), Mp4ProbeFault::no_duration},
        {"a duration beyond the signed range", cat({box("moov", mvhd1(1, uint64_t(1) << 62))}), Mp4ProbeFault::too_long},
        {"the file cut inside moov", Bytes(whole.begin(), whole.end() - 10), Mp4ProbeFault::no_moov},
        {"moov's inner box running past moov", cat({box("moov", Bytes{0, 0, 0, 120, 'm', 'v', 'h', 'd'}), Bytes(200)}), Mp4ProbeFault::no_mvhd},
    };
    for (const auto& c : cases) {
        // The duration alone says no more than that the file was refused; the second check makes
        // sure that it was for the expected reason.
        EXPECT_EQ(probe(c.file), -1) << c.what;
        EXPECT_EQ(int(mp4_probe_source_checked(Mp4ByteSource{const_cast<Bytes*>(&c.file), memoryRead, c.file.size()}).fault), int(c.fault))
            << c.what;
    }
    EXPECT_EQ(mp4_probe(L"/nonexistent/none.mp4"), -1);
    EXPECT_EQ(int(mp4_probe_checked(L"/nonexistent/none.mp4").fault), int(Mp4ProbeFault::no_file));
}

// A fragmented movie's header has a duration of 0 (or all ones); "mvex/mehd" gives the length,
// or, without it, the fragments do: the latest end of a track's samples in its own timescale.
TEST(Mp4Probe, FragmentedMovies) {
    const Bytes ftyp = box("ftyp", {'i', 's', 'o', '6', 0, 0, 2, 0});
    // 25 samples of 512 ticks are 12800, exactly one second of this track. The fragments below
    // therefore start at 0, 1 and 2 seconds with no gap between them.
    const Bytes video = trak(1, 12800);
    // FFmpeg's layout: each fragment starts at its tfdt, its samples take tfhd's default duration.
    const Bytes three_fragments = cat({moof({cat({tfhd(1, 512), tfdt1(0), trunDefault(25)})}),
                                       moof({cat({tfhd(1, 512), tfdt1(12800), trunDefault(25)})}),
                                       moof({cat({tfhd(1, 512), tfdt1(25600), trunDefault(13)})})});
    // The arguments come as header, inside of mvex, tracks, but the tracks are written before
    // mvex. The box mvex is there even when its inside is empty.
    const auto movie = [&](const Bytes& mvhd, const Bytes& mvex_inside, const Bytes& tracks) {
        return cat({ftyp, box("moov", cat({mvhd, tracks, box("mvex", mvex_inside)}))});
    };
    // Counted in other ticks than the video, so the two tracks can be compared only after each has
    // been turned into time.
    const Bytes audio = trak(2, 44100);
    // Where mehd has a length it wins over the fragments: 7.5 s in the first case, though the
    // samples last 2.52 s. For the samples a run's own durations come before the defaults, as with
    // track 2, whose trex says 1024, and tfhd's default comes before trex's, as with track 1,
    // whose trex says 0. A fragment without tfdt starts where its track's last one ended.
    const struct {
        const char* what;
        Bytes file;
        int64_t expected;
    } cases[] = {
        {"mehd's duration in the movie's timescale",
         cat({movie(mvhd0(1000, 0), cat({mehd0(7500), trex(1, 0)}), video), three_fragments}), 75000000},
        {"a 64-bit mehd", movie(mvhd1(1000, 0), cat({mehd1(uint64_t(1) << 33), trex(1, 0)}), video),
         int64_t(uint64_t(1) << 33) * 10000},
        {"a header's duration of all ones, then mehd",
         movie(mvhd0(600, 0xFFFFFFFFu), cat({mehd0(1500), trex(1, 0)}), video), 25000000},
        // 25600 + 13 x 512 = 32256 ticks of 1/12800 s: 2.52 s.
        {"fragments with their start times", cat({movie(mvhd0(1000, 0), trex(1, 0), video), three_fragments}),
         25200000},
        {"mehd of 0 leaves it to the fragments",
         cat({movie(mvhd0(1000, 0), cat({mehd0(0), trex(1, 0)}), video), three_fragments}), 25200000},
        // No tfdt: each fragment follows the last; the duration is trex's. 60 x 3000 / 90000 s.
        {"fragments one after another, trex's duration",
         cat({movie(mvhd0(1000, 0), trex(1, 3000), trak(1, 90000)), moof({cat({tfhd(1), trunDefault(30)})}),
              moof({cat({tfhd(1), trunDefault(30)})})}),
         20000000},
        // Video 30 x 512 / 12800 = 1.2 s; sound (22050 + 22050 + 11025) / 44100 = 1.25 s.
        {"the longer of two tracks",
         cat({movie(mvhd0(1000, 0), cat({trex(1, 0), trex(2, 1024)}), cat({video, audio})),
              moof({cat({tfhd(1, 512), tfdt1(0), trunDefault(30)}), cat({tfhd(2), tfdt1(0), trunDurations({22050, 22050})})}),
              moof({cat({tfhd(2), trunDurations({11025})})})}),
         12500000},
        {"the same with the video the longer",
         cat({movie(mvhd0(1000, 0), cat({trex(1, 0), trex(2, 1024)}), cat({video, audio})),
              moof({cat({tfhd(2), tfdt1(0), trunDurations({22050})}), cat({tfhd(1, 512), tfdt1(0), trunDefault(30)})})}),
         12000000},
        // A first fragment that starts late: (90000 + 10 x 3000) / 90000 s.
        {"a 32-bit tfdt that starts late",
         cat({movie(mvhd0(1000, 0), trex(1, 3000), trak(1, 90000)), moof({cat({tfhd(1), tfdt0(90000), trunDefault(10)})})}),
         13333333},
        {"an empty box after the fragments", cat({movie(mvhd0(1000, 0), trex(1, 0), video), three_fragments, box("free", {})}),
         25200000},
        {"two runs in one fragment",
         cat({movie(mvhd0(1000, 0), trex(1, 0), trak(1, 1000)),
              moof({cat({tfhd(1), tfdt0(0), trunDurations({100, 200}), trunDurations({300})})})}),
         6000000},
    };
    for (const auto& c : cases) EXPECT_EQ(probe(c.file), c.expected) << c.what;

    // Damaged fragments are refused, not half-read.
    const Bytes head = movie(mvhd0(1000, 0), trex(1, 0), video);
    Bytes run_past_its_box = trunDurations({512, 512});
    // The sample count follows 8 bytes of box header and 4 of version and flags; byte 15 is its
    // low byte. The third sample would need 8 bytes that the box does not have.
    run_past_its_box[12 + 3] = 3;  // three samples, two there
    Bytes tfdt_version2 = tfdt0(0);
    tfdt_version2[8] = 2;
    Bytes cut = cat({head, three_fragments});
    // Takes the end off the last mdat. The moof before it is whole and its samples could still be
    // added up, but a box that runs past the end of the file refuses the movie.
    cut.resize(cut.size() - 5);
    // Fragments that break the format give bad_fragment; sound ones that add up to no time give
    // empty_fragments. So a missing trex is a bad fragment, while a trex with duration 0 is an
    // empty one. With mvex but no fragment the answer is empty_fragments too; without mvex a
    // header's duration of 0 is simply no duration. Near the end of the list, a start of 2^64 - 11
    // plus 100 ticks would wrap round, and 2^62 seconds do not fit a signed count of 100 ns.
    const struct {
        const char* what;
        Bytes file;
        Mp4ProbeFault fault;
    } refused[] = {
        {"a run longer than its box", cat({head, moof({cat({tfhd(1), tfdt0(0), run_past_its_box})})}), Mp4ProbeFault::bad_fragment},
        {"a fragment of a track the movie has not", cat({head, moof({cat({tfhd(7, 512), trunDefault(3)})})}),
         Mp4ProbeFault::bad_fragment},
        {"a run whose samples have no duration anywhere (no trex)",
         cat({movie(mvhd0(1000, 0), Bytes{}, video), moof({cat({tfhd(1), trunDefault(3)})})}), Mp4ProbeFault::bad_fragment},
        {"samples of trex's duration 0", cat({head, moof({cat({tfhd(1), trunDefault(3)})})}), Mp4ProbeFault::empty_fragments},
        {"a tfdt of an unknown version", cat({head, moof({cat({tfhd(1, 512), tfdt_version2, trunDefault(3)})})}),
         Mp4ProbeFault::bad_fragment},
        {"the last fragment cut short", cut, Mp4ProbeFault::bad_fragment},
        {"bytes after the fragments that are no box", cat({head, three_fragments, Bytes(5, 1)}), Mp4ProbeFault::bad_fragment},
        {"a fragment without its header", cat({head, moof({cat({tfdt0(0), trunDefault(3)})})}), Mp4ProbeFault::bad_fragment},
        {"mehd cut short", movie(mvhd0(1000, 0), cat({box("mehd", {0, 0, 0, 0, 1}), trex(1, 0)}), video),
         Mp4ProbeFault::bad_fragment},
        {"durations past 64 bits", cat({head, moof({cat({tfhd(1), tfdt1(~uint64_t(0) - 10), trunDurations({100})})})}),
         Mp4ProbeFault::bad_fragment},
        {"a track longer than the signed range", cat({movie(mvhd0(1000, 0), trex(1, 0), trak(1, 1)),
                                                      moof({cat({tfhd(1), tfdt1(uint64_t(1) << 62), trunDurations({1})})})}),
         Mp4ProbeFault::too_long},
        {"an initialisation segment alone", head, Mp4ProbeFault::empty_fragments},
        {"a header's duration of 0 and no fragments", cat({ftyp, box("moov", cat({mvhd0(1000, 0), video}))}),
         Mp4ProbeFault::no_duration},
    };
    for (const auto& c : refused) {
        const Mp4ProbeResult r = mp4_probe_source_checked(Mp4ByteSource{const_cast<Bytes*>(&c.file), memoryRead, c.file.size()});
        EXPECT_EQ(r.duration, -1) << c.what;
        EXPECT_EQ(int(r.fault), int(c.fault)) << c.what;
    }
}

#ifndef _WIN32
namespace {
// Gives what the command prints. If it cannot be started the text is empty, which atof below reads
// as 0, and the test then stops on its check for a length above 0.
std::string runText(const std::string& command) {
    std::string text;
    if (FILE* p = popen(command.c_str(), "r")) {
        char line[256];
        while (fgets(line, sizeof line, p)) text += line;
        pclose(p);
    }
    return text;
}
}  // namespace

// FFmpeg's MP4s, with and without sound, the movie header first or last; their durations as
// ffprobe reads them.
TEST(Mp4Probe, FfmpegFiles) {
    // Both programs are needed, ffmpeg to make the files and ffprobe to measure them; with either
    // missing the test is skipped.
    if (std::system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "FFmpeg is not installed";
    const std::string folder = make_temp_folder("mp4_probe");
    // The options are put right after the video input, so those that begin with another -f lavfi
    // -i add the sound as a second input, and the rest apply to the output.
    const struct {
        const char* name;
        const char* options;
    } files[] = {
        {"sound.mp4", "-f lavfi -i sine=frequency=440:sample_rate=44100 -t 1.2 -c:v mpeg4 -c:a aac -shortest"},
        {"silent.mp4", "-t 2.5 -c:v mpeg4"},
        {"start.mp4", "-t 0.6 -c:v mjpeg -movflags +faststart"},
        {"long.mp4", "-t 10 -r 5 -c:v mpeg4 -q:v 31"},
        // Fragmented: the movie header says 0, the fragments hold the length.
        {"fragments.mp4", "-t 2.5 -c:v mpeg4 -movflags frag_keyframe+empty_moov"},
        {"fragments_sound.mp4",
         "-f lavfi -i sine=frequency=440:sample_rate=44100 -t 1.2 -c:v mpeg4 -c:a aac -shortest "
         "-movflags frag_keyframe+empty_moov"},
        {"dash.mp4", "-t 2.5 -c:v mpeg4 -movflags dash+frag_keyframe+empty_moov+default_base_moof"},
        {"smooth.ismv", "-t 1.6 -c:v libx264 -f ismv"},
    };
    for (const auto& f : files) {
        const std::string path = folder + f.name;
        const std::string make = std::string("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=64x48:rate=25 ") +
                                 f.options + " " + path;
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        // These options make ffprobe print the bare number of seconds, with no key and no section
        // around it.
        const double seconds = std::atof(
            runText("ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 " + path).c_str());
        ASSERT_GT(seconds, 0) << f.name;
        // The probe counts 100 ns, so the seconds are multiplied by 1e7, and the 1e4 allowed
        // either way is one millisecond. The path is widened byte by byte, which holds for ASCII
        // names.
        EXPECT_NEAR(double(mp4_probe(std::wstring(path.begin(), path.end()))), seconds * 1e7, 1e4) << f.name;
        // The same file cut in half has lost its movie header (moov last) or its media; either way
        // the probe does not read past the end.
        Bytes bytes;
        {
            std::ifstream in(path, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        const Bytes half(bytes.begin(), bytes.begin() + ptrdiff_t(bytes.size() / 2));
        // With faststart the movie header stands before the media, so the first half may still
        // hold all of it and give a duration. The others must be refused: their header is lost
        // with the second half, or their fragments are cut.
        if (std::string(f.name) != "start.mp4") {
            EXPECT_EQ(probe(half), -1) << f.name;
        }
    }
    // Not an MP4 at all: an MPEG program stream.
    const std::string pss = folder + "movie.mpg";
    ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=64x48:rate=25 -t 0.4 "
                           "-c:v mpeg2video -f vob " + pss).c_str()), 0);
    // A program stream begins with 00 00 01 BA, which read as a box size is a plausible 442, so
    // the first size alone does not give the file away.
    EXPECT_EQ(mp4_probe(std::wstring(pss.begin(), pss.end())), -1);
}
#endif
