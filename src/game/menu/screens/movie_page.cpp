/*
 * Runs a movie as a page of its own, blocking the caller until it is over. A local control owns
 * the renderer, whose draw advances the shared movie player and then paints the picture and the
 * fade over it. Set-up and tear-down mirror each other: memory, pads, movie and active object are
 * taken at the start and given back at the end.
 */
#include "game/menu/screens/movie_page.h"

#include "game/fonts/widescreen.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_draw.h"
#include "game/menu/framework/menu_capability.h"
#include "game/menu/framework/menu_heap.h"
#include "game/menu/framework/menu_render.h"
#include "game/menu/framework/menu_view.h"
#include "game/menu/screens/menu_movie.h"
#include "game/services/flow_services.h"
#include "kernel/game_heap.h"

namespace kzqx_menu {

namespace {

constexpr uint32_t kMovieHeap = 0x400000;
constexpr int kFadeFrames = 30;
constexpr uint32_t kSkipButton = 16;

}  // namespace

MovieRender::MovieRender() {
    picture.x.position = 320;
    picture.y.position = 224;
    picture.width = 640;
    picture.height = 448;
    for (auto& c : picture.corners) c[0] = c[1] = c[2] = c[3] = 128.0f / 255.0f;
}

void MovieRender::tick() {
    picture.update();
    // Stops at 0 and not at -1, so the black cover stays on until the page is gone.
    if (fade > 0) --fade;
}

void MovieRender::draw(FrameBuffer* frame) {
    widescreen_update_ratio();
    // Done before the visibility test, so the movie and its sound window move on even while the
    // page is hidden.
    menuMovie().update();
    if (!shown || !screenShown()) return;
    frame->drawInto();
    drawMenuFrame(root);
    picture.draw();
    if (fade >= 0) {
        menuDisable(MenuCapability::Texturing);
        rvgBlendFunc(0x44, 1);
        // Opacity grows as the count falls: 30 gives 0, 15 gives 0.5 and 0 gives full black.
        rvgColor4f(0, 0, 0, 1.0f - float(fade) / float(kFadeFrames));
        rvgDrawRect(0, 0, 642, 450);
    }
}

void runMovieControl(const MovieDescription& description) {
    MovieControl control;
    resetView();
    void* block = gameHeapMemalign(64, kMovieHeap);
    if (block) menu_heap_push(block, kMovieHeap);
    control.attachPads();
    waitFields(2);
    MenuMovie& movie = menuMovie();
    movie.open(640, 448);
    movie.start(description);
    control.renderer.activate();
    control.menu.decideMask = kSkipButton;
    while (true) {
        control.runFrame();
        if (control.menu.decide) break;
        const int status = movie.query();
        if (status == 4) break;
    }
    // Frames keep running during the fade, so the movie goes on moving beneath it after a skip.
    control.renderer.fade = kFadeFrames;
    while (control.renderer.fade > 0) control.runFrame();
    // The order matters: finish waits until the decoder reports status 4, and stop then deletes
    // it.
    movie.finish();
    movie.stop();
    // The renderer lives in the local control, so it must cease to be the active object before
    // this function returns.
    setActiveObject(nullptr);
    waitFields(2);
    if (block) {
        menu_heap_pop();
        gameHeapFree(block);
    }
    control.detachPads();
}

void runMovieControl(const MovieRequest& request) {
    runMovieControl(MovieDescription{request.file, request.width, request.height, request.mode, request.option1,
                                     request.option2});
}

}  // namespace kzqx_menu
