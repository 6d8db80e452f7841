/*
 * Holds the state that menu screens share: error text, clearing and fade flags, view rectangle,
 * zoom and the field wait. Setting a view axis also sets the scissor, converted from the 640 x 448
 * menu space to the target's pixels. The zoom is separate: it moves vertices through zoomedX and
 * zoomedY and does not affect the scissor or isOffScreen.
 */
#include "game/menu/framework/menu_view.h"

#include <cstdarg>
#include <cstring>

#include "base/stdlib/game_printf.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_state.h"

namespace kzqx_menu {

namespace {

bool g_fadeDone = false;
int g_clearing = 0;
char g_error[1040] = {};
FieldWaiter g_waiter = nullptr;

// Formats into a bounded buffer whatever the format produces.
class Bounded : public omkstd::PrintFormatTargetBase {
public:
    Bounded(char* out, int capacity) : out_(out), capacity_(capacity) {}
    int put(char c) override {
        // Keeps room for the terminator, which is rewritten after each character, so the text is
        // complete even when a full buffer stops the formatting.
        if (used_ + 1 >= capacity_) return -1;
        out_[used_++] = c;
        out_[used_] = 0;
        return 0;
    }

private:
    char* out_;
    int capacity_;
    int used_ = 0;
};

}  // namespace

void setFadeDone(bool on) { g_fadeDone = on; }
bool fadeDone() { return g_fadeDone; }
void setClearing(int on) { g_clearing = on; }
int clearing() { return g_clearing; }

// The buffer is emptied before formatting, so errorText() must not be among the arguments. The
// call then waits ten fields before returning.
void showError(const char* format, ...) {
    g_error[0] = 0;
    Bounded target(g_error, int(sizeof g_error));
    va_list args;
    va_start(args, format);
    target.format(format, args);
    va_end(args);
    gamePrintf("menus: %s\n", g_error);
    waitFields(10);
}

const char* errorText() { return g_error; }

namespace {
// The view rectangle in menu coordinates: its centre and size.
float g_viewX = 320, g_viewY = 224, g_viewW = 640, g_viewH = 448;

// The scissor of a menu rectangle in the draw target's lines, clamped to the target. While
// fields are drawn the target holds every other line and the scissor halves its rows itself,
// so the rectangle is given in whole-frame lines.
void scissorMenu(float cx, float cy, float w, float h) {
    uint32_t address = 0, psm = 0;
    int tw = 0, th = 0;
    rvgGetDrawBuffer(&address, &psm, &tw, &th);
    if (rvgContext.fieldDrawing) th *= 2;
    const float sx = float(tw) / 640.0f, sy = float(th) / 448.0f;
    int x0 = int((cx - w / 2) * sx), y0 = int((cy - h / 2) * sy), x1 = int((cx + w / 2) * sx), y1 = int((cy + h / 2) * sy);
    // The far edges are held at or beyond the near ones, so the size is never negative: on a
    // 640-wide target, centre 0 and width 100 give 0 to 50, and a rectangle wholly outside gets
    // width 0.
    x0 = x0 < 0 ? 0 : (x0 > tw ? tw : x0);
    x1 = x1 < x0 ? x0 : (x1 > tw ? tw : x1);
    y0 = y0 < 0 ? 0 : (y0 > th ? th : y0);
    y1 = y1 < y0 ? y0 : (y1 > th ? th : y1);
    rvgScissor(x0, y0, x1 - x0, y1 - y0);
}
}  // namespace

// Also turns clearing on. The scissor is not touched; clipToScreen widens it again.
void resetView() {
    g_error[0] = 0;
    g_clearing = 1;
    g_viewX = 320;
    g_viewY = 224;
    g_viewW = 640;
    g_viewH = 448;
}

void setViewX(float centre, float width) {
    g_viewX = centre;
    g_viewW = width;
    scissorMenu(g_viewX, g_viewY, g_viewW, g_viewH);
}

void setViewY(float centre, float height) {
    g_viewY = centre;
    g_viewH = height;
    scissorMenu(g_viewX, g_viewY, g_viewW, g_viewH);
}

void clipToScreen() { scissorMenu(320, 224, 640, 448); }
void clipCentred(float centreX, float width) { scissorMenu(centreX, 224, width, 448); }
void setClip(float centreX, float centreY, float width, float height) { scissorMenu(centreX, centreY, width, height); }

// Edges that only touch still count as on screen: in the default view a width of 100 is inside at
// x = -50 and outside at -51.
bool isOffScreen(float x, float y, float w, float h) {
    return x + w / 2 < g_viewX - g_viewW / 2 || x - w / 2 > g_viewX + g_viewW / 2 || y + h / 2 < g_viewY - g_viewH / 2 ||
           y - h / 2 > g_viewY + g_viewH / 2;
}

void waitFields(int fields) {
    if (g_waiter) g_waiter(fields);
    else rvgFieldWait(fields);
}

void setFieldWaiter(FieldWaiter waiter) { g_waiter = waiter; }

}  // namespace kzqx_menu

namespace kzqx_menu {
namespace {
bool g_shown = true;
}
void setScreenShown(bool on) { g_shown = on; }

namespace {
ViewTransform g_view;
}
// The offsets keep the centre fixed: zoom 2 gives -320 and -224, so x = 320 stays at 320 while 160
// moves to 0.
void setViewZoom(float zoom) { g_view = {zoom, 320.0f - 320.0f * zoom, 224.0f - 224.0f * zoom}; }
float viewZoom() { return g_view.scale; }
void setViewTransform(const ViewTransform& view) { g_view = view; }
// Refers to the live value, so a caller that wants to restore it later must copy it first.
const ViewTransform& viewTransform() { return g_view; }
bool screenShown() { return g_shown; }
}  // namespace kzqx_menu
