// The arcade menu's item names: the rows of the item table its pages' records are looked up in
// (by bisection, in byte order), and the names of the items the pages bind for an entry, made
// into fixed buffers with bounded formatting.
#pragma once

#include <cstddef>

class ProductConfig;
namespace kzqx_game {
class GameStatus;
}

namespace kzqx_menu {

enum ArcadeItemKind {
    kItemBlink,
    kItemConnectStatus,
    kItemCountdown,
    kItemCourseLogo,
    kItemCourseName,
    kItemDiagonal,
    kItemEnding,
    kItemFlash,
    kItemClearMark,
    kItemMpeg,
    kItemMpegClass,
    kItemMpegCourse,
    kItemMyName,
    kItemPrizeGroup,
};

struct ArcadeItemRow {
    char name[20];
    int kind;
    int args[3];
};

constexpr int kArcadeItemRows = 234;
// The table, sorted by name in byte order.
const ArcadeItemRow* arcadeItemRows();
const ArcadeItemRow* arcadeItemRow(const char* name);

// The countdown item's slot for the link connect countdown's remaining frames: the second
// ("count_%d") while 1 to 539 frames remain, else 10 ("count_none").
int arcadeCountdownSlot(int remainingFrames);
// The clear mark's item of a single-race course at a level, or null when none shows.
const char* arcadeClearMarkName(kzqx_game::GameStatus* status, const char* course, int level);
const char* arcadePrizeItemName(int level);
// The top page's logo ("%s_mini") or name ("%s_doc") of course i of the single-race list, false
// when the course is above the arcade level or the name does not fit.
bool arcadeCourseItemName(const ProductConfig* config, kzqx_game::GameStatus* status, int course,
                          const char* suffix, char* out, size_t capacity);
// "<name><suffix>" into out; false when it does not fit (nothing cut).
bool arcadeNameWith(const char* name, const char* suffix, char* out, size_t capacity);
// The compulsory page's "tt%02d<suffix>" of a car index (counted from 1 on the page).
bool arcadeCompulsoryName(int carIndex, const char* suffix, char* out, size_t capacity);
// The layout item of a drive-layout code.
const char* arcadeDriveLayoutItem(const char* layout);
// The class page's text item of a class: its "%s_doc", or the refusal's text when disabled.
bool arcadeClassDocName(int cls, bool disabled, char* out, size_t capacity);

}  // namespace kzqx_menu
