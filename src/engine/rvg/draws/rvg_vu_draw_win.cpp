// The vector-unit draw path on Direct3D 11: the "strip" and "tri16" commands turned into vertices
// and indices in the streams, a "model" command's mesh drawn from buffers of its own made once,
// each draw's box tested against the screen, and the draw
// handed to the submit side, where the VU1 vertex programs transform and light it (through the
// clipper when the box is not wholly inside). Consecutive parts of one draw state whose indices
// follow each other in the stream and whose constants are the same are drawn as one draw.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/log/log.h"
#include "engine/d3d/rvg_bound_state.h"
#include "engine/d3d/rvg_call_route.h"
#include "engine/d3d/rvg_d3d.h"
#include "engine/d3d/rvg_d3d_calls.h"
#include "engine/d3d/rvg_rings.h"
#include "engine/d3d/rvg_state_cache.h"
#include "engine/diag/rvg_capture.h"
#include "engine/diag/rvg_flicker.h"
#include "engine/rvg/checks/rvg_flicker_checks.h"
#include "engine/rvg/draws/rvg_flare_exec.h"
#include "engine/rvg/draws/rvg_job_marks.h"
#include "engine/rvg/draws/rvg_submit_workers.h"
#include "engine/rvg/draws/rvg_vu_draw.h"
#include "engine/rvg/exec/rvg_draw_exec.h"
#include "engine/rvg/exec/rvg_exec.h"
#include "engine/rvg/exec/rvg_exec_switches.h"
#include "engine/rvg/exec/rvg_gs_file.h"
#include "engine/rvg/exec/rvg_runs.h"
#include "engine/rvg/exec/rvg_skip_list.h"
#include "engine/rvg/exec/rvg_trace_exec.h"
#include "engine/rvg/exec/rvg_vu_path.h"
#include "engine/rvg/meshes/rvg_meshes.h"
#include "engine/rvg/meshes/rvg_model_layers.h"
#include "engine/rvg/record/rvg_services.h"
#include "engine/rvg/record/rvg_util.h"
#include "engine/rvg/targets/rvg_target_calls.h"
#include "engine/rvg/targets/rvg_targets.h"
#include "files/settings/settings.h"

namespace {

constexpr int kCountPartDraws = 0, kCountParts = 4, kCountVu1Direct = 19, kCountVu1Clipped = 20, kCountMerged = 21;
constexpr int kCountAdDouble = 62;
constexpr int kStageModels = 2, kStageStrips = 3, kStageMeshCheck = 13;
constexpr int32_t kLayerDepthStep = 2;
constexpr int kVertexStageDirect = 3, kVertexStageClipper = 1;


// The per-draw instance record the vertex stage reads (INST0..INST3).
struct InstanceRecord {
    float texture_size[2], flat, merged;
    float depth_slope, depth_offset, depth_from_w, depth_bias;
    float rect[4];
    float light_base, light_program, light_exponent, repeat;
};
static_assert(sizeof(InstanceRecord) == 64, "an instance record takes 64 bytes");

// One part draw as the submit side takes it, drawn with the draw state handed over before it.
struct PartSubmit {
    RvgVu1Constants constants;  // the screen mapping is the submit side's
    InstanceRecord instance;
    ID3D11Buffer* vertices;
    ID3D11Buffer* indices;
    ID3D11Buffer* batches;  // the vertices' batch numbers, or none
    ID3D11Buffer* doubled;  // the mesh's doubled indices, or none
    uint32_t doubled_offset;
    uint32_t first_index, index_count;
    int32_t batch;  // the batch's number in its mesh, or -1
    int stage, cull;
    bool lit;  // the constants hold a lighting block
    int32_t alpha_min, alpha_max;  // the alphas its lighting gives its vertices (0..255 when not worked out)
    bool mirror;  // the part keeps its target's alpha mirror in step
    RvgRect drawn;  // its drawn rectangle in native pixels (the scissor's when not known)
};

// A merged draw's record of one of its parts, read by the part's vertices through their batch
// number: its texture slot and texture flags, texture size and rectangle, and its lighting
// block's place in the light ring with the lighting program and exponent.
struct PartRecord {
    uint32_t word0, slot, texture_flags, word3;
    float texture_size[2], pad[2];
    float rect[4];
    float light_base, light_program, light_exponent, repeat;
};
static_assert(sizeof(PartRecord) == 64, "a part record takes 64 bytes");
constexpr uint32_t kMostTextureSlots = 16, kMostBatchSpan = 32;

// With the light ring the vertex constants end before the lighting program and its block: the
// instance record names the program, and the block's place in the ring.
constexpr uint32_t kVertexConstantsBeforeLighting = offsetof(RvgVu1Constants, program);
static_assert(kVertexConstantsBeforeLighting == 192, "the constants before the lighting take 192 bytes");

// Each mesh's vertices and indices in buffers of their own, made when the mesh is first drawn
// (or read again) and drawn from every frame after, not copied into the streams each time.
struct MeshBuffers {
    uint32_t version = 0;
    RvgHolder<ID3D11Buffer> vertices, indices, batches, doubled;
    uint32_t doubled_offset = 0;
};
std::unordered_map<const Mesh*, MeshBuffers> g_mesh_buffers;
constexpr size_t kMostMeshBuffers = 8192;
// Advanced whenever entries go (their buffers with them): what was found before is not used.
uint64_t g_mesh_buffers_generation = 0;

bool make_mesh_buffer(const void* bytes, size_t size, UINT bind, RvgHolder<ID3D11Buffer>& holder) {
    if (size == 0 || size > 0x7FFFFFFF) return false;
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = UINT(size);
    desc.Usage = D3D11_USAGE_IMMUTABLE;
    desc.BindFlags = bind;
    D3D11_SUBRESOURCE_DATA data{bytes, 0, 0};
    return SUCCEEDED(rvg_device()->CreateBuffer(&desc, &data, rvg_holder_reset(holder)));
}

// The doubled form of a mesh's buffers: its vertices twice over, its doubled indices and each
// copy's batch numbers; false (nothing made) when one cannot be made.
bool make_doubled(const Mesh& mesh, MeshBuffers& b) {
    std::vector<RvgVuVertex> vertices(mesh.vertices);
    vertices.insert(vertices.end(), mesh.vertices.begin(), mesh.vertices.end());
    std::vector<uint32_t> doubled;
    rvg_mesh_doubled_indices(mesh, doubled);
    if (!make_mesh_buffer(vertices.data(), vertices.size() * sizeof(RvgVuVertex), D3D11_BIND_VERTEX_BUFFER,
                          b.vertices) ||
        !make_mesh_buffer(mesh.indices.data(), mesh.indices.size() * 4, D3D11_BIND_INDEX_BUFFER, b.indices) ||
        !make_mesh_buffer(doubled.data(), doubled.size() * 4, D3D11_BIND_INDEX_BUFFER, b.doubled)) {
        rvg_holder_reset(b.doubled);
        return false;
    }
    if (!mesh.batch_numbers.empty()) {
        std::vector<uint16_t> numbers(mesh.batch_numbers);
        numbers.insert(numbers.end(), mesh.batch_numbers.begin(), mesh.batch_numbers.end());
        make_mesh_buffer(numbers.data(), numbers.size() * 2, D3D11_BIND_VERTEX_BUFFER, b.batches);
    }
    b.doubled_offset = uint32_t(mesh.vertices.size());
    return true;
}

// The mesh's own buffers (in the doubled form when it may have one); false when they cannot be
// made (the mesh then goes through the streams).
bool mesh_buffers(const Mesh& mesh, RvgStreamedPart* out) {
    // Meshes read again or forgotten leave their entries behind: past a bound, every entry goes
    // (each holder's release waits for the draws that use it) and the meshes drawn make theirs again.
    if (g_mesh_buffers.size() >= kMostMeshBuffers && !g_mesh_buffers.count(&mesh)) {
        g_mesh_buffers.clear();
        ++g_mesh_buffers_generation;
    }
    MeshBuffers& b = g_mesh_buffers[&mesh];
    if (b.version != mesh.version || !b.vertices || !b.indices) {
        b.version = mesh.version;
        ++g_mesh_buffers_generation;
        // Without its batch numbers the mesh is still drawn, each part on its own.
        rvg_holder_reset(b.batches);
        rvg_holder_reset(b.doubled);
        b.doubled_offset = 0;
        const bool doubled = rvg_switches().ad_double && rvg_mesh_doubles(mesh) && make_doubled(mesh, b);
        if (!doubled && (!make_mesh_buffer(mesh.vertices.data(), mesh.vertices.size() * sizeof(RvgVuVertex),
                                           D3D11_BIND_VERTEX_BUFFER, b.vertices) ||
                         !make_mesh_buffer(mesh.indices.data(), mesh.indices.size() * 4, D3D11_BIND_INDEX_BUFFER,
                                           b.indices))) {
            g_mesh_buffers.erase(&mesh);
            ++g_mesh_buffers_generation;
            return false;
        }
        if (!doubled && !mesh.batch_numbers.empty())
            make_mesh_buffer(mesh.batch_numbers.data(), mesh.batch_numbers.size() * 2, D3D11_BIND_VERTEX_BUFFER,
                             b.batches);
    }
    out->vertices = b.vertices.get();
    out->indices = b.indices.get();
    out->batches = b.batches.get();
    out->doubled = b.doubled.get();
    out->doubled_offset = b.doubled_offset;
    out->first_index = 0;
    out->index_count = uint32_t(mesh.indices.size());
    return true;
}

// The depth analysis of the last context, kept: consecutive parts mostly share their context.
RvgMatrixAnalysis matrix_analysis(const RvgModelContext& context) {
    thread_local RvgModelContext last{};
    thread_local RvgMatrixAnalysis result{};
    thread_local bool known = false;
    if (!known || std::memcmp(&last, &context, sizeof last) != 0) {
        last = context;
        result = rvg_matrix_analysis(context);
        known = true;
    }
    return result;
}

// Whether a part's vertex alphas are worked out: for the alpha log, a draw into a target that
// keeps an alpha mirror, or one whose alpha bound its writes may widen.
bool alpha_wanted(const RvgDrawState& s) {
    if (rvg_switches().alpha_log || s.mirror_dsv) return true;
    return rvg_switches().alpha_bound && (s.gs.colour_mask & 8) &&
           __atomic_load_n(&s.colour->alphaMin, __ATOMIC_RELAXED) >= 0;
}

// The size in GS pixels below which reflections are dropped: the car-reflection setting's, on
// frame targets at least 512 GS pixels wide.
int32_t rvg_small_draw_limit(const NativeTarget& target) {
    return target.gsWidth >= 512 ? settings_car_reflections_level() : 0;
}

// Whether a reflection draw is too small to be worth drawing (by its rectangle on the target).
bool rvg_small_reflection(int kind, const RvgPartBounds& bounds, const RvgDrawState& s, const NativeTarget& target) {
    return rvg_small_draw_test(kind, bounds.has_rect, bounds.rect, s.scale_x, s.scale_y, rvg_small_draw_limit(target));
}

// A command's vertices and indices (numbered from 0), and the indices as the stream numbers them.
std::vector<RvgVuVertex> g_vertices;
std::vector<uint32_t> g_indices, g_stream_indices;

// The texture flag bits of the pixel flags word (its textured bit, TFX, TCC, the texture's kind
// and the full modulation of its context).
constexpr uint32_t kPartTextureFlags = 0x80302Fu;

// The open merged draw of a drawing thread: the first part's draw (its state bound, its draw not
// yet made), the state it was drawn with and the indices the parts cover. A draw opened by a part
// with a batch number takes parts of other textures and lighting blocks, each with its record.
struct OpenMerge {
    bool open = false, records = false;
    PartSubmit first;
    InstanceRecord first_record;  // with the first part's lighting block
    int32_t light = -1;           // the first part's lighting block in the ring, or -1
    uint64_t state = 0;           // the thread's count of received states
    RvgTextureBind texture{};
    uint32_t texture_flags = 0;
    uint8_t ta0 = 0, ta1 = 0;
    uint32_t total = 0, instance = 0;
    int32_t light_blocks = 0;  // the light ring's blocks the draw needs uploaded (0: no ring)
    int pixel_kind = 0;
    bool fold = false;  // the mirror pass is the draw's second instance
    int pass = 0;       // the state's one pass that draws, and its mirror record
    RvgMirrorRecord mirror{};
    uint8_t why = 0;  // why its first part began a draw (the merge reasons' numbers)
    uint32_t parts = 0;
    int32_t first_batch = -1, last_batch = -1;
    uint32_t slots = 0;
    bool flags_differ = false;  // a part's texture flags are not the first's
    ID3D11ShaderResourceView* views[kMostTextureSlots] = {};
    ID3D11SamplerState* samplers[kMostTextureSlots] = {};
    PartRecord part_records[kMostBatchSpan] = {};
};
thread_local OpenMerge t_merge;

ID3D11SamplerState* part_sampler(const RvgTextureBind& t) {
    const RvgSamplerDesc desc = rvg_sampler_desc(t.sampler_key);
    const bool linear = desc.filter != kRvgFilterPoint;
    return (t.sampler_key & 0x10000) ? rvg_sampler_state_aniso(t.clamp_u, t.clamp_v, 1)
                                     : rvg_sampler_state(linear, linear, t.clamp_u, t.clamp_v);
}

bool same_texture(const RvgTextureBind& a, const RvgTextureBind& b) {
    return a.view == b.view && a.sampler_key == b.sampler_key && a.clamp_u == b.clamp_u && a.clamp_v == b.clamp_v;
}

// The instance record's words that stay the draw's in a merged draw of records (the rest are
// each part's own).
InstanceRecord draw_words(InstanceRecord r) {
    r.texture_size[0] = r.texture_size[1] = 0;
    std::memset(r.rect, 0, sizeof r.rect);
    r.light_base = r.light_program = r.light_exponent = 0;
    return r;
}

PartRecord part_record(const InstanceRecord& r, uint32_t slot, uint32_t texture_flags) {
    PartRecord p{};
    p.slot = slot;
    p.texture_flags = texture_flags;
    std::memcpy(p.texture_size, r.texture_size, sizeof p.texture_size);
    std::memcpy(p.rect, r.rect, sizeof p.rect);
    p.light_base = r.light_base;
    p.light_program = r.light_program;
    p.light_exponent = r.light_exponent;
    p.repeat = r.repeat;
    return p;
}

// The slot of the state's texture among the open draw's (slot 0 when untextured), or
// kMostTextureSlots when there is no room for it.
uint32_t texture_slot(const OpenMerge& m, const RvgDrawState& s, ID3D11SamplerState* sampler) {
    if (!s.textured) return 0;
    const auto* view = static_cast<ID3D11ShaderResourceView*>(s.texture.view);
    for (uint32_t i = 0; i < m.slots; ++i) {
        if (m.views[i] == view && m.samplers[i] == sampler) return i;
    }
    return m.slots;
}

// A texture a merged draw may read: not a target's (which its own draws may still change), but
// for a single-sampled colour target other than the frame's while the draw folds its mirror pass.
bool rvg_merge_texture_ok(const RvgDrawState& s, bool fold) {
    return !s.textured || !s.texture.target || (fold && s.texture_target_mergeable);
}

// The bytes of the vertex constants a part binds: with its lighting block in the ring, those
// before the lighting.
uint32_t bound_constants(int32_t light) {
    return light >= 0 ? kVertexConstantsBeforeLighting : uint32_t(sizeof(RvgVu1Constants));
}

void rvg_merge_flush();

// Whether two parts of one state change the alpha mirror alike: their records follow from the
// state and the alphas their vertices may have.
bool same_mirror(const PartSubmit& a, const PartSubmit& b) {
    return a.mirror == b.mirror && (!a.mirror || (a.alpha_min == b.alpha_min && a.alpha_max == b.alpha_max));
}

// Whether a part of another texture changes the mirror as the open draw's first part does (its
// texture's alpha may differ).
bool same_mirror_record(const OpenMerge& m, const PartSubmit& d) {
    const RvgMirrorRecord r = rvg_pass_mirror_record(m.pass, d.mirror, d.alpha_min, d.alpha_max);
    return std::memcmp(&r, &m.mirror, sizeof r) == 0;
}

// Whether parts may be merged at all: not while merging is switched off, in a traced frame, nor
// while the skip list is on.
bool merging() {
    return rvg_switches().merge && !rvg_exec_frame().traced && !rvg_skip_list() && !rvg_flicker_enabled();
}

// The reason a part (its lighting block at `light` in the ring, or -1) does not join the thread's
// open merged draw (0: it may): the checks in the order of the reasons' numbers. A part joins a
// draw of the same state and vertex stage whose indices it continues; a draw of records takes
// parts of later batch numbers (at most 31 after the first's) with their own texture and lighting
// block, any other draw only parts that are exactly like its first.
int merge_reason(const PartSubmit& d, int32_t light) {
    const OpenMerge& m = t_merge;
    const PartSubmit& o = m.first;
    if (!m.open || !merging()) return 1;
    if (m.state != rvg_submit_state_count()) return 2;
    if (o.stage != d.stage || o.cull != d.cull) return 3;
    if (o.vertices != d.vertices || o.indices != d.indices || o.batches != d.batches) return 4;
    if (d.first_index != o.first_index + m.total) return 5;
    const RvgDrawState& s = rvg_submit_state().state;
    if (m.records) {
        if (d.batch < 0 || d.batch <= m.last_batch || d.batch - m.first_batch >= int32_t(kMostBatchSpan)) return 6;
        const InstanceRecord a = draw_words(o.instance), b = draw_words(d.instance);
        if (std::memcmp(&a, &b, sizeof a) != 0) return 7;
        if (s.ta0 != m.ta0 || s.ta1 != m.ta1 || !same_mirror(o, d) || !same_mirror_record(m, d)) return 8;
        if (!rvg_merge_texture_ok(s, m.fold)) return 10;
        if (texture_slot(m, s, s.textured ? part_sampler(s.texture) : nullptr) >= kMostTextureSlots) return 9;
        if ((light >= 0) != (m.light >= 0) || o.lit != d.lit ||
            std::memcmp(&o.constants, &d.constants, bound_constants(light)) != 0)
            return 12;
        return 0;
    }
    if (std::memcmp(&o.instance, &d.instance, sizeof d.instance) != 0) return 7;
    if (s.ta0 != m.ta0 || s.ta1 != m.ta1 || !same_mirror(o, d)) return 8;
    if ((s.flags & kPartTextureFlags) != m.texture_flags || (s.textured && !same_texture(s.texture, m.texture)))
        return 10;
    if (o.lit != d.lit || std::memcmp(&o.constants, &d.constants, sizeof d.constants) != 0) return 12;
    return 0;
}

// A part joins the open merged draw: with records, its texture takes its slot and the batch
// numbers up to its own get records (those skipped repeat the one before).
void rvg_merge_records(const PartSubmit& d, const InstanceRecord& record) {
    OpenMerge& m = t_merge;
    m.total += d.index_count;
    ++m.parts;
    if (!m.records) return;
    const RvgDrawState& s = rvg_submit_state().state;
    ID3D11SamplerState* sampler = s.textured ? part_sampler(s.texture) : nullptr;
    const uint32_t slot = texture_slot(m, s, sampler);
    if (slot == m.slots) {
        m.views[slot] = static_cast<ID3D11ShaderResourceView*>(s.texture.view);
        m.samplers[slot] = sampler;
        ++m.slots;
    }
    const PartRecord own = part_record(record, slot, s.flags & kPartTextureFlags);
    m.flags_differ |= (s.flags & kPartTextureFlags) != m.texture_flags;
    for (int32_t n = m.last_batch + 1; n < d.batch; ++n)
        m.part_records[n - m.first_batch] = m.part_records[n - 1 - m.first_batch];
    m.part_records[d.batch - m.first_batch] = own;
    m.last_batch = d.batch;
    if (m.light >= 0) m.light_blocks = int32_t(rvg_light_count());
}

// A part joins the open merged draw when it may (true); else `reason` says why it may not.
bool rvg_merge_part(const PartSubmit& d, const InstanceRecord& record, int32_t light, int* reason) {
    *reason = merge_reason(d, light);
    if (*reason != 0) return false;
    rvg_merge_records(d, record);
    return true;
}

// Opens a merged draw with a part whose state is bound and whose instance record is written.
void rvg_merge_open(const PartSubmit& d, const InstanceRecord& record, int32_t light, uint32_t instance,
                int32_t light_blocks, int pixel_kind, bool fold, int pass, const RvgMirrorRecord& mirror) {
    OpenMerge& m = t_merge;
    const RvgDrawState& s = rvg_submit_state().state;
    m.open = true;
    m.first = d;
    m.first_record = record;
    m.light = light;
    m.state = rvg_submit_state_count();
    m.texture = s.texture;
    m.texture_flags = s.flags & kPartTextureFlags;
    m.ta0 = s.ta0;
    m.ta1 = s.ta1;
    m.total = d.index_count;
    m.instance = instance;
    m.light_blocks = light_blocks;
    m.pixel_kind = pixel_kind;
    m.fold = fold;
    m.pass = pass;
    m.mirror = mirror;
    m.parts = 1;
    m.records = d.batch >= 0 && d.batches && rvg_records_readable() && rvg_merge_texture_ok(s, fold);
    if (m.records) {
        m.first_batch = m.last_batch = d.batch;
        m.slots = 1;
        m.flags_differ = false;
        m.views[0] = s.textured ? static_cast<ID3D11ShaderResourceView*>(s.texture.view) : nullptr;
        m.samplers[0] = s.textured ? part_sampler(s.texture) : nullptr;
        m.part_records[0] = part_record(record, 0, s.flags & kPartTextureFlags);
    }
    rvg_set_pending_call(rvg_merge_flush);
}

// Frame capture's description of a part draw of `parts` parts (kRvgNoCapture when none runs).
uint32_t capture_part(uint32_t count, uint32_t parts, uint32_t slots, uint32_t instances, bool fold, int32_t program,
                      uint8_t ad_form, uint8_t why) {
    if (!rvg_capture_active()) return kRvgNoCapture;
    const RvgSubmitState& received = rvg_submit_state();
    CaptureCall c;
    c.kind = kCaptureKindVu1;
    c.ad_form = ad_form;
    c.program = program >= 0 && program <= 8 ? uint8_t(program) : 255;
    c.merge_why = why;
    c.count = count;
    c.instances = uint16_t(instances);
    c.fold = fold ? 1 : 0;
    c.textured = received.state.textured;
    c.target = received.state.colour ? received.state.colour->block : 0;
    c.target_w = uint16_t(received.views.width);
    c.target_h = uint16_t(received.views.height);
    c.note = "model part";
    uint32_t slot = rvg_capture_draw(c);
    rvg_capture_draw_parts(slot, uint16_t(std::min<uint32_t>(parts, 0xFFFF)), uint8_t(std::min<uint32_t>(slots, 255)));
    return slot;
}

// A sub-pass's C = Ad form as the capture names it: 0 none, 1 two instances, 2 and 3 a pair's
// first and second draw, 4 and 5 the first and second of twice.
uint8_t capture_ad_form(RvgAdForm form, int sub) {
    return uint8_t(form == kRvgAdInstances ? 1 : form == kRvgAdPair ? 2 + sub : form == kRvgAdTwice ? 4 + sub : 0);
}

// The open merged draw's flush, run as the thread's pending call before anything else it
// submits: its parts' indices drawn as one draw, with its parts' records when it has them.
void rvg_merge_flush() {
    OpenMerge& m = t_merge;
    if (!m.open) return;
    m.open = false;
    const PartSubmit& d = m.first;
    RvgExecCounters& counters = rvg_exec_counters();
    counters.counts[kCountPartDraws]++;
    counters.draws++;
    counters.verts += m.total;
    // A folded mirror pass is each part's second instance (its record's second copy).
    const uint32_t instances = m.fold ? 2 : 1;
    if (m.records && m.parts >= 2) {
        InstanceRecord draw = m.first_record;
        draw.merged = 1;
        draw.rect[1] = float(m.first_batch);
        const uint32_t instance =
            rvg_inst_write_merged(m.part_records, uint32_t(m.last_batch - m.first_batch + 1), &draw, instances);
        // Parts of one texture and texture flags need not the merged pixel program, which picks
        // each part's texture and flags.
        if (m.slots > 1 || m.flags_differ) {
            rvg_draw_vu1_merged(m.views, m.samplers, m.slots, m.pixel_kind, m.total, d.first_index, 0, instance,
                                m.light_blocks, instances,
                                capture_part(m.total, m.parts, m.slots, instances, m.fold, d.constants.program, 0, m.why));
        } else {
            rvg_d3d_draw_part(rvg_thread_rings(), m.total, d.first_index, 0, instance, m.light_blocks, instances,
                              capture_part(m.total, m.parts, m.slots, instances, m.fold, d.constants.program, 0, m.why));
        }
        return;
    }
    rvg_d3d_draw_part(rvg_thread_rings(), m.total, d.first_index, 0, m.instance, m.light_blocks, instances,
                      capture_part(m.total, m.parts, m.slots, instances, m.fold, d.constants.program, 0, m.why));
}

// The screen mapping of the thread's received state and a screen transform: worked out once for
// each state (and again when a part of it brings another screen transform).
struct MappingMemo {
    bool known = false;
    uint64_t state = 0;
    float screen[4] = {}, map[4] = {};
};
thread_local MappingMemo t_mapping;

void screen_mapping(const RvgVu1Constants& cb, float out[4]) {
    MappingMemo& m = t_mapping;
    const float screen[4] = {cb.view_scale[0], cb.view_scale[1], cb.view_center[0], cb.view_center[1]};
    const uint64_t state = rvg_submit_state_count();
    if (!m.known || m.state != state || std::memcmp(m.screen, screen, sizeof screen) != 0) {
        const RvgSubmitState& received = rvg_submit_state();
        const RvgDrawState& s = received.state;
        float full[16] = {};
        full[0] = screen[0];
        full[1] = screen[1];
        full[4] = screen[2];
        full[5] = screen[3];
        const RvgTargetSpace space{s.scale_x, s.scale_y, s.centre, received.views.width, received.views.height,
                                   s.ofx, s.ofy};
        rvg_screen_mapping(full, space, m.map);
        std::memcpy(m.screen, screen, sizeof screen);
        m.state = state;
        m.known = true;
    }
    std::memcpy(out, m.map, sizeof m.map);
}

// The flicker record's data hash of a part: its vertex buffer, count and first index, and the
// first 112 bytes of its vertex constants.
uint32_t part_hash(const PartSubmit& d) {
    struct {
        uint32_t buffer, count, first;
        uint8_t constants[112];
    } what{};
    static_assert(sizeof(RvgVu1Constants) >= 112, "the hashed constants lie inside the part's");
    what.buffer = uint32_t(reinterpret_cast<uintptr_t>(d.vertices));
    what.count = d.index_count;
    what.first = d.first_index;
    std::memcpy(what.constants, &d.constants, sizeof what.constants);
    return rvg_fnv1a(&what, uint32_t(sizeof what));
}

// Whether a part blended by the destination alpha (C = Ad) draws its two halves as one draw of
// its mesh's doubled indices: every pass that draws takes the two-instance form, and no alpha
// mirror is kept in step (a mirror pass or its fold would read both copies).
bool doubled_form(const PartSubmit& d, const RvgDrawState& s) {
    const RvgSwitches& sw = rvg_switches();
    if (!d.doubled || d.mirror || s.gs.blend.cad_mode != 1 || sw.ad_once) return false;
    for (int p = 0; p < s.gs.passes && p < 2; ++p) {
        const uint8_t mask = uint8_t((p == 0 ? s.gs.pass1_colour_mask : s.gs.pass2_colour_mask) & s.gs.colour_mask);
        const bool depth_write = s.depth && (p == 0 ? s.gs.pass1_depth_write : s.gs.pass2_depth_write);
        if (!mask && !depth_write) continue;
        if (rvg_ad_form(s.gs, s.depth_as_frame, mask, depth_write, sw.ad_inst, 0, sw.date_pair) != kRvgAdInstances)
            return false;
    }
    return true;
}

// The submit side of a part draw: joined to the open merged draw when it may be; else what is
// open is drawn, the part's state bound and each pass of its draw state drawn with the part's
// vertex stage, constants and instance record, a single pass left open for the parts after it.
void rvg_submit_draw(const PartSubmit& in, const uint8_t*) {
    RvgExecCounters& counters = rvg_exec_counters();
    const RvgSubmitState& received = rvg_submit_state();
    const RvgDrawState& s = received.state;
    PartSubmit d = in;
    screen_mapping(d.constants, d.constants.ndc_map);
    // The lighting block goes into the light ring, but in a traced frame, whose lines read it from
    // the constants.
    InstanceRecord record = d.instance;
    const int32_t light = d.lit && !rvg_exec_frame().traced ? rvg_light_block(d.constants.lighting) : -1;
    if (light >= 0) record.light_base = float(light);
    // In the doubled form the vertices at or past the doubled offset are the second half's: the
    // repeat number carries the offset (four steps of it), the second half's number one more.
    const bool doubled = doubled_form(d, s);
    if (doubled) {
        d.indices = d.doubled;
        d.first_index *= 2;
        d.index_count *= 2;
        record.repeat += 4.0f * float(d.doubled_offset);
        counters.counts[kCountAdDouble]++;
    }
    int reason = 0;
    if (rvg_merge_part(d, record, light, &reason)) {
        counters.counts[kCountMerged]++;
        return;
    }
    counters.not_merged[reason]++;
    rvg_run_pending_call();
    const RvgStateViews& views = received.views;
    rvg_bind_targets(views.rtv, views.dsv, views.width, views.height);
    rvg_bind_scissor(s.scissor.x0, s.scissor.y0, s.scissor.x1, s.scissor.y1);
    rvg_bind_raster_state(rvg_draw_raster_state(d.cull));
    rvg_bind_topology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    rvg_set_vertex_stage(d.stage);
    rvg_set_constants_vs(&d.constants, bound_constants(light));
    rvg_bind_vertex_buffer(d.vertices, sizeof(RvgVuVertex));
    rvg_bind_index_buffer(d.indices);
    rvg_bind_batch_stream(d.batches);
    // A C = Ad part's second instance (or second draw of a keep and invert pair) reads the copy of
    // its record that follows, whose repeat number is one more; a folded mirror pass the copy after.
    const bool may_fold = d.mirror && views.fold_dsv && rvg_switches().mirror_fold && rvg_switches().mirror_pass;
    const uint32_t instance =
        rvg_inst_write(&record, (s.gs.blend.cad_mode == 1 && !doubled ? 2 : 1) + (may_fold ? 1 : 0));
    if (s.textured) {
        rvg_bind_texture(static_cast<ID3D11ShaderResourceView*>(s.texture.view));
        rvg_bind_sampler(part_sampler(s.texture));
    } else {
        rvg_bind_untextured();
    }
    // A part that reads not the target's copy (DATE, C = Ad) has none left bound at t1.
    if (!(s.flags & (1u << 20 | 1u << 22))) rvg_bind_texture1(nullptr);
    // Parts shaded at every sample where the anti-aliasing asks for it.
    const int pixel_kind = (s.flat ? 1 : 0) + (rvg_agss_enabled() && views.samples >= 2 ? 13 : 0);
    int drawing = 0;
    for (int p = 0; p < s.gs.passes && p < 2; ++p) {
        const uint8_t mask = uint8_t((p == 0 ? s.gs.pass1_colour_mask : s.gs.pass2_colour_mask) & s.gs.colour_mask);
        const bool depth_write = s.depth && (p == 0 ? s.gs.pass1_depth_write : s.gs.pass2_depth_write);
        if (mask || depth_write) ++drawing;
    }
    const int32_t light_blocks = light >= 0 ? int32_t(rvg_light_count()) : 0;
    // The flicker analysis: the GPU's checks of the part's passes, its record at the place they name.
    ID3D11Query* check = nullptr;
    const bool flicker = rvg_flicker_enabled();
    FlickerDraw flicker_record;
    if (flicker) {
        check = rvg_flicker_check_begin();
        flicker_record = rvg_flicker_record(s, views, 1, d.index_count, d.drawn, part_hash(d));
        rvg_flicker_bound_begin();
    }
    for (int p = 0; p < s.gs.passes && p < 2; ++p) {
        RvgPassPlan plan;
        if (!rvg_pass_plan(p, true, d.mirror, d.alpha_min, d.alpha_max, &plan)) continue;
        for (int sub = 0; sub < plan.subs; ++sub) {
            RvgSubPass sp = rvg_sub_pass_bind(plan, sub, pixel_kind, true);
            if (doubled) sp.instances = 1;
            // A draw of one pass, one draw and no mirror pass (or one folded in) stays open for the
            // parts that follow it.
            if (drawing == 1 && plan.subs == 1 && (plan.form == kRvgAdNone || doubled) &&
                (!plan.record.pass || sp.folded) && merging()) {
                rvg_merge_open(d, record, light, instance, light_blocks, sp.folded ? 11 + (s.flat ? 1 : 0) : pixel_kind,
                           sp.folded, p, plan.record);
                t_merge.why = uint8_t(reason);
                if (sp.folded) rvg_sub_pass_after(plan, sub, RvgMirrorDraw{true, 0, 0, 0, 0, false, true});
                continue;
            }
            rvg_d3d_draw_part(rvg_thread_rings(), d.index_count, d.first_index, 0, instance + sp.offset,
                              light_blocks, sp.instances,
                              capture_part(d.index_count, 1, 1, sp.instances, sp.folded, d.constants.program,
                                           capture_ad_form(plan.form, sub), uint8_t(reason)));
            counters.counts[kCountPartDraws]++;
            counters.draws++;
            counters.verts += d.index_count;
            rvg_sub_pass_after(plan, sub,
                               RvgMirrorDraw{true, d.index_count, d.first_index, instance + sp.offset, pixel_kind,
                                             false, sp.folded});
        }
    }
    rvg_flicker_check_end(check, true, d.first_index, d.index_count, 0);
    if (flicker) {
        flicker_record.bound_wrong = rvg_flicker_bound_found();
        rvg_flicker_add_draw(flicker_record);
    }
}

// Puts a part's vertices and indices (numbered from 0) into the streams, the indices numbering
// the stream's vertices (a stream that starts over draws the drawing thread's open merged draw
// first, as any write that discards does).
void stream_part(const RvgVuVertex* vertices, uint32_t vertex_count, const uint32_t* indices, uint32_t index_count,
                 RvgStreamedPart* out) {
    const uint32_t base = rvg_stream_reserve(vertices, vertex_count, sizeof(RvgVuVertex), &out->vertices);
    g_stream_indices.resize(index_count);
    for (uint32_t i = 0; i < index_count; ++i) g_stream_indices[i] = indices[i] + base;
    out->first_index = rvg_index_stream_reserve(g_stream_indices.data(), index_count, &out->indices);
    out->index_count = index_count;
}

void exec_streamed(const RvgModelContext& context, uint32_t prim) {
    if (g_vertices.empty()) return;
    rvg_gs_flush();
    RvgPartDraw a{};
    a.context = &context;
    a.prim = prim;
    a.batch = -1;
    a.alpha_key = -1;
    a.alpha_vertices = g_vertices.data();
    a.alpha_count = uint32_t(g_vertices.size());
    stream_part(g_vertices.data(), uint32_t(g_vertices.size()), g_indices.data(), uint32_t(g_indices.size()),
                &a.streamed);
    rvg_part_bounds_box(g_vertices.data(), uint32_t(g_vertices.size()), a.box_min, a.box_max);
    a.has_box = true;
    rvg_model_part_draw(a);
}

// A "strip" or "tri16" command: its vertices and indices built, then drawn as one part.
template <class Payload, bool (*Build)(const Payload&, std::vector<RvgVuVertex>&, std::vector<uint32_t>&)>
void exec_array(const RvgCommand& c) {
    Payload p;
    if (c.size < sizeof p) return;
    std::memcpy(&p, c.payload, sizeof p);
    RvgExecCounters& counters = rvg_exec_counters();
    const uint64_t mark = rvg_exec_frame().profile ? rvg_cycle_counter() : 0;
    if (Build(p, g_vertices, g_indices)) exec_streamed(p.context, p.flags);
    if (mark) counters.stage_ticks[kStageStrips] += rvg_cycle_counter() - mark;
}

// A flare-glow part: the strip texel its query wrote (the strip's view bound to the vertex stage),
// or, for a part without one, the glow byte its result word holds. False when nothing is drawn.
bool flare_glow(const RvgModelPart& part, RvgPartDraw* a, ID3D11ShaderResourceView** strip_view) {
    if (part.flare_strip_rows > 0) {
        const int32_t index = int32_t(part.flare_query);
        NativeTarget* strip = rvg_flare_strip();
        if (index < 0 || !strip || strip->block != part.flare_strip_block || index / 64 >= strip->gsHeight)
            return false;
        ID3D11ShaderResourceView* view = rvg_target_srv(strip);
        if (!view) return false;
        rvg_d3d_set_vs_texture(view);
        *strip_view = view;
        a->flare_gpu = 1.0f;
        a->flare_x = float(index % 64) * float(strip->nativeWidth) / float(strip->gsWidth);
        a->flare_y = float(index / 64) * float(strip->nativeHeight) / float(strip->gsHeight);
        return true;
    }
    const uint8_t* word = rvg_game_ptr(part.flare_results + 4u * uint32_t(part.flare_index), 4);
    if (!part.flare_results || !word || word[0] == 0) return false;
    a->flare_o = float(word[0]);
    return true;
}

// Hands a part's draw to the submit thread (at once while submission is not active).
void rvg_via_submit_draw(const PartSubmit& d) { rvg_route::op_call<PartSubmit, rvg_submit_draw>(d); }

void part_alpha_range(const RvgPartDraw& a, const uint8_t* lighting, bool alpha, int32_t* out_min, int32_t* out_max);

// The constants, the instance record, the mesh and the lit alpha range of a part's draw, from its
// command's context and lighting block and the draw state it is drawn with (the executor's, or the
// one handed over to the thread that builds it).
void part_submit_fill(PartSubmit& d, const RvgPartDraw& a, const RvgModelContext& ctx, const uint8_t* lighting,
                      const RvgModelPart* part, const RvgDrawState& s, bool alpha) {
    d.vertices = a.streamed.vertices;
    d.indices = a.streamed.indices;
    d.batches = a.streamed.batches;
    d.doubled = a.streamed.doubled;
    d.doubled_offset = a.streamed.doubled_offset;
    d.first_index = a.streamed.first_index;
    d.index_count = a.streamed.index_count;
    d.batch = a.batch;
    RvgVu1Constants& cb = d.constants;
    std::memcpy(cb.clip, ctx.matrix, sizeof cb.clip);
    std::memcpy(cb.view_scale, ctx.screen, sizeof cb.view_scale);
    std::memcpy(cb.view_center, ctx.screen + 4, sizeof cb.view_center);
    std::memcpy(cb.limits, ctx.screen + 8, sizeof cb.limits);
    cb.z_norm = rvg_depth_scale(s.depth_psm);
    cb.format = a.format;
    cb.morph = a.morph;
    cb.program = a.kind;
    cb.spec_exp = a.exponent;
    cb.flare_o = a.flare_o;
    cb.flare_gpu = a.flare_gpu;
    cb.flare_x = a.flare_x;
    cb.flare_y = a.flare_y;
    if (lighting) std::memcpy(cb.lighting, lighting, sizeof cb.lighting);
    d.lit = lighting != nullptr;
    if (part) {
        std::memcpy(cb.hide_c, part->hide_centre, 12);
        cb.hide_c[3] = part->hide_mode;
        std::memcpy(cb.hide_h, part->hide_extent, 12);
    }

    InstanceRecord& r = d.instance;
    r.texture_size[0] = s.textured ? float(s.texture.width) : 1.0f;
    r.texture_size[1] = s.textured ? float(s.texture.height) : 1.0f;
    r.flat = s.flat ? 1.0f : 0.0f;
    if (s.textured) {
        std::memcpy(r.rect, s.texture.offset, sizeof s.texture.offset);
        std::memcpy(r.rect + 2, s.texture.inverse_size, sizeof s.texture.inverse_size);
    }
    r.light_base = -1.0f;
    r.light_program = float(a.kind);
    r.light_exponent = float(a.exponent);
    const RvgMatrixAnalysis depth = matrix_analysis(ctx);
    if (depth.mode != 0) {
        // Depth affine in w: drawn from w, which keeps the depth of distant triangles exact.
        const float offset = ctx.screen[2] * depth.offset;
        r.depth_slope = ctx.screen[2] * depth.slope + ctx.screen[6];
        r.depth_offset = offset + 1e-5f * std::fabs(offset) * float(a.depth_bias);
        r.depth_from_w = 1.0f;
    } else {
        r.depth_bias = 4.0f * float(a.depth_bias);
    }
    part_alpha_range(a, lighting, alpha, &d.alpha_min, &d.alpha_max);
}

// The alphas a part's lighting gives its vertices: 0..255 when they are not worked out.
void part_alpha_range(const RvgPartDraw& a, const uint8_t* lighting, bool alpha, int32_t* out_min, int32_t* out_max) {
    *out_min = 0;
    *out_max = 255;
    if (alpha) {
        int32_t low = 0, high = 255;
        float normal_square = a.normal_square;
        if (a.alpha_vertices && a.alpha_indices) {
            rvg_batch_vertex_alpha(a.alpha_vertices, a.alpha_indices, a.alpha_count, &low, &high, &normal_square);
        } else if (a.alpha_vertices) {
            rvg_part_vertex_alpha(a.alpha_vertices, a.alpha_count, &low, &high);
        } else {
            low = a.vertex_alpha_low;
            high = a.vertex_alpha_high;
        }
        rvg_part_alpha_range(a.alpha_key, a.kind, a.exponent, lighting, low, high, normal_square, out_min, out_max);
    }
}

// The bounds of a part's draw in a target space: its matrix group's box, through the memo of
// the group's draws, or its own box.
RvgPartBounds draw_bounds(const RvgPartDraw& a, const RvgModelContext& ctx, const RvgTargetSpace& space,
                          RvgBoundsMemo* memo) {
    // The mapping is worked out only when the box is projected: a replayed matrix group's memo
    // answers without.
    if (memo && memo->valid && std::memcmp(&memo->space, &space, sizeof space) == 0) return memo->bounds;
    float mapping[4];
    rvg_screen_mapping(ctx.screen, space, mapping);
    if (memo) {
        const RvgPartBounds bounds = rvg_part_bounds_rect(ctx, mapping, space.width, space.height, a.group_min,
                                                          a.group_max);
        *memo = RvgBoundsMemo{true, space, bounds};
        return bounds;
    }
    return rvg_part_bounds_rect(ctx, mapping, space.width, space.height, a.has_box ? a.box_min : nullptr,
                                a.has_box ? a.box_max : nullptr);
}

void count_bounds(uint32_t* counts, const RvgPartBounds& bounds) {
    if (bounds.inside) {
        counts[kCountVu1Direct]++;
    } else {
        counts[kCountVu1Clipped]++;
        counts[rvg_vu1_clip_count(bounds)]++;
    }
}

int draw_stage(const RvgPartBounds& bounds, int kind) {
    return bounds.inside && kind != 8 && !rvg_switches().clip_all ? kVertexStageDirect : kVertexStageClipper;
}

RvgRect drawn_rect(const RvgPartBounds& bounds, const RvgDrawState& s) {
    return bounds.has_rect ? RvgRect{bounds.rect.x0, bounds.rect.y0, bounds.rect.x1, bounds.rect.y1}
                           : RvgRect{s.scissor.x0, s.scissor.y0, s.scissor.x1, s.scissor.y1};
}

// A worker's memo of a matrix group's bounds: kept within one job while the draws' group and
// matrix stay those of the draw before.
struct WalkMemo {
    uint64_t job = 0;
    const float* group = nullptr;
    RvgModelContext matrix{};
    RvgBoundsMemo bounds;
};
thread_local WalkMemo t_walk_memo;

RvgBoundsMemo* walk_memo(uint64_t job, const RvgPartDraw& a, const RvgModelContext& ctx) {
    if (!a.group_min) return nullptr;
    WalkMemo& m = t_walk_memo;
    if (m.job != job || m.group != a.group_min || std::memcmp(&m.matrix, &ctx, sizeof ctx) != 0) {
        m.job = job;
        m.group = a.group_min;
        m.matrix = ctx;
        m.bounds.valid = false;
    }
    return &m.bounds;
}

// On the thread that builds a replayed part's draw (a submit worker, or the submit thread): the
// model-part draw's arguments from the part's records, its command's context and lighting block
// (read from the executing list, which stays until the frame's submissions are done) and the draw
// state handed over, submitted with the vertex stage, drawn rectangle and mirror decided for it.
void rvg_job_draw_submit(const RvgPartDraw& a, int stage, const RvgRect& drawn, bool alpha, bool mirror) {
    const RvgModelPayload* p = a.payload;
    RvgModelContext ctx;
    std::memcpy(&ctx, &p->context, sizeof ctx);
    PartSubmit d{};
    part_submit_fill(d, a, ctx, p->part.lighting, &p->part, rvg_submit_state().state, alpha);
    d.stage = stage;
    d.cull = rvg_cull_mode(ctx.draw_mode, ctx.screen[0], ctx.screen[1]);
    d.drawn = drawn;
    d.mirror = mirror;
    rvg_submit_draw(d, nullptr);
}

// A replayed part's draw walked by a submit worker: the target space for it to test the draw's
// box itself, count the test and note the rectangle drawn into the colour target in the job's
// marks. Whether the vertices' alphas are wanted is the executor's.
struct WalkedDraw {
    RvgPartDraw draw;  // its context and bounds memo unused
    bool alpha;
    RvgJobMarks* marks;
    RvgTargetSpace space;
    NativeTarget* target;
    bool marks_rect;  // the draw's rectangle is marked drawn in the colour target
};

void walked_draw(const WalkedDraw& w, const uint8_t*) {
    RvgJobMarks* m = w.marks;
    RvgModelContext ctx;
    std::memcpy(&ctx, &w.draw.payload->context, sizeof ctx);
    const RvgPartBounds bounds = draw_bounds(w.draw, ctx, w.space, walk_memo(m->serial, w.draw, ctx));
    count_bounds(m->counts, bounds);
    const RvgRect drawn = drawn_rect(bounds, rvg_submit_state().state);
    RvgRect in;
    if (w.marks_rect && rvg_drawn_in_scissor(rvg_submit_state().state, drawn, &in))
        m->rects.push_back(RvgJobMarks::Rect{w.target, in.x0, in.y0, in.x1, in.y1});
    rvg_job_draw_submit(w.draw, draw_stage(bounds, w.draw.kind), drawn, w.alpha, false);
}

// A job's draw item: a replayed part's draw whose box the executor tested, with what it decided.
// Flags: bit 0 the rectangle is the box's (else the scissor's), bit 1 the clipping path, bit 2 the
// mirror pass wanted, bit 3 the draw tests the mirror.
struct JobDrawItem {
    RvgPartDraw draw;  // the part's records (its context and bounds memo unused)
    RvgRect rect;
    uint8_t flags;
    bool alpha;
};
constexpr uint8_t kItemRect = 1, kItemClipper = 2, kItemMirrorPass = 4, kItemMirrorTest = 8;

void job_draw_item_build(const JobDrawItem& item, const uint8_t*) {
    const RvgDrawState& s = rvg_submit_state().state;
    const RvgRect drawn =
        item.flags & kItemRect ? item.rect : RvgRect{s.scissor.x0, s.scissor.y0, s.scissor.x1, s.scissor.y1};
    rvg_job_draw_submit(item.draw, item.flags & kItemClipper ? kVertexStageClipper : kVertexStageDirect, drawn,
                        item.alpha, (item.flags & (kItemMirrorPass | kItemMirrorTest)) != 0);
}

// Executor: a replayed part's draw it tested goes to whoever builds it (the open job's builder,
// or the submit thread) as an item: the mirror's upkeep decided here by the submit prologue (the
// draw state is not handed over for it), the drawn rectangle and the vertex stage.
void rvg_job_draw_item(const RvgPartDraw& a, const RvgDrawState& s, const RvgPartBounds& bounds, bool alpha) {
    JobDrawItem item{};
    item.draw = a;
    item.alpha = alpha;
    const RvgRect drawn = drawn_rect(bounds, s);
    if (bounds.has_rect) {
        item.flags |= kItemRect;
        item.rect = drawn;
    }
    if (draw_stage(bounds, a.kind) == kVertexStageClipper) item.flags |= kItemClipper;
    if (s.mirror_dsv) {
        int32_t low = 0, high = 255;
        part_alpha_range(a, a.lighting, alpha, &low, &high);
        if (rvg_submit_prologue(s, drawn, low, high)) item.flags |= s.gs.date ? kItemMirrorTest : kItemMirrorPass;
    }
    rvg_state_handover();
    rvg_route::op_call<JobDrawItem, job_draw_item_build>(item);
    rvg_note_target_writes(s, drawn, -1);
}

// Whether a submit worker walks a replayed part's draw: into a target without an alpha mirror,
// in a job, in a frame neither traced nor warming up, and where no decision of the draw's changes
// the executor's marks (a small reflection it may drop makes none; the skip list's counts).
bool worker_walks(const RvgPartDraw& a, const RvgDrawState& s, const NativeTarget& t, bool traced, bool warm_up) {
    if (!a.payload || s.mirror_dsv || traced || warm_up || !rvg_job_is_open() || rvg_workers_running() == 0)
        return false;
    if (rvg_skip_list()) return false;
    return !((a.kind == 5 || a.kind == 6) && rvg_small_draw_limit(t) > 0);
}

// The executor's side of a part draw that goes ahead: its box tested, a small reflection
// dropped, the submit prologue run and the draw handed to the thread that submits it.
void rvg_part_draw_now(const RvgPartDraw& a, const RvgDrawState& s) {
    const RvgModelContext& ctx = *a.context;
    NativeTarget* t = s.colour;
    RvgExecCounters& counters = rvg_exec_counters();
    // The box's test projects it on the executor's own: the draw's mapping is the submit side's.
    const RvgTargetSpace space{s.scale_x, s.scale_y, s.centre, t->nativeWidth, t->nativeHeight, s.ofx, s.ofy};
    // A warm-up frame draws every part, however small, and through both vertex stages: a part
    // wholly on screen now may be cut by the screen's edge later, and one cut now drawn whole.
    const bool warm_up = rvg_exec_frame().warm_up;
    const bool traced = rvg_exec_frame().traced;
    if (worker_walks(a, s, *t, traced, warm_up)) {
        if (s.textured) rvg_stale_note(s.texture.target, "a model part", a.kind);
        counters.counts[RVG_COUNT_RUN_WALKED]++;
        RvgJobMarks* marks = rvg_job_marks(t);
        rvg_state_handover();
        rvg_route::op_call_made<WalkedDraw, walked_draw>([&](WalkedDraw& w) {
            w.draw = a;
            w.alpha = alpha_wanted(s);
            w.marks = marks;
            w.space = space;
            w.target = t;
            w.marks_rect = rvg_marks_drawn(s);
        });
        rvg_note_target_owners(s, -1);
        return;
    }
    RvgBoundsMemo* memo = a.group_min && !s.mirror_dsv ? a.bounds_memo : nullptr;
    const RvgPartBounds bounds = draw_bounds(a, ctx, space, memo);
    count_bounds(counters.counts, bounds);
    if (rvg_skip_state(s, true, a.kind)) return;
    if (!warm_up && rvg_small_reflection(a.kind, bounds, s, *t)) {
        counters.skip_reflections++;
        return;
    }
    const bool alpha = alpha_wanted(s);
    // A replayed part's draw is built by the thread that submits it, from the executor's decisions.
    if (a.payload && !traced && !rvg_capture_active() && !warm_up) {
        if (s.textured) rvg_stale_note(s.texture.target, "a model part", a.kind);
        counters.counts[RVG_COUNT_RUN_WALKED]++;
        rvg_job_draw_item(a, s, bounds, alpha);
        return;
    }
    const int stage = draw_stage(bounds, a.kind);
    const int cull = rvg_cull_mode(ctx.draw_mode, ctx.screen[0], ctx.screen[1]);
    const RvgRect drawn = drawn_rect(bounds, s);

    PartSubmit d{};
    part_submit_fill(d, a, ctx, a.lighting, a.part, s, alpha);
    d.stage = stage;
    d.cull = cull;
    d.drawn = drawn;
    d.mirror = rvg_submit_prologue(s, drawn, d.alpha_min, d.alpha_max);
    if (traced) {
        rvg_trace_part(s, d.index_count, a.kind, bounds.has_rect ? &drawn : nullptr, matrix_analysis(ctx).mode,
                       a.vertex_mean);
    }
    if (s.textured) rvg_stale_note(s.texture.target, "a model part", a.kind);
    rvg_state_handover();
    rvg_via_submit_draw(d);
    if (warm_up && a.kind != 8) {
        d.stage = stage == kVertexStageDirect ? kVertexStageClipper : kVertexStageDirect;
        rvg_via_submit_draw(d);
    }
    rvg_note_target_writes(s, drawn, -1);
    if (traced) rvg_probe_read(t);
}

}  // namespace

void rvg_model_part_draw(const RvgPartDraw& a) {
    rvg_gs_flush();
    rvg_prim_write(a.prim);
    const RvgModelContext& ctx = *a.context;
    if (ctx.draw_mode == 0 || a.streamed.index_count == 0) return;
    rvg_draw_state_prepare();
    const RvgDrawState& s = rvg_draw_state();
    if (s.valid && !s.skipped && s.depth_as_frame && rvg_flicker_enabled()) {
        rvg_flicker_add_draw(rvg_flicker_record(s, rvg_state_views(s), 3, a.streamed.index_count, RvgRect{}, 0));
    }
    if (!s.valid || s.skipped || !s.colour || s.depth_as_frame) return;
    rvg_part_draw_now(a, s);
}

void rvg_exec_strip(const RvgCommand& c) { exec_array<RvgStripPayload, rvg_strip_build>(c); }
void rvg_exec_tri16(const RvgCommand& c) { exec_array<RvgTri16Payload, rvg_tri16_build>(c); }

namespace {

// The replay's matrix-group test: the group and the matrix it was last projected with.
struct GroupMemo {
    const RvgRunRecord* run = nullptr;
    uint32_t replays = 0;
    int32_t group = -1;
    RvgModelContext matrix{};
    RvgBoundsMemo bounds;
};
GroupMemo g_group_memo;

// The memo for a replayed draw of group `group` under `context`: kept while the group and its
// matrix are those of the draw before in the same replay, else forgotten.
RvgBoundsMemo* group_memo(const RvgRunRecord& run, uint16_t group, const RvgModelContext& context) {
    GroupMemo& m = g_group_memo;
    if (m.run != &run || m.replays != run.replays || m.group != int32_t(group) ||
        std::memcmp(&m.matrix, &context, sizeof context) != 0) {
        m.run = &run;
        m.replays = run.replays;
        m.group = group;
        m.matrix = context;
        m.bounds.valid = false;
    }
    return &m.bounds;
}

// The buffers of a replayed run's meshes, found once a replay for each of its models: its
// parts draw from them without looking them up again (kept while no entry went since).
struct ReplayMeshes {
    uint64_t replay = 0, generation = 0;
    std::vector<RvgStreamedPart> whole;
    std::vector<uint8_t> known;
};
ReplayMeshes g_replay_meshes;

bool replay_mesh_buffers(const RvgRunRecord& run, uint16_t model, const Mesh& mesh, RvgStreamedPart* out) {
    ReplayMeshes& r = g_replay_meshes;
    const uint64_t replay = rvg_runs().replaySerial();
    if (r.replay != replay || r.generation != g_mesh_buffers_generation) {
        r.replay = replay;
        r.generation = g_mesh_buffers_generation;
        r.known.assign(run.models.size(), 0);
        r.whole.resize(run.models.size());
    }
    if (model < r.known.size() && r.known[model]) {
        *out = r.whole[model];
        return true;
    }
    if (!mesh_buffers(mesh, out)) return false;
    if (model < r.known.size() && r.generation == g_mesh_buffers_generation) {
        r.whole[model] = *out;
        r.known[model] = 1;
    }
    return true;
}

// The frame's glow bytes in draw order, logged at its close with the flare log.
std::string g_glow_note;

}  // namespace

void rvg_glow_note_flush() {
    if (g_glow_note.empty()) return;
    if (rvg_flare_log(1)) {
        log_printf("rvg flare: frame %llu: glows (draw order), texel R:%s",
                   (unsigned long long)rvg_targets_frame_number(), g_glow_note.c_str());
    }
    g_glow_note.clear();
}

void rvg_exec_model(const RvgCommand& c) {
    if (c.size < sizeof(RvgModelPayload)) return;
    const auto* p = reinterpret_cast<const RvgModelPayload*>(c.payload);
    rvg_gs_flush();
    RvgExecCounters& counters = rvg_exec_counters();
    counters.counts[kCountParts]++;
    const bool profile = rvg_exec_frame().profile;
    uint64_t mark = profile ? rvg_cycle_counter() : 0;
    // Read in place: payloads are made aligned in the executing list, which outlives the frame's
    // submissions (a copy of the part's 356 bytes a part was much of a replayed part's cost).
    const RvgModelContext& context = p->context;
    const RvgModelPart& part = p->part;
    // A replayed run's part takes its mesh, program and draws from the run's record (its meshes
    // were found again at the replay's lookup); a recorded run's part notes them.
    RvgRuns& runs = rvg_runs();
    const RvgRunRecord* replayed = runs.replayed();
    const RvgRunPart* kept = replayed ? runs.takePart(runs.command()) : nullptr;
    const Mesh* mesh = kept ? static_cast<const Mesh*>(replayed->models[kept->model].mesh)
                            : rvg_model_changed(part.model, part.index);
    if (mark) counters.stage_ticks[kStageMeshCheck] += rvg_cycle_counter() - mark;
    if (!mesh || mesh->indices.empty()) {
        rvg_run_refuse("a part without its mesh");
        return;
    }
    mark = profile ? rvg_cycle_counter() : 0;

    RvgPartDraw a{};
    a.context = &context;
    a.batch = -1;
    if (kept) {
        a.kind = kept->kind;
        a.exponent = kept->exponent;
    } else if (!rvg_vu1_program_kind(part.light_program, &a.kind, &a.exponent)) {
        char key[32];
        std::snprintf(key, sizeof key, "rvg-vu1prog-%X", unsigned(part.light_program));
        rvg_log_once(key, "rvg: unknown VU1 lighting program 0x%X: drawn unlit", unsigned(part.light_program));
    }
    ID3D11ShaderResourceView* glow_strip = nullptr;
    if (a.kind == 8) {
        if (!flare_glow(part, &a, &glow_strip)) return;
        const uint8_t* word = part.flare_results ? rvg_game_ptr(part.flare_results + 4u * uint32_t(part.flare_index), 4) : nullptr;
        if (word && g_glow_note.size() < 400 && part.extra_vertices == 0 && rvg_flare_log(0)) {
            char byte[8];
            std::snprintf(byte, sizeof byte, " %02X", unsigned(word[0]));
            g_glow_note += byte;
        }
    }
    a.lighting = part.lighting;
    a.format = mesh->mode >> 5;
    a.morph = part.frame_fraction;
    // An overlay packet lies on the triangles it covers: each layer is drawn a step nearer, the
    // step of the lighting block's own depth bias.
    a.depth_bias = part.depth_bias + kLayerDepthStep * int32_t(std::min<uint32_t>(rvg_model_layer(part.model), 64));
    a.part = &part;
    // The part's vertices go into the stream once; each batch is one draw of its indices, its PRIM
    // the packet's but for the attributes the command forces.
    RvgStreamedPart whole{};
    const bool own = kept ? replay_mesh_buffers(*replayed, kept->model, *mesh, &whole) : mesh_buffers(*mesh, &whole);
    if (!own) {
        stream_part(mesh->vertices.data(), uint32_t(mesh->vertices.size()), mesh->indices.data(),
                    uint32_t(mesh->indices.size()), &whole);
    }
    if (!kept) rvg_run_note_part(part.model, part.index, own ? mesh : nullptr, mesh->version, a.kind, a.exponent);
    a.payload = kept ? p : nullptr;
    const bool traced = rvg_exec_frame().traced && (mesh->reader_flags & kRvgMeshColours);
    float mean[4];
    if (kept) {
        // The draws as recorded: their batches' indices, their vertices' alphas and their matrix
        // group, whose box is tested once for the draws that share its matrix.
        for (uint32_t k = 0; k < kept->draws; ++k) {
            const RvgRunDraw& d = replayed->draws[kept->first_draw + k];
            const RvgRunGroup& g = replayed->groups[d.group];
            a.prim = d.prim;
            a.streamed = whole;
            a.streamed.first_index = whole.first_index + d.first_index;
            a.streamed.index_count = d.index_count;
            a.batch = whole.batches ? d.batch : -1;
            a.alpha_key = d.batch;
            a.vertex_alpha_low = d.alpha_low;
            a.vertex_alpha_high = d.alpha_high;
            a.normal_square = d.normal_square;
            a.has_box = d.has_bounds;
            std::memcpy(a.box_min, d.box_min, sizeof a.box_min);
            std::memcpy(a.box_max, d.box_max, sizeof a.box_max);
            a.group_min = g.all_bounded ? g.box_min : nullptr;
            a.group_max = g.all_bounded ? g.box_max : nullptr;
            a.bounds_memo = g.all_bounded ? group_memo(*replayed, d.group, context) : nullptr;
            a.vertex_mean = nullptr;
            if (traced && size_t(d.batch) < mesh->batches.size()) {
                rvg_batch_mean_colour(mesh->vertices.data(), mesh->batches[size_t(d.batch)].first_vertex,
                                      mesh->batches[size_t(d.batch)].vertex_count, mean);
                a.vertex_mean = mean;
            }
            rvg_model_part_draw(a);
        }
        if (kept->prim_set) rvg_prim_write(kept->prim_after);
    } else {
        uint32_t first = 0, end = 0;
        rvg_mesh_part_range(*mesh, part.index, &first, &end);
        for (uint32_t n = first; n < end && n < mesh->batches.size(); ++n) {
            const RvgMeshBatch& b = mesh->batches[n];
            if (int32_t(b.part) != part.index || b.index_count == 0 || (b.flags & kRvgBatchNotDrawn)) continue;
            a.prim = (b.prim & ~part.forced_mask) | (part.forced_attributes & part.forced_mask);
            a.streamed = whole;
            a.streamed.first_index = whole.first_index + b.first_index;
            a.streamed.index_count = b.index_count;
            a.batch = whole.batches ? int32_t(n) : -1;
            a.alpha_key = int32_t(n);
            a.vertex_alpha_low = b.alpha_min;
            a.vertex_alpha_high = b.alpha_max;
            a.normal_square = b.normal_length_sq;
            a.has_box = b.has_box;
            std::memcpy(a.box_min, b.box_min, sizeof a.box_min);
            std::memcpy(a.box_max, b.box_max, sizeof a.box_max);
            a.group_min = a.group_max = nullptr;
            a.bounds_memo = nullptr;
            a.vertex_mean = nullptr;
            if (traced) {
                rvg_batch_mean_colour(mesh->vertices.data(), b.first_vertex, b.vertex_count, mean);
                a.vertex_mean = mean;
            }
            RvgRunDraw d;
            d.prim = a.prim;
            d.first_index = b.first_index;
            d.index_count = b.index_count;
            d.batch = int32_t(n);
            d.alpha_low = b.alpha_min;
            d.alpha_high = b.alpha_max;
            d.normal_square = b.normal_length_sq;
            d.has_bounds = b.has_box;
            std::memcpy(d.box_min, b.box_min, sizeof d.box_min);
            std::memcpy(d.box_max, b.box_max, sizeof d.box_max);
            rvg_run_note_draw(d, context);
            rvg_model_part_draw(a);
        }
        rvg_run_part_end(rvg_gs_file().prim | rvg_gs_file().prim_bit11 << 11);
    }
    if (glow_strip) rvg_d3d_unbind_vs_texture();
    if (mark) counters.stage_ticks[kStageModels] += rvg_cycle_counter() - mark;
}
