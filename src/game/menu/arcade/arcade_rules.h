// The arcade menu's choices and their rules: the game kinds with their course lists and race
// types, the car classes, which courses, classes and cars are open and which can be decided, the
// race id a choice makes, and what a decided choice writes into the result and the game status.
// The sources (product configuration, game status, race database) come in through
// `ArcadeSources`, so that the rules run the same on the game's data and on made-up data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/menu/framework/menu_index.h"

class ProductConfig;
namespace kzqx_game {
class GameStatus;
struct GarageCar;
}  // namespace kzqx_game

namespace kzqx_menu {

enum ArcadeKind {
    kArcadeSingleRace = 0,
    kArcadeCompulsory = 1,
    kArcadeTimeAttack = 2,
    kArcadeTwoPlayer = 3,
    kArcadeGoodies = 4,
    kArcadeGuestGarage = 5,
    kArcadeLink = 6,
    kArcadeNone = 7,
    kArcadePodRace = 8,
};

enum ArcadeClass {
    kClassC = 0,
    kClassB = 1,
    kClassA = 2,
    kClassS = 3,
    kClassDirt = 4,
    kClassHomeGarage = 5,
    kClassGuestGarage = 6,
    kClassCompulsory = 7,
    kClassPreview = 8,
    kClassPodRace = 9,
};

enum ArcadeLevel { kLevelEasy = 0, kLevelNormal = 1, kLevelHard = 2, kLevelPro = 3 };

// What the menu hands the game loop. The loop clears it before each call (`clear`).
struct ArcadeMenuResult {
    const char* car1Code;
    const char* courseCode;
    const char* raceId;
    int32_t reserved4;
    int32_t color1;
    int32_t tyre1;    // 1: the second tyre entry ("dri")
    int32_t manual1;  // 1: manual transmission
    int32_t player1Set;
    int32_t reserved9;
    int32_t raceType;
    const char* car2Code;
    int32_t color2;
    int32_t tyre2;
    int32_t manual2;
    int32_t player2Set;
    int32_t assist1;  // -1: the assist step did not run
    int32_t assist2;
    void clear();
};

// The race types the game loop's arcade mode dispatches on.
enum ArcadeRaceType {
    kRaceNone = 0,
    kRaceSingle = 1,
    kRaceCompulsory = 2,
    kRaceTimeAttack = 3,
    kRaceTwoPlayer = 4,
    kRaceLink = 5,
    kRacePod = 6,
    kRacePod2p = 7,
};

// The course list a game kind offers, or null (kinds 7 and beyond 8).
const char* arcadeKindCourseList(int kind);
// The game kind a top-page button selects, -1 for no such button; "pod_race" and "pod_race_2p"
// also give the number of pod-race players.
int arcadeKindOfButton(const char* name, int* podPlayers);
int arcadeRaceType(int kind, int podPlayers);
// A class's category in the product configuration's car lists (null for the garages and for
// values outside 0..9), and its page name for pictures, logos, movies and texts.
const char* arcadeClassCategory(int cls);
const char* arcadeClassPageName(int cls);
// The single race's id of a level (0..3) and class column (0..4), null outside the table.
const char* arcadeSingleRaceId(int level, int column);
// The class letter and id step of a garage car's weight per unit of power; false (letter '-',
// step 0) when no row holds the ratio.
bool garageRaceClass(float ratio, char* letter, int* step);
// The id with `step` added to its last character, into out (at most capacity - 1 characters);
// false when the id does not fit or is empty.
bool raceIdWithStep(const char* id, int step, char* out, size_t capacity);
// "stream/<name in lower case>_full.pss" in a 64-byte buffer of the unit, or null for a name
// too long for it (no movie rather than a cut path).
const char* courseMoviePath(const char* name);
// How many link players a course of a race-database course kind takes.
int linkCourseLimit(int courseKind);

// The sources the rules read. Hooks left null answer as an empty database would: course kind 0,
// no car locked, no part owned, no race known.
struct ArcadeSources {
    const ProductConfig* config = nullptr;
    kzqx_game::GameStatus* status = nullptr;
    kzqx_game::GameStatus* guest = nullptr;  // the guest garage's game status, or none
    int (*courseKind)(const char* course) = nullptr;
    bool (*carLocked)(const char* carCode) = nullptr;
    bool (*ownsPart)(const kzqx_game::GarageCar* car, int part) = nullptr;
    // Weight in kg per unit of power of the game status's player-1 race car.
    float (*car1PowerRatio)() = nullptr;
    bool (*hasRace)(const char* raceId) = nullptr;
    int linkPlayers = 0;
};

class ArcadeSelection;

// A course index that steps over the courses above the arcade level.
class SmartCourseIndex : public SmartSkipIndex {
public:
    explicit SmartCourseIndex(const ArcadeSelection* selection);
    bool isSelectable(int i) const override;

private:
    const ArcadeSelection* selection_;
};

// A car index of a player's class that steps over closed and region-locked category cars.
class SmartCarIndex : public SmartSkipIndex {
public:
    SmartCarIndex(const ArcadeSelection* selection, int player);
    bool isSelectable(int i) const override;

private:
    const ArcadeSelection* selection_;
    int player_;
};

struct ArcadePlayerChoice {
    SmartIndexT<int> classIndex;
    SmartCarIndex* carIndex = nullptr;
    SmartIndexT<int> colorIndex;
    SmartIndexT<int> tyreIndex;
    SmartIndexT<int> transmissionIndex;
    SmartIndexT<int> assistIndex;
    bool assistChosen = false;
};

// The arcade menu's selection: the game kind, level, course and the two players' choices, with
// the rules of which entries are open and decidable and what a decision makes.
class ArcadeSelection {
public:
    explicit ArcadeSelection(const ArcadeSources& sources);
    ~ArcadeSelection();
    ArcadeSelection(const ArcadeSelection&) = delete;
    ArcadeSelection& operator=(const ArcadeSelection&) = delete;

    // Every index to its screen start: clamped, [0, 1) at 0 (tyre and transmission [0, 2)),
    // assists 0..2 at the options' assist mode; the game kind from the last one played.
    void setUp();

    const ArcadeSources& sources() const { return sources_; }
    const char* courseList() const { return arcadeKindCourseList(kind); }
    ArcadePlayerChoice& player(int p) { return players_[p == 2 ? 1 : 0]; }
    const ArcadePlayerChoice& player(int p) const { return players_[p == 2 ? 1 : 0]; }

    int courseCount() const;
    const char* courseName(int i) const;
    bool isCourseOpen(int i) const;
    bool isCourseDisabled(int i) const;
    bool isDirtCourse() const;
    int carCount(int player) const;
    // The category's car code of entry i, or null for a garage class.
    const char* carCode(int player, int i) const;
    kzqx_game::GarageCar* garageCar(int player, int i) const;
    bool isCarOpen(int i, int player) const;
    bool isCarDisabled(int i, int player) const;
    bool isClassDisabled(int cls, int player) const;

    // The page starts: the course index on a forward entry, the class index from the last class
    // with the dirt rule, the car index from the last car.
    void startCoursePage(bool forward);
    void startClassPage();
    void startCarPage(int player);
    // What leaving a page keeps in the menu state.
    void leaveCoursePage();
    void leaveClassPage();
    void leaveCarPage();

    bool podRaceAvailable(int players) const;
    int raceType() const { return arcadeRaceType(kind, podPlayers); }
    // The current choice's race id in a buffer of the selection, or null for none.
    const char* raceId();
    // A decided choice into the result and the menu state; always keeps the game kind.
    void commit(ArcadeMenuResult* result, bool decided);

    int kind = kArcadeNone;
    int level = kLevelEasy;
    int podPlayers = 1;
    SmartCourseIndex courseIndex;

private:
    int classOf(int player) const { return player_(player).classIndex.value; }
    const ArcadePlayerChoice& player_(int p) const { return player(p); }
    void carToMenuState(int player, int cls, int car);

    ArcadeSources sources_;
    ArcadePlayerChoice players_[2];
    char raceId_[16] = {};
};

// A pad event of a page step and what the step answers: the menu sound effect to play (0 none)
// and the page's result (-1 the page goes on, 1 decided, 0 cancelled).
enum ArcadePadEvent { kPadUp, kPadDown, kPadLeft, kPadRight, kPadDecide, kPadCancel };
struct ArcadeStepAnswer {
    int sound;
    int result;
};

// The course and class pages' loops (up and down move the main index; a refused move or
// decision plays 4 and keeps the page).
ArcadeStepAnswer arcadeCourseEvent(ArcadeSelection& selection, ArcadePadEvent event);
ArcadeStepAnswer arcadeClassEvent(ArcadeSelection& selection, ArcadePadEvent event);

// The car page's steps: 1 car, 2 transmission, 3 tyres, 4 assist, 5 done; 0 the page cancelled.
class ArcadeCarSteps {
public:
    ArcadeCarSteps(bool dirtOrGarage, bool hasAssist) : skipTyres_(dirtOrGarage), hasAssist_(hasAssist) {}
    int decide();
    int cancel();
    // One pad event of the current step for player 1 of the selection; `cvt` holds the chosen
    // car to automatic.
    ArcadeStepAnswer event(ArcadeSelection& selection, ArcadePadEvent event, bool cvt);
    int step = 1;

private:
    bool skipTyres_;
    bool hasAssist_;
};

// The two-player car page's steps of one player: 0 cancelled (the page ends with 0), 1 build the
// class items, 2 class choice, 3 build the car items, 4 car and colour, 5 build the transmission
// items, 6 transmission, 7 build the tyre items, 8 tyres, 9 ready, 10 done (the page ends with
// 1), 11 build the assist items, 12 assist. The steps after a decision and after a cancel of a
// choice step (9 for the ready step's cancel); a build step's next is its choice step.
struct TwoPlayerStepRules {
    bool podRace = false;       // the class step is skipped: the car step is the first
    bool tyresSkipped = false;  // a dirt course or a garage class
    bool hasAssist = false;     // the page has the player's assist title item
};
int twoPlayerDecided(int step, const TwoPlayerStepRules& rules);
int twoPlayerCancelled(int step, const TwoPlayerStepRules& rules);

// The top page's arcade progress: whether a course of the single-race list is won at a level or
// harder, whether a prize group [first, end) is complete at a level, and whether the endings are
// offered.
bool arcadeCourseWon(kzqx_game::GameStatus* status, const char* course, int level);
bool arcadePrizeGroupComplete(kzqx_game::GameStatus* status, const ProductConfig* config, int first, int end,
                              int level);
bool arcadeEndingsOffered(kzqx_game::GameStatus* status);
// The ending page's second button: every event of category 2 or of category 3 won, or the
// single races of difficulty 1, 2 or 3 all won.
bool arcadeSecondEndingOffered(kzqx_game::GameStatus* status);
// The page a link to "ar/select_ending" opens instead: "ar/cannot_ending" when no category 1..3
// is won and no difficulty 0..3 cleared, else null (the ending page itself).
const char* arcadeEndingRedirect(kzqx_game::GameStatus* status);
// The top page's history records: the level's, the area's of a course level and the class's,
// or null where none is.
const char* historyLevelRecord(int level);
const char* historyAreaRecord(int courseLevel);
const char* historyClassRecord(int cls);

}  // namespace kzqx_menu
