/*
 * Supplies the live contents of the career pages: texts, prices, car views, cups, the colour box
 * and two service animations. A table pairs item names with factories, each called with the
 * screen's KzmodeControl as an untyped context and returning an object, or null for none. Most
 * rows make a text item whose writer function reads the game status and the optional callbacks of
 * the career sources, and most of these texts are written again on every update and draw. The car
 * views, the colour box and the car wash meet in the saved menu state, which holds the shown car,
 * the chosen colour and a pointer to the view on screen. For the animations, "ignore_control"
 * locks the page when it is built, and the oil gauge or the car wash unlocks it at its end.
 */
#include "game/menu/screens/kzmode_items.h"

#include <cstdio>
#include <cstring>

#include "base/stdlib/game_printf.h"
#include "game/database/display_format.h"
#include "game/database/message_text.h"
#include "game/database/product_config.h"
#include "game/database/region_units.h"
#include "game/menu/car/menu_car_holder.h"
#include "game/menu/car/show_room_car.h"
#include "game/menu/car/menu_car_data.h"
#include "game/menu/career/kzmode_car_data.h"
#include "game/menu/framework/menu_sound.h"
#include "game/menu/framework/operator.h"
#include "game/menu/framework/widgets.h"
#include "game/menu/screens/kzmode_screen.h"
#include "game/save/game_status.h"
#include "game/util/game_texts.h"

namespace KZQXMSGKZMODE {
constexpr int kCount = 1;
class Message : public KZQXRealTimeText {
public:
    // The base is constructed before the member array, so it can take only the array's address;
    // the text itself is stored afterwards, in the body.
    Message() : KZQXRealTimeText("KZMODE", kIds, texts_, kCount) { texts_[0] = "\xB9\xD8\xC6\xFE\xBA\xD1"; }

private:
    static constexpr const char* kIds[kCount] = {"ALREADY_YOU_BOUGHT"};
    const char* texts_[kCount];
};
// One object for the whole program, read through careerBoughtText.
Message message;
}  // namespace KZQXMSGKZMODE

namespace kzqx_menu {

using kzqx_game::GameStatus;
using kzqx_game::GarageCar;

const char* careerBoughtText() { return KZQXMSGKZMODE::message.text(0); }

// An item's name carries a code before its last underscore: "ab_12_price" gives "ab_12". A name
// without an underscore is taken whole, and a null name gives an empty code.
void careerItemCode(const char* name, char* out, size_t capacity) {
    if (!out || capacity == 0) return;
    out[0] = 0;
    if (!name) return;
    const char* cut = std::strrchr(name, '_');
    size_t length = cut ? size_t(cut - name) : std::strlen(name);
    // A code that is too long is cut so that the terminator still fits.
    if (length >= capacity) length = capacity - 1;
    std::memcpy(out, name, length);
    out[length] = 0;
}

// "100.0 %" is kept for exactly 1.0. Anything else is cut to whole tenths and held at 999 or less,
// so 0.9996 shows 99.9 and not a rounded 100.0.
void careerCompletionText(float completion, char* out, size_t capacity) {
    if (completion == 1.0f) {
        std::snprintf(out, capacity, "100.0 %%");
        return;
    }
    int tenths = int(completion * 1000.0f);
    if (tenths > 999) tenths = 999;
    if (tenths < 0) tenths = 0;
    char text[32];
    // The format takes a whole number of tenths: 505 is written as 50.5. It goes through a local
    // buffer because gameSprintf is given no size.
    gameSprintf(text, "%.1t %%", tenths);
    std::snprintf(out, capacity, "%s", text);
}

// A car sells for a quarter of its price, with the fraction dropped: 10003 gives 2500. Dashes
// stand for a car that cannot be traded second hand or has no price.
void careerSellPriceText(int32_t price, int shopFlags, char* out, size_t capacity) {
    if ((shopFlags & kShopNotSecondHand) || price < 0) {
        std::snprintf(out, capacity, "----");
        return;
    }
    formatNumber(out, capacity, price / 4);
}

void careerBuyPriceText(int32_t price, int shopFlags, bool buyNotForSale, char* out, size_t capacity) {
    // The override lifts the shop restrictions before they are tested. A negative price still
    // shows dashes.
    if (buyNotForSale) shopFlags &= ~(kShopNotAtDealer | kShopNotSecondHand);
    if ((shopFlags & kShopNotAtDealer) || price < 0) {
        std::snprintf(out, capacity, "----");
        return;
    }
    formatNumber(out, capacity, price);
}

// The order decides: an owned part shows the bought text even if it has a price, and without a car
// there are dashes whatever the price. A price of 0 is shown as a number.
void careerPartPriceText(bool haveCar, bool owned, int32_t price, char* out, size_t capacity) {
    if (haveCar && owned) std::snprintf(out, capacity, "%s", careerBoughtText());
    else if (haveCar && price >= 0) formatNumber(out, capacity, price);
    else std::snprintf(out, capacity, "----");
}

// The division gives tenths of the unit shown: a distance of 12345 becomes 246, or 24.6, in
// kilometres and 154, or 15.4, in miles.
void careerMileageText(int32_t distance, bool miles, const char* unit, char* out, size_t capacity) {
    char text[64];
    gameSprintf(text, "%.1t %s", distance / (miles ? 80 : 50), unit ? unit : "");
    std::snprintf(out, capacity, "%s", text);
}

// Any result but the first three gives null, for which the cup's factory makes no item.
const char* careerCupPicture(int result) {
    switch (result) {
    case 0: return "cup_gold";
    case 1: return "cup_silver";
    case 2: return "cup_bronze";
    default: return nullptr;
    }
}

// The view draws the one show-room car shared by the menus and keeps the status only for its
// destructor.
CareerCarView::CareerCarView(const void* environment, GameStatus* status)
    : Car(environment, &menuShowRoomCar(), 0), status_(status) {}

// The shared pointer is cleared only while it still names this view. A newer view may have
// replaced it already and must stay registered, but left alone it would point to a deleted object.
CareerCarView::~CareerCarView() {
    if (status_ && status_->menuState.menuCarModel == this) status_->menuState.menuCarModel = nullptr;
}

namespace {

// An unchecked cast, so the rows of this file need a KzmodeControl as their context.
KzmodeControl* control(void* c) { return static_cast<KzmodeControl*>(c); }
const CareerSources& sources(void* c) { return control(c)->context.sources; }
// The one helper that accepts a null context, and the car helpers below inherit this; sources
// above does not.
GameStatus* status(void* c) { return c ? sources(c).status : nullptr; }
// The car on display, which may be one in a shop. The car the player drives is the current car,
// and the two can differ.
GarageCar* shownCar(void* c) { return status(c) ? status(c)->menuState.menuCar : nullptr; }
GarageCar* currentCar(void* c) { return status(c) ? status(c)->currentCar() : nullptr; }

ButtonList* currentList(void* c) { return c ? control(c)->pages.list() : nullptr; }

// Null when there is no list, no focused button or no link on it.
const char* focusedValue(void* c) {
    ButtonList* list = currentList(c);
    Button* b = list ? list->focused() : nullptr;
    return b && b->link ? b->link.itemName() : nullptr;
}

// An empty race id counts as no race.
const char* raceOf(void* c) {
    GameStatus* s = status(c);
    return s && s->menuState.raceId[0] ? s->menuState.raceId : nullptr;
}

// ---- texts

// A text item the row's writer fills on every draw (or once), with the row's argument and the
// item's code at hand.
class CareerText : public Item {
public:
    using Writer = void (*)(void* context, const CareerText& item, char* text, size_t size);
    // Fills the code and the format before the first writing, because writers read both from the
    // item.
    CareerText(ItemRecord record, const PageLayout* layout, void* context, Writer writer, intptr_t argument, bool once)
        : Item(record, layout), context(context), writer(writer), argument(argument), once(once) {
        careerItemCode(record ? record.name() : nullptr, code, sizeof code);
        // The page's own text is saved here because the writing below replaces it.
        if (record && record.hasText()) std::snprintf(format, sizeof format, "%s", record.text());
        // A text written once is finished here; update and draw then leave it alone.
        if (once) fill();
    }
    // Written at each update too, so that the text is the game's now whenever it is read.
    void update() override {
        Item::update();
        if (!once) fill();
    }
    void draw() override {
        // Written again just before drawing, so a change made since the last update already shows.
        if (!once) fill();
        Item::draw();
    }

    // Kept for later calls of the writer, so the context must outlive the item.
    void* context;
    Writer writer;
    // Its meaning depends on the writer: a place, a medal, a service or a figure to show.
    intptr_t argument;
    bool once;
    // The item's name up to its last underscore, for rows whose name says which race or car is
    // meant.
    char code[32] = {};
    // The page's original text, cut to 63 characters.
    char format[64] = {};

private:
    // The buffer starts zeroed, so a writer that returns without writing leaves an empty text.
    // Writers use this for missing data.
    void fill() {
        char text[128] = {};
        if (writer) writer(context, *this, text, sizeof text);
        // Ends the text even if a writer used the whole buffer.
        text[sizeof text - 1] = 0;
        setText(text);
    }
};

void none(char* text, size_t size) { std::snprintf(text, size, "----"); }

void powerText(int power, char* text, size_t size) {
    std::snprintf(text, size, "%d %s", power, activeUnits.powerUnit());
}

// Gives 0 for no car or a failed calculation and drops the fraction. The rpm is asked for only
// because the call returns both.
int carPower(const GarageCar* car) {
    float power = 0, rpm = 0;
    return car && car->power(&power, &rpm) ? int(power) : 0;
}

// Without a status nothing is written and the text stays empty; the day below behaves the same.
void writeMoney(void* c, const CareerText&, char* text, size_t size) {
    if (GameStatus* s = status(c)) formatNumber(text, size, s->fixed.credits);
}

void writeDay(void* c, const CareerText&, char* text, size_t size) {
    if (GameStatus* s = status(c)) std::snprintf(text, size, "%d", s->fixed.day);
}

void writeDayUnit(void* c, const CareerText& item, char* text, size_t size) {
    GameStatus* s = status(c);
    // The page's own text is the format of the one number.
    if (s && item.format[0]) gameutil::formatDataNumber(text, size, item.format, s->fixed.day);
}

// A missing flag callback counts as no restriction. Dashes are shown without a shown car or a
// price callback.
void writeBuyPrice(void* c, const CareerText&, char* text, size_t size) {
    const CareerSources& s = sources(c);
    GarageCar* car = shownCar(c);
    if (!car || !s.carPrice) return none(text, size);
    careerBuyPriceText(s.carPrice(car), s.shopFlags ? s.shopFlags(car) : 0, s.buyNotForSale && s.buyNotForSale(), text,
                       size);
}

void writeSellPrice(void* c, const CareerText&, char* text, size_t size) {
    const CareerSources& s = sources(c);
    GarageCar* car = shownCar(c);
    if (!car || !s.carPrice) return none(text, size);
    careerSellPriceText(s.carPrice(car), s.shopFlags ? s.shopFlags(car) : 0, text, size);
}

// The car is not one the player has or sees: a temporary one is built from the item's code just to
// ask its price.
void writeGoodsPrice(void* c, const CareerText& item, char* text, size_t size) {
    const CareerSources& s = sources(c);
    GarageCar car;
    if (!s.carOfCode || !s.carOfCode(item.code, &car) || !s.carPrice) return;
    char price[48];
    careerBuyPriceText(s.carPrice(&car), s.shopFlags ? s.shopFlags(&car) : 0, s.buyNotForSale && s.buyNotForSale(),
                       price, sizeof price);
    // The dashes are recognised by their text, so that the currency prefix goes only before a real
    // number.
    if (std::strcmp(price, "----") == 0) std::snprintf(text, size, "----");
    else std::snprintf(text, size, "Cr. %s", price);
}

// Part 1 asks for the first name and any other value for the second. An empty string replaces a
// missing name, so callers can pass the result to "%s".
const char* nameOf(void* c, const GarageCar* car, int part) {
    const CareerSources& s = sources(c);
    const char* name = car ? (part == 1 ? (s.carName1 ? s.carName1(car) : nullptr) : (s.carName2 ? s.carName2(car) : nullptr))
                           : nullptr;
    return name ? name : "";
}

void writeFocusedName(void* c, const CareerText&, char* text, size_t size) {
    std::snprintf(text, size, "%s", nameOf(c, shownCar(c), 1));
}
void writeUserName(void* c, const CareerText&, char* text, size_t size) {
    std::snprintf(text, size, "%s", nameOf(c, currentCar(c), 1));
}
// The two parts are joined without a space between them.
void writeUserFullName(void* c, const CareerText&, char* text, size_t size) {
    std::snprintf(text, size, "%s%s", nameOf(c, currentCar(c), 1), nameOf(c, currentCar(c), 2));
}

void writeDriveType(void* c, const CareerText&, char* text, size_t size) {
    const CareerSources& s = sources(c);
    const char* drive = shownCar(c) && s.carDriveTrain ? s.carDriveTrain(shownCar(c)) : nullptr;
    std::snprintf(text, size, "%s", drive ? drive : "");
}

// The odometer already comes in tenths of the unit, so it is not divided as the status page's
// total distance is.
void writeKilometrage(void* c, const CareerText&, char* text, size_t size) {
    GarageCar* car = shownCar(c);
    if (!car) return;
    char number[48];
    gameSprintf(number, "%.1t%s", int(careerCarOdometerTenths(car)), activeUnits.distanceUnit());
    std::snprintf(text, size, "%s", number);
}

// Reads the car held by the menu's car holder and not the garage record. Without a holder, default
// figures are written.
void writeHolderPower(void* c, const CareerText&, char* text, size_t size) {
    (void)c;
    const MenuCarHolder* holder = MenuCarHolder::instance();
    const MenuCarFigures f = holder ? holder->figures() : MenuCarFigures();
    std::snprintf(text, size, "%d%s/%drpm", int(activeUnits.powerFromPs(f.maxPower)), activeUnits.powerUnit(),
                  int(f.powerRpm));
}

void writeHolderTorque(void* c, const CareerText&, char* text, size_t size) {
    (void)c;
    const MenuCarHolder* holder = MenuCarHolder::instance();
    const MenuCarFigures f = holder ? holder->figures() : MenuCarFigures();
    // The torque keeps one decimal, while its rpm is cut to a whole number.
    std::snprintf(text, size, "%.1f%s/%drpm", activeUnits.torqueFromKgfm(f.maxTorque),
                  activeUnits.torqueUnit(), int(f.torqueRpm));
}

void writeWeight(void*, const CareerText&, char* text, size_t size) { std::snprintf(text, size, "550t"); }

void writeCurrentPower(void* c, const CareerText&, char* text, size_t size) {
    if (GarageCar* car = currentCar(c)) powerText(carPower(car), text, size);
}

// The figure stored in the context, not one worked out here.
void writePreviousPower(void* c, const CareerText&, char* text, size_t size) {
    powerText(control(c)->context.previousPower, text, size);
}

// Tells what the current car's power would be with the focused button's part fitted. No car or no
// focused value leaves the text empty; a part the car does not have on offer shows dashes.
void writePowerAfter(void* c, const CareerText&, char* text, size_t size) {
    const CareerSources& s = sources(c);
    GarageCar* car = currentCar(c);
    const char* value = focusedValue(c);
    if (!car || !value) return;
    const int part = s.partIdByName ? s.partIdByName(value) : kPartNone;
    // The part is checked before the copy is made, and a missing callback counts as not available.
    if (!s.hasPart || !s.hasPart(car, part) || !s.fitPart) return none(text, size);
    // On a copy: the garage's car is untouched.
    GarageCar copy;
    copy.copyFrom(*car);
    s.fitPart(&copy, part);
    powerText(carPower(&copy), text, size);
}

// The row's argument indexes this list unchecked, so the rows "price_car_wash", "price_oil_change"
// and "price_wheel" must keep the numbers 0, 1 and 2.
void writeServicePrice(void* c, const CareerText& item, char* text, size_t size) {
    const CareerSources& s = sources(c);
    static const char* const kServices[] = {"car_wash", "oil_change", "wheel"};
    formatNumber(text, size, s.config ? s.config->servicePrice(kServices[item.argument]) : 0);
}

// For the class "price_tbk_1" the part asked for is "tbk_1". The length test keeps the six skipped
// characters inside the string.
void writePartPrice(void* c, const CareerText& item, char* text, size_t size) {
    const CareerSources& s = sources(c);
    GarageCar* car = currentCar(c);
    // The row's name, the item's class: the shop name after "price_".
    const char* shopName = item.record && std::strlen(item.record.className()) > 6 ? item.record.className() + 6 : "";
    const int part = s.partIdByName ? s.partIdByName(shopName) : kPartNone;
    const bool owned = car && s.ownsPart && s.ownsPart(car, part);
    // -1 stands for no price and ends as dashes.
    const int32_t price = car && s.partPrice ? s.partPrice(car, part) : -1;
    careerPartPriceText(car != nullptr, owned, price, text, size);
}

// Names the part stored in the menu state, not the focused button's.
void writePartName(void* c, const CareerText&, char* text, size_t size) {
    const CareerSources& s = sources(c);
    GameStatus* st = status(c);
    const char* name = st && s.partName ? s.partName(st->menuState.partId) : nullptr;
    std::snprintf(text, size, "%s", name ? name : "");
}

void writeWheelName(void*, const CareerText&, char* text, size_t size) {
    std::snprintf(text, size, "%s", "\xA4\xDB\xA4\xB2\xA4\xDB\xA4\xB2\xA5\xDB\xA5\xA4\xA1\xBC\xA5\xEB");
}

// Arguments 0 to 5 are the places first to sixth. Without a chosen race the prize is written as 0.
void writeRacePrize(void* c, const CareerText& item, char* text, size_t size) {
    const CareerSources& s = sources(c);
    const char* race = raceOf(c);
    formatNumber(text, size, race && s.racePrize ? s.racePrize(race, int(item.argument)) : 0);
}

// The race comes from the item's name and not from the saved race id, so one page can show the
// times of several races. Arguments 0, 1 and 2 are gold, silver and bronze.
void writeTargetTime(void* c, const CareerText& item, char* text, size_t size) {
    const CareerSources& s = sources(c);
    formatLapTime(text, size, s.raceTargetTime ? s.raceTargetTime(item.code, int(item.argument)) : 0);
}

// Also takes its race from the item's name; a failed lookup is made visible as "error".
void writeLentCar(void* c, const CareerText& item, char* text, size_t size) {
    const CareerSources& s = sources(c);
    const char *one = nullptr, *two = nullptr;
    if (!s.raceLentCar || !s.raceLentCar(item.code, &one, &two)) {
        std::snprintf(text, size, "error");
        return;
    }
    std::snprintf(text, size, "%s %s", one ? one : "", two ? two : "");
}

void writeLaunchSpeed(void* c, const CareerText& item, char* text, size_t size) {
    const CareerSources& s = sources(c);
    const int kmh = s.raceLaunchSpeed ? s.raceLaunchSpeed(item.code) : 0;
    // The speed is stored in km/h and converted by way of metres per second: 100 becomes 27.78
    // m/s, which in miles per hour is 62.1.
    const float shown = activeUnits.speedFromMps(float(kmh) / 3.6f);
    // Adding a half before the cut rounds to the nearest whole number.
    std::snprintf(text, size, "%d%s", int(shown + 0.5f), activeUnits.speedUnit());
}

// Argument 0 names the colour being chosen and argument 1 the colour the shown car has. With
// neither a status nor a car, colour 0 is named.
void writeColourName(void* c, const CareerText& item, char* text, size_t size) {
    const MenuCarHolder* holder = MenuCarHolder::instance();
    GameStatus* s = status(c);
    int index = 0;
    if (item.argument == 0) index = s ? s->menuState.colorIndex : 0;
    else if (GarageCar* car = shownCar(c)) std::memcpy(&index, car->record.equipment + 12, 4);
    const char* name = holder ? holder->colorName(index) : nullptr;
    // The colour database's placeholder names begin with "-": a blank is shown.
    std::snprintf(text, size, "%s", !name ? "" : name[0] == '-' ? " " : name);
}

// The argument picks the figure, and its numbers are fixed by the "status_" rows of the table.
void writeStatus(void* c, const CareerText& item, char* text, size_t size) {
    GameStatus* s = status(c);
    if (!s) return;
    switch (item.argument) {
    case 0: std::snprintf(text, size, "%d", s->fixed.prizeCarCount); break;
    case 1: std::snprintf(text, size, "%d %%", s->winRate()); break;
    case 2: careerCompletionText(s->completion(), text, size); break;
    case 3: std::snprintf(text, size, "%d", s->carCount()); break;
    // 4, 5 and 6 become the results 0, 1 and 2, which are gold, silver and bronze as in
    // careerCupPicture.
    case 4: case 5: case 6: std::snprintf(text, size, "%d", s->licenses.countResults(int(item.argument) - 4)); break;
    case 7: std::snprintf(text, size, "%d", s->fixed.trophyCount); break;
    case 8: formatNumber(text, size, s->fixed.totalPrizeMoney); break;
    case 9: formatNumber(text, size, s->totalCarValue()); break;
    case 10:
        // System 1 selects the divisor for miles.
        careerMileageText(s->fixed.totalDistance, activeUnits.system == 1, activeUnits.distanceUnit(), text, size);
        break;
    case 11: std::snprintf(text, size, "%d", s->fixed.totalRaces); break;
    case 12: std::snprintf(text, size, "%d", s->fixed.totalWins); break;
    default: break;
    }
}

// ---- the shown car's specification: the catalogue's texts and figures, and the car holder's as
// built (its show-room car)

bool detailsOf(void* c, CareerCarDetails* out) {
    // The writers may read the details only when this returns true.
    const CareerSources& s = sources(c);
    GarageCar* car = shownCar(c);
    return car && s.carDetails && s.carDetails(car, out);
}

// Texts and sizes from the catalogue, chosen by the argument; without details the text stays
// empty.
void writeSpecText(void* c, const CareerText& item, char* text, size_t size) {
    CareerCarDetails d;
    if (!detailsOf(c, &d)) return;
    switch (item.argument) {
    case 0: std::snprintf(text, size, "%s", d.aspiration); break;
    case 1: std::snprintf(text, size, "%s", d.displacement); break;
    case 2: std::snprintf(text, size, "%s %s", d.engineType1, d.engineType2); break;
    case 3: std::snprintf(text, size, "%d mm", d.height); break;
    case 4: std::snprintf(text, size, "%d mm", d.length); break;
    case 5: std::snprintf(text, size, "%d mm", d.width); break;
    case 6: std::snprintf(text, size, "%d mm", d.wheelBase); break;
    default: break;
    }
}

// Argument 2 is the mass; 0 and 1 are the front and rear track.
void writeHolderBody(void*, const CareerText& item, char* text, size_t size) {
    const ShowRoomCar& car = menuShowRoomCar();
    // The parameters are read only once the show-room car has been built; until then the text is
    // empty.
    if (!car.built()) return;
    const dynamics::CarDynamicsParams& p = car.params();
    if (item.argument == 2) std::snprintf(text, size, "%d kg", int(p.mass));
    else std::snprintf(text, size, "%d mm", int(p.halfTrack[item.argument] * 2.0f * 1000.0f));
}

// The catalogue's power and torque with their rpm texts; a blank when the catalogue has none.
void writeCataloguePower(void* c, const CareerText&, char* text, size_t size) {
    // A catalogue power of 0 means that no figure is known, and a blank is shown, not a zero.
    CareerCarDetails d;
    if (!detailsOf(c, &d) || d.cataloguePower == 0) {
        std::snprintf(text, size, " ");
        return;
    }
    // The car data gives the catalogue's figures in the active units already.
    std::snprintf(text, size, "%d%s/%s", d.cataloguePower, activeUnits.powerUnit(), d.powerRpm);
}

void writeCatalogueTorque(void* c, const CareerText&, char* text, size_t size) {
    CareerCarDetails d;
    // The same rule as for the power: 0 stands for no figure.
    if (!detailsOf(c, &d) || d.catalogueTorque == 0) {
        std::snprintf(text, size, " ");
        return;
    }
    char number[64];
    // The torque comes in hundredths: 2850 is written as 28.50.
    gameSprintf(number, "%.2t%s/%s", d.catalogueTorque, activeUnits.torqueUnit(), d.torqueRpm);
    std::snprintf(text, size, "%s", number);
}

// The show-room car's own figure, as against the catalogue's above.
void writeBuiltPower(void*, const CareerText&, char* text, size_t size) {
    const ShowRoomCar& car = menuShowRoomCar();
    if (!car.built()) return;
    int rpm = 0;
    const int power = car.powerInUnits(&rpm, false);
    std::snprintf(text, size, "%d%s/%drpm", power, activeUnits.powerUnit(), rpm);
}

// Weight over power (argument 0) or over torque x 10 (argument 1), times 1000, in the
// language's units; catalogue figures with argument 2 set.
void writeRatio(void*, const CareerText& item, char* text, size_t size) {
    const ShowRoomCar& car = menuShowRoomCar();
    if (!car.built()) return;
    int rpm = 0;
    // The argument is two bits: bit 0 chooses torque over power and bit 1 the catalogue over the
    // built car. The row "spec_t_w_ratio" passes 3, so it uses the catalogue's torque.
    const bool catalogue = (item.argument & 2) != 0;
    // The weight is the show-room car's in both cases; only the power or torque changes source.
    const float weight = car.params().mass;
    float ratio = 0;
    if ((item.argument & 1) == 0) {
        const int power = car.powerInLanguageUnits(&rpm, catalogue);
        // The test avoids a division by zero, and the ratio then stays 0. A mass of 1200 with a
        // power of 200 gives 6000.
        if (power > 0) ratio = weight / float(power) * 1000.0f;
    } else {
        // Tenths of the unit: the weight x 10 over them is the weight over the torque.
        const int torque = car.torqueInLanguageUnits(&rpm, catalogue);
        // A mass of 1200 and a torque of 250 tenths, that is 25.0, give 48000.
        if (torque > 0) ratio = weight * 10.0f / float(torque) * 1000.0f;
    }
    char number[32];
    // The value is in thousandths, so 6000 is written as 6.000.
    gameSprintf(number, "%.3t", int(ratio));
    std::snprintf(text, size, "%s", number);
}

// Makes one factory for each writer, as a table row can hold only a plain function and numbers.
// Items are made only with a context, so the writers reached this way may use it unchecked.
template <CareerText::Writer W, bool Once = false>
Object* text(void* c, PageLayout* layout, Object*, ItemRecord record, const intptr_t* args) {
    return c ? new CareerText(record, layout, c, W, args[0], Once) : nullptr;
}

// The goods price of a code that is no car shows nothing.
Object* goodsPrice(void* c, PageLayout* layout, Object*, ItemRecord record, const intptr_t*) {
    // Derives the code just as the text item will, to learn beforehand whether it names a car.
    const CareerSources& s = sources(c);
    char code[32];
    careerItemCode(record ? record.name() : nullptr, code, sizeof code);
    GarageCar car;
    if (!s.carOfCode || !s.carOfCode(code, &car)) return nullptr;
    return new CareerText(record, layout, c, writeGoodsPrice, 0, false);
}

Object* dayUnit(void* c, PageLayout* layout, Object*, ItemRecord record, const intptr_t*) {
    // The record's text is the format the day is put into, so without one there is nothing to
    // write.
    if (!record || !record.hasText() || !record.text()[0]) return nullptr;
    return new CareerText(record, layout, c, writeDayUnit, 0, false);
}

// Shows the car's power; the rows "car_current_torque" and "disp_ps_befor" both use it.
Object* currentTorque(void* c, PageLayout* layout, Object*, ItemRecord record, const intptr_t*) {
    return new CareerText(record, layout, c, writeCurrentPower, 0, false);
}

Object* powerAfter(void* c, PageLayout* layout, Object*, ItemRecord record, const intptr_t*) {
    // Written once, when the item is made: the part is the one focused at that moment, and the
    // copying and fitting are not repeated on every frame.
    return new CareerText(record, layout, c, writePowerAfter, 0, true);
}

// ---- pictures

int hasCurrentCar(intptr_t c) { return currentCar(reinterpret_cast<void*>(c)) != nullptr; }

// The context travels as an integer because the item's test function takes one; hasCurrentCar
// turns it back into a pointer.
Object* rideCar(void* c, PageLayout* layout, Object*, ItemRecord record, const intptr_t*) {
    return new BoolItem(record, layout, hasCurrentCar, reinterpret_cast<intptr_t>(c), true);
}

// Makes an item only if the page has one of that name, so a car, race or tuner without a picture
// leaves its place empty. Null and empty names are refused first.
Item* hiddenPicture(const char* name, PageLayout* layout, ItemRecord record) {
    return name && name[0] && layout && layout->findItem(name) ? new Item(name, layout, record) : nullptr;
}

Object* carLogo(void* c, PageLayout* layout, Object*, ItemRecord record, const intptr_t*) {
    GarageCar* car = shownCar(c);
    return car ? hiddenPicture(car->makerName(), layout, record) : nullptr;
}

// The race id itself is the name of the picture.
Object* raceItem(void* c, PageLayout* layout, Object*, ItemRecord record, const intptr_t*) {
    return hiddenPicture(raceOf(c), layout, record);
}

// Goes by the current car, whereas the maker's logo above goes by the shown one.
Object* tunerLogo(void* c, PageLayout* layout, Object*, ItemRecord record, const intptr_t*) {
    const CareerSources& s = sources(c);
    CareerCarDetails details;
    GarageCar* car = currentCar(c);
    if (!car || !s.carDetails || !s.carDetails(car, &details) || !details.brand) return nullptr;
    return hiddenPicture(details.brand, layout, record);
}

// One number carries both indices: 52 is licence 3 and test 4, counted from 0, so it belongs to
// the cup "ia5". A test without a cup makes no item.
Object* licenceCup(void* c, PageLayout* layout, Object*, ItemRecord record, const intptr_t* args) {
    GameStatus* s = status(c);
    if (!s) return nullptr;
    const int licence = int(args[0]) / 16, test = int(args[0]) % 16;
    return hiddenPicture(careerCupPicture(s->licenses.result(licence, test)), layout, record);
}

Object* blink(void*, PageLayout* layout, Object*, ItemRecord record, const intptr_t*) {
    auto* item = new Item(record, layout);
    item->addOperation(programs::pulsingItem);
    return item;
}

// Argument 1 is the decreasing arrow and 0 the increasing one, both tied to the current list.
Object* arrow(void* c, PageLayout* layout, Object*, ItemRecord record, const intptr_t* args) {
    ButtonList* list = currentList(c);
    return list ? new Arrow(record, layout, int(args[0]), list) : nullptr;
}

// An empty list gets no scroll bar.
Object* scrollBar(void* c, PageLayout* layout, Object*, ItemRecord record, const intptr_t*) {
    ButtonList* list = currentList(c);
    return list && list->count() > 0 ? new ScrollBar(record, layout, list) : nullptr;
}

// The picture closing with a slow fade: -2/3 a second for 1.5 seconds, then gone.
constexpr Operation kSlowDecay[] = {Operation{25, 0, 0, {-2.0f / 3.0f, 1.5f, 0, 0, 0, 0}, 1, nullptr, nullptr},
                                    Operation{6, 0, 0, {}, 1, nullptr, nullptr}};
// Replaces the closing program it is given with its own slower one. The fade of -2/3 a second over
// 1.5 seconds adds up to -1, the whole range of the value.
class DecayItem : public Item {
public:
    using Item::Item;
    int close(const Operation*) override { return Transitive::close(kSlowDecay); }
};

Object* slowDecay(void*, PageLayout* layout, Object*, ItemRecord record, const intptr_t*) {
    return new DecayItem(record, layout);
}

// ---- the services' animations: the oil-change gauge and the car wash's tumble

void unlockPage(void* c) {
    // Undoes both things ignoreControl does; the animations call it when they end.
    control(c)->context.pageLocked = 0;
    control(c)->pages.hideButtons(false);
}

// The item locks the page and makes nothing.
Object* ignoreControl(void* c, PageLayout*, Object*, ItemRecord, const intptr_t*) {
    // The lock begins while the page is being built and lasts until an animation on it finishes.
    control(c)->context.pageLocked = 1;
    control(c)->pages.hideButtons(true);
    return nullptr;
}

}  // namespace

// Only the bar is drawn. The other two items are sources: both give their corner colours, and the
// dirty one also the full height and the resting place.
OilChangeCylinder::OilChangeCylinder(ItemRecord record, PageLayout* layout, void* screen, float oilState)
    : Item(record, layout), oilState(oilState), screen_(screen) {
    dirty_ = new Item("dirty", layout);
    clean_ = new Item("clean", layout);
    // A second item of the same name, because draw overwrites its colours, height and place.
    bar_ = new Item("dirty", layout);
}

// The three items are held only here, so they are deleted here.
OilChangeCylinder::~OilChangeCylinder() {
    delete dirty_;
    delete clean_;
    delete bar_;
}

// Runs one step of the oil change per call: wait for a request, pause, drain, pause, refill, then
// reset. Each stage sets up the next, so the order of the cases is the order of the animation.
void OilChangeCylinder::update() {
    Item::update();
    bar_->update();
    switch (step) {
    case 0:
        if (startRequest) {
            // The counter is lowered before it is tested, so a pause of 60 ends on the 61st
            // update.
            counter = 60;
            step = 1;
        }
        break;
    case 1:
        if (--counter < 0) {
            playSe(6);
            step = 2;
        }
        break;
    case 2:
        // A full gauge takes about 100 updates to drain, and the same to fill again.
        fill -= 0.01f;
        if (fill < 0) {
            fill = 0;
            counter = 60;
            step = 3;
        }
        break;
    case 3:
        if (--counter < 0) {
            // The oil turns fresh while the gauge is empty, so the colour is not seen to jump.
            oilState = 0;
            playSe(6);
            step = 4;
        }
        break;
    case 4:
        fill += 0.01f;
        if (fill > 1) {
            fill = 1;
            // The page is usable again as soon as the gauge is full, one update before the reset.
            if (screen_) unlockPage(screen_);
            step = 5;
        }
        break;
    default:
        // The request is cleared only here. One made during a run is therefore dropped, and the
        // next run needs a new request.
        startRequest = 0;
        step = 0;
        break;
    }
}

// An oil state of 0 gives the clean colours and 1 the dirty ones; 0.25 mixes three parts clean
// with one part dirty.
void OilChangeCylinder::draw() {
    // The bar's colours are the fresh oil's blended towards the worn's by the oil state; it drains
    // from the top (the menu's y runs upwards).
    for (int corner = 0; corner < 4; ++corner)
        for (int k = 0; k < 4; ++k)
            bar_->corners[corner][k] =
                (1 - oilState) * clean_->corners[corner][k] + oilState * dirty_->corners[corner][k];
    bar_->height = dirty_->height * fill;
    // The centre moves by half the lost height so that one end of the bar stays in place: a height
    // of 100 at a fill of 0.4 is drawn 40 high and 30 away from its resting centre.
    bar_->y = {0, 0, dirty_->y.position + dirty_->height * (1 - fill) / 2};
    // Drawn before the gauge's own picture, which follows on top.
    bar_->draw();
    Item::draw();
}

// Holds the car view without owning it; the view has to last as long as the tumble.
TumbleCar::TumbleCar(Car* car, void* screen) : car_(car), screen_(screen) {}

// Has two phases: a delay, then a whirl of 181 updates that starts with a sound. At the end it
// unlocks the page and removes itself.
void TumbleCar::update() {
    Object::update();
    if (step == 0) {
        if (--counter < 0) {
            step = 1;
            counter = 180;
            playSe(2);
        }
        return;
    }
    // The camera whirls round the car: its orbit spring takes force / 60 a step.
    if (car_) car_->camera.yaw.acceleration += 10000;
    if (--counter < 0) {
        if (screen_) unlockPage(screen_);
        terminate();
    }
}

namespace {

// Only leaves a request; the gauge picks it up on its next update if it is idle.
void startOilChange(void* gauge) {
    auto* g = static_cast<OilChangeCylinder*>(gauge);
    g->startRequest = 1;
}

// Needs the screen stored by careerScreenAnimations. Without a screen or a page root nothing
// starts.
void startCarWash(CareerContext* context) {
    auto* screen = static_cast<KzmodeControl*>(context->screen);
    GameStatus* s = context->sources.status;
    // Attached to the root of the page on top, so the tumble belongs to that page's tree.
    Transitive* root = screen ? screen->pages.pageRoot(screen->pages.depth()) : nullptr;
    if (!root) return;
    (new TumbleCar(s ? s->menuState.menuCarModel : nullptr, screen))->attachTo(root);
}

// Besides making the gauge, it registers it in the context with the function that starts it. The
// last gauge made is the one that a start reaches.
Object* oilChangeCylinder(void* c, PageLayout* layout, Object*, ItemRecord record, const intptr_t*) {
    const CareerSources& s = sources(c);
    GarageCar* car = shownCar(c);
    // Without a car or a level the oil counts as fresh.
    auto* gauge = new OilChangeCylinder(record, layout, c, car && s.oilLevel ? s.oilLevel(car) : 0.0f);
    CareerContext& context = control(c)->context;
    context.oilChangeGauge = gauge;
    context.startOilChange = startOilChange;
    return gauge;
}

// ---- the menu car views and their colour box

enum CarViewFlags : intptr_t { kViewCurrent = 1, kViewBuy = 2 };

// The first argument is the camera's kind and the second a set of flags. One flag shows the
// current car, the other a car on sale in the chosen colour; with neither, the view takes the car
// already in the menu state.
Object* carView(void* c, PageLayout* layout, Object*, ItemRecord record, const intptr_t* args) {
    GameStatus* s = status(c);
    if (!s || !record) return nullptr;
    const intptr_t flags = args[1];
    if (flags & kViewCurrent) {
        GarageCar* current = s->currentCar();
        if (!current) {
            // With no current car the pointer to the view is cleared, so that others do not go on
            // using an earlier one.
            s->menuState.menuCarModel = nullptr;
            return nullptr;
        }
        // Done before the shown car is read below, so both kinds of view go on from the same
        // field.
        s->menuState.setMenuCar(current);
    }
    GarageCar* car = s->menuState.menuCar;
    if (!car) return nullptr;
    if (flags & kViewBuy) {
        const kzqx_game::GameStatusHooks& hooks = kzqx_game::gameStatusHooks();
        // The chosen colour is written into the car's record first, and the car is then set again
        // with it.
        if (hooks.carSetColorIndex) hooks.carSetColorIndex(&car->record, s->menuState.colorIndex);
        s->menuState.setMenuCar(car);
    }
    MenuImageHolder environment(record, layout);
    auto* view = new CareerCarView(environment.set(), s);
    environment.attach(view);
    view->camera.kind = int32_t(args[0]);
    // The record gives the lower corner values and the view wants its centre: left 100 and width
    // 200 give 200.
    view->x = {0, 0, record.left() + record.width() / 2};
    // The height is also turned round within 448: a bottom of 48 and a height of 200 give 300.
    view->y = {0, 0, 448 - (record.bottom() + record.height() / 2)};
    view->width = record.width();
    view->height = record.height();
    // The view of a car on sale has a fixed priority, and the others take the record's.
    view->priority = (flags & kViewBuy) ? 300.0f : record.priority();
    if (flags & kViewBuy) view->reflection = 0;
    view->setCar(MenuCarHolder::instance());
    view->setWheel(car->wheelModelName());
    int32_t colour = 0;
    // Copied byte by byte, since the equipment is addressed as raw bytes; the colour index sits at
    // offset 12. A negative index is shown as colour 0.
    std::memcpy(&colour, car->record.equipment + 12, 4);
    view->setColour(colour < 0 ? 0 : colour);
    // Registered when the view is complete, for the colour box and the car wash to find. The
    // view's destructor takes it back.
    s->menuState.menuCarModel = view;
    return view;
}

// The colours of the holder's car, with their top bit set, for the colour box.
uint32_t g_boxColours[256];

// Remembers the choice and repaints the view on screen at once. The car's record is left alone;
// carView writes the colour there for a car on sale.
void colourChosen(void* c, int index) {
    GameStatus* s = status(c);
    if (!s) return;
    s->menuState.colorIndex = index;
    if (Car* view = s->menuState.menuCarModel) view->setColour(index);
}

// All boxes share the one colour array, so building another box overwrites the colours of the one
// before. At most 256 colours are taken, and without a holder the box is empty.
Object* colourBox(void* c, PageLayout* layout, Object*, ItemRecord record, const intptr_t*) {
    const MenuCarHolder* holder = MenuCarHolder::instance();
    const int count = holder ? holder->colorValues(g_boxColours, 256, 0x80000000u) : 0;
    auto* box = new ColorBox(record, layout, c, g_boxColours, count, &control(c)->pages, colourChosen);
    // The box opens on the colour chosen last.
    if (GameStatus* s = status(c)) box->index.set(s->menuState.colorIndex);
    box->priority = record ? record.priority() : 0;
    return box;
}

// ---- the table

constexpr intptr_t kShownColour = 1;

// Packs the licence and the test into one argument for licenceCup. Tests are written from 1 and
// stored from 0: licence 3 and test 5 give 3 * 16 + 4 = 52.
#define KZ_CUP(name, licence, test) {"disp_license_cup_" name, licenceCup, {(licence) * 16 + (test) - 1, 0, 0, 0}}
// The eight cups of one licence; the name is joined with the test's digit, so "ia" gives
// "disp_license_cup_ia1" to "disp_license_cup_ia8".
#define KZ_CUPS(name, licence)                                                                                     \
    KZ_CUP(name "1", licence, 1), KZ_CUP(name "2", licence, 2), KZ_CUP(name "3", licence, 3),                     \
        KZ_CUP(name "4", licence, 4), KZ_CUP(name "5", licence, 5), KZ_CUP(name "6", licence, 6),                 \
        KZ_CUP(name "7", licence, 7), KZ_CUP(name "8", licence, 8)
// The part is not passed as an argument: writePartPrice reads it from the item's class, so the
// name after "price_" has to be the shop's name of the part.
#define KZ_PART(name) {"price_" name, text<writePartPrice>, {0, 0, 0, 0}}

// Each row gives the item's name, its factory and up to four numbers, of which the first is the
// text writers' argument. "user_day" and "disp_ps_after" are written once; the other text rows
// follow the game. The rows are in alphabetical order of their names, with the macros' rows fitted
// in.
const FactoryRow kRows[] = {
    {"arrow_dec", arrow, {1, 0, 0, 0}},
    {"arrow_inc", arrow, {0, 0, 0, 0}},
    {"blink", blink, {0, 0, 0, 0}},
    {"car_buy_price", text<writeBuyPrice>, {0, 0, 0, 0}},
    {"car_color_box", colourBox, {0, 0, 0, 0}},
    {"car_color_name", text<writeColourName>, {kShownColour, 0, 0, 0}},
    {"car_current_torque", currentTorque, {0, 0, 0, 0}},
    {"car_drive_type", text<writeDriveType>, {0, 0, 0, 0}},
    {"car_kilometrage", text<writeKilometrage>, {0, 0, 0, 0}},
    {"car_logo", carLogo, {0, 0, 0, 0}},
    {"car_max_power", text<writeHolderPower>, {0, 0, 0, 0}},
    {"car_max_torque", text<writeHolderTorque>, {0, 0, 0, 0}},
    {"car_previous_torque", text<writePreviousPower>, {0, 0, 0, 0}},
    {"car_render_buy", carView, {11, kViewBuy, 0, 0}},
    {"car_render_car_wash", carView, {8, kViewCurrent, 0, 0}},
    {"car_render_from", carView, {4, 0, 0, 0}},
    {"car_render_garage", carView, {5, 0, 0, 0}},
    {"car_render_mine", carView, {5, kViewCurrent, 0, 0}},
    {"car_render_mine_side", carView, {5, kViewCurrent, 0, 0}},
    {"car_render_oil_change", carView, {10, kViewCurrent, 0, 0}},
    {"car_render_shop", carView, {4, 0, 0, 0}},
    {"car_render_wheel", carView, {6, 0, 0, 0}},
    {"car_render_wheel_shop", carView, {7, kViewCurrent, 0, 0}},
    {"car_sell_price", text<writeSellPrice>, {0, 0, 0, 0}},
    {"car_weight", text<writeWeight>, {0, 0, 0, 0}},
    {"color_name_box", text<writeColourName>, {0, 0, 0, 0}},
    KZ_CUPS("a", 1),
    KZ_CUPS("b", 0),
    KZ_CUPS("ia", 3),
    KZ_CUPS("ib", 2),
    KZ_CUPS("r", 5),
    KZ_CUPS("s", 4),
    {"disp_ps_after", powerAfter, {0, 0, 0, 0}},
    {"disp_ps_befor", currentTorque, {0, 0, 0, 0}},
    {"disp_time_bronze", text<writeTargetTime>, {2, 0, 0, 0}},
    {"disp_time_gold", text<writeTargetTime>, {0, 0, 0, 0}},
    {"disp_time_silver", text<writeTargetTime>, {1, 0, 0, 0}},
    {"focused_carname", text<writeFocusedName>, {0, 0, 0, 0}},
    {"focused_partsname", text<writePartName>, {0, 0, 0, 0}},
    {"focused_wheel_name", text<writeWheelName>, {0, 0, 0, 0}},
    {"goods_car_price", goodsPrice, {0, 0, 0, 0}},
    {"ignore_control", ignoreControl, {0, 0, 0, 0}},
    {"is_ride_car", rideCar, {0, 0, 0, 0}},
    {"license_car_name", text<writeLentCar>, {0, 0, 0, 0}},
    {"license_launch_speed", text<writeLaunchSpeed>, {0, 0, 0, 0}},
    {"oil_change_cylinder", oilChangeCylinder, {0, 0, 0, 0}},
    KZ_PART("ayc_on"), KZ_PART("bbl_on"), KZ_PART("bkt_racing"),
    {"price_car_wash", text<writeServicePrice>, {0, 0, 0, 0}},
    KZ_PART("clt_high"), KZ_PART("clt_triple"),
    KZ_PART("clt_twin"), KZ_PART("cpu_on"), KZ_PART("dsp_on"), KZ_PART("egb_on"), KZ_PART("fly_cr_mo"),
    KZ_PART("fly_light"), KZ_PART("fly_light_cr_mo"), KZ_PART("icl_racing_big"), KZ_PART("icl_sports"),
    KZ_PART("lsd_1"), KZ_PART("lsd_15"), KZ_PART("lsd_2"), KZ_PART("lsd_variable"), KZ_PART("muf_racing"),
    KZ_PART("muf_semi_racing"), KZ_PART("muf_sports"), KZ_PART("nat_1"), KZ_PART("nat_2"), KZ_PART("nat_3"),
    {"price_oil_change", text<writeServicePrice>, {1, 0, 0, 0}},
    KZ_PART("prp_on"), KZ_PART("ptp_on"), KZ_PART("sms_on"), KZ_PART("sus_racing"), KZ_PART("sus_semi_racing"),
    KZ_PART("sus_sports"), KZ_PART("tbk_1"), KZ_PART("tbk_2"), KZ_PART("tbk_3"), KZ_PART("tbk_4"),
    KZ_PART("tcs_on"), KZ_PART("tir_control"), KZ_PART("tir_dirt"), KZ_PART("tir_hard"), KZ_PART("tir_medium"),
    KZ_PART("tir_medium_hard"), KZ_PART("tir_medium_soft"), KZ_PART("tir_soft"), KZ_PART("tir_sports"),
    KZ_PART("tir_super_hard"), KZ_PART("tir_super_soft"), KZ_PART("tms_close"), KZ_PART("tms_super_close"),
    KZ_PART("tms_variable"), KZ_PART("vcd_on"),
    {"price_wheel", text<writeServicePrice>, {2, 0, 0, 0}},
    KZ_PART("wtr_1"), KZ_PART("wtr_2"), KZ_PART("wtr_3"),
    {"race_item", raceItem, {0, 0, 0, 0}},
    {"race_prize_1", text<writeRacePrize>, {0, 0, 0, 0}},
    {"race_prize_2", text<writeRacePrize>, {1, 0, 0, 0}},
    {"race_prize_3", text<writeRacePrize>, {2, 0, 0, 0}},
    {"race_prize_4", text<writeRacePrize>, {3, 0, 0, 0}},
    {"race_prize_5", text<writeRacePrize>, {4, 0, 0, 0}},
    {"race_prize_6", text<writeRacePrize>, {5, 0, 0, 0}},
    {"scroll_bar", scrollBar, {0, 0, 0, 0}},
    {"slow_decay", slowDecay, {0, 0, 0, 0}},
    {"spec_aspiration", text<writeSpecText>, {0, 0, 0, 0}},
    {"spec_displacement", text<writeSpecText>, {1, 0, 0, 0}},
    {"spec_displacement_real", text<writeSpecText>, {1, 0, 0, 0}},
    {"spec_drive_type", text<writeDriveType>, {0, 0, 0, 0}},
    {"spec_engine_type", text<writeSpecText>, {2, 0, 0, 0}},
    {"spec_height", text<writeSpecText>, {3, 0, 0, 0}},
    {"spec_length", text<writeSpecText>, {4, 0, 0, 0}},
    {"spec_max_power", text<writeCataloguePower>, {0, 0, 0, 0}},
    {"spec_max_power_real", text<writeBuiltPower>, {0, 0, 0, 0}},
    {"spec_max_torque", text<writeCatalogueTorque>, {0, 0, 0, 0}},
    {"spec_max_torque_real", text<writeHolderTorque>, {0, 0, 0, 0}},
    {"spec_p_w_ratio", text<writeRatio>, {2, 0, 0, 0}},
    {"spec_p_w_ratio_real", text<writeRatio>, {0, 0, 0, 0}},
    {"spec_t_w_ratio", text<writeRatio>, {3, 0, 0, 0}},
    {"spec_t_w_ratio_real", text<writeRatio>, {1, 0, 0, 0}},
    {"spec_tread_f", text<writeHolderBody>, {0, 0, 0, 0}},
    {"spec_tread_r", text<writeHolderBody>, {1, 0, 0, 0}},
    {"spec_weight", text<writeHolderBody>, {2, 0, 0, 0}},
    {"spec_wheel_base", text<writeSpecText>, {6, 0, 0, 0}},
    {"spec_width", text<writeSpecText>, {5, 0, 0, 0}},
    {"status_ave_prize_car", text<writeStatus>, {0, 0, 0, 0}},
    {"status_avg_win", text<writeStatus>, {1, 0, 0, 0}},
    {"status_complete", text<writeStatus>, {2, 0, 0, 0}},
    {"status_no_cars", text<writeStatus>, {3, 0, 0, 0}},
    {"status_no_lc_b", text<writeStatus>, {6, 0, 0, 0}},
    {"status_no_lc_g", text<writeStatus>, {4, 0, 0, 0}},
    {"status_no_lc_s", text<writeStatus>, {5, 0, 0, 0}},
    {"status_no_trophy", text<writeStatus>, {7, 0, 0, 0}},
    {"status_prize_money", text<writeStatus>, {8, 0, 0, 0}},
    {"status_ttl_car_price", text<writeStatus>, {9, 0, 0, 0}},
    {"status_ttl_milage", text<writeStatus>, {10, 0, 0, 0}},
    {"status_ttl_races", text<writeStatus>, {11, 0, 0, 0}},
    {"status_ttl_wins", text<writeStatus>, {12, 0, 0, 0}},
    {"tuner_logo", tunerLogo, {0, 0, 0, 0}},
    {"user_carname", text<writeUserName>, {0, 0, 0, 0}},
    {"user_carname_full", text<writeUserFullName>, {0, 0, 0, 0}},
    {"user_day", text<writeDay, true>, {0, 0, 0, 0}},
    {"user_day_unit", dayUnit, {0, 0, 0, 0}},
    {"user_money", text<writeMoney>, {0, 0, 0, 0}},
};
#undef KZ_PART
#undef KZ_CUPS
#undef KZ_CUP

}  // namespace

// Has to run before a car wash is started, because startCarWash finds the screen only through the
// context. The screen must be a KzmodeControl, as it is cast back to one there. The oil change is
// registered by its gauge instead.
void careerScreenAnimations(CareerContext* context, void* screen) {
    context->screen = screen;
    context->startCarWash = startCarWash;
}

// The table is static, so the caller must not free it; the count is the number of rows after the
// macros are expanded.
const FactoryRow* careerItemRows(int* count) {
    *count = int(sizeof kRows / sizeof kRows[0]);
    return kRows;
}

}  // namespace kzqx_menu
