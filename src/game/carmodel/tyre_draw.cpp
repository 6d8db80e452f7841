#include <cmath>
#include <cstring>

#include "engine/rvg/record/rvg_cmdlist.h"
#include "game/carmodel/brake_file.h"
#include "game/carmodel/car_part_files.h"
#include "game/carmodel/menu_model_switches.h"
#include "game/carmodel/tyre_blur.h"
#include "game/carmodel/tyre_model.h"
#include "game/gl/frame_buffer.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_draw.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_lighting.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_model.h"
#include "game/gl/gl_state.h"
#include "game/gl/gl_tex1.h"
#include "game/gl/gl_texture.h"
#include "game/gl/model_set.h"
#include "game/gl/vu_context.h"

namespace {

constexpr float kRadians = 0.01745329252f;
constexpr uint32_t kTyreBlack = 0x80000000u;  // black, alpha 128

TyreDrawSettings g_settings;

// The brake file's texture set while it is placed in graphics memory; never destroyed, as it
// would give its memory back to an allocator that may be gone at exit.
VramTexture& brakeTextures() {
    static VramTexture* textures = new VramTexture;
    return *textures;
}
bool g_brakesResident = false;

// The brake file's texture set where the race holds it, or null. The race's own block, loaded
// and relocated by it: placing the set rebases its records.
uint8_t* brakeSet() {
    const TyreDrawSettings& s = g_settings;
    const uint32_t set = BrakeFile(s.brakeFile, s.brakeFileSize).textureSet();
    return s.brakeFile && set ? const_cast<uint8_t*>(s.brakeFile) + set : nullptr;
}

// The brake file's texture n where its set holds it, for binding so that the renderer finds a
// set that found no room; null when the file has no such texture.
const RvgTexRecord* brakeTexture(uint32_t n) { return texture_set_record_in(brakeSet(), int(n)); }

// The packet being drawn owns the texture ids its parts carry.
const TireModelBase* g_materialOwner = nullptr;
// The blurred tread stands in for the tyre's own tread texture while its packet draws.
const RvgTexRecord* g_treadTexture = nullptr;

// The tyre material record (ambient, diffuse, specular and emission colours, shininess, flags,
// as the library's material records are laid out): its fifth float, the diffuse red, is the
// tyre block's value, and the value is the grey the rubber takes the light with, ambient and
// diffuse alike, without a shine; the tread texture gives the rubber its colour.
void applyTyreMaterial(float value) {
    float record[20] = {value, value, value, 1, value, value, value, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    static_assert(sizeof record == 80);
    rvgMaterial(record);
}

void tyreMaterial(uint32_t id) {
    const TireModelBase* t = g_materialOwner;
    if (!t) return;
    if (id == 2) {
        // The tyre material: blended over the sidewall's own alpha, at full strength.
        rvgBlendFunc(88, 1.0f);
        applyTyreMaterial(t->tyre.material);
        if (g_treadTexture) {
            rvgBindTexture(g_treadTexture);
        } else if (const RvgTexRecord* r = texture_set_record_in(t->tyre.textures, 0)) {
            // No graphics-memory allocator runs for the tyre's set: it is drawn from its own
            // memory, its record bound where the set holds it so that the renderer finds it.
            tex1_set_no_vram(const_cast<void*>(t->tyre.textures), 1);
            rvgBindTexture(r);
        }
    } else if (id == 12) {
        // The disc hub is drawn unfogged, as its texture is lit already.
        rvgDisable(8);
        const uint32_t hub = BrakeFile(g_settings.brakeFile, g_settings.brakeFileSize).hubTexture();
        if (const RvgTexRecord* r = brakeTexture(hub)) rvgBindTexture(r);
    } else if (id == 13) {
        if (g_settings.environment) rvgBindTexture(g_settings.environment);
    }
}

// The wheel model's levels follow the packet's level, not the model set's own rule.
class TyreLevelCallback : public ModelSet::Callback {
public:
    explicit TyreLevelCallback(int level) : level_(level) {}
    int selectBranch(int) override { return 0; }
    int levelOfDetail(float) override { return level_; }

private:
    int level_;
};

void drawPacketAt(const uint8_t* space, int64_t offset) {
    if (!space || offset < 0) return;
    rvgDrawModel(reinterpret_cast<const RvgModelHeader*>(space + offset));
}

// The CLUT variation of the wheel's colour: none (bit 3), the wheel's side (bit 1), else the car's.
int wheelColourNumber(const TireModelBase& t) {
    if (t.wheel.flags & 8) return -1;
    if (t.wheel.flags & 2) return t.index & 1;
    return int(t.colour & 0x7FFFFFFF);
}

int otherFace(int face) { return face == 1 ? 2 : face == 2 ? 1 : face; }

}  // namespace

TyreDrawSettings& tyreDrawSettings() { return g_settings; }

void brakeTexturesResident() {
    if (g_brakesResident) return;
    uint8_t* set = brakeSet();
    if (!set) return;
    brakeTextures().loadSet(set);
    g_brakesResident = true;
}

void brakeTexturesRelease() {
    brakeTextures().release();
    // A set that found no room is no longer looked up once its brakes are drawn (the file may go).
    if (g_brakesResident)
        if (uint8_t* set = brakeSet()) tex1_set_no_vram(set, 0);
    g_brakesResident = false;
}

void tyreMaterialOwner(const TireModelBase* owner) {
    g_materialOwner = owner;
    rvgSetPartCallback(owner ? tyreMaterial : nullptr);
}

void tyreDrawPacket(const uint8_t* space, int64_t offset) { drawPacketAt(space, offset); }

void TireModelBase::drawWheel() {
    if (!tyre.present) return;
    drawWheelModel(wheel);
}

void TireModelBase::drawWheelModel(const WheelBlockInfo& w) const {
    if (!w.present || !w.modelSet) return;
    // Flag bit 3: the wheel has no colours; bit 1: its colour is the wheel's side, not the car's.
    if (!(w.flags & 8)) selectModelSetClutVariation(w.modelSet, (w.flags & 2) ? index & 1 : int(colour));
    drawModelSetModel(w.modelSet, (w.flags & 1) ? index / 2 : 0);
}

bool RaceTireModel::isVisible() {
    const float lo[3] = {-width / 2.0f, -outerRadius, -outerRadius};
    const float hi[3] = {width / 2.0f, outerRadius, outerRadius};
    if (!rvgBoxClipTest(lo, hi)) {
        needsClipping = false;
        outerFaceVisible = false;
        return false;
    }
    needsClipping = false;
    for (const auto& p : corners)
        if (vu_transform_point(&rvgVu, p[0], p[1], p[2]) != 0) needsClipping = true;
    // The eye in the tyre's frame: beyond the outer face's plane, away from the car.
    rvgPushMatrix();
    rvgInvertMatrix();
    const float origin[4] = {0, 0, 0, 1};
    float eye[4];
    rvgTransformVector(eye, origin);
    rvgPopMatrix();
    outerFaceVisible = eye[0] < -width / 2.0f;
    return true;
}

void RaceTireModel::drawFar(float steer, float camber, float spin) {
    rvgPushMatrix();
    rvgRotateY(steer + (odd() ? 180.0f : 0.0f));
    rvgRotateZ(camber);
    rvgRotateX(odd() ? spin : -spin);
    rvgTranslate(-width / 2.0f, 0, 0);
    rvgScale(width, outerRadius, outerRadius);
    // A hexagonal prism of unit width and radius: its band, then its outer end.
    auto* band = static_cast<float*>(gfx_alloc_tail((14 * 12 + 15) / 16));
    auto* end = static_cast<float*>(gfx_alloc_tail((6 * 12 + 15) / 16));
    auto* black = static_cast<uint32_t*>(gfx_alloc_tail((14 * 4 + 15) / 16));
    if (band && end && black) {
        float ring[7][2];
        for (int k = 0; k < 7; ++k) {
            ring[k][0] = std::sin(float(k % 6) * 60.0f * kRadians);
            ring[k][1] = std::cos(float(k % 6) * 60.0f * kRadians);
        }
        for (int k = 0; k < 7; ++k) {
            const float a[3] = {0, ring[k][0], ring[k][1]}, b[3] = {1, ring[k][0], ring[k][1]};
            // (b, a): the band faces out, as the tyre's tread does.
            std::memcpy(band + 6 * k, b, 12);
            std::memcpy(band + 6 * k + 3, a, 12);
        }
        // The end's strip alternates between the two sides of the ring, facing out.
        const int order[6] = {1, 0, 2, 5, 3, 4};
        for (int j = 0; j < 6; ++j) {
            const float p[3] = {0, ring[order[j]][0], ring[order[j]][1]};
            std::memcpy(end + 3 * j, p, 12);
        }
        for (int j = 0; j < 14; ++j) black[j] = kTyreBlack;
        rvgDrawArrays(band, nullptr, black, nullptr, 14);
        rvgDrawArrays(end, nullptr, black, nullptr, 6);
    }
    rvgPopMatrix();
}

void RaceTireModel::draw(int levelRequest, float steer, float camber, float spin, float brakeGlow, int blurMode,
                         float blurSpin) {
    const TyreDrawSettings& s = g_settings;
    float scale = 1.0f;
    if (levelRequest < 0 || (levelRequest > 0 && !s.levelsOn)) {
        const float origin[4] = {0, 0, 0, 1};
        float at[4];
        rvgTransformVector(at, origin);
        float depth = std::fabs(at[2]);
        scale = depth > 0.0f ? boundingRadius * s.projectionScale / depth : 1.0f;
    }
    const int level = tyreLevelOfDetail(levelRequest, s.levelsOn, scale);
    // Without packets (refused for want of room, or never built) the tyre is still shown, far.
    if (level >= 3 || !space_) {
        drawFar(steer, camber, spin);
        return;
    }
    // Levels 0 and 1 draw the menu tyre while menu tyres are on; its block stands in for the
    // tyre's own (textures, material, tread) while its packet is drawn.
    const bool menu = level < 2 && menuSpace_ && menuLevels[level].built && menu_tires_on();
    RaceTirePacket& packet = menu ? menuLevels[level] : levels[level];
    if (!packet.built) return;
    uint8_t* const ownSpace = space_;
    const TyreBlockInfo ownTyre = tyre;
    if (menu) {
        space_ = menuSpace_;
        tyre = menuTyre;
    }

    rvgPushMatrix();
    rvgRotateY(steer + (odd() ? 180.0f : 0.0f));
    rvgRotateZ(camber);
    bool visible = true;
    if (levelRequest == 0) {
        needsClipping = false;
        outerFaceVisible = true;
    } else {
        visible = isVisible();
    }
    if (visible) {
        rvgPushMatrix();
        rvgRotateX(odd() ? spin : -spin);
        drawPacket(packet, level, spin, brakeGlow, blurMode, blurSpin);
        rvgPopMatrix();
        // The shoulder shadow stays still under the spinning tyre.
        if (level == 0 && !(ownTyre.flags & 2) && outerFaceVisible && packet.packets.shoulder >= 0) {
            rvgBlendFunc(68, 1.0f);
            rvgColorMask(1, 1, 1, 0);
            drawPacketAt(space_, packet.packets.shoulder);
            rvgColorMask(1, 1, 1, 1);
        }
    }
    rvgPopMatrix();
    space_ = ownSpace;
    tyre = ownTyre;
}

void RaceTireModel::placeQuad(bool caliper, float spin) {
    float* v = rvgAllocModelVertices(4);
    if (!v) return;
    const float R = discRadius / rimRadius;
    float rect[4] = {1, 1, 0, 0};  // half z, half y, centre z, centre y
    float x = (width / 2.0f + brakeFitInUse() + discOffset) / rimRadius;
    // Even wheels spin by -spin: turning by +spin holds the quad still. An odd wheel spins by
    // +spin and its quads are mirrored below, which turns them back by -spin.
    float angle = spin * kRadians;
    if (caliper) {
        BrakeFile f(g_settings.brakeFile, g_settings.brakeFileSize);
        if (!g_settings.brakeFile || !f.caliper(caliperIndex, rect)) return;
        x -= 0.005f / rimRadius;
        angle += caliperAngle;
    }
    // An odd wheel that its wheel block does not mirror shows the brake from the other side.
    const bool flip = odd() && !mirrored();
    float sn = std::sin(angle), cs = std::cos(angle);
    if (flip) {
        sn = -sn;
        rect[2] = -rect[2];
    }
    for (int k = 0; k < 4; ++k) {
        float y = R * (rect[3] + float(kTyreQuadCorners[k][0]) * rect[1]);
        float z = R * (rect[2] + float(kTyreQuadCorners[k][1]) * rect[0]);
        v[3 * k] = x;
        v[3 * k + 1] = y * cs - z * sn;
        v[3 * k + 2] = y * sn + z * cs;
    }
}

void RaceTireModel::drawPacket(RaceTirePacket& packet, int level, float spin, float brakeGlow, int blurMode,
                               float blurSpin) {
    // The blurs draw into buffers of their own before the tyre draws with them.
    RvgTexRecord face, tread;
    bool hasFace = false, treadBlurred = false;
    // A menu wheel shown in place of the tyre's own has no face blur.
    const bool menuWheelDrawn = level < 2 && menuWheel.present && menuWheel.modelSet;
    if (outerFaceVisible && !menuWheelDrawn && wheel.present && tyre.present)
        hasFace = tyreWheelFace(wheel.modelSet, wheelColourNumber(*this), blurMode, blurSpin, &face);
    if (blurMode > 0 && blurSpin != 0.0f && level < 2 && (tyre.flags & 1) && (outerFaceVisible || flatSided()))
        treadBlurred = tyreTreadBlur(tyre.textures, tyre.repeat, blurSpin, odd(), blurMode, &tread);
    g_treadTexture = treadBlurred ? &tread : nullptr;

    rvgPushMatrix();
    rvgTranslate(-width / 2.0f, 0, 0);
    rvgScale(rimRadius, rimRadius, rimRadius);
    const int cull = rvgGetCullFace();
    if (mirrored()) {
        rvgScale(1, 1, -1);
        rvgCullFace(otherFace(cull));
    }
    g_materialOwner = this;
    rvgSetPartCallback(tyreMaterial);

    const TirePacketSet& p = packet.packets;
    // The disc hub, drawn among the sides, is textured from the brake file as well.
    if (packet.withBrakes) brakeTexturesResident();
    rvgColorMask(1, 1, 1, 0);
    drawPacketAt(space_, p.surface);

    const TyreDrawSettings& s = g_settings;
    BrakeFile brakes(s.brakeFile, s.brakeFileSize);
    if (packet.withBrakes && outerFaceVisible && brakeSet() && p.disc >= 0) {
        if (const RvgTexRecord* disc = brakeTexture(brakes.firstDiscTexture() + uint32_t(discIndex))) {
            placeQuad(false, spin);
            rvgBindTexture(disc);
            rvgAlphaFunci(6, 64);
            drawPacketAt(space_, p.disc);
        }
        float rect[4];
        const RvgTexRecord* caliper = brakeTexture(brakes.firstCaliperTexture() + uint32_t(caliperIndex));
        if (p.caliper >= 0 && brakes.caliper(caliperIndex, rect) && caliper) {
            placeQuad(true, spin);
            rvgBindTexture(caliper);
            rvgAlphaFunci(6, 127);
            rvgAlphaFail(1);
            rvgBlendFunc(68, 1.0f);
            drawPacketAt(space_, p.caliper);
            rvgAlphaFail(0);
        }
    }
    rvgBlendFunc(104, brakeGlow);
    drawPacketAt(space_, p.cap);

    rvgAlphaFunci(6, 32);
    if (outerFaceVisible && packet.levelTwo && s.environment) drawPacketAt(space_, p.face);
    if (outerFaceVisible && !packet.levelTwo) {
        rvgColorMask(1, 1, 1, 1);
        TyreLevelCallback callback(level);
        ModelSet::Callback* before = modelSetCallback();
        setModelSetCallback(&callback);
        if (menuWheelDrawn) {
            // A menu wheel mirrored otherwise than the tyre's own wheel is turned round itself.
            const bool flip = odd() && ((menuWheel.flags ^ wheel.flags) & 4);
            if (flip) {
                rvgPushMatrix();
                rvgScale(1, 1, -1);
                rvgCullFace(otherFace(rvgGetCullFace()));
            }
            drawWheelModel(menuWheel);
            if (flip) {
                rvgCullFace(otherFace(rvgGetCullFace()));
                rvgPopMatrix();
            }
        } else {
            // The wheel's face parts take their texture from the library's texture table.
            int records = 0;
            const RvgTexRecord* table = rvgGetTextureTable(&records);
            if (hasFace) rvgSetTextureTable(&face, 1);
            drawWheel();
            if (hasFace) rvgSetTextureTable(table, records);
        }
        setModelSetCallback(before);
    }
    rvgColorMask(1, 1, 1, 1);
    rvgSetPartCallback(nullptr);
    g_materialOwner = nullptr;
    g_treadTexture = nullptr;
    rvgCullFace(cull);
    rvgPopMatrix();
}

namespace {

void readyTyrePacket(uint8_t* space, const TirePacketSet& p) {
    for (int64_t at : {p.surface, p.cap, p.shoulder, p.disc, p.caliper, p.face}) {
        if (at < 0) continue;
        // The head's base is its own offset: relocation moves its batches by the space's place.
        auto* head = reinterpret_cast<RvgModelHeader*>(space + at);
        head->self = uint32_t(at);
        rvgRelocateModel(head);
    }
}

}  // namespace

bool setUpMenuTyrePacketsForDrawing(RaceTireModel (&tyres)[4], uint8_t* space) {
    if (!space || !rvg_game_ref(space)) return false;
    for (auto& t : tyres) {
        for (auto& l : t.menuLevels)
            if (l.built) readyTyrePacket(space, l.packets);
        t.setMenuPacketSpace(space);
    }
    return true;
}

bool setUpTyrePacketsForDrawing(RaceTireModel (&tyres)[4], uint8_t* space) {
    const uint32_t base = rvg_game_ref(space);
    if (!space || !base) return false;
    for (auto& t : tyres) {
        for (auto& l : t.levels) {
            if (!l.built) continue;
            readyTyrePacket(space, l.packets);
        }
        t.setPacketSpace(space);
    }
    return true;
}
