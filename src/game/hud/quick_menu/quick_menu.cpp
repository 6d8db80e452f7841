/*
 * Runs a menu over a race picture: it builds pages from a link file, fills their text items from a
 * QuickMenuContext and returns the action code a pressed button stored there. runQuickMenu and
 * runShortmenuLicense both go through runShortmenuScreen, which designates the context in
 * currentQuickMenuContext, loads the file and calls the control's run(). Item texts, button locks
 * and callbacks are found by name in the tables here, and the texts and locks read that shared
 * context. It must therefore stay designated until the control is gone, and the tables must be
 * filled before begin() hands them to the page manager.
 */
#include "game/hud/quick_menu/quick_menu.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "base/stdlib/game_printf.h"
#include "game/cars/race_database.h"
#include "game/database/car_names.h"
#include "game/database/display_format.h"
#include "game/database/message_tables.h"
#include "game/database/race_names.h"
#include "game/database/region_units.h"
#include "game/flow/game_object.h"
#include "game/gl/frame_buffer.h"
#include "game/hud/quick_menu/quick_menu_list.h"
#include "game/menu/framework/item.h"
#include "game/menu/framework/menu_heap.h"
#include "game/menu/framework/menu_sound.h"
#include "game/menu/framework/menu_view.h"
#include "game/menu/framework/named_rows.h"
#include "game/race/object/race_object.h"
#include "game/save/game_status.h"
#include "game/save/record_tables.h"
#include "kernel/game_heap.h"
#include "kernel/static_init.h"

// Null while no screen runs: quickMenuButtonAvailable then answers 1 and quickMenuText writes no
// text.
QuickMenuContext* currentQuickMenuContext = nullptr;

void QuickMenuContext::reset() {
    *this = QuickMenuContext{};
    // The assignment above leaves the times at 0, so the no-time mark has to be written after it;
    // the other way round it would be wiped out again.
    bestTime = kNoLapTime;
    for (QuickMenuRow& r : listRows) r.time = kNoLapTime;
    for (QuickMenuRow& r : allRows) r.time = kNoLapTime;
    for (QuickMenuRankRow& r : rankRows) r.time = kNoLapTime;
}

namespace {

constexpr const char* kDefaultRankName = "NO NAME";

// One rule for a button: its item name, the context flag that governs it and the state of that
// flag in which it can be used.
struct Lock {
    const char* name;
    int32_t QuickMenuContext::*flag;
    bool needsFlag;  // available only while the flag is set (else only while it is clear)
};
// A button whose name has no entry here is usable. Entries may share a flag: exitLocked closes
// both exit and save_game, settingLocked the three setting buttons.
const Lock kLocks[] = {
    {"replay", &QuickMenuContext::replayAvailable, true},
    {"save_replay", &QuickMenuContext::replayAvailable, true},
    {"save_ghost", &QuickMenuContext::ghostSaveAvailable, true},
    {"data_logger", &QuickMenuContext::loggerAvailable, true},
    {"setting", &QuickMenuContext::settingLocked, false},
    {"save_setting", &QuickMenuContext::settingLocked, false},
    {"load_setting", &QuickMenuContext::settingLocked, false},
    {"exit", &QuickMenuContext::exitLocked, false},
    {"save_game", &QuickMenuContext::exitLocked, false},
    {"free_session", &QuickMenuContext::sessionLocked, false},
    {"load_ghost", &QuickMenuContext::ghostLoadLocked, false},
    {"demonstration", &QuickMenuContext::demoLocked, false},
};

// A press stores value in field: actions go to result, the yes and no buttons to answer, so a
// question leaves the action code alone.
struct Callback {
    const char* name;
    int32_t QuickMenuContext::*field;  // null: nothing
    int32_t value;
};
// Sorted by name, as the page manager bisects them.
const Callback kCallbacks[] = {
    {"qm_demo", &QuickMenuContext::result, kQuickDemonstration},
    {"qm_dummy", nullptr, 0},
    {"qm_exit", &QuickMenuContext::result, kQuickExit},
    {"qm_free_run", &QuickMenuContext::result, kQuickFreeRun},
    {"qm_go_race", &QuickMenuContext::result, kQuickStart},
    {"qm_load_ghost", &QuickMenuContext::result, kQuickLoadGhost},
    {"qm_load_setting", &QuickMenuContext::result, kQuickLoadSetting},
    {"qm_logger", &QuickMenuContext::result, kQuickDataLogger},
    {"qm_next_session", &QuickMenuContext::result, kQuickNextSession},
    {"qm_no", &QuickMenuContext::answer, 0},
    {"qm_option", &QuickMenuContext::result, kQuickOptions},
    {"qm_records", &QuickMenuContext::result, kQuickRecords},
    {"qm_replay", &QuickMenuContext::result, kQuickReplay},
    {"qm_save_game", &QuickMenuContext::result, kQuickSaveGame},
    {"qm_save_ghost", &QuickMenuContext::result, kQuickSaveGhost},
    {"qm_save_replay", &QuickMenuContext::result, kQuickSaveReplay},
    {"qm_save_setting", &QuickMenuContext::result, kQuickSaveSetting},
    {"qm_setting", &QuickMenuContext::result, kQuickCarSettings},
    {"qm_start", &QuickMenuContext::result, kQuickStart},
    {"qm_try_again", &QuickMenuContext::result, kQuickTryAgain},
    {"qm_yes", &QuickMenuContext::answer, 1},
};
// A new row above needs this count raised and its place in the name order; gHandlerRows takes its
// capacity from the same table.
static_assert(std::size(kCallbacks) == 21);

const char* shortText(int i) { return KZQXMSGSHORTMENU::message.text(i); }

// A row number 1..n at the end of a name with that prefix, as 0..n-1; -1 otherwise.
int rowOf(const char* name, const char* prefix, int rows) {
    // With six rows, "qm_pt6" gives 5, while "qm_pt7", "qm_pt0" and "qm_pt12" give -1. Just one
    // digit is accepted, so a table read this way can have at most nine rows.
    const size_t n = std::strlen(prefix);
    if (std::strncmp(name, prefix, n) != 0) return -1;
    const char* digits = name + n;
    if (digits[0] < '1' || digits[0] > '9' || digits[1] != 0) return -1;
    const int row = digits[0] - '1';
    return row < rows ? row : -1;
}

// The plural text must follow the singular one in the message table: points pass 4, so 1 takes
// text 4 and 3 takes text 5. A count of 0 takes the singular too.
void countText(char* out, size_t size, int value, int singular) {
    std::snprintf(out, size, "%d %s", value, shortText(value < 2 ? singular : singular + 1));
}

// The selected race's target time of a medal (0 gold, 1 silver, 2 bronze) as a lap time.
void targetTimeText(char* out, size_t size, const RaceDataBase* race, int medal) {
    uint32_t time = kNoLapTime;
    // Without a selected race the time keeps the no-time mark, which is formatted like any other
    // value.
    if (race)
        time = medal == 0 ? race->getGoldTime() : medal == 1 ? race->getSilverTime() : race->getBronzeTime();
    formatLapTime(out, size, time);
}

// The number split from the race id is printed one higher, so 0 reads as 1. With no game status an
// empty id is split, and a type without a name leaves the number alone on the line.
void licenceNameText(char* out, size_t size) {
    int type = 0, number = 0;
    const char* race = gameStatus ? gameStatus->menuState.raceId : "";
    race_name_split(race, &type, &number);
    const char* name = raceTypeName(type);
    std::snprintf(out, size, "%s%d", name ? name : "", number + 1);
}

// The 0-400 m table's value of a rank.
void machineTestText(char* out, size_t size, int rank) {
    // rank indexes the table's values directly; the caller gets it from rowOf with five rows, so
    // it is 0 to 4 here. A table that is not there prints as no time.
    RecordRankTable* table = gameStatus ? gameStatus->machineTests.table(0) : nullptr;
    formatLapTime(out, size, table ? table->values[rank] : kNoLapTime);
}

// The page manager's entry for all the named callbacks. The cast relies on begin() having put a
// QuickMenuContext pointer beside the handler rows; the link's callback name then selects the row
// of kCallbacks.
void callbackRow(void* context, kzqx_menu::LinkRecord link, int, kzqx_menu::PageLayout*) {
    if (context && link) quickMenuApplyCallback(*static_cast<QuickMenuContext*>(context), link.callback());
}

}  // namespace

// Code 0 skips the name lookup altogether; a null or empty name from the lookup ends in the same
// dashes.
void quickMenuCarNameText(char* out, size_t size, uint64_t code) {
    const char* name = code ? carNamePart(code, 1) : nullptr;
    std::snprintf(out, size, "%s", name && name[0] ? name : "---");
}

void quickMenuPointsText(char* out, size_t size, int points) { countText(out, size, points, 4); }

int quickMenuNameAvailable(const QuickMenuContext& context, const char* itemName) {
    if (!itemName) return 1;
    for (const Lock& lock : kLocks) {
        if (std::strcmp(lock.name, itemName) != 0) continue;
        // For "replay" the flag must be set, so replayAvailable 1 gives 1. For "exit" it must be
        // clear, so exitLocked 1 gives true against false and the answer is 0.
        const bool set = context.*lock.flag != 0;
        return set == lock.needsFlag ? 1 : 0;
    }
    return 1;
}

// The first argument is ignored: the flags come from the designated context, while load()
// registers the control as the availability context.
int quickMenuButtonAvailable(void*, kzqx_menu::LinkRecord link) {
    if (!currentQuickMenuContext || !link) return 1;
    return quickMenuNameAvailable(*currentQuickMenuContext, link.itemName());
}

bool quickMenuApplyCallback(QuickMenuContext& context, const char* name) {
    if (!name) return false;
    for (const Callback& c : kCallbacks) {
        if (std::strcmp(c.name, name) != 0) continue;
        // qm_dummy has no field: it is a known name, so the answer is still true, but the context
        // stays unchanged.
        if (c.field) context.*c.field = c.value;
        return true;
    }
    return false;
}

// Tries the exact names and numbered prefixes in turn. The buffer is emptied and the highlight
// cleared before the search, so a name that is not found leaves both in a defined state along with
// the false result.
bool quickMenuItemText(const QuickMenuContext& context, const char* name, char* out, size_t size, int* highlight) {
    if (highlight) *highlight = 0;
    if (!name || !out || size == 0) return false;
    out[0] = 0;
    int row = -1;
    auto mark = [&](int32_t flag) {
        if (highlight) *highlight = flag != 0;
    };
    if (std::strcmp(name, "qm_best_time") == 0) {
        formatLapTime(out, size, context.bestTime);
    } else if (std::strcmp(name, "qm_laps") == 0) {
        countText(out, size, context.laps, 2);
    } else if (std::strcmp(name, "qm_session_num") == 0) {
        // The session is counted from 0 and shown from 1, between two message texts; the default
        // of -1 would show as 0.
        std::snprintf(out, size, "%s%d%s", shortText(0), context.session + 1, shortText(1));
    } else if ((row = rowOf(name, "qm_list_car_name", QuickMenuContext::kListRows)) >= 0) {
        quickMenuCarNameText(out, size, context.listRows[row].carCode);
        mark(context.listRows[row].highlight);
    } else if ((row = rowOf(name, "qm_list_time", QuickMenuContext::kListRows)) >= 0) {
        formatLapTime(out, size, context.listRows[row].time);
        mark(context.listRows[row].highlight);
    } else if ((row = rowOf(name, "qm_pt", QuickMenuContext::kListRows)) >= 0) {
        quickMenuPointsText(out, size, context.listRows[row].points);
        mark(context.listRows[row].highlight);
    } else if (std::strcmp(name, "qm_license_name") == 0) {
        licenceNameText(out, size);
    } else if (std::strncmp(name, "qm_license_time_", 16) == 0) {
        // The words follow the 16 characters of "qm_license_time_". "bronz" is the spelling the
        // item names use, so it has to match kItemRows, and the index is the medal number
        // targetTimeText expects.
        static const char* const kMedals[3] = {"gold", "silver", "bronz"};
        int medal = 0;
        while (medal < 3 && std::strcmp(name + 16, kMedals[medal]) != 0) ++medal;
        if (medal == 3) return false;
        targetTimeText(out, size, context.raceData, medal);
    } else if ((row = rowOf(name, "qm_mt_1000_time_rank0", 5)) >= 0) {
        // The prefix itself ends in 0, so "qm_mt_1000_time_rank03" is row 2.
        machineTestText(out, size, row);
    } else if ((row = rowOf(name, "qm_rank_name", 5)) >= 0) {
        const char* n = context.rankRows[row].name;
        // A rank row without a name gets the default name; an empty string is printed as it is.
        std::snprintf(out, size, "%s", n ? n : kDefaultRankName);
        mark(context.rankRows[row].highlight);
    } else if ((row = rowOf(name, "qm_rank_speed", 5)) >= 0) {
        // The stored metres per second are converted to the active units here. The speed column
        // sets no highlight, unlike the name and time columns of the same row.
        std::snprintf(out, size, "%4.1f %s", double(activeUnits.speedFromMps(context.rankRows[row].speed)),
                      activeUnits.speedUnit());
    } else if ((row = rowOf(name, "qm_rank_time", 5)) >= 0) {
        formatLapTime(out, size, context.rankRows[row].time);
        mark(context.rankRows[row].highlight);
    } else {
        return false;
    }
    return true;
}

namespace {

// The list items' column (0 car name, 1 time, 2 points) and row, -1 for other items.
int listColumn(const char* name, int* row) {
    // The array order is the column number that attachListItem passes on to the panel, where 0
    // selects the name item and 2 points instead of a time.
    static const char* const kColumns[3] = {"qm_list_car_name", "qm_list_time", "qm_pt"};
    for (int column = 0; column < 3; ++column)
        if ((*row = rowOf(name, kColumns[column], QuickMenuContext::kListRows)) >= 0) return column;
    return -1;
}

// Makes the item for all rows of kItemRows; the record's class name decides the text. The text is
// composed once, as the page is built, so a later change of the context does not reach an item
// already made.
kzqx_menu::Object* quickMenuText(void*, kzqx_menu::PageLayout* layout, kzqx_menu::Object* parent,
                                 kzqx_menu::ItemRecord record, const intptr_t*) {
    auto* item = new kzqx_menu::ShortMenuText(record, layout);
    int highlight = 0;
    if (currentQuickMenuContext &&
        quickMenuItemText(*currentQuickMenuContext, record.className(), item->buffer, sizeof item->buffer, &highlight)) {
        // The text lies in the item's own buffer and so lasts as long as the item does.
        item->setText(item->buffer);
        if (highlight) item->setTextColour(kQuickMenuHighlight);
    }
    int row = -1;
    // List items are also offered to the scrolling panel, which decides for itself whether the
    // page and the number of rows call for one.
    const int column = listColumn(record.className(), &row);
    if (column >= 0) attachListItem(layout, parent, record, column, row);
    return item;
}

// The rows differ in name alone. The numbered forms join the prefix and the digit as adjacent
// string literals, so the prefix must be a literal too.
#define QM_ROW(name) {name, quickMenuText, {0, 0, 0, 0}}
#define QM_ROWS6(prefix) QM_ROW(prefix "1"), QM_ROW(prefix "2"), QM_ROW(prefix "3"), QM_ROW(prefix "4"), QM_ROW(prefix "5"), QM_ROW(prefix "6")
#define QM_ROWS5(prefix) QM_ROW(prefix "1"), QM_ROW(prefix "2"), QM_ROW(prefix "3"), QM_ROW(prefix "4"), QM_ROW(prefix "5")
const kzqx_menu::FactoryRow kItemRows[] = {
    QM_ROW("qm_best_time"),
    QM_ROW("qm_laps"),
    QM_ROW("qm_license_name"),
    QM_ROW("qm_license_time_bronz"),
    QM_ROW("qm_license_time_gold"),
    QM_ROW("qm_license_time_silver"),
    QM_ROWS6("qm_list_car_name"),
    QM_ROWS6("qm_list_time"),
    QM_ROWS5("qm_mt_1000_time_rank0"),
    QM_ROWS6("qm_pt"),
    QM_ROWS5("qm_rank_name"),
    QM_ROWS5("qm_rank_speed"),
    QM_ROWS5("qm_rank_time"),
    QM_ROW("qm_session_num"),
};
// Seven single names, three groups of six and four groups of five make 45; the rows above stand in
// name order.
static_assert(std::size(kItemRows) == 45);
#undef QM_ROWS5
#undef QM_ROWS6
#undef QM_ROW

kzqx_menu::NamedRows<kzqx_menu::FactoryRow, std::size(kItemRows)> kItems;
kzqx_menu::NamedRows<kzqx_menu::NamedRow<kzqx_menu::PageCallback>, std::size(kCallbacks)> gHandlerRows;
// One test serves all 18 places, because it tells the buttons apart by item name and not by
// position. The 18 in kAvailability must agree with this array.
const kzqx_menu::AvailabilityTest kRootTests[18] = {
    quickMenuButtonAvailable, quickMenuButtonAvailable, quickMenuButtonAvailable, quickMenuButtonAvailable,
    quickMenuButtonAvailable, quickMenuButtonAvailable, quickMenuButtonAvailable, quickMenuButtonAvailable,
    quickMenuButtonAvailable, quickMenuButtonAvailable, quickMenuButtonAvailable, quickMenuButtonAvailable,
    quickMenuButtonAvailable, quickMenuButtonAvailable, quickMenuButtonAvailable, quickMenuButtonAvailable,
    quickMenuButtonAvailable, quickMenuButtonAvailable};
const kzqx_menu::AvailabilityRow kAvailability[] = {{"root", kRootTests, 18}};

}  // namespace

// The quick menu's items.
void T113_static_init() { kItems.add(kItemRows); }
// The quick menu's actions: each button's callback name sets the answer it stands for.
void T111_static_init() {
    // Added in the order of kCallbacks, which keeps the handler rows sorted; they share one
    // function, since callbackRow looks the name up again.
    for (const Callback& c : kCallbacks) gHandlerRows.add({c.name, callbackRow});
}

namespace {
// Placed below kItems and gHandlerRows, so that in this file's order of construction both tables
// come first.
const static_init_unit kT113Unit(T113_static_init, 0x12D8C0, "T113_static_init");
const static_init_unit kT111Unit(T111_static_init, 0x12C8A8, "T111_static_init");
}  // namespace

const kzqx_menu::FactoryRow* quickMenuItemRows(int* count) {
    if (count) *count = kItems.count();
    return kItems.rows();
}

namespace kzqx_menu {

namespace {

// One quick-menu screen over its menu heap block with the runner's context designated: the link
// file loaded, the sub page kept when the file has it, `run` given the control and the block
// (it runs the screen and forgets the race); the context's action.
template <class Control, class Run>
int runShortmenuScreen(QuickMenuContext& context, const char* linkFile, const char* subPage, Run run) {
    // Used for the allocation and again as the size given to the menu heap, so the two cannot
    // differ.
    constexpr uint32_t kBlock = 0x100000 + 64;
    // Set before anything can fail: no memory, a missing link file and a menu closed without an
    // action all come back as exit.
    context.result = kQuickExit;
    void* block = gameHeapMemalign(64, kBlock);
    if (!block) {
        gamePrintf("PC: quick menu: no room for the screen's menu heap\n");
        return context.result;
    }
    currentQuickMenuContext = &context;
    {
        // The inner braces make the control go before the context is cleared and the block freed,
        // as its destructor may still have to pop the menu heap from that block.
        Control control;
        if (control.load(linkFile)) {
            // A page the file lacks leaves control.subPage null, so openSubPage does nothing and
            // the root page is shown alone.
            if (subPage && !control.pages.links().setPage(subPage))
                gamePrintf("menus: quick menu: %s has no page %s\n", linkFile, subPage);
            else
                control.subPage = subPage;
            run(control, block, kBlock);
            // Undoes the useHeap made inside `run`, while the block still exists.
            control.releaseHeap();
            waitFields(1);
        }
        control.unload();
    }
    currentQuickMenuContext = nullptr;
    gameHeapFree(block);
    gamePrintf("menus: quick menu answered %d\n", context.result);
    return context.result;
}

}  // namespace

void ShortmenuRender::tick() {
    // tickRace holds back the race alone; the menu's own tick goes on, so a race that is standing
    // still can lie behind a live menu.
    if (pictureSource && tickRace) pictureSource->tick();
    RenderBase::tick();
}

void ShortmenuRender::draw(FrameBuffer* frame) {
    // The licence run sets this while its page is being built; neither race nor menu is drawn
    // then.
    if (hidden) return;
    setClearing(0);
    // The race draws its picture in its own shape, the menu then over it.
    if (pictureSource) pictureSource->draw(frame);
    // insetReady is 0 while stepRace works on the race, and the inset is left out of a frame drawn
    // in that time.
    if (insetRace && insetReady && frame) {
        // The licence race's scene in its inset.
        insetRace->drawSceneInset(frame, 32, 58, 280, 210);
    }
    RenderBase::draw(frame);
}

// Does nothing after an explicit releaseHeap; it pops the menu heap for a control that still holds
// a block.
ShortmenuControl::~ShortmenuControl() { releaseHeap(); }

bool ShortmenuControl::load(const char* linkFile) {
    pages.reset(&render.root, nullptr);
    if (!pages.loadFile(linkFile)) {
        gamePrintf("menus: quick menu: %s is missing\n", linkFile);
        return false;
    }
    pages.availability = kAvailability;
    // Must match the number of rows in kAvailability.
    pages.availabilityCount = 1;
    pages.availabilityContext = this;
    return true;
}

// Releasing first keeps the pushes and pops paired: the control has at most one block on the menu
// heap. It does not own the block, which runShortmenuScreen allocates and frees.
void ShortmenuControl::useHeap(void* block, uint32_t size) {
    releaseHeap();
    heapBlock = block;
    if (block) menu_heap_push(block, size);
}

void ShortmenuControl::releaseHeap() {
    if (heapBlock) menu_heap_pop();
    heapBlock = nullptr;
}

// Has to come before setPage and buildPage, as it installs the callbacks and the item factories
// the build needs. The context pointer is taken at this moment, so it must already be designated.
void ShortmenuControl::begin() {
    resetView();
    attachPads();
    ControlBase::runFrame();
    render.activate();
    render.endWithTransition = 1;
    render.transitionType = 0;
    pages.callbacks = {gHandlerRows.rows(), gHandlerRows.count(), currentQuickMenuContext};
    pages.setHandlerTable(kItems.rows(), kItems.count(), this);
    setClearing(0);
}

// Clears the pages first and lets two fields pass before the render is deactivated; the pads
// attached by begin() are let go last.
void ShortmenuControl::end() {
    pages.clear();
    waitFields(2);
    render.deactivate();
    detachPads();
}

// The page to lie underneath must already be built, as it is pushed before the sub page is set and
// built.
void ShortmenuControl::openSubPage() {
    if (!subPage) return;
    pages.pushSubPage({});
    pages.setPage(subPage, nullptr);
    pages.buildPage(nullptr);
}

// The pad is read before the step so that the pages act on this frame's buttons. The second test
// of done ends the caller's loop in the very step that closes the menu, without one more frame.
bool ShortmenuControl::stepPage() {
    if (pages.done) return false;
    pages.pad = menu.menuPad();
    syncRender(render);
    pages.step();
    return !pages.done;
}

void ShortmenuControl::run(const char* page, const char* importPage) {
    begin();
    pages.setPage(page, importPage);
    pages.buildPage(nullptr);
    openSubPage();
    gamePrintf("menus: quick menu page %s\n", page);
    while (stepPage()) {
        // Uses the pad stepPage has just stored; any page history counts as an open sub page and
        // stops the list from scrolling.
        quickMenuListScroll(pages.pad, pages.historyCount() > 0);
        ControlBase::runFrame();
    }
    // The race stops being ticked here but is still drawn until the render is no longer in use, so
    // its object must outlive the waits below.
    render.tickRace = 0;
    waitFields(2);
    setActiveObject(nullptr);
    waitFields(2);
    // The menu's frames draw the race behind it, which goes once the menu has ended.
    waitUntilNotDrawn(&render);
    end();
}

// Also called after a failed load, from runShortmenuScreen.
void ShortmenuControl::unload() {
    pages.clear();
    pages.unload();
}

void ShortmenuLicenseControl::stepRace() {
    RacePS2Base* race = render.insetRace;
    if (!race) return;
    // Cleared before the tick and set again only after a possible restart, so the inset is not
    // drawn between finish() and start().
    render.insetReady = 0;
    race->tick();
    // The run played behind the menu starts again once it has ended.
    if (race->takeEndRequest() == 1) {
        race->finish();
        race->start(startMode);
    }
    render.insetReady = 1;
}

void ShortmenuLicenseControl::run(const char* page, const char* importPage) {
    // Stays set until the root page and any sub page are built, so no half-built page is seen.
    render.hidden = 1;
    if (RacePS2Base* race = render.insetRace) {
        // Started and ticked once before the menu opens; insetReady stays 0 until the first
        // stepRace, so the inset appears from then on.
        race->start(startMode);
        race->tick();
    }
    begin();
    pages.setPage(page, importPage);
    pages.buildPage(nullptr);
    kzqx_menu::startMenuBgm(0, musicTrack, 1.0f);
    openSubPage();
    render.hidden = 0;
    gamePrintf("menus: licence quick menu page %s\n", page);
    while (stepPage()) {
        stepRace();
        ControlBase::runFrame();
    }
    waitFields(2);
    setActiveObject(nullptr);
    waitFields(2);
    waitUntilNotDrawn(&render);
    end();
    // The race is finished only after the render has stopped being drawn and the inset is switched
    // off, as drawing it needs a running race.
    render.insetReady = 0;
    if (render.insetRace) render.insetRace->finish();
}

int runShortmenuLicense(QuickMenuContext& context, const char* linkFile, int musicTrack, RacePS2Base* race,
                        const char* text, const char* subPage, int flag) {
    // The lambda runs after the link file has loaded, so a missing file leaves the race untouched.
    // The race stays the caller's; the pointer is cleared once the menu has ended.
    return runShortmenuScreen<ShortmenuLicenseControl>(
        context, linkFile, subPage, [&](ShortmenuLicenseControl& control, void* block, uint32_t size) {
            control.render.insetRace = race;
            control.musicTrack = musicTrack;
            // The licence runner always plays the run (or the test's demo run) back.
            control.startMode = 1;
            control.licenceMark = flag;
            resetView();
            control.useHeap(block, size);
            control.run("root", text);
            control.render.insetRace = nullptr;
        });
}

}  // namespace kzqx_menu

int runQuickMenu(QuickMenuContext& context, const char* linkFile, int musicTrack, RacePS2Base* race,
                 const char* subPage) {
    // Without a race the menu runs over no picture, and tickRace comes out 0.
    return kzqx_menu::runShortmenuScreen<kzqx_menu::ShortmenuControl>(
        context, linkFile, subPage, [&](kzqx_menu::ShortmenuControl& control, void* block, uint32_t size) {
            control.render.pictureSource = race;
            // A race that has ended (paused, or aborting once its end was asked for) shows its
            // picture but is not ticked: each tick would run its end sequence again, or its
            // pause menu would answer.
            control.render.tickRace = race && !race->paused && !race->aborting;
            kzqx_menu::startMenuBgm(0, musicTrack, 1.0f);
            kzqx_menu::resetView();
            control.useHeap(block, size);
            control.run("root", nullptr);
            control.render.pictureSource = nullptr;
        });
}
