// The custom cameras made, edited, saved, cancelled and deleted on the settings menu's panel,
// through the on-board camera that shows them: the panel's requests, rows, steps and stick, the
// accelerator of held steps, the reference point changed in place, and what reaches
// [CustomCameras] and the notices.
#include <cmath>
#include <cstring>
#include <string>

#include "camera_race_fixture.h"
#include "devices/osd/cockpit_osd.h"
#include "files/settings/settings_menu_notice.h"
#include "game/camera/race/custom_cameras.h"
#include "game/camera/race/pc_customcam.h"
#include "settings_fixture.h"
#include "support/log_capture.h"

namespace {

std::vector<CameraMountRecord> g_editMounts;
CameraMounts editTestMounts(const RaceEntryCar*) { return {g_editMounts.data(), uint32_t(g_editMounts.size())}; }

class CustomCameraEditTest : public CameraRaceTest {
public:
    void SetUp() override {
        CameraRaceTest::SetUp();
        fx.read_settings("[CustomCameras]\n"
                         "global.1=center onboard 0.250 1.100 -0.400 0.0 0.0 0.0 70.0 100 100 100 100 100 100 100 100 Hood\n"
                         "m0.mdl.1=chase chase 0.000 0.500 0.000 0.0 0.0 0.0 50.0 0 0 0 0 0 0 0 0 Own\n");
        customcam_forget();
        customcam_edit_forget();
        cockpit_osd_reset();
        CameraMountRecord bumper{}, chase{};
        bumper.y = -1.0f, bumper.z = -1.2f;
        chase.x = 0.4f, chase.y = -2.0f, chase.z = -6.0f;
        g_editMounts = {bumper, chase};
        setCameraMountSource(editTestMounts);
        view.init(&organization, &course, 0);
        view.refresh();
        camera.reset(view);
    }
    void TearDown() override {
        cockpit_osd_reset();
        customcam_edit_forget();
        customcam_forget();
        CameraRaceTest::TearDown();
    }
    void frame() {
        control.play = 0;
        CameraStep step{&organization, &control, view, table};
        camera.step(step);
    }
    void toRow(int row) {
        while (cockpit_osd_row() != row) cockpit_osd_cycle_row(1);
    }
    const custom_camera& global(int i) { return customcam_list("global").records[i]; }

    settings_fixture fx{"custom_camera_edit"};
    CameraView view;
    CarProgressTable table;
    CameraTestControl control;
    OnBoardCamera camera;
};

TEST_F(CustomCameraEditTest, ANewGlobalCameraIsShownEditedAndSaved) {
    camera.selectView(1);  // made from the chase view shown
    cockpit_osd_open_custom(1);
    frame();
    EXPECT_EQ(camera.customCamera, 2) << "after the one global camera";
    EXPECT_EQ(customcam_list("global").count, 2);
    EXPECT_STREQ(global(1).name, "Custom 1");
    EXPECT_EQ(customcam_count(organization.entry(0)), 3) << "the car's own moved up by one";
    // Side one step right, then the field of view five degrees wider.
    toRow(2);
    cockpit_osd_step(1);
    frame();
    toRow(8);
    for (int i = 0; i < 5; ++i) cockpit_osd_step(1);
    frame();
    LogCapture log;
    cockpit_osd_save();
    frame();
    EXPECT_FALSE(cockpit_osd_active());
    EXPECT_EQ(fx.ini_value("CustomCameras", "global.2"),
              "chase chase 0.010 0.000 0.000 0.0 0.0 0.0 65.0 0 0 0 100 100 100 100 100 Custom 1");
    EXPECT_EQ(settings_menu_notice_current().text, "CAMERA SAVED: CUSTOM 1");
    EXPECT_TRUE(log.contains("PC: custom camera: global.2 \"Custom 1\" saved: from chase, chase")) << log.text();
    EXPECT_EQ(camera.customCamera, 2);
}

// A camera made while a built-in view is shown starts from that view: its reference point, type,
// place, angles, field of view and rigidities are the view's, and it shows the same picture
// (the views below shake with nothing at rest).
TEST_F(CustomCameraEditTest, ANewCameraStartsFromTheBuiltInViewShown) {
    CameraMountRecord fixed{}, outside{};
    fixed.x = 0.3f, fixed.y = -1.2f, fixed.z = -0.5f;
    fixed.pitch = 10.0f, fixed.yaw = 200.0f, fixed.roll = -5.0f;
    fixed.zoom = 2.0f;  // a field of view of 2 atan(1/2)
    fixed.flags = 4 | 8;
    outside.x = -1.5f, outside.y = -0.8f, outside.z = 2.0f;
    outside.flags = 2 | 8;
    g_editMounts.push_back(fixed);
    g_editMounts.push_back(outside);
    settings_set_extra_cameras(true);
    struct Case {
        int view;
        const char* saved;  // the camera's [CustomCameras] line, without its name
        bool same_picture;
    };
    const Case cases[] = {
        {0, "bumper onboard 0.000 0.000 0.000 0.0 0.0 0.0 60.0 100 100 100 100 100 100 100 0", false},
        {1, "chase chase 0.000 0.000 0.000 0.0 0.0 0.0 60.0 0 0 0 100 100 100 100 100", true},
        {2, "center onboard -0.300 1.200 0.500 -160.0 -10.0 -5.0 53.1 100 100 100 100 100 100 100 100", true},
        {3, "center chase 1.500 0.800 -2.000 0.0 0.0 0.0 60.0 100 100 100 0 100 0 0 100", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "view " << c.view);
        place(0, 3.0f, -4.0f, 0.5f, 0.7f);
        view.refresh();
        camera.selectCustom(0);
        camera.selectView(c.view);
        frame();
        float shown[16];
        std::memcpy(shown, camera.view, sizeof shown);
        cockpit_osd_open_custom(1);
        frame();
        ASSERT_EQ(camera.customCamera, 2);
        if (c.same_picture) {
            for (int i = 0; i < 16; ++i) EXPECT_NEAR(camera.view[i], shown[i], 2e-4f) << "element " << i;
        }
        cockpit_osd_save();
        frame();
        EXPECT_EQ(fx.ini_value("CustomCameras", "global.2"), std::string(c.saved) + " Custom 1");
        // Deleted again for the next view.
        cockpit_osd_set_request(4);
        frame();
        ASSERT_EQ(customcam_list("global").count, 1);
    }
}

TEST_F(CustomCameraEditTest, CancellingANewCameraRemovesItAndLeavesNoCustomCameraShown) {
    cockpit_osd_open_custom(2);
    frame();
    EXPECT_EQ(camera.customCamera, 3);
    EXPECT_STREQ(customcam_list("m0.mdl").records[1].name, "Car custom 1");
    cockpit_osd_cancel();
    frame();
    EXPECT_EQ(camera.customCamera, 0);
    EXPECT_EQ(customcam_list("m0.mdl").count, 1);
    EXPECT_EQ(fx.ini_value("CustomCameras", "m0.mdl.2"), "(absent)");
}

TEST_F(CustomCameraEditTest, EditingAShownCameraAndCancellingPutsItBack) {
    camera.restoreView(64);  // Hood
    frame();
    cockpit_osd_open_custom(0);
    frame();
    ASSERT_TRUE(customcam_editing());
    toRow(1);
    cockpit_osd_step(1);  // on-board becomes chase
    frame();
    EXPECT_EQ(global(0).type, 0);
    EXPECT_EQ(camera.viewIndex, 1) << "the chase type re-applied at once";
    cockpit_osd_cancel();
    frame();
    EXPECT_EQ(global(0).type, 1);
    EXPECT_EQ(camera.viewIndex, 0);
    EXPECT_EQ(camera.customCamera, 1);
    // Closing the panel from the settings menu undoes a running edit at the next frame.
    cockpit_osd_open_custom(0);
    frame();
    toRow(3);
    cockpit_osd_step(1);
    frame();
    EXPECT_NEAR(global(0).height, 1.11f, 1e-6);
    cockpit_osd_reset();
    frame();
    EXPECT_FALSE(customcam_editing());
    EXPECT_NEAR(global(0).height, 1.1f, 1e-6);
}

TEST_F(CustomCameraEditTest, HeldStepsSpeedUpAndARestStartsThemAgain) {
    custom_camera r{};
    customcam_edit_begin(nullptr, "global", 0, false, r);
    const RaceEntryCar* car = organization.entry(0);
    // 25 single steps: 20 of 1 cm, then 5 cm each.
    for (int i = 0; i < 25; ++i) customcam_adjust(r, car, 2, 1, 0, 0);
    EXPECT_NEAR(r.side, 20 * 0.01 + 5 * 0.05, 1e-4);
    // Up to a total of 60 at 5 cm, then 25 cm a step.
    for (int i = 25; i < 65; ++i) customcam_adjust(r, car, 2, 1, 0, 0);
    EXPECT_NEAR(r.side, 0.45 + 35 * 0.05 + 5 * 0.25, 1e-3);
    // 41 frames without a step: the next one is 1 cm again; so is a step the other way.
    for (int i = 0; i < 41; ++i) customcam_adjust(r, car, 2, 0, 0, 0);
    const float before = r.side;
    customcam_adjust(r, car, 2, 1, 0, 0);
    EXPECT_NEAR(r.side, before + 0.01f, 1e-4);
    for (int i = 0; i < 30; ++i) customcam_adjust(r, car, 2, 1, 0, 0);
    const float fast = r.side;
    customcam_adjust(r, car, 2, -1, 0, 0);
    EXPECT_NEAR(r.side, fast - 0.01f, 1e-4);
    // Forward steps lower the stored z: the panel shows forward as minus z.
    customcam_adjust(r, car, 4, 1, 0, 0);
    EXPECT_NEAR(r.forward, -0.01f, 1e-6);
    CockpitOsdRow rows[17];
    customcam_panel_rows(r, rows);
    const char* const labels[17] = {"FROM",  "TYPE",  "SIDE",        "HEIGHT",     "FORWARD",    "PAN",   "TILT", "ANGLE", "FOV",
                                    "TURN",  "PITCH", "ROLL",        "SPEED SHAKE", "SLIP SHAKE", "SIDE FORCE", "BUMPS", "SWAY"};
    for (int i = 0; i < 17; ++i) EXPECT_STREQ(rows[i].label, labels[i]) << i;
    EXPECT_STREQ(rows[0].value, "CAR CENTER");
    EXPECT_STREQ(rows[1].value, "CHASE");
    EXPECT_STREQ(rows[4].value, "  +0.010 M");
    EXPECT_STREQ(rows[8].value, "     0.0 DEG");
    EXPECT_STREQ(rows[9].value, "       0 %");
    // The stick on a rigidity row: 50 points a second at full push, the fractions carried over;
    // 0.6 of a push gives half a point a frame.
    r.rigidity[0] = 50;
    for (int i = 0; i < 6; ++i) customcam_adjust(r, car, 9, 0, 0, 0.6f);
    EXPECT_EQ(r.rigidity[0], 53);
    // Pan wraps round; tilt stops at 90.
    r.pan = 179.5f;
    customcam_adjust(r, car, 5, 2, 0, 0);
    EXPECT_NEAR(r.pan, -179.5f, 1e-4);
    r.tilt = 89.0f;
    customcam_adjust(r, car, 6, 4, 0, 0);
    EXPECT_EQ(r.tilt, 90.0f);
}

TEST_F(CustomCameraEditTest, ChangingTheReferencePointKeepsTheCameraInPlace) {
    custom_camera r{};
    r.from = 2;  // the chase mount: (-0.4, 2, 6)
    r.side = 0.5f, r.height = -0.5f, r.forward = -1.0f;
    customcam_edit_begin(nullptr, "global", 0, false, r);
    const RaceEntryCar* car = organization.entry(0);
    const float place[3] = {0.1f, 1.5f, 5.0f};
    struct Case {
        int step, from;
        float reference[3];
    };
    // Forward to the cockpit (the driver's eye, the bumper mount negated), round to the car's
    // centre, back to the cockpit.
    for (const Case& c : {Case{1, 3, {0, 1.0f, 1.2f}}, Case{1, 0, {0, 0, 0}}, Case{-1, 3, {0, 1.0f, 1.2f}}}) {
        customcam_adjust(r, car, 0, c.step, 0, 0);
        EXPECT_EQ(r.from, c.from);
        EXPECT_NEAR(r.side + c.reference[0], place[0], 1e-5) << c.from;
        EXPECT_NEAR(r.height + c.reference[1], place[1], 1e-5) << c.from;
        EXPECT_NEAR(r.forward + c.reference[2], place[2], 1e-5) << c.from;
    }
    // A model without a mount table: the bumper point just above the car's centre, the chase
    // point behind and above it.
    setCameraMountSource(nullptr);
    const float defaults[2][3] = {{0, 0.8f, 0}, {0, 1.5f, 6.0f}};
    for (int from = 1; from <= 2; ++from) {
        float p[3];
        headcam_reference_point(car, from, p);
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(p[k], defaults[from - 1][k]) << from << " axis " << k;
    }
}

TEST_F(CustomCameraEditTest, NamesTakeTheLowestFreeNumberAndANinthCameraIsRefused) {
    CustomCamList& list = customcam_list("global");
    std::snprintf(list.records[0].name, sizeof list.records[0].name, "custom 1");
    list.records[1] = list.records[0];
    std::snprintf(list.records[1].name, sizeof list.records[1].name, "Custom 3");
    list.count = 2;
    int current = 1;  // the first camera shown
    customcam_new(nullptr, organization.entry(0), "global", nullptr, &current);
    EXPECT_STREQ(list.records[2].name, "Custom 2");
    EXPECT_EQ(current, 3);
    // A new camera copies the one shown.
    EXPECT_EQ(list.records[2].from, 0);
    EXPECT_EQ(list.records[2].type, 1);
    while (list.count < 8) customcam_new(nullptr, organization.entry(0), "global", nullptr, &current);
    cockpit_osd_open_custom(0);
    customcam_new(nullptr, organization.entry(0), "global", nullptr, &current);
    EXPECT_EQ(list.count, 8);
    EXPECT_EQ(settings_menu_notice_current().text, "8 CAMERAS ALREADY: DELETE ONE");
    EXPECT_FALSE(cockpit_osd_active());
}

TEST_F(CustomCameraEditTest, DeleteRemovesTheCameraShownAndWritesTheList) {
    cockpit_osd_set_request(4);
    frame();
    EXPECT_EQ(settings_menu_notice_current().text, "NO CUSTOM CAMERA IN VIEW");
    camera.restoreView(64);
    frame();
    cockpit_osd_set_request(4);
    frame();
    EXPECT_EQ(settings_menu_notice_current().text, "CAMERA DELETED: HOOD");
    EXPECT_EQ(camera.customCamera, 0);
    EXPECT_EQ(customcam_list("global").count, 0);
    EXPECT_EQ(fx.ini_value("CustomCameras", "global.1"), "(absent)");
    // The car's own camera is number 1 now.
    EXPECT_STREQ(customcam_name(organization.entry(0), 1), "Own");
}

// Zeroing an axis puts the edited row back to its default: a place or an angle 0, the field of
// view 60 degrees, a rigidity 100 per cent; the other rows and the reference rows stay.
TEST_F(CustomCameraEditTest, ZeroingARowGivesItsDefault) {
    struct Case {
        int code;  // the saved view code of the camera shown: 64 Hood (global), 65 Own (the car's)
        int row;
        float custom_camera::*field;
        int rigidity;  // with no field: this rigidity, -1 the type
        float expected;
        float untouchedFov;
    };
    const Case cases[] = {
        {64, 2, &custom_camera::side, 0, 0.0f, 70},    {64, 3, &custom_camera::height, 0, 0.0f, 70},
        {64, 4, &custom_camera::forward, 0, 0.0f, 70}, {64, 8, &custom_camera::fov, 0, 60.0f, 60},
        {65, 8, &custom_camera::fov, 0, 60.0f, 60},    {65, 9, nullptr, 0, 100.0f, 50},
        {65, 16, nullptr, 7, 100.0f, 50},              {64, 1, nullptr, -1, 1.0f, 70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "camera " << c.code << " row " << c.row);
        camera.restoreView(c.code);
        frame();
        cockpit_osd_open_custom(0);
        frame();
        ASSERT_TRUE(customcam_editing());
        toRow(c.row);
        cockpit_osd_zero_axis();
        frame();
        const custom_camera& r = c.code == 64 ? global(0) : customcam_list("m0.mdl").records[0];
        const float got = c.field ? r.*c.field : c.rigidity < 0 ? float(r.type) : float(r.rigidity[c.rigidity]);
        EXPECT_FLOAT_EQ(got, c.expected);
        EXPECT_FLOAT_EQ(r.fov, c.untouchedFov);
        cockpit_osd_cancel();
        frame();
    }
}

// Opened while no custom camera is shown, the panel has nothing to edit; save or cancel close it.
TEST_F(CustomCameraEditTest, ThePanelWithNoCustomCameraShownOnlyCloses) {
    for (bool save : {true, false}) {
        camera.selectCustom(0);
        frame();
        cockpit_osd_open_custom(0);
        frame();
        EXPECT_TRUE(cockpit_osd_active());
        EXPECT_FALSE(customcam_editing());
        save ? cockpit_osd_save() : cockpit_osd_cancel();
        frame();
        EXPECT_FALSE(cockpit_osd_active()) << (save ? "save" : "cancel");
        EXPECT_EQ(customcam_list("global").count, 1);
        EXPECT_EQ(fx.ini_value("CustomCameras", "global.2"), "(absent)");
    }
}

// A rotation (rows) of a turn about y then about x, and the column-major matrix that turns the
// world by it about the point p: x' = R (x - p).
struct Turn {
    double r[3][3];
    Turn(double yawDegrees, double pitchDegrees) {
        const double a = yawDegrees / 57.29577951308232, b = pitchDegrees / 57.29577951308232;
        const double y[3][3] = {{std::cos(a), 0, -std::sin(a)}, {0, 1, 0}, {std::sin(a), 0, std::cos(a)}};
        const double x[3][3] = {{1, 0, 0}, {0, std::cos(b), std::sin(b)}, {0, -std::sin(b), std::cos(b)}};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) r[i][j] = x[i][0] * y[0][j] + x[i][1] * y[1][j] + x[i][2] * y[2][j];
    }
    void matrix(const double* p, float* m) const {
        for (int i = 0; i < 16; ++i) m[i] = i % 5 == 0 ? 1.0f : 0.0f;
        for (int row = 0; row < 3; ++row) {
            double t = 0;
            for (int c = 0; c < 3; ++c) {
                m[c * 4 + row] = float(r[row][c]);
                t -= r[row][c] * p[c];
            }
            m[12 + row] = float(t);
        }
    }
};

TEST_F(CustomCameraEditTest, TheEyeIsNotedInTheCarsFrame) {
    const double eye[3] = {12.0, 3.5, -40.0}, car[3] = {10.0, 2.0, -42.0};
    float view[16], toCar[16];
    Turn(35, -12).matrix(eye, view);
    const Turn carTurn(-70, 4);
    carTurn.matrix(car, toCar);
    ASSERT_TRUE(customcam_note_eye(&camera, view, toCar));
    // Expected: the car's turn applied to the eye's place from the car.
    double expected[3] = {};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) expected[i] += carTurn.r[i][k] * (eye[k] - car[k]);
    float noted[3];
    ASSERT_TRUE(customcam_noted_eye(&camera, noted));
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(noted[k], expected[k], 1e-4) << k;
    // A view with an axis of no length gives no eye.
    view[1] = view[5] = view[9] = 0;
    EXPECT_FALSE(customcam_note_eye(&camera, view, toCar));
    EXPECT_FALSE(customcam_noted_eye(&camera, noted));
}

}  // namespace
