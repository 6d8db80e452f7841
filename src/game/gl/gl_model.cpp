/*
 * Turns a loaded model into one recorded draw per part, combining the context's matrices, lighting
 * and attributes with settings left here by earlier calls. Those settings live in g_models: the
 * hide box and list, the part callback and the frame fraction persist between draws, while extra
 * vertices serve a single model. Models must be relocated to their present address before their
 * part packets are used. The ring is separate and builds a plain vertex array in tail memory.
 */
#include "game/gl/gl_model.h"

#include <cstring>

#include "engine/rvg/record/rvg_services.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_context_ref.h"
#include "game/gl/gl_draw.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_lighting.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_state.h"
#include "game/gl/gl_texture.h"

namespace {

struct ModelDraws {
    void (*partCallback)(uint32_t);
    float frameFraction;
    float* extraVertices;
    int32_t extraCount;
    float hideCentre[3], hideExtent[3];
    bool hideSet;
    // Borrowed, not copied: the caller's array must stay valid for as long as models are drawn
    // with it.
    const RvgHideEntry* hideList;
    int32_t hideCount;
};
ModelDraws g_models;

bool hidden(const RvgModelHeader* model, int part) {
    for (int i = 0; i < g_models.hideCount; ++i)
        if (g_models.hideList[i].model == model && g_models.hideList[i].part == part) return true;
    return false;
}

}  // namespace

void rvgSetPartCallback(void (*callback)(uint32_t)) { g_models.partCallback = callback; }
void rvgSetFrameFraction(float f) { g_models.frameFraction = f; }
float rvgFrameFraction() { return g_models.frameFraction; }

// The box needs both pointers, otherwise it is cleared and switched off. The list is set
// independently, and a null list or a count of 0 or less empties it.
void rvgClipBox(const float* centre, const float* halfExtents, const RvgHideEntry* list, int n) {
    if (centre && halfExtents) {
        std::memcpy(g_models.hideCentre, centre, sizeof g_models.hideCentre);
        std::memcpy(g_models.hideExtent, halfExtents, sizeof g_models.hideExtent);
        g_models.hideSet = true;
    } else {
        std::memset(g_models.hideCentre, 0, sizeof g_models.hideCentre);
        std::memset(g_models.hideExtent, 0, sizeof g_models.hideExtent);
        g_models.hideSet = false;
    }
    g_models.hideList = n > 0 ? list : nullptr;
    g_models.hideCount = n > 0 && list ? n : 0;
}

float* rvgAllocModelVertices(int n) {
    if (n <= 0) return nullptr;
    // Four vertices of 12 bytes fill exactly three 16-byte units, hence the rounding. For n = 5
    // this gives 8 vertices in 6 units, plus one unit for the header written in front. The next
    // model drawn takes them, and a second allocation before that replaces the first.
    uint32_t rounded = (uint32_t(n) + 3) & ~3u;
    uint32_t units = 3 * rounded / 4;
    uint8_t* at = rvgReserveHead(units + 1);
    if (!at) return nullptr;
    rvgWriteUnit(at, 0x10000000 + units, 0, 0, rounded << 16 | 0x6800C000);
    g_models.extraVertices = reinterpret_cast<float*>(at + 16);
    g_models.extraCount = int32_t(rounded);
    return g_models.extraVertices;
}

// Shifts the stored addresses by the distance between the model's present place and the one in
// self. If self is 0x1000 and the model sits at 0x5000, a packet at 0x1200 becomes 0x5200. As self
// is updated, a second call shifts by 0.
void rvgRelocateModel(RvgModelHeader* model) {
    if (!model) return;
    uint32_t here = rvg_game_ref(model);
    uint32_t d = here - model->self;
    model->self = here;
    if (model->second) model->second += d;
    auto* parts = reinterpret_cast<RvgModelPartEntry*>(model + 1);
    for (int i = 0; i < model->partCount; ++i) parts[i].packet += d;
    rvg_model_set_loaded(model);
}

void rvgDrawModel(const RvgModelHeader* model) {
    if (c.drawMode == 0 || !model || model->partCount == 0) return;
    // Must precede the lighting setup, since a rebuild marks the light matrices as changed.
    if (c.matricesChanged) rvgRebuildMatrices();
    uint32_t kind = model->lighting & 0x1F;
    if (kind) rvgSetupModelLighting(model->lighting, model->flags);
    RvgModelPart part;
    std::memset(&part, 0, sizeof part);
    part.model = rvg_game_ref(model);
    static const int32_t kBias[4] = {0, -2, -4, -6};
    // Bits 5 and 6 choose the bias: a lighting value of 0x40 gives index 2 and so -4. Values from
    // 128 up get none.
    part.depth_bias = model->lighting >= 128 ? 0 : kBias[(model->lighting >> 5) & 3];
    part.rgb_scale = (model->flags & 1) ? 255.0f : 128.0f;
    part.alpha_scale = (model->flags & 2) ? 255.0f : 128.0f;
    part.forced_mask = rvgOverrideOn() ? rvgOverrideAttributes() : 0;
    part.forced_attributes = c.primAttributes;
    std::memcpy(part.hide_centre, g_models.hideCentre, sizeof part.hide_centre);
    std::memcpy(part.hide_extent, g_models.hideExtent, sizeof part.hide_extent);
    part.extra_vertices = rvg_game_ref(g_models.extraVertices);
    part.extra_count = g_models.extraCount;
    g_models.extraVertices = nullptr;
    g_models.extraCount = 0;
    rvgDrawUpdates();
    const auto* parts = reinterpret_cast<const RvgModelPartEntry*>(model + 1);
    int remaining = 2;
    for (int i = 0; i < model->partCount; ++i) {
        // Called before the part's lighting and draw updates, so state the callback changes
        // already applies to this part.
        if (parts[i].material != 0 && g_models.partCallback) g_models.partCallback(parts[i].material);
        if (kind) remaining = rvgSetupPartLighting(kind, remaining);
        part.light_program = kind ? c.lightingProgram : 78;
        static_assert(sizeof part.lighting == sizeof rvgLighting.block);
        std::memcpy(part.lighting, rvgLighting.block, sizeof part.lighting);
        part.lighting_units = rvgLighting.blockUnits;
        part.index = i;
        // A listed part gets mode 2 even when a box is set; the box alone gives mode 1.
        part.hide_mode = hidden(model, i) ? 2.0f : (g_models.hideSet ? 1.0f : 0.0f);
        part.frame_fraction = g_models.frameFraction;
        rvgDrawUpdates();
        rvg_record_model(c.drawInfo, part, c.fieldDrawing);
        // Only the first part carries the extra vertices.
        part.extra_vertices = 0;
        part.extra_count = 0;
    }
}

// Builds outer and inner vertices in pairs, with steps pairs spanning steps - 1 gaps. Equal start
// and end mean a full turn: 5 steps from 0 are 90 degrees apart, at 0 to 360.
void rvgDrawRing(uint32_t innerColour, uint32_t outerColour, int steps, float start, float end, float thickness) {
    // A strip holds 64 vertices: 32 steps at most; one step has no span to divide.
    if (steps < 2 || steps > 32) return;
    bool whole = start == end;
    if (whole) end = start + 360.0f;
    float step = (end - start) / float(steps - 1);
    int n = 2 * steps;
    auto* positions = static_cast<float*>(gfx_alloc_tail(uint32_t(n * 3 * 4 + 15) / 16));
    auto* colours = static_cast<uint32_t*>(gfx_alloc_tail(uint32_t(n * 4 + 15) / 16));
    if (!positions || !colours) return;
    const float unit[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    float angle = start;
    for (int i = 0; i < steps; ++i) {
        float outer[4], inner[4];
        // The current matrix is borrowed for the arithmetic and restored each time, so the ring is
        // still drawn under the caller's transform.
        rvgPushMatrix();
        rvgLoadIdentity();
        rvgRotateZ(-angle);
        rvgTransformVector(outer, unit);
        // Scales the unit vector before the rotation, so a thickness of 0.25 puts the inner edge
        // at radius 0.75.
        rvgScale(1.0f - thickness, 1.0f - thickness, 1.0f - thickness);
        rvgTransformVector(inner, unit);
        rvgPopMatrix();
        std::memcpy(positions + 6 * i, outer, 12);
        std::memcpy(positions + 6 * i + 3, inner, 12);
        colours[2 * i] = outerColour;
        colours[2 * i + 1] = innerColour;
        angle = angle + step;
    }
    // A whole turn closes on its first pair exactly.
    if (whole) std::memcpy(positions + 6 * (steps - 1), positions, 24);
    rvgDrawArrays(positions, nullptr, colours, nullptr, n);
}
