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
    std::vector<uint16_t> materials;  // one part each, with one quadword of data unless given below
    uint8_t lighting = 0;             // the mode byte: lighting kind and vertex format
    std::vector<std::vector<uint8_t>> data = {};  // each part's VIF codes (whole quadwords), when given
    uint8_t flags = 0;                            // the flags byte (bit 6 glass)
};

// VIF codes and their data as the vector unit receives them, padded to whole quadwords.
struct Vif {
    std::vector<uint8_t> bytes;
    void word(uint32_t v);
    void real(float f);
    void cycle(int cl, int wl);
    void mask(uint32_t m);
    void row(float x, float y, float z, float w);
    void unpack(uint32_t cmd, uint32_t num, uint32_t address);
    // The GIF tag the game's microprogram reads at quadword 0xC0: PACKED, ST RGBAQ XYZF2.
    void tag(uint32_t nloop, uint32_t prim);
    // Strip lengths into the w fields of quadwords 64.. (the other fields kept).
    void strips(const std::vector<uint32_t>& lengths);
    // Four floats a vertex unpacked (V4-32) at `address`.
    void vectors(uint32_t address, const std::vector<float>& values);
    std::vector<uint8_t> padded() const;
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
    // The material records' first floats (ambient, diffuse, specular and emission as four each,
    // then the shininess), 17 a material; the rest of a record is zero.
    std::vector<float> materialValues;
    // Each material record's flags word (at +68; bit 0: the material factors scale it), or empty.
    std::vector<uint32_t> materialFlags;
    // Further material tables the set's colour variations choose among (the header's material
    // variant table), laid out as materialValues; the table in force stays materialValues'.
    std::vector<std::vector<float>> materialVariants;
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

// One part's VIF codes drawing separate triangles (x, y, z a corner, three corners a triangle, at
// most 64 corners), with texture coordinates and colours.
std::vector<uint8_t> trianglePart(const std::vector<float>& positions);
// The twelve triangles of a box, its faces turned outward (or inward), appended.
void boxTriangles(const float min[3], const float max[3], bool inward, std::vector<float>& out);
// One part's VIF codes drawing a box standing on y = 0 (x from -halfX to halfX, z from -halfZ to
// halfZ, up to top) as six Gouraud strips of four: with normals when lit, else every corner in
// one grey (of 128).
std::vector<uint8_t> boxStripPart(float halfX, float top, float halfZ, bool lit, uint8_t grey);
// One part's VIF codes drawing a flat rectangle at height y (x from -halfX to halfX, z from
// -halfZ to halfZ) facing up, as one alpha-blended Gouraud strip of four corners in one grey and
// alpha (of 128): a shadow's patch.
std::vector<uint8_t> shadowQuadPart(float halfX, float y, float halfZ, uint8_t grey, uint8_t alpha);

// Stream writers.
void op(std::vector<uint8_t>& s, uint8_t code);
void u8(std::vector<uint8_t>& s, uint8_t v);
void u16(std::vector<uint8_t>& s, uint16_t v);
void u32(std::vector<uint8_t>& s, uint32_t v);
void f32(std::vector<uint8_t>& s, float v);

}  // namespace modelsetbuild
