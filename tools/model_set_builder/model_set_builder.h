// Builds model sets ("KZM1") in the console's layout for tests: the 64-byte header, the model
// table with each model's command stream, model packets with their parts, a material table,
// texture sets (Tex1 bytes built for their place) and animation tracks. Addresses are written
// for the address the set is said to lie at, so that loading relocates them as it would a
// console file.
#pragma once

#include <cstdint>
#include <vector>

namespace modelsetbuild {

struct Packet {
    std::vector<uint16_t> materials;  // one part each, with one quadword of data
};

struct Target {
    int model;        // the stream the target lies in
    uint32_t offset;  // bytes from the stream's start
};

struct Track {
    uint16_t type = 1;
    float speed = 0, initial = 0, current = 0;
    uint16_t first = 0, last = 0;  // frame tracks
    std::vector<Target> targets;
};

struct Spec {
    std::vector<std::vector<uint8_t>> streams;  // an empty stream is a null model entry
    std::vector<Packet> packets;
    uint16_t materials = 0;
    std::vector<float> spheres;  // four floats a model, or empty
    // Tex1 sets built for their place: called with the address they will lie at.
    std::vector<std::vector<uint8_t> (*)(uint32_t address)> textureSets;
    std::vector<Track> tracks;
};

// Where things landed, as offsets from the set's start.
struct Layout {
    std::vector<uint32_t> streams, packets, textureSets, tracks;
    uint32_t modelTable = 0, packetTable = 0, materials = 0, textureTable = 0, animations = 0;
};

std::vector<uint8_t> build(const Spec& spec, uint32_t address, Layout* layout = nullptr);

// Stream writers.
void op(std::vector<uint8_t>& s, uint8_t code);
void u8(std::vector<uint8_t>& s, uint8_t v);
void u16(std::vector<uint8_t>& s, uint16_t v);
void u32(std::vector<uint8_t>& s, uint32_t v);
void f32(std::vector<uint8_t>& s, float v);

}  // namespace modelsetbuild
