// The game side's bookkeeping of the console's 4 MB graphics memory: explicit allocations (frame
// buffers, textures of their own) and the residency of texture sets and images, kept while space
// lasts and evicted oldest first. Addresses and sizes are in 32-bit words; every block is a whole
// number of 2048-word pages.
#pragma once

#include <cstdint>

constexpr uint32_t kVramWords = 1048576;
constexpr uint32_t kVramPageWords = 2048;
constexpr int kVramNodes = 1024;

// The words an image of a pixel format occupies, its sides rounded up to whole pages of that
// format, and the rounded width as the buffer width; -1 for a format with no size.
int32_t vram_words_for(uint32_t psm, int width, int height, int* bufferWidth = nullptr);

struct VramNode;
struct VramList {
    VramNode* head = nullptr;
    VramNode* tail = nullptr;
};

struct VramNode {
    VramList* list;
    VramNode* prev;
    VramNode* next;
    VramNode* lower;  // neighbours in address order
    VramNode* upper;
    uint32_t address;
    int32_t size;
    uint32_t* marker;  // the draw-stream marker recorded when retired inside a frame
    const void* owner;
    const char* name;  // who holds an explicit allocation, for the logs
    int32_t uploaded;
};

class VramAllocator {
public:
    // The starting state (one free block of every word), usable before init.
    VramAllocator();
    // The starting state again, with the semaphore that serialises the game threads.
    void init();
    void lock();
    void unlock();
    // An address in words, or -1 (0 words, or no room after evicting every retired block). The
    // name says in the logs who holds the block.
    int32_t allocate(uint32_t words, const void* owner = nullptr, const char* name = nullptr);
    int release(int32_t address);
    void collect();
    // Makes a texture set resident and records its upload on first use; -1 when it has no size,
    // outside a locked frame, or without room (the set is then noted as drawn from its memory).
    int32_t makeResident(void* set);
    // A set placed by its holder: its upload recorded as a resident set's is.
    void recordSetUpload(const void* set) { recordUpload(true, 0, 0, 0, 0, 0, set); }
    // One image, keyed by its pixels, uploaded on first use and set as the texture.
    int32_t uploadImage(uint32_t psm, int width, int height, const void* pixels);
    // The owners in [start, start + bytes) (the one at start when bytes is 0) are freed by their
    // holder: their blocks no longer stand for them, so that new data at the same place is
    // uploaded again instead of drawn from the old copy.
    void forget(const void* start, uint32_t bytes = 0);

    bool locked() const { return locked_; }
    uint32_t largestFree() const { return largest_; }
    int poolCount() const;
    // The blocks of a list in order, for the start-up check and the tests.
    const VramList& freeList() const { return free_; }
    const VramList& usedList() const { return used_; }
    const VramList& retiredList() const { return retired_; }
    const VramNode* current() const { return current_; }
    // The explicit allocations held, as "name pages" joined by ", " (blocks of the same name
    // summed, in the order first held), cut to fit.
    void describeHeld(char* out, uint32_t size) const;

private:
    VramNode* carve(uint32_t words);
    VramNode* allocateEvicting(uint32_t words);
    VramNode* acquire(uint32_t words, const void* owner);
    void freeBlock(VramNode* node);
    void retire(VramNode* node);
    void retireCurrent();
    void reset();
    VramNode* takeNode();
    void giveNode(VramNode* node);
    void recordUpload(bool set, uint32_t address, uint32_t psm, int bufferWidth, int width, int height,
                      const void* what);

    VramNode nodes_[kVramNodes] = {};
    VramNode* pool_ = nullptr;
    VramList free_, used_, retired_;
    VramNode* current_ = nullptr;
    int sema_ = -1;
    uint32_t largest_ = 0;
    bool locked_ = false;
    bool inFrame_ = false;
};
