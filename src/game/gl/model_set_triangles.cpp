/*
 * Runs the byte-coded command stream of one model in a relocated set and hands each triangle it
 * draws to a callback. modelTriangles prepares one TriangleWalk and walkModel steps through the
 * commands, calling itself for nested models and collectPacket for vertex packets. The matrix
 * context and mode live in that shared walk, so what a nested model changes stays in force when
 * its caller resumes. Bad references, packets or indices are skipped and the walk goes on.
 */
#include <algorithm>
#include <memory>

#include "engine/gs/model_packet_reader.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "game/gl/model_set.h"
#include "game/gl/model_set_internal.h"
#include "game/gl/vu_context.h"

using namespace modelset_detail;
using namespace ModelSet;

namespace {

// The root runs at depth 0 and the test is depth > 8, so eight nested levels below it still run.
constexpr int kTriangleWalkDepth = 8;
// Counted separately for each walkModel call, nested ones included. On reaching it the stream just
// stops, and the triangles already delivered stand.
constexpr int kTriangleWalkCommands = 20000;

struct TriangleWalk {
    const uint8_t* set;
    int level;
    ModelTriangleFn callback;
    void* user;
    VuContext ctx;
    // The matrix mode, 0 to 2, that push, pop and store are given; command 14 changes it.
    int mode = 0;
    int packets = 0, triangles = 0, matrixOps = 0, models = 0;
    ModelPart part;
};

// The n-th reference of one of the set's tables, 0 when out of range or absent.
uint32_t tableEntry(const uint8_t* set, uint32_t tableField, uint32_t countField, uint32_t n) {
    if (n >= get16(set, countField)) return 0;
    const uint32_t table = get32(set, tableField);
    const uint8_t* t = table ? resolve(table + 4 * n, 4) : nullptr;
    return t ? get32(t, 0) : 0;
}

// Gives resolve the signature model_packets_walk expects; the context pointer is unused, hence the
// nullptr passed for it.
const uint8_t* resolveData(void*, uint32_t ref, uint32_t bytes) { return resolve(ref, bytes); }

void collectPacket(TriangleWalk& w, uint32_t n) {
    const uint32_t ref = tableEntry(w.set, kPacketTable, kPackets, n);
    uint32_t bytes = 0;
    const uint8_t* head = resolvePacket(ref, &bytes);
    if (!head) return;
    ModelReadStart state;
    state.mask = 0xC0C0C0C0u;
    // Counted before decoding, so the statistics include packets that then fail to decode.
    ++w.packets;
    if (!model_packets_walk(head, bytes, resolveData, nullptr, state, w.part)) return;
    std::vector<float> moved;
    for (const ModelPartBatch& b : w.part.batches) {
        if (b.vertexCount == 0 || b.indexCount <= 2) continue;
        // Summed in 64 bits so that a large first index plus a count cannot wrap round and pass
        // the test.
        if (uint64_t(b.firstVertex) + b.vertexCount > w.part.vertices.size()) continue;
        if (uint64_t(b.firstIndex) + b.indexCount > w.part.indices.size()) continue;
        // Each batch's vertices are transformed once, four floats apiece and numbered from the
        // batch's start, then shared by its triangles.
        moved.assign(size_t(b.vertexCount) * 4, 0.0f);
        for (uint32_t k = 0; k < b.vertexCount; ++k) {
            const ModelPartVertex& v = w.part.vertices[b.firstVertex + k];
            const float p[4] = {v.position[0], v.position[1], v.position[2], 1.0f};
            vu_context_transform(&w.ctx, &moved[4 * size_t(k)], p);
        }
        // The indices form a plain list of threes. With 8 indices, i takes 0 and 3, and the last
        // two are ignored.
        for (uint32_t i = 0; i + 2 < b.indexCount; i += 3) {
            uint32_t t[3];
            bool inside = true;
            for (int j = 0; j < 3; ++j) {
                // Indices count from the part's first vertex. With firstVertex 100, index 103
                // becomes 3, while 99 wraps to a huge unsigned value, so the one comparison below
                // rejects both ends.
                t[j] = w.part.indices[b.firstIndex + i + uint32_t(j)] - b.firstVertex;
                if (t[j] >= b.vertexCount) inside = false;
            }
            if (!inside) continue;
            // The three pointers lead into moved, which the next batch overwrites, so the callback
            // must copy what it wants to keep.
            w.callback(w.user, &moved[4 * size_t(t[0])], &moved[4 * size_t(t[1])], &moved[4 * size_t(t[2])]);
            ++w.triangles;
        }
    }
}

void walkModel(TriangleWalk& w, uint32_t model, int depth) {
    if (depth > kTriangleWalkDepth) return;
    const uint32_t streamRef = tableEntry(w.set, kModelTable, kModels, model);
    const uint8_t* pc = streamRef ? resolve(streamRef, 1) : nullptr;
    if (!pc) return;
    ++w.models;
    float m[4][4], f[4];
    auto floats = [](const uint8_t* at, int n, float* out) {
        for (int i = 0; i < n; ++i) out[i] = getFloat(at, 4 * uint32_t(i));
    };
    // The set's streams were checked when it was relocated: operands lie inside them and jumps
    // land on commands; a loop among the jumps is cut.
    for (int executed = 0; executed < kTriangleWalkCommands; ++executed) {
        const uint8_t op = pc[0];
        const uint8_t* a = pc + 1;
        // The default is the following command; the jump cases below replace it.
        const uint8_t* next = a + operandBytes(a, op);
        switch (op) {
        case 0: return;
        case 2: walkModel(w, a[0], depth + 1); break;
        case 3: walkModel(w, get16(a, 0), depth + 1); break;
        case 4: collectPacket(w, a[0]); break;
        case 5: collectPacket(w, get16(a, 0)); break;
        case 53: collectPacket(w, get16(a, 0)); break;
        case 6:
            // Offsets count from the offset field itself, not from the command's start: 10 here
            // leads to a + 13.
            if (a[2] > 0) next = a + 3 + int16_t(get16(a, 3));
            break;
        case 7:
            if (a[16] > 0) {
                // Picks one of a[16] jump offsets by detail level, holding the level to the last
                // entry. With three entries, level 5 gives k = 2 and reads the offset at a + 21; a
                // negative level takes the first.
                const uint32_t k = w.level < 0 ? 0 : uint32_t(std::min(w.level, int(a[16]) - 1));
                next = a + 17 + 2 * k + int16_t(get16(a, 17 + 2 * k));
            }
            break;
        case 8: next = a + int8_t(a[0]); break;
        case 9: next = a + int16_t(get16(a, 0)); break;
        case 12: vu_context_push(&w.ctx, w.mode); break;
        case 13: vu_context_pop(&w.ctx, w.mode); break;
        case 14:
            if (a[0] <= 2 && a[0] != w.mode) {
                // The store needs both the old and the new mode, so it must come before w.mode is
                // overwritten.
                vu_context_store(&w.ctx, w.mode, a[0]);
                w.mode = a[0];
            }
            break;
        case 15: floats(a, 16, &m[0][0]); vu_context_set_matrix(&w.ctx, m); ++w.matrixOps; break;
        case 16: floats(a, 16, &m[0][0]); vu_context_load(&w.ctx, m); ++w.matrixOps; break;
        case 17: floats(a, 3, f); vu_context_translate(&w.ctx, f[0], f[1], f[2]); ++w.matrixOps; break;
        case 18: floats(a, 3, f); vu_context_scale(&w.ctx, f[0], f[1], f[2]); ++w.matrixOps; break;
        case 19: floats(a, 4, f); vu_context_rotate_axis(&w.ctx, f[0], f[1], f[2], f[3]); ++w.matrixOps; break;
        case 20: vu_context_rotate(&w.ctx, getFloat(a, 0)); ++w.matrixOps; break;
        case 21: vu_context_rotate_y(&w.ctx, getFloat(a, 0)); ++w.matrixOps; break;
        case 22: vu_context_rotate_z(&w.ctx, getFloat(a, 0)); ++w.matrixOps; break;
        // 10 (the bounding test) never skips; the rest draw nothing and are stepped over.
        default: break;
        }
        pc = next;
    }
}

}  // namespace

// Returns the number of triangles delivered. When given, statistics must have room for four ints;
// it is left untouched if the arguments are refused.
int modelTriangles(const void* set, int model, int level, ModelTriangleFn callback, void* user, int* statistics) {
    if (!set || !callback || model < 0) return 0;
    auto w = std::make_unique<TriangleWalk>();
    w->set = static_cast<const uint8_t*>(set);
    w->level = level;
    w->callback = callback;
    w->user = user;
    vu_context_reset(&w->ctx);
    walkModel(*w, uint32_t(model), 0);
    if (statistics) {
        statistics[0] = w->packets;
        statistics[1] = w->triangles;
        statistics[2] = w->matrixOps;
        statistics[3] = w->models;
    }
    return w->triangles;
}
