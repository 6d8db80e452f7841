// The car-won screens after a race or series that earns prize cars: for each prize car set the
// race earns, a roulette over the set's cars picks the one the player receives (a set of one car
// shows it at once) and the car goes into the garage; a full garage shows the car-not-won screen
// instead. Then the short and the long ending movies, once each, when the career's classes are
// complete.
#pragma once

#include <cstdint>
#include <memory>

#include "game/menu/framework/item.h"
#include "game/menu/prizes/car_get_cars.h"
#include "game/menu/prizes/prize_screens.h"
#include "game/menu/screens/car_get_turntable.h"

class PrizeCarList;
class ProductConfig;

namespace kzqx_menu {

// The roulette over the set's cars: spinning at 0.1 cars a frame, then slowing down to stop on
// its target after about 12 more cars.
struct Roulette {
    enum : int32_t { kStopped, kSpinning, kSlowing };
    void start();
    void slowDown();
    void step();
    int shown() const { return int(position); }

    float distance = 0;
    float position = 0;
    float speed = 0;
    float deceleration = 0;
    int32_t count = 1;
    int32_t target = 0;
    int32_t state = kStopped;
};

// The car a set's weights give at r (0 <= r < 1): the first whose running weight sum reaches
// r x the total; car 0 when none does.
int choosePrizeCar(const float* weights, int count, float r);

// With the prize-car randomiser on, its draws for the sets a race earns, before their screens:
// row i is the list's set i, the event named by the race's code.
void drawPrizeCars(const PrizeCarList& list, const ProductConfig& config, const char* raceCode);
// The cars of a set's slots (at most 4) on row `row`: the randomiser's where it drew, else the
// set's own. Returns the count.
int prizeSetCars(const ProductConfig& config, const char* set, int row, const char* cars[4]);

class CarGetControl : public ControlBaseWithPageManager {
public:
    int32_t carCount = 0;
    int32_t chosen = 0;
    uint64_t cars[4] = {};
    float weights[4] = {};
    const char* reasonName = "";
    // The show-room cars' half lengths and widths (metres) and the loaded cars (null: not shown).
    float halfLengths[4] = {};
    float widths[4] = {};
    std::unique_ptr<TheCar> models[4];
    // The picture set of "menu/prize_get.img" (null: none): its first picture is each car's
    // floor shadow.
    const void* picture = nullptr;
    Turntable turntable;
    RenderBase renderer;
    bool messageShown = false;
    bool ended = false;
};

// One car drawn in a frame of the car-won screen: its height on the table (the sink for the
// cars not chosen), the preset's lights used and its ambient level.
struct CarGetDraw {
    int car = 0;
    float height = 0;
    int lights = 3;
    float ambient = 1;
};

// The set's cars on their turntable: the roulette runs when there are several, stops on the
// car chosen by weight, the others fade away, and the message follows with the focus on the
// page's button.
class CarsItem : public Item {
public:
    CarsItem(ItemRecord record, const PageLayout* layout, CarGetControl* control, float r);
    void update() override;
    void draw() override;
    // The cars of this frame's picture in drawing order, the chosen one last: while the others
    // show, each car of a roulette has its ambient raised by its highlight (the car the roulette
    // shows at twice the preset's, the ones it passed dimming back); alone, the chosen car lit by
    // the first light with the ambient at the light level. Returns the count.
    int passes(CarGetDraw out[4]) const;

    CarGetControl* control;
    CarGetMenuCamera camera;
    Roulette roulette;
    int32_t timer = 0;
    float fade = 1;
    float sink = 0;
    float light = 0;
    float width = 1;  // the turntable's widest car
    int32_t state = 0;
    float highlight[4] = {};
};

// The car-won screens of the race (flag 0 from the career, -1 from arcade races and licence
// tests), then the endings; 1 when a car-won screen was shown.
int runCarGet(const char* raceCode, int flag);
int runCarGet(kzqx_game::GameStatus& status, const char* raceCode, int flag);

}  // namespace kzqx_menu
