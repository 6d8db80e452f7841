// The arcade menu's selection pages: the course, class, car and compulsory pages, each a loop of
// the control over its own page's items, moved by the pad through the selection's rules.
#include <cstdio>
#include <cstring>
#include <optional>

#include "base/stdlib/game_printf.h"
#include "console/link/link_node.h"
#include "game/database/display_format.h"
#include "game/database/product_config.h"
#include "game/database/region_units.h"
#include "game/menu/arcade/arcade_items.h"
#include "game/menu/arcade/arcade_texts.h"
#include "game/menu/arcade/arcade_widgets.h"
#include "game/menu/car/menu_car_data.h"
#include "game/menu/car/menu_car_holder.h"
#include "game/menu/car/show_room_car.h"
#include "game/menu/framework/blur_2d.h"
#include "game/menu/framework/cross.h"
#include "game/menu/framework/item.h"
#include "game/menu/framework/menu_sound.h"
#include "game/menu/framework/menu_view.h"
#include "game/menu/framework/operator.h"
#include "game/menu/framework/small_items.h"
#include "game/menu/screens/arcade_link.h"
#include "game/menu/screens/arcade_screen.h"
#include "game/menu/screens/menu_car.h"
#include "game/save/game_status.h"
#include "game/save/record_tables.h"

namespace kzqx_menu {

namespace {

constexpr float kRowPitch = 488.0f;  // the 448-line page and a gap of 40
constexpr float kRowLift = 134.4f;

// The fixed buffer is returned by value, so a call such as with(course, "_logo").text stays valid
// until the end of the statement that uses it. A pointer into it must not be kept longer; the mini
// names are held in a local for that reason, as they are used twice.
struct Named {
    char text[96];
};

// A name that can't be joined, for instance because it does not fit, comes back as an empty text
// and not as a half-written one.
Named with(const char* name, const char* suffix) {
    Named n{};
    if (!arcadeNameWith(name, suffix, n.text, sizeof n.text)) n.text[0] = 0;
    return n;
}

// Reads four bytes, lowest first, whatever the alignment of p. Each byte is widened to unsigned
// before its shift, so a top byte of 0x80 or more does not overflow a signed int. Bytes 05 00 00
// 00 give 5.
int32_t readI32(const uint8_t* p) { return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24); }

const char* carShortName(ArcadeSelection& s, int player, int i) { return arcadeCarShortName(s, player, i); }

}  // namespace

// An entry with a car code is named by that code; otherwise the garage car at the index supplies
// the name. The result is null when the entry has neither, so callers test it before they build
// item names from it.
const char* arcadeCarShortName(ArcadeSelection& s, int player, int i) {
    if (const char* code = s.carCode(player, i)) return code;
    kzqx_game::GarageCar* car = s.garageCar(player, i);
    return car ? car->makerName() : nullptr;
}

// Reports at most one event a frame. When several buttons are down, the first in the order up,
// down, left, right, decide, cancel wins. Without an event the result is 0 and *event is left
// unset, so it may be read only after a 1.
int ArcadeControl::readPadEvent(ArcadePadEvent* event) {
    if (menu.up) *event = kPadUp;
    else if (menu.down) *event = kPadDown;
    else if (menu.left) *event = kPadLeft;
    else if (menu.right) *event = kPadRight;
    else if (menu.decide) *event = kPadDecide;
    else if (menu.cancel) *event = kPadCancel;
    else return 0;
    return 1;
}

// Sound 0 means that the step is silent.
void ArcadeControl::answer(const ArcadeStepAnswer& a) {
    if (a.sound) playSe(a.sound);
}

// The bar is made on the first call that finds a page root and a "cross_bar" item, and later calls
// only give the same object new targets. That is why the item rebuilds can call this each time
// without stacking up bars.
void ArcadeControl::placeCrossBar(int column, int row) {
    PageLayout* layout = pages.currentLayout();
    Transitive* root = pages.pageRoot(0);
    if (!layout || !root || !layout->findItem("cross_bar")) return;
    if (!crossBar_) {
        crossBar_ = new Cross(0);
        crossBar_->bindByName("cross_bar", layout);
        crossBar_->targetY = crossBar_->y.position;
        crossBar_->attachTo(root);
        crossBar_->scrollTo(column);
        // Kept because y moves once a lower row is chosen; later targets are worked out from this
        // stored height and not from where the bar happens to be.
        crossBar_->extra[3] = crossBar_->y.position;  // the row-0 position
    } else {
        crossBar_->targetX = 0;
        crossBar_->wrapOffset(column);
    }
    const float row0 = crossBar_->extra[3];
    // Row 0 returns to the stored height. Row 1 lies 488 + 134.4 = 622.4 below it and row 2 lies
    // 976 + 134.4 = 1110.4 below; the lift is added once, not once per row.
    crossBar_->targetY = row > 0 ? row0 - float(row) * kRowPitch - kRowLift : row0;
}

// Throws away the page's items and builds them again from the selection's current course, so it
// has to run after the index has changed. The config, the course list and the course name may each
// be null, and the items that need them are then left out or left without text.
void ArcadeControl::buildCourseItems() {
    deleteItems();
    const ProductConfig* config = selection.sources().config;
    const char* list = selection.courseList();
    SmartCourseIndex& index = selection.courseIndex;
    const char* course = selection.courseName(index.value);
    placeCrossBar(index.get(), 0);
    // An arrow appears only where there is an entry to move to: with five courses, position 0 gets
    // the right arrow alone and position 4 the left one alone.
    if (index.get() > 0) addItem("arrow_l");
    if (index.get() < index.size() - 1) addItem("arrow_r");
    addItem("arrow");
    if (course) {
        addItem(course);
        addItem(with(course, "_logo").text);
        addItem(with(course, "_doc").text);
    }
    addItem("total_length");
    if (Item* length = addItem("length"); length && config && list) {
        // The length is cut to whole metres before either unit is formatted, so the miles are
        // worked out from the cut value too. In metres the number is padded to four places: 850 is
        // written with one leading space.
        const int metres = int(config->courseLength(index.value, list));
        char text[32];
        // Miles with three decimals; metres whole.
        if (activeUnits.system)
            std::snprintf(text, sizeof text, "%.3f%s", double(activeUnits.distanceFromMetres(float(metres))),
                          activeUnits.distanceUnit());
        else
            std::snprintf(text, sizeof text, "%4d%s", metres, activeUnits.shortDistanceUnit());
        length->setText(text);
    }
    if (selection.kind == kArcadeSingleRace && config && list) {
        static const char* const kAreas[6] = {"area_a", "area_b", "area_c", "area_d", "area_e", "area_f"};
        int level = config->courseLevel(index.value, list);
        // The level indexes the table directly, so this test keeps it within the six names: level
        // 2 gives "area_c", while -1 or 6 adds no item.
        if (level >= 0 && level < 6) addItem(kAreas[level]);
    }
    addItem(selection.isDirtCourse() ? "dirt" : "tarmac");
    // With a null course name showStill returns at once, and the picture keeps what it had.
    showStill(coursePicture, 0, course);
    // The mini cursor: one entry per course, an "x" on each disabled one.
    for (int i = 0; i < selection.courseCount(); ++i) {
        const char* name = selection.courseName(i);
        if (!name) continue;
        Named mini = with(name, "_mini");
        addItem(mini.text);
        // The "x" is added with the layout record of the mini item it marks, so the name has to be
        // the same one that was just added.
        if (selection.isCourseDisabled(i)) addItem("x", pages.currentLayout()->findItem(mini.text));
    }
}

// Runs the course page until a step yields a result of 0 or more, and returns it; 0 also stands
// for a timeout and for a link whose other consoles did not answer. A result below 0 keeps the
// page open. Outside a link battle the pad alone drives the page, while in one each frame goes
// through linkPageFrame.
int ArcadeControl::selectCourse(bool forward) {
    startMovie(kMovieCourse);
    setAndBuild("ar/select_course");
    selection.startCoursePage(forward);
    buildCourseItems();
    // Sets the wait to 1, so the first frame without a pad event already tries the entry's movie
    // instead of sitting out the delay used after a move.
    entryMovieOpened();
    if (forward && selection.kind == kArcadeSingleRace) showLevelMarker();
    fadeIn();
    waitFields(10);
    int result = 0;
    std::optional<LinkPageChoice> link;
    if (selection.kind == kArcadeLink && omk1394::instance()) link.emplace(*omk1394::instance());
    // enter() is called once, before the first frame. If it fails the body never runs and result
    // is still 0, so the page closes as if cancelled; otherwise only the breaks end the loop.
    for (bool shared = !link || link->enter(); shared;) {
        pollFrame();
        if (timedOut) {
            playSe(1);
            result = 0;
            break;
        }
        ArcadePadEvent event;
        const bool pressed = readPadEvent(&event);
        // Has to be called on quiet frames as well, since they count down the movie's delay. A
        // press sets the wait to 5; four quiet frames bring it to 1 and the fifth starts the movie
        // of the entry then selected.
        entryMovieFrame(selection.courseName(selection.courseIndex.value), pressed);
        // In a link battle a quiet frame must still go on, because another console's decision can
        // arrive without a press here.
        if (!pressed && !link) continue;
        const int before = selection.courseIndex.value;
        ArcadeStepAnswer a = pressed ? arcadeCourseEvent(selection, event) : ArcadeStepAnswer{0, -1};
        if (link) {
            result = linkPageFrame(*link, pressed ? &a : nullptr, true, selection.courseIndex, selection.courseCount());
        } else {
            answer(a);
            result = a.result;
        }
        // The index is compared with its value before the frame, so the items follow a change
        // whether it came from this pad or through the link.
        if (selection.courseIndex.value != before) buildCourseItems();
        if (result >= 0) break;
    }
    if (result < 0) result = 0;
    // The marker put up on the way in stays for the following pages when the player goes on, and
    // is taken down only when the page is left backwards.
    if (!result && selection.kind == kArcadeSingleRace) hideLevelMarker();
    fadeOut();
    deleteItems();
    runFrame();
    leavePage();
    selection.leaveCoursePage();
    return result;
}

// The class range starts at cls.first, which need not be 0, so the bar's column is the distance
// from it. With first 2 and end 6, class 2 is column 0 with only a right arrow, and class 5 is
// column 3 with only a left one.
void ArcadeControl::buildClassItems() {
    deleteItems();
    SmartIndexT<int>& cls = selection.player(1).classIndex;
    placeCrossBar(cls.value - cls.first, 0);
    if (cls.value > cls.first) addItem("arrow_l");
    if (cls.value < cls.end - 1) addItem("arrow_r");
    addItem("arrow");
    for (int c = cls.first; c < cls.end; ++c) {
        Named mini = with(arcadeClassPageName(c), "_mini");
        addItem(mini.text);
        if (selection.isClassDisabled(c, 1)) addItem("x", pages.currentLayout()->findItem(mini.text));
    }
    // The cursor can stand on a disabled class; the page then shows the description and label
    // chosen for that state.
    const bool disabled = selection.isClassDisabled(cls.value, 1);
    addItem(with(arcadeClassPageName(cls.value), "_logo").text);
    char doc[64];
    if (arcadeClassDocName(cls.value, disabled, doc, sizeof doc)) addItem(doc);
    addItem(disabled ? "disabled" : "undisabled");
    showStill(classPicture, 1, arcadeClassPageName(cls.value));
}

// Works like selectCourse, with the class index of player 1 as the shared value. The reference is
// taken once and read afresh each frame, so changes made by the pad step or by the link are both
// seen.
int ArcadeControl::selectClass(bool forward) {
    startMovie(kMovieClass);
    setAndBuild("ar/select_class");
    selection.startClassPage();
    buildClassItems();
    entryMovieOpened();
    if (forward && selection.kind == kArcadeSingleRace) showAreaMarker();
    fadeIn();
    waitFields(10);
    int result = 0;
    std::optional<LinkPageChoice> link;
    if (selection.kind == kArcadeLink && omk1394::instance()) link.emplace(*omk1394::instance());
    SmartIndexT<int>& cls = selection.player(1).classIndex;
    for (bool shared = !link || link->enter(); shared;) {
        pollFrame();
        if (timedOut) {
            playSe(1);
            result = 0;
            break;
        }
        ArcadePadEvent event;
        const bool pressed = readPadEvent(&event);
        entryMovieFrame(arcadeClassPageName(cls.value), pressed);
        if (!pressed && !link) continue;
        const int before = cls.value;
        ArcadeStepAnswer a = pressed ? arcadeClassEvent(selection, event) : ArcadeStepAnswer{0, -1};
        if (link) {
            // cls.end is the exclusive upper bound of the index itself, not the number of classes,
            // which would be too small whenever the range starts above 0.
            result = linkPageFrame(*link, pressed ? &a : nullptr, false, cls, cls.end);
        } else {
            answer(a);
            result = a.result;
        }
        if (cls.value != before) buildClassItems();
        if (result >= 0) break;
    }
    if (result < 0) result = 0;
    if (!result && selection.kind == kArcadeSingleRace) hideAreaMarker();
    fadeOut();
    deleteItems();
    leavePage();
    selection.leaveClassPage();
    return result;
}

constexpr float kFigureTextSize = 24.0f;
constexpr int kFigureTextAlign = 12;
// Colours of a car offered at most: a garage car's own colour past it has no chip.
constexpr int kMostCarColours = 256;

// Takes ownership in every case: the object is attached and recorded, or deleted when there is no
// page root or the table is full. A caller may not use its pointer afterwards without making sure
// that the object was taken.
void ArcadeControl::addCarShow(Object* object) {
    Transitive* root = pages.pageRoot(0);
    if (!object) return;
    if (!root || carShowCount_ >= kCarShowObjects) {
        delete object;
        return;
    }
    object->attachTo(root);
    carShow_[carShowCount_++] = object;
}

// The objects are ended through terminate() and not deleted here. menuCar_ points at one of them,
// so it is cleared as well; buildCarItems tests it before setting a colour.
void ArcadeControl::deleteCarShow() {
    for (int i = 0; i < carShowCount_; ++i) carShow_[i]->terminate();
    carShowCount_ = 0;
    menuCar_ = nullptr;
}

// Rebuilds the model, colour chips, figures and gauges for the car now in the holder.
// arcadeShowEntryCar has to run first, since it loads that car and sets the colour index used
// here.
void ArcadeControl::buildCarShow() {
    deleteCarShow();
    PageLayout* layout = pages.currentLayout();
    if (!layout) return;
    const MenuCarHolder* holder = MenuCarHolder::instance();
    const MenuCarFigures figures = holder ? holder->figures() : MenuCarFigures();
    ArcadePlayerChoice& p = selection.player(1);
    // The car in 3-D over its frame, in player 1's load buffer, at the frame's depth.
    if (const ItemRecord frame = layout->findItem("car")) {
        auto* car = new Car(nullptr, &menuShowRoomCar(), 0);
        car->x = {0, 0, frame.left() + frame.width() / 2};
        // Layout records measure from the bottom edge while the object's y runs the other way on
        // the 448-line page. A frame with bottom 100 and height 200 has its centre at 200, which
        // becomes 248.
        car->y = {0, 0, 448 - (frame.bottom() + frame.height() / 2)};
        car->width = frame.width();
        car->height = frame.height();
        car->priority = frame.priority();
        car->setCar(holder);
        car->setColour(p.colorIndex.value);
        addCarShow(car);
        // addCarShow may have refused and deleted the car, so the pointer is kept only when it is
        // the last one recorded.
        if (carShowCount_ && carShow_[carShowCount_ - 1] == car) menuCar_ = car;
    }
    if (layout->findItem("color_chip")) {
        uint32_t colours[kMostCarColours];
        const int n = holder ? holder->colorValues(colours, kMostCarColours, 0) : 0;
        addCarShow(new SelectBox("color_chip", &p.colorIndex, colours, n, layout));
    }
    // Without the car data the drive layout is not known: no layout item rather than a guess.
    if (figures.driveTrain[0]) {
        if (const char* name = arcadeDriveLayoutItem(figures.driveTrain); layout->findItem(name))
            addCarShow(new Item(name, layout));
    }
    // Only "ps" and "kgm" are given a figure worked out here, in the active units; the other three
    // just get the same alignment and appearing effect.
    for (const char* name : {"ps", "kgm", "handling", "speed", "acceleration"}) {
        String* text = makeLayoutText(name, layout, kFigureTextSize);
        char figure[64];
        if (!std::strcmp(name, "ps") && layout->findItem(name)) {
            carPowerText(figures, activeUnits, figure, sizeof figure);
            text->setText(figure);
        } else if (!std::strcmp(name, "kgm") && layout->findItem(name)) {
            carTorqueText(figures, activeUnits, figure, sizeof figure);
            text->setText(figure);
        }
        text->setAlignment(kFigureTextAlign);
        text->addOperation(programs::textAppear);
        addCarShow(text);
    }
    CircleGauge* gauges[3];
    for (int i = 0, n = arcadeCarGauges(layout, "", gauges); i < n; ++i) addCarShow(gauges[i]);
    // The ticker stands over the car's frame.
    auto* ticker = new TransitiveEX(holder);
    const ItemRecord frame = layout->findItem("car");
    // Without a frame the ticker falls back to 320, 224, the middle of the 640 by 448 page.
    ticker->x = {0, 0, frame ? frame.left() + frame.width() / 2 : 320.0f};
    ticker->y = {0, 0, frame ? 448 - (frame.bottom() + frame.height() / 2) : 224.0f};
    addCarShow(ticker);
}

// The blur over the page, just above the car's frame; it blurs once its program raises it.
void ArcadeControl::startBlur() {
    // Ends an earlier blur first, so a repeated call never leaves two over the page.
    deleteBlur();
    PageLayout* layout = pages.currentLayout();
    Transitive* root = pages.pageRoot(0);
    if (!layout || !root) return;
    const ItemRecord frame = layout->findItem("car");
    blur_ = new Blur2D;
    blur_->x = {0, 0, 320};
    blur_->y = {0, 0, 224};
    blur_->width = 640;
    blur_->height = 448;
    blur_->priority = (frame ? frame.priority() : 0.0f) + 0.5f;
    blur_->attachTo(root);
}

void ArcadeControl::deleteBlur() {
    if (blur_) blur_->terminate();
    blur_ = nullptr;
}

// The car the entry shows goes to the car holder; the colour range follows it.
int arcadeCarGauges(const PageLayout* layout, const char* suffix, CircleGauge** out) {
    // The car data carries no rating bytes, which the gauges count as 7.
    const ShowRoomCar& shown = menuShowRoomCar();
    // Until the show room car is built there is no top speed to ask for, and the gauge is given 0.
    const GaugeCar car{0, 0, shown.built() ? float(shown.topSpeedKmh(true)) : 0.0f};
    static const char* const kGauges[3] = {"handling_gauge", "speed_gauge", "acceleration_gauge"};
    int n = 0;
    for (int kind = 0; kind < 3; ++kind) {
        char name[32];
        std::snprintf(name, sizeof name, "%s%s", kGauges[kind], suffix ? suffix : "");
        // Gauges are packed without gaps: a layout with only the handling and acceleration items
        // fills out[0] and out[1] and returns 2. The caller needs room for three and owns what it
        // receives; the kind passed on is still the place in the table, here 0 and 2.
        if (layout && layout->findItem(name)) out[n++] = new CircleGauge(car, name, layout, kind);
    }
    return n;
}

// A garage car offers just its own colour, so colour 5 gives the range 5 to 6 with one entry. A
// car found by code offers 0 up to the holder's colour count. An entry with neither, or a code
// that fails to load, gets the single colour 0, so the range is never empty.
void arcadeShowEntryCar(ArcadeSelection& s, int player) {
    ArcadePlayerChoice& p = s.player(player);
    const int i = p.carIndex->value;
    MenuCarHolder* holder = MenuCarHolder::instance();
    int first = 0, end = 1;
    if (kzqx_game::GarageCar* car = s.garageCar(player, i)) {
        if (holder) holder->setCar(car->record);
        first = readI32(car->record.equipment + 12);
        if (first < 0) first = 0;
        end = first + 1;
    } else if (const char* code = s.carCode(player, i)) {
        if (holder && holder->setCarByCode(code)) end = holder->colorCount();
        if (end < 1) end = 1;
    }
    // The range is replaced before the value is set, since the previous car's range may not
    // contain the new first colour.
    p.colorIndex.setRange(first, end);
    p.colorIndex.set(first);
}

// Rebuilds the items for one step of the page. Step 2 puts the bar in row 1 and step 3 in row 2,
// and the other steps use row 0. The colour name is read from the holder, so the holder must
// already have the selected car.
void ArcadeControl::buildCarItems(int step) {
    deleteItems();
    ArcadePlayerChoice& p = selection.player(1);
    SmartCarIndex& car = *p.carIndex;
    placeCrossBar(car.get(), step == 2 ? 1 : step == 3 ? 2 : 0);
    if (car.get() > 0) addItem("arrow_l");
    if (car.get() < car.size() - 1) addItem("arrow_r");
    if (const char* name = carShortName(selection, 1, car.value)) addItem(name);
    for (int i = 0; i < selection.carCount(1); ++i) {
        const char* name = carShortName(selection, 1, i);
        if (!name) continue;
        Named mini = with(name, "_mini");
        addItem(mini.text);
        if (selection.isCarDisabled(i, 1)) addItem("x", pages.currentLayout()->findItem(mini.text));
    }
    addItem("color_selection");
    // Null on the page's first build, which comes before buildCarShow; that method sets the colour
    // on the model itself.
    if (menuCar_) menuCar_->setColour(p.colorIndex.value);
    if (Item* colourName = addItem("color_name")) {
        MenuCarHolder* holder = MenuCarHolder::instance();
        const char* name = holder ? holder->colorName(p.colorIndex.value) : nullptr;
        // Names beginning "-" are the colour database's placeholders: nothing is shown.
        colourName->setText(name && name[0] != '-' ? name : "");
    }
    const bool automatic = p.transmissionIndex.value == 0;
    addItem(automatic ? "auto_yes" : "auto_no");
    addItem(automatic ? "manu_no" : "manu_yes");
    const bool dri = p.tyreIndex.value == 1;
    addItem(dri ? "racing_no" : "racing_yes");
    addItem(dri ? "dri_yes" : "dri_no");
    if (step == 4) {
        addItem("assist_title");
        static const char* const kYes[3] = {"assist_0_yes", "assist_1_yes", "assist_2_yes"};
        static const char* const kNo[3] = {"assist_0_no", "assist_1_no", "assist_2_no"};
        // Exactly one of the three assists is drawn as chosen when the index is 0 to 2: index 1
        // gives no, yes, no.
        for (int a = 0; a < 3; ++a) addItem(a == p.assistIndex.value ? kYes[a] : kNo[a]);
    }
}

// Walks the car page through the steps kept by ArcadeCarSteps. A finished choice returns the
// step's result, while a timeout or a fall back to step 0 returns 0. The entry car is loaded
// before the items and the car show are built, because both read the holder.
int ArcadeControl::selectCar(bool forward) {
    setAndBuild("ar/select_car");
    startMovie(kMovieCars);
    selection.startCarPage(1);
    arcadeShowEntryCar(selection, 1);
    const int cls = selection.player(1).classIndex.value;
    const bool garage = cls == kClassHomeGarage || cls == kClassGuestGarage;
    PageLayout* layout = pages.currentLayout();
    const bool hasAssist = layout && layout->findItem("assist_title");
    ArcadeCarSteps steps(selection.isDirtCourse() || garage, hasAssist);
    buildCarItems(1);
    buildCarShow();
    startBlur();
    if (forward && selection.kind == kArcadeSingleRace) showClassMarker();
    fadeIn();
    waitFields(10);
    // The car show loads the car's model after the page is built: only now does the page read.
    gamePrintf("menus: arcade car page shown, player %d\n", 1);
    int result = 0;
    for (;;) {
        pollFrame();
        if (timedOut) {
            playSe(1);
            break;
        }
        ArcadePadEvent event;
        if (!readPadEvent(&event)) continue;
        ArcadePlayerChoice& p = selection.player(1);
        // Copied before the event, which changes the car index and the step in place; the
        // comparisons below need the old values.
        const int car = p.carIndex->value, step = steps.step;
        // A CVT is not known without the car objects: every car offers both transmissions.
        ArcadeStepAnswer a = steps.event(selection, event, false);
        answer(a);
        if (steps.step == 4 && step != 4) gamePrintf("menus: assist step, player %d\n", 1);
        // The blur comes up only on the move from step 1 to 2 and goes only on the way back; moves
        // between later steps leave it alone. Running operations are stopped first, so that a
        // quick change of mind does not leave both programs working on it.
        if (step == 1 && steps.step == 2 && blur_) {
            blur_->stopOperations();
            blur_->addOperation(programs::blurStart);
        }
        if (step == 2 && steps.step == 1 && blur_) {
            blur_->stopOperations();
            blur_->addOperation(programs::blurEnd);
        }
        // A new car must be loaded and its show rebuilt before buildCarItems below, which takes
        // the colour name from the holder and sets the colour on the new model.
        if (p.carIndex->value != car) {
            arcadeShowEntryCar(selection, 1);
            buildCarShow();
        }
        buildCarItems(steps.step);
        if (a.result >= 0) {
            result = a.result;
            break;
        }
        if (steps.step == 0) break;
    }
    if (!result && selection.kind == kArcadeSingleRace) hideClassMarker();
    // The page fades while its objects still exist; they are removed only afterwards, and before
    // the page itself is left.
    fadeOut();
    deleteItems();
    deleteCarShow();
    deleteBlur();
    leavePage();
    selection.leaveCarPage();
    return result;
}

// Shows the selected entry with its three best times. Names are composed from the car index into
// one shared buffer, and an entry whose name can't be composed is skipped.
void ArcadeControl::buildCompulsoryItems() {
    deleteItems();
    ArcadePlayerChoice& p = selection.player(1);
    SmartCarIndex& car = *p.carIndex;
    placeCrossBar(car.get(), 0);
    char name[32];
    for (const char* suffix : {"_bg", "_logo", "_doc"})
        if (arcadeCompulsoryName(car.value, suffix, name, sizeof name)) addItem(name);
    addItem("arrow");
    if (car.get() > 0) addItem("arrow_l");
    if (car.get() < car.size() - 1) addItem("arrow_r");
    for (const char* label : {"power", "power_value", "weight", "weight_value", "tire", "tire01", "record"}) addItem(label);
    static const char* const kRanks[3][2] = {{"first", "first_time"}, {"second", "second_time"}, {"third", "third_time"}};
    kzqx_game::GameStatus* status = selection.sources().status;
    for (int rank = 0; rank < 3; ++rank) {
        addItem(kRanks[rank][0]);
        if (Item* time = addItem(kRanks[rank][1])) {
            // A time of 0 stands for an empty place in the record and is drawn as dashes, as are
            // all three places when there is no game status.
            uint32_t ms = status ? status->timeTrials.value(car.value, rank) : 0;
            char text[32];
            if (ms == 0) std::snprintf(text, sizeof text, "--:--:--");
            else formatLapTime(text, sizeof text, ms);
            time->setText(text);
        }
    }
    for (int i = 0; i < selection.carCount(1); ++i)
        if (arcadeCompulsoryName(i, "_mini", name, sizeof name)) addItem(name);
    const bool automatic = p.transmissionIndex.value == 0;
    addItem(automatic ? "auto_yes" : "auto_no");
    addItem(automatic ? "manu_no" : "manu_yes");
}

// Two steps: 1 chooses the entry, 2 the transmission. Decide goes from 1 to 2 and then leaves with
// 1; cancel goes from 2 to 1 and then leaves with 0. The direction of arrival plays no part.
int ArcadeControl::selectCompulsory(bool) {
    setAndBuild("ar/select_compulsory");
    ArcadePlayerChoice& p = selection.player(1);
    p.carIndex->clamp = 1;
    p.carIndex->setRange(0, selection.carCount(1));
    p.carIndex->set(0);
    arcadeShowEntryCar(selection, 1);
    p.colorIndex.setRange(0, 1);
    buildCompulsoryItems();
    startBlur();
    fadeIn();
    waitFields(10);
    int result = 0, step = 1;
    for (;;) {
        pollFrame();
        ArcadePadEvent event;
        if (!readPadEvent(&event)) continue;
        // A reference, so the move below changes the selection itself; which index it moves
        // depends on the step.
        SmartIndexT<int>& index = step == 1 ? static_cast<SmartIndexT<int>&>(*p.carIndex) : p.transmissionIndex;
        if (event == kPadUp || event == kPadDown) {
            const bool moved = index.move(event == kPadUp ? -1 : 1);
            // A move plays 10 for the entry or 3 for the transmission; a move that changes nothing
            // plays 4 and skips the rebuild.
            playSe(moved ? (step == 1 ? 10 : 3) : 4);
            if (moved && step == 1) arcadeShowEntryCar(selection, 1);
            if (moved) buildCompulsoryItems();
        } else if (event == kPadDecide) {
            playSe(5);
            if (step == 2) {
                result = 1;
                break;
            }
            step = 2;
            placeCrossBar(p.carIndex->get(), 1);
            if (blur_) {
                blur_->stopOperations();
                blur_->addOperation(programs::blurStart);
            }
        } else if (event == kPadCancel) {
            playSe(1);
            if (step == 1) break;
            step = 1;
            placeCrossBar(p.carIndex->get(), 0);
            if (blur_) {
                blur_->stopOperations();
                blur_->addOperation(programs::blurEnd);
            }
        }
    }
    // This page builds no car show, so only the items and the blur have to go before it is left.
    fadeOut();
    deleteItems();
    deleteBlur();
    leavePage();
    return result;
}

}  // namespace kzqx_menu
