// Memory-card icon model files (".ico") laid out from the format, for the icon tests and the
// fuzz seeds.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace fixtures {

// Takes 8 bytes per shape plus 16 in the file, since positions, normal and colour are each padded
// to a multiple of 4: 24 bytes with one shape.
struct IconVertex {
    int16_t positions[8][3] = {};  // one per shape
    int16_t normal[3] = {0, 0, 4096};
    int16_t u = 0, v = 0;
    uint8_t rgb[3] = {255, 255, 255};
};

struct IconFrame {
    uint32_t shape = 0;
    std::vector<std::pair<float, float>> keys;  // time, weight
};

struct IconSection {
    uint32_t frameLength = 60;
    float speed = 1.0f, offset = 0.0f;
    std::vector<IconFrame> frames;
};

// Fields are written as they stand, without checks, while the counts of vertices, sections, frames
// and keys come from the vectors. One triangle with the defaults makes 112 bytes: 20 of header, 72
// of vertices, 4 for the section count and 16 for the empty section.
struct IconFile {
    uint32_t magic = 0x00010000;
    uint32_t shapes = 1;
    uint32_t flags = 0;
    std::vector<IconVertex> vertices;
    std::vector<IconSection> sections = {IconSection{}};
    std::vector<uint16_t> texture;  // 16384 plain pixels (flag 4), or the coded words (flags 4 and 8)

    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out;
        // Low byte first whatever the host's order: 0x00010000 is written as 00 00 01 00.
        auto u32 = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
        };
        auto s16 = [&](int16_t v) {
            out.push_back(uint8_t(uint16_t(v)));
            out.push_back(uint8_t(uint16_t(v) >> 8));
        };
        auto f32 = [&](float f) {
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            u32(bits);
        };
        u32(magic);
        u32(shapes);
        u32(flags);
        u32(0);
        u32(uint32_t(vertices.size()));
        for (const IconVertex& v : vertices) {
            // Shapes past the eighth repeat the first one's position, so the vertex size still
            // agrees with the shape count in the header.
            for (uint32_t s = 0; s < shapes; ++s) {
                for (int c = 0; c < 3; ++c) s16(v.positions[s < 8 ? s : 0][c]);
                s16(0);
            }
            for (int c = 0; c < 3; ++c) s16(v.normal[c]);
            s16(0);
            s16(v.u);
            s16(v.v);
            for (int c = 0; c < 3; ++c) out.push_back(v.rgb[c]);
            out.push_back(0);
        }
        u32(uint32_t(sections.size()));
        for (const IconSection& s : sections) {
            u32(s.frameLength);
            f32(s.speed);
            f32(s.offset);
            u32(uint32_t(s.frames.size()));
            for (const IconFrame& f : s.frames) {
                u32(f.shape);
                u32(uint32_t(f.keys.size()));
                for (const auto& k : f.keys) {
                    f32(k.first);
                    f32(k.second);
                }
            }
        }
        if (flags & 4) {
            // Only coded words get a length before them, in bytes: 100 words write 200. Flag 8
            // without flag 4 writes nothing.
            if (flags & 8) u32(uint32_t(texture.size() * 2));
            for (uint16_t p : texture) s16(int16_t(p));
        }
        return out;
    }
};

// A model of n triangles, every vertex of every shape at (index, shape, 0).
inline IconFile iconOfTriangles(uint32_t shapes, uint32_t triangles) {
    IconFile f;
    f.shapes = shapes;
    f.vertices.resize(size_t(triangles) * 3);
    for (size_t i = 0; i < f.vertices.size(); ++i) {
        // Stops at the array's eight shapes. Vertex 5 in shape 2 lands at (5, 200, 0), so each
        // vertex and shape can be told apart by its position.
        for (uint32_t s = 0; s < shapes && s < 8; ++s) {
            f.vertices[i].positions[s][0] = int16_t(i);
            f.vertices[i].positions[s][1] = int16_t(100 * s);
        }
    }
    return f;
}

}  // namespace fixtures
