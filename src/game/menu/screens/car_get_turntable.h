// The car-won screen's turntable and its camera: the set's cars stand round a slowly turning
// table, each spinning on its own place; the camera looks down on the table from high up, comes
// down to it while the roulette runs and, once the other cars have sunk away, follows the car
// received round the table. Angles are degrees, lengths metres; one step is one frame.
#pragma once

#include <cstdint>

#include "game/menu/car/menu_car_camera.h"

namespace kzqx_menu {

struct Turntable {
    // Places n cars (1..4) of half lengths and widths (metres) round the table; random gives
    // floats in [0, 1) for their first headings.
    void place(const float* halfLengths, const float* widths, int n, float (*random)());
    // One frame: nothing moves until `moving` is set.
    void step();
    // Where car i stands (x, z) on the table as it has turned.
    void carPlace(int i, float* x, float* z) const;

    float tableAngle = 0;
    float tableSpeed = -0.2083333f;
    float carAngles[4] = {};
    float carSpin = 1;
    float radius = 0;
    float span = 0;   // the largest two neighbours' half lengths x 1.1
    float width = 0;  // the widest car x 1.1
    int32_t count = 1;
    bool moving = false;
};

class CarGetMenuCamera : public MenuCarCamera {
public:
    CarGetMenuCamera();
    void applyProjection() override;
    // From the eye to the look point, then the car's place (placeCar) on the table.
    void applyView() override;
    // One frame with the turntable and the index of the car the roulette shows.
    void step(const Turntable& table, int selected);
    // The car the next applyView stands at: its place, its height and its heading.
    void placeCar(float x, float y, float z, float heading);

    int32_t state = 0;
    bool start = false;

private:
    float place_[4] = {};
};

}  // namespace kzqx_menu
