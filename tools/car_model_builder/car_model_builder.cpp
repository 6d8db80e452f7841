/*
 * Assembles a synthetic car model in one buffer: header, extras, mounts, three lamp lists, tyre
 * number table, model set, tyre block and wheel block. build works out the offsets from front to
 * back, since each area starts where the one before it ends, then fills the areas and stores
 * addresses as base plus offset. Embedded sets come from callbacks that are told the address they
 * will lie at, so an area's offset must be settled before its callback runs. Tyre and wheel blocks
 * can also be built alone, on the common start that partBlock makes.
 */
#include "car_model_builder/car_model_builder.h"

#include <algorithm>
#include <cstring>

namespace carmodelbuild {

void put32(std::vector<uint8_t>& b, uint32_t at, uint32_t v) {
    // A write past the end grows the buffer with zeros between, so an offset beyond the planned
    // size changes the block's length.
    if (b.size() < at + 4) b.resize(at + 4);
    std::memcpy(b.data() + at, &v, 4);
}

// The caller must keep at + 4 within the buffer; unlike put32, this does not look at the size.
uint32_t get32(const std::vector<uint8_t>& b, uint32_t at) {
    uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

namespace {

void putFloat(std::vector<uint8_t>& b, uint32_t at, float v) {
    uint32_t w;
    std::memcpy(&w, &v, 4);
    put32(b, at, w);
}

// Lamps are 128 bytes apart, with twelve floats in bytes 0 to 47 and the flags, blink and phase
// from byte 104. An empty list writes nothing.
void putLamps(std::vector<uint8_t>& b, uint32_t at, const std::vector<Lamp>& lamps) {
    for (const Lamp& k : lamps) {
        const float v[12] = {k.position[0], k.position[1], k.position[2], k.sizeA, k.direction[0], k.direction[1],
                             k.direction[2], k.sizeB, k.colour[0], k.colour[1], k.colour[2], k.exponent};
        for (uint32_t i = 0; i < 12; ++i) putFloat(b, at + 4 * i, v[i]);
        put32(b, at + 104, k.flags);
        put32(b, at + 108, k.blink);
        putFloat(b, at + 112, k.phase);
        at += 128;
    }
}

}  // namespace

std::vector<uint8_t> build(const Spec& s, Layout* out) {
    Layout l;
    l.extras = 64;
    l.mounts = l.extras + 128;
    l.lampsA = l.mounts + 64 * uint32_t(s.mounts.size());
    // A lamp list takes precedence over the plain count. With no list, a count of 2 reserves two
    // records, 256 bytes.
    const uint32_t countA = s.lampsA.empty() ? s.blinkingLamps : uint32_t(s.lampsA.size());
    const uint32_t countB = s.lampsB.empty() ? s.brakeLamps : uint32_t(s.lampsB.size());
    const auto countC = uint32_t(s.lampsC.size());
    l.lampsB = l.lampsA + 128 * countA;
    l.lampsC = l.lampsB + 128 * countB;
    l.table = l.lampsC + 128 * countC;
    l.modelSet = l.table + 64;
    std::vector<uint8_t> set = s.modelSet ? s.modelSet(s.base + l.modelSet) : std::vector<uint8_t>();
    // Rounded up to 64 bytes and never less, which leaves room for the mark written when there is
    // no set: 100 bytes take 128, none take 64.
    l.tyre = l.modelSet + (set.size() > 64 ? uint32_t((set.size() + 63) & ~size_t(63)) : 64);
    const uint32_t B = s.base;
    std::vector<uint8_t> tyreSet, wheelSet;
    if (s.tyreTextures) {
        l.tyreSet = l.tyre + 64;
        tyreSet = s.tyreTextures(B + l.tyreSet);
    }
    l.wheel = l.tyre + 64 + uint32_t((tyreSet.size() + 63) & ~size_t(63));
    uint32_t wheelBytes = s.wheelBytes;
    if (s.wheelModelSet) {
        l.wheelSet = l.wheel + 64;
        wheelSet = s.wheelModelSet(B + l.wheelSet);
        // wheelBytes from the spec acts as a minimum: 256 with a 500-byte set becomes 564, the
        // 64-byte start included.
        wheelBytes = std::max<uint32_t>(wheelBytes, 64 + uint32_t(wheelSet.size()));
    }
    l.size = l.wheel + wheelBytes;
    std::vector<uint8_t> b(l.size, 0);
    put32(b, 0, B);
    put32(b, 4, B + l.extras);
    put32(b, 8, B + l.modelSet);
    put32(b, 12, B + l.tyre);
    put32(b, 16, B + l.wheel);
    put32(b, 20, 0);
    // Extras: its own base, brake records, tyre number, lists.
    const uint32_t e = l.extras;
    put32(b, e + 4, B + e);
    for (int axle = 0; axle < 2; ++axle) {
        const Brake& k = s.brakes[axle];
        // The two 20-byte records fill e + 20 to e + 59, right up to the tyre number.
        uint32_t at = e + 20 + 20 * uint32_t(axle);
        put32(b, at, uint32_t(k.caliper));
        put32(b, at + 4, uint32_t(k.disc));
        putFloat(b, at + 8, k.discRadius);
        putFloat(b, at + 12, k.discOffset);
        putFloat(b, at + 16, k.caliperAngle);
    }
    put32(b, e + 60, s.ownTyreNumber);
    put32(b, e + 64, countA);
    // An empty list stores address 0, because its offset is also that of the next area. The extras
    // name the lists in the order A, C, B, though they lie in the order A, B, C.
    put32(b, e + 68, countA ? B + l.lampsA : 0);
    put32(b, e + 72, countC);
    put32(b, e + 76, countC ? B + l.lampsC : 0);
    put32(b, e + 80, countB);
    put32(b, e + 84, countB ? B + l.lampsB : 0);
    if (s.lampsA.empty())
        for (uint32_t i = 0; i < countA; ++i) put32(b, l.lampsA + 128 * i + 108, i + 1);  // blink kinds
    putLamps(b, l.lampsA, s.lampsA);
    putLamps(b, l.lampsB, s.lampsB);
    putLamps(b, l.lampsC, s.lampsC);
    put32(b, e + 104, uint32_t(s.mounts.size()));
    put32(b, e + 108, s.mounts.empty() ? 0 : B + l.mounts);
    for (size_t i = 0; i < s.mounts.size(); ++i) {
        const Mount& m = s.mounts[i];
        uint32_t at = l.mounts + 64 * uint32_t(i);
        const float v[7] = {m.x, m.y, m.z, m.pitch, m.yaw, m.roll, m.zoom};
        for (int k = 0; k < 7; ++k) putFloat(b, at + 4 * uint32_t(k), v[k]);
        put32(b, at + 28, m.flags);
    }
    // The table's 64 bytes are reserved either way; without the flag its address stays 0.
    if (s.tyreTable) {
        put32(b, e + 112, B + l.table);
        for (int i = 0; i < 16; ++i) put32(b, l.table + 4 * uint32_t(i), s.tyreNumbers[size_t(i)]);
    }
    std::memcpy(b.data() + l.modelSet, "KZM1", 4);
    // Copied after the mark, so a set's own first bytes replace it.
    if (!set.empty()) std::memcpy(b.data() + l.modelSet, set.data(), set.size());
    std::memcpy(b.data() + l.tyre, "KZTR", 4);
    put32(b, l.tyre + 4, B + l.tyre);
    put32(b, l.tyre + 16, 12);  // tread repeats
    putFloat(b, l.tyre + 24, s.tyreMaterial);
    std::memcpy(b.data() + l.wheel, "KZTW", 4);
    put32(b, l.wheel + 4, B + l.wheel);
    put32(b, l.wheel + 12, wheelBytes);
    put32(b, l.wheel + 16, s.wheelFlags);
    if (!tyreSet.empty()) {
        put32(b, l.tyre + 28, B + l.tyreSet);
        std::memcpy(b.data() + l.tyreSet, tyreSet.data(), tyreSet.size());
    }
    if (!wheelSet.empty()) {
        put32(b, l.wheel + 28, B + l.wheelSet);
        std::memcpy(b.data() + l.wheelSet, wheelSet.data(), wheelSet.size());
    }
    if (out) *out = l;
    return b;
}

namespace {

// The set follows the 64-byte start directly, with no rounding: a 100-byte set makes a block of
// 164. Without one the address at byte 28 stays 0.
std::vector<uint8_t> partBlock(const PartSpec& s, const char* magic) {
    std::vector<uint8_t> set = s.set ? s.set(s.base + 64) : std::vector<uint8_t>();
    std::vector<uint8_t> b(64 + set.size(), 0);
    std::memcpy(b.data(), magic, 4);
    put32(b, 4, s.base);
    if (!set.empty()) {
        put32(b, 28, s.base + 64);
        std::memcpy(b.data() + 64, set.data(), set.size());
    }
    return b;
}

}  // namespace

std::vector<uint8_t> buildTyreBlock(const PartSpec& s) {
    std::vector<uint8_t> b = partBlock(s, "KZTR");
    put32(b, 16, s.repeat);
    put32(b, 20, s.flags);
    putFloat(b, 24, s.material);
    return b;
}

std::vector<uint8_t> buildWheelBlock(const PartSpec& s) {
    std::vector<uint8_t> b = partBlock(s, "KZTW");
    // The size word covers the set too, so it has to wait until partBlock has made the buffer its
    // full length.
    put32(b, 12, uint32_t(b.size()));
    put32(b, 16, s.flags);
    return b;
}

}  // namespace carmodelbuild
