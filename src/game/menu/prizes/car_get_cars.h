// The cars of a car-won screen: each car's model file loaded into its slot of the screen's
// block and relocated there, its four menu tyres built after it in the same slot, and its
// show-room car for the wheel places; drawn by the show-room view through the car-won camera.
#pragma once

#include <cstdint>

#include "game/carmodel/car_model.h"
#include "game/carmodel/tyre_model.h"
#include "game/menu/car/show_room_car.h"

namespace kzqx_menu {

class CarGetMenuCamera;

// The bytes a car of the code needs in a slot: its model file rounded up to 64 and the tyres'
// space; 0 when the car or its model file is unknown.
uint32_t carSlotNeed(const char* code);

class TheCar {
public:
    TheCar() = default;
    ~TheCar();
    TheCar(const TheCar&) = delete;
    TheCar& operator=(const TheCar&) = delete;

    // The car of the code (built as new) with its model loaded into slot; false (logged) for an
    // unknown code, a missing model or one that does not fit or is damaged: nothing is kept.
    bool load(const char* code, uint8_t* slot, uint32_t slotBytes);
    bool loaded() const { return model_ != nullptr; }
    // The car at the camera's place for it, in its colour, lit by the first `lights` lights of
    // the camera's preset and its ambient colour at ambientLevel.
    // The floor shadow (a picture set's first picture, null for none) lies under it as long
    // and wide as the car.
    void draw(CarGetMenuCamera& camera, bool clearDepth, int lights, float ambientLevel,
              const void* floorShadow = nullptr);

    uint64_t code = 0;
    uint8_t* buffer = nullptr;
    CarModel carModel;
    MenuTireModel tyres[4];
    ShowRoomCar showRoom;
    int32_t colour = 0;  // the model's colour variation
    float highlight = 0;
    bool selected = false;

private:
    uint8_t* model_ = nullptr;
};

}  // namespace kzqx_menu
