/*
 * Builds the view the player has from the followed car. The state has three layers: a custom
 * camera number above 0 comes first, then the cockpit mode, which needs view index 0, then the
 * index itself, where 0 is the bumper, 1 the chase view and higher numbers are records of the
 * car's mount table. Each update adopts the subject car, steps the shake springs, lets the panel
 * and the buttons change the view, builds the matrix and last turns it by the look stick. Changes
 * of view made there clear continuity. The remaining code answers questions about views, such as
 * which ones face another car or should be left.
 */
#include "game/camera/race/onboard_camera.h"

#include <algorithm>
#include <cmath>

#include "base/ui_text/ui_text.h"
#include "files/settings/settings.h"
#include "game/camera/race/custom_cameras.h"
#include "game/camera/race/free_look.h"
#include "game/camera/race/pc_customcam.h"
#include "game/camera/view/pc_debugcam.h"
#include "game/camera/view/view_settings.h"
#include "game/dynamics/car_dynamics.h"
#include "game/gl/gl_matrix.h"
#include "game/race/setup/race_organization.h"

namespace {

constexpr float kOnboardDegrees = 57.29577951f;
constexpr float kHalfPi = 1.5707963f;

// Shared by all cameras. Until a source is set each car gets an empty mount table, and only the
// bumper and chase views remain.
CameraMountSource g_mountSource = nullptr;

// When a model has no mount table: the eye just above the bumper and a point behind and above
// the car for the chase view.
const CameraMountRecord kBuiltInMounts[2] = {
    {0.0f, -1.0f, -1.5f, 0, 0, 0, 0, 0, {}},
    {0.0f, -2.0f, -6.5f, 0, 0, 0, 0, 0, {}},
};

const char* const kViewNames[21] = {"Driver",   "Chase",       "reserved",     "Mirror-L",    "Mirror-R",
                                    "Nose",     "Option-3",    "Roof",         "Back",        "Tail",
                                    "Side-L",   "Side-R",      "Option-4",     "Option-5",    "FrontWheel-L",
                                    "FrontWheel-R", "RearWheel-L", "RearWheel-R", "Option-1", "Option-2",
                                    ""};

// Takes world points into the car's frame. The calls multiply onto the current matrix, so the last
// one acts first: the car's position is taken off, then yaw, pitch and roll are undone. The angles
// come in radians and the rotations want degrees.
void carFrame(const CameraCarPose& c, float yaw, float pitch, float roll) {
    rvgRotateZ(roll * kOnboardDegrees);
    rvgRotateX(-pitch * kOnboardDegrees);
    rvgRotateY(-yaw * kOnboardDegrees);
    rvgTranslate(-c.position[0], -c.position[1], -c.position[2]);
}

}  // namespace

void setCameraMountSource(CameraMountSource source) { g_mountSource = source; }

CameraMounts cameraMountsOf(const RaceEntryCar* entry) {
    return g_mountSource && entry ? g_mountSource(entry) : CameraMounts{};
}

const char* onBoardViewName(int view) {
    // View 0 is answered before the table, so the table's first name serves only negative indices;
    // anything above 20 gets the empty last name.
    if (view == 0) return "Bumper";
    return kViewNames[std::clamp(view, 0, 20)];
}

int onBoardSectorClass(float yaw) {
    // Eight sectors of 45 degrees, centred on 0, 45, 90 and so on. The straight directions are the
    // single bits 1, 8, 2 and 4, and a diagonal joins its two neighbours, as 9 = 1 | 8. A yaw of
    // 350 gives 372.5 / 45, sector 8, which repeats the class of sector 0.
    static const int kClasses[9] = {1, 9, 8, 10, 2, 6, 4, 5, 1};
    int s = int((cameraWrap360(yaw) + 22.5f) / 45.0f);
    return kClasses[std::clamp(s, 0, 8)];
}

// Both helpers keep their state under this camera's address, so it has to be given back before
// another camera can be created there.
OnBoardCamera::~OnBoardCamera() {
    freelook_release(this);
    customcam_shake_release(this);
}

void OnBoardCamera::applyView() { rvgMultMatrix(view); }

// Custom cameras are covered by the first two tests, because selectCustom gives them view index 0
// when on board and 1 otherwise.
int OnBoardCamera::carVisibility() const {
    if (viewIndex == 0) return 0;
    if (viewIndex == 1) return 2;
    return outside ? 1 : 0;
}

void OnBoardCamera::setFrustum(const CameraFrustum& w) {
    // zoom is 1 / tan of half the field of view, so 90 degrees gives 1 and narrower views give
    // more. setUp refreshes it with each view it builds.
    rvgFrustum(w.left, w.right, w.bottom, w.top, w.nearPlane, w.farPlane, w.focal * zoom);
    textureDetail(zoom);
}

void OnBoardCamera::initSprings() {
    const dynamics::CarDynamics* car = cameraCarDynamics(followed);
    // The factors 0.5 and 2 are the ones update steps these springs with; change them in both
    // places.
    float a = car ? car->lateralAccel * 0.5f : 0.0f, b = car ? car->verticalAccel * 2.0f : 0.0f;
    carInput[0].init(0, a);
    carInput[1].init(0, b);
    wander[0].clear();
    wander[1].clear();
    sway[0].init(0, 0);
    sway[1].init(0, 0);
    customcam_shake_reset(this);
}

void OnBoardCamera::reset(CameraView& t) {
    course_ = t.course;
    followed = nullptr;
    viewIndex = 0;
    cockpitMode = 0;
    customCamera = 0;
    // The car must be set before selectView, which checks the index against the mount table only
    // when there is a car.
    followed = t.entries[0];
    followedCar = t.subjectCar;
    selectView(0);
    scale = 1.0f;
    zoom = 1.0f / std::tan(fieldOfView / 2.0f / kOnboardDegrees);
    roll = 0;
    // Makes the next update start the springs from the car's accelerations instead of the zeros
    // set here.
    started = 0;
    distance = 100;
    carInput[0].init(0, 0);
    carInput[1].init(0, 0);
    wander[0].clear();
    wander[1].clear();
}

void OnBoardCamera::follow(const CameraView& t) {
    const RaceEntryCar* e = t.entries[0];
    // An entry without dynamics is not taken over; the camera stays with the car it had.
    if (e && e != followed && cameraCarDynamics(e)) {
        followed = e;
        followedCar = t.subjectCar;
        initSprings();
    }
    // The new car may have fewer mounts, one cockpit or other custom cameras, so each layer is
    // checked again. The index falls back to the bumper, the second cockpit to the first, and
    // selectCustom drops a number the car does not have.
    if (viewIndex >= 2 && uint32_t(viewIndex) >= mounts().count) viewIndex = 0;
    if (cockpitMode == 2 && headcam_cockpit_count(followed) < 2) cockpitMode = 1;
    if (customCamera > 0) selectCustom(customCamera);
}

void OnBoardCamera::selectCustom(int n) {
    // Custom cameras count from 1. An n that does not exist, 0 included, ends a custom view and
    // goes to the bumper, but leaves a built-in view alone.
    if (n > 0 && customcam_count(followed) >= n) {
        customCamera = n;
        cockpitMode = 0;
        outside = 0;
        viewIndex = customcam_is_onboard(followed, n) ? 0 : 1;
    } else if (customCamera > 0) {
        customCamera = 0;
        viewIndex = 0;
        outside = 0;
    }
}

const char* OnBoardCamera::shownName() const {
    if (customCamera > 0) return customcam_name(followed, customCamera);
    if (cockpit() > 0) return ui_text_tr(cockpit() == 2 ? "Cockpit 2" : "Cockpit");
    return ui_text_tr(onBoardViewName(viewIndex));
}

void OnBoardCamera::showName() const { camera_name_popup(shownName()); }

void OnBoardCamera::selectView(int v) {
    viewIndex = v;
    // A step of 0 does not move: it checks the index and refreshes the outside flag.
    if (followed) stepView(0, 0);
}

void OnBoardCamera::stepView(int s, uint32_t m) {
    int i0 = viewIndex;
    // Starts from the bumper, so a search that finds nothing ends there.
    viewIndex = 0;
    outside = 0;
    CameraMounts table = mounts();
    int n = int(table.count);
    if (n <= 0) {
        // Without a mount table only the bumper and chase views exist.
        if (s == 0 && (i0 == 0 || i0 == 1)) viewIndex = i0;
        return;
    }
    // Starts one step away and wraps at both ends: with 6 views, a step of 1 from view 5 goes to
    // 0. After n tries the starting view itself has had its turn. A mask of 0 accepts any record.
    int i = s + i0;
    for (int k = 0; k < n; ++k) {
        if (i < 0) i = n - 1;
        if (i >= n) i = 0;
        if (m == 0 || (table.records[i].flags & m)) {
            viewIndex = i;
            outside = (table.records[i].flags >> 1) & 1;
            return;
        }
        // With a step of 0 each further try would test the same record.
        if (s == 0) return;
        i += s;
    }
}

int OnBoardCamera::selectViewByMask(int start, uint32_t m, uint32_t required) {
    CameraMounts table = mounts();
    int n = int(table.count);
    // A start outside the table means the last record. The search runs down to 0 without wrapping
    // and changes the view only on a match.
    if (start < 0 || start >= n) start = n - 1;
    for (int i = start; i >= 0; --i) {
        uint32_t f = table.records[i].flags;
        if ((f & m) && (f & required) == required) {
            viewIndex = i;
            outside = (f >> 1) & 1;
            // Packs the flags from bit 9 upwards into bit 8 and above, with the outside flag in
            // bit 0: flags 0x202 give 0x101. A match with none of these bits set returns 0 as
            // well.
            return int(((f >> 9) << 8) | outside);
        }
    }
    return 0;
}

void OnBoardCamera::nextView() {
    const int n = int(mounts().count);
    const bool extra = detail_extra_cameras(), cockpitOn = headcam_enabled();
    // The round is bumper, chase, cockpits, custom cameras, then the mounts from 3 on. With 6
    // mounts, extras on, one cockpit and no custom cameras it goes 0, 1, cockpit, 3, 4, 5 and back
    // to 0; index 2 is passed over.
    const int firstExtra = extra && n > 3 ? 3 : 0;
    if (customCamera > 0) {
        if (customCamera < customcam_count(followed)) {
            selectCustom(customCamera + 1);
        } else {
            // The custom layer has to be cleared first, as it would otherwise go on hiding the
            // view selected next.
            selectCustom(0);
            selectView(firstExtra);
        }
    } else if (cockpitMode == 1 && cockpitOn && headcam_cockpit_count(followed) > 1) {
        cockpitMode = 2;
    } else if (cockpitMode > 0) {
        cockpitMode = 0;
        if (customcam_count(followed) == 0)
            selectView(firstExtra);
        else
            selectCustom(1);
    } else if (viewIndex == 0) {
        selectView(1);
    } else if (viewIndex == 1) {
        if (extra || cockpitOn) {
            cockpitMode = 1;
            selectView(0);
        } else if (customcam_count(followed) > 0) {
            selectCustom(1);
        } else {
            selectView(0);
        }
    } else {
        selectView(viewIndex + 1 >= n ? 0 : viewIndex + 1);
    }
    showName();
}

void OnBoardCamera::restoreView(int code) {
    cockpitMode = 0;
    customCamera = 0;
    const bool extra = detail_extra_cameras();
    // Codes from 64 up are custom cameras, 64 being number 1. If that camera no longer exists the
    // code becomes 0, the bumper.
    if (code >= 64) {
        selectCustom(code - 63);
        if (customCamera > 0) return;
        code = 0;
    }
    if (code < 0) code = 0;
    // Code 2 stands for the first cockpit, not for mount record 2, whenever extras or the cockpit
    // are enabled.
    if (code == 2 && (extra || headcam_enabled())) {
        cockpitMode = 1;
        selectView(0);
        return;
    }
    if (extra || code < 2)
        selectView(code);
    else
        selectView(0);
    // The bumper and chase views stay valid for a car with fewer than two mounts, hence the lower
    // bound of 2.
    if (uint32_t(viewIndex) >= std::max<uint32_t>(2, mounts().count)) selectView(0);
}

int OnBoardCamera::update(CameraStep& s) {
    course_ = s.view.course;
    follow(s.view);
    uint32_t pressed = s.control ? s.control->pressed() : 0;
    uint32_t held = s.control ? s.control->held() : 0;
    // Without a control the mode counts as 1, yet the test below also asks for a control, so such
    // a view keeps its custom camera.
    int play = s.control ? s.control->playMode() : 1;
    const dynamics::CarDynamics* car = cameraCarDynamics(followed);
    // The custom cameras belong to live races.
    if (customCamera > 0 && ((s.control && play != 0) || customcam_count(followed) < customCamera)) {
        customCamera = 0;
        viewIndex = 0;
        continuity = 0;
    }

    // The squared speed: the car's distance from the kept point times 60, which is per second when
    // a step is a sixtieth of one. It stays 1 when there is no kept point or no car to measure.
    float speed2 = 1.0f;
    if (s.view.keptValid && s.view.entries[0] && cameraCarDynamics(s.view.entries[0])) {
        CameraCarPose p = cameraCarPose(*cameraCarDynamics(s.view.entries[0]));
        speed2 = 0;
        for (int i = 0; i < 3; ++i) {
            float d = (p.position[i] - s.view.keptLook[i]) * 60.0f;
            speed2 += d * d;
        }
    }
    if (!started) {
        started = 1;
        initSprings();
    }
    carInput[0].step(car ? car->lateralAccel * 0.5f : 0.0f);
    carInput[1].step(car ? car->verticalAccel * 2.0f : 0.0f);
    rearMirror = 0;

    // Shake: the road's roughness and slip for the bumper view, the speed for the others.
    float road = 0;
    for (int w = 0; car && w < 4; ++w)
        road += std::fabs(car->wheel[w].height * 0.3f) + std::fabs(car->tyre[w].slipAngle / kHalfPi);
    // With no car the loop does not run and the sum is 0. The limit of 3 lets road * 115 / 3 cover
    // 0 to 115, the same range as the speed term.
    road = std::clamp(road, 0.0f, 3.0f);
    // Grows with the square of the speed: at 20 it is (400 - 7.72) * 115 / 493.83, about 91, and
    // it reaches its limit of 115 near 22.4. speedFactor is linear instead, 0.6 at 20, and never
    // falls below about 0.083.
    float speedTerm = std::clamp(speed2 - 7.7160487f, 0.0f, 493.82712f) * 115.0f / 493.82712f;
    speedFactor = std::clamp(std::sqrt(speed2), 2.7777777f, 33.333332f) / 33.333332f;
    // A random draw decides whether the sway springs get a kick this step or only settle. Taking
    // 0.5 off the second draw lets kicks go both ways, and on a smooth road they are 0.
    auto swayStep = [&] {
        if (cameraDraw(random) < 0.5f) {
            for (auto& j : sway) j.step((cameraDraw(random) - 0.5f) * road * 250.0f);
        } else {
            for (auto& j : sway) j.step(0);
        }
    };
    // The wander and sway steps draw from the same generator, so changing their order changes the
    // whole sequence of shakes.
    if (customCamera > 0) {
        customcam_shake_update(this, random, road * 115.0f / 3.0f);
        swayStep();
        for (auto& w : wander) w.step(speedTerm, random);
    } else if (viewIndex == 0) {
        for (auto& w : wander) w.step(road * 115.0f / 3.0f, random);
        swayStep();
    } else {
        for (auto& w : wander) w.step(speedTerm, random);
    }

    // The custom cameras' panel: it may make, delete or change the camera shown.
    float lookX = 0, lookY = 0;
    if (s.control) s.control->lookStick(&lookX, &lookY);
    int custom = customCamera;
    // Taken before the panel runs, so it describes the view still on screen; with a custom camera
    // shown the panel gets null instead.
    const custom_camera shown = builtInView();
    const int edit = customcam_update(this, followed, s.control ? s.control->port() : 0, &custom,
                                      customCamera > 0 ? nullptr : &shown, lookX, lookY);
    // Bit 4 selects the camera again even if its number is unchanged, since an edit can turn an
    // on-board camera into an outside one and selectCustom sets the view index from that.
    if (custom != customCamera || (edit & 4)) {
        selectCustom(custom);
        continuity = 0;
    }
    // Bit 2 of the panel's answer keeps the view button from changing the view in this step.
    if ((pressed & 0x20000) && !(edit & 2)) {
        if (!detail_extra_cameras() && !headcam_enabled() && customCamera == 0 && customcam_count(followed) == 0) {
            cockpitMode = 0;
            selectView(viewIndex == 0 ? 1 : 0);
            showName();
        } else {
            nextView();
        }
        continuity = 0;
    }
    // In these play modes the two buttons step through the mounts that carry flag 8; a car with
    // fewer than 6 mounts stays on the bumper.
    if (play >= 1 && play <= 3 && designerView && customCamera == 0) {
        if (mounts().count < 6) {
            viewIndex = 0;
        } else if (pressed & 0x80000) {
            stepView(1, 8);
            continuity = 0;
        } else if (pressed & 0x40000) {
            stepView(-1, 8);
            continuity = 0;
        }
    }
    // While the debug camera flies, the view stands in the chase view and comes back after.
    const int held_view = debugcam_hold(this, debugcam_enabled(), viewIndex, 1);
    if (held_view != viewIndex) {
        viewIndex = held_view;
        continuity = 0;
    }
    // Looking back lasts as long as the button is held. Both pressing and releasing it break
    // continuity, as the view turns half round at once.
    uint8_t back = (held & 0x10000) ? 1 : 0;
    if (back != lookBack) continuity = 0;
    lookBack = back;
    // The rear-view mirror of the bumper and the chase views, each by its own setting.
    if (!lookBack && ((viewIndex == 0 && onboard_option_first()) || (viewIndex == 1 && onboard_option_second())))
        rearMirror = 1;

    // The look stick works on the finished matrix, so lookAround has to come after buildView.
    buildView([&] { setUp(s.view.entries[0]); });
    lookAround(s);
    return 1;
}

namespace {

bool roadUnder(const void* data, float x, float y, float z, float* height) {
    const float point[3] = {x, y, z};
    float plane[4];
    // The plane is a*x + b*y + c*z + d = 0, solved for y: (0, 1, 0, -2) gives a height of 2. A
    // vertical plane has b = 0 and no single height, so it counts as no road.
    if (!static_cast<const CameraCourse*>(data)->surfaceUnder(point, plane) || plane[1] == 0.0f) return false;
    *height = -(plane[0] * x + plane[2] * z + plane[3]) / plane[1];
    return true;
}

}  // namespace

void OnBoardCamera::lookAround(const CameraStep& s) {
    float x = 0, y = 0;
    if (s.control) s.control->lookStick(&x, &y);
    // While the calibration panel is up it works on the cockpit this view shows.
    if (headcam_menu_active())
        headcam_update(followed, headcam_enabled() ? cockpit() : 0, s.control ? s.control->port() : 0, x, y);
    const dynamics::CarDynamics* car = cameraCarDynamics(s.view.entries[0]);
    if (!car) return;
    const CameraCarPose c = cameraCarPose(*car);
    CustomCamPose p;
    if (customCamera > 0 && customcam_apply(followed, customCamera, &p)) {
        // roadUnder needs a course behind its data pointer, so it is passed only when there is
        // one. Without it the eye is not held off the ground. The car's own height serves where no
        // road is found.
        const bool ground = p.onBoard && s.view.course;
        freelook_apply(this, view, c.position, x, y, ground ? roadUnder : nullptr, s.view.course, c.position[1], 0, false);
    } else if (viewIndex == 1) {
        freelook_apply(this, view, c.position, x, y, nullptr, nullptr, 0, freelook_setting(), false);
    } else if (viewIndex == 0) {
        freelook_apply_rear(this, view, x, y);
    }
}

void OnBoardCamera::setUp(const RaceEntryCar* entry) {
    const dynamics::CarDynamics* car = cameraCarDynamics(entry);
    if (!car) return;
    CameraCarPose c = cameraCarPose(*car);
    CameraMounts table = cameraMountsOf(entry);
    // When the custom camera cannot be applied, nothing has been multiplied yet and the built-in
    // cases below take over.
    if (customCamera > 0 && customSetUp(c)) return;
    if (cockpitMode > 0 && viewIndex == 0 && headcam_enabled()) {
        float e[3];
        headcam_eye_position(entry, cockpitMode, e);
        // The order runs from the picture back to the world: tilt and shakes first, then the eye
        // in the car's frame, then the car's frame itself. Swapping them would make the shakes
        // swing the eye about the car.
        rvgRotateX(-headcam_tilt(entry, cockpitMode));
        rvgRotateX(wander[0].output());
        rvgRotateY(wander[1].output() * 0.8f);
        rvgTranslate(-e[0], -e[1], -e[2]);
        // c is a copy, so the springs shift the car's place only for this view and the car itself
        // does not move.
        c.position[0] += carInput[0].output();
        c.position[1] += carInput[1].output();
        float yaw = c.yaw, pitch = c.pitch, roll = c.roll;
        if (lookBack) {
            // After half a turn the car's nose-up and its lean appear the other way round, so both
            // change sign with the added pi.
            pitch = -pitch;
            roll = -roll;
            yaw += 3.14159265f;
        }
        carFrame(c, yaw, pitch, roll);
        zoom = 1.0f / std::tan(headcam_setting() / 2.0f / kOnboardDegrees);
        distance = 100;
        return;
    }
    if (viewIndex >= 2 && uint32_t(viewIndex) < table.count) {
        const CameraMountRecord& r = table.records[viewIndex];
        // Flag 4 marks a mount fixed to the car, which gets neither wander nor the acceleration
        // springs.
        if (!(r.flags & 4)) {
            rvgRotateX(wander[0].output());
            rvgRotateY(wander[1].output() * 0.8f);
            c.position[0] += carInput[0].output();
            c.position[1] += carInput[1].output();
        }
        rvgRotateZ(r.roll);
        rvgRotateX(r.pitch);
        rvgRotateY(r.yaw);
        rvgTranslate(r.x, r.y, r.z);
        carFrame(c, c.yaw, c.pitch, c.roll);
        // A record's own zoom wins; with 0 the camera's field of view is used, and 60 degrees
        // gives about 1.73.
        zoom = r.zoom > 0.0f ? r.zoom : 1.0f / std::tan(fieldOfView / 2.0f / kOnboardDegrees);
        distance = 100;
        return;
    }
    // An index beyond the table is drawn as the bumper.
    int v = viewIndex >= 2 ? 0 : viewIndex;
    if (v == 0) {
        rvgRotateX(sway[1].output() * 8.0f * speedFactor);
        rvgRotateY(sway[0].output() * 2.0f * speedFactor);
    }
    // Both records are needed to trust the table's layout of bumper and chase, so a table with
    // fewer than two gives way to the built-in pair.
    const CameraMountRecord& m = table.count >= 2 ? table.records[v] : kBuiltInMounts[v];
    rvgTranslate(m.x, m.y, m.z);
    float yaw = c.yaw, pitch = c.pitch, roll = c.roll;
    if (v == 1) {
        // Taking the lag terms off lets the chase view trail the car's turns, and a roll of 0
        // keeps the horizon level when the car leans.
        yaw -= c.yawTerm;
        pitch -= c.pitchTerm;
        roll = 0;
    }
    if (lookBack) {
        pitch = -pitch;
        roll = -roll;
        yaw += 3.14159265f;
    }
    carFrame(c, yaw, pitch, roll);
    zoom = 1.0f / std::tan(fieldOfView / 2.0f / kOnboardDegrees);
    distance = 100;
}

// Follows the same order of cases as setUp after its custom one, so a change to a built-in view
// there has to be made here too.
custom_camera OnBoardCamera::builtInView() const {
    custom_camera c{};
    // These indices must stay in the order of the looseness values that customSetUp reads.
    enum { kTurn, kPitch, kRoll, kSpeedShake, kSlipShake, kSideForce, kBumps, kSway };
    // Starts with everything rigid; the cases below set to 0 the entries in which the built-in
    // view moves.
    for (int32_t& r : c.rigidity) r = 100;
    c.fov = fieldOfView;
    float eye[3] = {};
    const CameraMounts table = mounts();
    if (cockpitMode > 0 && viewIndex == 0 && headcam_enabled()) {
        // The cockpit eye, shaken by the speed and the car-input springs.
        c.from = 3;
        c.type = 1;
        headcam_eye_position(followed, cockpitMode, eye);
        c.tilt = headcam_tilt(followed, cockpitMode);
        c.fov = headcam_setting();
        c.rigidity[kSpeedShake] = c.rigidity[kSideForce] = c.rigidity[kBumps] = 0;
    } else if (viewIndex >= 2 && uint32_t(viewIndex) < table.count) {
        // A view of the car's model: its own angles and field of view, shaken unless fixed to the
        // car; a view outside the body is a chase camera (the car stays drawn).
        const CameraMountRecord& r = table.records[viewIndex];
        // Mount records hold the negated eye position, as setUp hands them straight to the
        // translation.
        eye[0] = -r.x, eye[1] = -r.y, eye[2] = -r.z;
        c.from = 0;
        c.type = (r.flags & 2) ? 0 : 1;
        // Brings the angle into -180 to 180, so 270 becomes -90.
        c.pan = std::remainder(r.yaw, 360.0f);
        c.tilt = 0.0f - r.pitch;  // not -0 for a level view
        c.angle = r.roll;
        // The inverse of the zoom formula: a zoom of 1 gives 90 degrees.
        if (r.zoom > 0.0f) c.fov = 2.0f * std::atan(1.0f / r.zoom) * kOnboardDegrees;
        if (!(r.flags & 4)) c.rigidity[kSpeedShake] = c.rigidity[kSideForce] = c.rigidity[kBumps] = 0;
    } else {
        // The bumper, swaying on rough roads and fixed to the car's pose; the chase view, behind
        // the car's lagging heading and pitch, level.
        const int v = viewIndex >= 2 ? 0 : viewIndex;
        const CameraMountRecord& m = table.count >= 2 ? table.records[v] : kBuiltInMounts[v];
        eye[0] = -m.x, eye[1] = -m.y, eye[2] = -m.z;
        c.from = v == 0 ? 1 : 2;
        c.type = v == 0 ? 1 : 0;
        if (v == 0) c.rigidity[kSway] = 0;
        else c.rigidity[kTurn] = c.rigidity[kPitch] = c.rigidity[kRoll] = 0;
    }
    float reference[3];
    headcam_reference_point(followed, c.from, reference);
    // The offsets are measured from the reference point that belongs to c.from, so from has to be
    // set before the point is asked for.
    c.side = eye[0] - reference[0];
    c.height = eye[1] - reference[1];
    c.forward = eye[2] - reference[2];
    return c;
}

bool OnBoardCamera::customSetUp(const CameraCarPose& car) {
    CustomCamPose p;
    if (!customcam_apply(followed, customCamera, &p)) return false;
    const float* l = p.looseness;  // turn, pitch, roll, speed shake, slip shake, side force, bumps, sway
    float a = 0, b = 0;
    customcam_shake_values(this, &a, &b);
    // The camera's own angle turns the picture about the view axis, outside its shakes.
    rvgRotateZ(p.angle);
    // The speed shake and the slip shake are added with their own weights, so either can be
    // switched off alone.
    rvgRotateX(wander[0].output() * l[3] + l[4] * a);
    rvgRotateY((wander[1].output() * l[3] + l[4] * b) * 0.8f);
    rvgRotateX(sway[1].output() * 8.0f * speedFactor * l[7]);
    rvgRotateY(sway[0].output() * 2.0f * speedFactor * l[7]);
    rvgRotateX(-p.tilt);
    rvgRotateY(p.pan);
    rvgTranslate(-p.eye[0], -p.eye[1], -p.eye[2]);
    CameraCarPose c = car;
    // Weights of 0 fix the view to the car's pose; weights of 1 give the chase view's trailing
    // heading and pitch and no roll. A roll weight of 0.25 keeps three quarters of the lean.
    float yaw = c.yaw - c.yawTerm * l[0], pitch = c.pitch - c.pitchTerm * l[1], roll = c.roll * (1.0f - l[2]);
    if (lookBack) {
        pitch = -pitch;
        roll = -roll;
        yaw += 3.14159265f;
    }
    c.position[0] += carInput[0].output() * l[5];
    c.position[1] += carInput[1].output() * l[6];
    carFrame(c, yaw, pitch, roll);
    zoom = 1.0f / std::tan(p.fieldOfView / 2.0f / kOnboardDegrees);
    distance = 100;
    return true;
}

namespace {

// Whether the point lies inside the car's body box, a little enlarged.
bool insideBody(const dynamics::CarDynamics& car, const float* e) {
    CameraCarPose c = cameraCarPose(car);
    float dx = e[0] - c.position[0], dy = e[1] - c.position[1], dz = e[2] - c.position[2];
    float s = std::sin(c.yaw), k = std::cos(c.yaw);
    // Turns the offset into the car's heading: at yaw 0, along is dz and across is dx. Pitch and
    // roll are left out, so the box always stands upright.
    float along = dx * s + dz * k, across = dx * k - dz * s;
    const auto& p = car.params;
    float halfLength = (p.bodyFront + p.bodyRear) * 0.5f + 0.05f;
    float halfWidth = p.width * 0.5f + 0.04f, halfHeight = p.height * 0.5f + 0.04f;
    return std::fabs(along) <= halfLength && std::fabs(across) <= halfWidth && std::fabs(dy) <= halfHeight;
}

}  // namespace

bool OnBoardCamera::hidesCar(RaceOrganization*, const RaceEntryCar* other) const {
    // Custom cameras hide no car, and the followed car is left to carVisibility.
    if (customCamera > 0 || !followed || !other || other == followed) return false;
    const dynamics::CarDynamics* car = cameraCarDynamics(other);
    if (!car) return false;
    CameraCarPose c = cameraCarPose(*car);
    float d2 = 0;
    for (int i = 0; i < 3; ++i) d2 += (c.position[i] - eye[i]) * (c.position[i] - eye[i]);
    // Anything more than 5 units away is ruled out before the box test.
    if (d2 > 25.0f) return false;
    return insideBody(*car, eye);
}

namespace {

// Where a mount record's eye stands in the world with the car in its pose.
void mountEyeInWorld(const CameraCarPose& c, const CameraMountRecord& r, float out[4]) {
    // The inverse of the car's frame takes the mount's eye from the car into the world. The
    // mount's angles are not needed, as they turn the view without moving its eye.
    const float local[4] = {-r.x, -r.y, -r.z, 1.0f};
    cameraMatrixBegin();
    carFrame(c, c.yaw, c.pitch, c.roll);
    rvgInvertMatrix();
    rvgTransformVector(out, local);
    cameraMatrixEnd(nullptr);
}

}  // namespace

bool OnBoardCamera::leaveWish(RaceOrganization* o) const {
    // Views 0 to 4 are never left for this reason.
    if (!followed || viewIndex <= 4 || !o) return false;
    const CameraMounts table = mounts();
    const dynamics::CarDynamics* car = cameraCarDynamics(followed);
    if (!car || uint32_t(viewIndex) >= table.count) return false;
    // A view whose eye would stand off the road or inside another car's body is left.
    float e[4];
    mountEyeInWorld(cameraCarPose(*car), table.records[viewIndex], e);
    float plane[4];
    // Without a course the road test is passed over and only the other cars count.
    if (course_ && !course_->surfaceUnder(e, plane)) return true;
    for (int i = 0; i < o->entryCount(); ++i) {
        const RaceEntryCar* other = o->entry(i);
        const dynamics::CarDynamics* d = other && other != followed ? cameraCarDynamics(other) : nullptr;
        if (d && insideBody(*d, e)) return true;
    }
    return false;
}

int OnBoardCamera::candidateViews(int classMask, int* out, int capacity, uint32_t flagMask, uint32_t required) const {
    CameraMounts table = mounts();
    int n = 0;
    for (uint32_t j = 2; j < table.count && n < capacity; ++j) {
        const CameraMountRecord& r = table.records[j];
        // The classes are compared by bits, so a mask of 1 also takes the diagonals 9 and 5. A
        // flagMask of 0 matches no record here, unlike in candidateViewsFacing.
        if ((onBoardSectorClass(r.yaw) & classMask) && (r.flags & flagMask) && (r.flags & required) == required)
            out[n++] = int(j);
    }
    return n;
}

int OnBoardCamera::candidateViewsFacing(RaceOrganization* o, int car, int* out, int capacity, uint32_t flagMask,
                                        uint32_t required) const {
    const dynamics::CarDynamics* self = cameraCarDynamics(followed);
    const dynamics::CarDynamics* other = o ? cameraCarDynamics(o->entry(car)) : nullptr;
    if (!self || !other) return 0;
    CameraCarPose a = cameraCarPose(*self), b = cameraCarPose(*other);
    // The bearing of the other car from the followed one's heading, turning as a view's yaw does.
    float bearing = std::atan2(b.position[0] - a.position[0], b.position[2] - a.position[2]);
    // With a heading of 0 and the other car towards +x the bearing is 90 degrees, the difference
    // -90, and the class 4.
    int sector = onBoardSectorClass((a.yaw - bearing) * kOnboardDegrees);
    CameraMounts table = mounts();
    int n = 0;
    for (uint32_t j = 2; j < table.count && n < capacity; ++j) {
        const CameraMountRecord& r = table.records[j];
        // The class must be equal here, so a view on a neighbouring diagonal does not count. A
        // flagMask of 0 accepts any flags.
        if (onBoardSectorClass(r.yaw) == sector && (flagMask == 0 || (r.flags & flagMask)) &&
            (r.flags & required) == required)
            out[n++] = int(j);
    }
    return n;
}
