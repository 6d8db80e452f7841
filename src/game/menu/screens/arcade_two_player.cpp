// The arcade's two-player car page: both players walk their own steps at once (class, car and
// colour, transmission, tyres, assist, ready), each on his own pad, over the one-player car
// page's item names (player 2's with "_2p"); the page ends when both are ready or when one
// cancels out of his first step.
#include <cstdio>
#include <cstring>

#include "base/stdlib/game_printf.h"
#include "game/database/region_units.h"
#include "game/menu/arcade/arcade_items.h"
#include "game/menu/arcade/arcade_rules.h"
#include "game/menu/arcade/arcade_texts.h"
#include "game/menu/arcade/arcade_widgets.h"
#include "game/menu/car/menu_car_data.h"
#include "game/menu/car/menu_car_holder.h"
#include "game/menu/framework/item.h"
#include "game/menu/framework/menu_sound.h"
#include "game/menu/framework/small_items.h"
#include "game/menu/screens/arcade_screen.h"
#include "game/menu/screens/menu_car.h"

namespace kzqx_menu {

namespace {

constexpr int kPairColours = 256;
constexpr int kPairSeMove = 10, kPairSeChange = 3, kPairSeRefused = 4, kPairSeDecide = 5, kPairSeCancel = 1;
constexpr float kPairSize = 0.75f;
constexpr float kPairTextSize = 24.0f;
constexpr int kPairTextAlign = 12;

// Reduces the second pad's buttons to one event a frame. The order of the tests decides when
// several are set together: up with decide gives kPadUp, and the decide is lost for that frame.
// With nothing set it returns 0 and leaves *event unwritten, so the caller must look at the result
// first.
int pairPadEvent(const MenuControl& m, ArcadePadEvent* event) {
    if (m.up) *event = kPadUp;
    else if (m.down) *event = kPadDown;
    else if (m.left) *event = kPadLeft;
    else if (m.right) *event = kPadRight;
    else if (m.decide) *event = kPadDecide;
    else if (m.cancel) *event = kPadCancel;
    else return 0;
    return 1;
}

}  // namespace

// One player's half of the page: his step and the items of it.
class TwoPlayerHalf {
public:
    TwoPlayerHalf(ArcadeControl& control, int player) : c_(control), player_(player) {}
    ~TwoPlayerHalf() {
        dropStepItems();
        dropCar();
    }
    // The destructor terminates the items and the car held here, so a copy would terminate them a
    // second time.
    TwoPlayerHalf(const TwoPlayerHalf&) = delete;
    TwoPlayerHalf& operator=(const TwoPlayerHalf&) = delete;

    // One frame of the player's step with this frame's pad event (null: none): true when the
    // page ends, its answer in *result.
    bool frame(int otherStep, const ArcadePadEvent* event, int* result);
    // The car's entry prepared (its range and start when `start`): holder, colours and the car
    // in 3-D.
    void prepareCar(bool start = true);
    void dropStepItems();

    // Steps come in pairs: an odd step builds its items in one frame and passes to the even one
    // after it, which waits for the pad (1 and 2 class, 3 and 4 car, 5 and 6 transmission, 7 and 8
    // tyres, 11 and 12 assist). Outside the pairs, 0 is cancelled, 9 is ready and 10 ends the
    // page.
    int step = 1;

private:
    ArcadePlayerChoice& choice() { return c_.selection.player(player_); }
    TwoPlayerStepRules rules();
    // The layout item of that name (player 2's with "_2p" when `own`) on the page.
    Item* add(const char* name, bool own = true, bool mirrored = false);
    MiniCursor* addCursor(SmartIndexT<int>* index);
    void buildClass();
    void buildCar();
    void buildChoice(const char* const (&names)[4], int value);
    void buildAssist();
    void dropCar();
    // A choice step's answer to a pad event: the step moves on when decided or cancelled.
    void choose(SmartIndexT<int>& index, ArcadePadEvent event, bool refused, int moveSound);

    ArcadeControl& c_;
    int player_;
    static constexpr int kMostItems = 48;
    // The first count_ entries are the current step's items. Code that adds one tests count_
    // against kMostItems first; what finds no room is left out.
    Object* items_[kMostItems] = {};
    int count_ = 0;
    // Kept apart from items_ because it outlives the step that shows it first: dropStepItems
    // leaves it standing during the later choices.
    Car* car_ = nullptr;
    Item* carName_ = nullptr;
};

// Worked out afresh at each decide or cancel, since the answers depend on the class now chosen,
// the course and the page's layout. Tyres are skipped on dirt courses and for the two garage
// classes; the assist step needs this player's assist title in the layout.
TwoPlayerStepRules TwoPlayerHalf::rules() {
    TwoPlayerStepRules r;
    r.podRace = c_.selection.kind == kArcadePodRace;
    const int cls = choice().classIndex.value;
    r.tyresSkipped = c_.selection.isDirtCourse() || cls == kClassHomeGarage || cls == kClassGuestGarage;
    PageLayout* layout = c_.pages.currentLayout();
    r.hasAssist = layout && layout->findItem(player_ == 2 ? "assist_title_2p" : "assist_title");
    return r;
}

// Returns null and adds nothing when the name is null, the page has no layout or root, the array
// is full or the layout lacks the item, so callers may offer names a page does not have. With
// `own`, "speed" becomes "speed_2p" for player 2; without it both players share one record.
Item* TwoPlayerHalf::add(const char* name, bool own, bool mirrored) {
    PageLayout* layout = c_.pages.currentLayout();
    Transitive* root = c_.pages.pageRoot(0);
    char full[96];
    std::snprintf(full, sizeof full, own && player_ == 2 ? "%s_2p" : "%s", name ? name : "");
    if (!name || !layout || !root || count_ >= kMostItems || !layout->findItem(full)) return nullptr;
    auto* item = new Item(full, layout);
    if (mirrored) {
        // Drawn at three quarters of their size; player 2's copy mirrored about the middle.
        item->width *= kPairSize;
        item->height *= kPairSize;
        // x.position is the item's centre, so the scaling above leaves it in place and a logo
        // centred at 160 goes to 480 for player 2.
        if (player_ == 2) item->x.position = 640 - item->x.position;
    }
    item->attachTo(root);
    items_[count_++] = item;
    return item;
}

MiniCursor* TwoPlayerHalf::addCursor(SmartIndexT<int>* index) {
    PageLayout* layout = c_.pages.currentLayout();
    Transitive* root = c_.pages.pageRoot(0);
    const ItemRecord record = layout ? layout->findItem(player_ == 2 ? "mini_cars_2p" : "mini_cars") : ItemRecord{};
    if (!record || !root || count_ >= kMostItems) return nullptr;
    auto* cursor = new MiniCursor(record, layout, index);
    cursor->attachTo(root);
    items_[count_++] = cursor;
    return cursor;
}

// A second call in a row does nothing because count_ is already 0; frame() clears a step that
// ended and the next build method clears again.
void TwoPlayerHalf::dropStepItems() {
    for (int i = 0; i < count_; ++i) items_[i]->terminate();
    count_ = 0;
    carName_ = nullptr;
}

void TwoPlayerHalf::dropCar() {
    if (car_) car_->terminate();
    car_ = nullptr;
}

void TwoPlayerHalf::buildClass() {
    dropStepItems();
    SmartIndexT<int>& cls = choice().classIndex;
    PageLayout* layout = c_.pages.currentLayout();
    if (MiniCursor* cursor = addCursor(&cls)) {
        // Cells count from 0 while classes run from cls.first up to, not including, cls.end: with
        // first 2, class 3 fills cell 1. A class without a "_mini" item gets its mark but no
        // picture. The mark uses the same test that makes a decide refused.
        for (int k = cls.first; k < cls.end; ++k) {
            char mini[64];
            std::snprintf(mini, sizeof mini, "%s_mini", arcadeClassPageName(k));
            if (ItemRecord r = layout->findItem(mini)) cursor->setCell(k - cls.first, r, layout);
            cursor->setMark(k - cls.first, c_.selection.isClassDisabled(k, player_) ? 1 : 0);
        }
        if (layout->findItem("class_x")) cursor->setItem("class_x", layout);
    }
    char logo[64];
    std::snprintf(logo, sizeof logo, "%s_logo", arcadeClassPageName(cls.value));
    add(logo, false, true);
}

// `start` is false when the player has only moved along the car list, so that the car page is not
// started again under him. The old car goes before the layout is tested; on a page without a "car"
// frame car_ therefore stays null, which frame() checks before recolouring.
void TwoPlayerHalf::prepareCar(bool start) {
    if (start) c_.selection.startCarPage(player_);
    arcadeShowEntryCar(c_.selection, player_);
    dropCar();
    PageLayout* layout = c_.pages.currentLayout();
    Transitive* root = c_.pages.pageRoot(0);
    const ItemRecord frame = layout ? layout->findItem("car") : ItemRecord{};
    if (!frame || !root) return;
    // The car in 3-D over the frame, in the player's own load buffer and car index.
    car_ = new Car(nullptr, &menuShowRoomCar(), player_ - 1);
    const float x = frame.left() + frame.width() / 2;
    car_->x = {0, 0, player_ == 2 ? 640 - x : x};
    // The record is measured from the bottom of the 448-high screen and the car from the top:
    // bottom 100 and height 80 put the centre at 140, which becomes 308.
    car_->y = {0, 0, 448 - (frame.bottom() + frame.height() / 2)};
    car_->width = frame.width();
    car_->height = frame.height();
    car_->priority = frame.priority() - (player_ == 2 ? 0.5f : 0.0f);
    car_->setCar(MenuCarHolder::instance());
    car_->setColour(choice().colorIndex.value);
    car_->attachTo(root);
}

// Needs prepareCar to have run, since it reads the car index and the holder. The class step's
// decide and the pod race's start both see to that before step 3.
void TwoPlayerHalf::buildCar() {
    dropStepItems();
    ArcadePlayerChoice& p = choice();
    SmartCarIndex& car = *p.carIndex;
    PageLayout* layout = c_.pages.currentLayout();
    carName_ = add(arcadeCarShortName(c_.selection, player_, car.value), false, true);
    if (MiniCursor* cursor = addCursor(&car)) {
        for (int i = car.first; i < car.end; ++i) {
            char mini[64];
            const char* name = arcadeCarShortName(c_.selection, player_, i);
            std::snprintf(mini, sizeof mini, "%s_mini", name ? name : "");
            if (ItemRecord r = layout->findItem(mini)) cursor->setCell(i - car.first, r, layout);
            cursor->setMark(i - car.first, c_.selection.isCarDisabled(i, player_) ? 1 : 0);
        }
        if (layout->findItem("car_x")) cursor->setItem("car_x", layout);
    }
    if (layout->findItem(player_ == 2 ? "color_chip_2p" : "color_chip") && count_ < kMostItems) {
        uint32_t colours[kPairColours];
        const MenuCarHolder* holder = MenuCarHolder::instance();
        const int n = holder ? holder->colorValues(colours, kPairColours, 0) : 0;
        auto* chips = new SelectBox(player_ == 2 ? "color_chip_2p" : "color_chip", &p.colorIndex, colours, n, layout);
        chips->attachTo(c_.pages.pageRoot(0));
        items_[count_++] = chips;
    }
    const MenuCarHolder* holder = MenuCarHolder::instance();
    const MenuCarFigures figures = holder ? holder->figures() : MenuCarFigures();
    if (figures.driveTrain[0]) add(arcadeDriveLayoutItem(figures.driveTrain));
    for (const char* label : {"handling", "speed", "acceleration"}) add(label);
    CircleGauge* gauges[3];
    for (int i = 0, n = arcadeCarGauges(layout, player_ == 2 ? "_2p" : "", gauges); i < n; ++i) {
        if (count_ >= kMostItems) {
            // Not attached to the root yet, so nothing else would free a gauge that finds no room.
            delete gauges[i];
            continue;
        }
        gauges[i]->attachTo(c_.pages.pageRoot(0));
        items_[count_++] = gauges[i];
    }
    // The power and torque texts, made from their layout records.
    for (const char* name : {"ps", "kgm"}) {
        char full[16];
        std::snprintf(full, sizeof full, player_ == 2 ? "%s_2p" : "%s", name);
        if (!layout->findItem(full) || count_ >= kMostItems) continue;
        String* text = makeLayoutText(full, layout, kPairTextSize);
        char figure[64];
        if (name[0] == 'p') carPowerText(figures, activeUnits, figure, sizeof figure);
        else carTorqueText(figures, activeUnits, figure, sizeof figure);
        text->setText(figure);
        text->setAlignment(kPairTextAlign);
        text->attachTo(c_.pages.pageRoot(0));
        items_[count_++] = text;
    }
}

// Value 0 marks the first choice, any other value the second: transmission 0 shows "auto_yes" and
// "manu_no", 1 shows "auto_no" and "manu_yes". It clears nothing itself, so callers drop the
// previous pair first.
void TwoPlayerHalf::buildChoice(const char* const (&names)[4], int value) {
    // names: the first choice's "no" and "yes" items, then the second's.
    add(value == 0 ? names[1] : names[0]);
    add(value == 0 ? names[2] : names[3]);
}

void TwoPlayerHalf::buildAssist() {
    dropStepItems();
    gamePrintf("menus: assist step, player %d\n", player_);
    add("assist_title");
    static const char* const kYes[3] = {"assist_0_yes", "assist_1_yes", "assist_2_yes"};
    static const char* const kNo[3] = {"assist_0_no", "assist_1_no", "assist_2_no"};
    for (int a = 0; a < 3; ++a) add(a == choice().assistIndex.value ? kYes[a] : kNo[a]);
}

// Up moves the index by -1 and down by 1; a move the index turns down only plays the refused
// sound. Left and right have no effect here. A refused decide keeps the step, so a disabled class
// or car can be looked at but not taken.
void TwoPlayerHalf::choose(SmartIndexT<int>& index, ArcadePadEvent event, bool refused, int moveSound) {
    if (event == kPadUp || event == kPadDown) {
        playSe(index.move(event == kPadUp ? -1 : 1) ? moveSound : kPairSeRefused);
    } else if (event == kPadDecide) {
        if (refused) {
            playSe(kPairSeRefused);
            return;
        }
        playSe(kPairSeDecide);
        if (step == 12) choice().assistChosen = true;
        const int next = twoPlayerDecided(step, rules());
        // Step 3 builds its items from the car index and the holder, so the car is prepared before
        // the step moves on.
        if (step == 2) prepareCar();
        step = next;
    } else if (event == kPadCancel) {
        playSe(kPairSeCancel);
        const int next = twoPlayerCancelled(step, rules());
        // The class step shows no car, and dropStepItems would leave it standing because it is not
        // in items_.
        if (step == 4) dropCar();
        step = next;
    }
}

static const char* const kPairTransmissionItems[4] = {"auto_no", "auto_yes", "manu_no", "manu_yes"};
static const char* const kPairTyreItems[4] = {"racing_no", "racing_yes", "dri_no", "dri_yes"};

bool TwoPlayerHalf::frame(int otherStep, const ArcadePadEvent* event, int* result) {
    ArcadePlayerChoice& p = choice();
    switch (step) {
    case 0:
        *result = 0;
        return true;
    case 1: buildClass(); step = 2; return false;
    case 3: buildCar(); step = 4; return false;
    case 5:
        dropStepItems();
        p.transmissionIndex.setRange(0, 2);
        buildChoice(kPairTransmissionItems, p.transmissionIndex.value);
        step = 6;
        return false;
    case 7:
        dropStepItems();
        p.tyreIndex.setRange(0, 2);
        buildChoice(kPairTyreItems, p.tyreIndex.value);
        step = 8;
        return false;
    case 11: buildAssist(); step = 12; return false;
    case 10:
        dropStepItems();
        *result = 1;
        return true;
    // No items here: the player waits and can still go back. If player 1 waits at 9 when player 2
    // arrives, player 1's next frame moves him to 10 and the frame after ends the page with 1.
    // Player 2 meanwhile sees 10, not 9, and does not advance as well.
    case 9:
        if (event && *event == kPadCancel) {
            playSe(kPairSeCancel);
            step = twoPlayerCancelled(9, rules());
        } else if (otherStep == 9) {
            step = 10;
        }
        return false;
    default: break;
    }
    if (!event) return false;
    const int before = step;
    switch (step) {
    case 2: {
        const int cls = p.classIndex.value;
        choose(p.classIndex, *event, c_.selection.isClassDisabled(cls, player_), kPairSeMove);
        // A decide or cancel has left the step and a refused move changes nothing, so the row and
        // logo are rebuilt for a real move only.
        if (step == 2 && p.classIndex.value != cls) buildClass();
        break;
    }
    case 4: {
        const int car = p.carIndex->value;
        // Left and right pick the colour and do not reach choose(). The standing car is recoloured
        // without being loaded again.
        if (*event == kPadLeft || *event == kPadRight) {
            const bool moved = p.colorIndex.move(*event == kPadLeft ? -1 : 1);
            playSe(moved ? kPairSeChange : kPairSeRefused);
            if (moved && car_) car_->setColour(p.colorIndex.value);
            break;
        }
        choose(*p.carIndex, *event, c_.selection.isCarDisabled(car, player_), kPairSeMove);
        if (step == 4 && p.carIndex->value != car) {
            // The new car must be in the holder before buildCar reads its colours and figures, so
            // this order matters.
            prepareCar(false);
            buildCar();
        }
        break;
    }
    case 6:
        choose(p.transmissionIndex, *event, false, kPairSeChange);
        if (step == 6) {
            dropStepItems();
            buildChoice(kPairTransmissionItems, p.transmissionIndex.value);
        }
        break;
    case 8:
        choose(p.tyreIndex, *event, false, kPairSeChange);
        if (step == 8) {
            dropStepItems();
            buildChoice(kPairTyreItems, p.tyreIndex.value);
        }
        break;
    case 12:
        choose(p.assistIndex, *event, false, kPairSeChange);
        if (step == 12) buildAssist();
        break;
    default: break;
    }
    // A step that ended takes its items with it (the car stays from the car step on).
    if (step != before && (step == 0 || step == 1 || step == 3 || step == 5 || step == 7 || step == 9 || step == 11))
        dropStepItems();
    if (step == 9 && before != 9) gamePrintf("menus: two-player car page: player %d ready\n", player_);
    return false;
}

// Returns 1 when both players are ready and 0 otherwise; result starts at 0, so leaving through
// endFlag gives the same answer as a cancel. The page is built first because the halves take their
// layout and root from it.
int ArcadeControl::selectCars2p(bool) {
    setAndBuild("ar/select_car_2p");
    startMovie(kMovieCars);
    menu2.bind(menuPadSource(), 21);
    int result = 0;
    {
        // Both halves die at the end of this block, after fadeOut and before leavePage, so a car
        // still standing stays in view during the fade.
        TwoPlayerHalf one(*this, 1), two(*this, 2);
        if (selection.kind == kArcadePodRace) {
            // The pod race's class is fixed: both cars are prepared at once.
            for (TwoPlayerHalf* half : {&one, &two}) {
                half->prepareCar();
                half->step = 3;
            }
        }
        fadeIn();
        waitFields(10);
        gamePrintf("menus: two-player car page shown\n");
        for (;;) {
            pollFrame();
            menu2.refresh();
            ArcadePadEvent e1, e2;
            const bool p1 = readPadEvent(&e1) != 0;
            const bool p2 = pairPadEvent(menu2, &e2) != 0;
            // Player 1 runs first, so player 2 is given player 1's step as already changed in this
            // frame. The half that ends the page has dropped its own items by then; only the
            // other's need clearing.
            if (one.frame(two.step, p1 ? &e1 : nullptr, &result)) {
                two.dropStepItems();
                break;
            }
            if (two.frame(one.step, p2 ? &e2 : nullptr, &result)) {
                one.dropStepItems();
                break;
            }
            if (endFlag) break;
        }
        fadeOut();
    }
    menu2.unbind();
    gamePrintf("menus: two-player car page ended with %d\n", result);
    leavePage();
    return result;
}

}  // namespace kzqx_menu
