// The stills store from the data folder's stream\course and the cached first pictures of the
// MP4 movies of stream, and (under Windows) a still decoded into a menu picture slot with the
// pixels its PNG holds.
#include "engine/movie/stills/stills.h"

#include <gtest/gtest.h>

#include "files_fixture.h"
#include "mp4_files.h"
#include "support/log_capture.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <utime.h>
#endif

#ifdef _WIN32
#include <filesystem>
#include <fstream>
#include <iterator>
#include <tuple>

#include "base/text/util.h"
#include "devices/screenshot/png_file.h"
#endif

namespace {
// Fills a scratch game folder with small files, runs stills_init over it and checks what the store
// then gives by name, with the log line it wrote. A movie's cached first picture (kind 1) goes
// before a course picture (kind 0) of the same name. The store outlives a single test, so each
// test that fills it calls stills_clear first and again at its end. Under Windows a last test
// loads stills into picture slots and compares them pixel by pixel.
std::string bytes_text(const StillBytes& still) {
    return std::string(reinterpret_cast<const char*>(still.bytes), still.size);
}
}  // namespace

TEST(Stills, CourseKeysAndAlpha) {
    const struct {
        const char* name;
        const char* key;
    } keys[] = {{"Course01.PNG", "course01"}, {"a.png", "a"}, {".png", ""}, {"a.pngx", ""}, {"png", ""}, {"b.txt", ""}};
    // An empty key means the file is no still: the name must end in .png in either case, with at
    // least one character before it.
    for (const auto& k : keys) EXPECT_EQ(stills_course_key(k.name), k.key) << k.name;
    // The console's range: 255 is 128, 128 is 64, 0 stays 0.
    const int alpha[][2] = {{0, 0}, {1, 1}, {2, 1}, {128, 64}, {254, 127}, {255, 128}};
    // The pairs fit (a * 128 + 127) / 255 rounded down: 128 gives 16511 / 255 = 64, 254 gives
    // 32639 / 255 = 127, and 2 still gives 1.
    for (const auto& a : alpha) EXPECT_EQ(still_alpha(uint8_t(a[0])), a[1]) << a[0];
}

TEST(Stills, TheCoursePicturesAreHeldFromStartUp) {
    GameFolders folders("stills_store");
    folders.put("data\\stream\\course\\Alpha.PNG", "alpha bytes");
    folders.put("data\\stream\\course\\beta.png", "beta bytes");
    folders.put("data\\stream\\course\\notes.txt", "not a still");
    folders.put("data\\stream\\course\\empty.png", "");
    folders.put("data\\stream\\other.png", "not in the folder");
    folders.start();
    stills_clear();
    // The capture has to exist before stills_init runs, as the summary line is written during that
    // call.
    LogCapture log;
    stills_init();
    StillBytes still;
    ASSERT_TRUE(stills_get("ALPHA", &still));
    EXPECT_EQ(bytes_text(still), "alpha bytes");
    EXPECT_EQ(still.kind, 0);
    ASSERT_TRUE(stills_get("beta", &still));
    EXPECT_EQ(bytes_text(still), "beta bytes");
    // Three reasons to be left out: the wrong extension, a file of no bytes, and a place outside
    // the course folder. The count of 2 in the log line below agrees.
    for (const char* missing : {"notes", "empty", "other"}) EXPECT_FALSE(stills_get(missing, &still)) << missing;
    EXPECT_TRUE(log.contains("stills: 2 in memory (0.0 MB), 0 of them MP4 first pictures, 0 saved now, in ")) << log.lines().size();
    // A name taken already (an MP4's first picture) keeps its picture.
    stills_clear();
    // Added before stills_init, so the start-up scan meets Alpha.PNG with its key already taken.
    ASSERT_TRUE(stills_add("alpha", {'m', 'p', '4'}, 1));
    stills_init();
    ASSERT_TRUE(stills_get("alpha", &still));
    EXPECT_EQ(bytes_text(still), "mp4");
    EXPECT_EQ(still.kind, 1);
    stills_clear();
}

namespace {
// Sets a file's last write time (a Windows file time of a whole second).
void set_write_time(const std::string& path, uint64_t file_time) {
#ifdef _WIN32
    HANDLE f = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE) << path;
    // FILETIME takes the low 32 bits first, then the high 32 bits.
    const FILETIME t{DWORD(file_time), DWORD(file_time >> 32)};
    EXPECT_TRUE(SetFileTime(f, nullptr, nullptr, &t));
    CloseHandle(f);
#else
    std::string native = path;
    for (char& c : native)
        if (c == '\\') c = '/';
    // File times count 100 ns steps from 1601. The subtraction moves the start to 1970 and the
    // division makes seconds, dropping any fraction, so only whole seconds come through unchanged.
    const time_t unix_time = time_t((file_time - 116444736000000000u) / 10000000u);
    const utimbuf times{unix_time, unix_time};
    ASSERT_EQ(utime(native.c_str(), &times), 0) << native;
#endif
}

// Declared ahead because the movie test needs it on both platforms, while its body further down
// differs between them.
std::string cached_png(const std::string& folder);
}  // namespace

TEST(Stills, MovieKeysAndCacheNames) {
    const struct {
        const char* name;
        const char* key;
    } keys[] = {{"Opening_FULL.MP4", "opening"}, {"a_full.mp4", "a"}, {"_full.mp4", ""}, {"title.mp4", ""},
                {"title_full.mp4.part", ""}};
    for (const auto& k : keys) EXPECT_EQ(stills_movie_key(k.name), k.key) << k.name;
    // The name is the movie's size in plain hex, a dash, and its write time padded to 16 hex
    // digits. A change in either one gives another name, which is how an outdated picture stops
    // being found.
    EXPECT_EQ(stills_cache_name(0x1234abcd, 0x01da1747c66d0000u), "1234abcd-01da1747c66d0000.png");
    EXPECT_EQ(stills_cache_name(0, 5), "0-0000000000000005.png");
}

TEST(Stills, TheFirstPicturesOfTheMoviesComeFromTheirCache) {
    GameFolders folders("stills_movies");
    const std::string movie = mp4_header_only(3000);
    folders.put("data\\stream\\Title_FULL.MP4", movie);
    // This name has an empty key, so the movie must not turn up in the store, not even under "".
    folders.put("data\\stream\\_full.mp4", movie);
    folders.put("data\\stream\\broken_full.mp4", "not an MP4");
    folders.put("data\\stream\\course\\title.png", "the course picture");
    folders.put("data\\stream\\course\\other.png", "another course picture");
    const std::string png = cached_png(folders.program);
    char size[32];
    // Hex without padding, to match the size part of stills_cache_name.
    std::snprintf(size, sizeof size, "%zx", movie.size());
    folders.put(std::string("cache\\movie_frames\\title_full.") + size + "-01da1747c66d0000.png", png);
    // The size part is right, as "not an MP4" is 10 bytes, hex a, but the write time of 0 is not
    // that of a file just written. The cached picture must therefore not be used.
    folders.put("cache\\movie_frames\\broken_full.a-0000000000000000.png", png);
    folders.start();
    // Must follow the put of the movie, since writing the file sets its time anew, and come before
    // stills_init, which looks for the cache name made from this time.
    set_write_time(folders.program + "data\\stream\\Title_FULL.MP4", 0x01da1747c66d0000u);
    stills_clear();
    {
        LogCapture log;
        stills_init();
        StillBytes still;
        ASSERT_TRUE(stills_get("TITLE", &still));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(still.bytes), still.size), png);
        EXPECT_EQ(still.kind, 1) << "the movie's picture, not the course picture of that name";
        EXPECT_FALSE(stills_get("broken", &still));
        EXPECT_FALSE(stills_get("", &still));
        EXPECT_TRUE(log.contains("stills: 2 in memory (0.0 MB), 1 of them MP4 first pictures, 0 saved now, in "))
            << log.text();
    }
    // Touched: the cache file no longer names it, and the picture is made again (here Media
    // Foundation does not decode the file, so the movie has no first picture this time).
    set_write_time(folders.program + "data\\stream\\Title_FULL.MP4", 0x01da1747c66d0000u + 10000000u);
    stills_clear();
    LogCapture log;
    stills_init();
    StillBytes still;
    // With no movie picture to take the name, the course picture title.png fills it.
    ASSERT_TRUE(stills_get("title", &still));
    EXPECT_EQ(still.kind, 0);
    EXPECT_TRUE(log.contains("stills: 2 in memory (0.0 MB), 0 of them MP4 first pictures, 1 saved now, in "))
        << log.text();
    stills_clear();
}

#ifdef _WIN32
namespace {
// Pixels of a PNG as the system's encoder writes them: every pixel its own colour and alpha.
std::vector<uint8_t> still_pattern(int32_t w, int32_t h) {
    std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
    // Each channel wraps at 256 and steps differently, so swapped channels or shifted rows show
    // up. Pixel 0 is 0, 1, 255, 0 and pixel 1 is 7, 14, 254, 29.
    for (size_t i = 0; i < rgba.size() / 4; ++i) {
        rgba[i * 4] = uint8_t(i * 7);
        rgba[i * 4 + 1] = uint8_t(i * 13 + 1);
        rgba[i * 4 + 2] = uint8_t(255 - i);
        rgba[i * 4 + 3] = uint8_t(i * 29);
    }
    return rgba;
}

std::string png_bytes(const std::string& path, const std::vector<uint8_t>& rgba, int32_t w, int32_t h) {
    // EXPECT rather than ASSERT, because an ASSERT can't be used in a function that returns a
    // value.
    EXPECT_TRUE(png_write_file(utf8_to_wide(path).c_str(), rgba.data(), w, h, 1.0, true));
    // Binary mode matters: the PNG signature itself holds a CR LF pair, which text mode would
    // change under Windows.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string cached_png(const std::string& folder) { return png_bytes(folder + "cached.png", still_pattern(4, 3), 4, 3); }
}  // namespace

TEST(Stills, AStillIsDrawnWithThePixelsOfItsPng) {
    GameFolders folders("stills_slots");
    const int32_t w = 37, h = 21;
    const std::vector<uint8_t> rgba = still_pattern(w, h);
    folders.put("data\\stream\\course\\C01.png", png_bytes(folders.program + "made.png", rgba, w, h));
    folders.put("data\\stream\\course\\broken.png", "not a PNG");
    folders.start();
    stills_clear();
    stills_init();
    // One from the store, one written after start-up (read from the data folder).
    folders.put("data\\stream\\course\\late.png", png_bytes(folders.program + "late.png", still_pattern(4, 3), 4, 3));
    for (const auto& [slot, name, width, height] :
         {std::tuple<int, const char*, int32_t, int32_t>{0, "c01", w, h}, {1, "late", 4, 3}}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(course_still_load(slot, name));
        std::vector<uint32_t> pixels;
        int32_t got_w = 0, got_h = 0;
        ASSERT_TRUE(still_slot_picture(slot, &pixels, &got_w, &got_h));
        ASSERT_EQ(got_w, width);
        ASSERT_EQ(got_h, height);
        const std::vector<uint8_t> made = still_pattern(width, height);
        for (size_t i = 0; i < pixels.size(); ++i) {
            const uint8_t* p = &made[i * 4];
            // Red is the lowest byte and alpha, scaled to 0 to 128, the highest. Pixel 1 has alpha
            // (29 * 128 + 127) / 255 = 15, so it is 0x0FFE0E07. Pixel 0 has alpha 0 yet must keep
            // its colour.
            const uint32_t want = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                                  uint32_t((p[3] * 128 + 127) / 255) << 24;
            ASSERT_EQ(pixels[i], want) << "pixel " << i;
        }
        EXPECT_GE(still_slot_block(slot), 0);
        EXPECT_EQ(still_slot_shape(slot), 0.0f);
    }
    LogCapture log;
    // The store takes bytes without decoding them, so a bad picture is only noticed when it is
    // loaded into a slot.
    EXPECT_FALSE(course_still_load(0, "broken"));
    EXPECT_TRUE(log.contains("PC: the still broken is not a PNG the game can read"));
    EXPECT_FALSE(course_still_load(0, "missing"));
    // The name is one that loaded before, so it is the slot number that is refused.
    EXPECT_FALSE(course_still_load(2, "c01"));
    // The slot keeps its last picture.
    std::vector<uint32_t> pixels;
    int32_t got_w = 0, got_h = 0;
    ASSERT_TRUE(still_slot_picture(0, &pixels, &got_w, &got_h));
    EXPECT_EQ(got_w, w);
    stills_clear();
}
#else
namespace {
// The portable build takes a cached picture by its signature.
std::string cached_png(const std::string&) { return std::string("\x89PNG\r\n\x1a\n", 8) + "the rest of a picture"; }
}  // namespace
#endif
