/*
 * Takes an arcade link battle from finding the other consoles to an agreed set of cars and one
 * course. flowLinkBattle drives the steps: linkConnect gathers the consoles, linkWaitOthers sorts
 * them into racing and watching, the course, class and car pages settle their choices through
 * LinkPageChoice, and linkExchange swaps the full records. The steps share one ArcadeLinkState,
 * while messages pass through the omk1394 node, mostly as data followed by a ready message. A bus
 * reset raises endFlag, which breaks off the waits and sends the flow back to connecting.
 */
#include "game/menu/screens/arcade_link.h"

#include <cstring>
#include <memory>
#include <new>

#include "base/numbers/random.h"
#include "base/stdlib/game_printf.h"
#include "console/link/link_bus.h"
#include "console/link/link_node.h"
#include "console/link/link_race.h"
#include "console/link/link_setup.h"
#include "game/database/name_code.h"
#include "game/database/product_config.h"
#include "game/menu/framework/button_list.h"
#include "game/menu/framework/item.h"
#include "game/menu/screens/arcade_screen.h"
#include "game/save/game_status.h"

namespace kzqx_menu {

namespace {

// The group of the nodes the bus scan found (the select message is the node's ready message).
constexpr int kGroupFound = kLinkFound;

// The node group whose select message arrived, and its value; false when none did.
bool takeSelect(omk1394& node, int* value) {
    // The final 1 takes the message out of the node; a 0, as in the hello count of linkConnect,
    // leaves it there to be counted again.
    if (node.poll(kLinkAll, kLinkReady, 1) <= 0) return false;
    *value = node.lastByte;
    // Only the first select since linkConnect set the group to -1 decides it: a sender numbered 7
    // gives group 1. The group later picks the race setup when all consoles are live.
    if (arcadeLinkState().nodeGroup < 0 && node.lastSender >= 0) arcadeLinkState().nodeGroup = node.lastSender % 3;
    return true;
}

}  // namespace

ArcadeLinkState& arcadeLinkState() {
    // Made at the first call and kept for the whole run, so each step sees what the earlier ones
    // left.
    static ArcadeLinkState state;
    return state;
}

// The group matters only for two or six consoles: six give 9, 5 or 2 for groups 0, 1 and 2. A
// result of 0 means no setup fits, and linkWaitOthers then fails; that includes six consoles with
// the group still at -1.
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

// Checks each racing slot's choice against this console's own database before anything is stored.
// The cars gather in a local array, so a refusal at slot 3 leaves link.cars and *course as they
// were.
bool linkTakeChoices(const ArcadeSelection& selection, const omk1394& node, const LinkSetup& setup, int* course) {
    ArcadeLinkState& link = arcadeLinkState();
    LinkNodeCar cars[kLinkNodes];
    const ProductConfig* config = selection.sources().config;
    for (int s = 0; s < kLinkNodes; ++s) {
        if (node.slots[s] < 0 || node.kinds[s] != kLinkRacing) continue;
        const LinkNodeRecord& r = setup.nodes[s];
        const char* category = r.carClass <= kClassDirt ? arcadeClassCategory(r.carClass) : nullptr;
        // Without a category or a config the count is 0, so no car number passes and categoryCar
        // is not asked.
        const int count = category && config ? config->categoryCarCount(category) : 0;
        const char* code = r.car < count ? config->categoryCar(r.car, category) : nullptr;
        // The first fault found is the one reported; tyre and gearbox may each be 0 or 1.
        const char* fault = !category ? "no such class" : !code ? "no such car" : r.tyre > 1 ? "no such tyre" : r.gear > 1 ? "no such gearbox" : nullptr;
        if (fault) {
            gamePrintf("menus: link battle: the choice of slot %d refused: %s (class %d, car %d, tyre %d, gearbox %d)\n", s,
                       fault, r.carClass, r.car, r.tyre, r.gear);
            return false;
        }
        cars[s] = {nameToCode(code), r.color, r.tyre, r.gear};
    }
    // Course numbers start at 0: a list of 20 takes 0 to 19.
    if (setup.course >= selection.courseCount()) {
        gamePrintf("menus: link battle: course %d refused: the list holds %d\n", setup.course, selection.courseCount());
        return false;
    }
    for (int s = 0; s < kLinkNodes; ++s) link.cars[s] = cars[s];
    *course = setup.course;
    return true;
}

// Call it before the page runs: it forgets the last page's choice and lines the racing consoles
// up. False means the sync failed.
bool LinkPageChoice::enter() {
    own_ = -1;
    selected_ = false;
    node_.set_target(kLinkRacing);
    return node_.sync(kLinkRacing) != 0;
}

void LinkPageChoice::decide(int index) {
    const uint8_t value = uint8_t(index);
    // The data goes out before the ready message, because ready is what ends the page in quiet on
    // the other consoles, which then look for the value. The index travels as one byte, so it must
    // stay below 256.
    node_.send_data(kLinkRacing, &value, 1);
    node_.send_ready(kLinkRacing, 0);
    own_ = index;
    selected_ = true;
}

void LinkPageChoice::withdraw() {
    // Ready without data: if no slot holds a choice, quiet answers 0 and the page is left.
    node_.send_ready(kLinkRacing, 0);
    selected_ = true;
}

// Answers -1 while nothing has arrived, 0 when the page is to be left or the choice is refused,
// and 1 with *index set when a choice stands.
int LinkPageChoice::quiet(int count, int* index) {
    // A select of this console's own counts as one arrived: it ends the page here too.
    if (!selected_ && node_.poll(kLinkRacing, kLinkReady, 1) <= 0) return -1;
    // When this console selected, the test above skipped its poll, so a ready message that came
    // meanwhile is taken here and cannot end the next page.
    node_.poll(kLinkRacing, kLinkReady, 1);
    node_.waitFrames(kLinkRacing, 2);
    int value = -1, from = -1;
    // The lowest slot with a choice wins. If slots 1 and 2 decide 4 and 7 in the same moment, the
    // result is 4; this console's own slot is passed over while own_ is -1.
    for (int s = 0; s < kLinkNodes && value < 0; ++s) {
        if (node_.slots[s] < 0) continue;
        if (s == node_.ownSlot) {
            value = own_;
            from = s;
        } else if (node_.kinds[s] == kLinkRacing && (node_.incoming[s][0] & 0xF0) == kLinkData) {
            value = node_.incoming[s][1];
            from = s;
        }
    }
    own_ = -1;
    selected_ = false;
    if (value < 0) return 0;
    // The value may come from another console, so it is held against this page's own count: with 5
    // entries, 0 to 4 pass.
    if (value >= count) {
        gamePrintf("menus: link battle: the choice %d of slot %d refused: the page offers %d\n", value, from, count);
        return 0;
    }
    *index = value;
    return 1;
}

void linkChoiceDecided() {
    // At 0 the loop in linkConnect ends as soon as it is counting, without running the countdown
    // down. The 1 sent below is read by takeSelect there as a start; a 0 would mean leaving.
    arcadeLinkState().countdown = 0;
    if (omk1394* node = omk1394::instance()) node->send_ready(kLinkAll, 1);
}

int ArcadeControl::flowLinkBattle(bool resume) {
    enum Step { kConnect, kCourse, kClass, kCar, kExchange, kDone };
    ArcadeLinkState& link = arcadeLinkState();
    Step step = kConnect;
    if (resume) {
        linkSetLive(link.live);
        // A live console chooses nothing, so it skips the course, class and car pages.
        step = link.live ? kExchange : kCourse;
    }
    selection.level = kLevelEasy;
    // The upper bound is one past the last class, so kClassDirt itself can be chosen, as
    // linkTakeChoices allows.
    selection.player(1).classIndex.setRange(kClassC, kClassDirt + 1);
    int agreed = 0;
    while (step != kDone) {
        switch (step) {
        case kConnect:
            if (!linkConnect() || !linkWaitOthers()) {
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
            // Choices already agreed outlive a late reset. Without them even kDone turns back to
            // kConnect, which is how a linkWaitOthers broken off by a reset starts over;
            // linkConnect clears endFlag itself, so leaving that page ends the flow.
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
    linkClearNodeRecords();
    for (LinkNodeCar& car : link.cars) car = {};
    if (node) {
        node->clear();
        node->target = kLinkAll;
        node->poll(kLinkAll, kLinkHello, 1);
    }
    const uint32_t decideMask = menu.decideMask;
    // With an empty mask no button decides until the others have been heard. The saved mask is put
    // back on the way out, whichever way the loop ended.
    menu.decideMask = 0;
    gamePrintf("menus: link battle: looking for the other consoles\n");
    int ok = 0;
    bool counting = false;
    for (;;) {
        // The focused button while the page runs (an ended page has no list).
        const ButtonList* list = pages.done ? nullptr : pages.list();
        const Button* focused = list ? list->focused() : nullptr;
        // Follows the focused button each frame; once the page has ended there is no list and the
        // last value stays.
        if (focused && focused->link) link.live = std::strcmp(focused->link.callback(), "i_link_live") == 0 ? 1 : 0;
        const bool bus = node && node->read_bus();
        if (bus) {
            node->send_hello(kGroupFound);
            // This console does not count itself: with four nodes, three hellos are enough.
            if (node->poll(kGroupFound, kLinkHello, 0) >= node->nodeCount - 1) menu.decideMask = decideMask;
        }
        linkSetLive(link.live);
        // On an empty bus there is nothing to connect to: the page waits until it is left.
        if (pages.done && !pages.exited) {
            // The 0 reaches the others through takeSelect and makes them leave the connect step as
            // well.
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
        if (counting && link.countdown > 0) --link.countdown;
        // Counted down and tested in the same frame, so a countdown of 1 ends now. Even then the
        // step succeeds only if the consoles' hellos match.
        if (counting && link.countdown <= 0) {
            ok = node && node->hellos_match() ? 1 : 0;
            break;
        }
    }
    menu.decideMask = decideMask;
    fadeOut();
    leavePage();
    if (!ok) link_bus_reset();
    // Must follow the reset above: with its mark and endFlag cleared, a connect step that was left
    // is not taken for a bus reset and begun again.
    linkClearBusReset();
    endFlag = 0;
    gamePrintf("menus: link battle: the connect step %s\n", ok ? "found the others" : "was left");
    return ok;
}

int ArcadeControl::linkWaitOthers() {
    omk1394* node = omk1394::instance();
    if (!node || !node->busValid) return 0;
    ArcadeLinkState& link = arcadeLinkState();
    setAndBuild("ar/wait_other");
    pages.setFocus(1);
    fadeIn();
    int ok = 0;
    node->waiting = 0;
    while (!endFlag) {
        // One sync each way: a sync sent every frame would answer a later page's sync early.
        if (!node->wait_ready(kGroupFound)) {
            pollFrame();
            continue;
        }
        if (!node->sync(kGroupFound)) {
            node->poll(kLinkAll, kLinkReady, 1);
            break;
        }
        // A select or hello still coming from the connect step (a player who pressed as well)
        // would end the course page at once.
        for (int i = 0; i < 10; ++i) {
            node->poll(kLinkAll, kLinkReady, 1);
            node->poll(kLinkAll, kLinkHello, 1);
            pollFrame();
        }
        // 2 says this console watches live, 1 that it plays; the loop over the mailboxes below
        // reads the same byte back.
        const uint8_t value = link.live ? 2 : 1;
        node->send_data(kGroupFound, &value, 1);
        int answers = 0;
        // The answers get up to ten frames. If fewer than expected have come by then, the step
        // fails.
        for (int poll = 0; poll < 10 && answers < node->expected; ++poll) {
            pollFrame();
            answers = node->poll(kGroupFound, kLinkData, 0);
        }
        if (answers < node->expected) break;
        // Taken while the senders are still in the found group: each may send its next.
        node->poll(kGroupFound, kLinkData, 1);
        // This console is counted first, as the loop passes over its own slot.
        int playing = link.live ? 0 : 1, live = link.live ? 1 : 0;
        for (int s = 0; s < kLinkNodes; ++s) {
            const uint8_t* box = node->mailbox(s);
            if (s == node->ownSlot || node->slots[s] < 0 || !box) continue;
            const int kind = box[1] == 2 ? kLinkWatching : kLinkRacing;
            node->set_kind(s, kind);
            (kind == kLinkRacing ? playing : live)++;
        }
        node->set_kind(node->ownSlot, link.live ? kLinkWatching : kLinkRacing);
        // A node whose mailbox is missing was not counted: with three nodes and one silent the sum
        // is 2, and the step fails.
        if (playing + live != node->nodeCount) break;
        if (playing >= 1 && playing <= 6) {
            link.raceSetup = 0;
            ok = 1;
        } else if (playing == 0) {
            link.raceSetup = linkRaceSetupNumber(live, link.nodeGroup);
            if (link.raceSetup != 0) {
                // When all chose live, someone still has to race: slot 0 does, and slot 1 too in
                // setup 5. Three live consoles get setup 4, with slot 0 racing and the other two
                // watching. link.live is then set anew, so the console in slot 0 goes on to the
                // course page.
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

// Answers -1 to keep the page, 0 to leave it and 1 when a choice is agreed. A decision made here
// still gives -1; a later frame's quiet ends the page on this console as on the others.
int ArcadeControl::linkPageFrame(LinkPageChoice& choice, const ArcadeStepAnswer* a, bool coursePage, SmartIndexT<int>& index,
                                 int count) {
    if (endFlag) return 0;
    if (a) {
        // A decision is the others' to share: the page stays until every console has it.
        if (a->result == 1) {
            choice.decide(index.value);
        } else if (a->result == 0) {
            // Leaving the course page gives up the connection, so the bus is reset; on the later
            // pages a ready message without data is enough to step back.
            if (coursePage) link_bus_reset();
            else choice.withdraw();
        } else {
            answer(*a);
        }
        return -1;
    }
    int agreed = 0;
    const int r = choice.quiet(count, &agreed);
    if (r < 0) return -1;
    if (r == 0) {
        playSe(1);
        return 0;
    }
    // The agreed entry may be another console's, so the index is moved to it.
    index.set(agreed);
    playSe(5);
    return 1;
}

int ArcadeControl::linkExchange() {
    omk1394* node = omk1394::instance();
    if (!node || !node->busValid) return 0;
    startMovie(kMovieCars);
    setAndBuild("ar/wait_other");
    fadeIn();
    int ok = 0;
    node->waiting = 0;
    while (!endFlag && !pages.done) {
        // Live consoles come here straight from connecting and wait while the players are still on
        // their pages. Ending the page or a bus reset breaks the wait off with 0.
        if (node->wait_ready(kLinkRacingOrWatching)) {
            ok = 1;
            break;
        }
        pollFrame();
    }
    fadeOut();
    leavePage();
    int course = selection.courseIndex.value;
    if (ok) ok = exchangeChoices(*node, &course);
    for (int i = 0; i < 10; ++i) runFrame();
    if (ok) {
        // A live console has not shown the course page: the index takes the link's list first.
        selection.courseIndex.setRange(0, selection.courseCount());
        selection.courseIndex.set(course);
    }
    return ok;
}

int ArcadeControl::exchangeChoices(omk1394& node, int* course) {
    kzqx_game::GameStatus* status = selection.sources().status;
    if (!status) return 0;
    const ArcadePlayerChoice& one = selection.player(1);
    // Each field travels as one byte; a missing car list counts as car 0.
    const LinkNodeRecord own{uint8_t(one.carIndex ? one.carIndex->value : 0), uint8_t(one.classIndex.value),
                             uint8_t(one.colorIndex.value), uint8_t(one.tyreIndex.value), uint8_t(one.transmissionIndex.value)};
    const uint8_t courseByte = arcadeLinkState().live ? kLinkNoCourse : uint8_t(selection.courseIndex.value);
    // Gives 0 to 127: 0.5 becomes 64, and the mask would turn a full 128 into 0.
    const uint8_t random = uint8_t(random_global_float() * 128.0f) & 127;
    // Every console's options ride along: the race takes each car's settings from its console's.
    constexpr int kSize = GameOptions::kSize;
    // One block holds kLinkNodes option records, indexed by slot, and this console's own record
    // after them. The nothrow new gives null when memory is short, which ends the exchange with 0.
    std::unique_ptr<uint8_t[]> records(new (std::nothrow) uint8_t[kLinkNodes * kSize + kSize]);
    if (!records) return 0;
    uint8_t* own_options = records.get() + kLinkNodes * kSize;
    status->options.write(own_options);
    LinkSetup setup{};
    // The order matters: the exchange fills `setup`, which linkTakeChoices then checks. A failure
    // of either returns before the saved options are touched.
    if (!link_exchange_frame(node, own, random, courseByte, own_options, kSize, records.get(), &setup) ||
        !linkTakeChoices(selection, node, setup, course))
        return 0;
    // Only slots with a node are read, so the options held for an empty slot stay as they were.
    for (int s = 0; s < kLinkNodes; ++s)
        if (node.slots[s] >= 0) status->menuState.linkOptions[s].read(records.get() + s * kSize, false);
    linkSetNodeRecords(setup.nodes);
    linkSetHandshakeSum(setup.sum);
    gamePrintf("menus: link battle: choices exchanged, course %d, seed %u\n", *course, unsigned(setup.sum));
    return 1;
}

}  // namespace kzqx_menu
