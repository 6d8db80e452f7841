/*
 * Builds the arcade menu's sorted item table once and makes the item names its pages ask for. The
 * composed names go through bounded formatting, so one that does not fit is refused rather than
 * cut. Which name is given rests on the rules of the arcade menu and on the saved game status,
 * such as the arcade level reached and the courses won.
 */
#include "game/menu/arcade/arcade_items.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "game/database/product_config.h"
#include "game/menu/arcade/arcade_rules.h"
#include "game/save/game_status.h"

namespace kzqx_menu {

namespace {

constexpr int kCourses = 34;

struct ItemTable {
    ArcadeItemRow rows[kArcadeItemRows];
    int count = 0;
    void add(const char* name, int kind, int a0 = 0, int a1 = 0, int a2 = 0) {
        // The constructor adds 3 + 68 + 5 + 136 + 4 + 18 = 234 rows, which fills the table
        // exactly. A row beyond that is dropped here, so a new item needs kArcadeItemRows raised.
        if (count >= kArcadeItemRows) return;
        ArcadeItemRow& r = rows[count++];
        std::snprintf(r.name, sizeof r.name, "%s", name);
        r.kind = kind;
        r.args[0] = a0;
        r.args[1] = a1;
        r.args[2] = a2;
    }
    ItemTable() {
        char name[20];
        add("blink", kItemBlink);
        add("connect_status", kItemConnectStatus);
        add("countdown", kItemCountdown);
        for (int i = 0; i < kCourses; ++i) {
            std::snprintf(name, sizeof name, "course_logo_%02d", i + 1);
            add(name, kItemCourseLogo, i);
            std::snprintf(name, sizeof name, "course_name_%02d", i + 1);
            add(name, kItemCourseName, i);
        }
        add("diagonal_in", kItemDiagonal, 0);
        add("diagonal_out", kItemDiagonal, 1);
        add("end_button", kItemEnding, 0);
        add("end_message", kItemEnding, 1);
        add("flash_item", kItemFlash);
        const char* levels[] = {"easy", "normal", "hard", "pro"};
        for (int l = 0; l < 4; ++l) {
            for (int i = 0; i < kCourses; ++i) {
                std::snprintf(name, sizeof name, "mark_%s_%02d", levels[l], i + 1);
                add(name, kItemClearMark, i, l);
            }
        }
        add("mpeg", kItemMpeg);
        add("mpeg_class", kItemMpegClass);
        add("mpeg_course", kItemMpegCourse);
        add("my_name", kItemMyName);
        // The prize groups: a 0-5, b 6-11, c 12-17, d 18-23, e 24-28, f 29-33.
        const int bounds[7] = {0, 6, 12, 18, 24, 29, 34};
        // The arguments are the first course, the course after the last, and the level:
        // prize_easy_e gets 24, 29 and 0, for courses 24 to 28. The pro level has no prize rows.
        for (int l = 0; l < 3; ++l) {
            for (int g = 0; g < 6; ++g) {
                std::snprintf(name, sizeof name, "prize_%s_%c", levels[l], 'a' + g);
                add(name, kItemPrizeGroup, bounds[g], bounds[g + 1], l);
            }
        }
        // arcadeItemRow bisects by the same strcmp order and would miss names without this sort.
        std::sort(rows, rows + count,
                  [](const ArcadeItemRow& a, const ArcadeItemRow& b) { return std::strcmp(a.name, b.name) < 0; });
    }
};

// Built at the first call and constant afterwards, so pointers to its rows stay good while the
// program runs.
const ItemTable& table() {
    static const ItemTable t;
    return t;
}

}  // namespace

const ArcadeItemRow* arcadeItemRows() { return table().rows; }

const ArcadeItemRow* arcadeItemRow(const char* name) {
    if (!name) return nullptr;
    const ItemTable& t = table();
    // A name in the table lies in rows lo to hi - 1; the range shrinks until it matches or is
    // empty.
    int lo = 0, hi = t.count;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        int c = std::strcmp(t.rows[mid].name, name);
        if (c == 0) return &t.rows[mid];
        if (c < 0) lo = mid + 1;
        else hi = mid;
    }
    return nullptr;
}

// Whole seconds, rounded down: 539 frames give slot 8 and 59 give slot 0, while 0 and 540 give 10.
int arcadeCountdownSlot(int frames) { return frames >= 1 && frames <= 539 ? frames / 60 : 10; }

// A win at a harder level counts for the easier ones too, so a course won only on hard has a mark
// at all three levels. The pro level has none.
const char* arcadeClearMarkName(kzqx_game::GameStatus* status, const char* course, int level) {
    static const char* const kNames[3] = {"clear_easy", "clear_normal", "clear_hard"};
    if (level < 0 || level > 2) return nullptr;
    return arcadeCourseWon(status, course, level) ? kNames[level] : nullptr;
}

const char* arcadePrizeItemName(int level) {
    static const char* const kNames[3] = {"prize_item_easy", "prize_item_normal", "prize_item_hard"};
    return level >= 0 && level < 3 ? kNames[level] : nullptr;
}

bool arcadeNameWith(const char* name, const char* suffix, char* out, size_t capacity) {
    if (!name || !suffix || !out || capacity == 0) return false;
    int n = std::snprintf(out, capacity, "%s%s", name, suffix);
    // snprintf returns the full length without the terminator, so n equal to capacity is already
    // too long.
    if (n < 0 || size_t(n) >= capacity) {
        out[0] = '\0';
        return false;
    }
    return true;
}

bool arcadeCourseItemName(const ProductConfig* config, kzqx_game::GameStatus* status, int course,
                          const char* suffix, char* out, size_t capacity) {
    if (!config || !status || course < 0 || course >= config->courseCount("SINGLE_RACE")) return false;
    if (config->courseLevel(course, "SINGLE_RACE") > status->fixed.arcadeLevel) return false;
    return arcadeNameWith(config->courseName(course, "SINGLE_RACE"), suffix, out, capacity);
}

bool arcadeCompulsoryName(int carIndex, const char* suffix, char* out, size_t capacity) {
    if (!suffix || !out || capacity == 0) return false;
    int n = std::snprintf(out, capacity, "tt%02d%s", carIndex + 1, suffix);
    if (n < 0 || size_t(n) >= capacity) {
        out[0] = '\0';
        return false;
    }
    return true;
}

// A code not compared here, null included, gives "fr".
const char* arcadeDriveLayoutItem(const char* layout) {
    if (!layout) return "fr";
    if (std::strcmp(layout, "FF") == 0) return "ff";
    if (std::strcmp(layout, "MR") == 0) return "mr";
    if (std::strcmp(layout, "RR") == 0) return "rr";
    if (std::strcmp(layout, "4WD") == 0) return "four_wd";
    return "fr";
}

// A disabled class without a refusal of its own keeps its usual text. Class 0 when enabled gives
// "class_c_doc".
bool arcadeClassDocName(int cls, bool disabled, char* out, size_t capacity) {
    const char* refusal = nullptr;
    if (disabled) {
        if (cls == kClassDirt) refusal = "disable_dirt_doc";
        else if (cls == kClassHomeGarage || cls == kClassGuestGarage) refusal = "disable_no_car_doc";
        else if (cls >= kClassC && cls <= kClassS) refusal = "disable_road_doc";
    }
    if (refusal) return arcadeNameWith(refusal, "", out, capacity);
    return arcadeNameWith(arcadeClassPageName(cls), "_doc", out, capacity);
}

}  // namespace kzqx_menu
