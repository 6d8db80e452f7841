/*
 * Gives out the prize cars won in a race, one screen for each set of cars. runCarGet() builds the
 * list, draws the random cars, allocates one block of car slots plus the floor shadow and goes
 * through the sets; giveSet() loads a set, runs its page and puts the chosen car into the garage.
 * On the page, CarsItem picks the winner when it is built, and its roulette merely plays up to
 * that result. CarGetControl carries the data between them: cars, weights, sizes, the chosen index
 * and the flag that shows the message and frees the pad.
 */
#include "game/menu/prizes/car_get_screens.h"

#include <cmath>

#include "base/numbers/race_random.h"
#include "base/stdlib/game_printf.h"
#include "game/cars/car_information.h"
#include "game/database/colour_databases.h"
#include "game/database/name_code.h"
#include "game/database/product_config.h"
#include "game/file/file_load.h"
#include "game/file/game_volume.h"
#include "game/gl/frame_buffer.h"
#include "game/gl/gl_draw.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_tex1.h"
#include "game/menu/car/show_room_car.h"
#include "game/menu/framework/menu_heap.h"
#include "game/menu/framework/menu_sound.h"
#include "game/menu/framework/menu_view.h"
#include "game/options/prize_cars.h"
#include "game/save/game_status.h"
#include "game/save/prize_car_list.h"
#include "game/save/record_tables.h"
#include "game/services/flow_services.h"
#include "kernel/game_heap.h"

namespace kzqx_menu {

namespace {

constexpr uint32_t kCarGetHeap = 2097152, kNotCarGetHeap = 0x100000;
constexpr uint32_t kRetailSlot = 819200, kLeastPicture = 102400;
constexpr int kBlendLerp = 5;
constexpr uint32_t kPsm32 = 0;

// Slots lie one behind another in a block aligned to 64, so a size rounded like this keeps each
// slot aligned: 65 becomes 128.
uint32_t round64(uint32_t n) { return (n + 63u) & ~63u; }
constexpr int kCarGetMusic = 25;

CarGetControl* carGetControl(void* context) { return static_cast<CarGetControl*>(context); }

// The items of the page's hidden layer that say why the cars were won, by reason code: the pages
// name them in lower case, not as the prize list names the reasons.
const char* const kEventNames[] = {
    "solo_race_clear",        "championship_win",         "enduro_win",          "license_b_all_gold",
    "license_a_all_gold",     "license_ib_all_gold",      "license_ia_all_gold", "license_s_all_gold",
    "license_r_all_gold",     "arcade_easy_complete",     "arcade_normal_complete", "arcade_hard_complete",
    "arcade_pro_complete",    "kzmode_beginner_complete", "kzmode_ama_complete", "kzmode_pro_complete",
    "kzmode_dirt_complete",   "kzmode_enduro_complete",   "achieve50",           "achieve75",
    "achieve100",             "kzmode_complete",          "arcade_complusoly_complete"};
static_assert(sizeof kEventNames / sizeof kEventNames[0] == 23);

// Codes count from 0, so 4 is license_a_all_gold; a code of 23 or more lies outside the table.
const char* eventName(uint8_t reason) {
    return reason < sizeof kEventNames / sizeof kEventNames[0] ? kEventNames[reason] : "";
}

// Shown once the chosen car stands alone.
class CarGetMessageItem : public Item {
public:
    CarGetMessageItem(ItemRecord record, const PageLayout* layout, CarGetControl* control)
        : Item(record, layout), control(control) {}
    // The update is held back along with the drawing, so the item does not run on unseen.
    void update() override {
        if (control && control->messageShown) Item::update();
    }
    void draw() override {
        if (control && control->messageShown) Item::draw();
    }
    CarGetControl* control;
};

// The random number that decides the winner is drawn here, when the page is built, before the
// roulette turns.
Object* makeCars(void* context, PageLayout* layout, Object*, ItemRecord record, const intptr_t*) {
    CarGetControl* control = carGetControl(context);
    return control ? new CarsItem(record, layout, control, RaceRandom::draw(1)) : nullptr;
}
Object* makeMessage(void* context, PageLayout* layout, Object*, ItemRecord record, const intptr_t*) {
    return new CarGetMessageItem(record, layout, carGetControl(context));
}
// The page's item named by the reason.
Object* makeEventName(void* context, PageLayout* layout, Object*, ItemRecord record, const intptr_t*) {
    CarGetControl* control = carGetControl(context);
    const char* name = control ? control->reasonName : "";
    return new Item(name, layout, record);
}

// Ties item names of the page to the functions that make them; the control passed to
// setHandlerTable() reaches them as their context.
const FactoryRow kCarGetItems[] = {
    {"blink", makePulsingItem, {0, 0, 0, 0}},
    {"car_get_message", makeMessage, {0, 0, 0, 0}},
    {"eventname", makeEventName, {0, 0, 0, 0}},
    {"render_model", makeCars, {0, 0, 0, 0}},
};

template <typename Control>
bool openScreen(Control& control, const char* linkFile) {
    return loadPrizeLink(control, linkFile, "car-won screen");
}

// Expects the page to be ended already. The pages are cleared and two fields pass before the
// renderer destroys its tree; the page file is unloaded last.
template <typename Control>
void closeScreen(Control& control) {
    if (SoundPort* port = soundPort()) port->stopMusic();
    control.pages.clear();
    waitFields(2);
    control.renderer.deactivate();
    control.detachPads();
    control.pages.unload();
}

// Returns when the page reports done or the control has ended. If the page file does not open, it
// returns at once, and giveSet() still hands over a car.
void runCarWon(CarGetControl& control) {
    if (!openScreen(control, "menu/car_get.mbl")) return;
    resetView();
    control.attachPads();
    control.runFrame();
    control.renderer.activate();
    // resetView() has just switched clearing on; this screen runs with it off.
    setClearing(0);
    control.renderer.endWithTransition = 1;
    control.renderer.transitionType = 0;
    // Has to precede buildPage(), which makes the page's items.
    control.pages.setHandlerTable(kCarGetItems, int(sizeof kCarGetItems / sizeof kCarGetItems[0]), &control);
    control.pages.clearTimerFired();
    control.pages.setPage("car_get", nullptr);
    control.pages.buildPage(nullptr);
    gamePrintf("menus: car-won screen page car_get (%d cars)\n", control.carCount);
    startMenuBgm(0, kCarGetMusic, 1.0f);
    bool after = false;
    while (!control.pages.done && !control.ended) {
        RaceRandom::skip(1);
        // The flag lets this run once, in the first frame after CarsItem has raised messageShown.
        if (control.messageShown && !after) {
            after = true;
            gamePrintf("menus: car-won screen: car %d shown alone, its page takes the pad\n", control.chosen + 1);
            PageLayout* layout = control.pages.currentLayout();
            Transitive* layer = layout ? layout->createLayer("after", false) : nullptr;
            if (layer) layer->attachTo(control.pages.pageRoot(control.pages.depth()));
            waitFields(1);
        }
        // The page's button takes the pad once the car is shown alone.
        control.pages.pad = control.messageShown ? control.menu.menuPad() : MenuPad{};
        control.syncRender(control.renderer);
        control.pages.step();
        // Leaves before another frame is run for a finished page.
        if (control.pages.done) break;
        control.ControlBase::runFrame();
    }
    control.pages.endSubPage();
    closeScreen(control);
}

// Runs when the garage has no room. It brings its own heap, and without memory for that the screen
// is left out.
void runCarNotWon() {
    void* heap = gameHeapMemalign(64, kNotCarGetHeap);
    if (!heap) return;
    menu_heap_push(heap, kNotCarGetHeap);
    {
        // The inner block ends the control's life before the menu heap under it is popped and
        // freed.
        struct NotCarGetControl : ControlBaseWithPageManager {
            RenderBase renderer;
        } control;
        if (openScreen(control, "menu/not_get_car.mbl")) {
            control.attachPads();
            control.runFrame();
            control.renderer.activate();
            setClearing(0);
            control.pages.setPage("not_car_get", nullptr);
            control.pages.buildPage(nullptr);
            control.pages.setFocus(0);
            waitFields(15);
            control.runPageFrames(control.pages, control.renderer);
            control.pages.endSubPage();
            closeScreen(control);
        } else {
            control.pages.unload();
        }
    }
    menu_heap_pop();
    gameHeapFree(heap);
}

// The colour a prize car gets: the set's when given and the model has it, else one of the
// model's at random.
uint32_t prizeColour(const CarInformation& car, int colour) {
    const uint64_t model = car.getModelCode();
    const int count = globalCarColorDatabase.colorCount(model);
    // A colour of -1 means that none was given; a colour the model does not have is replaced by a
    // random one as well.
    if (colour != -1) {
        const int index = globalCarColorDatabase.colorIndex(model, uint32_t(colour));
        if (index >= 0 && index < count) return uint32_t(colour);
    }
    if (count <= 0) return uint32_t(colour);
    // Rounding keeps the shares equal. With 4 colours, draws from 0 to 1 give index 0 below 0.125
    // and again from 0.875, where the 4 is turned back to 0, so it gets a quarter like the others.
    int index = int(RaceRandom::draw(1) * float(count) + 0.5f);
    if (index >= count) index = 0;
    return uint32_t(globalCarColorDatabase.colorCode(model, index));
}

// One set's car-won screen over its cars loaded into the slots; the chosen car into the garage.
// False when a car is unknown or its model could not be loaded.
bool giveSet(kzqx_game::GameStatus& status, const ProductConfig& config, const char* set, int row, uint8_t reason,
             uint8_t* slots, uint32_t slotBytes, const void* picture) {
    // Holds the models of this one set, whose memory is the caller's slots; the next set reuses
    // them once this control is gone.
    CarGetControl control;
    control.picture = picture;
    const char* codes[4] = {};
    control.carCount = prizeSetCars(config, set, row, codes);
    control.reasonName = eventName(reason);
    int colours[4] = {};
    for (int j = 0; j < control.carCount; ++j) {
        const char* code = codes[j];
        std::unique_ptr<TheCar> car(new TheCar);
        // Car j lies at j times the slot size. A failed load ends the set here, before a page is
        // shown or a car given.
        if (!car->load(code, slots + size_t(j) * slotBytes, slotBytes)) {
            gamePrintf("PC: prize car set %s: car %s not loaded, no car-won screen\n", set, code ? code : "?");
            return false;
        }
        control.cars[j] = nameToCode(code);
        // A car with a drawn label stands in for the configured one, so the configured colour and
        // weight are not used: it gets a random colour and weight 1.
        colours[j] = prize_car_label(row, j) ? -1 : config.prizeCarColor(set, j);
        const int weight = prize_car_label(row, j) ? 1 : config.prizeCarWeight(set, j);
        // At least 1, so that the total cannot be 0 and each car has a chance.
        control.weights[j] = float(weight < 1 ? 1 : weight);
        // The turntable takes half the length but the whole width.
        control.halfLengths[j] = float(car->showRoom.spec().length) * 0.001f * 0.5f;
        control.widths[j] = float(car->showRoom.spec().width) * 0.001f;
        CarInformation info;
        info.setCar(control.cars[j]);
        colours[j] = int(prizeColour(info, colours[j]));
        const int index = globalCarColorDatabase.colorIndex(info.getModelCode(), uint32_t(colours[j]));
        // The garage keeps the colour's code, while the model is painted by its index. An index
        // beyond the model's variations falls back to 0.
        car->colour = index >= 0 && index < car->carModel.colourCount ? index : 0;
        control.models[j] = std::move(car);
        waitFields(1);
    }
    runCarWon(control);
    waitFields(1);
    // CarsItem keeps chosen up to date; an index out of range gives the first car.
    const int chosen = control.chosen >= 0 && control.chosen < control.carCount ? control.chosen : 0;
    if (status.addPrizeCar(control.cars[chosen], uint32_t(colours[chosen])))
        gamePrintf("menus: prize car %d of set %s into the garage\n", chosen + 1, set);
    // A set of several cars is not marked, whichever car was chosen.
    if (control.carCount == 1) status.prizeFlags.markReceived(set);
    return true;
}

// The slot every listed set's cars fit in: the largest need of their first four, at least the
// retail slot.
uint32_t carSlotBytes(const PrizeCarList& list, const ProductConfig& config) {
    // Starts from the least size and grows to the largest need. The drawn cars are counted through
    // prizeSetCars(), so the draw has to be over by now.
    uint32_t slot = kRetailSlot;
    for (int i = 0; i < list.count(); ++i) {
        const char* codes[4] = {};
        const int n = prizeSetCars(config, list.entry(i), i, codes);
        for (int j = 0; j < n; ++j) {
            const uint32_t need = carSlotNeed(codes[j]);
            if (need > slot) slot = need;
        }
    }
    if (slot > kRetailSlot)
        gamePrintf("PC: prize cars of %d sets: 0x%X bytes a car (retail 0x%X)\n", list.count(), slot, kRetailSlot);
    return slot;
}

}  // namespace

void Roulette::start() {
    state = kSpinning;
    // Position is counted in cars: at 0.1 a step the next car comes up after 10 steps.
    speed = 0.1f;
}

// Works out a braking path that ends on the target. The way to the target's middle is lengthened
// by whole turns: 12 - 12 % count is a multiple of count. With 4 cars, position 1.25 and target 3,
// b is 2.25 and the distance 14.25.
void Roulette::slowDown() {
    float b = float(target) + 0.5f - position;
    while (b < 0) b += float(count);
    distance = float(12 - 12 % count) + b;
    // Constant braking from speed v over d needs v * v / (2 * d). The extra 1 puts the standstill
    // a car further on, so the wheel is still turning when it reaches the target.
    deceleration = -speed * speed / (2 * (distance + 1));
    state = kSlowing;
}

// While slowing, the speed does not fall below 1/60, so the wheel cannot stall short of the
// target. It stops once the path is used up and the target is the car shown.
void Roulette::step() {
    if (state == kSlowing) {
        speed += deceleration;
        distance -= speed;
        if (speed < 1.0f / 60) speed = 1.0f / 60;
        if (distance <= 0 && shown() == target) {
            speed = 0;
            state = kStopped;
        }
    }
    position += speed;
    while (position >= float(count)) position -= float(count);
    while (position < 0) position += float(count);
}

// Picks by weight for an r from 0 to 1. Weights 1, 2, 1 with r 0.5 look for a sum of 2: the first
// car reaches 1, the second 3, so index 1 is taken. If no sum reaches the mark, the first car is
// returned.
int choosePrizeCar(const float* weights, int count, float r) {
    float total = 0;
    for (int i = 0; i < count; ++i) total += weights[i];
    float sum = 0;
    for (int i = 0; i < count; ++i) {
        sum += weights[i];
        if (sum >= r * total) return i;
    }
    return 0;
}

// Picks the random cars of the sets with a valid reason. The list index serves as the row, under
// which prizeSetCars() later asks for the label.
void drawPrizeCars(const PrizeCarList& list, const ProductConfig& config, const char* raceCode) {
    if (!prize_car_reset()) return;
    for (int i = 0; i < list.count(); ++i) {
        if (PrizeCarList::isValidReason(list.reason(i))) prize_car_pick(i, raceCode, config.prizeCarCount(list.entry(i)));
    }
}

// Fills at most 4 entries and returns how many; entries past that count are left as the caller set
// them, and a negative count gives 0.
int prizeSetCars(const ProductConfig& config, const char* set, int row, const char* cars[4]) {
    const int n = config.prizeCarCount(set);
    const int count = n < 4 ? n : 4;
    for (int j = 0; j < count; ++j) {
        const char* drawn = prize_car_label(row, j);
        cars[j] = drawn ? drawn : config.prizeCar(set, j);
    }
    return count < 0 ? 0 : count;
}

CarsItem::CarsItem(ItemRecord record, const PageLayout* layout, CarGetControl* control, float r)
    : Item(record, layout), control(control) {
    // Taken as at least 1, since the roulette divides by the count.
    const int n = control->carCount > 0 ? control->carCount : 1;
    roulette.count = n;
    roulette.target = choosePrizeCar(control->weights, n, r);
    control->turntable.place(control->halfLengths, control->widths, n, rvgRandom);
    width = control->turntable.width;
}

// Runs the show as a chain of states: wait, spin, slow down, wait for the stop, fade the other
// cars, sink them, show the message. A set of one car waits 210 steps instead of 120 and skips the
// spin.
void CarsItem::update() {
    Item::update();
    roulette.step();
    control->turntable.step();
    --timer;
    const int n = roulette.count;
    for (int i = 0; i < n; ++i) {
        // The car shown is fully lit, and one that was just passed loses 0.05 a step, so it trails
        // off over about 20 steps.
        if (i == roulette.shown()) highlight[i] = 1;
        else highlight[i] = highlight[i] > 0.05f ? highlight[i] - 0.05f : 0;
        if (TheCar* car = control->models[i].get()) {
            car->selected = i == roulette.shown();
            car->highlight = highlight[i];
        }
    }
    camera.step(control->turntable, roulette.shown());
    switch (state) {
        case 0:
            timer = n == 1 ? 210 : 120;
            state = 1;
            break;
        case 1:
            if (timer > 0) break;
            camera.start = true;
            if (n == 1) {
                state = 3;
            } else {
                roulette.start();
                timer = 60;
                state = 2;
            }
            break;
        case 2:
            if (timer > 0) break;
            roulette.slowDown();
            state = 3;
            break;
        case 3:
            if (roulette.state == Roulette::kStopped) state = 4;
            break;
        case 4:
            // Going from 1 to 0 takes about 40 steps.
            fade -= 0.025f;
            if (fade < 0) {
                fade = 0;
                control->turntable.moving = true;
                camera.start = true;
                state = 5;
            }
            break;
        case 5:
            sink -= 0.05f;
            // The others end two widths down; from then on the message shows and the page takes
            // the pad.
            if (sink < -2 * width) {
                sink = -2 * width;
                control->messageShown = true;
                control->pages.setFocus(0);
                state = 6;
            }
            break;
        default:
            break;
    }
    // Once the others are more than one width down, the chosen car's light climbs from 0 to 1 in
    // about 30 steps. The condition is the same as in passes(), which switches to the single car
    // at that moment.
    light = sink < -width ? (light + 1.0f / 30 < 1 ? light + 1.0f / 30 : 1) : 0;
    // Follows the roulette on each step and so ends on the target.
    control->chosen = roulette.shown();
}

// Lists the cars in drawing order, the chosen one last, and returns the count. Each entry holds
// the car, its height, its number of lights and its ambient level. Among several cars the
// highlight raises the ambient level from 1 to as much as 2.
int CarsItem::passes(CarGetDraw out[4]) const {
    const int n = roulette.count < 4 ? roulette.count : 4, chosen = roulette.shown();
    if (sink < -width) {
        out[0] = {chosen, 0, 1, light};
        return 1;
    }
    // A car alone on the table has no roulette to stand out in.
    const float raise = n > 1 ? 1.0f : 0.0f;
    int count = 0;
    for (int i = 0; i < n; ++i)
        if (i != chosen) out[count++] = {i, sink, 3, 1 + raise * highlight[i]};
    out[count++] = {chosen, 0, 3, 1 + raise * highlight[chosen < 4 ? chosen : 0]};
    return count;
}

void CarsItem::draw() {
    Item::draw();
    const Turntable& table = control->turntable;
    CarGetDraw list[4];
    const int count = passes(list);
    auto drawCar = [&](const CarGetDraw& d, bool first) {
        TheCar* car = d.car >= 0 && d.car < 4 ? control->models[d.car].get() : nullptr;
        if (!car) return;
        float x = 0, z = 0;
        table.carPlace(d.car, &x, &z);
        camera.placeCar(x, d.height, z, table.carAngles[d.car]);
        car->draw(camera, first, d.lights, d.ambient, control->picture);
    };
    if (count == 1) {
        drawCar(list[0], true);
        return;
    }
    // The others first, lowered by the sink; the picture from before them is laid back over
    // them as they fade; the chosen car last.
    FrameBuffer current, picture;
    uint32_t address = 0, psm = 0;
    int w = 0, h = 0;
    rvgGetDrawBuffer(&address, &psm, &w, &h);
    current.psm = psm, current.width = w, current.height = h;
    current.setAddress(int32_t(address));
    if (fade < 1) {
        picture.createLike(current, kPsm32);
        if (picture.address >= 0) {
            picture.setAsSource();
            current.drawInto();
            rvgScreenBlend(kBlendLerp, 1);
        }
    }
    // Only the first car drawn clears the depth, so that the later ones are hidden correctly
    // behind it.
    for (int i = 0; i + 1 < count; ++i) drawCar(list[i], i == 0);
    if (fade < 1 && picture.address >= 0) {
        current.setAsSource();
        picture.drawInto();
        rvgScreenBlend(kBlendLerp, 1 - fade);
        current.drawInto();
    }
    // The chosen car keeps the depth left by the others.
    drawCar(list[count - 1], false);
}

int runCarGet(const char* raceCode, int flag) { return gameStatus ? runCarGet(*gameStatus, raceCode, flag) : 0; }

int runCarGet(kzqx_game::GameStatus& status, const char* raceCode, int flag) {
    int result = 0;
    RaceRandom::stir();
    // The configuration the prize list was built from (the saves': the loaded one in the game).
    const ProductConfig* config = saveProductConfig();
    PrizeCarList list;
    list.build(raceCode, flag, &status);
    int most = 0;
    // Without a configuration most stays 0, which skips the giving of cars below.
    for (int i = 0; config && i < list.count(); ++i) {
        const int n = config->prizeCarCount(list.entry(i));
        if (n > most) most = n;
    }
    void* heap = nullptr;
    uint8_t* block = nullptr;
    const void* pictureSet = nullptr;
    // A list in which some set holds more than 4 cars is not given out at all.
    if (list.count() && most >= 1 && most <= 4) {
        // Comes before the slots are measured, because the drawn cars decide how large they must
        // be.
        drawPrizeCars(list, *config, raceCode);
        const uint32_t slot = round64(carSlotBytes(list, *config));
        const uint32_t pictureSize = fileLoadSize("menu/prize_get.img", 0);
        const uint32_t picture = round64(pictureSize) > kLeastPicture ? round64(pictureSize) : kLeastPicture;
        // The slots come first and the shadow picture behind them: 4 slots of 819200 and a picture
        // of 102400 make 3379200 bytes. The sum is 64 bits wide, so a total too large for the heap
        // call is noticed.
        const uint64_t bytes = uint64_t(most) * slot + picture;
        block = bytes < 0x7FFFFFFF ? static_cast<uint8_t*>(gameHeapMemalign(64, uint32_t(bytes))) : nullptr;
        // Both allocations must succeed; if the second fails, the first is given back, and a null
        // heap then stands for having neither.
        heap = block ? gameHeapMemalign(64, kCarGetHeap) : nullptr;
        if (!heap) {
            if (block) gameHeapFree(block);
            block = nullptr;
        } else if (pictureSize) {
            uint8_t* at = block + size_t(most) * slot;
            // A picture set that does not read as one is left out: the cars stand without shadows.
            if (loadFile("menu/prize_get.img", at, int32_t(picture), 0) && texture_set_relocate(at, pictureSize)) {
                pictureSet = at;
            } else {
                gamePrintf("PC: menu/prize_get.img is no picture set: the prize cars have no floor shadows\n");
            }
        }
        for (int i = 0; heap && i < list.count(); ++i) {
            // Asked anew for each set, as the car given before may have taken the last place.
            if (status.isGarageFull()) {
                runCarNotWon();
                waitFields(1);
            } else if (PrizeCarList::isValidReason(list.reason(i))) {
                // Pushed and popped around each set, so that the sets use the same menu memory one
                // after another.
                menu_heap_push(heap, kCarGetHeap);
                giveSet(status, *config, list.entry(i), i, list.reason(i), block, slot, pictureSet);
                menu_heap_pop();
            }
        }
        if (heap) {
            gameHeapFree(heap);
            gameHeapFree(block);
            // Says that the list was gone through, even if a set in it could not be loaded.
            result = 1;
        }
    }
    // The endings do not depend on a car having been given. Each is played once, kept by its seen
    // flag, and both can follow in one call.
    if (status.events.isCategoryCleared(1) && !status.fixed.shortEndingSeen) {
        runMovieControl(MovieRequest{"stream/ending_short_full.pss", 640, 448, 1, 1, 1});
        status.fixed.shortEndingSeen = 1;
    }
    if ((status.events.isCategoryCleared(2) || status.events.isCategoryCleared(3)) && !status.fixed.longEndingSeen) {
        runMovieControl(MovieRequest{"stream/ending_long_full.pss", 640, 448, 1, 1, 1});
        status.fixed.longEndingSeen = 1;
    }
    return result;
}

}  // namespace kzqx_menu
