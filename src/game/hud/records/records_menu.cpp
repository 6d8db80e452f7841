/*
 * Shows a board's ranked records as a menu screen where a rank can be opened to see its entry code
 * or to delete it. Adapters over the time-trial, free-run, licence and machine-test tables share
 * one interface, so the list and its texts need not know which table they show. runRecordsControl
 * sets up a menu heap, loads the page and hands it the factories and callbacks registered by the
 * static-init functions; makeRecordsList then builds the buttons. Deciding on a rank stores its
 * index in the control's selected field, which the delete action and the entry-code texts read
 * later.
 */
#include "game/hud/records/records_menu.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "base/stdlib/game_printf.h"
#include "game/database/car_names.h"
#include "game/database/display_format.h"
#include "game/menu/framework/menu_heap.h"
#include "game/menu/framework/menu_sound.h"
#include "game/menu/framework/menu_view.h"
#include "game/menu/framework/named_rows.h"
#include "game/menu/framework/page_layout.h"
#include "game/menu/framework/widgets.h"
#include "game/save/record_tables.h"
#include "kernel/console_clock.h"
#include "kernel/game_heap.h"
#include "kernel/static_init.h"

namespace kzqx_menu {

namespace {

bool validRank(int rank, int count) { return rank >= 0 && rank < count; }

// The time as a lap time, blanks for the unset one.
char* lapText(uint32_t time, char* buffer) {
    // The buffer must hold kRecordsTextSize bytes, here and in carNameText, since neither is told
    // its size.
    formatLapTime(buffer, kRecordsTextSize, time);
    return buffer;
}

// The car's two name parts with a blank between; empty for code 0 or an unknown car.
char* carNameText(uint64_t code, char* buffer) {
    buffer[0] = 0;
    if (!code) return buffer;
    const char* first = db_car_name(code);
    const char* second = db_car_name2(code);
    if (!first && !second) return buffer;
    // A missing half becomes an empty string, but the blank between the two stays.
    std::snprintf(buffer, kRecordsTextSize, "%s %s", first ? first : "", second ? second : "");
    return buffer;
}

char* emptyText(char* buffer) {
    buffer[0] = 0;
    return buffer;
}

// A rank's 16-byte name as a text that ends inside it.
const char* nameOf(const char (&names)[16]) {
    // One static buffer serves all calls, so a result must be copied before the next call, as
    // recordsRow does. The 17th byte ends names that fill all 16.
    static char text[17];
    std::memcpy(text, names, 16);
    text[16] = 0;
    return text;
}

}  // namespace

// --- the time-trial courses ----------------------------------------------------------------------

bool RecordsMenuArgCompulsory::hasRecord(int rank) { return validRank(rank, 12) && table.value(course, rank) != kNoTime; }
char* RecordsMenuArgCompulsory::recordText(int rank, char* buffer) {
    return lapText(validRank(rank, 12) ? table.value(course, rank) : kNoTime, buffer);
}
const char* RecordsMenuArgCompulsory::name(int rank) { return table.name(course, rank); }
int32_t RecordsMenuArgCompulsory::date(int rank) { return table.stamp(course, rank); }
char* RecordsMenuArgCompulsory::carText(int, char* buffer) { return emptyText(buffer); }
const char* RecordsMenuArgCompulsory::entryCode(int rank) {
    return validRank(rank, 12) ? table.table(course)->details[rank] : "";
}
bool RecordsMenuArgCompulsory::canDelete(int rank) {
    // A first name byte of 0x80 or more marks a rank that cannot be deleted. The cast matters
    // where char is signed: 0x81 would read as -127, count as below 0x80 and make the rank
    // deletable.
    return validRank(rank, 12) && uint8_t(table.table(course)->names[rank][0]) < 0x80;
}
void RecordsMenuArgCompulsory::deleteRank(int rank) { table.erase(course, rank); }

// --- the free-run courses ------------------------------------------------------------------------

RecordsMenuArgFreeTT::RecordsMenuArgFreeTT(FreeRunRecords& t, const char* name) : table(t) {
    std::snprintf(course, sizeof course, "%s", name ? name : "");
}
bool RecordsMenuArgFreeTT::hasRecord(int rank) {
    return validRank(rank, 12) && table.table(course)->values[rank] != kNoTime;
}
char* RecordsMenuArgFreeTT::recordText(int rank, char* buffer) {
    return lapText(validRank(rank, 12) ? table.table(course)->values[rank] : kNoTime, buffer);
}
const char* RecordsMenuArgFreeTT::name(int rank) { return validRank(rank, 12) ? nameOf(table.table(course)->names[rank]) : ""; }
int32_t RecordsMenuArgFreeTT::date(int rank) { return validRank(rank, 12) ? table.table(course)->stamps[rank] : 0; }
char* RecordsMenuArgFreeTT::carText(int rank, char* buffer) {
    return carNameText(validRank(rank, 12) ? table.table(course)->carCodes[rank] : 0, buffer);
}
const char* RecordsMenuArgFreeTT::entryCode(int rank) { return validRank(rank, 12) ? table.table(course)->details[rank] : ""; }
void RecordsMenuArgFreeTT::deleteRank(int rank) { table.table(course)->erase(rank, false); }

// --- the licence tests ---------------------------------------------------------------------------

bool RecordsMenuArgLicense::hasRecord(int rank) {
    // Licence tests keep 6 ranks, not the 12 of the other boards.
    return validRank(rank, 6) && table.test(licence, test)->times[rank] != kNoTime;
}
char* RecordsMenuArgLicense::recordText(int rank, char* buffer) {
    return lapText(validRank(rank, 6) ? table.test(licence, test)->times[rank] : kNoTime, buffer);
}
const char* RecordsMenuArgLicense::name(int rank) { return validRank(rank, 6) ? nameOf(table.test(licence, test)->names[rank]) : ""; }
int32_t RecordsMenuArgLicense::date(int rank) { return validRank(rank, 6) ? table.test(licence, test)->stamps[rank] : 0; }
char* RecordsMenuArgLicense::carText(int, char* buffer) { return emptyText(buffer); }
const char* RecordsMenuArgLicense::entryCode(int rank) { return validRank(rank, 6) ? table.test(licence, test)->details[rank] : ""; }
void RecordsMenuArgLicense::deleteRank(int rank) { table.erase(licence, test, rank); }

// --- the machine test's boards -------------------------------------------------------------------

const char* RecordsMenuArgMachinetest::name(int rank) { return validRank(rank, 12) ? nameOf(table.table(board)->names[rank]) : ""; }
int32_t RecordsMenuArgMachinetest::date(int rank) { return validRank(rank, 12) ? table.table(board)->stamps[rank] : 0; }
char* RecordsMenuArgMachinetest::carText(int rank, char* buffer) {
    return carNameText(validRank(rank, 12) ? table.table(board)->carCodes[rank] : 0, buffer);
}
const char* RecordsMenuArgMachinetest::entryCode(int rank) { return validRank(rank, 12) ? table.table(board)->details[rank] : ""; }
// Board 2 holds speeds, not times, and is the one board erased with the second argument true.
void RecordsMenuArgMachinetest::deleteRank(int rank) { table.table(board)->erase(rank, board == 2); }

bool RecordsMenuArg_0_400::hasRecord(int rank) { return validRank(rank, 12) && table.table(board)->values[rank] != kNoTime; }
char* RecordsMenuArg_0_400::recordText(int rank, char* buffer) {
    return lapText(validRank(rank, 12) ? table.table(board)->values[rank] : kNoTime, buffer);
}

namespace {
// A top-speed rank's stored integer is the speed x 100000.
float topSpeed(MachineTestRecords& table, int rank) { return validRank(rank, 12) ? float(table.table(2)->values[rank]) * 1e-5f : 0.0f; }
}  // namespace

// For speeds 0 is the unset value, where the times use kNoTime. A rank out of range also gives 0
// and so counts as no record.
bool RecordsMenuArgMaxSpeed::hasRecord(int rank) { return topSpeed(table, rank) != 0.0f; }
char* RecordsMenuArgMaxSpeed::recordText(int rank, char* buffer) {
    // A stored 34512345 is formatted as a speed of about 345.123.
    formatSpeed(buffer, kRecordsTextSize, topSpeed(table, rank));
    return buffer;
}

// --- a rank's texts ------------------------------------------------------------------------------

void recordsRow(RecordsMenuArg& arg, int rank, RecordsRow& row) {
    std::snprintf(row.rank, sizeof row.rank, "%d", rank + 1);
    const char* name = arg.name(rank);
    // The name may lie in nameOf's shared buffer, so it is copied before arg is asked for more.
    std::snprintf(row.name, sizeof row.name, "%.16s", name ? name : "");
    arg.recordText(rank, row.record);
    const int32_t seconds = arg.date(rank);
    if (seconds != 0) {
        uint8_t clock[8] = {};
        // Going through uint32_t keeps a stamp with its top bit set from being sign-extended into
        // a huge 64-bit number. A stamp of 0 means no date and gets the blank pattern instead.
        bcd_clock_from_seconds_local(clock, uint64_t(uint32_t(seconds)), 0);
        // Each clock byte holds two decimal digits, one per half: 0x27 gives 2 * 10 + 7 = 27.
        auto bcd = [](uint8_t b) { return (b >> 4) * 10 + (b & 15); };
        formatDate(row.date, sizeof row.date, bcd(clock[5]), bcd(clock[6]), bcd(clock[7]), false);
    } else {
        static const char kBlankDate[] = {kBlankDigit, kBlankDigit, '/', kBlankDigit, kBlankDigit, '/', kBlankDigit, kBlankDigit, 0};
        std::memcpy(row.date, kBlankDate, sizeof kBlankDate);
    }
    row.showsCar = arg.showsCar();
    if (row.showsCar) arg.carText(rank, row.car);
    else row.car[0] = 0;
}

void recordsEntryCodePart(RecordsMenuArg& arg, int rank, int part, char* text, int size) {
    if (!text || size <= 0) return;
    // Cleared before the part is checked, so a bad part number leaves an empty text and not old
    // contents.
    text[0] = 0;
    if (part < 1 || part > 3) return;
    // The zeroed 31 bytes end the copy even when the code fills all 30 characters. A part beyond
    // the end of a short code finds only zeros and prints as "--".
    char code[31] = {};
    const char* whole = arg.entryCode(rank);
    if (whole) std::memcpy(code, whole, strnlen(whole, 30));
    // Each part covers ten characters, split 4-2-4: part 2 starts at index 10, and KLMNOPQRST
    // there prints as KLMN-OP-QRST.
    const char* p = code + 10 * (part - 1);
    std::snprintf(text, size_t(size), "%.4s-%.2s-%.4s", p, p + 4, p + 6);
}

const char* recordsPanel(RecordsMenuArg& arg, int rank, uint32_t held) {
    // This test comes first, so a rank that cannot be deleted gets this panel whatever button is
    // held.
    if (!arg.canDelete(rank)) return "can_not_delete";
    return (held & kRecordsCodeButton) ? "select_panel_code" : "select_panel_normal";
}

// --- the list and its buttons --------------------------------------------------------------------

const char* const kRecordsColumnNames[kRecordColumns] = {"record_rank", "record_rank_shadow", "record_name", "record_data",
                                                         "record_date", "record_car", "record_car_pict"};

namespace {

float centreX(ItemRecord r) { return r ? r.left() + r.width() / 2 : 0; }
// Turns a height measured up from the bottom into a y that grows downwards: bottom 100 and height
// 20 give 448 - 110 = 338.
float centreY(ItemRecord r) { return r ? 448 - (r.bottom() + r.height() / 2) : 0; }

}  // namespace

RecordsButtonList::RecordsButtonList(RecordsControl* c, int o, int w, PageLayout* l, ItemRecord listItem, LinkSpan links,
                                     const ItemRecord* records)
    : ButtonList(o, w, l, centreX(listItem), centreY(listItem), listItem ? listItem.width() : 0,
                 listItem ? listItem.height() : 0, 4, LinkSpan{}, 1, 0, nullptr),
      control(c),
      arg(c ? c->arg : nullptr) {
    if (layout) {
        for (int k = 0; k < kRecordColumns; ++k) {
            ItemRecord r = layout->findItem(kRecordsColumnNames[k]);
            // A column the page lacks leaves its slot unfilled, and the buttons' draw skips it.
            if (!r) continue;
            columns[k] = new Item(r, layout);
            columns[k]->anchor = nullptr;
            // Offsets are taken from the centre of the list's item, so draw can add them to a
            // button's position to put the column on that row.
            offsetX[k] = centreX(r) - centreX(listItem);
            offsetY[k] = centreY(r) - centreY(listItem);
        }
        panelLink_.allocate(1, layout->binary().textureCount());
    }
    // at is the near edge of the next button and offset its centre: two records 20 high with a gap
    // of 4 get centres 10 and 34.
    float at = 0;
    for (uint32_t i = 0, n = layout ? links.count() : 0; i < n; ++i) {
        ItemRecord record = records ? records[i] : ItemRecord{};
        // A skipped record takes up no room, but later buttons keep i as their rank, so rank and
        // place in the list can differ.
        if (!record) continue;
        float half = (orientation ? record.width() : record.height()) / 2;
        float offset = at + half;
        auto* b = new RecordsButton(this, offset, links.at(i), record, int(i));
        b->attachTo(this);
        b->setShown(0);
        buttons.append(b);
        at = offset + half + gap;
    }
    resetFocus();
    setFocus(0);
}

RecordsButtonList::~RecordsButtonList() {
    // The column items are not attached to the list as the buttons are, so the list deletes them
    // itself.
    for (Item*& c : columns) {
        delete c;
        c = nullptr;
    }
}

void RecordsButtonList::decide() {
    auto* b = static_cast<RecordsButton*>(focused());
    if (!b || !arg || !control) return;
    const char* panel = recordsPanel(*arg, b->rank, control->menu.held());
    control->selected = b->rank;
    panelLink_.set(0, b->link, b->record, b->shownText());
    // All ranks share one page link; the copy made for this press gets the chosen panel as its
    // target, and the handler receives that copy.
    panelLink_.setTarget(0, panel);
    // If the link cannot be finished nothing opens: no sound, no mark and no handler call, though
    // selected already holds the new rank.
    if (!panelLink_.finish()) return;
    playSe(7);
    b->decided = 1;
    if (handler) handler(handlerArgument, panelLink_.links().link(0), focus.value, this, true);
}

RecordsButton::RecordsButton(RecordsButtonList* l, float off, LinkRecord lk, ItemRecord r, int rankIndex)
    : Button(l, l->orientation, l->layout, off, lk, r, l->scrolling, rankIndex), records(l), rank(rankIndex) {
    std::snprintf(rankText, sizeof rankText, "%d", rank + 1);
}

void RecordsButton::draw() {
    if (!enabled) return;
    // Paired with endScroll on the clipped path too, so a button outside the view does not leave
    // scrolling begun.
    beginScroll();
    if (!isClipped()) {
        drawBody();
        if (records && records->arg) {
            RecordsRow row;
            // The texts are fetched again at each draw, so a deletion shows without rebuilding the
            // list.
            recordsRow(*records->arg, rank, row);
            // The order must match kRecordsColumnNames. The rank text appears twice, for the
            // number and its shadow, and the picture column gets no text.
            const char* texts[kRecordColumns] = {rankText, rankText, row.name, row.record, row.date, row.car, ""};
            const int shown = row.showsCar ? kRecordColumns : kRecordCar;
            for (int k = 0; k < shown; ++k) {
                Item* column = records->columns[k];
                if (!column) continue;
                // One set of column items serves all rows: each button moves and fills them, then
                // draws at once, before the next button changes them.
                column->x.position = absoluteX() + records->offsetX[k];
                column->y.position = absoluteY() + records->offsetY[k];
                column->setText(texts[k]);
                column->draw();
            }
        }
        drawMarks();
    }
    endScroll();
}

// --- the screen ----------------------------------------------------------------------------------

ButtonList* makeRecordsList(void* context, LinkPageRecord page, ItemRecord record, RootObject*, int horizontal, int wrap,
                            PageLayout* layout, int) {
    auto* control = static_cast<RecordsControl*>(context);
    ItemRecord templ = layout ? layout->firstRootItem() : ItemRecord{};
    if (!control || !control->arg || !templ || !page || page.linkCount() == 0) return nullptr;
    const int n = control->arg->rankCount();
    // The buttons go on using the pool's links and records, so its memory must outlive this
    // function: at the end it is released to a FreeAgent attached to the list.
    ItemPool pool;
    if (!pool.allocate(n, layout->binary().textureCount())) return nullptr;
    for (int i = 0; i < n; ++i) pool.set(i, page.link(0), templ, "");
    if (!pool.finish()) return nullptr;
    // A temporary array, needed just while the list's constructor runs. The extra element keeps
    // the size above zero when there are no ranks.
    ItemRecord* records = static_cast<ItemRecord*>(menu_heap_alloc(uint32_t(sizeof(ItemRecord) * size_t(n + 1)), 16));
    if (!records) return nullptr;
    for (int i = 0; i < n; ++i) records[i] = pool.record(i);
    auto* list = new RecordsButtonList(control, horizontal, wrap, layout, record, LinkSpan{pool.links(), {}}, records);
    menu_heap_free(records);
    list->resetFocus();
    (new FreeAgent(pool.release()))->attachTo(list);
    return list;
}

namespace {

void deleteSelectedRank(void* context, LinkRecord, int, PageLayout*) {
    auto* control = static_cast<RecordsControl*>(context);
    // The rank comes from the last decide, not from the link passed in.
    if (control && control->arg) control->arg->deleteRank(control->selected);
}

// The text callback is given no part number, so each part is an instantiation of its own with the
// number built in.
template <int Part>
void entryCodePart(void* context, char* text, int size) {
    auto* control = static_cast<RecordsControl*>(context);
    if (!control || !control->arg) {
        if (text && size > 0) text[0] = 0;
        return;
    }
    recordsEntryCodePart(*control->arg, control->selected, Part, text, size);
}

NamedRows<NamedRow<ListFactory>, 1> kLists;
NamedRows<NamedRow<PageCallback>, 1> kCallbacks;
NamedRows<FactoryRow, 3> kObjects;

}  // namespace

// The records screen's items: the three parts of the selected record's entry code.
void T091_static_init() {
    kObjects.add({"entry_code1", makeCallbackText, {reinterpret_cast<intptr_t>(&entryCodePart<1>), 0, 0, 0}});
    kObjects.add({"entry_code2", makeCallbackText, {reinterpret_cast<intptr_t>(&entryCodePart<2>), 0, 0, 0}});
    kObjects.add({"entry_code3", makeCallbackText, {reinterpret_cast<intptr_t>(&entryCodePart<3>), 0, 0, 0}});
}
// The records screen's list and its action.
void T055_static_init() {
    kLists.add({"menu_records", makeRecordsList});
    kCallbacks.add({"delete", deleteSelectedRank});
}

namespace {
// Keep these units below the three tables: objects in one source file are constructed in order of
// definition, so the tables exist before a unit can cause rows to be added.
const static_init_unit kT091Unit(T091_static_init, 0x1734C8, "T091_static_init");
const static_init_unit kT055Unit(T055_static_init, 0x1372A8, "T055_static_init");
}  // namespace

int runRecordsControl(RecordsMenuArg* arg) {
    constexpr uint32_t kBlock = 0x200000;
    void* block = gameHeapMemalign(64, kBlock);
    if (!block) {
        gamePrintf("menus: records: no room for the screen's menu heap\n");
        // Failure returns 1 just as success does, so a caller cannot tell from the result whether
        // the screen was shown.
        return 1;
    }
    resetView();
    menu_heap_push(block, kBlock);
    {
        // The inner scope destroys control before menu_heap_pop, while the heap its pages were
        // built in is still current.
        RecordsControl control(arg);
        control.pages.reset(&control.render.root, nullptr);
        if (control.pages.loadFile("menu/records.mbl")) {
            control.attachPads();
            control.ControlBase::runFrame();
            control.render.activate();
            // The tables are set before buildPage so that the page's names can be resolved;
            // &control is the context that the factories and callbacks cast back to
            // RecordsControl.
            control.pages.listFactories = {kLists.rows(), kLists.count(), &control};
            control.pages.callbacks = {kCallbacks.rows(), kCallbacks.count(), &control};
            control.pages.setHandlerTable(kObjects.rows(), kObjects.count(), &control);
            setClearing(0);
            control.pages.setPage("records_free_tt", nullptr);
            control.pages.buildPage(nullptr);
            control.runPageFrames(control.pages, control.render);
            control.pages.endSubPage();
            control.pages.clear();
            waitFields(2);
            control.render.deactivate();
            control.detachPads();
        } else {
            gamePrintf("menus: records: menu/records.mbl is missing\n");
        }
        // Runs after a failed load as well, while detaching the pads and stopping the render
        // belong to the branch that started them.
        control.pages.unload();
        waitFields(1);
    }
    // Popped before the block is freed, so the current menu heap does not lie in released memory.
    menu_heap_pop();
    gameHeapFree(block);
    return 1;
}

}  // namespace kzqx_menu
