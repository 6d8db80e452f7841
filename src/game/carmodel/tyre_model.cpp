/*
 * Turns a race tyre's size, tyre block and brake record into strip packets, one set per level of
 * detail, and works out how far the brake must move back to clear the wheel. Size, brake record
 * and brake fit come first, because packet building reads them. Set-up clears the old packets,
 * runs one build through a counting builder to learn the space needed, then builds for real; a
 * packet is kept as offsets into that space. The drawing code relocates the packets, and the level
 * to draw follows from the request and the tyre's size on screen.
 */
#include "game/carmodel/tyre_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "base/stdlib/game_printf.h"
#include "game/carmodel/brake_file.h"
#include "game/carmodel/car_part_blocks.h"
#include "game/carmodel/car_part_files.h"
#include "game/carmodel/menu_model_switches.h"

namespace {

constexpr float kTwoPi = 6.28318531f;
constexpr uint32_t kBlackHalf = 0x80000000u;  // black with alpha 128

// A scratch point for the strip makers; strips without normals use only p and take a fixed black
// instead of n and uv.
struct Vertex {
    float p[3];
    float n[3];
    float uv[2];
};

}  // namespace

// Resets out before checking anything, so a refused block leaves no values of an earlier one
// behind. The 32-byte minimum covers the fields copied below, the last of which ends at byte 28.
bool tyreBlockRead(const uint8_t* block, uint32_t size, bool checkMagic, TyreBlockInfo& out) {
    out = TyreBlockInfo();
    if (!block || size < 32) {
        gamePrintf("PC: tyre block: %u bytes, too short\n", size);
        return false;
    }
    // The magic is tested only on request; without the test a block of the right length is taken
    // as it is.
    if (checkMagic && std::memcmp(block, "KZTR", 4) != 0) {
        gamePrintf("PC: tyre block: no KZTR magic\n");
        return false;
    }
    std::memcpy(&out.repeat, block + 16, 4);
    std::memcpy(&out.flags, block + 20, 4);
    std::memcpy(&out.material, block + 24, 4);
    out.textures = tyreBlockTextureSet(block, size);
    out.present = true;
    return true;
}

// The sidewall is a share of the width, so outerRadius is rim + w x ratio. The bounding radius
// reaches from the tyre's centre to the edge of its tread, half a width out and one outer radius
// up. A change of shape does not touch packets already built: they must be built again.
void TireModelBase::setShape(float w, float rim, float ratio) {
    width = w;
    rimRadius = rim;
    sidewallRatio = ratio;
    outerRadius = rim + w * ratio;
    boundingRadius = std::sqrt(w * w / 4.0f + outerRadius * outerRadius);
    boundingDiameter = 2.0f * boundingRadius;
    // Bits 0, 1 and 2 of i choose the sign of x, y and z; isVisible() transforms these eight
    // points to decide on clipping.
    for (int i = 0; i < 8; ++i) {
        corners[i][0] = (i & 1) ? w / 2.0f : -w / 2.0f;
        corners[i][1] = (i & 2) ? outerRadius : -outerRadius;
        corners[i][2] = (i & 4) ? outerRadius : -outerRadius;
    }
}

// Three quarters of the height becomes sidewall, and the outer radius comes back to the given
// radius. With w 0.2, radius 0.3 and height 0.08 the ratio is 0.3, the rim 0.24 and the outer
// radius 0.24 + 0.06 = 0.3. A zero width takes ratio 0 to avoid the division, and the outer radius
// is then the rim's.
void TireModelBase::setSize(float w, float radius, float height) {
    float ratio = w != 0.0f ? 0.75f * height / w : 0.0f;
    setShape(w, radius - 0.75f * height, ratio);
}

// (1, -1) first: from outside the tyre the quad's strip turns as the tread's does.
const int kTyreQuadCorners[4][2] = {{1, -1}, {1, 1}, {-1, -1}, {-1, 1}};

void TirePacket::makeRing() {
    // (0, 1) turned by 2 pi / n each step; the last point is exactly the first again.
    float s = std::sin(kTwoPi / float(segments)), c = std::cos(kTwoPi / float(segments));
    ring_[0][0] = 0;
    ring_[0][1] = 1;
    // Point k is (sin, cos) of k steps: with 4 segments, s = 1 and c = 0 carry (0, 1) to (1, 0).
    // Rounding adds up along the way, so the closing point is written by hand below, or the strip
    // would show a seam.
    for (int k = 1; k <= segments; ++k) {
        ring_[k][0] = ring_[k - 1][0] * c + ring_[k - 1][1] * s;
        ring_[k][1] = ring_[k - 1][1] * c - ring_[k - 1][0] * s;
    }
    ring_[segments][0] = 0;
    ring_[segments][1] = 1;
}

namespace {

// A strip of pairs along the ring: first to last, or last to first. Each pair goes in as (c, a):
// walked first to last with a nearer the outer face, the strip's triangles then turn the way
// the other models' front faces do, seen from outside the tyre, so that the race's culling
// keeps the tread and sides and drops the black copies that face the axle.
template <class Pair>
void ringStrip(TStripBuilder& b, int segments, bool forward, bool withNormals, Pair pair) {
    // Runs to segments inclusive: the first pair is given again at the end to close the ring, 2 x
    // (segments + 1) vertices in all.
    for (int j = 0; j <= segments; ++j) {
        int k = forward ? j : segments - j;
        Vertex a{}, c{};
        pair(k, a, c);
        if (withNormals) {
            b.addVertex(c.p, c.n, c.uv, nullptr);
            b.addVertex(a.p, a.n, a.uv, nullptr);
        } else {
            b.addVertex(c.p, nullptr, nullptr, &kBlackHalf);
            b.addVertex(a.p, nullptr, nullptr, &kBlackHalf);
        }
    }
    b.endStrip();
}

void set3(float* v, float a, float b, float c) {
    v[0] = a;
    v[1] = b;
    v[2] = c;
}

}  // namespace

// Works in rim radii: drawPacket() moves the origin to -width/2 and scales by rimRadius, so x = 0
// is the tyre's outer plane, x = inside its inner one, and radius 1 the rim. The surface packet is
// finished here, but the cap strips stay open in the builder for buildTread() to finish.
void TirePacket::buildSides(TStripBuilder& b) {
    const TireModelBase& t = *owner;
    const float rim = t.rimRadius;
    const bool flat = t.flatSided();
    const float s = flat ? 0.3f : 0.25f;
    const float big = t.outerRadius / rim;  // R: the tread band, bevel and sidewall of every tyre
    // The bevel's size, a share s of the sidewall height: with rim 0.24, outer radius 0.30 and s
    // 0.25 it is 0.25 x 0.06 / 0.24 = 0.0625.
    const float bulge = s * (t.outerRadius - t.rimRadius) / rim;
    const float f = faceOffset / rim, inside = t.width / rim;
    const float step = float(t.tyre.repeat) / float(segments);
    // An odd wheel is drawn turned half round, which reverses the ring's direction in the car's
    // frame; letting u rise there keeps the tread pattern running the same way on both sides. A
    // mirrored wheel is turned back by its z scale and needs no change of its tread.
    const bool treadRises = t.odd() && !t.mirrored();
    // Mirroring would show the sidewall picture back to front, so u runs the other way to undo it.
    const bool wallRises = t.mirrored();
    auto u = [&](int k, bool rises) { return rises ? phase + step * float(k) : phase + float(t.tyre.repeat) - step * float(k); };
    // The v a sidewall reaches at the tread when no bevel is cut. With bevels, v 0.625 to 1 covers
    // the (1 - s) of the wall below the bevel; the same density over the whole wall ends at 1 -
    // 0.375 / (1 - s), which is 0.5 for s 0.25 and about 0.464 for s 0.3. The levels thus show the
    // wall picture at the same scale.
    const float sidesV = 1.0f - 0.375f / (1.0f - s);

    // The band across the tyre, with a on the outer side and c on the inner. Its edge normals lean
    // 22.5 degrees where a bevel follows and 45 degrees where the wall follows directly, matching
    // the neighbouring strip so that the light runs smoothly over the edge.
    auto tread = [&](int k, Vertex& a, Vertex& c) {
        const float* r = ring_[k];
        set3(a.p, sides ? f + bulge : f, big * r[0], big * r[1]);
        if (sides)
            set3(a.n, -0.38268f, 0.92388f * r[0], 0.92388f * r[1]);
        else
            set3(a.n, -0.70711f, 0.70711f * r[0], 0.70711f * r[1]);
        a.uv[0] = u(k, treadRises);
        a.uv[1] = sides ? 0.5f : sidesV;
        // Only a flat-sided tyre with bevels stops short of the inner plane; otherwise the band
        // runs right up to it.
        set3(c.p, inside - (flat && sides ? bulge : 0.0f), big * r[0], big * r[1]);
        if (flat)
            set3(c.n, std::fabs(a.n[0]), a.n[1], a.n[2]);
        else
            set3(c.n, 0, r[0], r[1]);
        c.uv[0] = a.uv[0];
        c.uv[1] = 0;
    };
    // The slope between wall and tread: one bulge in along x and one bulge down in radius. Its v
    // of 0.5 to 0.625 joins the tread's edge to the wall's top.
    auto bevel = [&](bool outer) {
        return [&, outer](int k, Vertex& a, Vertex& c) {
            const float* r = ring_[k];
            float sign = outer ? -1.0f : 1.0f;
            set3(a.p, outer ? f : inside, (big - bulge) * r[0], (big - bulge) * r[1]);
            set3(a.n, sign * 0.92388f, 0.38268f * r[0], 0.38268f * r[1]);
            a.uv[0] = u(k, treadRises);
            a.uv[1] = 0.625f;
            set3(c.p, outer ? f + bulge : inside - bulge, big * r[0], big * r[1]);
            set3(c.n, sign * 0.38268f, 0.92388f * r[0], 0.92388f * r[1]);
            c.uv[0] = a.uv[0];
            c.uv[1] = 0.5f;
        };
    };
    // From the rim (a, v 1) up to the bevel, or straight to the tread when there is none. The
    // rim's normal leans towards the axle, which rounds the wall in the light.
    auto wall = [&](bool outer) {
        return [&, outer](int k, Vertex& a, Vertex& c) {
            const float* r = ring_[k];
            float sign = outer ? -1.0f : 1.0f;
            float x = outer ? f : inside;
            set3(a.p, x, r[0], r[1]);
            set3(a.n, sign * 0.70711f, -0.70711f * r[0], -0.70711f * r[1]);
            a.uv[0] = u(k, wallRises);
            a.uv[1] = 1.0f;
            if (sides) {
                set3(c.p, x, (big - bulge) * r[0], (big - bulge) * r[1]);
                set3(c.n, sign * 0.92388f, 0.38268f * r[0], 0.38268f * r[1]);
                c.uv[1] = 0.625f;
            } else {
                set3(c.p, x, big * r[0], big * r[1]);
                set3(c.n, sign * 0.70711f, 0.70711f * r[0], 0.70711f * r[1]);
                c.uv[1] = sidesV;
            }
            c.uv[0] = a.uv[0];
        };
    };

    // Id 2 makes tyreMaterial() set the rubber's material and bind the tread texture.
    b.setTexture(2);
    b.setPrimitive(60);
    ringStrip(b, segments, true, true, tread);
    if (sides) ringStrip(b, segments, true, true, bevel(true));
    ringStrip(b, segments, true, true, wall(true));
    // On the inner side a lies farther from the outer face than c, so these strips are walked
    // backwards to face away from the car's wheel centre.
    if (flat) {
        if (sides) ringStrip(b, segments, false, true, bevel(false));
        ringStrip(b, segments, false, true, wall(false));
    }
    packets.surface = b.finish(1, 0);

    // The cap closes the tyre's inside; with the inner flag its back and black copies of the
    // outer strips keep the inside dark from every side.
    b.setTexture(0);
    b.setPrimitive(44);
    // With an inner wall the cap need only fill the rim's circle; without one it must reach out to
    // the tread band.
    const float capRadius = flat ? 1.0f : big;
    // A single strip zigzags across the disc: with 8 segments the points are 0, 8, 1, 7, 2, 6, 3,
    // 5, 4. Points 0 and 8 coincide, so the first triangle is empty. Counting from the other end
    // turns the disc's face round.
    auto capDisc = [&](bool reversed) {
        for (int j = 0; j <= segments; ++j) {
            int k = (j % 2 == 0) ? j / 2 : segments - j / 2;
            if (reversed) k = segments - k;
            float p[3] = {inside, capRadius * ring_[k][0], capRadius * ring_[k][1]};
            b.addVertex(p, nullptr, nullptr, &kBlackHalf);
        }
        b.endStrip();
    };
    // The tread band's copy swaps its pairs' two x values: the same band facing the axle.
    auto treadCopy = [&](int k, Vertex& a, Vertex& c) {
        tread(k, a, c);
        std::swap(a.p[0], c.p[0]);
    };
    capDisc(false);
    if (inner) {
        capDisc(true);
        ringStrip(b, segments, true, false, treadCopy);
        // The surface walks the inner bevel and wall backwards, so walking them forwards here
        // turns the black copies inwards; the outer bevel below is reversed for the same reason.
        if (flat) {
            if (sides) ringStrip(b, segments, true, false, bevel(false));
            ringStrip(b, segments, true, false, wall(false));
        } else if (sides) {
            ringStrip(b, segments, false, false, bevel(true));
        }
    }
}

// Finishes the cap packet from whatever strips are open, so it must follow buildSides() with no
// finish() in between.
void TirePacket::buildTread(TStripBuilder& b) { packets.cap = b.finish(0, 0); }

// A half ring of black that fades from the inner edge to nothing at the outer face. It is in plain
// lengths, not rim radii, because draw() draws it after the rim scale and the spin have been
// popped.
void TirePacket::buildShoulder(TStripBuilder& b) {
    const TireModelBase& t = *owner;
    b.setTexture(0);
    b.setPrimitive(108);
    const int half = segments / 2, m = segments / 4 + 1;
    for (int i = 0; i <= half; ++i) {
        float y = t.outerRadius * ring_[i][0] + 0.003f, z = t.boundingRadius * ring_[i][1];
        float a[3] = {0.02f - t.width / 2.0f, y, z}, c[3] = {t.width / 2.0f + 0.02f, y, z};
        uint32_t alpha = 0;
        // Both ends are fully clear; between them the alpha falls off with the square of the
        // distance from m. With 18 segments m is 5: i = 5 gives 256, clamped to 255, i = 1 gives
        // 92 and i = 8 gives 163.
        if (i != 0 && i != half) {
            int v = int(256.0f - float((i - m) * (i - m)) * 256.0f / float(m * m));
            alpha = uint32_t(std::clamp(v, 0, 255));
        }
        uint32_t none = 0, shade = alpha << 24;
        b.addVertex(c, nullptr, nullptr, &shade);  // (c, a): faces out, as the tread does
        b.addVertex(a, nullptr, nullptr, &none);
    }
    b.endStrip();
    packets.shoulder = b.finish(0, 0);
}

// Old offsets are dropped first, so a refused build leaves nothing to draw. Three segments is the
// least that makes a ring, and makeRing() must run before the strips that read its points.
bool TirePacket::build(TStripBuilder& b) {
    packets = TirePacketSet();
    built = false;
    if (!owner || segments < 3 || segments > 64) return false;
    makeRing();
    buildSides(b);
    buildTread(b);
    if (shoulder) buildShoulder(b);
    built = !b.overran();
    return built;
}

// Adds the hub's square ahead of the base version's finish(), so that it becomes part of the cap
// packet and is drawn after the disc and caliper.
void RaceTirePacket::buildTread(TStripBuilder& b) {
    const auto* t = static_cast<const RaceTireModel*>(owner);
    const TyreDrawSettings& s = tyreDrawSettings();
    bool hub = false;
    if (withBrakes && s.brakeFile && BrakeFile(s.brakeFile, s.brakeFileSize).disc(t->discIndex, hub) && hub &&
        t->rimRadius > 0.0f) {
        // The hub sits 1 mm in front of the disc, as large as the disc's square.
        const float half = t->discRadius / t->rimRadius;
        // Fixed at build time, unlike the disc and caliper quads: brakeFitRace must be settled
        // before the packets are built. Half a width from the packet's origin is the middle of the
        // tyre.
        const float x = (t->width / 2.0f + t->brakeFitRace + t->discOffset - 0.001f) / t->rimRadius;
        const uint32_t grey = 0x80808080u;
        // Id 12 makes tyreMaterial() turn off the fog and bind the brake file's hub texture.
        b.setTexture(12);
        b.setPrimitive(92);
        for (const auto& k : kTyreQuadCorners) {
            const float p[3] = {x, half * float(k[0]), half * float(k[1])};
            const float uv[2] = {0.5f + float(k[1]) / 2.0f, 0.5f - float(k[0]) / 2.0f};
            b.addVertex(p, nullptr, uv, &grey);
        }
        b.endStrip();
    }
    TirePacket::buildTread(b);
}

bool RaceTirePacket::build(TStripBuilder& b) {
    if (!TirePacket::build(b)) return false;
    if (withBrakes) {
        // Matches the flip in placeQuad(): an odd wheel that is not mirrored shows the brake from
        // the other side.
        const bool flipU = owner->odd() && !owner->mirrored();
        const float normal[3] = {-1, 0, 0};
        b.setTexture(0);
        b.setPrimitive(60);
        for (const auto& k : kTyreQuadCorners) {
            float uv[2] = {flipU ? 0.5f - float(k[1]) / 2.0f : 0.5f + float(k[1]) / 2.0f, 0.5f - float(k[0]) / 2.0f};
            // No positions are stored: placeQuad() supplies four for each draw, in the order of
            // kTyreQuadCorners, so both must walk the same table. Texture id 0 leaves the texture
            // bound by drawPacket() in place.
            b.addVertex(nullptr, normal, uv, nullptr);
        }
        b.endStrip();
        packets.disc = b.finish(1, 0);
        if (hasCaliper) {
            b.setTexture(0);
            b.setPrimitive(124);
            for (const auto& k : kTyreQuadCorners) {
                // The caliper picture lies a quarter turn from the disc's: u follows the height
                // and v the z side.
                float uv[2] = {0.5f - float(k[0]) / 2.0f, flipU ? 0.5f + float(k[1]) / 2.0f : 0.5f - float(k[1]) / 2.0f};
                b.addVertex(nullptr, normal, uv, nullptr);
            }
            b.endStrip();
            packets.caliper = b.finish(1, 0);
        }
    }
    if (levelTwo) {
        // Far away the wheel model gives way to a hexagon round the rim (its sides touch the
        // rim circle), in the environment texture.
        const float normal[3] = {-1, 0, 0};
        const float hexagon[6][2] = {{1.15470f, 0},       {0.57735f, 1},  {0.57735f, -1},
                                     {-0.57735f, 1},      {-0.57735f, -1}, {-1.15470f, 0}};
        b.setTexture(13);
        b.setPrimitive(60);
        // Goes from one point through two pairs to the opposite point, so six vertices fill the
        // hexagon as one strip.
        for (const auto& h : hexagon) {
            const float p[3] = {0, h[0], h[1]};
            b.addVertex(p, normal, nullptr, nullptr);
        }
        b.endStrip();
        packets.face = b.finish(1, 0);
    }
    // Asked again, since the base build answered before the brake and face strips were added.
    built = !b.overran();
    return built;
}

// Fewer segments and parts with distance: bevels, black inside and brakes end after level 1, and
// level 2 has the hexagon face instead. There is no packet for level 3, which drawFar() draws. The
// race tyre's face stands 4 mm outside its nominal plane, the menu tyre's 1 mm inside.
RaceTireModel::RaceTireModel() {
    const int segments[3] = {18, 12, 8};
    for (int l = 0; l < 3; ++l) {
        RaceTirePacket& p = levels[l];
        p.owner = this;
        p.segments = segments[l];
        p.sides = l < 2;
        p.shoulder = l == 0;
        p.inner = p.withBrakes = l < 2;
        p.levelTwo = l == 2;
        p.faceOffset = -0.004f;
    }
    for (int l = 0; l < 2; ++l) {
        RaceTirePacket& p = menuLevels[l];
        p.owner = this;
        p.segments = 30;
        p.sides = p.inner = p.withBrakes = true;
        p.shoulder = l == 0;
        p.levelTwo = false;
        p.faceOffset = 0.001f;
    }
}

// Without a menu space draw() goes back to the tyre's own levels.
void RaceTireModel::clearMenuPackets() {
    menuSpace_ = nullptr;
    menuTyre = TyreBlockInfo();
    for (auto& p : menuLevels) {
        p.packets = TirePacketSet();
        p.built = false;
    }
}

bool RaceTireModel::buildMenuPackets(TStripBuilder& b, const TyreBlockInfo& menu) {
    // The packets take their tread and flags from the menu tyre block.
    const TyreBlockInfo own = tyre;
    tyre = menu;
    bool ok = true;
    for (auto& p : menuLevels) {
        // Set again at each build, as a copied packet still points to the tyre it came from.
        p.owner = this;
        p.hasCaliper = caliperIndex >= 0;
        // The build stands before ok so that a failure does not skip the remaining levels.
        ok = p.build(b) && ok;
    }
    tyre = own;
    if (ok) menuTyre = menu;
    return ok;
}

// All four tyres get menu packets or none does. On success the packets are also relocated and
// given their space, so no separate set-up call is needed.
bool setUpMenuTyres(RaceTireModel (&tyres)[4], const TyreBlockInfo& menu, uint8_t* space, uint32_t capacity) {
    for (auto& t : tyres) t.clearMenuPackets();
    TStripBuilder counter(nullptr, 0);
    counter.startCounting();
    uint64_t needed = 0;
    for (auto& t : tyres) {
        // Measuring builds into a copy, so the real tyres keep no offsets from a build that wrote
        // nothing.
        RaceTireModel copy;
        copy.setShape(t.width, t.rimRadius, t.sidewallRatio);
        copy.index = t.index;
        copy.wheel = t.wheel;
        copy.caliperIndex = t.caliperIndex;
        copy.buildMenuPackets(counter, menu);
        needed += counter.measure();
    }
    if (!space || needed > capacity) {
        gamePrintf("PC: menu tyres: work space overrun, %u bytes of 0x%x\n", unsigned(needed), capacity);
        return false;
    }
    TStripBuilder builder(space, capacity);
    bool ok = true;
    for (auto& t : tyres) ok = t.buildMenuPackets(builder, menu) && ok;
    if (!ok) {
        gamePrintf("PC: menu tyres: work space overrun, %u bytes of 0x%x\n", unsigned(builder.cursor()), capacity);
        for (auto& t : tyres) t.clearMenuPackets();
        return false;
    }
    return setUpMenuTyrePacketsForDrawing(tyres, space);
}

void RaceTireModel::clearPackets() {
    space_ = nullptr;
    for (auto& p : levels) {
        p.packets = TirePacketSet();
        p.built = false;
    }
}

// The angle comes in degrees and is kept in radians. The disc number counts from 1; the caliper
// number from 2, so 2 becomes index 0 and 1 becomes -1, no caliper. Call it before buildPackets(),
// which reads hasCaliper.
void RaceTireModel::setBrakeRecord(float radius, float offset, float angle, int disc, int caliper) {
    discRadius = radius;
    discOffset = offset;
    caliperAngle = angle / 57.29577951f;
    discIndex = disc - 1;
    caliperIndex = caliper - 2;
    for (auto& p : levels) p.hasCaliper = caliperIndex >= 0;
}

bool RaceTireModel::buildPackets(TStripBuilder& b) {
    bool ok = true;
    for (auto& p : levels) {
        p.owner = this;
        ok = p.build(b) && ok;
    }
    return ok;
}

// Only builds: until setUpTyrePacketsForDrawing() has relocated the packets and given the tyres
// their space, draw() shows them by drawFar().
bool setUpRaceTyres(RaceTireModel (&tyres)[4], uint8_t* space, uint32_t capacity) {
    for (auto& t : tyres) t.clearPackets();
    // Measured first: the sizes a build would take, packet by packet.
    TStripBuilder counter(nullptr, 0);
    counter.startCounting();
    uint64_t needed = 0;
    for (auto& t : tyres) {
        for (auto& p : t.levels) {
            RaceTirePacket copy = p;
            copy.owner = &t;
            copy.build(counter);
            needed += counter.measure();
        }
    }
    if (!space || needed > capacity) {
        gamePrintf("PC: car model tyres: work space overrun, %u bytes of 0x%x\n", unsigned(needed), capacity);
        return false;
    }
    TStripBuilder builder(space, capacity);
    bool ok = true;
    for (auto& t : tyres) ok = t.buildPackets(builder) && ok;
    if (!ok) {
        gamePrintf("PC: car model tyres: work space overrun, %u bytes of 0x%x\n", unsigned(builder.cursor()), capacity);
        for (auto& t : tyres) t.clearPackets();
    }
    return ok;
}

// Leaves both moves at 0 when fitting is off, there is no race wheel or the rim has no size. The
// caliper counts towards the brake's shape only when the tyre has one.
void RaceTireModel::fitBrake(const WheelModelSource* wheelModel, const WheelModelSource* menuWheel, const float* caliperRect) {
    brakeFitRace = brakeFitMenu = 0;
    if (!brakeFitEnabled() || !wheelModel || rimRadius <= 0.0f) return;
    BrakeProfile brake =
        raceBrakeProfile(rimRadius, width, discRadius, discOffset, caliperIndex >= 0 ? caliperRect : nullptr);
    BrakeFitReport kept;
    // Both race levels with a wheel model are measured and the larger move kept, so the brake does
    // not shift when the level changes; the report kept for the log is that of the smaller gap.
    for (int level = 0; level < 2; ++level) {
        const WheelMeasurement* m = wheelMeasurement(
            WheelModelKey{wheelModel->set, wheelModel->model, level, wheelModel->hash}, wheelModel->walk, wheelModel->user);
        BrakeFitReport report;
        float move = brakeFitMove(m, brake, rimRadius, width, report);
        brakeFitRace = std::max(brakeFitRace, move);
        if (level == 0 || report.gap < kept.gap) kept = report;
    }
    const char* side = index / 2 ? "rear" : "front";
    if (brakeFitRace > 0.0f || brakeFitLogEnabled())
        gamePrintf("PC: brake fit: a race tyre's %s brake (disc %d, caliper %d): the race wheel's back %+.1f mm from it, "
                   "moved back %.1f mm%s\n",
                   side, discIndex, caliperIndex, double(kept.gap * 1000.0f), double(brakeFitRace * 1000.0f),
                   kept.limited ? " (limited)" : "");
    if (!menuWheel) return;
    const WheelMeasurement* m =
        wheelMeasurement(WheelModelKey{menuWheel->set, menuWheel->model, 0, menuWheel->hash}, menuWheel->walk, menuWheel->user);
    BrakeFitReport report;
    brakeFitMenu = brakeFitMove(m, brake, rimRadius, width, report);
    if (brakeFitMenu > 0.0f || brakeFitLogEnabled())
        gamePrintf("PC: brake fit: a race tyre's %s brake (disc %d, caliper %d): the menu wheel's back %+.1f mm from it, "
                   "moved back %.1f mm while menu wheels are on%s%s\n",
                   side, discIndex, caliperIndex, double(report.gap * 1000.0f), double(brakeFitMenu * 1000.0f),
                   report.limited ? " (limited)" : "", report.ownBrake ? " (the wheel has a brake of its own there)" : "");
}

void RaceTireModel::fitBrake(const WheelBlockInfo* menu) {
    const bool withMenu = menu && menu->present && menu->modelSet;
    fitWheel = withMenu ? menu->modelSet : nullptr;
    brakeFitRace = brakeFitMenu = 0;
    const ModelSetTriangleWalk walk = modelSetTriangleWalk();
    if (!wheel.present || !wheel.modelSet || !walk) return;
    const WheelTriangleWalk each = ModelSetWalk::each;
    // Picks the model as drawWheelModel() does: with flag bit 0 set, tyres 0 and 1 use model 0 and
    // tyres 2 and 3 model 1. The source below points to this local, so it holds only during the
    // call.
    ModelSetWalk own{walk, wheel.modelSet, (wheel.flags & 1) ? index / 2 : 0};
    const WheelModelSource race{own.set, own.model, wheelModelHash(own.set, own.model), each, &own};
    ModelSetWalk other{walk, withMenu ? menu->modelSet : nullptr, withMenu && (menu->flags & 1) ? index / 2 : 0};
    const WheelModelSource menuSource{other.set, other.model, wheelModelHash(other.set, other.model), each, &other};
    float rect[4];
    const TyreDrawSettings& s = tyreDrawSettings();
    const bool caliper = s.brakeFile && BrakeFile(s.brakeFile, s.brakeFileSize).caliper(caliperIndex, rect);
    fitBrake(&race, withMenu ? &menuSource : nullptr, caliper ? rect : nullptr);
    fitWheel = withMenu ? menu->modelSet : nullptr;
}

// Read by placeQuad() at each draw, so switching menu wheels takes effect without a rebuild. The
// menu wheel's move counts only when it is the larger one.
float RaceTireModel::brakeFitInUse() const {
    if (fitWheel && menu_wheels_on() && brakeFitMenu > brakeFitRace) return brakeFitMenu;
    return brakeFitRace;
}

// A positive request holds only while levels are on; with levels off the answer is 0. A negative
// request goes by scale: 0.05 gives level 1, and exactly 0.09 also gives 1, as the limits are not
// included.
int tyreLevelOfDetail(int request, bool levelsOn, float scale) {
    if (request == 0) return 0;
    if (request > 0 && levelsOn) return request;
    if (!levelsOn) return 0;
    if (scale > 0.09f) return 0;
    if (scale > 0.03f) return 1;
    if (scale > 0.015f) return 2;
    return 3;
}

// Only index 1 gives a positive mode, which the tread blur in drawPacket() requires; index 2 gives
// -1, which still reaches tyreWheelFace().
int tyreBlurMode(int blurIndex) { return blurIndex == 1 ? 16 : blurIndex == 2 ? -1 : 0; }
