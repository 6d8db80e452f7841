// The memory-card screen's run: the table of card operations, the set-up of a run (filters and
// order handed to both card slots' file managers, the file to save prepared with its data and
// information block), the three flows (file browser, card slot menu, automatic load) as a state
// machine over the pages that show them, the suspension of the managers' workers around card
// work, the icon heaps lent from the caller's buffer, and the load into the caller.
#pragma once

#include <cstdint>

#include "game/menu/memcard/memcard_demo_files.h"
#include "game/menu/memcard/memcard_file.h"
#include "game/menu/memcard/memcard_file_manager.h"
#include "game/menu/screens/menu_control.h"

namespace kzqx_menu {

enum MemorycardFlow : int32_t { kFlowBrowser = 0, kFlowSlotMenu = 1, kFlowAutomatic = 2 };

struct MemorycardOperation {
    int32_t code;
    const char* page;
    int32_t flow;
    int32_t mode;      // the file managers' order
    int32_t matching;  // 0 off, 1 on, -1 left as it is
    char saveLetter;   // the kind of the file to save, 0 for none
    const char* saveKind;
    const char* loadKind;
    const char* titleItem;
};

// The operation of a code; null for a code no caller passes.
const MemorycardOperation* memorycardOperation(int32_t code);
bool memorycardIsSave(int32_t code);
bool memorycardIsLoad(int32_t code);

// What a saving caller names its save by.
struct MemorycardNameRecord {
    const char* name;
    int32_t number;  // -1 for none
    int32_t raceType;
};

// The information block's mode text, race type and number from the name record (none: empty
// text and zeros); the comment emptied.
void memorycardFillSaveInfo(MemorycardFileInfo* info, const MemorycardNameRecord* record);

enum MemorycardRunState : int32_t { kRunSlotMenu = 0, kRunBrowser = 1, kRunComment = 2, kRunFinished = 3 };

class MemorycardControl;

// The pages of the run, each shown until it ends: the file browser, the comment entry, the card
// slot menu (with the file-utility shortcut for a game save) and the automatic load's page with
// its working window and dialogs. They change the run state and the result as the player acts.
class MemorycardPages {
public:
    virtual ~MemorycardPages() = default;
    virtual void browse(MemorycardControl& control) = 0;
    virtual void enterComment(MemorycardControl& control) = 0;
    virtual void slotMenu(MemorycardControl& control, bool withFileUtility) = 0;
    // found: 1 a game file to load, -1 the card could not be read.
    virtual void autoLoad(MemorycardControl& control, int found) = 0;
};

class MemorycardControl : public ControlBase {
public:
    static constexpr uint32_t kHeapBlock = 1572864;

    MemorycardControl(void* workBuffer, uint32_t workSize);
    ~MemorycardControl() override;
    MemorycardControl(const MemorycardControl&) = delete;
    MemorycardControl& operator=(const MemorycardControl&) = delete;

    // The set-up of a run (the page manager's part aside).
    void setUp(int32_t code, uint64_t courseCode, uint64_t carCode, void* callerObject, int32_t raceType,
               int32_t raceNumber, uint8_t* summaryRecord);
    // Runs the code's flow through the pages; the result (0 or 1).
    int32_t run(MemorycardPages& pages);

    // Holds both managers' workers (a field at a time until each has paused) and lets them go.
    void suspendWorkers();
    void resumeWorkers();
    void handIconHeaps();
    void takeIconHeaps();

    MemorycardDemoFileManager demos;
    MemorycardFileManager cards[2];
    MemorycardFileManagerBase* managerA = nullptr;
    MemorycardFileManagerBase* managerB = nullptr;
    int32_t code = 0;
    int32_t state = kRunSlotMenu;
    int32_t result = 0;
    bool workersSuspended = false;
    int32_t browserRuns = 0;  // each browser flow starts its lists afresh
    MemorycardKZ8File* fileToSave = nullptr;
    void* saveData = nullptr;
    int32_t saveSize = 0;
    MemorycardFileInfo saveInfo{};
    uint8_t* summaryRecord = nullptr;
    uint64_t courseCode = 0, carCode = 0;
    int32_t raceType = 0, raceNumber = 0;
    void* callerObject = nullptr;
    float progressFrom = 0, progressTo = 0;
    // The selected icon cell, where the operation menu's icon face lands, and where a
    // confirmation's icon face lands (the targets of the single icons).
    float cellX = 0, cellY = 0;
    float opFaceX = 0, opFaceY = 0;
    float confirmFaceX = 0, confirmFaceY = 0;
    void* workBuffer;
    uint32_t workSize;
    bool heapsHanded = false;
    int32_t commentPurpose = 0;
    char comment[17] = {};

private:
    void prepareSave(const MemorycardOperation& op);
    void browserFlow(MemorycardPages& pages, int32_t flowCode);
    void slotFlow(MemorycardPages& pages);
    void automaticLoad(MemorycardPages& pages);
};

// Runs the screen for one card operation code (courses and cars as 64-bit codes in two words;
// the caller's object; a work buffer for the card icons; filter values; a summary record to
// fill after a load); 1 when something was loaded or saved.
int32_t runMemorycardControl(int32_t code, uint32_t courseLow, uint32_t courseHigh, uint32_t carLow, uint32_t carHigh,
                             void* callerObject, void* workBuffer, uint32_t workSize, int32_t raceType,
                             int32_t raceNumber, uint8_t* summaryRecord);
// The game flow's runs (file utility, game save and load, the automatic load): no filters, a
// work buffer of the given size or none.
int runMemorycardControl(int operation, void* buffer, uint32_t size);

}  // namespace kzqx_menu
