// A pool of equal-sized units over a block handed to it; the owner serialises its use.
#pragma once

#include <cstdint>

class _UnitArenaBase {
public:
    _UnitArenaBase();
    _UnitArenaBase(void* block, uint32_t blockSize, uint32_t unitSize);
    virtual ~_UnitArenaBase();
    _UnitArenaBase(const _UnitArenaBase&) = delete;
    _UnitArenaBase& operator=(const _UnitArenaBase&) = delete;

    virtual void build() = 0;
    void* attachBlock(void* block, uint32_t blockSize, uint32_t unitSize);
    void* detachBlock();
    void* alloc();
    void free(void* unit);
    int freeCount() const { return freeCount_; }
    uint32_t unitSize() const { return unitSize_; }
    int usedCount() const { return usedCount_; }

protected:
    // A free unit's first 32-bit word links to the next free unit, as an offset from the
    // block plus one (0 ends the list), so that it fits 32 bits in every build.
    void setLink(uint8_t* unit, uint8_t* next);
    uint8_t* linkOf(const uint8_t* unit) const;

    uint8_t* block_ = nullptr;
    uint32_t blockSize_ = 0;
    uint32_t unitSize_ = 0;
    uint8_t* freeHead_ = nullptr;
    int32_t usedCount_ = 0;
    int32_t freeCount_ = 0;
};

// Units and their start rounded up to multiples of Align.
template <uint32_t Align>
class UnitArena : public _UnitArenaBase {
public:
    using _UnitArenaBase::_UnitArenaBase;
    ~UnitArena() override = default;
    void build() override {
        unitSize_ = (unitSize_ + (Align - 1)) & ~(Align - 1);
        uintptr_t start = (reinterpret_cast<uintptr_t>(block_) + (Align - 1)) & ~uintptr_t(Align - 1);
        uintptr_t end = reinterpret_cast<uintptr_t>(block_) + blockSize_;
        uint32_t units = 0;
        // A unit size of 0 holds nothing (it would otherwise lay out units without end).
        if (block_ && unitSize_ && start <= end) units = uint32_t((end - start) / unitSize_);
        uint8_t* below = nullptr;
        uint8_t* first = reinterpret_cast<uint8_t*>(block_) + (start - reinterpret_cast<uintptr_t>(block_));
        for (uint32_t i = 0; i < units; ++i) {
            uint8_t* unit = first + uintptr_t(i) * unitSize_;
            setLink(unit, below);
            below = unit;
        }
        freeHead_ = below;
        freeCount_ = int32_t(units);
        usedCount_ = 0;
    }
};
