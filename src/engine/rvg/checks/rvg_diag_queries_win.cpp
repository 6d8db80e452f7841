// The Direct3D queries of frame capture, of the GPU time sections and of each executed frame's
// GPU time (the executor's ring of four timed frames). Queries are made once and kept. Results
// are asked without flushing and only on the thread that owns the immediate context: the D3D
// thread when it runs (a queued record fetches them, the caller takes them a frame later), else
// the caller itself.
#include <d3d11.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "engine/d3d/rvg_d3d.h"
#include "engine/d3d/rvg_d3d_calls.h"
#include "engine/d3d/rvg_queue.h"
#include "engine/diag/rvg_capture.h"
#include "engine/diag/rvg_gpu_sections.h"
#include "engine/rvg/checks/rvg_diag_queries.h"
#include "engine/rvg/record/rvg_services.h"

namespace {

ID3D11Query* make_query(D3D11_QUERY kind) {
    ID3D11Device* device = rvg_device();
    if (!device) return nullptr;
    D3D11_QUERY_DESC desc{kind, 0};
    ID3D11Query* query = nullptr;
    return SUCCEEDED(device->CreateQuery(&desc, &query)) ? query : nullptr;
}

// 1 ready, 0 not ready, -1 failed.
int get_data(ID3D11Query* query, void* out, UINT size) {
    if (!query) return -1;
    HRESULT hr = rvg_context()->GetData(query, out, size, D3D11_ASYNC_GETDATA_DONOTFLUSH);
    return hr == S_OK ? 1 : hr == S_FALSE ? 0 : -1;
}

bool owns_context() { return !rvg_d3d_thread_runs() || rvg_on_d3d_thread(); }

// Runs `fn` on the context's thread: now, or queued for the D3D thread.
void on_context_thread(void (*fn)()) {
    if (owns_context()) {
        fn();
        return;
    }
    struct Record {
        RvgCallRecord head;
        void (*fn)();
    };
    RvgCallRecord* record = rvg_d3d_alloc(sizeof(Record));
    if (!record) return;
    record->replay = [](RvgCallRecord* r) { reinterpret_cast<Record*>(r)->fn(); };
    reinterpret_cast<Record*>(record)->fn = fn;
    rvg_d3d_commit(record);
    rvg_d3d_publish();
}

// --- frame capture ----------------------------------------------------------------------------

struct CaptureQueries {
    std::vector<ID3D11Query*> start, end, statistics;
    ID3D11Query* disjoint = nullptr;
    D3D11_QUERY_DATA_TIMESTAMP_DISJOINT disjoint_data{};
};
CaptureQueries g_capture_queries;

void capture_sized() {
    CaptureQueries& q = g_capture_queries;
    if (q.start.empty()) {
        q.start.assign(kCaptureSlots, nullptr);
        q.end.assign(kCaptureSlots, nullptr);
        q.statistics.assign(kCaptureSlots, nullptr);
    }
}

void capture_call_begin(uint32_t slot, bool statistics) {
    CaptureQueries& q = g_capture_queries;
    capture_sized();
    if (!q.start[slot]) {
        q.start[slot] = make_query(D3D11_QUERY_TIMESTAMP);
        q.end[slot] = make_query(D3D11_QUERY_TIMESTAMP);
    }
    if (statistics && !q.statistics[slot]) q.statistics[slot] = make_query(D3D11_QUERY_PIPELINE_STATISTICS);
    if (q.start[slot]) rvg_context()->End(q.start[slot]);
    if (statistics && q.statistics[slot]) rvg_context()->Begin(q.statistics[slot]);
}

void capture_call_end(uint32_t slot, bool statistics) {
    CaptureQueries& q = g_capture_queries;
    if (q.start.empty()) return;
    if (statistics && q.statistics[slot]) rvg_context()->End(q.statistics[slot]);
    if (q.end[slot]) rvg_context()->End(q.end[slot]);
}

void capture_disjoint_begin() {
    CaptureQueries& q = g_capture_queries;
    if (!q.disjoint) q.disjoint = make_query(D3D11_QUERY_TIMESTAMP_DISJOINT);
    if (q.disjoint) rvg_d3d_begin_query(q.disjoint);
}

void capture_disjoint_end() {
    if (g_capture_queries.disjoint) rvg_d3d_end_query(g_capture_queries.disjoint);
}

int capture_read_disjoint(uint64_t* frequency, bool* disjoint) {
    D3D11_QUERY_DATA_TIMESTAMP_DISJOINT data{};
    int got = get_data(g_capture_queries.disjoint, &data, sizeof data);
    *frequency = data.Frequency;
    *disjoint = data.Disjoint != 0;
    return got;
}

bool capture_slot_made(uint32_t slot, bool statistics) {
    CaptureQueries& q = g_capture_queries;
    return !q.start.empty() && q.start[slot] && q.end[slot] && (!statistics || q.statistics[slot]);
}

int capture_read_times(uint32_t slot, uint64_t* start, uint64_t* end) {
    int a = get_data(g_capture_queries.start[slot], start, sizeof *start);
    int b = get_data(g_capture_queries.end[slot], end, sizeof *end);
    return a == 0 || b == 0 ? 0 : a < 0 || b < 0 ? -1 : 1;
}

int capture_read_statistics(uint32_t slot, uint64_t out[5]) {
    D3D11_QUERY_DATA_PIPELINE_STATISTICS s{};
    int got = get_data(g_capture_queries.statistics[slot], &s, sizeof s);
    out[0] = s.IAVertices;
    out[1] = s.IAPrimitives;
    out[2] = s.VSInvocations;
    out[3] = s.CPrimitives;
    out[4] = s.PSInvocations;
    return got;
}

const RvgCaptureGpu kCaptureGpu = {capture_call_begin,    capture_call_end,  capture_disjoint_begin,
                                   capture_disjoint_end,  [] { on_context_thread(rvg_capture_read_results); },
                                   capture_read_disjoint, capture_slot_made, capture_read_times,
                                   capture_read_statistics};

// --- GPU time sections ------------------------------------------------------------------------

// One set's queries and what the context's thread last fetched of them (state 0 not fetched,
// 1 being fetched, 2 fetched: `ready` tells whether every result came).
struct SectionSet {
    ID3D11Query* disjoint = nullptr;
    std::vector<ID3D11Query*> marks = std::vector<ID3D11Query*>(kGpuSectionMarks, nullptr);
    int ended_marks = 0;
    std::atomic<int> state{0};
    int disjoint_got = 0;
    D3D11_QUERY_DATA_TIMESTAMP_DISJOINT disjoint_data{};
    std::vector<uint64_t> ticks = std::vector<uint64_t>(kGpuSectionMarks, 0);
    int marks_got = 0;
};
SectionSet g_sets[kGpuSectionSets];
std::atomic<int> g_fetching{-1};

void fetch_set(int index) {
    SectionSet& s = g_sets[index];
    s.disjoint_got = get_data(s.disjoint, &s.disjoint_data, sizeof s.disjoint_data);
    s.marks_got = 0;
    if (s.disjoint_got == 1) {
        while (s.marks_got < s.ended_marks &&
               get_data(s.marks[size_t(s.marks_got)], &s.ticks[size_t(s.marks_got)], sizeof(uint64_t)) == 1) {
            ++s.marks_got;
        }
    }
    s.state = 2;
}

void fetch_queued() {
    int index = g_fetching.exchange(-1);
    if (index >= 0) fetch_set(index);
}

// Results of the set as last fetched; asks for a new fetch when none is in.
void fetched(int index) {
    SectionSet& s = g_sets[index];
    if (s.state.load() == 2) return;
    if (s.state.load() == 1) return;
    s.state = 1;
    if (owns_context()) {
        fetch_set(index);
        return;
    }
    g_fetching = index;
    on_context_thread(fetch_queued);
}

int sections_read_disjoint(int index, uint64_t* frequency, bool* disjoint) {
    fetched(index);
    SectionSet& s = g_sets[index];
    if (s.state.load() != 2) return 0;
    if (s.disjoint_got != 1) {
        s.state = 0;  // asked again at the next frame open
        return s.disjoint_got;
    }
    *frequency = s.disjoint_data.Frequency;
    *disjoint = s.disjoint_data.Disjoint != 0;
    return 1;
}

int sections_read_mark(int index, int mark, uint64_t* ticks) {
    SectionSet& s = g_sets[index];
    if (mark >= s.marks_got) {
        s.state = 0;
        return 0;
    }
    *ticks = s.ticks[size_t(mark)];
    if (mark + 1 == s.ended_marks) s.state = 0;
    return 1;
}

const RvgGpuSectionQueries kSectionQueries = {
    [](int set) { return (g_sets[set].disjoint = make_query(D3D11_QUERY_TIMESTAMP_DISJOINT)) != nullptr; },
    [](int set) {
        g_sets[set].ended_marks = 0;
        g_sets[set].state = 0;
        rvg_d3d_begin_query(g_sets[set].disjoint);
    },
    [](int set) { rvg_d3d_end_query(g_sets[set].disjoint); },
    [](int set, int mark) { return (g_sets[set].marks[size_t(mark)] = make_query(D3D11_QUERY_TIMESTAMP)) != nullptr; },
    [](int set, int mark) {
        rvg_d3d_end_query(g_sets[set].marks[size_t(mark)]);
        g_sets[set].ended_marks = mark + 1;
    },
    sections_read_disjoint,
    sections_read_mark,
};

// --- the frame's GPU time ---------------------------------------------------------------------

// A slot's generation counts the frames it timed. The context's thread fetches a slot's results
// ahead of the executor's read, each time for the generation the slot had when the fetch was
// queued: the queries then hold that frame's timestamps (a later frame's begin comes after the
// fetch in the queue), so a late result is never taken for a later frame.
constexpr int kFrameSlots = 4;
struct FrameSlot {
    ID3D11Query* disjoint = nullptr;
    ID3D11Query* begin = nullptr;
    ID3D11Query* end = nullptr;
    uint32_t ended = 0;    // the executor's: frames timed
    uint32_t fetched = 0;  // the generation whose result is in
    double ms = -1.0;      // its GPU time; negative: disjoint, or no frequency
};
FrameSlot g_frame_slots[kFrameSlots];
std::mutex g_frame_lock;

bool frame_slot_valid(int slot) { return slot >= 0 && slot < kFrameSlots; }

void release(ID3D11Query*& query) {
    if (query) query->Release();
    query = nullptr;
}

void fetch_frame_slot(int slot, uint32_t generation) {
    FrameSlot& f = g_frame_slots[slot];
    std::lock_guard lock(g_frame_lock);
    if (generation == 0 || f.fetched == generation) return;
    D3D11_QUERY_DATA_TIMESTAMP_DISJOINT disjoint{};
    uint64_t begin = 0, end = 0;
    if (get_data(f.disjoint, &disjoint, sizeof disjoint) != 1 || get_data(f.begin, &begin, sizeof begin) != 1 ||
        get_data(f.end, &end, sizeof end) != 1) {
        return;
    }
    f.ms = !disjoint.Disjoint && disjoint.Frequency != 0 && end >= begin
               ? double(end - begin) * 1000.0 / double(disjoint.Frequency)
               : -1.0;
    f.fetched = generation;
}

// Queued on the D3D thread: fetches every slot whose last timed frame has no result yet.
void queue_frame_fetches() {
    struct Record {
        RvgCallRecord head;
        uint32_t generation[kFrameSlots];
    };
    uint32_t generation[kFrameSlots] = {};
    bool any = false;
    {
        std::lock_guard lock(g_frame_lock);
        for (int s = 0; s < kFrameSlots; ++s) {
            const FrameSlot& f = g_frame_slots[s];
            if (f.ended != f.fetched) generation[s] = f.ended;
            any = any || generation[s] != 0;
        }
    }
    if (!any) return;
    RvgCallRecord* record = rvg_d3d_alloc(sizeof(Record));
    if (!record) return;
    record->replay = [](RvgCallRecord* r) {
        const Record* fetch = reinterpret_cast<const Record*>(r);
        for (int s = 0; s < kFrameSlots; ++s) fetch_frame_slot(s, fetch->generation[s]);
    };
    std::memcpy(reinterpret_cast<Record*>(record)->generation, generation, sizeof generation);
    rvg_d3d_commit(record);
    rvg_d3d_publish();
}

}  // namespace

bool rvg_gpu_queries_make(int slot) {
    if (!frame_slot_valid(slot) || !rvg_device()) return false;
    FrameSlot& f = g_frame_slots[slot];
    std::lock_guard lock(g_frame_lock);
    release(f.disjoint);
    release(f.begin);
    release(f.end);
    f.disjoint = make_query(D3D11_QUERY_TIMESTAMP_DISJOINT);
    f.begin = make_query(D3D11_QUERY_TIMESTAMP);
    f.end = make_query(D3D11_QUERY_TIMESTAMP);
    if (f.disjoint && f.begin && f.end) return true;
    // A failed creation leaves the frame untimed; the next frame at this slot tries again.
    release(f.disjoint);
    release(f.begin);
    release(f.end);
    return false;
}

void rvg_gpu_queries_begin(int slot) {
    if (!frame_slot_valid(slot)) return;
    if (!owns_context()) queue_frame_fetches();
    FrameSlot& f = g_frame_slots[slot];
    rvg_d3d_begin_query(f.disjoint);
    rvg_d3d_end_query(f.begin);
}

void rvg_gpu_queries_end(int slot) {
    if (!frame_slot_valid(slot)) return;
    FrameSlot& f = g_frame_slots[slot];
    {
        std::lock_guard lock(g_frame_lock);
        if (++f.ended == 0) f.ended = 1;  // 0 means no frame
    }
    rvg_d3d_end_query(f.end);
    rvg_d3d_end_query(f.disjoint);
}

bool rvg_gpu_queries_read(int slot, double* milliseconds) {
    if (!frame_slot_valid(slot)) return false;
    FrameSlot& f = g_frame_slots[slot];
    if (owns_context()) {
        uint32_t ended = 0;
        {
            std::lock_guard lock(g_frame_lock);
            ended = f.ended;
        }
        fetch_frame_slot(slot, ended);
    }
    std::lock_guard lock(g_frame_lock);
    if (f.ended == 0 || f.fetched != f.ended || f.ms < 0.0) return false;
    *milliseconds = f.ms;
    return true;
}

void rvg_context_flush() {
    if (rvg_context()) on_context_thread([] { rvg_context()->Flush(); });
}

void rvg_diag_queries_install() {
    if (!rvg_device()) return;
    rvg_capture_gpu_install(&kCaptureGpu);
    rvg_gpu_sections_install(&kSectionQueries);
}
