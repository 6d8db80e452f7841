#include "game/race/object/race_object.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/stdlib/game_printf.h"
#include "devices/osd/perf_monitor.h"
#include "game/app/pc_frame.h"
#include "game/camera/race/custom_cameras.h"
#include "game/camera/race/free_look.h"
#include "game/camera/race/onboard_camera.h"
#include "game/camera/view/pc_debugcam.h"
#include "game/carmodel/pc_cockpit_model.h"
#include "game/carmodel/race_car_model.h"
#include "game/control/port_table.h"
#include "game/control/race_control_record.h"
#include "game/course_draw/course_draw.h"
#include "game/course_draw/course_flares.h"
#include "game/course_draw/course_lighting.h"
#include "game/course_draw/course_particles.h"
#include "game/dynamics/car_readouts.h"
#include "game/file/car_part_game_files.h"
#include "game/file/file_load.h"
#include "game/file/file_queue.h"
#include "game/file/game_volume.h"
#include "game/flow/transition.h"
#include "game/fonts/widescreen.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_draw.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_matrix.h"
#include "game/race/conductor/dynamics_conductor.h"
#include "game/race/conductor/pod_rules.h"
#include "game/race/conductor/race_car_records.h"
#include "game/race/conductor/replay_sync.h"
#include "game/race/course/race_course.h"
#include "game/race/envmap/dynamic_envmap.h"
#include "game/race/object/race_gadgets.h"
#include "game/race/setup/race_bgm.h"
#include "game/race/setup/race_organization.h"
#include "game/race/setup/race_services.h"
#include "game/save/game_status.h"
#include "game/services/flow_services.h"
#include "game/sound/effect_banks.h"
#include "game/sound/sound_banks.h"
#include "game/sound/sound_options.h"
#include "kernel/game_heap.h"
#include "kernel/kernel.h"

namespace {

bool loadCourse(RaceOrganization& o) {
    if (!o.course) return false;
    return o.course->load(o.courseCode);
}

void fieldWait(int n) { rvgFieldWait(n); }

// A car model file read whole into a block of its own: the console's block for a model was
// 0xA8000 bytes; a larger file is logged and still read.
uint8_t* readCarModelFile(const char* path, uint32_t* size) {
    constexpr uint32_t kRetailBlock = 0xA8000;
    // A missing file is looked for first: the size query would wait for it forever.
    FileEntry entry;
    if (fsFindEntry(path, &entry) != 0 || !(entry.flags & kFileEntryFile)) {
        gamePrintf("PC: car model %s: no such file, the car has no model\n", path);
        return nullptr;
    }
    const uint32_t bytes = fileLoadSize(path, 0);
    const uint32_t rounded = (bytes + 63) & ~63u;
    const uint32_t least = uint32_t(std::strlen(path) + 64) & ~63u;
    const uint32_t n = std::max(rounded, least);
    if (rounded > kRetailBlock)
        gamePrintf("PC: %s %s: %u bytes, over %s (0x%x): a buffer of its own\n", "car model", path, rounded,
                   "retail's block", kRetailBlock);
    auto* block = static_cast<uint8_t*>(gameHeapMemalign(64, n));
    if (!block) {
        gamePrintf("PC: %s %s: no memory for %u bytes, not loaded\n", "car model", path, n);
        return nullptr;
    }
    if (!bytes || !loadFile(path, block, int32_t(n), 0)) {
        gameHeapFree(block);
        return nullptr;
    }
    *size = bytes;
    return block;
}

// The on-board cameras read a car's views from its model file's mount table.
CameraMounts raceCarMounts(const RaceEntryCar* entry) {
    uint32_t n = 0;
    const uint8_t* records = entry && entry->model.loaded() ? entry->model.file().mounts(n) : nullptr;
    return records ? CameraMounts{reinterpret_cast<const CameraMountRecord*>(records), n} : CameraMounts{};
}

const RaceHost kHost = {
    kernel_current_thread_id, kernel_sleep_thread, kernel_wakeup_thread, setActiveObject, warmUpObject,
    transitionStart, fieldWait, loadCourse, readCarModelFile, useGameFilesForCarParts, waitUntilNotDrawn,
};
RaceHost gHost = kHost;

// The race's car model files are read through its host (a test puts its own reader in place).
uint8_t* readCarModelOfHost(const char* path, uint32_t* size) {
    return gHost.readCarModel ? gHost.readCarModel(path, size) : nullptr;
}

RaceKindNode* gKinds = nullptr;
uint32_t gKindMaxSize = 0;
int32_t gNoDisplay = 0;

constexpr float kTick = 1.0f / 60.0f;

RaceEntryInput* entryInputOfRace(void* race, int id) { return static_cast<RaceBase*>(race)->entryInput(id); }
void collectBestLapOfRace(void* race) { static_cast<RaceBase*>(race)->collectBestLap(); }

static_assert(sizeof(LapRecordEntry) == AutomobileControlRecord::kLapSnapshotSize);

}  // namespace

RaceHost& raceHost() { return gHost; }
void raceHostReset() { gHost = kHost; }


void RaceInputCameraControl::lookStick(float* x, float* y) const {
    *x = *y = 0;
    // The player's own port, where its right stick is not the game's.
    if (input && mode == 0) freelook_read_stick(input->player, input->wheelKind() != 0, true, true, x, y);
}

void RaceBase::registerKind(RaceKindNode* node, const RaceKind* kind) {
    // A node already listed stays where it is: linking it again would loop the list.
    for (RaceKindNode* n = gKinds; n; n = n->next)
        if (n == node) return;
    node->kind = kind;
    node->next = gKinds;
    gKinds = node;
    if (kind->size > gKindMaxSize) gKindMaxSize = kind->size;
}

uint32_t RaceBase::kindMaxSize() { return gKindMaxSize; }

RaceBase* RaceBase::createKind(const char* name, void* place, intptr_t argument) {
    if (!name) return nullptr;
    for (RaceKindNode* n = gKinds; n; n = n->next) {
        if (std::strcmp(n->kind->name, name) != 0) continue;
        if (!place) return n->kind->create ? n->kind->create() : nullptr;
        return n->kind->constructAt ? n->kind->constructAt(place, argument) : nullptr;
    }
    return nullptr;
}

void RaceBase::destroyKind(RaceBase* race, int owned) {
    if (!race) return;
    if (!owned) {
        race->~RaceBase();
        return;
    }
    for (RaceKindNode* n = gKinds; n; n = n->next) {
        if (n->kind->destroy && std::strcmp(n->kind->name, race->name()) == 0) {
            n->kind->destroy(race);
            return;
        }
    }
    delete race;
}

void* raceGameMemoryFor(size_t bytes) {
    void* at = gameHeapMemalign(64, bytes);
    if (!at) gamePrintf("PC: race: no game memory for the race (%u bytes)\n", unsigned(bytes));
    return at;
}

void raceGameMemoryRelease(void* at) { gameHeapFree(at); }

RaceBase::RaceBase() : bgm(&raceBgmDefault()), waiterThread(gHost.currentThread()) {}

RaceBase::~RaceBase() { debugcam_reset(false); }

void RaceBase::requestEnd(int code) {
    endRequest = code;
    gHost.wakeupThread(waiterThread);
}

int RaceBase::takeEndRequest() {
    KernelInterruptsOff off;
    const int r = endRequest;
    endRequest = 0;
    return r;
}

void RaceBase::setNoDisplay(int flag) {
    noDisplay = flag;
    gNoDisplay = flag;
}

void RaceBase::setPaused(int flag) {
    if (mode == kRaceLive && flag != paused) raceInput()->pausePort(flag);
    paused = flag;
}

RaceInput* RaceBase::raceInput() {
    static RaceInput shared;
    return &shared;
}

RaceEntryInput* RaceBase::entryInput(int) {
    static RaceInput second(0);
    return &second;
}

void RaceBase::setEndCode(int code) {
    endCode = code;
    abort();
}

void RaceBase::finish() {
    pauseSounds();
    courseLightsAllOn();
}

void RaceBase::startSignal() {
    if (!organization) return;
    organization->postEvent(3, 0, 0);
    organization->postEvent(20, 20, 0);
}

void RaceBase::resumeSounds() {
    if (!organization) return;
    for (int i = 0; i < organization->entryCount(); ++i) {
        if (RaceEntryCar* e = organization->entry(i); e && e->soundLoaded) car_sound_start(e->sound);
    }
    organization->postEvent(20, -3, 0);
}

void RaceBase::pauseSounds() {
    if (!organization) return;
    for (int i = 0; i < organization->entryCount(); ++i) {
        if (RaceEntryCar* e = organization->entry(i); e && e->soundLoaded) car_sound_stop(e->sound);
    }
    organization->postEvent(20, -2, 0);
}

int RaceBase::laps() {
    if (!organization) return 0;
    RaceRuleOptions options{};
    const ConductorServices& s = conductorServices();
    s.ruleOptions(*organization, options);
    return s.raceLaps(*organization, options.laps);
}

int RaceBase::waitForEnd() {
    gHost.sleepThread();
    return takeEndRequest();
}

void RaceBase::fitTyresForCourse() {
    if (!organization) return;
    const int kind = race_course_kind(organization->courseCode);
    if (kind != 1 && kind != 2) return;
    for (int i = 0; i < organization->entryCount(); ++i) {
        RaceEntryCar* e = organization->entry(i);
        if (!e) continue;
        if (kind == 1) {
            e->information.fitSecondSetTyres();
        } else {
            e->information.fitDirtTyres();
        }
    }
}

void RaceBase::start(int m) {
    endCode = 0;
    endRequest = 0;
    if (!organization) return;
    setCurrentRaceOrganization(organization);
    organization->race = this;
    if (organization->bgm) bgm = organization->bgm;
    mode = m;
    organization->raceMode = m;
    setNoDisplay(organization->noDisplay || organization->recordingRun ? 1 : 0);
    setPaused(0);
    organization->reset();
    // No press carries over into the race from the menu that started it.
    raceInput()->mask = 0;
    organization->collectBestLapHook = collectBestLapOfRace;
    organization->bindInputs(this, entryInputOfRace);
    if (conductor) {
        conductor->setOrganization(organization);
        const int kind = conductor->startKind();
        if (kind == 0 || kind == 3) organization->startStyle = -1;
        if (kind == 2) organization->startStyle = 3;
    }
    fitTyresForCourse();
    const int n = organization->entryCount();
    if (conductor) {
        conductor->count = std::min(n, kConductorCars);
        for (int i = 0; i < conductor->count; ++i) {
            if (RaceEntryCar* e = organization->entry(i)) {
                e->dynamics = &conductor->car(i);
                e->lapTimes.reset(mode != kRaceLive);
                e->topSpeed = TopSpeedRecord{};
            }
            bindLapInput(i);
        }
    }
    gameLogFirstTimeReset();  // each race names its missing files once
    setCarModelFileReader(readCarModelOfHost);
    if (gHost.useCarPartFiles) gHost.useCarPartFiles();
    setCameraMountSource(raceCarMounts);
    if (!gHost.loadCourse(*organization)) gamePrintf("PC: race: the course %llx could not be loaded\n", (unsigned long long)organization->courseCode);
    loadCarModels();
    // The cars' sound banks go to the music and car place from its start, car by car.
    kzqx_sound::soundBanksResetForRace();
    for (int i = 0; i < organization->entryCount(); ++i)
        if (RaceEntryCar* e = organization->entry(i)) e->loadSound();
    // The models' part files and the engine banks load in the order of their places on the volume.
    fileQueueRun();
    initialise();
    setUpCarModels();
    debugcam_reset(true);
    cameras_.reset(organization);
    cameras_.update(organization, conductor);
    cameraControl_.mode = mode;
    cameraControl_.input = raceInput();
    cameras_.setControl(0, &cameraControl_);
    resumeSounds();
}

void RaceBase::loadCarModels() {
    if (!organization) return;
    const int kind = raceCarModelKind(organization->course ? organization->course->lightingFlags() : 0);
    for (int i = 0; i < organization->entryCount(); ++i)
        if (RaceEntryCar* e = organization->entry(i)) e->loadModel(kind);
    for (int i = 0; i < organization->entryCount(); ++i)
        if (RaceEntryCar* e = organization->entry(i)) e->loadModelParts();
}

void RaceBase::setUpCarModels() {
    if (!organization) return;
    for (int i = 0; i < organization->entryCount(); ++i) {
        RaceEntryCar* e = organization->entry(i);
        if (!e) continue;
        // The set-up builds the menu tyre's packets itself.
        e->loadMenuParts(false);
        e->setUpModelTyres();
        // The race's level-of-detail threshold for every car.
        e->model.carModel().levelThreshold = 200.0f;
        // The cockpit view's heads and glass, found in the model as attached.
        if (e->model.hasModel()) cockpit_model_analyse(e->model.block(), e->model.blockSize());
    }
}

void RaceBase::loadCarMenuParts() {
    if (!organization) return;
    // With the cockpit view on, the shown cars of the views (at most 4) that have a cockpit get
    // their cockpit menu model, so that the player's choice of it for the car (which may change
    // in the race) finds it there.
    if (headcam_enabled()) {
        const int views = std::min(cameras_.viewCount(), 4);
        for (int v = 0; v < views; ++v) {
            RaceEntryCar* e = organization->entry(cameras_.set(v).target.subjectCar);
            if (e && e->modelReady && e->model.hasModel() && headcam_calibrated(e))
                e->loadCockpitMenuModel(cockpit_menu_model_prepare);
        }
    }
    for (int i = 0; i < organization->entryCount(); ++i)
        if (RaceEntryCar* e = organization->entry(i)) e->loadMenuParts(true);
}

void RaceBase::tickCarModels() {
    if (!organization) return;
    // Cars race clean on a wet course.
    const bool cleanCars = conductor && conductor->isWet();
    for (int i = 0; i < organization->entryCount(); ++i)
        if (RaceEntryCar* e = organization->entry(i); e && e->modelReady) e->tickModel(cleanCars);
}

void RaceBase::initialise() {
    if (conductor) conductor->initialize(mode);
    if (conductor) race_mode_pod_rules(*conductor);
    if (organization) organization->afterStep();
}

void RaceBase::tick() {
    if (processEvents()) {
        if (paused) {
            pausedTick();
        } else {
            tickBy(kTick);
        }
        afterTick();
    }
    if (organization && organization->takeAndRemoveEvent(9, nullptr)) abort();
}

int RaceBase::processEvents() {
    if (!organization) return 0;
    organization->queue.tick();
    intptr_t value = 0;
    // Taking an event removes it: these are held until taken, and each must act once.
    if (organization->takeAndRemoveEvent(1, &value)) {
        abort();
        return 0;
    }
    if (organization->takeAndRemoveEvent(4, &value)) {
        gamePrintf("race: the start signal\n");
        startSignal();
    }
    if (organization->takeAndRemoveEvent(20, &value)) {
        if (value == -3) {
            bgm->resume();
        } else if (value == -2) {
            bgm->pause();
        } else if (value == -1) {
            bgm->stop();
        } else {
            bgm->play(int(value), value == 20);
        }
    }
    return 1;
}

void RaceBase::bindLapInput(int i) {
    if (!conductor || i < 0 || i >= kConductorCars) return;
    lapInputs_[i] = LapRecordInput{};
    conductor->lapInputs[i] = nullptr;
    const RaceEntryCar* e = organization ? organization->entry(i) : nullptr;
    if (!e || !e->input || !e->input->inUse()) return;
    AutomobileControlRecord::Manager& m = e->input->recordManager();
    // Only a recording kept in lap entries holds the cars' lap-start states; the entries are the
    // room the block has for them.
    if (m.mode == AutomobileControlRecord::kWholeBlock || !m.base) return;
    const int room = m.mode == AutomobileControlRecord::kGhostLaps ? AutomobileControlRecord::kLapEntries : 1;
    const int fit = int(std::min<uint32_t>(m.blockSize / AutomobileControlRecord::kLapEntrySize, uint32_t(room)));
    if (fit <= 0) return;
    LapRecordInput& in = lapInputs_[i];
    in.entries = reinterpret_cast<LapRecordEntry*>(m.base);
    in.entryCount = fit;
    in.stride = AutomobileControlRecord::kLapEntrySize;
    in.mode = mode != kRaceLive ? 2 : 0;
    in.frameCounter = int32_t(m.recorder.frames);
    conductor->lapInputs[i] = &in;
}

void RaceBase::refreshLapInputs() {
    if (!conductor || !organization) return;
    for (int i = 0; i < conductor->count; ++i) {
        const RaceEntryCar* e = organization->entry(i);
        if (conductor->lapInputs[i] && e && e->input) lapInputs_[i].frameCounter = int32_t(e->input->recordManager().recorder.frames);
    }
}

RaceEntryCar* RaceBase::setupLiveGhost(int kind) {
    if (!organization || !conductor) return nullptr;
    RaceEntryCar* ghost = organization->setupGhost(kind, 1);
    if (!ghost) return nullptr;
    ghost->dynamics = &conductor->car(1);
    ghost->setUpModelTyres();
    if (conductor->count < 2) conductor->count = 2;
    bindLapInput(1);
    return ghost;
}

void RaceBase::step(float) {
    if (!organization) return;
    organization->step();
    if (!noDisplay) kzqx_sound::setRaceSoundVolumes(mode != kRaceLive);
    bgm->update();
    refreshLapInputs();
    if (conductor) {
        conductor->step(0);
        podCheckStops(*conductor);
    }
    cameras_.update(organization, conductor);
    if (const VariableCameraBase* camera = cameras_.set(0).current) debugcam_remember_position(camera->eye);
    organization->afterStep();
}

void RaceBase::endSequence() {
    pauseSounds();
    bgm->stop();
    if (conductor) conductor->onRaceEnd();
    // The end is asked for again on each tick until the race object ends: told once.
    if (conductor && mode == kRaceLive && conductor->count > 0 && conductor->car(0).driverKind == 0 &&
        !conductor->playerWallsTold) {
        conductor->playerWallsTold = true;
        gamePrintf("race: the player's car touched the walls %d times (%d ticks against them)\n", int(conductor->playerWallTouches),
                   int(conductor->playerWallTicks));
    }
    // The players' recordings end with the race: their replay holds every frame played.
    if (organization) organization->finishRecordings();
    requestEnd(1);
}

namespace {
// Room for the weather drops: 800 of 32 bytes.
constexpr int32_t kWeatherParticles = 800;
}  // namespace

RacePS2Base::RacePS2Base() {
    bgm = &music_;
    weatherBlock_ = static_cast<FieldParticle*>(gameHeapMemalign(64, sizeof(FieldParticle) * kWeatherParticles));
    // A port table never started has no ports behind its channels.
    if (portTable.lock >= 0) input.bind(21);
}

RacePS2Base::~RacePS2Base() {
    if (weatherBlock_) gameHeapFree(weatherBlock_);
    if (input.attached) input.unbind();
}

void RacePS2Base::start(int m) {
    aborting = 0;
    RaceBase::start(m);
    // The music plays from a copy of the saved game's play list.
    music_.organization = organization;
    if (gameStatus) music_.savePlayList(gameStatus->options.playList);
    music_.restorePlayList();
    if (!particles_) particles_ = std::make_unique<ParticlePool>();
    if (!sparks_) sparks_ = std::make_unique<ParticleManager>();
    if (!flares_) flares_ = std::make_unique<FlareClass>();
    depthOfField_.setFNumber(9.0f);
    particles_->clear();
    sparks_->reset();
    RaceCourse* course = organization ? organization->course : nullptr;
    if (course) {
        course->linkParticles(particles_.get(), sparks_.get());
        particles_->setTextures(course->effectTextures());
        particles_->setLighting(course->lighting());
    }
    if (course && course->loaded()) courseResetAnimations(course->block());
    envMapModelRelocate();
    if (!gadgets_) gadgets_ = std::make_unique<RaceGadgets>();
    gadgets_->start(course, conductor);
    startWeather(course ? course->lighting() : nullptr);
    kzqx_sound::initRaceAmbientSound(ambience_);
    kzqx_sound::startAmbientSound(ambience_);
    cutFadeDuration = 1.0f;
    cutFadeTime = 0.0f;
    drawnFrames = 0;
    for (ViewFade& v : viewFades) v = ViewFade{};
}

int RacePS2Base::processEvents() {
    if (aborting) {
        endSequence();
        return 0;
    }
    if (input.held() & kRaceHeldStill) return 0;
    return RaceBase::processEvents();
}

void RacePS2Base::startWeather(const uint8_t* lighting) {
    if (!weatherBlock_) return;
    int32_t count = int32_t(course::lightingWord(lighting, course::kLightingFieldCount));
    if (count < 0 || count > kWeatherParticles) {
        gamePrintf("PC: weather particles: a count of %d refused, none drawn\n", count);
        count = 0;
    }
    particleFieldInit(&weather_, weatherBlock_, count);
    particleFieldApply(lighting, &weather_);
}

void RacePS2Base::tickBy(float dt) {
    step(dt);
    if (gadgets_) gadgets_->step(dt);
    if (ParticleField* field = weather()) particleFieldStep(field);
    if (organization && organization->course && organization->course->loaded()) {
        courseStepAnimations(organization->course->block(), -1, dt);
        frame_interp_add_offset(organization->course, dt);
    }
    if (particles_) particles_->update(dt);
    if (sparks_) sparks_->tick(false, dt);
    if (flares_) flares_->tick(dt);
    if (!noDisplay) {
        updateCarSounds();
        updateAmbience();
    }
    tickCarModels();
    cutFadeTime = std::max(0.0f, cutFadeTime - dt / cutFadeDuration);
    for (ViewFade& v : viewFades) v.time = std::max(0.0f, v.time - dt / v.duration);
}

void RacePS2Base::updateCarSounds() {
    if (!organization) return;
    RaceSoundCameras cameras;
    cameras.viewCount = std::min(2, cameras_.viewCount());
    cameras.currentView = std::min(1, cameras_.currentView());
    for (int v = 0; v < cameras.viewCount; ++v) {
        const CameraSet& set = cameras_.set(v);
        RaceSoundView& view = cameras.view[v];
        view.player = set.target.subjectCar;
        if (!set.current) continue;
        std::memcpy(view.eye, set.current->eye, sizeof view.eye);
        std::memcpy(view.previousEye, set.current->previousEye, sizeof view.previousEye);
        std::memcpy(view.viewMatrix, set.current->view, sizeof view.viewMatrix);
        view.previousValid = true;  // a cut keeps the eye as its own previous one
        // Its camera's kind and the car its eye sits in (the camera does not draw the car it
        // follows, unless the debug camera flies it): the row of the effect table cars are heard by.
        view.cameraKind = set.current->reportedKind;
        if (set.current->carVisibility() == 0 && !debugcam_in_control(v)) view.insideCar = set.target.subjectCar;
    }
    // The debug camera's listener, where it flies the current view; its previous place is its
    // place at the last frame.
    static float debugPrevious[3] = {};
    static bool debugHeard = false;
    cameras.debugListener = debugcam_listener(cameras_.currentView(), cameras.debugPosition);
    std::memcpy(cameras.debugPrevious, cameras.debugListener && debugHeard ? debugPrevious : cameras.debugPosition,
                sizeof debugPrevious);
    std::memcpy(debugPrevious, cameras.debugPosition, sizeof debugPrevious);
    debugHeard = cameras.debugListener;
    // The budget weighs every car from the current view's eye.
    const int n = std::min(organization->entryCount(), kzqx_sound::kCarsCounted);
    kzqx_sound::CarBudgetCar cars[kzqx_sound::kCarsCounted] = {};
    int followed[4] = {-1, -1, -1, -1};
    for (int i = 0; i < n; ++i) {
        const RaceEntryCar* e = organization->entry(i);
        if (!e || !e->dynamics) continue;
        cars[i].hasBody = true;
        std::memcpy(cars[i].position, e->dynamics->refPosition, sizeof cars[i].position);
        cars[i].started = e->sound.voices.started();
    }
    for (int v = 0; v < std::min(4, cameras_.viewCount()); ++v) followed[v] = cameras_.set(v).target.subjectCar;
    kzqx_sound::CarSoundRace& budget = cameras.budget;
    budget.identity = organization;
    budget.carCount = organization->entryCount();
    budget.cars = cars;
    budget.followed = followed;
    budget.views = std::min(4, cameras_.viewCount());
    std::memcpy(budget.listener, cameras.view[cameras.currentView].eye, sizeof budget.listener);
    for (int i = 0; i < organization->entryCount(); ++i)
        if (RaceEntryCar* e = organization->entry(i)) e->updateSound(cameras, mode != kRaceLive);
}

void RacePS2Base::logRaceSoundsHeard() {
    // The sounds a race's own course and cars bring, each named when it sounded.
    const kzqx_sound::RaceSoundsHeard& heard = kzqx_sound::raceSoundsHeard();
    if (heard.podLines > 0) gamePrintf("snd: the race heard the Pod's voice %d times\n", int(heard.podLines));
    if (heard.rumbleFrames > 0) gamePrintf("snd: the race heard the kerbs' rumble for %d wheel frames\n", int(heard.rumbleFrames));
    if (heard.tunnelFrames > 0) gamePrintf("snd: the race heard a tunnel for %d frames\n", int(heard.tunnelFrames));
}

void RacePS2Base::updateAmbience() {
    RaceCourse* course = organization ? organization->course : nullptr;
    if (!ambience_.active || !course || !course->loaded()) return;
    kzqx_sound::AmbientRace race;
    race.viewCount = std::clamp(cameras_.viewCount(), 1, 4);
    for (int v = 0; v < race.viewCount; ++v) {
        const CameraSet& set = cameras_.set(v);
        kzqx_sound::AmbientView& view = race.view[v];
        if (!set.current) continue;
        for (int k = 0; k < 3; ++k) {
            view.eye[k] = set.current->eye[k];
            view.right[k] = set.current->view[4 * k];  // the view matrix's first column
            view.velocity[k] = set.current->eye[k] - set.current->previousEye[k];
        }
        int32_t hint = -1;
        float plane[4];
        view.surface = course->surfaceAt(view.eye, hint, nullptr, plane);
    }
    // The cars' course distances, the leader first.
    float distances[RaceEntryPS2::kCapacity];
    if (organization->entries) organization->entries->sortByPosition();
    for (RaceEntryCar* e = organization->entries ? organization->entries->positionFirst : nullptr;
         e && race.carCount < RaceEntryPS2::kCapacity; e = e->behindCar)
        if (e->dynamics) distances[race.carCount++] = carDynamicsCourseDistanceAt(*e->dynamics, 0.0f);
    race.carDistance = distances;
    kzqx_sound::updateAmbientSound(ambience_, course->soundBlock(), race);
}

void RacePS2Base::finish() {
    // A race or replay ended without the run loop (the data logger's replay page, a replay
    // started over) has its check summed up here, not at some later race's start.
    replay_sync_end();
    kzqx_sound::stopAmbientSound(ambience_);
    releaseSceneBuffers();
    RaceBase::finish();
    // Where the race left the play list is where the next race goes on.
    if (gameStatus) gameStatus->options.playList = music_.playList();
}

void RacePS2Base::run(int m, int retry) {
    do {
        start(m);
        afterStart();
        if (m == kRaceLive) raceInput()->pausePort(0);
        // Behind the picture of its loading the race is drawn off screen, before its first tick
        // (all it may show, then as its first shown frame): a driver that makes its programs at
        // a draw makes those of the race's draw states there, not in its first shown frames. The
        // race's frame times, summed up in the log at its end, count from then on.
        spanDue_ = m == kRaceLive;
        warmingUp_ = true;
        kzqx_sound::raceSoundsHeard() = {};
        // The cars' menu parts (their tyres' packets), which the first frame's afterDraw would
        // load, are loaded before it: the frame drawn off screen draws them too.
        loadCarMenuParts();
        if (gHost.warmUpObject) gHost.warmUpObject(this, &RacePS2Base::warmedUp, this);
        else warmedUp(this);
        gHost.setActiveObject(this);
        while (waitForEnd() != 1) {
        }
        replay_sync_end();
        if (m == kRaceLive) {
            const PerfSpan span = perf_span_end();
            gamePrintf("race: frame times over %d frames: median %.1f ms, 99th percentile %.1f ms, worst %.1f ms (frame %d)\n",
                       span.frames, span.median_ms, span.percentile99_ms, span.worst_ms, span.worst_frame);
            // Where the worst frame's time went: a spike in the game's update is not one in the
            // driver's present.
            const float* w = span.worst_parts;
            if (span.frames > 0)
                gamePrintf("race: its worst frame: update %.1f ms, record %.1f, execute %.1f, GPU wait %.1f, "
                           "output %.1f, present %.1f, pace %.1f\n",
                           w[0], w[1], w[2], w[3], w[4], w[5], w[6]);
            logRaceSoundsHeard();
        }
        raceCarRecordsDump(conductor);
        gHost.transitionStart(1, 1);
        gHost.fieldWait(2);
        // What the race's frames read (its course, cars and their packets) goes with its finish
        // and the race memory's release after it: a frame of it still to be run would read
        // memory the next screen has taken.
        if (gHost.waitUntilNotDrawn) gHost.waitUntilNotDrawn(this);
        finish();
        gamePrintf("game: race ended with end code %d\n", endCode);
    } while (retry && endCode == kEndCodeRetry);
    raceInput()->pausePort(1);
}

void RacePS2Base::warmedUp(void* race) {
    auto* self = static_cast<RacePS2Base*>(race);
    if (self->spanDue_) perf_span_begin();
    self->spanDue_ = false;
    self->warmingUp_ = false;
    // The warm-up's smoke goes, and the smoke's random numbers start again as the race's start left them.
    if (self->particles_) self->particles_->clear();
}

int RacePS2Base::restart() {
    if (takeEndRequest() != 1) return 0;
    const int keptDraw = drawEnabled, keptMode = mode, keptNoDisplay = noDisplay;
    drawEnabled = 0;
    finish();
    start(keptMode);
    setNoDisplay(keptNoDisplay);
    drawEnabled = keptDraw;
    return 1;
}
