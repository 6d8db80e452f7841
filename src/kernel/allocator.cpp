/*
 * Carves variable-sized blocks out of one range handed over by attachBlock, with a 16-byte header
 * in front of each. Two lists run through the headers: one joins the blocks in address order, the
 * other joins the free ones, newest first. alloc takes a block off the free list and splits off
 * what it doesn't need; free merges a block with its free neighbours, so between calls no two free
 * blocks touch. The public calls that change the lists hold a KernelInterruptsOff guard
 * throughout, and the private helpers rely on it.
 */
#include "kernel/allocator.h"

#include <cstring>

#include "base/stdlib/game_printf.h"
#include "kernel/kernel.h"

// Header words: prev, next (the block's end), and for a free block its free-list neighbours,
// for a block in use the marker -1 in both. The words are 32-bit, so they hold offsets from
// 16 bytes before `begin` (0 stays null): the same layout in the 32-bit and 64-bit builds.

namespace omkstd {

namespace {

// A stored offset is zero or a multiple of 16, so this value can't be mistaken for a link.
constexpr uint32_t kInUse = 0xFFFFFFFFu;

}  // namespace

Allocator::Allocator(uint32_t firstFit) : firstFit_(firstFit) {}

Allocator::~Allocator() { detachBlock(); }

uint32_t Allocator::word(Address header, int i) const {
    uint32_t v;
    std::memcpy(&v, reinterpret_cast<const void*>(header + Address(i) * 4), 4);
    return v;
}

void Allocator::setWord(Address header, int i, uint32_t value) {
    std::memcpy(reinterpret_cast<void*>(header + Address(i) * 4), &value, 4);
}

// Zero and the in-use marker both read as no neighbour. With begin_ at 0x1000, a stored 0x50 gives
// 0xFF0 + 0x50 = 0x1040; begin_ itself is stored as 16, which keeps 0 for null.
Allocator::Address Allocator::link(Address header, int i) const {
    uint32_t v = word(header, i);
    return v == 0 || v == kInUse ? 0 : begin_ - 16 + v;
}

void Allocator::setLink(Address header, int i, Address target) {
    setWord(header, i, target ? uint32_t(target - (begin_ - 16)) : 0);
}

bool Allocator::inUse(Address header) const { return word(header, 2) == kInUse && word(header, 3) == kInUse; }

// Range and alignment are tested before inUse reads the header, so a stray pointer is refused
// without a read outside the range.
bool Allocator::isBlockAddress(Address header) const {
    return header >= begin_ && header < end_ && end_ - header >= 16 && header % 16 == 0 && inUse(header);
}

// Overwriting words 2 and 3 also removes the in-use marker.
void Allocator::pushFree(Address header) {
    setLink(header, 2, 0);
    setLink(header, 3, freeHead_);
    if (freeHead_) setLink(freeHead_, 2, header);
    freeHead_ = header;
}

// The block's own words 2 and 3 keep their old values, so the caller must push it again, mark it
// in use or merge it away.
void Allocator::unlinkFree(Address header) {
    Address before = link(header, 2), after = link(header, 3);
    if (before) {
        setLink(before, 3, after);
    } else {
        freeHead_ = after;
    }
    if (after) setLink(after, 2, before);
}

// A new header at the offset takes the rest of the block.
void Allocator::split(Address header, uint32_t offset) {
    // Only the address-order links are set here; the caller still has to mark the piece in use or
    // push it on the free list.
    Address piece = header + offset;
    Address after = link(header, 1);
    setLink(piece, 0, header);
    setLink(piece, 1, after);
    setLink(header, 1, piece);
    // The last block's next is end_, where there is no header to update.
    if (after < end_) setLink(after, 0, piece);
}

void* Allocator::attachBlock(void* start, uint32_t size) {
    KernelInterruptsOff off;
    void* previous = reinterpret_cast<void*>(begin_);
    Address from = reinterpret_cast<Address>(start);
    // The start goes up and the end goes down to a multiple of 16: 0x1004 with size 0x100 gives
    // 0x1010 to 0x1100.
    Address b = (from + 15) & ~Address(15);
    Address e = (from + size) & ~Address(15);
    // setLink stores offsets from begin_, so this has to be set before the first header is
    // written.
    begin_ = b;
    end_ = e > b ? e : b;
    first_ = freeHead_ = 0;
    if (end_ - begin_ >= 16) {
        first_ = begin_;
        setLink(begin_, 0, 0);
        setLink(begin_, 1, end_);
        pushFree(begin_);
    }
    return previous;
}

void* Allocator::detachBlock() {
    KernelInterruptsOff off;
    void* block = reinterpret_cast<void*>(begin_);
    begin_ = end_ = first_ = freeHead_ = 0;
    return block;
}

void* Allocator::alloc(uint32_t size, uint32_t alignment) {
    KernelInterruptsOff off;
    return allocLocked(size, alignment);
}

void* Allocator::allocLocked(uint32_t size, uint32_t alignment) {
    if (alignment < 16) alignment = 16;
    if (alignment & (alignment - 1)) return nullptr;
    // Worked in 64 bits so that a size near the limit can't wrap: 0xFFFFFFF8 rounds up to
    // 0x100000000 and is refused.
    uint64_t rounded = (uint64_t(size) + alignment - 1) & ~uint64_t(alignment - 1);
    if (rounded > 0xFFFFFFFFu) return nullptr;
    Address mask = ~Address(alignment - 1);
    Address chosen = 0;
    uint64_t chosenSize = 0;
    for (Address h = freeHead_; h; h = link(h, 3)) {
        uint64_t blockSize = link(h, 1) - h;
        // The first aligned address with at least 16 bytes before it for the header. At h = 0x1000
        // an alignment of 64 gives 0x1040, so the header goes to 0x1030 and leaves a gap of 48; an
        // alignment of 16 gives 0x1010 and no gap.
        Address user = (h + alignment + 15) & mask;
        if (blockSize < uint64_t(user - h) + rounded) continue;
        if (firstFit_) {
            chosen = h;
            break;
        }
        if (!chosen || blockSize <= chosenSize) {  // ties go to the block found last
            chosen = h;
            chosenSize = blockSize;
        }
    }
    if (!chosen) return nullptr;
    unlinkFree(chosen);
    Address user = (chosen + alignment + 15) & mask;
    Address header = user - 16;
    Address gap = header - chosen;
    if (gap == 16) {
        // Too small for a block of its own: the previous block grows over it.
        Address before = link(chosen, 0), after = link(chosen, 1);
        setLink(header, 0, before);
        setLink(header, 1, after);
        if (before) {
            setLink(before, 1, header);
        } else {
            // With no previous block, the 16 bytes lie outside the list, between begin_ and
            // first_, until freeLocked takes them back.
            first_ = header;
        }
        if (after < end_) setLink(after, 0, header);
    } else if (gap >= 32) {
        split(chosen, uint32_t(gap));
        pushFree(chosen);
    }
    // The remainder needs at least 32 bytes. A request of 20 rounds to 32 and takes 48 with its
    // header, so a block of 80 or more is split; a smaller remainder stays with the allocation.
    if (link(header, 1) - header >= rounded + 48) {
        split(header, uint32_t(rounded + 16));
        pushFree(header + Address(rounded) + 16);
    }
    setWord(header, 2, kInUse);
    setWord(header, 3, kInUse);
    return reinterpret_cast<void*>(user);
}

void* Allocator::free(void* pointer) {
    KernelInterruptsOff off;
    return freeLocked(pointer);
}

// A free neighbour leaves the free list before it is merged, and the joined block goes back on
// once, at the head.
void* Allocator::freeLocked(void* pointer) {
    Address header = reinterpret_cast<Address>(pointer) - 16;
    if (!pointer || !isBlockAddress(header)) return nullptr;
    Address after = link(header, 1);
    Address before = link(header, 0);
    if (!before) {
        // Takes back the bytes an aligned allocation left before the first block.
        if (header != begin_) {
            setLink(begin_, 0, 0);
            setLink(begin_, 1, after);
            if (after < end_) setLink(after, 0, begin_);
            header = begin_;
        }
        first_ = begin_;
    } else if (!inUse(before)) {
        unlinkFree(before);
        setLink(before, 1, after);
        if (after < end_) setLink(after, 0, before);
        header = before;
    }
    if (after < end_ && !inUse(after)) {
        unlinkFree(after);
        Address beyond = link(after, 1);
        setLink(header, 1, beyond);
        if (beyond < end_) setLink(beyond, 0, header);
    }
    pushFree(header);
    return pointer;
}

void* Allocator::realloc(void* pointer, uint32_t size, uint32_t alignment) {
    KernelInterruptsOff off;
    if (!pointer) return allocLocked(size, alignment);
    Address header = reinterpret_cast<Address>(pointer) - 16;
    if (!isBlockAddress(header)) return nullptr;
    uint64_t rounded = (uint64_t(size) + 15) & ~uint64_t(15);
    // Keeps the sum with the header's 16 bytes, used below, within 32 bits.
    if (rounded > 0xFFFFFFFFu - 16) return nullptr;
    uint64_t oldSize = link(header, 1) - header;
    if (oldSize >= rounded + 16) return pointer;  // a block never shrinks
    Address after = link(header, 1);
    // Growing in place takes the whole free block behind and needs at least 32 bytes of surplus to
    // split off. Otherwise the data moves, and freeLocked gives back the joined block.
    if (after < end_ && !inUse(after)) {
        unlinkFree(after);
        Address beyond = link(after, 1);
        setLink(header, 1, beyond);
        if (beyond < end_) setLink(beyond, 0, header);
        if (beyond - header >= rounded + 48) {
            split(header, uint32_t(rounded + 16));
            pushFree(header + Address(rounded) + 16);
            return pointer;
        }
    }
    // The old block is still in use here, so the new one can't overlap it, and it stays valid if
    // no room is found. oldSize dates from before the merge, so the copy takes only the old
    // contents.
    void* moved = allocLocked(uint32_t(rounded + 16), alignment);
    if (!moved) return nullptr;
    std::memcpy(moved, pointer, size_t(oldSize - 16));
    freeLocked(pointer);
    return moved;
}

int Allocator::freeBlockCount() const {
    KernelInterruptsOff off;
    int count = 0;
    for (Address h = first_; h && h >= begin_ && h < end_; h = link(h, 1)) {
        if (!inUse(h)) ++count;
    }
    return count;
}

uint32_t Allocator::largestFree() const {
    KernelInterruptsOff off;
    uint32_t largest = 0;
    for (Address h = freeHead_; h; h = link(h, 3)) {
        // The header is not counted.
        uint32_t size = uint32_t(link(h, 1) - h - 16);
        if (size > largest) largest = size;
    }
    return largest;
}

uint32_t Allocator::totalFree() const {
    KernelInterruptsOff off;
    uint32_t total = 0;
    for (Address h = freeHead_; h; h = link(h, 3)) total += uint32_t(link(h, 1) - h - 16);
    return total;
}

Allocator::BlockView Allocator::view(const uint8_t* header) const {
    Address h = reinterpret_cast<Address>(header);
    bool used = inUse(h);
    return BlockView{reinterpret_cast<uint8_t*>(link(h, 0)), reinterpret_cast<uint8_t*>(link(h, 1)), used,
                     used ? nullptr : reinterpret_cast<uint8_t*>(link(h, 2)),
                     used ? nullptr : reinterpret_cast<uint8_t*>(link(h, 3))};
}

void Allocator::debug() const {
    KernelInterruptsOff off;
    // Addresses are shown as 32-bit values, as the console's code prints them.
    auto shown = [](Address a) { return unsigned(uint32_t(a)); };
    auto shownWord = [&](Address h, int i) {
        uint32_t v = word(h, i);
        return v == kInUse ? unsigned(kInUse) : shown(link(h, i));
    };
    gamePrintf("Allocator::debug - %#010x %#010x\n", shown(first_), shown(freeHead_));
    gamePrintf("  %#010x: --- start\n", shown(begin_));
    for (Address h = first_; h && h >= begin_ && h < end_; h = link(h, 1)) {
        gamePrintf("  %#010x: %#010x %#010x %#010x %#010x %#010x\n", shown(h), shownWord(h, 0), shownWord(h, 1),
                   shownWord(h, 2), shownWord(h, 3), unsigned(link(h, 1) - h));
    }
    gamePrintf("  %#010x: --- end\n", shown(end_));
}

}  // namespace omkstd
