// The menus' movie player over the console's movie interface on game threads (FFmpeg's movies of
// frames of known brightness: the pictures shown come in order at the movie's own rate), its
// sound window, and the picture item's archive pictures taken from the menu heap.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/memory/game_heap_block.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "engine/rvg/record/rvg_record.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/screen_buffers.h"
#include "kernel/game_heap.h"
#include "engine/rvg/textures/rvg_movie.h"
#include "engine/rvg/textures/rvg_texture_bind.h"
#include "game/movie/mpegif.h"
#include "ffmpeg_streams.h"
#include "engine/movie/decode/movie_gpu.h"
#include "game/menu/framework/menu_heap.h"
#include "game/menu/framework/menu_view.h"
#include "game/menu/screens/menu_movie.h"
#include "game/menu/screens/mpeg_image.h"
#include "loads_fixture.h"
#include "movie_files.h"
#include "kernel/kernel.h"
#include "support/log_capture.h"

namespace {

using kzqx_menu::MenuMovie;
using kzqx_menu::MovieDescription;

constexpr int kFrames = 40;
constexpr int kFieldMicros = 16683;

void waitOnGameThread(int fields) {
    for (int i = 0; i < fields; ++i) kernel_delay_thread(kFieldMicros);
}

class MenuMovieTest : public LoadsTest {
public:
    void SetUp() override {
        if (!ffmpeg_present()) GTEST_SKIP() << "FFmpeg is not installed";
        LoadsTest::SetUp();
        kzqx_menu::setFieldWaiter(waitOnGameThread);
    }
    void TearDown() override {
        kzqx_menu::setFieldWaiter(nullptr);
        LoadsTest::TearDown();
    }

    // Frame n is flat grey of luma 16 + 5 n.
    void putGreyMovie(const std::string& game_path, const std::string& rate) {
        FfmpegStream s;
        std::string why;
        const std::string source = "color=c=black:s=64x48:r=" + rate + ",geq=lum='16+N*5':cb=128:cr=128";
        ASSERT_TRUE(ffmpeg_make_source_stream(make_temp_folder("menu_movie"), "grey", source, 64, 48, kFrames,
                                              "-c:v mpeg2video -g 6 -bf 2 -q:v 2", "vob", &s, &why))
            << why;
        const std::vector<uint8_t> file = pss_with_end_code(s.file);
        put(game_path, std::string(file.begin(), file.end()));
    }

    // The frame a picture shows, from its first pixel's red (studio-range luma to full range).
    static int frameOf(const uint8_t* picture) { return int(std::lround((picture[0] * 219.0 / 255.0) / 5.0)); }

    void runTimed(std::function<void()> body, int priority) {
        std::atomic<bool> done{false};
        spawn(
            [&] {
                body();
                done = true;
            },
            priority);
        for (int i = 0; i < 40000 && !done; ++i) pass_at(now + 0.002);
        ASSERT_TRUE(done) << "the caller did not finish";
    }

    // Plays the movie and notes, field by field, the picture the player shows (-1 none).
    std::vector<int> play(const char* name, int fields, LogCapture& log) {
        std::vector<int> shown;
        runTimed(
            [&] {
                MenuMovie movie;
                movie.open(64, 48);
                movie.start(MovieDescription{name, 64, 48, 0, 0, 1});
                for (int f = 0; f < fields; ++f) {
                    movie.update();
                    shown.push_back(movie.hasFrame() ? frameOf(movie.current_) : -1);
                    waitOnGameThread(1);
                }
                movie.finish();
                movie.stop();
            },
            5);
        (void)log;
        return shown;
    }
};

// The pictures shown, one entry a change, and the fields each stayed.
struct Runs {
    std::vector<int> pictures;
    std::vector<int> lengths;
};
Runs runsOf(const std::vector<int>& shown) {
    Runs r;
    for (int s : shown) {
        if (s < 0) continue;
        if (r.pictures.empty() || r.pictures.back() != s) {
            r.pictures.push_back(s);
            r.lengths.push_back(1);
        } else {
            ++r.lengths.back();
        }
    }
    return r;
}

TEST_F(MenuMovieTest, MoviesShowTheirPicturesInOrderAtTheirOwnRate) {
    // 29.97 pictures a second: a new picture every second field. 25: the field clock of 59.94
    // fields, 25 pictures in 60 fields (runs of two and three fields).
    struct Case {
        const char* rate;
        int fields;
        int pictures;  // shown within the fields after the first picture
    } cases[] = {{"30000/1001", 60, 30}, {"25", 60, 25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        const std::string name = std::string("movie/grey_") + (c.rate[0] == '2' ? "25" : "30") + ".pss";
        putGreyMovie(name, c.rate);
        LogCapture log;
        const std::vector<int> shown = play(name.c_str(), c.fields + 1, log);
        const Runs r = runsOf(shown);
        ASSERT_FALSE(r.pictures.empty()) << log.text();
        for (size_t i = 0; i < r.pictures.size(); ++i) EXPECT_EQ(r.pictures[i], int(i)) << "picture " << i;
        // The first field shows picture 0; the fields after it bring the movie's pictures at its rate.
        EXPECT_NEAR(int(r.pictures.size()) - 1, c.pictures, 1) << log.text();
        for (size_t i = 1; i + 1 < r.lengths.size(); ++i) {
            EXPECT_GE(r.lengths[i], 2) << "picture " << i;
            EXPECT_LE(r.lengths[i], 3) << "picture " << i;
        }
        EXPECT_FALSE(log.contains("no frame after")) << log.text();
    }
}

TEST_F(MenuMovieTest, AMissingMovieIsNotWaitedFor) {
    LogCapture log;
    bool frame = true;
    double took = -1;
    runTimed(
        [&] {
            const double started = now;
            MenuMovie movie;
            movie.open(64, 48);
            movie.start(MovieDescription{"movie/none.pss", 64, 48, 1, 0, 1});
            took = now - started;
            movie.update();
            movie.update();
            frame = movie.hasFrame();
            movie.finish();
            movie.stop();
        },
        5);
    EXPECT_FALSE(frame);
    EXPECT_LT(took, 0.2) << "120 fields are 2 s";
    EXPECT_TRUE(log.contains("mpegif: movie/none.pss is not in the game data; the movie is skipped")) << log.text();
    EXPECT_FALSE(log.contains("no frame after")) << log.text();
}

// A held movie lets its picture go at once (the items show their other sources) and takes no
// more: not while held (its fields stand still), nor after it is let go, until the movie is
// started again, which shows its pictures from the first.
TEST_F(MenuMovieTest, AHeldMovieShowsNoPictureUntilItIsStartedAgain) {
    putGreyMovie("movie/grey.pss", "30000/1001");
    LogCapture log;
    std::vector<int> before, held, letGo, again;
    int counterAtHold = -2, counterAfter = -2, parityAtHold = -1, parityHeld = -2;
    runTimed(
        [&] {
            MenuMovie movie;
            movie.open(64, 48);
            const MovieDescription grey{"movie/grey.pss", 64, 48, 0, 0, 1};
            auto note = [&](std::vector<int>& into, int fields) {
                for (int f = 0; f < fields; ++f) {
                    movie.update();
                    into.push_back(movie.hasFrame() ? frameOf(movie.current_) : -1);
                    waitOnGameThread(1);
                }
            };
            movie.start(grey);
            note(before, 12);
            counterAtHold = movie.frameCounter;
            movie.hold(true);
            held.push_back(movie.hasFrame() ? frameOf(movie.current_) : -1);
            parityAtHold = movie.fieldParity;
            note(held, 13);
            parityHeld = movie.fieldParity;
            movie.hold(false);
            note(letGo, 12);
            counterAfter = movie.frameCounter;
            movie.finish();
            movie.start(grey);
            note(again, 12);
            movie.finish();
            movie.stop();
        },
        5);
    ASSERT_FALSE(before.empty());
    EXPECT_GE(before.back(), 3) << "the movie was playing";
    EXPECT_EQ(held, std::vector<int>(14, -1));
    EXPECT_EQ(parityHeld, parityAtHold) << "a held movie's fields do not move on";
    EXPECT_EQ(letGo, std::vector<int>(12, -1));
    EXPECT_EQ(counterAfter, counterAtHold) << "no picture taken";
    const Runs r = runsOf(again);
    ASSERT_FALSE(r.pictures.empty());
    EXPECT_EQ(r.pictures.front(), 0) << "from the first picture";
    EXPECT_GE(r.pictures.size(), 4u);
}

TEST(MenuMovieRules, SoundWindowsAndRates) {
    // The sound may run from half a field before picture n to half a field after picture n + 1
    // (pictures of 2 x 10^9 / 59933 microseconds), never from before 0.
    struct Window {
        int64_t n, start, end;
    } windows[] = {{0, 0, 50055}, {1, 16685, 83426}, {10, 317020, 383761}, {59, 1952180, 2018920}};
    for (const Window& w : windows) {
        int64_t start = -1, end = -1;
        kzqx_menu::ntscSoundWindow(w.n, &start, &end);
        EXPECT_EQ(start, w.start) << w.n;
        EXPECT_EQ(end, w.end) << w.n;
    }
    struct Rate {
        double rate;
        bool ntsc;
    } rates[] = {{0.0, true}, {1.0, true}, {29.97002997, true}, {29.5, true}, {30.0, true},
                 {29.4, false}, {25.0, false}, {30.6, false}, {59.94, false}};
    for (const Rate& r : rates) EXPECT_EQ(kzqx_menu::movieRateIsNtsc(r.rate), r.ntsc) << r.rate;
}

TEST(MenuMovieRules, FieldModeTexturesHoldHalfTheHeight) {
    MenuMovie movie;
    struct Size {
        int fieldMode, width, height, textureWidth, textureHeight;
    } sizes[] = {{1, 640, 448, 1024, 256}, {0, 640, 448, 1024, 512}, {0, 320, 112, 512, 128},
                 {1, 320, 112, 512, 64},   {0, 2048, 16, 1024, 16}};
    for (const Size& s : sizes) {
        movie.fieldMode = s.fieldMode;
        movie.setSize(s.width, s.height);
        EXPECT_EQ(movie.textureWidth, s.textureWidth) << s.width;
        EXPECT_EQ(movie.textureHeight, s.textureHeight) << s.height;
    }
    // A quarter line up on the even field and down on the odd one, in field mode only.
    movie.fieldMode = 1;
    movie.fieldParity = 0;
    EXPECT_EQ(movie.fieldOffset(), -0.25f);
    movie.fieldParity = 1;
    EXPECT_EQ(movie.fieldOffset(), 0.25f);
    movie.fieldMode = 0;
    EXPECT_EQ(movie.fieldOffset(), 0.0f);
}

namespace {
// The renderer's movie slots on a device of the test's own: the slot texture each copy reads.
std::vector<intptr_t> g_cardCopies;
const RvgMovieDevice kCardDevice{
    [](void* handle, void** texture, void** mutex) {
        *texture = *mutex = handle;
        return true;
    },
    [](void*, void** texture, void** view) {
        *texture = *view = reinterpret_cast<void*>(intptr_t(0x900));
        return true;
    },
    [](void*) {},
    [](int slot, uint32_t frame, void* shown, void* texture, void* mutex) {
        rvg_movie_copy_run(slot, frame, shown, texture, mutex);
    },
    [](void*, uint32_t) { return true; },
    [](void*) {},
    [](void*, void* from) { g_cardCopies.push_back(reinterpret_cast<intptr_t>(from)); },
};
}  // namespace

TEST(MenuMovieRules, CardFramesAreDrawnFromTheRenderersMovieTexture) {
    rvg_movie_device_set(&kCardDevice);
    void* handles[kRvgMovieSlots];
    for (int s = 0; s < kRvgMovieSlots; ++s) handles[s] = reinterpret_cast<void*>(intptr_t(0x100 + s));
    rvg_movie_slots_set(handles, kRvgMovieSlots, 640, 448);
    rvg_movie_frame_number(4, 12);
    rvg_movie_frame_number(5, 13);
    uint8_t record[kMovieGpuRecordBytes];
    const int32_t slots[2] = {4, 5};
    const uint32_t serials[2] = {12, 13};
    movie_gpu_record_write(record, slots, serials);
    MenuMovie movie;
    movie.current_ = record;
    RvgTextureLookup drawn;
    // The odd field shows the frame's first picture, the even field its second.
    for (const auto& [parity, slot] : {std::pair<int, intptr_t>{1, 0x104}, {0, 0x105}}) {
        movie.fieldParity = parity;
        movie.bindFrame();
        EXPECT_EQ(movie.bound, 1);
        // The item's window over the whole movie texture, without a field's quarter line.
        EXPECT_EQ(movie.textureU(0.5f), 512.0f);
        EXPECT_EQ(movie.textureV(0.25f), 256.0f);
        ASSERT_TRUE(rvg_movie_bind(&drawn));
        ASSERT_FALSE(g_cardCopies.empty());
        EXPECT_EQ(g_cardCopies.back(), slot);
        movie.endDraw();
        EXPECT_EQ(movie.bound, 0);
    }
    EXPECT_EQ(g_cardCopies.size(), 2u);
    movie.current_ = nullptr;
    rvg_movie_slots_set(nullptr, 0, 0, 0);
    rvg_movie_update();
    rvg_movie_device_set(rvg_movie_platform_device());
}

// ---- archive pictures

struct Bits {
    std::vector<uint8_t> bytes;
    int used = 8;
    void put(const char* text) {
        for (; *text; ++text) {
            if (*text == ' ') continue;
            if (used == 8) {
                bytes.push_back(0);
                used = 0;
            }
            if (*text == '1') bytes.back() |= uint8_t(0x80 >> used);
            ++used;
        }
    }
};

// A coded still whose macroblocks are flat: each macroblock's first luma block changes the DC
// predictor (size code and bits of MPEG-2's luma DC table), chroma neutral.
std::vector<uint8_t> flatStill(int width, int height, const std::vector<const char*>& dcCodes) {
    Bits w;
    const int total = (width / 16) * (height / 16);
    for (int m = 0; m < total; ++m) {
        if (m) w.put("1");
        w.put("1");
        for (int b = 0; b < 4; ++b) {
            w.put(b == 0 && size_t(m) < dcCodes.size() ? dcCodes[size_t(m)] : "100");
            w.put("10");
        }
        for (int c = 0; c < 2; ++c) w.put("00 10");
    }
    std::vector<uint8_t> p = {'i', 'p', 'u', 'm'};
    const auto size = uint32_t(w.bytes.size() + 1);
    for (int i = 0; i < 4; ++i) p.push_back(uint8_t(size >> (8 * i)));
    p.insert(p.end(), {uint8_t(width), uint8_t(width >> 8), uint8_t(height), uint8_t(height >> 8), 0, 0, 0, 0, 0});
    p.insert(p.end(), w.bytes.begin(), w.bytes.end());
    return p;
}

std::vector<uint8_t> archiveOf(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& pictures,
                               int32_t count = -1) {
    std::vector<uint8_t> a = {'i', 'p', 'u', 'a'};
    const auto n = uint32_t(count < 0 ? int32_t(pictures.size()) : count);
    for (int i = 0; i < 4; ++i) a.push_back(uint8_t(n >> (8 * i)));
    uint32_t at = uint32_t(8 + 32 * pictures.size());
    for (const auto& [name, bytes] : pictures) {
        for (int i = 0; i < 4; ++i) a.push_back(uint8_t(at >> (8 * i)));
        std::vector<uint8_t> field(28, 0);
        std::memcpy(field.data(), name.data(), std::min<size_t>(name.size(), 28));
        a.insert(a.end(), field.begin(), field.end());
        at += uint32_t(bytes.size());
    }
    for (const auto& p : pictures) a.insert(a.end(), p.second.begin(), p.second.end());
    return a;
}

// The item given an archive's one picture, decoded.
void setStill(kzqx_menu::MpegImage& item, const std::vector<uint8_t>& picture) {
    const std::vector<uint8_t> a = archiveOf({{"still", picture}});
    kzqx_menu::IpicArchive archive(a.data(), uint32_t(a.size()));
    kzqx_menu::Ipic p;
    ASSERT_TRUE(archive.find(&p, "still"));
    item.setPicture(&p);
}

TEST(IpicArchive, PicturesAreFoundByNameAndIndexWithinTheArchive) {
    const std::vector<uint8_t> a = archiveOf({{"course01", flatStill(32, 16, {})}, {"class_A", flatStill(16, 48, {})},
                                              {std::string(28, 'x'), flatStill(16, 16, {})}});
    kzqx_menu::IpicArchive archive(a.data(), uint32_t(a.size()));
    ASSERT_EQ(archive.count, 3);
    kzqx_menu::Ipic p;
    ASSERT_TRUE(archive.find(&p, "class_A"));
    EXPECT_EQ(p.width, 16);
    EXPECT_EQ(p.height, 48);
    EXPECT_EQ(p.pixelSize, 16u * 48 * 4);
    EXPECT_FALSE(archive.find(&p, "class"));
    EXPECT_TRUE(archive.at(&p, 0));
    EXPECT_EQ(p.width, 32);
    EXPECT_FALSE(archive.at(&p, 3));
    EXPECT_FALSE(archive.at(&p, -1));
    EXPECT_STREQ(archive.entryName(1), "class_A");
    EXPECT_EQ(archive.entryName(2), nullptr) << "a name of 28 bytes has no end";
    EXPECT_EQ(archive.entryName(3), nullptr);
    // More entries than the bytes hold: nothing is taken.
    const std::vector<uint8_t> bad = archiveOf({{"a", flatStill(16, 16, {})}}, 1000);
    LogCapture log;
    kzqx_menu::IpicArchive refused(bad.data(), uint32_t(bad.size()));
    EXPECT_EQ(refused.count, 0);
    EXPECT_FALSE(refused.find(&p, "a"));
}

class MpegImageHeap : public ::testing::Test {
protected:
    void TearDown() override {
        while (menu_heap_top() >= 0) menu_heap_pop();
    }
    std::vector<uint8_t> block = std::vector<uint8_t>(64 * 1024);
};

TEST_F(MpegImageHeap, APictureTakesWholeBlocksOfTheMenuHeap) {
    // A 100 x 60 picture holds 24,000 bytes of pixels but takes 7 x 4 blocks of 1,024 bytes.
    struct Case {
        int width, height;
        bool inHeap;  // in a heap of 26,000 bytes (after the item)
    } cases[] = {{100, 60, false}, {96, 60, true}, {16, 16, true}, {160, 48, false}, {80, 64, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        menu_heap_push(block.data(), 26000);
        auto* item = new kzqx_menu::MpegImage(nullptr);
        const std::vector<uint8_t> still = flatStill((c.width + 15) / 16 * 16, (c.height + 15) / 16 * 16, {});
        std::vector<uint8_t> bytes = still;
        bytes[8] = uint8_t(c.width);
        bytes[10] = uint8_t(c.height);
        kzqx_menu::Ipic p;
        p.bind(bytes.data(), uint32_t(bytes.size()));
        const int listed = menu_heap_overflow_count();
        item->setPicture(&p);
        ASSERT_NE(item->pixels, nullptr);
        const bool inHeap = item->pixels >= block.data() && item->pixels < block.data() + block.size();
        EXPECT_EQ(inHeap, c.inHeap);
        EXPECT_EQ(menu_heap_overflow_count(), listed + (c.inHeap ? 0 : 1));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(item->pixels) % 64, 0u);
        EXPECT_EQ(item->pictureW, c.width);
        EXPECT_EQ(item->pictureH, c.height);
        delete item;
        EXPECT_EQ(menu_heap_overflow_count(), listed) << "freed with the item";
        menu_heap_pop();
    }
}

TEST_F(MpegImageHeap, ThePictureIsDecodedAndAPictureTooLargeIsRefused) {
    menu_heap_push(block.data(), uint32_t(block.size()));
    // Two macroblocks: luma 128 + 20 on the left, then 8 less on the right.
    const std::vector<uint8_t> a = archiveOf({{"two", flatStill(32, 16, {"1110 10100", "110 0111"})}});
    kzqx_menu::IpicArchive archive(a.data(), uint32_t(a.size()));
    kzqx_menu::Ipic p;
    ASSERT_TRUE(archive.find(&p, "two"));
    kzqx_menu::MpegImage item(nullptr);
    item.setPicture(&p);
    ASSERT_NE(item.pixels, nullptr);
    // Studio-range luma to full range: (148 - 16) x 255 / 219 = 153.7, (140 - 16) x 255 / 219 = 144.4.
    EXPECT_NEAR(item.pixels[0], 154, 1);
    EXPECT_NEAR(item.pixels[1024 + 15 * 64 + 60], 144, 1);
    EXPECT_EQ(item.pixels[3], 0x80);
    // A still number is forgotten with a new picture; none leaves the item without pixels.
    item.stillNumber = 2;
    item.setPicture(nullptr);
    EXPECT_EQ(item.pixels, nullptr);
    EXPECT_EQ(item.stillNumber, 0);

    LogCapture log;
    std::vector<uint8_t> huge = flatStill(16, 16, {});
    huge[8] = 0xFF;
    huge[9] = 0x7F;
    huge[10] = 0xFF;
    huge[11] = 0x7F;
    p.bind(huge.data(), uint32_t(huge.size()));
    item.setPicture(&p);
    EXPECT_EQ(item.pixels, nullptr);
    EXPECT_TRUE(log.contains("PC: MpegImage: no 0xFFFFFFFF bytes for a 32767 x 32767 picture")) << log.text();
}

// A decoded still drawn on a frame: each 16 x 16 block of the picture uploaded to its own place
// (the still's macroblocks come row by row), the item's quad over the picture's texels, and the
// graphics memory it took given back after the draw.
class MpegImageDraw : public ::testing::Test {
protected:
    void SetUp() override {
        uint32_t size = 0;
        void* heap = game_heap(&size);
        rvg_game_memory_set(heap, size);  // the pixels lie in the game's memory
        rvgWorldScale(0, 1, 1, 1);
        packet_ = static_cast<uint8_t*>(gameHeapMemalign(64, kPacketBytes));
        gfx_set_buffer(packet_, kPacketBytes);
        block_ = gameHeapAlloc(kHeapBytes);
        menu_heap_push(block_, kHeapBytes);
        rvgBeginFrame();
        rvgDrawBuffer(0, 0, 640, 448);
    }
    void TearDown() override {
        if (rvgFrameOpen()) rvgEndFrame();
        menu_heap_pop();
        gameHeapFree(block_);
        gameHeapFree(packet_);
        rvg_game_memory_set(nullptr, uint64_t(1) << 32);
    }
    static constexpr uint32_t kPacketBytes = 1 << 18, kHeapBytes = 1 << 16;
    uint8_t* packet_ = nullptr;
    void* block_ = nullptr;
};

TEST_F(MpegImageDraw, EachBlockOfAStillGoesToItsPlaceAndTheQuadSpansThePicture) {
    // Four macroblocks of luma 148, 140, 132 and 152 (DC steps +20, -8, -8, +20), row by row.
    kzqx_menu::MpegImage item(nullptr);
    setStill(item, flatStill(32, 32, {"1110 10100", "110 0111", "110 0111", "1110 10100"}));
    ASSERT_NE(item.pixels, nullptr);
    item.x.position = 200;
    item.y.position = 100;
    item.width = 64;
    item.height = 64;
    const uint32_t freeBefore = vramAllocator().largestFree();
    item.draw();
    EXPECT_EQ(vramAllocator().largestFree(), freeBefore) << "its graphics memory given back";

    std::vector<RvgUploadPayload> uploads;
    const CommandList& list = *rvg_current_list();
    for (uint32_t i = 0; i < list.count(); ++i) {
        const RvgCommand c = rvg_list_command(list, i);
        if (c.kind != RVG_UPLOAD) continue;
        RvgUploadPayload u;
        std::memcpy(&u, c.payload, sizeof u);
        uploads.push_back(u);
    }
    ASSERT_EQ(uploads.size(), 4u);
    // Studio-range luma to full range: (L - 16) x 255 / 219.
    const struct {
        int x, y;
        double luma;
    } blocks[] = {{0, 0, 148}, {16, 0, 140}, {0, 16, 132}, {16, 16, 152}};
    for (const auto& b : blocks) {
        SCOPED_TRACE(testing::Message() << b.x << ", " << b.y);
        const auto at = std::find_if(uploads.begin(), uploads.end(),
                                     [&](const RvgUploadPayload& u) { return u.x == b.x && u.y == b.y; });
        ASSERT_NE(at, uploads.end());
        EXPECT_EQ(at->width, 16);
        EXPECT_EQ(at->height, 16);
        EXPECT_EQ(at->fbw, 1u) << "rows of 64 texels";
        EXPECT_EQ(at->block, uploads[0].block) << "one picture";
        const uint8_t* pixels = rvg_game_ptr(at->pixels, 1024);
        ASSERT_NE(pixels, nullptr);
        EXPECT_NEAR(pixels[0], (b.luma - 16) * 255 / 219, 1);
        EXPECT_NEAR(pixels[1023 - 3], (b.luma - 16) * 255 / 219, 1) << "the block's last pixel";
    }
    // The quad from the picture's first texel to its 32nd (in sixteenths, at texel centres).
    std::vector<std::vector<RvgPrimVertex>> prims;
    for (uint32_t i = 0; i < list.count(); ++i) {
        const RvgCommand c = rvg_list_command(list, i);
        if (c.kind != RVG_PRIM) continue;
        uint32_t n;
        std::memcpy(&n, c.payload + 8, 4);
        prims.emplace_back(n);
        std::memcpy(prims.back().data(), c.payload + 12, sizeof(RvgPrimVertex) * n);
    }
    ASSERT_EQ(prims.size(), 1u);
    uint16_t uMin = 0xFFFF, uMax = 0, vMin = 0xFFFF, vMax = 0;
    for (const RvgPrimVertex& v : prims[0]) {
        uMin = std::min(uMin, v.u);
        uMax = std::max(uMax, v.u);
        vMin = std::min(vMin, v.v);
        vMax = std::max(vMax, v.v);
    }
    EXPECT_EQ(uMin, 8);
    EXPECT_EQ(uMax, 32 * 16 + 8);
    EXPECT_EQ(vMin, 8);
    EXPECT_EQ(vMax, 32 * 16 + 8);
}

// An item that shows a window of its 48 x 32 still: texels 12-36 across (a quarter in, half the
// width) and 16-24 down (half way down, a quarter of the height), each corner of the quad on its
// own corner of the window.
TEST_F(MpegImageDraw, AWindowOfTheStillIsTheQuadsTextureSpan) {
    kzqx_menu::MpegImage item(nullptr);
    setStill(item, flatStill(48, 32, {"1110 10100", "110 0111", "110 0111", "1110 10100", "110 0111", "110 0111"}));
    ASSERT_NE(item.pixels, nullptr);
    item.width = 64;
    item.height = 32;
    item.startU = 0.25f;
    item.spanU = 0.5f;
    item.startV = 0.5f;
    item.spanV = 0.25f;
    item.draw();
    const CommandList& list = *rvg_current_list();
    int quads = 0;
    for (uint32_t i = 0; i < list.count(); ++i) {
        const RvgCommand c = rvg_list_command(list, i);
        if (c.kind != RVG_PRIM) continue;
        uint32_t n;
        std::memcpy(&n, c.payload + 8, 4);
        std::vector<RvgPrimVertex> v(n);
        std::memcpy(v.data(), c.payload + 12, sizeof(RvgPrimVertex) * n);
        ASSERT_FALSE(v.empty());
        uint16_t xMin = 0xFFFF, yMin = 0xFFFF;
        for (const RvgPrimVertex& x : v) {
            xMin = std::min(xMin, x.x);
            yMin = std::min(yMin, x.y);
        }
        for (const RvgPrimVertex& x : v) {
            // In sixteenths of a texel, at texel centres: the left corners at the window's left.
            EXPECT_EQ(x.u, x.x == xMin ? 12 * 16 + 8 : 36 * 16 + 8) << x.x << "," << x.y;
            EXPECT_EQ(x.v, x.y == yMin ? 16 * 16 + 8 : 24 * 16 + 8) << x.x << "," << x.y;
        }
        ++quads;
    }
    EXPECT_EQ(quads, 1);
}

}  // namespace
