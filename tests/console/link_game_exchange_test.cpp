// The game's side of the link-battle exchange: its exchange thread and the calls the race makes
// once a frame, over the PC's empty bus (no second console), on game threads.
#include <gtest/gtest.h>

#include <cstdint>

#include "console/link/link_bus.h"
#include "console/link/link_exchange.h"
#include "kernel_fixture.h"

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

}  // namespace
