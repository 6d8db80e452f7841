// The depth of field's bands: which chain level is laid over the picture beyond which depth and
// at which alpha, worked out from the thin lens independently of the code; and the planes and
// aperture it takes from the projection.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/course_draw/depth_of_field.h"
#include "gl_fixture.h"

namespace {

// The lens of the tests: 35 mm over a 4:3 picture 448 lines high, f/2, focused at 10 m, a
// projection whose y scale is 10 (a narrow view, so that every far factor up to 8 has a depth).
struct Lens {
    double scale = 0.035 / std::sqrt(1.333 * 1.333 + 1.0);
    double aperture = scale * 0.5 * 10.0;
    double focus = 10.0, fNumber = 2.0, height = 448.0;
    double blur(double m) const { return m * (focus - aperture) * (scale / height) * fNumber; }
    double nearAt(double m) const { return aperture * aperture * focus / (aperture * aperture + blur(m)); }
    double farAt(double m) const { return aperture * aperture * focus / (aperture * aperture - blur(m)); }
};

class DepthOfFieldBands : public GlTest {
public:
    // The camera's projection: a frustum from `near` to `far` with the y scale 10.
    DepthOfField lensWith(float near, float far) {
        rvgMatrixMode(1);
        rvgLoadIdentity();
        rvgFrustum(-1.0f, 1.0f, -1.0f, 1.0f, near, far, 10.0f);
        rvgMatrixMode(0);
        DepthOfField dof;
        dof.setLens(35.0f, 1.333f);
        dof.setFNumber(2.0f);
        dof.setFocus(10.0f);
        dof.fromProjection();
        return dof;
    }
    std::vector<DofBand> bandsOf(const DepthOfField& dof) {
        DofBand out[DepthOfField::kMaxBands];
        return std::vector<DofBand>(out, out + dof.bands(448.0f, out));
    }
    GameFpMode fp_;
    Lens lens_;
};

void expectBand(const DofBand& got, double depth, int level, float alpha, const char* what) {
    EXPECT_NEAR(got.depth, depth, 1e-3 * std::max(1.0, depth)) << what;
    EXPECT_EQ(got.level, level) << what;
    EXPECT_FLOAT_EQ(got.alpha, alpha) << what;
}

TEST_F(DepthOfFieldBands, ThePlanesAndTheApertureComeFromTheProjection) {
    const DepthOfField dof = lensWith(0.5f, 800.0f);
    EXPECT_NEAR(dof.nearPlane(), 0.5f, 1e-3f);
    EXPECT_NEAR(dof.farPlane(), 800.0f, 0.5f);
    EXPECT_NEAR(dof.lensScale(), lens_.scale, 1e-6);
    EXPECT_NEAR(dof.aperture(), lens_.aperture, 1e-5);
}

TEST_F(DepthOfFieldBands, NearBandsThenTheSharpPictureThenFarBandsFromCoarseToFine) {
    const std::vector<DofBand> b = bandsOf(lensWith(0.1f, 1000.0f));
    // Near: factors 4, 2, 1 (one step per doubling) with levels 2, 1, 0; each band reaches from
    // the one before it (the first from the eye) outwards. Then the sharp picture beyond the
    // last near depth; then the far factors 1, 1.41, 2, 2.83, 4, 5.66, 8 (two steps per
    // doubling) with levels 0, 0, 1, 1, 2, 2, 3 and alphas 0.5 and 1 in turn.
    ASSERT_EQ(b.size(), 3u + 1u + 7u);
    expectBand(b[0], 0.0, 2, 1.0f, "near x4");
    expectBand(b[1], lens_.nearAt(4), 1, 1.0f, "near x2");
    expectBand(b[2], lens_.nearAt(2), 0, 1.0f, "near x1");
    expectBand(b[3], lens_.nearAt(1), DepthOfField::kSource, 1.0f, "sharp");
    const int levels[7] = {0, 0, 1, 1, 2, 2, 3};
    for (int k = 0; k < 7; ++k)
        expectBand(b[size_t(4 + k)], lens_.farAt(std::pow(2.0, k / 2.0)), levels[k], k % 2 ? 1.0f : 0.5f, "far");
    for (size_t i = 5; i < b.size(); ++i) EXPECT_GT(b[i].depth, b[i - 1].depth) << "far bands go outwards";
}

TEST_F(DepthOfFieldBands, ANearBandInsideTheNearPlaneIsSkippedAndTheNextStartsWhereTheLastDrawnEnded) {
    // The near plane between the depths of the factors 4 and 2.
    const float near = float((lens_.nearAt(4) + lens_.nearAt(2)) / 2);
    const std::vector<DofBand> b = bandsOf(lensWith(near, 1000.0f));
    ASSERT_GE(b.size(), 3u);
    expectBand(b[0], 0.0, 1, 1.0f, "near x2, the first drawn");
    expectBand(b[1], lens_.nearAt(2), 0, 1.0f, "near x1");
    expectBand(b[2], lens_.nearAt(1), DepthOfField::kSource, 1.0f, "sharp");
}

TEST_F(DepthOfFieldBands, FarBandsEndAtTheFarPlaneOrWhereTheLensHasNoDepth) {
    // The far plane between the factors 2 and 2.83: the bands of 1, 1.41 and 2 remain.
    const float far = float((lens_.farAt(2.0) + lens_.farAt(std::sqrt(8.0))) / 2);
    std::vector<DofBand> b = bandsOf(lensWith(0.1f, far));
    ASSERT_EQ(b.size(), 3u + 1u + 3u);
    expectBand(b.back(), lens_.farAt(2.0), 1, 0.5f, "far x2");
    // A wide view (y scale 1): the aperture is so small that no far factor has a depth.
    rvgMatrixMode(1);
    rvgLoadIdentity();
    rvgFrustum(-1.0f, 1.0f, -1.0f, 1.0f, 0.1f, 1000.0f, 1.0f);
    rvgMatrixMode(0);
    DepthOfField wide;
    wide.setFNumber(2.0f);
    wide.fromProjection();
    b = bandsOf(wide);
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(b.back().level, DepthOfField::kSource);
}

}  // namespace
