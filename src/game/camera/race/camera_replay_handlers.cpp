// The replay modes in which the director chooses: the track cameras with the car the interest
// scores pick (mode 2), and the director proper (mode 1), which cuts on the race music's marks
// to a track camera ahead of a random car or to a free camera, and dresses the picture. The
// groove turns the music's marks into the cues it cuts on.
#include <algorithm>

#include "game/camera/race/camera_manager.h"
#include "game/dynamics/car_dynamics.h"
#include "game/race/setup/race_bgm.h"
#include "game/race/setup/race_organization.h"
#include "game/sound/effect_banks.h"

namespace {

// The camera kind a fraction picks: the first threshold above it, else the last kind.
int cameraKindFor(float r, const float (&thresholds)[5]) {
    // The thresholds are running sums and the test is strict, so a kind whose threshold equals the
    // one before it, or a leading 0, is never picked.
    for (int k = 0; k < 5; ++k)
        if (thresholds[k] > r) return k;
    return 4;
}

// During the start countdown a draw below 1 can only give kind 4, the on-board view.
const float kKindsCountdown[5] = {0, 0, 0, 0, 1};
const float kKindsCueNear[5] = {0.35f, 0.6f, 0.7f, 0.85f, 1.0f};
// Kind 0 has no share here, so the automatic camera comes up only through the table for a near
// cue; the others get 30, 20, 20 and 30 percent.
const float kKindsOther[5] = {0, 0.3f, 0.5f, 0.7f, 1.0f};

const float kTints[5][3] = {{1, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0.3f, 0.3f, 0.3f}, {1, 1, 1}};

int indexOf(const CameraTrackSet& tracks, const CameraTrackRecord* r) {
    uint32_t n = 0;
    const CameraTrackRecord* list = CameraTrack::tracks(tracks, n);
    return list && r ? int(r - list) : 0;
}

}  // namespace

// View 0's mode decides for the whole race. The time must belong to a mark that grooveCues will
// cut on, because directorHandler picks a camera to last that long; hence the same style test and
// flags in both.
void CameraManager::grooveTiming(RaceOrganization* o) {
    const RaceBGMBase& music = raceBgm(o);
    const float t1 = music.beatTime(1), t2 = music.beatTime(2), t3 = music.beatTime(3), t4 = music.beatTime(4);
    float t = t3;
    if (mode_[0] == 1) {
        t = styleUsesMark4(mode_[0], cutStyle_) ? t4 : t3;
    } else {
        if ((grooveFlags & kGrooveMark2Timing) && t2 < t3) t = t2;
        if (grooveFlags & kGrooveMark1Timing) t = std::min(t1, t);
    }
    // Without a mark in sight the next cue is the cut countdown's.
    timeToCue = t > 80.0f ? float(cutCountdown_) / 60.0f : t;
}

void CameraManager::grooveCues(RaceOrganization* o) {
    const RaceBGMBase& music = raceBgm(o);
    const bool u = styleUsesMark4(mode_[0], cutStyle_);
    random_.next();
    cueNow = 0;
    if (o && o->countdownFrames > 0) cutCountdown_ = 120;
    const bool nearMark = u ? music.beatTime(4) < 80.0f : music.beatTime(2) < 80.0f || music.beatTime(3) < 80.0f;
    // A near mark freezes the count instead of resetting it. From 120 it takes 121 frames without
    // a mark to fall below zero and give cue 1.
    if (!nearMark && --cutCountdown_ < 0) {
        cutCountdown_ = 120;
        cueNow = 1;
    }
    auto passed = [&music](int channel) { return music.beatPassed(channel) != 0; };
    uint32_t& f = grooveFlags;
    // Marks 4 to 7 set the two flags in their four combinations, and the last one tested wins if
    // several pass in the same frame.
    if (passed(4)) f &= ~(kGrooveUseMark1 | kGrooveKeepMarks);
    if (passed(5)) f = (f | kGrooveKeepMarks) & ~kGrooveUseMark1;
    if (passed(6)) {
        f &= ~kGrooveKeepMarks;
        // The drawn value is dropped, but the draw still moves the random sequence on for those
        // after it.
        cameraDraw(random_);
        f |= kGrooveUseMark1;
    }
    if (passed(7)) {
        f |= kGrooveKeepMarks;
        cameraDraw(random_);
        f |= kGrooveUseMark1;
    }
    // This flag lasts one call, so the level is passed on once per mark 8 or 9, while the fixed
    // flag stays as the last of them left it.
    f &= ~kGrooveSoundFollows;
    if (passed(8)) f |= kGrooveSoundFollows | kGrooveSoundFixed;
    if (passed(9)) f = (f | kGrooveSoundFollows) & ~kGrooveSoundFixed;
    if (mode_[0] == 1) {
        // The director cuts on one mark only: 4 with the cut style up, else 3.
        const int mark = u ? 4 : 3;
        if (passed(mark)) cueNow = mark;
        return;
    }
    // Outside mode 1 later tests override earlier ones: mark 2 beats mark 1, which beats mark 3
    // and the countdown's cue.
    if (passed(3)) cueNow = 3;
    if (passed(1) && !u) {
        f &= ~kGrooveMark1Timing;
        if (f & kGrooveUseMark1) {
            f |= kGrooveMark1Timing;
            cueNow = 1;
        }
    }
    if (passed(2) && !u) {
        if (f & kGrooveMark2Timing) cueNow = 2;
        f |= kGrooveMark2Timing;
        // While marks are kept, half of the time the next mark 2 gives no cue; grooveTiming sees
        // the cleared flag and leaves that mark out.
        if ((f & kGrooveKeepMarks) && cameraDraw(random_) < 0.5f) f &= ~kGrooveMark2Timing;
    }
}

bool CameraManager::carIsInControl(RaceOrganization* o, int car) const {
    const dynamics::CarDynamics* d = o ? cameraCarDynamics(o->entry(car)) : nullptr;
    return d && dynamics::carDynamicsState(*d, o->countdownFrames == 0) == 3;
}

// Without entries k is taken as it is. A partner that is missing or not in control leaves the car
// followed alone.
bool CameraManager::followCar(int view, RaceOrganization* o, int k, bool withPartner, int frames) {
    CameraSet& s = sets_[view];
    CameraView& t = s.target;
    const int n = o ? o->entryCount() : 0;
    const int car = n > 0 ? cameraFirstCarFrom(k, n, [&](int c) { return carIsInControl(o, c); }) : k;
    const int partner = withPartner ? s.battle.partner(car) : -1;
    bool blending = partner >= 0 && carIsInControl(o, partner) ? t.setTargetPair(car, partner, frames)
                                                                : t.setTargetCar(car, frames);
    t.refresh();
    return blending;
}

void CameraManager::randomOnBoardView(DesignerCamera& d) {
    int views[16];
    const int n = d.candidateViews(1, views, 16, 1, 2);
    // With fewer than two candidates view 0 is taken. The remainder keeps the index below n should
    // the product round up to n.
    d.selectView(n >= 2 ? views[int(cameraDraw(random_) * float(n)) % n] : 0);
}

void CameraManager::randomViewFacing(RaceOrganization* o, int car, DesignerCamera& d) {
    int views[16];
    const int n = d.candidateViewsFacing(o, car, views, 16, 9, 2);
    d.selectView(n >= 2 ? views[int(cameraDraw(random_) * float(n)) % n] : 0);
}

// Settles the subject first, from the buttons in sub mode 0 and otherwise from the interest
// scores, then the camera, then the extras of a cut. The notices come last because they report the
// camera finally chosen. Answers 1 on a cut.
int CameraManager::choiceTrackHandler(int view, RaceOrganization* o, uint32_t pressed) {
    CameraSet& s = sets_[view];
    CameraView& t = s.target;
    const bool force = forceNew_[view] != 0;
    forceNew_[view] = 0;
    int subject = -1;
    if (sub_[view] == 0) {
        int candidate = -1;
        if (pressed & kButtonNextCar) candidate = carInControl(o, t.subjectCar, 1);
        if (pressed & kButtonPreviousCar) candidate = carInControl(o, t.subjectCar, -1);
        // The search may come back to the car already shown, and that must not count as a change.
        if (candidate >= 0 && t.entryOf(candidate) != t.entries[0]) subject = candidate;
    } else if (s.battle.coolDown[t.subjectCar & 31] < 1 && s.interest.pending && s.designer.shownLongEnough() &&
               mayCut(view, o, false)) {
        subject = s.interest.chosen;
        s.interest.afterCut(o, s.battle);
    }
    bool cut = false;
    int request = 0;
    if (subject < 0) {
        if (force) {
            t.setTargetCar(t.subjectCar, 1);
            t.refresh();
            cut = true;
        } else if (s.battle.entries[t.subjectCar & 31].changed) {
            // A new target while a blend is still running becomes a cut; otherwise the view glides
            // over in 120 frames.
            if (followCar(view, o, t.subjectCar, true, 120)) cut = true;
            // Restarts the wait before the interest scores may take the view to another car.
            s.battle.coolDown[t.subjectCar & 31] = 120;
        }
    } else {
        if (followCar(view, o, subject, true, 120)) cut = true;
        s.battle.coolDown[t.subjectCar & 31] = 120;
        if (s.designer.isOutOfRange() || s.designer.wantsNewCamera(o, t)) {
            request |= 1;
            if (o) o->postEvent(23, reinterpret_cast<intptr_t>("ilegal target reset.\n"), 2);
        }
    }
    if (pressed & kButtonOnBoard) {
        choice_[view] = !choice_[view];
        cut = true;
    }
    if (choice_[view]) {
        // Read before the reset, so that the view shown until now is the one selected again
        // afterwards.
        const int shown = s.onBoard.viewIndex;
        if (cut) s.onBoard.reset(t);
        s.current = &s.onBoard;
        s.onBoard.selectViewByMask(shown, 8, 0);
    } else {
        chooseTrackCamera(view, o, (cut || force ? 6 : 4) | request);
    }
    if (cut) {
        t.resetBlend();
        if (s.current->classKind == kCameraDesigner) {
            if (s.designer.reportedKind == kCameraOnBoard) randomOnBoardView(s.designer);
            if (cameraDraw(random_) < 0.07f && t.subjectKind == 1) {
                // Now and then the view rides with the car, looking at its rival.
                s.designer.switchToOnBoard(t);
                randomViewFacing(o, t.secondSubject, s.designer);
                if (o) o->postEvent(23, reinterpret_cast<intptr_t>("TEST : Automatic ONBOARD "), 2);
            }
        }
    }
    if (subject >= 0) notice(view, kNoticeSubject, t.subjectCar, t.secondCar());
    notice(view, kNoticeSecond, t.secondCar(), 0);
    notice(view, kNoticeCamera, s.current->reportedKind, 0);
    if (force) notice(view, kNoticeMode, mode_[view], 0);
    return cut ? 1 : 0;
}

// Sound, cut style, flash and battle partner are handled on every call; the rest runs only on a
// cue, a forced change or a cut button. It then picks a car, looks for a track camera, perhaps
// takes a free camera instead, and dresses the picture. Answers 1 when it cut.
int CameraManager::directorHandler(int view, RaceOrganization* o, uint32_t pressed) {
    CameraSet& s = sets_[view];
    CameraView& t = s.target;
    DesignerCamera& d = s.designer;
    CameraSavedState& saved = cameraSavedState();
    const bool force = forceNew_[view] != 0;
    forceNew_[view] = 0;
    const bool countdown = o && o->countdownFrames > 0;

    // The race's sound: at the director's level while the music's marks let it follow.
    const bool fixed = (grooveFlags & kGrooveSoundFixed) != 0;
    if (grooveFlags & kGrooveSoundFollows) kzqx_sound::setEffectsLevel(fixed ? 1.0f : soundLevel_);
    if (pressed & kButtonNextCar) soundLevel_ = std::min(1.0f, soundLevel_ + 0.1f);
    if (pressed & kButtonPreviousCar) soundLevel_ = std::max(0.0f, soundLevel_ - 0.1f);
    if (!fixed) kzqx_sound::setEffectsLevel(soundLevel_);
    saved.soundLevel = soundLevel_;
    const float style = cutStyle_;
    // The step is larger than the whole range, so one press goes from either end to the other: 0 +
    // 1.1 is held to 1.
    if (pressed & kButtonCutStyleUp) cutStyle_ += 1.1f;
    if (pressed & kButtonCutStyleDown) cutStyle_ -= 1.1f;
    cutStyle_ = std::clamp(cutStyle_, 0.0f, 1.0f);
    saved.cutStyle = cutStyle_;
    if (cutStyle_ != style && o) o->postEvent(21, intptr_t(cameraModeEventValue(view, 1, cutStyle_)), 0);
    const bool cutAsked = (pressed & kButtonsCut) != 0;
    if (flash_ && flashFade_) {
        flashLevel_ -= 0.02f;
        // Only the fading stops here; flash_ stays set until the next cut's effects clear it.
        if (flashLevel_ < 0.0f) flashFade_ = 0;
    }
    if (s.battle.entries[t.subjectCar & 31].changed) followCar(view, o, t.subjectCar, true, 120);

    // Cues are ignored during the countdown, but a forced change or a cut button still works.
    const int reason = countdown ? 0 : cueNow;
    if (!reason && !force && !cutAsked) return 0;

    // A random car other than the one shown, then the first from it that a track camera ahead
    // will hold until the next cue.
    const float q = timeToCue;
    const int n = t.carCount();
    int k = int(cameraDraw(random_) * float(n));
    // Steps past the car shown and wraps at the end; with a single car this comes back to 0.
    if (k == t.subjectCar) ++k;
    if (k >= n) k = 0;
    followCar(view, o, k, reason != 1, 1);
    const CameraTrackSet& tracks = course_->tracks();
    const CameraTrackRecord* found = nullptr;
    int lap = 0;
    // During the start countdown the cars stand: the director stays on board.
    for (int tries = 0; !countdown && tries < n; ++tries) {
        found = directorTrackAhead(*course_, table_, t.subjectCar, d.track.record, lap, q);
        if (found) break;
        // Each failed try moves the view on, so after a fruitless search the free camera below
        // gets the car reached last.
        followCar(view, o, carInControl(o, t.subjectCar, 1), reason != 1, 1);
    }
    if (found) {
        s.current = &d;
        d.setUpTrack(t, lap, &tracks, found, indexOf(tracks, found));
        d.mode = 2;
        d.holdTimer = 600;
        d.roll = cameraDraw(random_) * 20.0f - 10.0f;
        if (cameraDraw(random_) < 0.17f) {
            d.pitchOverride = 1;
            d.pitchOffset = 1.0f;
        }
        if (cameraDraw(random_) < 0.3f) {
            d.yawOverride = 1;
            d.yawOffset = cameraDraw(random_) * 60.0f - 90.0f;
        }
        if (cameraDraw(random_) < 0.1f) d.zoomKick = cameraDraw(random_) * 200.0f - 100.0f;
    }
    int kind = -1;
    // Even a track camera that was found gives way to a free one a quarter of the time. Without
    // one no draw is made here.
    if (!found || cameraDraw(random_) < 0.25f) {
        const float(&table)[5] = countdown ? kKindsCountdown : q < 3.0f ? kKindsCueNear : kKindsOther;
        kind = cameraKindFor(cameraDraw(random_), table);
        switch (kind) {
        case 0:
            s.automatic.setUp(t, course_, q);
            s.current = &s.automatic;
            break;
        case 1:
            s.automount.setUp(t);
            s.current = &s.automount;
            break;
        case 2:
            s.matrix.setUp(t, q);
            s.current = &s.matrix;
            break;
        case 3:
            s.zoomup.setUp(t);
            s.current = &s.zoomup;
            break;
        default: {
            d.switchToOnBoard(t);
            d.mode = 2;
            d.holdTimer = 600;
            const int records = d.recordCount();
            const float r = cameraDraw(random_);
            // Views 1 and 2 are never drawn. With 8 records and r = 0.5 this is 3 + int(2.5) = 5.
            d.selectView(records <= 3 ? 0 : std::clamp(3 + int(r * float(records - 3)), 3, records - 1));
            s.current = &d;
            break;
        }
        }
    }
    // kind is still -1 when the track camera stays.
    directorEffects(kind, reason);
    t.resetBlend();
    notice(view, kNoticeSubject, t.subjectCar, -1);
    notice(view, kNoticeCamera, s.current->reportedKind, 0);
    if (force) notice(view, kNoticeMode, mode_[view], 0);
    return 1;
}

void CameraManager::directorEffects(int kind, int reason) {
    const float tone = cameraDraw(random_);
    if (tone < 0.25f) {
        toneOverride_ = 1;
        float low = std::min(cameraDraw(random_) * 0.175f, 0.175f);
        float high = cameraDraw(random_) * 0.8f + 0.2f;
        // One in twenty of the overrides swaps the tones. Unswapped, low is at most 0.175 and high
        // at least 0.2, so low stays below high.
        if (tone < 0.0125f) std::swap(low, high);
        tone_[0] = low;
        tone_[1] = high;
    } else {
        toneOverride_ = 0;
    }
    flash_ = 0;
    // The flash comes at 10% of cuts, but at 60% for the matrix camera, kind 2.
    if (cameraDraw(random_) - (kind == 2 ? 0.5f : 0.0f) < 0.1f) {
        // The level is drawn in its own statement because the order in which call arguments are
        // evaluated is not fixed, and the draws must keep theirs.
        const float level = (cameraDraw(random_) * 150.0f + 50.0f) / 100.0f;
        startFlash(level, cameraDraw(random_) < 0.5f);
    }
    // The chance is 40%, but 10% on mark 3, where 0.3 is added to the draw.
    if (cameraDraw(random_) - (reason == 3 ? -0.3f : 0.0f) < 0.4f) crossFade_ = 1;
    const float r = cameraDraw(random_);
    if (colourOverride_) {
        // An override survives each cut with 80% and a new one starts with 10%, so tints last over
        // several cuts; tint and saturation are drawn only at the start.
        if (!(r < 0.8f)) colourOverride_ = 0;
    } else if (r < 0.1f) {
        colourOverride_ = 1;
        const float r1 = cameraDraw(random_);
        // Full colour in 70% of cases, a random amount in 15% and none in 15%.
        saturation_ = r1 < 0.7f ? 1.0f : r1 < 0.85f ? cameraDraw(random_) : 0.0f;
        const int tint = int(cameraDraw(random_) * 5.0f) % 5;
        for (int i = 0; i < 3; ++i) tint_[i] = kTints[tint][i];
    }
}
