// The base library's heap over a block handed to it: variable-sized blocks with 16-byte
// headers inside the block, one free list, best fit (or first fit). It never allocates itself.
#pragma once

#include <cstdint>

namespace omkstd {

class Allocator {
public:
    explicit Allocator(uint32_t firstFit = 0);
    virtual ~Allocator();
    Allocator(const Allocator&) = delete;
    Allocator& operator=(const Allocator&) = delete;

    // Makes the range one free block; gives the previous block's start (null if none).
    void* attachBlock(void* start, uint32_t size);
    // Gives the block's start and forgets it, with any blocks still in use.
    void* detachBlock();
    void* alloc(uint32_t size, uint32_t alignment);
    void* realloc(void* pointer, uint32_t size, uint32_t alignment);
    // Null (and no change) for a pointer that is not a block in use of this heap.
    void* free(void* pointer);
    int freeBlockCount() const;
    uint32_t largestFree() const;
    uint32_t totalFree() const;
    void debug() const;

    // A block header as addresses, for checks of the block list.
    struct BlockView {
        uint8_t* prev;
        uint8_t* next;
        bool inUse;
        uint8_t* freePrev;
        uint8_t* freeNext;
    };
    BlockView view(const uint8_t* header) const;
    uint8_t* begin() const { return reinterpret_cast<uint8_t*>(begin_); }
    uint8_t* end() const { return reinterpret_cast<uint8_t*>(end_); }
    uint8_t* first() const { return reinterpret_cast<uint8_t*>(first_); }
    uint8_t* freeHead() const { return reinterpret_cast<uint8_t*>(freeHead_); }

private:
    using Address = uintptr_t;
    uint32_t word(Address header, int i) const;
    void setWord(Address header, int i, uint32_t value);
    Address link(Address header, int i) const;
    void setLink(Address header, int i, Address target);
    bool inUse(Address header) const;
    bool isBlockAddress(Address header) const;
    void pushFree(Address header);
    void unlinkFree(Address header);
    void split(Address header, uint32_t offset);
    void* allocLocked(uint32_t size, uint32_t alignment);
    void* freeLocked(void* pointer);

    Address begin_ = 0;
    Address end_ = 0;
    Address first_ = 0;
    Address freeHead_ = 0;
    uint32_t firstFit_;
};

}  // namespace omkstd
