/*
 * Builds and draws the items of the card pages: icon grids, single icons, slot and run titles, a
 * progress bar and the texts about a file. A table of rows pairs item names with factories, and
 * the page manager gets it together with a context that leads to the control and the browser's
 * lists. The views read the selection and focus from there on each update, and the grid writes
 * back its window of rows and the selected cell's place, from which the operation menu's icon
 * starts. File pictures are drawn through an icon set that remembers the last colour used.
 */
#include "game/menu/screens/memcard_views.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "base/log/service_hooks.h"
#include "game/database/display_format.h"
#include "game/database/message_tables.h"
#include "game/database/region_units.h"
#include "game/gl/gl_context.h"
#include "game/menu/framework/menu_view.h"
#include "game/menu/framework/named_rows.h"
#include "game/menu/framework/page_manager.h"
#include "game/menu/framework/widgets.h"
#include "game/menu/memcard/memcard_file.h"
#include "game/menu/memcard/memcard_file_manager.h"
#include "game/menu/screens/memcard_browser.h"
#include "game/menu/screens/memcard_screen.h"
#include "game/menu/screens/text_box.h"
#include "kernel/static_init.h"

namespace kzqx_menu {
namespace {

// The lookups may be null, so each is tested before its call; a name that is not found leaves the
// text as it was.
MemorycardNameLookups g_names;

const MemorycardNameLookups kNoNameLookups{};
const service_hook kNameLookupHookNames[] = {
    KZ8_SERVICE_HOOK(MemorycardNameLookups, carMaker, "menu.memorycardNames.carMaker"),
    KZ8_SERVICE_HOOK(MemorycardNameLookups, carModel, "menu.memorycardNames.carModel"),
    KZ8_SERVICE_HOOK(MemorycardNameLookups, course, "menu.memorycardNames.course"),
};
const bool gNameLookupHooksListed = service_hooks_listed<g_names>(&kNoNameLookups, kNameLookupHookNames);

constexpr int32_t kMaxSpeedTest = 17;
constexpr float kFrame = 1.0f / 60;

const char* viewText(int n) { return KZQXMSGMEMORYCARDTEXT::message.text(n); }
enum ViewTextIndex { kTextNoCard = 0, kTextUnformatted = 1, kTextReading = 2, kTextBroken = 3, kTextKbFree = 6,
                     kTextLap = 7, kTextLaps = 8 };

// The order must match the picture numbers of MemorycardIconSet, since draw uses them as indices.
// The views also take their cell size from entry 1.
const char* const kIconNames[MemorycardIconSet::kCount] = {
    "icon_new",   "icon_game",   "icon_replay",  "icon_best_replay", "icon_setting", "icon_other",   "icon_ps1",
    "icon_damage", "icon_unknown", "icon_reading", "icon_license",     "icon_demo",    "icon_blank", "icon_cursor",
};

// Reads the low byte first, whatever the machine's order or the pointer's alignment: 10 27 00 00
// in hex gives 10000. Each byte is widened before the shift, so a high top byte is not shifted
// into a sign bit.
int32_t i32At(const uint8_t* b) {
    return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}
float f32At(const uint8_t* b) {
    const int32_t bits = i32At(b);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}
// The low word goes through uint32_t first; sign extension would otherwise fill the high half with
// ones whenever its top bit is set.
uint64_t u64At(const uint8_t* b) { return uint64_t(uint32_t(i32At(b))) | uint64_t(uint32_t(i32At(b + 4))) << 32; }

// The summary of a file of the kind, read whole; null otherwise.
template <typename Kind>
const uint8_t* summaryOf(const MemorycardFile* file) {
    auto* own = dynamic_cast<const Kind*>(file);
    return own && own->isLoaded() ? own->summary.bytes : nullptr;
}

// Writes nothing when neither name is known, so it counts on the caller having emptied the text.
// With one name missing, the space between them stays.
void carText(char* text, size_t size, uint64_t car) {
    const char* maker = g_names.carMaker ? g_names.carMaker(car) : nullptr;
    const char* model = g_names.carModel ? g_names.carModel(car) : nullptr;
    if (maker || model) std::snprintf(text, size, "%s %s", maker ? maker : "", model ? model : "");
}

void courseText(char* text, size_t size, uint64_t course) {
    const char* name = g_names.course ? g_names.course(course) : nullptr;
    if (name) std::snprintf(text, size, "%s", name);
}

void powerText(char* text, size_t size, float ps) {
    const float v = activeUnits.powerFromPs(ps);
    // A damaged summary's power must not overflow the conversion to an integer.
    const int whole = v > -2.0e9f && v < 2.0e9f ? int(v) : 0;
    std::snprintf(text, size, "%d%s", whole, activeUnits.powerUnit());
}

void dateText(char* text, size_t size, const uint8_t* stamp) {
    // The last number spans two bytes, low byte first: D2 07 in hex gives 2002.
    formatDate(text, size, stamp[4], stamp[5], stamp[6] | stamp[7] << 8, true);
}

bool is(const char* item, const char* name) { return std::strcmp(item, name) == 0; }

// The name's kind prefix ("g_", "r_", "b_", "s_") and the rest.
bool summaryText(const char* item, const MemorycardFile* file, char* text, size_t size) {
    // Returning true means the item is dealt with, even if the text stayed empty for want of a
    // loaded summary. False sends memorycardDetailText on to its rules by name ending. The numbers
    // added to s are byte offsets into the summary, a different layout for each kind of file.
    if (!std::strncmp(item, "g_pt_", 5)) {
        const uint8_t* s = summaryOf<MemorycardGameFile>(file);
        const char* what = item + 5;
        if (!s) return true;
        if (is(what, "money")) formatNumber(text, size, int64_t(u64At(s + 8)));
        else if (is(what, "cars")) formatNumber(text, size, i32At(s + 16));
        else if (is(what, "day")) formatNumber(text, size, i32At(s + 24));
        else if (is(what, "license")) {
            static const char* const levels[] = {"B", "A", "IB", "IA", "S", "D"};
            const int32_t level = i32At(s + 20);
            // A level outside the table leaves the text empty instead of reading past the array.
            if (level >= 0 && level <= 5) std::snprintf(text, size, "%s", levels[level]);
        } else if (is(what, "g_achievement")) {
            const float c = f32At(s + 28);
            // Tenths are cut off, not rounded: 45.67 becomes 456 and prints as 45.6%. The bounds
            // keep the product by ten within an int.
            const int n = c > -2.0e8f && c < 2.0e8f ? int(c * 10) : 0;
            std::snprintf(text, size, "%d.%01d%%", n / 10, n % 10);
        } else {
            return false;
        }
        return true;
    }
    if (!std::strncmp(item, "r_pt_", 5)) {
        const uint8_t* s = summaryOf<MemorycardReplayFile>(file);
        const char* what = item + 5;
        // The name is checked before the summary, so items such as r_pt_date reach the caller's
        // general rules even for a file that has not been loaded.
        if (!is(what, "car") && !is(what, "course") && !is(what, "laps") && !is(what, "time") && !is(what, "power"))
            return false;
        if (!s) return true;
        if (is(what, "car")) carText(text, size, u64At(s + 16));
        else if (is(what, "course")) courseText(text, size, u64At(s + 24));
        else if (is(what, "laps")) {
            const int32_t laps = i32At(s + 32);
            // Zero laps take the singular word as well, since the test is for less than 2.
            std::snprintf(text, size, "%d%s", laps, viewText(laps < 2 ? kTextLap : kTextLaps));
        } else if (is(what, "time")) formatLapTime(text, size, uint32_t(i32At(s + 8)));
        else powerText(text, size, f32At(s + 36));
        return true;
    }
    if (!std::strncmp(item, "b_pt_", 5)) {
        const uint8_t* s = summaryOf<MemorycardBestlapReplayFile>(file);
        const char* what = item + 5;
        if (!is(what, "car") && !is(what, "course") && !is(what, "time") && !is(what, "power") && !is(what, "mass"))
            return false;
        if (!s) return true;
        if (is(what, "car")) carText(text, size, u64At(s + 16));
        else if (is(what, "course")) courseText(text, size, u64At(s + 24));
        else if (is(what, "time")) {
            // The field at 8 has two meanings: a speed as a float for race type 17, otherwise a
            // lap time as an integer. The type is read at 84, where memorycardFillSaveInfo puts
            // it.
            if (i32At(s + 84) == kMaxSpeedTest) formatSpeed(text, size, f32At(s + 8));
            else formatLapTime(text, size, uint32_t(i32At(s + 8)));
        } else if (is(what, "power")) powerText(text, size, f32At(s + 32));
        else std::snprintf(text, size, "%dkg", i32At(s + 36));
        return true;
    }
    if (!std::strncmp(item, "s_pt_", 5)) {
        const uint8_t* s = summaryOf<MemorycardSettingFile>(file);
        const char* what = item + 5;
        if (!is(what, "car") && !is(what, "course") && !is(what, "power")) return false;
        if (!s) return true;
        if (is(what, "car")) carText(text, size, u64At(s + 8));
        else if (is(what, "course")) courseText(text, size, u64At(s + 16));
        else powerText(text, size, f32At(s + 24));
        return true;
    }
    return false;
}

// The items filled from a file, by the name of the row (the free-space and message items come
// first).
const char* const kTextItems[] = {
    "pt_free_slot1", "pt_free_slot2", "pt_message",
    "g_pt_money", "g_pt_cars", "g_pt_day", "g_pt_license", "g_pt_g_achievement",
    "r_pt_car", "r_pt_course", "r_pt_laps", "r_pt_time", "r_pt_power",
    "b_pt_car", "b_pt_course", "b_pt_time", "b_pt_power", "b_pt_mass",
    "s_pt_car", "s_pt_course", "s_pt_power",
    "r_pt_mode", "b_pt_mode", "s_pt_mode",
    "r_pt_comment", "b_pt_comment", "s_pt_comment",
    "g_pt_date", "r_pt_date", "b_pt_date", "s_pt_date", "o_pt_update", "o_pt_create",
    "g_pt_size", "r_pt_size", "b_pt_size", "s_pt_size", "o_pt_size",
    "o_pt_title1", "o_pt_title2",
};
// fillText tells the first three entries apart by index, so they must stay in front; the later
// ones are matched by name and may be reordered among themselves.
constexpr int kTextItemCount = int(sizeof kTextItems / sizeof kTextItems[0]);
static_assert(kTextItemCount == 40, "the screen's text items");

MemorycardFile* currentFileOf(void* context) {
    auto* c = static_cast<MemorycardViewContext*>(context);
    return c && c->browser ? c->browser->currentFile() : nullptr;
}

// The callback receives no item name, so there is one instance for each entry of kTextItems, with
// the index compiled in. Index 0 asks for card 0 and index 1 for card 4; index 2, the message, is
// just emptied here.
template <int N>
void fillText(void* context, char* text, int size) {
    if (!text || size <= 0) return;
    text[0] = 0;
    if (N == 0 || N == 1) memorycardFreeText(N == 0 ? 0 : 4, text, size_t(size));
    else if (N > 2) memorycardDetailText(kTextItems[N], currentFileOf(context), text, size_t(size));
}

// The fold over the comma runs from left to right, so the rows come out in the order of
// kTextItems. The instance's address travels as an integer in the first argument, for
// makeCallbackText to use.
template <int... N>
struct TextRows {
    static void add(FactoryRow* rows, int* at) {
        ((rows[(*at)++] = FactoryRow{kTextItems[N], makeCallbackText,
                                     {reinterpret_cast<intptr_t>(&fillText<N>), 0, 0, 0}}),
         ...);
    }
};

template <int... N>
void addTextRows(FactoryRow* rows, int* at, std::integer_sequence<int, N...>) {
    TextRows<N...>::add(rows, at);
}

Object* makeIconView(void* context, PageLayout* layout, Object*, ItemRecord record, const intptr_t* args) {
    return new MemorycardIconView(static_cast<MemorycardViewContext*>(context), int(args[0]), record, layout);
}
// The argument is the icon's kind: 0 for the operation menu, 1 for a confirmation, 2 for the
// working window.
Object* makeSingleIcon(void* context, PageLayout* layout, Object*, ItemRecord record, const intptr_t* args) {
    return new MemorycardSingleIconView(static_cast<MemorycardViewContext*>(context), int(args[0]), record, layout);
}
Object* makeSlotTitle(void* context, PageLayout* layout, Object*, ItemRecord record, const intptr_t* args) {
    return new MemorycardSlotTitle(static_cast<MemorycardViewContext*>(context), int(args[0]), record, layout);
}
Object* makeTitleView(void* context, PageLayout* layout, Object*, ItemRecord record, const intptr_t*) {
    return new MemorycardTitleView(static_cast<MemorycardViewContext*>(context), record, layout);
}
Object* makeProgressBar(void* context, PageLayout* layout, Object*, ItemRecord record, const intptr_t*) {
    // Without a context the bar gets no control, and its update then leaves the fill alone.
    auto* c = static_cast<MemorycardViewContext*>(context);
    return new MemorycardProgressBar(c ? c->control : nullptr, record, layout);
}

// The room is exactly the ten rows added by name plus the forty text items, so a further row needs
// a larger number here.
NamedRows<FactoryRow, 50> kViewRows;

}  // namespace

// The card screens' items: icon views, slot titles, the progress bar, the comment box and the
// message texts.
void T070_static_init() {
    auto row = [](const char* name, ObjectFactory f, intptr_t a) { kViewRows.add(FactoryRow{name, f, {a, 0, 0, 0}}); };
    row("icon_view_slot1", makeIconView, 0);
    row("icon_view_slot2", makeIconView, 1);
    row("op_icon_face", makeSingleIcon, 0);
    row("confirm_icon_face", makeSingleIcon, 1);
    row("working_icon_face", makeSingleIcon, 2);
    row("title_bar_slot1", makeSlotTitle, 0);
    row("title_bar_slot2", makeSlotTitle, 1);
    row("title_base", makeTitleView, 0);
    row("progress_bar", makeProgressBar, 0);
    row("text_box", makeTextBox, 0);
    FactoryRow texts[kTextItemCount];
    int count = 0;
    addTextRows(texts, &count, std::make_integer_sequence<int, kTextItemCount>{});
    for (int i = 0; i < count; ++i) kViewRows.add(texts[i]);
}

namespace {
const static_init_unit kT070Unit(T070_static_init, 0x14E880, "T070_static_init");
}  // namespace

const FactoryRow* memorycardViewTable(int* count) {
    if (count) *count = kViewRows.count();
    return kViewRows.rows();
}

// The factories pass this context on to views that keep the pointer, so it must live as long as
// the pages' items.
void memorycardInstallViews(PageManager& pages, MemorycardViewContext* context) {
    int count = 0;
    const FactoryRow* rows = memorycardViewTable(&count);
    pages.setHandlerTable(rows, count, context);
}

void memorycardSetNameLookups(const MemorycardNameLookups& lookups) { g_names = lookups; }

// Leaves the text empty unless the card is of type 2, the type automaticLoad also asks for.
void memorycardFreeText(int card, char* text, size_t size) {
    if (!text || !size) return;
    text[0] = 0;
    if (memcardCardType(card) != 2) return;
    if (!memcardIsFormatted(card)) {
        std::snprintf(text, size, "%s", viewText(kTextUnformatted));
        return;
    }
    char number[32];
    // Two units are held back from the figure and it stops at zero: 100 free shows 98, and 1 free
    // shows 0.
    formatNumber(number, sizeof number, std::max(memcardFreeSpace(card) - 2, 0));
    std::snprintf(text, size, "%s%s", number, viewText(kTextKbFree));
}

// The text is emptied first, so an unknown item, a null file or a summary not yet loaded shows
// nothing. Items particular to one kind of file are tried before the endings shared by several
// kinds.
void memorycardDetailText(const char* item, const MemorycardFile* file, char* text, size_t size) {
    if (!text || !size) return;
    text[0] = 0;
    if (!item || !file) return;
    if (summaryText(item, file, text, size)) return;
    const size_t length = std::strlen(item);
    auto endsWith = [&](const char* tail) {
        const size_t n = std::strlen(tail);
        // The length test must come first: the subtraction is unsigned and would wrap for an item
        // shorter than the ending.
        return length >= n && std::strcmp(item + length - n, tail) == 0;
    };
    auto* own = dynamic_cast<const MemorycardKZ8File*>(file);
    const MemorycardFileInfo* info = own && own->isLoaded() ? &own->summary : nullptr;
    if (endsWith("_pt_mode")) {
        if (info) std::snprintf(text, size, "%.24s", info->modeText().c_str());
    } else if (endsWith("_pt_comment")) {
        if (info) std::snprintf(text, size, "%.16s", info->comment().c_str());
    } else if (is(item, "o_pt_create")) {
        dateText(text, size, file->entry.created);
    } else if (endsWith("_pt_date") || is(item, "o_pt_update")) {
        dateText(text, size, file->entry.modified);
    } else if (endsWith("_pt_size")) {
        // Negative counts are states, not sizes: -1 is still being read, -2 is broken, and other
        // negative values show dashes. From 0 up, the cluster count is shown unchanged as KB.
        const int32_t kb = file->clusters;
        if (kb == -1) std::snprintf(text, size, "%s", viewText(kTextReading));
        else if (kb == -2) std::snprintf(text, size, "%s", viewText(kTextBroken));
        else if (kb < 0) std::snprintf(text, size, "----");
        else {
            char number[32];
            formatNumber(number, sizeof number, kb);
            std::snprintf(text, size, "%sKB", number);
        }
    } else if (is(item, "o_pt_title1") || is(item, "o_pt_title2")) {
        const std::string title = file->titleText();
        // Held between 0 and the title's length, so substr cannot throw. The title "ABCDEF" with a
        // break at 4 gives "ABCD" and "EF"; a break at or past the end leaves the second line
        // empty.
        const size_t cut = std::min(size_t(std::max(file->titleLineBreak(), 0)), title.size());
        if (is(item, "o_pt_title1")) std::snprintf(text, size, "%s", title.substr(0, cut).c_str());
        else if (cut < title.size()) std::snprintf(text, size, "%s", title.substr(cut, 32).c_str());
    }
}

// The icon set.

MemorycardIconSet::MemorycardIconSet(const PageLayout* layout) {
    // The set owns these items and deletes them in its destructor, so each view that makes a set
    // also has to delete it.
    for (int i = 0; i < kCount; ++i) images[i] = new Item(kIconNames[i], layout);
}

MemorycardIconSet::~MemorycardIconSet() {
    for (Item* image : images) delete image;
}

// Sets the remembered colour and then builds the record; placed alone reuses whatever colour was
// last recorded or drawn.
MemorycardIconDraw MemorycardIconSet::record(float x, float y, float w, float h, float grey, float alpha) {
    colour[0] = colour[1] = colour[2] = grey;
    colour[3] = alpha;
    return placed(x, y, w, h);
}

MemorycardIconDraw MemorycardIconSet::placed(float x, float y, float w, float h) {
    MemorycardIconDraw r;
    r.x = x;
    r.y = y;
    r.width = w;
    r.height = h;
    r.red = colour[0];
    r.green = colour[1];
    r.blue = colour[2];
    r.alpha = colour[3];
    // The function and the set travel with the record, so a file can choose a picture by number
    // and have it drawn without knowing the set.
    r.picture = drawPicture;
    r.set = this;
    return r;
}

void MemorycardIconSet::drawPicture(void* set, int32_t picture, const MemorycardIconDraw& r) {
    if (set) static_cast<MemorycardIconSet*>(set)->draw(picture, r);
}

void MemorycardIconSet::draw(int32_t picture, const MemorycardIconDraw& r) {
    // A picture number outside the set draws nothing and leaves the remembered colour as it was.
    if (picture < 0 || picture >= kCount || !images[picture]) return;
    // The colour a file drew in stays the record's.
    colour[0] = r.red;
    colour[1] = r.green;
    colour[2] = r.blue;
    colour[3] = r.alpha;
    Item* image = images[picture];
    image->x.position = r.x;
    image->y.position = r.y;
    image->width = r.width;
    image->height = r.height;
    for (auto& corner : image->corners) {
        corner[0] = r.red;
        corner[1] = r.green;
        corner[2] = r.blue;
        corner[3] = r.alpha;
    }
    image->draw();
}

// The icon grid.

MemorycardIconView::MemorycardIconView(MemorycardViewContext* c, int index, ItemRecord record, const PageLayout* layout)
    : Item(record, layout), context(c), listIndex(index & 1), icons(new MemorycardIconSet(layout)) {
    // Keeps the undimmed colour. Each update scales from this copy; scaling the corners themselves
    // would darken them further every time.
    std::memcpy(base, corners[0], sizeof base);
    if (icons && icons->images[1] && icons->images[1]->record) {
        iconWidth = icons->images[1]->width;
        iconHeight = icons->images[1]->height;
    }
    MemorycardSlotList* l = list();
    if (l && l->manager && l->manager->columns() > 0) columns = l->manager->columns();
    // The spare width is shared out before, between and after the columns. Width 300 with four
    // icons of 60 gives a gap of 12, a pitch of 72 and a first centre at 42. Height 200 then holds
    // 2 whole pitches, and the two extra rows cover those cut by the edges: 4 rows.
    const float gap = (width - float(columns) * iconWidth) / float(columns + 1);
    pitch = iconWidth + gap;
    firstOffset = iconWidth / 2 + gap;
    visibleRows = pitch > 0 ? int(height / pitch) + 2 : 2;
}

MemorycardIconView::~MemorycardIconView() { delete icons; }

// Null when there is no context or browser, so callers test it before use.
MemorycardSlotList* MemorycardIconView::list() const {
    return context && context->browser ? &context->browser->lists[listIndex] : nullptr;
}

// The scroll is the distance from the first row's centre to the item's centre. With height 200,
// pitch 72, first offset 42, four columns and ten entries, selection 9 is in row 2: its centre is
// at 144, but the limit for the last row is 144 - 100 + 42 = 86, so 86 is returned.
float MemorycardIconView::targetScroll() const {
    MemorycardSlotList* l = list();
    if (!l) return 0;
    const int32_t row = l->selection / columns;
    const int32_t last = std::max(l->entryCount() - 1, 0) / columns;
    float t = std::min(float(row) * pitch, float(last) * pitch - height / 2 + firstOffset);
    // Applied last, so a list too short to fill the item stays aligned to its top edge; with the
    // same numbers the least scroll is 58.
    return std::max(t, height / 2 - firstOffset);
}

void MemorycardIconView::update() {
    Item::update();
    time += kFrame;
    if (time > 86400) time = 0;
    MemorycardSlotList* l = list();
    const float t = targetScroll();
    // Covers three tenths of the remaining way on each update, so the movement slows as it nears
    // the target.
    scroll += (t - scroll) * 0.3f;
    if (l && pitch > 0) {
        // Worked out from the target, not from the eased scroll, so the manager learns at once
        // which entries will be in view. With the same sizes and a target of 300, the top row is
        // 200 / 72, cut to 2; the window then starts at entry 8 and is 16 entries long.
        const int32_t top = std::max(int32_t(int32_t(t - height / 2) / pitch), 0);
        l->topRow = top;
        if (l->manager) {
            l->manager->setWindowTop(top * columns);
            l->manager->setWindowSize(visibleRows * columns);
        }
    }
    const float bright = l && l->focused ? 1.0f : 0.3f;
    for (auto& corner : corners) {
        corner[0] = base[0] * bright;
        corner[1] = base[1] * bright;
        corner[2] = base[2] * bright;
    }
    // Falls from 1 to 0 in about thirty updates and jumps back, which makes the cursor fade and
    // flash again.
    blink -= 1.0f / 30;
    if (blink < 0) blink = 1;
}

void MemorycardIconView::draw() {
    MemorycardSlotList* l = list();
    if (!l || !l->manager || !l->manager->cardPresent()) {
        setText(viewText(kTextNoCard));
        Item::draw();
        return;
    }
    setText("");
    Item::draw();
    if (!icons) return;
    // The rows scrolled past the item's edges are cut away.
    setClip(x.position, y.position, width, height);
    // The range is not limited to the count: places past the last entry have no file and are drawn
    // as blanks.
    const int32_t count = l->entryCount();
    const int32_t first = l->topRow * columns, end = (l->topRow + visibleRows) * columns;
    const float left = x.position - width / 2 + firstOffset;
    const int32_t code = context && context->control ? context->control->code : 0;
    auto cell = [&](int32_t i, float* cx, float* cy) {
        *cx = float(i % columns) * pitch + left;
        *cy = float(i / columns) * pitch + (y.position - scroll);
    };
    auto drawCell = [&](int32_t i) {
        float cx, cy;
        cell(i, &cx, &cy);
        MemorycardFile* f = i < count ? l->entryAt(i) : nullptr;
        if (!f) {
            // The empty place keeps the colour the last picture was drawn in.
            icons->draw(MemorycardIconSet::kBlank, icons->placed(cx, cy, iconWidth, iconHeight));
            return;
        }
        // The files that match the run's operation stand out.
        float b = f->shown || code == 24 ? 0.5f : 0.25f;
        if (!l->focused) b *= 0.3f;
        f->drawIcon(icons->record(cx, cy, iconWidth, iconHeight, b, 0.5f));
    };
    for (int32_t i = first; i < end; ++i) {
        // The selected cell is left for last, so that it and the cursor lie over their neighbours.
        if (l->focused && i == l->selection) continue;
        drawCell(i);
    }
    if (l->focused) {
        drawCell(l->selection);
        float cx, cy;
        cell(l->selection, &cx, &cy);
        if (context && context->control) {
            // A single icon of kind 0 reads this place when it is constructed and starts its glide
            // from it.
            context->control->cellX = cx;
            context->control->cellY = cy;
        }
        if (!l->menuOpen) {
            // The blending is changed for the cursor alone and then set to 0x44 for whatever is
            // drawn next.
            rvgBlendFunc(0x48, 1);
            icons->draw(MemorycardIconSet::kCursor, icons->record(cx, cy, iconWidth, iconHeight, 1, blink * 0.25f));
            rvgBlendFunc(0x44, 1);
        }
    }
    // Nothing returns between setClip and this call; a new early exit there would leave the grid's
    // clipping on for later items.
    clipToScreen();
}

// The single icons.

MemorycardSingleIconView::MemorycardSingleIconView(MemorycardViewContext* c, int k, ItemRecord record,
                                                   const PageLayout* layout)
    : Item(record, layout), context(c), icons(new MemorycardIconSet(layout)), kind(k) {
    // The layout's size is the goal and sizeW and sizeH are the current size, which update brings
    // towards it.
    ownW = width;
    ownH = height;
    sizeW = ownW;
    sizeH = ownH;
    MemorycardControl* control = c ? c->control : nullptr;
    if (control) {
        if (kind == 0) {
            posX = control->cellX;
            posY = control->cellY;
            // If the cell is not already where the face lands, the icon begins at the size of a
            // grid icon and grows on its way; otherwise it starts at its own size.
            const bool moved = posX != control->opFaceX || posY != control->opFaceY;
            if (moved && icons && icons->images[1]) {
                sizeW = icons->images[1]->width;
                sizeH = icons->images[1]->height;
            }
        } else {
            posX = control->confirmFaceX;
            posY = control->confirmFaceY;
        }
    }
    MemorycardFile* current = c && c->browser ? c->browser->currentFile() : nullptr;
    // The working icon takes a copy, so it can go on drawing whatever happens to the browser's
    // selection. The other kinds borrow the list's file and do not free it. If the copy fails, the
    // icon stays empty.
    if (current && kind == 2) {
        file = current->clone(nullptr);
        owns = file != nullptr;
    } else {
        file = current;
    }
}

MemorycardSingleIconView::~MemorycardSingleIconView() {
    if (owns && file) {
        // Applies to the copy alone, whose icon is released before the file itself is ended.
        file->releaseIcon(1);
        endMemorycardFile(file, false);
    }
    delete icons;
}

void MemorycardSingleIconView::update() {
    Item::update();
    MemorycardControl* control = context ? context->control : nullptr;
    if (!control) return;
    // Both targets are read anew on each update, so a page may move them while the icon is under
    // way; each step covers a tenth of what is left.
    const float tx = kind == 0 ? control->opFaceX : control->confirmFaceX;
    const float ty = kind == 0 ? control->opFaceY : control->confirmFaceY;
    posX += (tx - posX) * 0.1f;
    posY += (ty - posY) * 0.1f;
    sizeW += (ownW - sizeW) * 0.1f;
    sizeH += (ownH - sizeH) * 0.1f;
}

void MemorycardSingleIconView::draw() {
    // The borrowed pointer is compared with the current file before any use, because the list may
    // have changed since. Once they differ it is dropped for good, even if the same file is
    // selected again.
    if (!owns && file) {
        MemorycardFile* current = context && context->browser ? context->browser->currentFile() : nullptr;
        if (current != file) file = nullptr;
    }
    const float half = alpha / 2;
    // Stops drawing once the item has almost faded out, at an alpha of 1/64 or less.
    if (half <= 1.0f / 128 || !file || !icons) return;
    MemorycardIconDraw r = icons->record(posX, posY, sizeW, sizeH, 0.5f, half);
    r.which = kind == 2 ? 1 : 0;
    file->drawIcon(r);
}

// The slot titles and the run's title.

MemorycardSlotTitle::MemorycardSlotTitle(MemorycardViewContext* c, int index, ItemRecord record, const PageLayout* layout)
    : Item(record, layout), context(c), listIndex(index & 1) {
    // The undimmed colour, from which update scales afresh each time so that the dimming does not
    // build up.
    std::memcpy(base, corners[0], sizeof base);
}

void MemorycardSlotTitle::update() {
    Item::update();
    const bool focused = context && context->browser && context->browser->lists[listIndex].focused;
    const float k = focused ? 1.0f : 0.3f;
    for (auto& corner : corners) {
        corner[0] = base[0] * k;
        corner[1] = base[1] * k;
        corner[2] = base[2] * k;
    }
}

MemorycardTitleView::MemorycardTitleView(MemorycardViewContext* c, ItemRecord record, const PageLayout* layout)
    : Item(record, layout) {
    int32_t code = c && c->control ? c->control->code : 0;
    if (code == 12) code = 17;  // the demos are loaded as replays
    const MemorycardOperation* op = memorycardOperation(code);
    // Operations without a title item, such as the automatic load, leave this null, and draw then
    // shows nothing.
    if (op && op->titleItem) inner = new Item(op->titleItem, layout, record);
}

MemorycardTitleView::~MemorycardTitleView() { delete inner; }

void MemorycardTitleView::draw() {
    if (inner) inner->draw();
}

// The progress bar.

MemorycardProgressBar::MemorycardProgressBar(MemorycardControl* c, const char* name, const PageLayout* layout)
    : Item(name, layout), control(c) {
    makeInner(layout);
}

MemorycardProgressBar::MemorycardProgressBar(MemorycardControl* c, ItemRecord record, const PageLayout* layout)
    : Item(record, layout), control(c) {
    makeInner(layout);
}

// The fill starts with no width, in the frame's place and one priority above it. innerX keeps the
// frame's centre, since update moves the fill's own position.
void MemorycardProgressBar::makeInner(const PageLayout* layout) {
    inner = new Item("active_progress_bar", layout);
    if (!inner) return;
    inner->x.position = x.position;
    inner->y.position = y.position;
    inner->width = 0;
    inner->height = height;
    inner->priority = priority + 1;
    innerX = x.position;
    inner->attachTo(this);
}

void MemorycardProgressBar::update() {
    Item::update();
    if (!control) return;
    const float target = control->progressTo, previous = control->progressFrom;
    // Lagging behind the previous mark is made up quickly, and the way on to the target is slow.
    // With marks 0.25 and 0.5, a bar at 0.2 jumps by 0.12 to 0.32, then creeps on by a hundredth
    // of the rest each update.
    shown += (target - shown) * (shown < previous ? 0.4f : 0.01f);
    // Easing alone would never quite reach the end, so the bar is set full once both marks agree
    // at the top.
    if (target == previous && target >= 0.9999f) shown = target;
    if (!inner) return;
    inner->width = shown * width;
    // Positions are centres, so the fill is shifted to keep its left edge on the frame's: at width
    // 200 and half full it is 100 wide and its centre moves 50 to the left.
    inner->x.position = innerX + (inner->width - width) / 2;
    inner->alpha = alpha;
}

}  // namespace kzqx_menu
