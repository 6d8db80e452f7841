/*
 * Hands out units from a block by popping a free list threaded through the free units themselves,
 * and takes them back by pushing. The list exists only after build() has laid it out, which
 * attachBlock does. The block is never freed here: detaching returns it to the caller.
 */
#include "base/memory/unit_arena.h"

#include <cstring>

#include "base/stdlib/game_printf.h"

_UnitArenaBase::_UnitArenaBase() = default;

// Only records the block: build() is virtual and cannot reach the derived class from here, so
// alloc finds nothing until it is called.
_UnitArenaBase::_UnitArenaBase(void* block, uint32_t blockSize, uint32_t unitSize)
    : block_(static_cast<uint8_t*>(block)), blockSize_(blockSize), unitSize_(unitSize) {}

_UnitArenaBase::~_UnitArenaBase() { detachBlock(); }

void _UnitArenaBase::setLink(uint8_t* unit, uint8_t* next) {
    uint32_t v = next ? uint32_t(next - block_) + 1 : 0;
    std::memcpy(unit, &v, 4);
}

uint8_t* _UnitArenaBase::linkOf(const uint8_t* unit) const {
    uint32_t v;
    std::memcpy(&v, unit, 4);
    return v ? block_ + (v - 1) : nullptr;
}

void* _UnitArenaBase::attachBlock(void* block, uint32_t blockSize, uint32_t unitSize) {
    void* old = detachBlock();
    block_ = static_cast<uint8_t*>(block);
    blockSize_ = blockSize;
    unitSize_ = unitSize;
    freeHead_ = nullptr;
    build();
    return old;
}

void* _UnitArenaBase::detachBlock() {
    void* old = block_;
    block_ = nullptr;
    blockSize_ = 0;
    unitSize_ = 0;
    freeHead_ = nullptr;
    return old;
}

void* _UnitArenaBase::alloc() {
    if (!freeHead_) {
        gamePrintf("PC: _UnitArenaBase::alloc: all %d units of 0x%X bytes in use\n", usedCount_, unitSize_);
        return nullptr;
    }
    uint8_t* unit = freeHead_;
    freeHead_ = linkOf(unit);
    ++usedCount_;
    --freeCount_;
    return unit;
}

void _UnitArenaBase::free(void* unit) {
    uint8_t* u = static_cast<uint8_t*>(unit);
    // The link overwrites the unit's first four bytes. The unit must come from this arena and be
    // freed once, since a repeat would link it to itself; the next alloc returns it first.
    setLink(u, freeHead_);
    freeHead_ = u;
    --usedCount_;
    ++freeCount_;
}
