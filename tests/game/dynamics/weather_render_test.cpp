// The weather's drops drawn through the renderer over a picture whose left half is light and right
// half black, 100 m away: a drop 16 m ahead shows the picture behind it magnified (its middle row
// samples the picture at 0.8 of its distance from the drop's centre), half over half with the
// picture itself; outside the drop the picture is untouched.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "game/gl/particle_field.h"
#include "camera_frame.h"
#include "targets_fixture.h"

namespace {

constexpr int kW = 640, kH = 448;
// A point (x, y, z) lands at 320 + 320 x / -z.
constexpr float kFocal = 320.0f;
constexpr int kLight = 200;

class WeatherRender : public CameraFrameTargets {
protected:
    // The picture, then the field's draw; the frame read back.
    std::vector<uint32_t> drawn(ParticleField* field) {
        FrameBuffer& frame = beginCameraFrame(packets_, kW, kH, kFocal);
        rvgDepthFunc(1);  // always, writing the depth
        rvgDepthMask(1);
        rvgProjectionClip(100.0f);
        rvgColor(0x80000000u | kLight << 16 | kLight << 8 | kLight);
        rvgDrawRect(0, 0, kW / 2, kH);
        rvgDepthFunc(3);  // greater or equal, as the race draws
        if (field) particleFieldDraw(field);
        endCameraFrame();
        NativeTarget* t = rvg_colour_target_at(uint32_t(frame.address / 64));
        return t ? read(t->texture.get()) : std::vector<uint32_t>{};
    }
};

int red(const std::vector<uint32_t>& frame, int x, int y) { return int(cameraFramePixel(frame, kW, kH, x, y) & 0xFF); }

TEST_F(WeatherRender, ADropShowsThePictureBehindItMagnifiedHalfOverThePicture) {
    FieldParticle particle{};
    ParticleField field{};
    particleFieldInit(&field, &particle, 1);
    particleFieldSet(&field, 40.0f, 32.0f, 8.0f, 16.0f, 0.0f, 0.0f);
    // 16 m ahead, 1 m right: its centre at x = 340; the drop 40 across its middle row's half
    // widths (2 x 0.58 x 40 = 46.4 either side).
    particle = {{1.0f, 0.0f, -16.0f, 1.0f}, {}};
    const std::vector<uint32_t> without = drawn(nullptr);
    const std::vector<uint32_t> with = drawn(&field);
    ASSERT_FALSE(without.empty());
    ASSERT_FALSE(with.empty());
    const int y = kH / 2;
    struct Case {
        int x;
        int expected;  // half the picture at x, half the picture at 340 + 0.8 (x - 340)
    };
    for (const Case& c : {Case{300, kLight}, Case{310, kLight}, Case{318, kLight / 2}, Case{330, 0}, Case{370, 0},
                          Case{250, kLight}, Case{420, 0}}) {
        SCOPED_TRACE(c.x);
        EXPECT_NEAR(red(with, c.x, y), c.expected, 6);
    }
    // Away from the drop the picture is the picture drawn without it.
    for (int x : {40, 200, 500, 600}) EXPECT_EQ(cameraFramePixel(with, kW, kH, x, y), cameraFramePixel(without, kW, kH, x, y)) << x;
    EXPECT_EQ(red(without, 318, y), kLight);
}

}  // namespace
