/*
 * Exercises the game heap from its block allocator up to the entry points the game calls. The
 * allocator tests attach a heap to a small test block, make requests whose addresses can be worked
 * out by hand or drawn at random, and have heapFault compare the block list, the free list and the
 * totals. The reservation tests replace the system's commit and release with fakes that share
 * g_system, which is set afresh before each use. The last test uses the process-wide heap, which
 * is reserved once, so its size must be set in the environment before the first allocation.
 */
#ifdef _WIN32
// Only the memory calls: the whole of windows.h declares a FatalExit of its own.
#include <windef.h>
#include <memoryapi.h>
#else
#include <sys/mman.h>
#endif

#include <gtest/gtest.h>

#include <cerrno>

#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/memory/game_heap_block.h"
#include "base/memory/unit_arena.h"
#include "kernel/allocator.h"
#include "kernel/game_heap.h"
#include "support/log_capture.h"

using omkstd::Allocator;

namespace {

// A test block whose start is `offset` bytes past a 256-byte boundary.
class Block {
public:
    // The 512 spare bytes cover up to 255 lost in rounding the start to 256 and an offset of up to
    // 257.
    Block(size_t size, size_t offset) : storage_(size + 512) {
        uintptr_t at = (reinterpret_cast<uintptr_t>(storage_.data()) + 255) & ~uintptr_t(255);
        data_ = storage_.data() + (at - reinterpret_cast<uintptr_t>(storage_.data())) + offset;
    }
    uint8_t* data() { return data_; }

private:
    std::vector<uint8_t> storage_;
    // Points into storage_, so a copied Block would still refer to the original's bytes.
    uint8_t* data_;
};

// Walks the block list and the free list and checks every invariant of the heap; empty when
// all hold.
std::string heapFault(const Allocator& a, bool noFreeNeighbours) {
    // Callers pass false for noFreeNeighbours where aligned requests may have cut off a free gap,
    // as the rule against adjacent free blocks is not held to there.
    uint8_t* begin = a.begin();
    uint8_t* end = a.end();
    if (reinterpret_cast<uintptr_t>(begin) % 16 || reinterpret_cast<uintptr_t>(end) % 16) return "bounds not aligned";
    // The first header sits 16 bytes in when an aligned request has moved it up.
    if (a.first() != begin && a.first() != begin + 16) return "first block not at the start";
    std::set<uint8_t*> freeByWalk;
    uint8_t* previous = nullptr;
    bool previousFree = false;
    uint64_t total = 0;
    uint32_t largest = 0;
    for (uint8_t* h = a.first(); h != end;) {
        if (h > end || reinterpret_cast<uintptr_t>(h) % 16) return "header out of place";
        Allocator::BlockView v = a.view(h);
        if (v.prev != previous) return "prev link broken";
        // Requiring next to lie beyond h also guarantees that the walk ends.
        if (v.next <= h || v.next > end) return "next link broken";
        if (!v.inUse) {
            if (noFreeNeighbours && previousFree) return "two free blocks side by side";
            freeByWalk.insert(h);
            // A block's span includes its 16-byte header, which the free totals leave out.
            uint32_t size = uint32_t(v.next - h - 16);
            total += size;
            if (size > largest) largest = size;
        }
        previousFree = !v.inUse;
        previous = h;
        h = v.next;
    }
    // The second pass follows the free links alone. Its order may differ from the address order,
    // so only the sets are compared; a header met twice means a loop.
    std::set<uint8_t*> freeByList;
    uint8_t* before = nullptr;
    for (uint8_t* h = a.freeHead(); h; h = a.view(h).freeNext) {
        if (!freeByList.insert(h).second) return "free list loops";
        if (a.view(h).inUse) return "block in use on the free list";
        if (a.view(h).freePrev != before) return "free list back link broken";
        before = h;
    }
    if (freeByList != freeByWalk) return "free list differs from the free blocks";
    if (a.freeBlockCount() != int(freeByWalk.size())) return "freeBlockCount wrong";
    if (a.totalFree() != total) return "totalFree wrong";
    if (a.largestFree() != largest) return "largestFree wrong";
    return "";
}

// The size is the one asked for, not the rounded one, and every one of those bytes holds the
// pattern.
struct Live {
    uint32_t size;
    uint8_t pattern;
};

// Catches a heap that writes its headers or links into a block still in use, or hands out
// overlapping blocks.
std::string contentFault(const std::map<uint8_t*, Live>& live) {
    for (const auto& [p, l] : live) {
        for (uint32_t i = 0; i < l.size; ++i) {
            if (p[i] != l.pattern) return "contents of a block changed";
        }
    }
    return "";
}

// 70 in 100 sizes are 1 to 64 bytes, 25 are 64 to 575 and 5 are 1024 to 7023, enough to fill the
// 96 KB heap at times and bring out failing requests.
uint32_t realisticSize(std::mt19937& random) {
    unsigned pick = random() % 100;
    if (pick < 70) return 1 + random() % 64;
    if (pick < 95) return 64 + random() % 512;
    return 1024 + random() % 6000;
}

// Of 100 steps about 45 allocate, 35 free and 20 reallocate; with nothing live a step allocates.
// The whole heap and all live contents are checked after each step, so a failure names the step
// that caused it.
void runRandomSequence(uint32_t seed, bool aligned) {
    std::mt19937 random(seed);
    // The offset varies the misalignment of the start: seed 1 gives 17, seed 14 gives 96. As the
    // block is placed from a 256-byte boundary and no alignment exceeds 256, a seed gives the same
    // layout in every run.
    Block block(96 * 1024, 16 * (seed % 8) + seed % 7);
    Allocator heap(0);
    heap.attachBlock(block.data(), 96 * 1024);
    std::map<uint8_t*, Live> live;
    uint8_t nextPattern = 1;
    for (int step = 0; step < 1500; ++step) {
        unsigned action = random() % 100;
        if (action < 45 || live.empty()) {
            uint32_t size = realisticSize(random);
            // One of 16, 32, 64, 128 and 256.
            uint32_t alignment = aligned ? 16u << (random() % 5) : 16;
            uint8_t* p = static_cast<uint8_t*>(heap.alloc(size, alignment));
            if (p) {
                ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u) << "step " << step;
                ASSERT_GE(p, heap.begin() + 16);
                ASSERT_LE(p + size, heap.end());
                // An address still in the map would mean a block handed out twice.
                ASSERT_EQ(live.count(p), 0u);
                std::memset(p, nextPattern, size);
                live[p] = Live{size, nextPattern++};
            } else if (alignment == 16) {
                // A request may fail only when no free block holds the rounded size. Larger
                // alignments are exempt, since a block long enough may have no aligned start with
                // enough room after it.
                ASSERT_LT(heap.largestFree(), (size + 15) & ~15u) << "step " << step << ": a fitting block was missed";
            }
        } else {
            auto it = live.begin();
            std::advance(it, random() % live.size());
            if (action < 80) {
                ASSERT_EQ(heap.free(it->first), it->first);
                live.erase(it);
            } else {
                uint32_t size = realisticSize(random);
                Live old = it->second;
                uint8_t* p = static_cast<uint8_t*>(heap.realloc(it->first, size, 16));
                // On failure the old block stays in the map, so the checks below also prove that
                // it is still in use and unchanged.
                if (p) {
                    ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
                    uint32_t kept = old.size < size ? old.size : size;
                    for (uint32_t i = 0; i < kept; ++i) ASSERT_EQ(p[i], old.pattern) << "step " << step;
                    // The old entry goes first because realloc may return the same address;
                    // erasing it later would drop the new entry.
                    live.erase(it);
                    std::memset(p, nextPattern, size);
                    live[p] = Live{size, nextPattern++};
                }
            }
        }
        // The pattern wraps after 255. Zero is skipped because fresh storage is zero and would
        // pass for a written block.
        if (nextPattern == 0) nextPattern = 1;
        ASSERT_EQ(heapFault(heap, !aligned), "") << "seed " << seed << " step " << step;
        ASSERT_EQ(contentFault(live), "") << "seed " << seed << " step " << step;
    }
    // With everything freed, the neighbours must have joined into one block that starts at the
    // heap's beginning again, even after headers were moved for alignment.
    for (const auto& [p, l] : live) heap.free(p);
    ASSERT_EQ(heapFault(heap, true), "");
    EXPECT_EQ(heap.freeBlockCount(), 1);
    EXPECT_EQ(heap.first(), heap.begin());
}

}  // namespace

TEST(Allocator, RandomSequencesKeepTheBlockList) {
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        runRandomSequence(seed, false);
        // A failed ASSERT only leaves the helper it stands in, so the loop has to stop by itself.
        if (HasFatalFailure()) return;
    }
}

TEST(Allocator, RandomAlignedSequencesKeepTheBlockList) {
    for (uint32_t seed = 11; seed <= 14; ++seed) {
        runRandomSequence(seed, true);
        if (HasFatalFailure()) return;
    }
}

TEST(Allocator, UnalignedBlockIsRoundedInwards) {
    Block block(1024, 3);
    Allocator heap(0);
    EXPECT_EQ(heap.attachBlock(block.data(), 1000), nullptr);
    // The start, 3 bytes past a boundary, goes up to 16, which is 13 bytes further. The end at
    // 1003 goes down to 992, and 992 - 16 less one header leaves 960 bytes free.
    EXPECT_EQ(heap.begin(), block.data() + 13);
    EXPECT_EQ(heap.end(), block.data() + 1000 - 11);  // start + 1000 rounded down to 16
    EXPECT_EQ(heap.freeBlockCount(), 1);
    EXPECT_EQ(heap.view(heap.begin()).next, heap.end());
    EXPECT_EQ(heap.largestFree(), uint32_t(heap.end() - heap.begin() - 16));
    // Returns the rounded start, not the pointer that was attached.
    EXPECT_EQ(heap.detachBlock(), block.data() + 13);
    EXPECT_EQ(heap.begin(), nullptr);
}

TEST(Allocator, SmallRequestsSplitOnlyWhenTheRestIsWorthABlock) {
    Block block(1024, 0);
    Allocator heap(0);
    heap.attachBlock(block.data(), 1024);
    uint8_t* p = static_cast<uint8_t*>(heap.alloc(1, 16));
    EXPECT_EQ(p, block.data() + 16);
    EXPECT_EQ(heap.view(block.data()).next, block.data() + 32);  // 16 header + 16
    // This heap lies inside the free space of the first one and overwrites it, so the first must
    // not be used from here on.
    Allocator small(0);
    small.attachBlock(block.data() + 512, 48);
    EXPECT_EQ(small.alloc(1, 16), block.data() + 512 + 16);
    // Taking 32 of the 48 bytes would leave 16, room for a header and nothing else, so the request
    // gets the whole block.
    EXPECT_EQ(small.view(block.data() + 512).next, block.data() + 560);  // the whole block
    EXPECT_EQ(small.largestFree(), 0u);
    EXPECT_EQ(small.freeBlockCount(), 0);
    EXPECT_EQ(small.alloc(1, 16), nullptr);
}

TEST(Allocator, SizesThatCannotBeMetFail) {
    Block block(1024, 0);
    Allocator heap(0);
    heap.attachBlock(block.data(), 1024);
    // Adding 15 wraps to 7, which rounds down to 0, so without a check it would look like a tiny
    // request.
    EXPECT_EQ(heap.alloc(0xFFFFFFF8u, 16), nullptr);  // rounding overflows 32 bits
    // 1009 rounds up to 1024, but one header leaves only 1008 bytes, the size that succeeds below.
    EXPECT_EQ(heap.alloc(1009, 16), nullptr);
    EXPECT_EQ(heap.alloc(16, 48), nullptr);  // not a power of two
    EXPECT_NE(heap.alloc(1008, 16), nullptr);
    EXPECT_EQ(heapFault(heap, true), "");
}

TEST(Allocator, BestFitTiesGoToTheBlockFoundLast) {
    Block block(1024, 0);
    Allocator heap(0);
    heap.attachBlock(block.data(), 1024);
    void* a = heap.alloc(80, 16);  // a 96-byte block
    heap.alloc(16, 16);
    void* x = heap.alloc(48, 16);  // 64 bytes
    heap.alloc(16, 16);
    void* y = heap.alloc(48, 16);  // 64 bytes
    heap.alloc(16, 16);
    // Uses up the remainder, so the blocks freed next are the only candidates.
    ASSERT_NE(heap.alloc(heap.largestFree(), 16), nullptr);
    // A freed block goes to the front of the free list, so freeing in reverse sets the order. The
    // request for 40 bytes rounds to 48 and fits x and y equally well; y comes later in the list
    // and wins.
    heap.free(y);
    heap.free(x);
    heap.free(a);  // free list: 96, 64 (x), 64 (y)
    EXPECT_EQ(heap.alloc(40, 16), y);

    Block other(1024, 0);
    // Constructed with 1, the heap takes the first block that fits, here the 80-byte one, though
    // the next would fit exactly.
    Allocator firstFit(1);
    firstFit.attachBlock(other.data(), 1024);
    void* b = firstFit.alloc(80, 16);
    firstFit.alloc(16, 16);
    void* c = firstFit.alloc(48, 16);
    firstFit.alloc(16, 16);
    ASSERT_NE(firstFit.alloc(firstFit.largestFree(), 16), nullptr);
    firstFit.free(c);
    firstFit.free(b);  // free list: 96, 64
    EXPECT_EQ(firstFit.alloc(40, 16), b);
}

TEST(Allocator, AlignedRequestsSplitOrMoveTheHeader) {
    Block block(4096, 0);
    uint8_t* base = block.data();
    {
        // A 32-byte gap before the aligned start becomes a free block of its own.
        Allocator heap(0);
        heap.attachBlock(base, 1024);
        heap.alloc(64, 16);  // an 80-byte block
        // The next header would be at 80 and its data at 96. The first multiple of 64 after that
        // is 128, which puts the header at 112 and leaves 32 bytes, enough for a header and 16
        // bytes.
        uint8_t* p = static_cast<uint8_t*>(heap.alloc(10, 64));
        EXPECT_EQ(p, base + 128);
        Allocator::BlockView gap = heap.view(base + 80);
        EXPECT_FALSE(gap.inUse);
        EXPECT_EQ(gap.next, base + 112);
        EXPECT_EQ(heap.view(base + 112).next, base + 192);  // 16 + the size rounded to 64
        EXPECT_EQ(heapFault(heap, false), "");
    }
    {
        // A 16-byte gap moves the header up and the previous block grows over it.
        Allocator heap(0);
        heap.attachBlock(base + 1024, 1024);
        heap.alloc(16, 16);  // a 32-byte block
        // The next header would be at 32 with its data at 48. Aligning the data to 64 moves the
        // header to 48, and the 16 bytes skipped are too few for a block.
        uint8_t* p = static_cast<uint8_t*>(heap.alloc(10, 64));
        EXPECT_EQ(p, base + 1024 + 64);
        EXPECT_EQ(heap.view(base + 1024).next, base + 1024 + 48);
        EXPECT_EQ(heap.view(base + 1024 + 48).prev, base + 1024);
        EXPECT_EQ(heapFault(heap, true), "");
    }
    {
        // With no previous block the first block moves, and freeing gives the bytes back.
        Allocator heap(0);
        // The heap starts 32 bytes past the boundary, so its data would begin at 48. Moving the
        // header up by 16 brings the data to 64.
        heap.attachBlock(base + 2048 + 32, 1024);
        uint8_t* p = static_cast<uint8_t*>(heap.alloc(10, 64));
        EXPECT_EQ(p, base + 2048 + 64);
        EXPECT_EQ(heap.first(), base + 2048 + 48);
        EXPECT_EQ(heapFault(heap, true), "");
        heap.free(p);
        EXPECT_EQ(heap.first(), heap.begin());
        EXPECT_EQ(heap.freeBlockCount(), 1);
        EXPECT_EQ(heap.view(heap.begin()).next, heap.end());
    }
}

TEST(Allocator, FreeingJoinsNeighbours) {
    Block block(1024, 0);
    Allocator heap(0);
    heap.attachBlock(block.data(), 1024);
    uint8_t* a = static_cast<uint8_t*>(heap.alloc(32, 16));
    uint8_t* b = static_cast<uint8_t*>(heap.alloc(32, 16));
    uint8_t* c = static_cast<uint8_t*>(heap.alloc(32, 16));
    uint8_t* d = static_cast<uint8_t*>(heap.alloc(32, 16));
    heap.free(a);
    heap.free(c);
    // The two freed blocks and the rest of the heap; b still separates a from c.
    EXPECT_EQ(heap.freeBlockCount(), 3);
    // Joins a, b and c into one block that runs up to d's header, which leaves that block and the
    // rest.
    heap.free(b);
    EXPECT_EQ(heap.freeBlockCount(), 2);
    EXPECT_EQ(heap.view(a - 16).next, d - 16);
    EXPECT_EQ(heapFault(heap, true), "");
}

TEST(Allocator, PointersThatAreNoBlockInUseChangeNothing) {
    Block block(1024, 0);
    Allocator heap(0);
    heap.attachBlock(block.data(), 512);
    uint8_t* p = static_cast<uint8_t*>(heap.alloc(64, 16));
    // Zeroes the data so that the bytes before p + 32, where a header would be, cannot pass for
    // one.
    std::memset(p, 0, 64);
    LogCapture log;
    // The listing taken here is the reference: after the bad calls, a real free and the same
    // request again, the heap must list exactly the same blocks.
    heap.debug();
    std::string before = log.text();
    uint8_t outside[32];
    std::memset(outside, 0xFF, sizeof outside);  // markers, but outside the heap
    // In turn: an address outside the heap, one inside a block, a misaligned one, and one past the
    // heap's 512 bytes but still within the test block.
    for (void* bad : {static_cast<void*>(outside + 16), static_cast<void*>(p + 32), static_cast<void*>(p + 3),
                      static_cast<void*>(block.data() + 600)}) {
        EXPECT_EQ(heap.free(bad), nullptr);
        EXPECT_EQ(heap.realloc(bad, 8, 16), nullptr);
    }
    heap.free(p);
    EXPECT_EQ(heap.free(p), nullptr);  // a second free of the same block
    heap.alloc(64, 16);
    log.clear();
    heap.debug();
    EXPECT_EQ(log.text(), before);
    EXPECT_EQ(heapFault(heap, true), "");
}

TEST(Allocator, ReallocGrowsInPlaceOrMoves) {
    Block block(2048, 0);
    Allocator heap(0);
    heap.attachBlock(block.data(), 2048);
    uint8_t* p = static_cast<uint8_t*>(heap.alloc(100, 16));
    for (int i = 0; i < 100; ++i) p[i] = uint8_t(i);
    EXPECT_EQ(heap.realloc(p, 50, 16), p);   // never shrinks
    EXPECT_EQ(heap.realloc(p, 112, 16), p);  // already long enough
    EXPECT_EQ(heap.realloc(p, 300, 16), p);  // the free successor is joined
    // 300 rounds up to 304, and the rest of the joined successor is split off again.
    EXPECT_EQ(heap.view(p - 16).next, p + 304);
    // Taken directly behind p, so that p can no longer grow in place and the next call has to move
    // it.
    uint8_t* guard = static_cast<uint8_t*>(heap.alloc(16, 16));
    EXPECT_EQ(guard, p + 320);
    uint8_t* moved = static_cast<uint8_t*>(heap.realloc(p, 600, 16));
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, p);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(moved[i], uint8_t(i));
    // The move frees the old block once its contents are copied.
    EXPECT_FALSE(heap.view(p - 16).inUse);
    // A null pointer makes realloc act as a plain allocation.
    EXPECT_EQ(heap.realloc(nullptr, 16, 16) != nullptr, true);
    EXPECT_EQ(heap.realloc(moved, 100000, 16), nullptr);
    EXPECT_EQ(heapFault(heap, true), "");
}

TEST(Allocator, DebugListsEveryBlock) {
    Block block(1024, 0);
    Allocator heap(0);
    heap.attachBlock(block.data(), 256);
    heap.alloc(16, 16);
    LogCapture log;
    heap.debug();
    std::vector<std::string> lines = log.lines();
    // A summary, the start, the block in use, the free rest and the end.
    ASSERT_EQ(lines.size(), 5u);
    char expected[128];
    // The listing shows only the low 32 bits of an address.
    auto shown = [](const void* p) { return unsigned(uint32_t(reinterpret_cast<uintptr_t>(p))); };
    std::snprintf(expected, sizeof expected, "Allocator::debug - 0x%08x 0x%08x", shown(block.data()),
                  shown(block.data() + 32));
    EXPECT_EQ(lines[0], expected);
    std::snprintf(expected, sizeof expected, "  0x%08x: --- start", shown(block.data()));
    EXPECT_EQ(lines[1], expected);
    // After its own address a block shows its previous and next block, its two free links and its
    // span including the header. A block in use has 0xffffffff in both links; the free one below
    // has zeros, being alone on the list, and spans 256 - 32 = 0xe0 bytes.
    std::snprintf(expected, sizeof expected, "  0x%08x: 0x00000000 0x%08x 0xffffffff 0xffffffff 0x00000020",
                  shown(block.data()), shown(block.data() + 32));
    EXPECT_EQ(lines[2], expected);
    std::snprintf(expected, sizeof expected, "  0x%08x: 0x%08x 0x%08x 0x00000000 0x00000000 0x000000e0",
                  shown(block.data() + 32), shown(block.data()), shown(block.data() + 256));
    EXPECT_EQ(lines[3], expected);
    std::snprintf(expected, sizeof expected, "  0x%08x: --- end", shown(block.data() + 256));
    EXPECT_EQ(lines[4], expected);
}

TEST(UnitArena, UnitsComeFromTheTopAndRunOut) {
    Block block(1024, 5);
    UnitArena<64> arena;
    // 59 bytes go to rounding the start, 5 past a boundary, up to 64, and the 10 left at the end
    // make no unit, so three remain. The unit size asked for, 40, is rounded up to 64.
    EXPECT_EQ(arena.attachBlock(block.data(), 64 * 3 + 59 + 10, 40), nullptr);
    EXPECT_EQ(arena.unitSize(), 64u);
    EXPECT_EQ(arena.freeCount(), 3);
    uint8_t* first = block.data() + 59;  // the start rounded up to 64
    EXPECT_EQ(arena.alloc(), first + 128);
    EXPECT_EQ(arena.alloc(), first + 64);
    void* last = arena.alloc();
    EXPECT_EQ(last, first);
    EXPECT_EQ(arena.usedCount(), 3);
    LogCapture log;
    EXPECT_EQ(arena.alloc(), nullptr);
    EXPECT_EQ(log.text(), "PC: _UnitArenaBase::alloc: all 3 units of 0x40 bytes in use\n");
    // A unit given back is the next one handed out.
    arena.free(last);
    EXPECT_EQ(arena.freeCount(), 1);
    EXPECT_EQ(arena.alloc(), last);
    // Returns the pointer as attached, not the rounded start that the units count from.
    EXPECT_EQ(arena.detachBlock(), block.data());
}

TEST(UnitArena, ABlockWithoutAWholeUnitIsEmpty) {
    Block block(1024, 1);
    // Rounding the start up costs 63 of the 100 bytes, and the remaining 37 are less than one
    // unit.
    UnitArena<64> arena(block.data(), 100, 64);
    EXPECT_EQ(arena.freeCount(), 0);  // constructed only: not built
    arena.attachBlock(block.data(), 100, 64);
    EXPECT_EQ(arena.freeCount(), 0);
    LogCapture log;
    EXPECT_EQ(arena.alloc(), nullptr);
    EXPECT_EQ(log.text(), "PC: _UnitArenaBase::alloc: all 0 units of 0x40 bytes in use\n");
    arena.attachBlock(block.data(), 1000, 0);
    EXPECT_EQ(arena.freeCount(), 0);
}

namespace {

// Stands for the system's memory: a size up to lowMax gets an address below 2 GB, one up to anyMax
// an address above it, and anything larger fails.
struct FakeSystem {
    uint32_t lowMax = 0;  // largest size in MB that can be had below 2 GB
    uint32_t anyMax = 0;
    std::vector<uint32_t> tries;
    int released = 0;
};
// Global because the commit and release functions receive no context of their own.
FakeSystem g_system;

void* fakeCommit(uint32_t bytes) {
    uint32_t mb = bytes / 1048576;
    g_system.tries.push_back(mb);
    // The addresses are only compared, never read or written, so nothing needs to be mapped there.
    if (mb <= g_system.lowMax) return reinterpret_cast<void*>(uintptr_t(0x10000000));
    if (mb <= g_system.anyMax) return reinterpret_cast<void*>(uintptr_t(0x90000000u));
    return nullptr;
}
void fakeRelease(void*, uint32_t) { ++g_system.released; }

}  // namespace

TEST(GameHeapBlock, SizesAskedAndFallBacks) {
    // With no size asked, 768 MB is tried first. A size below 128 or not a number becomes 128, and
    // 4096 is cut to 2048 before falling back to 768. In the last case the first pass refuses
    // every block above 2 GB, and the second takes 512 there.
    struct Case {
        const char* asked;
        uint32_t lowMax, anyMax;
        uint32_t mb;
        std::vector<uint32_t> tries;
        const char* note;
    } cases[] = {
        {nullptr, 4096, 4096, 768, {768}, ""},
        {"100", 4096, 4096, 128, {128}, " (KZ8PC_HEAP_MB)"},
        {"abc", 4096, 4096, 128, {128}, " (KZ8PC_HEAP_MB)"},
        {"4096", 1024, 1024, 768, {2048, 768}, " (KZ8PC_HEAP_MB's size could not be had)"},
        {"1000", 1024, 1024, 1000, {1000}, " (KZ8PC_HEAP_MB)"},
        {nullptr, 0, 512, 512, {768, 512, 384, 256, 128, 768, 512}, ""},
    };
    HeapCommit fake{fakeCommit, fakeRelease};
    for (const Case& c : cases) {
        // The reset also clears the release count, so the check after the loop sees the last case
        // alone.
        g_system = FakeSystem{c.lowMax, c.anyMax, {}, 0};
        LogCapture log;
        uint32_t size = 0;
        void* base = game_heap_reserve(c.asked, fake, &size);
        EXPECT_EQ(size, c.mb * 1048576u);
        EXPECT_EQ(g_system.tries, c.tries) << (c.asked ? c.asked : "(none)");
        std::vector<std::string> lines = log.lines();
        ASSERT_EQ(lines.size(), 1u);
        char head[64];
        std::snprintf(head, sizeof head, "heap: %u MB at ", c.mb);
        // The start and the end of the line are checked separately, as the address between them is
        // not compared.
        EXPECT_EQ(lines[0].rfind(head, 0), 0u) << lines[0];
        std::string note = c.note;
        EXPECT_EQ(lines[0].substr(lines[0].size() - note.size()), note) << lines[0];
        EXPECT_EQ(base != nullptr, true);
    }
    EXPECT_EQ(g_system.released, 4);  // the blocks found above 2 GB in the first pass
}

TEST(GameHeapBlock, NothingToBeHadIsFatal) {
    g_system = FakeSystem{};
    uint32_t size = 0;
    try {
        game_heap_reserve("256", HeapCommit{fakeCommit, fakeRelease}, &size);
        FAIL() << "no fatal stop";
    } catch (const FatalExit& e) {
        EXPECT_EQ(e.code, 1);
        // The message names 128 MB, the smallest size tried, not the 256 asked for.
        EXPECT_EQ(e.box_text, "could not reserve the game heap (128 MB)");
    }
}

// The system's half: a block it commits can be written whole at once, and releasing it gives
// the whole range back to the system (what the reservation does with a block found above 2 GB).
TEST(GameHeapBlock, TheSystemsBlockIsWritableWholeAndGivenBack) {
    const HeapCommit os = game_heap_os();
    constexpr uint32_t kBytes = 4 * 1048576u;
    auto* base = static_cast<uint8_t*>(os.commit(kBytes));
    ASSERT_NE(base, nullptr);
    std::memset(base, 0x5A, kBytes);
    EXPECT_EQ(base[0], 0x5A);
    EXPECT_EQ(base[kBytes - 1], 0x5A);
    os.release(base, kBytes);
#ifdef _WIN32
    MEMORY_BASIC_INFORMATION info{};
    // Asks about the middle of the range, so that a release of only its first pages would be
    // noticed.
    ASSERT_NE(VirtualQuery(base + kBytes / 2, &info, sizeof info), 0u);
    EXPECT_EQ(info.State, DWORD(MEM_FREE));
#else
    // msync refuses a range that is no longer mapped.
    errno = 0;
    EXPECT_EQ(msync(base, kBytes, MS_ASYNC), -1);
    EXPECT_EQ(errno, ENOMEM);
#endif
}

TEST(GameHeap, ReservedOnceAndUsedByTheEntryPoints) {
#ifdef _WIN32
    _putenv_s("KZ8PC_HEAP_MB", "128");
#else
    // Must come before the first allocation, which reserves the heap and reads the variable; a
    // heap already reserved would keep its size.
    setenv("KZ8PC_HEAP_MB", "128", 1);
#endif
    LogCapture log;
    gameHeapFree(reinterpret_cast<void*>(uintptr_t(64)));  // before set-up: nothing happens
    EXPECT_EQ(log.text(), "");
    void* p = gameHeapAlloc(100);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(log.text().rfind("heap: 128 MB at ", 0), 0u);
    EXPECT_NE(log.text().find(" (KZ8PC_HEAP_MB)\n"), std::string::npos);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    uint32_t size = 0;
    uint8_t* base = static_cast<uint8_t*>(game_heap(&size));
    EXPECT_EQ(size, 128u * 1048576u);
    EXPECT_GE(static_cast<uint8_t*>(p), base);
    EXPECT_LT(static_cast<uint8_t*>(p), base + size);
    log.clear();
    // A second call returns the same block and logs nothing, so no new reservation was made.
    EXPECT_EQ(game_heap(&size), base);
    EXPECT_EQ(log.text(), "");

    // Cut to 32 bits the product would be 0x10000, a size the heap could easily meet, so the
    // overflow has to be caught before the request. The next product, 2^33, would be cut to 0.
    EXPECT_EQ(gameHeapAllocArray(0x10000, 0x10001), nullptr);  // the product overflows 32 bits
    EXPECT_EQ(gameHeapAllocArray(size_t(1) << 31, 4), nullptr);
    void* array = gameHeapAllocArray(10, 12);
    EXPECT_NE(array, nullptr);
    void* aligned = gameHeapMemalign(256, 10);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 256, 0u);
    // An alignment below 16 is raised to 16.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(gameHeapMemalign(4, 10)) % 16, 0u);
    std::memset(p, 7, 100);
    void* grown = gameHeapRealloc(p, 5000);
    ASSERT_NE(grown, nullptr);
    // Byte 99 is the last one written, so the whole of the old contents came along.
    EXPECT_EQ(static_cast<uint8_t*>(grown)[99], 7);
    // More than the whole 128 MB heap.
    EXPECT_EQ(gameHeapAlloc(size_t(200) * 1048576u), nullptr);
    uint32_t total = gameHeapFreeTotal();
    int blocks = gameHeapFreeBlockCount();
    uint8_t outside[32];
    // Neither a foreign pointer nor null may change the totals taken above.
    gameHeapFree(outside + 16);
    gameHeapFree(nullptr);
    EXPECT_EQ(gameHeapFreeTotal(), total);
    EXPECT_EQ(gameHeapFreeBlockCount(), blocks);
    EXPECT_LE(gameHeapLargestFree(), total);
    gameHeapFree(grown);
    gameHeapFree(array);
    EXPECT_GT(gameHeapFreeTotal(), total);
}
