// Builds car model files in the console's layout for tests: the 24-byte header, the extras
// block with its brake records, lamp lists, camera mounts and tyre table, a model-set mark, a
// tyre part and a wheel part. Addresses are written for the base the file is said to be built
// for, field by field at their byte offsets, so that loading relocates them as it would a
// console file.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace carmodelbuild {

struct Mount {
    float x, y, z, pitch, yaw, roll, zoom;
    uint32_t flags;
};

struct Brake {
    int32_t caliper = 2, disc = 1;
    float discRadius = 0.15f, discOffset = 0.01f, caliperAngle = 30.0f;
};

// A lamp record's fields (128 bytes, the rest zero): its place and the direction it shines in
// the car's frame, its two sizes, its colour, its facing exponent, its flags (bit 0: fades with
// the brake history), its blink kind and phase.
struct Lamp {
    float position[3] = {}, sizeA = 0, direction[3] = {0, 0, 1}, sizeB = 0, colour[3] = {1, 1, 1}, exponent = 1;
    uint32_t flags = 0, blink = 0;
    float phase = 0;
};

struct Spec {
    uint32_t base = 0x00300000;
    std::array<Brake, 2> brakes;
    uint32_t ownTyreNumber = 3;
    uint32_t blinkingLamps = 2, brakeLamps = 1;
    // The lamps of lists A (blinking-capable), B (brake) and C (always lit) as records; a list
    // given here replaces blinkingLamps or brakeLamps (whose records are blank but for list A's
    // blink kinds 1, 2, ...).
    std::vector<Lamp> lampsA, lampsB, lampsC;
    std::vector<Mount> mounts;
    bool tyreTable = true;
    float tyreMaterial = 0.8f;  // the tyre part's material value (+24): the rubber's grey
    std::array<uint32_t, 16> tyreNumbers{};
    uint32_t wheelBytes = 96;
    // The body model set, built for the address it will lie at; null: a bare KZM1 mark.
    std::vector<uint8_t> (*modelSet)(uint32_t address) = nullptr;
    // The tyre part's Tex1 set and the wheel part's model set, built for their addresses (they
    // follow their part's 32-byte header, 64-aligned); null: none.
    std::vector<uint8_t> (*tyreTextures)(uint32_t address) = nullptr;
    std::vector<uint8_t> (*wheelModelSet)(uint32_t address) = nullptr;
    uint32_t wheelFlags = 0;
};

// A tyre block ("KZTR") or a wheel block ("KZTW") on its own, built for the address base: the
// header, then its nested set at base + 64 when given.
struct PartSpec {
    uint32_t base = 0x00500000;
    uint32_t repeat = 12, flags = 0;  // tyre: tread repeats and flags; wheel: flags
    float material = 0.5f;
    std::vector<uint8_t> (*set)(uint32_t address) = nullptr;
};
std::vector<uint8_t> buildTyreBlock(const PartSpec& spec);
std::vector<uint8_t> buildWheelBlock(const PartSpec& spec);

// Where the builder put things, for tests that damage a file.
struct Layout {
    uint32_t extras = 0, mounts = 0, lampsA = 0, lampsB = 0, lampsC = 0, table = 0, modelSet = 0, tyre = 0, wheel = 0;
    uint32_t tyreSet = 0, wheelSet = 0;  // 0 none
    uint32_t size = 0;
};

constexpr uint32_t kHeaderParts = 4;  // extras at +4, model set +8, tyre +12, wheel +16, further +20

std::vector<uint8_t> build(const Spec& spec, Layout* layout = nullptr);
void put32(std::vector<uint8_t>& bytes, uint32_t offset, uint32_t value);
uint32_t get32(const std::vector<uint8_t>& bytes, uint32_t offset);

}  // namespace carmodelbuild
