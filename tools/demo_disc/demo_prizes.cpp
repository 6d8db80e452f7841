#include "demo_prizes.h"

#include <cmath>
#include <cstring>
#include <string>

#include "model_set_builder/model_set_builder.h"

namespace demo_disc {
namespace {

namespace msb = modelsetbuild;

constexpr uint32_t kBase = 0x00100000;  // where the file says it lies
constexpr int kKeys = 4;                // a quarter turn a key
constexpr uint8_t kShadowGrey = 20;     // of 128

// A block x and z from -0.4 to 0.4, y from 0 to 1.1, with normals (lit) or in the shadow's grey
// (unlit).
std::vector<uint8_t> block_part(bool lit) { return msb::boxStripPart(0.4f, 1.1f, 0.4f, lit, kShadowGrey); }

// Model 0 the lit block in the prize's colour, model 1 its shadow.
std::vector<uint8_t> prize_set(uint32_t address, const float colour[3]) {
    msb::Spec s;
    s.streams = {{4, 0, 0}, {4, 1, 0}};
    msb::Packet lit{{1u << 9}};
    lit.lighting = 1;  // the lights, floats
    // Full-range colour: an untextured model's lit colour is written as it is, so at the
    // library's default range (128 for full light) the block would show at half brightness.
    lit.flags = 1;
    lit.data = {block_part(true)};
    msb::Packet shadow{{0}};
    shadow.data = {block_part(false)};
    s.packets = {lit, shadow};
    s.materials = 1;
    s.materialValues = {0.2f * colour[0], 0.2f * colour[1], 0.2f * colour[2], 1, colour[0], colour[1], colour[2], 1,
                        0.5f, 0.5f, 0.5f, 1, 0, 0, 0, 1, 24};
    return msb::build(s, address);
}

void put(std::string& b, uint32_t at, const void* v, size_t n) { std::memcpy(&b[at], v, n); }

// Matrix A stands the block 5 m away below the middle of the picture, tilted towards the
// viewer; matrix B turns it about its upright a quarter a key (a turn every four seconds). The
// light is given under matrix A, so it stays where it is while the block turns under it.
std::string prize_model(const float colour[3]) {
    const uint32_t keyA = 64, keysB = keyA + 64, lightsAt = keysB + kKeys * 64, setAt = lightsAt + 64;
    const std::vector<uint8_t> set = prize_set(kBase + setAt, colour);
    std::string b(setAt, '\0');
    b.append(set.begin(), set.end());
    const float start = 0, last = kKeys - 1, loop = 0, speed = 1;
    const uint32_t base = kBase, lights = 1, flags = 1;  // matrix A static
    const uint32_t keysAP = kBase + keyA, keysBP = kBase + keysB, setP = kBase + setAt, lightsP = kBase + lightsAt;
    put(b, 4, &base, 4), put(b, 16, &start, 4), put(b, 20, &last, 4), put(b, 24, &loop, 4), put(b, 28, &speed, 4);
    put(b, 32, &lights, 4), put(b, 36, &keysAP, 4), put(b, 40, &keysBP, 4), put(b, 44, &setP, 4);
    put(b, 48, &lightsP, 4), put(b, 52, &flags, 4);
    // Tilted about x, then moved: rows in the library's order.
    const float tilt = 20 * 3.14159265f / 180, ts = std::sin(tilt), tc = std::cos(tilt);
    const float placed[16] = {1, 0, 0, 0, 0, tc, ts, 0, 0, -ts, tc, 0, 0, -0.8f, -5, 1};
    put(b, keyA, placed, 64);
    for (int k = 0; k < kKeys; ++k) {
        const float a = float(k) * 3.14159265f / 2, s = std::sin(a), c = std::cos(a);
        const float turned[16] = {c, 0, s, 0, 0, 1, 0, 0, -s, 0, c, 0, 0, 0, 0, 1};
        put(b, keysB + 64 * uint32_t(k), turned, 64);
    }
    // From the front right above: a direction, white, no ambient, a touch of highlight.
    const float light[16] = {0.45f, 0.75f, 0.5f, 0, 1, 1, 1, 1, 0, 0, 0, 1, 0.3f, 0.3f, 0.3f, 1};
    put(b, lightsAt, light, 64);
    return b;
}

}  // namespace

void add_prize_models(DemoFiles& files) {
    const float gold[3] = {1.0f, 0.75f, 0.2f}, silver[3] = {0.8f, 0.8f, 0.85f}, bronze[3] = {0.75f, 0.45f, 0.25f};
    const float* medals[3] = {gold, silver, bronze};
    const char* medalFiles[3] = {"gold.prm", "silver.prm", "bronze.prm"};
    // The licence tests' medals have no kind's prefix.
    for (const char* kind : {"", "a_easy_", "a_normal_", "a_hard_", "a_special_", "k_easy_", "k_normal_", "k_hard_",
                             "k_special_"})
        for (int m = 0; m < 3; ++m)
            files.emplace_back(std::string("race/") + kind + medalFiles[m], prize_model(medals[m]));
    const float grey[3] = {0.5f, 0.55f, 0.6f};
    files.emplace_back("race/consolation.prm", prize_model(grey));
    const float card[3] = {0.3f, 0.55f, 1.0f};
    for (const char* licence : {"lic_b", "lic_a", "lic_ib", "lic_ia", "lic_s", "lic_d"})
        files.emplace_back(std::string("menu/") + licence + ".prm", prize_model(card));
    for (int i = 0; i < 10; ++i) {
        const float t = float(i) / 9;
        const float colour[3] = {1.0f, 0.85f - 0.3f * t, 0.2f + 0.5f * t};
        files.emplace_back("menu/champ_0" + std::to_string(i) + ".prm", prize_model(colour));
    }
}

}  // namespace demo_disc
