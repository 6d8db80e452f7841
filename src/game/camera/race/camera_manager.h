// The race's cameras: up to four views, each with its set of cameras and its target; once per
// race step the manager chooses every view's current camera and steps it, and the race's
// drawing asks it, view by view, for the projection, the view matrix, the eye and which cars
// to draw.
#pragma once

#include <cstdint>

#include "base/numbers/random.h"
#include "game/camera/race/camera_director.h"
#include "game/camera/race/free_cameras.h"
#include "game/camera/race/track_cameras.h"
#include "game/camera/tracks/camera_layout.h"
#include "game/camera/tracks/camera_modes.h"

class DynamicsConductor;

// The player's camera choices carried from race to race.
struct CameraSavedState {
    int32_t replayMode = 0;
    int32_t subChoice[4] = {0, 2, 2, 0};
    int32_t directorUsed = 0;
    int32_t keepModeZero = 0;
    float soundLevel = 1.0f, cutStyle = 0.0f;
    int32_t viewCode[2] = {-1, -1};
    int32_t lastDemoMode = 0, demoCounter = 0;
};
CameraSavedState& cameraSavedState();
// Takes the choices from the game status, and puts them back (nothing without a game status).
void cameraSavedStateLoad();
void cameraSavedStateStore();

struct CameraNotices {
    uint8_t subjectChanged, secondChanged, cameraChanged, modeChanged;
    int32_t subject, second, cameraKind, mode;
};

struct CameraSet {
    CameraNotices notices{};
    CameraView target;
    VariableCameraBase* current = nullptr;
    OnBoardCamera onBoard;
    DesignerCamera designer;
    PasslineCamera passline;
    StartingCamera starting;
    AutomaticCamera automatic;
    AutomountCamera automount;
    LoggerCamera logger;
    MatrixCamera matrix;
    ZoomupCamera zoomup;
    HeliCamera heli;
    const CameraControl* control = nullptr;
    float zoomHold[3] = {};  // value, goal, velocity
    BattleTracker battle;
    InterestScores interest;
};

// A view's buttons in replays: the director's cut style and sound level, the subject cars, the
// on-board choice, the director's cut request and the zoom hold.
enum : uint32_t {
    kButtonCutStyleUp = 0x40000,
    kButtonCutStyleDown = 0x80000,
    kButtonNextCar = 0x100000,
    kButtonPreviousCar = 0x200000,
    kButtonOnBoard = 0x400000,
    kButtonsCut = 0x1e000000,
    kHeldZoom = 0x40000000,
};

enum CameraNoticeKind { kNoticeSubject, kNoticeSecond, kNoticeCamera, kNoticeMode };

// The groove's flags: which music marks time and give the director's cuts, and whether the
// race's sound follows the director's level.
enum : uint32_t {
    kGrooveUseMark1 = 1,
    kGrooveKeepMarks = 2,
    kGrooveMark1Timing = 4,
    kGrooveMark2Timing = 8,
    kGrooveSoundFollows = 16,
    kGrooveSoundFixed = 32,
};

class CameraManager : public CameraBase {
public:
    CameraManager();
    ~CameraManager() override = default;
    CameraManager(const CameraManager&) = delete;
    CameraManager& operator=(const CameraManager&) = delete;

    void applyProjection() override;
    void applyView() override;
    // The debug camera's position while it flies the current view, else the current camera's eye.
    float eyeX() const override { return debugEye(0); }
    float eyeY() const override { return debugEye(1); }
    float eyeZ() const override { return debugEye(2); }
    void setNear(float v) { window_.nearPlane = v; }
    void setFar(float v) { window_.farPlane = v; }
    float subjectDistance() const { return current().distance; }
    int cameraFlags() const { return current().flags(); }
    int drawsCar(RaceOrganization* organization, int car) const;
    int viewDetail() const;
    int viewDistanceClass() const;

    // The course the cameras use: the race's own after reset; a test may set its own after.
    void reset(RaceOrganization* organization);
    void setCourse(const CameraCourse* course);
    void update(RaceOrganization* organization, DynamicsConductor* conductor);
    void setView(int view) { currentView_ = view & 3; }
    void setViewCount(int n) { viewCount_ = n < 1 ? 1 : n > 4 ? 4 : n; }
    void setLayout(const CameraScreenLayout& layout);
    void setControl(int view, const CameraControl* control) { sets_[view & 3].control = control; }
    void setViewMode(RaceOrganization* organization, int view, int mode, int sub);
    void applySavedViewMode(RaceOrganization* organization, int view);
    void effectsReset();
    float flashLevel() const;
    // A screen flash of the level; with fading it falls by 0.02 a frame.
    void startFlash(float level, bool fading);
    // The six numbers of the race's colour grading: the two tone values, then tint (red, green,
    // blue) and saturation; where no override is set, the course lighting's own, given in the
    // lighting block's order (tint red, green, blue, the two tones, saturation).
    void colourGrade(const float* courseGrade, float* out) const;
    // The graphics state for drawing flat over a view.
    static void overlaySetup();
    // Whether the view's cell is at the given corner of a multi-screen picture.
    bool cellLeftDown() const { return cells_.left == 1 && cells_.down == 1; }
    bool cellRightDown() const { return cells_.right == 1 && cells_.down == 1; }
    bool cellLeftUp() const { return cells_.left == 1 && cells_.up == 1; }
    bool cellRightUp() const { return cells_.right == 1 && cells_.up == 1; }
    const CameraNotices& notices(int view) const { return sets_[view & 3].notices; }
    float directorSoundLevel() const { return soundLevel_; }
    float directorCutStyle() const { return cutStyle_; }
    int isSingleSubject(const RaceEntryCar* entry) const;
    int onBoardViewKind() const;
    // The car the current view follows, and the head-up display's view kind: 0 while the
    // current camera is the car's on-board camera in its first (bumper) view, else 1.
    int followedCar() const { return sets_[currentView_].target.subjectCar; }
    int displayViewKind() const;
    // The data logger's replay: its handler instead of the replay modes.
    void setLoggerView(bool on) { loggerView_ = on; }
    void forceSubject(int car) { forcedSubject_ = car; }
    // The view's next update cuts to a new camera.
    void requestCut(int view) { forceNew_[view & 3] = 1; }

    // Moves a view to its designer camera with the right track camera; 1 when it set one up.
    int chooseTrackCamera(int view, RaceOrganization* organization, int request);
    bool mayCut(int view, RaceOrganization* organization, bool strict);
    void startBlend(const VariableCameraBase& camera);

    CameraSet& set(int view) { return sets_[view & 3]; }
    const CameraSet& set(int view) const { return sets_[view & 3]; }
    int viewMode(int view) const { return mode_[view & 3]; }
    int viewSub(int view) const { return sub_[view & 3]; }
    int loggerChoice(int view) const { return choice_[view & 3]; }
    const CameraFrustum& window() const { return window_; }
    bool crossFade() const { return crossFade_ != 0; }
    float crossFadeTime() const { return crossFadeTime_; }
    const CarProgressTable& progressTable() const { return table_; }
    int currentView() const { return currentView_; }
    int viewCount() const { return viewCount_; }

    // The groove's cue (0 none, 1..4 the mark that gave it) and seconds to the next; the race
    // music's marks set them, before and after the views' step.
    int32_t cueNow = 1;
    float timeToCue = 4.0f;
    uint32_t grooveFlags = kGrooveMark2Timing | kGrooveSoundFixed;
    int cutCountdown() const { return cutCountdown_; }
    void grooveTiming(RaceOrganization* organization);
    void grooveCues(RaceOrganization* organization);
    // Whether the director cuts on mark 4 (its cut style at 0.5 or more) rather than mark 3.
    static bool styleUsesMark4(int mode, float cutStyle) { return cutStyle >= 0.5f && mode == 1; }
    bool toneOverride() const { return toneOverride_ != 0; }
    bool colourOverride() const { return colourOverride_ != 0; }
    bool flashOn() const { return flash_ != 0; }

private:
    const VariableCameraBase& current() const { return *sets_[currentView_].current; }
    float debugEye(int axis) const;
    int liveHandler(int view, RaceOrganization* organization);
    int loggerHandler(int view, RaceOrganization* organization);
    int trackHandler(int view, RaceOrganization* organization, uint32_t pressed, uint32_t held, int play);
    int choiceTrackHandler(int view, RaceOrganization* organization, uint32_t pressed);
    int directorHandler(int view, RaceOrganization* organization, uint32_t pressed);
    // Follows car k's first car in control from k on, with its battle partner when asked and
    // it has one in control; answers whether a blend was still running.
    bool followCar(int view, RaceOrganization* organization, int car, bool withPartner, int frames);
    void randomOnBoardView(DesignerCamera& designer);
    void randomViewFacing(RaceOrganization* organization, int car, DesignerCamera& designer);
    void directorEffects(int cameraKind, int reason);
    bool carIsInControl(RaceOrganization* organization, int car) const;
    void notice(int view, int kind, int value, int second);
    void resetView(int view, RaceOrganization* organization);
    int carInControl(RaceOrganization* organization, int from, int step) const;

    CameraFrustum window_;
    int32_t toneOverride_ = 0;
    float tone_[2] = {0, 1};
    int32_t colourOverride_ = 0;
    float tint_[3] = {0, 0, 0};
    float saturation_ = 1.0f;
    float soundLevel_ = 1.0f, cutStyle_ = 0.0f;
    int32_t flash_ = 0, flashFade_ = 0;
    float flashLevel_ = 0;
    int32_t crossFade_ = 0;
    float crossFadeTime_ = 0.5f;
    int32_t forcedSubject_ = -1;
    CarProgressTable table_;
    CameraSet sets_[4];
    uint16_t forceNew_[4] = {1, 1, 1, 1};
    int32_t framesSinceDemoCut_ = 0;
    int32_t cutCountdown_ = 60;
    omkstd::Random random_{0x87654321u};
    int32_t currentView_ = 0;
    int32_t viewCount_ = 1;
    int32_t choice_[4] = {};
    uint16_t mode_[4] = {}, sub_[4] = {};
    CameraCells cells_;
    int32_t layoutFlags_ = 0;
    float eyeSeparation_ = 0.063f;
    bool loggerView_ = false;
    RaceCameraCourse raceCourse_;
    const CameraCourse* course_ = &raceCourse_;
};
