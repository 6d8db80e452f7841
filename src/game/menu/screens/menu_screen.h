// A menu screen's renderer: the game object that the object runner ticks (stepping the
// screen's tree unless frozen) and draws (the menu frame) once per frame.
#pragma once

#include <cstdint>

#include "game/flow/game_object.h"
#include "game/menu/framework/menu_object.h"

namespace kzqx_menu {

class RenderBase : public GameObject {
public:
    RenderBase() = default;
    ~RenderBase() override = default;
    void tick() override;
    void draw(FrameBuffer* frame) override;
    void activate();
    // Starts the renderer's transition when it ends with one, else leaves no running object;
    // then deletes the tree.
    void deactivate();
    // One frame of the zoom's spring towards its target, held within 1..2.
    void stepZoom();

    RootObject root;
    int32_t frozen = 0;
    int32_t overlayOn = 0;
    int32_t idleFlag = 0;  // the control saw no button for too long
    int32_t syncFlag = 1;
    int32_t shown = 1;
    int32_t endWithTransition = 0;
    int32_t transitionType = 0;
    uint32_t overlayColour = 0;  // packed RGBA
    float zoomAcceleration = 0, zoomVelocity = 0, zoom = 1;
    float zoomTarget = 1;
};

}  // namespace kzqx_menu
