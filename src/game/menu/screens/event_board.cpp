/*
 * Turns the career's events, entry rules and licences into the pictures of the event pages. The
 * table at the end pairs item names with factories, and each factory gets the screen's
 * KzmodeControl as an untyped context and returns an object, or null to leave its place empty. The
 * race in question comes from the focused button's code, from a button picked by index, or, on the
 * entry page, from the saved race id. The plain functions at the top choose picture names and
 * positions and keep no state, while the classes below reuse a few items by moving them before
 * each draw, which is why positions are set or restored inside the draw methods.
 */
#include "game/menu/screens/event_board.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "game/database/name_code.h"
#include "game/database/product_config.h"
#include "game/menu/career/kzmode_checks.h"
#include "game/menu/framework/button_list.h"
#include "game/menu/screens/course_preview.h"
#include "game/menu/screens/kzmode_screen.h"
#include "game/save/game_status.h"

namespace kzqx_menu {

namespace {

// The same levels as the bytes 0x80 and 0x40 of the colour words below, so the cover of a closed
// event dims in step with the marks on a button.
constexpr float kBoardGrey = 128 / 255.0f, kBoardHalfGrey = 64 / 255.0f;

// Unpacks the word from its low byte up: red, green, blue, alpha. 0x804040FF gives red 1.0, green
// and blue 0.251 and alpha 0.502.
void boardColour(Drawable* d, uint32_t word) {
    d->setColour(float(word & 0xFF) / 255.0f, float((word >> 8) & 0xFF) / 255.0f, float((word >> 16) & 0xFF) / 255.0f,
                 float(word >> 24) / 255.0f);
}

// Looks at exactly two characters, so the caller passes a pointer to the last two of its string.
bool endsInDigits(const char* s) { return s[0] >= '0' && s[0] <= '9' && s[1] >= '0' && s[1] <= '9'; }

// The code's prefix (all but its last two characters) and its last two read as a number; false
// for a code too short or not ending in two digits.
bool splitRaceCode(const char* code, char* prefix, size_t room, int* number) {
    // A null code counts as length 0 and is refused by the next test.
    const size_t length = code ? std::strlen(code) : 0;
    // The length test must come first: the lengths are unsigned, and length - 2 would wrap for a
    // shorter code. A prefix that leaves no room for its terminator is refused, not cut.
    if (length < 2 || length - 2 >= room || !endsInDigits(code + length - 2)) return false;
    std::memcpy(prefix, code, length - 2);
    // "ab0012" gives the prefix "ab00" and the number 12. On failure neither output is touched.
    prefix[length - 2] = 0;
    *number = (code[length - 2] - '0') * 10 + (code[length - 1] - '0');
    return true;
}

// The table's size is taken from its type, so adding a name widens the accepted range by itself.
// An index outside the table gives null, and the sign is tested before the cast to size_t.
template <size_t N>
const char* pickName(const char* const (&names)[N], int i) {
    return i >= 0 && size_t(i) < N ? names[i] : nullptr;
}

}  // namespace

// The player's side of the comparison is only 0 or 1: a requirement of 0 is open to everybody, 1
// needs the S licence, and anything higher stays closed. A missing status counts as no S licence;
// a missing config or code counts as closed.
bool careerEventOpen(const ProductConfig* config, kzqx_game::GameStatus* status, const char* code) {
    if (!config || !code) return false;
    const int licenceS = status && status->hasLicenceS() ? 1 : 0;
    return licenceS >= config->eventRequirement(code);
}

// Results 0 to 5 give marks 1 to 6, and 6 and 7 share mark 6. The cap matters because callers use
// the mark minus one as an index into six items.
int eventMarkNumber(int result) {
    if (result < 0 || result >= 8) return 0;
    return result + 1 > 6 ? 6 : result + 1;
}

// Counts upwards from the code's own number until the first event the config does not know. If
// "ab0101" to "ab0103" exist, the code "ab0101" gives first 1, end 4 and a count of 3.
EventSeries eventSeries(const ProductConfig* config, const char* code) {
    EventSeries s;
    char prefix[16], name[32];
    // A code that cannot be split leaves first and end equal, which callers see as an empty board.
    if (!config || !splitRaceCode(code, prefix, sizeof prefix, &s.first)) return s;
    s.end = s.first;
    // The limit bounds a board to 256 races, the number of slots the drawing code sets aside. A
    // gap in the numbering ends the series even if later events exist.
    for (int n = s.first; n <= 255; ++n) {
        std::snprintf(name, sizeof name, "%s%02d", prefix, n);
        if (!config->hasEvent(name)) break;
        s.end = n + 1;
    }
    const size_t length = std::strlen(code);
    // The two characters before the number decide the layout: "00" means separate races, so
    // "ab0012" gives 0 and "ab0112" gives 1. A code too short to have them counts as a series.
    s.series = length >= 4 && code[length - 4] == '0' && code[length - 3] == '0' ? 0 : 1;
    return s;
}

// Works in two ways: separate races stand in one row of equal frames, while a series starts with a
// plain frame, goes on with arrow frames and ends with a plain one. Slot i belongs to the i-th
// race, and callers rely on that order.
int layOutEventBoard(const EventSeries& series, float frameWidth, float arrowWidth, EventBoardSlot* out, int room) {
    const int count = series.count();
    int n = 0;
    if (count <= 0) return 0;
    if (!series.series) {
        // Frames stand 8 apart. Two frames 100 wide start at -104 and get the centres -54 and 54.
        float left = -(count * frameWidth + 4.0f * count) / 2;
        for (int i = 0; i < count && n < room; ++i) {
            const float centre = left + frameWidth / 2;
            out[n++] = {centre, centre, false};
            left = centre + frameWidth / 2 + 8;
        }
        return n;
    }
    // With three races, frames 100 wide and arrows 140 wide, the width is 480 and the first centre
    // -190; the arrow frame's centre then comes to 30 and the last frame's to 150.
    const float width = (count - 1) * arrowWidth + 2 * frameWidth;
    const float first = -width / 2 + frameWidth / 2;
    if (n < room) out[n++] = {first, first, false};
    // One and a half widths from the first centre leaves a gap of one frame between the first
    // picture and the next.
    float left = first + 1.5f * frameWidth;
    for (int i = 1; i < count && n < room; ++i) {
        // The last race gets the plain frame, as no race follows it.
        const bool arrow = i < count - 1;
        const float own = arrow ? arrowWidth : frameWidth;
        const float centre = left + own / 2;
        // An arrow picture is wider than a frame, so its mark goes over the middle of its left,
        // frame-wide part: with the widths 100 and 140 and the centre 30, at 10.
        out[n++] = {centre, arrow ? centre - (arrowWidth - frameWidth) / 2 : centre, arrow};
        left += own;
    }
    return n;
}

// The tables are indexed by the numbers in the race's rules, so their order is part of the data
// format. A number outside its table gives null, and the factory then makes no item.
const char* rulePicture(int mark, const EventRules& r, bool carListed) {
    static const char* const licence[] = {"license_unlimited", "license_b", "license_a", "license_ib",
                                          "license_ia",        "license_s", "license_dirt"};
    static const char* const tyre[] = {"tire_0", "tire_1", "tire_2", "tire_3", "tire_4",
                                       "tire_5", "tire_6", "tire_7", "tire_8", "tire_dirt"};
    static const char* const tuning[] = {"tuning_unlimited", "tuning_racing", "tuning_tuned", "tuning_normal"};
    static const char* const aspiration[] = {"aspiration_unlimited", "aspiration_na", "aspiration_turbo"};
    static const char* const drive[] = {"drive_unlimited", "drive_ff", "drive_fr", "drive_4wd", "drive_mr", "drive_rr"};
    switch (mark) {
    case kRuleLicenceMark: return pickName(licence, r.licence);
    case kRuleTyre: return pickName(tyre, r.tyre);
    case kRuleTuning: return pickName(tuning, r.tuning);
    case kRuleAspiration: return pickName(aspiration, r.aspiration);
    case kRuleDrivetrain: return pickName(drive, r.drivetrain);
    // The car rule is not read from the rules but from whether the race has a car list.
    case kRuleCar: return carListed ? "car_limited" : "car_unlimited";
    case kRulePower: return "power_unlimited";
    default: return nullptr;
    }
}

// Each mark looks at one bit of the check, so several can be broken at once: the bits 0x28 break
// the drive layout and the aspiration and leave the rest met.
bool ruleViolated(int mark, const EventRules& r, bool hasCar, uint32_t bits, bool licenceComplete) {
    // The licence is judged by the player's progress and not by the car's bits. A licence of 0
    // asks for nothing, but without a car this mark is broken as well.
    if (mark == kRuleLicenceMark) return (r.licence >= 1 && r.licence <= 6 && !licenceComplete) || !hasCar;
    if (!hasCar) return true;
    // The bits of a car's regulation check: 0 tyres, 3 drive layout, 4 allowed cars, 5
    // aspiration, 6 kind of car.
    switch (mark) {
    case kRuleTyre: return bits & 1u;
    case kRuleTuning: return bits & (1u << 6);
    case kRuleAspiration: return bits & (1u << 5);
    case kRuleDrivetrain: return bits & (1u << 3);
    case kRuleCar: return bits & (1u << 4);
    default: return false;
    }
}

// Indexed by the highest complete licence counted from 0. The picture numbers do not follow that
// order, so 0 gives "lc_mark2" and 1 gives "lc_mark1"; -1 gives null.
const char* licenceMarkPicture(int highest) {
    static const char* const names[] = {"lc_mark2", "lc_mark1", "lc_mark4", "lc_mark3", "lc_mark5"};
    return pickName(names, highest);
}

// Unlike the mark above it never returns null, because its factory hands the name straight to a
// new item.
const char* userLicencePicture(int highest) {
    static const char* const names[] = {"license_b", "license_a", "license_ib", "license_ia", "license_s"};
    const char* name = pickName(names, highest);
    return name ? name : "license_no";
}

// Needed licences count from 1, one more than the index of a complete licence: 1 is "lc_mark_b"
// here, while 0 is "license_b" for the player. Nothing is shown for 0.
const char* needLicencePicture(int need) {
    static const char* const names[] = {nullptr,      "lc_mark_b", "lc_mark_a", "lc_mark_ib",
                                        "lc_mark_ia", "lc_mark_s", "lc_mark_r"};
    return pickName(names, need);
}

// Numbered like the needed licences, but here 0 has a picture too.
const char* violatedLicencePicture(int need) {
    static const char* const names[] = {"error", "B", "A", "IB", "IA", "S", "DIRT"};
    return pickName(names, need);
}

// --- the board of a series ---

EventStatusObject::EventStatusObject(const CareerSources& sources, const char* value, PageLayout* layout,
                                     ItemRecord record)
    : Item(record, layout), sources_(sources) {
    // A copy of at most 15 characters, so the board keeps its races when the focus moves on. A
    // null value leaves the code empty and draw returns at once.
    std::snprintf(code, sizeof code, "%s", value ? value : "");
    races = eventSeries(sources.config, code);
    char name[16];
    for (int i = 0; i < 6; ++i) {
        std::snprintf(name, sizeof name, "mark_%d", i + 1);
        // The index is the mark's number less one.
        marks[i] = new Item(name, layout);
    }
    frame = new Item("frame", layout);
    frameArrow = new Item("frame_arrow", layout);
}

// The items are created by this object and held only by plain pointers, so it has to delete them
// itself.
EventStatusObject::~EventStatusObject() {
    for (Item* m : marks) delete m;
    delete frame;
    delete frameArrow;
}

// The marks and frames are not reached through the base class, so their updates are passed on by
// hand.
void EventStatusObject::update() {
    Item::update();
    for (Item* m : marks) m->update();
    frame->update();
    frameArrow->update();
}

// Draws the whole board with two frame items and six marks by moving each one to the next slot and
// drawing it again. The board's own picture is not drawn; only its place is used, as the centre of
// the row.
void EventStatusObject::draw() {
    if (!code[0] || races.count() <= 0 || !frame->record || !frameArrow->record) return;
    EventBoardSlot slots[256];
    const int n = layOutEventBoard(races, frame->width, frameArrow->width, slots, int(std::size(slots)));
    char prefix[16], race[32];
    int first = 0;
    // Only the number range is kept from construction, so the prefix is split off again to build
    // each race's code.
    if (!splitRaceCode(code, prefix, sizeof prefix, &first)) return;
    const float centre = absoluteX();
    for (int i = 0; i < n; ++i) {
        Item* picture = slots[i].arrow ? frameArrow : frame;
        picture->x.position = centre + slots[i].centre;
        picture->draw();
        // Slot i stands for the race numbered first + i, in the form the events are stored under.
        std::snprintf(race, sizeof race, "%s%02d", prefix, races.first + i);
        const int mark = sources_.status ? eventMarkNumber(sources_.status->events.result(race)) : 0;
        // A race without a result shows its bare frame.
        if (!mark) continue;
        marks[mark - 1]->x.position = centre + slots[i].markX;
        marks[mark - 1]->draw();
    }
}

// --- a button's mark and course ---

EventStatusButtonObject::EventStatusButtonObject(Button* b, Item* m, Item* c) : button(b), mark(m), course(c) {}

// The mark and the course picture belong to this object; the button belongs to its list.
EventStatusButtonObject::~EventStatusButtonObject() {
    delete mark;
    delete course;
}

void EventStatusButtonObject::update() {
    Transitive::update();
    if (mark) mark->update();
    if (course) course->update();
}

// The items' own positions are offsets from the button's corner, half its width and height away
// from its centre. For a button centred at 300 and 80 wide, an own x of 10 is drawn at 270.
void EventStatusButtonObject::draw() {
    if (!button) return;
    for (Item* item : {mark, course}) {
        if (!item) continue;
        const float ownX = item->x.position, ownY = item->y.position;
        item->x.position = button->screenX() + ownX - button->width / 2;
        item->y.position = button->screenY() + ownY - button->height / 2;
        // Without focus the brightness is halved and the alpha stays the same.
        boardColour(item, button->focused ? 0x80808080u : 0x80404040u);
        item->draw();
        // Put back after drawing, or the button's position would be added again on every frame.
        item->x.position = ownX;
        item->y.position = ownY;
    }
}

// --- the cover of events not open ---

EventHider::EventHider(ButtonList* l, const CareerSources& sources, PageLayout* layout, ItemRecord record)
    : Item(record, layout), list(l), sources_(sources) {}

// One item serves as the cover of every closed event: it is moved to each such button in turn and
// drawn there.
void EventHider::draw() {
    if (!list) return;
    const float ownX = x.position, ownY = y.position;
    for (int i = 0; i < list->count(); ++i) {
        Button* b = list->button(i);
        // A button without a link has no code, counts as not open and is covered as well.
        if (!b || careerEventOpen(sources_.config, sources_.status, b->link ? b->link.itemName() : nullptr)) continue;
        const float grey = b->focused ? kBoardGrey : kBoardHalfGrey;
        setColour(grey, grey, grey, kBoardGrey);
        x.position = b->screenX();
        y.position = b->screenY();
        Item::draw();
    }
    // The hider gets its own place back, so its stored position does not depend on the last button
    // covered.
    x.position = ownX;
    y.position = ownY;
}

// --- the item table's rows ---

namespace {

// An unchecked cast: the rows of this table work only with a KzmodeControl as context.
KzmodeControl* boardControl(void* context) { return static_cast<KzmodeControl*>(context); }
// The objects made below keep this reference, so the control must outlive them.
const CareerSources& boardSources(void* context) { return boardControl(context)->context.sources; }
kzqx_game::GameStatus* boardStatus(void* context) { return boardSources(context).status; }

// Accepts a null context, unlike the three helpers above.
ButtonList* boardList(void* context) { return context ? boardControl(context)->pages.list() : nullptr; }

// The string belongs to the button's link; copy it to keep it past a change of focus.
const char* boardFocusedValue(void* context) {
    ButtonList* list = boardList(context);
    Button* b = list ? list->focused() : nullptr;
    return b && b->link ? b->link.itemName() : nullptr;
}

// The outputs may be read only when this returns true, as the lookup may be absent or not know the
// race.
bool boardRules(void* context, const char* race, EventRules* out) {
    const CareerSources& s = boardSources(context);
    return race && s.raceRules && s.raceRules(race, out);
}

const char* boardRaceId(void* context) {
    kzqx_game::GameStatus* s = boardStatus(context);
    return s && s->menuState.raceId[0] ? s->menuState.raceId : nullptr;
}

Item* boardPicture(const char* name, PageLayout* layout, ItemRecord record) {
    return name ? new Item(name, layout, record) : nullptr;
}

Object* eventHide(void* c, PageLayout* layout, Object*, ItemRecord record, const intptr_t*) {
    ButtonList* list = boardList(c);
    return list ? new EventHider(list, boardSources(c), layout, record) : nullptr;
}

Object* eventStatus(void* c, PageLayout* layout, Object*, ItemRecord record, const intptr_t*) {
    const char* value = boardFocusedValue(c);
    return value ? new EventStatusObject(boardSources(c), value, layout, record) : nullptr;
}

// Without rules or a course file there is nothing to show, which also covers a null race.
Item* boardCoursePicture(void* c, const char* race, PageLayout* layout, ItemRecord record, const char* suffix) {
    EventRules rules;
    if (!boardRules(c, race, &rules) || !rules.courseFile[0]) return nullptr;
    return eventCourseItem(layout, race, rules.courseFile, suffix, record);
}

// The row's number picks the button, and a list too short for it yields no object. A button
// without a link still gets an object, but one with nothing to draw.
Object* eventStatusButton(void* c, PageLayout* layout, Object*, ItemRecord record, const intptr_t* args) {
    ButtonList* list = boardList(c);
    if (!list || args[0] >= list->count()) return nullptr;
    Button* b = list->button(int(args[0]));
    const char* race = b && b->link ? b->link.itemName() : nullptr;
    Item* mark = nullptr;
    if (kzqx_game::GameStatus* s = boardStatus(c); s && race) {
        if (const int m = eventMarkNumber(s->events.result(race))) {
            char name[16];
            std::snprintf(name, sizeof name, "mark_%d", m);
            mark = new Item(name, layout);
        }
    }
    // The empty record leaves the picture at its own place, which the object's draw method reads
    // as an offset from the button.
    auto* object = new EventStatusButtonObject(b, mark, boardCoursePicture(c, race, layout, {}, ""));
    object->priority = record ? record.priority() : 0;
    return object;
}

// The rows "event_flyer" (0) and "event_text" (1) share this factory. An open event keeps the
// record's own item, while a closed one, or no focused button, gets the matching cover picture.
Object* eventFlyer(void* c, PageLayout* layout, Object*, ItemRecord record, const intptr_t* args) {
    const CareerSources& s = boardSources(c);
    if (!careerEventOpen(s.config, s.status, boardFocusedValue(c)))
        return new Item(args[0] ? "hide_text" : "hide_plate", layout, record);
    return new Item(record, layout);
}

Object* eventCourseDoc(void* c, PageLayout* layout, Object*, ItemRecord record, const intptr_t*) {
    return boardCoursePicture(c, boardFocusedValue(c), layout, record, "_doc");
}

Object* eventCourseLogo(void* c, PageLayout* layout, Object*, ItemRecord record, const intptr_t*) {
    return boardCoursePicture(c, boardFocusedValue(c), layout, record, "");
}

Object* needLicence(void* c, PageLayout* layout, Object*, ItemRecord record, const intptr_t*) {
    const char* value = boardFocusedValue(c);
    char race[24];
    // A code that does not fit is refused, since a cut one could name another race.
    if (!value || std::strlen(value) >= sizeof race) return nullptr;
    std::snprintf(race, sizeof race, "%s", value);
    // A series code (ending in "0") reads its first race.
    if (const size_t n = std::strlen(race); n && race[n - 1] == '0') race[n - 1] = '1';
    EventRules rules;
    return boardRules(c, race, &rules) ? boardPicture(needLicencePicture(rules.licence), layout, record) : nullptr;
}

// Picks the picture for the race's rule first, then tints it when the current car breaks that
// rule.
Object* regulationMark(void* c, PageLayout* layout, Object*, ItemRecord record, const intptr_t* args) {
    const char* race = boardRaceId(c);
    EventRules rules;
    if (!boardRules(c, race, &rules)) return nullptr;
    const CareerSources& s = boardSources(c);
    const int mark = int(args[0]);
    const bool listed = s.regulatedCarCount && s.regulatedCarCount(race) > 0;
    Item* item = boardPicture(rulePicture(mark, rules, listed), layout, record);
    if (!item) return nullptr;
    kzqx_game::GameStatus* status = s.status;
    kzqx_game::GarageCar* car = status ? status->currentCar() : nullptr;
    // Without a car the bits stay 0 and the violation comes from the missing car instead. Without
    // a check function a present car breaks none of the rules that depend on bits.
    const uint32_t bits = car && s.regulation ? s.regulation(car, race) : 0;
    // The rules count licences from 1 and the save counts from 0, so rule 5 asks for entry 4; the
    // range test keeps 0 from becoming -1.
    const bool complete = status && rules.licence >= 1 && rules.licence <= 6 && status->licenses.isCleared(rules.licence - 1, false);
    if (ruleViolated(mark, rules, car != nullptr, bits, complete)) boardColour(item, kViolationColour);
    return item;
}

Object* violatedLicence(void* c, PageLayout* layout, Object*, ItemRecord record, const intptr_t*) {
    EventRules rules;
    return boardRules(c, boardRaceId(c), &rules) ? boardPicture(violatedLicencePicture(rules.licence), layout, record) : nullptr;
}

// With -1 the licence mark disappears and the player's licence falls back to "license_no".
int boardHighestLicence(void* c) {
    kzqx_game::GameStatus* s = boardStatus(c);
    return s ? s->licenses.highestCleared() : -1;
}

Object* licenceMark(void* c, PageLayout* layout, Object*, ItemRecord record, const intptr_t*) {
    return boardPicture(licenceMarkPicture(boardHighestLicence(c)), layout, record);
}

// Licence 5 is asked for on its own because the table of road licence marks ends at 4.
Object* rallyLicenceMark(void* c, PageLayout* layout, Object*, ItemRecord record, const intptr_t*) {
    kzqx_game::GameStatus* s = boardStatus(c);
    return s && s->licenses.isCleared(5, false) ? new Item("lc_mark6", layout, record) : nullptr;
}

// At the picture's own place, not the record's.
Object* userLicence(void* c, PageLayout* layout, Object*, ItemRecord, const intptr_t*) {
    return new Item(userLicencePicture(boardHighestLicence(c)), layout);
}

// The first number of a row is its factory's argument: the button's index, the flyer's kind or the
// rule mark. The rows are in alphabetical order of their names.
const FactoryRow kBoardRows[] = {
    {"event_course_doc", eventCourseDoc, {0, 0, 0, 0}},
    {"event_course_logo", eventCourseLogo, {0, 0, 0, 0}},
    {"event_flyer", eventFlyer, {0, 0, 0, 0}},
    {"event_hide", eventHide, {0, 0, 0, 0}},
    {"event_status", eventStatus, {0, 0, 0, 0}},
    {"event_status_button01", eventStatusButton, {1, 0, 0, 0}},
    {"event_status_button02", eventStatusButton, {2, 0, 0, 0}},
    {"event_status_button03", eventStatusButton, {3, 0, 0, 0}},
    {"event_status_button04", eventStatusButton, {4, 0, 0, 0}},
    {"event_status_button05", eventStatusButton, {5, 0, 0, 0}},
    {"event_status_button06", eventStatusButton, {6, 0, 0, 0}},
    {"event_status_button07", eventStatusButton, {7, 0, 0, 0}},
    {"event_status_button08", eventStatusButton, {8, 0, 0, 0}},
    {"event_status_button09", eventStatusButton, {9, 0, 0, 0}},
    {"event_status_button10", eventStatusButton, {10, 0, 0, 0}},
    {"event_status_button11", eventStatusButton, {11, 0, 0, 0}},
    {"event_text", eventFlyer, {1, 0, 0, 0}},
    {"license_mark", licenceMark, {0, 0, 0, 0}},
    {"license_mark_rally", rallyLicenceMark, {0, 0, 0, 0}},
    {"need_license", needLicence, {0, 0, 0, 0}},
    {"regulation_aspiration", regulationMark, {kRuleAspiration, 0, 0, 0}},
    {"regulation_car", regulationMark, {kRuleCar, 0, 0, 0}},
    {"regulation_dr_type", regulationMark, {kRuleDrivetrain, 0, 0, 0}},
    {"regulation_license", regulationMark, {kRuleLicenceMark, 0, 0, 0}},
    {"regulation_power", regulationMark, {kRulePower, 0, 0, 0}},
    {"regulation_tire", regulationMark, {kRuleTyre, 0, 0, 0}},
    {"regulation_tuning", regulationMark, {kRuleTuning, 0, 0, 0}},
    {"user_license", userLicence, {0, 0, 0, 0}},
    {"violated_license", violatedLicence, {0, 0, 0, 0}},
};

}  // namespace

const FactoryRow* eventBoardRows(int* count) {
    *count = int(std::size(kBoardRows));
    return kBoardRows;
}

}  // namespace kzqx_menu
