// The i.LINK bus driver that the link node and the link-battle exchange run over. The PC has
// no such bus: its driver reports an empty bus, reads empty mailboxes and fails every frame
// transfer. Tests put a driver of their own in its place.
#pragma once

#include <cstdint>

// The bus status record: nineteen 32-bit words.
struct LinkBusStatus {
    uint8_t nodeIds[8][8];  // each present node's 8-byte id
    uint32_t nodeCount;
    uint32_t word;
    uint32_t presence;  // bit i: node i is present
};
static_assert(sizeof(LinkBusStatus) == 19 * 4);

// A frame transfer's results.
constexpr int kLinkTransferDone = 0;
constexpr int kLinkTransferFailed = 3;
// The exchange's receive buffer: eight nodes' records and room to spare.
constexpr int kLinkReceiveBytes = 1024;
constexpr int kLinkRecordBytes = 124;
constexpr int kLinkNodes = 8;

struct LinkBusDriver {
    void* context;
    void (*status)(void* context, LinkBusStatus* out);
    // A node's mailbox holding a message of the command's kind (8 zero bytes when none).
    void (*readMailbox)(void* context, int node, uint8_t out[8], int command);
    // Takes the node's message of the command's kind: the node may send the next one.
    void (*clearMailbox)(void* context, int node, uint8_t out[8], int command);
    // 0: sent; else busy (a node has not taken the last message of that kind yet).
    int (*sendMailbox)(void* context, const uint8_t mailbox[8]);
    // Sends this node's record and fills the receive buffer with every node's, slot by slot.
    int (*transfer)(void* context, const uint8_t* own, uint8_t* receive, int recordSize, int mode, uint32_t sequence);
    int (*reset)(void* context);
    void (*setCallback)(void* context, void (*callback)(void*), void* argument);
};

// The PC's driver: no nodes, no mailboxes, no transfers.
const LinkBusDriver& link_empty_bus();
// The driver in use (the empty bus unless one is set; null sets the empty bus again).
const LinkBusDriver& link_bus();
void link_set_bus(const LinkBusDriver* driver);
int link_bus_reset();
