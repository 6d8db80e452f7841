// Fuzz target: the recorded controls inside a saved replay or ghost as a memory card could hold
// them. Loading must refuse them or accept them; what is accepted must play back within its
// blocks and save again to a form that loads the same.
#include <cstdint>
#include <vector>

#include "game/control/race_control_record.h"

using namespace AutomobileControlRecord;

namespace {

void playAll(Manager& m) {
    m.recorder.reset();
    RaceControls out;
    for (int f = 0; f < 100000 && !m.recorder.ended; ++f) m.recorder.nextFrame(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (int multi = 0; multi < 2; ++multi) {
        std::vector<uint8_t> room(kLapEntries * kLapEntrySize, 0);
        Manager m;
        m.attachBlock(room.data(), uint32_t(room.size()));
        if (!m.load(data, size, multi != 0)) continue;
        playAll(m);
        if (m.mode == kGhostLaps)
            for (int i = 0; i < m.entries; ++i) {
                m.selectEntry(i);
                playAll(m);
            }
        std::vector<uint8_t> saved(m.savedSize());
        m.save(saved.data());
        std::vector<uint8_t> again(kLapEntries * kLapEntrySize, 0);
        Manager n;
        n.attachBlock(again.data(), uint32_t(again.size()));
        if (!n.load(saved.data(), saved.size(), multi != 0)) __builtin_trap();
    }
    return 0;
}
