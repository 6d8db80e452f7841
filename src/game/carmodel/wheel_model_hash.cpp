/*
 * Feeds a wheel model's triangles into a WheelMeasurement and hashes the bytes that describe a
 * wheel model. The triangle walk goes through one shared function pointer that can be replaced.
 * The hash chains brakeFitHash over the set's counts, its packet headers and part entries, then
 * the chosen model's stream. Addresses stored in the set are 32-bit references resolved by
 * rvg_game_ptr, and a piece that does not resolve is left out of the hash.
 */
#include <cstring>

#include "engine/gs/gl_bytes.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "game/carmodel/brake_fit.h"
#include "game/gl/gl_model.h"
#include "game/gl/model_set.h"

namespace {

void addWheelTriangle(void* user, const float* a, const float* b, const float* c) {
    static_cast<WheelMeasurement*>(user)->addTriangle(a, b, c);
}

// The graphics library's own walk; tests may put another in its place.
void walkWheelTriangles(const void* set, int model, int level, WheelMeasurement& into) {
    modelTriangles(set, model, level, addWheelTriangle, &into, nullptr);
}

ModelSetTriangleWalk g_triangleWalk = walkWheelTriangles;

}  // namespace

// Null puts the library's walk back, so the pointer can be called without a check.
void setModelSetTriangleWalk(ModelSetTriangleWalk walk) { g_triangleWalk = walk ? walk : walkWheelTriangles; }

ModelSetTriangleWalk modelSetTriangleWalk() { return g_triangleWalk; }

void ModelSetWalk::each(void* user, int level, WheelMeasurement& into) {
    const auto* w = static_cast<const ModelSetWalk*>(user);
    w->fn(w->set, w->model, level, into);
}

uint32_t wheelModelHash(const void* set, int model) {
    const auto* p = static_cast<const uint8_t*>(set);
    if (!p) return kBrakeFitHashStart;
    uint32_t hash = brakeFitHash(kBrakeFitHashStart, p + ModelSet::kModels, 12);
    const uint16_t packets = gl_bytes::get16(p, ModelSet::kPackets);
    const uint8_t* table = rvg_game_ptr(gl_bytes::get32(p, ModelSet::kPacketTable), 4u * packets);
    for (uint32_t i = 0; table && i < packets; ++i) {
        const uint8_t* head = rvg_game_ptr(gl_bytes::get32(table, 4 * i), sizeof(RvgModelHeader));
        if (!head) continue;
        hash = brakeFitHash(hash, head, sizeof(RvgModelHeader));
        const uint16_t parts = reinterpret_cast<const RvgModelHeader*>(head)->partCount;
        // Part entries follow the 16-byte header, 8 bytes each; a packet with more than 64 parts
        // adds its header alone.
        if (parts <= 64)
            if (const uint8_t* entries = rvg_game_ptr(gl_bytes::get32(table, 4 * i) + 16, 8u * parts))
                hash = brakeFitHash(hash, entries, 8u * parts);
    }
    const uint16_t models = gl_bytes::get16(p, ModelSet::kModels);
    const uint8_t* modelTable = model >= 0 && model < models
                                 ? rvg_game_ptr(gl_bytes::get32(p, ModelSet::kModelTable), 4u * models)
                                 : nullptr;
    if (const uint8_t* stream = modelTable ? rvg_game_ptr(gl_bytes::get32(modelTable, 4 * uint32_t(model)), 1) : nullptr) {
        // The stream's length is not stored, so each byte is checked before it is read, up to 64
        // bytes or the first zero, which is not hashed.
        uint32_t n = 0;
        while (n < 64 && rvg_game_ptr(rvg_game_ref(stream) + n, 1) && stream[n] != 0) ++n;
        hash = brakeFitHash(hash, stream, n);
    }
    return hash;
}
