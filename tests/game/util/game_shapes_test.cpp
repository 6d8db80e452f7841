#include "game/util/game_shapes.h"

#include <gtest/gtest.h>

#include "gl_fixture.h"

namespace {

// The packet buffer is the game memory the strips' positions are named in.
class ShapesTest : public GlTest {
public:
    void SetUp() override {
        GlTest::SetUp();
        rvg_game_memory_set(packet_, sizeof packet_);
        list_ = &begin();
    }
    void TearDown() override {
        GlTest::TearDown();
        rvg_game_memory_set(nullptr, uint64_t(1) << 32);
    }

    // The four corners of the last strip recorded.
    std::vector<float> lastStrip() {
        auto strips = ofKind(*list_, RVG_STRIP);
        if (strips.empty()) return {};
        auto* p = reinterpret_cast<const RvgStripPayload*>(strips.back().payload);
        if (p->count != 4) return {};
        const auto* at = reinterpret_cast<const float*>(rvg_game_ptr(p->positions, 48));
        return at ? std::vector<float>(at, at + 12) : std::vector<float>();
    }

    CommandList* list_ = nullptr;
};

}  // namespace

TEST_F(ShapesTest, ARectangleIsAStripAroundItsCentre) {
    gameutil::drawRectangle(100.0f, 50.0f, 40.0f, 20.0f);
    EXPECT_EQ(lastStrip(), (std::vector<float>{80, 40, 0, 120, 40, 0, 80, 60, 0, 120, 60, 0}));
}

TEST_F(ShapesTest, AThickLineIsABandOneUnitHigh) {
    // Along y by 10 with width 4: the band is offset by (4 / 2) x 10 / 10 = 2 across.
    gameutil::drawThickLine(5.0f, 0.0f, 1.0f, 5.0f, 10.0f, 2.0f, 4.0f);
    EXPECT_EQ(lastStrip(), (std::vector<float>{7, -0.5f, 1, 3, 0.5f, 1, 7, 9.5f, 2, 3, 10.5f, 2}));
    // Along x there is no offset; a line of no length is drawn without one.
    gameutil::drawThickLine(0.0f, 3.0f, 0.0f, 8.0f, 3.0f, 0.0f, 4.0f);
    EXPECT_EQ(lastStrip(), (std::vector<float>{0, 2.5f, 0, 0, 3.5f, 0, 8, 2.5f, 0, 8, 3.5f, 0}));
    gameutil::drawThickLine(1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 4.0f);
    EXPECT_EQ(lastStrip(), (std::vector<float>{1, 0.5f, 1, 1, 1.5f, 1, 1, 0.5f, 1, 1, 1.5f, 1}));
}
