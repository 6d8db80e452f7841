// The wet road's reflected scene: drawn through the camera into a reduced buffer of the course
// lighting's size (the road's mirrored layer, the cars' mirror images and their lamps' glare),
// smoothed by passes that draw the buffer over itself half a texel off, then blended over the
// frame by the lighting's blend selector.
#pragma once

#include <cstdint>

#include "game/gl/frame_buffer.h"

struct ReflectedSceneSettings {
    int width = 0, height = 0;  // the buffer (pixels)
    uint32_t blend = 0;         // the blend selector over the frame
    int smoothing = 0;          // the number of smoothing passes
    bool finalOffset = false;   // the blend over the frame half a texel back (an odd count)
};

ReflectedSceneSettings reflectedSceneSettings(const uint8_t* lighting);

class ReflectedScene {
public:
    ReflectedScene() = default;
    ReflectedScene(const ReflectedScene&) = delete;
    ReflectedScene& operator=(const ReflectedScene&) = delete;
    ~ReflectedScene();

    // The buffer and its depth buffer made (drawn at the detail scales against the frame) and
    // made the draw targets, cleared, with the lighting's reflection fog; the frame's state kept.
    // False, with nothing changed, when the lighting gives no size or there is no memory.
    bool begin(const uint8_t* lighting, const FrameBuffer& frame, float detailX, float detailY);
    // The alpha channel cleared to 0x80 (over the road's layer, under the cars' images).
    void clearAlpha() const;
    // The smoothing passes and the blend over the frame; the frame's state put back. The
    // buffers keep their memory for the next frame (given back on a change of size and at the
    // end): given back and taken again every frame, the texture sets that fill the rest of the
    // memory would be evicted and uploaded again each time.
    void end(const FrameBuffer& frame);
    void release();

    const FrameBuffer& buffer() const { return colour_; }

private:
    FrameBuffer colour_, depth_;
    ReflectedSceneSettings settings_;
    bool open_ = false;
    struct KeptState {
        bool texturing, alphaTest, depthTest, blending, fog, depthWrites;
        uint64_t blend;
        uint32_t colour;
    } kept_ = {};
};

// The passes the reflected scene is drawn with: the road's mirrored layer, then the cars' mirror
// images and their lamps' glare where the lighting's flags ask for them.
struct ReflectedScenePasses {
    void (*layer)(void* user) = nullptr;
    void (*cars)(void* user) = nullptr;
    void (*lamps)(void* user) = nullptr;
    void* user = nullptr;
};

// The whole reflected scene over the frame through the scene's buffers; false when the lighting
// gives it no buffer.
bool drawReflectedScene(ReflectedScene& scene, const uint8_t* lighting, const FrameBuffer& frame, float detailX,
                        float detailY, const ReflectedScenePasses& passes);
