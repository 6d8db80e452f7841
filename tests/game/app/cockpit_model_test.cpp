// The cockpit view's search of a car model: small model sets built here from boxes (a body, heads,
// seats, glass), each box a part of its own or several boxes in one batch, read back through the
// model packets and searched for the driver's heads and the glass in front of the eye. The
// expected heads and eyes come from the boxes placed.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/rvg/record/rvg_cmdlist.h"
#include "game/carmodel/pc_cockpit_model.h"
#include "game/gl/model_set.h"
#include "model_set_builder/model_set_builder.h"
#include "support/log_capture.h"

namespace {

struct BoxSpec {
    float min[3], max[3];
    bool inward = false;  // the faces turned towards the box's inside
};

struct MeshSpec {
    std::vector<BoxSpec> boxes;  // drawn in one batch
    bool glass = false;
    std::vector<float> extra = {};  // further triangles of the batch
};

// A flat rectangle of two triangles: across x and y at depth z, or (flat) across x and z at height y.
std::vector<float> upright(float x0, float x1, float y0, float y1, float z) {
    return {x0, y0, z, x1, y0, z, x1, y1, z, x0, y0, z, x1, y1, z, x0, y1, z};
}
std::vector<float> flat(float x0, float x1, float z0, float z1, float y) {
    return {x0, y, z0, x1, y, z0, x1, y, z1, x0, y, z0, x1, y, z1, x0, y, z1};
}

BoxSpec centred(float x, float y, float z, float w, float h, float l, bool inward = false) {
    return BoxSpec{{x - w / 2, y - h / 2, z - l / 2}, {x + w / 2, y + h / 2, z + l / 2}, inward};
}

class CockpitModelTest : public testing::Test {
public:
    static constexpr uint32_t kSetAt = 256;
    void SetUp() override {
        memory_.assign(1 << 18, 0);
        rvg_game_memory_set(memory_.data(), memory_.size());
        cockpit_records_forget();
    }
    void TearDown() override {
        cockpit_records_forget();
        rvg_game_memory_set(nullptr, uint64_t(1) << 32);
    }

    // A relocated set of one packet a mesh.
    void* place(const std::vector<MeshSpec>& meshes) {
        modelsetbuild::Spec s;
        for (const MeshSpec& m : meshes) {
            std::vector<float> positions = m.extra;
            for (const BoxSpec& b : m.boxes) modelsetbuild::boxTriangles(b.min, b.max, b.inward, positions);
            modelsetbuild::Packet p{{0}};
            p.data = {modelsetbuild::trianglePart(positions)};
            p.flags = m.glass ? 0x40 : 0;
            s.packets.push_back(p);
        }
        std::vector<uint8_t> bytes = modelsetbuild::build(s, 0x00500000);
        if (kSetAt + bytes.size() > memory_.size()) return nullptr;
        std::memcpy(memory_.data() + kSetAt, bytes.data(), bytes.size());
        return relocateModelSet(memory_.data() + kSetAt, uint32_t(bytes.size())) ? memory_.data() + kSetAt : nullptr;
    }
    const CockpitRecord& analyse(const std::vector<MeshSpec>& meshes, const float* mount) {
        void* set = place(meshes);
        EXPECT_NE(set, nullptr);
        return *cockpit_analyse_set(&block_, set, mount);
    }

    std::vector<uint8_t> memory_;
    int block_ = 0;
};

// The driver eye (0.3, 1.0, 0.2): the mount table holds it negated.
const float kMount[3] = {-0.3f, -1.0f, -0.2f};
// The body around the cabin: a big box, its faces outward.
const MeshSpec kBody{{centred(0, 0.7f, 0, 1.8f, 1.2f, 4.2f)}};

void expectHead(const CockpitHead& h, const BoxSpec& box, bool inBatch, const char* what) {
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(h.min[k], box.min[k], 1e-5) << what << " axis " << k;
        EXPECT_NEAR(h.max[k], box.max[k], 1e-5) << what << " axis " << k;
    }
    EXPECT_NEAR(h.eye[0], (box.min[0] + box.max[0]) / 2, 1e-5) << what;
    EXPECT_NEAR(h.eye[1], box.max[1] - (inBatch ? 0.13f : 0.10f), 1e-5) << what;
    EXPECT_NEAR(h.eye[2], (box.min[2] + box.max[2]) / 2, 1e-5) << what;
    EXPECT_EQ(h.inBatch, inBatch ? 1 : 0) << what;
}

TEST_F(CockpitModelTest, OneDriversHeadGivesOneCockpitWithItsCrownAdded) {
    const BoxSpec head = centred(0.3f, 1.0f, 0.2f, 0.22f, 0.25f, 0.24f);
    // A flat crown on the head's top, reaching 0.04 above it and overlapping most of it.
    const BoxSpec crown{{0.21f, 1.105f, 0.1f}, {0.39f, 1.165f, 0.3f}};
    const CockpitRecord& r = analyse({kBody, {{head}}, {{crown}}}, kMount);
    ASSERT_EQ(r.headCount, 1);
    expectHead(r.heads[0], BoxSpec{{head.min[0], head.min[1], head.min[2]}, {head.max[0], crown.max[1], head.max[2]}}, false,
               "head with crown");
    EXPECT_EQ(r.heads[0].vertexCount, 36);
    EXPECT_NEAR(r.driverEye[0], 0.3f, 1e-6);
    EXPECT_NEAR(r.driverEye[1], 1.0f, 1e-6);
    EXPECT_NEAR(r.driverEye[2], 0.2f, 1e-6);
}

TEST_F(CockpitModelTest, TwoSeatsSideBySideKeepTheOrderTheyWereFoundIn) {
    const BoxSpec right = centred(0.3f, 1.0f, 0.2f, 0.22f, 0.25f, 0.24f);
    const BoxSpec left = centred(-0.32f, 1.0f, 0.2f, 0.22f, 0.25f, 0.24f);
    const CockpitRecord& r = analyse({kBody, {{right}}, {{left}}}, kMount);
    ASSERT_EQ(r.headCount, 2);
    expectHead(r.heads[0], right, false, "first found");
    expectHead(r.heads[1], left, false, "the other side");
}

TEST_F(CockpitModelTest, AHeadModelledWithItsSeatIsFoundByTheMirrorAndBecomesTheFirstCockpit) {
    const BoxSpec driver = centred(0.3f, 1.0f, 0.2f, 0.22f, 0.25f, 0.24f);
    // The passenger's head in one batch with a tall seat back below it: no mesh of a head's size
    // on that side, but the driver's box mirrored finds the head's corners.
    const BoxSpec passenger = centred(-0.3f, 1.0f, 0.2f, 0.22f, 0.25f, 0.24f);
    const MeshSpec passengerAndSeat{{passenger}, false, upright(-0.55f, -0.05f, 0.15f, 0.75f, 0.35f)};
    const CockpitRecord& r = analyse({kBody, {{driver}}, passengerAndSeat}, kMount);
    ASSERT_EQ(r.headCount, 2);
    expectHead(r.heads[0], passenger, true, "mirrored head");
    EXPECT_EQ(r.heads[0].vertexCount, 36);
    expectHead(r.heads[1], driver, false, "the head found first");
}

TEST_F(CockpitModelTest, TheMirrorTakesNoHeadFromAFlatPanelOrTooFewVertices) {
    const BoxSpec driver = centred(0.3f, 1.0f, 0.2f, 0.22f, 0.25f, 0.24f);
    struct Case {
        const char* what;
        std::vector<float> where;  // what lies where the mirrored head would be
    };
    const Case cases[] = {
        {"an upright panel, no depth", upright(-0.4f, -0.2f, 0.9f, 1.1f, 0.2f)},
        {"a thin post", upright(-0.31f, -0.29f, 0.9f, 1.1f, 0.2f)},
        {"a low sill", flat(-0.4f, -0.2f, 0.1f, 0.3f, 0.9f)},
        {"a single triangle", {-0.4f, 0.9f, 0.1f, -0.2f, 0.9f, 0.3f, -0.3f, 1.1f, 0.2f}},
    };
    for (const Case& c : cases) {
        cockpit_records_forget();
        const CockpitRecord& r = analyse({kBody, {{driver}}, {{}, false, c.where}}, kMount);
        ASSERT_EQ(r.headCount, 1) << c.what;
        expectHead(r.heads[0], driver, false, c.what);
    }
}

TEST_F(CockpitModelTest, AHeadCloseToTheMiddleIsTheOnlyCockpit) {
    // At x = 0.14 no second seat is looked for, though a mirrored head would be there.
    const BoxSpec driver = centred(0.14f, 1.0f, 0.2f, 0.22f, 0.25f, 0.24f);
    const BoxSpec mirrored = centred(-0.14f, 1.0f, 0.2f, 0.22f, 0.25f, 0.24f);
    const MeshSpec mirroredAndSeat{{mirrored}, false, upright(-0.39f, 0.11f, 0.15f, 0.75f, 0.35f)};
    const CockpitRecord& r = analyse({kBody, {{driver}}, mirroredAndSeat}, kMount);
    ASSERT_EQ(r.headCount, 1);
    expectHead(r.heads[0], driver, false, "the one head");
}

TEST_F(CockpitModelTest, WithoutAHeadMeshTheSeatsVerticesGiveTheHead) {
    // Both heads drawn in one batch with the seats; no mount table: the default eye
    // (0, 0.9, 0.15) puts the seat points at (-0.33 and 0.33, 0.9, 0.25).
    const BoxSpec head = centred(-0.33f, 0.9f, 0.25f, 0.2f, 0.2f, 0.2f);
    const CockpitRecord& r = analyse({kBody, {{head}, false, flat(-0.7f, 0.7f, 0.0f, 0.5f, 0.3f)}}, nullptr);
    ASSERT_EQ(r.headCount, 1);
    expectHead(r.heads[0], head, true, "seat head");
    EXPECT_EQ(r.heads[0].vertexCount, 36);
    EXPECT_NEAR(r.driverEye[1], 0.8f, 1e-6);
}

TEST_F(CockpitModelTest, AHeadMayBeSixtyCentimetresWideButNoMore) {
    struct Case {
        float width;
        int heads;
    };
    for (const Case& c : {Case{0.6f, 1}, Case{0.61f, 0}}) {
        cockpit_records_forget();
        const BoxSpec head = centred(0, 1.0f, 0.2f, c.width, 0.25f, 0.24f);
        const CockpitRecord& r = analyse({kBody, {{head}}}, kMount);
        EXPECT_EQ(r.headCount, c.heads) << c.width;
    }
}

TEST_F(CockpitModelTest, GlassIsListedWhenItFacesTheEyeAndStandsAboveTheFloor) {
    const BoxSpec head = centred(0.3f, 1.0f, 0.2f, 0.22f, 0.25f, 0.24f);
    // The eye sits at (0.3, 1.025, 0.2). Glass around it turned inward faces it, against the body.
    const MeshSpec screen{{BoxSpec{{-0.7f, 0.4f, -0.6f}, {0.7f, 1.4f, 1.0f}, true}}, true};
    const MeshSpec low{{BoxSpec{{-0.7f, 0.39f, -0.6f}, {0.7f, 1.4f, 1.0f}, true}}, true};
    const MeshSpec outward{{BoxSpec{{-0.7f, 0.5f, -0.6f}, {0.7f, 1.4f, 1.0f}}}, true};
    const MeshSpec behind{{BoxSpec{{-0.7f, 0.5f, 0.3f}, {0.7f, 1.4f, 1.0f}, true}}, true};
    const MeshSpec longGlass{{BoxSpec{{-0.7f, 0.5f, -2.0f}, {0.7f, 1.4f, 1.6f}, true}}, true};
    const CockpitRecord& r = analyse({kBody, {{head}}, screen, low, outward, behind, longGlass}, kMount);
    ASSERT_EQ(r.headCount, 1);
    ASSERT_EQ(r.glassCount, 1);
    EXPECT_NEAR(r.glass[0].min[1], 0.4f, 1e-6);
    // The shell is the screen's packet (the third), part 0.
    EXPECT_EQ(r.glass[0].shell.part, 0);
    ASSERT_NE(r.glass[0].shell.model, nullptr);
    EXPECT_EQ(r.glass[0].shell.model->flags & 0x40, 0x40);
}

TEST_F(CockpitModelTest, AModelWithoutHeadsLogsItAndAMissingRecordIsLoggedOncePerBlock) {
    LogCapture log;
    EXPECT_EQ(cockpit_record(&block_), nullptr);
    EXPECT_EQ(cockpit_record(&block_), nullptr);
    int other = 0;
    EXPECT_EQ(cockpit_record(&other), nullptr);
    EXPECT_EQ(cockpit_record(&block_), nullptr);
    int lines = 0;
    for (const std::string& l : log.lines())
        if (l.find("no record of this car's model") != std::string::npos) ++lines;
    EXPECT_EQ(lines, 3);
    const CockpitRecord& r = analyse({kBody}, kMount);
    EXPECT_EQ(r.headCount, 0);
    EXPECT_EQ(cockpit_record(&block_), &r);
}

}  // namespace
