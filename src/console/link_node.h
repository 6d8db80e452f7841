// The link node: finds the consoles on the i.LINK bus, orders them by their ids and passes
// short mailbox messages between them. One node object for the game; tests make more over a
// driver of their own.
#pragma once

#include <cstdint>

#include "console/link_bus.h"

// Message kinds (high four bits of a mailbox's command byte); the low four bits name the
// target: a slot kind 1 (racing) or 2 (watching), 3 both, 15 the whole bus.
constexpr uint8_t kLinkData = 0x10, kLinkReady = 0x20, kLinkSync = 0x30, kLinkHello = 0x40;
constexpr int kLinkRacing = 1, kLinkWatching = 2, kLinkRacingOrWatching = 3, kLinkAll = 15, kLinkNoKind = 15;

class omk1394 {
public:
    // Link id from the construction value: its lowest byte, its second, its fourth, then 0.
    explicit omk1394(uint32_t construction, const LinkBusDriver* bus = nullptr);
    static omk1394* instance();
    static void setInstance(omk1394* node);

    void clear();
    // Reads the bus: 1 with this console among at most 8 nodes (the bus is then valid), else 0.
    int read_bus();
    // This console's slot, -1 while the bus is not valid.
    int ownNode() const { return busValid ? ownSlot : -1; }
    // The number of racing nodes, -1 while the bus is not valid.
    int firstPeerNode() const { return busValid ? racingCount : -1; }

    void send_hello(int target);
    void send_ready(int target, uint8_t value);
    void send_sync(int target);
    // Up to 7 data bytes.
    void send_data(int target, const uint8_t* data, int size);
    // Counts the nodes of the target whose mailbox holds a message of the kind; with take set
    // their mailboxes are cleared. A mailbox whose command is no known message is refused.
    int poll(int target, uint8_t kind, int take);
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

private:
    const LinkBusDriver& bus() const { return bus_ ? *bus_ : link_bus(); }
    void send(uint8_t kind, int target, const uint8_t* data, int size);
    bool inTarget(int slot, int target) const;
    const LinkBusDriver* bus_;
};

// The game's node: made at boot over the bus in use, the link port bound.
void link_init();
int linkOwnNode();
int linkFirstPeerNode();
