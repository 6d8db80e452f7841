// How a call wrapper routes one call sequence (its fixed arguments and an optional copied block):
// a D3D-level call runs now, goes to a submit worker's buffer, is queued for the D3D thread or is
// handed to the submit thread, by the calling thread's flags; a submit-level call is queued for
// the submit thread while submission is active, else made as a D3D-level call. An operation
// handed to the submit thread whole (a bound-state operation, a draw's submission) has only the
// submit-level form: queued for the submit thread while submission is active, else run at once on
// the caller. Shared by the units that define call wrappers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "engine/d3d/rvg_queue.h"

namespace rvg_route {

// A call's fixed arguments behind the record header; a copied block, if any, follows at the
// fixed part's rounded end.
template <class Args>
struct ArgsRecord : RvgCallRecord {
    Args args;
};

template <class Args>
using run_fn = void (*)(const Args& args, const uint8_t* block);

template <class Args, run_fn<Args> Run>
void d3d_call(const Args& args, const uint8_t* block = nullptr, uint32_t length = 0);
template <class Args, run_fn<Args> Run>
void d3d_call_unrouted(const Args& args, const uint8_t* block, uint32_t length);

template <class Args>
ArgsRecord<Args>* fill(RvgCallRecord* record, rvg_replay_fn replay, const Args& args, const uint8_t* block,
                       uint32_t length) {
    auto* r = static_cast<ArgsRecord<Args>*>(record);
    r->replay = replay;
    std::memcpy(static_cast<void*>(&r->args), &args, sizeof(Args));
    if (length) {
        r->data_offset = rvg_record_round(sizeof(ArgsRecord<Args>));
        std::memcpy(reinterpret_cast<uint8_t*>(r) + r->data_offset, block, length);
    }
    return r;
}

template <class Args>
size_t record_size(uint32_t length) {
    return length ? rvg_record_round(sizeof(ArgsRecord<Args>)) + length : sizeof(ArgsRecord<Args>);
}

template <class Args>
const uint8_t* block_of(RvgCallRecord* record) {
    return record->data_offset ? reinterpret_cast<const uint8_t*>(record) + record->data_offset : nullptr;
}

template <class Args, run_fn<Args> Run>
void replay_d3d(RvgCallRecord* record) {
    Run(static_cast<ArgsRecord<Args>*>(record)->args, block_of<Args>(record));
}

template <class Args, run_fn<Args> Run>
void replay_submit(RvgCallRecord* record) {
    // The block's length is what follows the fixed part.
    uint32_t length = record->data_offset ? record->size - record->data_offset : 0;
    d3d_call<Args, Run>(static_cast<ArgsRecord<Args>*>(record)->args, block_of<Args>(record), length);
}

template <class Args, run_fn<Args> Run>
void submit_call(const Args& args, const uint8_t* block = nullptr, uint32_t length = 0) {
    if (rvg_submit_active.load() && !rvg_on_submit_thread()) {
        RvgCallRecord* record = rvg_submit_alloc(record_size<Args>(length));
        fill(record, replay_submit<Args, Run>, args, block, length);
        rvg_submit_commit(record);
        return;
    }
    d3d_call_unrouted<Args, Run>(args, block, length);
}

// An operation with a submit-level form only; its record's replay runs the operation itself.
template <class Args, run_fn<Args> Run>
void op_call(const Args& args, const uint8_t* block = nullptr, uint32_t length = 0) {
    if (rvg_submit_active.load() && !rvg_on_submit_thread()) {
        RvgCallRecord* record = rvg_submit_alloc(record_size<Args>(length));
        fill(record, replay_d3d<Args, Run>, args, block, length);
        rvg_submit_commit(record);
        return;
    }
    Run(args, block);
}

// As op_call, with the arguments written by `make` into the record itself: a large argument
// block is not built on the caller's stack first and copied.
template <class Args, run_fn<Args> Run, class Make>
void op_call_made(const Make& make) {
    if (rvg_submit_active.load() && !rvg_on_submit_thread()) {
        RvgCallRecord* record = rvg_submit_alloc(record_size<Args>(0));
        auto* r = static_cast<ArgsRecord<Args>*>(record);
        r->replay = replay_d3d<Args, Run>;
        make(*new (static_cast<void*>(&r->args)) Args);
        rvg_submit_commit(record);
        return;
    }
    Args args;
    make(args);
    Run(args, nullptr);
}

template <class Args, run_fn<Args> Run>
void d3d_call(const Args& args, const uint8_t* block, uint32_t length) {
    if (rvg_route_via_submit()) {
        submit_call<Args, Run>(args, block, length);
        return;
    }
    d3d_call_unrouted<Args, Run>(args, block, length);
}

template <class Args, run_fn<Args> Run>
void d3d_call_unrouted(const Args& args, const uint8_t* block, uint32_t length) {
    rvg_run_pending_call();
    if (RvgRecordBuffer* buffer = rvg_record_buffer()) {
        fill(rvg_record_alloc(*buffer, record_size<Args>(length)), replay_d3d<Args, Run>, args, block, length);
        buffer->count++;
        return;
    }
    if (rvg_d3d_thread_runs() && !rvg_on_d3d_thread()) {
        RvgCallRecord* record = rvg_d3d_alloc(record_size<Args>(length));
        fill(record, replay_d3d<Args, Run>, args, block, length);
        rvg_d3d_commit(record);
        return;
    }
    Run(args, block);
}

}  // namespace rvg_route
