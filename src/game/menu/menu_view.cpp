/*
 * Keeps the view state that the menu screens and their drawing share in file-level variables:
 * clearing, fade, visibility, the view transform, the last error text and the function that waits
 * for fields. Setters write it and the drawing code reads it back, with no locking between them.
 */
#include "game/menu/menu_view.h"

#include <cstdarg>
#include <cstring>

#include "game/base/game_printf.h"
#include "game/gl/gl_frame.h"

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
        // One byte is kept for the terminator, so g_error takes 1039 characters; a character past
        // that is refused with -1.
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

void resetView() {
    g_error[0] = 0;
    g_clearing = 1;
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
// The offsets hold the centre of the 640 x 448 view in place: zoom 2 gives -320 and -224, and 2 *
// 320 - 320 is 320 again.
void setViewZoom(float zoom) { g_view = {zoom, 320.0f - 320.0f * zoom, 224.0f - 224.0f * zoom}; }
float viewZoom() { return g_view.scale; }
void setViewTransform(const ViewTransform& view) { g_view = view; }
const ViewTransform& viewTransform() { return g_view; }
bool screenShown() { return g_shown; }
}  // namespace kzqx_menu
