// The flare queries on the executor (kind 14) and the frame's batch of them.
#pragma once

#include <d3d11.h>

#include <cstdint>

#include "engine/d3d/rvg_flare_math.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "engine/rvg/record/rvg_record.h"

struct NativeTarget;

// The batch draw's fixed values.
struct RvgFlareBatchHeader {
    float scale_x, scale_y;  // native depth pixels per GS pixel
    int32_t screen_width, screen_height, half_height;
    int32_t strip_width, strip_height;  // native
    uint32_t queries, sets;
};

// A "flare query" command: into the frame's batch, or drawn at once as a pass of its own.
void exec_flare_query(const RvgCommand& c);
// One query added to the batch (the batch drawn first when it holds queries of other targets).
void rvg_flare_batch_add(const RvgFlareQuery& q, NativeTarget* screen, NativeTarget* depth, NativeTarget* strip,
                         int32_t column, int32_t row, int32_t columns, int32_t rows, const float wx[],
                         const float wy[], float scale_x, float scale_y, float z);
// Whether the batch holds queries; its draw (which empties it).
bool flare_batch_pending();
void flare_queries_flush();
// Whether a GS draw is one of the batch's own (the queries' footprints): untextured, into the
// batch's screen and, when both the draw and the batch have one, its Z buffer; not a depth buffer
// drawn as a frame.
bool flare_batch_owns(NativeTarget* colour, NativeTarget* depth, bool textured, bool depth_as_frame);
// The batch's two draws with a copy of its records and weight sets (copied at the call); queued
// through the submit thread while the frame's calls are.
void rvg_d3d_flare_batch(const RvgFlareBatchHeader& header, const RvgFlareRecord* records,
                         const RvgFlareWeightSet* sets, ID3D11ShaderResourceView* depth,
                         ID3D11RenderTargetView* strip, uint32_t capture);
// Both of the target's alpha bounds become unknown (-1) once the calls queued before it have run.
void rvg_via_submit_alpha_bound_unknown(NativeTarget* target);
// The strip the last query wrote its result into (none once it is gone).
NativeTarget* rvg_flare_strip();
