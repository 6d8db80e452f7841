// The game's side of the link-battle exchange: its exchange thread and the calls the race makes
// once a frame, over the PC's empty bus (no second console), on game threads.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include "console/link/link_bus.h"
#include "console/link/link_exchange.h"
#include "console/link/link_node.h"
#include "console/link/link_race.h"
#include "kernel_fixture.h"
#include "link_wire.h"

namespace {

class LinkGameExchange : public KernelTest {};

TEST_F(LinkGameExchange, OverTheEmptyBusTheFirstTransferEndsAndTheNextWaitsForARetry) {
    link_set_bus(nullptr);
    run([&] {
        uint8_t packet[kLinkPacketBytes] = {};
        packet[0] = 7;
        link_exchange_start(-1, 0);
        EXPECT_EQ(link_exchange_running(), 1);
        EXPECT_EQ(link_exchange_poll(packet), 0) << "the first frame only hands its packet over";
        EXPECT_EQ(link_exchange_poll(packet), 1) << "the first transfer completes with no records";
        EXPECT_EQ(link_exchange_received(0), nullptr) << "no peer on an empty bus";
        EXPECT_EQ(link_exchange_received(-1), nullptr);
        EXPECT_EQ(link_exchange_retry_awaited(), 1) << "the next transfer failed: a retry is awaited";
        EXPECT_EQ(link_exchange_poll(packet), 0) << "no records while a retry is awaited";
        EXPECT_EQ(link_exchange_retry(), 1);
        EXPECT_EQ(link_exchange_retry_awaited(), 1) << "the retry failed again and waits for another";
        EXPECT_EQ(link_exchange_status(), 0);
        EXPECT_EQ(link_exchange_aborted(), 0);
        EXPECT_EQ(link_exchange_ended(), 0);
        link_exchange_stop();
        EXPECT_EQ(link_exchange_running(), 0);
        EXPECT_EQ(link_exchange_poll(packet), 0) << "a stopped exchange takes no frames";
        note("stopped");
    });
    EXPECT_EQ(trace(), (Trace{"stopped"}));
    EXPECT_EQ(sched_check_invariants(), "");
}

// A race's exchange against a second console on the test wire, whose side is a bare exchange
// stepping on a thread of its own in step with the game's exchange thread (each transfer waits
// for the other side's). Pause and quit requests go both ways: a request this console sends
// ends or aborts the other's frames, not its own; one the other sends suspends this console's
// frames, and resuming lets a pause go but keeps a quit.
TEST_F(LinkGameExchange, PauseAndQuitRequestsGoBothWaysAndOnlyAPauseIsResumed) {
    LinkWire wire;
    omk1394 node(0x20002, wire.side(0));
    ASSERT_EQ(node.read_bus(), 1);
    omk1394::setInstance(&node);
    link_set_bus(wire.side(0));
    EXPECT_EQ(linkConnected(), 1) << "the other console is present on the wire";
    EXPECT_EQ(linkPauseValue(), 0) << "no exchange opened";

    // The other console: steps 1 to 10; before step 6 it asks for a pause, before step 10 for
    // a quit; after steps 4 and 9 it notes what it received and runs on.
    LinkExchange peer;
    peer.bus = wire.side(1);
    int peerStateAt4 = -1, peerStateAt9 = -1;
    std::thread other([&] {
        peer.reset(1 - node.ownNode(), 2);
        for (int step = 1; step <= 10; ++step) {
            if (step == 6) peer.pendingEnd = kLinkEndQuit;
            if (step == 10) peer.pendingEnd = kLinkEndAbort;
            peer.step();
            if (step == 4) peerStateAt4 = peer.state;
            if (step == 9) peerStateAt9 = peer.state;
            peer.state = 0;
        }
    });
    run([&] {
        uint8_t packet[kLinkPacketBytes] = {};
        linkOpenExchange();
        ASSERT_EQ(link_exchange_running(), 1);
        EXPECT_EQ(link_exchange_poll(packet), 0) << "the first frame only hands its packet over";
        EXPECT_EQ(link_exchange_poll(packet), 1);
        EXPECT_EQ(link_exchange_poll(packet), 1);
        linkRequestPause();  // goes with step 4
        EXPECT_EQ(link_exchange_poll(packet), 1);
        EXPECT_EQ(link_exchange_poll(packet), 1);
        EXPECT_EQ(linkExchangeSuspended(), 0) << "its own pause comes back cleared";
        EXPECT_EQ(linkPauseValue(), 0);
        // Step 6 brings the other's pause: this console's frames stop.
        EXPECT_EQ(link_exchange_poll(packet), 1);
        EXPECT_EQ(link_exchange_poll(packet), 0);
        EXPECT_EQ(linkExchangeSuspended(), 1);
        EXPECT_EQ(linkPauseValue(), 1);
        EXPECT_EQ(linkQuitReceived(), 0);
        EXPECT_EQ(linkResumeExchange(), 1);  // step 7
        EXPECT_EQ(linkExchangeSuspended(), 0);
        EXPECT_EQ(link_exchange_poll(packet), 1);
        linkRequestQuit();  // goes with step 9
        EXPECT_EQ(link_exchange_poll(packet), 1);
        EXPECT_EQ(linkQuitReceived(), 0) << "its own quit comes back cleared";
        // Step 10 brings the other's quit: no resuming it.
        EXPECT_EQ(link_exchange_poll(packet), 1);
        EXPECT_EQ(link_exchange_poll(packet), 0);
        EXPECT_EQ(linkQuitReceived(), 1);
        EXPECT_EQ(linkResumeExchange(), 1);
        EXPECT_EQ(linkQuitReceived(), 1);
        EXPECT_EQ(linkExchangeSuspended(), 1);
        EXPECT_EQ(link_exchange_poll(packet), 0);
        linkCloseExchange();
        EXPECT_EQ(link_exchange_running(), 0);
        EXPECT_EQ(linkPauseValue(), 0) << "closed";
        EXPECT_EQ(linkQuitReceived(), 0) << "closed";
        note("closed");
    });
    other.join();
    EXPECT_EQ(trace(), (Trace{"closed"}));
    EXPECT_EQ(peerStateAt4, kLinkEndQuit) << "this console's pause ended the other's frames";
    EXPECT_EQ(peerStateAt9, kLinkEndAbort) << "this console's quit aborted the other's frames";
    omk1394::setInstance(nullptr);
    link_set_bus(nullptr);
    EXPECT_EQ(linkConnected(), 0) << "the PC's empty bus";
    EXPECT_EQ(sched_check_invariants(), "");
}

}  // namespace
