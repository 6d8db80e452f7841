// The cockpit view over a car model with two drivers' heads: the eyes placed at the heads found
// and shifted by [CockpitOffsets], and the calibration panel's steps, stick, save and cancel as
// the player works them, with the values kept in the settings file.
#include <chrono>
#include <cstring>
#include <functional>
#include <string>

#include "camera_race_fixture.h"
#include "base/memory/game_heap_block.h"
#include "car_model_builder/car_model_builder.h"
#include "devices/osd/cockpit_osd.h"
#include "devices/osd/osd_panel.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "engine/rvg/record/rvg_record.h"
#include "game/camera/race/custom_cameras.h"
#include "game/camera/race/pc_headcam.h"
#include "game/carmodel/pc_cockpit_model.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_model.h"
#include "kernel/game_heap.h"
#include "model_set_builder/model_set_builder.h"
#include "settings_fixture.h"
#include "support/log_capture.h"

namespace {

// The driver's head right of the middle, the passenger's left, inside a body.
const float kDriver[2][3] = {{0.19f, 0.875f, 0.08f}, {0.41f, 1.125f, 0.32f}};
const float kPassenger[2][3] = {{-0.43f, 0.875f, 0.08f}, {-0.21f, 1.125f, 0.32f}};

std::vector<uint8_t> hcTwoSeats(uint32_t address) {
    const float body[2][3] = {{-0.9f, 0.1f, -2.1f}, {0.9f, 1.3f, 2.1f}};
    modelsetbuild::Spec s;
    for (const auto* box : {body, kDriver, kPassenger}) {
        std::vector<float> corners;
        modelsetbuild::boxTriangles(box[0], box[1], false, corners);
        modelsetbuild::Packet p{{0}};
        p.data = {modelsetbuild::trianglePart(corners)};
        s.packets.push_back(p);
    }
    return modelsetbuild::build(s, address);
}

uint8_t* hcReadCar(const char*, uint32_t* size) {
    carmodelbuild::Spec spec;
    spec.mounts = {{-0.3f, -1.0f, -0.2f, 0, 0, 0, 0, 8}, {0, -2, -6, 0, 0, 0, 0, 2}};
    spec.modelSet = hcTwoSeats;
    std::vector<uint8_t> bytes = carmodelbuild::build(spec);
    auto* block = static_cast<uint8_t*>(gameHeapMemalign(64, bytes.size()));
    if (!block) return nullptr;
    std::memcpy(block, bytes.data(), bytes.size());
    *size = uint32_t(bytes.size());
    return block;
}

class HeadcamTest : public CameraRaceTest {
public:
    void SetUp() override {
        CameraRaceTest::SetUp();
        fx.read_settings("[Graphics]\nCockpitCamera=on\n[CockpitOffsets]\nm0.mdl=0.010 -0.020 0.030 2.5\n");
        customcam_forget();
        cockpit_records_forget();
        cockpit_osd_reset();
        gameHeapInit();
        uint32_t heapSize = 0;
        void* heap = game_heap(&heapSize);
        rvg_game_memory_set(heap, heapSize);
        setCarModelFileReader(hcReadCar);
        car = organization.entry(0);
        ASSERT_TRUE(car->model.load("cars/day/m0.mdl"));
        cockpit_model_analyse(car->model.block(), car->model.blockSize());
    }
    void TearDown() override {
        cockpit_osd_reset();
        car->model.release();
        setCarModelFileReader(nullptr);
        rvg_game_memory_set(nullptr, uint64_t(1) << 32);
        cockpit_records_forget();
        customcam_forget();
        CameraRaceTest::TearDown();
    }
    void expectEye(int n, float x, float y, float z, const char* what) {
        float e[3];
        headcam_eye_position(car, n, e);
        EXPECT_NEAR(e[0], x, 1e-5) << what;
        EXPECT_NEAR(e[1], y, 1e-5) << what;
        EXPECT_NEAR(e[2], z, 1e-5) << what;
    }
    // One frame of the panel for cockpit n, with the player's steps and stick.
    void frame(int n, int steps = 0, float stickX = 0, float stickY = 0) {
        for (int i = 0; i < std::abs(steps); ++i) cockpit_osd_step(steps);
        ASSERT_TRUE(headcam_menu_active());
        EXPECT_EQ(headcam_update(car, n, 0, stickX, stickY), 1);
    }
    void toRow(int row) {
        while (cockpit_osd_row() != row) cockpit_osd_cycle_row(1);
    }

    settings_fixture fx{"headcam"};
    RaceEntryCar* car = nullptr;
};

TEST_F(HeadcamTest, EachHeadGivesACockpitEyeShiftedByItsCalibration) {
    ASSERT_EQ(headcam_cockpit_count(car), 2);
    // The head's eye: the middle of its box, 0.10 below its top; plus the offsets read.
    expectEye(1, 0.30f + 0.010f, 1.125f - 0.10f - 0.020f, 0.20f + 0.030f, "cockpit 1");
    EXPECT_FLOAT_EQ(headcam_tilt(car, 1), 2.5f);
    expectEye(2, -0.32f, 1.025f, 0.20f, "cockpit 2 without offsets");
    EXPECT_FLOAT_EQ(headcam_tilt(car, 2), 0.0f);
    // The custom cameras' cockpit point is cockpit 1's eye.
    float p[3];
    headcam_reference_point(car, 3, p);
    EXPECT_NEAR(p[0], 0.31f, 1e-5);
    EXPECT_NEAR(p[1], 1.005f, 1e-5);
    EXPECT_NEAR(p[2], 0.23f, 1e-5);
}

TEST_F(HeadcamTest, StepsAndTheStickMoveTheEyeAndSaveWritesTheSettings) {
    cockpit_osd_open_calibration();
    frame(1);
    // Side: two steps of 5 mm, then the stick fully left for a frame (0.15 m a second).
    frame(1, 2);
    frame(1, 0, -1.0f, 0);
    expectEye(1, 0.31f + 0.010f + 0.0025f, 1.005f, 0.23f, "side");
    // Forward: one step forward lowers the stored z (the panel shows it as forward).
    toRow(2);
    frame(1, 1);
    expectEye(1, 0.3225f, 1.005f, 0.23f - 0.005f, "forward");
    // Tilt: three steps of half a degree, then the stick pushed half up for a frame.
    toRow(3);
    frame(1, 3);
    frame(1, 0, 0, 0.5f);
    EXPECT_NEAR(headcam_tilt(car, 1), 2.5f + 1.5f - 20.0f * 0.5f / 60.0f, 1e-4);
    // Side is kept within a metre.
    toRow(0);
    for (int i = 0; i < 30; ++i) frame(1, 8);
    expectEye(1, 0.30f + 1.0f, 1.005f, 0.225f, "side at its limit");
    LogCapture log;
    cockpit_osd_save();
    frame(1);
    EXPECT_FALSE(cockpit_osd_active());
    EXPECT_EQ(fx.ini_value("CockpitOffsets", "m0.mdl"), "1.000 -0.020 0.025 3.8");
    EXPECT_TRUE(log.contains("PC: cockpit camera: m0.mdl cockpit 1 calibrated: eye +1.000 ")) << log.text();
    EXPECT_TRUE(log.contains(" degrees, menu model off")) << log.text();
}

// The menu-model row tells the player when the car's menu model could not be read.
TEST_F(HeadcamTest, TheMenuModelRowShowsOnNotFoundWhenTheMenuModelWasNotRead) {
    auto shown = [] {
        CockpitPanelInput in;
        in.now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
        in.width = 960;
        in.height = 540;
        std::string texts;
        for (const OsdPiece& p : cockpit_osd_panel(in, [](const char* t) { return int(std::strlen(t)); }))
            if (p.is_text) texts += "|" + p.text;
        return texts + "|";
    };
    cockpit_osd_open_calibration();
    frame(1);
    EXPECT_NE(shown().find("MENU MODEL      OFF|"), std::string::npos) << shown();
    toRow(4);
    frame(1, 1);  // the menu model on, not tried yet
    EXPECT_NE(shown().find("MENU MODEL       ON|"), std::string::npos) << shown();
    car->model.loadCockpitMenuModel(nullptr);  // no menu model file
    ASSERT_EQ(car->model.cockpitMenuModelState(), 2);
    frame(1);
    EXPECT_NE(shown().find("MENU MODEL  ON (NOT FOUND)|"), std::string::npos) << shown();
    frame(1, -1);  // off again
    EXPECT_NE(shown().find("MENU MODEL      OFF|"), std::string::npos) << shown();
    cockpit_osd_cancel();
    frame(1);
}

// The race's entry tries its car's cockpit menu model once, from the menu cars' folder.
TEST_F(HeadcamTest, TheEntryTriesItsMenuCarsCockpitModelOnce) {
    LogCapture log;
    car->loadCockpitMenuModel(nullptr);
    car->loadCockpitMenuModel(nullptr);
    EXPECT_EQ(car->model.cockpitMenuModelState(), 2);
    const std::string line = "PC: cockpit menu model menu/cars/m0.mdl: not found, the race model drawn\n";
    const std::string text = log.text();
    EXPECT_NE(text.find(line), std::string::npos) << text;
    EXPECT_EQ(text.find(line), text.rfind(line)) << "tried twice: " << text;
}

TEST_F(HeadcamTest, CancelPutsBackTheValuesAndTheMenuModelFromBeforeTheFirstCockpit) {
    cockpit_osd_open_calibration();
    frame(1);
    toRow(4);
    frame(1, 1);  // the menu model on
    EXPECT_TRUE(headcam_menu_model(car));
    toRow(1);
    frame(1, 4);  // height + 2 cm
    // The player switches to cockpit 2 and changes it too.
    frame(2, 2);
    expectEye(2, -0.32f, 1.025f + 0.010f, 0.20f, "cockpit 2 raised");
    cockpit_osd_cancel();
    frame(2);
    EXPECT_FALSE(cockpit_osd_active());
    expectEye(2, -0.32f, 1.025f, 0.20f, "cockpit 2 back");
    EXPECT_FALSE(headcam_menu_model(car)) << "the flag from before cockpit 1's edit";
    // Cockpit 1 keeps its edit: it was not the calibration running.
    expectEye(1, 0.31f, 1.005f + 0.02f, 0.23f, "cockpit 1 as edited");
    EXPECT_EQ(fx.ini_value("CockpitOffsets", "m0.mdl.2"), "(absent)");
}

TEST_F(HeadcamTest, ClosingThePanelElsewhereCancelsAndAllZerosRemoveTheKey) {
    cockpit_osd_open_calibration();
    frame(1);
    frame(1, 3);
    cockpit_osd_reset();  // the settings menu took the panel down
    EXPECT_FALSE(headcam_menu_active());
    expectEye(1, 0.31f, 1.005f, 0.23f, "cancelled");
    // Resetting every row to 0 and saving leaves no key behind.
    cockpit_osd_open_calibration();
    frame(1);
    for (int row = 0; row < 4; ++row) {
        toRow(row);
        cockpit_osd_zero_axis();
        frame(1);
    }
    cockpit_osd_save();
    frame(1);
    EXPECT_EQ(fx.ini_value("CockpitOffsets", "m0.mdl"), "(absent)");
    expectEye(1, 0.30f, 1.025f, 0.20f, "no offsets");
}

TEST_F(HeadcamTest, WithoutACockpitViewThePanelAsksForOne) {
    cockpit_osd_open_calibration();
    cockpit_osd_step(1);
    EXPECT_EQ(headcam_update(car, 0, 0, 0, 0), 1);
    EXPECT_EQ(cockpit_osd_take_step(), 0) << "the step is taken and dropped";
    // Another player's view does not work the panel.
    EXPECT_EQ(headcam_update(car, 1, 1, 0, 0), 0);
}

// The clip box a model drawn next takes: its centre, half sizes and whether it hides by it.
struct ClipSeen {
    float centre[3], half[3], mode;
};
ClipSeen clipOfNextModel() {
    const uint32_t bufferSize = 1 << 16;
    auto* buffer = static_cast<uint8_t*>(gameHeapMemalign(64, bufferSize));
    auto* block = static_cast<uint8_t*>(gameHeapMemalign(64, 64));
    ClipSeen seen{};
    if (!buffer || !block) {
        ADD_FAILURE() << "no game memory";
        return seen;
    }
    std::memset(block, 0, 64);
    auto* model = reinterpret_cast<RvgModelHeader*>(block);
    model->partCount = 1;
    gfx_set_buffer(buffer, bufferSize);
    rvgBeginFrame();
    rvgDrawModel(model);
    const CommandList& list = *rvg_current_list();
    int found = 0;
    for (uint32_t i = 0; i < list.count(); ++i) {
        const RvgCommand c = rvg_list_command(list, i);
        if (c.kind != RVG_MODEL) continue;
        const RvgModelPart& part = reinterpret_cast<const RvgModelPayload*>(c.payload)->part;
        std::memcpy(seen.centre, part.hide_centre, sizeof seen.centre);
        std::memcpy(seen.half, part.hide_extent, sizeof seen.half);
        seen.mode = part.hide_mode;
        ++found;
    }
    rvgEndFrame();
    EXPECT_EQ(found, 1);
    gameHeapFree(block);
    gameHeapFree(buffer);
    return seen;
}

// The cockpit view hides what lies within the head's box widened by 0.03 (and 0.15 more
// downwards); another eye (a custom camera's too) takes the box of the head it is in, or none.
TEST_F(HeadcamTest, TheClipBoxIsTheHeadsBoxWidenedAroundTheEye) {
    struct Case {
        const char* what;
        std::function<void()> set;
        bool box;
        float centre[3], half[3];
    };
    const float inDriver[3] = {0.30f, 1.0f, 0.2f}, inPassenger[3] = {-0.32f, 0.70f, 0.34f}, between[3] = {0, 1.0f, 0.2f};
    // A custom camera whose view stands at the driver's eye, the car's frame the world's.
    const int custom = 0, noEye = 0;
    const float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -inDriver[0], -inDriver[1], -inDriver[2], 1};
    const float carFrame[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    ASSERT_TRUE(customcam_note_eye(&custom, view, carFrame));
    const Case cases[] = {
        {"cockpit 1", [&] { headcam_clip_parts(car, 1, true); }, true, {0.30f, 0.925f, 0.20f}, {0.14f, 0.23f, 0.15f}},
        {"cockpit 2", [&] { headcam_clip_parts(car, 2, true); }, true, {-0.32f, 0.925f, 0.20f}, {0.14f, 0.23f, 0.15f}},
        {"not wanted", [&] { headcam_clip_parts(car, 1, false); }, false, {}, {}},
        {"no such cockpit", [&] { headcam_clip_parts(car, 3, true); }, false, {}, {}},
        {"eye in the driver's head", [&] { headcam_clip_eye(car, inDriver, true); }, true, {0.30f, 0.925f, 0.20f}, {0.14f, 0.23f, 0.15f}},
        {"eye low in the passenger's", [&] { headcam_clip_eye(car, inPassenger, true); }, true, {-0.32f, 0.925f, 0.20f}, {0.14f, 0.23f, 0.15f}},
        {"eye between the heads", [&] { headcam_clip_eye(car, between, true); }, false, {}, {}},
        {"eye not wanted", [&] { headcam_clip_eye(car, inDriver, false); }, false, {}, {}},
        {"custom camera's eye in the driver's head", [&] { customcam_cockpit_clip(&custom, car, true); }, true, {0.30f, 0.925f, 0.20f}, {0.14f, 0.23f, 0.15f}},
        {"custom camera's clip not wanted", [&] { customcam_cockpit_clip(&custom, car, false); }, false, {}, {}},
        {"custom camera that noted no eye", [&] { customcam_cockpit_clip(&noEye, car, true); }, false, {}, {}},
        {"the menu model's glass hides by no box", [&] { headcam_glass_list(car->model.block()); }, false, {}, {}},
    };
    for (const Case& c : cases) {
        c.set();
        const ClipSeen seen = clipOfNextModel();
        EXPECT_EQ(seen.mode, c.box ? 1.0f : 0.0f) << c.what;
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(seen.centre[k], c.centre[k], 1e-5f) << c.what << " axis " << k;
            EXPECT_NEAR(seen.half[k], c.half[k], 1e-5f) << c.what << " axis " << k;
        }
    }
    headcam_clip_parts(car, 1, false);
}

}  // namespace
