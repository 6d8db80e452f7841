// The depth of field of a played-back race: a thin lens blurs the picture in front of and behind
// its focus distance. A chain of five reduced copies of the picture is built in a work buffer and
// laid back over the picture in depth bands, each band limited by the depth test against the
// depth buffer, so that farther and nearer parts get the more reduced (blurrier) copies.
#pragma once

#include <cstdint>

struct FrameBuffer;
struct DepthBuffer;

// One band: the screen depth (metres ahead of the eye) that limits it, the chain level laid over
// what lies beyond it (DepthOfField::kSource: the sharp picture) and the level's alpha.
struct DofBand {
    float depth;
    int level;
    float alpha;
};

class DepthOfField {
public:
    static constexpr int kLevels = 5;
    static constexpr int kSource = -1;
    static constexpr int kMaxBands = 64;
    // The chain's levels in the 640 x 224 work buffer: {x, y, width, height}.
    static const int kLevelRects[kLevels][4];

    DepthOfField();

    void setLens(float focalLength, float ratio);
    // Near plane, far plane and aperture term from the current projection matrix.
    void fromProjection();
    void setFNumber(float n) { fNumber_ = n; }
    void setFocus(float metres) { focus_ = metres; }

    // The depths at which a point is blurred by the factor m, in front of and behind the focus.
    float nearDepth(float m, float sourceHeight) const;
    float farDepth(float m, float sourceHeight) const;
    // The bands in drawing order: the near ones, the sharp picture, the far ones. Returns the count.
    int bands(float sourceHeight, DofBand* out) const;

    // Builds the chain from the source into the scratch buffer (640 x 224) and lays its levels
    // and the source over the target, against the depth buffer.
    void apply(const FrameBuffer& target, const FrameBuffer& source, const DepthBuffer& depth,
               const FrameBuffer& scratch, int xOffset, int yOffset) const;
    // The picture copied as it is into a buffer of its size (the sharp source of `apply`).
    static void keepPicture(const FrameBuffer& picture, const FrameBuffer& into);
    void buildChain(const FrameBuffer& source, const FrameBuffer& scratch) const;
    void drawLevel(const FrameBuffer& scratch, int level, float alpha, int width, int height) const;

    float focalLength() const { return focalLength_; }
    float lensScale() const { return lensScale_; }
    float aperture() const { return aperture_; }
    float nearPlane() const { return nearPlane_; }
    float farPlane() const { return farPlane_; }

private:
    float focalLength_ = 35.0f;  // mm
    float lensScale_;
    float fNumber_ = 2.0f;
    float aperture_ = 0.035f;
    float focus_ = 10.0f;  // m
    float farPlane_ = 0.1f;
    float nearPlane_ = 1000.0f;
    float largestFar_ = 8.0f;
    float largestNear_ = 4.0f;
    int farSteps_ = 2;
    int nearSteps_ = 1;
};
