// The arcade link battle's state, kept for the life of the game process: the connect countdown,
// whether this console only watches (live), the group of the node whose first select message
// arrived, and the race set-up number the wait step agreed.
#pragma once

#include <cstdint>

#include "console/link/link_setup.h"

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

// The course and class pages' shared choice in a link battle: every playing console takes the
// index of the first playing node (in slot order) that decided, this console's own included.
class LinkPageChoice {
public:
    explicit LinkPageChoice(omk1394& node) : node_(node) {}
    // On entry: the playing nodes become the page's message group and are synchronised; false
    // without their answers.
    bool enter();
    // This console decided the index: the others are told (its data, then a select).
    void decide(int index);
    // This console withdrew (the class page's cancel): the others are told, and every console
    // leaves the page without a choice.
    void withdraw();
    // A quiet frame: -1 nothing yet; 1 the agreed index (below count) in `index`; 0 the choice
    // ended without one (logged when a peer's index was refused).
    int quiet(int count, int* index);

private:
    omk1394& node_;
    int own_ = -1;
    bool selected_ = false;
};

// The connect page's play and live buttons: the countdown ends now and the others are told.
void linkChoiceDecided();

}  // namespace kzqx_menu
