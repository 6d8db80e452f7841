// The arcade menu's choices on a made-up product configuration and game status: which courses,
// classes and cars open and decide, the race id each choice makes, and what a decided choice
// leaves in the result and the menu state.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "game/database/name_code.h"
#include "game/menu/arcade/arcade_rules.h"
#include "save_fixture.h"

using namespace kzqx_menu;
using kzqx_game::GameStatus;
using kzqx_game::GarageCar;
using kzqx_game::GarageCarRecord;

namespace {

// The tests address cars and courses by their position within a category or list, so inserting or
// reordering entries here shifts the expected indexes throughout.
GcfConfig arcadeConfig() {
    GcfConfig c;
    c.sections = {kGcfCars, kGcfCourses, kGcfEvents, kGcfServices};
    c.services = {{"initial", 10000}};
    // One career series in each of the three categories (the category is the code's third letter).
    c.events = {{"EVA00000", 0}, {"EVB00000", 0}, {"EVC00000", 0}};
    // After the name come the car's own race code, a flag that is 0 for a car that can be reached
    // but not decided, the arcade level it needs, and the step added to the number in the race id.
    // Within CLASS_C the positions are c_step2 0, c_closed 1, c_nosel 2, c_locked 3 and c_own 4.
    c.cars = {
        {"CLASS_C", "c_step2", "", 1, 0, 2},      {"CLASS_C", "c_closed", "", 1, 3, 0},
        {"CLASS_C", "c_nosel", "", 0, 0, 0},      {"CLASS_C", "c_locked", "", 1, 0, 0},
        {"CLASS_C", "c_own", "XOWN0001", 1, 0, 0}, {"CLASS_S", "s_plain", "", 1, 0, 0},
        {"CLASS_COMPULSORY", "tt_one", "ATT00001", 1, 0, 0},
        {"CLASS_PODRACE", "pod_own", "APOD0002", 1, 0, 0}, {"CLASS_PODRACE", "pod_none", "", 1, 0, 0},
    };
    // The flag after the name refuses a course when it is 0, and the fifth value is the arcade
    // level needed. I_LINK keeps its own order, with wet_e at 1 and dirt_c at 2, unlike
    // SINGLE_RACE.
    c.courses = {
        {"SINGLE_RACE", "tarmac_a", 1, 0, 0, 1000}, {"SINGLE_RACE", "high_b", 1, 0, 3, 2000},
        {"SINGLE_RACE", "dirt_c", 1, 0, 0, 3000},   {"SINGLE_RACE", "closed_d", 0, 0, 0, 4000},
        {"SINGLE_RACE", "wet_e", 1, 0, 0, 5000},    {"POD_RACE", "pod_course", 1, 0, 0, 600},
        {"I_LINK", "tarmac_a", 1, 0, 0, 1000},      {"I_LINK", "wet_e", 1, 0, 0, 5000},
        {"I_LINK", "dirt_c", 1, 0, 0, 3000},
    };
    return c;
}

// The kinds are 0 for tarmac, 1 for wet and 2 for dirt. A null course answers -1 before strcmp
// could read it.
int arcadeTestCourseKind(const char* course) {
    if (!course) return -1;
    if (std::strcmp(course, "dirt_c") == 0) return 2;
    if (std::strcmp(course, "wet_e") == 0) return 1;
    return 0;
}
bool arcadeTestLocked(const char* car) { return car && std::strcmp(car, "c_locked") == 0; }
// A garage car owns the dirt part when its code is odd.
bool arcadeTestOwnsPart(const GarageCar* car, int part) {
    // The first eight equipment bytes hold the code that the carSetup hook of ArcadeCarsScope put
    // there, so code 11 owns the part and code 10 does not.
    uint64_t code = 0;
    std::memcpy(&code, car->record.equipment, 8);
    return part == 66 && (code & 1) != 0;
}
// The value outlives a single test, so a test that depends on the ratio sets it before asking for
// a race id.
float g_arcadeTestRatio = 0.0f;
float arcadeTestRatio() { return g_arcadeTestRatio; }
// Only the two pod race ids used by the configuration exist, one for two players and one for a
// single player.
bool arcadeTestHasRace(const char* id) {
    return std::strcmp(id, "APO20001") == 0 || std::strcmp(id, "APOD0002") == 0;
}

// Installs the garage car hooks for the lifetime of the object and puts empty ones back
// afterwards, so that a later test does not inherit them. It has to be alive before addNewCar is
// called, because the tests read back the code that carSetup stores.
class ArcadeCarsScope {
public:
    ArcadeCarsScope() {
        kzqx_game::GameStatusHooks hooks;
        hooks.carSetup = [](GarageCarRecord* car, uint64_t code) {
            // Clearing first leaves nothing but the code in the record, and the colour then goes
            // into byte 8, just past the eight bytes of the code, so setting it cannot change the
            // car's identity.
            std::memset(car->equipment, 0, sizeof car->equipment);
            std::memcpy(car->equipment, &code, 8);
            return true;
        };
        hooks.carSetColorIndex = [](GarageCarRecord* car, int index) { car->equipment[8] = uint8_t(index); };
        kzqx_game::setGameStatusHooks(hooks);
    }
    ~ArcadeCarsScope() { kzqx_game::setGameStatusHooks({}); }
};

// A game status and the selection over it, with the made-up configuration installed.
struct ArcadeWorld {
    // Members are built in this order and destroyed in reverse, so the configuration and the hooks
    // are in place before the statuses exist and outlast them.
    SaveConfigScope config{arcadeConfig()};
    ArcadeCarsScope cars;
    GameStatus status;
    GameStatus guest;
    ArcadeSources sources;
    ArcadeWorld() {
        status.reset();
        guest.reset();
        // The sources hold the addresses of this object's own members. A copied ArcadeWorld would
        // still point into the first one, so each test keeps its world in place.
        sources.config = config.config();
        sources.status = &status;
        sources.guest = &guest;
        sources.courseKind = arcadeTestCourseKind;
        sources.carLocked = arcadeTestLocked;
        sources.ownsPart = arcadeTestOwnsPart;
        sources.car1PowerRatio = arcadeTestRatio;
        sources.hasRace = arcadeTestHasRace;
    }
};

// Writes the list position straight into the index, without the stepping rules of move, so a test
// can also land on a course that the pad would skip. The course page must have been started for
// the right kind first. A name not in the list leaves the index as it was.
void chooseCourse(ArcadeSelection& s, const char* name) {
    for (int i = 0; i < s.courseCount(); ++i)
        if (std::strcmp(s.courseName(i), name) == 0) s.courseIndex.value = i;
}

TEST(ArcadeTables, KindsClassesAndButtons) {
    struct Row {
        const char* button;
        int kind, players;
        const char* list;
        int raceType;
    } rows[] = {
        {"single_race", 0, 1, "SINGLE_RACE", 1}, {"compulsory", 1, 1, "COMPULSORY", 2},
        {"time_attack", 2, 1, "TIME_ATTACK", 3}, {"two_player_battle", 3, 1, "TWO_PLAYER", 4},
        {"goodies", 4, 1, "GOODIES", 0},         {"load_guest_garage", 5, 1, "LOAD_GUEST_GARAGE", 0},
        {"i_link_battle", 6, 1, "I_LINK", 5},    {"pod_race", 8, 1, "POD_RACE", 6},
        {"pod_race_2p", 8, 2, "POD_RACE", 7},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.button);
        int players = 0;
        EXPECT_EQ(arcadeKindOfButton(r.button, &players), r.kind);
        // The player count is compared for the pod race only, since kind 8 is the one kind that
        // two buttons share.
        if (r.kind == 8) {
            EXPECT_EQ(players, r.players);
        }
        EXPECT_STREQ(arcadeKindCourseList(r.kind), r.list);
        EXPECT_EQ(arcadeRaceType(r.kind, r.players), r.raceType);
    }
    // An unknown button gives -1, and the player output may be null here. Kind 7 is a gap in the
    // numbering: it has no course list and its race type is 0.
    EXPECT_EQ(arcadeKindOfButton("cancel_select_game", nullptr), -1);
    EXPECT_EQ(arcadeKindCourseList(7), nullptr);
    EXPECT_EQ(arcadeRaceType(7, 1), 0);

    // Classes 5 and 6 are the garages. They have no category because their cars come from a game
    // status and not from the configuration, yet they do have page names.
    const char* categories[] = {"CLASS_C", "CLASS_B", "CLASS_A", "CLASS_S", "CLASS_DIRT",
                                nullptr, nullptr, "CLASS_COMPULSORY", "CLASS_PREVIEW", "CLASS_PODRACE"};
    const char* pages[] = {"class_c", "class_b", "class_a", "class_s", "class_dirt",
                           "home_garage", "guest_garage", "class_compulsory", "class_preview", "class_podrace"};
    for (int c = 0; c < 10; ++c) {
        EXPECT_STREQ(arcadeClassCategory(c), categories[c]) << c;
        EXPECT_STREQ(arcadeClassPageName(c), pages[c]) << c;
    }
    EXPECT_EQ(arcadeClassPageName(10), nullptr);
    // The second letter of an id stands for the level, E, N, H or P. Class 4 at level 1 gives
    // "ANAD0001", and level 4 is past the end, so the answer is null.
    EXPECT_STREQ(arcadeSingleRaceId(1, 4), "ANAD0001");
    EXPECT_STREQ(arcadeSingleRaceId(3, 3), "APST0001");
    EXPECT_EQ(arcadeSingleRaceId(4, 0), nullptr);

    ArcadeMenuResult r;
    r.clear();
    EXPECT_EQ(r.raceId, nullptr);
    // Assist 0 is a real mode, so "not chosen" has to be -1 after clear.
    EXPECT_EQ(r.assist1, -1);
    EXPECT_EQ(r.assist2, -1);
}

TEST(ArcadeTables, GarageClassByWeightPerPower) {
    // A limit belongs to the step it opens: 2.09 is still S step 0, and 2.1 is S step 1. A ratio
    // that is negative or reaches 1000000 finds no row, but the outputs are still written, as '-'
    // and 0.
    struct Row {
        float ratio;
        bool found;
        char letter;
        int step;
    } rows[] = {
        {0.0f, true, 'S', 0}, {2.09f, true, 'S', 0}, {2.1f, true, 'S', 1}, {3.0f, true, 'A', 0},
        {4.0f, true, 'A', 1}, {5.0f, true, 'B', 0},  {6.0f, true, 'B', 1}, {6.3f, true, 'C', 0},
        {9.0f, true, 'C', 1}, {999999.0f, true, 'C', 1}, {1000000.0f, false, '-', 0}, {-1.0f, false, '-', 0},
    };
    for (const Row& r : rows) {
        // Both start at values no row expects, so an output left unwritten shows up as a failure.
        char letter = 0;
        int step = -1;
        EXPECT_EQ(garageRaceClass(r.ratio, &letter, &step), r.found) << r.ratio;
        EXPECT_EQ(letter, r.letter) << r.ratio;
        EXPECT_EQ(step, r.step) << r.ratio;
    }
}

TEST(ArcadeTables, BoundedTexts) {
    EXPECT_STREQ(courseMoviePath("Laguna"), "stream/laguna_full.pss");
    // "stream/" takes 7 characters and "_full.pss" takes 9, so a name of 47 makes 63, or 64 bytes
    // with the terminator. One character more is refused, not cut. The capitals also show that the
    // name is put in lower case.
    std::string longest(47, 'X');
    const char* path = courseMoviePath(longest.c_str());
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::strlen(path), 63u);
    EXPECT_EQ(courseMoviePath(std::string(48, 'x').c_str()), nullptr);
    EXPECT_EQ(courseMoviePath(""), nullptr);

    // Nine bytes hold an eight-character id and its terminator exactly. Adding step 2 to 0001
    // gives 0003, with the width of the number kept.
    char out[9];
    EXPECT_TRUE(raceIdWithStep("AECT0001", 2, out, sizeof out));
    EXPECT_STREQ(out, "AECT0003");
    EXPECT_FALSE(raceIdWithStep("AECT00001", 1, out, sizeof out));  // nine characters into nine bytes
    EXPECT_FALSE(raceIdWithStep("", 1, out, sizeof out));

    // The limit is a number of players by course kind: 6 on tarmac, 4 on wet, 2 on dirt, and 0 for
    // a kind that is not known.
    int limits[][2] = {{0, 6}, {1, 4}, {2, 2}, {3, 0}, {-1, 0}};
    for (auto& l : limits) EXPECT_EQ(linkCourseLimit(l[0]), l[1]) << l[0];
}

TEST(ArcadeIndexes, CoursesAndCarsStepOverClosedEntries) {
    ArcadeWorld w;
    ArcadeSelection s(w.sources);
    s.setUp();
    // The kind is set after setUp, which starts from the last kind in the menu state, and before
    // startCoursePage, which fits the course index to that kind's list.
    s.kind = kArcadeSingleRace;
    w.status.fixed.arcadeLevel = 1;
    s.startCoursePage(true);
    EXPECT_EQ(s.courseIndex.end, 5);
    EXPECT_EQ(s.courseIndex.value, 0);
    // high_b (level 3) is stepped over and not counted; closed_d is reachable but refused.
    EXPECT_TRUE(s.courseIndex.move(1));
    EXPECT_EQ(s.courseIndex.value, 2);
    // The index has two countings. The value is the position in the full list, whereas get and
    // size pass over entries that are not open: at value 2 only tarmac_a lies before it, so get
    // answers 1, and size is 4 of 5.
    EXPECT_EQ(s.courseIndex.get(), 1);
    EXPECT_EQ(s.courseIndex.size(), 4);
    EXPECT_TRUE(s.courseIndex.move(1));
    EXPECT_EQ(s.courseIndex.value, 3);
    EXPECT_TRUE(s.isCourseDisabled(3));
    EXPECT_FALSE(s.isCourseDisabled(2));
    s.courseIndex.set(4);
    EXPECT_FALSE(s.courseIndex.move(1));  // clamped at the end
    EXPECT_EQ(s.courseIndex.value, 4);

    // The last course of the same kind is kept and clamped into the list.
    w.status.menuState.arcadeLastKind = kArcadeSingleRace;
    w.status.menuState.arcadeLastCourse = 9;
    s.startCoursePage(true);
    EXPECT_EQ(s.courseIndex.value, 4);
    // The stored course belongs to the stored kind. With another kind remembered, the 9 is ignored
    // and the page opens at the first course.
    w.status.menuState.arcadeLastKind = kArcadeTimeAttack;
    s.startCoursePage(true);
    EXPECT_EQ(s.courseIndex.value, 0);

    // Cars of class C: c_closed (level 3 not open) and c_locked are stepped over; c_nosel is
    // reachable but refused.
    s.player(1).classIndex.setRange(0, 6);
    s.player(1).classIndex.set(kClassC);
    w.status.menuState.arcadeLastCar = 0;
    s.startCarPage(1);
    EXPECT_EQ(s.carCount(1), 5);
    SmartCarIndex& car = *s.player(1).carIndex;
    // From 0 the moves land on 2 and then 4, passing c_closed at 1 and c_locked at 3. That leaves
    // three reachable cars, which is what size reports at the end.
    EXPECT_TRUE(car.move(1));
    EXPECT_EQ(car.value, 2);
    EXPECT_TRUE(s.isCarDisabled(2, 1));
    EXPECT_TRUE(car.move(1));
    EXPECT_EQ(car.value, 4);
    EXPECT_FALSE(car.move(1));
    EXPECT_TRUE(car.move(-1));
    EXPECT_EQ(car.value, 2);
    EXPECT_EQ(car.size(), 3);
}

TEST(ArcadeIndexes, ClassesByCourseSurfaceAndGarages) {
    ArcadeWorld w;
    ArcadeSelection s(w.sources);
    s.setUp();
    s.kind = kArcadeSingleRace;
    s.startCoursePage(true);
    s.player(1).classIndex.setRange(0, 6);

    // The page reopens on the last class if the course's surface suits it. Otherwise it falls back
    // to class 0 on tarmac and to class 4 on dirt. A garage class is kept on dirt even while it is
    // empty and so disabled.
    struct Row {
        const char* course;
        int lastClass, startClass;
        bool disabled[7];
    } rows[] = {
        {"tarmac_a", 2, 2, {false, false, false, false, true, true, true}},
        {"tarmac_a", 4, 0, {false, false, false, false, true, true, true}},
        {"dirt_c", 1, 4, {true, true, true, true, false, true, true}},
        {"dirt_c", 5, 5, {true, true, true, true, false, true, true}},
        {"dirt_c", 9, 5, {true, true, true, true, false, true, true}},  // clamped to the range's end
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.course) + " last " + std::to_string(r.lastClass));
        chooseCourse(s, r.course);
        w.status.menuState.arcadeLastClass = r.lastClass;
        s.startClassPage();
        EXPECT_EQ(s.player(1).classIndex.value, r.startClass);
        for (int c = 0; c < 7; ++c) EXPECT_EQ(s.isClassDisabled(c, 1), r.disabled[c]) << c;
    }

    // A garage with a car opens its class; on dirt only cars with the dirt part decide.
    w.status.addNewCar(10, 0);
    w.status.addNewCar(11, 0);
    w.guest.addNewCar(12, 0);
    chooseCourse(s, "dirt_c");
    EXPECT_FALSE(s.isClassDisabled(kClassHomeGarage, 1));
    EXPECT_FALSE(s.isClassDisabled(kClassGuestGarage, 1));
    s.player(1).classIndex.set(kClassHomeGarage);
    EXPECT_EQ(s.carCount(1), 2);
    // A garage car has no code name in the configuration, so the answer is null.
    EXPECT_EQ(s.carCode(1, 0), nullptr);
    // The code is read back from each record, so the check does not rely on the order in which the
    // garage holds its cars.
    for (int i = 0; i < 2; ++i) {
        uint64_t code = 0;
        std::memcpy(&code, w.status.garageCar(i)->record.equipment, 8);
        EXPECT_EQ(s.isCarDisabled(i, 1), code == 10) << i;  // car 11 owns the dirt part
    }
    chooseCourse(s, "tarmac_a");
    EXPECT_FALSE(s.isCarDisabled(0, 1));

    // Leaving the class page on another class forgets the last car.
    w.status.menuState.arcadeLastClass = 0;
    w.status.menuState.arcadeLastCar = 3;
    s.player(1).classIndex.set(1);
    s.leaveClassPage();
    EXPECT_EQ(w.status.menuState.arcadeLastClass, 1);
    EXPECT_EQ(w.status.menuState.arcadeLastCar, 0);
    // The class stored by the first call is now the same as the selected one, so this second call
    // must keep the car.
    w.status.menuState.arcadeLastCar = 3;
    s.leaveClassPage();
    EXPECT_EQ(w.status.menuState.arcadeLastCar, 3);
}

TEST(ArcadeIndexes, LinkBattleCourseLimits) {
    // The limits by surface are 6, 4 and 2 players. Three players are too many for dirt, five for
    // wet as well, and seven for every surface.
    struct Row {
        int players;
        bool disabled[3];  // tarmac, wet, dirt
    } rows[] = {{2, {false, false, false}}, {3, {false, false, true}}, {5, {false, true, true}}, {7, {true, true, true}}};
    for (const Row& r : rows) {
        ArcadeWorld w;
        w.sources.linkPlayers = r.players;
        ArcadeSelection link(w.sources);
        link.setUp();
        link.kind = kArcadeLink;
        ArcadeSelection single(w.sources);
        single.setUp();
        single.kind = kArcadeSingleRace;
        // Index 1 is wet_e in the link list but high_b in the single race list, so the second
        // check compares no surfaces. It only shows that seven players disable nothing outside the
        // link battle.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(link.isCourseDisabled(i), r.disabled[i]) << r.players << " players, course " << i;
            EXPECT_FALSE(single.isCourseDisabled(i));  // the player limit counts in the link battle only
        }
    }
}

TEST(ArcadeRaceIds, EachChoiceMakesItsRace) {
    // An id is built from the level letter, the class letter, T or D for the surface, and a number
    // raised by the step. A garage car takes its letter and step from its ratio: 4.0 is A step 1,
    // hence "ANAT0002" at normal. On dirt the same ratio gives "ANAD0001", without the step. A
    // car's own code replaces the built id at easy and pro alike.
    struct Row {
        const char* name;
        int kind, level, cls, car, podPlayers;
        const char* course;
        float ratio;
        bool homeCar;
        const char* raceId;
    } rows[] = {
        {"class C car with step 2 at easy", 0, 0, 0, 0, 1, "tarmac_a", 0, false, "AECT0003"},
        {"own race code at easy", 0, 0, 0, 4, 1, "tarmac_a", 0, false, "XOWN0001"},
        {"own race code at pro", 0, 3, 0, 4, 1, "tarmac_a", 0, false, "XOWN0001"},
        {"class S car at hard", 0, 2, 3, 0, 1, "tarmac_a", 0, false, "AHST0001"},
        {"garage car on dirt at normal", 0, 1, 5, 0, 1, "dirt_c", 4.0f, true, "ANAD0001"},
        {"garage car of 4.0 on tarmac at normal", 0, 1, 5, 0, 1, "tarmac_a", 4.0f, true, "ANAT0002"},
        {"garage car of 2.0 at easy", 0, 0, 5, 0, 1, "tarmac_a", 2.0f, true, "AEST0001"},
        {"garage car outside every row", 0, 0, 5, 0, 1, "tarmac_a", 2e6f, true, "AE-T0001"},
        {"compulsory", 1, 0, 7, 0, 1, nullptr, 0, false, "ATT00001"},
        {"time attack", 2, 0, 0, 0, 1, "tarmac_a", 0, false, "ATAF0001"},
        {"two players", 3, 0, 0, 0, 1, "tarmac_a", 0, false, "A2P0001"},
        {"link", 6, 0, 0, 0, 1, "tarmac_a", 0, false, "ALNK0001"},
        {"pod race, car with a code", 8, 0, 9, 0, 1, "pod_course", 0, false, "APOD0002"},
        {"pod race, car without: the first car's", 8, 0, 9, 1, 1, "pod_course", 0, false, "APOD0002"},
        {"pod race for two", 8, 0, 9, 0, 2, "pod_course", 0, false, "APO20001"},
        {"goodies", 4, 0, 0, 0, 1, nullptr, 0, false, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ArcadeWorld w;
        // Level 5 opens high_b and c_closed, so no entry is stepped over for its level and the
        // row's positions can be used as they are.
        w.status.fixed.arcadeLevel = 5;
        if (r.homeCar) w.status.addNewCar(10, 0);
        g_arcadeTestRatio = r.ratio;
        ArcadeSelection s(w.sources);
        s.setUp();
        s.kind = r.kind;
        s.level = r.level;
        // For two players the pod race has an id of its own, "APO20001", even though the chosen
        // car carries "APOD0002".
        s.podPlayers = r.podPlayers;
        s.startCoursePage(true);
        if (r.course) chooseCourse(s, r.course);
        // A range of one value pins the class to the row's. The car is then passed in as the last
        // car, which startCarPage picks up, so it must be stored before that call.
        s.player(1).classIndex.setRange(r.cls, r.cls + 1);
        w.status.menuState.arcadeLastCar = r.car;
        s.startCarPage(1);
        EXPECT_EQ(s.player(1).carIndex->value, r.car);
        const char* id = s.raceId();
        EXPECT_STREQ(id ? id : "(none)", r.raceId ? r.raceId : "(none)");
    }
}

TEST(ArcadeCommit, DecidedChoiceFillsResultAndMenuState) {
    ArcadeWorld w;
    w.status.fixed.arcadeLevel = 5;
    w.status.options.setAssistMode(0);
    w.status.addNewCar(10, 0);
    w.status.addNewCar(11, 0);
    w.guest.addNewCar(12, 0);
    // 4.0 is class A step 1, so both garage rows expect "ANAT0002". The wet course counts as T,
    // like tarmac.
    g_arcadeTestRatio = 4.0f;

    // The source is 0 for a category car, 1 for the home garage and 2 for the guest garage. The
    // selected index is a position in the home garage, so it is -1 for the other two.
    struct Row {
        const char* name;
        int cls, car;
        int source;
        int selectedIndex;
    } rows[] = {
        {"category car", kClassC, 0, 0, -1},
        {"home garage car", kClassHomeGarage, 1, 1, 1},
        {"guest garage car", kClassGuestGarage, 0, 2, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ArcadeSelection s(w.sources);
        s.setUp();
        s.kind = kArcadeSingleRace;
        s.level = kLevelNormal;
        s.startCoursePage(true);
        chooseCourse(s, "wet_e");
        // The end of the range is not part of it, so 7 is needed to let in the guest garage, class
        // 6.
        s.player(1).classIndex.setRange(0, 7);
        s.player(1).classIndex.set(r.cls);
        w.status.menuState.arcadeLastCar = r.car;
        s.startCarPage(1);
        s.player(1).colorIndex.setRange(0, 4);
        s.player(1).colorIndex.set(3);
        s.player(1).tyreIndex.set(1);
        s.player(1).transmissionIndex.set(1);
        ArcadeMenuResult result;
        // Clearing comes first because commit does not fill every field: an assist level nobody
        // chose stays -1, and player 2 stays unset in a single race.
        result.clear();
        s.commit(&result, true);
        EXPECT_EQ(result.raceType, kRaceSingle);
        EXPECT_STREQ(result.courseCode, "wet_e");
        EXPECT_EQ(w.status.menuState.car1Source, r.source);
        EXPECT_EQ(w.status.fixed.selectedCarIndex, r.selectedIndex);
        if (r.cls == kClassC) {
            // The category car is reported by its code, and its step of 2 turns 0001 into 0003. A
            // garage car has no code to report, so the menu state has to say which car it is.
            EXPECT_STREQ(result.car1Code, "c_step2");
            EXPECT_STREQ(result.raceId, "ANCT0003");
        } else {
            EXPECT_EQ(result.car1Code, nullptr);
            EXPECT_STREQ(result.raceId, "ANAT0002");
        }
        if (r.cls == kClassHomeGarage) {
            // The pointers are compared, so the menu state must refer to the garage entry itself
            // and not to a copy of it.
            EXPECT_EQ(w.status.menuState.car1, w.status.garageCar(1));
        }
        EXPECT_STREQ(w.status.menuState.raceId, result.raceId);
        EXPECT_EQ(result.color1, 3);
        EXPECT_EQ(result.tyre1, 1);
        EXPECT_EQ(result.manual1, 1);
        EXPECT_EQ(result.player1Set, 1);
        EXPECT_EQ(result.assist1, -1);
        EXPECT_EQ(result.player2Set, 0);
        EXPECT_EQ(w.status.menuState.arcadeLastKind, kArcadeSingleRace);
    }

    // The assist level chosen by player 1 becomes the options' assist mode.
    ArcadeSelection s(w.sources);
    s.setUp();
    s.kind = kArcadeTwoPlayer;
    s.startCoursePage(true);
    s.player(1).classIndex.set(kClassC);
    s.player(2).classIndex.setRange(0, 7);
    s.player(2).classIndex.set(kClassHomeGarage);
    s.startCarPage(2);
    // The index alone is not enough: assistChosen marks the level as picked on the page. Player 2
    // never sets it, so assist2 stays -1.
    s.player(1).assistIndex.set(2);
    s.player(1).assistChosen = true;
    ArcadeMenuResult result;
    result.clear();
    s.commit(&result, true);
    EXPECT_EQ(result.raceType, kRaceTwoPlayer);
    EXPECT_STREQ(result.raceId, "A2P0001");
    EXPECT_EQ(result.assist1, 2);
    EXPECT_EQ(result.assist2, -1);
    EXPECT_EQ(w.status.options.assistMode(), 2);
    EXPECT_EQ(result.player2Set, 1);
    EXPECT_EQ(result.car2Code, nullptr);
    EXPECT_EQ(w.status.menuState.car2Source, 1);

    // Leaving without a race writes nothing but the kind.
    w.status.menuState.setRaceId("BEFORE");
    ArcadeSelection left(w.sources);
    left.setUp();
    left.kind = kArcadeTimeAttack;
    result.clear();
    left.commit(&result, false);
    EXPECT_EQ(result.raceId, nullptr);
    EXPECT_EQ(result.raceType, 0);
    EXPECT_STREQ(w.status.menuState.raceId, "BEFORE");
    EXPECT_EQ(w.status.menuState.arcadeLastKind, kArcadeTimeAttack);
    ArcadeSelection goodies(w.sources);
    goodies.setUp();
    EXPECT_EQ(goodies.kind, kArcadeTimeAttack);  // the set-up starts from the last kind
    // Goodies is a kind without a race, so even an accepted commit leaves the race type at 0 and
    // sets no player.
    goodies.kind = kArcadeGoodies;
    goodies.commit(&result, true);
    EXPECT_EQ(result.raceType, 0);
    EXPECT_EQ(result.player1Set, 0);
}

TEST(ArcadeCommit, PodRaceAvailability) {
    ArcadeWorld w;
    ArcadeSelection s(w.sources);
    // Two players need "APO20001", and one player needs the code carried by the first pod car that
    // has one, "APOD0002". The test's hasRace knows both.
    EXPECT_TRUE(s.podRaceAvailable(2));
    EXPECT_TRUE(s.podRaceAvailable(1));
    // A race code the race database lacks makes the pod race unavailable.
    w.sources.hasRace = [](const char* id) { return std::strcmp(id, "APO20001") == 0; };
    ArcadeSelection one(w.sources);
    EXPECT_TRUE(one.podRaceAvailable(2));
    EXPECT_FALSE(one.podRaceAvailable(1));
    // Without a lookup nothing can be confirmed, so the pod race counts as unavailable.
    w.sources.hasRace = nullptr;
    ArcadeSelection none(w.sources);
    EXPECT_FALSE(none.podRaceAvailable(2));
}

TEST(ArcadeCarPage, StepsForwardAndBack) {
    // The steps are 1 for car and colour, 2 for transmission, 3 for tyres and 4 for assist.
    // Reaching 5 finishes the page and 0 leaves it. A step that was skipped on the way forward is
    // skipped on the way back too, as in 4 to 2 on dirt.
    struct Row {
        const char* name;
        bool dirtOrGarage, assist;
        const char* moves;  // d decide, c cancel
        int steps[8];
    } rows[] = {
        {"tarmac with assist", false, true, "dddd", {2, 3, 4, 5}},
        {"dirt or garage skips tyres", true, true, "ddd", {2, 4, 5}},
        {"no assist items", false, false, "ddd", {2, 3, 5}},
        {"dirt, no assist", true, false, "dd", {2, 5}},
        {"cancel from assist", false, true, "dddcccc", {2, 3, 4, 3, 2, 1, 0}},
        {"cancel from assist on dirt", true, true, "ddcc", {2, 4, 2, 1}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ArcadeCarSteps steps(r.dirtOrGarage, r.assist);
        for (size_t i = 0; r.moves[i]; ++i)
            EXPECT_EQ(r.moves[i] == 'd' ? steps.decide() : steps.cancel(), r.steps[i]) << i;
    }
}

TEST(ArcadeTopPage, WonMarksPrizeGroupsAndEndings) {
    ArcadeWorld w;
    GameStatus& st = w.status;
    // The letter after A is the level, so this is a win at hard. It counts for easy and normal as
    // well, but not for pro.
    st.arcade.record("AHCT0001", nameToCode("tarmac_a"))->result = 0;
    st.arcade.record("AECT0001", nameToCode("high_b"))->result = 0;
    st.arcade.record("ANCT0001", nameToCode("dirt_c"))->result = 1;  // second: no win
    struct Row {
        const char* course;
        bool won[4];
    } rows[] = {
        {"tarmac_a", {true, true, true, false}},
        {"high_b", {true, false, false, false}},
        {"dirt_c", {false, false, false, false}},
    };
    for (const Row& r : rows)
        for (int level = 0; level < 4; ++level)
            EXPECT_EQ(arcadeCourseWon(&st, r.course, level), r.won[level]) << r.course << " " << level;

    const ProductConfig* c = w.sources.config;
    // The range stops before its second number, so 0 to 2 means tarmac_a and high_b. At normal
    // high_b is missing, and a range to 3 takes in dirt_c, which was only second.
    EXPECT_TRUE(arcadePrizeGroupComplete(&st, c, 0, 2, kLevelEasy));
    EXPECT_FALSE(arcadePrizeGroupComplete(&st, c, 0, 2, kLevelNormal));
    EXPECT_FALSE(arcadePrizeGroupComplete(&st, c, 0, 3, kLevelEasy));
    EXPECT_FALSE(arcadePrizeGroupComplete(&st, c, 5, 6, kLevelEasy));  // past the list: not complete

    RaceRowHooks rows2;
    // The third letter gives the category, counted from 1: "EVC00000" is category 3.
    rows2.category = [](const char* race) { return race[2] - 'A' + 1; };
    setRaceRowHooks(rows2);
    // A result of 1 is not a win, so the endings depend on the arcade level alone until the third
    // series is won below.
    for (int i = 0; i < 3; ++i) *st.events.entry(i) = 1;
    st.fixed.arcadeLevel = 5;
    EXPECT_FALSE(arcadeEndingsOffered(&st));
    st.fixed.arcadeLevel = 6;
    EXPECT_TRUE(arcadeEndingsOffered(&st));
    // Back below 6, so that only the series win can open the endings.
    st.fixed.arcadeLevel = 5;
    *st.events.entry(2) = 0;  // the third category's only series won
    EXPECT_TRUE(arcadeEndingsOffered(&st));
    // The hooks are shared by the whole program and have to be emptied again. Failed EXPECT checks
    // do not leave the test, so this line is still reached after them.
    setRaceRowHooks({});

    EXPECT_STREQ(historyLevelRecord(3), "history_level_pro");
    EXPECT_STREQ(historyAreaRecord(5), "history_area_f");
    EXPECT_EQ(historyAreaRecord(6), nullptr);
    EXPECT_STREQ(historyClassRecord(6), "history_class_guest_garage");
    EXPECT_EQ(historyClassRecord(7), nullptr);
}

}  // namespace

namespace {

// Here 'd' means down and 'o' means decide, unlike the move strings of the car step test, where
// 'd' decides. Any letter not listed, such as 'x', is a cancel.
ArcadePadEvent arcadeEventOf(char c) {
    switch (c) {
    case 'u': return kPadUp;
    case 'd': return kPadDown;
    case 'l': return kPadLeft;
    case 'r': return kPadRight;
    case 'o': return kPadDecide;
    default: return kPadCancel;
    }
}

TEST(ArcadePageEvents, SoundsAndResults) {
    ArcadeWorld w;
    w.status.fixed.arcadeLevel = 1;  // high_b (index 1) closed
    ArcadeSelection s(w.sources);
    s.setUp();
    s.kind = kArcadeSingleRace;
    s.startCoursePage(true);
    // Course page: up at the start refused; down skips high_b; down onto closed_d which refuses
    // the decision; a decision on an open course ends the page.
    struct Step {
        char event;
        int sound, result, index;
    } course[] = {{'u', 4, -1, 0}, {'d', 10, -1, 2}, {'d', 10, -1, 3}, {'o', 4, -1, 3},
                  {'u', 10, -1, 2}, {'l', 0, -1, 2}, {'o', 5, 1, 2}};
    // The events share one selection, so each row starts from the index the row before it left.
    // The last one leaves dirt_c chosen, which the class page below needs.
    for (const Step& st : course) {
        ArcadeStepAnswer a = arcadeCourseEvent(s, arcadeEventOf(st.event));
        EXPECT_EQ(a.sound, st.sound) << st.event;
        EXPECT_EQ(a.result, st.result) << st.event;
        EXPECT_EQ(s.courseIndex.value, st.index) << st.event;
    }
    EXPECT_EQ(arcadeCourseEvent(s, kPadCancel).result, 0);

    // Class page on dirt_c: the road classes refuse, the dirt class decides.
    s.player(1).classIndex.setRange(0, 6);
    w.status.menuState.arcadeLastClass = 3;
    s.startClassPage();
    EXPECT_EQ(s.player(1).classIndex.value, 4);
    // The cursor may move onto a road class on a dirt course. Only the decision is refused, so the
    // player can still look at the class.
    ArcadeStepAnswer a = arcadeClassEvent(s, kPadUp);
    EXPECT_EQ(a.sound, 10);
    a = arcadeClassEvent(s, kPadDecide);
    EXPECT_EQ(a.sound, 4);
    EXPECT_EQ(a.result, -1);
    arcadeClassEvent(s, kPadDown);
    a = arcadeClassEvent(s, kPadDecide);
    EXPECT_EQ(a.sound, 5);
    EXPECT_EQ(a.result, 1);
}

TEST(ArcadePageEvents, CarPageChoosesColourTransmissionTyresAndAssist) {
    ArcadeWorld w;
    w.status.options.setAssistMode(1);
    ArcadeSelection s(w.sources);
    s.setUp();
    s.kind = kArcadeSingleRace;
    s.startCoursePage(true);
    s.player(1).classIndex.set(kClassC);
    w.status.menuState.arcadeLastCar = 0;
    s.startCarPage(1);
    // Three colours allow two moves to the right from the first, and the third one is refused.
    s.player(1).colorIndex.setRange(0, 3);
    // Neither dirt nor garage, and with assist items, so the script passes through all the steps.
    ArcadeCarSteps steps(false, true);
    struct Step {
        char event;
        int sound, result, step;
    } script[] = {
        {'r', 3, -1, 1}, {'r', 3, -1, 1}, {'r', 4, -1, 1},  // three colours
        {'d', 10, -1, 1},                                  // onto c_nosel
        {'o', 4, -1, 1},                                   // not selectable
        {'u', 10, -1, 1}, {'o', 5, -1, 2},                 // c_step2 decided
        {'d', 3, -1, 2}, {'d', 4, -1, 2}, {'o', 5, -1, 3},  // manual
        {'d', 3, -1, 3}, {'o', 5, -1, 4},                  // second tyres
        {'x', 1, -1, 3}, {'o', 5, -1, 4},                  // back and forward again
        {'u', 3, -1, 4}, {'o', 5, 1, 5},                   // assist one below the options'
    };
    EXPECT_EQ(s.player(1).assistIndex.value, 1);  // starts at the options' assist mode
    for (const Step& st : script) {
        ArcadeStepAnswer a = steps.event(s, arcadeEventOf(st.event), false);
        EXPECT_EQ(a.sound, st.sound) << st.event << " at step " << steps.step;
        EXPECT_EQ(a.result, st.result) << st.event;
        EXPECT_EQ(steps.step, st.step) << st.event;
    }
    const ArcadePlayerChoice& p = s.player(1);
    // Changing the car and coming back did not reset the colour, and cancelling from assist to
    // tyres kept the second tyres.
    EXPECT_EQ(p.colorIndex.value, 2);
    EXPECT_EQ(p.carIndex->value, 0);
    EXPECT_EQ(p.transmissionIndex.value, 1);
    EXPECT_EQ(p.tyreIndex.value, 1);
    EXPECT_TRUE(p.assistChosen);
    EXPECT_EQ(p.assistIndex.value, 0);

    // A CVT car offers automatic only.
    ArcadeCarSteps cvt(false, false);
    cvt.step = 2;
    // Manual is set beforehand to show that the refused event still brings a CVT car back to
    // automatic.
    s.player(1).transmissionIndex.set(1);
    ArcadeStepAnswer a = cvt.event(s, kPadDown, true);
    EXPECT_EQ(a.sound, 4);
    EXPECT_EQ(s.player(1).transmissionIndex.value, 0);
    // Cancel on the car step leaves the page.
    ArcadeCarSteps first(false, false);
    EXPECT_EQ(first.event(s, kPadCancel, false).result, 0);
}

}  // namespace

TEST(ArcadeEndingPage, TheSecondEndingAndThePageForAPlayerWhoHasWonNothing) {
    // Events EVA, EVB, EVC are the only series of categories 1, 2, 3; a result of 0 is a win.
    RaceRowHooks rows;
    rows.category = [](const char* race) { return race[2] - 'A' + 1; };
    setRaceRowHooks(rows);
    // The second ending needs a win in category 2 or 3, or races won above easy. The redirect
    // appears only when nothing at all is won, so category 1 or easy alone gives neither.
    struct Case {
        const char* name;
        const char* won;  // categories won ("1", "23"), then 'e', 'n', 'h', 'p' for difficulties cleared
        bool second;
        const char* redirect;
    } cases[] = {
        {"nothing won", "", false, "ar/cannot_ending"},
        {"category 1 only", "1", false, nullptr},
        {"category 2", "2", true, nullptr},
        {"category 3", "3", true, nullptr},
        {"easy races only", "e", false, nullptr},
        {"normal races", "n", true, nullptr},
        {"hard races", "h", true, nullptr},
        {"pro races", "p", true, nullptr},
        {"category 1 and easy", "1e", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArcadeWorld w;
        GameStatus& st = w.status;
        for (int i = 0; i < 3; ++i) *st.events.entry(i) = 1;
        const int courses = w.sources.config->courseCount("SINGLE_RACE");
        ASSERT_GT(courses, 0);
        // The records lie in four blocks, one per difficulty, each as long as the course list.
        // With five courses the hard block is entries 10 to 14. All start as not won.
        for (int i = 0; i < 4 * courses; ++i) st.arcade.entry(i)->result = 1;
        for (const char* k = c.won; *k; ++k) {
            if (*k >= '1' && *k <= '3') *st.events.entry(*k - '1') = 0;
            const char* difficulties = "enhp";
            // A digit is not found in the letters, so it gives null and is passed over. For a
            // letter, its distance from the start picks the block to mark as won.
            if (const char* d = std::strchr(difficulties, *k); d && *k)
                for (int i = 0; i < courses; ++i) st.arcade.entry(i + courses * int(d - difficulties))->result = 0;
        }
        EXPECT_EQ(arcadeSecondEndingOffered(&st), c.second);
        if (c.redirect) EXPECT_STREQ(arcadeEndingRedirect(&st), c.redirect);
        else EXPECT_EQ(arcadeEndingRedirect(&st), nullptr);
    }
    setRaceRowHooks({});
}
