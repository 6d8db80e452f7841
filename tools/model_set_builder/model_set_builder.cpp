/*
 * Builds the bytes of a KZM1 model set in memory, and drawing parts to put in its packets. A Vif
 * gathers 32-bit words for the console's vector interface; the part functions fill one with
 * positions, texture coordinates, colours or normals, strip lengths and a tag, and return it
 * padded to 16 bytes. build lays packets, streams and optional tables behind a 64-byte header. It
 * keeps places as offsets, since the buffer moves as it grows, and makes pointers by adding the
 * load address A.
 */
#include "model_set_builder/model_set_builder.h"

#include <cstring>
#include <utility>

namespace modelsetbuild {

void op(std::vector<uint8_t>& s, uint8_t code) { s.push_back(code); }
void u8(std::vector<uint8_t>& s, uint8_t v) { s.push_back(v); }
void u16(std::vector<uint8_t>& s, uint16_t v) {
    s.push_back(uint8_t(v));
    s.push_back(uint8_t(v >> 8));
}
void u32(std::vector<uint8_t>& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(uint8_t(v >> (8 * i)));
}
void f32(std::vector<uint8_t>& s, float v) {
    uint32_t w;
    std::memcpy(&w, &v, 4);
    u32(s, w);
}

void Vif::word(uint32_t v) {
    const size_t at = bytes.size();
    bytes.resize(at + 4);
    std::memcpy(bytes.data() + at, &v, 4);
}
void Vif::real(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    word(v);
}
void Vif::cycle(int cl, int wl) { word(0x01000000u | uint32_t(wl) << 8 | uint32_t(cl)); }
void Vif::mask(uint32_t m) {
    word(0x20000000u);
    word(m);
}
void Vif::row(float x, float y, float z, float w) {
    word(0x30000000u);
    for (float f : {x, y, z, w}) real(f);
}
// The count keeps 8 bits, so 256 vectors are sent as 0, which the interface reads as 256. The
// address is not masked and must not reach the count's bits. unpack(0x6C, 4, 128) gives
// 0x6C040080.
void Vif::unpack(uint32_t cmd, uint32_t num, uint32_t address) { word(cmd << 24 | (num & 0xFF) << 16 | address); }
// The tag lies at 0xC0, just past the 64 places that begin at 128. nloop must stay below 0x8000,
// the end-of-packet bit. The 3 counts the registers sent for each vertex, which are the nibbles of
// 0x412 from the lowest up.
void Vif::tag(uint32_t nloop, uint32_t prim) {
    unpack(0x6C, 1, 0xC0);
    word(nloop | 0x8000u);
    word(1u << 14 | prim << 15 | 3u << 28);
    word(0x412);
    word(0);
}
// Writes the number of strips, then an entry for each, into the w of the quadwords from 64 on. The
// first mask shields x, y and z, where the texture coordinates lie, so this must follow their
// unpack, which would overwrite w.
void Vif::strips(const std::vector<uint32_t>& lengths) {
    mask(0x3F3F3F3Fu);
    unpack(0x70, uint32_t(lengths.size() + 1), 64);
    word(uint32_t(lengths.size()));
    // Three for each triangle: a strip of 4 vertices has 2 triangles and gives 6. The subtraction
    // is unsigned, so a length under 2 wraps.
    for (uint32_t n : lengths) word(3 * (n - 2));
    mask(0xC0C0C0C0u);
}
// The size must be a multiple of four: left-over values would be written but not counted, and then
// be read as commands.
void Vif::vectors(uint32_t address, const std::vector<float>& values) {
    unpack(0x6C, uint32_t(values.size() / 4), address);
    for (float f : values) real(f);
}
// Rounds up to whole quadwords, the unit in which build counts part data: 52 bytes become 64.
std::vector<uint8_t> Vif::padded() const {
    std::vector<uint8_t> out = bytes;
    out.resize((out.size() + 15) & ~size_t(15), 0);
    return out;
}

namespace {

// Grows the buffer when the write ends past it and fills any gap with zeros, so the spheres need
// no room reserved.
void put32(std::vector<uint8_t>& b, uint32_t at, uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4);
    std::memcpy(b.data() + at, &v, 4);
}
void put16(std::vector<uint8_t>& b, uint32_t at, uint16_t v) {
    if (b.size() < at + 2) b.resize(at + 2);
    std::memcpy(b.data() + at, &v, 2);
}
void putFloat(std::vector<uint8_t>& b, uint32_t at, float v) {
    uint32_t w;
    std::memcpy(&w, &v, 4);
    put32(b, at, w);
}
uint32_t align(std::vector<uint8_t>& b, uint32_t n) {
    while (b.size() % n) b.push_back(0);
    return uint32_t(b.size());
}

}  // namespace

// Header and table entries start as zero, so an absent table or an empty stream has a null
// pointer. out may be null when the caller needs no offsets.
std::vector<uint8_t> build(const Spec& s, uint32_t A, Layout* out) {
    Layout l;
    std::vector<uint8_t> b(64, 0);
    std::memcpy(b.data(), "KZM1", 4);
    put32(b, 4, A);
    const uint16_t models = uint16_t(s.streams.size()), packets = uint16_t(s.packets.size());
    put16(b, 16, models);
    put16(b, 18, packets);
    put16(b, 20, s.materials);
    put16(b, 22, uint16_t(s.textureSets.size()));
    l.modelTable = align(b, 16);
    b.resize(b.size() + 4u * models);
    if (models) put32(b, 32, A + l.modelTable);
    l.packetTable = align(b, 16);
    b.resize(b.size() + 4u * packets);
    if (packets) put32(b, 36, A + l.packetTable);
    for (uint16_t i = 0; i < packets; ++i) {
        const Packet& p = s.packets[i];
        uint32_t at = align(b, 16);
        l.packets.push_back(at);
        put32(b, l.packetTable + 4u * i, A + at);
        // Room for the head and all material entries is taken before any data is appended, so the
        // data cannot land on them.
        b.resize(at + 16 + 8 * p.materials.size());
        put32(b, at, A + at);
        b[at + 8] = p.lighting;
        b[at + 9] = p.flags;
        put16(b, at + 10, uint16_t(p.materials.size()));
        for (size_t j = 0; j < p.materials.size(); ++j) {
            uint32_t data = align(b, 16);
            // A material without data still gets one quadword of zeros to point at. Data of 100
            // bytes takes 7 quadwords, the last 12 bytes zero.
            const bool given = j < p.data.size() && !p.data[j].empty();
            const uint32_t quadwords = given ? uint32_t((p.data[j].size() + 15) / 16) : 1;
            b.resize(data + 16 * quadwords);
            if (given) std::memcpy(b.data() + data, p.data[j].data(), p.data[j].size());
            put32(b, at + 16 + 8 * uint32_t(j), A + data);
            put16(b, at + 16 + 8 * uint32_t(j) + 4, uint16_t(quadwords));
            put16(b, at + 16 + 8 * uint32_t(j) + 6, p.materials[j]);
        }
    }
    for (uint16_t i = 0; i < models; ++i) {
        if (s.streams[i].empty()) {
            // Offset 0 lies in the header, so it can stand for a model without a stream.
            l.streams.push_back(0);
            continue;
        }
        uint32_t at = uint32_t(b.size());
        l.streams.push_back(at);
        b.insert(b.end(), s.streams[i].begin(), s.streams[i].end());
        put32(b, l.modelTable + 4u * i, A + at);
    }
    if (s.materials) {
        l.materials = align(b, 16);
        b.resize(b.size() + 80u * s.materials);
        // Values come 17 to a material but rows are 80 bytes: value 20 is field 3 of material 1,
        // at 80 + 12 = 92. Extra values are dropped and lacking ones stay zero.
        for (size_t i = 0; i < s.materialValues.size() && i < 17u * s.materials; ++i)
            putFloat(b, l.materials + 80 * uint32_t(i / 17) + 4 * uint32_t(i % 17), s.materialValues[i]);
        for (size_t i = 0; i < s.materialFlags.size() && i < s.materials; ++i)
            put32(b, l.materials + 80 * uint32_t(i) + 68, s.materialFlags[i]);
        put32(b, 40, A + l.materials);
    }
    // Each variant is a whole material table with its flag words left at zero. The tables are
    // written first because the pointer table needs their offsets.
    if (s.materials && !s.materialVariants.empty()) {
        std::vector<uint32_t> tables;
        for (const std::vector<float>& values : s.materialVariants) {
            const uint32_t at = align(b, 16);
            b.resize(b.size() + 80u * s.materials);
            for (size_t i = 0; i < values.size() && i < 17u * s.materials; ++i)
                putFloat(b, at + 80 * uint32_t(i / 17) + 4 * uint32_t(i % 17), values[i]);
            tables.push_back(at);
        }
        const uint32_t table = align(b, 16);
        b.resize(b.size() + 4 * tables.size());
        for (size_t i = 0; i < tables.size(); ++i) put32(b, table + 4 * uint32_t(i), A + tables[i]);
        put16(b, 26, uint16_t(tables.size()));
        put32(b, 56, A + table);
    }
    if (!s.spheres.empty()) {
        uint32_t at = align(b, 16);
        for (size_t i = 0; i < s.spheres.size(); ++i) putFloat(b, at + 4 * uint32_t(i), s.spheres[i]);
        put32(b, 48, A + at);
    }
    if (!s.textureSets.empty()) {
        l.textureTable = align(b, 16);
        b.resize(b.size() + 4 * s.textureSets.size());
        put32(b, 44, A + l.textureTable);
        for (size_t i = 0; i < s.textureSets.size(); ++i) {
            uint32_t at = align(b, 16);
            // The builder is given the address its bytes will lie at, so nothing may be appended
            // between the align and the insert.
            std::vector<uint8_t> set = s.textureSets[i](A + at);
            b.insert(b.end(), set.begin(), set.end());
            put32(b, l.textureTable + 4 * uint32_t(i), A + at);
            l.textureSets.push_back(at);
        }
    }
    if (!s.tracks.empty()) {
        l.animations = align(b, 16);
        b.resize(b.size() + 4 + 4 * s.tracks.size());
        put32(b, l.animations, uint32_t(s.tracks.size()));
        put32(b, 60, A + l.animations);
        for (size_t i = 0; i < s.tracks.size(); ++i) {
            const Track& t = s.tracks[i];
            uint32_t at = align(b, 16);
            l.tracks.push_back(at);
            put32(b, l.animations + 4 + 4 * uint32_t(i), A + at);
            put16(b, at, t.type);
            put16(b, at + 2, uint16_t(t.targets.size()));
            putFloat(b, at + 4, t.speed);
            uint32_t v = at + 8;
            // These types carry an extra pair at byte 8, which moves the rest by 4: targets start
            // at byte 20 instead of 16.
            if (t.type == 5 || t.type == 6) {
                put16(b, at + 8, t.first);
                put16(b, at + 10, t.last);
                v = at + 12;
            }
            putFloat(b, v, t.initial);
            putFloat(b, v + 4, t.current);
            // Targets point into the streams, which must therefore be laid out already. The model
            // index must be valid and its stream not empty, or the pointer would be based on the
            // header.
            for (size_t j = 0; j < t.targets.size(); ++j)
                put32(b, v + 8 + 4 * uint32_t(j), A + l.streams[size_t(t.targets[j].model)] + t.targets[j].offset);
        }
    }
    align(b, 16);
    if (out) *out = l;
    return b;
}

// Positions start at 0, texture coordinates at 64 and colours at 128, so a part holds at most 64
// vertices; a box from boxTriangles has 36.
std::vector<uint8_t> trianglePart(const std::vector<float>& positions) {
    const uint32_t n = uint32_t(positions.size() / 3);
    Vif v;
    v.cycle(4, 4);
    std::vector<float> p, uv;
    for (uint32_t i = 0; i < n; ++i) {
        p.insert(p.end(), {positions[3 * i], positions[3 * i + 1], positions[3 * i + 2], 1.0f});
        uv.insert(uv.end(), {0, 0, 1, 0});
    }
    v.vectors(0, p);
    v.vectors(64, uv);
    v.unpack(0x6C, n, 128);
    for (uint32_t i = 0; i < 4 * n; ++i) v.word(128);
    v.strips({n});
    v.tag(n, 3);
    return v.padded();
}

// Appends to out without clearing it, so several shapes can share a list. min must lie below max
// on each axis for the winding test to hold.
void boxTriangles(const float min[3], const float max[3], bool inward, std::vector<float>& out) {
    static const int kCorners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int k = 0; k < 3; ++k)
        for (int side = 0; side < 2; ++side) {
            const int a = (k + 1) % 3, c = (k + 2) % 3;
            float q[4][3];
            for (int i = 0; i < 4; ++i) {
                q[i][k] = side ? max[k] : min[k];
                q[i][a] = kCorners[i][0] ? max[a] : min[a];
                q[i][c] = kCorners[i][1] ? max[c] : min[c];
            }
            // The normal of (q0, q1, q2) along axis k; q1 and q3 swap when it points the wrong way.
            const float u[3] = {q[1][0] - q[0][0], q[1][1] - q[0][1], q[1][2] - q[0][2]};
            const float w[3] = {q[2][0] - q[0][0], q[2][1] - q[0][1], q[2][2] - q[0][2]};
            const float n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
            const bool outward = (n[k] > 0) == (side == 1);
            // Both sides start with the same corner order, so for an outward box the max side
            // stays and the min side is swapped; for an inward box it is the reverse.
            if (outward == inward) std::swap(q[1], q[3]);
            for (int t : {0, 1, 2, 0, 2, 3})
                for (int e = 0; e < 3; ++e) out.push_back(q[t][e]);
        }
}

// The box stands on y = 0, centred in x and z. Faces share no vertices, so each keeps its own
// normal: 6 strips of 4 make 24.
std::vector<uint8_t> boxStripPart(float halfX, float top, float halfZ, bool lit, uint8_t grey) {
    const float x = halfX, z = halfZ;
    struct Face {
        float corners[4][3];
        float normal[3];
    };
    // Corners are in strip order, not round the edge. All six faces turn the same way seen from
    // outside, and a changed face must keep that.
    const Face faces[6] = {
        {{{-x, top, z}, {-x, top, -z}, {x, top, z}, {x, top, -z}}, {0, 1, 0}},
        {{{x, 0, -z}, {-x, 0, -z}, {x, 0, z}, {-x, 0, z}}, {0, -1, 0}},
        {{{-x, 0, z}, {-x, top, z}, {x, 0, z}, {x, top, z}}, {0, 0, 1}},
        {{{x, 0, -z}, {x, top, -z}, {-x, 0, -z}, {-x, top, -z}}, {0, 0, -1}},
        {{{x, 0, z}, {x, top, z}, {x, 0, -z}, {x, top, -z}}, {1, 0, 0}},
        {{{-x, 0, -z}, {-x, top, -z}, {-x, 0, z}, {-x, top, z}}, {-1, 0, 0}},
    };
    std::vector<float> positions, uvs, normals;
    for (const Face& f : faces)
        for (int k = 0; k < 4; ++k) {
            positions.insert(positions.end(), {f.corners[k][0], f.corners[k][1], f.corners[k][2], 1.0f});
            uvs.insert(uvs.end(), {0, 0, 1, 0});
            normals.insert(normals.end(), {f.normal[0], f.normal[1], f.normal[2], 0.0f});
        }
    Vif v;
    v.cycle(4, 4);
    v.vectors(0, positions);
    v.vectors(64, uvs);
    // Address 128 takes either float normals or integer colours, and nothing in the part says
    // which.
    if (lit) {
        v.vectors(128, normals);
    } else {
        v.unpack(0x6C, 24, 128);
        for (int i = 0; i < 24; ++i)
            for (int c = 0; c < 4; ++c) v.word(c == 3 ? 128u : grey);
    }
    v.strips({4, 4, 4, 4, 4, 4});
    v.tag(24, 0xC);  // Gouraud triangle strips
    return v.padded();
}

// A level rectangle centred in x and z, sent as one strip with the same grey and alpha at each
// corner.
std::vector<uint8_t> shadowQuadPart(float halfX, float y, float halfZ, uint8_t grey, uint8_t alpha) {
    // The corners in the order of an upward face's strip, as the boxes' top faces.
    const float corners[4][3] = {{-halfX, y, halfZ}, {-halfX, y, -halfZ}, {halfX, y, halfZ}, {halfX, y, -halfZ}};
    std::vector<float> positions, uvs;
    for (const auto& c : corners) {
        positions.insert(positions.end(), {c[0], c[1], c[2], 1.0f});
        uvs.insert(uvs.end(), {0, 0, 1, 0});
    }
    Vif v;
    v.cycle(4, 4);
    v.vectors(0, positions);
    v.vectors(64, uvs);
    v.unpack(0x6C, 4, 128);
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 4; ++c) v.word(c == 3 ? alpha : grey);
    v.strips({4});
    v.tag(4, 0x4C);  // a Gouraud triangle strip, alpha-blended
    return v.padded();
}

}  // namespace modelsetbuild
