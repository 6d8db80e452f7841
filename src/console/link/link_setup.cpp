/*
 * Swaps the set-up data of the racing and watching consoles in lockstep: a sync, one message with
 * each console's choice, then the option records in seven-byte pieces. Each send is followed by a
 * wait for all the others, so every message belongs to the same piece on both sides. All consoles
 * must therefore use the same record size.
 */
#include "console/link/link_setup.h"

#include <algorithm>
#include <cstring>

#include "base/log/log.h"

namespace {
LinkNodeRecord g_records[kLinkNodes] = {};
constexpr int kPiece = 7;  // the data bytes of one mailbox message
}  // namespace

int link_exchange_frame(omk1394& node, const LinkNodeRecord& own, uint8_t random, uint8_t course, const uint8_t* ownRecord,
                        int recordSize, uint8_t* records, LinkSetup* out) {
    std::memset(out, 0, sizeof *out);
    node.set_target(kLinkRacingOrWatching);
    if (!node.sync(kLinkRacingOrWatching)) return 0;
    const uint8_t choice[kPiece] = {own.car, own.carClass, own.color, own.tyre, own.gear, uint8_t(random & 127), course};
    if (!node.sendWaiting(kLinkData, kLinkRacingOrWatching, choice, kPiece) || !node.waitFrames(kLinkRacingOrWatching, 1))
        return 0;
    out->course = course;
    for (int s = 0; s < kLinkNodes; ++s) {
        // Nobody sends this console its own message, so its data comes from outgoing, which still
        // holds the last send.
        const uint8_t* from = s == node.ownSlot ? node.outgoing : node.incoming[s];
        if (node.slots[s] < 0 || (s != node.ownSlot && (from[0] & 0xF0) != kLinkData)) continue;
        std::memcpy(&out->nodes[s], from + 1, sizeof(LinkNodeRecord));
        // Byte 0 is the command and 1 to 5 the choice, so 6 is the random number and 7 the course.
        // Eight nodes add up to at most 8 x 127 = 1016.
        out->sum += from[6];
        // The own course stands unless it is 255; then the lowest slot that names one decides.
        if (out->course == kLinkNoCourse && from[7] != kLinkNoCourse) out->course = from[7];
    }
    // A record of 20 bytes goes out as 7, 7 and 6.
    for (int at = 0; at < recordSize; at += kPiece) {
        const int size = std::min(kPiece, recordSize - at);
        if (!node.sendWaiting(kLinkData, kLinkRacingOrWatching, ownRecord + at, size) ||
            !node.waitFrames(kLinkRacingOrWatching, 1)) {
            log_printf("link: set-up exchange cut at byte %d of %d", at, recordSize);
            return 0;
        }
        for (int s = 0; s < kLinkNodes; ++s) {
            if (node.slots[s] < 0) continue;
            const uint8_t* from = s == node.ownSlot ? node.outgoing : node.incoming[s];
            if (s == node.ownSlot || (from[0] & 0xF0) == kLinkData)
                std::memcpy(records + size_t(s) * size_t(recordSize) + at, from + 1, size_t(size));
        }
    }
    return 1;
}

// A slot out of range gives a record of zeros, the same as a cleared one.
const LinkNodeRecord& linkNodeRecord(int slot) {
    static const LinkNodeRecord none{};
    return slot >= 0 && slot < kLinkNodes ? g_records[slot] : none;
}
void linkSetNodeRecords(const LinkNodeRecord records[kLinkNodes]) { std::memcpy(g_records, records, sizeof g_records); }
void linkClearNodeRecords() { std::memset(g_records, 0, sizeof g_records); }
