// A frame of a race on the demo disc's courses, recorded as the game records it, read back as a
// list of the scene's passes: the night loop live (its wet road, its lamps, the cars' lamps) and
// the day loop played back (its depth of field). Each pass is named by what the recording shows
// of it: the renderer's section marks, the buffer a draw goes into, the model set a model comes
// from and the commands of the whole-buffer passes; the passes must come in the scene's order.
#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "conductor_fixture.h"
#include "demo_car_models.h"
#include "demo_night_car.h"
#include "demo_race_files.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "engine/rvg/record/rvg_frame.h"
#include "engine/rvg/record/rvg_record.h"
#include "engine/rvg/record/rvg_services.h"
#include "game/camera/race/camera_view.h"
#include "game/camera/tracks/camera_track.h"
#include "game/course_draw/course_draw.h"
#include "game/dynamics/course_layout.h"
#include "game/fonts/font_dict.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_frame.h"
#include "game/gl/glare.h"
#include "game/gl/gl_state.h"
#include "game/gl/screen_buffers.h"
#include "game/race/object/race_object.h"
#include "kernel/game_heap.h"
#include "race_doubles.h"

namespace race_demo_frame_test {

// The graphics registers of the whole-buffer blends, and the blend that moves the buffer towards
// the drawn picture by the fixed alpha: (source - destination) x FIX + destination.
constexpr uint32_t kFrameRegister = 0x4C, kAlphaRegister = 0x42, kLerpSelector = 100;

// The race's course for its cameras, with the demo disc's start track.
class DemoStartCourse : public RaceCameraCourse {
public:
    const CameraTrackSet& startTracks() const override { return start; }
    CameraTrackSet start;
};

class DemoRaceFrame : public ::testing::Test {
protected:
    void SetUp() override {
        csr_ = _mm_getcsr();
        _mm_setcsr((csr_ & ~0xE040u) | 0x6000u | 0x8000u | 0x0040u);  // the game threads' mode
        gameHeapInit();
        uint32_t heapSize = 0;
        void* heap = game_heap(&heapSize);
        rvg_game_memory_set(heap, heapSize);
        demo_disc::add_race_files(files_);
        demo_disc::add_night_car_models(files_);
        for (const auto& [path, bytes] : files_) {
            if (path == "cars/night/car_a") demo_night_car::model().assign(bytes.begin(), bytes.end());
            if (path == "cameras/start.cam") startTrack_ = bytes;
        }
        newFixture();
        raceDoubles().modelFiles = true;
        raceHost().readCarModel = demo_night_car::read;
        raceHost().loadCourse = [](RaceOrganization&) { return true; };
        packets_.assign(8 << 20, 0);
    }
    void TearDown() override {
        race_.reset();
        dropStartTrack();
        fixture_.reset();
        raceHostReset();
        rvg_game_memory_set(nullptr, uint64_t(1) << 32);
        _mm_setcsr(csr_);
    }

    // The race on the course, four cars on its grid, started in the mode and run for five seconds:
    // the computer's cars have driven off, some in front of the player's, some behind.
    bool startOn(const char* course, RaceMode mode) {
        RaceFixture& f = *fixture_;
        f.course.freeData();
        f.organization.courseCode = nameToCode(course);
        if (!f.course.load(f.organization.courseCode)) return false;
        f.addCars(4);
        race_ = std::make_unique<RacePS2Base>();
        race_->organization = &f.organization;
        race_->conductor = &conductor_;
        screenBuffers().init();
        race_->start(mode);
        for (int i = 0; i < 300; ++i) race_->tickBy(1.0f / 60.0f);
        return true;
    }

    // The demo disc's courses offered afresh, with no race and no cars.
    void newFixture() {
        race_.reset();
        fixture_.reset();
        fixture_ = std::make_unique<RaceFixture>();
        for (const auto& [path, bytes] : files_)
            if (path == "courses/US/a" || path == "courses/US/b")
                fixture_->files.add("courses/US", path.substr(11), std::vector<uint8_t>(bytes.begin(), bytes.end()));
        courseRegionFolderFrom(fixture_->files);
    }
    void dropStartTrack() {
        if (startCourse_.start.data) gameHeapFree(startCourse_.start.data);
        startCourse_.start = CameraTrackSet{};
    }

    // The race on the course as the game starts it, its cameras with the disc's start track, and
    // its three-second count-down begun, then run for the ticks given.
    bool startCountdownOn(const char* course, int ticks) {
        dropStartTrack();
        const uint32_t size = uint32_t(startTrack_.size());
        void* block = gameHeapMemalign(64, size);
        if (!block) return false;
        std::memcpy(block, startTrack_.data(), size);
        startCourse_.start = CameraTrackSet{static_cast<uint8_t*>(block), size};
        if (!CameraTrack::relocate(startCourse_.start, "cameras/start.cam")) return false;
        RaceFixture& f = *fixture_;
        f.course.freeData();
        f.organization.courseCode = nameToCode(course);
        if (!f.course.load(f.organization.courseCode)) return false;
        startCourse_.bind(&f.course);
        f.addCars(4);
        race_ = std::make_unique<RacePS2Base>();
        race_->organization = &f.organization;
        race_->conductor = &conductor_;
        race_->cameraManager().setCourse(&startCourse_);
        screenBuffers().init();
        race_->start(kRaceLive);
        race_->tickBy(1.0f / 60.0f);
        f.organization.countdownFrames = 180;
        for (int i = 0; i < ticks; ++i) race_->tickBy(1.0f / 60.0f);
        return true;
    }

    // The next frame drawn; its passes in their order, a pass named again only when others came
    // between.
    std::vector<std::string> drawnPasses() {
        gfx_set_buffer(packets_.data(), uint32_t(packets_.size()));
        rvgBeginFrame();
        const FrameBuffer& frame = screenBuffers().colour.current();
        race_->draw(const_cast<FrameBuffer*>(&frame));
        std::vector<std::string> passes = namePasses(*rvg_current_list(), uint32_t(frame.address) / 64);
        weatherPackets_ = packetsBetween(*rvg_current_list(), kWeatherSection, kSmokeSection);
        rvgEndFrame();
        return passes;
    }

    // The next frame drawn as a split screen's two views stacked, each half the frame; each
    // view's passes.
    std::vector<std::vector<std::string>> drawnViews() {
        gfx_set_buffer(packets_.data(), uint32_t(packets_.size()));
        rvgBeginFrame();
        FrameBuffer& frame = screenBuffers().colour.current();
        std::vector<std::vector<std::string>> views;
        const int half = frame.drawHeight() / 2;
        for (int v = 0; v < 2; ++v) {
            const uint32_t from = rvg_current_list()->count();
            FrameBuffer part;
            part.assign(frame);
            part.setViewport(0, v * half, frame.width, half);
            race_->cameraManager().setView(v);
            race_->drawViewScene(&part, v, 1.2f);
            views.push_back(namePasses(*rvg_current_list(), uint32_t(frame.address) / 64, from));
        }
        rvgEndFrame();
        return views;
    }

    std::vector<std::string> namePasses(const CommandList& list, uint32_t frameBlock, uint32_t from = 0) {
        const CourseBlock& block = fixture_->course.block();
        // A model belongs to the last set of the course that starts at or before it.
        std::map<uint32_t, std::string> sets;
        for (auto [word, name] : {std::pair{course::kMainModels, "course"}, {course::kSkyModels, "sky"},
                                  {course::kBackdropModels, "backdrop"}, {course::kEnvModels, "environment"},
                                  {course::kLayerAModels, "reflections"}, {course::kLayerBModels, "reflections"},
                                  {course::kEnvSkyModels, "environment"}, {course::kMirrorSkyModels, "mirror"},
                                  {course::kOverlayModels, "course"}})
            if (void* set = courseModelSet(block, word)) sets[rvg_game_ref(set)] = name;
        // Everything else the scene draws is the cars' (their models are read into the heap).
        const uint32_t courseBegins = rvg_game_ref(block.data), courseEnds = rvg_game_ref(block.data + block.size);
        std::vector<std::string> passes;
        uint64_t frameRegister = 0, tex0 = 0, alpha = 0;
        auto add = [&](const std::string& pass) {
            if (passes.empty() || passes.back() != pass) passes.push_back(pass);
        };
        for (uint32_t i = from; i < list.count(); ++i) {
            const RvgCommand cmd = rvg_list_command(list, i);
            const uint32_t fbw = uint32_t(frameRegister >> 16) & 0x3F;
            const uint32_t fbp = uint32_t(frameRegister & 0x1FF) * 32;
            switch (cmd.kind) {
            case RVG_REGS: {
                const auto* r = reinterpret_cast<const RvgRegsPayload*>(cmd.payload);
                if (r->context_mask & (1u << GS_FRAME)) frameRegister = r->context[GS_FRAME];
                if (r->context_mask & (1u << GS_TEX0)) tex0 = r->context[GS_TEX0];
                if (r->context_mask & (1u << GS_ALPHA)) alpha = r->context[GS_ALPHA];
                break;
            }
            case RVG_GIF: {
                // A packet of its own into the frame (the drops'): what it samples, how it blends.
                if (fbp != frameBlock) {
                    add("packet");
                    break;
                }
                std::string pass = "packet > frame";
                if (uint32_t(tex0 & 0x3FFF) == fbp) pass += ", sampling the frame";
                pass += ", blend " + std::to_string(uint32_t(alpha & 0xFF)) + " fix " +
                        std::to_string(uint32_t(alpha >> 32) & 0xFF);
                add(pass);
                break;
            }
            case RVG_GPU_SECTION: {
                uint32_t section = 0;
                std::memcpy(&section, cmd.payload, 4);
                add("section " + std::to_string(section));
                break;
            }
            case RVG_MODEL:
            case RVG_STRIP: {
                // The cars' environment map is 256 pixels wide, its views 128.
                if (fbw == 4 || fbw == 2) {
                    add("environment map");
                    break;
                }
                if (cmd.kind == RVG_STRIP) break;
                const uint32_t ref = reinterpret_cast<const RvgModelPayload*>(cmd.payload)->part.model;
                auto it = sets.upper_bound(ref);
                std::string set = ref < courseBegins || ref >= courseEnds ? "cars" : it == sets.begin() ? "?" : std::prev(it)->second;
                // The sun's disc glows in the sky.
                if (ref == rvg_game_ref(glowDiscModel())) set = "sky";
                if (fbp == frameBlock) set += " > frame";
                add(set);
                break;
            }
            case RVG_PRIM: {
                uint32_t prim = 0;
                std::memcpy(&prim, cmd.payload, 4);
                const bool textured = prim & 0x10;
                const bool colourMasked = uint32_t(frameRegister >> 32) == 0xFFFFFFFFu;
                // The work buffer drawn over itself for its depth; the captured planes (8-bit
                // top bytes) over the frame.
                if (textured && colourMasked && uint32_t(tex0 & 0x3FFF) == fbp) add("depth-only pass");
                else if (textured && (uint32_t(tex0 >> 20) & 0x3F) == 0x1B && fbp == frameBlock) add("cut fade");
                else if (textured && fbp == frameBlock) add("into the frame");
                break;
            }
            case RVG_AD: {
                // A whole-buffer blend: FRAME set to the buffer blended into, then ALPHA with its
                // selector and fixed alpha.
                uint32_t address = 0;
                uint64_t value = 0;
                std::memcpy(&address, cmd.payload, 4);
                std::memcpy(&value, cmd.payload + 8, 8);
                if (address == kFrameRegister) frameRegister = value;
                if (address == kAlphaRegister && (value & 0xFF) == kLerpSelector && fbp == frameBlock)
                    add("screen blend " + std::to_string(uint32_t(value >> 32) & 0xFF));
                break;
            }
            case RVG_FLARE_QUERY: add("flare queries"); break;
            case RVG_POST_AA: add("anti-aliasing"); break;
            case RVG_PFX_SPLIT: add("capture"); break;
            default: break;
            }
        }
        return passes;
    }

    // The passes that are named, in the order they first come.
    static std::vector<std::string> firstOf(const std::vector<std::string>& passes, const std::vector<std::string>& named) {
        std::vector<std::string> order;
        for (const std::string& p : passes)
            if (std::find(named.begin(), named.end(), p) != named.end() &&
                std::find(order.begin(), order.end(), p) == order.end())
                order.push_back(p);
        return order;
    }
    static std::vector<std::string> sections(const std::vector<std::string>& passes) {
        std::vector<std::string> out;
        for (const std::string& p : passes)
            if (p.rfind("section ", 0) == 0) out.push_back(p);
        return out;
    }

    // The packets the frame recorded from a section's mark to another's.
    static int packetsBetween(const CommandList& list, uint32_t fromSection, uint32_t toSection) {
        int count = 0;
        bool inside = false;
        for (uint32_t i = 0; i < list.count(); ++i) {
            const RvgCommand cmd = rvg_list_command(list, i);
            if (cmd.kind == RVG_GPU_SECTION) {
                uint32_t section = 0;
                std::memcpy(&section, cmd.payload, 4);
                if (section == fromSection) inside = true;
                if (section == toSection) inside = false;
            }
            if (inside && cmd.kind == RVG_GIF) ++count;
        }
        return count;
    }

    static constexpr uint32_t kWeatherSection = 5, kSmokeSection = 6;
    unsigned csr_ = 0;
    demo_disc::DemoFiles files_;
    std::string startTrack_;
    int weatherPackets_ = 0;
    DemoStartCourse startCourse_;
    std::unique_ptr<RaceFixture> fixture_;
    DynamicsConductorSinglePlayer conductor_;
    std::unique_ptr<RacePS2Base> race_;
    std::vector<uint8_t> packets_;
};

// The night race's frames: the environment map, the sky, the sky's depth, the course, the wet
// road's reflections, the cars, the rear-view mirror; the flares' queries and the anti-aliasing;
// the picture into the frame; the cut fade over it, from the picture the race's first frame
// captured. The sections mark: scene and course, flares and particles, the copy, the smoke, the
// flares, the overlays, the end.
TEST_F(DemoRaceFrame, TheNightRacesFramesRunTheScenesPassesInTheirOrder) {
    ASSERT_TRUE(startOn("b", kRaceLive));
    // A face chosen before the frame is not the overlays' after the scene.
    static const uint8_t face[64] = {};
    FontDict::insert("other face", face);
    FontDict::setFace("other face");
    ASSERT_EQ(FontDict::currentFace(), face);
    const std::vector<std::string> first = drawnPasses();
    EXPECT_NE(FontDict::currentFace(), face);
    FontDict::remove("other face");
    EXPECT_EQ(firstOf(first, {"into the frame", "section 8", "capture", "cut fade", "section 0"}),
              (std::vector<std::string>{"into the frame", "section 8", "capture", "cut fade", "section 0"}));
    const std::vector<std::string> passes = drawnPasses();
    EXPECT_EQ(sections(passes), (std::vector<std::string>{"section 1", "section 2", "section 3", "section 6",
                                                          "section 7", "section 8", "section 0"}));
    EXPECT_EQ(std::find(passes.begin(), passes.end(), "capture"), passes.end()) << "captured at the first frame only";
    const std::vector<std::string> named = {"section 1",     "environment map", "sky",          "depth-only pass",
                                            "course",        "reflections",     "cars",         "mirror",
                                            "section 2",     "flare queries",   "anti-aliasing", "section 3",
                                            "into the frame", "section 8",      "cut fade",     "section 0"};
    EXPECT_EQ(firstOf(passes, named), named);
}

// The night loop's lighting has rain, and the start track's camera, the count-down's view, asks
// for the weather: the drops are drawn into the finished picture between the copy into the frame
// and the smoke, under their own section mark, each a packet of its own that samples the frame,
// half the drop over half the picture (selector 100, fix 64 of 128); of the drops the lighting
// asks for, more than a tenth and at most all, after the packet that starts them. The on-board
// view after the count-down asks for none; the day loop has no rain.
TEST_F(DemoRaceFrame, TheRainsDropsAreDrawnWhereTheLightingAndTheCameraAskForThem) {
    struct Case {
        const char* course;
        int ticks;  // into the three-second count-down: the start track's camera until 120
        bool drops;
    };
    const std::string drop = "packet > frame, sampling the frame, blend 100 fix 64";
    for (const Case& c : {Case{"b", 30, true}, Case{"b", 90, true}, Case{"b", 150, false}, Case{"a", 30, false}}) {
        SCOPED_TRACE(std::string(c.course) + " after " + std::to_string(c.ticks) + " ticks");
        newFixture();
        ASSERT_TRUE(startCountdownOn(c.course, c.ticks));
        drawnPasses();
        const std::vector<std::string> passes = drawnPasses();
        const bool weather = std::find(passes.begin(), passes.end(), "section 5") != passes.end();
        EXPECT_EQ(weather, c.drops);
        EXPECT_EQ(std::find(passes.begin(), passes.end(), drop) != passes.end(), c.drops);
        if (!c.drops) {
            EXPECT_EQ(weatherPackets_, 0);
            continue;
        }
        EXPECT_EQ(sections(passes), (std::vector<std::string>{"section 1", "section 2", "section 3", "section 5",
                                                              "section 6", "section 7", "section 8", "section 0"}));
        const std::vector<std::string> named = {"section 3", "into the frame", "section 5", drop, "section 6"};
        EXPECT_EQ(firstOf(passes, named), named);
        int32_t count = 0;
        std::memcpy(&count, fixture_->course.lighting() + 176, 4);
        EXPECT_GT(weatherPackets_, 1 + count / 10) << "a tenth of the drops: their box lies ahead of the eye";
        EXPECT_LE(weatherPackets_, 1 + count);
    }
}

// A played-back race on the day loop, whose lighting asks for depth of field: the depth of
// field's section between the copy's and the smoke's, and no mirror.
TEST_F(DemoRaceFrame, TheDayReplaysFrameRunsTheDepthOfFieldAndNoMirror) {
    ASSERT_TRUE(startOn("a", kRaceReplay));
    drawnPasses();
    const std::vector<std::string> passes = drawnPasses();
    EXPECT_EQ(sections(passes), (std::vector<std::string>{"section 1", "section 2", "section 3", "section 4",
                                                          "section 6", "section 7", "section 8", "section 0"}));
    EXPECT_EQ(std::find(passes.begin(), passes.end(), "mirror"), passes.end());
    const std::vector<std::string> named = {"section 1", "sky",          "depth-only pass", "course",    "reflections",
                                            "cars",      "section 2",    "anti-aliasing",   "section 3", "section 4",
                                            "into the frame", "section 0"};
    EXPECT_EQ(firstOf(passes, named), named);
}

// The camera's flash over the night race's frame after the cut fade: the frame blended towards
// white at the flash's level, at most 0.8 (FIX in 128ths); none without a flash or once a fading
// flash has fallen below 0.
TEST_F(DemoRaceFrame, TheCamerasFlashIsBlendedOverTheFrameAfterTheCutFade) {
    ASSERT_TRUE(startOn("b", kRaceLive));
    struct Case {
        bool flash;
        float level;
        const char* blend;
    };
    for (const Case& c : {Case{false, 0.0f, nullptr}, Case{true, 1.5f, "screen blend 102"},
                          Case{true, 0.5f, "screen blend 64"}, Case{true, -0.1f, nullptr}}) {
        SCOPED_TRACE(c.level);
        race_->cameraManager().effectsReset();
        if (c.flash) race_->cameraManager().startFlash(c.level, false);
        const std::vector<std::string> passes = drawnPasses();
        std::vector<std::string> blends;
        for (const std::string& p : passes)
            if (p.rfind("screen blend", 0) == 0) blends.push_back(p);
        if (!c.blend) {
            EXPECT_TRUE(blends.empty()) << blends.front();
            continue;
        }
        EXPECT_EQ(blends, std::vector<std::string>{c.blend});
        EXPECT_EQ(firstOf(passes, {"cut fade", c.blend, "section 0"}), (std::vector<std::string>{"cut fade", c.blend, "section 0"}));
    }
}

// A split screen's two views: each captures the picture at its own first frame and fades from
// it, the whole frame's fade untouched; at the next frame each still fades, with no capture.
TEST_F(DemoRaceFrame, EachViewOfASplitScreenFadesFromItsOwnFirstPicture) {
    ASSERT_TRUE(startOn("b", kRaceLive));
    race_->cameraManager().setViewCount(2);
    const std::vector<std::string> fade = {"into the frame", "capture", "cut fade", "section 0"};
    const std::vector<std::vector<std::string>> first = drawnViews();
    for (int v = 0; v < 2; ++v) {
        SCOPED_TRACE(v);
        EXPECT_EQ(firstOf(first[size_t(v)], fade), fade);
        EXPECT_NEAR(race_->viewFades[v].time, 1.0f - (1.0f / 60.0f) / 0.5f, 1e-5f);
    }
    EXPECT_FLOAT_EQ(race_->cutFadeTime, 0.0f);
    race_->tickBy(1.0f / 60.0f);
    EXPECT_NEAR(race_->viewFades[1].time, 1.0f - (2.0f / 60.0f) / 0.5f, 1e-5f);
    const std::vector<std::vector<std::string>> next = drawnViews();
    for (int v = 0; v < 2; ++v) {
        SCOPED_TRACE(v);
        EXPECT_EQ(firstOf(next[size_t(v)], fade), (std::vector<std::string>{"into the frame", "cut fade", "section 0"}));
    }
}

// The camera manager's flash is one for all its views: a split screen's frame flashes once, after
// its last view.
TEST_F(DemoRaceFrame, ASplitScreensFrameFlashesOnceAfterItsLastView) {
    ASSERT_TRUE(startOn("b", kRaceLive));
    race_->cameraManager().setViewCount(2);
    race_->cameraManager().startFlash(1.0f, false);
    const std::vector<std::vector<std::string>> views = drawnViews();
    auto blends = [](const std::vector<std::string>& passes) {
        return std::count(passes.begin(), passes.end(), std::string("screen blend 102"));
    };
    EXPECT_EQ(blends(views[0]), 0);
    EXPECT_EQ(blends(views[1]), 1);
}

}  // namespace race_demo_frame_test
