// The menu view's globals shared by every screen: the page error text, screen clearing, the
// fade-done flag, and the field wait the page manager paces itself with (a test replaces it
// with one that steps the tree the way the object runner would).
#pragma once

#include <cstdint>

namespace kzqx_menu {

void setFadeDone(bool on);
bool fadeDone();

// Clearing: 0 off, 1 clear to the clear colour before every frame.
void setClearing(int on);
int clearing();

// The page error text: formatted with the game's printf (the format is always the framework's
// own literal; names go in as arguments), kept until resetView.
void showError(const char* format, ...);
const char* errorText();
void resetView();

// The menu view's rectangle (the whole 640 x 448 screen after resetView): setting an axis
// also sets the scissor to the view; the clips set only the scissor. Menu coordinates become the
// draw target's pixels by its width / 640 and height / 448, clamped to the target.
void setViewX(float centre, float width);
void setViewY(float centre, float height);
void clipToScreen();
void clipCentred(float centreX, float width);
// The scissor of a rectangle given by its centre and size on the 640 x 448 screen.
void setClip(float centreX, float centreY, float width, float height);
// A rectangle (by its centre) wholly outside the view.
bool isOffScreen(float x, float y, float w, float h);

using FieldWaiter = void (*)(int fields);
void waitFields(int fields);
// Null restores the default (the graphics library's field wait).
void setFieldWaiter(FieldWaiter waiter);

}  // namespace kzqx_menu

namespace kzqx_menu {
// How this frame's quads reach the screen: scaled, then moved. The screen renderer zooms about
// the screen centre; a magnifier adds its own scale about a point of the page.
struct ViewTransform {
    float scale = 1, offsetX = 0, offsetY = 0;
};
void setViewTransform(const ViewTransform& view);
const ViewTransform& viewTransform();
// The screen renderer's zoom: scaled about the screen centre (1: none).
void setViewZoom(float zoom);
float viewZoom();
inline float zoomedX(float x) { return x * viewTransform().scale + viewTransform().offsetX; }
inline float zoomedY(float y) { return y * viewTransform().scale + viewTransform().offsetY; }

// The screen renderer draws only while shown (the page manager hides it while pages go down).
void setScreenShown(bool on);
bool screenShown();
}  // namespace kzqx_menu
