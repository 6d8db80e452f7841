// Lights and materials as the game sets them: the reset values, the material levels and
// factors, the colour offset's console scale, light positions through the model-view matrix,
// and the lights' on and off switches.
#include <gtest/gtest.h>

#include "game/gl/gl_lighting.h"
#include "gl_fixture.h"

namespace {

class LightingTest : public GlTest {
public:
    void SetUp() override {
        GlTest::SetUp();
        rvgResetLighting();
        rvgMatrixMode(0);
        rvgLoadIdentity();
    }
    void TearDown() override {
        rvgResetLighting();
        rvgMaterialFactorsEnable(false);
        GlTest::TearDown();
    }
    static void expect4(const float* got, const float (&want)[4], const char* what) {
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(got[i], want[i]) << what << " " << i;
    }
};

}  // namespace

TEST_F(LightingTest, ResetGivesTheLibrarysStartingLightsAndMaterials) {
    const RvgLighting& l = rvgLighting;
    expect4(l.modelAmbient, {0.2f, 0.2f, 0.2f, 1}, "model ambient");
    expect4(l.light[0].diffuse, {1, 1, 1, 1}, "light 101 diffuse");
    expect4(l.light[0].position, {0, 0, 1, 0}, "light 101 position");
    expect4(l.light[0].spotDirection, {0, 0, -1, 0}, "light 101 spot");
    EXPECT_EQ(l.light[0].spotCutOff, 180.0f);
    expect4(l.light[1].diffuse, {0, 0, 0, 0}, "light 102 diffuse");
    expect4(l.front.ambient, {0.2f, 0.2f, 0.2f, 1}, "ambient");
    expect4(l.front.diffuse, {0.8f, 0.8f, 0.8f, 1}, "diffuse");
    expect4(l.materialLevel[0], {1, 1, 1, 1}, "level 0");
    expect4(l.materialLevel[2], {1, 1, 1, 1}, "level 2");
    expect4(l.materialLevel[3], {0, 0, 0, 0}, "level 3");
}

TEST_F(LightingTest, MaterialLevelsAndFactorsByKind) {
    struct LevelCase {
        int level;
        float v;
        int slot;
        float want[4];
    };
    const LevelCase levels[] = {{0, 0.25f, 0, {0.25f, 0.25f, 0.25f, 1}},
                                {2, 0.5f, 2, {0.5f, 0.5f, 0.5f, 1}},
                                {3, 0.75f, 3, {0.75f, 0.75f, 0.75f, 0}},
                                {1, 0.3f, 1, {0, 0, 0, 0}}};  // no level 1: nothing changes
    for (const LevelCase& c : levels) {
        rvgMaterialLevel(c.level, c.v);
        expect4(rvgLighting.materialLevel[c.slot], c.want, "level");
    }
    // Each factor kind and the factors it sets: 2 both ambient and diffuse, 4 the specular.
    struct FactorCase {
        int kind;
        bool sets[5];
    };
    const FactorCase factors[] = {{0, {1, 0, 0, 0, 0}}, {1, {0, 1, 0, 0, 0}}, {2, {1, 1, 0, 0, 0}},
                                  {3, {0, 0, 0, 1, 0}}, {4, {0, 0, 1, 0, 0}}, {5, {0, 0, 0, 0, 0}}};
    for (const FactorCase& c : factors) {
        rvgResetMaterials();
        rvgMaterialFactor1(c.kind, 0.5f);
        for (int f = 0; f < 5; ++f) {
            const float want = c.sets[f] ? 0.5f : 1.0f;
            EXPECT_EQ(rvgLighting.materialFactor[f][0], want) << c.kind << " factor " << f;
            EXPECT_EQ(rvgLighting.materialFactor[f][3], 1.0f) << c.kind << " factor " << f;
        }
    }
    // The factors are switched on and off as the library's capability 4097.
    rvgOverrideEnable(4097);
    EXPECT_EQ(rvgLighting.factorsOn, 1);
    rvgOverrideDisable(4097);
    EXPECT_EQ(rvgLighting.factorsOn, 0);
}

TEST_F(LightingTest, ColourOffsetIsKeptInTheConsolesScaleAndTheScaleAsGiven) {
    rvgColorOffset(0.5f, 0.25f, 1.0f, 1.0f);
    expect4(rvgLighting.colourOffset, {127.5f, 63.75f, 255.0f, 128.0f}, "offset");
    rvgColorScale(1, 1, 1, 0.5f);
    expect4(rvgLighting.colourScale, {1, 1, 1, 0.5f}, "scale");
}

TEST_F(LightingTest, PositionsGoThroughTheModelViewAndDirectionsAreNormalised) {
    rvgTranslate(1, 2, 3);
    const float direction[4] = {0, 0, 2, 0}, point[4] = {1, 1, 1, 1};
    rvgLightfv(102, 13, direction);
    expect4(rvgLighting.light[1].position, {0, 0, 1, 0}, "direction");
    rvgLightfv(103, 13, point);
    expect4(rvgLighting.light[2].position, {2, 3, 4, 1}, "point");
    const float exponent = 200.0f;
    rvgLightfv(102, 6, &exponent);
    EXPECT_EQ(rvgLighting.light[1].spotExponent, 128.0f);
    // Lights outside 101..108 change nothing.
    const RvgLight before = rvgLighting.light[7];
    rvgLightfv(109, 13, point);
    rvgLightfv(100, 13, point);
    EXPECT_EQ(std::memcmp(&before, &rvgLighting.light[7], sizeof before), 0);
    // The switches of lights 101..108.
    rvgEnable(104);
    EXPECT_EQ(rvgContext.lightEnabled[3], 1);
    rvgDisable(104);
    EXPECT_EQ(rvgContext.lightEnabled[3], 0);
}
