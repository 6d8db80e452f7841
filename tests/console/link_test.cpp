// The link node and the link-battle exchange over the PC's empty bus and over a test wire that
// joins two consoles in one process.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "console/link/link_exchange.h"
#include "console/link/link_node.h"
#include "console/link/link_setup.h"
#include "link_wire.h"
#include "support/log_capture.h"

namespace {

using Packet = std::array<uint8_t, kLinkPacketBytes>;

// A recorded lap of one console's controls: steering, throttle and brake swept over the lap,
// the buttons in a pattern of their own.
std::vector<Packet> recordedLap(int console, int frames) {
    std::vector<Packet> lap(frames);
    for (int f = 0; f < frames; ++f) {
        Packet& p = lap[f];
        p.fill(0);
        p[0] = uint8_t(f * 3 + console * 50);
        p[1] = uint8_t(f >> 2);
        p[2] = uint8_t(255 - f % 256);
        p[8] = uint8_t(console + 1);
        p[40] = uint8_t((f / 30) & 0x13);
        p[99] = uint8_t(f ^ console);
    }
    return lap;
}

TEST(LinkNode, TheEmptyBusHasNoOwnNodeAndFailsEveryFrame) {
    omk1394 node(0x20002, &link_empty_bus());
    EXPECT_EQ(node.linkId[0], 0x02);
    EXPECT_EQ(node.linkId[1], 0x00);
    EXPECT_EQ(node.linkId[2], 0x00);
    EXPECT_EQ(node.linkId[3], 0x00);
    EXPECT_EQ(node.read_bus(), 0);
    EXPECT_EQ(node.ownNode(), -1);
    EXPECT_EQ(node.firstPeerNode(), -1);
    EXPECT_EQ(node.poll(kLinkAll, kLinkHello, 1), 0);
    // Every node's mailbox reads, and is taken, as eight zero bytes.
    for (int n = 0; n < kLinkNodes; ++n) {
        uint8_t read[8], taken[8];
        std::memset(read, 0xA5, sizeof read);
        std::memset(taken, 0xA5, sizeof taken);
        link_empty_bus().readMailbox(link_empty_bus().context, n, read, 0x10);
        link_empty_bus().clearMailbox(link_empty_bus().context, n, taken, 0x10);
        EXPECT_EQ(std::count(read, read + 8, 0), 8) << "node " << n;
        EXPECT_EQ(std::count(taken, taken + 8, 0), 8) << "node " << n;
    }

    LinkExchange exchange;
    exchange.bus = &link_empty_bus();
    exchange.reset(node.ownNode(), 0);
    EXPECT_EQ(exchange.step(), 1) << "the first transfer completes with no records";
    for (int slot : {-1, 0, 1, kLinkNodes - 1, kLinkNodes}) EXPECT_EQ(exchange.receivedPacket(slot), nullptr) << "no peer in slot " << slot;
    EXPECT_EQ(exchange.step(), 0) << "the first real transfer fails";
    EXPECT_TRUE(exchange.resync);
    EXPECT_EQ(exchange.step(), 0) << "nothing until a retry is permitted";
    exchange.retryPermitted = true;
    EXPECT_EQ(exchange.step(), -1) << "the retry fails again and asks again";
}

TEST(LinkNode, TwoConsolesOrderByDescendingIdsAndPassMailboxes) {
    LinkWire wire;
    omk1394 a(0x20002, wire.side(0)), b(0x20002, wire.side(1));
    ASSERT_EQ(a.read_bus(), 1);
    ASSERT_EQ(b.read_bus(), 1);
    // Ids 0x01... and 0x02...: the second orders first.
    EXPECT_EQ(b.ownNode(), 0);
    EXPECT_EQ(a.ownNode(), 1);
    EXPECT_EQ(a.nodeCount, 2);

    a.send_hello(kLinkAll);
    EXPECT_EQ(a.poll(kLinkAll, kLinkHello, 0), 0) << "a console does not hear its own hello";
    EXPECT_EQ(b.poll(kLinkAll, kLinkHello, 0), 1);
    EXPECT_EQ(b.hellos_match(), 1);
    EXPECT_EQ(b.lastSender, 1);
    EXPECT_EQ(b.lastByte, 0x02);
    EXPECT_EQ(b.poll(kLinkAll, kLinkSync, 0), 0) << "a hello is no sync";
    EXPECT_EQ(b.poll(kLinkAll, kLinkHello, 1), 1);
    EXPECT_EQ(b.poll(kLinkAll, kLinkHello, 0), 0) << "taken";

    omk1394 stranger(0x30003, wire.side(0));
    ASSERT_EQ(stranger.read_bus(), 1);
    stranger.send_hello(kLinkAll);
    EXPECT_EQ(b.poll(kLinkAll, kLinkHello, 0), 1);
    EXPECT_EQ(b.hellos_match(), 0) << "another game's console";

    // A data message whose kind the wire garbles to no known kind.
    wire.garbleCommands(0x80);
    const uint8_t data[7] = {1, 2, 3, 4, 5, 6, 7};
    ASSERT_EQ(a.send_data(kLinkAll, data, 7), 0);
    LogCapture log;
    EXPECT_EQ(b.poll(kLinkAll, kLinkData, 0), 0);
    EXPECT_TRUE(log.contains("link: message 0x9F from slot 1 refused")) << log.text();
}

// The node's waits between two consoles: the two-step ready handshake, data waits that give
// up at once (flag 2) or after two polls (flag 4), and a ready message taken with its byte.
TEST(LinkNode, ReadyHandshakeAndDataWaits) {
    static int frames = 0;
    LinkWire wire;
    omk1394 a(0x20002, wire.side(0)), b(0x20002, wire.side(1));
    for (omk1394* n : {&a, &b}) {
        n->waitFrame = [] { ++frames; };
        ASSERT_EQ(n->read_bus(), 1);
    }
    EXPECT_EQ(a.wait_ready(kLinkAll), 0) << "the first call sends the sync";
    EXPECT_EQ(a.wait_ready(kLinkAll), 0) << "no answer yet";
    EXPECT_EQ(b.wait_ready(kLinkAll), 0);
    EXPECT_EQ(a.wait_ready(kLinkAll), 1);
    EXPECT_EQ(b.wait_ready(kLinkAll), 1);

    frames = 0;
    EXPECT_EQ(a.waitFrames(kLinkAll, 2), 0);
    EXPECT_EQ(frames, 0) << "flag 2 gives up at once";
    EXPECT_EQ(a.waitFrames(kLinkAll, 4), 0);
    EXPECT_EQ(frames, 1) << "flag 4 after two polls";
    const uint8_t data[3] = {7, 8, 9};
    ASSERT_EQ(b.send_data(kLinkAll, data, 3), 0);
    EXPECT_NE(b.send_data(kLinkAll, data, 3), 0) << "busy until taken";
    EXPECT_EQ(a.waitFrames(kLinkAll, 1), 1);
    EXPECT_EQ(a.incoming[b.ownNode() == 0 ? 0 : 1][2], 8) << "the message stays readable once taken";
    ASSERT_NE(a.mailbox(b.ownNode()), nullptr);
    EXPECT_EQ(a.mailbox(b.ownNode())[2], 8) << "and is the slot's mailbox";
    EXPECT_EQ(a.mailbox(-1), nullptr);
    EXPECT_EQ(a.mailbox(kLinkNodes), nullptr);
    EXPECT_EQ(b.send_data(kLinkAll, data, 3), 0) << "taken: the next goes";
    EXPECT_EQ(a.waitFrames(kLinkAll, 2), 1) << "without flag 1 one node's message is enough";

    a.set_target(kLinkAll);
    uint8_t value = 0;
    EXPECT_EQ(a.take_ready(&value), 0);
    ASSERT_EQ(b.send_ready(kLinkAll, 42), 0);
    EXPECT_EQ(a.take_ready(&value), 1);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(a.take_ready(&value), 0) << "taken";
}

// The nodes a scan finds are in group 0 until they get a kind. A message counts for a poll of
// the group it was sent to, and a poll of the whole bus takes every group's; a message to a group
// with no other node goes nowhere and leaves the mailbox free for the next.
TEST(LinkNode, MessagesReachOnlyTheGroupTheyAreSentTo) {
    {
        LinkWire wire;
        omk1394 a(0x20002, wire.side(0));
        ASSERT_EQ(a.read_bus(), 1);
        for (int s = 0; s < kLinkNodes; ++s) EXPECT_EQ(a.kinds[s], s < 2 ? kLinkFound : kLinkNoKind) << s;
        EXPECT_EQ(a.expectedOf(kLinkFound), 1);
        a.set_kind(0, kLinkRacing);
        ASSERT_EQ(a.read_bus(), 1);
        EXPECT_EQ(a.kinds[0], kLinkRacing) << "a kind given stays through the next scan";
    }
    const struct {
        int sentTo, polled, counted;
    } rows[] = {{kLinkRacing, kLinkRacing, 1},     {kLinkRacing, kLinkRacingOrWatching, 0}, {kLinkRacing, kLinkAll, 1},
                {kLinkRacingOrWatching, kLinkRacingOrWatching, 1}, {kLinkRacingOrWatching, kLinkRacing, 0},
                {kLinkAll, kLinkAll, 1},           {kLinkAll, kLinkRacing, 0},              {kLinkFound, kLinkFound, 1}};
    for (const auto& r : rows) {
        LinkWire wire;
        omk1394 a(0x20002, wire.side(0)), b(0x20002, wire.side(1));
        ASSERT_EQ(a.read_bus(), 1);
        ASSERT_EQ(b.read_bus(), 1);
        if (r.sentTo != kLinkFound) {
            for (omk1394* n : {&a, &b}) {
                n->set_kind(0, kLinkRacing);
                n->set_kind(1, kLinkRacing);
            }
        }
        const uint8_t data[2] = {5, 6};
        ASSERT_EQ(b.send_data(r.sentTo, data, 2), 0);
        EXPECT_EQ(a.poll(r.polled, kLinkData, 0), r.counted) << "sent to " << r.sentTo << ", polled with " << r.polled;
    }

    // A racing console beside one that only watches: its page messages to the racing group go
    // nowhere; its set-up message to both reaches the watcher.
    LinkWire wire;
    omk1394 watcher(0x20002, wire.side(0)), racer(0x20002, wire.side(1));
    ASSERT_EQ(watcher.read_bus(), 1);
    ASSERT_EQ(racer.read_bus(), 1);
    for (omk1394* n : {&watcher, &racer}) {
        n->set_kind(racer.ownSlot, kLinkRacing);
        n->set_kind(watcher.ownSlot, kLinkWatching);
    }
    const uint8_t course = 2;
    EXPECT_EQ(racer.expectedOf(kLinkRacing), 0);
    EXPECT_EQ(racer.send_data(kLinkRacing, &course, 1), 0);
    EXPECT_EQ(racer.outgoing[0], kLinkData | kLinkRacing) << "the message is made all the same";
    EXPECT_EQ(watcher.poll(kLinkAll, kLinkData, 0), 0) << "nothing was sent";
    const uint8_t choice[7] = {1, 0, 2, 1, 0, 9, 2};
    EXPECT_EQ(racer.send_data(kLinkRacingOrWatching, choice, 7), 0) << "the mailbox is free";
    EXPECT_EQ(watcher.poll(kLinkRacingOrWatching, kLinkData, 1), 1);
    EXPECT_EQ(watcher.incoming[racer.ownSlot][6], 9);
}

TEST(LinkNode, KindsCountRacingAndWatchingSlots) {
    omk1394 node(0x20002, &link_empty_bus());
    node.set_kind(0, kLinkRacing);
    node.set_kind(1, kLinkRacing);
    node.set_kind(2, kLinkWatching);
    EXPECT_EQ(node.racingCount, 2);
    EXPECT_EQ(node.watchingCount, 1);
    node.set_kind(1, kLinkWatching);
    EXPECT_EQ(node.racingCount, 1);
    EXPECT_EQ(node.watchingCount, 2);
    node.set_kind(1, kLinkWatching);
    EXPECT_EQ(node.watchingCount, 2) << "an unchanged kind counts once";
    EXPECT_EQ(node.lastKind, kLinkWatching);
}

// One console's run of the lap over the wire: every frame's own packet sent, the peer's taken.
struct Console {
    omk1394 node;
    LinkExchange exchange;
    std::vector<Packet> lap;
    std::vector<Packet> got;
    std::vector<int> answers;
    Console(const LinkBusDriver* bus, int index, int frames) : node(0x20002, bus), lap(recordedLap(index, frames)) {
        exchange.bus = bus;
    }
    void run(int frames, bool retryAfterFailure) {
        exchange.reset(node.ownNode(), node.nodeCount);
        exchange.step();
        const int peer = 1 - node.ownNode();
        for (int f = 0; f < frames; ++f) {
            exchange.setOwnPacket(lap[f].data());
            int answer = exchange.step();
            if (answer == 0 && exchange.resync && retryAfterFailure) {
                exchange.retryPermitted = true;
                answer = exchange.step() == 1 ? 2 : -1;
            }
            answers.push_back(answer);
            Packet p{};
            if (const uint8_t* r = exchange.receivedPacket(peer)) std::memcpy(p.data(), r, p.size());
            got.push_back(p);
        }
    }
};

TEST(LinkExchange, TwoConsolesSwapEveryFrameOfALap) {
    constexpr int kLap = 60 * 75;  // a lap of 1'15" at 60 frames a second
    LinkWire wire;
    Console a(wire.side(0), 0, kLap), b(wire.side(1), 1, kLap);
    ASSERT_EQ(a.node.read_bus(), 1);
    ASSERT_EQ(b.node.read_bus(), 1);
    LogCapture log;
    std::thread ta([&] { a.run(kLap, false); });
    std::thread tb([&] { b.run(kLap, false); });
    ta.join();
    tb.join();
    for (int f = 0; f < kLap; ++f) {
        ASSERT_EQ(a.answers[f], 1) << "frame " << f;
        ASSERT_EQ(b.answers[f], 1) << "frame " << f;
        ASSERT_EQ(a.got[f], b.lap[f]) << "frame " << f;
        ASSERT_EQ(b.got[f], a.lap[f]) << "frame " << f;
    }
    EXPECT_FALSE(log.contains("refused")) << log.text();
}

TEST(LinkExchange, CutDelayedOrGarbledRecordsAreRefusedAndTheFrameRetried) {
    struct Case {
        LinkWire::Fault fault;
        const char* reason;
    };
    const Case cases[] = {
        {LinkWire::kCut, "its check sum does not match"},
        {LinkWire::kGarble, "its check sum does not match"},
        {LinkWire::kDelay, "it belongs to another frame"},
        {LinkWire::kWrongSlot, "it names another slot"},
        {LinkWire::kHugeSize, "its size is wrong"},
    };
    constexpr int kFrames = 40, kBad = 20;
    for (const Case& c : cases) {
        LinkWire wire;
        // The exchange's sequence of frame f is f + 2.
        wire.faultAt(kBad + 2, c.fault);
        // The console that refuses a frame retries it with the next one: it is a frame late
        // from then on, so its peer runs one frame more.
        Console a(wire.side(0), 0, kFrames + 1), b(wire.side(1), 1, kFrames);
        ASSERT_EQ(a.node.read_bus(), 1);
        ASSERT_EQ(b.node.read_bus(), 1);
        LogCapture log;
        std::thread ta([&] { a.run(kFrames + 1, true); });
        std::thread tb([&] { b.run(kFrames, true); });
        ta.join();
        tb.join();
        const std::string line = "link: record of slot " + std::to_string(a.node.ownNode()) + " refused for frame " +
                                 std::to_string(kBad + 2) + ": " + c.reason;
        EXPECT_TRUE(log.contains(line)) << c.reason << "\n" << log.text();
        EXPECT_EQ(log.text().find("refused", log.text().find("refused") + 1), std::string::npos)
            << c.reason << ": one refusal\n" << log.text();
        for (int f = 0; f < kFrames; ++f) {
            EXPECT_EQ(b.answers[f], f == kBad ? 2 : 1) << c.reason << " frame " << f;
            // Nothing of the bad record is used: the retried frame brings the peer's next.
            EXPECT_EQ(b.got[f], a.lap[f < kBad ? f : f + 1]) << c.reason << " frame " << f;
        }
        for (int f = 0; f <= kFrames; ++f) {
            EXPECT_EQ(a.answers[f], 1) << c.reason << " frame " << f;
            EXPECT_EQ(a.got[f], b.lap[f <= kBad ? f : f - 1]) << c.reason << " frame " << f;
        }
    }
}

TEST(LinkExchange, AQuitSentEndsThePeersExchange) {
    LinkWire wire;
    Console a(wire.side(0), 0, 10), b(wire.side(1), 1, 10);
    ASSERT_EQ(a.node.read_bus(), 1);
    ASSERT_EQ(b.node.read_bus(), 1);
    std::thread ta([&] {
        a.exchange.reset(a.node.ownNode(), 2);
        a.exchange.step();
        a.exchange.step();
        a.exchange.pendingEnd = kLinkEndQuit;
        a.exchange.step();
    });
    std::thread tb([&] {
        b.exchange.reset(b.node.ownNode(), 2);
        b.exchange.step();
        b.exchange.step();
        b.exchange.step();
    });
    ta.join();
    tb.join();
    EXPECT_EQ(b.exchange.state, kLinkEndQuit);
    EXPECT_EQ(a.exchange.state, 0) << "its own code comes back cleared";
}

}  // namespace

namespace {

// One console's side of the exchange before a link race.
struct SetupSide {
    omk1394 node;
    LinkNodeRecord choice;
    uint8_t random, course;
    std::vector<uint8_t> record;
    std::vector<uint8_t> records;
    LinkSetup setup{};
    int result = -1;
    SetupSide(const LinkBusDriver* bus, LinkNodeRecord c, uint8_t r, uint8_t crs, int seed, int pollLimit, int size = 2184)
        : node(0x20002, bus), choice(c), random(r), course(crs), record(size_t(size)), records(size_t(kLinkNodes * size)) {
        for (size_t i = 0; i < record.size(); ++i) record[i] = uint8_t(i * 7 + seed * 31 + (i >> 8));
        // A millisecond a frame: short sleeps may return at once on some systems.
        node.waitFrame = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
        node.pollLimit = pollLimit;
    }
    bool joined() {
        if (node.read_bus() != 1) return false;
        node.set_kind(0, kLinkRacing);
        node.set_kind(1, kLinkRacing);
        return true;
    }
    void run(int recordSize) {
        result = link_exchange_frame(node, choice, random, course, record.data(), recordSize, records.data(), &setup);
    }
    const uint8_t* recordOf(int slot) const { return records.data() + size_t(slot) * record.size(); }
};

bool sameRecord(const LinkNodeRecord& a, const LinkNodeRecord& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

TEST(LinkSetup, TwoConsolesAgreeOnEveryChoiceTheCourseAndTheSeed) {
    LinkWire wire;
    // The first console chose the course; the second watches and takes it (course byte 255).
    SetupSide a(wire.side(0), {3, 1, 2, 0, 1}, 100, 4, 1, 20000), b(wire.side(1), {7, 2, 5, 1, 0}, 27, kLinkNoCourse, 2, 20000);
    ASSERT_TRUE(a.joined());
    ASSERT_TRUE(b.joined());
    LogCapture log;
    std::thread ta([&] { a.run(2184); });
    std::thread tb([&] { b.run(2184); });
    ta.join();
    tb.join();
    ASSERT_EQ(a.result, 1) << log.text();
    ASSERT_EQ(b.result, 1) << log.text();
    const int slotA = a.node.ownSlot, slotB = b.node.ownSlot;
    ASSERT_EQ(slotA, 1);
    ASSERT_EQ(slotB, 0);
    for (const SetupSide* side : {&a, &b}) {
        EXPECT_TRUE(sameRecord(side->setup.nodes[slotA], a.choice)) << "seen by slot " << side->node.ownSlot;
        EXPECT_TRUE(sameRecord(side->setup.nodes[slotB], b.choice)) << "seen by slot " << side->node.ownSlot;
        EXPECT_EQ(side->setup.sum, 127u) << "100 + 27";
        EXPECT_EQ(side->setup.course, 4) << "the one course chosen";
        EXPECT_EQ(0, std::memcmp(side->recordOf(slotA), a.record.data(), 2184)) << "seen by slot " << side->node.ownSlot;
        EXPECT_EQ(0, std::memcmp(side->recordOf(slotB), b.record.data(), 2184)) << "seen by slot " << side->node.ownSlot;
        for (int s = 2; s < kLinkNodes; ++s) EXPECT_TRUE(sameRecord(side->setup.nodes[s], LinkNodeRecord{})) << s;
    }
    EXPECT_FALSE(log.contains("link:")) << log.text();
}

// A record whose size is no multiple of the seven bytes a message carries: its last piece is
// shorter, and nothing past it is read or written.
TEST(LinkSetup, ARecordEndingInAShortPieceArrivesWhole) {
    for (int size : {30, 6, 1}) {
        LinkWire wire;
        SetupSide a(wire.side(0), {1, 0, 0, 0, 0}, 5, 0, 3, 20000, size), b(wire.side(1), {2, 0, 0, 0, 0}, 6, 0, 4, 20000, size);
        ASSERT_TRUE(a.joined());
        ASSERT_TRUE(b.joined());
        std::thread ta([&] { a.run(size); });
        std::thread tb([&] { b.run(size); });
        ta.join();
        tb.join();
        ASSERT_EQ(a.result, 1) << size;
        ASSERT_EQ(b.result, 1) << size;
        for (const SetupSide* side : {&a, &b}) {
            EXPECT_EQ(0, std::memcmp(side->recordOf(a.node.ownSlot), a.record.data(), size_t(size))) << size;
            EXPECT_EQ(0, std::memcmp(side->recordOf(b.node.ownSlot), b.record.data(), size_t(size))) << size;
        }
    }
}

// What the game's last exchange agreed, by slot, until the next connect clears it.
TEST(LinkSetup, TheAgreedNodeRecordsAreKeptBySlot) {
    LinkNodeRecord records[kLinkNodes] = {};
    records[1] = {4, 3, 2, 1, 0};
    linkSetNodeRecords(records);
    EXPECT_EQ(linkNodeRecord(1).car, 4);
    EXPECT_EQ(linkNodeRecord(1).carClass, 3);
    EXPECT_EQ(linkNodeRecord(0).car, 0);
    EXPECT_EQ(linkNodeRecord(kLinkNodes).car, 0) << "no slot";
    EXPECT_EQ(linkNodeRecord(-1).car, 0) << "no slot";
    linkClearNodeRecords();
    EXPECT_EQ(linkNodeRecord(1).car, 0);
}

// The game's node notes a reset the bus reports (the PC's empty bus never does) until the
// link battle's screen clears it.
TEST(LinkNode, ABusResetReportedIsNotedUntilCleared) {
    struct Reporting {
        static LinkBusDriver driver() {
            LinkBusDriver d = link_empty_bus();
            d.setCallback = [](void*, void (*callback)(void*), void* argument) {
                reported() = callback;
                argumentOf() = argument;
            };
            return d;
        }
        static void (*&reported())(void*) {
            static void (*f)(void*) = nullptr;
            return f;
        }
        static void*& argumentOf() {
            static void* a = nullptr;
            return a;
        }
    };
    const LinkBusDriver driver = Reporting::driver();
    link_set_bus(&driver);
    link_init();
    EXPECT_EQ(linkBusResetReported(), 0);
    ASSERT_NE(Reporting::reported(), nullptr);
    Reporting::reported()(Reporting::argumentOf());
    EXPECT_EQ(linkBusResetReported(), 1);
    linkClearBusReset();
    EXPECT_EQ(linkBusResetReported(), 0);
    link_set_bus(nullptr);
    link_init();
    omk1394::setInstance(nullptr);
}

TEST(LinkSetup, AnExchangeCutOrGarbledIsRefusedWithALogLine) {
    struct Case {
        const char* what;
        uint8_t garble;
        int sizeB;  // the bytes of its record the second console sends before it stops
        const char* line;
    };
    const Case cases[] = {
        {"the second console stops after 700 bytes", 0, 700, "link: set-up exchange cut at byte 700 of 2184"},
        {"the wire garbles every message's kind", 0x80, 2184, "from slot 0 refused: no such kind"},
    };
    for (const Case& c : cases) {
        LinkWire wire;
        SetupSide a(wire.side(0), {3, 1, 2, 0, 1}, 100, 4, 1, 2000), b(wire.side(1), {7, 2, 5, 1, 0}, 27, 2, 2, 2000);
        ASSERT_TRUE(a.joined());
        ASSERT_TRUE(b.joined());
        wire.garbleCommands(c.garble);
        LogCapture log;
        std::thread ta([&] { a.run(2184); });
        std::thread tb([&] { b.run(c.sizeB); });
        ta.join();
        tb.join();
        EXPECT_EQ(a.result, 0) << c.what;
        EXPECT_TRUE(log.contains(c.line)) << c.what << "\n" << log.text();
    }
}
