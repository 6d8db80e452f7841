/*
 * Steps and draws one menu screen as the running game object. Ticks update the object tree and
 * draws advance the zoom spring, so a frozen screen still zooms while a hidden one keeps its zoom
 * where it was.
 */
#include "game/menu/screens/menu_screen.h"

#include <vector>

#include "base/stdlib/game_printf.h"
#include "game/flow/transition.h"
#include "game/gl/gl_frame.h"
#include "game/menu/framework/menu_files.h"
#include "game/menu/framework/menu_heap.h"
#include "game/menu/framework/menu_render.h"
#include "game/menu/framework/menu_view.h"
#include "game/menu/framework/operator.h"
#include "game/menu/framework/page_manager.h"
#include "game/menu/screens/menu_control.h"
#include "game/menu/screens/menu_sound_game.h"
#include "game/services/flow_services.h"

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
    // The pull adds to the acceleration kept from the previous frame: at zoom 1 with target 2 it
    // grows by 80.
    zoomAcceleration += (zoomTarget - zoom) * 80.0f;
    Motion m{zoomAcceleration, zoomVelocity, zoom};
    springStep(m, 10.0f);
    zoomAcceleration = m.acceleration;
    zoomVelocity = m.velocity;
    zoom = m.position;
    if (zoom < 1.0f || zoom > 2.0f) {
        // Velocity is cleared at a limit so the zoom does not keep pushing past it; the
        // acceleration carries over.
        zoom = zoom < 1.0f ? 1.0f : 2.0f;
        zoomVelocity = 0;
    }
}

void RenderBase::activate() { setActiveObject(this); }

void RenderBase::deactivate() {
    if (endWithTransition) transitionStart(transitionType, 1);
    else setActiveObject(nullptr);
    root.destroyChildren();
}

}  // namespace kzqx_menu
