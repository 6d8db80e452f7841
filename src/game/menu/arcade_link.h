// The arcade link battle's state, kept for the life of the game process: the connect countdown,
// whether this console only watches (live), the group of the node whose first select message
// arrived, and the race set-up number the wait step agreed.
#pragma once

#include <cstdint>

namespace kzqx_menu {

struct ArcadeLinkState {
    static constexpr int kCountdownFrames = 540;  // nine seconds
    int32_t countdown = kCountdownFrames;
    int32_t live = 0;
    int32_t nodeGroup = -1;
    int32_t raceSetup = 0;
};
ArcadeLinkState& arcadeLinkState();

// The race set-up number of the link's active nodes when every one is live, by their count and
// the node group (-1 when no select message arrived); 0 when none fits.
int linkRaceSetupNumber(int activeNodes, int group);

// The connect page's play and live buttons: the countdown ends now and the others are told.
void linkChoiceDecided();

}  // namespace kzqx_menu
