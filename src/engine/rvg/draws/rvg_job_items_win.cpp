// The job's state and texture items: made by the executor, applied by the thread that builds
// the job (a submit worker, or the submit thread) in the job's order.
#include "engine/rvg/draws/rvg_job_items.h"

#include <atomic>
#include <cstring>

#include "engine/d3d/rvg_call_route.h"
#include "engine/rvg/draws/rvg_submit_workers.h"

namespace {

// The texture side of a draw state: what a replay works out again (or takes from the record's
// texture changes) over a whole state taken from the record.
struct TextureSide {
    bool skipped;
    uint8_t skip_reason;
    bool textured;
    uint32_t topology;
    RvgTextureBind texture;
    uint32_t flags;
    uint8_t ta0, ta1;
    uint32_t prim_word;
    uint8_t alpha_byte;
    bool drawn_list_started;
    ID3D11DepthStencilView* mirror_dsv;
    bool texture_target_mergeable;
};

TextureSide texture_side(const RvgDrawState& s) {
    return TextureSide{s.skipped, s.skip_reason, s.textured, s.topology, s.texture, s.flags, s.ta0, s.ta1,
                       s.prim_word, s.alpha_byte, s.drawn_list_started, s.mirror_dsv, s.texture_target_mergeable};
}

void texture_side_put(RvgDrawState& s, const TextureSide& t) {
    s.skipped = t.skipped;
    s.skip_reason = t.skip_reason;
    s.textured = t.textured;
    s.topology = t.topology;
    s.texture = t.texture;
    s.flags = t.flags;
    s.ta0 = t.ta0;
    s.ta1 = t.ta1;
    s.prim_word = t.prim_word;
    s.alpha_byte = t.alpha_byte;
    s.drawn_list_started = t.drawn_list_started;
    s.mirror_dsv = t.mirror_dsv;
    s.texture_target_mergeable = t.texture_target_mergeable;
}

// A state item: the replayed run's recorded state (read where the job is built: a record a frame
// drops is kept until the frame's jobs are spliced) with the executor's texture side and target
// views; whole when it starts a new state.
struct StateItem {
    const RvgDrawState* recorded;
    TextureSide side;
    RvgStateViews views;
    bool whole;
};

// A texture item: only the texture side changed over the state item before it.
struct TextureItem {
    TextureSide side;
};

void state_item_apply(const StateItem& item, const uint8_t*) {
    RvgSubmitState& received = rvg_submit_state_receive(item.whole);
    std::memcpy(&received.state, item.recorded, sizeof received.state);
    texture_side_put(received.state, item.side);
    received.views = item.views;
}

void texture_item_apply(const TextureItem& item, const uint8_t*) {
    texture_side_put(rvg_submit_state_receive(false).state, item.side);
}

// The recorded state the open job's last state item named (null: none since the job began, or a
// state went whole since).
const RvgDrawState* g_item_recorded = nullptr;
std::atomic<uint32_t> g_state_items{0}, g_texture_items{0};

}  // namespace

bool rvg_job_state_item(const RvgStateViews& views, bool whole) {
    const RvgDrawState* recorded = rvg_state_recorded();
    if (!rvg_job_is_open() || !recorded) {
        g_item_recorded = nullptr;
        return false;
    }
    // Only what the item carries may differ from the record: anything else goes whole.
    const RvgDrawState& s = rvg_draw_state();
    RvgDrawState rebuilt;
    std::memcpy(&rebuilt, recorded, sizeof rebuilt);
    const TextureSide side = texture_side(s);
    texture_side_put(rebuilt, side);
    if (std::memcmp(&rebuilt, &s, sizeof rebuilt) != 0) {
        g_item_recorded = nullptr;
        return false;
    }
    if (!whole && g_item_recorded == recorded) {
        rvg_route::op_call<TextureItem, texture_item_apply>(TextureItem{side});
        g_texture_items.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    rvg_route::op_call<StateItem, state_item_apply>(StateItem{recorded, side, views, whole});
    g_item_recorded = recorded;
    g_state_items.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void rvg_job_items_restart() { g_item_recorded = nullptr; }

void rvg_job_items_counted(uint32_t* state_items, uint32_t* texture_items) {
    *state_items = g_state_items.load();
    *texture_items = g_texture_items.load();
}
