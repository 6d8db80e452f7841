// The link-battle exchange: one control record a console swapped with every other console each
// frame, by a thread of its own that the game's frame code meets through two semaphores.
//
// A record: the 100-byte control packet, the frame's sequence (32-bit little-endian), the
// sender's slot, the packet's size, a CRC-32 over the record with its own four bytes zero, and
// the end code in the last byte. Nothing a peer sends is trusted: a record whose slot, size,
// sequence or CRC does not hold is refused with a log line and the frame fails.
#pragma once

#include <cstdint>

#include "console/link/link_bus.h"

constexpr int kLinkPacketBytes = 100;
constexpr uint8_t kLinkEndAbort = 128, kLinkEndQuit = 129;

struct LinkExchange {
    // One step of the exchange thread after the game's request: 1 the reply is due, -1 the
    // request is to be made again, 0 nothing (wait for the game).
    int step();
    // Starts over: the first transfer next, the buffers clear.
    void reset(int ownSlot, int nodeCount);
    void setOwnPacket(const uint8_t packet[kLinkPacketBytes]);
    // The packet a slot sent last (none for an empty slot or this console's own).
    const uint8_t* receivedPacket(int slot) const;
    // Seals the own record for a transfer of the sequence.
    void seal(uint32_t frame);
    // Checks a peer's record of the sequence; false (logged) when it is refused.
    bool accept(int slot, const uint8_t* record, uint32_t frame) const;

    const LinkBusDriver* bus = nullptr;  // null: the bus in use
    int32_t ownSlot = -1;
    int32_t nodeCount = 0;
    uint8_t own[kLinkRecordBytes] = {};
    uint8_t receive[kLinkReceiveBytes] = {};
    uint8_t received[kLinkNodes * kLinkRecordBytes] = {};
    uint32_t sequence = 0;
    uint8_t pendingEnd = 0;
    uint8_t lastSentEnd = 0;
    int32_t state = 0;   // 0 running, 128 aborted, 129 ended
    int32_t status = 0;  // 0 running, 1 ended, 2 or 3 after a bus poll
    bool first = true, resync = false, retryPermitted = false, busChanged = false;

private:
    const LinkBusDriver& driver() const { return bus ? *bus : link_bus(); }
    int transferred(int result, uint32_t frame);
};

// The game's exchange on a thread of its own.
void link_exchange_start(int ownSlot, int nodeCount);
void link_exchange_stop();
// Once a frame: 1 when a transfer's records were taken (and the next requested), else 0.
int link_exchange_poll(const uint8_t ownPacket[kLinkPacketBytes]);
const uint8_t* link_exchange_received(int slot);
void link_exchange_abort();
void link_exchange_end();
int link_exchange_aborted();
int link_exchange_ended();
int link_exchange_retry();
int link_exchange_retry_awaited();
int link_exchange_running();
// 0 running, 1 ended, 2 or 3 after a bus poll.
int link_exchange_status();
// An ended exchange (not an aborted one) runs its frames again.
void link_exchange_resume();
