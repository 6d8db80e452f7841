// Reservations are made and released with interrupts off: banks are loaded on game threads.
#include "game/sound/sound_windows.h"

#include <algorithm>
#include <vector>

#include "engine/sound/spu2.h"
#include "kernel/kernel.h"

namespace kzqx_sound {
namespace {

constexpr int kWindows = 3;
constexpr size_t kMostReservations = 128;
// The windows adjoin, each ending where the next starts: 8, 8 and 46 MiB.
constexpr uint32_t kWindowStart[kWindows] = {0x200000, 0xA00000, 0x1200000};
constexpr uint32_t kWindowEnd[kWindows] = {0xA00000, 0x1200000, 0x4000000};

struct Reservation {
    const void* owner;
    uint32_t start, end;
};

std::vector<Reservation>& windowList(int window) {
    static std::vector<Reservation> lists[kWindows];
    return lists[window];
}

}  // namespace

int64_t soundWindowReserve(int window, int32_t size, const void* owner) {
    if (window < 0 || window >= kWindows || size < 0) return -1;
    // Sizes 0 to 64 take 64 bytes, and 65 takes 128.
    const uint32_t want = std::max<uint32_t>(64, (uint32_t(size) + 63) & ~63u);
    const uint32_t end = std::min(kWindowEnd[window], spu2::memory_size());
    KernelInterruptsOff off;
    std::vector<Reservation>& list = windowList(window);
    if (list.size() >= kMostReservations) return -1;
    uint32_t candidate = kWindowStart[window];
    size_t at = 0;
    // The list stays sorted by start, and candidate is the end of what has been passed. With
    // 0x200000-0x200040 taken and the next start at 0x200100, a want of 0x80 fits at 0x200040 and
    // is inserted between them.
    for (; at < list.size(); ++at) {
        if (list[at].start >= candidate && list[at].start - candidate >= want) break;
        candidate = std::max(candidate, list[at].end);
    }
    // Memory may end below the candidate, so that is tested first: the unsigned subtraction would
    // wrap to a huge room.
    if (at == list.size() && (candidate > end || end - candidate < want)) return -1;
    list.insert(list.begin() + std::ptrdiff_t(at), Reservation{owner, candidate, candidate + want});
    return candidate;
}

// Drops every reservation the owner holds in this window; an owner with none changes nothing. The
// pointer is only compared, never followed.
void soundWindowRelease(int window, const void* owner) {
    if (window < 0 || window >= kWindows) return;
    KernelInterruptsOff off;
    std::vector<Reservation>& list = windowList(window);
    list.erase(std::remove_if(list.begin(), list.end(), [owner](const Reservation& r) { return r.owner == owner; }),
               list.end());
}

void soundWindowsForget() {
    KernelInterruptsOff off;
    for (int w = 0; w < kWindows; ++w) windowList(w).clear();
}

}  // namespace kzqx_sound
