/*
 * Gives each drawing thread its own rings for constants, records and lighting blocks, and manages
 * the shared vertex and index streams. Constants are written to a Direct3D buffer at once, unless
 * the submit route takes the call or they match the cached copy in the bound record. Records and
 * lighting blocks go into a shadow in ordinary memory first, and the map functions copy them to
 * the buffer later, finding the rings through the key a draw carries. A thread needs
 * rvg_thread_pipeline_init or an installed set of rings before it writes records.
 */
#include "engine/d3d/rvg_rings.h"

#include <malloc.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "base/log/log.h"
#include "engine/d3d/rvg_bound_state.h"
#include "engine/d3d/rvg_call_route.h"
#include "engine/d3d/rvg_d3d.h"
#include "engine/d3d/rvg_d3d_calls.h"
#include "engine/d3d/rvg_d3d_services.h"
#include "engine/diag/rvg_flicker.h"

RvgStream rvg_vertex_stream;
// The `index` flag is what rvg_stream_make and rvg_stream_map go by: it selects the bind flag and
// the starting size, 1 MiB for indices and 4 MiB for vertices.
RvgStream rvg_index_stream{{}, 0, 0, true, {}};

namespace {

// Sizes in bytes. Vertex and pixel uploads are cut to their limit, while a flare upload reads the
// full 688 bytes, so its caller must supply that many.
constexpr uint32_t kVertexConstants = 464;
constexpr uint32_t kPixelConstants = 256;
constexpr uint32_t kFlareConstants = 688;

// Null until rvg_thread_pipeline_init or rvg_thread_rings_install sets it on this thread. The
// query functions below allow for null; the write and bind functions expect it to be set.
thread_local RvgThreadRings* t_rings = nullptr;
thread_local uint32_t t_constant_uploads = 0;

// Dynamic usage with CPU write access is what allows the buffer to be mapped with discard or
// without overwrite, the two ways the rings are filled.
bool make_dynamic_buffer(UINT bind, RvgHolder<ID3D11Buffer>& holder) {
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = kRvgRingBytes;
    desc.Usage = D3D11_USAGE_DYNAMIC;
    desc.BindFlags = bind;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    return SUCCEEDED(rvg_device()->CreateBuffer(&desc, nullptr, rvg_holder_reset(holder)));
}

// Both formats used here have 16-byte elements, so the view covers the whole ring as 262,144
// elements: a 64-byte record spans 4 of them and a 256-byte lighting block 16.
bool make_view(ID3D11Buffer* buffer, DXGI_FORMAT format, RvgHolder<ID3D11ShaderResourceView>& holder) {
    D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
    desc.Format = format;
    desc.ViewDimension = D3D11_SRV_DIMENSION_BUFFER;
    desc.Buffer.FirstElement = 0;
    desc.Buffer.NumElements = kRvgRingBytes / 16;
    return SUCCEEDED(rvg_device()->CreateShaderResourceView(buffer, &desc, rvg_holder_reset(holder)));
}

}  // namespace

// The shadows come from _aligned_malloc and need the matching _aligned_free. The context is a raw
// pointer whose reference was added in rvg_thread_pipeline_init, so it is released by hand.
RvgThreadRings::~RvgThreadRings() {
    _aligned_free(records.shadow);
    _aligned_free(light.shadow);
    if (constant_context1) constant_context1->Release();
}

void rvg_thread_pipeline_init() {
    // The records shadow marks a finished setup, so a second call on the same thread changes
    // nothing. Each ring below is set up independently: a thread can have records without a
    // lighting ring or a constant ring.
    if (t_rings && t_rings->records.shadow) return;
    // Lives for the thread's life: its draws may still be queued when the thread ends.
    if (!t_rings) t_rings = new RvgThreadRings();
    RvgThreadRings& r = *t_rings;
    bool readable = rvg_pipeline.records_ring_readable;
    if (make_dynamic_buffer(D3D11_BIND_VERTEX_BUFFER | (readable ? D3D11_BIND_SHADER_RESOURCE : 0), r.records_buffer) &&
        readable) {
        make_view(r.records_buffer.get(), DXGI_FORMAT_R32G32B32A32_UINT, r.records_view);
    }
    r.records.shadow = static_cast<uint8_t*>(_aligned_malloc(kRvgRingBytes, 16));
    if (rvg_pipeline.light_ring_wanted && make_dynamic_buffer(D3D11_BIND_SHADER_RESOURCE, r.light_buffer)) {
        // A lighting buffer without a view is given up, and rvg_light_ring_active then reports
        // false because it tests the view. The table is cleared only once the ring is usable,
        // since its entries must start out marked empty.
        if (!make_view(r.light_buffer.get(), DXGI_FORMAT_R32G32B32A32_FLOAT, r.light_view)) {
            rvg_holder_clear(r.light_buffer);
        } else {
            r.light.shadow = static_cast<uint8_t*>(_aligned_malloc(kRvgRingBytes, 16));
            rvg_light_ring_clear_table(r.light);
        }
    }
    if (rvg_pipeline.constant_offsets) {
        r.constant_context1 = rvg_pipeline.context1.get();
        // Balances the Release in the destructor.
        r.constant_context1->AddRef();
        ID3D11Buffer* buffer = rvg_make_constant_buffer(kRvgRingBytes);
        rvg_holder_clear(r.constant_buffer);
        r.constant_buffer.object = buffer;
        // A fresh ring has its position at the end, so the first constant write wraps and maps
        // with discard.
        r.constants = RvgConstantRing{};
        r.constant_usable = buffer != nullptr;
    }
}

RvgThreadRings* rvg_thread_rings() { return t_rings; }
// Swaps the pointer and frees nothing. The caller gets the previous rings back and can reinstall
// them later; null leaves the thread without rings.
RvgThreadRings* rvg_thread_rings_install(RvgThreadRings* rings) {
    RvgThreadRings* old = t_rings;
    t_rings = rings;
    return old;
}
bool rvg_records_readable() { return t_rings && t_rings->records_view; }
bool rvg_light_ring_active() { return t_rings && t_rings->light_view; }
bool rvg_constant_ring_usable() { return t_rings && t_rings->constant_usable; }
uint32_t rvg_light_count() { return t_rings ? t_rings->light.blocks : 0; }

// --- constants -------------------------------------------------------------------------------

namespace {

// Travels beside the constant bytes, so that upload_constants and upload_flare have one signature
// for both the direct call and rvg_route::op_call.
struct ConstantsArgs {
    uint32_t length;
};

// Stage 1 is the vertex stage, 0 the pixel stage.
template <int Stage>
void upload_constants(const ConstantsArgs& a, const uint8_t* bytes) {
    RvgBoundRecord& r = rvg_bound_record();
    uint32_t limit = Stage ? kVertexConstants : kPixelConstants;
    uint32_t n = a.length < limit ? a.length : limit;
    uint8_t* cached = Stage ? r.vs_constants : r.ps_constants;
    uint32_t& size = Stage ? r.vs_constants_size : r.ps_constants_size;
    bool holder_known = Stage ? rvg_vertex_stage_known() : r.pixel_program != nullptr;
    // Matching bytes are not enough: the stage's program must be known as well, otherwise the
    // constants are uploaded again. The length is part of the match, so a shorter upload with the
    // same leading bytes still goes through.
    if (holder_known && size == n && std::memcmp(cached, bytes, n) == 0) return;
    t_constant_uploads++;
    rvg_capture_bind_mark(Stage ? kRvgBindVertexConstants : kRvgBindPixelConstants);
    if (rvg_constant_ring_usable()) {
        rvg_constant_ring_write(Stage, bytes, n);
    } else {
        ID3D11Buffer* buffer = Stage ? rvg_pipeline.vu1_constants.get() : rvg_pipeline.ps_constants.get();
        rvg_d3d_buffer_write(buffer, bytes, n);
        // The geometry stage keeps the buffer the vertex stage setter bound there.
        if (Stage) {
            rvg_d3d_set_vs_constant_buffer(buffer);
        } else {
            rvg_d3d_set_ps_constant_buffer(buffer);
        }
    }
    // This copy serves the comparison above and is also the source rvg_constant_ring_write carries
    // over when the other stage's write wraps the ring. It must therefore hold exactly what was
    // last uploaded for this stage.
    std::memcpy(cached, bytes, n);
    size = n;
}

// Uses a buffer of its own rather than the ring. Setting the pixel size to 0 has a second effect:
// a vertex write that wraps the ring finds nothing to carry, so it does not bind the pixel window
// over the flare constants.
void upload_flare(const ConstantsArgs&, const uint8_t* block) {
    ID3D11Buffer* buffer = rvg_pipeline.flare_constants.get();
    rvg_d3d_buffer_write(buffer, block, kFlareConstants);
    rvg_d3d_set_ps_constant_buffer(buffer);
    // b0 no longer holds the pixel constants: the next pixel upload is never skipped.
    rvg_bound_record().ps_constants_size = 0;
}

}  // namespace

// The submit route and the direct path both end in upload_constants<1>, so clamping and the
// comparison with the cached bytes happen there in either case.
void rvg_set_constants_vs(const void* bytes, uint32_t length) {
    if (rvg_route_via_submit()) {
        rvg_via_submit_set_vs_constants(bytes, length);
        return;
    }
    upload_constants<1>(ConstantsArgs{length}, static_cast<const uint8_t*>(bytes));
}

void rvg_set_constants_ps(const void* bytes, uint32_t length) {
    if (rvg_route_via_submit()) {
        rvg_via_submit_set_ps_constants(bytes, length);
        return;
    }
    upload_constants<0>(ConstantsArgs{length}, static_cast<const uint8_t*>(bytes));
}

void rvg_set_constants_flare(const void* block) {
    if (rvg_route_via_submit()) {
        rvg_via_submit_set_flare_constants(block);
        return;
    }
    upload_flare(ConstantsArgs{kFlareConstants}, static_cast<const uint8_t*>(block));
}

void rvg_via_submit_set_vs_constants(const void* bytes, uint32_t length) {
    // Clamped before the call is handed over because n is also the number of payload bytes passed
    // on; upload_constants clamps again without changing it.
    uint32_t n = length < kVertexConstants ? length : kVertexConstants;
    rvg_route::op_call<ConstantsArgs, upload_constants<1>>(ConstantsArgs{n}, static_cast<const uint8_t*>(bytes), n);
}
void rvg_via_submit_set_ps_constants(const void* bytes, uint32_t length) {
    uint32_t n = length < kPixelConstants ? length : kPixelConstants;
    rvg_route::op_call<ConstantsArgs, upload_constants<0>>(ConstantsArgs{n}, static_cast<const uint8_t*>(bytes), n);
}
void rvg_via_submit_set_flare_constants(const void* block) {
    rvg_route::op_call<ConstantsArgs, upload_flare>(ConstantsArgs{kFlareConstants}, static_cast<const uint8_t*>(block),
                                                    kFlareConstants);
}

// Expects usable rings, which upload_constants checks first, and a length already cut to the
// stage's limit. The plan chooses the window, the write fills it together with any carried bytes,
// and only then is the window bound.
bool rvg_constant_ring_write(int stage, const void* bytes, uint32_t length) {
    RvgThreadRings& rings = *t_rings;
    RvgBoundRecord& r = rvg_bound_record();
    // The vertex constants are carried only while the vertex stage is known; a size of 0 tells the
    // plan that there is nothing to keep.
    uint32_t other_size = stage ? r.ps_constants_size : (rvg_vertex_stage_known() ? r.vs_constants_size : 0);
    const uint8_t* other_bytes = stage ? r.ps_constants : r.vs_constants;
    RvgConstantWrite w = rvg_constant_ring_plan(rings.constants, stage, length, other_size);
    rvg_d3d_ring_write(rings.constant_buffer.get(), w.discard, other_bytes, w.carried, w.offset, bytes, length);
    // The discard made the other stage's old window invalid: both are bound again.
    if (stage || w.carried) rvg_bind_vs_constants();
    // An ordinary pixel write binds the pixel window alone. If it wrapped and carried 464 vertex
    // bytes, the vertex window has moved to constant 0 and is bound as well.
    if (!stage || w.carried) rvg_bind_ps_constants();
    return true;
}

// Binds the window the last plan recorded. `first` and `count` are in 16-byte constants, so a
// window 512 bytes into the ring has first 32.
void rvg_bind_vs_constants() {
    RvgThreadRings& rings = *t_rings;
    rvg_d3d_set_vs_constant_range(rings.constant_buffer.get(), rings.constant_context1, rings.constants.first[1],
                                  rings.constants.count[1], rvg_vertex_stage_known() && rvg_vertex_stage_kind() == 1);
}

void rvg_bind_ps_constants() {
    RvgThreadRings& rings = *t_rings;
    rvg_d3d_set_ps_constant_range(rings.constant_buffer.get(), rings.constant_context1, rings.constants.first[0],
                                  rings.constants.count[0]);
}

// --- records and lighting ------------------------------------------------------------------

void rvg_ring_wait(const std::atomic<uint32_t>& progress, uint32_t value) {
    // With no record buffer on this thread, flushing runs the queued draws. The ring code then
    // takes `value` as reached without reading the counter again.
    if (!rvg_record_buffer()) {
        // The queued draws upload what they need as they run.
        rvg_d3d_flush();
        return;
    }
    // A submit worker's records only run after it finishes: wait for the uploader by spinning.
    for (uint32_t round = 1; !rvg_count_reached(progress.load(std::memory_order_acquire), value); ++round) {
        // Yields the time slice once every 4,000 rounds, so the uploader can run even if it shares
        // this processor; the other rounds only pause briefly.
        if (round % 4000 == 0) {
            SwitchToThread();
        } else {
            YieldProcessor();
        }
    }
}

// Returns a record number that keeps rising, not a slot. The thread's rings must exist by the time
// the record is written.
uint32_t rvg_inst_write(const void* record, uint32_t copies) {
    rvg_bind_rings();
    return rvg_records_write(t_rings->records, record, copies, rvg_ring_wait);
}

uint32_t rvg_inst_write_merged(const void* parts, uint32_t part_count, const void* draw_record, uint32_t copies) {
    rvg_bind_rings();
    return rvg_records_write_merged(t_rings->records, parts, part_count, draw_record, copies, rvg_ring_wait);
}

// Works on the rings named by the key and not on t_rings, because the draw may run on another
// thread than the one that wrote the records. `last_record` is the number of a record the draw
// needs, not a count.
void rvg_inst_ring_map(void* ring_key, uint32_t last_record) {
    auto* rings = static_cast<RvgThreadRings*>(ring_key);
    if (!rings || !rings->records_buffer) return;
    RvgRecordsUpload plan = rvg_records_upload_plan(rings->records, last_record);
    if (!plan.needed) return;
    ID3D11DeviceContext* ctx = rvg_context();
    D3D11_MAPPED_SUBRESOURCE mapped;
    ID3D11Buffer* buffer = rings->records_buffer.get();
    if (FAILED(ctx->Map(buffer, 0, plan.discard ? D3D11_MAP_WRITE_DISCARD : D3D11_MAP_WRITE_NO_OVERWRITE, 0,
                        &mapped))) {
        if (log_once("rvg-inst-map", "")) log_printf("rvg: the VU1 draws' records could not be mapped: draws read old ones");
        return;
    }
    // Shadow and buffer share one layout, so a single offset serves both: record 65,540 is slot 4,
    // at byte 256.
    size_t at = size_t(plan.from % kRvgRecordSlots) * kRvgRecordBytes;
    // The range can be empty: with 200 records written and uploaded, asking for record 200 gives
    // from and to both 200. The signed test also keeps a negative difference from turning into a
    // huge copy.
    if (int32_t(plan.to - plan.from) > 0) {
        std::memcpy(static_cast<uint8_t*>(mapped.pData) + at, rings->records.shadow + at,
                    size_t(plan.to - plan.from) * kRvgRecordBytes);
    }
    ctx->Unmap(buffer, 0);
    // Has to come after the copy, since publishing this count allows the writer to reuse the
    // slots.
    rvg_records_uploaded(rings->records, plan.to);
}

// Returns a slot from 0 to 16,383, or -1 when this thread has no lighting ring.
int32_t rvg_light_block(const void* block) {
    if (!rvg_light_ring_active()) return -1;
    return rvg_light_store(t_rings->light, block, rvg_run_pending_call, rvg_ring_wait);
}

namespace {
// rvg_light_upload passes runs that are not empty and do not cross the ring's end, so one copy is
// enough. Returning false does not stop its progress: the blocks are still counted as uploaded.
bool map_light(void* context, bool discard, uint32_t from, uint32_t to) {
    auto* rings = static_cast<RvgThreadRings*>(context);
    ID3D11DeviceContext* ctx = rvg_context();
    ID3D11Buffer* buffer = rings->light_buffer.get();
    D3D11_MAPPED_SUBRESOURCE mapped;
    if (FAILED(ctx->Map(buffer, 0, discard ? D3D11_MAP_WRITE_DISCARD : D3D11_MAP_WRITE_NO_OVERWRITE, 0, &mapped))) {
        if (log_once("rvg-light-map", "")) log_printf("rvg: the lighting blocks could not be mapped: draws read old ones");
        return false;
    }
    size_t at = size_t(from % kRvgLightSlots) * kRvgLightBytes;
    std::memcpy(static_cast<uint8_t*>(mapped.pData) + at, rings->light.shadow + at,
                size_t(to - from) * kRvgLightBytes);
    ctx->Unmap(buffer, 0);
    return true;
}
}  // namespace

// `blocks_needed` is a count, so 100 covers blocks 0 to 99. A count at or behind what was already
// uploaded copies nothing.
void rvg_light_ring_map(void* ring_key, int32_t blocks_needed) {
    auto* rings = static_cast<RvgThreadRings*>(ring_key);
    if (!rings || !rings->light_view) return;
    rvg_light_upload(rings->light, uint32_t(blocks_needed), map_light, rings);
}

void rvg_draw_vu1_merged(ID3D11ShaderResourceView* const* textures, ID3D11SamplerState* const* samplers,
                         uint32_t entry_count, int pixel_kind, uint32_t index_count, uint32_t first_index,
                         int32_t base_vertex, uint32_t start_instance, int32_t light_count, uint32_t instance_count,
                         uint32_t capture_slot) {
    RvgVu1Draw d{};
    // The draw carries its rings with it, so the map functions can find the right shadow when it
    // runs.
    d.ring_key = t_rings;
    d.entry_count = entry_count > 16 ? 16 : entry_count;
    // Starts at 1, so entry 0 keeps the null texture and sampler from the zeroed draw. The cap of
    // 16 above keeps the loop within bounds.
    for (uint32_t i = 1; i < d.entry_count; ++i) {
        d.textures[i] = textures[i];
        d.samplers[i] = samplers[i];
    }
    // The kind selects a pair of rows in the shader table, and a flat kind takes the next row in
    // both. Kind 12 gives ps[12] and ps[10], kind 13 gives ps[25] and ps[23], and kind 1 gives
    // ps[3] and ps[1].
    bool flat = pixel_kind == 1 || pixel_kind == 12 || pixel_kind == 14;
    int merged_row = 2, after_row = 0;
    if (pixel_kind == 11 || pixel_kind == 12) {
        merged_row = 11;
        after_row = 9;
    } else if (pixel_kind == 13 || pixel_kind == 14) {
        merged_row = 25;
        after_row = 23;
    }
    d.draw_shader = rvg_pipeline.ps[merged_row + (flat ? 1 : 0)].get();
    d.shader_after = rvg_pipeline.ps[after_row + (flat ? 1 : 0)].get();
    d.index_count = index_count;
    d.first_index = first_index;
    d.base_vertex = base_vertex;
    d.start_instance = start_instance;
    d.lighting_block = light_count;
    d.instance_count = instance_count;
    d.capture_slot = capture_slot;
    rvg_d3d_draw_vu1(d);
}

// --- streams ---------------------------------------------------------------------------------

bool rvg_stream_make(RvgStream& stream, uint32_t bytes) {
    // Position 0 and alignment 1 reduce the plan to a question of capacity. A stream that is
    // already large enough gets a new buffer of the same size.
    RvgStreamPlan plan =
        rvg_stream_plan(0, stream.capacity, stream.index ? 0x100000u : 0x400000u, bytes, 1);
    if (!plan.ok) return false;
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = plan.capacity;
    desc.Usage = D3D11_USAGE_DYNAMIC;
    desc.BindFlags = stream.index ? D3D11_BIND_INDEX_BUFFER : D3D11_BIND_VERTEX_BUFFER;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    ID3D11Buffer* buffer = nullptr;
    // Created into a local pointer first, so a failure leaves the stream's old buffer, capacity
    // and position as they were.
    if (FAILED(rvg_device()->CreateBuffer(&desc, nullptr, &buffer))) return false;
    rvg_holder_clear(stream.buffer);
    stream.buffer.object = buffer;
    stream.capacity = plan.capacity;
    stream.position = 0;
    return true;
}

uint32_t rvg_stream_map(RvgStream& stream, const void* data, uint32_t bytes, uint32_t alignment) {
    const char* name = stream.index ? "index" : "vertex";
    RvgStreamPlan plan = rvg_stream_plan(stream.position, stream.buffer ? stream.capacity : 0,
                                         stream.index ? 0x100000u : 0x400000u, bytes, alignment);
    // A remade stream is planned with discard and offset 0, which matches the empty buffer
    // rvg_stream_make leaves behind.
    if (plan.remake && !rvg_stream_make(stream, bytes)) plan.ok = false;
    if (!plan.ok) {
        // Nothing is drawn from a stream that could not hold the write.
        if (log_once("rvg-stream-make", "")) log_printf("rvg: a %s stream of %u bytes could not be made", name, bytes);
        return 0;
    }
    rvg_d3d_stream_write(stream.buffer.get(), plan.discard ? D3D11_MAP_WRITE_DISCARD : D3D11_MAP_WRITE_NO_OVERWRITE,
                         plan.offset, data, bytes, stream.index);
    if (rvg_flicker_enabled()) {
        // The CPU copy keeps the same offsets as the buffer. When the capacity differs it is
        // resized and zeroed, so bytes written before that are gone from it.
        if (stream.cpu.size() != stream.capacity) stream.cpu.assign(stream.capacity, 0);
        std::memcpy(stream.cpu.data() + plan.offset, data, bytes);
    }
    // This is the unrounded end of the write; the next plan rounds it up to its own alignment, so
    // writes with different strides can follow one another.
    stream.position = plan.offset + bytes;
    return plan.offset;
}

uint32_t rvg_stream_reserve(const void* data, uint32_t count, uint32_t stride, ID3D11Buffer** out_buffer) {
    // Multiplied in 64 bits because the 32-bit product could wrap: 0x10000000 vertices of 32 bytes
    // would come out as 0 and pass the test. The 2 GiB limit equals the largest stream
    // rvg_stream_plan allows.
    if (stride == 0 || uint64_t(count) * stride > 0x80000000u) {
        // A draw this large cannot be a real one: nothing is written and the stream stays as it was.
        if (log_once("rvg-stream-size", "")) log_printf("rvg: a vertex write of %u x %u bytes was refused", count, stride);
        *out_buffer = rvg_vertex_stream.buffer.get();
        return 0;
    }
    // Aligning to the stride makes the division below exact: with stride 24, offset 120 is vertex
    // 5. The buffer pointer is read only after this call, because the call may replace the buffer.
    uint32_t offset = rvg_stream_map(rvg_vertex_stream, data, count * stride, stride);
    *out_buffer = rvg_vertex_stream.buffer.get();
    return offset / stride;
}

uint32_t rvg_index_stream_reserve(const void* data, uint32_t count, ID3D11Buffer** out_buffer) {
    if (uint64_t(count) * 4 > 0x80000000u) {
        if (log_once("rvg-stream-size", "")) log_printf("rvg: an index write of %u indices was refused", count);
        *out_buffer = rvg_index_stream.buffer.get();
        return 0;
    }
    // Indices are 4 bytes each, so the result is the position of the first index, not a byte
    // offset. As with vertices, the buffer is read after the write.
    uint32_t offset = rvg_stream_map(rvg_index_stream, data, count * 4, 4);
    *out_buffer = rvg_index_stream.buffer.get();
    return offset / 4;
}
