// The arcade link battle's state, kept for the life of the game process: the connect countdown,
// whether this console only watches (live), the group of the node whose first select message
// arrived, and the race set-up number the wait step agreed.
#pragma once

#include <cstdint>

#include "console/link_setup.h"

namespace kzqx_menu {

class ArcadeSelection;

// A console's car for the link race, as the set-up exchange brought it.
struct LinkNodeCar {
    uint64_t carCode = 0;  // 0: no console's choice for the slot
    int32_t color = 0;
    int32_t tyre = 0;    // 1: the second tyre entry
    int32_t manual = 0;  // 1: manual transmission
};

struct ArcadeLinkState {
    static constexpr int kCountdownFrames = 540;  // nine seconds
    int32_t countdown = kCountdownFrames;
    int32_t live = 0;
    int32_t nodeGroup = -1;
    int32_t raceSetup = 0;
    LinkNodeCar cars[kLinkNodes];
};
ArcadeLinkState& arcadeLinkState();

// The race set-up number of the link's active nodes when every one is live, by their count and
// the node group (-1 when no select message arrived); 0 when none fits.
int linkRaceSetupNumber(int activeNodes, int group);

// The choices the set-up exchange brought, checked against this console's own lists (a peer's
// index is never used unchecked) into the cars of the link state, and the agreed course into
// `course`; false, logged, when a choice is refused.
bool linkTakeChoices(const ArcadeSelection& selection, const omk1394& node, const LinkSetup& setup, int* course);

// The connect page's play and live buttons: the countdown ends now and the others are told.
void linkChoiceDecided();

}  // namespace kzqx_menu
