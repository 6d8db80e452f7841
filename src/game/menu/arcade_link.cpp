/*
 * Runs the link battle part of the arcade menu, from finding the other consoles on the bus to
 * agreeing that all are ready. flowLinkBattle drives the steps: linkConnect, linkWaitOthers, then
 * the course, class and car pages, then linkExchange; a live console skips the three pages. A step
 * that returns 0 sends the flow back or ends it. The steps share the process-wide ArcadeLinkState,
 * so the live flag and node group set while connecting are what the wait step reads. A raised
 * endFlag stops the waits and sends the flow back to connecting.
 */
#include "game/menu/arcade_link.h"

#include <cstring>

#include "console/link_bus.h"
#include "console/link_node.h"
#include "console/link_race.h"
#include "game/base/game_printf.h"
#include "game/menu/arcade_screen.h"
#include "game/menu/button_list.h"
#include "game/menu/item.h"

namespace kzqx_menu {

namespace {

// The message kinds the screen sends: the select message is the node's ready message.
constexpr int kGroupFound = 0;

// The node group whose select message arrived, and its value; false when none did.
bool takeSelect(omk1394& node, int* value) {
    if (node.poll(kLinkAll, kLinkReady, 1) <= 0) return false;
    *value = node.lastByte;
    // Only the first select message sets the group, since linkConnect starts it at -1; sender 5
    // gives group 2.
    if (arcadeLinkState().nodeGroup < 0 && node.lastSender >= 0) arcadeLinkState().nodeGroup = node.lastSender % 3;
    return true;
}

}  // namespace

ArcadeLinkState& arcadeLinkState() {
    static ArcadeLinkState state;
    return state;
}

// The group matters for two and six nodes only. Six nodes with group -1 give 0, which
// linkWaitOthers takes as no agreement, while two nodes with group -1 still give 1.
int linkRaceSetupNumber(int activeNodes, int group) {
    switch (activeNodes) {
    case 2: return group == 0 ? 3 : 1;
    case 3: return 4;
    case 4: return 7;
    case 5: return 8;
    case 6: return group == 0 ? 9 : group == 1 ? 5 : group == 2 ? 2 : 0;
    default: return 0;
    }
}

// The zero countdown lets linkConnect finish on the frame in which it sees the page done. The 1
// sent starts the countdown on a console that receives it; a 0 would make that console leave.
void linkChoiceDecided() {
    arcadeLinkState().countdown = 0;
    if (omk1394* node = omk1394::instance()) node->send_ready(kLinkAll, 1);
}

int ArcadeControl::flowLinkBattle(bool resume) {
    enum Step { kConnect, kCourse, kClass, kCar, kExchange, kDone };
    ArcadeLinkState& link = arcadeLinkState();
    Step step = kConnect;
    if (resume) {
        linkSetLive(link.live);
        step = link.live ? kExchange : kCourse;
    }
    selection.level = kLevelEasy;
    selection.player(1).classIndex.setRange(kClassC, kClassDirt + 1);
    int agreed = 0;
    while (step != kDone) {
        switch (step) {
        case kConnect:
            if (!linkConnect() || !linkWaitOthers()) {
                // A wait cut short by endFlag lands here too; the loop after the switch then turns
                // kDone back into kConnect.
                step = kDone;
                break;
            }
            step = link.live ? kExchange : kCourse;
            break;
        case kCourse: step = selectCourse(true) ? kClass : kConnect; break;
        case kClass: step = selectClass(true) ? kCar : kCourse; break;
        case kCar: step = selectCar(true) ? kExchange : kClass; break;
        case kExchange:
            if (linkExchange()) {
                agreed = 1;
                step = kDone;
            } else {
                step = kCar;
            }
            break;
        case kDone: break;
        }
        // A bus reset during the flow starts it again.
        while (endFlag) {
            idleCount = 0;
            endFlag = 0;
            // An agreed battle stands even if the flag came up during the last step: the flag is
            // cleared and kDone is kept.
            if (step == kDone && agreed) break;
            step = kConnect;
        }
    }
    resumeLink = false;
    return agreed;
}

int ArcadeControl::linkConnect() {
    runFrame();
    ArcadeLinkState& link = arcadeLinkState();
    link.countdown = ArcadeLinkState::kCountdownFrames;
    link.nodeGroup = -1;
    link.live = 0;
    setAndBuild("ar/connect");
    fadeIn();
    omk1394* node = omk1394::instance();
    if (node) {
        node->clear();
        node->target = kLinkAll;
        node->poll(kLinkAll, kLinkHello, 1);
    }
    // A zero mask blocks deciding until the hellos of the other nodes are in, 3 of them on a bus
    // of 4. The saved mask is put back then, and again after the loop so that no exit leaves the
    // menu blocked.
    const uint32_t decideMask = menu.decideMask;
    menu.decideMask = 0;
    gamePrintf("menus: link battle: looking for the other consoles\n");
    int ok = 0;
    bool counting = false;
    for (;;) {
        // The focused button while the page runs (an ended page has no list).
        const ButtonList* list = pages.done ? nullptr : pages.list();
        const Button* focused = list ? list->focused() : nullptr;
        // The live flag follows the focus, so a countdown that runs out without a press uses the
        // button focused last. Once the page is done there is no list and the flag keeps its
        // value.
        if (focused && focused->link) link.live = std::strcmp(focused->link.callback(), "i_link_live") == 0 ? 1 : 0;
        const bool bus = node && node->read_bus();
        if (bus) {
            node->send_hello(kGroupFound);
            if (node->poll(kGroupFound, kLinkHello, 0) >= node->nodeCount - 1) menu.decideMask = decideMask;
        }
        linkSetLive(link.live);
        // On an empty bus there is nothing to connect to: the page waits until it is left.
        if (pages.done && !pages.exited) {
            if (node) node->send_ready(kLinkAll, 0);
            break;
        }
        if (pages.done) {
            counting = true;  // this console's own play or live
        } else {
            pages.pad = menu.menuPad();
            pages.step();
        }
        pollFrame();
        int value = 0;
        if (bus && takeSelect(*node, &value)) {
            if (value == 0) break;
            counting = true;
        }
        // Counting starts with this console's own decision or with another's non-zero select
        // message, so an undecided console is carried along after 540 frames.
        if (counting && link.countdown > 0) --link.countdown;
        if (counting && link.countdown <= 0) {
            ok = node && node->hellos_match() ? 1 : 0;
            break;
        }
    }
    menu.decideMask = decideMask;
    fadeOut();
    leavePage();
    if (!ok) link_bus_reset();
    // Cleared after the bus reset, so that flowLinkBattle does not take a flag raised by now for a
    // restart and reopen a page that was just left.
    endFlag = 0;
    gamePrintf("menus: link battle: the connect step %s\n", ok ? "found the others" : "was left");
    return ok;
}

// Syncs with the other nodes, swaps one byte with them (2 to watch, 1 to race) and settles who
// races. Missing answers or a total that differs from nodeCount give 0.
int ArcadeControl::linkWaitOthers() {
    omk1394* node = omk1394::instance();
    if (!node || !node->busValid) return 0;
    ArcadeLinkState& link = arcadeLinkState();
    setAndBuild("ar/wait_other");
    pages.setFocus(1);
    fadeIn();
    int ok = 0;
    while (!endFlag) {
        node->expected = node->nodeCount - 1;
        node->send_sync(kGroupFound);
        if (node->poll(kGroupFound, kLinkSync, 1) < node->expected) {
            pollFrame();
            continue;
        }
        const uint8_t value = link.live ? 2 : 1;
        node->send_data(kGroupFound, &value, 1);
        int answers = 0;
        for (int poll = 0; poll < 10 && answers < node->expected; ++poll) {
            pollFrame();
            answers = node->poll(kGroupFound, kLinkData, 0);
        }
        if (answers < node->expected) break;
        // This console's own choice is counted first because the loop skips its slot. A slot
        // without a mailbox adds nothing, so the total then falls short of nodeCount.
        int playing = link.live ? 0 : 1, live = link.live ? 1 : 0;
        for (int s = 0; s < kLinkNodes; ++s) {
            const uint8_t* box = node->mailbox(s);
            if (s == node->ownSlot || node->slots[s] < 0 || !box) continue;
            const int kind = box[1] == 2 ? kLinkWatching : kLinkRacing;
            node->set_kind(s, kind);
            (kind == kLinkRacing ? playing : live)++;
        }
        node->set_kind(node->ownSlot, link.live ? kLinkWatching : kLinkRacing);
        node->poll(kGroupFound, kLinkData, 1);
        if (playing + live != node->nodeCount) break;
        if (playing >= 1 && playing <= 6) {
            link.raceSetup = 0;
            ok = 1;
        } else if (playing == 0) {
            link.raceSetup = linkRaceSetupNumber(live, link.nodeGroup);
            if (link.raceSetup != 0) {
                // Everyone chose to watch, so racers are appointed: slot 0, and slot 1 as well for
                // set-up 5. Six live nodes with group 1 thus get two racers and four watchers. The
                // live flag is read back because this console may be one of those appointed.
                node->set_kind(0, kLinkRacing);
                node->set_kind(1, link.raceSetup == 5 ? kLinkRacing : kLinkWatching);
                link.live = node->kinds[node->ownSlot] == kLinkWatching ? 1 : 0;
                ok = 1;
            }
        }
        break;
    }
    linkSetRaceSetup(link.raceSetup);
    linkSetLive(link.live);
    fadeOut();
    leavePage();
    return ok;
}

int ArcadeControl::linkExchange() {
    omk1394* node = omk1394::instance();
    if (!node || !node->busValid) return 0;
    setAndBuild("ar/wait_other");
    fadeIn();
    int ok = 0;
    while (!endFlag && !pages.done) {
        // This count rests on the kinds that linkWaitOthers gave the nodes, so that step has to
        // come first.
        node->expected = node->racingCount + node->watchingCount - 1;
        node->send_sync(kLinkRacingOrWatching);
        if (node->poll(kLinkRacingOrWatching, kLinkSync, 1) >= node->expected) {
            ok = 1;
            break;
        }
        pollFrame();
    }
    fadeOut();
    leavePage();
    // The choices themselves go with the link's set-up exchange, which this system does not
    // carry (no console ever answers on its bus).
    for (int i = 0; i < 10; ++i) runFrame();
    return ok;
}

}  // namespace kzqx_menu
