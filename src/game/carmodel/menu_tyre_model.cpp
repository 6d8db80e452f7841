/*
 * Builds a menu car's tyre as packets in the caller's work space and draws it together with its
 * wheel and brake. load measures, builds and relocates the packets, and returns where the next
 * tyre's data may start. draw sets up the wheel's matrix, asks isVisible which parts can be seen,
 * and on the first draw that shows the outer face has fitBrake work out how far the brake must
 * move to clear the wheel. That result is kept until the next load.
 */
#include <cmath>
#include <cstring>

#include "base/stdlib/game_printf.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "game/carmodel/brake_fit.h"
#include "game/carmodel/tyre_model.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_model.h"
#include "game/gl/gl_state.h"
#include "game/gl/model_set.h"
#include "game/gl/vu_context.h"

namespace {

int menuOtherFace(int face) { return face == 1 ? 2 : face == 2 ? 1 : face; }

// The menu car's tyres show their level-0 wheel whatever the model set's own rule says.
class MenuTyreLevel : public ModelSet::Callback {
public:
    int selectBranch(int) override { return 0; }
    int levelOfDetail(float) override { return 0; }
};

}  // namespace

MenuTireModel::MenuTireModel() {
    packet.owner = this;
    packet.faceOffset = 0.001f;
    packet.sides = packet.shoulder = packet.inner = true;
}

uint8_t* MenuTireModel::load(uint8_t* workSpace, uint32_t capacity, int segments) {
    packet.owner = this;
    packet.segments = segments;
    packet.sides = packet.shoulder = packet.inner = true;
    packet.faceOffset = 0.001f;
    fitMade = false;
    space_ = nullptr;
    // Measured first: a packet that would not fit is not written past the menu car's buffer.
    TStripBuilder counter(nullptr, 0);
    counter.startCounting();
    // The measuring build runs on a copy, so the offsets it produces never reach the real packet.
    // Clearing packets and built afterwards means that a load that stops here leaves nothing of an
    // earlier one to draw.
    TirePacket copy = packet;
    copy.build(counter);
    const uint32_t needed = counter.measure();
    packet.packets = TirePacketSet();
    packet.built = false;
    if (!workSpace || needed > capacity) {
        gamePrintf("PC: menu car tyre: %u bytes, the space left %u: not built\n", needed, capacity);
        return nullptr;
    }
    TStripBuilder builder(workSpace, capacity);
    if (!packet.build(builder) || !rvg_game_ref(workSpace)) {
        packet.built = false;
        return nullptr;
    }
    const TirePacketSet& p = packet.packets;
    for (int64_t at : {p.surface, p.cap, p.shoulder}) {
        // Offsets are counted from the work space; a negative one means that the packet was not
        // made.
        if (at < 0) continue;
        auto* head = reinterpret_cast<RvgModelHeader*>(workSpace + at);
        head->self = uint32_t(at);
        rvgRelocateModel(head);
    }
    // Set last: draw takes the tyre as built only when space_ is set too, so a failed load draws
    // no tyre.
    space_ = workSpace;
    // The next free place, rounded up to 16 bytes: a cursor of 100 gives 112.
    return workSpace + ((builder.cursor() + 15) & ~15u);
}

bool MenuTireModel::isVisible() {
    const float lo[3] = {-width / 2.0f, -outerRadius, -outerRadius};
    const float hi[3] = {width / 2.0f, outerRadius, outerRadius};
    // Both flags are cleared before the box test, so a tyre out of view does not keep the last
    // frame's answers.
    needsClipping = false;
    outerFaceVisible = false;
    if (!rvgBoxClipTest(lo, hi)) return false;
    for (const auto& c : corners)
        if (vu_transform_point(&rvgVu, c[0], c[1], c[2]) != 0) needsClipping = true;
    // The inverse of the current matrix takes the view's origin into the tyre's space, which gives
    // the eye's place relative to the tyre.
    rvgPushMatrix();
    rvgInvertMatrix();
    const float origin[4] = {0, 0, 0, 1};
    float eye[4];
    rvgTransformVector(eye, origin);
    rvgPopMatrix();
    // The outer face lies at x = -width / 2 and looks towards -x. With a width of 0.2, an eye at x
    // = -1 gives -0.9 / 0.9 = -1 and sees it; one at x = 1 gives 1 and does not. The limit of 0.05
    // still counts an eye about 3 degrees behind the face's plane.
    const float d[3] = {eye[0] + width / 2.0f, eye[1], eye[2]};
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    outerFaceVisible = length > 0.0f && d[0] / length < 0.05f;
    return true;
}

void MenuTireModel::fitBrake(int number, bool enabled) {
    if (!enabled) return;
    brakeFit = 0;
    // Set before the tests below, so a fit that cannot be made counts as made with a move of 0 and
    // is not tried again at each draw.
    fitMade = true;
    const ModelSetTriangleWalk walk = modelSetTriangleWalk();
    if (!brakeFitEnabled() || !wheel.present || !wheel.modelSet || !bodySet || rimRadius <= 0.0f || !walk) return;
    const WheelTriangleWalk each = ModelSetWalk::each;
    ModelSetWalk brakeWalk{walk, bodySet, number};
    const WheelMeasurement* brake =
        wheelMeasurement(WheelModelKey{bodySet, number, 0, wheelModelHash(bodySet, number)}, each, &brakeWalk);
    if (!brake || brake->triangles == 0) return;
    // Only the brake model's nearest x per band serves as its profile.
    BrakeProfile profile;
    for (int b = 0; b < kBrakeBands; ++b) {
        profile.used[b] = brake->used[b];
        profile.minX[b] = brake->minX[b];
        profile.maxX[b] = brake->maxX[b];
    }
    const uint32_t triangles = brake->triangles;
    // With flag 1 the wheel's set has a model for each axle: index 0 and 1 take model 0, index 2
    // and 3 model 1.
    ModelSetWalk wheelWalk{walk, wheel.modelSet, (wheel.flags & 1) ? index / 2 : 0};
    const WheelMeasurement* m = wheelMeasurement(
        WheelModelKey{wheel.modelSet, wheelWalk.model, 0, wheelModelHash(wheel.modelSet, wheelWalk.model)}, each, &wheelWalk);
    BrakeFitReport report;
    brakeFit = brakeFitMove(m, profile, rimRadius, width, report);
    // Even indexes alone log, so a pair of wheels on one axle gives one line.
    if (!(index & 1) && (brakeFit > 0.0f || brakeFitLogEnabled()))
        gamePrintf("PC: brake fit: a menu car's %s brake model (%d triangles): the wheel's back %+.1f mm from it, "
                   "moved back %.1f mm%s%s\n",
                   index / 2 ? "rear" : "front", int(triangles), double(report.gap * 1000.0f), double(brakeFit * 1000.0f),
                   report.limited ? " (limited)" : "", report.ownBrake ? " (the wheel has a brake of its own there)" : "");
}

void MenuTireModel::draw(float steer, float camber, bool detail, bool withShadowModel) {
    rvgPushMatrix();
    // The half turn puts the outer face, at -x in the tyre's own space, on the car's other side.
    rvgRotateY(steer + (odd() ? 180.0f : 0.0f));
    rvgRotateZ(camber);
    if (!isVisible()) {
        rvgPopMatrix();
        return;
    }
    const bool built = packet.built && space_;
    // The tyre's frame: x from its outer face, in rim radii; odd wheels mirrored when the wheel
    // block asks.
    auto enterFrame = [&](int& cull) {
        rvgPushMatrix();
        rvgTranslate(-width / 2.0f, 0, 0);
        rvgScale(rimRadius, rimRadius, rimRadius);
        cull = rvgGetCullFace();
        if (mirrored()) {
            // Mirroring one axis reverses the triangles' winding, so the culled face is swapped
            // with it; leaveFrame puts the old one back.
            rvgScale(1, 1, -1);
            rvgCullFace(menuOtherFace(cull));
        }
    };
    auto leaveFrame = [&](int cull) {
        rvgCullFace(cull);
        rvgPopMatrix();
    };
    int cull = 0;
    if (built) {
        enterFrame(cull);
        tyreMaterialOwner(this);
        tyreDrawPacket(space_, packet.packets.surface);
        tyreDrawPacket(space_, packet.packets.cap);
        tyreMaterialOwner(nullptr);
        if (outerFaceVisible) {
            MenuTyreLevel level;
            // The callback lives on this stack frame, so the earlier one must be restored before
            // the block ends.
            ModelSet::Callback* before = modelSetCallback();
            setModelSetCallback(&level);
            drawWheel();
            setModelSetCallback(before);
        }
        leaveFrame(cull);
    }
    // The brake does not depend on the packets: it is drawn even when the tyre could not be built.
    if (outerFaceVisible && bodySet) {
        const int number = index < 2 ? 2 : 3;
        if (!fitMade) fitBrake(number, true);
        enterFrame(cull);
        // The frame is scaled to rim radii, so metres are divided by the radius: 0.01 m on a 0.25
        // m rim is 0.04.
        if (brakeFit > 0.0f) rvgTranslate(brakeFit / rimRadius, 0, 0);
        drawModelSetModel(bodySet, number);
        leaveFrame(cull);
    }
    if (withShadowModel && built && detail && !(tyre.flags & 2) && packet.packets.shoulder >= 0) {
        // Leaves the alpha channel untouched while the shoulder is drawn; the second call opens
        // all four channels again.
        rvgColorMask(1, 1, 1, 0);
        tyreDrawPacket(space_, packet.packets.shoulder);
        rvgColorMask(1, 1, 1, 1);
    }
    rvgPopMatrix();
}
