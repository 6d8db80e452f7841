/*
 * Chooses and steps the camera of each view, and hands the renderer its projection, view matrix,
 * colour grade and car visibility. Each view has a set of cameras, of which `current` is the one
 * shown; update refreshes the shared progress table, then for each view the battle tracker, scores
 * and target, lets one handler pick the camera by play mode, and steps it. Handlers return nonzero
 * for a cut and ask for a cross-fade through crossFade_, which update clears every frame. reset
 * must run with the race before update is used for it. The saved state is shared by all managers
 * and written back at the end of reset, update and setViewMode.
 */
#include "game/camera/race/camera_manager.h"

#include <algorithm>

#include "game/camera/view/pc_debugcam.h"
#include "game/dynamics/car_dynamics.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_texture.h"
#include "game/race/conductor/dynamics_conductor.h"
#include "game/race/setup/race_organization.h"
#include "game/sound/effect_banks.h"

namespace {

// A damped spring at 60 steps a second: s[0] is the value, s[1] its target, s[2] its speed. From
// rest with a target of 20, the first step makes the speed 10 and the value about 0.17.
void stepZoomHold(float* s) {
    s[2] += ((s[1] - s[0]) * 30.0f - s[2] * 10.0f) / 60.0f;
    s[0] += s[2] / 60.0f;
}

}  // namespace

// Returned by reference, so a write is seen at once everywhere; cameraSavedStateStore is still
// needed to keep it.
CameraSavedState& cameraSavedState() {
    static CameraSavedState state;
    return state;
}

// Sets up all views without a race, so current points at a camera before the first real reset.
CameraManager::CameraManager() { reset(nullptr); }

// Null goes back to the manager's own course, which reset binds to the race. The pointer is not
// owned, so the course given must outlive its use here.
void CameraManager::setCourse(const CameraCourse* course) { course_ = course ? course : &raceCourse_; }

void CameraManager::applyProjection() { sets_[currentView_].current->setFrustum(window_); }

void CameraManager::applyView() {
    // The stereo shift and panorama turn come before the camera's matrix, so in GL's order they
    // act on the scene after it has been brought into eye space.
    float shift = cameraStereoShift(layoutFlags_, eyeSeparation_);
    if (shift != 0.0f) rvgTranslate(shift, 0, 0);
    float turn = cameraPanoramaTurn(cells_, layoutFlags_);
    if (turn != 0.0f) rvgRotateY(turn);
    float debug[16];
    // The debug camera is given the view's own matrix and, when it takes over, its matrix replaces
    // that one; shift and turn still apply.
    if (debugcam_take_over(currentView_, sets_[currentView_].current->view, debug))
        rvgMultMatrix(debug);
    else
        sets_[currentView_].current->applyView();
}

float CameraManager::debugEye(int axis) const {
    float p[3];
    if (debugcam_position(currentView_, p)) return p[axis];
    return axis == 0 ? current().eyeX() : axis == 1 ? current().eyeY() : current().eyeZ();
}

// The debug camera can be anywhere, so the view's own detail level is not used while it is in
// control.
int CameraManager::viewDetail() const { return debugcam_in_control(currentView_) ? 0 : current().viewDetail(); }

int CameraManager::viewDistanceClass() const {
    return debugcam_in_control(currentView_) ? 2 : cameraViewDistanceClass(current().carVisibility());
}

void CameraManager::setLayout(const CameraScreenLayout& layout) {
    cells_ = cameraLayoutCells(layout);
    if (layout.flags & 0x100)
        for (auto& s : sets_) s.onBoard.fieldOfView = 45.0f;
    // Stored before the window is worked out, as cameraLayoutWindow is given the member. Only the
    // four sides of window_ are replaced below.
    layoutFlags_ = layout.flags;
    CameraWindow w = cameraLayoutWindow(cells_, layoutFlags_);
    window_.left = w.left;
    window_.right = w.right;
    window_.top = w.top;
    window_.bottom = w.bottom;
}

// Puts the grade back to neutral, drops flash and cross-fade, and restores the saved sound level
// and cut style. setViewMode calls it too, so a forced subject still waiting is lost on a mode
// change.
void CameraManager::effectsReset() {
    const CameraSavedState& saved = cameraSavedState();
    toneOverride_ = 0;
    tone_[0] = 0;
    tone_[1] = 1.0f;
    colourOverride_ = 0;
    tint_[0] = tint_[1] = tint_[2] = 0;
    saturation_ = 1.0f;
    flash_ = flashFade_ = 0;
    flashLevel_ = 0;
    crossFade_ = 0;
    crossFadeTime_ = 0.5f;
    forcedSubject_ = -1;
    cutCountdown_ = 60;
    grooveFlags = kGrooveMark2Timing | kGrooveSoundFixed;
    soundLevel_ = std::clamp(saved.soundLevel, 0.0f, 1.0f);
    cutStyle_ = std::clamp(saved.cutStyle, 0.0f, 1.0f);
    kzqx_sound::setEffectsLevel(1.0f);
    framesSinceDemoCut_ = 0;
}

// Clamped on reading, because startFlash stores any level it is given.
float CameraManager::flashLevel() const { return std::clamp(flashLevel_, 0.0f, 1.0f); }

void CameraManager::startFlash(float level, bool fading) {
    flash_ = 1;
    flashLevel_ = level;
    flashFade_ = fading ? 1 : 0;
}

// Writes two tone values, three tint values and saturation, while the course array holds tint
// first, then tone, then saturation. Each override replaces its own group only; without override
// or course the result is the neutral 0, 1, 0, 0, 0, 1.
void CameraManager::colourGrade(const float* course, float* out) const {
    out[0] = toneOverride_ ? tone_[0] : (course ? course[3] : 0.0f);
    out[1] = toneOverride_ ? tone_[1] : (course ? course[4] : 1.0f);
    for (int i = 0; i < 3; ++i) out[2 + i] = colourOverride_ ? tint_[i] : (course ? course[i] : 0.0f);
    out[5] = colourOverride_ ? saturation_ : (course ? course[5] : 1.0f);
}

void CameraManager::overlaySetup() {
    rvgTexParameter(0, 1);
    rvgDisable(6);
    for (int capability : {5, 100, 3, 15, 16, 13, 14}) rvgEnable(capability);
    rvgMatrixMode(1);
    rvgLoadIdentity();
    // Bottom is 448 and top 0, so overlay coordinates run from the top left corner with y
    // downwards. Both matrices are overwritten, not pushed, so later 3D drawing must load its own.
    rvgOrtho(0, 640, 448, 0, -1, 1);
    rvgMatrixMode(0);
    rvgLoadIdentity();
}

// A notice is raised only when the thing it tells of changed, so that the camera name display
// and the others react once.
void CameraManager::notice(int view, int kind, int value, int second) {
    CameraNotices& n = sets_[view].notices;
    switch (kind) {
    case kNoticeSubject:
        // A new second car also raises subjectChanged here, not secondChanged. update lowers the
        // flags at the start of each frame, so readers must look between two updates.
        if (n.subject != value || n.second != second) n.subjectChanged = 1;
        n.subject = value;
        n.second = second;
        break;
    case kNoticeSecond:
        if (n.second != value) n.secondChanged = 1;
        n.second = value;
        break;
    case kNoticeCamera:
        if (n.cameraKind != value) n.cameraChanged = 1;
        n.cameraKind = value;
        break;
    default:
        if (n.mode != value) n.modeChanged = 1;
        n.mode = value;
        break;
    }
}

// Gives the view its target first, because the cameras are then reset from it. Each camera is
// first set up without a course, which is all that happens with no race, and then again with the
// course when there is one.
void CameraManager::resetView(int i, RaceOrganization* o) {
    CameraSavedState& saved = cameraSavedState();
    CameraSet& s = sets_[i];
    CameraView& t = s.target;
    choice_[i] = 0;
    // A saved mode out of range falls back to 0 before it is used as an index into subChoice.
    int m = saved.replayMode >= kCameraModeCount || saved.replayMode < 0 ? 0 : saved.replayMode;
    CameraModeChoice c = cameraModeChoice(m, saved.subChoice[m]);
    // In race mode 2 the first view takes its mode from the demo's draw, and the counter is saved
    // so that the next demo carries on from it.
    if (i == 0 && o && o->raceMode == 2) {
        DemoCameraChoice d = demoCameraMode(cameraDraw(random_), saved.directorUsed != 0, saved.demoCounter);
        c = CameraModeChoice{d.mode, d.sub};
        saved.demoCounter = d.counter;
        saved.lastDemoMode = d.mode;
        saved.cutStyle = 0.0f;
    }
    mode_[i] = uint16_t(c.mode);
    sub_[i] = uint16_t(c.sub);
    // The control is dropped, so one must be attached again after a reset; without it update
    // treats the view as live play, unless the logger view is on.
    s.control = nullptr;
    s.current = &s.designer;
    s.zoomHold[0] = s.zoomHold[1] = s.zoomHold[2] = 0;
    stepZoomHold(s.zoomHold);
    s.battle.reset();
    t.init(o, o ? course_ : nullptr, i);
    t.refresh();
    s.interest.init(o, i, c.sub);

    s.onBoard.reset(t);
    s.designer.setUpTrack(t, -1, nullptr, nullptr, -1);
    s.passline.setUp(t, nullptr);
    s.starting.setUp(t, nullptr);
    s.automatic.reset(t);
    s.automount.reset(t);
    s.matrix.reset(t);
    s.heli.reset(t);
    s.logger.reset(t);
    s.zoomup.reset(t);
    if (o) {
        s.onBoard.reset(t);
        // Only the first two views have their on-board choice saved, here and in update.
        if (i < 2 && saved.viewCode[i] >= 0) s.onBoard.restoreView(saved.viewCode[i]);
        uint32_t n = 0;
        const CameraTrackSet& tracks = course_->tracks();
        const CameraTrackRecord* list = tracks.data ? CameraTrack::tracks(tracks, n) : nullptr;
        // The test for an empty list must come before n - 1, which would wrap round as n is
        // unsigned.
        s.designer.setUpTrack(t, -1, list && n ? &tracks : nullptr, list && n ? &list[n - 1] : nullptr, 0);
        s.passline.setUp(t, course_);
        s.starting.setUp(t, course_);
        s.automatic.setUp(t, course_, 0);
        s.automount.reset(t);
        s.matrix.setUp(t, 10.0f);
        s.heli.setUpTrack(t, -1, nullptr);
        s.logger.reset(t);
        s.zoomup.setUp(t);
    }
    // The stored values start at -1, so the notices that follow count as changes.
    s.notices = CameraNotices{0, 0, 0, 0, -1, -1, -1, -1};
    notice(i, kNoticeSubject, t.subjectCar, -1);
    notice(i, kNoticeCamera, s.current->reportedKind, 0);
    notice(i, kNoticeMode, c.mode, 0);
}

// The course is bound before the progress table and views are reset, since both read it. All four
// views are prepared although only one is counted as shown.
void CameraManager::reset(RaceOrganization* o) {
    cameraSavedStateLoad();
    random_.seed(cameraClockSeed());
    window_ = CameraFrustum();
    eyeSeparation_ = 0.063f;
    cells_ = CameraCells();
    layoutFlags_ = 0;
    // Makes the replay handlers cut to a fresh camera on their first frame.
    for (auto& f : forceNew_) f = 1;
    cueNow = 1;
    timeToCue = 4.0f;
    effectsReset();
    viewCount_ = 1;
    currentView_ = 0;
    raceCourse_.bind(o ? o->course : nullptr);
    table_.reset(o, o ? course_ : nullptr);
    for (int i = 0; i < 4; ++i) resetView(i, o);
    cameraSavedStateStore();
}

// Walks from car `from` by step to a car in state 3. With no race or no cars it returns `from`
// unchanged.
int CameraManager::carInControl(RaceOrganization* o, int from, int step) const {
    int n = o ? o->entryCount() : 0;
    if (n <= 0) return from;
    bool begun = o->countdownFrames == 0;
    return cameraCycleCar(from, n, step, [&](int c) {
        const dynamics::CarDynamics* car = cameraCarDynamics(o->entry(c));
        return car && dynamics::carDynamicsState(*car, begun) == 3;
    });
}

// The progress table is refreshed before the loop because every camera's step receives it. Within
// a view, the battle comes before the scores that read it, and the handler before the step, so a
// newly picked camera is already stepped in the frame of its cut.
void CameraManager::update(RaceOrganization* o, DynamicsConductor* conductor) {
    CameraSavedState& saved = cameraSavedState();
    int countdown = o ? o->countdownFrames : 0;
    bool keepZero = viewCount_ >= 2 && saved.keepModeZero != 0;
    // A cross-fade is a request for one frame; one not raised again by a handler is gone in the
    // next.
    crossFade_ = 0;
    crossFadeTime_ = 0.5f;
    grooveTiming(o);
    table_.update(o, course_);
    const uint8_t(*pairCodes)[kDirectorCars] = conductor ? conductor->pairTracker.overtake : nullptr;
    for (int i = 0; i < viewCount_; ++i) {
        CameraSet& s = sets_[i];
        CameraView& t = s.target;
        const CameraControl* k = s.control;
        int play = k ? k->playMode() : 0;
        uint32_t pressed = k ? k->pressed() : 0, held = k ? k->held() : 0;
        if (keepZero) mode_[i] = sub_[i] = 0;
        // Overrides both the kept mode 0 and the control's play mode, so a logger view works
        // without a control.
        if (loggerView_) {
            mode_[i] = kCameraModeLogger;
            sub_[i] = 0;
            play = 1;
        }
        t.mode = mode_[i];
        t.sub = sub_[i];
        s.notices.subjectChanged = s.notices.secondChanged = s.notices.cameraChanged = s.notices.modeChanged = 0;
        if (countdown <= 0) {
            // While the shown camera is unsettled the tracker is frozen, so no new pair is started
            // from a passing state.
            s.battle.update(o, pairCodes, !s.current->isSettled());
            s.interest.update(o, t, s.battle, sub_[i]);
        }
        t.update(true);
        stepZoomHold(s.zoomHold);

        int cut = 0;
        if (play == 0) {
            cut = liveHandler(i, o);
            if (i < 2) saved.viewCode[i] = s.onBoard.viewCode();
        } else if (play >= 1 && play <= 3) {
            if (loggerView_) {
                cut = loggerHandler(i, o);
            } else {
                if (!keepZero) {
                    // setViewMode raises forceNew_, so the handler called below cuts under the new
                    // mode in this same frame.
                    int n = cameraModeAfterButtons(mode_[i], pressed);
                    if (n != mode_[i]) {
                        setViewMode(o, i, n, saved.subChoice[n]);
                        if (o) o->postEvent(21, intptr_t(cameraModeEventValue(i, n, saved.cutStyle)), 0);
                    }
                }
                if (mode_[i] == 1)
                    cut = directorHandler(i, o, pressed);
                else if (mode_[i] == 2)
                    cut = choiceTrackHandler(i, o, pressed);
                else
                    cut = trackHandler(i, o, pressed, held, play);
            }
        }
        CameraStep step{o, k, t, table_};
        s.current->step(step);
        // The camera went on board by itself during its step, so a cross-fade asked for by the
        // handler no longer applies.
        if (s.current->switchedToOnBoard()) crossFade_ = 0;
        // Written after the step, so that nothing the step does to continuity outlasts the cut.
        if (cut) s.current->continuity = 0;
        t.keepPose();
    }
    grooveCues(o);
    cameraSavedStateStore();
}

// Shows the starting camera down to 60 frames before the start and the on-board camera from 59 on.
// The fades at 180, 120 and 60 take one second each; no cut is reported.
int CameraManager::liveHandler(int view, RaceOrganization* o) {
    CameraSet& s = sets_[view];
    int countdown = o ? o->countdownFrames : 0;
    if (countdown < 60) {
        s.current = &s.onBoard;
        return 0;
    }
    s.current = &s.starting;
    if (countdown == 60 || countdown == 120 || countdown == 180) {
        crossFade_ = 1;
        crossFadeTime_ = 1.0f;
    }
    return 0;
}

int CameraManager::loggerHandler(int view, RaceOrganization* o) {
    CameraSet& s = sets_[view];
    CameraView& t = s.target;
    bool force = forceNew_[view] != 0;
    forceNew_[view] = 0;
    uint32_t pressed = s.control ? s.control->pressed() : 0;
    int candidate = -1;
    if (pressed & kButtonNextCar) candidate = carInControl(o, t.subjectCar, 1);
    // Tested after the next-car button, so with both pressed the previous car wins. A forced
    // subject beats both and is used up.
    if (pressed & kButtonPreviousCar) candidate = carInControl(o, t.subjectCar, -1);
    if (forcedSubject_ != -1) {
        candidate = forcedSubject_;
        forcedSubject_ = -1;
    }
    int subject = -1;
    bool changed = false;
    if (candidate >= 0 && t.entryOf(candidate) != t.entries[0]) {
        subject = candidate;
        changed = true;
    }
    // A forced new camera stays on the present subject, even when another car was asked for.
    if (force) subject = t.subjectCar;
    int cut = 0;
    if (subject >= 0) {
        t.setTargetCar(subject, 15);
        if (changed) t.hold = 1;
        // Pauses the new subject's pursuit for 15 battle updates. The mask keeps the index within
        // the 32 entries.
        s.battle.coolDown[subject & 31] = 15;
        t.refresh();
        cut = 1;
    }
    if (pressed & kButtonOnBoard) {
        // Goes round 0 track camera, 1 on board, 2 logger camera.
        choice_[view] = (choice_[view] + 1) % 3;
        cut = 1;
    }
    int result = 0;
    if (choice_[view] == 0) {
        result = chooseTrackCamera(view, o, cut || force ? 6 : 4);
    } else if (choice_[view] == 1) {
        // Read before the reset so that the view shown can be selected again after it.
        int shown = s.onBoard.viewIndex;
        if (cut) s.onBoard.reset(t);
        s.current = &s.onBoard;
        s.onBoard.selectViewByMask(shown, 8, 0);
    } else {
        s.current = &s.logger;
    }
    if (cut) result = 1;
    if (result == 1) {
        t.resetBlend();
        if (s.current == &s.designer && s.designer.reportedKind == kCameraOnBoard) randomOnBoardView(s.designer);
    }
    if (subject >= 0) notice(view, kNoticeSubject, subject, -1);
    if (result == 1) notice(view, kNoticeCamera, s.current->reportedKind, 0);
    return result;
}

int CameraManager::trackHandler(int view, RaceOrganization* o, uint32_t pressed, uint32_t held, int) {
    CameraSet& s = sets_[view];
    CameraView& t = s.target;
    bool force = forceNew_[view] != 0;
    forceNew_[view] = 0;
    int request = 0;
    bool demoStep = false;
    // The increment stands first, so time is counted even when the other tests fail. After 300
    // frames, five seconds, a demo acts as if the next-car button had been pressed, once the
    // camera allows a cut.
    if (++framesSinceDemoCut_ >= 300 && o && o->raceMode == 2 && mayCut(view, o, true)) {
        pressed |= kButtonNextCar;
        framesSinceDemoCut_ = 0;
        demoStep = true;
        request |= 1;
    }
    int candidate = -1;
    if (pressed & kButtonNextCar) candidate = carInControl(o, t.subjectCar, 1);
    if (pressed & kButtonPreviousCar) candidate = carInControl(o, t.subjectCar, -1);
    int subject = -1;
    bool cut = false, fromCandidate = false;
    if (candidate < 0 && force) {
        // Same subject but a new camera, as asked for by reset or setViewMode.
        subject = t.subjectCar;
        cut = true;
    } else if (candidate >= 0 && t.entryOf(candidate) != t.entries[0]) {
        subject = candidate;
        fromCandidate = true;
        // On board or during the countdown a change of car cuts; otherwise it is a cut only if
        // setTargetCar reports one below.
        if (choice_[view] || (o && o->countdownFrames > 0)) cut = true;
        crossFade_ = 1;
        crossFadeTime_ = 1.0f;
        if (force) {
            subject = t.subjectCar;
            cut = true;
        }
    }
    if (subject >= 0) {
        if (t.setTargetCar(subject, 15)) cut = true;
        // The hold makes chooseTrackCamera search strictly. A demo's own step does not set it.
        if (fromCandidate && !demoStep) t.hold = 1;
        s.battle.coolDown[subject & 31] = 15;
        t.refresh();
    }
    if (pressed & kButtonOnBoard) {
        choice_[view] = !choice_[view];
        cut = true;
    }
    if (choice_[view]) {
        int shown = s.onBoard.viewIndex;
        if (cut) s.onBoard.reset(t);
        s.current = &s.onBoard;
        s.onBoard.selectViewByMask(shown, 8, 0);
    } else {
        chooseTrackCamera(view, o, (cut || force ? 6 : 4) | request);
        // Sets only the spring's target, which update steps before this handler, so a press shows
        // from the next frame.
        s.zoomHold[1] = (held & kHeldZoom) ? 20.0f : 0.0f;
        // A zoom value of 10 gives 3, and 15 already reaches the limit of 4.
        s.designer.zoomMultiplier = std::clamp(s.zoomHold[0] * 4.0f / 20.0f + 1.0f, 1.0f, 4.0f);
    }
    int result = cut ? 1 : 0;
    if (result) {
        t.resetBlend();
        if (s.current == &s.designer && s.designer.reportedKind == kCameraOnBoard) randomOnBoardView(s.designer);
    }
    if (subject >= 0) notice(view, kNoticeSubject, subject, t.secondCar());
    notice(view, kNoticeCamera, s.current->reportedKind, 0);
    if (force) notice(view, kNoticeMode, mode_[view], 0);
    return result;
}

// Keeps the present track record if it may, else tries one covering the car, then the next ahead,
// then the on-board view. In request, bit 1 forces a new camera, bit 2 sets the present one up
// again, and any nonzero value allows a blend. Returns nonzero when a camera was set up or
// replaced.
int CameraManager::chooseTrackCamera(int view, RaceOrganization* o, int request) {
    CameraSet& s = sets_[view];
    CameraView& t = s.target;
    DesignerCamera& d = s.designer;
    s.current = &d;
    bool force = request & 1, recheck = (request & 2) != 0, strict = t.hold != 0;
    const CameraTrackSet& tracks = course_->tracks();
    const CameraTrackRecord* c = d.track.record;
    auto indexOf = [&](const CameraTrackRecord* r) {
        uint32_t n = 0;
        const CameraTrackRecord* list = CameraTrack::tracks(tracks, n);
        // Meaningful only for a record of this same track list, since the index is a pointer
        // difference.
        return list ? int(r - list) : 0;
    };
    auto ahead = [&](int& lap) {
        return CameraTrack::searchAheadAt(tracks, course_->length(), t.lapStep, t.lapPosition, lap);
    };
    if (!c) {
        // With no record yet there is nothing to blend from, so the first camera appears without a
        // cross-fade.
        const CameraTrackRecord* r = tracks.data ? CameraTrack::coverSearchAt(tracks, t.coursePosition, true) : nullptr;
        int lap = -1;
        if (r) {
            d.setUpTrack(t, -1, &tracks, r, indexOf(r));
        } else if (tracks.data && (r = ahead(lap)) != nullptr) {
            d.setUpTrack(t, lap, &tracks, r, indexOf(r));
            if (o) o->postEvent(23, reinterpret_cast<intptr_t>("TEST : starting camera : set OTHER forcibly !!!!"), 2);
        } else {
            s.current = &s.onBoard;
            s.onBoard.reset(t);
        }
        return 1;
    }
    bool stepped = false;
    if (!force) {
        if (d.wantsNewCamera(o, t)) recheck = true;
        if (recheck) {
            // The blend is dropped and the camera stepped once, so that isOutOfRange judges it at
            // the subject's present place.
            t.blendLeft = 0;
            d.setUpTrack(t, d.lapOffset, &tracks, c, indexOf(c));
            CameraStep step{o, s.control, t, table_};
            d.step(step);
            stepped = true;
            if (d.isOutOfRange()) {
                const CameraTrackRecord* r = CameraTrack::coverSearchAt(tracks, t.coursePosition, true);
                if (r)
                    d.setUpTrack(t, -1, &tracks, r, indexOf(r));
                else
                    d.switchToOnBoard(t);
            }
            return 1;
        }
        if (!mayCut(view, o, true)) return recheck;
    }
    const CameraTrackRecord* r = CameraTrack::coverSearchAt(tracks, t.coursePosition, strict);
    if (r && (r != c || force || strict)) {
        // Must come before setUpTrack, so that the blend time is that of the camera being left.
        if (request) startBlend(d);
        d.setUpTrack(t, -1, &tracks, r, indexOf(r));
        return 1;
    }
    int lap = -1;
    r = ahead(lap);
    if (r && r != c) {
        if (request) startBlend(d);
        d.setUpTrack(t, lap, &tracks, r, indexOf(r));
        d.mode = 2;
        // A camera not covering the car yet is held for 180 frames, three seconds at 60 a second;
        // the on-board fallback below gets the same.
        d.holdTimer = 180;
        if (o) o->postEvent(23, reinterpret_cast<intptr_t>("TEST : set OTHER forcibly !!!!!!!!!"), 2);
        return 1;
    }
    if (request && !(stepped && d.reportedKind == kCameraOnBoard)) startBlend(d);
    d.switchToOnBoard(t);
    d.mode = 2;
    d.holdTimer = 180;
    return 1;
}

// A wish of 2 cuts at once, and 0 refuses when strict. Anything else depends on the cue: with one
// 0.8 s away the answer is no until cueNow is positive. A logger view ignores wishes and cues and
// cuts only when its camera is out of range.
bool CameraManager::mayCut(int view, RaceOrganization* o, bool strict) {
    VariableCameraBase& c = *sets_[view].current;
    if (loggerView_) return c.isOutOfRange() != 0;
    int w = c.cutWish(o, mode_[view]);
    if (w == 2) return true;
    if (strict && w == 0) return false;
    // A cut that may wait waits for a cue that is less than 1.3 s away.
    return timeToCue >= 1.3f || cueNow > 0;
}

void CameraManager::startBlend(const VariableCameraBase& camera) {
    // Capped at 4 s. A time of zero leaves a cross-fade raised earlier in the frame as it was.
    float t = std::min(4.0f, camera.blendTime());
    if (t > 0.0f) {
        crossFadeTime_ = t;
        crossFade_ = 1;
    }
}

// Switches the view and remembers the choice. What is saved is the mode and sub-choice that
// cameraModeChoice returned, which need not be the ones passed in.
void CameraManager::setViewMode(RaceOrganization* o, int view, int m, int sub) {
    CameraModeChoice c = cameraModeChoice(m, sub);
    mode_[view] = uint16_t(c.mode);
    sub_[view] = uint16_t(c.sub);
    forceNew_[view] = 1;
    CameraView& t = sets_[view].target;
    if (c.mode == 0 || c.mode == 1 || c.mode == 3) {
        t.setTargetCar(t.subjectCar, 1);
        t.refresh();
        t.resetBlend();
    }
    sets_[view].interest.init(o, t.subjectCar, c.sub);
    effectsReset();
    CameraSavedState& saved = cameraSavedState();
    saved.replayMode = c.mode;
    saved.subChoice[c.mode] = c.sub;
    // Only ever set here, never cleared, and read by resetView when it picks a demo's camera.
    if (cameraModeRow(c.mode).marksDirectorUsed) saved.directorUsed = 1;
    cameraSavedStateStore();
}

void CameraManager::applySavedViewMode(RaceOrganization* o, int view) {
    const CameraSavedState& saved = cameraSavedState();
    int m = saved.replayMode >= kCameraModeCount || saved.replayMode < 0 ? 0 : saved.replayMode;
    setViewMode(o, view, m, saved.subChoice[m]);
}

// A camera with visibility 0 hides the subject alone; the on-board camera may hide further cars.
// Under the debug camera every car is drawn.
int CameraManager::drawsCar(RaceOrganization*, int car) const {
    const CameraSet& s = sets_[currentView_];
    if (debugcam_in_control(currentView_)) return 1;
    const RaceEntryCar* entry = s.target.entryOf(car);
    int d = s.current->carVisibility() != 0 ? 1 : (entry != s.target.entries[0] ? 1 : 0);
    if (s.current == &s.onBoard && s.onBoard.hidesCar(s.target.organization, entry)) d = 0;
    return d;
}

int CameraManager::isSingleSubject(const RaceEntryCar* entry) const {
    const CameraView& t = sets_[currentView_].target;
    if (debugcam_in_control(currentView_)) return 0;
    return t.subjectKind == 0 && t.entries[0] == entry ? 1 : 0;
}

// Gives 0 when the debug camera is in control or a camera other than the set's on-board one is
// shown.
int CameraManager::onBoardViewKind() const {
    const CameraSet& s = sets_[currentView_];
    if (debugcam_in_control(currentView_) || s.current != &s.onBoard) return 0;
    return s.onBoard.cockpit();
}

// Gives 0 only if both kinds the camera reports are 0; having no camera counts as 1. Unlike
// onBoardViewKind, it does not ask about the debug camera.
int CameraManager::displayViewKind() const {
    const VariableCameraBase* camera = sets_[currentView_].current;
    return camera && camera->reportedKind == 0 && camera->onBoardViewKind() == 0 ? 0 : 1;
}
