// The script the doubles of the screens follow, and the trace of the calls they saw.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FlowScript {
    bool newGame = false;
    bool loadSucceeds = false;
    bool championshipInLoad = false;
    // Each pass of the career screens: the mode chosen, or -1 when the title timed out; when
    // the list is used up the game's thread ends.
    std::vector<int> titleResults;
    // Each attract demo: true when the player interrupted it (false once the list is used up).
    std::vector<bool> demoResults;
};

extern FlowScript flowScript;
void flowTraceClear();
std::vector<std::string> flowTrace();
// The hook the region's selection calls: notes "regionSelect" with the region.
void flowNoteRegion(int32_t courseRegion);
