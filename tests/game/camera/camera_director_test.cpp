// The replay director over made-up races: the groove's cues from the music's marks and without
// them, the battle tracker's pairs, the interest scores, the search for a track camera ahead of
// a car, and the director's cuts over a recorded race, each checked against the rules worked
// out here from the race's positions.
#include "camera_race_fixture.h"
#include "game/race/setup/race_bgm.h"
#include "game/sound/effect_banks.h"

namespace {

// A race's music whose marks the test sets: seconds to each channel's next mark, and the
// channels whose mark passed in this frame.
class TestMusic : public RaceBGMBase {
public:
    TestMusic() {
        for (float& t : next) t = kNoBeat;
    }
    float beatTime(int c) const override { return c >= 0 && c < 10 ? next[c] : kNoBeat; }
    int beatPassed(int c) const override { return c >= 0 && c < 10 ? passed[c] : 0; }
    float next[10];
    int passed[10] = {};
};

// Lap 1000 m, one lap step; ten cameras of 100 m each over lap step 1, each standing 20 m
// further along x than the one before.
camtrackbuild::Set directorSet() {
    camtrackbuild::Set s;
    s.lapLength = 1000;
    s.endPosition = 3000;
    for (int i = 0; i < 10; ++i) {
        float start = 1000.0f + 100.0f * float(i);
        auto t = camtrackbuild::straightTrack(start, start + 100.0f, 20.0f * float(i), 0, 2);
        t.zoomMin = 1;
        t.zoomMax = 3;
        s.tracks.push_back(t);
    }
    return s;
}

class CameraDirectorTest : public CameraRaceTest {
public:
    void SetUp() override {
        CameraRaceTest::SetUp();
        course.setTracks(directorSet());
        organization.bgm = &music;
        manager = std::make_unique<CameraManager>();
        manager->setCourse(&course);
        manager->reset(&organization);
        manager->setControl(0, &control);
        control.play = 1;
    }
    void TearDown() override {
        organization.bgm = nullptr;
        CameraRaceTest::TearDown();
    }
    const CameraTrackRecord* record(int i) {
        uint32_t n = 0;
        return CameraTrack::tracks(course.tracks(), n) + i;
    }
    int recordIndex(const CameraTrackRecord* r) { return r ? int(r - record(0)) : -1; }
    std::unique_ptr<CameraManager> manager;
    CameraTestControl control;
    TestMusic music;
};

TEST_F(CameraDirectorTest, WithoutMarksTheGrooveCuesEveryHundredAndTwentyOneFrames) {
    // The cut countdown starts at 60 and is set to 120 at every cue: it cues when it falls
    // below 0, on the 61st update and then every 121st.
    std::vector<int> cues;
    for (int frame = 1; frame <= 400; ++frame) {
        manager->update(&organization, nullptr);
        if (manager->cueNow) {
            EXPECT_EQ(manager->cueNow, 1);
            cues.push_back(frame);
        }
    }
    EXPECT_EQ(cues, (std::vector<int>{61, 182, 303}));
    // Between cues the time to the next one is the countdown's, in seconds.
    manager->update(&organization, nullptr);
    EXPECT_NEAR(manager->timeToCue, float(manager->cutCountdown() + 1) / 60.0f, 1e-6f);
}

TEST_F(CameraDirectorTest, NoCueWhileTheStartCountdownRunsOrAMarkIsNear) {
    organization.countdownFrames = 200;
    for (int frame = 0; frame < 300; ++frame) {
        manager->update(&organization, nullptr);
        EXPECT_EQ(manager->cueNow, 0) << frame;
    }
    organization.countdownFrames = 0;
    music.next[3] = 10.0f;  // a mark of channel 3 within 80 s holds the countdown
    for (int frame = 0; frame < 300; ++frame) {
        manager->update(&organization, nullptr);
        EXPECT_EQ(manager->cueNow, 0) << frame;
    }
}

TEST_F(CameraDirectorTest, TheDirectorCutsOnMarkThreeOrWithItsCutStyleUpOnMarkFour) {
    struct Case {
        int mode;
        float cutStyle;
        int mark;  // passed in the frame
        int cue;
    };
    const Case cases[] = {
        {1, 0.0f, 3, 3}, {1, 0.0f, 4, 0}, {1, 1.0f, 4, 4}, {1, 1.0f, 3, 0},
        {0, 0.0f, 3, 3}, {0, 0.0f, 2, 2},  // mode 0 times by mark 2 after an effects reset
        {0, 1.0f, 4, 0}, {2, 0.0f, 1, 0},  // mark 1 cues only after mark 6 or 7 asked for it
    };
    for (const Case& c : cases) {
        cameraSavedState().cutStyle = c.cutStyle;
        manager->setViewMode(&organization, 0, c.mode, 2);
        for (float& t : music.next) t = 5.0f;
        manager->update(&organization, nullptr);
        music.passed[c.mark] = 1;
        manager->update(&organization, nullptr);
        music.passed[c.mark] = 0;
        EXPECT_EQ(manager->cueNow, c.cue) << "mode " << c.mode << " style " << c.cutStyle << " mark " << c.mark;
    }
    // Mark 6 asks for mark 1: the next mark 1 cues.
    manager->setViewMode(&organization, 0, 0, 0);
    music.passed[6] = 1;
    manager->update(&organization, nullptr);
    music.passed[6] = 0;
    music.passed[1] = 1;
    manager->update(&organization, nullptr);
    EXPECT_EQ(manager->cueNow, 1);
}

TEST_F(CameraDirectorTest, TheGrooveTimesTheNextCueByTheMarks) {
    struct Case {
        int mode;
        float cutStyle;
        float t1, t2, t3, t4;
        float expected;
    };
    const Case cases[] = {
        {1, 0.0f, 1, 2, 7, 4, 7},  // the director times by mark 3
        {1, 1.0f, 1, 2, 7, 4, 4},  // or mark 4
        {0, 0.0f, 1, 2, 7, 4, 2},  // the track modes by the nearer of marks 2 and 3
        {0, 0.0f, 1, 9, 7, 4, 7},
    };
    for (const Case& c : cases) {
        cameraSavedState().cutStyle = c.cutStyle;
        manager->setViewMode(&organization, 0, c.mode, 2);
        music.next[1] = c.t1;
        music.next[2] = c.t2;
        music.next[3] = c.t3;
        music.next[4] = c.t4;
        manager->grooveTiming(&organization);
        EXPECT_FLOAT_EQ(manager->timeToCue, c.expected) << "mode " << c.mode << " style " << c.cutStyle;
    }
}

TEST_F(CameraDirectorTest, BattleTrackerPairsCarsThatFightWithinTwentyMetres) {
    // Cars 0 and 1 side by side at the given distance, the others far away; the conductor's
    // pair code of (0, 1) as given. The tracker starts with 40 frames of cool-down, then waits
    // 240 frames before it looks for a partner (update 281); from there a battle (code 2 or 3)
    // is shown on the next update, a car that only stays near (code 0, closer than 10 m) is
    // followed after 120 more frames (update 401).
    struct Case {
        float apart;
        uint8_t code;
        int shownFrom;  // -1 never
        int state;
    };
    const Case cases[] = {{5, 0, 401, 3}, {5, 2, 282, 2}, {15, 3, 282, 2}, {15, 0, -1, 0}, {25, 2, -1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "apart " << c.apart << " code " << int(c.code));
        place(0, 0, 0, 0.5f, 0);
        place(1, c.apart, 0, 0.5f, 0);
        place(2, 500, 0, 0.5f, 0);
        place(3, 1000, 0, 0.5f, 0);
        for (int i = 0; i < kCars; ++i) cars[i]->racePosition = uint8_t(i + 1);
        uint8_t codes[kDirectorCars][kDirectorCars] = {};
        codes[0][1] = c.code;
        BattleTracker tracker;
        tracker.reset();
        int shownFrom = -1;
        for (int frame = 1; frame <= 500; ++frame) {
            tracker.update(&organization, codes, false);
            if (shownFrom < 0 && tracker.partner(0) == 1) shownFrom = frame;
        }
        EXPECT_EQ(shownFrom, c.shownFrom);
        EXPECT_EQ(tracker.entries[0].state, c.state);
        if (c.shownFrom < 0) continue;
        // Pulled more than 30 m apart the pair ends on the next update.
        place(1, 31, 0, 0.5f, 0);
        codes[0][1] = 0;
        tracker.update(&organization, codes, false);
        EXPECT_EQ(tracker.partner(0), -1);
        EXPECT_EQ(tracker.entries[0].state, 0);
        EXPECT_EQ(tracker.entries[0].changed, 1);
    }
}

TEST_F(CameraDirectorTest, BattleTrackerRelationsAndPlaces) {
    place(0, 0, 0, 0.5f, 0);
    place(1, 9, 0, 0.5f, 0);
    place(2, 11, 0, 0.5f, 0);
    place(3, 200, 0, 0.5f, 0);
    const uint8_t racePlaces[kCars] = {3, 1, 0, 2};  // car 2 has no place
    for (int i = 0; i < kCars; ++i) cars[i]->racePosition = racePlaces[i];
    uint8_t codes[kDirectorCars][kDirectorCars] = {};
    codes[0][3] = 3;
    BattleTracker tracker;
    tracker.reset();
    tracker.update(&organization, codes, false);
    // Closer than 10 m gives 1, a pair code wins whatever the distance, the diagonal is 255.
    EXPECT_EQ(tracker.relation[0][1], 1);
    EXPECT_EQ(tracker.relation[1][0], 1);
    EXPECT_EQ(tracker.relation[0][2], 0);
    EXPECT_EQ(tracker.relation[1][2], 1);
    EXPECT_EQ(tracker.relation[0][3], 3);
    EXPECT_EQ(tracker.relation[3][0], 0);
    EXPECT_EQ(tracker.relation[2][2], 255);
    EXPECT_EQ(tracker.placeByCar[0], 2);
    EXPECT_EQ(tracker.placeByCar[1], 0);
    EXPECT_EQ(tracker.placeByCar[2], -1);
    EXPECT_EQ(tracker.carByPlace[0], 1);
    EXPECT_EQ(tracker.carByPlace[1], 3);
    // Car 2 looks for a partner among cars related to it within 20 m: car 1 relates (1) and
    // is placed; car 0 does not relate to it (0).
    EXPECT_EQ(tracker.findPartner(2, 1, 1), 1);
    // Car 0 has no car it battles (2 or more) within 20 m (car 3 is 200 m away): it falls back to
    // the cars that relate to it, car 1.
    EXPECT_EQ(tracker.findPartner(0, 2, 1), 1);
    EXPECT_EQ(tracker.findPartner(3, 1, 1), -1);
}

TEST_F(CameraDirectorTest, InterestScoresRewardAPlaceGainedAndStayInRange) {
    BattleTracker tracker;
    tracker.reset();
    InterestScores scores;
    CameraView view;
    view.init(&organization, &course, 0);
    for (int i = 0; i < kCars; ++i) cars[i]->racePosition = uint8_t(i + 1);
    scores.init(&organization, 0, 2);
    // Every car starts at its place's base score.
    const float base[kCars] = {400, 300, 200, 100};
    for (int i = 0; i < kCars; ++i) EXPECT_FLOAT_EQ(scores.entries[i].score, base[i]);
    tracker.update(&organization, nullptr, false);
    scores.update(&organization, view, tracker, 2);
    // Car 3 passes car 2: +150 in that frame (and maybe +10 by chance), once.
    cars[3]->racePosition = 3;
    cars[2]->racePosition = 4;
    float before3 = scores.entries[3].score, before2 = scores.entries[2].score;
    tracker.update(&organization, nullptr, false);
    scores.update(&organization, view, tracker, 2);
    float gain = scores.entries[3].score - before3;
    EXPECT_TRUE(gain == 150.0f || gain == 160.0f) << gain;
    float loss = scores.entries[2].score - before2;
    EXPECT_TRUE(loss == -100.0f || loss == -90.0f) << loss;
    before3 = scores.entries[3].score;
    tracker.update(&organization, nullptr, false);
    scores.update(&organization, view, tracker, 2);
    gain = scores.entries[3].score - before3;
    EXPECT_TRUE(gain == 0.0f || gain == 10.0f) << gain;
    // Places swapping every frame never take a score out of [0, 1200].
    for (int frame = 0; frame < 600; ++frame) {
        std::swap(cars[2]->racePosition, cars[3]->racePosition);
        tracker.update(&organization, nullptr, false);
        scores.update(&organization, view, tracker, 2);
        for (int i = 0; i < kCars; ++i) {
            EXPECT_GE(scores.entries[i].score, 0.0f);
            EXPECT_LE(scores.entries[i].score, 1200.0f);
        }
    }
}

TEST_F(CameraDirectorTest, InterestScoresChooseOnlyAfterAWhileAndEveryFrameAfter1800) {
    BattleTracker tracker;
    tracker.reset();
    InterestScores scores;
    CameraView view;
    view.init(&organization, &course, 0);
    for (int i = 0; i < kCars; ++i) cars[i]->racePosition = uint8_t(i + 1);
    struct Case {
        int frames;  // frames since the last choice before the update
        bool chooses;
    };
    // Up to 240 frames nothing is chosen; after 1800 every frame; a frame that is not a 30th
    // between them waits.
    const Case cases[] = {{0, false}, {239, false}, {1000, false}, {1800, true}, {2500, true}};
    for (const Case& c : cases) {
        scores.init(&organization, 0, 0);
        scores.frames = c.frames;
        view.subjectCar = 2;  // sub-choice 0 watches the view's subject
        tracker.update(&organization, nullptr, false);
        scores.update(&organization, view, tracker, 0);
        EXPECT_EQ(scores.pending != 0, c.chooses) << c.frames;
        if (c.chooses) {
            EXPECT_EQ(scores.chosen, 2);
        }
    }
    // After the cut to the chosen car its score rises by 200 (held to 1200) and the wait starts again.
    scores.afterCut(&organization, tracker);
    EXPECT_EQ(scores.pending, 0);
    EXPECT_EQ(scores.frames, 0);
    EXPECT_FLOAT_EQ(scores.entries[2].score, 1200.0f);
    EXPECT_FLOAT_EQ(scores.entries[0].score, 400.0f);  // the car watched before: its place's base
}

TEST_F(CameraDirectorTest, TrackSearchAheadKeepsTheCarUntilTheNextCue) {
    // The car's course distance within the lap, its pace (m per frame), the camera shown, the
    // seconds to the cue; the camera found (by index) and its lap step.
    struct Case {
        float distance, pace;
        int current;
        float cue;
        int found, lap;
    };
    const Case cases[] = {
        {150, 0.5f, -1, 1.0f, 1, 1},   // 1150: camera 1 covers it, 50 m = 100 frames left
        {150, 0.5f, -1, 2.0f, -1, 0},  // 120 frames asked: no camera holds it so long
        {120, 0.5f, -1, 2.0f, 1, 1},   // 80 m = 160 frames left
        {185, 0.1f, -1, 1.0f, -1, 0},  // t = 0.85: out of the first 0.8 of the stretch
        {120, 0.5f, 1, 1.0f, -1, 0},   // the camera shown is not taken again
        {120, -0.5f, -1, 0.5f, 1, 1},  // backwards: 20 m to the stretch's start = 40 frames
        {105, -0.5f, -1, 0.5f, -1, 0},  // 5 m = 10 frames
    };
    for (const Case& c : cases) {
        cars[0]->courseDistance = c.distance - c.pace;
        CarProgressTable table;
        table.reset(&organization, &course);
        table.update(&organization, &course);
        cars[0]->courseDistance = c.distance;
        table.update(&organization, &course);
        int lap = -5;
        const CameraTrackRecord* r =
            directorTrackAhead(course, table, 0, c.current >= 0 ? record(c.current) : nullptr, lap, c.cue);
        EXPECT_EQ(recordIndex(r), c.found) << c.distance << " " << c.pace << " " << c.cue;
        EXPECT_EQ(lap, c.lap) << c.distance;
    }
}

TEST_F(CameraDirectorTest, TrackSearchRefusesACameraWithin15MetresOfTheOneShown) {
    camtrackbuild::Set s = directorSet();
    s.endPosition = 4000;  // two lap steps
    s.tracks[2] = camtrackbuild::straightTrack(1200, 1300, 10.0f, 0, 2);  // 14 m from camera 1's (20, 20)
    s.tracks.push_back(camtrackbuild::straightTrack(2200, 2300, 40.0f, 0, 2));  // lap step 2, 28 m away
    course.setTracks(s);
    cars[0]->courseDistance = 230;
    CarProgressTable table;
    table.reset(&organization, &course);
    table.update(&organization, &course);
    table.update(&organization, &course);
    int lap = 0;
    EXPECT_EQ(recordIndex(directorTrackAhead(course, table, 0, record(1), lap, 0.1f)), 10);
    EXPECT_EQ(lap, 2);
    EXPECT_EQ(recordIndex(directorTrackAhead(course, table, 0, nullptr, lap, 0.1f)), 2);
    EXPECT_EQ(lap, 1);
}

// A recorded race: four cars lapping at their own paces, car 1 out of the race's control; the
// director cuts only on the frame after a cue, never to car 1, and each track camera it takes
// covers its subject in the first 0.8 of its stretch.
TEST_F(CameraDirectorTest, TheDirectorCutsOnCuesToCarsInTheRaceAndCamerasThatHoldThem) {
    cars[1]->noCollision = 1;
    cameraSavedState().directorUsed = 1;
    manager->setViewMode(&organization, 0, 1, 2);
    const float pace[kCars] = {0.4f, 0.45f, 0.5f, 0.55f};
    int cuts = 0, trackCuts = 0;
    bool cueBefore = true;  // the mode change asks for a new camera at once
    const VariableCameraBase* shown = manager->set(0).current;
    const CameraTrackRecord* shownTrack = manager->set(0).designer.track.record;
    for (int frame = 0; frame < 1500; ++frame) {
        for (int i = 0; i < kCars; ++i) {
            cars[i]->courseDistance += pace[i];
            if (cars[i]->courseDistance >= 1000.0f) cars[i]->courseDistance -= 1000.0f;
        }
        manager->update(&organization, nullptr);
        const CameraSet& s = manager->set(0);
        const bool changed = s.current != shown || s.designer.track.record != shownTrack;
        if (changed) {
            EXPECT_TRUE(cueBefore) << "cut without a cue at frame " << frame;
        }
        if (cueBefore) {
            ++cuts;
            EXPECT_NE(s.target.subjectCar, 1) << frame;
            if (s.current == &s.designer && s.designer.reportedKind == kCameraDesigner) {
                ++trackCuts;
                // Held for 600 frames (one already counted by the step) in cut mode 2.
                EXPECT_EQ(s.designer.mode, 2) << frame;
                EXPECT_EQ(s.designer.holdTimer, 599) << frame;
                const CameraTrackRecord* r = s.designer.track.record;
                ASSERT_NE(r, nullptr);
                float p = 1000.0f + cars[s.target.subjectCar]->courseDistance;
                float t = (p - r->start) / (r->end - r->start);
                EXPECT_GE(t, -0.01f) << frame;
                EXPECT_LE(t, 0.81f) << frame;
            }
        }
        cueBefore = manager->cueNow != 0;
        shown = s.current;
        shownTrack = s.designer.track.record;
    }
    EXPECT_EQ(cuts, 13);  // the mode change's, then cues on updates 61, 182, ... 1392
    EXPECT_GT(trackCuts, 0);
}

TEST_F(CameraDirectorTest, MarksFourToNineSetTheGroovesFlags) {
    // After an effects reset only "mark 2 times" and "sound fixed" are set.
    struct Case {
        int mark;
        uint32_t set, clear;
    };
    const Case cases[] = {
        {5, kGrooveKeepMarks, kGrooveUseMark1},
        {4, 0, kGrooveUseMark1 | kGrooveKeepMarks},
        {6, kGrooveUseMark1, kGrooveKeepMarks},
        {7, kGrooveUseMark1 | kGrooveKeepMarks, 0},
        {8, kGrooveSoundFollows | kGrooveSoundFixed, 0},
        {9, kGrooveSoundFollows, kGrooveSoundFixed},
    };
    for (const Case& c : cases) {
        manager->effectsReset();
        manager->grooveFlags |= kGrooveUseMark1;
        music.passed[c.mark] = 1;
        manager->update(&organization, nullptr);
        music.passed[c.mark] = 0;
        EXPECT_EQ(manager->grooveFlags & c.set, c.set) << "mark " << c.mark;
        EXPECT_EQ(manager->grooveFlags & c.clear, 0u) << "mark " << c.mark;
    }
    // Sound follows lasts one frame.
    manager->update(&organization, nullptr);
    EXPECT_EQ(manager->grooveFlags & kGrooveSoundFollows, 0u);
}

// The race's effect sounds follow the director's sound level (up and down by tenths) once mark 9
// frees it; mark 8 fixes them at full again, and another mode puts them back at full.
TEST_F(CameraDirectorTest, TheRacesSoundFollowsTheDirectorsLevelWhileTheMusicLetsIt) {
    kzqx_sound::setRaceEffects(1.0f, true);
    cameraSavedState().soundLevel = 0.5f;
    manager->setViewMode(&organization, 0, 1, 2);
    auto step = [&](uint32_t pressed, int mark) {
        control.press = pressed;
        if (mark) music.passed[mark] = 1;
        manager->update(&organization, nullptr);
        control.press = 0;
        if (mark) music.passed[mark] = 0;
        return kzqx_sound::raceEffectsLevel();
    };
    EXPECT_FLOAT_EQ(step(0, 0), 1.0f);
    EXPECT_FLOAT_EQ(step(kButtonPreviousCar, 0), 1.0f);  // the level goes down, the sound stays fixed
    EXPECT_NEAR(manager->directorSoundLevel(), 0.4f, 1e-6f);
    EXPECT_FLOAT_EQ(step(0, 9), 1.0f);                    // mark 9 frees it from the next frame on
    EXPECT_NEAR(step(0, 0), 0.4f, 1e-6f);
    EXPECT_NEAR(step(kButtonNextCar, 0), 0.5f, 1e-6f);
    EXPECT_NEAR(step(kButtonNextCar, 0), 0.6f, 1e-6f);
    EXPECT_NEAR(cameraSavedState().soundLevel, 0.6f, 1e-6f);
    for (int i = 0; i < 6; ++i) step(kButtonNextCar, 0);
    EXPECT_FLOAT_EQ(step(0, 0), 1.0f);                    // at most full
    for (int i = 0; i < 12; ++i) step(kButtonPreviousCar, 0);
    EXPECT_FLOAT_EQ(step(0, 0), 0.0f);                    // at least silent
    EXPECT_FLOAT_EQ(step(0, 8), 0.0f);                    // mark 8 fixes it at full
    EXPECT_FLOAT_EQ(step(0, 0), 1.0f);
    step(0, 9);
    EXPECT_FLOAT_EQ(step(0, 0), 0.0f);
    manager->setViewMode(&organization, 0, 0, 0);
    EXPECT_FLOAT_EQ(kzqx_sound::raceEffectsLevel(), 1.0f);
    EXPECT_FLOAT_EQ(step(0, 9), 1.0f);                    // the track cameras leave the sound alone
    EXPECT_FLOAT_EQ(step(0, 0), 1.0f);
}

TEST_F(CameraDirectorTest, ViewSectorClassesAndTheDirectorsCandidateViews) {
    const std::pair<float, int> classes[] = {{0, 1},   {22.4f, 1}, {22.6f, 9}, {45, 9},  {90, 8}, {135, 10},
                                             {180, 2}, {225, 6},   {270, 4},   {315, 5}, {350, 1}, {-45, 5}};
    for (const auto& c : classes) EXPECT_EQ(onBoardSectorClass(c.first), c.second) << c.first;
    // Records 2.. with their yaw and flags: only those ahead (class bit 1), selectable for the
    // director (flag bit 0) and outside the body (flag bit 1) are candidates.
    static std::vector<CameraMountRecord> mounts;
    mounts.assign(8, CameraMountRecord{});
    const std::pair<float, uint32_t> records[] = {{0, 3}, {45, 3}, {180, 3}, {0, 1}, {315, 3}, {0, 2}};
    for (int i = 0; i < 6; ++i) {
        mounts[2 + i].yaw = records[i].first;
        mounts[2 + i].flags = records[i].second;
    }
    setCameraMountSource([](const RaceEntryCar*) { return CameraMounts{mounts.data(), uint32_t(mounts.size())}; });
    OnBoardCamera& camera = manager->set(0).onBoard;
    camera.follow(manager->set(0).target);
    int out[16];
    const int n = camera.candidateViews(1, out, 16, 1, 2);
    EXPECT_EQ(std::vector<int>(out, out + n), (std::vector<int>{2, 3, 6}));
    EXPECT_EQ(camera.candidateViews(1, out, 2, 1, 2), 2);  // the capacity holds
    // Facing: car 1 straight ahead of car 0 (both heading along +z) lies in sector class 1 only.
    place(0, 0, 0, 0.5f, 0);
    place(1, 0, 20, 0.5f, 0);
    const int m = camera.candidateViewsFacing(&organization, 1, out, 16, 1, 2);
    EXPECT_EQ(std::vector<int>(out, out + m), (std::vector<int>{2}));
    place(1, 0, -20, 0.5f, 0);
    const int b = camera.candidateViewsFacing(&organization, 1, out, 16, 1, 2);
    EXPECT_EQ(std::vector<int>(out, out + b), (std::vector<int>{4}));
    setCameraMountSource(nullptr);
}


TEST_F(CameraDirectorTest, TheSubjectChoiceModeFollowsThePlayersCarOrTheScoresChoice) {
    // Sub-choice 0: the player's next-car button picks the car, and the view tells of it.
    manager->setViewMode(&organization, 0, 2, 0);
    manager->update(&organization, nullptr);
    control.press = kButtonNextCar;
    manager->update(&organization, nullptr);
    control.press = 0;
    const CameraSet& s = manager->set(0);
    EXPECT_EQ(s.target.subjectCar, 1);
    EXPECT_EQ(s.notices.subjectChanged, 1);
    EXPECT_EQ(s.notices.subject, 1);
    // Sub-choice 2: the scores' pending choice is taken once the subject's cool-down ran out.
    manager->setViewMode(&organization, 0, 2, 2);
    manager->update(&organization, nullptr);
    CameraSet& w = manager->set(0);
    w.battle.coolDown[w.target.subjectCar] = 0;
    w.interest.chosen = 3;
    w.interest.pending = 1;
    w.interest.frames = 0;
    w.designer.showTimer = 0;  // the camera was shown long enough
    music.next[3] = 10.0f;     // and no cue is due within 1.3 s: the cut may come now
    manager->update(&organization, nullptr);
    EXPECT_EQ(w.target.subjectCar, 3);
    EXPECT_EQ(w.interest.pending, 0);
    EXPECT_EQ(w.battle.coolDown[3], 120);
}

}  // namespace
