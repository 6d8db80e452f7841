// The race as one game object: its organisation, its dynamics conductor, its music and mode, and
// the handshake by which the running race asks the main-loop thread that waits in run to end it.
// RacePS2Base adds the run loop: start, become the active object, sleep until the end request,
// fade out, finish, and run again on a retry. Race kinds are registered and created by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "game/camera/race/camera_manager.h"
#include "game/course_draw/depth_of_field.h"
#include "game/course_draw/reflected_scene.h"
#include "game/flow/game_object.h"
#include "game/gl/frame_buffer.h"
#include "game/gl/particle_field.h"
#include "game/race/conductor/race_lap_records.h"
#include "game/race/setup/race_bgm.h"
#include "game/race/setup/race_input.h"
#include "game/sound/course_ambience.h"

class RaceOrganization;
class ParticlePool;
class ParticleManager;
class FlareClass;
class DynamicsConductor;
class RaceBGMBase;
class RaceEntryInput;
class RaceEntryCar;
class RaceGadgets;
class CarLighting;

// Race modes.
enum RaceMode : int { kRaceLive = 0, kRaceReplay = 1, kRaceDemo = 2 };
constexpr int kEndCodeRetry = 4;

// What the race asks of the console and of parts not built yet; a test puts its own in place.
struct RaceHost {
    int (*currentThread)();
    int (*sleepThread)();
    int (*wakeupThread)(int id);
    void (*setActiveObject)(GameObject* object);
    // The object is drawn off screen when it is taken up, before its first tick (a warm-up, then
    // as its first shown frame); `drawn` is called once the GPU has drawn both.
    void (*warmUpObject)(GameObject* object, void (*drawn)(void* context), void* context);
    void (*transitionStart)(int type, int value);
    void (*fieldWait)(int fields);
    // Loads the race's course; false when it cannot be raced.
    bool (*loadCourse)(RaceOrganization& organization);
    // Reads a car model file whole into a 64-aligned game-heap block (its size into *size);
    // null (logged) when it is missing or no memory is left.
    uint8_t* (*readCarModel)(const char* path, uint32_t* size);
    // Binds the cars' part files (tyres, wheels, menu parts) to where the race reads them.
    void (*useCarPartFiles)();
    // Waits until no frame draws the object any more (another was asked for): its memory may go.
    void (*waitUntilNotDrawn)(GameObject* object);
};
RaceHost& raceHost();
void raceHostReset();

// What view 0's cameras read: the race's play mode and the player's buttons from the race's input.
class RaceInputCameraControl : public CameraControl {
public:
    int playMode() const override { return mode; }
    uint32_t pressed() const override { return input ? input->pressed() : 0; }
    uint32_t held() const override { return input ? input->held() : 0; }
    void lookStick(float* x, float* y) const override;
    int port() const override { return input ? input->player : 0; }
    int mode = 0;
    const RaceInput* input = nullptr;
};

class RaceBase;
struct RvgTexRecord;
struct DepthBuffer;

struct RaceKind {
    const char* name;
    uint32_t size;
    RaceBase* (*create)();
    RaceBase* (*constructAt)(void* place, intptr_t argument);
    // Destroys a race that create made and gives its memory back (null: delete).
    void (*destroy)(RaceBase* race);
};

class RaceBase : public GameObject {
public:
    RaceBase();
    ~RaceBase() override;

    // Slots 1-40.
    void tick() override;
    virtual int isLinkBattle() const { return 0; }
    virtual void start(int mode);
    virtual void initialise();
    virtual const char* name() const { return "<RACE@BASE>"; }
    virtual int processEvents();
    virtual void tickBy(float dt) { step(dt); }
    virtual void step(float dt);
    virtual void pausedTick() {}
    virtual void afterTick() {}
    virtual void startSignal();
    virtual void abort() {}
    virtual void setEndCode(int code);
    // The sounds paused and the course lights left all on.
    virtual void finish();
    virtual void resumeSounds();
    virtual void pauseSounds();
    virtual int waitForEnd();
    // On a wet course every entry car changes to the rain tyres of its front tyre's kind, on a
    // dirt course to dirt tyres; a car without such tyres keeps its own.
    virtual void fitTyresForCourse();
    // Each entry car's model of the course's kind of light (a car without a model file races
    // without a model) and its own tyre and wheel files, in by the end; then, once the cars are
    // set up, their menu parts (each as its setting says) and their tyres.
    void loadCarModels();
    void setUpCarModels();
    // Each car's menu parts not tried yet, as the settings now say: a setting turned on during
    // the race takes effect at the next frame.
    void loadCarMenuParts();
    // Each entry car's model animates by this tick's controls and its car's state.
    void tickCarModels();

    // The cars of the current view, farthest first: those not yet racing (state other than 2)
    // before those racing; each with its lamp shadows, its tinted shadow, its lights, its body
    // and its tyres. level: -1 by size, else forced.
    virtual void drawCars(int level, int flag);
    // The cockpit (1 or 2) of the current view when it sits in car e, else 0.
    int cockpitViewOf(const RaceEntryCar* e) const;
    // The current view's on-board camera when it shows a custom camera from car e, its eye noted.
    const OnBoardCamera* customEyeIn(const RaceEntryCar& e) const;
    // The cars' mirror images on a wet road (no ghost), farthest first: at level 2, or by size
    // with [Graphics] ReflectionDetail full.
    virtual void drawCarReflections();
    // One car's draws in their order.
    void drawCar(RaceEntryCar& entry, int level, float shadowScale);
    // Whether a car is drawn with its cockpit menu model: the view's own car in its cockpit view.
    bool seenFromItsCockpit(const RaceEntryCar& entry) const;
    // A car's lighting at its position: from the road's lamps around it when the road has
    // lamps that light the cars, else the course's own car lights.
    void lightCar(const float position[3], CarLighting& lighting) const;
    // The race's tyre blur (0 none, above 0 a blur mode) and the brakes' glow scale.
    int32_t tyreBlurIndex = 0;
    float brakeGlowScale = 1.0f;
    // The cars' wheels drawn as at speed, their brakes glowing (the warm-up's second look).
    bool wheelsAtSpeed = false;
    // The frame drawn off screen before the first tick: every car with a model is drawn in the
    // passes that leave out cars not yet racing (their mirror images), so that their draw states
    // are made there.
    bool everyCarDrawn = false;
    // The view's environment map while the cars draw (null: none): what their reflecting parts
    // and far wheel faces sample.
    const RvgTexRecord* environmentMap = nullptr;
    // Each car's own reflection map while the cars draw: the view's environment map with the
    // road's lamps near the car painted in (the view's map serves the cars without one).
    static constexpr int kCarReflectionMaps = 4;
    const RvgTexRecord* carReflectionMap[kCarReflectionMaps] = {};
    const RaceEntryCar* carReflectionMapCar[kCarReflectionMaps] = {};
    // Makes the maps from the view's environment map (made through the camera), into the
    // buffers and records given, for the nearest cars lit by the road's lamps.
    void makeCarReflectionMaps(const FrameBuffer& envMap, const float envView[16], FrameBuffer* maps,
                               RvgTexRecord* records);
    const RvgTexRecord* environmentMapOf(const RaceEntryCar& entry) const;
    // The players' shared input, made on first use; its port is held while the race is paused.
    virtual RaceInput* raceInput();
    // The race's input of an input id (256 the player's, 1 the ghost's). Kinds answer their own
    // player inputs; every other id shares one second input, which is not in use: the cars of
    // those entries read no controls, and since they share it, a read touches none of its state.
    virtual RaceEntryInput* entryInput(int id);
    // The race kind's part of collecting the best lap after the race.
    virtual void collectBestLap() {}
    // The race's laps: the race row's lap count through the gameplay options.
    virtual int laps();

    // Saved races (replays and ghosts). A header buffer holds the size operation's bytes; the
    // kinds append their recorded controls after the header and advance its write position.
    virtual void writeReplayHeader(uint8_t* header);
    virtual uint32_t replaySize();
    virtual void writeReplay(uint8_t* header);
    // The memory card's 96-byte summary of a replay or a ghost (kind and comment are the caller's).
    virtual void replaySummary(uint8_t* summary);
    virtual void readReplayControls(const uint8_t*, uint32_t) {}
    virtual void writeReplayControls(uint8_t*) {}
    virtual uint32_t replayControlsSize() { return 0; }
    virtual uint32_t ghostSize();
    virtual void writeGhost(uint8_t* header);
    virtual void ghostSummary(uint8_t* summary);
    // A loaded ghost (a checked saved race): entry 1 becomes it, with its stored car.
    virtual void loadGhost(const uint8_t* header, uint32_t size);
    virtual void readGhostControls(const uint8_t*, uint32_t) {}
    virtual void writeGhostControls(uint8_t*) {}
    virtual uint32_t ghostControlsSize() { return 0; }
    // A stored record loaded as the race's own run (flag 0) or as its ghost (flag 1), for the
    // kinds that keep such records; false when the kind keeps none (its replay controls are read
    // instead).
    virtual bool loadRecord(int, const uint8_t*, uint32_t) { return false; }

    static void registerKind(struct RaceKindNode* node, const RaceKind* kind);
    static RaceBase* createKind(const char* name, void* place, intptr_t argument);
    static void destroyKind(RaceBase* race, int owned);
    static uint32_t kindMaxSize();

    void requestEnd(int code);
    int takeEndRequest();
    void setNoDisplay(int flag);
    void setPaused(int flag);
    void endSequence();
    // Makes entry 1 the live ghost of entry 0 (kind as RaceOrganization::setupGhost) and drives
    // it as the conductor's car 1; null when no ghost was made.
    RaceEntryCar* setupLiveGhost(int kind);
    CameraManager& cameraManager() { return cameras_; }

    RaceOrganization* organization = nullptr;
    DynamicsConductor* conductor = nullptr;
    RaceBGMBase* bgm = nullptr;
    int32_t waiterThread = -1;
    int32_t mode = 0;
    int32_t noDisplay = 0;
    int32_t drawEnabled = 1;
    int32_t paused = 0;
    int32_t endCode = 0;
    volatile int32_t endRequest = 0;

protected:
    // Each entry's lap records over its input's control recording; the conductor reads them.
    void bindLapInput(int i);
    void refreshLapInputs();
    LapRecordInput lapInputs_[kConductorCars];
    // The race's cameras, reset by the start and updated once a step; view 0 follows the race's
    // play mode.
    CameraManager cameras_;
    RaceInputCameraControl cameraControl_;
};

struct RaceKindNode {
    RaceKindNode* next;
    const RaceKind* kind;
};

// Memory of the game heap (64-aligned) for a race object, null (logged) when there is none.
void* raceGameMemoryFor(size_t bytes);
void raceGameMemoryRelease(void* at);

// A race kind constructed in the game's memory, and destroyed from it.
template <class Race>
Race* createRaceInGameMemory() {
    void* at = raceGameMemoryFor(sizeof(Race));
    return at ? ::new (at) Race() : nullptr;
}
template <class Race>
void destroyRaceInGameMemory(Race* race) {
    if (!race) return;
    race->~Race();
    raceGameMemoryRelease(race);
}

// A race kind under its name, kept by a static object of the kind's unit and put into the
// registry by the unit's initialiser (`enroll`): the kind is made in the game's memory, or
// constructed into a block given.
template <class Race>
class RaceKindRow {
public:
    explicit RaceKindRow(const char* name) : kind_{name, uint32_t(sizeof(Race)), &create, &constructAt, &destroy} {}
    void enroll() { RaceBase::registerKind(&node_, &kind_); }

private:
    static RaceBase* create() { return createRaceInGameMemory<Race>(); }
    static RaceBase* constructAt(void* place, intptr_t) { return place ? ::new (place) Race() : nullptr; }
    static void destroy(RaceBase* race) { destroyRaceInGameMemory(static_cast<Race*>(race)); }
    RaceKind kind_;
    RaceKindNode node_{};
};

// A kind put into the registry at load rather than by its unit's initialiser.
template <class Race>
class RaceKindRegistration : public RaceKindRow<Race> {
public:
    explicit RaceKindRegistration(const char* name) : RaceKindRow<Race>(name) { this->enroll(); }
};

// The global copy of the no-display flag that the race's sound effects read.


class RacePS2Base : public RaceBase {
public:
    // The race's own input is bound to the second player's channel once the ports run.
    RacePS2Base();
    ~RacePS2Base() override;
    void start(int mode) override;
    int processEvents() override;
    void tickBy(float dt) override;
    // Each car's sound for the frame, heard from the cameras' views.
    void updateCarSounds();
    // The course's ambient sounds heard from the cameras' views.
    void updateAmbience();
    // The end's summary of the sounds the race's course and cars played.
    void logRaceSoundsHeard();
    void finish() override;
    void abort() override { aborting = 1; }
    void draw(FrameBuffer* frame) override;
    // After each drawn frame: the cars' palette animations, and a ghost's model copy put off
    // until now.
    void afterDraw() override;

    // Slots 41-43.
    virtual void run(int mode, int retry);
    virtual int restart();
    virtual void afterStart() {}
    // What is drawn over the scene: the head-up display and the race's boards.
    virtual void drawOverlay(FrameBuffer*) {}
    // The scene through the current view's camera, its passes in their fixed order.
    virtual void drawScene(FrameBuffer* frame);
    // The scene into a rectangle of the frame (a menu's inset), with the overlay into the same
    // rectangle when asked, the draw state and matrices kept round it.
    void drawSceneInset(FrameBuffer* frame, int x, int y, int width, int height, bool overlay = false);
    // One view of a split screen (the frame with the view's viewport): the scene's passes with
    // a depth buffer of the view's own, its picture `scale` times larger at the screen's
    // proportions, its mirror drawn as a view's.
    virtual void drawViewScene(FrameBuffer* frame, int view, float scale);
    // The scene's passes into the frame, against the display's depth buffer or a view's own.
    void composeScene(FrameBuffer* frame, const FrameBuffer* viewDepth);
    // After the overlay: a course without a visibility list is told every frame.
    virtual void drawViews();
    // The course's blocks visible from the camera's eye.
    virtual void drawCourse();
    // The wet road over the course: its sheen (layer B) in the frame, then the reflected scene
    // (layer A, with the cars' mirror images and their lamps' glare where the lighting asks for
    // them) in a smaller buffer blended over the frame.
    virtual void drawReflections(FrameBuffer* frame);
    // The lamps of each car the view draws (no ghost), farthest first, mirrored in the road as
    // the flare object's road reflections.
    virtual void drawRoadReflections();
    // The rear-view mirror into mirrorRect of the frame (flag 1 for a split screen's view).
    virtual void drawMirror(FrameBuffer* frame, int flag);
    // mirrorRect as a viewport of the frame, in its own drawing units.
    void mirrorViewport(const FrameBuffer& frame, int out[4]) const;
    // The sun, the cars' lamps and the course's flare sources offered to the flare object and
    // its queries recorded.
    void queryFlares(const FrameBuffer& frame);
    // The car lamps' flare settings, then the lamps of each car the view draws, at its pose.
    void drawFlareSources(FlareClass& flares);
    // A played-back race's depth of field: the picture in `source` laid over the frame in depth
    // bands against `depth`.
    void drawDepthOfField(const FrameBuffer& frame, const FrameBuffer& source, const DepthBuffer& depth);
    // At the end of each tick a frame was drawn in: the course's palette animations and the
    // cars' shown at the frame's place between ticks.
    static void tickEndHook(void* race);

    // True while the race draws its warm-up, before the frame drawn as its first shown one.
    bool warmingUp() const { return warmingUp_; }

    // The race's tyre smoke and sparks, made at its first start.
    ParticlePool* particles() const { return particles_.get(); }
    ParticleManager* sparks() const { return sparks_.get(); }
    // The course's loose objects, placed at each start.
    const RaceGadgets* gadgets() const { return gadgets_.get(); }
    // The weather drops around the camera, set up at each start from the course's lighting.
    ParticleField* weather() { return weatherBlock_ ? &weather_ : nullptr; }
    // The lens flares of the course's light sources, made at the first start.
    FlareClass* flares() const { return flares_.get(); }

    int32_t aborting = 0;
    // The rear-view mirror's rectangle of the 640 x 448 screen {x, y, width, height} and how many
    // times narrower its field is than the camera's.
    float mirrorRect[5] = {200.0f, 20.0f, 240.0f, 64.0f, 1.3f};
    float cutFadeTime = 0.0f;
    float cutFadeDuration = 1.0f;
    uint8_t drawnFrames = 0;
    // A split screen's views fade each on its own, from its own first picture and at its own
    // camera's cuts, within its part of the screen.
    struct ViewFade {
        float time = 0.0f, duration = 1.0f;
        bool drawn = false;
    };
    ViewFade viewFades[4];
    // Its held word's bit 29 holds the race still.
    RaceInput input;

private:
    void applySceneCamera(const FrameBuffer* frame);
    void drawWeather(ParticleField& field, const float* projection, const float* view);
    float viewScale_ = 1.0f;
    static void pixelsOf(const FrameBuffer& frame, int* width, int* height);
    static void keepBuffer(FrameBuffer& b, uint32_t psm, int width, int height, const char* name);
    void releaseSceneBuffers();
    // The scene's work buffer, its depth copied for the frame, a split screen's view depth, the
    // depth of field's work buffer and the screen flash's white, held for the race.
    FrameBuffer work_, sceneDepth_, viewDepth_, dofScratch_, flashWhite_;
    static void makeWorkBuffer(FrameBuffer& work, const FrameBuffer& frame);
    static void copySceneDepth(FrameBuffer& target, const FrameBuffer& frame, const FrameBuffer* viewDepth);
    // The cut fade: the frame's picture captured at the race's first frame and at a camera's
    // cut, and drawn over the frame while it fades.
    void cutFade(const FrameBuffer& frame, float& time, float& duration, bool first);
    // The camera's screen flash over the frame.
    void screenFlash(const FrameBuffer& frame);
    // Once the race's frames drawn off screen before its first tick are on the GPU: a live race's
    // frame times count from there.
    static void warmedUp(void* race);
    // The frame drawn off screen draws every car with a model, whatever the camera sees, at the
    // level of detail its distance gives and at each of the three.
    void drawCarsEveryLevel();
    // ... and smoke of every kind at the first car (the pool is cleared after it).
    void emitWarmUpSmoke();
    bool spanDue_ = false;
    bool warmingUp_ = false;
    std::unique_ptr<ParticlePool> particles_;
    std::unique_ptr<ParticleManager> sparks_;
    std::unique_ptr<RaceGadgets> gadgets_;
    std::unique_ptr<FlareClass> flares_;
    DepthOfField depthOfField_;
    ReflectedScene reflectedScene_;
    void startWeather(const uint8_t* lighting);
    ParticleField weather_{};
    FieldParticle* weatherBlock_ = nullptr;
    kzqx_sound::AmbientSound ambience_;
    // The race's own music: the race songs of the player's play list, the start's and the
    // displays' music.
    RaceBGMPS2 music_;
};
