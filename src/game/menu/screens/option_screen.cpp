/*
 * Runs the options pages on a working copy of the options and hosts the button assignment editors
 * shown on some of them. runOptionControl sets up a heap; run opens the page file, loops over
 * stepFrame until the pages report done, then copies the options back and closes down. A
 * KeyConfigItem registers with the control when it is built, and two paths then reach it:
 * stepFrame feeds it pad input, while the item tree updates and draws it. Both meet in the item's
 * editor, which holds the cursor, the choices and the detected pad type.
 */
#include "game/menu/screens/option_screen.h"

#include <cstdio>
#include <cstring>

#include "base/stdlib/game_printf.h"
#include "game/menu/framework/menu_heap.h"
#include "game/menu/framework/menu_sound.h"
#include "game/menu/framework/menu_view.h"
#include "game/save/game_status.h"
#include "kernel/game_heap.h"

namespace kzqx_menu {

namespace {

constexpr uint32_t kOptionHeap = 4194304;

// A page's items end a few tree updates after the page closes; until then an item of a closed
// page is no longer its page's, and takes no pad (its leave check would send the next page back).
bool onOpenPage(const Object* o) {
    // A null pointer would count as open, so callers test for null first.
    for (; o; o = o->parent)
        if (o->state != 0) return false;
    return true;
}

}  // namespace

// run replaces these reset values when there is a game status; without one the pages edit them and
// copyBack drops the result.
OptionControl::OptionControl() { working.reset(); }

OptionControl::~OptionControl() = default;

void OptionControl::registerKeyItem(KeyConfigItem* item, int slot) {
    if (slot == 0) {
        ++firstCount;
        firstItem = item;
    } else {
        ++secondCount;
        secondItem = item;
    }
}

// The count covers items that overlap. With page A's item registered and then page B's, the count
// is 2 and the pointer is B's; when A's is deleted late the count falls to 1 and B's stays in use.
void OptionControl::unregisterKeyItem(KeyConfigItem*, int slot) {
    int32_t& count = slot == 0 ? firstCount : secondCount;
    if (--count <= 0) {
        count = 0;
        (slot == 0 ? firstItem : secondItem) = nullptr;
    }
}

void OptionControl::copyBack() {
    if (gameStatus) gameStatus->options = working;
}

void OptionControl::stepFrame() {
    pages.pad = menu.menuPad();
    pages.step();
    // The second item steps before the first, so the leave check sees its editor as of this frame;
    // a closed or absent one is passed as null.
    KeyConfigItem* second = secondItem && onOpenPage(secondItem) ? secondItem : nullptr;
    if (second) second->step();
    if (firstItem && onOpenPage(firstItem)) {
        firstItem->step();
        firstItem->leaveCheck(second);
    }
    syncRender(render);
}

void OptionControl::run() {
    pages.reset(&render.root, nullptr);
    // At this point no pads are attached and the renderer is not active, so unloading is enough;
    // the game status's options stay as they were.
    if (!pages.loadFile("menu/option.mbl")) {
        gamePrintf("menus: options: menu/option.mbl is missing\n");
        pages.unload();
        return;
    }
    attachPads();
    pad2.bind(menuPadSource(), 21);
    ControlBase::runFrame();
    render.activate();
    render.endWithTransition = 1;
    render.transitionType = 0;
    if (gameStatus) working = gameStatus->options;
    optionRegisterTables(*this);
    setClearing(0);
    if (gameStatus) working = gameStatus->options;
    // If the page cannot be set or built, the loop is skipped but the closing steps below still
    // run.
    if (pages.setPage("option", nullptr) && pages.buildPage(nullptr)) {
        char shown[64] = {};
        while (!pages.done) {
            // The page shown, once each time it changes (the walk waits for it).
            if (std::strncmp(shown, pages.pageName(), sizeof shown - 1)) {
                // Holds at most 63 characters, the length the comparison uses, so a longer name is
                // not printed again each frame.
                std::snprintf(shown, sizeof shown, "%s", pages.pageName());
                gamePrintf("menus: options page %s\n", shown);
            }
            stepFrame();
            if (pages.done) break;
            ControlBase::runFrame();
            pad2.refresh();
        }
    }
    copyBack();
    pages.clear();
    waitFields(2);
    render.deactivate();
    pad2.unbind();
    detachPads();
    pages.unload();
}

// The screen in its own 4 MB menu heap; without the block the framework serves the main heap.
void runOptionControl() {
    resetView();
    void* block = gameHeapMemalign(64, kOptionHeap);
    // Pushed even without a block, with size 0, so that the pop below has its match on both paths.
    menu_heap_push(block, block ? kOptionHeap : 0);
    {
        // The inner scope destroys the control before its heap is popped and freed.
        OptionControl control;
        control.run();
    }
    menu_heap_pop();
    if (block) gameHeapFree(block);
}

// --- the key-configuration item ---

namespace {

// Indexed by player, then by editor entry, so the order must follow the editor's entries.
const char* const kPadLabels[2][KeyConfigEditor::kMaxEntries] = {
    {"steering_1", "acceleration_1", "brake_1", "back_1", "side_brake_1", "shift_up_1", "shift_down_1", "rear_view_1",
     "change_view_1", "default_1"},
    {"steering_2", "acceleration_2", "brake_2", "back_2", "side_brake_2", "shift_up_2", "shift_down_2", "rear_view_2",
     "change_view_2", "default_2"}};
const char* const kWheelLabels[] = {"back", "side_brake", "shift_up", "shift_down", "rear_view", "change_view", "default_1"};

Item* boundItem(const char* name, PageLayout* layout) {
    auto* item = new Item(name, layout);
    if (item->record) return item;
    delete item;
    return nullptr;
}

// One picture serves several places in a frame, so its own position is put back after the draw. A
// negative grey leaves the colour alone.
void drawAt(Item* item, float x, float y, float grey) {
    if (!item) return;
    const float ownX = item->x.position, ownY = item->y.position;
    item->x.position = x;
    item->y.position = y;
    if (grey >= 0) item->setColour(grey, grey, grey, 128 / 255.0f);
    item->draw();
    item->x.position = ownX;
    item->y.position = ownY;
}

}  // namespace

// A wheel page takes slot 0 and is worked with player 1's pad, whatever the port. With wheelPort 1
// the editor edits port 1 and the type comes from pad2, but the cursor follows the first pad.
KeyConfigItem::KeyConfigItem(OptionControl* s, int player, bool wheelPage, bool editable, PageLayout* layout,
                             ItemRecord record)
    : Item(record, layout),
      screen(s),
      editor(wheelPage ? s->wheelPort : player, wheelPage, editable),
      reader(s->padOf(wheelPage ? 0 : player)),
      slot(!wheelPage && player == 1 ? 1 : 0) {
    for (int i = 0; i < kKeyInputPictures; ++i)
        if (editable || i != 34) inputs[i] = boundItem(keyInputPicture(i), layout);
    const char* const* names = wheelPage ? kWheelLabels : kPadLabels[player ? 1 : 0];
    // A display item gets no label for the default entry; drawing skips entries whose label is
    // null.
    for (int e = 0; e < editor.entryCount; ++e)
        if (editable || e != editor.defaultEntry) labels[e] = boundItem(names[e], layout);
    if (editable) {
        bad = boundItem("bad", layout);
        warning = boundItem("warning", layout);
        arrowLeft = boundItem("arrow_l", layout);
        arrowRight = boundItem("arrow_r", layout);
        screen->pages.cancelOff = 1;  // the leave check takes its place
    } else {
        skipFirstDraw = 1;
    }
    editor.detect(typeCode(), &screen->working.controller);
    screen->registerKeyItem(this, slot);
}

KeyConfigItem::~KeyConfigItem() {
    screen->unregisterKeyItem(this, slot);
    if (editor.editable) screen->pages.cancelOff = 0;
    for (Item* i : inputs) delete i;
    for (Item* i : labels) delete i;
    for (Item* i : {arrowLeft, arrowRight, bad, warning}) delete i;
}

int32_t KeyConfigItem::typeCode() const {
    const MenuControl* typeReader = editor.wheelPage ? screen->padOf(screen->wheelPort) : reader;
    return typeReader->frame().present ? typeReader->frame().type : 0;
}

KeyPadInput KeyConfigItem::input() const {
    return {reader->up, reader->down, reader->left, reader->right, reader->decide, reader->cancel};
}

void KeyConfigItem::step() {
    ControllerConfig* config = &screen->working.controller;
    // With player 2's pad missing, just the type is detected again and no input reaches the
    // editor.
    if (!editor.wheelPage && editor.player == 1 && !reader->frame().present) {
        editor.detect(typeCode(), config);
        return;
    }
    if (const int sound = editor.update(typeCode(), input(), config)) playSe(sound);
}

void KeyConfigItem::leaveCheck(KeyConfigItem* partner) {
    // A positive answer leaves the page, a negative one refuses with a sound, and 0 does nothing.
    const int answer = editor.leaveCheck(input(), partner ? &partner->editor : nullptr);
    if (answer > 0) screen->pages.backRequested = 1;
    if (answer < 0) playSe(4);
}

void KeyConfigItem::update() {
    Item::update();
    // Falls from 0.5 to 0 in about 30 updates and starts again. The slide closes 30% of its gap
    // per update: from 0 towards choice 1 it goes 0.3, 0.51, 0.657.
    editor.blink -= 1.0f / 60;
    if (editor.blink < 0) editor.blink = 0.5f;
    for (int e = 0; e < editor.entryCount; ++e) editor.slide[e] += (float(editor.choice[e]) - editor.slide[e]) * 0.3f;
}

void KeyConfigItem::drawRow(int entry) {
    Item* label = labels[entry];
    const int* list = nullptr;
    const int n = keyInputs(editor.type, editor.actions[entry], &list);
    if (!label || n <= 0) return;
    const float lx = label->absoluteX(), ly = label->absoluteY(), w = label->width;
    setClip(lx, ly, w, label->height);
    // The choice and its two neighbours are enough to fill the clipped label during a slide. With
    // choice 2 and slide 1.5, pictures 1 and 2 stand half a width left and right of the label's
    // place.
    for (int k = editor.choice[entry] - 1; k <= editor.choice[entry] + 1; ++k) {
        if (k < 0 || k >= n) continue;
        int picture = list[k];
        // Pictures 21 to 26 become 35 to 40 for this wheel type.
        if (editor.wheelPage && editor.type == 3 && picture >= 21 && picture <= 26) picture += 14;
        drawAt(inputs[picture], lx + (float(k) - editor.slide[entry]) * w, ly, -1);
    }
    clipToScreen();
}

void KeyConfigItem::draw() {
    if (!reader->frame().present || (editor.wheelPage && editor.type == kKeyTypeNone)) return;
    if (skipFirstDraw) {
        skipFirstDraw = 0;
        return;
    }
    Item::draw();
    const bool known = editor.type != kKeyTypeNone;
    const float grey = editor.blink;
    for (int e = 0; e < editor.entryCount; ++e) {
        Item* label = labels[e];
        if (!label) continue;
        if (known) drawRow(e);
        if (!editor.editable) continue;
        const float lx = label->absoluteX(), ly = label->absoluteY(), w = label->width, h = label->height;
        // The cursor is a quad over the label's rectangle, fading with the blink.
        if (e == editor.cursor) {
            const float xy[8] = {lx - w / 2, ly - h / 2, lx + w / 2, ly - h / 2, lx - w / 2, ly + h / 2, lx + w / 2, ly + h / 2};
            const uint32_t c = Colour::pack(grey, grey, grey, grey);
            const uint32_t colours[4] = {c, c, c, c};
            drawStrip4(xy, colours, nullptr);
        }
        if (editor.entryConflicts(e)) drawAt(bad, lx, ly, -1);
        if (editor.inputCount(e) > 1) {
            // An arrow shows where a further choice exists: of three inputs, choice 0 has just the
            // right arrow, choice 1 both.
            if (editor.choice[e] > 0) drawAt(arrowLeft, lx - w / 2, ly, grey);
            if (editor.choice[e] < editor.inputCount(e) - 1) drawAt(arrowRight, lx + w / 2, ly, grey);
        }
    }
    if (warning && editor.hasConflict() && (editor.wheelPage || keyPadType(typeCode()) != kKeyTypeNone)) warning->draw();
}

}  // namespace kzqx_menu
