#include "game/menu/menu_screen.h"

#include <vector>

#include "game/base/game_printf.h"
#include "game/gl/gl_frame.h"
#include "game/menu/menu_control.h"
#include "game/menu/menu_files.h"
#include "game/menu/menu_heap.h"
#include "game/menu/menu_render.h"
#include "game/menu/menu_view.h"
#include "game/menu/page_manager.h"
#include "game/race/flow_services.h"

namespace kzqx_menu {

void RenderBase::tick() {
    if (!frozen) root.update();
}

void RenderBase::draw(FrameBuffer* frame) {
    frame->drawInto();
    drawMenuFrame(root);
}

void RenderBase::activate() { setActiveObject(this); }

void RenderBase::deactivate() {
    setActiveObject(nullptr);
    root.destroyChildren();
}

void runStandInTitle() {
    resetView();
    static std::vector<uint8_t> block(0x100000 + 64);
    auto aligned = (reinterpret_cast<uintptr_t>(block.data()) + 63) & ~uintptr_t(63);
    menu_heap_push(reinterpret_cast<void*>(aligned), 0x100000);
    installMenuFiles();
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
