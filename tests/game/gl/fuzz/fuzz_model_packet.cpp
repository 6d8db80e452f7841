// Fuzz target: one model packet part as a disc image or a mod could ship it (its first byte the
// packet's mode, the rest its VIF codes). Whatever the reader keeps must hold together: batches
// inside the vertex, index and strip tables, and every index naming a vertex.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/gs/model_packet_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const uint8_t mode = data[0];
    std::vector<uint8_t> codes(data + 1, data + size);
    codes.resize((codes.size() + 15) & ~size_t(15), 0);
    ModelReadStart state;
    state.mask = 0xC0C0C0C0u;
    ModelPart part;
    model_packet_vif(codes.empty() ? nullptr : codes.data(), uint32_t(codes.size() / 16), 0, 0, mode, state, part);
    for (const ModelPartBatch& b : part.batches) {
        if (uint64_t(b.firstVertex) + b.vertexCount > part.vertices.size()) __builtin_trap();
        if (uint64_t(b.firstIndex) + b.indexCount > part.indices.size()) __builtin_trap();
        if (uint64_t(b.firstStrip) + b.stripCount > part.strips.size()) __builtin_trap();
        for (uint32_t i = 0; i < b.indexCount; ++i) {
            const uint32_t v = part.indices[b.firstIndex + i];
            if (v < b.firstVertex || v >= b.firstVertex + b.vertexCount) __builtin_trap();
        }
    }
    if (part.messages.size() > 256) __builtin_trap();
    return 0;
}
