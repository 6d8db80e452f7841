// Writes triangle strips as the console's model packets: batches of at most 64 vertices (what
// fits the vector unit's memory), each with its draw tag, strip lengths and attribute arrays,
// then a packet head listing the batches. It can also only count, so that a caller learns the
// size before it writes, and it never writes past the end of its area.
#pragma once

#include <cstdint>

class TStripBuilder {
public:
    enum : int { kBatchVertices = 64 };
    enum Attribute : uint32_t { kPositions = 1, kNormals = 2, kTexCoords = 4, kColours = 8 };

    // Writes into [start, start + capacity); offsets in the packets are from start.
    TStripBuilder(uint8_t* start, uint32_t capacity);
    virtual ~TStripBuilder() = default;

    void setTexture(int32_t id);
    void setPrimitive(uint32_t word);
    // Any attribute may be absent (null).
    void addVertex(const float* position, const float* normal, const float* uv, const uint32_t* colour);
    void addVertices(const float (*positions)[3], const float (*normals)[3], const float (*uvs)[2],
                     const uint32_t* colours, int count);
    void endStrip() { endStrip(true); }
    void flush();
    // Writes the packet head after the batches; its offset from the start, or -1 when the packet
    // did not fit (nothing is written past the area; the builder is then spent).
    int64_t finish(uint8_t kind, uint8_t secondKind);
    // Counts instead of writing: the bytes the packet so far needs, head included; the builder
    // is left counting from nothing.
    uint32_t measure();
    void startCounting();

    uint32_t cursor() const { return cursor_; }
    bool overran() const { return overran_; }
    uint32_t totalVertices() const { return totalVertices_; }
    uint32_t totalTriangles() const { return totalTriangles_; }
    uint32_t batches() const { return batches_; }

private:
    void endStrip(bool mayFlush);
    void writeBatch();
    bool put32(uint32_t at, uint32_t value);

    uint8_t* start_;
    uint32_t capacity_;
    uint32_t cursor_ = 0;
    uint32_t packetStart_ = 0;
    uint32_t batches_ = 0;
    float positions_[kBatchVertices][3] = {};
    float normals_[kBatchVertices][3] = {};
    float uvs_[kBatchVertices][2] = {};
    uint32_t colours_[kBatchVertices] = {};
    uint8_t stripLengths_[kBatchVertices] = {};
    int32_t texture_ = -1;
    uint32_t primitive_ = 0;
    uint32_t attributes_ = 0;
    int32_t batchVertices_ = 0;
    int32_t stripVertices_ = 0;
    int32_t strips_ = 0;
    bool newTexture_ = false;
    uint32_t totalVertices_ = 0;
    uint32_t totalTriangles_ = 0;
    bool writing_ = true;
    uint32_t countedWords_ = 0;
    bool overran_ = false;
};
