/*
 * Drives a card operation by its code, which picks a row of a constant table and so the flow, the
 * list order and the kind of file to save or load. setUp must come before run: it chooses the file
 * managers, hands them the filters and, for a saving code, serialises the data beforehand. run
 * then loops over the pages, which steer it by writing the control's state and leave their outcome
 * in its result. Around the browser, the managers are started and stopped and the icon heaps lent
 * and taken back.
 */
#include "game/menu/screens/memcard_screen.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "base/stdlib/game_printf.h"
#include "game/menu/memcard/card_icon.h"
#include "game/save/game_status.h"
#include "game/save/save_header.h"
#include "kernel/game_heap.h"

namespace kzqx_menu {
namespace {

// A non-zero save letter is what makes setUp prepare a file. Code 24 has -1 for matching, so the
// managers keep the setting they already had.
const MemorycardOperation kOperations[] = {
    {12, "demo_loader", kFlowBrowser, 8, 1, 0, nullptr, "ReplayData", "title_load_replay"},
    {16, "file_operation", kFlowBrowser, 7, 0, 'R', "ReplayData", nullptr, "title_save_replay"},
    {17, "file_operation", kFlowBrowser, 8, 1, 0, nullptr, "ReplayData", "title_load_replay"},
    {18, "file_operation", kFlowBrowser, 7, 0, 'B', "GhostData", nullptr, "title_save_ghost"},
    {19, "file_operation", kFlowBrowser, 9, 1, 0, nullptr, "GhostData", "title_load_ghost"},
    {21, "file_operation", kFlowBrowser, 12, 1, 0, nullptr, "TrackData", "title_load_ghost"},
    {22, "file_operation", kFlowBrowser, 7, 0, 'S', "SettingSerialize", nullptr, "title_save_setting"},
    {23, "file_operation", kFlowBrowser, 10, 1, 0, nullptr, "SettingSerialize", "title_load_setting"},
    {24, "file_operation", kFlowBrowser, 7, -1, 0, nullptr, nullptr, "title_file_operation"},
    {25, "gamesave", kFlowSlotMenu, 7, 0, 'G', "GameStatus", nullptr, "title_save_game"},
    {26, "gameload", kFlowSlotMenu, 7, 1, 0, nullptr, "GameStatus", "title_load_game"},
    {27, "autoload", kFlowAutomatic, 7, 1, 0, nullptr, "GameStatus", nullptr},
    {28, "gameload_g", kFlowSlotMenu, 7, 1, 0, nullptr, "GameStatus", nullptr},
    {29, "gameload_g", kFlowSlotMenu, 7, 1, 0, nullptr, "GameStatus", nullptr},
};

constexpr int32_t kMaxSpeedRace = 17;

}  // namespace

// The pointer leads into the constant table, so it stays valid and must not be freed.
const MemorycardOperation* memorycardOperation(int32_t code) {
    for (const MemorycardOperation& op : kOperations) {
        if (op.code == code) return &op;
    }
    return nullptr;
}

bool memorycardIsSave(int32_t code) { return code == 16 || code == 18 || code == 22 || code == 25; }
bool memorycardIsLoad(int32_t code) {
    return code == 12 || code == 17 || code == 19 || code == 21 || code == 23 || (code >= 26 && code <= 29);
}

// With the name "Cup", number 2 and race type 1, the text becomes "Cup3" and the field at 88 holds
// 3. With race type 0 the text is still "Cup3", but the field is 0.
void memorycardFillSaveInfo(MemorycardFileInfo* info, const MemorycardNameRecord* record) {
    info->setComment("");
    if (!record) {
        info->setModeText("");
        info->setI32(84, 0);
        info->setI32(88, 0);
        return;
    }
    const char* name = record->name ? record->name : "";
    info->setI32(84, record->raceType);
    // The upper bound keeps number + 1 from overflowing.
    if (record->number >= 0 && record->number < 0x7FFFFFFF) {
        char text[64];
        std::snprintf(text, sizeof text, "%s%d", name, record->number + 1);
        info->setModeText(text);
        info->setI32(88, record->raceType < 1 ? 0 : record->number + 1);
    } else {
        // -1 (no number) and the largest numbers alike: the name alone.
        info->setModeText(name);
        info->setI32(88, 0);
    }
}

MemorycardControl::MemorycardControl(void* buffer, uint32_t size) : workBuffer(buffer), workSize(size) {
    cards[0].setCard(0);
    cards[1].setCard(1);
}

// The control owns the prepared file and the serialised data, so both go here if they are still
// held.
MemorycardControl::~MemorycardControl() {
    if (fileToSave) endMemorycardFile(fileToSave, false);
    if (saveData) gameHeapFree(saveData);
}

void MemorycardControl::setUp(int32_t runCode, uint64_t course, uint64_t car, void* object, int32_t type,
                              int32_t number, uint8_t* summary) {
    code = runCode;
    courseCode = course;
    carCode = car;
    callerObject = object;
    raceType = type;
    raceNumber = number;
    summaryRecord = summary;
    // The demo loader's list stands in for both cards.
    if (runCode == 12) {
        demos.build();
        // One object is behind both pointers, so code that handles the two managers first checks
        // that they differ, or the list would be started, stopped or released twice.
        managerA = managerB = &demos;
    } else {
        managerA = &cards[0];
        managerB = &cards[1];
    }
    loadIconSysTemplate();
    // Zero is passed for a negative type or a missing number, and numbers count from 1: type 2
    // with number 4 gives filters 2 and 5, while type 0 gives 0 and 0 whatever the number.
    const int32_t typeFilter = type < 0 ? 0 : type;
    const int32_t numberFilter = number + 1 < 0 || type < 1 ? 0 : number + 1;
    const MemorycardOperation* op = memorycardOperation(runCode);
    MemorycardFileManagerBase* const managers[2] = {managerA, managerB != managerA ? managerB : nullptr};
    for (MemorycardFileManagerBase* m : managers) {
        if (!m) continue;
        m->setCourseFilter(course);
        m->setCarFilter(car);
        m->setValueAFilter(typeFilter);
        m->setValueBFilter(numberFilter);
        if (!op) continue;
        m->setSortMode(op->mode);
        if (op->matching >= 0) m->setMatchingOnly(op->matching != 0);
    }
    if (op && op->saveLetter) prepareSave(*op);
}

void MemorycardControl::prepareSave(const MemorycardOperation& op) {
    switch (op.saveLetter) {
    case 'R': fileToSave = new (std::nothrow) MemorycardReplayFile(-1, nullptr); break;
    case 'B': fileToSave = new (std::nothrow) MemorycardBestlapReplayFile(-1, nullptr); break;
    case 'S': fileToSave = new (std::nothrow) MemorycardSettingFile(-1, nullptr); break;
    default: fileToSave = new (std::nothrow) MemorycardGameFile(-1, nullptr); break;
    }
    if (!fileToSave) return;  // no file to save: no new entry, nothing serialised
    // For the other saves the caller's object is read as a name record. The game save goes without
    // one, which leaves its mode text empty.
    auto* record = static_cast<const MemorycardNameRecord*>(op.code == 25 ? nullptr : callerObject);
    const char* kind = op.saveKind;
    // A best lap record of race type 17 is serialised by another class, though the file kind stays
    // the same.
    if (op.saveLetter == 'B' && record && record->raceType == kMaxSpeedRace) kind = "MaxSpeed";
    std::memset(&saveInfo, 0, sizeof saveInfo);
    // The game save is the running game status itself: a status made for the save would hold
    // none of the player's progress.
    const bool running = op.saveLetter == 'G' && gameStatus;
    if (Serialize::Base* object = running ? gameStatus : Serialize::createObject(kind)) {
        object->describe(saveInfo.bytes);
        // Rounds up to a multiple of 64, so 100 bytes become 128 and 128 stay 128.
        uint32_t size = (object->totalSize() + 63) & ~63u;
        saveData = gameHeapMemalign(64, size);
        if (saveData && object->saveSealed(static_cast<uint8_t*>(saveData))) {
            // Set on success alone; after a failure the size stays 0 and the data null.
            saveSize = int32_t(size);
        } else {
            gamePrintf("PC: memory card: the %s save could not be made\n", kind);
            if (saveData) gameHeapFree(saveData);
            saveData = nullptr;
        }
        // The running status belongs to the game and must outlive the save; just an object created
        // here is destroyed.
        if (!running) Serialize::destroyObject(object);
    } else {
        gamePrintf("PC: memory card: no save class %s\n", kind);
    }
    // Comes after describe, so the name record's text, type and number replace whatever describe
    // put in those fields, and before the copy into the file's own summary.
    memorycardFillSaveInfo(&saveInfo, record);
    fileToSave->summary = saveInfo;
    fileToSave->setTimesNow();
    fileToSave->neededClusters(saveSize);
}

// Both cards are asked on every pass, even when the first has not paused yet, and a manager that
// was not started does not hold up the loop. The demo list is left out.
void MemorycardControl::suspendWorkers() {
    for (;;) {
        bool all = true;
        for (MemorycardFileManager& m : cards) {
            if (m.started() && !m.pause()) all = false;
        }
        if (all) break;
        memorycardFieldWait(1);
    }
    workersSuspended = true;
}

void MemorycardControl::resumeWorkers() {
    for (;;) {
        bool all = true;
        for (MemorycardFileManager& m : cards) {
            if (m.started() && !m.run()) all = false;
        }
        if (all) break;
        memorycardFieldWait(1);
    }
    workersSuspended = false;
}

void MemorycardControl::handIconHeaps() {
    if (!workBuffer || !workSize || heapsHanded) return;
    // Rounding down to a multiple of 64 keeps the second half as well aligned as the buffer
    // itself: 1000 bytes give two halves of 448, and the rest is unused.
    const uint32_t half = (workSize / 2) & ~63u;
    cardIconHeapAttach(0, workBuffer, half);
    cardIconHeapAttach(1, static_cast<uint8_t*>(workBuffer) + half, half);
    cardIconSlotsCreate();
    heapsHanded = true;
}

// Undoes handIconHeaps in reverse, slots before heaps. The flag makes a second call harmless and
// lets the heaps be handed out again for the next browser run.
void MemorycardControl::takeIconHeaps() {
    if (!heapsHanded) return;
    cardIconSlotsDestroy();
    cardIconHeapDetach(0);
    cardIconHeapDetach(1);
    heapsHanded = false;
}

// Also serves the file-utility shortcut, so the run's own code is put aside while the pages see
// flowCode, and restored at the end.
void MemorycardControl::browserFlow(MemorycardPages& pages, int32_t flowCode) {
    const int32_t own = code;
    code = flowCode;
    state = kRunBrowser;
    ++browserRuns;
    handIconHeaps();
    managerA->start();
    if (managerB != managerA) managerB->start();
    while (state != kRunFinished) {
        // The comment page is a detour: once it ends, the browser is shown again.
        if (state == kRunComment) {
            pages.enterComment(*this);
            state = kRunBrowser;
        } else {
            pages.browse(*this);
            if (state == kRunBrowser) state = kRunFinished;  // a page that ended without a choice
        }
    }
    // The order matters: the managers stop first, two fields pass, the icons are released, and
    // then the heaps lent for them are taken back.
    managerA->stop();
    if (managerB != managerA) managerB->stop();
    memorycardFieldWait(2);
    managerA->releaseIcons(1);
    if (managerB != managerA) managerB->releaseIcons(1);
    takeIconHeaps();
    code = own;
}

// The menu page reports through state: the browser state opens the file utility and then shows the
// menu again, while finished, or a state left untouched, ends the flow.
void MemorycardControl::slotFlow(MemorycardPages& pages) {
    for (;;) {
        state = kRunSlotMenu;
        pages.slotMenu(*this, code == 25);
        if (state == kRunBrowser) {
            // The file-utility shortcut; then the run's own page again, built afresh.
            browserFlow(pages, 24);
            continue;
        }
        if (state == kRunFinished || state == kRunSlotMenu) break;
    }
    state = kRunFinished;
}

void MemorycardControl::automaticLoad(MemorycardPages& pages) {
    // Only card slot 1, and only a formatted memory card holding the game save.
    if (memcardCardType(0) != 2 || !memcardIsFormatted(0)) return;
    MemorycardGameFile game(-1, nullptr);
    // Zero means there is nothing to load, so no page appears. An unreadable card, -1, still gets
    // the page, which is told so by the same value.
    int found = game.existsOnCard(0);
    if (found == 0) return;
    pages.autoLoad(*this, found);
    state = kRunFinished;
}

// The pages set result as they work; a code without a table row returns 0 before any page is
// shown.
int32_t MemorycardControl::run(MemorycardPages& pages) {
    const MemorycardOperation* op = memorycardOperation(code);
    if (!op) {
        gamePrintf("PC: memory card: no operation %d\n", code);
        return 0;
    }
    switch (op->flow) {
    case kFlowSlotMenu: slotFlow(pages); break;
    case kFlowAutomatic: automaticLoad(pages); break;
    default: browserFlow(pages, code); break;
    }
    return result;
}

}  // namespace kzqx_menu
