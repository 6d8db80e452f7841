// The race scene's passes over pictures it drew before them: the depth-only pass over the work
// buffer, and the cut fade's capture of the frame and its fade. Each leaves the drawing state as
// it found it but for what it says.
#pragma once

#include <cstdint>

struct FrameBuffer;
class CarLighting;

namespace race_scene {

// The work buffer drawn over itself in 32-pixel strips with colour writes masked, at depth 1:
// every pixel the sky and the backdrop drew with some alpha gets the far depth, every other keeps
// the cleared one. The depth function after it is greater-or-equal, the colour mask full, flat
// draws at the depth they had before it.
void depthOnlyPass(const FrameBuffer& work);

// The three planes the cut fade keeps its picture in: the top bytes of the screen's three
// 640 x 224 buffers, one for each of red, green and blue.
void cutFadePlanes(uint32_t planes[3]);
// The frame's colour planes captured for the fade.
void captureCutFade(const FrameBuffer& frame);
// The captured picture over the frame (the draw buffer) at the fixed alpha `strength`, within the
// part of the screen the widescreen fit shows it in; outside it black.
void drawCutFade(const FrameBuffer& frame, float strength);

// The frame (the blend source, its colour only) blended towards `white`, a buffer filled with
// white here and stretched over it: each channel c + (255 - c) x `strength`. The draw buffer, the
// blend buffer and the masks are put back.
void drawScreenFlash(const FrameBuffer& frame, const FrameBuffer& white, float strength);

// A car's own reflection map: the view's environment map copied into it, then the car's point
// lamps painted in (CarLighting::drawReflectionMap through the environment camera's view, 16
// floats), blended over the copy by their alpha with no depth, alpha or fog test. The draw buffer
// and the other kept groups are put back; the capabilities it switched are left as it set them.
void paintReflectionMap(const FrameBuffer& map, const FrameBuffer& envMap, const CarLighting& lighting,
                        const float view[16]);

}  // namespace race_scene
