// Lights and materials as the game sets them: the reset values, the material levels and
// factors, the colour offset's console scale, light positions through the model-view matrix,
// and the lights' on and off switches. Then lit model draws and lit vertex arrays against the
// lighting model written out here in double precision: the lights taken into the drawn object's
// space, their slots, products and scene colour, the block each program reads, and the
// processor's per-vertex colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "game/gl/gl_lighting.h"
#include "game/gl/gl_model.h"
#include "gl_fixture.h"

namespace {

// The library keeps its lighting in globals such as rvgLighting and rvgContext, so what one test
// sets would still be there for the next. The fixture therefore puts the lighting back to its
// start on both sides of a test.
class LightingTest : public GlTest {
public:
    // The base fixture goes first. The identity loaded into matrix mode 0 matters to the light
    // tests, since a light's position goes through the model-view at the moment it is given.
    void SetUp() override {
        GlTest::SetUp();
        rvgLightingStart();
        rvgMatrixMode(0);
        rvgLoadIdentity();
    }
    // Resets the lighting before the base takes its own state down, so levels, factors and offsets
    // from this test do not leak into another suite.
    void TearDown() override {
        rvgLightingStart();
        GlTest::TearDown();
    }
    // Taking a reference to an array lets callers pass a braced list. The comparison allows a few
    // units in the last place, which values such as 0.2f and 63.75f need after arithmetic.
    static void expect4(const float* got, const float (&want)[4], const char* what) {
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(got[i], want[i]) << what << " " << i;
    }
};

}  // namespace

// Checks the state SetUp has just left, without a call of its own. Lights are numbered from 101,
// so light[0] is light 101 and light[1] is light 102.
TEST_F(LightingTest, ResetGivesTheLibrarysStartingLightsAndMaterials) {
    const RvgLighting& l = rvgLighting;
    expect4(l.modelAmbient, {0.2f, 0.2f, 0.2f, 1}, "model ambient");
    expect4(l.light[0].diffuse, {1, 1, 1, 1}, "light 101 diffuse");
    expect4(l.light[0].specular, {1, 1, 1, 1}, "light 101 specular");
    expect4(l.light[0].ambient, {0, 0, 0, 1}, "light 101 ambient");
    EXPECT_EQ(l.light[0].constant, 1.0f);
    EXPECT_EQ(l.light[0].quadratic, 1.0f);
    // The exponent is also held as a code for rvgPow, and the two must agree from the start; a
    // reset that cleared only the exponent would fail here.
    EXPECT_EQ(l.light[0].spotCode, rvgPowCode(0.0f));
    expect4(l.viewer, {0, 0, 0, 1}, "viewer");
    expect4(l.front.specular, {0, 0, 0, 1}, "specular");
    expect4(l.front.emission, {0, 0, 0, 1}, "emission");
    EXPECT_EQ(l.colourMaterialKind, 2);
    EXPECT_EQ(l.faceMask, 1);
    // The whole word is compared, not a mask, so the bits 0x10, 0x20 and 0x40 that other tests
    // look at must be clear after a reset.
    EXPECT_EQ(rvgContext.lightingChanges, 0x07u);
    expect4(l.light[0].position, {0, 0, 1, 0}, "light 101 position");
    expect4(l.light[0].spotDirection, {0, 0, -1, 0}, "light 101 spot");
    EXPECT_EQ(l.light[0].spotCutOff, 180.0f);
    // Light 101 alone is checked to start white. Light 102 starts black, and would add nothing if
    // it were enabled without being given colours.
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
    // A level is one grey written to three channels. The fourth is 1 for levels 0 and 2 but 0 for
    // level 3, so 0.75 at level 3 becomes (0.75, 0.75, 0.75, 0).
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
    // The columns of sets are ambient, diffuse, specular, emission and a fifth factor that none of
    // these kinds touches. Kinds and columns do not line up: kind 3 sets column 3, but kind 4 sets
    // column 2.
    const FactorCase factors[] = {{0, {1, 0, 0, 0, 0}}, {1, {0, 1, 0, 0, 0}}, {2, {1, 1, 0, 0, 0}},
                                  {3, {0, 0, 0, 1, 0}}, {4, {0, 0, 1, 0, 0}}, {5, {0, 0, 0, 0, 0}}};
    // One grey (0.5) or three channels (0.5, 0.25, 0.125), the fourth always 1.
    const float grey[3] = {0.5f, 0.5f, 0.5f}, colour[3] = {0.5f, 0.25f, 0.125f};
    for (const FactorCase& c : factors) {
        for (const float* v : {grey, colour}) {
            // Factors stay until they are set again, so without a reset on each pass the ones left
            // by the last kind would break the expectation of 1 for those this kind does not set.
            rvgLightingStart();
            // The pointer itself tells which array is in use: grey goes through the one-value
            // call, colour through the three-value call.
            if (v == grey) rvgMaterialFactor1(c.kind, 0.5f);
            else rvgMaterialFactor3(c.kind, colour[0], colour[1], colour[2]);
            for (int f = 0; f < 5; ++f) {
                for (int i = 0; i < 3; ++i)
                    EXPECT_EQ(rvgLighting.materialFactor[f][i], c.sets[f] ? v[i] : 1.0f) << c.kind << " factor " << f;
                EXPECT_EQ(rvgLighting.materialFactor[f][3], 1.0f) << c.kind << " factor " << f;
            }
        }
    }
    // The factors are switched on and off as the library's capability 4097.
    rvgOverrideEnable(4097);
    EXPECT_EQ(rvgLighting.factorsOn, 1);
    rvgOverrideDisable(4097);
    EXPECT_EQ(rvgLighting.factorsOn, 0);
}

TEST_F(LightingTest, MaterialRecordsAreScaledByTheFactorsWhenTheyAskAndTheFactorsAreOn) {
    // The record is four colours of four floats, then the shininess at float 16 and a word of
    // flags at float 17. The rest stays zero.
    alignas(16) float record[20] = {0.5f, 0.5f, 0.5f, 1, 0.8f, 0.6f, 0.4f, 1, 1, 1, 1, 1, 0.1f, 0.2f, 0.3f, 1, 12};
    // The rows follow the record's order of ambient, diffuse, specular, emission. That is why the
    // third row is given to kind 4 and the last to kind 3 below.
    const float factors[4][4] = {{0.5f, 0.25f, 2, 0.75f}, {2, 1, 0.5f, 0.5f}, {0.25f, 0.5f, 0.75f, 1}, {3, 2, 1, 0.5f}};
    rvgMaterialFactor(0, factors[0][0], factors[0][1], factors[0][2], factors[0][3]);
    rvgMaterialFactor(1, factors[1][0], factors[1][1], factors[1][2], factors[1][3]);
    rvgMaterialFactor(4, factors[2][0], factors[2][1], factors[2][2], factors[2][3]);
    rvgMaterialFactor(3, factors[3][0], factors[3][1], factors[3][2], factors[3][3]);
    const rvgMaterialRecord& m = rvgLighting.front;
    const float* colours[4] = {m.ambient, m.diffuse, m.specular, m.emission};
    struct Case {
        bool on;
        uint32_t flags;
    };
    // Scaling needs both the switch and the record's flag. These cases are both set, then each one
    // missing in turn.
    for (const Case c : {Case{true, 1}, Case{true, 0}, Case{false, 1}}) {
        rvgMaterialFactorsEnable(c.on);
        // The flag is an integer inside a float array. Its bits are copied, as assigning 1 would
        // store the bit pattern of 1.0f instead.
        std::memcpy(&record[17], &c.flags, 4);
        rvgMaterial(record);
        // With both set, the ambient green becomes 0.5 x 0.25 = 0.125; otherwise it stays 0.5.
        const bool scaled = c.on && c.flags;
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < 4; ++i)
                EXPECT_FLOAT_EQ(colours[k][i], record[4 * k + i] * (scaled ? factors[k][i] : 1.0f))
                    << c.on << c.flags << " colour " << k << " " << i;
        // The factors cover the four colours only, so the shininess comes through unchanged in the
        // scaled case too.
        EXPECT_EQ(m.shininess, 12.0f);
    }
}

TEST_F(LightingTest, ColourOffsetIsKeptInTheConsolesScaleAndTheScaleAsGiven) {
    rvgColorOffset(0.5f, 0.25f, 1.0f, 1.0f);
    // Red, green and blue are multiplied by 255 and alpha by 128: 0.5 gives 127.5, while an alpha
    // of 1 gives 128.
    expect4(rvgLighting.colourOffset, {127.5f, 63.75f, 255.0f, 128.0f}, "offset");
    rvgColorScale(1, 1, 1, 0.5f);
    expect4(rvgLighting.colourScale, {1, 1, 1, 0.5f}, "scale");
}

TEST_F(LightingTest, PositionsGoThroughTheModelViewAndDirectionsAreNormalised) {
    // A translation tells the two sorts of position apart. The direction, with a fourth component
    // of 0, ignores it and is only cut from length 2 to 1; the point (1, 1, 1, 1) moves to (2, 3,
    // 4, 1).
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
    const rvgLight before = rvgLighting.light[7];
    rvgLightfv(109, 13, point);
    rvgLightfv(100, 13, point);
    EXPECT_EQ(std::memcmp(&before, &rvgLighting.light[7], sizeof before), 0);
    // The switches of lights 101..108.
    rvgEnable(104);
    EXPECT_EQ(rvgContext.lightEnabled[3], 1);
    rvgDisable(104);
    EXPECT_EQ(rvgContext.lightEnabled[3], 0);
}

namespace {

using Vec = std::array<double, 4>;
constexpr double kPi = 3.14159265358979323846;
constexpr double kHalf = 0.70710678118654752;  // the square root of one half

// A fourth position component of 0 makes a directional light and 1 a point light. The cone and the
// attenuation count for point lights only, and a cut-off of 180 means no cone.
struct TestLight {
    int number;
    Vec position;  // as given, with the model-view the identity
    Vec ambient, diffuse, specular;
    double cutOff = 180, exponent = 0, attenuation[3] = {1, 0, 0};
    Vec spot = {0, 0, -1, 0};
};

struct TestMaterial {
    Vec ambient, diffuse, specular, emission;
    double shininess;
};

// Leaves out the fourth component, so an alpha of 1 does not make a black colour look lit.
double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// Divides all four components by the length of the first three. The vector must not be zero in
// those three, or the result is not a number.
Vec unit(Vec v) {
    const double n = std::sqrt(dot(v, v));
    for (double& x : v) x /= n;
    return v;
}

// A rigid model-view: a turn of (cos 0.6, sin 0.8) about Y and a translation, and its inverse
// applied to row vectors.
const float kModelView[16] = {0.6f, 0, -0.8f, 0, 0, 1, 0, 0, 0.8f, 0, 0.6f, 0, 3, -2, 5, 1};
// The model scale while capability 18 is on: the object's x, y and z are that much larger, so a
// vector's components into the object shrink by it.
Vec g_modelScale = {1, 1, 1, 1};
// For a rigid row-vector matrix the inverse is the transposed rotation, with the translation
// carried through it and negated. With a model scale of 1 the camera (0, 0, 0, 1) comes out as
// (2.2, 2, -5.4, 1): the first component is -(3 x 0.6 - 5 x 0.8). A fourth component of 0 drops
// the translation, so directions only turn.
Vec toObject(Vec v) {
    for (int k = 0; k < 3; ++k) v[k] /= g_modelScale[k];
    double m[4][4];
    for (int i = 0; i < 16; ++i) m[i / 4][i % 4] = kModelView[i];
    // Upper 3 x 3 transposed; the translation t becomes -(t x transposed).
    Vec out{};
    for (int k = 0; k < 3; ++k) {
        double t = -(m[3][0] * m[k][0] + m[3][1] * m[k][1] + m[3][2] * m[k][2]);
        out[k] = v[0] * m[k][0] + v[1] * m[k][1] + v[2] * m[k][2] + v[3] * t;
    }
    out[3] = v[3];
    return out;
}

// The lights keep the order in which they are listed, and that order decides who gets a slot. The
// model ambient defaults to the library's reset value.
struct TestScene {
    std::vector<TestLight> lights;
    TestMaterial material;
    bool local = false;
    Vec modelAmbient = {0.2, 0.2, 0.2, 1};
};

// What the library should light with: lights in the object's space, the slots of the first four
// contributing directional lights, products and scene colour.
struct Expected {
    // The direction the camera looks along, (0, 0, -1), taken into the object's space and made
    // unit length. It serves every vertex unless the viewer is local.
    Vec view;
    Vec eye;
    std::vector<Vec> direction, half;  // per light
    // Indexed by the light's place in the scene, not by its number. It holds -1 for a light
    // without a slot.
    int slotOf[8];
    int slots = 0;
    bool specular = false;
    Vec scene;
};

// Works out what the draw should use from the scene, kModelView and g_modelScale. The scale must
// already be the one the library was given, as toObject reads it.
Expected expectedLights(const TestScene& s) {
    Expected e{};
    e.view = unit(toObject({0, 0, -1, 0}));
    e.eye = toObject({0, 0, 0, 1});
    bool lightSpecular = false;
    Vec ambient = s.modelAmbient;
    for (size_t i = 0; i < s.lights.size(); ++i) {
        const TestLight& l = s.lights[i];
        Vec p = l.position;
        if (p[3] == 0) p = unit(p);
        Vec d = toObject(p);
        // A rotation keeps the length, but a model scale does not, so a direction is made unit
        // length again after the change of space. A point must keep its distance and is left
        // alone.
        if (p[3] == 0) d = unit(d);
        Vec h;
        // The half vector lies between the light and the way back to the viewer, hence the minus.
        // In camera space kWhite gives (0, 0, 1) - (0, 0, -1) = (0, 0, 2), which becomes (0, 0,
        // 1).
        for (int k = 0; k < 4; ++k) h[k] = d[k] - e.view[k];
        e.direction.push_back(d);
        e.half.push_back(unit(h));
        const bool contributes = dot(l.diffuse, l.diffuse) > 0 || dot(l.specular, l.specular) > 0;
        // The counter moves only when every condition holds, so slots are handed out without gaps.
        // With five directional lights the fifth gets -1.
        e.slotOf[i] = contributes && p[3] == 0 && e.slots < 4 ? e.slots++ : -1;
        lightSpecular |= dot(l.specular, l.specular) > 0;
        // Ambient is added for each light, with or without a slot. That is how kDark and kLamp
        // still change the scene colour.
        for (int k = 0; k < 4; ++k) ambient[k] += l.ambient[k];
    }
    e.specular = lightSpecular && dot(s.material.specular, s.material.specular) > 0;
    // With kMatte under kWhite the red is 0 + 0.2 x (0.2 + 0.1) = 0.06, and the blue is 0.1 + 0.3
    // x (0.2 + 0.1) = 0.19.
    for (int k = 0; k < 4; ++k) e.scene[k] = s.material.emission[k] + s.material.ambient[k] * ambient[k];
    return e;
}

// Gives the scene to the library through its public calls. The model-view must be the identity
// here so that positions are kept as written; drawing loads kModelView afterwards.
void setScene(const TestScene& s) {
    rvgMatrixMode(0);
    rvgLoadIdentity();
    rvgResetLighting();
    // The loops set one scene after another, and only the lights of the present one may be on.
    for (int n = 101; n <= 108; ++n) rvgDisable(n);
    auto f4 = [](const Vec& v, float out[4]) {
        for (int k = 0; k < 4; ++k) out[k] = float(v[k]);
    };
    float v[4];
    f4(s.modelAmbient, v);
    rvgLightModelfv(0, v);
    const float local = s.local ? 1.0f : 0.0f;
    rvgLightModelfv(1, &local);
    for (const TestLight& l : s.lights) {
        rvgEnable(l.number);
        f4(l.position, v), rvgLightfv(l.number, 13, v);
        f4(l.ambient, v), rvgLightfv(l.number, 0, v);
        f4(l.diffuse, v), rvgLightfv(l.number, 1, v);
        f4(l.specular, v), rvgLightfv(l.number, 4, v);
        f4(l.spot, v), rvgLightfv(l.number, 5, v);
        const float scalars[5] = {float(l.exponent), float(l.cutOff), float(l.attenuation[0]),
                                  float(l.attenuation[1]), float(l.attenuation[2])};
        // Parameters 6 to 10 are the exponent, the cut-off and the three attenuation terms, so the
        // order of the scalars array must not change.
        for (int k = 0; k < 5; ++k) rvgLightfv(l.number, 6 + k, &scalars[k]);
    }
    // Twenty floats' worth of bytes, all zero at first. The flag word after the shininess stays 0,
    // so this record does not ask for the material factors.
    alignas(16) uint8_t record[80] = {};
    const Vec* colours[4] = {&s.material.ambient, &s.material.diffuse, &s.material.specular, &s.material.emission};
    for (int c = 0; c < 4; ++c) {
        f4(*colours[c], v);
        std::memcpy(record + 16 * c, v, 16);
    }
    const float shininess = float(s.material.shininess);
    std::memcpy(record + 64, &shininess, 4);
    rvgMaterial(record);
}

const TestLight kWhite = {101, {0, 0, 1, 0}, {0.1, 0.1, 0.1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};
// Its direction has length 3, so it also tests normalising: the unit vector is (1/3, 2/3, 2/3).
const TestLight kRed = {102, {1, 2, 2, 0}, {0.05, 0, 0, 0}, {0.9, 0.2, 0.1, 1}, {0.5, 0.4, 0.3, 1}};
const TestLight kBlue = {103, {-1, 1, 0.5, 0}, {0, 0, 0.1, 0}, {0.1, 0.2, 0.8, 1}, {0.2, 0.2, 0.6, 1}};
// Ambient only: it brightens the scene colour but must not use up a slot.
const TestLight kDark = {104, {0, 1, 0, 0}, {0.3, 0.3, 0.3, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
// The fourth position component is 1, so this is a point light. It gets no slot in a model's
// block, though the processor's vertex lighting uses it in full.
const TestLight kLamp = {105, {1, 1, -3, 1}, {0.1, 0.1, 0, 0}, {0.5, 0.5, 0.2, 1}, {0.3, 0.3, 0.3, 1}};
const TestLight kGreen = {106, {0, -1, 1, 0}, {0, 0.1, 0, 0}, {0.1, 0.7, 0.1, 1}, {0.1, 0.5, 0.1, 1}};
const TestLight kAmber = {107, {2, 0, 1, 0}, {0, 0, 0, 0}, {0.8, 0.5, 0.1, 1}, {0.4, 0.3, 0.1, 1}};
const TestMaterial kShiny = {{0.3, 0.3, 0.3, 1}, {0.7, 0.6, 0.5, 1}, {0.8, 0.8, 0.8, 1}, {0.05, 0.02, 0, 0.5}, 8};
// A black specular turns the specular part off whatever the lights' own specular colours are.
const TestMaterial kMatte = {{0.2, 0.25, 0.3, 1}, {0.6, 0.7, 0.8, 1}, {0, 0, 0, 1}, {0, 0, 0.1, 1}, 20};

class LitDrawTest : public LightingTest {
public:
    // One model part of a lighting kind and flags drawn with the test's model-view.
    RvgModelPart drawPart(uint32_t lighting, uint8_t flags) {
        CommandList& list = begin();
        rvgMatrixMode(0);
        // Loaded after the scene was set, so the lights hold camera-space positions and the
        // library has to bring them into the object's space itself.
        rvgLoadMatrix(kModelView);
        // Room for the header and one part entry of 8 bytes. Being static, the entry starts as
        // zeros.
        alignas(16) static uint8_t block[16 + 8];
        auto* model = reinterpret_cast<RvgModelHeader*>(block);
        *model = RvgModelHeader{};
        model->lighting = uint8_t(lighting);
        model->flags = flags;
        model->partCount = 1;
        rvgDrawModel(model);
        auto models = ofKind(list, RVG_MODEL);
        RvgModelPart part{};
        // The part is copied by value before the frame ends, so callers do not depend on the
        // command list's memory. If no model was recorded, they get an empty part.
        if (!models.empty()) part = reinterpret_cast<const RvgModelPayload*>(models.back().payload)->part;
        rvgEndFrame();
        return part;
    }
    // A unit is four floats, 16 bytes. The tolerance is absolute up to 1 and relative above it:
    // 0.0001 for a direction, but 0.0255 for a colour of 255.
    static void expectBlock(const RvgModelPart& part, const std::vector<Vec>& want, const char* what) {
        // A wrong count ends the check here, before the loop could read units the block does not
        // have.
        ASSERT_EQ(part.lighting_units, int32_t(want.size())) << what;
        for (size_t u = 0; u < want.size(); ++u) {
            float got[4];
            std::memcpy(got, part.lighting + 16 * u, 16);
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(got[k], want[u][k], 1e-4 * std::max(1.0, std::fabs(want[u][k])))
                    << what << ": unit " << u << " component " << k;
        }
    }
};

}  // namespace

TEST_F(LitDrawTest, ModelPartsCarryTheLightingBlockOfTheirProgram) {
    struct Case {
        const char* what;
        std::vector<TestLight> lights;
        TestMaterial material;
        uint32_t lighting;
        uint8_t flags;
        bool local;
        uint32_t program;
    };
    TestMaterial glossy = kShiny, dull = kShiny;
    glossy.shininess = 30;
    dull.shininess = 2;
    // The program follows the kind of block and the shininess. For shininess 2, 8 and 30 it is 87,
    // 130 and 175 with up to two slots, 222, 277 and 332 with more, and 429, 481 and 538 with a
    // local viewer. Without specular it is 389 for one light and for three.
    const Case cases[] = {
        {"one light, no specular", {kWhite}, kMatte, 1, 0, false, 389},
        {"three lights, no specular, full range", {kWhite, kRed, kBlue}, kMatte, 1, 3, false, 389},
        {"one light, shininess below 6", {kWhite}, dull, 1, 1, false, 87},
        {"two lights, shininess 8", {kWhite, kRed}, kShiny, 1, 2, false, 130},
        {"two lights and a dark one", {kRed, kBlue, kDark}, glossy, 1, 0, false, 175},
        {"three lights", {kWhite, kRed, kBlue}, kShiny, 1, 0, false, 277},
        {"five lights, four slots", {kWhite, kRed, kBlue, kGreen, kAmber}, glossy, 1, 3, false, 332},
        {"three lights, shininess below 6", {kWhite, kRed, kBlue}, dull, 1, 2, false, 222},
        {"local viewer, shininess below 6", {kWhite}, dull, 4, 3, false, 429},
        {"a lamp beside a light", {kWhite, kLamp}, dull, 1, 0, false, 87},
        {"local viewer by kind", {kRed}, kShiny, 4, 0, false, 481},
        {"local viewer by the light model", {kBlue}, glossy, 1, 1, true, 538},
        {"local viewer with two lights", {kWhite, kRed}, kShiny, 4, 0, false, 78},
    };
    for (const Case& c : cases) {
        TestScene scene{c.lights, c.material, c.local};
        setScene(scene);
        // The lamp's case also draws with a model scale.
        const bool scaled = c.program == 87 && c.lights.size() == 2;
        // The expectation and the library must be given the same scale, and both go back to no
        // scaling for the other cases.
        g_modelScale = scaled ? Vec{2, 0.5, 4, 1} : Vec{1, 1, 1, 1};
        rvgModelScale(float(g_modelScale[0]), float(g_modelScale[1]), float(g_modelScale[2]));
        if (scaled) rvgEnable(18);
        const RvgModelPart part = drawPart(c.lighting, c.flags);
        rvgDisable(18);
        EXPECT_EQ(part.light_program, c.program) << c.what;
        // Two lights with a local viewer get the program an unlit model has, so there is no block
        // to compare.
        if (c.program == 78) continue;
        const Expected e = expectedLights(scene);
        // Flag 1 puts the colours on a range of 255 instead of 128, and flag 2 does the same for
        // alpha alone. With flags 2, a white of 1 becomes (128, 128, 128, 255).
        const double a = (c.flags & 1) ? 255 : 128, b = (c.flags & 2) ? 255 : 128;
        auto scale = [&](const Vec& v) { return Vec{v[0] * a, v[1] * a, v[2] * a, v[3] * b}; };
        // Directions are stored by component: rows[0] holds the x of slots 0 to 3, rows[1] the y,
        // rows[2] the z. Unused slots stay zero.
        Vec rows[3] = {}, halves[3] = {}, diffuse[4] = {}, specular[4] = {};
        for (size_t i = 0; i < c.lights.size(); ++i) {
            const int slot = e.slotOf[i];
            if (slot < 0) continue;
            for (int k = 0; k < 3; ++k) rows[k][slot] = e.direction[i][k], halves[k][slot] = e.half[i][k];
            for (int k = 0; k < 4; ++k) {
                diffuse[slot][k] = c.material.diffuse[k] * c.lights[i].diffuse[k];
                specular[slot][k] = c.material.specular[k] * c.lights[i].specular[k];
            }
        }
        const Vec white = {255, 255, 255, b};
        std::vector<Vec> want;
        // The order of these tests matters: a missing specular wins over everything else, then
        // comes the local viewer, then the number of slots. The blocks are 9, 6, 9 and 16 units
        // long in the order below.
        if (!e.specular) {
            want = {rows[0], rows[1], rows[2], scale(e.scene)};
            for (const Vec& d : diffuse) want.push_back(scale(d));
            want.push_back(white);
        } else if (c.lighting == 4 || c.local) {
            // Carries the camera's position in place of half vectors, because with a local viewer
            // those differ from vertex to vertex. The scene and diffuse colours are not in this
            // block.
            want = {rows[0], rows[1], rows[2], e.eye, scale(specular[0]), scale(specular[1])};
        } else if (e.slots <= 2) {
            // With at most two slots, each unit holds one component of both directions and then of
            // both half vectors, which saves three units.
            for (int r = 0; r < 3; ++r) want.push_back({rows[r][0], rows[r][1], halves[r][0], halves[r][1]});
            want.insert(want.end(), {scale(e.scene), scale(diffuse[0]), scale(diffuse[1]), scale(specular[0]),
                                     scale(specular[1]), white});
        } else {
            want = {rows[0], rows[1], rows[2], scale(e.scene)};
            for (const Vec& d : diffuse) want.push_back(scale(d));
            want.insert(want.end(), {halves[0], halves[1], halves[2]});
            for (const Vec& s : specular) want.push_back(scale(s));
            want.push_back(white);
        }
        expectBlock(part, want, c.what);
    }
    // The scale is a global of this file, and later tests call toObject expecting none.
    g_modelScale = {1, 1, 1, 1};
}

TEST_F(LitDrawTest, EnvironmentAndColourScaleKindsCarryTheirMatricesAndLevels) {
    struct Case {
        const char* what;
        float level0, level2, level3;
    };
    const Case cases[] = {{"levels at reset", 1, 1, 0}, {"dirty and bright", 0.5f, 0.75f, 0.25f}};
    for (const Case& c : cases) {
        rvgResetLighting();
        rvgMaterialLevel(0, c.level0);
        rvgMaterialLevel(2, c.level2);
        rvgMaterialLevel(3, c.level3);
        const Vec l0 = {c.level0, c.level0, c.level0, 1}, l2 = {c.level2, c.level2, c.level2, 1},
                  l3 = {c.level3, c.level3, c.level3, 0};
        // Kind 2: the model-view's rows, the camera in the object's space, then the levels.
        RvgModelPart part = drawPart(2, 1);
        EXPECT_EQ(part.light_program, 599u) << c.what;
        std::vector<Vec> want;
        for (int r = 0; r < 3; ++r) want.push_back({kModelView[4 * r], kModelView[4 * r + 1], kModelView[4 * r + 2], 0});
        // The camera in the object's space, (2.2, 2, -5.4, 1) for kModelView.
        want.push_back(toObject({0, 0, 0, 1}));
        // Kind 2 carries products of levels. In the second case the first is 0.5 x 0.75 = 0.375
        // and the next 0.25 x 0.5 = 0.125.
        want.push_back({l0[0] * l2[0], l0[1] * l2[1], l0[2] * l2[2], 1});
        want.push_back({l3[0] * l0[0], l3[1] * l0[1], l3[2] * l0[2], 0});
        expectBlock(part, want, c.what);

        // Kind 3 after looking along a direction with an up vector, the identity model-view: the
        // base rows (up x direction) x (up x direction), direction, up x direction, worked by
        // hand; the view straight ahead (0, 0, -1) has the heading a = v . third row, b = v .
        // first row, turned (octants + 1) / 8 of a turn about the second axis.
        struct Look {
            float direction[3], up[3];
            double base[3][3];
            double eighths;  // the pseudo-angle of (a, b) in eighths of a turn, plus one
        };
        // The second look uses vectors of lengths 2 and 3, and the third an up vector of length
        // the square root of 2, so the base comes out right only if the library normalises. In the
        // first look, up x direction is (1, 0, 0) x (0, 1, 0) = (0, 0, 1); its product with (0, 0,
        // -1) gives a = -1.
        const Look looks[] = {{{0, 1, 0}, {1, 0, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 7},  // a -1, b 0
                              {{2, 0, 0}, {0, 3, 0}, {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}, 3},   // a 1, b 0
                              {{0, 1, 0}, {1, 0, 1}, {{kHalf, 0, kHalf}, {0, 1, 0}, {-kHalf, 0, kHalf}}, 6}};  // a = b < 0
        for (const Look& look : looks) {
            rvgMatrixMode(0);
            rvgLoadIdentity();
            rvgEnvLookAt(look.direction[0], look.direction[1], look.direction[2], look.up[0], look.up[1],
                         look.up[2]);
            rvgEnvParams(4.0f, 0.25f);
            part = drawPart(3, 0);
            EXPECT_EQ(part.light_program, 663u) << c.what;
            // Seven eighths is 315 degrees, with a sine of -0.7071 and a cosine of 0.7071. The
            // base row (1, 0, 0) then turns into (0.7071, 0, 0.7071).
            const double turn = 2 * kPi * look.eighths / 8, s = std::sin(turn), k = std::cos(turn);
            double t[3][3];
            for (int j = 0; j < 3; ++j) {
                const double* b = look.base[j];
                t[j][0] = k * b[0] + s * b[2], t[j][1] = b[1], t[j][2] = k * b[2] - s * b[0];
            }
            want.clear();
            // Each row of the model-view's upper 3 x 3 is multiplied by the turned base, so one
            // matrix takes a normal from the object straight to the environment.
            for (int r = 0; r < 3; ++r) {
                Vec row{};
                for (int j = 0; j < 3; ++j)
                    for (int q = 0; q < 3; ++q) row[j] += kModelView[4 * r + q] * t[q][j];
                want.push_back(row);
            }
            want.push_back(toObject({0, 0, 0, 1}));
            // The spare fourth components carry offsets. The second depends on the heading: for 7,
            // 3 and 6 eighths it is 0, 0.5 and 0.125. The third contains the first argument of
            // rvgEnvParams.
            want[0][3] = -0.125, want[1][3] = -look.eighths / 8 + 0.875, want[2][3] = 4 * -0.16666667,
            want[3][3] = 0.75;
            // Here levels 2 and 3 go in as they are, without the product with level 0 that kind 2
            // uses.
            want.push_back(l2);
            want.push_back(l3);
            expectBlock(part, want, c.what);
        }
    }
    // Kind 5: the colour scale, the alpha scale and the colour offset in the console's scale.
    rvgColorScale(0.5f, 1, 1.5f, 2);
    // Kept as (25.5, 51, 76.5, 64), colours times 255 and alpha times 128, and the block carries
    // it in that form. The colour scale above it goes in unscaled.
    rvgColorOffset(0.1f, 0.2f, 0.3f, 0.5f);
    const RvgModelPart part = drawPart(5, 2);
    EXPECT_EQ(part.light_program, 731u);
    expectBlock(part, {{0.5, 1, 1.5, 2}, {255, 255, 255, 255}, {25.5, 51, 76.5, 64}}, "colour scale");
    // An unlit model carries no program.
    EXPECT_EQ(drawPart(0, 0).light_program, 78u);
}

TEST_F(LitDrawTest, APartRebuildsTheBlockWhenItsMaterialChanges) {
    setScene({{kWhite}, kMatte});
    alignas(16) static uint8_t block[16 + 3 * 8];
    auto* model = reinterpret_cast<RvgModelHeader*>(block);
    *model = RvgModelHeader{};
    model->lighting = 1;
    model->partCount = 3;
    // The entries follow the header directly, which is why the block is sized as 16 bytes plus
    // three times 8.
    auto* parts = reinterpret_cast<RvgModelPartEntry*>(model + 1);
    // Only the third part names a material other than 0, so the colour set in the callback must
    // reach that part and not the two before it.
    parts[2].material = 7;
    rvgSetPartCallback([](uint32_t) { rvgMaterialColor(0, 1, 0.25f, 0.25f, 0.25f, 1); });
    CommandList& list = begin();
    rvgDrawModel(model);
    // The callback is global and would otherwise run during the draws of later tests.
    rvgSetPartCallback(nullptr);
    auto models = ofKind(list, RVG_MODEL);
    ASSERT_EQ(models.size(), 3u);
    float diffuse[3];
    for (int i = 0; i < 3; ++i) {
        // Unit 4 of the block without specular is slot 0's diffuse product, after three rows of
        // directions and the scene colour. Its first float is the red.
        std::memcpy(&diffuse[i], reinterpret_cast<const RvgModelPayload*>(models[i].payload)->part.lighting + 4 * 16, 4);
    }
    // The material's red 0.6 times the white light, on the range of 128 that flags of 0 give, is
    // 76.8. After the callback it is 0.25 x 128 = 32.
    EXPECT_NEAR(diffuse[0], 0.6 * 128, 1e-3);
    EXPECT_NEAR(diffuse[1], 0.6 * 128, 1e-3);
    EXPECT_NEAR(diffuse[2], 0.25 * 128, 1e-3);
}

TEST_F(LightingTest, PowerCodesGiveTheExponentsTheyStandFor) {
    EXPECT_EQ(rvgPowCode(1.0f), 0x40001u);
    // The largest exponent shares its code with 127.9375, so codes stop just short of 128.
    EXPECT_EQ(rvgPowCode(128.0f), rvgPowCode(127.9375f));
    EXPECT_EQ(rvgPow(0.7f, rvgPowCode(0.0f)), 1.0f);
    struct Case {
        float e;
        double acts;  // the exponent the code gives
    };
    // A code holds limited precision, so some exponents act as a neighbour: 100.5 as 100, 0.25 and
    // 0.125 as 0.5, and 0.375 as 0.75. The others, down to the sixteenth in 10.0625, are exact.
    const Case cases[] = {{1, 1},       {2.5f, 2.5},  {0.5f, 0.5},    {7.75f, 7.75},   {10.0625f, 10.0625},
                          {63.5f, 63.5}, {100.5f, 100}, {0.25f, 0.5},  {0.125f, 0.5},  {0.375f, 0.75}, {33, 33}};
    for (const Case& c : cases)
        for (float x : {0.3f, 0.9f, 0.99f})
            EXPECT_NEAR(rvgPow(x, rvgPowCode(c.e)), std::pow(double(x), c.acts), 1e-5) << c.e << " of " << x;
    // A spot exponent is kept within 0..128.
    const float high = 200;
    rvgLightfv(102, 6, &high);
    EXPECT_EQ(rvgLighting.light[1].spotExponent, 128.0f);
    // The code must be made from the limited exponent, not from the 200 that was passed in.
    EXPECT_EQ(rvgLighting.light[1].spotCode, rvgPowCode(128.0f));
}

namespace {

// The processor's lighting of one vertex, in double precision.
uint32_t shadeVertex(const TestScene& s, const Vec& p, const Vec& n, const uint32_t* colour, double a,
                     double shininess) {
    const Expected e = expectedLights(s);
    const TestMaterial& m = s.material;
    Vec base;
    // The lights' ambient is left out here, unlike in the scene colour of expectedLights, because
    // each light's share is weakened by its own attenuation and cone below.
    for (int k = 0; k < 4; ++k) base[k] = s.modelAmbient[k] * m.ambient[k] + m.emission[k];
    // Red is the lowest byte. The vertex colour is added to the base, so 0x80000000 adds nothing
    // to the colours and 128 / 255 to alpha.
    if (colour)
        for (int k = 0; k < 4; ++k) base[k] += double((*colour >> (8 * k)) & 0xFF) / 255;
    double c[3] = {base[0], base[1], base[2]};
    for (size_t i = 0; i < s.lights.size(); ++i) {
        const TestLight& l = s.lights[i];
        Vec dir = e.direction[i];
        double attenuation = 1, spot = 1;
        if (l.position[3] != 0) {
            // For a point light, direction holds its position in the object's space, so
            // subtracting the vertex gives the way to the lamp. Its length is the distance used
            // for the attenuation.
            for (int k = 0; k < 3; ++k) dir[k] = e.direction[i][k] - p[k];
            const double d = std::sqrt(dot(dir, dir));
            for (int k = 0; k < 3; ++k) dir[k] /= d;
            attenuation = 1 / (l.attenuation[0] + l.attenuation[1] * d + l.attenuation[2] * d * d);
            if (l.cutOff != 180) {
                const Vec spotObject = unit(toObject(unit(l.spot)));
                // dir points from the vertex to the lamp and the spot the other way, so the sign
                // is turned to give the cosine of the angle off the axis. For a cut-off of 60 it
                // must be at least 0.5.
                const double h = -dot(dir, spotObject);
                spot = h <= 0 || h < std::cos(l.cutOff * kPi / 180) ? 0 : std::pow(h, l.exponent);
            }
        }
        const double diffuse = dot(n, dir);
        for (int k = 0; k < 3; ++k) {
            double term = l.ambient[k] * m.ambient[k];
            // A light behind the surface gives neither diffuse nor specular, but its ambient term
            // stays.
            if (diffuse > 0) {
                Vec h;
                Vec towards = e.view;
                // A local viewer looks from the camera to this vertex; otherwise the one view
                // direction serves them all.
                if (s.local) {
                    Vec v = {p[0] - e.eye[0], p[1] - e.eye[1], p[2] - e.eye[2], 0};
                    towards = unit(v);
                }
                for (int q = 0; q < 3; ++q) h[q] = dir[q] - towards[q];
                h[3] = 0;
                const double along = dot(n, h);
                // Rounding can lift the cosine a little above 1, and a high power would enlarge
                // that, so it is capped.
                const double power = along > 0 ? std::pow(std::min(along / std::sqrt(dot(h, h)), 1.0), shininess) : 0;
                term += diffuse * m.diffuse[k] * l.diffuse[k] + power * m.specular[k] * l.specular[k];
            }
            // Attenuation and cone act on the light's ambient as well as on the rest.
            c[k] += spot * attenuation * term;
        }
    }
    uint32_t out = 0;
    // Converting to an integer drops the fraction after the value is held within 0 to 255.
    for (int k = 0; k < 3; ++k) out |= uint32_t(std::clamp(c[k] * a, 0.0, 255.0)) << (8 * k);
    // Alpha comes from the base alone, as lights do not add to it. Its ceiling is the range
    // itself, so a textured vertex stops at 128 while its colours may reach 255.
    return out | uint32_t(std::clamp(base[3] * a, 0.0, a)) << 24;
}

}  // namespace

TEST_F(LitDrawTest, LitVertexArraysTakeTheirColoursFromTheLights) {
    TestLight spotLamp = kLamp;
    spotLamp.cutOff = 60;
    spotLamp.exponent = 2;
    // From the lamp at (1, 1, -3) this points at the camera's origin.
    spotLamp.spot = {-1, -1, 3, 0};
    // Together with the next line, a vertex 2 away gets 1 / (1 + 0.2 + 0.08) = 0.78 of the light.
    spotLamp.attenuation[1] = 0.1;
    spotLamp.attenuation[2] = 0.02;
    TestLight narrow = spotLamp;
    narrow.cutOff = 12;
    narrow.spot = {-1, -0.6, 3, 0};
    TestLight near = kLamp;
    near.attenuation[2] = 0.5;
    struct Case {
        const char* what;
        std::vector<TestLight> lights;
        bool local, normals, colours, textured;
        bool colourMaterial = false;  // the vertex colour becomes the ambient and diffuse
    };
    const Case cases[] = {
        {"one light, the current normal", {kWhite}, false, false, false, false},
        {"two lights with normals", {kWhite, kRed}, false, true, false, false},
        {"three lights, coloured vertices", {kWhite, kRed, kBlue}, false, true, true, false},
        {"a lamp with attenuation, textured", {near, kBlue}, false, true, false, true},
        {"a spot lamp", {spotLamp}, false, true, false, false},
        {"a narrow spot lamp", {narrow, kWhite}, false, true, false, false},
        {"local viewer", {kRed, kLamp}, true, true, true, false},
        {"colour material", {kWhite, kBlue}, false, true, true, false, true},
    };
    const float positions[4][3] = {{0, 0, 0}, {1, 0.5f, -1}, {-1, 2, 0.5f}, {0.5f, -0.5f, 2}};
    // Unit vectors, as shadeVertex uses them without normalising: 0.48, 0.6 and 0.64 squared add
    // up to 1.
    float normals[4][3] = {{0, 0, 1}, {0.6f, 0, 0.8f}, {0, 1, 0}, {-0.48f, 0.6f, 0.64f}};
    const uint32_t colours[4] = {0x10203040, 0x80000000, 0x00FF0000, 0x40404040};
    TestMaterial shiny = kShiny;
    shiny.shininess = 0;  // the record's shininess leaves the power code alone: exponent 0
    for (const Case& c : cases) {
        TestScene scene{c.lights, shiny, c.local};
        setScene(scene);
        // Has to follow setScene, which resets the lighting. The same 16 is handed to shadeVertex
        // as the shininess.
        rvgColorMaterialApply(1, 11, 16);  // the power code of 16
        // Makes packet_ the game's memory for this case, so that the address in the strip's
        // colours can be turned back into a pointer below.
        rvg_game_memory_set(packet_, sizeof packet_);
        CommandList& list = begin();
        rvgMatrixMode(0);
        rvgLoadMatrix(kModelView);
        rvgEnable(100);
        if (c.colourMaterial) rvgEnable(13);
        // The coordinates do not matter, only that they are given: a textured draw is expected on
        // the range of 128 instead of 255.
        const float uvs[8] = {};
        rvgDrawArrays(&positions[0][0], c.normals ? &normals[0][0] : nullptr, c.colours ? colours : nullptr,
                      c.textured ? uvs : nullptr, 4);
        // Switched off before the first ASSERT, which would leave the test with lighting still on.
        rvgDisable(100);
        rvgDisable(13);
        auto strips = ofKind(list, RVG_STRIP);
        ASSERT_EQ(strips.size(), 1u) << c.what;
        const auto& strip = *reinterpret_cast<const RvgStripPayload*>(strips[0].payload);
        const uint8_t* bytes = rvg_game_ptr(strip.colours, 16);
        ASSERT_NE(bytes, nullptr) << c.what;
        uint32_t got[4];
        std::memcpy(got, bytes, sizeof got);
        for (int v = 0; v < 4; ++v) {
            const Vec p = {positions[v][0], positions[v][1], positions[v][2], 1};
            const Vec n = c.normals ? Vec{normals[v][0], normals[v][1], normals[v][2], 0} : Vec{0, 0, 1, 0};
            TestScene lit = scene;
            if (c.colourMaterial) {
                // The vertex colour takes the place of the ambient and diffuse material, alpha
                // included. It is then not added to the base as well, which is why the call below
                // passes null.
                for (int k = 0; k < 4; ++k) lit.material.ambient[k] = lit.material.diffuse[k] = ((colours[v] >> (8 * k)) & 0xFF) / 255.0;
            }
            const uint32_t want = shadeVertex(lit, p, n, c.colours && !c.colourMaterial ? &colours[v] : nullptr,
                                              c.textured ? 128 : 255, 16);
            for (int k = 0; k < 4; ++k) {
                // One step of difference is allowed, since both sides cut to whole numbers and a
                // float and a double can fall on either side of one.
                EXPECT_NEAR(int((got[v] >> (8 * k)) & 0xFF), int((want >> (8 * k)) & 0xFF), 1)
                    << c.what << ": vertex " << v << " byte " << k;
            }
        }
        rvgEndFrame();
        rvg_game_memory_set(nullptr, uint64_t(1) << 32);
    }
}

TEST_F(LightingTest, EnablingLightsGivesSlotsToDirectionalLightsThatLight) {
    // Light 101 enabled with no diffuse or specular gets no slot and no specular or lamp flag.
    rvgEnable(101);
    const float zero[4] = {0, 0, 0, 0}, lamp[4] = {1, 1, 1, 1};
    rvgLightfv(101, 1, zero);
    rvgLightfv(101, 4, zero);
    rvgLightfv(102, 1, lamp);
    // The same four ones serve as a position, and a fourth component of 1 makes light 102 a point
    // light. It lights, but gets no slot.
    rvgLightfv(102, 13, lamp);
    rvgEnable(102);
    // Light 101 fails for want of colour and light 102 for being a lamp, so both show -1 and no
    // slot is used.
    rvgSetupModelLighting(1, 0);
    rvgSetupPartLighting(1, 2);
    EXPECT_EQ(rvgLighting.light[0].slot, -1);
    EXPECT_EQ(rvgLighting.light[1].slot, -1);
    EXPECT_EQ(rvgLighting.slotsUsed, 0);
    // The mask covers both flags: 0x20, for the lamp, must be set and 0x10, for specular, clear.
    EXPECT_EQ(rvgContext.lightingChanges & 0x30u, 0x20u);
    // The light model's local viewer switch.
    const float half = 0.5f, off = 0;
    rvgLightModelfv(1, &half);
    EXPECT_NE(rvgContext.lightingChanges & 0x40u, 0u);
    rvgLightModelfv(1, &off);
    EXPECT_EQ(rvgContext.lightingChanges & 0x40u, 0u);
}

TEST_F(LitDrawTest, TheColourScaleKindBuildsItsBlockForTheFirstTwoPartsOfADraw) {
    alignas(16) static uint8_t block[16 + 3 * 8];
    auto* model = reinterpret_cast<RvgModelHeader*>(block);
    *model = RvgModelHeader{};
    model->lighting = 5;
    model->partCount = 3;
    auto* parts = reinterpret_cast<RvgModelPartEntry*>(model + 1);
    // The material is not 0, so the callback runs for each of the three parts.
    for (int i = 0; i < 3; ++i) parts[i].material = 1;
    // Each part's material sets a new scale; the third part keeps the block of the second.
    static float next;
    next = 1;
    rvgSetPartCallback([](uint32_t) { rvgColorScale(next++, 1, 1, 1); });
    CommandList& list = begin();
    rvgDrawModel(model);
    rvgSetPartCallback(nullptr);
    auto models = ofKind(list, RVG_MODEL);
    ASSERT_EQ(models.size(), 3u);
    // The callback sets 1, 2 and then 3, but the last is not taken up: the third part shows 2.
    const float want[3] = {1, 2, 2};
    for (int i = 0; i < 3; ++i) {
        float red;
        // The scale's red is the first float of this kind's block.
        std::memcpy(&red, reinterpret_cast<const RvgModelPayload*>(models[i].payload)->part.lighting, 4);
        EXPECT_EQ(red, want[i]) << "part " << i;
    }
}
