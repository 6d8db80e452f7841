/*
 * Keeps what the players choose in the arcade menu and turns it into a race. Fixed tables tie each
 * kind of play and each class to its database list, button and race ids. The start functions load
 * a page's index from the saved menu state and the leave functions store it back, while the event
 * functions turn pad input into index moves, sounds and steps. At the end commit writes the cars,
 * race id and options to the game status and fills the result. The last functions judge saved
 * results for marks, prizes and endings.
 */
#include "game/menu/arcade/arcade_rules.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "base/stdlib/game_printf.h"
#include "console/link/link_node.h"
#include "game/database/name_code.h"
#include "game/database/product_config.h"
#include "game/save/game_status.h"

namespace kzqx_menu {

namespace {

struct KindRow {
    const char* list;
    const char* button;
    int raceType;
};

// Indexed by the kind of play, so the order of the rows must follow the kind values. Row 7 has
// neither list nor button, and no button name leads to it.
const KindRow kKinds[9] = {
    {"SINGLE_RACE", "single_race", kRaceSingle},
    {"COMPULSORY", "compulsory", kRaceCompulsory},
    {"TIME_ATTACK", "time_attack", kRaceTimeAttack},
    {"TWO_PLAYER", "two_player_battle", kRaceTwoPlayer},
    {"GOODIES", "goodies", kRaceNone},
    {"LOAD_GUEST_GARAGE", "load_guest_garage", kRaceNone},
    {"I_LINK", "i_link_battle", kRaceLink},
    {nullptr, nullptr, kRaceNone},
    {"POD_RACE", "pod_race", kRacePod},
};

// Indexed by class, as is the table of pages below. The two nulls are the home and guest garages,
// whose cars come from a saved game; a null here is what sends the car functions to a garage.
const char* const kClassCategories[10] = {"CLASS_C",   "CLASS_B",          "CLASS_A",       "CLASS_S",
                                          "CLASS_DIRT", nullptr,           nullptr,         "CLASS_COMPULSORY",
                                          "CLASS_PREVIEW", "CLASS_PODRACE"};
const char* const kClassPages[10] = {"class_c",     "class_b",      "class_a",          "class_s",
                                     "class_dirt",  "home_garage",  "guest_garage",     "class_compulsory",
                                     "class_preview", "class_podrace"};

// A row for each level from easy to pro, a column for each class from C to dirt. The third
// character is the class letter and the last digit the step; raceId changes both for a garage car.
const char* const kSingleRaceIds[4][5] = {
    {"AECT0001", "AEBT0001", "AEAT0001", "AEST0001", "AEAD0001"},
    {"ANCT0001", "ANBT0001", "ANAT0001", "ANST0001", "ANAD0001"},
    {"AHCT0001", "AHBT0001", "AHAT0001", "AHST0001", "AHAD0001"},
    {"APCT0001", "APBT0001", "APAT0001", "APST0001", "APAD0001"},
};

// A range includes from and excludes below, and each row begins where the last one ended, so a
// ratio of exactly 2.1 falls to 'S' with step 1.
struct GarageClassRow {
    float from, below;
    char letter;
    int step;
};
const GarageClassRow kGarageClasses[8] = {
    {0.0f, 2.1f, 'S', 0}, {2.1f, 3.0f, 'S', 1}, {3.0f, 3.5f, 'A', 0}, {3.5f, 5.0f, 'A', 1},
    {5.0f, 5.8f, 'B', 0}, {5.8f, 6.3f, 'B', 1}, {6.3f, 9.0f, 'C', 0}, {9.0f, 1000000.0f, 'C', 1},
};

const char* const kHistoryLevels[4] = {"history_level_easy", "history_level_normal", "history_level_hard",
                                       "history_level_pro"};
const char* const kHistoryAreas[6] = {"history_area_a", "history_area_b", "history_area_c",
                                      "history_area_d", "history_area_e", "history_area_f"};
const char* const kHistoryClasses[7] = {"history_class_c",           "history_class_b",
                                        "history_class_a",           "history_class_s",
                                        "history_class_dirt",        "history_class_home_garage",
                                        "history_class_guest_garage"};

// The value the courseKind callback gives for a dirt course, and below it the part a garage car
// must own to be driven on one.
constexpr int kDirtCourse = 2;
constexpr int kDirtPart = 66;
constexpr const char* kPodCategory = "CLASS_PODRACE";
constexpr const char* kPodCourses = "POD_RACE";
constexpr const char* kPod2pRace = "APO20001";

bool isGarageClass(int cls) { return cls == kClassHomeGarage || cls == kClassGuestGarage; }

// Refuses null, empty or too long text and then leaves out untouched; n + 1 takes the terminator
// along.
bool copyBounded(const char* text, char* out, size_t capacity) {
    size_t n = text ? std::strlen(text) : 0;
    if (n == 0 || n >= capacity) return false;
    std::memcpy(out, text, n + 1);
    return true;
}

}  // namespace

void ArcadeMenuResult::clear() {
    *this = ArcadeMenuResult{};
    // -1 stands for no assist level chosen: commit overwrites it only for a player who decided on
    // the assist step.
    assist1 = -1;
    assist2 = -1;
}

const char* arcadeKindCourseList(int kind) { return kind >= 0 && kind < 9 ? kKinds[kind].list : nullptr; }

// The two-player pod button is matched first because it shares its kind with "pod_race" and
// differs only in the player count. podPlayers may be null and is written for the pod buttons
// alone; an unknown name gives -1.
int arcadeKindOfButton(const char* name, int* podPlayers) {
    if (!name) return -1;
    if (std::strcmp(name, "pod_race_2p") == 0) {
        if (podPlayers) *podPlayers = 2;
        return kArcadePodRace;
    }
    for (int k = 0; k < 9; ++k) {
        if (kKinds[k].button && std::strcmp(name, kKinds[k].button) == 0) {
            if (k == kArcadePodRace && podPlayers) *podPlayers = 1;
            return k;
        }
    }
    return -1;
}

// The table holds only the one-player pod race, so the player count is looked at before it.
int arcadeRaceType(int kind, int podPlayers) {
    if (kind == kArcadePodRace) return podPlayers == 2 ? kRacePod2p : kRacePod;
    return kind >= 0 && kind < 9 ? kKinds[kind].raceType : kRaceNone;
}

const char* arcadeClassCategory(int cls) { return cls >= 0 && cls < 10 ? kClassCategories[cls] : nullptr; }
const char* arcadeClassPageName(int cls) { return cls >= 0 && cls < 10 ? kClassPages[cls] : nullptr; }

const char* arcadeSingleRaceId(int level, int column) {
    if (level < 0 || level > 3 || column < 0 || column > 4) return nullptr;
    return kSingleRaceIds[level][column];
}

// A ratio of 5.5 gives 'B' and step 0. A negative ratio, one from 1000000 up, or a NaN matches no
// row; the outputs are still set, to '-' and 0.
bool garageRaceClass(float ratio, char* letter, int* step) {
    for (const GarageClassRow& row : kGarageClasses) {
        if (ratio >= row.from && ratio < row.below) {
            *letter = row.letter;
            *step = row.step;
            return true;
        }
    }
    *letter = '-';
    *step = 0;
    return false;
}

// The step is added to the last character, so "AECT0001" with step 1 becomes "AECT0002". Nothing
// is carried: from '1' a step above 8 would leave the digits.
bool raceIdWithStep(const char* id, int step, char* out, size_t capacity) {
    if (!copyBounded(id, out, capacity)) return false;
    size_t n = std::strlen(out);
    out[n - 1] = char(out[n - 1] + step);
    return true;
}

// The path lies in one static buffer, which the next successful call overwrites, so a caller that
// keeps it must copy it.
const char* courseMoviePath(const char* name) {
    static char path[64];
    static const char kPrefix[] = "stream/";
    static const char kSuffix[] = "_full.pss";
    size_t n = name ? std::strlen(name) : 0;
    // sizeof kSuffix counts the terminator: 7 + n + 10 must be at most 64, so a name may have up
    // to 47 characters.
    if (n == 0 || sizeof kPrefix - 1 + n + sizeof kSuffix > sizeof path) return nullptr;
    char* p = path;
    std::memcpy(p, kPrefix, sizeof kPrefix - 1);
    p += sizeof kPrefix - 1;
    // Through unsigned char, because tolower is undefined for a negative char value.
    for (size_t i = 0; i < n; ++i) *p++ = char(std::tolower(static_cast<unsigned char>(name[i])));
    std::memcpy(p, kSuffix, sizeof kSuffix);
    return path;
}

// The most players a linked race allows on a course kind. An unknown kind gives 0, which disables
// the course as soon as one player is counted.
int linkCourseLimit(int courseKind) {
    switch (courseKind) {
    case 0: return 6;
    case 1: return 4;
    case 2: return 2;
    default: return 0;
    }
}

// The index holds the selection's pointer and asks it at every test, so the answer follows the
// present kind, config and status.
SmartCourseIndex::SmartCourseIndex(const ArcadeSelection* selection) : selection_(selection) {}
bool SmartCourseIndex::isSelectable(int i) const { return selection_->isCourseOpen(i); }

SmartCarIndex::SmartCarIndex(const ArcadeSelection* selection, int player) : selection_(selection), player_(player) {}
bool SmartCarIndex::isSelectable(int i) const { return selection_->isCarOpen(i, player_); }

// The indexes are given this while it is still being built and merely store it. Players count from
// 1, so slot 0 gets player 1. The two car indexes belong to the selection and are freed in its
// destructor.
ArcadeSelection::ArcadeSelection(const ArcadeSources& sources) : courseIndex(this), sources_(sources) {
    players_[0].carIndex = new SmartCarIndex(this, 1);
    players_[1].carIndex = new SmartCarIndex(this, 2);
}

ArcadeSelection::~ArcadeSelection() {
    delete players_[0].carIndex;
    delete players_[1].carIndex;
}

void ArcadeSelection::setUp() {
    kzqx_game::GameStatus* s = sources_.status;
    // A negative stored kind, or no status, falls back to kind 0.
    kind = s && s->menuState.arcadeLastKind >= 0 ? s->menuState.arcadeLastKind : 0;
    int assist = s ? s->options.assistMode() : 0;
    courseIndex.clamp = 1;
    // A placeholder range: startCoursePage and startCarPage set the real ones once the kind and
    // the class are known.
    courseIndex.setRange(0, 1);
    courseIndex.set(0);
    for (ArcadePlayerChoice& p : players_) {
        SmartIndexT<int>* indexes[] = {&p.classIndex, p.carIndex, &p.colorIndex, &p.tyreIndex,
                                       &p.transmissionIndex, &p.assistIndex};
        for (SmartIndexT<int>* i : indexes) {
            i->clamp = 1;
            i->setRange(0, 1);
            i->set(0);
        }
        p.tyreIndex.setRange(0, 2);
        p.transmissionIndex.setRange(0, 2);
        p.assistIndex.setRange(0, 3);
        // The index starts at the saved assist mode, but assistChosen stays false, so commit
        // leaves the saved option alone unless the player decides on that step.
        p.assistIndex.set(assist);
        p.assistChosen = false;
    }
}

int ArcadeSelection::courseCount() const {
    const char* list = courseList();
    return sources_.config && list ? sources_.config->courseCount(list) : 0;
}

const char* ArcadeSelection::courseName(int i) const {
    const char* list = courseList();
    return sources_.config && list ? sources_.config->courseName(i, list) : nullptr;
}

// Tells whether the course index may rest on a course: its level must not be above the saved
// arcade level. isCourseDisabled is a separate test, made when the player decides.
bool ArcadeSelection::isCourseOpen(int i) const {
    const char* list = courseList();
    if (!sources_.config || !list || !sources_.status) return false;
    return sources_.config->courseLevel(i, list) <= sources_.status->fixed.arcadeLevel;
}

// Beyond availability, only link play adds a rule: 5 players on a course of kind 1, whose limit is
// 4, disable it, while 4 do not. Without the courseKind callback a course counts as kind 0, limit
// 6.
bool ArcadeSelection::isCourseDisabled(int i) const {
    const char* list = courseList();
    if (!sources_.config || !list || !sources_.config->isCourseAvailable(i, list)) return true;
    if (kind != kArcadeLink) return false;
    int courseKind = sources_.courseKind ? sources_.courseKind(courseName(i)) : 0;
    // The playing consoles the link found, or the count a caller gave.
    return std::max(sources_.linkPlayers, linkFirstPeerNode()) > linkCourseLimit(courseKind);
}

// Without a course name or the callback the answer is false, and the classes are then offered as
// for a road course.
bool ArcadeSelection::isDirtCourse() const {
    const char* name = courseName(courseIndex.value);
    return name && sources_.courseKind && sources_.courseKind(name) == kDirtCourse;
}

// A class with a category counts its cars in the config, a garage class in the home or guest
// status. With the source absent the count is 0.
int ArcadeSelection::carCount(int p) const {
    int cls = classOf(p);
    if (const char* category = arcadeClassCategory(cls))
        return sources_.config ? sources_.config->categoryCarCount(category) : 0;
    kzqx_game::GameStatus* garage = cls == kClassHomeGarage   ? sources_.status
                                    : cls == kClassGuestGarage ? sources_.guest
                                                               : nullptr;
    return garage ? garage->carCount() : 0;
}

// Null for the garage classes, so commit reports no car code for a garage car.
const char* ArcadeSelection::carCode(int p, int i) const {
    const char* category = arcadeClassCategory(classOf(p));
    return category && sources_.config ? sources_.config->categoryCar(i, category) : nullptr;
}

// Null for a class that is not a garage, an absent garage or an index outside it.
kzqx_game::GarageCar* ArcadeSelection::garageCar(int p, int i) const {
    int cls = classOf(p);
    kzqx_game::GameStatus* garage = cls == kClassHomeGarage   ? sources_.status
                                    : cls == kClassGuestGarage ? sources_.guest
                                                               : nullptr;
    return garage && i >= 0 && i < garage->carCount() ? garage->garageCar(i) : nullptr;
}

// Garage cars are not held back by levels. A category car needs the arcade flag of its level set
// in the status and must not be locked; with no carLocked callback nothing is locked.
bool ArcadeSelection::isCarOpen(int i, int p) const {
    const char* category = arcadeClassCategory(classOf(p));
    if (!category) return true;
    if (!sources_.config || !sources_.status) return false;
    if (!sources_.status->arcadeFlag(sources_.config->categoryCarLevel(i, category))) return false;
    return !(sources_.carLocked && sources_.carLocked(sources_.config->categoryCar(i, category)));
}

// On a dirt course a garage car must own the dirt part, and it counts as disabled when the car or
// the callback is absent. On other courses garage cars are free.
bool ArcadeSelection::isCarDisabled(int i, int p) const {
    const char* category = arcadeClassCategory(classOf(p));
    if (category) return !sources_.config || !sources_.config->isCategoryCarSelectable(i, category);
    if (!isDirtCourse()) return false;
    kzqx_game::GarageCar* car = garageCar(p, i);
    return !car || !sources_.ownsPart || !sources_.ownsPart(car, kDirtPart);
}

// Road and dirt classes exclude each other by the chosen course, and a garage needs at least one
// car. The player makes no difference to the answer.
bool ArcadeSelection::isClassDisabled(int cls, int p) const {
    (void)p;
    bool dirt = isDirtCourse();
    if (cls >= kClassC && cls <= kClassS) return dirt;
    if (cls == kClassDirt) return !dirt;
    if (cls == kClassHomeGarage) return !sources_.status || sources_.status->carCount() == 0;
    if (cls == kClassGuestGarage) return !sources_.guest || sources_.guest->carCount() == 0;
    return false;
}

void ArcadeSelection::startCoursePage(bool forward) {
    // Coming back to the page keeps the index where the player left it.
    if (!forward) return;
    courseIndex.clamp = 1;
    courseIndex.setRange(0, courseCount());
    courseIndex.set(0);
    kzqx_game::MenuState* m = sources_.status ? &sources_.status->menuState : nullptr;
    // The stored course is a position in the list of the stored kind, so it is used only when the
    // kind is the same. The range is set beforehand, so that the index is placed within the new
    // list.
    if (m && m->arcadeLastKind == kind) courseIndex.set(m->arcadeLastCourse);
}

// Takes up the last class, then moves it if the course forbids it: on dirt the road classes become
// the dirt class and the garages stay, while on a road course the dirt class becomes class C.
void ArcadeSelection::startClassPage() {
    SmartIndexT<int>& c = player(1).classIndex;
    if (sources_.status) c.set(sources_.status->menuState.arcadeLastClass);
    if (isDirtCourse()) {
        if (c.value < kClassDirt) c.set(kClassDirt);
    } else if (c.value == kClassDirt) {
        c.set(kClassC);
    }
}

void ArcadeSelection::startCarPage(int p) {
    SmartCarIndex* car = player(p).carIndex;
    car->clamp = 1;
    // carCount reads the player's class, so the class must be chosen before this page starts. The
    // stored car is used for either player.
    car->setRange(0, carCount(p));
    car->set(sources_.status ? sources_.status->menuState.arcadeLastCar : 0);
}

void ArcadeSelection::leaveCoursePage() {
    if (sources_.status) sources_.status->menuState.arcadeLastCourse = courseIndex.value;
}

void ArcadeSelection::leaveClassPage() {
    if (!sources_.status) return;
    kzqx_game::MenuState& m = sources_.status->menuState;
    // The stored car is a position in the old class's list and means nothing in another, so it
    // goes back to 0. The comparison must come before the new class is stored.
    if (player(1).classIndex.value != m.arcadeLastClass) m.arcadeLastCar = 0;
    m.arcadeLastClass = player(1).classIndex.value;
}

void ArcadeSelection::leaveCarPage() {
    if (sources_.status) sources_.status->menuState.arcadeLastCar = player(1).carIndex->value;
}

// Needs a pod car, a pod course and a race the hasRace callback confirms: the fixed one for two
// players, else the first pod car's. Without the callback the pod race is not available.
bool ArcadeSelection::podRaceAvailable(int players) const {
    const ProductConfig* c = sources_.config;
    if (!c || c->categoryCarCount(kPodCategory) < 1 || c->courseCount(kPodCourses) < 1) return false;
    const char* race = players == 2 ? kPod2pRace : c->categoryCarRace(0, kPodCategory);
    if (!race || !race[0]) return false;
    return sources_.hasRace && sources_.hasRace(race);
}

// Finds the race id for the present choices, or null when there is none. The pointer may lead into
// raceId_, which a later call can rewrite, into the config or to a constant, so it is not to be
// freed or kept for long.
const char* ArcadeSelection::raceId() {
    const ProductConfig* c = sources_.config;
    int car = player(1).carIndex->value;
    switch (kind) {
    case kArcadeSingleRace: {
        int cls = classOf(1);
        const char* category = arcadeClassCategory(cls);
        const char* own = category && c ? c->categoryCarRace(car, category) : nullptr;
        // A race of the car's own goes before the table of levels and classes.
        if (own && own[0]) return copyBounded(own, raceId_, sizeof raceId_) ? raceId_ : nullptr;
        if (isGarageClass(cls)) {
            if (isDirtCourse()) return arcadeSingleRaceId(level, 4);
            const char* base = arcadeSingleRaceId(level, 0);
            if (!base) return nullptr;
            char letter = '-';
            int step = 0;
            garageRaceClass(sources_.car1PowerRatio ? sources_.car1PowerRatio() : -1.0f, &letter, &step);
            // raceIdWithStep fills the buffer, so the letter can only be put in afterwards. On
            // easy a ratio of 2.5 takes "AECT0001" to "AECT0002" and then to "AEST0002".
            if (!raceIdWithStep(base, step, raceId_, sizeof raceId_)) return nullptr;
            raceId_[2] = letter;
            return raceId_;
        }
        const char* base = arcadeSingleRaceId(level, cls);
        if (!base) return nullptr;
        // A category car's step raises the last digit as for a garage car; at 0 or below the
        // table's id is returned unchanged.
        int step = category && c ? c->categoryCarRaceStep(car, category) : 0;
        if (step <= 0) return base;
        return raceIdWithStep(base, step, raceId_, sizeof raceId_) ? raceId_ : nullptr;
    }
    case kArcadeCompulsory: {
        const char* own = c ? c->categoryCarRace(car, "CLASS_COMPULSORY") : nullptr;
        return own && own[0] ? own : nullptr;
    }
    case kArcadeTimeAttack: return "ATAF0001";
    case kArcadeTwoPlayer: return "A2P0001";
    case kArcadeLink: return "ALNK0001";
    case kArcadePodRace: {
        if (podPlayers == 2) return kPod2pRace;
        const char* own = c ? c->categoryCarRace(car, kPodCategory) : nullptr;
        // A pod car without a race of its own takes the first pod car's.
        if (!own || !own[0]) own = c ? c->categoryCarRace(0, kPodCategory) : nullptr;
        return own && own[0] ? own : nullptr;
    }
    default: return nullptr;
    }
}

// Uses the status without a test, so the caller must have made sure of it, as commit does. Player
// 1's car goes through the status's select functions, player 2's straight into the menu state. A
// car outside the garages is passed by its code, or as 0 when it has none.
void ArcadeSelection::carToMenuState(int p, int cls, int car) {
    kzqx_game::GameStatus* s = sources_.status;
    bool one = p == 1;
    if (cls == kClassHomeGarage) {
        kzqx_game::GarageCar* cell = garageCar(p, car);
        if (one) s->selectCar(cell);
        else s->menuState.setCar(cell, false);
    } else if (cls == kClassGuestGarage) {
        kzqx_game::GarageCar* cell = garageCar(p, car);
        if (one) s->selectCarCopy(cell);
        else s->menuState.setCarCopy(cell, false);
    } else {
        const char* code = carCode(p, car);
        uint64_t value = code ? nameToCode(code) : 0;
        if (one) s->selectCarByCode(value);
        else s->menuState.setCarCode(value, false);
    }
}

// Without a status nothing is done. When nothing was decided, or for goodies and the guest garage,
// the result is left untouched and only the last kind is stored, from which the next setUp starts.
void ArcadeSelection::commit(ArcadeMenuResult* result, bool decided) {
    kzqx_game::GameStatus* s = sources_.status;
    if (!s) return;
    if (decided && kind != kArcadeGoodies && kind != kArcadeGuestGarage) {
        ArcadePlayerChoice& one = player(1);
        const char* car1 = carCode(1, one.carIndex->value);
        const char* course = kind == kArcadeCompulsory ? nullptr : courseName(courseIndex.value);
        bool carToState = (kind >= kArcadeSingleRace && kind <= kArcadeTwoPlayer) || kind == kArcadePodRace;
        // Done before raceId, whose power ratio callback is not told which car is meant.
        if (carToState) carToMenuState(1, one.classIndex.value, one.carIndex->value);
        const char* id = raceId();
        result->raceType = raceType();
        result->car1Code = car1;
        result->courseCode = course;
        if (id) {
            s->menuState.setRaceId(id);
            // Taken from the menu state rather than from id, which may point into this selection's
            // own buffer.
            result->raceId = s->menuState.raceId;
        }
        result->color1 = one.colorIndex.value;
        result->tyre1 = one.tyreIndex.value == 1;
        result->manual1 = one.transmissionIndex.value == 1;
        result->player1Set = 1;
        // Player 1's assist level also becomes the saved option; player 2's goes into the result
        // alone.
        if (one.assistChosen) {
            s->options.setAssistMode(one.assistIndex.value);
            result->assist1 = one.assistIndex.value;
            gamePrintf("menus: assist level %d (player 1)\n", one.assistIndex.value);
        }
        ArcadePlayerChoice& two = player(2);
        if (two.assistChosen) {
            result->assist2 = two.assistIndex.value;
            gamePrintf("menus: assist level %d (player 2)\n", two.assistIndex.value);
        }
        if (kind == kArcadeTwoPlayer || (kind == kArcadePodRace && podPlayers == 2)) {
            result->car2Code = carCode(2, two.carIndex->value);
            carToMenuState(2, two.classIndex.value, two.carIndex->value);
            result->color2 = two.colorIndex.value;
            result->tyre2 = two.tyreIndex.value == 1;
            result->manual2 = two.transmissionIndex.value == 1;
            result->player2Set = 1;
        }
    }
    s->menuState.arcadeLastKind = kind;
}

namespace {

constexpr int kSeChange = 3;
constexpr int kSeRefused = 4;
constexpr int kSeDecide = 5;
constexpr int kSeCancel = 1;
constexpr int kSeMove = 10;

// An answer is a sound and a direction: 1 goes on to the next page, 0 goes back and -1 stays. A
// move the index does not make sounds as refused.
ArcadeStepAnswer moveAnswer(SmartIndexT<int>& index, int delta, int movedSound) {
    return {index.move(delta) ? movedSound : kSeRefused, -1};
}

}  // namespace

ArcadeStepAnswer arcadeCourseEvent(ArcadeSelection& s, ArcadePadEvent event) {
    switch (event) {
    case kPadUp: return moveAnswer(s.courseIndex, -1, kSeMove);
    case kPadDown: return moveAnswer(s.courseIndex, 1, kSeMove);
    case kPadDecide:
        // A disabled course can be reached by the index and is refused only here.
        if (s.isCourseDisabled(s.courseIndex.value)) return {kSeRefused, -1};
        return {kSeDecide, 1};
    case kPadCancel: return {kSeCancel, 0};
    default: return {0, -1};
    }
}

ArcadeStepAnswer arcadeClassEvent(ArcadeSelection& s, ArcadePadEvent event) {
    SmartIndexT<int>& cls = s.player(1).classIndex;
    switch (event) {
    case kPadUp: return moveAnswer(cls, -1, kSeMove);
    case kPadDown: return moveAnswer(cls, 1, kSeMove);
    case kPadDecide:
        if (s.isClassDisabled(cls.value, 1)) return {kSeRefused, -1};
        return {kSeDecide, 1};
    case kPadCancel: return {kSeCancel, 0};
    default: return {0, -1};
    }
}

// Step 1 is the car and its colour, 2 the transmission, 3 the tyres and 4 the assist level; 0
// means left backwards and 5 finished. At those two ends there is no index, and the answer leaves
// the page at once.
ArcadeStepAnswer ArcadeCarSteps::event(ArcadeSelection& s, ArcadePadEvent event, bool cvt) {
    ArcadePlayerChoice& p = s.player(1);
    SmartIndexT<int>* main = step == 1   ? p.carIndex
                             : step == 2 ? &p.transmissionIndex
                             : step == 3 ? &p.tyreIndex
                             : step == 4 ? &p.assistIndex
                                         : nullptr;
    if (!main) return {0, step == 5 ? 1 : 0};
    // Set anew at every event on this step, since the player may have gone back and taken another
    // car. A cvt car has a single choice, so its index is put on 0.
    if (step == 2 && cvt) {
        p.transmissionIndex.setRange(0, 1);
        p.transmissionIndex.set(0);
    } else if (step == 2) {
        p.transmissionIndex.setRange(0, 2);
    }
    int moved = step == 1 ? kSeMove : kSeChange;
    switch (event) {
    case kPadUp: return moveAnswer(*main, -1, moved);
    case kPadDown: return moveAnswer(*main, 1, moved);
    case kPadLeft:
    case kPadRight:
        if (step != 1) return {0, -1};
        return moveAnswer(p.colorIndex, event == kPadLeft ? -1 : 1, kSeChange);
    case kPadDecide:
        if (step == 1 && s.isCarDisabled(p.carIndex->value, 1)) return {kSeRefused, -1};
        // Must come before decide, which moves the step on. A page that passes over the assist
        // step never sets it.
        if (step == 4) p.assistChosen = true;
        decide();
        // Here step is already the new one: reaching 5 ends the page, as reaching 0 does after
        // cancel below.
        return {kSeDecide, step == 5 ? 1 : -1};
    case kPadCancel:
        // The consoles of a link battle have agreed the course and class: the car is chosen.
        if (step == 1 && s.kind == kArcadeLink) return {0, -1};
        cancel();
        return {kSeCancel, step == 0 ? 0 : -1};
    }
    return {0, -1};
}

// With the tyres skipped and no assist items, deciding on step 2 goes to 4 and at once to 5.
int ArcadeCarSteps::decide() {
    switch (step) {
    case 1: step = 2; break;
    case 2: step = skipTyres_ ? 4 : 3; break;
    case 3: step = 4; break;
    case 4: step = 5; break;
    default: break;
    }
    // A page without the assist items passes its assist step at once.
    if (step == 4 && !hasAssist_) step = 5;
    return step;
}

// The way back of decide; step 4 returns to 2 when the tyres were skipped. Steps 0 and 5 stay.
int ArcadeCarSteps::cancel() {
    switch (step) {
    case 1: step = 0; break;
    case 2: step = 1; break;
    case 3: step = 2; break;
    case 4: step = skipTyres_ ? 2 : 3; break;
    default: break;
    }
    return step;
}

// Steps run in pairs: 1-2, 3-4, 5-6, 7-8 for the tyres, 11-12 for the assist level, then 9 as the
// end. With both, 6 is followed by 7, 8, 11, 12 and 9; with neither, 6 goes straight to 9.
int twoPlayerDecided(int step, const TwoPlayerStepRules& r) {
    switch (step) {
    case 1: case 3: case 5: case 7: case 11: return step + 1;
    case 2: return 3;
    case 4: return 5;
    case 6: return !r.tyresSkipped ? 7 : r.hasAssist ? 11 : 9;
    case 8: return r.hasAssist ? 11 : 9;
    case 12: return 9;
    default: return step;
    }
}

// From the second step of a pair the way leads to the first step of the pair before, as from 6 to
// 3, passing over skipped pairs. From 9 it leads to the last pair in use. A pod race leaves the
// page at step 4, and odd steps other than 9 do not change.
int twoPlayerCancelled(int step, const TwoPlayerStepRules& r) {
    switch (step) {
    case 2: return 0;
    case 4: return r.podRace ? 0 : 1;
    case 6: return 3;
    case 8: return 5;
    case 9: return r.hasAssist ? 11 : r.tyresSkipped ? 5 : 7;
    case 12: return r.tyresSkipped ? 5 : 7;
    default: return step;
    }
}

// A stored result of 0 is a win. Each level accepts wins of the harder ones, so a win on hard
// alone answers true for easy, normal and hard; the pro level is always false.
bool arcadeCourseWon(kzqx_game::GameStatus* status, const char* course, int level) {
    if (!status || !course) return false;
    uint64_t code = nameToCode(course);
    bool easy = status->arcade.result("AECT0001", code) == 0;
    bool normal = status->arcade.result("ANCT0001", code) == 0;
    bool hard = status->arcade.result("AHCT0001", code) == 0;
    switch (level) {
    case kLevelEasy: return easy || normal || hard;
    case kLevelNormal: return normal || hard;
    case kLevelHard: return hard;
    default: return false;
    }
}

// Takes the courses from first up to but not including end, so 0 and 6 test courses 0 to 5. A
// course without a name fails the group, and an empty range counts as complete.
bool arcadePrizeGroupComplete(kzqx_game::GameStatus* status, const ProductConfig* config, int first, int end,
                              int level) {
    if (!config) return false;
    for (int i = first; i < end; ++i) {
        const char* name = config->courseName(i, "SINGLE_RACE");
        if (!name || !name[0] || !arcadeCourseWon(status, name, level)) return false;
    }
    return true;
}

// One cleared event category is enough, or else an arcade level of 6 or more.
bool arcadeEndingsOffered(kzqx_game::GameStatus* status) {
    if (!status) return false;
    for (int category = 1; category <= 3; ++category)
        if (status->events.isCategoryCleared(category)) return true;
    return status->fixed.arcadeLevel > 5;
}

// Stricter than the first offer: category 1 alone does not count, nor does difficulty 0 or the
// arcade level.
bool arcadeSecondEndingOffered(kzqx_game::GameStatus* status) {
    if (!status) return false;
    if (status->events.isCategoryCleared(2) || status->events.isCategoryCleared(3)) return true;
    for (int difficulty = 1; difficulty <= 3; ++difficulty)
        if (status->arcade.isDifficultyCleared(difficulty)) return true;
    return false;
}

// Null means no redirect. Difficulty 0 counts here, unlike for the second ending, while the arcade
// level does not; without a status the redirect is given.
const char* arcadeEndingRedirect(kzqx_game::GameStatus* status) {
    if (status) {
        for (int category = 1; category <= 3; ++category)
            if (status->events.isCategoryCleared(category)) return nullptr;
        for (int difficulty = 0; difficulty <= 3; ++difficulty)
            if (status->arcade.isDifficultyCleared(difficulty)) return nullptr;
    }
    return "ar/cannot_ending";
}

// Here and in the two functions below an index outside the table gives null.
const char* historyLevelRecord(int level) { return level >= 0 && level < 4 ? kHistoryLevels[level] : nullptr; }
const char* historyAreaRecord(int courseLevel) {
    return courseLevel >= 0 && courseLevel < 6 ? kHistoryAreas[courseLevel] : nullptr;
}
const char* historyClassRecord(int cls) { return cls >= 0 && cls < 7 ? kHistoryClasses[cls] : nullptr; }

}  // namespace kzqx_menu
