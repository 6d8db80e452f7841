/*
 * Follows a race through its event queue, puts up the matching result board and posts the request
 * that ends the race. The base tick peeks the finish events and hands each to carFinished, then to
 * playerFinished if the car counts as the player's; the boards build on these two hooks. The race
 * boards fill a screen with one bar per car, while the record boards look up a single rank and
 * draw it as text. Start has to run before the first tick, since it resets the flags and timers. A
 * derived start calls its parent first and then overwrites the values that differ.
 */
#include "game/hud/results/race_results.h"

#include <algorithm>
#include <cstdio>

#include "base/stdlib/game_printf.h"
#include "game/app/pc_frame.h"
#include "game/cars/race_database.h"
#include "game/database/display_format.h"
#include "game/dynamics/car_dynamics.h"
#include "game/fonts/font_dict.h"
#include "game/gl/text_engine.h"
#include "game/hud/objects/hud_draw.h"
#include "game/race/setup/race_entry_car.h"
#include "game/race/setup/race_input.h"
#include "game/race/setup/race_organization.h"
#include "game/save/game_status.h"

namespace {

constexpr int kCarFinished = 5, kPodDisqualified = 24, kEndRequest = 1;
constexpr uint32_t kDecide = 0x40;
// Timers lose this fixed step per tick and never read a clock, so a 15 s countdown is about 900
// ticks.
constexpr float kFrame = 1.0f / 60.0f;
constexpr float kScreenDelay = 5.0f;
constexpr float kEndCountdown = 15.0f;
constexpr float kLinkCountdown = 20.0f, kLinkForce = 20.0f;
constexpr float kChampionshipCountdown = 10.0f;

// Nothing here remembers that the request was sent: a board whose countdown has run out posts
// again on each further tick it receives.
void postEnd(RaceOrganization* organization) {
    if (organization) organization->postEvent(kEndRequest, 0, 0);
}

// Every held event of a type, oldest first.
template <class Fn>
void eachEvent(const RaceOrganization* organization, int type, Fn fn) {
    // Peeking leaves the events queued, so the same one can turn up again on a later tick.
    // Handlers have to tolerate repeats, which is what carDone, disqualified and finished are for.
    const int n = organization->eventCount(type);
    for (int i = 0; i < n; ++i) {
        intptr_t value = 0;
        if (organization->peekEvent(type, &value, i)) fn(int(value));
    }
}

// The entries in race position order.
template <class Fn>
void eachByPosition(RaceOrganization* organization, Fn fn) {
    // The list is sorted anew on each walk, because positions change while cars are racing. The
    // index passed to fn is the zero-based place, which the boards also use as the bar number; it
    // is not the car's id.
    if (!organization->entries) return;
    organization->entries->sortByPosition();
    int i = 0;
    for (RaceEntryCar* e = organization->entries->positionFirst; e; e = e->behindCar) fn(i++, *e);
}

}  // namespace

bool resultDecidePressed(const RaceInput* input) { return input && (input->pressed() & kDecide); }

void RaceResultBase::start(RaceOrganization*, int) { finished = 0; }

// carFinished runs before playerFinished, so the car's own result is recorded by the time the
// board opens. The finished test keeps a repeated event, or a second car on a board that accepts
// every car, from opening it again.
void RaceResultBase::tick(RaceOrganization* organization, RaceInput*) {
    if (!organization) return;
    eachEvent(organization, kCarFinished, [&](int car) {
        carFinished(organization, car);
        if (isPlayerCar(car) && !finished) playerFinished(organization);
    });
}

// Only mode 0 makes the board active; in other modes the hooks return early and finished stays 0.
// playerCar is left as it was set. The second argument of reset selects the page: 0 here, 1 for
// the points and 2 for the totals.
void ResultArcade::start(RaceOrganization* organization, int mode) {
    RaceResultBase::start(organization, mode);
    const int entries = organization ? organization->entryCount() : 0;
    screen.reset(entries, 0, kScreenDelay);
    active = mode == 0;
    timeLimited = organization && organization->timeLimitSeconds != 0;
    const int n = std::min(entries, kCars);
    std::fill(carDone, carDone + n, 0);
    std::fill(disqualified, disqualified + n, 0);
    disqualifiedCount = 0;
    allFinished = 0;
    countdown = kEndCountdown;
}

void ResultArcade::finish() {
    if (!active) return;
    screen.hide();
    screen.clearBars();
}

// The base tick comes first, so a finish reported on this tick is already in carDone when
// fillRunning decides which bars to leave alone. Disqualifications are taken even before the
// player is in, while the screen only advances afterwards.
void ResultArcade::tick(RaceOrganization* organization, RaceInput* input) {
    RaceResultBase::tick(organization, input);
    if (!active || !organization) return;
    eachEvent(organization, kPodDisqualified, [&](int car) {
        if (car < 0 || car >= kCars || disqualified[car]) return;
        disqualified[car] = 1;
        ++disqualifiedCount;
        gamePrintf("menus: result board: car %d disqualified\n", car);
        // Disqualified cars take the bars from the bottom up: with six entries the first gets bar
        // 5 and the second bar 4.
        screen.setBarDisqualified(organization->entryCount() - disqualifiedCount);
    });
    if (!finished) return;
    fillRunning(organization);
    screen.update();
    endCheck(organization, resultDecidePressed(input));
}

void ResultArcade::draw(FrameBuffer* frame, RaceOrganization*) {
    if (active) screen.draw(frame);
}

void ResultArcade::nameBar(int bar, const RaceEntryCar& entry) {
    screen.setBarName(bar, entry.information.getName1(), entry.information.getName2());
    screen.setBarIcon(bar, entry.index);
    // The player's own car id, not isPlayerCar: a board that takes every car as the player's
    // highlights none.
    if (entry.index == playerCar) screen.highlightBar(bar);
}

// Walks the cars by position to find the bar the car's place gives it. carDone is indexed by car
// id and makes a repeated report do nothing, so a bar is not rewritten.
void ResultArcade::carFinished(RaceOrganization* organization, int car) {
    if (!active || allFinished || !organization) return;
    const int entries = organization->entryCount();
    eachByPosition(organization, [&](int i, RaceEntryCar& e) {
        if (e.index != car || car < 0 || car >= kCars || carDone[car]) return;
        carDone[car] = 1;
        bool all = true;
        // Expects ids to run from 0 to entries - 1: with three entries, allFinished needs
        // carDone[0], carDone[1] and carDone[2].
        for (int k = 0; k < entries; ++k) all = all && k < kCars && carDone[k];
        allFinished = all;
        nameBar(i, e);
        showCarValue(i, e);
    });
}

void ResultArcade::playerFinished(RaceOrganization*) {
    if (!active) return;
    finished = 1;
    screen.show();
    gamePrintf("menus: result board: the player finished, the result screen plays in\n");
}

// Called every tick because running cars still swap places. Cars already in are skipped.
void ResultArcade::fillRunning(RaceOrganization* organization) {
    eachByPosition(organization, [&](int i, RaceEntryCar& e) {
        if (e.index >= 0 && e.index < kCars && !carDone[e.index]) nameBar(i, e);
    });
}

// Decide counts only after the screen has played in, but then ends the race even with cars still
// running. The countdown, in contrast, waits for allFinished.
void ResultArcade::endCheck(RaceOrganization* organization, bool decide) {
    if (!screen.isDone()) return;
    if (allFinished) countdown -= kFrame;
    if (decide || countdown < 0.0f) postEnd(organization);
}

void ResultArcade::showCarValue(int bar, const RaceEntryCar& entry) {
    // A disqualified car gets no time, so this cannot overwrite the mark set on its bar.
    if (entry.index >= 0 && entry.index < kCars && disqualified[entry.index]) return;
    const uint32_t time = entry.lapTimes.totalTime();
    const int laps = entry.lapTimes.lapsCounted();
    if (timeLimited) screen.setBarTimeLimited(bar, time, laps);
    else screen.setBarTime(bar, time, laps);
}

void ResultChampionship::start(RaceOrganization* organization, int mode) {
    ResultArcade::start(organization, mode);
    stage = 0;
    // Has to follow the parent's start, which sets the longer countdown of the plain race board.
    countdown = kChampionshipCountdown;
}

// Calls the base tick directly and skips ResultArcade::tick, so neither the disqualification
// events nor endCheck apply here. Even stages wait on a page; odd stages build the next one, on
// the first tick the screen reports done after the fade-out. A page is therefore swapped once, and
// not while the old one is still fading.
void ResultChampionship::tick(RaceOrganization* organization, RaceInput* input) {
    RaceResultBase::tick(organization, input);
    if (!active || !organization) return;
    fillRunning(organization);
    if (screen.isDone()) {
        const bool decide = resultDecidePressed(input);
        switch (stage) {
        case 0: waitPage(decide, 1); break;
        case 1:
            stage = 2;
            countdown = kChampionshipCountdown;
            showPoints(organization);
            break;
        case 2: waitPage(decide, 3); break;
        case 3:
            stage = 4;
            // Makes carFinished return at once from here on, so a late finisher cannot write a
            // race time over the totals.
            allFinished = 1;
            countdown = kEndCountdown;
            showTotals(organization);
            break;
        case 4:
            countdown -= kFrame;
            if (decide || countdown < 0.0f) postEnd(organization);
            break;
        default: break;
        }
    }
    // Runs after the stage switch, so a page built or a fade started on this tick gets its first
    // update at once.
    screen.update();
}

// Moves to the next stage on decide at any time, or when the countdown drops below zero; without
// decide the page stays as long as a car is still out.
void ResultChampionship::waitPage(bool decide, int next) {
    if (allFinished) countdown -= kFrame;
    if (!decide && countdown >= 0.0f) return;
    stage = next;
    screen.fadeOut(0.5f);
}

void ResultChampionship::showPoints(RaceOrganization* organization) {
    // The reset comes before the names and points, since it sets the screen up afresh for the new
    // page.
    screen.reset(organization->entryCount(), 1, 0.0f);
    eachByPosition(organization, [&](int i, RaceEntryCar& e) { nameBar(i, e); });
    screen.show();
    for (int i = 0; i < screen.barCount; ++i) screen.setBarPoints(i, championshipPoints(i));
}

// Adds the points of this race's place to those the entry already holds: a car with 12 that earns
// 4 here shows 16. The sum lives only in the local array; the entry's own points are not changed.
void ResultChampionship::showTotals(RaceOrganization* organization) {
    screen.reset(organization->entryCount(), 2, 0.0f);
    screen.show();
    // The totals, highest first; equal totals keep the race's order.
    struct Total {
        RaceEntryCar* entry;
        int points;
    } totals[kCars];
    int n = 0;
    eachByPosition(organization, [&](int i, RaceEntryCar& e) {
        if (n < kCars) totals[n++] = {&e, e.championshipPoints + championshipPoints(i)};
    });
    std::stable_sort(totals, totals + n, [](const Total& a, const Total& b) { return a.points > b.points; });
    for (int i = 0; i < n; ++i) {
        nameBar(i, *totals[i].entry);
        screen.setBarPoints(i, totals[i].points);
    }
}

void Result2PBattle::start(RaceOrganization* organization, int mode) {
    ResultArcade::start(organization, mode);
    // No entry has the id -1, so nameBar highlights nothing; the parent's start leaves playerCar
    // alone, which is why it is cleared here.
    playerCar = -1;
}

void Result2PBattle::endCheck(RaceOrganization* organization, bool) {
    if (!screen.isDone()) return;
    // Runs as soon as the screen is done, without waiting for the second car.
    countdown -= kFrame;
    if (countdown < 0.0f) postEnd(organization);
}

void ResultLinkBattle::start(RaceOrganization* organization, int mode) {
    ResultArcade::start(organization, mode);
    nearEnd = 0;
    countdown = kLinkCountdown;
    forceTimer = kLinkForce;
}

void ResultLinkBattle::carFinished(RaceOrganization* organization, int car) {
    const int entries = organization ? organization->entryCount() : 0;
    // The other cars already in: a car's finish is reported on two ticks, and its second
    // report must not count the car itself.
    int done = 0;
    for (int k = 0; k < std::min(entries, kCars); ++k) done += k != car && carDone[k] ? 1 : 0;
    // The reporting car is not in done. With six entries the limit is four, so the fourth
    // finisher, seeing three others, does not set the flag and the fifth does; with two entries
    // the first finisher does.
    if (done >= entries - 2) nearEnd = 1;
    ResultArcade::carFinished(organization, car);
}

// The timer runs from nearEnd whether or not the player is in, because endCheck also reads it.
// Calling playerFinished sets finished on an active board, so the forced opening happens once.
void ResultLinkBattle::tick(RaceOrganization* organization, RaceInput* input) {
    ResultArcade::tick(organization, input);
    if (!nearEnd) return;
    forceTimer -= kFrame;
    if (forceTimer < 0.0f && !finished) playerFinished(organization);
}

void ResultLinkBattle::endCheck(RaceOrganization* organization, bool) {
    if (!screen.isDone()) return;
    // An expired forceTimer stands in for allFinished, so a car that never arrives cannot hold the
    // race open.
    if (allFinished || forceTimer < 0.0f) countdown -= kFrame;
    if (countdown < 0.0f) postEnd(organization);
}

// --- the record boards --------------------------------------------------------------------------

namespace {

constexpr float kRecordDelay = 5.0f, kRecordCountdown = 10.0f;
constexpr uint32_t kRecordColour = 0x801880D0u, kRecordShadow = 0x80000000u, kTitlePale = 0x80D0D0D0u;
constexpr int kAlignCentred = 15, kAlignRight = 2;

// Drawn first in the shadow's colour at the offset, then in the colour at the place.
void shadowedText(const char* text, float x, float y, float offset) {
    FontDict::setColor(kRecordShadow);
    FontDict::locatef(x + offset, y + offset);
    // The text goes through "%s" so that a percent sign in it is printed and not read as a format.
    FontDict::printf("%s", text);
    FontDict::setColor(kRecordColour);
    FontDict::locatef(x, y);
    FontDict::printf("%s", text);
}

const RaceEntryCar* playerEntry(RaceOrganization* organization, int car) {
    return organization && car >= 0 ? organization->entry(car) : nullptr;
}

}  // namespace

void ResultImplementRecords::start(RaceOrganization* organization, int mode) {
    RaceResultBase::start(organization, mode);
    // Start overwrites delay, so a wait chosen with setTimer has to be set after it.
    delay = kRecordDelay;
    countdown = kRecordCountdown;
    recordRank = 0;
    active = mode == 0;
    blink = 0;
}

void ResultImplementRecords::playerFinished(RaceOrganization* organization) {
    if (!active) return;
    finished = 1;
    // The rank is looked up once, at the finish, and kept; drawing does not consult the table
    // again.
    recordRank = rankOfResult(organization);
}

void ResultImplementRecords::tick(RaceOrganization* organization, RaceInput* input) {
    RaceResultBase::tick(organization, input);
    if (!active || !finished) return;
    // Decide is ignored during the delay, and the end countdown begins only after it.
    if (delay > 0.0f) {
        delay -= kFrame;
        return;
    }
    if (resultDecidePressed(input) || countdown < 0.0f) postEnd(organization);
    countdown -= kFrame;
}

uint32_t ResultImplementRecords::playerValue(RaceOrganization* organization) {
    const RaceEntryCar* e = playerEntry(organization, playerCar);
    return e ? e->lapTimes.totalTime() : kNoRaceTime;
}

const char* ResultImplementRecords::titleText() { return hudText(recordRank == 0 ? "NewRecord" : "RecordTime"); }

// The label starts from labelX, while the value is right-aligned at valueX, so values of different
// length keep the same right edge. Alignment goes back to 0 for whatever is drawn next.
void ResultImplementRecords::drawRow(const char* label, float labelX, const char* value, float valueX) {
    FontDict::setAlign(0);
    FontDict::setFace("sw_16#1");
    shadowedText(label, labelX, 270.0f, 2.0f);
    FontDict::setAlign(kAlignRight);
    FontDict::setFace("sw_20#1*130,130");
    shadowedText(value, valueX, 270.0f, 2.0f);
    FontDict::setAlign(0);
}

void ResultImplementRecords::drawValue(RaceOrganization* organization) {
    char time[kHudTimeText];
    formatLapTime(time, sizeof time, playerValue(organization));
    drawRow(hudText("LapCountLabel"), 200.0f, time, 440.0f);
}

void ResultImplementRecords::draw(FrameBuffer*, RaceOrganization* organization) {
    // The delay shrinks only after the player's finish, so this test also keeps the board hidden
    // during the run.
    if (!active || delay > 0.0f) return;
    // Ranks count from 0, so rank 0 is drawn as the ordinal of 1 and rank 11 as that of 12; from
    // kNoRank on, only the value is drawn.
    if (recordRank < kNoRank) {
        FontDict::setAlign(kAlignCentred);
        rvgTextSetParam(kTextSpacing, 4.0f);
        rvgTextSetParam(kTextLineSpacing, 0.0f);
        FontDict::setFace("rank");
        shadowedText(hudOrdinal(recordRank + 1), 320.0f, 150.0f, 3.0f);
        // The spacing stays in force for later text, so it is put back to 0 before the title and
        // the value.
        rvgTextSetParam(kTextSpacing, 0.0f);
        rvgTextSetParam(kTextLineSpacing, 0.0f);
        // The title changes colour only on draws where frame_ticked() is above 0; other draws
        // repeat the last colour.
        if (frame_ticked() > 0) blink = uint8_t(blink ? 0 : 1);
        FontDict::setFace("sw_20");
        if (blink)
            FontDict::setColor4f(0.8f, 0.4f, 0.0f, 1.0f);
        else
            FontDict::setColor(kTitlePale);
        FontDict::locatef(320.0f, 200.0f);
        FontDict::printf("%s", titleText());
    }
    drawValue(organization);
}

int ResultTimeTrial::rankOfResult(RaceOrganization* organization) {
    // A course outside the save's time-trial tables keeps no records: its run takes no rank.
    if (!gameStatus || course < 0 || course >= TimeTrialRecords::kCourses) return kNoRank;
    return tableRank(gameStatus->timeTrials.rank(course, playerValue(organization)));
}

void ResultFreeRun::start(RaceOrganization* organization, int mode) {
    ResultImplementRecords::start(organization, mode);
    // Replaces the parent's 5 s with about six ticks, so the board appears almost at once.
    delay = 0.1f;
    countdown = kEndCountdown;
}

void ResultFreeRun::setText(const char* courseName) { hudCopyText(course, courseName, int(sizeof course)); }

uint32_t ResultFreeRun::playerValue(RaceOrganization* organization) {
    const RaceEntryCar* e = playerEntry(organization, playerCar);
    return e ? e->bestLap : kNoRaceTime;
}

int ResultFreeRun::rankOfResult(RaceOrganization* organization) {
    // A course outside the product's list keeps no records: its run takes no rank.
    if (!gameStatus || !gameStatus->freeRuns.keeps(course)) return kNoRank;
    return tableRank(gameStatus->freeRuns.table(course)->rank(playerValue(organization), false));
}

void ResultMachineTest::setKind(int k) {
    kind = k;
    topSpeed = k == 2 ? 1 : 0;
}

float ResultMachineTest::playerTopSpeed(RaceOrganization* organization) const {
    const RaceEntryCar* e = playerEntry(organization, playerCar);
    return e && e->dynamics ? e->dynamics->topSpeedReached : 0.0f;
}

int ResultMachineTest::rankOfResult(RaceOrganization* organization) {
    RecordRankTable* table = gameStatus ? gameStatus->machineTests.table(kind) : nullptr;
    if (!table) return kNoRank;
    // The top-speed table keeps the speed x 100000.
    if (topSpeed) return tableRank(table->rank(uint32_t(playerTopSpeed(organization) * 100000.0f), true));
    return tableRank(table->rank(playerValue(organization), false));
}

void ResultMachineTest::drawValue(RaceOrganization* organization) {
    if (!topSpeed) {
        ResultImplementRecords::drawValue(organization);
        return;
    }
    char speed[kHudSpeedText * 2];
    formatSpeed(speed, sizeof speed, playerTopSpeed(organization));
    drawRow(hudText("MaxSpeed"), 160.0f, speed, 480.0f);
}

const char* ResultMachineTest::titleText() {
    if (!topSpeed) return ResultImplementRecords::titleText();
    return hudText(recordRank == 0 ? "NewRecord" : "RecordSpeed");
}
