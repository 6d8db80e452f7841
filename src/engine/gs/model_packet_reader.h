// Console model packets read as the vector unit would have received them: each part's VIF codes
// unpacked into a simulated 16 KB data memory, then the GIF tag, strip lengths and vertex
// streams read from where the game's microprogram finds them, giving vertices, triangle
// indices and batches. Packets come from disc images and mods: every code, length and count is
// checked against the part's data and the memory; what does not fit is reported and stops.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ModelPartVertex {
    float position[3], morphPosition[3];
    float normal[3], morphNormal[3];
    float uv[2], morphUv[2];
    uint8_t colour[4], morphColour[4];
};
static_assert(sizeof(ModelPartVertex) == 72);

struct ModelPartBatch {
    uint32_t firstVertex, vertexCount, firstIndex, indexCount, firstStrip, stripCount;
    uint16_t prim, partHigh, part, nloop;
    uint32_t registers, problems;
    uint8_t spare[32];
};
static_assert(sizeof(ModelPartBatch) == 72);

enum : uint32_t {
    kModelPartPositions = 0x1, kModelPartMorph = 0x2, kModelPartNormals = 0x4, kModelPartUvs = 0x8,
    kModelPartColours = 0x10, kModelPartPreloaded = 0x20,
};
// Problems of a batch.
enum : uint32_t {
    kBatchNoTag = 0x1, kBatchTagLayout = 0x2, kBatchNoPrim = 0x4, kBatchStripSum = 0x8, kBatchNloop = 0x10,
    kBatchNotTriangles = 0x20, kBatchStripLength = 0x40, kBatchModePair = 0x80, kBatchStreamMissing = 0x100,
    kBatchCalled = 0x200,
};

struct ModelPart {
    uint8_t mode = 0, flags = 0;
    uint16_t values[2] = {};
    uint32_t content = 0;
    std::vector<ModelPartVertex> vertices;
    std::vector<uint32_t> indices;
    std::vector<uint16_t> strips;
    std::vector<ModelPartBatch> batches;
    std::vector<std::string> messages;  // at most 256
};

struct ModelReadStart {
    uint32_t mask = 0;
    uint8_t cycleLength = 4, writeLength = 4, mode = 0;
    const uint32_t* preload = nullptr;  // x, y, z a position
    int preloadCount = 0;
};

// Maps a part's data reference to its bytes (at least `bytes` of them), or null.
using ModelPacketResolver = const uint8_t* (*)(void* user, uint32_t ref, uint32_t bytes);

void model_part_clear(ModelPart& out);
void model_packet_message(ModelPart& out, const char* format, ...);
// Reads one part's VIF codes (quadwords of 16 bytes) into batches; false when a code stopped it.
bool model_packet_vif(const uint8_t* data, uint32_t quadwords, uint16_t high, uint16_t part, uint8_t mode,
                      const ModelReadStart& state, ModelPart& out);
// Reads a packet (its 16-byte head and part entries, `bytes` of them readable) whose parts'
// data the resolver maps; false when a part could not be read whole.
bool model_packets_walk(const uint8_t* packet, uint32_t bytes, ModelPacketResolver resolver, void* user,
                        const ModelReadStart& state, ModelPart& out);
