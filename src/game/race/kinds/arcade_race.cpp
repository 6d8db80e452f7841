/*
 * Runs the races a player starts from the menus: an arcade race, a time trial, a career event and
 * a free run. In each class prepare turns the menu's choice into race information, builds the
 * organisation from it and attaches a race object that borrows the organisation. run then
 * alternates between a quick menu and that race until an action leaves the loop, and does nothing
 * if prepare made no race. A garage car's wear goes into the organisation just before a live race
 * and is taken back right after it. Places and records are settled before the automatic replay,
 * because the replay runs the same race object again.
 */
#include "game/race/kinds/arcade_race.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/stdlib/game_printf.h"
#include "game/database/name_code.h"
#include "game/database/race_names.h"
#include "game/hud/records/records_menu.h"
#include "game/menu/screens/name_entry.h"
#include "game/race/kinds/career_runs.h"
#include "game/race/kinds/championship_information.h"
#include "game/race/kinds/demo_file.h"
#include "game/race/kinds/logger_run.h"
#include "game/race/kinds/pod_race.h"
#include "game/race/kinds/race_record_code.h"
#include "game/race/kinds/setting_run.h"
#include "game/race/setup/race_organization.h"
#include "game/race/setup/race_services.h"
#include "game/save/game_status.h"

uint64_t cellCarCode(const kzqx_game::GarageCar* cell) {
    if (!cell || !cell->record.filled) return 0;
    uint64_t code = 0;
    // Going from the last byte to the first leaves equipment[0] in the lowest byte: bytes 0x01,
    // 0x02 and then six zeros give 0x0201.
    for (int i = 7; i >= 0; --i) code = code << 8 | cell->record.equipment[i];
    return code;
}

// A car named by the menu wins over the garage car; the garage cell is read when the name is null,
// empty or turns into code 0. The information is left untouched when either code is missing, so
// the caller must give up on false.
bool arcadeRaceInformation(const kzqx_menu::ArcadeMenuResult& result, const kzqx_game::GameStatus* status,
                           RaceArcadeInformation& information) {
    uint64_t car = result.car1Code && result.car1Code[0] ? nameToCode(result.car1Code) : 0;
    if (!car && status) car = cellCarCode(status->menuState.car1);
    const uint64_t course = result.courseCode && result.courseCode[0] ? nameToCode(result.courseCode) : 0;
    if (!car || !course) {
        // A missing car is reported first, so with neither chosen the message names the car alone.
        gamePrintf("PC: arcade race: no %s chosen\n", car ? "course" : "car");
        return false;
    }
    information.setCar(car);
    information.setColor(result.color1);
    information.setTyreChoice(result.tyre1);
    information.setGearChoice(result.manual1);
    if (result.raceId) information.setEvent(nameToCode(result.raceId));
    information.setCourseCode(course);
    return true;
}

// Works on entry 0, the player, and can be repeated before every race. A null status skips the
// settings read from it, while the assist mode and the gear choice still apply.
void arcadeEntrySettings(RaceOrganization& organization, const kzqx_game::GameStatus* status, bool garageCar,
                         int32_t gearChoice, int32_t assistMode) {
    raceOptionsFromGameStatus(organization.raceOptions);
    const GameOptions* options = status ? &status->options : nullptr;
    // A garage car skips both the options' assist pair and the menu's assist mode.
    if (!garageCar) {
        if (options) {
            organization.setEntryAidsAllowed(options->values[kOptAsm], 0);
            organization.setEntryTractionAllowed(options->values[kOptTcs], 0);
        }
        // Comes after the options' pair so that a mode chosen in the menu has the last word.
        podApplyAssistMode(organization, assistMode, 0);
    }
    const RaceEntryCar* player = organization.entry(0);
    // A CVT car gets 0 whatever was chosen; with no player entry the choice is passed on as it is.
    organization.setEntrySetupValue1(player && player->information.isCvt() ? 0 : gearChoice, 0);
    if (options) {
        organization.setEntryWheelMode(options->values[kOptSteerAssist1], 0);
        organization.setEntryVibration(options->values[kOptVibration1], 0);
    }
}

// Also cleans up after a prepare that stopped halfway, when the race or both pointers are still
// null.
ArcadeRace::~ArcadeRace() {
    // The distance a garage car drove counts once the runner is done with it.
    if (recordsStatus) wear.addDistance(recordsStatus);
    // The race goes first because it still points at the organisation, which this class owns and
    // deletes itself.
    RaceArcade::destroy(race);
    delete organization;
}

// The wear's cell doubles as the mark of a garage car: prepare sets it when the menu named no car.
void ArcadeRace::entrySettings() { arcadeEntrySettings(*organization, status, wear.cell != nullptr, gearChoice, assistMode); }

// The order matters: settings and wear must be on the entry before the race starts, and wear is
// taken back from the live race alone. afterRace reads the conductor's finish state, so it has to
// come before the replay drives the same race again.
void ArcadeRace::raceOnce() {
    entrySettings();
    wear.give(*organization);
    race->run(kRaceLive, 1);
    wear.take(*organization);
    afterRace();
    replayAfterRace(race);
}

// Call once, before run. The organisation and the race are stored in the members as soon as they
// exist, so after a false return the destructor frees whatever was made.
bool ArcadeRace::prepare(const kzqx_menu::ArcadeMenuResult& result, const kzqx_game::GameStatus* s) {
    status = s;
    if (!arcadeRaceInformation(result, status, information)) return false;
    gearChoice = result.manual1;
    assistMode = result.assist1;
    std::snprintf(raceId, sizeof raceId, "%s", result.raceId ? result.raceId : "");
    // The cell is kept for wear only when the menu named no car, so an arcade car picks up none.
    if (status && !(result.car1Code && result.car1Code[0])) wear.cell = status->menuState.car1;
    if (status) information.setVibration(status->options.values[kOptVibration1]);
    // Later used as the key of the course's free-run table in showRecords; an empty name means
    // there are no records to show.
    std::snprintf(courseName, sizeof courseName, "%s", result.courseCode ? result.courseCode : "");
    organization = information.createOrganization();
    if (!organization) return false;
    race = RaceArcade::create();
    if (!race) return false;
    race->organization = organization;
    gamePrintf("game: arcade race %s on %s, car %s (%d cars)\n", result.raceId ? result.raceId : "-",
               result.courseCode ? result.courseCode : "-", result.car1Code ? result.car1Code : "(garage car)",
               organization->entryCount());
    return true;
}

// Relies on place from afterRace and on the player's best lap having been collected, so it belongs
// after both.
void ArcadeRace::fillQuickMenu(QuickMenuContext& context) const {
    context.reset();
    if (!organization) return;
    // The lap count on the board is the career's; an arcade race leaves it as reset.
    if (const RaceEntryCar* player = organization->entry(0)) context.bestTime = player->bestLap;
    // A race the player did not finish shows six empty rows.
    if (place >= 0) fillResultRows(*organization, context);
    // The player's controls were recorded: the race can be replayed (and saved).
    context.replayAvailable = race && race->playerInput.manager.recorder.block ? 1 : 0;
}

// Sorts the organisation's own car list, then walks it from the leader through behindCar. Places
// count from 0: a player with two cars ahead gets 2. With no car list it returns -1 and leaves the
// board as it was.
int fillResultRows(RaceOrganization& organization, QuickMenuContext& board, bool playerRow) {
    if (!organization.entries) return -1;
    organization.entries->sortByPosition();
    int row = 0, place = -1;
    for (const RaceEntryCar* e = organization.entries->positionFirst; e; e = e->behindCar) {
        // Entry index 0 is the player; playerRow switches off the highlight but not the search for
        // the place.
        QuickMenuRow r{e->information.carCode, 0, e->lapTimes.totalTime(), playerRow && e->index == 0, 0};
        // A total of 0 means no time was made, and it must not show as a time of zero.
        if (r.time == 0) r.time = kNoRaceTime;
        if (e->index == 0 && place < 0) place = row;
        if (row < QuickMenuContext::kListRows) board.listRows[row] = r;
        // Both lists have a fixed size, so cars past the end are left out of the rows, yet row
        // still counts them and the player's place stays right.
        if (row < QuickMenuContext::kAllRows) board.allRows[row] = r;
        ++row;
    }
    board.allRowCount = std::min(row, QuickMenuContext::kAllRows);
    return place;
}

void ArcadeRace::showRecords() {
    if (!recordsStatus || !courseName[0]) {
        gamePrintf("game: no records to show\n");
        return;
    }
    kzqx_menu::RecordsMenuArgFreeTT records(recordsStatus->freeRuns, courseName);
    kzqx_menu::runRecordsControl(&records);
}

// The place counts from 0, so a win is 0, and third place is stored as 2 and logged as 3. The
// trophy and the stored result need recordsStatus; without it the place is still worked out for
// the quick menu.
int ArcadeRace::afterRace() {
    // The count is tested before car(0) is read, so a conductor without cars gives "not finished".
    const bool finished = race && race->conductor && race->conductor->count > 0 && race->conductor->car(0).finished;
    place = finished ? raceRankOf(*organization, 0) : -1;
    // A win: the arcade trophy of the race's class.
    if (place == 0 && recordsStatus) arcadePrize(*recordsStatus, raceId);
    if (place >= 0 && recordsStatus) recordsStatus->arcade.setResult(raceId, organization->courseCode, place);
    if (place >= 0) gamePrintf("game: arcade race %s: place %d\n", raceId, place + 1);
    return place;
}

// The first race starts without a menu; from then on the quick menu decides. place is set by live
// races alone, so watching a replay does not change the player's result.
void ArcadeRace::run() {
    if (!race) return;
    raceOnce();
    QuickMenuContext context;
    for (;;) {
        // The pause menu that left the race is not drawn behind the quick menu (the next start
        // sets it again).
        race->setPause(nullptr);
        // The player's best lap of the race just run, for the menu's "best lap".
        organization->collectBestLap();
        fillQuickMenu(context);
        const int action = runQuickMenu(context, "menu/qm_arc_result.mbl", 22, race);
        // Start and try again do the same here, since a race has already been run when the menu
        // opens.
        if (action == kQuickTryAgain || action == kQuickStart) {
            raceOnce();
        } else if (action == kQuickRecords) {
            showRecords();
        } else if (action == kQuickReplay) {
            race->run(kRaceReplay, 1);
        } else if (!raceCardOrOptionAction(action, *organization, raceId)) {
            return;
        }
    }
}

TimeTrialRace::~TimeTrialRace() {
    RaceTimeTrial::destroy(race);
    delete organization;
}

// Unlike the arcade race there is no fallback to the garage car: the menu must name a car. No
// course is asked for either, as the race id decides it.
bool TimeTrialRace::prepare(const kzqx_menu::ArcadeMenuResult& result, kzqx_game::GameStatus* status) {
    const uint64_t car = result.car1Code && result.car1Code[0] ? nameToCode(result.car1Code) : 0;
    if (!car || !result.raceId || !result.raceId[0]) {
        gamePrintf("PC: time trial: no %s chosen\n", car ? "race" : "car");
        return false;
    }
    recordsStatus = status;
    int type = 0;
    // The course number picks the row in the time-trial records and is also given to the race; the
    // type is not used further.
    race_name_split(result.raceId, &type, &courseNumber);
    std::snprintf(raceId, sizeof raceId, "%s", result.raceId);
    information.setCar(car);
    information.setColor(result.color1);
    information.setGearChoice(result.manual1);
    if (status) information.setVibration(status->options.values[kOptVibration1]);
    information.setEvent(nameToCode(result.raceId));
    organization = information.createOrganization();
    if (!organization) return false;
    race = RaceTimeTrial::create();
    if (!race) return false;
    race->organization = organization;
    race->timeTrialKind = courseNumber;
    gamePrintf("game: time trial %s (course %d), car %s\n", result.raceId, courseNumber, result.car1Code);
    return true;
}

// Sets up what ghostAfterMenu finishes. With the option on, the answer is preset to 1 and no page
// is returned, so the next menu asks nothing and the ghost is taken. With it off, the answer
// starts at 0 and the question page is returned, so the ghost is taken only if the answer has
// become 1 by the time the menu closes.
const char* ghostAfterRace(const RaceOrganization& organization, QuickMenuContext& board, bool& pending, bool freeRun) {
    if (!organization.saveGhost) return nullptr;
    const bool option = ghost_option_on();
    if (freeRun && option) return nullptr;
    pending = true;
    board.answer = option ? 1 : 0;
    return option ? nullptr : kGhostQuestionPage;
}

// Must run right after the menu and before its action is carried out, so that a start chosen there
// already races against the new ghost.
void ghostAfterMenu(RaceOrganization& organization, QuickMenuContext& board, bool& pending, int kind) {
    if (!pending) return;
    // Cleared before the answer is looked at, so a refused ghost is not offered again at the next
    // menu.
    pending = false;
    if (board.answer != 1) return;
    // Resets the answer so that it cannot count for a later run.
    board.answer = 0;
    if (organization.setupGhost(kind, 0)) gamePrintf("game: the last run is the ghost\n");
}

void TimeTrialRace::fillRecords(QuickMenuContext& board) {
    for (int rank = 0; rank < 3; ++rank) {
        QuickMenuRankRow& row = board.rankRows[rank];
        // Every row is emptied first, so without a status the board shows three blank records.
        row = QuickMenuRankRow{kNoRaceTime, nullptr, 0, 0.0f};
        if (!recordsStatus) continue;
        row.time = recordsStatus->timeTrials.value(courseNumber, rank);
        row.name = recordsStatus->timeTrials.name(courseNumber, rank);
    }
}

// Reads the entry's best lap, so collectBestLap must have run first. The time is inserted before
// the name is asked for, because its rank decides whether to ask at all and where the name and the
// detail code go.
int TimeTrialRace::recordBestLap() {
    const RaceEntryCar* player = organization ? organization->entry(0) : nullptr;
    if (!player || !recordsStatus) return -1;
    const uint32_t time = player->bestLap;
    // The limit 0x3fffff is 4,194,303 ms, just under 70 minutes; a longer lap is treated like no
    // lap.
    if (time == kNoRaceTime || time > 0x3fffff) return -1;
    const int rank = recordsStatus->timeTrials.insertValue(courseNumber, time);
    if (rank >= 0) {
        // One character more than the entry allows, for the terminating zero.
        char name[kzqx_menu::kNameEntryCharacters + 1] = {};
        kzqx_menu::runNameEntry(name, recordsStatus);
        recordsStatus->timeTrials.insertName(courseNumber, rank, name);
        char code[kRaceRecordCodeBytes];
        makeRaceRecordCode(code, time, player->information, nullptr, organization->courseCode, kRecordTimeTrial);
        recordsStatus->timeTrials.insertDetail(courseNumber, rank, code);
    }
    gamePrintf("game: time trial lap %u ms: rank %d\n", unsigned(time), rank);
    return rank;
}

// Borrows the player's own race for the demo, so what the demo may change is saved first. The
// restoring at the end also happens when the demo fails to load.
void runCourseDemo(RaceSolitaire& race, const char* raceId) {
    RaceOrganization* organization = race.organization;
    RaceEntryCar* player = organization ? organization->entry(0) : nullptr;
    if (!player) return;
    const int32_t gearChoice = player->setupValue1;
    const uint32_t ghostEnded = race.ghostInput.ended;
    // A demo run counts no results or records.
    const int32_t unranked = organization->unranked;
    // Saved and put back rather than simply cleared, as the race may have been unranked already.
    organization->unranked = 1;
    if (SettingSerialize::loadDemoFile(race, raceId)) {
        race.run(kRaceReplay, 1);
        race.setPause(nullptr);
    }
    organization->unranked = unranked;
    organization->setEntrySetupValue1(gearChoice, 0);
    race.ghostInput.ended = ghostEnded;
}

// Opens with the menu, not with a race. Once best is true it stays true, so a slower later lap
// does not take back a record set earlier in the same visit.
bool TimeTrialRace::run() {
    if (!race) return false;
    QuickMenuContext board;
    board.reset();
    bool raced = false, best = false, ghostPending = false;
    const char* question = nullptr;
    for (;;) {
        fillRecords(board);
        // The race is drawn behind the menu once it has run.
        const int action = runQuickMenu(board, "menu/qm_arc_tt_ltd.mbl", 21, raced ? race : nullptr, question);
        // The ghost question belongs to one menu; without this it would come up again after every
        // action.
        question = nullptr;
        ghostAfterMenu(*organization, board, ghostPending, 0);
        if (action == kQuickStart) {
            race->run(kRaceLive, 1);
            race->setPause(nullptr);
            raced = true;
            question = ghostAfterRace(*organization, board, ghostPending);
            organization->collectBestLap();
            if (const RaceEntryCar* player = organization->entry(0)) board.bestTime = player->bestLap;
            // Rank 0 is the top of the table. The lap was collected just above, which
            // recordBestLap depends on.
            if (recordBestLap() == 0) best = true;
            // The lap's controls were recorded: it can be replayed and logged.
            board.replayAvailable = race->playerInput.manager.recorder.block ? 1 : 0;
            board.loggerAvailable = board.replayAvailable;
            replayAfterRace(race);
        } else if (action == kQuickReplay && board.replayAvailable) {
            race->run(kRaceReplay, 1);
            race->setPause(nullptr);
        } else if (action == kQuickDataLogger && board.loggerAvailable) {
            kzqx_menu::runLoggerControl(organization);
        } else if (action == kQuickDemonstration) {
            runCourseDemo(*race, raceId);
        } else if (action == kQuickCarSettings) {
            raceCarSettings(*organization);
        } else if (action == kQuickRecords) {
            if (recordsStatus) {
                kzqx_menu::RecordsMenuArgCompulsory records(recordsStatus->timeTrials, courseNumber);
                kzqx_menu::runRecordsControl(&records);
            }
        } else if (!raceCardOrOptionAction(action, *organization, raceId)) {
            return best;
        }
    }
}

CareerRace::~CareerRace() {
    wear.addDistance(status);
    RaceArcade::destroy(race);
    delete organization;
}

// Everything comes from the status: the player's garage car, the race id and the options. Without
// a status there is no car code, so a successful prepare means status is set, and run and
// afterRace use it without testing.
bool CareerRace::prepare(kzqx_game::GameStatus* s) {
    status = s;
    const uint64_t car = s ? cellCarCode(s->menuState.car1) : 0;
    // car is 0 whenever s is null, so the race id is not read through a null pointer.
    if (!car || !s->menuState.raceId[0]) {
        gamePrintf("PC: career race: no %s chosen\n", car ? "race" : "car");
        return false;
    }
    std::snprintf(raceId, sizeof raceId, "%s", s->menuState.raceId);
    information.setCarByCode(car);
    wear.cell = s->menuState.car1;
    information.setOptionA(s->options.values[kOptVibration1]);
    // Turns the automatic-gear option round: 1 (automatic) becomes 0 and 0 becomes 1.
    information.setOptionB(1 - s->options.values[kOptAutoGear]);
    information.setEvent(nameToCode(raceId));
    // Has to come before the organisation is made, which is built from this information.
    course_randomize(information);
    organization = information.createOrganization();
    if (!organization) return false;
    gridByPerformance(*organization);
    race = RaceArcade::create();
    if (!race) return false;
    race->organization = organization;
    gamePrintf("game: career race %s (%d cars)\n", raceId, organization->entryCount());
    return true;
}

void CareerRace::entrySettings() {
    if (organization && status) careerEntrySettings(*organization, *status);
}

// The rows are blanked first, so a race the player did not finish leaves an empty result page
// instead of the starting grid or an older result. Prize, event result and win count follow only
// for a finished race.
int CareerRace::afterRace(QuickMenuContext& board) {
    const bool finished = race && race->conductor && race->conductor->count > 0 && race->conductor->car(0).finished;
    for (QuickMenuRow& r : board.listRows) r = QuickMenuRow{0, 0, kNoRaceTime, 0, 0};
    board.allRowCount = 0;
    if (!finished) return -1;
    const int place = fillResultRows(*organization, board);
    if (place < 0) return -1;
    // The last argument is true from six cars upwards.
    careerPrize(*status, raceId, place, organization->entryCount() > 5);
    recordEventResult(*status, place, raceId);
    if (place == 0) ++status->fixed.totalWins;
    gamePrintf("game: career race %s: place %d\n", raceId, place + 1);
    return place;
}

void CareerRace::run() {
    if (!race) return;
    QuickMenuContext board;
    board.reset();
    // No practice on a dirt course.
    board.sessionLocked = race_course_kind(organization->courseCode) == 2 ? 1 : 0;
    fillGridRows(*organization, board, true);
    board.laps = race->laps();
    // The event page shows the race behind it; the result page, after a race, shows alone.
    bool resultPage = false;
    for (;;) {
        int action = kQuickExit;
        if (resultPage) {
            action = runQuickMenu(board, "menu/qm_kz_result.mbl", 22, nullptr);
        } else {
            // Lives just as long as the menu call: it is destroyed at the end of this block,
            // before a chosen race starts.
            EventPagePreview preview(race, *organization);
            action = runQuickMenu(board, "menu/qm_kz_event.mbl", 21, race);
        }
        if (action == kQuickStart) {
            // Counted at the start, so a race that is left early still adds to the total; wins are
            // counted in afterRace.
            ++status->fixed.totalRaces;
            entrySettings();
            wear.give(*organization);
            race->run(kRaceLive, 1);
            wear.take(*organization);
            race->setPause(nullptr);
            place = afterRace(board);
            board.replayAvailable = race->playerInput.manager.recorder.block ? 1 : 0;
            replayAfterRace(race);
            // Stays set, so the event page does not come back after the first race, not even after
            // a free practice.
            resultPage = true;
        } else if (action == kQuickFreeRun) {
            freePractice(board);
            // The race could not be made again after the practice, and every action below needs
            // one.
            if (!race) return;
        } else if (action == kQuickCarSettings) {
            raceCarSettings(*organization);
        } else if (action == kQuickReplay && board.replayAvailable) {
            race->run(kRaceReplay, 1);
            race->setPause(nullptr);
        } else if (action == kQuickExit) {
            return;
        } else {
            // The handler's answer is ignored on purpose of the loop's rule: here the exit action
            // alone leaves the event.
            raceCardOrOptionAction(action, *organization, raceId);
        }
    }
}

// The organisation outlives the race, so grid changes made by the practice carry over to the race
// created afterwards. Callers must check race on return, as it is null when that creation fails.
void CareerRace::freePractice(QuickMenuContext& board) {
    RaceArcade::destroy(race);
    // Keeps the member from pointing at a destroyed race while the practice runs.
    race = nullptr;
    runFreePractice(*organization, *status, nullptr, [&] {
        // The board's rows are refilled after the grid is reordered, so that they show the new
        // order.
        gridByBestLap(*organization);
        fillGridRows(*organization, board, false);
    });
    race = RaceArcade::create();
    if (race) race->organization = organization;
}

FreeRunRace::~FreeRunRace() {
    wear.addDistance(recordsStatus);
    // Pairs with createRaceInGameMemory in prepare; the race must not be freed in another way.
    destroyRaceInGameMemory(race);
    delete organization;
}

bool FreeRunRace::prepare(const kzqx_menu::ArcadeMenuResult& result, kzqx_game::GameStatus* status, bool career) {
    uint64_t car = result.car1Code && result.car1Code[0] ? nameToCode(result.car1Code) : 0;
    if (!car && status) car = cellCarCode(status->menuState.car1);
    const uint64_t course = result.courseCode && result.courseCode[0] ? nameToCode(result.courseCode) : 0;
    if (!car || !course) {
        gamePrintf("PC: free run: no %s chosen\n", car ? "course" : "car");
        return false;
    }
    recordsStatus = status;
    if (status && !(result.car1Code && result.car1Code[0])) wear.cell = status->menuState.car1;
    // The course name needs no null test here, since a null name gives course code 0 and has
    // already returned.
    std::snprintf(courseName, sizeof courseName, "%s", result.courseCode);
    std::snprintf(raceId, sizeof raceId, "%s", result.raceId ? result.raceId : "");
    // The career takes the gear from the options, turned round: automatic on (1) gives 0, off
    // gives 1. Without a status even a career run uses the menu's choice.
    gearChoice = career && status ? 1 - status->options.values[kOptAutoGear] : result.manual1;
    information.setCar(car);
    information.setColor(result.color1);
    information.setTyreChoice(result.tyre1);
    information.setGearChoice(gearChoice);
    if (status) information.setVibration(status->options.values[kOptVibration1]);
    if (result.raceId && result.raceId[0]) information.setEvent(nameToCode(result.raceId));
    information.setCourseCode(course);
    organization = information.createOrganization();
    if (!organization) return false;
    race = createRaceInGameMemory<RaceFreeRun>();
    if (!race) return false;
    race->organization = organization;
    race->resultBoard.setText(courseName);
    gamePrintf("game: free run on %s, car %s%s\n", courseName, result.car1Code ? result.car1Code : "(garage car)",
               career ? " (career)" : "");
    return true;
}

// Fills one kind of value for each row and leaves the other at its empty default. With speeds, a
// stored 251300 becomes 251.3.
void fillRecordRows(QuickMenuContext& board, const RecordRankTable* table, bool speeds) {
    for (int rank = 0; rank < 3; ++rank) {
        QuickMenuRankRow& row = board.rankRows[rank];
        row = QuickMenuRankRow{kNoRaceTime, nullptr, 0, 0.0f};
        if (!table) continue;
        row.name = table->names[rank];
        if (speeds) row.speed = float(table->values[rank]) / 1000.0f;
        else row.time = table->values[rank];
    }
}

void FreeRunRace::fillRecords(QuickMenuContext& board) {
    fillRecordRows(board, recordsStatus ? recordsStatus->freeRuns.table(courseName) : nullptr, false);
}

// Works like the time trial's version, but the table is looked up by course name and a ranked lap
// also keeps the car's code. The record code includes the garage car's condition.
int FreeRunRace::recordBestLap() {
    const RaceEntryCar* player = organization ? organization->entry(0) : nullptr;
    RecordRankTable* table = recordsStatus ? recordsStatus->freeRuns.table(courseName) : nullptr;
    if (!player || !table) return -1;
    const uint32_t time = player->bestLap;
    if (time == kNoRaceTime || time > 0x3fffff) return -1;
    const int rank = table->insertValue(time, false);
    if (rank >= 0) {
        char name[kzqx_menu::kNameEntryCharacters + 1] = {};
        kzqx_menu::runNameEntry(name, recordsStatus);
        table->insertName(rank, name);
        table->insertCarCode(rank, player->information.carCode);
        char code[kRaceRecordCodeBytes];
        dynamics::CarCondition condition;
        makeRaceRecordCode(code, time, player->information, garageCondition(wear.cell, condition),
                           organization->courseCode, kRecordFreeRun);
        table->insertDetail(rank, code);
    }
    gamePrintf("game: free run best lap %u ms: rank %d\n", unsigned(time), rank);
    return rank;
}

// Follows the time trial's loop, with wear around each live run; replays leave the wear alone.
// Ghosts are set up with kind 1 instead of 0.
void FreeRunRace::run() {
    if (!race) return;
    QuickMenuContext board;
    board.reset();
    bool raced = false, ghostPending = false;
    const char* question = nullptr;
    for (;;) {
        fillRecords(board);
        const int action = runQuickMenu(board, "menu/qm_arc_tt_free.mbl", 21, raced ? race : nullptr, question);
        question = nullptr;
        ghostAfterMenu(*organization, board, ghostPending, 1);
        if (action == kQuickStart) {
            // Puts the chosen gear back on the player's entry before each run.
            if (RaceEntryCar* player = organization->entry(0)) player->setupValue1 = gearChoice;
            wear.give(*organization);
            race->run(kRaceLive, 1);
            wear.take(*organization);
            race->setPause(nullptr);
            raced = true;
            // Passing true means that with the ghost option on nothing becomes pending here.
            question = ghostAfterRace(*organization, board, ghostPending, true);
            organization->collectBestLap();
            if (const RaceEntryCar* player = organization->entry(0)) board.bestTime = player->bestLap;
            recordBestLap();
            board.replayAvailable = race->playerInput.manager.recorder.block ? 1 : 0;
            board.loggerAvailable = board.replayAvailable;
            replayAfterRace(race);
        } else if (action == kQuickReplay && board.replayAvailable) {
            race->run(kRaceReplay, 1);
            race->setPause(nullptr);
        } else if (action == kQuickDataLogger && board.loggerAvailable) {
            kzqx_menu::runLoggerControl(organization);
        } else if (action == kQuickRecords) {
            if (recordsStatus) {
                kzqx_menu::RecordsMenuArgFreeTT records(recordsStatus->freeRuns, courseName);
                kzqx_menu::runRecordsControl(&records);
            }
        } else if (action == kQuickCarSettings) {
            raceCarSettings(*organization);
        } else if (!raceCardOrOptionAction(action, *organization, raceId)) {
            return;
        }
    }
}
