// The flicker analysis's GPU checks and the draws' input snapshots. The queries are begun and
// ended, and the copies made, in order with the draw's own calls (queued for the D3D thread when
// it runs); results are read on the thread that owns the immediate context, the executor waiting
// for them at the frame's end. An analysed frame never goes through the submit thread.
#include "engine/rvg/checks/rvg_flicker_checks.h"

#include <cstring>
#include <memory>
#include <vector>

#include "base/log/log.h"
#include "engine/d3d/rvg_bound_state.h"
#include "engine/d3d/rvg_d3d.h"
#include "engine/d3d/rvg_d3d_calls.h"
#include "engine/d3d/rvg_queue.h"
#include "engine/d3d/rvg_rings.h"
#include "engine/diag/rvg_flicker.h"

namespace {

// Measures on the GPU what each checked draw did and whether the inputs it read matched what the
// CPU wrote, using four sets in turn. g_check_counter modulo four picks the recording set for both
// queries and snapshots, so entry i of a CheckSet and entry i of the SnapshotSet with the same
// index belong to one draw. Begin takes an entry; end closes its queries and copies the draw's
// inputs. The frame end stamps the set with its frame, moves on and collects the set about to be
// reused. Collecting compares the copies and writes the counts into the kept draw records, on the
// context's thread.
constexpr uint32_t kMostChecks = 4096;
constexpr uint32_t kSets = 4;
constexpr uint32_t kSnapshotDraws = 512, kVertexSlot = 2048, kIndexSlot = 512;
constexpr uint32_t kVertexConstantBytes = 464, kPixelConstantBytes = 256;
constexpr int kMostAsks = 100000;

// The three vectors run in parallel, one element per check, and grow but never shrink, so queries
// made in one frame serve later ones; `used` says how many are in use now. A frame of ~0 means
// nothing waits to be read: a set gets its number only at the frame's end.
struct CheckSet {
    uint64_t frame = ~0ull;
    std::vector<ID3D11Query*> statistics, occlusion;
    std::vector<uint32_t> draw;
    uint32_t used = 0;
};
CheckSet g_checks[kSets];
uint32_t g_check_counter = 0;
// Set when a statistics query cannot be made and never cleared, so one failure ends the checks for
// the rest of the run and is logged once.
bool g_no_statistics = false;

// A length of 0 means that input was not copied for this draw, and the compare then ignores its
// hash. A hash covers exactly the first `length` bytes of the input.
struct SnapshotEntry {
    RvgHolder<ID3D11Buffer> vs_copy, ps_copy;
    uint32_t vs_length = 0, vs_hash = 0, ps_length = 0, ps_hash = 0;
    uint32_t vertex_length = 0, vertex_hash = 0, index_length = 0, index_hash = 0;
};
struct SnapshotSet {
    RvgHolder<ID3D11Buffer> vertex_copy, index_copy;
    // `made` records the attempt, not its success; a set whose buffers could not be made stays
    // `failed` and is not tried again.
    bool made = false, failed = false;
    std::unique_ptr<SnapshotEntry[]> draws;  // made with the set: one entry per draw number
    uint32_t count = 0;                      // entries in use (the highest draw number + 1)
};
SnapshotSet g_snapshots[kSets];

ID3D11Query* check_query_make(D3D11_QUERY kind) {
    ID3D11Device* device = rvg_device();
    D3D11_QUERY_DESC desc{kind, 0};
    ID3D11Query* query = nullptr;
    return device && SUCCEEDED(device->CreateQuery(&desc, &query)) ? query : nullptr;
}

bool checks_own_context() { return !rvg_d3d_thread_runs() || rvg_on_d3d_thread(); }

// A copy of `bytes` bytes of `source` from `offset` into `destination` at `at`, in order with the
// draws' calls.
struct CopyRecord {
    RvgCallRecord head;
    ID3D11Buffer* destination;
    uint32_t at;
    ID3D11Buffer* source;
    uint32_t offset, bytes;
};
// For a buffer the box counts bytes from left to right and is one unit high and deep: offset 256
// with 464 bytes gives 256 to 720.
void copy_now(const CopyRecord& c) {
    const D3D11_BOX box{c.offset, 0, 0, c.offset + c.bytes, 1, 1};
    rvg_context()->CopySubresourceRegion(c.destination, 0, c.at, 0, 0, c.source, 0, &box);
}
void copy_region(ID3D11Buffer* destination, uint32_t at, ID3D11Buffer* source, uint32_t offset, uint32_t bytes) {
    CopyRecord c{};
    c.destination = destination;
    c.at = at;
    c.source = source;
    c.offset = offset;
    c.bytes = bytes;
    if (checks_own_context()) {
        copy_now(c);
        return;
    }
    RvgCallRecord* record = rvg_d3d_alloc(sizeof(CopyRecord));
    if (!record) return;
    // Copies only the fields after the head: the head of `c` is zeroed and would overwrite the one
    // that came with the allocated record.
    std::memcpy(reinterpret_cast<uint8_t*>(record) + sizeof(RvgCallRecord),
                reinterpret_cast<const uint8_t*>(&c) + sizeof(RvgCallRecord), sizeof c - sizeof(RvgCallRecord));
    record->replay = [](RvgCallRecord* r) { copy_now(*reinterpret_cast<CopyRecord*>(r)); };
    rvg_d3d_commit(record);
}

// Runs `fn(argument)` on the thread that owns the context and waits for it.
void on_context_and_wait(void (*fn)(uint32_t), uint32_t argument) {
    if (checks_own_context()) {
        fn(argument);
        return;
    }
    struct Record {
        RvgCallRecord head;
        void (*fn)(uint32_t);
        uint32_t argument;
    };
    RvgCallRecord* record = rvg_d3d_alloc(sizeof(Record));
    if (!record) return;
    reinterpret_cast<Record*>(record)->fn = fn;
    reinterpret_cast<Record*>(record)->argument = argument;
    record->replay = [](RvgCallRecord* r) {
        Record* q = reinterpret_cast<Record*>(r);
        q->fn(q->argument);
    };
    rvg_d3d_commit(record);
    // The flush is what makes the call wait, so the caller can go on to use the set that `fn` has
    // just worked on.
    rvg_d3d_flush();
}

// Asks for a query's data up to 100000 times; false when it never came.
bool query_data(ID3D11Query* query, void* out, UINT size) {
    if (!query) return false;
    for (int i = 0; i < kMostAsks; ++i) {
        const HRESULT hr = rvg_context()->GetData(query, out, size, 0);
        if (hr == S_OK) return true;
        if (FAILED(hr)) return false;
    }
    return false;
}

// Reads a check set back into its frame's draw records and frees it. Context thread.
void collect_now(uint32_t index) {
    CheckSet& s = g_checks[index];
    if (s.frame == ~0ull) return;
    std::vector<uint32_t> held(s.used, 0);
    // The flags come back in check order, so held[i] goes with s.draw[i]. Only the first 512
    // checks can have snapshots; later ones keep a flag of 0.
    if (s.used) rvg_flicker_compare(int(index), s.used, held.data());
    for (uint32_t i = 0; i < s.used; ++i) {
        D3D11_QUERY_DATA_PIPELINE_STATISTICS statistics{};
        static_assert(sizeof statistics == 88, "the pipeline statistics take 88 bytes");
        FlickerDraw* d = rvg_flicker_kept_draw(s.frame, s.draw[i]);
        // Without a kept record the results are dropped. The counters are 64 bits wide and the
        // record takes their low 32 bits.
        if (query_data(s.statistics[i], &statistics, sizeof statistics) && d) {
            d->gpu_verts = int32_t(uint32_t(statistics.IAVertices));
            d->gpu_prims = uint32_t(statistics.CPrimitives);
            d->gpu_pixels = uint32_t(statistics.PSInvocations);
            d->held_other = held[i];
        }
        UINT64 passed = 0;
        if (query_data(s.occlusion[i], &passed, sizeof passed) && d) d->passed = int32_t(uint32_t(passed));
    }
    // Freed only after the last read: ~0 keeps collect from reading the set twice, and a `used` of
    // 0 makes the next frame start again at its first queries.
    s.frame = ~0ull;
    s.used = 0;
}

void collect(uint32_t index) {
    if (g_checks[index].frame != ~0ull) on_context_and_wait(collect_now, index);
}

// Stamps the set just recorded before moving the counter, because collect skips a set without a
// frame number. With the counter at 5, set 1 gets the number, the counter becomes 6, and set 2,
// last filled when the counter was 2, is read and emptied.
void checks_frame_end(uint64_t frame) {
    g_checks[g_check_counter % kSets].frame = frame;
    ++g_check_counter;
    // The set the next frame uses: the one of three frames before.
    collect(g_check_counter % kSets);
}

void checks_collect_all() {
    for (uint32_t i = 0; i < kSets; ++i) collect(i);
}

uint32_t hash_bytes(const uint8_t* bytes, uint32_t length) { return rvg_fnv1a(bytes, length); }

// Maps a staging buffer for reading; null when it cannot.
const uint8_t* map_read(ID3D11Buffer* buffer) {
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (!buffer || FAILED(rvg_context()->Map(buffer, 0, D3D11_MAP_READ, 0, &mapped))) return nullptr;
    return static_cast<const uint8_t*>(mapped.pData);
}

}  // namespace

// The xor comes before the multiplication, which wraps at 32 bits; the single byte 0x61 gives
// 0xE40C292C. A length of 0 returns the starting value.
uint32_t rvg_fnv1a(const void* bytes, uint32_t length) {
    uint32_t hash = 0x811C9DC5u;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    for (uint32_t i = 0; i < length; ++i) hash = (hash ^ p[i]) * 16777619u;
    return hash;
}

ID3D11Query* rvg_flicker_check_begin() {
    if (!rvg_flicker_enabled() || g_no_statistics) return nullptr;
    CheckSet& s = g_checks[g_check_counter % kSets];
    if (s.used >= kMostChecks) return nullptr;
    // Makes queries only when this set needs more than it ever did before; otherwise the pair at
    // this position is reused. A null occlusion query is still pushed, so that the vectors keep
    // the same length.
    if (s.used == s.statistics.size()) {
        ID3D11Query* statistics = check_query_make(D3D11_QUERY_PIPELINE_STATISTICS);
        if (!statistics) {
            g_no_statistics = true;
            log_printf("rvg: KZ8PC_FLICKER: no pipeline statistics queries (the GPU counts are not kept)");
            return nullptr;
        }
        s.statistics.push_back(statistics);
        s.occlusion.push_back(check_query_make(D3D11_QUERY_OCCLUSION));
        s.draw.push_back(0);
    }
    // The present count is the index the draw's own record will get: with 7 records kept, this
    // draw is number 7.
    s.draw[s.used] = rvg_flicker_draw_count();
    if (ID3D11Query* occlusion = s.occlusion[s.used]) rvg_d3d_begin_query(occlusion);
    ID3D11Query* statistics = s.statistics[s.used];
    ++s.used;
    rvg_d3d_begin_query(statistics);
    return statistics;
}

// Closes the queries in the reverse order of begin and finds the entry at used - 1, because begin
// has already counted it. Begin and end must therefore pair up, with no second begin between them.
// The snapshot comes after both queries have ended, so its copies stay outside what they measure.
void rvg_flicker_check_end(ID3D11Query* query, bool indexed, uint32_t first, uint32_t count, int32_t base_vertex) {
    if (!query) return;
    rvg_d3d_end_query(query);
    const uint32_t index = g_check_counter % kSets;
    CheckSet& s = g_checks[index];
    if (!s.used) return;
    if (ID3D11Query* occlusion = s.occlusion[s.used - 1]) rvg_d3d_end_query(occlusion);
    rvg_flicker_snapshot(int(index), s.used - 1, indexed, first, count, base_vertex);
}

void rvg_flicker_checks_init() { rvg_flicker_checks_install(FlickerChecks{checks_frame_end, checks_collect_all}); }

// `draw` is the check's position in the set, not the draw's number in the frame's records. Each
// input is handled on its own: one that is empty, not bound or out of range keeps length 0 while
// the others go on.
void rvg_flicker_snapshot(int set, uint32_t draw, bool indexed, uint32_t first, uint32_t count, int32_t base_vertex) {
    if (set < 0 || set >= int(kSets)) return;
    SnapshotSet& ss = g_snapshots[set];
    if (ss.failed || draw >= kSnapshotDraws) return;
    if (!ss.made) {
        ss.made = true;
        ss.vertex_copy.object = rvg_make_staging_copy(nullptr, kSnapshotDraws * kVertexSlot);
        ss.index_copy.object = rvg_make_staging_copy(nullptr, kSnapshotDraws * kIndexSlot);
        if (!ss.vertex_copy || !ss.index_copy) {
            ss.failed = true;
            return;
        }
        ss.draws.reset(new SnapshotEntry[kSnapshotDraws]);
    }
    if (ss.count < draw + 1) ss.count = draw + 1;
    SnapshotEntry& e = ss.draws[draw];
    if (!e.vs_copy) e.vs_copy.object = rvg_make_staging_copy(nullptr, kVertexConstantBytes);
    if (!e.ps_copy) e.ps_copy.object = rvg_make_staging_copy(nullptr, kPixelConstantBytes);
    // Cleared before the conditions below; otherwise an input skipped this time would be compared
    // using the length and hash of an earlier frame.
    e.vs_length = e.ps_length = e.vertex_length = e.index_length = 0;

    const RvgBoundRecord& bound = rvg_bound_record();
    RvgThreadRings* rings = rvg_thread_rings();
    // With the ring, a draw's constants lie somewhere inside a shared buffer, and `first` counts
    // units of 16 bytes: 32 is byte 512. Without it, the stage's own buffer holds them from byte
    // 0.
    const bool ring = rvg_constant_ring_usable() && rings;
    // Caps the length at the staging buffer's size, for the copy and the hash alike: 300 bytes
    // stay 300, 600 become 464.
    const uint32_t vs_n = bound.vs_constants_size < kVertexConstantBytes ? bound.vs_constants_size : kVertexConstantBytes;
    if (e.vs_copy && rvg_vertex_stage_known() && vs_n) {
        if (ring) copy_region(e.vs_copy.get(), 0, rings->constant_buffer.get(), rings->constants.first[1] * 16, vs_n);
        else copy_region(e.vs_copy.get(), 0, rvg_pipeline.vu1_constants.get(), 0, vs_n);
        e.vs_length = vs_n;
        e.vs_hash = hash_bytes(bound.vs_constants, vs_n);
    }
    const uint32_t ps_n = bound.ps_constants_size < kPixelConstantBytes ? bound.ps_constants_size : kPixelConstantBytes;
    if (e.ps_copy && bound.pixel_program && ps_n) {
        if (ring) copy_region(e.ps_copy.get(), 0, rings->constant_buffer.get(), rings->constants.first[0] * 16, ps_n);
        else copy_region(e.ps_copy.get(), 0, rvg_pipeline.ps_constants.get(), 0, ps_n);
        e.ps_length = ps_n;
        e.ps_hash = hash_bytes(bound.ps_constants, ps_n);
    }
    // Vertices from the vertex stream, as the CPU wrote them there.
    const uint32_t first_vertex = indexed ? (base_vertex > 0 ? uint32_t(base_vertex) : 0u) : first;
    const uint64_t stride = bound.vertex_stride;
    // The products are 64 bits wide, so a large first vertex or count cannot wrap around and pass
    // the bounds test below.
    const uint64_t vertex_start = uint64_t(first_vertex) * stride;
    uint64_t vertex_length = uint64_t(count) * stride;
    if (vertex_length > kVertexSlot) vertex_length = kVertexSlot;
    const RvgStream& vertices = rvg_vertex_stream;
    // The hash is taken from the stream's CPU bytes, so a draw bound to another buffer is skipped,
    // as is a range that runs past the end of those bytes.
    if (vertex_length && bound.vertex_buffer == vertices.buffer.get() && vertices.buffer &&
        vertex_start + vertex_length <= vertices.cpu.size()) {
        copy_region(ss.vertex_copy.get(), draw * kVertexSlot, vertices.buffer.get(), uint32_t(vertex_start),
                    uint32_t(vertex_length));
        e.vertex_length = uint32_t(vertex_length);
        e.vertex_hash = hash_bytes(vertices.cpu.data() + vertex_start, uint32_t(vertex_length));
    }
    if (indexed) {
        // Indices take four bytes each: a `first` of 30 starts at byte 120, and the 512-byte slot
        // holds 128 of them.
        const uint64_t index_start = uint64_t(first) * 4;
        uint64_t index_length = uint64_t(count) * 4;
        if (index_length > kIndexSlot) index_length = kIndexSlot;
        const RvgStream& indices = rvg_index_stream;
        if (index_length && bound.index_buffer == indices.buffer.get() && indices.buffer &&
            index_start + index_length <= indices.cpu.size()) {
            copy_region(ss.index_copy.get(), draw * kIndexSlot, indices.buffer.get(), uint32_t(index_start),
                        uint32_t(index_length));
            e.index_length = uint32_t(index_length);
            e.index_hash = hash_bytes(indices.cpu.data() + index_start, uint32_t(index_length));
        }
    }
}

// `flags` needs room for draw_count values and is zeroed before the set is tested, so the early
// returns after that leave zeros. A bit of 0 means equal or not compared.
void rvg_flicker_compare(int set, uint32_t draw_count, uint32_t* flags) {
    if (!flags) return;
    std::memset(flags, 0, sizeof(uint32_t) * draw_count);
    if (set < 0 || set >= int(kSets)) return;
    SnapshotSet& ss = g_snapshots[set];
    // Must come before ss.draws is used: a set that failed, or never took a snapshot, has no
    // entries.
    if (ss.failed || !ss.vertex_copy) return;
    ID3D11DeviceContext* context = rvg_context();
    // The two shared buffers stay mapped across the whole loop, while the constants have a buffer
    // per draw and are mapped one at a time. If one shared buffer cannot be mapped, only its own
    // comparison is left out.
    const uint8_t* vertex_bytes = map_read(ss.vertex_copy.get());
    const uint8_t* index_bytes = map_read(ss.index_copy.get());
    for (uint32_t i = 0; i < draw_count && i < ss.count && i < kSnapshotDraws; ++i) {
        const SnapshotEntry& e = ss.draws[i];
        if (e.vs_length) {
            if (const uint8_t* p = map_read(e.vs_copy.get())) {
                if (hash_bytes(p, e.vs_length) != e.vs_hash) flags[i] |= 1;
                context->Unmap(e.vs_copy.get(), 0);
            }
        }
        if (e.ps_length) {
            if (const uint8_t* p = map_read(e.ps_copy.get())) {
                if (hash_bytes(p, e.ps_length) != e.ps_hash) flags[i] |= 2;
                context->Unmap(e.ps_copy.get(), 0);
            }
        }
        if (vertex_bytes && e.vertex_length && hash_bytes(vertex_bytes + size_t(i) * kVertexSlot, e.vertex_length) != e.vertex_hash)
            flags[i] |= 4;
        if (index_bytes && e.index_length && hash_bytes(index_bytes + size_t(i) * kIndexSlot, e.index_length) != e.index_hash)
            flags[i] |= 8;
    }
    if (vertex_bytes) context->Unmap(ss.vertex_copy.get(), 0);
    if (index_bytes) context->Unmap(ss.index_copy.get(), 0);
}
