// The full-screen movie page (title, opening and ending movies): skipped with start, it fades to
// black over 30 frames when the movie ends or is skipped.
#pragma once

#include <cstdint>

#include "game/menu/screens/menu_control.h"
#include "game/menu/screens/menu_screen.h"
#include "game/menu/screens/mpeg_image.h"

namespace kzqx_menu {

struct MovieDescription;

class MovieRender : public RenderBase {
public:
    MovieRender();
    void tick() override;
    void draw(FrameBuffer* frame) override;

    int32_t fade = -1;  // -1: no fade
    MpegImage picture{nullptr};
};

class MovieControl : public ControlBase {
public:
    MovieRender renderer;
};

// Runs the movie page until the movie is over or skipped, then fades it out.
void runMovieControl(const MovieDescription& description);

}  // namespace kzqx_menu
