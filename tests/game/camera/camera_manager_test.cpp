// The camera manager over a made-up race: the views after a reset, the live race's cameras
// through the start countdown, the replay mode buttons and their event, the track cameras of
// replays, the data logger's subject and the cars it draws.
#include <set>

#include "camera_race_fixture.h"
#include "game/save/game_status.h"

namespace {

// Lap 1000 m, end 3000 m: two lap steps; cameras over 1000..1300 and 1300..1600 of lap step 1.
camtrackbuild::Set managerTestSet() {
    camtrackbuild::Set s;
    s.lapLength = 1000;
    s.endPosition = 3000;
    for (float start : {1000.0f, 1300.0f}) {
        auto t = camtrackbuild::straightTrack(start, start + 300, 10, 100, 2);
        t.zoomMin = 1;
        t.zoomMax = 3;
        s.tracks.push_back(t);
    }
    return s;
}

class CameraManagerTest : public CameraRaceTest {
public:
    void SetUp() override {
        CameraRaceTest::SetUp();
        course.setTracks(managerTestSet());
        manager = std::make_unique<CameraManager>();
        manager->setCourse(&course);
        manager->reset(&organization);
        manager->setControl(0, &control);
    }
    const CameraTrackRecord* record(int i) {
        uint32_t n = 0;
        return CameraTrack::tracks(course.tracks(), n) + i;
    }
    std::unique_ptr<CameraManager> manager;
    CameraTestControl control;
};

TEST_F(CameraManagerTest, AfterResetEveryViewFollowsTheCarOfItsOwnIndexOnItsDesignerCamera) {
    for (int i = 0; i < 4; ++i) {
        const CameraSet& s = manager->set(i);
        EXPECT_EQ(s.target.subjectCar, i);
        EXPECT_EQ(s.target.entries[0], organization.entry(i));
        EXPECT_EQ(s.current, &s.designer);
        EXPECT_EQ(s.notices.subjectChanged, 1);
        EXPECT_EQ(s.notices.subject, i);
    }
    // The designer waits on the course's last track camera.
    EXPECT_EQ(manager->set(0).designer.track.record, record(1));
}

TEST_F(CameraManagerTest, TheLiveRaceShowsTheStartingCameraUntilFiftyNineFramesAreLeft) {
    struct Case {
        int countdown;
        bool starting;
        bool crossFade;
    };
    const Case cases[] = {{200, true, false}, {180, true, true}, {121, true, false}, {120, true, true},
                          {60, true, true},   {59, false, false}, {0, false, false}};
    for (const Case& c : cases) {
        organization.countdownFrames = c.countdown;
        manager->update(&organization, nullptr);
        const CameraSet& s = manager->set(0);
        EXPECT_EQ(s.current == &s.starting, c.starting) << c.countdown;
        EXPECT_EQ(s.current == &s.onBoard, !c.starting) << c.countdown;
        EXPECT_EQ(manager->crossFade(), c.crossFade) << c.countdown;
        if (c.crossFade) {
            EXPECT_EQ(manager->crossFadeTime(), 1.0f);
        }
    }
    EXPECT_EQ(cameraSavedState().viewCode[0], 0);  // the on-board view is kept for the next race
}

TEST_F(CameraManagerTest, ModeButtonsWrapAndTellTheRace) {
    control.play = 1;
    cameraSavedState().cutStyle = 0.7f;
    struct Case {
        uint32_t pressed;
        int mode;      // afterwards
        bool event;
        uint32_t value;
    };
    const Case cases[] = {
        {kCameraButtonPrevMode, 3, true, 3u << 8},
        {kCameraButtonNextMode, 0, true, 0},
        {kCameraButtonPrevMode | kCameraButtonNextMode, 0, false, 0},
        {kCameraButtonNextMode, 1, true, (1u << 8) | (2u << 16)},
    };
    for (const Case& c : cases) {
        control.press = c.pressed;
        manager->update(&organization, nullptr);
        EXPECT_EQ(manager->viewMode(0), c.mode) << std::hex << c.pressed;
        EXPECT_EQ(cameraSavedState().replayMode, c.mode);
        intptr_t value = -1;
        EXPECT_EQ(organization.takeAndRemoveEvent(21, &value), c.event ? 1 : 0) << std::hex << c.pressed;
        if (c.event) {
            EXPECT_EQ(uint32_t(value), c.value);
        }
    }
    EXPECT_EQ(cameraSavedState().directorUsed, 1);
    EXPECT_EQ(manager->viewSub(0), 2);  // the director's only sub-choice
}

TEST_F(CameraManagerTest, ReplaysTakeTheTrackCameraThatCoversTheSubject) {
    control.play = 1;
    struct Case {
        float lapDistance;  // car 0, lap 1: course position 1000 + this
        int track;          // -1: no camera covers it and the view goes on board
    };
    const Case cases[] = {{50, 0}, {290, 0}, {350, 1}, {900, -1}};
    for (const Case& c : cases) {
        cars[0]->courseDistance = c.lapDistance;
        for (int i = 0; i < 3; ++i) manager->update(&organization, nullptr);
        const CameraSet& s = manager->set(0);
        EXPECT_EQ(s.current, &s.designer) << c.lapDistance;
        if (c.track >= 0) {
            EXPECT_EQ(s.designer.track.record, record(c.track)) << c.lapDistance;
            EXPECT_EQ(s.designer.reportedKind, kCameraDesigner) << c.lapDistance;
        } else {
            EXPECT_EQ(s.designer.reportedKind, kCameraOnBoard) << c.lapDistance;
        }
    }
}

TEST_F(CameraManagerTest, SubjectButtonsCycleTheCarsAndTellOfTheChange) {
    control.play = 1;
    manager->update(&organization, nullptr);
    struct Case {
        uint32_t pressed;
        int subject;
    };
    const Case cases[] = {{0x100000, 1}, {0x100000, 2}, {0x200000, 1}, {0x200000, 0}, {0x200000, 3}};
    for (const Case& c : cases) {
        control.press = c.pressed;
        manager->update(&organization, nullptr);
        const CameraSet& s = manager->set(0);
        EXPECT_EQ(s.target.subjectCar, c.subject);
        EXPECT_EQ(s.notices.subjectChanged, 1);
        EXPECT_EQ(s.notices.subject, c.subject);
    }
    // A car that is not in the race's control is passed over.
    cars[1]->noCollision = 1;
    control.press = 0x100000;
    manager->update(&organization, nullptr);
    EXPECT_EQ(manager->set(0).target.subjectCar, 0);
    manager->update(&organization, nullptr);
    EXPECT_EQ(manager->set(0).target.subjectCar, 2);
}

TEST_F(CameraManagerTest, TheDataLoggersForcedSubjectWinsOnce) {
    control.play = 1;
    manager->setLoggerView(true);
    manager->update(&organization, nullptr);
    manager->forceSubject(3);
    control.press = 0x100000;  // next car would be 1
    manager->update(&organization, nullptr);
    EXPECT_EQ(manager->set(0).target.subjectCar, 3);
    EXPECT_EQ(manager->viewMode(0), kCameraModeLogger);
    manager->update(&organization, nullptr);
    EXPECT_EQ(manager->set(0).target.subjectCar, 0);  // then the button again, from car 3
    // Its on-board button cycles track cameras, on board and the logger's own camera.
    std::vector<uint8_t> kinds;
    control.press = 0x400000;
    for (int i = 0; i < 3; ++i) {
        manager->update(&organization, nullptr);
        const CameraSet& s = manager->set(0);
        kinds.push_back(s.current == &s.onBoard ? 'o' : s.current == &s.logger ? 'l' : 'd');
    }
    EXPECT_EQ(kinds, (std::vector<uint8_t>{'o', 'l', 'd'}));
}

TEST_F(CameraManagerTest, TheOnBoardViewDoesNotDrawItsOwnCar) {
    organization.countdownFrames = 0;
    manager->update(&organization, nullptr);
    manager->setView(0);
    EXPECT_EQ(manager->drawsCar(&organization, 0), 0);
    EXPECT_EQ(manager->drawsCar(&organization, 1), 1);
    EXPECT_EQ(manager->viewDistanceClass(), 0);
    control.press = 0x20000;  // the chase view draws it
    manager->update(&organization, nullptr);
    EXPECT_EQ(manager->drawsCar(&organization, 0), 1);
    EXPECT_EQ(manager->viewDistanceClass(), 1);
}

TEST_F(CameraManagerTest, LayoutSetsTheWindowAndTheNarrowerOnBoardAngle) {
    manager->setLayout(CameraScreenLayout{1, 2, 1, 2, 0x100});
    EXPECT_EQ(manager->window().left, -960.0f);
    EXPECT_EQ(manager->window().right, -320.0f);
    EXPECT_EQ(manager->window().top, 672.0f);
    EXPECT_EQ(manager->window().bottom, 224.0f);
    EXPECT_EQ(manager->set(2).onBoard.fieldOfView, 45.0f);
}

TEST_F(CameraManagerTest, DemosDrawTheirModeOnceTheDirectorWasUsed) {
    organization.raceMode = 2;
    cameraSavedState().directorUsed = 0;
    cameraSavedState().demoCounter = 5;
    manager->reset(&organization);
    EXPECT_EQ(manager->viewMode(0), 0);  // never before the player used the director
    cameraSavedState().directorUsed = 1;
    cameraSavedState().demoCounter = 3;  // the fourth demo since the last director demo
    manager->reset(&organization);
    EXPECT_EQ(manager->viewMode(0), 1);
    EXPECT_EQ(manager->viewSub(0), 2);
    EXPECT_EQ(cameraSavedState().demoCounter, 1);
}

}  // namespace

namespace {

TEST_F(CameraManagerTest, NoticesAreRaisedOnlyWhenTheirThingChanges) {
    control.play = 1;
    manager->update(&organization, nullptr);
    manager->update(&organization, nullptr);
    EXPECT_EQ(manager->notices(0).subjectChanged, 0);  // the same car two frames running
    control.press = 0x100000;
    manager->update(&organization, nullptr);
    EXPECT_EQ(manager->notices(0).subjectChanged, 1);
    EXPECT_EQ(manager->notices(0).subject, 1);
}

TEST_F(CameraManagerTest, ColourGradeIsTheCoursesWithoutOverrides) {
    const float course[6] = {0.1f, 0.2f, 0.3f, 0.25f, 0.75f, 0.9f};  // tint, two tones, saturation
    float out[6];
    manager->colourGrade(course, out);
    const float expected[6] = {0.25f, 0.75f, 0.1f, 0.2f, 0.3f, 0.9f};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], expected[i]) << i;
    EXPECT_TRUE(manager->cellRightDown());
    manager->setLayout(CameraScreenLayout{2, 2, 0, 0, 0});
    EXPECT_FALSE(manager->cellRightDown());
    EXPECT_TRUE(manager->cellLeftDown() == false && manager->cellLeftUp() == false);
}

}  // namespace

namespace {

// The player's choices are the game status's: a race's reset takes them from it, and a change of
// mode or on-board view is written back, so that a save keeps them.
// The pause menu's camera options put a view back on the saved mode with that mode's saved
// sub-choice (1 for each here), or the mode's default where its table does not allow it; a
// saved mode outside the four is mode 0.
TEST_F(CameraManagerTest, TheSavedModeIsAppliedWithItsSubChoice) {
    const struct {
        int saved, mode, sub;
    } cases[] = {{2, 2, 1}, {1, 1, 2}, {3, 3, 0}, {0, 0, 0}, {7, 0, 0}, {-1, 0, 0}};
    for (const auto& c : cases) {
        CameraSavedState& saved = cameraSavedState();
        saved = CameraSavedState{};
        saved.replayMode = c.saved;
        for (int32_t& sub : saved.subChoice) sub = 1;
        manager->applySavedViewMode(&organization, 1);
        EXPECT_EQ(manager->viewMode(1), c.mode) << c.saved;
        EXPECT_EQ(manager->viewSub(1), c.sub) << c.saved;
        EXPECT_EQ(cameraSavedState().replayMode, c.mode) << c.saved;
    }
    cameraSavedState() = CameraSavedState{};
}

// The race's drawing asks which cockpit the view shows: only the on-board camera's first view
// shows one; its flags are none, the designer's its marks.
TEST_F(CameraManagerTest, TheCockpitShownIsTheOnBoardFirstViews) {
    manager->setView(0);
    EXPECT_EQ(manager->onBoardViewKind(), 0) << "the designer camera";
    organization.countdownFrames = 0;
    manager->update(&organization, nullptr);
    CameraSet& s = manager->set(0);
    ASSERT_EQ(s.current, &s.onBoard);
    EXPECT_EQ(manager->cameraFlags(), 0);
    const struct {
        int view, cockpit, kind;
    } cases[] = {{0, 0, 0}, {0, 1, 1}, {0, 2, 2}, {1, 1, 0}, {2, 2, 0}};
    for (const auto& c : cases) {
        s.onBoard.viewIndex = c.view;
        s.onBoard.cockpitMode = c.cockpit;
        EXPECT_EQ(manager->onBoardViewKind(), c.kind) << c.view << " " << c.cockpit;
        // The head-up display's view kind: 0 only in the on-board camera's first view.
        EXPECT_EQ(manager->displayViewKind(), c.view == 0 ? 0 : 1) << c.view;
    }
    // Another camera in front shows no cockpit, whatever the on-board camera was left at.
    s.onBoard.viewIndex = 0;
    s.onBoard.cockpitMode = 1;
    s.current = &s.designer;
    EXPECT_EQ(manager->onBoardViewKind(), 0);
}

TEST_F(CameraManagerTest, ChoicesAreKeptInTheGameStatus) {
    ASSERT_EQ(gameStatus, nullptr);
    kzqx_game::GameStatus::create();
    ASSERT_NE(gameStatus, nullptr);
    // The status's defaults: mode 0 and the sub-choices 0, 2, 2, 0.
    EXPECT_EQ(gameStatus->options.camera0, 0);
    EXPECT_EQ(gameStatus->options.cameraValues[1], 2);
    gameStatus->options.camera0 = 3;
    gameStatus->options.cameraValues[3] = 1;
    gameStatus->menuState.cameras[0] = 1;
    manager->reset(&organization);
    EXPECT_EQ(cameraSavedState().replayMode, 3);
    EXPECT_EQ(cameraSavedState().subChoice[3], 1);
    EXPECT_EQ(cameraSavedState().viewCode[0], 1);
    // A mode changed by the buttons reaches the status.
    manager->setControl(0, &control);
    control.play = 1;
    control.press = kCameraButtonNextMode;
    manager->update(&organization, nullptr);
    EXPECT_EQ(manager->viewMode(0), 0);
    EXPECT_EQ(gameStatus->options.camera0, 0);
    // A mode outside the four from a damaged save reads as mode 0.
    gameStatus->options.camera0 = 9;
    manager->reset(&organization);
    EXPECT_EQ(cameraSavedState().replayMode, 0);
    kzqx_game::GameStatus::destroyForTest();
    cameraSavedState() = CameraSavedState{};
}

}  // namespace

// A car caught between two ticks: the view's target is the point the car is drawn at (its
// reference point behind the centre of gravity), a quarter of the way back to the last tick's,
// and its pose blended the same way; the centre of gravity itself is not followed.
TEST_F(CameraManagerTest, TheTargetIsTheCarsDrawnPointBetweenTicks) {
    dynamics::CarDynamics& car = *cars[1];
    car.position[0] = 40.0f;  // the centre of gravity, well away from the reference point
    car.position[1] = -40.0f;
    car.position[2] = 40.0f;
    const float now[3] = {12.0f, 0.8f, -4.0f}, before[3] = {10.0f, 0.4f, -2.0f};
    for (int k = 0; k < 3; ++k) {
        car.refPosition[k] = now[k];
        car.refPositionPrev[k] = before[k];
    }
    car.yaw = 0.6f;
    car.yawPrev = 0.2f;
    car.phase = 0.25f;  // the car's own offset between ticks
    CameraView view;
    view.init(&organization, &course, 1);
    view.update(false);
    const float t = 0.25f;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(view.look[k], now[k] * (1 - t) + before[k] * t, 1e-5f) << k;
    EXPECT_NEAR(view.pose[0], 0.6f * 0.75f + 0.2f * 0.25f, 1e-6f);
}

// Whether a car is the one subject of the view being drawn: only when the view looks at one car
// and that car is the given entry; a view on a pair of cars has no single subject.
TEST_F(CameraManagerTest, TheSingleSubjectIsTheOneCarTheCurrentViewLooksAt) {
    const struct {
        int view, subjectKind, entry, expected;
    } cases[] = {
        {0, 0, 0, 1}, {0, 0, 1, 0}, {2, 0, 2, 1}, {2, 0, 0, 0}, {0, 1, 0, 0}, {2, 1, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "view " << c.view << " kind " << c.subjectKind << " entry " << c.entry);
        manager->set(c.view).target.subjectKind = uint16_t(c.subjectKind);
        manager->setView(c.view);
        EXPECT_EQ(manager->isSingleSubject(organization.entry(c.entry)), c.expected);
        manager->set(c.view).target.subjectKind = 0;
    }
    manager->setView(0);
}

// The 2-D drawing over a view works in the 640 x 448 picture with y down: the projection is the
// orthographic one of (0, 640, 448, 0, -1, 1) and the model-view the identity.
TEST_F(CameraManagerTest, TheOverlayDrawsInThePicturesOwnPixels) {
    GameFpMode fp;
    rvgMatrixMode(1);
    rvgTranslate(3, 4, 5);
    rvgMatrixMode(0);
    rvgTranslate(1, 2, 3);
    CameraManager::overlaySetup();
    float m[16];
    rvgGetMatrix(m);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(m[i], i % 5 == 0 ? 1.0f : 0.0f) << "model-view " << i;
    rvgMatrixMode(1);
    rvgGetMatrix(m);
    // glOrtho's matrix: 2 / (r - l), 2 / (t - b), -2 / (f - n), translation -(r + l) / (r - l),
    // -(t + b) / (t - b), -(f + n) / (f - n).
    const float l = 0, r = 640, b = 448, t = 0, n = -1, f = 1;
    const float expected[16] = {2 / (r - l), 0, 0, 0, 0, 2 / (t - b), 0, 0, 0, 0, -2 / (f - n), 0,
                                -(r + l) / (r - l), -(t + b) / (t - b), -(f + n) / (f - n), 1};
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], expected[i], 1e-7f) << "projection " << i;
    // The picture's corners: (0, 0) is the top left, (640, 448) the bottom right.
    EXPECT_NEAR(m[0] * 0 + m[12], -1.0f, 1e-6f);
    EXPECT_NEAR(m[5] * 0 + m[13], 1.0f, 1e-6f);
    EXPECT_NEAR(m[0] * 640 + m[12], 1.0f, 1e-6f);
    EXPECT_NEAR(m[5] * 448 + m[13], -1.0f, 1e-6f);
    rvgLoadIdentity();
    rvgMatrixMode(0);
}

namespace {

std::vector<CameraMountRecord> g_mounts;
CameraMounts testMounts(const RaceEntryCar*) { return CameraMounts{g_mounts.data(), uint32_t(g_mounts.size())}; }
CameraMountRecord mountAt(float yaw, uint32_t flags) {
    CameraMountRecord r{};
    r.y = -1.2f;
    r.yaw = yaw;
    r.flags = flags;
    return r;
}

}  // namespace

// A cut in a replay where no track camera covers the subject puts the designer camera on board,
// on a random one of the car's views that look ahead, are outside the body and fixed to the car;
// with fewer than two such views it takes the first view.
TEST_F(CameraManagerTest, ACutOnBoardTakesARandomViewLookingAhead) {
    struct Case {
        std::vector<CameraMountRecord> mounts;
        std::set<int> allowed;
    };
    const CameraMountRecord bumper = mountAt(0, 3), roof = mountAt(0, 3);
    const Case cases[] = {
        // 2 and 5 qualify; 3 looks back, 4 is not fixed to the car, 6 not outside the body, 7 to the side.
        {{bumper, roof, mountAt(0, 3), mountAt(180, 3), mountAt(0, 1), mountAt(10, 3), mountAt(0, 2), mountAt(90, 3)},
         {2, 5}},
        {{bumper, roof, mountAt(0, 3), mountAt(180, 3), mountAt(0, 1)}, {0}},
        {{bumper, roof}, {0}},
    };
    control.play = 1;
    cars[0]->courseDistance = 900;  // no track camera covers it
    for (const Case& c : cases) {
        g_mounts = c.mounts;
        setCameraMountSource(testMounts);
        for (int i = 0; i < 3; ++i) manager->update(&organization, nullptr);
        std::set<int> seen;
        for (int i = 0; i < 40; ++i) {
            manager->requestCut(0);
            manager->update(&organization, nullptr);
            const CameraSet& s = manager->set(0);
            ASSERT_EQ(s.designer.reportedKind, kCameraOnBoard);
            seen.insert(s.designer.viewIndex);
        }
        EXPECT_EQ(seen, c.allowed) << c.mounts.size() << " views";
    }
}

// In the choice-track mode a cut to the designer camera while the target follows a battling pair
// now and then (a draw below 0.07) rides on board with the subject looking at its rival: one of
// the car's views whose sector holds the rival exactly, shown to the director or kept
// behind its own mark (flag bit 0 or 3) and outside the body (bit 1); the race is told.
TEST_F(CameraManagerTest, AChoiceTrackCutNowAndThenRidesOnBoardLookingAtTheRival) {
    // 2 and 3 look ahead at the rival; 4 is inside the body, 5 looks back, 6 half right.
    const CameraMountRecord bumper = mountAt(0, 3), roof = mountAt(0, 3);
    g_mounts = {bumper, roof, mountAt(0, 3), mountAt(0, 10), mountAt(0, 1), mountAt(180, 3), mountAt(45, 3)};
    setCameraMountSource(testMounts);
    // Car 1 5 m straight ahead of car 0, both heading along +z, where no track camera covers them.
    place(0, 0, 0, 0.5f, 0);
    place(1, 0, 5, 0.5f, 0);
    place(2, 500, 0, 0.5f, 0);
    place(3, 1000, 0, 0.5f, 0);
    for (int i = 0; i < 2; ++i) cars[i]->courseDistance = 900;
    control.play = 1;
    manager->setViewMode(&organization, 0, 2, 0);
    const CameraSet& s = manager->set(0);
    for (int frame = 0; frame < 600 && s.target.subjectKind != 1; ++frame) manager->update(&organization, nullptr);
    ASSERT_EQ(s.target.subjectKind, 1) << "the near cars make a pair";
    ASSERT_EQ(s.target.secondCar(), 1);
    std::set<int> facing;
    int designerCuts = 0;
    for (int press = 0; press < 400; ++press) {
        organization.queue.clear();
        control.press = kButtonOnBoard;  // every second press leaves the on-board choice: a cut
        manager->update(&organization, nullptr);
        control.press = 0;
        designerCuts += s.current == &s.designer;
        intptr_t text = 0;
        if (!organization.takeEvent(23, &text)) continue;
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(text)), "TEST : Automatic ONBOARD ");
        EXPECT_EQ(s.current, &s.designer);
        EXPECT_EQ(s.designer.reportedKind, kCameraOnBoard);
        facing.insert(s.designer.viewIndex);
    }
    EXPECT_EQ(designerCuts, 200);
    EXPECT_EQ(facing, (std::set<int>{2, 3})) << "about 14 of 200 cuts";
    setCameraMountSource(nullptr);
}
