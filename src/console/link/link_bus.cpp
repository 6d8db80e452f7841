/*
 * Keeps one pointer to the driver in use, which starts at an empty bus whose functions answer with
 * zeros and a failed transfer. The pointer is never null, so callers use it unchecked. A driver
 * that is set is not copied and must outlive its use.
 */
#include "console/link/link_bus.h"

#include <cstring>

namespace {

void emptyStatus(void*, LinkBusStatus* out) { std::memset(out, 0, sizeof *out); }
void emptyMailbox(void*, int, uint8_t out[8], int) { std::memset(out, 0, 8); }
void emptyClear(void*, int, uint8_t out[8], int) { std::memset(out, 0, 8); }
int emptySend(void*, const uint8_t*) { return 0; }
// Clears 8 x 124 = 992 bytes, so the receive buffer must hold at least that many even though the
// transfer fails.
int emptyTransfer(void*, const uint8_t*, uint8_t* receive, int, int, uint32_t) {
    std::memset(receive, 0, kLinkNodes * kLinkRecordBytes);
    return kLinkTransferFailed;
}
int emptyReset(void*) { return 0; }
// Kept and never called: an empty bus never changes.
void (*g_callback)(void*) = nullptr;
void* g_callbackArgument = nullptr;
void emptySetCallback(void*, void (*callback)(void*), void* argument) {
    g_callback = callback;
    g_callbackArgument = argument;
}

// Filled by position: the order must follow the fields of LinkBusDriver.
const LinkBusDriver kEmptyBus{nullptr,   emptyStatus,   emptyMailbox, emptyClear, emptySend,
                              emptyTransfer, emptyReset, emptySetCallback};
const LinkBusDriver* g_bus = &kEmptyBus;

}  // namespace

const LinkBusDriver& link_empty_bus() { return kEmptyBus; }
const LinkBusDriver& link_bus() { return *g_bus; }
void link_set_bus(const LinkBusDriver* driver) { g_bus = driver ? driver : &kEmptyBus; }
int link_bus_reset() { return g_bus->reset(g_bus->context); }
