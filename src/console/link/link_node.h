// The link node: finds the consoles on the i.LINK bus, orders them by their ids and passes
// short mailbox messages between them. One node object for the game; tests make more over a
// driver of their own.
#pragma once

#include <cstdint>

#include "console/link/link_bus.h"

// Message kinds (high four bits of a mailbox's command byte); the low four bits name the
// target: a slot kind 0 (found by the bus scan), 1 (racing) or 2 (watching), 3 both racing and
// watching, 15 the whole bus.
constexpr uint8_t kLinkData = 0x10, kLinkReady = 0x20, kLinkSync = 0x30, kLinkHello = 0x40;
constexpr int kLinkFound = 0, kLinkRacing = 1, kLinkWatching = 2, kLinkRacingOrWatching = 3, kLinkAll = 15, kLinkNoKind = 15;

class omk1394 {
public:
    // Link id from the construction value: its lowest byte, its second, its fourth, then 0.
    explicit omk1394(uint32_t construction, const LinkBusDriver* bus = nullptr);
    static omk1394* instance();
    static void setInstance(omk1394* node);

    void clear();
    // Reads the bus: 1 with this console among at most 8 nodes (the bus is then valid), else 0.
    // The nodes found that have no kind yet become kind 0.
    int read_bus();
    // This console's slot, -1 while the bus is not valid.
    int ownNode() const { return busValid ? ownSlot : -1; }
    // The number of racing nodes, -1 while the bus is not valid.
    int firstPeerNode() const { return busValid ? racingCount : -1; }

    // Each sends once; 0 sent (a group with no other node is sent nothing), else the bus was busy.
    int send_hello(int target);
    int send_ready(int target, uint8_t value);
    int send_sync(int target);
    // Up to 7 data bytes.
    int send_data(int target, const uint8_t* data, int size);
    // Counts the nodes of the target whose mailbox holds a message of the kind sent to the target
    // (target 15: to any group), keeping each one's message in its incoming mailbox; with take
    // set the senders' mailboxes are cleared (they may send the next). A mailbox whose command is
    // no known message is refused.
    int poll(int target, uint8_t kind, int take);
    // The nodes of the target other than this one: how many answers a wait expects.
    int expectedOf(int target) const;
    void set_target(int to) { target = to; }
    // Sends a sync to the target and waits for the answers of all its nodes: 1 when they came.
    int sync(int target);
    // Over successive calls: the first sends a sync and gives 0; a later one gives 1 once every
    // node of the target answered.
    int wait_ready(int target);
    // Clears the incoming mailboxes and waits for the target's data messages: flag 1 for all its
    // nodes (else one is enough), flag 2 gives 0 at once when they are not there, flag 4 after
    // two polls. The messages are taken and stay in the incoming mailboxes: 1; else 0.
    int waitFrames(int target, int flags);
    // When ready messages of the current target are there: syncs with a target other than 15,
    // takes them and gives the last received byte in out: 1; else 0.
    int take_ready(uint8_t* out);
    // Sends until the bus takes it (a peer still holding the last message of the kind makes it
    // busy); false when the wait gives up.
    bool sendWaiting(uint8_t kind, int target, const uint8_t* data, int size);
    void set_kind(int slot, int kind);
    // 0 when a node's hello carries another link id, else 1.
    int hellos_match();
    const uint8_t* mailbox(int slot) const { return slot >= 0 && slot < kLinkNodes ? incoming[slot] : nullptr; }

    uint8_t linkId[4] = {};
    uint8_t outgoing[8] = {};
    uint8_t incoming[kLinkNodes][8] = {};
    int32_t ownSlot = -1;
    int32_t lastKind = kLinkNoKind;
    int32_t nodeCount = 0, racingCount = 0, watchingCount = 0, expected = 0;
    int32_t target = 0, waiting = 0, busValid = 0;
    int32_t slots[kLinkNodes] = {};
    int32_t kinds[kLinkNodes] = {};
    int32_t lastSender = -1;
    uint8_t lastByte = 0;
    // Between two polls of a wait the game lets a frame pass; a wait gives up after pollLimit
    // polls (ten seconds of frames), where the console would have waited for ever.
    void (*waitFrame)() = nullptr;
    int32_t pollLimit = 600;

private:
    const LinkBusDriver& bus() const { return bus_ ? *bus_ : link_bus(); }
    int send(uint8_t kind, int target, const uint8_t* data, int size);
    void frame() const;
    bool inTarget(int slot, int target) const;
    const LinkBusDriver* bus_;
};

// The game's node: made at boot over the bus in use, the link port bound, the bus's reset
// reports noted.
void link_init();
// 1 once the bus reported a reset (never on the PC's empty bus), until cleared.
int linkBusResetReported();
void linkClearBusReset();
int linkOwnNode();
int linkFirstPeerNode();
