#include "game/gl/particle_field.h"

#include <cmath>
#include <cstring>

#include "game/gl/gl_context.h"
#include "game/gl/gl_draw.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_state.h"
#include "game/gl/gl_texture.h"
#include "game/gl/vu_context.h"
#include "game/gl/vu_math.h"

namespace {

constexpr uint64_t kAddressData = 0xE;
constexpr uint64_t kRegPrim = 0x00, kRegRgbaq = 0x01, kRegUv = 0x03, kRegXyzf2 = 0x04, kRegTexflush = 0x3F;
constexpr uint64_t kDropPrim = 0x154;
constexpr uint64_t kHalfGrey = 0x80808080u;

// A PACKED tag: loops, end of packet, an optional PRIM, the registers (four bits each).
void tag(uint64_t* unit, uint64_t loops, bool end, const uint64_t* prim, int nreg, uint64_t regs) {
    unit[0] = loops | uint64_t(end) << 15 | (prim ? 1ull << 46 | *prim << 47 : 0) | uint64_t(nreg) << 60;
    unit[1] = regs;
}

void addressData(uint64_t* unit, uint64_t data, uint64_t reg) {
    unit[0] = data;
    unit[1] = reg;
}

void placeParticles(ParticleField* f) {
    for (int32_t i = 0; i < f->count; ++i) {
        FieldParticle& p = f->particles[i];
        p.position[0] = rvgRandomRange(-f->boxSize, f->boxSize);
        p.position[1] = rvgRandomRange(-f->verticalBoxSize / 2.0f, f->verticalBoxSize / 2.0f);
        p.position[2] = rvgRandomRange(-f->boxSize, f->boxSize);
        p.position[3] = 1.0f;
        p.velocity[0] = rvgRandomRange(-f->rangeX, f->rangeX);
        p.velocity[1] = f->verticalVelocity;
        p.velocity[2] = rvgRandomRange(-f->rangeZ, f->rangeZ);
        p.velocity[3] = 0.0f;
    }
}

// v brought into [centre - size / 2, centre + size / 2).
float wrap(float v, float centre, float size) {
    const float low = centre - size / 2.0f;
    float offset = std::fmod(v - low, size);
    if (offset < 0.0f) offset += size;
    return low + offset;
}

int32_t fixed(float v) { return int32_t(std::lround(v * 16.0f)); }

void xyzf(uint64_t* unit, float x, float y, uint32_t depth, uint32_t fog) {
    unit[0] = uint64_t(uint32_t(fixed(x)) & 0xFFFF) | uint64_t(uint32_t(fixed(y)) & 0xFFFF) << 32;
    unit[1] = uint64_t(depth & 0xFFFFFF) << 4 | uint64_t(fog & 0xFF) << 36;
}

void uv(uint64_t* unit, float u, float v) {
    unit[0] = uint64_t(uint32_t(fixed(u)) & 0x3FFF) | uint64_t(uint32_t(fixed(v)) & 0x3FFF) << 32;
    unit[1] = 0;
}

}  // namespace

void particleFieldInit(ParticleField* f, FieldParticle* particles, int32_t count) {
    std::memset(f->centre, 0, sizeof f->centre);
    f->spare = 0;
    f->dropSize = 8.0f;
    f->boxSize = 32.0f;
    f->verticalBoxSize = 8.0f;
    f->distance = 16.0f;
    f->rangeX = 0.5f;
    f->verticalVelocity = 0.01f;
    f->rangeZ = 0.5f;
    f->particles = particles;
    f->count = particles && count > 0 ? count : 0;
    placeParticles(f);
}

void particleFieldSet(ParticleField* f, float dropSize, float boxSize, float verticalBoxSize, float distance,
                      float range, float verticalVelocity) {
    f->dropSize = dropSize;
    f->boxSize = boxSize;
    f->verticalBoxSize = verticalBoxSize;
    f->distance = distance;
    f->rangeX = f->rangeZ = range;
    f->verticalVelocity = verticalVelocity;
    placeParticles(f);
}

void particleFieldStep(ParticleField* f) {
    for (int32_t i = 0; i < f->count; ++i)
        for (int k = 0; k < 3; ++k) f->particles[i].position[k] += f->particles[i].velocity[k];
}

void particleFieldDraw(ParticleField* f) {
    // The centre: the point straight ahead of the eye, back in the world.
    const float ahead[4] = {0.0f, 0.0f, -f->distance, 1.0f};
    float centre[4];
    rvgPushMatrix();
    rvgInvertMatrix();
    rvgTransformVector(centre, ahead);
    rvgPopMatrix();
    std::memcpy(f->centre, centre, sizeof f->centre);

    // The picture drawn so far is the drops' texture.
    rvgDepthMask(0);
    rvgResetTextureState();
    uint32_t address = 0, psm = 0;
    int width = 0, height = 0;
    rvgGetDrawBuffer(&address, &psm, &width, &height);
    rvgTexImage(0, address, psm, uint32_t(width));
    rvgTexSize(width, height);
    rvgTexParameter(7, 0);
    rvgTexParameter(4, 2);
    rvgTexParameter(5, 2);
    rvgTexClampRegion(0, 0, width);
    rvgTexClampRegion(1, 0, height);
    rvgFlushState();

    rvgRebuildMatrices();
    // The view's horizontal scale: the length of the combined matrix's first column, the matrix's
    // first element for a view straight down -z. The element alone shrinks with the view's turn
    // about y (the drops vanished looking along x and were gone looking back along +z).
    const float m = std::sqrt(rvgVu.combined[0][0] * rvgVu.combined[0][0] + rvgVu.combined[1][0] * rvgVu.combined[1][0] +
                              rvgVu.combined[2][0] * rvgVu.combined[2][0]);
    // A view with no scale (or none that is finite) has no sensible box: no drops.
    const bool sized = m > 0.0f && std::isfinite(m);
    const float wrapSize = sized ? f->boxSize * 2.0f / m : 0.0f;
    const float drop = sized ? f->dropSize * std::sqrt(m) : 0.0f;

    // Half the drop over half the picture. The drops' packets send no state of their own: the
    // blend goes out before them, or they would blend as the draw before them did.
    rvgBlendFunc(0x64, 0.5f);
    rvgFlushState();
    if (auto* unit = static_cast<uint64_t*>(rvgGifPacket(2))) {
        tag(unit, 1, true, nullptr, 1, kAddressData);
        addressData(unit + 2, kHalfGrey | 1ull << 32, kRegRgbaq);
    }
    rvgSyncScreenMatrix();

    const RvgScreenState s = rvgScreenState();
    const float left = s.screen[1][0] - std::fabs(s.screen[0][0]);
    const float top = s.screen[1][1] - std::fabs(s.screen[0][1]);
    const float verticalWrap = std::fmin(wrapSize, f->verticalBoxSize);
    const float w = 0.58f * drop, h = 0.5f * drop, reach = 0.45f * drop;
    for (int32_t i = sized ? f->count - 1 : -1; i >= 0; --i) {
        const float* at = f->particles[i].position;
        const float world[4] = {wrap(at[0], centre[0], wrapSize), wrap(at[1], centre[1], verticalWrap),
                                wrap(at[2], centre[2], wrapSize), 1.0f};
        float clip[4], screen[4];
        vu_vector_transform(clip, world, rvgVu.combined);
        if (vu_clip_code(clip) != 0) continue;
        vu_screen_point(screen, clip, s.screen);
        const VuPacked packed = vu_pack_vertex(screen);
        auto* unit = static_cast<uint64_t*>(rvgGifPacket(16));
        if (!unit) break;
        tag(unit, 2, false, nullptr, 1, kAddressData);
        addressData(unit + 2, 0, kRegTexflush);
        addressData(unit + 4, kHalfGrey, kRegRgbaq);
        tag(unit + 6, 6, true, &kDropPrim, 2, kRegUv | kRegXyzf2 << 4);
        const float x = screen[0], y = screen[1], u = x - left, v = y - top;
        const float corners[6][4] = {
            {x + w, y + h, u + w, v + reach},
            {std::fmax(x - w, left), y + h, std::fmax(u - w, 0.0f), v + reach},
            {x + 2.0f * w, y, u + 1.6f * w, v},
            {std::fmax(x - 2.0f * w, left), y, std::fmax(u - 1.6f * w, 0.0f), v},
            {x + w, std::fmax(y - h, top), u + w, std::fmax(v - reach, 0.0f)},
            {std::fmax(x - w, left), std::fmax(y - h, top), std::fmax(u - w, 0.0f), std::fmax(v - reach, 0.0f)},
        };
        for (int k = 0; k < 6; ++k) {
            uv(unit + 8 + 4 * k, corners[k][2], corners[k][3]);
            xyzf(unit + 10 + 4 * k, corners[k][0], corners[k][1], packed.depth, packed.fog);
        }
    }

    rvgDepthMask(1);
    rvgResetTextureState();
}
