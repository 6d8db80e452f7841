/*
 * Drives a menu screen's object tree and holds a loop that shows the title page. tick() updates
 * the tree, and draw() moves the zoom one step and draws the tree into the given frame. The loop
 * sets up heap, files and sound first, then passes the pad to the pages before each step.
 */
#include "game/menu/menu_screen.h"

#include <vector>

#include "game/base/game_printf.h"
#include "game/gl/gl_frame.h"
#include "game/menu/menu_control.h"
#include "game/menu/menu_files.h"
#include "game/menu/menu_heap.h"
#include "game/menu/menu_render.h"
#include "game/menu/menu_sound_game.h"
#include "game/menu/operator.h"
#include "game/menu/menu_view.h"
#include "game/menu/page_manager.h"
#include "game/race/flow_services.h"
#include "game/race/transition.h"

namespace kzqx_menu {

void RenderBase::tick() {
    if (!frozen) root.update();
}

void RenderBase::draw(FrameBuffer* frame) {
    if (!shown || !screenShown()) return;
    frame->drawInto();
    stepZoom();
    drawMenuFrame(root, zoom, overlayOn ? &overlayColour : nullptr);
}

void RenderBase::stepZoom() {
    zoomAcceleration += (zoomTarget - zoom) * 80.0f;
    Motion m{zoomAcceleration, zoomVelocity, zoom};
    springStep(m, 10.0f);
    zoomAcceleration = m.acceleration;
    zoomVelocity = m.velocity;
    zoom = m.position;
    // The zoom stays within 1 to 2; dropping the velocity at a limit keeps it from pushing further
    // outwards.
    if (zoom < 1.0f || zoom > 2.0f) {
        zoom = zoom < 1.0f ? 1.0f : 2.0f;
        zoomVelocity = 0;
    }
}

void RenderBase::activate() { setActiveObject(this); }

void RenderBase::deactivate() {
    // With a transition the active object is not cleared here; the tree is destroyed in both
    // cases.
    if (endWithTransition) transitionStart(transitionType, 1);
    else setActiveObject(nullptr);
    root.destroyChildren();
}


void runStandInTitle() {
    resetView();
    static std::vector<uint8_t> block(0x100000 + 64);
    // The 64 spare bytes let the start be rounded up to a multiple of 64 with 0x100000 bytes still
    // behind it.
    auto aligned = (reinterpret_cast<uintptr_t>(block.data()) + 63) & ~uintptr_t(63);
    menu_heap_push(reinterpret_cast<void*>(aligned), 0x100000);
    installMenuFiles();
    installGameSoundPort();
    auto* control = new ControlBase;
    auto* renderer = new RenderBase;
    auto* pages = new PageManager;
    control->attachPads();
    renderer->activate();
    pages->reset(&renderer->root, nullptr);
    if (pages->loadFile("menu/title.mbl") && pages->setPage("title", nullptr)) pages->buildPage(nullptr);
    gamePrintf("menus: the stand-in title page is shown\n");
    for (;;) {
        pages->pad = control->menu.menuPad();
        pages->step();
        control->syncRender(*renderer);
        control->runFrame();
    }
}

}  // namespace kzqx_menu
