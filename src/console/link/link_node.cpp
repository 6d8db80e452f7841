/*
 * Gives each console on the bus a slot and passes eight-byte messages between groups of slots.
 * read_bus fills the slots, set_kind sorts them into groups, and every send and wait then picks
 * its nodes by group. All receiving goes through poll, which keeps one message per slot in
 * incoming, so a later message of another kind overwrites an earlier one. The waits differ in
 * whether they count messages while leaving them in the mailboxes or take them at once.
 */
#include "console/link/link_node.h"

#include "console/link/link_setup.h"

#include <algorithm>
#include <cstring>

#include "base/log/log.h"
#include "kernel/kernel.h"

namespace {
omk1394* g_node = nullptr;
volatile int g_busReset = 0;
}  // namespace

omk1394::omk1394(uint32_t construction, const LinkBusDriver* bus) : bus_(bus) {
    linkId[0] = uint8_t(construction);
    linkId[1] = uint8_t(construction >> 8);
    // The third byte is passed over: 0x20002 gives the id 02 00 00 00.
    linkId[2] = uint8_t(construction >> 24);
    linkId[3] = 0;
    clear();
}

omk1394* omk1394::instance() { return g_node; }
void omk1394::setInstance(omk1394* node) { g_node = node; }

// The link id, waitFrame and pollLimit keep their values. Until the next successful read_bus,
// ownNode and firstPeerNode give -1.
void omk1394::clear() {
    nodeCount = racingCount = watchingCount = expected = 0;
    for (int i = 0; i < kLinkNodes; ++i) {
        slots[i] = -1;
        kinds[i] = kLinkNoKind;
    }
    ownSlot = -1;
    lastKind = kLinkNoKind;
    std::memset(outgoing, 0, sizeof outgoing);
    std::memset(incoming, 0, sizeof incoming);
    busValid = 0;
}

// A slot is a place in the sorted list and slots[] holds the bus's node number for it. Sorting by
// id gives the same slots on every console that sees the same ids, whatever number the bus gives
// each node.
int omk1394::read_bus() {
    LinkBusStatus status{};
    bus().status(bus().context, &status);
    if (status.nodeCount > uint32_t(kLinkNodes)) return 0;
    int count = 0;
    for (int i = 0; i < kLinkNodes; ++i) slots[i] = -1;
    for (int i = 0; i < kLinkNodes; ++i)
        if (status.presence & (1u << i)) slots[count++] = i;
    // Descending ids, compared from their first byte.
    std::sort(slots, slots + count, [&](int a, int b) { return std::memcmp(status.nodeIds[a], status.nodeIds[b], 8) > 0; });
    // A node the scan finds is in the found group (kind 0) until the screens give it a kind.
    for (int i = 0; i < count; ++i)
        if (kinds[i] == kLinkNoKind) kinds[i] = kLinkFound;
    ownSlot = -1;
    // Node number 0 is taken as this console, so its slot is wherever the sort put node 0. With
    // ids that rank node 2 first and node 0 second, ownSlot is 1.
    for (int i = 0; i < count; ++i)
        if (slots[i] == 0) ownSlot = i;
    if (ownSlot < 0) return 0;
    nodeCount = count;
    busValid = 1;
    return 1;
}

// The command byte joins kind and target: ready (0x20) to group 3 is 0x23. The message stays in
// outgoing even when the group is empty and nothing is sent; link_exchange_frame reads this
// console's own data from there.
int omk1394::send(uint8_t kind, int to, const uint8_t* data, int size) {
    std::memset(outgoing, 0, sizeof outgoing);
    outgoing[0] = uint8_t(kind | (to & 15));
    if (data && size > 0) std::memcpy(outgoing + 1, data, size_t(std::min(size, 7)));
    // A group with no other node: nobody would take the message, and the next of its kind would
    // find the mailbox busy for ever.
    if (to != kLinkAll && expectedOf(to) == 0) return 0;
    return bus().sendMailbox(bus().context, outgoing);
}

// Tries up to pollLimit times and lets a frame pass after each busy answer, which gives the peers
// time to take their last message.
bool omk1394::sendWaiting(uint8_t kind, int to, const uint8_t* data, int size) {
    for (int i = 0; i < pollLimit; ++i) {
        if (send(kind, to, data, size) == 0) return true;
        frame();
    }
    log_printf("link: message 0x%02X to %d not taken: the bus stays busy", unsigned(kind | (to & 15)), to);
    return false;
}

void omk1394::frame() const {
    if (waitFrame) waitFrame();
    else kernel_delay_thread(16667);
}

int omk1394::send_hello(int to) { return send(kLinkHello, to, linkId, 4); }
int omk1394::send_ready(int to, uint8_t value) { return send(kLinkReady, to, &value, 1); }
int omk1394::send_sync(int to) { return send(kLinkSync, to, nullptr, 0); }
int omk1394::send_data(int to, const uint8_t* data, int size) { return send(kLinkData, to, data, size); }

// Group 3 has no slots of its own and stands for kinds 1 and 2 together; other targets are
// compared with the slot's kind directly.
bool omk1394::inTarget(int slot, int to) const {
    if (to == kLinkAll) return true;
    if (to == kLinkRacingOrWatching) return kinds[slot] == kLinkRacing || kinds[slot] == kLinkWatching;
    return kinds[slot] == to;
}

int omk1394::poll(int to, uint8_t kind, int take) {
    int count = 0;
    for (int s = 0; s < kLinkNodes; ++s) {
        if (slots[s] < 0 || s == ownSlot || !inTarget(s, to)) continue;
        uint8_t box[8];
        bus().readMailbox(bus().context, slots[s], box, kind);
        const uint8_t k = box[0] & 0xF0;
        // A command of 0 is an empty mailbox and drops out silently at the next test. A non-zero
        // one must have a kind from 0x10 to 0x40; 0x05 or 0x50 is logged and skipped.
        if (box[0] && (k < kLinkData || k > kLinkHello)) {
            log_printf("link: message 0x%02X from slot %d refused: no such kind", box[0], s);
            continue;
        }
        // A message to another group is not this poll's (a watcher is not told the racers' page
        // choices); a poll of the whole bus takes every group's.
        if (k != kind || (to != kLinkAll && (box[0] & 0x0F) != (to & 0x0F))) continue;
        // Kept before the mailbox is cleared, because clearMailbox gets box as its output and may
        // overwrite it.
        std::memcpy(incoming[s], box, 8);
        ++count;
        if (to == kLinkAll) {
            lastSender = s;
            lastByte = box[1];
        }
        // Without take the message stays in the mailbox and the next poll counts it again.
        if (take) bus().clearMailbox(bus().context, slots[s], box, kind);
    }
    return count;
}

int omk1394::expectedOf(int to) const {
    int count = 0;
    for (int s = 0; s < kLinkNodes; ++s)
        if (slots[s] >= 0 && s != ownSlot && inTarget(s, to)) ++count;
    return count;
}

// With no other node in the group nothing is expected, and the result is 1 at once.
int omk1394::sync(int to) {
    expected = expectedOf(to);
    if (!sendWaiting(kLinkSync, to, nullptr, 0)) return 0;
    // The answers already there count; the rest are waited for.
    int answered = 0;
    for (int i = 0; i < pollLimit; ++i) {
        // Each answer is taken as it is counted, so the sum over several polls counts none twice.
        answered += poll(to, kLinkSync, 1);
        if (answered >= expected) return 1;
        frame();
    }
    log_printf("link: sync with %d: %d of %d nodes answered", to, answered, expected);
    return 0;
}

// Never blocks, so it has to be called again until it gives 1. The one waiting flag serves every
// target: finish a wait before starting one for another group.
int omk1394::wait_ready(int to) {
    if (!waiting) {
        waiting = 1;
        expected = expectedOf(to);
        send_sync(to);
        return 0;
    }
    // Counts without taking, so each call sees the full number of answers; they are taken together
    // once all are there.
    if (poll(to, kLinkSync, 0) < expected) return 0;
    poll(to, kLinkSync, 1);
    waiting = 0;
    return 1;
}

int omk1394::waitFrames(int to, int flags) {
    // Callers tell from the command byte which slots answered, so old messages must not remain.
    std::memset(incoming, 0, sizeof incoming);
    const int wanted = (flags & 1) ? expectedOf(to) : 1;
    for (int i = 0;; ++i) {
        if (poll(to, kLinkData, 0) >= wanted) break;
        // Flag 2 gives up after the first poll. Flag 4 lets one frame pass and gives up after the
        // second. With neither, the wait ends after pollLimit, and only that case is logged.
        if ((flags & 2) || ((flags & 4) && i >= 1) || i >= pollLimit) {
            if (!(flags & 6)) log_printf("link: data from %d: no answer from the nodes", to);
            return 0;
        }
        frame();
    }
    poll(to, kLinkData, 1);
    return 1;
}

int omk1394::take_ready(uint8_t* out) {
    std::memset(incoming, 0, sizeof incoming);
    if (poll(target, kLinkReady, 0) <= 0) return 0;
    // When several nodes are ready, the highest slot's byte is the one kept. It is saved now
    // because the sync below overwrites the same incoming entries.
    for (int s = 0; s < kLinkNodes; ++s)
        if ((incoming[s][0] & 0xF0) == kLinkReady) lastByte = incoming[s][1];
    if (target != kLinkAll) sync(target);
    poll(target, kLinkReady, 1);
    if (out) *out = lastByte;
    return 1;
}

void omk1394::set_kind(int slot, int kind) {
    // Setting the same kind again changes nothing, which keeps racingCount and watchingCount from
    // counting a slot twice.
    if (slot < 0 || slot >= kLinkNodes || kinds[slot] == kind) return;
    if (kinds[slot] == kLinkRacing) --racingCount;
    if (kinds[slot] == kLinkWatching) --watchingCount;
    if (kind == kLinkRacing) ++racingCount;
    if (kind == kLinkWatching) ++watchingCount;
    kinds[slot] = kind;
    lastKind = kind;
}

// Looks at the messages the last poll left in incoming, so call it before another kind is polled.
// A slot without a hello does not count as a mismatch.
int omk1394::hellos_match() {
    for (int s = 0; s < kLinkNodes; ++s) {
        if (slots[s] < 0 || s == ownSlot) continue;
        if ((incoming[s][0] & 0xF0) == kLinkHello && std::memcmp(incoming[s] + 1, linkId, 4) != 0) return 0;
    }
    return 1;
}

void link_init() {
    static omk1394 node(0x20002);
    node.clear();
    linkClearNodeRecords();
    omk1394::setInstance(&node);
    // The callback only raises a flag for the game to read later. It is given to the driver in use
    // now; one set afterwards does not get it.
    link_bus().setCallback(link_bus().context, [](void*) { g_busReset = 1; }, &node);
}

int linkBusResetReported() { return g_busReset; }
void linkClearBusReset() { g_busReset = 0; }

int linkOwnNode() { return g_node ? g_node->ownNode() : -1; }
int linkFirstPeerNode() { return g_node ? g_node->firstPeerNode() : -1; }
