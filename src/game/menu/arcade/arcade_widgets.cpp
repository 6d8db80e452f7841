#include "game/menu/arcade/arcade_widgets.h"

#include <algorithm>
#include <cstdio>

#include "console/link/link_bus.h"
#include "console/link/link_node.h"

#include "game/gl/gl_context.h"
#include "game/menu/framework/menu_capability.h"
#include "game/menu/framework/menu_view.h"
#include "game/menu/framework/operator.h"
#include "game/menu/framework/page_layout.h"

namespace kzqx_menu {

namespace {

constexpr uint32_t kChipBlend = 0x44;

void chipQuad(float x0, float y0, float x1, float y1, uint32_t colour) {
    const float xy[8] = {x0, y0, x1, y0, x0, y1, x1, y1};
    const uint32_t colours[4] = {colour, colour, colour, colour};
    drawStrip4(xy, colours, nullptr);
}

// An item of the page's hidden layer drawn at a place of the owner's, at the owner's opacity.
void drawChipArrow(Item* item, float x, float y, float opacity) {
    if (!item) return;
    item->x = {0, 0, x};
    item->y = {0, 0, y};
    item->alpha = opacity;
    item->draw();
}

}  // namespace

// ---- colour chips

SelectBox::SelectBox(const char* name, const SmartIndexT<int>* idx, const uint32_t* source, int colourCount,
                     const PageLayout* layout)
    : index(idx) {
    bindByName(name, layout);
    arrowUp = new Item("arrow_up", layout);
    arrowDown = new Item("arrow_down", layout);
    const int first = index ? index->first : 0;
    const int n = chipCount();
    for (int i = 0; i < kMostChips; ++i) {
        const int at = first + i;
        colours[i] = i < n && source && at >= 0 && at < colourCount ? source[at] : kNoColour;
    }
    shown = index ? float(index->value - first) : 0.0f;
}

SelectBox::~SelectBox() {
    delete arrowUp;
    delete arrowDown;
}

int SelectBox::chipCount() const {
    const int n = index ? index->end - index->first : 0;
    return n < 0 ? 0 : (n > kMostChips ? kMostChips : n);
}

void SelectBox::update() {
    Item::update();
    if (index) shown = approach(shown, float(index->value - index->first), 0.3f);
    if (arrowUp) arrowUp->update();
    if (arrowDown) arrowDown->update();
    if (arrowsHidden || !index) {
        atFirst = atLast = 1;
        return;
    }
    atFirst = index->clamp && index->value <= index->first;
    atLast = index->clamp && index->value + 1 >= index->end;
}

void SelectBox::draw() {
    if (!record || !enabled) return;
    menuEnable(MenuCapability::Blending);
    rvgBlendFunc(kChipBlend, 1.0f);
    menuDisable(MenuCapability::Texturing);
    const float cx = absoluteX(), cy = absoluteY(), p = pitch(), hw = width / 2, hh = height / 2;
    const int n = chipCount();
    const uint32_t fillAlpha = uint32_t(128.0f * (alpha < 0 ? 0 : (alpha > 1 ? 1 : alpha))) << 24;
    // The fills show only in the chosen chip's band.
    setClip(320, cy, 640, height + 2);
    for (int i = 0; i < n; ++i) {
        const float y = cy - p * shown + p * float(i);
        chipQuad(cx - hw, y - hh, cx + hw, y + hh, (colours[i] & 0xFFFFFF) | fillAlpha);
    }
    // The outlines show over the chosen chip and the next few below it.
    setClip(320, cy + 2 * p, 640, 7 * p);
    const uint32_t frame = Colour::pack(corners[0][0], corners[0][1], corners[0][2], corners[0][3] * alpha);
    for (int i = 0; i < n; ++i) {
        const float y = cy - p * shown + p * float(i);
        const float x0 = cx - hw, x1 = cx + hw, y0 = y - hh, y1 = y + hh;
        chipQuad(x0, y0, x1, y0 + 1, frame);
        chipQuad(x0, y1 - 1, x1, y1, frame);
        chipQuad(x0, y0, x0 + 1, y1, frame);
        chipQuad(x1 - 1, y0, x1, y1, frame);
    }
    clipToScreen();
    if (!atFirst) drawChipArrow(arrowUp, cx, cy - p, alpha);
    if (!atLast) drawChipArrow(arrowDown, cx, cy + p, alpha);
}

// ---- link status

ConnectStatus::ConnectStatus(ItemRecord r, const PageLayout* layout) : Item(r, layout) {
    char name[16];
    for (int i = 0; i < 8; ++i) {
        std::snprintf(name, sizeof name, "entry_no_%d", i + 1);
        entries[i] = new Item(name, layout);
    }
    entry = new Item("entry", layout);
    message = new Item("message", layout);
}

ConnectStatus::~ConnectStatus() {
    for (Item* e : entries) delete e;
    delete entry;
    delete message;
}

void ConnectStatus::update() {
    Item::update();
    for (Item* e : entries) e->update();
    entry->update();
    message->update();
}

// A slot for each console on the bus, the answer mark moved onto the slot of each console whose
// hello came (this one's own counts once the bus holds it), the waiting text while some have not
// answered. The PC's empty bus has no console: the board draws only itself.
void ConnectStatus::draw() {
    Item::draw();
    LinkBusStatus bus{};
    link_bus().status(link_bus().context, &bus);
    const int nodes = int(std::min<uint32_t>(bus.nodeCount, uint32_t(kLinkNodes)));
    int answered = 0;
    if (const omk1394* node = omk1394::instance(); node && node->busValid) {
        answered = 1;
        for (int s = 0; s < kLinkNodes; ++s)
            if (s != node->ownSlot && node->slots[s] >= 0 && (node->incoming[s][0] & 0xF0) == kLinkHello) ++answered;
    }
    answered = std::min(answered, nodes);
    for (int i = 0; i < nodes; ++i) entries[i]->draw();
    for (int i = 0; i < answered; ++i) {
        entry->x.position = entries[i]->x.position;
        entry->y.position = entries[i]->y.position;
        entry->draw();
    }
    if (answered < nodes) message->draw();
}

// ---- handicap bar

HandicapItem::HandicapItem(const int32_t* v, int p, ItemRecord r, const PageLayout* layout)
    : Item(r, layout), value(v), player(p) {
    marker = new Item(player == 2 ? "handi_2p" : "handi_1p", layout);
    scale = width / kFullHandicap;
    leftEdge = x.position - width / 2;
    shownX = leftEdge;
    shownWidth = 0;
}

HandicapItem::~HandicapItem() { delete marker; }

float HandicapItem::targetWidth() const {
    const float v = value ? float(*value) : 0.0f;
    if (player == 2) return v < 0 ? 0.0f : v * scale;
    return v < 0 ? -v * scale : 0.0f;
}

void HandicapItem::update() {
    Item::update();
    marker->update();
}

void HandicapItem::draw() {
    shownX = approach(shownX, targetX(), 0.15f);
    shownWidth = approach(shownWidth, targetWidth(), 0.15f);
    const Motion savedX = x;
    const float savedWidth = width;
    x = {0, 0, shownX};
    width = shownWidth;
    Item::draw();
    const float screenX = absoluteX(), screenY = absoluteY();
    x = savedX;
    width = savedWidth;
    marker->x = {0, 0, screenX + shownWidth / 2 + marker->width / 2};
    marker->y = {0, 0, screenY};
    marker->draw();
}

namespace programs {

namespace {
constexpr Operation fadeOp(int code, float a, float seconds, int yield) {
    return Operation{code, 0, 0, {0, 0, 0, a, seconds, 0}, yield, nullptr, nullptr};
}
// A menu colour is at full strength at 0.502: a veil above that is no blacker, so each fade
// moves between 0 and exactly that value, evenly over its time.
constexpr float kBlack = 0.502f;
}  // namespace

const Operation arcadeFadeIn[] = {fadeOp(18, kBlack, 0, 0), fadeOp(23, 0, 0.5f, 1), fadeOp(3, 0, 0, 1)};
const Operation arcadeFadeOut[] = {fadeOp(23, kBlack, 0.25f, 1), fadeOp(32, 0, 0, 0), fadeOp(3, 0, 0, 1)};

}  // namespace programs

}  // namespace kzqx_menu
