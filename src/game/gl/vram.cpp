/*
 * Hands out graphics memory in whole pages and records the uploads and stream markers that go with
 * it. A block leaves free_ for used_ through allocate, or for current_ through acquire, which
 * serves makeResident and uploadImage. From either place it passes to retired_, and from there
 * back to free_ when room is needed or at unlock. A retired block keeps its owner and uploaded
 * flag, so acquire can take it back without a second upload. makeResident and uploadImage need a
 * lock taken while a frame is open; allocate and release take the lock themselves when it is not
 * held.
 */
#include "game/gl/vram.h"

#include <cstdio>
#include <cstring>

#include "engine/rvg/record/rvg_frame.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_tex1.h"
#include "game/gl/gl_texture.h"
#include "kernel/kernel.h"

namespace {

// Retiring a block writes kMarkerRetire on stream 0 and freeing retired blocks writes
// kMarkerUpload on stream 1; recordUpload writes the two kinds on the opposite streams.
constexpr uint32_t kMarkerUpload = 0x10000, kMarkerRetire = 0x20000;

// A node in no list is left alone; freeBlock relies on this when the node it merges away is
// already detached.
void unlink(VramNode* n) {
    VramList* l = n->list;
    if (!l) return;
    (n->prev ? n->prev->next : l->head) = n->next;
    (n->next ? n->next->prev : l->tail) = n->prev;
    n->prev = n->next = nullptr;
    n->list = nullptr;
}

// The node must be in no list, as its links are overwritten. used_ is filled this way, so its tail
// is the block held longest.
void pushHead(VramList& l, VramNode* n) {
    n->list = &l;
    n->prev = nullptr;
    n->next = l.head;
    (l.head ? l.head->prev : l.tail) = n;
    l.head = n;
}

// Appending to retired_ makes its head the oldest block, the one eviction takes first.
void pushTail(VramList& l, VramNode* n) {
    n->list = &l;
    n->next = nullptr;
    n->prev = l.tail;
    (l.tail ? l.tail->next : l.head) = n;
    l.tail = n;
}

// Writes a marker on one stream and goes back to the stream selected before.
uint32_t* markerOn(int stream, uint32_t kind) {
    int previous = rvgSelectStream(stream);
    uint32_t* at = rvgMarker(kind);
    rvgSelectStream(previous);
    return at;
}

}  // namespace

// In each case pageW * pageH / divisor is 2048 words, one page. For example 100 x 50 in format
// 0x13 rounds to 128 x 64, and 8192 / 4 gives 2048 words with a buffer width of 128.
int32_t vram_words_for(uint32_t psm, int width, int height, int* bufferWidth) {
    int pageW, pageH, divisor;
    switch (psm) {
    case 0x00: case 0x01: case 0x1B: case 0x24: case 0x2C: case 0x30: case 0x31:
        pageW = 64, pageH = 32, divisor = 1;
        break;
    case 0x02: case 0x0A: case 0x32: case 0x3A:
        pageW = 64, pageH = 64, divisor = 2;
        break;
    case 0x13:
        pageW = 128, pageH = 64, divisor = 4;
        break;
    case 0x14:
        pageW = 128, pageH = 128, divisor = 8;
        break;
    default:
        return -1;
    }
    // A zero side passes and gives 0 words. The upper bound still lets 65536 x 65536 through,
    // which is 2^32 words at divisor 1, hence the 64-bit product and the last test.
    if (width < 0 || height < 0 || width > 0x10000 || height > 0x10000) return -1;
    int w = (width + pageW - 1) / pageW * pageW, h = (height + pageH - 1) / pageH * pageH;
    if (bufferWidth) *bufferWidth = w;
    int64_t words = int64_t(w) * h / divisor;
    return words > INT32_MAX ? -1 : int32_t(words);
}

VramAllocator::VramAllocator() { reset(); }

void VramAllocator::init() {
    reset();
    kernel_sema_param param{};
    param.maximum = 1;
    param.initial = 1;
    sema_ = kernel_create_sema(&param);
}

// Every block and node pointer handed out before is void after this. The semaphore is left as it
// is, so the constructor can run this before there is one.
void VramAllocator::reset() {
    for (VramNode& n : nodes_) n = VramNode{};
    free_ = used_ = retired_ = VramList{};
    pool_ = nullptr;
    // Node 0 is kept out of the pool to describe the whole memory; counting down leaves node 1 at
    // the front.
    for (int i = kVramNodes - 1; i >= 1; --i) giveNode(&nodes_[i]);
    VramNode* all = &nodes_[0];
    all->address = 0;
    all->size = int32_t(kVramWords);
    pushTail(free_, all);
    largest_ = kVramWords;
    current_ = nullptr;
    locked_ = inFrame_ = false;
}

int VramAllocator::poolCount() const {
    int n = 0;
    for (const VramNode* p = pool_; p; p = p->next) ++n;
    return n;
}

VramNode* VramAllocator::takeNode() {
    VramNode* n = pool_;
    // The next link has to be read before the node is cleared, because clearing wipes it.
    if (n) pool_ = n->next;
    if (n) *n = VramNode{};
    return n;
}

void VramAllocator::giveNode(VramNode* n) {
    *n = VramNode{};
    n->next = pool_;
    pool_ = n;
}

void VramAllocator::lock() {
    if (sema_ >= 0) kernel_wait_sema(sema_);
    locked_ = true;
    // Sampled once per lock: the methods below go by this copy until unlock, not by the frame's
    // state at the moment they run.
    inFrame_ = rvgFrameOpen();
}

void VramAllocator::unlock() {
    // Must come before locked_ is cleared, since collect does nothing without the lock. It leaves
    // retired_ and current_ empty for the next holder.
    collect();
    locked_ = false;
    if (sema_ >= 0) kernel_signal_sema(sema_);
}

// First fit from the head of free_. A spare node is required even for an exact fit, so the split
// below can count on takeNode succeeding.
VramNode* VramAllocator::carve(uint32_t words) {
    if (!pool_ || largest_ < words) return nullptr;
    uint64_t want = (uint64_t(words) + kVramPageWords - 1) / kVramPageWords * kVramPageWords;
    VramNode* chosen = nullptr;
    // The walk goes on after a block is chosen, to find the largest block that will remain. The
    // chosen one counts with what is left of it: taking 2048 words from 8192 counts as 6144.
    uint32_t largest = 0;
    for (VramNode* n = free_.head; n; n = n->next) {
        uint32_t size = uint32_t(n->size);
        if (!chosen && size >= want) {
            chosen = n;
            size -= uint32_t(want);
        }
        if (size > largest) largest = size;
    }
    largest_ = largest;
    if (!chosen) return nullptr;
    VramNode* result;
    if (uint64_t(chosen->size) == want) {
        unlink(chosen);
        result = chosen;
    } else {
        // The new node takes the low end and the remainder keeps its node and its place in free_.
        // Both address links are mended here, because freeBlock finds its neighbours through them.
        result = takeNode();
        result->address = chosen->address;
        result->size = int32_t(want);
        result->lower = chosen->lower;
        if (chosen->lower) chosen->lower->upper = result;
        result->upper = chosen;
        chosen->lower = result;
        chosen->address += uint32_t(want);
        chosen->size -= int32_t(want);
    }
    result->owner = nullptr;
    result->name = nullptr;
    result->marker = nullptr;
    result->uploaded = 0;
    result->list = nullptr;
    return result;
}

// Joins the block with free neighbours on both sides, so no two free blocks end up adjacent.
// Freeing 2048..4096 between free 0..2048 and 4096..8192 first grows the lower node to 4096 words,
// then the upper node takes over address 0 and 8192 words, and two nodes return to the pool.
void VramAllocator::freeBlock(VramNode* n) {
    unlink(n);
    VramNode* merged = n;
    bool joined = false;
    if (n->lower && n->lower->list == &free_) {
        VramNode* low = n->lower;
        low->size += n->size;
        low->upper = n->upper;
        if (n->upper) n->upper->lower = low;
        giveNode(n);
        merged = low;
        joined = true;
    }
    if (merged->upper && merged->upper->list == &free_) {
        VramNode* up = merged->upper;
        up->address = merged->address;
        up->size += merged->size;
        up->lower = merged->lower;
        if (merged->lower) merged->lower->upper = up;
        // When the lower join happened, merged is itself in free_ and must leave it before its
        // node is cleared.
        unlink(merged);
        giveNode(merged);
        merged = up;
        joined = true;
    }
    // Freeing can only raise the maximum; carve recomputes it when blocks shrink.
    if (uint32_t(merged->size) > largest_) largest_ = uint32_t(merged->size);
    if (!joined) {
        merged->owner = nullptr;
        merged->name = nullptr;
        merged->marker = nullptr;
        merged->uploaded = 0;
        pushTail(free_, merged);
    }
}

// Frees retired blocks oldest first until a carve succeeds. Of the markers of the blocks freed,
// only the last one's stays: the renderer waits once, for the newest.
VramNode* VramAllocator::allocateEvicting(uint32_t words) {
    VramNode* got = carve(words);
    uint32_t* lastMarker = nullptr;
    bool freed = false;
    while (!got && retired_.head) {
        VramNode* oldest = retired_.head;
        // Zeroing the word cancels the marker of the block freed just before, now that a newer one
        // takes its place.
        if (lastMarker) *lastMarker = 0;
        lastMarker = oldest->marker;
        freeBlock(oldest);
        freed = true;
        got = carve(words);
    }
    if (freed && inFrame_) markerOn(1, kMarkerUpload);
    return got;
}

// The block must already be out of any list. Its marker address is kept so that the marker can be
// cancelled if the block is taken back or a newer one is freed.
void VramAllocator::retire(VramNode* n) {
    n->marker = inFrame_ ? markerOn(0, kMarkerRetire) : nullptr;
    pushTail(retired_, n);
}

void VramAllocator::retireCurrent() {
    if (!current_) return;
    VramNode* n = current_;
    current_ = nullptr;
    retire(n);
}

void VramAllocator::collect() {
    if (!locked_) return;
    retireCurrent();
    uint32_t* lastMarker = nullptr;
    bool freed = false;
    while (VramNode* oldest = retired_.head) {
        if (lastMarker) *lastMarker = 0;
        lastMarker = oldest->marker;
        freeBlock(oldest);
        freed = true;
    }
    if (freed && inFrame_) markerOn(1, kMarkerUpload);
}

int32_t VramAllocator::allocate(uint32_t words, const void* owner, const char* name) {
    if (words == 0) return -1;
    // A caller that already holds the lock must not wait again: the semaphore has a count of one.
    bool locking = !locked_;
    if (locking) lock();
    // Puts the current block within reach of eviction, so it cannot stand in the way of this
    // request.
    retireCurrent();
    VramNode* n = allocateEvicting(words);
    int32_t address = -1;
    if (n) {
        n->owner = owner;
        n->name = name;
        pushHead(used_, n);
        address = int32_t(n->address);
        // Targets are counted in 64-word units, so word address 4096 is passed as 64; release
        // passes the same unit.
        rvg_pending_target_remove(n->address / 64);
    }
    if (locking) unlock();
    return address;
}

int VramAllocator::release(int32_t address) {
    // Lets the -1 of a failed allocate be released without effect.
    if (address < 0) return 0;
    bool locking = !locked_;
    if (locking) lock();
    int found = 0;
    for (VramNode* n = used_.tail; n; n = n->prev) {
        if (n->address != uint32_t(address)) continue;
        unlink(n);
        retire(n);
        rvg_pending_target_add(n->address / 64);
        found = 1;
        break;
    }
    // Outside a frame no marker was recorded, so the memory returns to free_ at once; inside one
    // it waits in retired_.
    if (!inFrame_) collect();
    if (locking) unlock();
    return found;
}

// Finds the block by owner alone; words counts only when a new block is carved. For owners A, B, A
// the second A finds its block in retired_, still uploaded.
VramNode* VramAllocator::acquire(uint32_t words, const void* owner) {
    if (!locked_ || !inFrame_) return nullptr;
    if (current_ && current_->owner == owner) return current_;
    retireCurrent();
    for (VramNode* n = retired_.tail; n; n = n->prev) {
        if (n->owner != owner) continue;
        // The block is in use again, so its retirement marker is cancelled before it becomes
        // current.
        if (n->marker) *n->marker = 0;
        n->marker = nullptr;
        unlink(n);
        current_ = n;
        return n;
    }
    VramNode* n = allocateEvicting(words);
    if (!n) return nullptr;
    n->owner = owner;
    n->uploaded = 0;
    current_ = n;
    return n;
}

void VramAllocator::recordUpload(bool set, uint32_t address, uint32_t psm, int bufferWidth, int width, int height,
                                 const void* what) {
    // The upload and its marker go on stream 1, the matching marker on stream 0, and the caller's
    // stream is selected again before the flush. For a set, the address, format and sizes are not
    // used.
    int previous = rvgSelectStream(1);
    if (set) rvgTex1Upload(what);
    else rvgTexUpload(address, psm, uint32_t(bufferWidth), 0, 0, width, height, what);
    rvgMarker(kMarkerRetire);
    rvgSelectStream(0);
    rvgMarker(kMarkerUpload);
    rvgSelectStream(previous);
    rvgTexFlush();
}

int32_t VramAllocator::makeResident(void* set) {
    if (!set) return -1;
    const uint8_t* p = static_cast<const uint8_t*>(set);
    // Little-endian: bytes 0x20, 0x01 give 288 blocks, or 18432 words, which is 9 pages.
    uint32_t words = uint32_t(p[18] | p[19] << 8) * 64;  // the set's size in 64-word blocks
    if (words == 0) return -1;
    VramNode* n = acquire(words, set);
    if (!n) {
        if (locked_ && inFrame_) tex1_set_no_vram(set, 1);
        return -1;
    }
    tex1_set_no_vram(set, 0);
    if (n->uploaded) return int32_t(n->address);
    n->uploaded = 1;
    // The set's upload call takes no address, so the set must be rebased to its block before the
    // upload is recorded.
    texture_set_rebase(set, n->address);
    recordUpload(true, 0, 0, 0, 0, 0, set);
    return int32_t(n->address);
}

void VramAllocator::forget(const void* start, uint32_t bytes) {
    if (!start) return;
    const auto from = reinterpret_cast<uintptr_t>(start);
    auto within = [&](const void* owner) {
        const auto p = reinterpret_cast<uintptr_t>(owner);
        // Subtracting instead of adding bytes to start avoids wrapping past the top of the address
        // space. With start 0x1000 and bytes 0x100, 0x10FF matches and 0x1100 does not.
        return owner && (bytes == 0 ? p == from : p >= from && p - from < bytes);
    };
    // The blocks are not freed here; without an owner they can no longer be matched and leave
    // through eviction or collect. Those in used_ keep their owner.
    if (current_ && within(current_->owner)) current_->owner = nullptr;
    for (VramNode* n = retired_.head; n; n = n->next)
        if (within(n->owner)) n->owner = nullptr;
}

int32_t VramAllocator::uploadImage(uint32_t psm, int width, int height, const void* pixels) {
    int bufferWidth = 0;
    int32_t words = vram_words_for(psm, width, height, &bufferWidth);
    if (words <= 0 || !pixels) return -1;
    VramNode* n = acquire(uint32_t(words), pixels);
    if (!n) return -1;
    if (!n->uploaded) {
        n->uploaded = 1;
        recordUpload(false, n->address, psm, bufferWidth, width, height, pixels);
    }
    rvgTexImage(0, n->address, psm, uint32_t(bufferWidth));
    rvgTexSize(width, height);
    return int32_t(n->address);
}

void VramAllocator::describeHeld(char* out, uint32_t size) const {
    if (!out || size == 0) return;
    out[0] = 0;
    uint32_t length = 0;
    // The oldest first: the list is pushed at its head.
    for (const VramNode* n = used_.tail; n; n = n->prev) {
        const char* name = n->name ? n->name : "unnamed";
        bool seen = false;
        // A name already met on an older block was printed there with its total, so it is skipped.
        for (const VramNode* m = used_.tail; m != n && !seen; m = m->prev)
            seen = std::strcmp(m->name ? m->name : "unnamed", name) == 0;
        if (seen) continue;
        uint32_t words = 0;
        int blocks = 0;
        for (const VramNode* m = n; m; m = m->prev)
            if (std::strcmp(m->name ? m->name : "unnamed", name) == 0) words += uint32_t(m->size), ++blocks;
        int wrote = blocks > 1 ? std::snprintf(out + length, size - length, "%s%s %u (%d blocks)", length ? ", " : "",
                                               name, words / kVramPageWords, blocks)
                               : std::snprintf(out + length, size - length, "%s%s %u", length ? ", " : "", name,
                                               words / kVramPageWords);
        // snprintf returns the length it needed; when that does not fit, the partial entry is cut
        // off and the list ends at the last whole one.
        if (wrote < 0 || uint32_t(wrote) >= size - length) {
            out[length] = 0;
            return;
        }
        length += uint32_t(wrote);
    }
}
