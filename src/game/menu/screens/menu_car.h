// A car shown in 3-D on a menu page: its model file and wheel file loaded in the background
// into a load buffer (one shared per index, or one of its own when the files do not fit), its
// four menu tyres built from the car's figures, the orbit camera turning round it, fading in once
// it is ready and cross-fading a new paint colour over the old one, drawn by the show-room view
// with its floor reflection. Two menu cars may exist at a time (index 0 and 1); only one loads.
#pragma once

#include <cstdint>

#include "game/carmodel/car_model.h"
#include "game/carmodel/tyre_model.h"
#include "game/menu/car/menu_car_camera.h"
#include "game/menu/framework/menu_object.h"
#include "game/menu/framework/page_layout.h"
#include "game/menu/screens/show_room_view.h"

class MenuCarHolder;
class ShowRoomCar;

namespace kzqx_menu {

enum : uint32_t { kMenuCarBuffer = 0xA8000, kMenuCarTyreBytes = 73792 };

// The settings and pad the menu car follows; the game's unless replaced (tests).
struct MenuCarServices {
    // The model set menu cars are shown from: 0 the race set, 2 the menu set (menu_car_model_set).
    int (*carModelSet)() = nullptr;
    // The look stick steers the orbit this frame (the timer and orbit speed updated); see
    // menu_car_look.
    bool (*stickOrbit)(int index, int32_t* timer, float* speed) = nullptr;
    // The model path of a model code: 0 the race model, 2 the menu model; false without one.
    bool (*modelPath)(uint64_t code, int set, char* out, uint32_t size) = nullptr;
    // A file's size in the game volumes, 0 when absent.
    uint32_t (*fileSize)(const char* path) = nullptr;
    // The 64-bit code of the car a holder shows, 0 for none.
    uint64_t (*carCode)(const MenuCarHolder* car) = nullptr;
    // The game's pad control, which the car's camera is handed at each update.
    const void* (*pad)() = nullptr;
};
MenuCarServices& menuCarServices();

// The look stick's turn of the orbit: a stick value s moves the speed a quarter of the way to
// -|s| x s x 180 and holds the control for 600 frames; with the stick still the timer counts down
// and the stick keeps the control while it runs.
bool menuCarStickOrbit(float stick, int32_t* timer, float* speed);
// Once per frame of a menu car view: the turn of the port's look stick (its first axis; none
// while the debug camera is free) through menuCarStickOrbit; true while the player steers the
// view or its hold time runs.
bool menu_car_look(int port, int32_t* timer, float* angle);

// The four menu tyres of a relocated car model (modelBytes): its tyre part, and the wheel block
// given when ownWheel (a wheel file; null: none) else the model's own wheel part; their strips
// built into space, at most spaceBytes.
void buildMenuTyres(uint8_t* model, uint32_t modelBytes, bool ownWheel, uint8_t* wheelBlock, uint32_t wheelBytes,
                    const ShowRoomCar& showRoomCar, const CarModel& carModel, MenuTireModel tyres[4], uint8_t* space,
                    uint32_t spaceBytes);

class Car : public Transitive {
public:
    enum LoadState : int32_t { kRequest = 0, kLoadingModel = 1, kLoadingWheel = 2, kReady = 3 };

    // Without a buffer the shared buffer of the index is used.
    Car(const void* environment, const ShowRoomCar* showRoomCar, int index, void* buffer = nullptr);
    ~Car() override;
    void update() override;
    void draw() override;

    void setCar(const MenuCarHolder* car);
    // Null clears the wheel.
    void setWheel(const char* name);
    void setColour(int colour);

    bool ready() const;
    LoadState loadState() const { return LoadState(loadState_); }
    bool modelLoaded() const { return modelLoaded_ != 0; }
    bool wheelReady() const { return wheelReady_ != 0; }
    float appearance() const { return appearance_.position; }
    float colourFade() const { return colourFade_.position; }
    uint32_t bufferSize() const { return bufferSize_; }
    const uint8_t* buffer() const { return buffer_; }
    const char* modelPath() const { return modelPath_; }
    // Whether an index is loading now (one at a time), and the shared buffer of an index.
    static bool indexLoading(int index);
    static void* sharedBuffer(int index);

    MenuCarCamera camera;
    ShowRoomView view;
    CarModel carModel;
    MenuTireModel tyres[4];
    int32_t reflection = 1;
    int32_t colour = 0, previousColour = 0;
    int32_t stickTimer = 0;

private:
    void loadStep();
    void ensureBuffer(uint32_t needed);
    void buildTyres();
    void forgetModel();
    static void modelLoadedCallback(void* user, void* buffer);
    static void wheelLoadedCallback(void* user, void* buffer);

    const ShowRoomCar* showRoomCar_;
    const MenuCarHolder* car_ = nullptr;
    uint64_t code_ = 0;
    uint8_t* buffer_ = nullptr;
    int32_t bufferGiven_ = 0;
    uint8_t* model_ = nullptr;
    uint32_t modelBytes_ = 0;
    int32_t tyresBuilt_ = 0;
    char modelPath_[256] = {};
    char wheelPath_[256] = {};
    char wheelName_[64] = {};
    int32_t loadState_ = kRequest;
    int32_t modelLoaded_ = 0, wheelReady_ = 0;
    int32_t modelRefused_ = 0;
    Motion appearance_, colourFade_;
    int32_t index_ = 0;
    uint8_t* ownBuffer_ = nullptr;
    uint32_t bufferSize_ = 0;
    int32_t raceModel_ = 0;
    int32_t shownLogged_ = 0;  // the faded-in car's line written for this load
};

// The picture set a menu car takes its environment from: the item record's own image, unpacked
// into a block of the menu heap when the record asks for a packed set.
class MenuImageHolder {
public:
    MenuImageHolder(ItemRecord record, const PageLayout* layout);
    ~MenuImageHolder();
    MenuImageHolder(const MenuImageHolder&) = delete;
    MenuImageHolder& operator=(const MenuImageHolder&) = delete;
    // An owned set goes with the object (freed under it).
    void attach(Object* object);
    const void* set() const { return set_; }
    bool owned() const { return owned_; }

private:
    uint8_t* set_ = nullptr;
    bool owned_ = false;
    bool attached_ = false;
};

}  // namespace kzqx_menu
