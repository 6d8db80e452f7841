// The flare queries on the executor: a "flare query" command finds its screen, Z buffer and
// result strip, works out the weights of the GS's halving sequence and either joins the frame's
// batch or is drawn as a pass of its own (ps_flare into its result texel); the batch is drawn in
// two draws for all its queries (a point per box pixel summed into a float texture, then one
// point per query converted into the strip).
#include "engine/rvg/draws/rvg_flare_exec.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/log/log.h"
#include "engine/d3d/rvg_bound_state.h"
#include "engine/d3d/rvg_call_route.h"
#include "engine/d3d/rvg_d3d.h"
#include "engine/d3d/rvg_d3d_calls.h"
#include "engine/d3d/rvg_d3d_services.h"
#include "engine/d3d/rvg_draw_state_reader.h"
#include "engine/d3d/rvg_flare_math.h"
#include "engine/d3d/rvg_queue.h"
#include "engine/d3d/rvg_rings.h"
#include "engine/d3d/rvg_slot_fill.h"
#include "engine/d3d/rvg_state_cache.h"
#include "engine/rvg/draws/rvg_submit_workers.h"
#include "engine/rvg/exec/rvg_draw_exec.h"
#include "engine/rvg/exec/rvg_exec.h"
#include "engine/rvg/exec/rvg_exec_switches.h"
#include "engine/rvg/exec/rvg_trace.h"
#include "engine/rvg/record/rvg_record.h"
#include "engine/rvg/record/rvg_util.h"
#include "engine/rvg/targets/rvg_target_calls.h"
#include "engine/rvg/targets/rvg_targets.h"
#include "engine/rvg/targets/rvg_targets_services.h"

using namespace rvg_route;

namespace {

constexpr int kFlareSection = 11;
constexpr int kVertexStageFull = 2;
constexpr int kPixelFlare = 6;
constexpr uint8_t kCaptureFlareBatch = 9;
// The rows of the batch's two pixel programs in the pipeline's table.
constexpr int kRvgPixelFlarePoint = 18, kRvgPixelFlareConvert = 19;

// The fixed arguments of the queued batch draw.
struct BatchHeader {
    float scale_x, scale_y;
    int32_t screen_width, screen_height, half_height;
    int32_t strip_width, strip_height;
    // weights_offset is the byte position in the call's data block where the weight sets begin,
    // right after the last record.
    uint32_t queries, sets, weights_offset;
    // Plain pointers, on which the header takes no reference: both views must still exist when
    // run_batch gets to use them, which can be later than the call.
    ID3D11ShaderResourceView* depth;
    ID3D11RenderTargetView* strip;
    uint32_t capture;
};

// The frame's batch.
struct Batch {
    NativeTarget* screen = nullptr;
    NativeTarget* depth = nullptr;
    NativeTarget* strip = nullptr;
    float scale_x = 1, scale_y = 1;
    // Kept next to the target pointers so that a query naming another Z block or format starts a
    // new batch even when the targets are the same.
    uint32_t z_block = 0, z_psm = 0;
    bool tests_depth = false;
    int32_t screen_width = 0, screen_height = 0, half_height = 0;
    // The batch counts as pending while this is not empty; screen and strip are then set, while
    // depth may be null for queries that do not test it.
    std::vector<RvgFlareRecord> records;
    std::vector<RvgFlareWeightSet> sets;
};
Batch g_batch;
NativeTarget* g_strip = nullptr;  // the frame's flare results strip

// The batch's Direct3D objects, on the thread that makes the calls.
struct BatchObjects {
    RvgHolder<ID3D11Buffer> records, weights, constants;
    RvgHolder<ID3D11ShaderResourceView> records_view, weights_view;
    uint32_t record_capacity = 0, weight_capacity = 0;
    RvgHolder<ID3D11Texture2D> sum;
    RvgHolder<ID3D11RenderTargetView> sum_target;
    RvgHolder<ID3D11ShaderResourceView> sum_view;
    int32_t sum_width = 0, sum_height = 0;
    RvgHolder<ID3D11BlendState> additive;
    // Set when the objects could not be made and not cleared again here, so that later batches
    // return at once instead of retrying the creation each frame.
    bool disabled = false;
};
BatchObjects g_objects;

struct BatchConstants {
    float fzs[4];
    int32_t fscr[4];
    int32_t fstrip[4];
};
// Three rows of four 32-bit values, 3 x 16 bytes. A field added here has to keep the layout the
// shaders' constant block expects.
static_assert(sizeof(BatchConstants) == 48, "CbFlareBatch is 48 bytes");

// Makes sure a dynamic buffer and its view hold at least `needed` entries of `unit` bytes,
// remaking both when they do not. The size doubles from `start`: 3000 entries with a start of 1024
// go 1024, 2048, 4096. The old contents are not carried over, as run_batch fills the buffers anew
// for each batch.
bool grow_buffer(ID3D11Device* device, uint32_t needed, uint32_t start, uint32_t unit, uint32_t* capacity,
                 RvgHolder<ID3D11Buffer>& buffer, RvgHolder<ID3D11ShaderResourceView>& view) {
    if (buffer.get() && *capacity >= needed) return true;
    uint32_t c = *capacity ? *capacity : start;
    while (c < needed) c *= 2;
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = c * unit;
    desc.Usage = D3D11_USAGE_DYNAMIC;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    if (FAILED(device->CreateBuffer(&desc, nullptr, rvg_holder_reset(buffer)))) return false;
    D3D11_SHADER_RESOURCE_VIEW_DESC v{};
    v.Format = DXGI_FORMAT_R32G32B32A32_FLOAT;
    v.ViewDimension = D3D11_SRV_DIMENSION_BUFFER;
    v.Buffer.FirstElement = 0;
    // The view reads the buffer as elements of four floats, 16 bytes each, so an entry spans unit
    // / 16 elements and its size has to be a multiple of 16.
    v.Buffer.NumElements = c * unit / 16;
    if (FAILED(device->CreateShaderResourceView(buffer.get(), &v, rvg_holder_reset(view)))) return false;
    *capacity = c;
    return true;
}

// Called for each batch, but creates just what is missing, too small or of another size. False
// means the batch cannot be drawn, and run_batch then disables batching.
bool make_objects(const BatchHeader& h) {
    ID3D11Device* device = rvg_device();
    BatchObjects& o = g_objects;
    if (!device) return false;
    if (!grow_buffer(device, h.queries, 1024, sizeof(RvgFlareRecord), &o.record_capacity, o.records, o.records_view))
        return false;
    if (!grow_buffer(device, h.sets, 64, sizeof(RvgFlareWeightSet), &o.weight_capacity, o.weights, o.weights_view))
        return false;
    // The sum texture has the strip's native size, so a query's sum and its converted result can
    // sit at the same texel. The sizes are noted after all three objects exist.
    if (!o.sum.get() || o.sum_width != h.strip_width || o.sum_height != h.strip_height) {
        D3D11_TEXTURE2D_DESC desc = rvg_target_desc(h.strip_width, h.strip_height, DXGI_FORMAT_R32_FLOAT, 1,
                                                    D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE);
        if (FAILED(device->CreateTexture2D(&desc, nullptr, rvg_holder_reset(o.sum))) ||
            FAILED(device->CreateRenderTargetView(o.sum.get(), nullptr, rvg_holder_reset(o.sum_target))) ||
            FAILED(device->CreateShaderResourceView(o.sum.get(), nullptr, rvg_holder_reset(o.sum_view))))
            return false;
        o.sum_width = h.strip_width;
        o.sum_height = h.strip_height;
    }
    // Source and destination are both taken whole and added, so the points that land on one texel
    // add up there. The texture has a red channel alone, hence the write mask.
    if (!o.additive.get()) {
        D3D11_BLEND_DESC desc{};
        D3D11_RENDER_TARGET_BLEND_DESC& b = desc.RenderTarget[0];
        b.BlendEnable = TRUE;
        b.SrcBlend = D3D11_BLEND_ONE;
        b.DestBlend = D3D11_BLEND_ONE;
        b.BlendOp = D3D11_BLEND_OP_ADD;
        b.SrcBlendAlpha = D3D11_BLEND_ONE;
        b.DestBlendAlpha = D3D11_BLEND_ZERO;
        b.BlendOpAlpha = D3D11_BLEND_OP_ADD;
        b.RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_RED;
        if (FAILED(device->CreateBlendState(&desc, rvg_holder_reset(o.additive)))) return false;
    }
    if (!o.constants.get()) o.constants.object = rvg_make_constant_buffer(sizeof(BatchConstants));
    return o.constants.get() != nullptr;
}

// Replaces the whole contents of a dynamic buffer. Discarding hands out fresh memory, so draws
// already issued keep the values they were issued with; this is what lets write_constants change
// the constants between two draws of a batch. The buffer must have room for `length` bytes.
bool fill(ID3D11DeviceContext* context, ID3D11Buffer* buffer, const uint8_t* bytes, uint32_t length) {
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (FAILED(context->Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped))) return false;
    std::memcpy(mapped.pData, bytes, length);
    context->Unmap(buffer, 0);
    return true;
}

// `first` is the index of the draw's first record. The instanced draws start at instance 0, so the
// shader needs this offset to find the records of its run.
void write_constants(ID3D11DeviceContext* context, const BatchHeader& h, int32_t first) {
    BatchConstants c{{h.scale_x, h.scale_y, 0, 0},
                     {h.screen_width, h.screen_height, h.half_height, first},
                     {h.strip_width, h.strip_height, 0, 0}};
    fill(context, g_objects.constants.get(), reinterpret_cast<const uint8_t*>(&c), sizeof c);
}

// Draws a whole batch where the Direct3D calls are made: the first pass adds the points of each
// query's box into the float texture, the second turns the sums into results in the strip. `block`
// holds the records and, from weights_offset on, the weight sets.
void run_batch(const BatchHeader& h, const uint8_t* block) {
    BatchObjects& o = g_objects;
    if (o.disabled || !h.queries || !h.sets || !h.strip || !block) return;
    if (!make_objects(h)) {
        o.disabled = true;
        rvg_log_once("rvg-flare-batch",
                     "rvg: the flare queries' batch has no Direct3D objects: the glows read stale results "
                     "(KZ8PC_RVG_FLARE_BATCH=0 draws each query alone)");
        return;
    }
    ID3D11DeviceContext* context = rvg_context();
    if (!fill(context, o.records.get(), block, h.queries * uint32_t(sizeof(RvgFlareRecord))) ||
        !fill(context, o.weights.get(), block + h.weights_offset, h.sets * uint32_t(sizeof(RvgFlareWeightSet)))) {
        rvg_log_once("rvg-flare-batch-map", "rvg: the flare queries' buffers could not be mapped: the glows read stale results");
        return;
    }
    // Begun after the last early return, so that it is matched by the end call at the bottom.
    rvg_capture_call_begin(h.capture);
    const float zero[4] = {};
    // The blending adds to what is there, so the sums of the batch before have to go first. A
    // query that draws no points keeps this zero.
    context->ClearRenderTargetView(o.sum_target.get(), zero);
    ID3D11RenderTargetView* sum_target = o.sum_target.get();
    context->OMSetRenderTargets(1, &sum_target, nullptr);
    rvg_slot_views_targets_bound();
    D3D11_VIEWPORT viewport{0, 0, float(h.strip_width), float(h.strip_height), 0, 1};
    context->RSSetViewports(1, &viewport);
    context->RSSetState(rvg_raster_state(0, 0));
    context->OMSetBlendState(o.additive.get(), nullptr, 0xFFFFFFFF);
    context->OMSetDepthStencilState(rvg_depth_state(0, 1, 0, 0, 0), 0);
    // No vertex buffer is used: the vertex shader works from the vertex and instance numbers and
    // reads its data through the views bound below.
    context->IASetInputLayout(nullptr);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
    context->VSSetShader(rvg_pipeline.vs_flare_pt.get(), nullptr, 0);
    context->GSSetShader(nullptr, nullptr, 0);
    context->PSSetShader(rvg_pipeline.ps[kRvgPixelFlarePoint].get(), nullptr, 0);
    // Slots 3, 4 and 5 take the depth, the weights and the records, in this order. The depth view
    // is null when the batch's queries test none.
    ID3D11ShaderResourceView* views[3] = {h.depth, o.weights_view.get(), o.records_view.get()};
    rvg_vs_set_views(3, 3, views);
    ID3D11Buffer* constants = o.constants.get();
    context->VSSetConstantBuffers(1, 1, &constants);
    const auto* records = reinterpret_cast<const RvgFlareRecord*>(block);
    // Neighbouring queries with the same number of box pixels share one instanced draw, an
    // instance for each query and a vertex for each pixel. Boxes of 4x4, 2x8 and 3x3 give 16, 16
    // and 9 points: one draw of 16 vertices and 2 instances with first 0, then one of 9 vertices
    // and 1 instance with first 2. Just the product counts, not the shape.
    for (uint32_t i = 0; i < h.queries;) {
        const int32_t points = records[i].box[2] * records[i].box[3];
        uint32_t end = i + 1;
        while (end < h.queries && records[end].box[2] * records[end].box[3] == points) ++end;
        write_constants(context, h, int32_t(i));
        // An empty box has nothing to add, and a negative product would become a huge vertex count
        // once made unsigned.
        if (points > 0) {
            rvg_draw_states_note();
            context->DrawInstanced(uint32_t(points), end - i, 0, 0);
        }
        i = end;
    }
    ID3D11RenderTargetView* strip = h.strip;
    // Binding the strip also releases the sum texture as a target. This must come before its view
    // goes into slot 6, since the runtime refuses a view of a resource still bound for output.
    context->OMSetRenderTargets(1, &strip, nullptr);
    rvg_slot_views_targets_bound();
    D3D11_VIEWPORT strip_viewport{0, 0, float(h.strip_width), float(h.strip_height), 0, 1};
    context->RSSetViewports(1, &strip_viewport);
    context->OMSetBlendState(rvg_blend_state_off(15), nullptr, 0xFFFFFFFF);
    ID3D11ShaderResourceView* sum_view = o.sum_view.get();
    rvg_vs_set_views(6, 1, &sum_view);
    context->VSSetShader(rvg_pipeline.vs_flare_conv.get(), nullptr, 0);
    context->PSSetShader(rvg_pipeline.ps[kRvgPixelFlareConvert].get(), nullptr, 0);
    // The conversion is one draw over all the queries, so its records start at 0.
    write_constants(context, h, 0);
    rvg_draw_states_note();
    // One point for each query, those with an empty box included, so that their texel gets a
    // result of this frame too.
    context->Draw(h.queries, 0);
    // Slots 3 to 6 are the three inputs and the sum. They are emptied, and the strip is released
    // as a target, so that later passes can draw into the depth buffer and read the strip without
    // a conflict.
    ID3D11ShaderResourceView* none[4] = {};
    rvg_vs_set_views(3, 4, none);
    context->OMSetRenderTargets(0, nullptr, nullptr);
    rvg_capture_call_end(h.capture);
}

void run_alpha_unknown(NativeTarget* const& t, const uint8_t*) {
    // When rvg_job_alpha_note takes the change, the target's own fields are left alone here;
    // otherwise the bounds are set at once.
    if (rvg_job_alpha_note(t, -1, -1, true, true)) return;
    t->alphaMin = -1;
    t->alphaMax = -1;
}

// What follows a write into the strip.
void strip_upkeep(NativeTarget* strip) {
    // Shared by the batch and by the query drawn alone. The GPU computes the results, so the
    // executor cannot know the alpha the strip now holds: the known value and the bounds both go
    // back to unknown.
    strip->contentsVersion++;
    strip->knownAlpha = -1;
    rvg_vram_mark_target(strip, true, true);
    rvg_via_submit_alpha_bound_unknown(strip);
}

// The flare batch's copy of records and weights, grown as needed.
thread_local std::vector<uint8_t> t_scratch;

// The records and weight sets travel as one block, copied at the call.
void flare_batch(const RvgFlareBatchHeader& header, const RvgFlareRecord* records, const RvgFlareWeightSet* sets,
                 ID3D11ShaderResourceView* depth, ID3D11RenderTargetView* strip, uint32_t capture) {
    BatchHeader h{header.scale_x, header.scale_y, header.screen_width, header.screen_height, header.half_height,
                  header.strip_width, header.strip_height, header.queries, header.sets,
                  header.queries * uint32_t(sizeof(RvgFlareRecord)), depth, strip, capture};
    const size_t length = size_t(h.weights_offset) + size_t(h.sets) * sizeof(RvgFlareWeightSet);
    // Grows by half more than needed and does not shrink: a block of 1000 bytes makes it 1500, and
    // a later one of 1400 fits without a new allocation.
    if (t_scratch.size() < length) t_scratch.resize(length + length / 2);
    // The weight sets go directly behind the records, at the offset the header carries, so one
    // copy of one block serves both.
    std::memcpy(t_scratch.data(), records, h.weights_offset);
    std::memcpy(t_scratch.data() + h.weights_offset, sets, length - h.weights_offset);
    d3d_call<BatchHeader, run_batch>(h, t_scratch.data(), uint32_t(length));
}

// A traced query's CPU evaluation, made where the Direct3D calls run (the executor waits for it so
// that its line follows the query's).
struct TraceRecord : RvgCallRecord {
    // No reference is taken: the texture has to stay alive until the record has run, which the
    // flush at the end of rvg_flare_trace waits for.
    ID3D11Texture2D* depth;
    RvgFlareConstants constants;
    uint32_t z_psm;
};
// The CPU-readable copy is kept between traced queries and made again when the depth buffer's size
// changes.
RvgHolder<ID3D11Texture2D> g_trace_staging;
UINT g_trace_width = 0, g_trace_height = 0;

// Depth units back to the Z buffer's own (as the query's Z is given).
uint32_t z_units(float depth, uint32_t z_psm) {
    // The inverse of rvg_flare_depth_units: the value of one Z step divides the depth. With a step
    // of 0.5 a depth of 3.0 gives 6. The cap at the largest 32-bit value keeps the conversion to
    // an integer defined, and a step of zero gives 0.
    const double unit = double(rvg_flare_depth_units(1, z_psm));
    return unit > 0.0 ? uint32_t(std::min(double(depth) / unit, 4294967295.0)) : 0u;
}

// Reads the depth buffer back, evaluates the query on the CPU with the constants the shader was
// given, and logs what passed. Each way out logs a line, so a query in the trace is followed by
// its evaluation or by a note that there is none.
void trace_now(const TraceRecord& r) {
    ID3D11Device* device = rvg_device();
    ID3D11DeviceContext* context = rvg_context();
    D3D11_TEXTURE2D_DESC desc{};
    r.depth->GetDesc(&desc);
    if (!g_trace_staging.get() || g_trace_width != desc.Width || g_trace_height != desc.Height) {
        D3D11_TEXTURE2D_DESC staging = desc;
        // Direct3D 11 allows a staging texture no bind flags and a single sample, so these fields
        // of the source's description are replaced.
        staging.Usage = D3D11_USAGE_STAGING;
        staging.BindFlags = 0;
        staging.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        staging.MiscFlags = 0;
        staging.SampleDesc.Count = 1;
        staging.SampleDesc.Quality = 0;
        staging.MipLevels = 1;
        if (!device || FAILED(device->CreateTexture2D(&staging, nullptr, rvg_holder_reset(g_trace_staging)))) {
            // Forgets the size, so that the next traced query tries the creation again.
            g_trace_width = g_trace_height = 0;
            log_printf("rvg trace %u:   (no depth test)", rvg_trace_next());
            return;
        }
        g_trace_width = desc.Width;
        g_trace_height = desc.Height;
    }
    context->CopyResource(g_trace_staging.get(), r.depth);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // Mapping for reading waits until the GPU has finished the copy, and with it the draws before
    // it. That stall is the price of a traced frame.
    if (FAILED(context->Map(g_trace_staging.get(), 0, D3D11_MAP_READ, 0, &mapped))) {
        log_printf("rvg trace %u:   (no depth test)", rvg_trace_next());
        return;
    }
    // The depth is the first 32-bit float of each texel.
    const UINT texel = desc.Format == DXGI_FORMAT_R32G8X24_TYPELESS ? 8u : 4u;
    // Texels are gathered one by one because rows may be padded and a texel may hold more than its
    // depth. With 8-byte texels, the depth at x 3, y 2 lies at 2 x RowPitch + 24.
    std::vector<float> depth(size_t(desc.Width) * desc.Height);
    for (UINT y = 0; y < desc.Height; ++y)
        for (UINT x = 0; x < desc.Width; ++x)
            std::memcpy(&depth[size_t(y) * desc.Width + x],
                        static_cast<const uint8_t*>(mapped.pData) + size_t(y) * mapped.RowPitch + size_t(x) * texel, 4);
    context->Unmap(g_trace_staging.get(), 0);
    const RvgFlareConstants& q = r.constants;
    const RvgFlareTrace t = rvg_flare_evaluate(q, depth.data(), int32_t(desc.Width), int32_t(desc.Height));
    log_printf("rvg trace %u:   light Z 0x%06X; %u px in the shape, %u passed; scene Z 0x%06X .. 0x%06X; A %u, result %u",
               rvg_trace_next(), z_units(q.zs[2], r.z_psm), t.pixels, t.passed, z_units(t.low, r.z_psm),
               z_units(t.high, r.z_psm), t.alpha, t.result);
    // Notes the count of passed pixels at the middle of the box, rounded down: a box at x 100 that
    // is 9 wide gives 104, one that is 8 wide gives 103.
    rvg_flare_probe_note(&rvg_trace_flare_notes(), q.box[0] + (q.box[2] - 1) / 2, q.box[1] + (q.box[3] - 1) / 2,
                         t.passed);
}

// The CPU evaluation of a query drawn alone in a traced frame.
void rvg_flare_trace(const RvgFlareConstants& q, NativeTarget* depth, uint32_t z_psm) {
    // A query that does not test depth comes with a null target, and the trace then says so
    // instead of reading anything back.
    ID3D11Texture2D* texture = depth ? rvg_target_single_sample(depth) : nullptr;
    if (!texture) {
        log_printf("rvg trace %u:   (no depth test)", rvg_trace_next());
        return;
    }
    TraceRecord r{};
    r.depth = texture;
    r.constants = q;
    r.z_psm = z_psm;
    // Without a D3D thread, or when already on it, the evaluation runs at once; queueing it from
    // that thread and then waiting would have the thread wait for itself.
    if (!rvg_d3d_thread_runs() || rvg_on_d3d_thread()) {
        trace_now(r);
        return;
    }
    RvgCallRecord* record = rvg_d3d_alloc(sizeof(TraceRecord));
    if (!record) return;
    // Copies just what lies behind the RvgCallRecord base, so that the header rvg_d3d_alloc
    // returned stays as it is. TraceRecord therefore has to remain plain data.
    std::memcpy(reinterpret_cast<uint8_t*>(record) + sizeof(RvgCallRecord),
                reinterpret_cast<const uint8_t*>(&r) + sizeof(RvgCallRecord), sizeof r - sizeof(RvgCallRecord));
    record->replay = [](RvgCallRecord* c) { trace_now(*static_cast<TraceRecord*>(c)); };
    rvg_d3d_commit(record);
    rvg_d3d_flush();
}

}  // namespace

void rvg_d3d_flare_batch(const RvgFlareBatchHeader& header, const RvgFlareRecord* records,
                         const RvgFlareWeightSet* sets, ID3D11ShaderResourceView* depth,
                         ID3D11RenderTargetView* strip, uint32_t capture) {
    flare_batch(header, records, sets, depth, strip, capture);
}

// Through the queues rather than at once, so that it lands after a bounds record of an earlier
// clear of the same target still queued for the D3D thread.
void rvg_via_submit_alpha_bound_unknown(NativeTarget* target) {
    // The target pointer travels by value and no data block is needed, which is why
    // run_alpha_unknown ignores its second parameter.
    submit_call<NativeTarget*, run_alpha_unknown>(target);
    rvg_job_target_written(target);
}

bool flare_batch_pending() { return !g_batch.records.empty(); }

bool flare_batch_owns(NativeTarget* colour, NativeTarget* depth, bool textured, bool depth_as_frame) {
    // A flush sets the batch's screen to null, so with nothing pending a draw that has a colour
    // target never matches.
    const Batch& b = g_batch;
    // A draw without a depth target, or a batch whose queries read none, cannot change what they read.
    return !textured && !depth_as_frame && colour == b.screen && (!depth || !b.depth || depth == b.depth);
}

// g_strip outlives the query that set it, and the target may be gone by then, so it is checked
// before it is given out.
NativeTarget* rvg_flare_strip() { return rvg_target_alive(g_strip) ? g_strip : nullptr; }

// Sends the gathered queries off as one batch call and empties the batch. It does nothing when
// none are pending, so it may be called at any point where the results must be in the strip.
void flare_queries_flush() {
    Batch& b = g_batch;
    if (b.records.empty()) return;
    const int section = rvg_gpu_section(kFlareSection);
    ID3D11ShaderResourceView* depth = b.depth ? rvg_target_srv(b.depth) : nullptr;
    RvgFlareBatchHeader h{b.scale_x, b.scale_y, b.screen_width, b.screen_height, b.half_height,
                          b.strip->nativeWidth, b.strip->nativeHeight, uint32_t(b.records.size()),
                          uint32_t(b.sets.size())};
    // run_batch sets its state on the context directly, so what the bound-state cache remembers is
    // dropped on both sides of the call.
    rvg_bound_state_forget();
    const int32_t capture = rvg_capture_target_draw(kCaptureFlareBatch, "flare queries' batch",
                                                    int32_t(b.records.size()), b.strip->block,
                                                    uint16_t(b.strip->gsWidth), uint16_t(b.strip->gsHeight));
    // The records and sets are copied during this call, so the vectors can be emptied below while
    // the draw itself is still queued. A negative capture number means that the draw is not
    // captured.
    rvg_d3d_flare_batch(h, b.records.data(), b.sets.data(), depth, b.strip->rtv.get(),
                        capture < 0 ? kRvgNoCapture : uint32_t(capture));
    rvg_bound_state_forget();
    strip_upkeep(b.strip);
    rvg_exec_counters().flare_batches++;
    // Clearing keeps the vectors' memory for the next batch. The target pointers are reset after
    // strip_upkeep, which still needs the strip.
    b.records.clear();
    b.sets.clear();
    b.screen = b.depth = b.strip = nullptr;
    rvg_gpu_section(section);
}

void rvg_flare_batch_add(const RvgFlareQuery& q, NativeTarget* screen, NativeTarget* depth, NativeTarget* strip,
                         int32_t column, int32_t row, int32_t columns, int32_t rows, const float wx[],
                         const float wy[], float scale_x, float scale_y, float z) {
    Batch& b = g_batch;
    const uint32_t z_psm = q.depth_psm;
    // The header holds one set of targets, scales and field setting for the whole batch. A query
    // that differs in one of them has the gathered ones drawn first and then starts a batch of its
    // own.
    if (!b.records.empty() && (b.screen != screen || b.depth != depth || b.strip != strip || b.scale_x != scale_x ||
                               b.scale_y != scale_y || b.z_block != q.depth_block || b.z_psm != z_psm ||
                               b.half_height != int32_t(q.field != 0)))
        flare_queries_flush();
    // True for the first query of a frame and also right after the flush above, so the shared
    // values are taken from the query that opens the batch.
    if (b.records.empty()) {
        b.screen = screen;
        b.depth = depth;
        b.strip = strip;
        b.scale_x = scale_x;
        b.scale_y = scale_y;
        b.z_block = q.depth_block;
        b.z_psm = z_psm;
        b.tests_depth = false;
        b.screen_width = q.screen_width;
        b.screen_height = q.screen_height;
        b.half_height = q.field != 0;
    }
    b.tests_depth = b.tests_depth || q.depth_test == 2 || q.depth_test == 3;
    RvgFlareWeightSet set{};
    std::memcpy(set.columns, wx, sizeof set.columns);
    std::memcpy(set.rows, wy, sizeof set.rows);
    // Queries with the same weights share one set, found by comparing bytes; the zeroed `set`
    // keeps stray bytes out of the comparison. Weights A, B, A store two sets, and the records get
    // the indices 0, 1, 0.
    size_t index = 0;
    while (index < b.sets.size() && std::memcmp(&b.sets[index], &set, sizeof set) != 0) ++index;
    if (index == b.sets.size()) b.sets.push_back(set);
    RvgFlareRecord r{};
    r.box[0] = q.box_x;
    r.box[1] = q.box_y;
    // The capped size from exec_flare_query, not the query's own, because the weights were worked
    // out for this many columns and rows.
    r.box[2] = columns;
    r.box[3] = rows;
    std::memcpy(r.rects, q.rects, sizeof r.rects);
    r.misc[0] = q.rect_count;
    r.misc[1] = int32_t(q.depth_test);
    r.misc[2] = int32_t(q.colour);
    r.misc[3] = int32_t(index);
    r.z[0] = z;
    r.z[1] = float(column);
    r.z[2] = float(row);
    b.records.push_back(r);
}

// Handles one query in three steps: find the screen, depth and strip targets, work out the box
// weights and scales, then either add it to the batch or draw it at once. A query whose targets
// are not found is skipped and its texel keeps what it held.
void exec_flare_query(const RvgCommand& c) {
    if (c.size < sizeof(RvgFlareQuery)) return;
    RvgFlareQuery q;
    std::memcpy(&q, c.payload, sizeof q);
    // GS draws issued before the query must reach the depth buffer first, as the query counts what
    // they left visible.
    rvg_gs_flush();
    // The screen: the current colour target when it is the query's; else the target at its block.
    const RvgDrawState& s = rvg_draw_state();
    NativeTarget* screen = nullptr;
    NativeTarget* depth = nullptr;
    if (s.valid && s.colour && !s.depth_as_frame && s.colour->block == q.screen_block) {
        screen = s.colour;
        // Taken even when the query does not test depth, since the depth buffer's size also gives
        // the scales further down.
        if (s.depth && s.depth->block == q.depth_block) depth = s.depth;
    } else {
        screen = rvg_target_for_block(q.screen_block, int32_t(q.screen_fbw), int32_t(q.screen_psm), q.screen_width,
                                      q.screen_height);
    }
    const int32_t strip_rows = int32_t(q.strip_rows);
    // The strip is registered as 64 wide and strip_rows high before the lookup, so that the lookup
    // works with its present size.
    rvg_buffer_size_set(q.strip_block, 64, 0, 64, strip_rows);
    NativeTarget* strip = strip_rows > 0 ? rvg_target_for_block(q.strip_block, 1, 0, 64, strip_rows) : nullptr;
    if (!screen || !strip) {
        rvg_log_once("rvg-flare-query-none", "rvg: a flare query without its screen or result strip: skipped");
        return;
    }
    const bool tests_depth = q.depth_test == 2 || q.depth_test == 3;
    // Builds the depth format from the low four bits: 0x01 and 0x31 both give 0x31, so the query
    // may name it either way.
    if (tests_depth && !depth) depth = rvg_depth_for_block(q.depth_block, int32_t((q.depth_psm & 0xF) | 0x30), screen);
    if (tests_depth && (!depth || !depth->dsv.get())) {
        rvg_log_once("rvg-flare-query-z", "rvg: a flare query without the screen's Z buffer: skipped");
        return;
    }
    rvg_target_to_gs_resolution(strip, false, "holds the flare query results");
    g_strip = strip;
    // Results fill the strip row by row, 64 to a row: index 130 is column 2 of row 2. A row below
    // the strip's end has no texel, and the query is dropped.
    const int32_t column = int32_t(q.index % 64), row = int32_t(q.index / 64);
    if (row >= strip->gsHeight) return;

    // The weights of the halving sequence.
    const int32_t columns = q.box_columns + 1 < kRvgFlareCopyMax ? q.box_columns + 1 : kRvgFlareCopyMax;
    const int32_t rows = q.box_rows + 1 < kRvgFlareCopyMax ? q.box_rows + 1 : kRvgFlareCopyMax;
    RvgFlareSteps sx, sy;
    if (q.box_columns >= 2) rvg_flare_halving(q.box_columns, q.box_rows, &sx, &sy);
    float wx[kRvgFlareWeights], wy[kRvgFlareWeights];
    rvg_flare_weights(columns, sx, wx);
    rvg_flare_weights(rows, sy, wy);

    // Native depth pixels for one GS pixel: a depth buffer 1280 wide for a screen of 640 gives
    // 2.0. Without a depth buffer, or with an empty screen size, the scale stays 1.
    float scale_x = 1.0f, scale_y = 1.0f;
    if (depth && q.screen_width > 0 && q.screen_height > 0) {
        scale_x = float(depth->nativeWidth) / float(q.screen_width);
        scale_y = float(depth->nativeHeight) / float(q.screen_height);
    }
    const float z = rvg_flare_depth_units(q.depth, q.depth_psm);
    const bool traced = rvg_exec_frame().traced;
    // In a traced frame each query is drawn alone, so that its log line and its CPU evaluation can
    // follow it directly.
    if (rvg_switches().flare_batch && !traced) {
        // The depth is passed on just when it is tested. A batch with a null depth reads none, and
        // flare_batch_owns then ignores which depth buffer a draw uses.
        rvg_flare_batch_add(q, screen, tests_depth ? depth : nullptr, strip, column, row, columns, rows, wx, wy,
                            scale_x, scale_y, z);
        return;
    }

    // A pass of its own into the result texel.
    const int section = rvg_gpu_section(kFlareSection);
    // The same values as a batch record, with the weights held inline instead of through an index.
    RvgFlareConstants cb{};
    cb.box[0] = q.box_x;
    cb.box[1] = q.box_y;
    cb.box[2] = columns;
    cb.box[3] = rows;
    std::memcpy(cb.rects, q.rects, sizeof cb.rects);
    cb.misc[0] = q.rect_count;
    cb.misc[1] = int32_t(q.depth_test);
    cb.misc[2] = int32_t(q.colour);
    cb.misc[3] = q.field != 0;
    cb.zs[0] = scale_x;
    cb.zs[1] = scale_y;
    cb.zs[2] = z;
    cb.screen[0] = q.screen_width;
    cb.screen[1] = q.screen_height;
    std::memcpy(cb.wx, wx, sizeof cb.wx);
    std::memcpy(cb.wy, wy, sizeof cb.wy);
    ID3D11ShaderResourceView* z_view = tests_depth && depth ? rvg_target_srv(depth) : nullptr;
    rvg_bound_state_forget();
    // Native strip pixels for one GS pixel; the divisor is at least 1, so a strip without a size
    // cannot divide by zero.
    const float sxs = float(strip->nativeWidth) / float(strip->gsWidth > 0 ? strip->gsWidth : 1);
    const float sys = float(strip->nativeHeight) / float(strip->gsHeight > 0 ? strip->gsHeight : 1);
    // The viewport covers the query's own GS pixel and nothing else, so a fullscreen pass writes
    // one result. At a scale of 1, column 5 of row 1 gives a 1x1 viewport at 5,1.
    const RvgViewport viewport{float(column) * sxs, float(row) * sys, sxs, sys, 0.0f, 1.0f};
    const float no_factor[4] = {};
    rvg_d3d_pass_bind(strip->rtv.get(), viewport, rvg_raster_state(0, 0), rvg_blend_state_off(15), no_factor, false,
                      rvg_depth_state(0, 1, 0, 0, 0), nullptr, false);
    rvg_set_vertex_stage(kVertexStageFull);
    rvg_set_pixel_shader(kPixelFlare);
    rvg_set_constants_flare(&cb);
    rvg_pass_fullscreen(z_view, nullptr, nullptr);
    // Left bound as the target, the strip could not be read by the glows that follow: the
    // runtime drops a view of a resource that is bound for output.
    rvg_d3d_pass_unbind();
    rvg_bound_state_forget();
    strip_upkeep(strip);
    if (traced) {
        const int32_t z_block = depth ? int32_t(depth->block) : -1;
        log_printf("rvg trace %u: flare query %d: box %d,%d %dx%d, %d rect(s), ztest %d, Z 0x%06X, Cs 0x%02X; screen "
                   "0x%X %dx%d (native %dx%d), Z buffer 0x%X (native %dx%d), strip 0x%X %dx%d",
                   rvg_trace_next(), int(q.index), q.box_x, q.box_y, q.box_columns, q.box_rows, q.rect_count,
                   int(q.depth_test), q.depth, q.colour, screen->block, q.screen_width, q.screen_height,
                   screen->nativeWidth, screen->nativeHeight, unsigned(z_block), depth ? depth->nativeWidth : 0,
                   depth ? depth->nativeHeight : 0, strip->block, strip->gsWidth, strip->gsHeight);
        // Evaluated with the same constants as the pass above, so the logged result can be set
        // against what the shader wrote.
        rvg_flare_trace(cb, tests_depth ? depth : nullptr, q.depth_psm);
    }
    // Puts back the section that was current when the query began, as the flush does for a batch.
    rvg_gpu_section(section);
}
