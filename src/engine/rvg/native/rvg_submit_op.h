// Hands one bound-state operation to the submit thread: while submission is active and this is
// not the submit thread, its arguments (and a copied block) go into a submit record whose replay
// runs the operation there; otherwise the operation runs at once.
#pragma once

#include <cstring>

#include "engine/rvg/native/rvg_queue.h"

template <class Args>
struct RvgOpRecord : RvgCallRecord {
    Args args;
};

template <class Args, void (*Body)(const Args& args, const uint8_t* block)>
void rvg_submit_op_replay(RvgCallRecord* record) {
    const uint8_t* block =
        record->data_offset ? reinterpret_cast<const uint8_t*>(record) + record->data_offset : nullptr;
    Body(static_cast<RvgOpRecord<Args>*>(record)->args, block);
}

template <class Args, void (*Body)(const Args& args, const uint8_t* block)>
void rvg_submit_op(const Args& args, const void* block = nullptr, uint32_t length = 0) {
    if (!rvg_submit_active.load() || rvg_on_submit_thread()) {
        Body(args, static_cast<const uint8_t*>(block));
        return;
    }
    uint32_t fixed = rvg_record_round(sizeof(RvgOpRecord<Args>));
    auto* record = static_cast<RvgOpRecord<Args>*>(rvg_submit_alloc(length ? fixed + length : fixed));
    record->replay = rvg_submit_op_replay<Args, Body>;
    std::memcpy(static_cast<void*>(&record->args), &args, sizeof(Args));
    if (length) {
        record->data_offset = fixed;
        std::memcpy(reinterpret_cast<uint8_t*>(record) + fixed, block, length);
    }
    rvg_submit_commit(record);
}
