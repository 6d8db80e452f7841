/*
 * Swaps one sealed record per frame with the peers on a separate thread. The game's poll hands
 * over its packet and signals the request semaphore; the thread runs one step and signals the
 * reply only when records are due; the next poll copies them out and requests again. A step that
 * gives 0 leaves the thread waiting, so resume and retry must signal the request themselves. The
 * semaphores are what keeps the two sides off the shared buffers at the same time.
 */
#include "console/link/link_exchange.h"

#include <cstring>

#include "base/data/inflate_base.h"
#include "base/log/log.h"
#include "kernel/game_heap.h"
#include "kernel/kernel.h"

namespace {

// The packet fills bytes 0 to 99, the sequence 100 to 103, the slot 104, the size 105, the check
// sum 108 to 111, and the end code is byte 124 - 1 = 123.
constexpr int kSequenceAt = 100, kSlotAt = 104, kSizeAt = 105, kCrcAt = 108, kEndAt = kLinkRecordBytes - 1;

uint32_t readU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void writeU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
// Works on a copy with the check sum field zeroed, so sealing and checking get the same value
// whatever the field holds.
uint32_t recordCrc(const uint8_t* record) {
    uint8_t copy[kLinkRecordBytes];
    std::memcpy(copy, record, sizeof copy);
    writeU32(copy + kCrcAt, 0);
    return GZIP::crc32(copy, sizeof copy);
}

}  // namespace

void LinkExchange::reset(int slot, int count) {
    ownSlot = slot;
    nodeCount = count;
    std::memset(own, 0, sizeof own);
    std::memset(receive, 0, sizeof receive);
    std::memset(received, 0, sizeof received);
    sequence = 0;
    pendingEnd = lastSentEnd = 0;
    state = status = 0;
    first = true;
    resync = retryPermitted = busChanged = false;
}

void LinkExchange::setOwnPacket(const uint8_t packet[kLinkPacketBytes]) { std::memcpy(own, packet, kLinkPacketBytes); }

const uint8_t* LinkExchange::receivedPacket(int slot) const {
    if (slot < 0 || slot >= nodeCount || slot >= kLinkNodes || slot == ownSlot) return nullptr;
    return received + slot * kLinkRecordBytes;
}

// The check sum comes last because it covers the other fields, the end code included; a change to
// the record after this makes the peers refuse it.
void LinkExchange::seal(uint32_t frame) {
    writeU32(own + kSequenceAt, frame);
    own[kSlotAt] = uint8_t(ownSlot);
    own[kSizeAt] = kLinkPacketBytes;
    writeU32(own + kCrcAt, recordCrc(own));
}

bool LinkExchange::accept(int slot, const uint8_t* record, uint32_t frame) const {
    const char* fault = nullptr;
    if (readU32(record + kCrcAt) != recordCrc(record)) fault = "its check sum does not match";
    else if (record[kSlotAt] != slot) fault = "it names another slot";
    else if (record[kSizeAt] != kLinkPacketBytes) fault = "its size is wrong";
    else if (readU32(record + kSequenceAt) != frame) fault = "it belongs to another frame";
    if (!fault) return true;
    log_printf("link: record of slot %d refused for frame %u: %s", slot, unsigned(frame), fault);
    return false;
}

// One refused peer record turns the whole transfer into a failed one. A failure also withdraws the
// retry permission, so step sends nothing more until link_exchange_retry gives it again.
int LinkExchange::transferred(int result, uint32_t frame) {
    if (result == kLinkTransferDone) {
        for (int s = 0; s < nodeCount && s < kLinkNodes; ++s) {
            if (s == ownSlot) continue;
            if (!accept(s, receive + s * kLinkRecordBytes, frame)) {
                result = kLinkTransferFailed;
                break;
            }
        }
    }
    if (result == kLinkTransferFailed) {
        resync = true;
        retryPermitted = false;
    }
    return result;
}

int LinkExchange::step() {
    if (busChanged) {
        state = kLinkEndAbort;
        status = 1;
        return 0;
    }
    // The opening transfer goes out as sequence 1 in mode 0. Its result is not looked at and its
    // records are not copied to received, so the first reply hands the game zeroed records;
    // checked frames begin at 2.
    if (first) {
        std::memset(receive, 0, sizeof receive);
        sequence = 1;
        seal(sequence);
        driver().transfer(driver().context, own, receive, kLinkRecordBytes, 0, sequence);
        sequence = 2;
        first = false;
        return 1;
    }
    if (resync) {
        if (!retryPermitted) return 0;
        // A failed frame leaves the sequence as it was, so a failure at 7 is retried as 8 and the
        // frames go on from 9.
        ++sequence;
        seal(sequence);
        const int result = transferred(driver().transfer(driver().context, own, receive, kLinkRecordBytes, 3, sequence), sequence);
        if (result != kLinkTransferDone) return -1;
        resync = false;
        status = 0;
        std::memcpy(received, receive, sizeof received);
        ++sequence;
        return 1;
    }
    if (state != 0) return 0;
    // The end code goes out in one frame only: pendingEnd is cleared here, and the next ordinary
    // frame overwrites the byte. It must be in place before the seal.
    own[kEndAt] = pendingEnd;
    lastSentEnd = pendingEnd;
    pendingEnd = 0;
    seal(sequence);
    const int result = transferred(driver().transfer(driver().context, own, receive, kLinkRecordBytes, 1, sequence), sequence);
    if (result != kLinkTransferDone) return 0;
    // A code equal to the one just sent is dropped, the own record's included. After sending 129,
    // a peer's 129 is ignored but a peer's 128 still counts.
    for (int s = 0; s < nodeCount && s < kLinkNodes; ++s) {
        uint8_t& code = receive[s * kLinkRecordBytes + kEndAt];
        if (code && code == lastSentEnd) code = 0;
    }
    // The lowest slot with an end code decides: 129 in slot 1 and 128 in slot 3 give state 129.
    for (int s = 0; s < nodeCount && s < kLinkNodes && state == 0; ++s) {
        const uint8_t code = receive[s * kLinkRecordBytes + kEndAt];
        if (code == kLinkEndQuit || code == kLinkEndAbort) state = code;
    }
    std::memcpy(received, receive, sizeof received);
    ++sequence;
    return state == 0 ? 1 : 0;
}

namespace {

struct GameExchange {
    LinkExchange exchange;
    uint8_t ownPacket[kLinkPacketBytes] = {};
    uint8_t records[kLinkNodes * kLinkRecordBytes] = {};
    int32_t request = -1, reply = -1;
    volatile int32_t running = 0, stop = 0;
    bool firstFrame = false;
    void* stack = nullptr;
};
GameExchange g_exchange;
constexpr int kStackBytes = 4096;

// Runs one step for each request. A step that gives -1 signals the request again itself, so the
// next step follows without the game. The stop flag is read only after a wake-up, which is why
// stopping has to signal too.
void exchangeThread(void*) {
    GameExchange& g = g_exchange;
    while (true) {
        kernel_wait_sema(g.request);
        if (g.stop) break;
        const int answer = g.exchange.step();
        if (answer > 0) kernel_signal_sema(g.reply);
        else if (answer < 0) kernel_signal_sema(g.request);
    }
    kernel_change_priority(kernel_current_thread_id(), 1);
    gameHeapFree(g.stack);
    g.stack = nullptr;
    kernel_exit_delete_thread();
}

}  // namespace

void link_exchange_start(int ownSlot, int nodeCount) {
    GameExchange& g = g_exchange;
    // Both semaphores start at 0, so the thread sleeps until the first poll. They, the exchange
    // and the stack must be ready before the thread starts.
    g.request = createSemaphoreRetrying(0);
    g.reply = createSemaphoreRetrying(0);
    g.exchange.reset(ownSlot, nodeCount);
    std::memset(g.records, 0, sizeof g.records);
    g.firstFrame = true;
    g.stop = 0;
    g.running = 1;
    g.stack = gameHeapMemalign(16, kStackBytes);
    thread_start_retry(exchangeThread, nullptr, 4, g.stack, kStackBytes);
}

void link_exchange_stop() {
    GameExchange& g = g_exchange;
    // Set before the signal, so the woken thread leaves its loop instead of running another step.
    g.stop = 1;
    g.running = 0;
    if (g.request >= 0) kernel_signal_sema(g.request);
    kernel_delete_sema(g.request);
    kernel_delete_sema(g.reply);
    g.request = g.reply = -1;
}

int link_exchange_poll(const uint8_t ownPacket[kLinkPacketBytes]) {
    GameExchange& g = g_exchange;
    if (g.exchange.state != 0 || !g.running) return 0;
    // No reply can be there yet, so the first call only hands over the packet and makes the first
    // request.
    if (g.firstFrame) {
        g.firstFrame = false;
        g.exchange.setOwnPacket(ownPacket);
        kernel_signal_sema(g.request);
        return 0;
    }
    if (kernel_poll_sema(g.reply) < 0) return 0;
    // The reply means the step is over. Both copies must be done before the next request, after
    // which the thread may write received and seal the own record.
    std::memcpy(g.records, g.exchange.received, sizeof g.records);
    g.exchange.setOwnPacket(ownPacket);
    kernel_signal_sema(g.request);
    return 1;
}

// Reads the game's own copy, which stays unchanged until a later poll gives 1, whatever the thread
// is receiving meanwhile.
const uint8_t* link_exchange_received(int slot) {
    const LinkExchange& e = g_exchange.exchange;
    if (slot < 0 || slot >= e.nodeCount || slot >= kLinkNodes || slot == e.ownSlot) return nullptr;
    return g_exchange.records + slot * kLinkRecordBytes;
}

// Only notes the code; the next ordinary frame sends it. There is room for one, so a later request
// replaces an unsent one.
void link_exchange_abort() { g_exchange.exchange.pendingEnd = kLinkEndAbort; }
void link_exchange_end() { g_exchange.exchange.pendingEnd = kLinkEndQuit; }
int link_exchange_aborted() { return g_exchange.exchange.state == kLinkEndAbort; }
int link_exchange_ended() { return g_exchange.exchange.state == kLinkEndQuit; }
int link_exchange_running() { return g_exchange.running; }
int link_exchange_status() { return g_exchange.exchange.status; }

void link_exchange_resume() {
    GameExchange& g = g_exchange;
    if (!g.running) return;
    if (g.exchange.state != kLinkEndAbort) g.exchange.state = 0;
    // The step that met the end code used up its request and gave no reply. Without a new request
    // the thread and the poll would both wait on.
    kernel_signal_sema(g.request);
}
int link_exchange_retry_awaited() { return g_exchange.exchange.resync && !g_exchange.exchange.retryPermitted; }

int link_exchange_retry() {
    LinkExchange& e = g_exchange.exchange;
    // The permission outlasts a successful retry and falls only with the next failure; while it
    // stands, no further request is signalled.
    if (e.retryPermitted) return 1;
    if (e.state != kLinkEndAbort) e.state = 0;
    e.retryPermitted = true;
    kernel_signal_sema(g_exchange.request);
    return 1;
}
