// A test bus that joins two link nodes in one process: each side sees itself as node 0 and the
// other as node 1, passes mailboxes to the other and swaps frame records with it. A side's
// mailbox holds one message of each kind until the other takes it (a second send of that kind is
// busy till then). The wire can cut, delay or garble the records it carries to side 1, and garble
// the kind of the messages it carries.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "console/link/link_bus.h"

class LinkWire {
public:
    enum Fault { kNone, kCut, kDelay, kGarble, kWrongSlot, kHugeSize };

    LinkWire();
    // The driver of side 0 or 1.
    const LinkBusDriver* side(int s) const { return &drivers_[s]; }
    // The fault done to the record side 1 receives in the frame of the sequence.
    void faultAt(uint32_t sequence, Fault fault) {
        faultSequence_ = sequence;
        fault_ = fault;
    }
    uint8_t ids[2][8] = {{0x01, 0, 0, 0, 0, 0, 0, 1}, {0x02, 0, 0, 0, 0, 0, 0, 2}};
    // The bus resets either side asked for.
    int resets = 0;
    // From now on the wire flips this bit of every message's command byte (0: none).
    void garbleCommands(uint8_t bits) {
        std::lock_guard lock(mutex_);
        garbleBits_ = bits;
    }

private:
    struct Side {
        LinkWire* wire;
        int index;
    };
    static void status(void* c, LinkBusStatus* out);
    static void readMailbox(void* c, int node, uint8_t out[8], int command);
    static void clearMailbox(void* c, int node, uint8_t out[8], int command);
    static int sendMailbox(void* c, const uint8_t mailbox[8]);
    static int transfer(void* c, const uint8_t* own, uint8_t* receive, int size, int mode, uint32_t sequence);
    static int reset(void* c) {
        ++static_cast<Side*>(c)->wire->resets;
        return 0;
    }
    static void setCallback(void*, void (*)(void*), void*) {}
    // The slot of a side in the sorted order both sides share.
    int slotOf(int s) const { return std::memcmp(ids[s], ids[1 - s], 8) > 0 ? 0 : 1; }

    Side sides_[2];
    LinkBusDriver drivers_[2];
    uint8_t mailboxes_[2][16][8] = {};  // what each side sent, by kind, not yet taken
    uint8_t garbleBits_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    uint8_t posted_[2][kLinkRecordBytes] = {};
    uint8_t previous_[2][kLinkRecordBytes] = {};
    uint32_t postedSequence_[2] = {};
    uint32_t taken_[2] = {};
    uint32_t faultSequence_ = 0;
    Fault fault_ = kNone;
};
