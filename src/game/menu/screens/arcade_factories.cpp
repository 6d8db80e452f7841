// The arcade pages' item factories: the top page's progress (course logos and names, clear
// marks, prize groups, the endings), the link battle's countdown, console name and status board,
// and the picture items, over the rows of the arcade item table.
#include <cstdio>

#include "console/link/link_node.h"
#include "game/database/product_config.h"
#include "game/menu/arcade/arcade_items.h"
#include "game/menu/arcade/arcade_widgets.h"
#include "game/menu/framework/item.h"
#include "game/menu/framework/named_rows.h"
#include "game/menu/framework/operator.h"
#include "game/menu/framework/small_items.h"
#include "game/menu/framework/widgets.h"
#include "game/menu/screens/arcade_link.h"
#include "game/menu/screens/arcade_screen.h"
#include "game/menu/screens/mpeg_image.h"
#include "kernel/static_init.h"

namespace kzqx_menu {

namespace {

const ArcadeSources& sourcesOf(void* context) {
    return context ? static_cast<ArcadeControl*>(context)->selection.sources() : arcadeSources();
}

Object* courseItem(void* c, PageLayout* layout, Object*, ItemRecord record, const intptr_t* args) {
    const ArcadeSources& s = sourcesOf(c);
    char name[96];
    const char* suffix = args[3] ? "_doc" : "_mini";
    if (!arcadeCourseItemName(s.config, s.status, int(args[0]), suffix, name, sizeof name)) return nullptr;
    return new Item(name, layout, record);
}

Object* clearMark(void* c, PageLayout* layout, Object*, ItemRecord record, const intptr_t* args) {
    const ArcadeSources& s = sourcesOf(c);
    const char* course = s.config ? s.config->courseName(int(args[0]), "SINGLE_RACE") : nullptr;
    const char* name = arcadeClearMarkName(s.status, course, int(args[1]));
    return name ? new Item(name, layout, record) : nullptr;
}

Object* prizeGroup(void* c, PageLayout* layout, Object*, ItemRecord record, const intptr_t* args) {
    const ArcadeSources& s = sourcesOf(c);
    const int level = int(args[2]);
    const char* name = arcadePrizeItemName(level);
    if (!name) return nullptr;
    auto* item = new Item(name, layout, record);
    if (arcadePrizeGroupComplete(s.status, s.config, int(args[0]), int(args[1]), level)) {
        item->addOperation(programs::pulsingItem);
    } else {
        item->setColour(128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 32 / 255.0f);
    }
    return item;
}

Object* endingItem(void* c, PageLayout* layout, Object*, ItemRecord record, const intptr_t* args) {
    if (!arcadeEndingsOffered(sourcesOf(c).status)) return nullptr;
    auto* item = new Item(record, layout);
    if (args[0] == 0) item->addOperation(programs::pulsingItem);
    return item;
}

// "mpeg_course" and "mpeg_class": picture items that become the screen's course and class
// pictures, in which the pages show their entries' stills.
Object* entryPicture(void* c, PageLayout* layout, Object* parent, ItemRecord record, const intptr_t* args) {
    auto* picture = static_cast<MpegImage*>(makeMpegImage(c, layout, parent, record, args));
    if (auto* control = static_cast<ArcadeControl*>(c); control && picture)
        (args[3] ? control->classPicture : control->coursePicture) = picture;
    return picture;
}

// The diagonals: "diagonal_in" comes in from above left to its place over half a second;
// "diagonal_out" goes on down to the right as far, then fades away and goes.
constexpr float kDiagonalShift = 48, kDiagonalSeconds = 0.5f;
constexpr float kDiagonalSpeed = kDiagonalShift / kDiagonalSeconds;
constexpr Operation kDiagonalIn[] = {
    Operation{9, 0, 0, {kDiagonalSpeed, -kDiagonalSpeed, kDiagonalSeconds, 0, 0, 0}, 1, nullptr, nullptr},
    Operation{3, 0, 0, {}, 1, nullptr, nullptr}};
constexpr Operation kDiagonalOut[] = {
    Operation{9, 0, 0, {kDiagonalSpeed, -kDiagonalSpeed, kDiagonalSeconds, 0, 0, 0}, 1, nullptr, nullptr},
    Operation{25, 0, 0, {-4, 0.25f, 0, 0, 0, 0}, 1, nullptr, nullptr}, Operation{6, 0, 0, {}, 1, nullptr, nullptr}};

Object* diagonalItem(void*, PageLayout* layout, Object*, ItemRecord record, const intptr_t* args) {
    auto* item = new Item(record, layout);
    if (args[0] == 0) {
        // The menu's y runs upwards: above left is less x, more y.
        item->x.position -= kDiagonalShift;
        item->y.position += kDiagonalShift;
        item->addOperation(kDiagonalIn);
    } else {
        item->addOperation(kDiagonalOut);
    }
    return item;
}

Object* animatedItem(void*, PageLayout* layout, Object*, ItemRecord record, const intptr_t*) {
    auto* item = new Item(record, layout);
    item->addOperation(programs::pulsingItem);
    return item;
}

int countdownSlot(void*) { return arcadeCountdownSlot(arcadeLinkState().countdown); }
int ownNode(void*) {
    omk1394* node = omk1394::instance();
    return node ? node->ownNode() : -1;
}

Object* countdown(void*, PageLayout* layout, Object*, ItemRecord, const intptr_t*) {
    auto* item = new CallbackItem(11, countdownSlot, nullptr);
    char name[16];
    for (int i = 0; i < 10; ++i) {
        std::snprintf(name, sizeof name, "count_%d", i);
        item->setNamedItem(name, layout, i);
    }
    item->setNamedItem("count_none", layout, 10);
    return item;
}

Object* consoleName(void*, PageLayout* layout, Object*, ItemRecord, const intptr_t*) {
    auto* item = new CallbackItem(8, ownNode, nullptr);
    char name[8];
    for (int i = 0; i < 8; ++i) {
        std::snprintf(name, sizeof name, "name%c", 'a' + i);
        item->setNamedItem(name, layout, i);
    }
    return item;
}

Object* connectStatus(void*, PageLayout* layout, Object*, ItemRecord record, const intptr_t*) {
    return new ConnectStatus(record, layout);
}

NamedRows<FactoryRow, kArcadeItemRows> kItems;

}  // namespace

// The arcade menu's items, each of its kind's factory.
void T029_static_init() {
    const ArcadeItemRow* table = arcadeItemRows();
    for (int i = 0; i < kArcadeItemRows; ++i) {
        const ArcadeItemRow& r = table[i];
        FactoryRow f{r.name, nullptr, {r.args[0], r.args[1], r.args[2], 0}};
        switch (ArcadeItemKind(r.kind)) {
        case kItemBlink: f.factory = animatedItem; break;
        case kItemConnectStatus: f.factory = connectStatus; break;
        case kItemCountdown: f.factory = countdown; break;
        case kItemCourseLogo: f.factory = courseItem; break;
        case kItemCourseName:
            f.factory = courseItem;
            f.args[3] = 1;
            break;
        case kItemEnding: f.factory = endingItem; break;
        case kItemFlash: f.factory = makeFlashItem; break;
        case kItemClearMark: f.factory = clearMark; break;
        case kItemMyName: f.factory = consoleName; break;
        case kItemPrizeGroup: f.factory = prizeGroup; break;
        case kItemMpeg: f.factory = makeMpegImage; break;
        case kItemMpegClass:
            f.factory = entryPicture;
            f.args[3] = 1;
            break;
        case kItemMpegCourse: f.factory = entryPicture; break;
        case kItemDiagonal: f.factory = diagonalItem; break;
        }
        // The switch names every kind; a row of any other kind is left out.
        if (!f.factory) continue;
        kItems.add(f);
    }
}

namespace {
const static_init_unit kT029Unit(T029_static_init, 0x10FE58, "T029_static_init");
}  // namespace

const FactoryRow* arcadeFactoryRows(int* count) {
    *count = kItems.count();
    return kItems.rows();
}

}  // namespace kzqx_menu
