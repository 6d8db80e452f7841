// The executor's vector-unit draw path: the "strip", "tri16" and "model" commands, and the one
// entry every such draw goes through. Direct3D side only (rvg_vu_draw_win.cpp).
#pragma once

#include <d3d11.h>

#include <cstdint>

#include "engine/rvg/exec/rvg_vu_path.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "engine/rvg/record/rvg_record.h"

// Where a draw's indices lie in the index stream (numbering the vertex stream's vertices).
struct RvgStreamedPart {
    ID3D11Buffer* vertices;
    ID3D11Buffer* indices;
    ID3D11Buffer* batches;  // each vertex's batch number in its mesh, or none
    uint32_t first_index, index_count;
    // The mesh's doubled indices (its vertices then twice over in `vertices`), or none, and where
    // the vertices' second copy begins.
    ID3D11Buffer* doubled;
    uint32_t doubled_offset;
};

// The bounds a part's box gave in one target space, kept for the part's next draws (they share
// its matrix and box).
struct RvgBoundsMemo {
    bool valid = false;
    RvgTargetSpace space{};
    RvgPartBounds bounds{};
};

// One draw on the vector-unit path.
struct RvgPartDraw {
    const RvgModelContext* context;
    uint32_t prim;  // PRIM with its context bit
    RvgStreamedPart streamed;
    // With the alpha log: the vertices' alphas and the largest squared length of their normals,
    // and what the lit alpha range is kept under (or -1).
    int32_t vertex_alpha_low, vertex_alpha_high;
    float normal_square;
    int32_t alpha_key;
    // The vertices whose alphas those are, worked out when a draw needs them: the ones `indices`
    // names (`alpha_count` of them), or the first `alpha_count` vertices when `indices` is null.
    const RvgVuVertex* alpha_vertices;
    const uint32_t* alpha_indices;
    uint32_t alpha_count;
    bool has_box;
    float box_min[3], box_max[3];
    int kind, exponent;       // the lighting program's
    const uint8_t* lighting;  // the 256-byte lighting block, or null
    int format;               // the packet's vertex format (1 and 2 morph)
    float morph;
    int32_t depth_bias;
    const RvgModelPart* part;  // the model command's record (hide box), or null
    int32_t batch;             // the batch's number in its mesh (with `streamed.batches`), or -1
    // The flare glow (kind 8): its glow byte, or the strip texel it reads (flare_gpu non-zero).
    float flare_o, flare_gpu, flare_x, flare_y;
    // A replayed draw's matrix group: the box of its draws under this matrix, tested once for them
    // all (its memo), or null. A draw into a target that keeps an alpha mirror tests its own box:
    // the mirror's upkeep goes by the area each draw covers.
    const float* group_min;
    const float* group_max;
    RvgBoundsMemo* bounds_memo;
    const float* vertex_mean;    // in a traced frame, the batch's mean vertex colour (RGBA), or null
    // A replayed run's part: its command in the executing list (its context and lighting read
    // from there by whoever builds the draw), or null.
    const RvgModelPayload* payload;
};

void rvg_exec_strip(const RvgCommand& command);
void rvg_exec_tri16(const RvgCommand& command);
void rvg_exec_model(const RvgCommand& command);
void rvg_model_part_draw(const RvgPartDraw& draw);
// The flare glows' bytes noted in the frame, logged with the flare log and forgotten.
void rvg_glow_note_flush();
