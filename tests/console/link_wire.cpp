/*
 * Carries mailboxes and fixed-size records between two sides in one process; the callbacks here
 * find their side and the shared wire through the context pointer. Mailboxes are polled: a send
 * fills a box, and the other side reads it, then clears it to free it. A transfer is a meeting:
 * both sides call it from different threads with the same sequence, and each blocks until the
 * other has posted, then until the other has taken.
 */
#include "link_wire.h"

#include <chrono>

#include "base/data/inflate_base.h"

LinkWire::LinkWire() {
    for (int s = 0; s < 2; ++s) {
        // The drivers keep pointers into this object, so it must stay at one address and outlive
        // whoever uses them.
        sides_[s] = {this, s};
        drivers_[s] = {&sides_[s], status, readMailbox, clearMailbox, sendMailbox, transfer, reset, setCallback};
    }
}

void LinkWire::status(void* c, LinkBusStatus* out) {
    auto* side = static_cast<Side*>(c);
    std::memset(out, 0, sizeof *out);
    out->nodeCount = 2;
    out->presence = 3;
    std::memcpy(out->nodeIds[0], side->wire->ids[side->index], 8);
    std::memcpy(out->nodeIds[1], side->wire->ids[1 - side->index], 8);
}

void LinkWire::readMailbox(void* c, int node, uint8_t out[8], int command) {
    auto* side = static_cast<Side*>(c);
    std::lock_guard lock(side->wire->mutex_);
    // Node 1 is the other side; node 0 is this one.
    if (node == 1) std::memcpy(out, side->wire->mailboxes_[1 - side->index][(command >> 4) & 15], 8);
    else std::memset(out, 0, 8);
}

void LinkWire::clearMailbox(void* c, int node, uint8_t out[8], int command) {
    auto* side = static_cast<Side*>(c);
    std::lock_guard lock(side->wire->mutex_);
    if (node == 1) std::memset(side->wire->mailboxes_[1 - side->index][(command >> 4) & 15], 0, 8);
    std::memset(out, 0, 8);
}

int LinkWire::sendMailbox(void* c, const uint8_t mailbox[8]) {
    auto* side = static_cast<Side*>(c);
    LinkWire& w = *side->wire;
    std::lock_guard lock(w.mutex_);
    uint8_t* box = w.mailboxes_[side->index][(mailbox[0] >> 4) & 15];
    // A nonzero command byte marks the box as full. The box is picked before garbling, so command
    // 0x21 with bits 0x10 lies in box 2 but reads as 0x31.
    if (box[0] != 0) return 1;
    std::memcpy(box, mailbox, 8);
    box[0] ^= w.garbleBits_;
    return 0;
}

int LinkWire::transfer(void* c, const uint8_t* own, uint8_t* receive, int size, int, uint32_t sequence) {
    auto* side = static_cast<Side*>(c);
    LinkWire& w = *side->wire;
    const int me = side->index, other = 1 - me;
    if (size != kLinkRecordBytes) return kLinkTransferFailed;
    std::unique_lock lock(w.mutex_);
    // Saved before the overwrite, so that kDelay can hand out the record of the transfer before;
    // at the first transfer that is all zeros.
    std::memcpy(w.previous_[me], w.posted_[me], kLinkRecordBytes);
    std::memcpy(w.posted_[me], own, kLinkRecordBytes);
    w.postedSequence_[me] = sequence;
    w.changed_.notify_all();
    // Both sides meet at each sequence; a side that never comes fails the transfer.
    if (!w.changed_.wait_for(lock, std::chrono::seconds(10), [&] { return w.postedSequence_[other] >= sequence; }))
        return kLinkTransferFailed;
    std::memset(receive, 0, kLinkNodes * kLinkRecordBytes);
    // The larger id takes slot 0, so with the default ids side 1 comes first in both buffers.
    // Equal ids would send both records to slot 1.
    uint8_t* mine = receive + w.slotOf(me) * kLinkRecordBytes;
    uint8_t* theirs = receive + w.slotOf(other) * kLinkRecordBytes;
    std::memcpy(mine, own, kLinkRecordBytes);
    std::memcpy(theirs, w.posted_[other], kLinkRecordBytes);
    if (me == 1 && sequence == w.faultSequence_) {
        switch (w.fault_) {
        case kCut: std::memset(theirs + 60, 0, kLinkRecordBytes - 60); break;
        case kDelay: std::memcpy(theirs, w.previous_[other], kLinkRecordBytes); break;
        case kGarble: theirs[17] ^= 0x40; break;
        case kWrongSlot: theirs[104] = 7; break;
        case kHugeSize: theirs[105] = 0xFF; break;
        case kNone: break;
        }
    }
    if (me == 1 && sequence == w.faultSequence_ && (w.fault_ == kWrongSlot || w.fault_ == kHugeSize)) {
        // A well-made record that lies: its check sum holds.
        std::memset(theirs + 108, 0, 4);
        // The sum covers the whole record with its own four bytes zeroed, and is stored lowest
        // byte first: 0x11223344 becomes 44 33 22 11.
        const uint32_t crc = GZIP::crc32(theirs, kLinkRecordBytes);
        for (int i = 0; i < 4; ++i) theirs[108 + i] = uint8_t(crc >> (8 * i));
    }
    // The records of this sequence stay until both have taken them.
    w.taken_[me] = sequence;
    w.changed_.notify_all();
    w.changed_.wait_for(lock, std::chrono::seconds(10), [&] { return w.taken_[other] >= sequence; });
    return kLinkTransferDone;
}
