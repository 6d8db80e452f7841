// The career pages' item table beyond the event boards: the player's money, day and records, the
// shown and current cars' prices, names and figures, the part and service prices of the shops,
// the race's prizes and target times, the licence cups, the menu car views with their colour
// box, and the small items (blink, arrows, scroll bar, decaying picture). Each row's factory
// takes the career screen's control as its context.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/menu/career/kzmode_checks.h"
#include "game/menu/framework/item.h"
#include "game/menu/framework/page_layout.h"
#include "game/menu/screens/menu_car.h"

namespace kzqx_game {
class GarageCar;
}

namespace kzqx_menu {

class KzmodeControl;

// The rows in name order.
const FactoryRow* careerItemRows(int* count);

// The career's one message: the text that stands in a part's price once it is bought.
const char* careerBoughtText();

// The code an item stands for: its name cut at the last '_' (the whole name without one).
void careerItemCode(const char* name, char* out, size_t capacity);

// The texts the rows print, each from its numbers (the page's units and formats).
// "status_complete": the fraction x 1000, truncated and capped at 999, as "%.1t %%"; exactly 1 is
// the fixed "100.0 %".
void careerCompletionText(float completion, char* out, size_t capacity);
// A quarter of the price, rounded toward zero, grouped; "----" for a car not sold second hand.
void careerSellPriceText(int32_t price, int shopFlags, char* out, size_t capacity);
// The price, grouped; "----" for a car a dealer does not sell (its flag cleared by the
// not-for-sale setting).
void careerBuyPriceText(int32_t price, int shopFlags, bool buyNotForSale, char* out, size_t capacity);
// A part's price for a car: the bought text when owned, "----" for no car or no such part.
void careerPartPriceText(bool haveCar, bool owned, int32_t price, char* out, size_t capacity);
// "%.1t %s": the total distance (steps of 2 m) divided by 80 in miles, else by 50.
void careerMileageText(int32_t distance, bool miles, const char* unit, char* out, size_t capacity);
// The cup of licence test of a table argument (licence x 16 + test): its result's picture name
// ("cup_gold", "cup_silver", "cup_bronze") or null.
const char* careerCupPicture(int result);

// The oil-change gauge of the home's oil-change page: a bar made from the page's "dirty" picture
// that drains and fills again once the service is bought, its colour from the fresh oil's
// ("clean") to the worn's by the oil state; it unlocks the page at its end.
class OilChangeCylinder : public Item {
public:
    OilChangeCylinder(ItemRecord record, PageLayout* layout, void* screen, float oilState);
    ~OilChangeCylinder() override;
    OilChangeCylinder(const OilChangeCylinder&) = delete;
    OilChangeCylinder& operator=(const OilChangeCylinder&) = delete;
    void update() override;
    void draw() override;

    float oilState;
    float fill = 1;
    int32_t startRequest = 0;
    int32_t step = 0;
    int32_t counter = 0;
    const Item* bar() const { return bar_; }

private:
    void* screen_;
    Item *dirty_, *clean_, *bar_;
};

// The car wash: after half a second the menu car's camera whirls round the car for three
// seconds; then the page is unlocked and the tumble ends.
class TumbleCar : public Object {
public:
    TumbleCar(Car* car, void* screen);
    void update() override;

    int32_t step = 0;
    int32_t counter = 30;

private:
    Car* car_;
    void* screen_;
};

// The career screen's context takes the screen's animations.
void careerScreenAnimations(CareerContext* context, void* screen);

// The menu car of a career page: a menu car view that stops being the menu state's car model
// when it goes.
class CareerCarView : public Car {
public:
    CareerCarView(const void* environment, kzqx_game::GameStatus* status);
    ~CareerCarView() override;

private:
    kzqx_game::GameStatus* status_;
};

}  // namespace kzqx_menu
