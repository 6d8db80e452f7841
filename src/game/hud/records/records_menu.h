// The records screen: the ranking of one of the player's record tables (a time-trial course, a
// free-run course, a licence test, or a machine-test board), one button per rank with its rank,
// name, record, date and car, the entry code of a chosen rank and the deletion of ranks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/menu/framework/button_list.h"
#include "game/menu/framework/item.h"
#include "game/menu/framework/item_pool.h"
#include "game/menu/framework/page_manager.h"
#include "game/menu/screens/menu_control.h"
#include "game/menu/screens/menu_screen.h"

class FreeRunRecords;
class LicenseRecords;
class MachineTestRecords;
class TimeTrialRecords;

namespace kzqx_menu {

// Room for a rank's record or car text.
constexpr size_t kRecordsTextSize = 128;

// One record table as the screen reads it.
class RecordsMenuArg {
public:
    virtual ~RecordsMenuArg() = default;
    virtual bool showsCar() = 0;
    virtual int rankCount() = 0;
    virtual bool hasRecord(int rank) = 0;
    virtual char* recordText(int rank, char* buffer) = 0;
    virtual const char* name(int rank) = 0;
    virtual int32_t date(int rank) = 0;
    virtual char* carText(int rank, char* buffer) = 0;
    // The rank's 30-character entry code.
    virtual const char* entryCode(int rank) = 0;
    virtual bool canDelete(int) { return true; }
    virtual void deleteRank(int rank) = 0;
};

class RecordsMenuArgCompulsory : public RecordsMenuArg {
public:
    RecordsMenuArgCompulsory(TimeTrialRecords& table, int course) : table(table), course(course) {}
    bool showsCar() override { return false; }
    int rankCount() override { return 12; }
    bool hasRecord(int rank) override;
    char* recordText(int rank, char* buffer) override;
    const char* name(int rank) override;
    int32_t date(int rank) override;
    char* carText(int rank, char* buffer) override;
    const char* entryCode(int rank) override;
    // A built-in record (its stored name's first byte 0x80 or above) stays.
    bool canDelete(int rank) override;
    void deleteRank(int rank) override;

    TimeTrialRecords& table;
    int course;
};

class RecordsMenuArgFreeTT : public RecordsMenuArg {
public:
    RecordsMenuArgFreeTT(FreeRunRecords& table, const char* course);
    bool showsCar() override { return true; }
    int rankCount() override { return 12; }
    bool hasRecord(int rank) override;
    char* recordText(int rank, char* buffer) override;
    const char* name(int rank) override;
    int32_t date(int rank) override;
    char* carText(int rank, char* buffer) override;
    const char* entryCode(int rank) override;
    void deleteRank(int rank) override;

    FreeRunRecords& table;
    char course[64] = {};
};

class RecordsMenuArgLicense : public RecordsMenuArg {
public:
    RecordsMenuArgLicense(LicenseRecords& table, int licence, int test) : table(table), licence(licence), test(test) {}
    bool showsCar() override { return false; }
    int rankCount() override { return 6; }
    bool hasRecord(int rank) override;
    char* recordText(int rank, char* buffer) override;
    const char* name(int rank) override;
    int32_t date(int rank) override;
    char* carText(int rank, char* buffer) override;
    const char* entryCode(int rank) override;
    void deleteRank(int rank) override;

    LicenseRecords& table;
    int licence, test;
};

// The machine test's boards: 0 the 0-400 m times, 1 the 0-1000 m times, 2 the top speeds.
class RecordsMenuArgMachinetest : public RecordsMenuArg {
public:
    RecordsMenuArgMachinetest(MachineTestRecords& table, int board) : table(table), board(board) {}
    bool showsCar() override { return true; }
    int rankCount() override { return 12; }
    const char* name(int rank) override;
    int32_t date(int rank) override;
    char* carText(int rank, char* buffer) override;
    const char* entryCode(int rank) override;
    void deleteRank(int rank) override;

    MachineTestRecords& table;
    int board;
};

class RecordsMenuArg_0_400 : public RecordsMenuArgMachinetest {
public:
    explicit RecordsMenuArg_0_400(MachineTestRecords& table) : RecordsMenuArgMachinetest(table, 0) {}
    bool hasRecord(int rank) override;
    char* recordText(int rank, char* buffer) override;
};

class RecordsMenuArg_0_1000 : public RecordsMenuArg_0_400 {
public:
    explicit RecordsMenuArg_0_1000(MachineTestRecords& table) : RecordsMenuArg_0_400(table) { board = 1; }
};

class RecordsMenuArgMaxSpeed : public RecordsMenuArgMachinetest {
public:
    explicit RecordsMenuArgMaxSpeed(MachineTestRecords& table) : RecordsMenuArgMachinetest(table, 2) {}
    // An empty rank's speed is 0.
    bool hasRecord(int rank) override;
    char* recordText(int rank, char* buffer) override;
};

// The texts of one rank's row, column by column.
struct RecordsRow {
    char rank[16];
    char name[17];
    char record[kRecordsTextSize];
    char date[16];
    char car[kRecordsTextSize];
    bool showsCar;
};
void recordsRow(RecordsMenuArg& arg, int rank, RecordsRow& row);

// Part 1..3 of a rank's entry code: ten characters as "XXXX-XX-XXXX".
void recordsEntryCodePart(RecordsMenuArg& arg, int rank, int part, char* text, int size);

// The panel deciding a rank opens: "select_panel_code" with the entry-code button held,
// "select_panel_normal" without, "can_not_delete" for a rank that cannot be deleted.
constexpr uint32_t kRecordsCodeButton = 0x10000;
const char* recordsPanel(RecordsMenuArg& arg, int rank, uint32_t held);

class RecordsControl : public ControlBase {
public:
    explicit RecordsControl(RecordsMenuArg* arg) : arg(arg) {}
    RecordsMenuArg* arg;
    int32_t selected = 0;
    RenderBase render;
    PageManager pages;
};

// The columns of a rank's row, each placed by its offset from the list item's centre.
enum RecordsColumn { kRecordRank, kRecordRankShadow, kRecordName, kRecordData, kRecordDate, kRecordCar, kRecordCarPict, kRecordColumns };
extern const char* const kRecordsColumnNames[kRecordColumns];

class RecordsButtonList : public ButtonList {
public:
    RecordsButtonList(RecordsControl* control, int orientation, int wrap, PageLayout* layout, ItemRecord listItem,
                      LinkSpan links, const ItemRecord* records);
    ~RecordsButtonList() override;
    void decide() override;

    RecordsControl* control;
    RecordsMenuArg* arg;
    Item* columns[kRecordColumns] = {};
    float offsetX[kRecordColumns] = {};
    float offsetY[kRecordColumns] = {};

private:
    ItemPool panelLink_;
};

class RecordsButton : public Button {
public:
    RecordsButton(RecordsButtonList* list, float offset, LinkRecord link, ItemRecord record, int rank);
    void draw() override;

    RecordsButtonList* records;
    int32_t rank;
    char rankText[16];
};

// The page's "menu_records" list: one button per rank of the control's table over copies of
// the page's button template, in the list item's box, focus on rank 0.
ButtonList* makeRecordsList(void* control, LinkPageRecord page, ItemRecord record, RootObject* root, int horizontal,
                            int wrap, PageLayout* layout, int focus);

// The screen over one table; always 1.
int runRecordsControl(RecordsMenuArg* arg);

}  // namespace kzqx_menu
