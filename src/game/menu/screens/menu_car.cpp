/*
 * Shows a car in the menus: loads its model and an optional separate wheel in the background,
 * builds four tyres, and animates, fades and draws the result. setCar and setWheel just record
 * what is wanted and reset the state; loadStep, run by each update, moves from request through
 * model and wheel to ready, and the preloader's callbacks relocate the data and build the tyres.
 * Model, wheel and tyres share one buffer in that order, which is either given, shared by cars of
 * the same index, or the car's own when larger. The tree lock guards the shared buffers, their
 * user counts and the loading flags. Image holders at the end manage the ownership of page
 * textures.
 */
#include "game/menu/screens/menu_car.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/stdlib/game_printf.h"
#include "files/settings/settings.h"
#include "game/carmodel/car_model_file.h"
#include "game/carmodel/car_model_index.h"
#include "game/carmodel/car_part_blocks.h"
#include "game/carmodel/car_part_files.h"
#include "game/carmodel/menu_model_switches.h"
#include "game/control/control_devices.h"
#include "game/control/port_table.h"
#include "game/file/background_loader.h"
#include "game/file/game_volume.h"
#include "game/file/preloader.h"
#include "game/gl/gl_frame.h"
#include "game/menu/car/menu_car_holder.h"
#include "game/menu/car/show_room_car.h"
#include "game/menu/framework/menu_heap.h"
#include "game/menu/framework/menu_resident.h"
#include "game/menu/framework/operator.h"
#include "game/menu/framework/shapes.h"
#include "kernel/game_heap.h"

namespace kzqx_menu {

namespace {

constexpr int kIndexes = 2;
// One entry for each car index: the shared buffer, the number of cars using it, and whether a car
// of that index is loading. The buffer lives from its first user to its last.
void* g_shared[kIndexes] = {};
int32_t g_users[kIndexes] = {};
int32_t g_loading[kIndexes] = {};

// Rounds up to a multiple of 64: 64 stays 64 and 65 becomes 128.
uint32_t round64(uint32_t n) { return (n + 63u) & ~63u; }


bool gameModelPath(uint64_t code, int set, char* out, uint32_t size) { return carModelPath(code, set, out, size); }

// A null or empty path and a file that is not found all give 0, which the loading code takes as
// nothing to load.
uint32_t gameFileSize(const char* path) {
    FileEntry entry{};
    if (!path || !path[0] || fsFindEntry(path, &entry) != 0) return 0;
    return entry.size;
}

uint64_t holderCode(const MenuCarHolder* car) { return car ? car->modelCode() : 0; }

// The game's pad control: player 1's pad and wheel (channel 20), which the port table refreshes
// every tick once bound. It lives for the program, so it is never unbound at exit.
const void* gamePadControl() {
    static ::Control* const pad = new ::Control();
    // Tried again on each call until the pad is attached, and held back while the port table's
    // lock id is still negative.
    if (!pad->attached && portTable.lock >= 0) pad->bind(20);
    return pad;
}

// Two deferred-free functions, because shared buffers come from the menu heap and a car's own
// buffer from the game heap; each block must go back to its own heap.
void freeMenuBlock(void* block, intptr_t) { menu_heap_free(block); }
void freeGameBlock(void* block, intptr_t) { gameHeapFree(block); }

}  // namespace

MenuCarServices& menuCarServices() {
    // Filled by position, so the order must match the struct's fields. The caller gets a reference
    // to the one static table and can replace entries, which is why Car tests them for null before
    // use.
    static MenuCarServices services{menu_car_model_set, menu_car_look, gameModelPath, gameFileSize, holderCode,
                                    gamePadControl};
    return services;
}

// With the debug camera free the pad is not read and x stays 0, so the orbit's timer runs down as
// if the stick were released.
bool menu_car_look(int port, int32_t* timer, float* angle) {
    float x = 0, y = 0;
    const ControlDevices& devices = control_devices();
    if (!(devices.debugCameraFree && devices.debugCameraFree()) && devices.padCameraAxes)
        devices.padCameraAxes(port, false, false, true, &x, &y);
    return menuCarStickOrbit(x, timer, angle);
}

// Returns whether the stick still governs the orbit. Any deflection sets the timer to 600; after
// release the speed eases toward 0 for 599 more calls, and the 600th returns false and leaves it
// alone.
bool menuCarStickOrbit(float s, int32_t* timer, float* speed) {
    if (s != 0.0f) {
        *timer = 600;
    } else {
        if (*timer <= 0) return false;
        // The target grows with the square of the deflection and has the opposite sign, and a
        // quarter of the gap is closed per call. With s = 0.5 the target is -45, so a speed of 0
        // goes to -11.25 and then to about -19.69.
        if (--*timer == 0) return false;
    }
    *speed += (-std::fabs(s) * s * 180.0f - *speed) * 0.25f;
    return true;
}

bool Car::indexLoading(int index) { return index >= 0 && index < kIndexes && g_loading[index] != 0; }
void* Car::sharedBuffer(int index) { return index >= 0 && index < kIndexes ? g_shared[index] : nullptr; }

// The index is cut to 0 or 1. A given buffer must hold kMenuCarBuffer bytes and stays the
// caller's; otherwise the car joins the users of its index's shared buffer, and is counted even
// when the allocation fails, so that the destructor's decrement balances.
Car::Car(const void* environment, const ShowRoomCar* showRoomCar, int index, void* buffer)
    : view(showRoomCar, &camera), showRoomCar_(showRoomCar), index_(index & 1) {
    view.textures = environment;
    for (int i = 0; i < 4; ++i) tyres[i].index = i;
    if (buffer) {
        buffer_ = static_cast<uint8_t*>(buffer);
        bufferGiven_ = 1;
    } else {
        TreeLock lock;
        if (!g_shared[index_]) g_shared[index_] = menu_heap_alloc(kMenuCarBuffer, 64);
        ++g_users[index_];
        buffer_ = static_cast<uint8_t*>(g_shared[index_]);
    }
    bufferSize_ = buffer_ ? uint32_t(kMenuCarBuffer) : 0;
    if (thePreloader) thePreloader->forget();
}

Car::~Car() {
    if (!bufferGiven_) {
        TreeLock lock;
        if (--g_users[index_] <= 0) {
            g_users[index_] = 0;
            // The last user gives the shared buffer up through the loader's deferred queue, and
            // the pointer is cleared under the lock so that a later car allocates a new one.
            if (g_shared[index_]) loaderDefer(freeMenuBlock, g_shared[index_], 0);
            g_shared[index_] = nullptr;
        }
    }
    if (ownBuffer_) loaderDefer(freeGameBlock, ownBuffer_, 0);
    {
        TreeLock lock;
        // A flag left set would keep every other car from starting its request in loadStep.
        g_loading[index_] = 0;
    }
    carModel.clearModel();
}

void Car::forgetModel() {
    if (model_) carModel.clearModel();
    model_ = nullptr;
    modelBytes_ = 0;
}

// The same holder with a changed code counts as a new car. A null holder or a code of 0 empties
// the view. The wheel and colour are reset here, so setWheel and setColour must come after this
// call.
void Car::setCar(const MenuCarHolder* car) {
    const MenuCarServices& s = menuCarServices();
    const uint64_t code = car && s.carCode ? s.carCode(car) : 0;
    if (car == car_ && code == code_) return;
    // Bound to its port outside the lock (binding waits on the port table's).
    const void* pad = s.pad ? s.pad() : nullptr;
    {
        TreeLock lock;
        modelLoaded_ = wheelReady_ = 0;
        car_ = car;
        code_ = code;
        if (car && code != 0) {
            const int set = s.carModelSet ? s.carModelSet() : 2;
            raceModel_ = set == 0 ? 1 : 0;
            if (!s.modelPath || !s.modelPath(code, set, modelPath_, sizeof modelPath_))
                modelPath_[0] = 0;
            forgetModel();
            tyresBuilt_ = 0;
        } else {
            modelPath_[0] = 0;
            car_ = nullptr;
            forgetModel();
        }
        colour = previousColour = 0;
        colourFade_ = Motion();
        camera.reset(pad);
        stickTimer = 0;
        wheelName_[0] = 0;
        modelRefused_ = 0;
        loadState_ = kRequest;
        g_loading[index_] = 0;
    }
}

// The length test keeps an overlong name from passing as the current one when just its first
// characters match. A null name drops the separate wheel.
void Car::setWheel(const char* name) {
    if (name && std::strncmp(name, wheelName_, sizeof wheelName_ - 1) == 0 && std::strlen(name) < sizeof wheelName_)
        return;
    if (!name && !wheelName_[0]) return;
    TreeLock lock;
    if (name) {
        std::snprintf(wheelName_, sizeof wheelName_, "%s", name);
        const char* folder = raceModel_ ? "wheel/" : "menu/wheel/";
        // A name that would leave the wheel folder is no wheel.
        if (!carPartPath(wheelPath_, sizeof wheelPath_, folder, wheelName_)) wheelPath_[0] = 0;
    } else {
        wheelName_[0] = 0;
        wheelPath_[0] = 0;
    }
    wheelReady_ = 0;
    tyresBuilt_ = 0;
    if (loadState_ == kReady) {
        loadState_ = kLoadingWheel;
        rvgFieldWait(1);
    }
}

void Car::setColour(int c) {
    if (c == colour) return;
    previousColour = colour;
    colour = c;
    // The fade starts at position 1 and update drives it down; draw hands both colours and this
    // position to the view. A change made during a fade starts again from the colour last set.
    colourFade_ = Motion{0, 0, 1};
}

// Camera kinds 6 and 7 need just the body, so they do not wait for the wheel.
bool Car::ready() const {
    if (camera.kind == 6 || camera.kind == 7) return modelLoaded_ != 0;
    return modelLoaded_ && wheelReady_;
}

// Grows the buffer without copying: after a change of buffer_ the caller has to load the model
// again. If the allocation fails, the old buffer and size stay, and callers detect this by
// comparing sizes or pointers.
void Car::ensureBuffer(uint32_t needed) {
    if (bufferSize_ >= needed) return;
    auto* block = static_cast<uint8_t*>(gameHeapMemalign(64, needed));
    if (!block) {
        gamePrintf("PC: menu car %s: no 0x%X bytes for a buffer of its own\n", modelPath_, needed);
        return;
    }
    gamePrintf("PC: menu car %s: 0x%X bytes (model, wheel, tyres) > the 0x%X-byte buffer: one of its own\n", modelPath_,
               needed, bufferSize_);
    if (ownBuffer_) loaderDefer(freeGameBlock, ownBuffer_, 0);
    ownBuffer_ = buffer_ = block;
    bufferSize_ = needed;
}

void Car::modelLoadedCallback(void* user, void* loaded) {
    auto* car = static_cast<Car*>(user);
    auto* data = static_cast<uint8_t*>(loaded);
    const uint32_t size = menuCarServices().fileSize ? menuCarServices().fileSize(car->modelPath_) : 0;
    // Refused until proven good: each early return below leaves this set, and it is cleared once
    // the body model set has been accepted.
    car->modelRefused_ = 1;
    if (!data || size == 0 || !CarModelFile::relocate(data, size, car->modelPath_)) return;
    const CarModelParts parts = CarModelFile(data, size).parts();
    if (!parts.modelSet || !car->carModel.setModel(data + parts.modelSet, carModelPartBytes(parts, parts.modelSet, size), true)) {
        gamePrintf("PC: menu car %s: its body model set is damaged, not shown\n", car->modelPath_);
        return;
    }
    car->modelRefused_ = 0;
    car->model_ = data;
    car->modelBytes_ = size;
    // With a separate wheel the tyres wait for wheelLoadedCallback. The model fields and carModel
    // must be set first, as buildTyres reads both.
    if (!car->wheelName_[0]) car->buildTyres();
    car->modelLoaded_ = 1;
}

void Car::wheelLoadedCallback(void* user, void* loaded) {
    auto* car = static_cast<Car*>(user);
    const uint32_t size = menuCarServices().fileSize ? menuCarServices().fileSize(car->wheelPath_) : 0;
    // Relocation happens in place, and a wheel that fails it builds no tyres, so wheelReady_ stays
    // 0.
    if (!loaded || !relocateWheelBlock(static_cast<uint8_t*>(loaded), size, car->wheelPath_)) return;
    car->buildTyres();
}

// Places the tyres behind the model data and the wheel file, each rounded to 64 bytes. With 100000
// bytes of data and a 5000-byte wheel, the wheel starts at 100032 and the tyres at 105088.
void Car::buildTyres() {
    if (tyresBuilt_ || !model_ || !showRoomCar_) return;
    const CarModelFile file(model_, modelBytes_);
    const uint32_t dataEnd = round64(file.dataSize() ? file.dataSize() : modelBytes_);
    // The wheel: the wheel file right after the model's data, else the model's own part.
    uint8_t* wheelBlock = nullptr;
    uint32_t wheelBytes = 0;
    uint32_t tyreStart = dataEnd;
    if (wheelName_[0]) {
        wheelBytes = menuCarServices().fileSize ? menuCarServices().fileSize(wheelPath_) : 0;
        // This must be the address that loadStep gave the preloader for the wheel file; a wheel
        // that would pass the buffer's end is not used.
        if (wheelBytes && dataEnd + wheelBytes <= bufferSize_) wheelBlock = buffer_ + dataEnd;
        tyreStart = dataEnd + round64(wheelBytes);
        if (!wheelBlock) wheelBytes = 0;
    }
    uint8_t* space = tyreStart < bufferSize_ ? buffer_ + tyreStart : nullptr;
    buildMenuTyres(model_, modelBytes_, wheelName_[0] != 0, wheelBlock, wheelBytes, *showRoomCar_, carModel, tyres, space,
                   space ? uint32_t(buffer_ + bufferSize_ - space) : 0);
    tyresBuilt_ = 1;
    wheelReady_ = 1;
}

void buildMenuTyres(uint8_t* model, uint32_t modelBytes, bool ownWheel, uint8_t* wheelBlock, uint32_t wheelBytes,
                    const ShowRoomCar& showRoomCar, const CarModel& carModel, MenuTireModel tyres[4], uint8_t* space,
                    uint32_t spaceBytes) {
    const CarModelParts parts = CarModelFile(model, modelBytes).parts();
    TyreBlockInfo tyre;
    if (parts.tyre) tyreBlockRead(model + parts.tyre, carModelPartBytes(parts, parts.tyre, modelBytes), false, tyre);
    if (!ownWheel && parts.wheel) {
        wheelBlock = model + parts.wheel;
        wheelBytes = carModelPartBytes(parts, parts.wheel, modelBytes);
    }
    WheelBlockInfo wheel;
    // A block whose size reads as 0 leaves wheel.present unset, and the tyres are still built
    // without it.
    if (wheelBlock && wheelBlockBytes(wheelBlock, wheelBytes)) {
        wheel.flags = wheelBlockFlags(wheelBlock, wheelBytes);
        wheel.modelSet = wheelBlockModelSet(wheelBlock, wheelBytes);
        wheel.present = true;
    }
    const dynamics::GearCalc& g = showRoomCar.params().gearbox;
    uint8_t* const end = space ? space + spaceBytes : nullptr;
    for (int i = 0; i < 4; ++i) {
        MenuTireModel& t = tyres[i];
        // Tyres 0 and 1 take the sizes of axle 0, tyres 2 and 3 those of axle 1.
        const int axle = i / 2;
        t.index = i;
        t.tyre = tyre;
        t.wheel = wheel;
        t.bodySet = carModel.modelSet;
        t.setSize(g.tyreWidth[axle], g.tyreRadius[axle], g.sidewall[axle]);
        const uint32_t left = space ? uint32_t(end - space) : 0;
        uint8_t* used = t.load(space, left, 30);
        // load returns where the next tyre's data may start; on null the next tyre is offered the
        // same space again.
        if (used) space = used;
    }
}

// Takes at most one state's work per call and never waits for a file: a poll that has nothing yet
// leaves the state as it is for the next update.
void Car::loadStep() {
    if (!car_) {
        forgetModel();
        return;
    }
    const MenuCarServices& s = menuCarServices();
    auto sizeOf = [&s](const char* path) { return s.fileSize ? s.fileSize(path) : 0u; };
    switch (loadState_) {
    case kRequest: {
        bool started = false;
        {
            TreeLock lock;
            // Both flags are tested and the own one set under one lock, so two cars cannot start
            // loading at the same time. The buffer is grown after the lock is released.
            if (!g_loading[0] && !g_loading[1]) {
                loadState_ = kLoadingModel;
                g_loading[index_] = 1;
                started = true;
            }
        }
        if (started) ensureBuffer(round64(sizeOf(modelPath_)) + kMenuCarTyreBytes);
        break;
    }
    case kLoadingModel: {
        if (!thePreloader || !buffer_ || !modelPath_[0]) break;
        const uint32_t size = sizeOf(modelPath_);
        if (size == 0 || size > bufferSize_) break;
        void* got = thePreloader->poll(modelPath_, buffer_, int32_t(bufferSize_), modelLoadedCallback, this);
        // A damaged file stays refused (logged once) until another car is shown.
        if (!got || modelRefused_) break;
        if (!modelLoaded_) {
            // The file was there from an earlier request: load it again so that it is relocated
            // once, freshly.
            thePreloader->forget();
            break;
        }
        // The model callback has already built the tyres when no separate wheel is named, so the
        // car can go straight to ready.
        loadState_ = !wheelName_[0] || wheelReady_ ? kReady : kLoadingWheel;
        break;
    }
    case kLoadingWheel: {
        if (!model_) {
            loadState_ = kRequest;
            break;
        }
        const uint32_t wheelSize = sizeOf(wheelPath_);
        const uint32_t dataEnd = round64(CarModelFile(model_, modelBytes_).dataSize());
        if (bufferSize_ < round64(wheelSize) + dataEnd + kMenuCarTyreBytes) {
            uint8_t* before = buffer_;
            ensureBuffer(round64(sizeOf(modelPath_)) + round64(wheelSize) + kMenuCarTyreBytes);
            // The relocated model lies in the old buffer and its contents were not carried over,
            // so everything starts again from the request. The loading flag is cleared as well,
            // because kRequest starts only while both flags are 0.
            if (buffer_ != before) {
                TreeLock lock;
                modelLoaded_ = wheelReady_ = tyresBuilt_ = 0;
                forgetModel();
                loadState_ = kRequest;
                g_loading[index_] = 0;
            }
            break;
        }
        if (!thePreloader || wheelSize == 0) break;
        void* got = thePreloader->poll(wheelPath_, buffer_ + dataEnd, int32_t(bufferSize_ - dataEnd), wheelLoadedCallback,
                                       this);
        if (got) loadState_ = kReady;
        break;
    }
    case kReady: {
        TreeLock lock;
        // Released here, on the update after loading finished, which lets the other car begin.
        g_loading[index_] = 0;
        break;
    }
    default: break;
    }
}

void Car::update() {
    Transitive::update();
    colourFade_.acceleration = 0;
    colourFade_.velocity = -10.0f;
    springStep(colourFade_, 0);
    const MenuCarServices& s = menuCarServices();
    if (car_ && s.carModelSet && (s.carModelSet() == 0 ? 1 : 0) != raceModel_) {
        const MenuCarHolder* car = car_;
        char wheel[sizeof wheelName_];
        std::memcpy(wheel, wheelName_, sizeof wheel);
        const int shown = colour;
        // Clearing car_ defeats setCar's test for an unchanged car. The wheel name and colour were
        // copied above because setCar resets them, and setting both colours alike avoids a fade.
        car_ = nullptr;
        setCar(car);
        if (wheel[0]) setWheel(wheel);
        colour = previousColour = shown;
        gamePrintf("PC: menu car %s: the %s model\n", modelPath_, raceModel_ ? "race" : "menu");
    }
    loadStep();
    if (car_ && ready()) {
        // While the stick steers, the camera's own push and damping are zeroed for this one update
        // and then put back, so that they do not work against the stick's speed.
        const float push = camera.yawRate, damping = camera.angleDamping;
        if (camera.yaw.acceleration == 0.0f && s.stickOrbit && s.stickOrbit(index_, &stickTimer, &camera.yaw.velocity)) {
            camera.yawRate = 0;
            camera.angleDamping = 0;
        }
        camera.update(s.pad ? s.pad() : nullptr);
        camera.yawRate = push;
        camera.angleDamping = damping;
        carModel.stepAnimations();
        carModel.applyPaletteAnimations();
        const int kind = camera.kind;
        // Sets how hard the car is pulled toward full appearance: kinds 4 to 8, 10 and 11 get four
        // times the pull of kinds 0 to 3 and 9.
        if ((kind >= 0 && kind <= 3) || kind == 9) appearance_.acceleration += (1.0f - appearance_.position) * 2.0f;
        else if ((kind >= 4 && kind <= 8) || kind == 10 || kind == 11)
            appearance_.acceleration += (1.0f - appearance_.position) * 8.0f;
        springStep(appearance_, 1.0f);
        // Ends an overshoot: position is pinned at 1 with no velocity.
        if (appearance_.position > 1.0f) appearance_ = Motion{appearance_.acceleration, 0, 1};
        // Once a load: the car has faded in whole (the walk takes the page's picture after it).
        if (appearance_.position >= 1.0f && !shownLogged_) {
            shownLogged_ = 1;
            gamePrintf("PC: menu car shown: %s\n", modelPath_);
        }
    } else {
        camera.reset(s.pad ? s.pad() : nullptr);
        appearance_ = Motion();
        shownLogged_ = 0;
        // The body can be loaded while the wheel is still missing, so both animation sets are
        // rewound and start afresh when the car appears.
        if (modelLoaded_) {
            carModel.resetAnimations(1);
            carModel.resetAnimations(0);
        }
    }
    // A car still fading in takes its new colour at once, without a colour fade.
    if (appearance_.position < 1.0f) colourFade_ = Motion();
}

void Car::draw() {
    if (!enabled || !car_ || !modelLoaded_) return;
    // Camera kinds 1 and 2 halve the passes, from 4 to 2 for the car and from 2 to 1 for its
    // reflection.
    const bool split = camera.kind == 1 || camera.kind == 2;
    const int carPasses = split ? 2 : 4, reflectionPasses = split ? 1 : 2;
    // The race model at the level of detail the debug settings ask for.
    menu_race_model_lod_begin(raceModel_);
    const float a = appearance_.position;
    const float fade = colourFade_.position < 0.0f ? 0.0f : colourFade_.position;
    view.allocateBuffers();
    // The reflection is drawn before the car, and with a single pass while the appearance is below
    // 0.8.
    if (reflection)
        view.draw(carModel, tyres, colour, previousColour, true, false, wheelReady_ != 0, a, fade,
                  a < 0.8f ? 1 : reflectionPasses);
    view.draw(carModel, tyres, colour, previousColour, false, false, wheelReady_ != 0, a, fade, carPasses);
    view.releaseBuffers();
    menu_race_model_lod_end();
}

namespace {

// An unpacked set freed with the object it lies under.
class SetAgent : public Object {
public:
    explicit SetAgent(uint8_t* set) : set(set) {}
    ~SetAgent() override {
        forgetResident(set);
        menu_heap_free(set);
    }
    uint8_t* set;
};

}  // namespace

// Yields a texture set in one of two ways: bit 18 of the flags asks for unpacking into memory this
// object owns, while a plain set is pointed to where it lies and must outlive the holder. Without
// bit 0, or with no entry found, there is no set.
MenuImageHolder::MenuImageHolder(ItemRecord record, const PageLayout* layout) {
    if (!record || !(record.flags() & 1)) return;
    TextureEntry entry;
    const int32_t index = record.textureIndex();
    const bool found = layout ? layout->textureEntry(index, &entry) : textureEntryOf(*record.file, nullptr, index, &entry);
    if (!found) return;
    if (record.flags() & (1u << 18)) {
        bool noRoom = false;
        set_ = unpackTextureSet(entry.data, entry.bytes, entry.unpackedSize, &noRoom);
        if (noRoom) gamePrintf("PC: MenuImageHolder: no 0x%X bytes for a texture\n", entry.unpackedSize);
        owned_ = set_ != nullptr;
    } else if (entry.tex1) {
        set_ = const_cast<uint8_t*>(entry.data);
    }
}

// Frees the set only if it was unpacked here and not handed over by attach.
MenuImageHolder::~MenuImageHolder() {
    if (owned_ && !attached_) {
        forgetResident(set_);
        menu_heap_free(set_);
    }
}

// Passes an owned set to an agent under the object, which frees it when destroyed. Call it once
// for an owned set, since each agent frees the same memory; a null object leaves ownership here.
void MenuImageHolder::attach(Object* object) {
    if (!object) return;
    if (owned_) (new SetAgent(set_))->attachTo(object);
    attached_ = true;
}

}  // namespace kzqx_menu
