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

void put32(Bytes& b, uint64_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}
void put64(Bytes& b, uint64_t v) {
    put32(b, v >> 32);
    put32(b, v & 0xFFFFFFFFu);
}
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
Bytes mvhd0(uint32_t timescale, uint32_t duration) {
    Bytes p = {0, 0, 0, 0};
    put32(p, 1);
    put32(p, 2);
    put32(p, timescale);
    put32(p, duration);
    p.resize(p.size() + 80);  // rate, volume, matrix and the rest
    return box("mvhd", p);
}
Bytes mvhd1(uint32_t timescale, uint64_t duration) {
    Bytes p = {1, 0, 0, 0};
    put64(p, 1);
    put64(p, 2);
    put32(p, timescale);
    put64(p, duration);
    return box("mvhd", p);
}

bool memoryRead(void* user, uint64_t offset, uint8_t* destination, size_t count) {
    const Bytes& b = *static_cast<const Bytes*>(user);
    if (offset > b.size() || count > b.size() - offset) return false;
    std::copy(b.begin() + ptrdiff_t(offset), b.begin() + ptrdiff_t(offset + count), destination);
    return true;
}
int64_t probe(const Bytes& b) { return mp4_probe_source(Mp4ByteSource{const_cast<Bytes*>(&b), memoryRead, b.size()}); }

}  // namespace

TEST(Mp4Probe, BoxLayouts) {
    const Bytes ftyp = box("ftyp", {'i', 's', 'o', 'm', 0, 0, 2, 0});
    const Bytes mdat = box("mdat", Bytes(100, 7));
    // moov with size 0: it runs to the end of the file, and mvhd is looked for to its end.
    Bytes open_moov = {0, 0, 0, 0, 'm', 'o', 'o', 'v'};
    open_moov = cat({open_moov, box("trak", Bytes(20)), mvhd0(600, 1800)});
    // 64-bit box sizes (size 1) on the way to the header.
    Bytes large_mdat = {0, 0, 0, 1, 'm', 'd', 'a', 't'};
    put64(large_mdat, 16 + 40);
    large_mdat.resize(large_mdat.size() + 40);
    const struct {
        const char* what;
        Bytes file;
        int64_t expected;
    } cases[] = {
        {"moov after mdat", cat({ftyp, mdat, box("moov", mvhd0(1000, 2500))}), 25000000},
        {"moov first", cat({ftyp, box("moov", cat({box("udta", Bytes(12)), mvhd0(90000, 90000)})), mdat}), 10000000},
        {"moov running to the end", cat({ftyp, open_moov}), 30000000},
        {"a 64-bit box size before it", cat({ftyp, large_mdat, box("moov", mvhd0(1000, 40))}), 400000},
        {"version 1 with a duration of 2^32", cat({ftyp, box("moov", mvhd1(1000, uint64_t(1) << 32))}),
         int64_t(uint64_t(1) << 32) * 10000},
        {"a timescale that does not divide", cat({box("moov", mvhd0(3, 1))}), 3333333},
    };
    for (const auto& c : cases) EXPECT_EQ(probe(c.file), c.expected) << c.what;
}

TEST(Mp4Probe, DamagedFilesAreRefused) {
    const Bytes ftyp = box("ftyp", {'i', 's', 'o', 'm', 0, 0, 2, 0});
    Bytes past_end = box("mdat", Bytes(16));
    past_end[3] = 200;  // says 200 bytes, holds 24
    Bytes too_small = box("mdat", Bytes(16));
    too_small[3] = 4;  // smaller than its own header
    Bytes mvhd_cut = mvhd0(1000, 5000);
    mvhd_cut.resize(20);
    mvhd_cut[3] = 20;  // the box ends before the duration
    Bytes version2 = mvhd0(1000, 5000);
    version2[8] = 2;
    Bytes huge64 = {0, 0, 0, 1, 'm', 'd', 'a', 't'};
    put64(huge64, ~uint64_t(0));
    const Bytes whole = cat({ftyp, box("moov", mvhd0(1000, 5000))});
    const struct {
        const char* what;
        Bytes file;
    } cases[] = {
        {"empty", {}},
        {"no moov", cat({ftyp, box("mdat", Bytes(40))})},
        {"moov without mvhd", cat({ftyp, box("moov", box("trak", Bytes(30)))})},
        {"mvhd at the top level", cat({ftyp, mvhd0(1000, 5000)})},
        {"a box past the end before moov", cat({ftyp, past_end, box("moov", mvhd0(1000, 5000))})},
        {"a box smaller than its header", cat({too_small, box("moov", mvhd0(1000, 5000))})},
        {"a 64-bit size past the end", cat({huge64, box("moov", mvhd0(1000, 5000))})},
        {"mvhd cut short", cat({box("moov", mvhd_cut)})},
        {"mvhd of an unknown version", cat({box("moov", version2)})},
        {"timescale 0", cat({box("moov", mvhd0(0, 5000))})},
        {"duration unknown (all ones)", cat({box("moov", mvhd0(1000, 0xFFFFFFFFu))})},
        {"64-bit duration unknown", cat({box("moov", mvhd1(1000, ~uint64_t(0)))})},
        {"a duration beyond the signed range", cat({box("moov", mvhd1(1, uint64_t(1) << 62))})},
        {"the file cut inside moov", Bytes(whole.begin(), whole.end() - 10)},
        {"moov's inner box running past moov", cat({box("moov", Bytes{0, 0, 0, 120, 'm', 'v', 'h', 'd'}), Bytes(200)})},
    };
    for (const auto& c : cases) EXPECT_EQ(probe(c.file), -1) << c.what;
    EXPECT_EQ(mp4_probe(L"/nonexistent/none.mp4"), -1);
}

#ifndef _WIN32
namespace {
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
    if (std::system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "FFmpeg is not installed";
    const std::string folder = make_temp_folder("mp4_probe");
    const struct {
        const char* name;
        const char* options;
    } files[] = {
        {"sound.mp4", "-f lavfi -i sine=frequency=440:sample_rate=44100 -t 1.2 -c:v mpeg4 -c:a aac -shortest"},
        {"silent.mp4", "-t 2.5 -c:v mpeg4"},
        {"start.mp4", "-t 0.6 -c:v mjpeg -movflags +faststart"},
        {"long.mp4", "-t 10 -r 5 -c:v mpeg4 -q:v 31"},
    };
    for (const auto& f : files) {
        const std::string path = folder + f.name;
        const std::string make = std::string("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=64x48:rate=25 ") +
                                 f.options + " " + path;
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        const double seconds = std::atof(
            runText("ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 " + path).c_str());
        ASSERT_GT(seconds, 0) << f.name;
        EXPECT_NEAR(double(mp4_probe(std::wstring(path.begin(), path.end()))), seconds * 1e7, 1e4) << f.name;
        // The same file cut in half has lost its movie header (moov last) or its media; either way
        // the probe does not read past the end.
        Bytes bytes;
        {
            std::ifstream in(path, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        const Bytes half(bytes.begin(), bytes.begin() + ptrdiff_t(bytes.size() / 2));
        if (std::string(f.name) != "start.mp4") {
            EXPECT_EQ(probe(half), -1) << f.name;
        }
    }
    // Not an MP4 at all: an MPEG program stream.
    const std::string pss = folder + "movie.mpg";
    ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=64x48:rate=25 -t 0.4 "
                           "-c:v mpeg2video -f vob " + pss).c_str()), 0);
    EXPECT_EQ(mp4_probe(std::wstring(pss.begin(), pss.end())), -1);
}
#endif
