// The control recorder: its codes against bit strings worked out by hand, recordings played
// back, full blocks, ghost lap entries and the saved form with damaged copies of it.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "game/control/race_control_record.h"
#include "support/log_capture.h"

using namespace AutomobileControlRecord;

namespace {

std::string bitsOf(const uint8_t* bytes, size_t count) {
    std::string s;
    for (size_t i = 0; i < count; ++i) s += char('0' + ((bytes[i / 8] >> (7 - i % 8)) & 1));
    return s;
}

RaceControls controlsAt(int frame) {
    RaceControls c{};
    c.flags = uint8_t(frame / 7 % 3);
    c.device = frame < 40 ? 4 : 6;
    c.shift = int8_t(frame % 17 == 0 ? 1 : frame % 23 == 0 ? -1 : 0);
    c.clutch = uint8_t(frame % 11 ? 0 : 255);
    c.steer = int16_t((frame * 97) % 8193 - 4096);
    c.steerAmount = int16_t(frame % 5 ? 0 : 4096);
    c.throttle = int16_t(frame % 9 < 5 ? 4096 : 1);
    c.brake = int16_t(frame % 13 == 0 ? 2000 : 0);
    c.altThrottle = int16_t(frame % 31 == 0 ? 4096 : 0);
    c.handbrake = int16_t(frame % 29 == 0 ? 1 : 0);
    return c;
}

bool same(const RaceControls& a, const RaceControls& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

uint32_t u32At(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

}  // namespace

TEST(ControlRecordCodes, CountAndValueCodesBitByBit) {
    const struct {
        uint32_t value;
        const char* bits;
    } gammas[] = {{1, "0"}, {2, "100"}, {3, "101"}, {4, "11000"}, {7, "11011"}, {0, "0"}, {1024, "111111111100000000000"}};
    for (const auto& g : gammas) {
        uint8_t buffer[8] = {};
        BitCursor c(buffer, sizeof buffer);
        c.writeGamma(g.value);
        EXPECT_EQ(bitsOf(buffer, std::strlen(g.bits)), g.bits) << g.value;
        c.rewind();
        EXPECT_EQ(c.readGamma(), g.value ? g.value : 1u);
    }
    const struct {
        int32_t value;
        const char* bits;
    } deltas[] = {
        {0, "00000"},
        {1, "00001"},
        {-1, "00011"},
        {2, "0010000"},
        {9, "0010111"},
        {-10, "010100000"},
        {42, "01100000000"},
        {4096, "1100" "0010101010110"},  // class 6 from 2730: 1366 in 13 bits
        {43689, "1110" "111111111111111"},
        {-43689, "1111" "111111111111111"},
    };
    for (const auto& d : deltas) {
        uint8_t buffer[8] = {};
        BitCursor c(buffer, sizeof buffer);
        c.writeDelta(d.value);
        EXPECT_EQ(bitsOf(buffer, std::strlen(d.bits)), d.bits) << d.value;
        c.rewind();
        EXPECT_EQ(c.readDelta(), d.value);
    }
    // Reads past the end and a count of 32 one bits are refused.
    uint8_t ones[8];
    std::memset(ones, 0xFF, sizeof ones);
    BitCursor c(ones, sizeof ones);
    EXPECT_EQ(c.readGamma(), 0u);
    EXPECT_TRUE(c.failed());
    BitCursor small(ones, 1);
    small.write(0, 8);
    small.write(1, 1);
    EXPECT_TRUE(small.failed());
}

TEST(ControlRecorder, OneUnchangedFrameAndItsEnd) {
    std::vector<uint8_t> block(256, 0xEE);
    Recorder r;
    r.attach(block.data(), 248);
    r.reset();
    RaceControls c{};
    c.throttle = 4096;  // mask bit 2
    r.record(c);
    const uint32_t size = r.finish();
    // gamma(5), the throttle's delta, the run gamma(1) and the end gamma(1): 5 + 17 + 1 + 1 bits.
    const std::string expected = std::string("11001") + "1100" "0010101010110" + "0" + "0";
    EXPECT_EQ(bitsOf(block.data() + 8, expected.size()), expected);
    EXPECT_EQ(u32At(block.data()), 1u);
    EXPECT_EQ(size, 8u + 3u);  // 24 bits, the last byte partly filled and counted
    EXPECT_EQ(u32At(block.data() + 4), size);
    EXPECT_EQ(r.ended, 1u);
    EXPECT_EQ(r.finish(), size);  // finishing again changes nothing
}

// Each field changed alone by one from zero: the change record names the field's own mask bit,
// gamma(mask + 1) written as n one bits, a zero and the rest in n bits, then delta(1), the run and
// the end.
TEST(ControlRecorder, EachFieldCodesItsOwnMaskBit) {
    auto gamma = [](uint32_t v) {
        int n = 0;
        while (v >> (n + 1)) ++n;
        std::string bits(size_t(n), '1');
        bits += '0';
        for (int i = n - 1; i >= 0; --i) bits += char('0' + ((v >> i) & 1));
        return bits;
    };
    const struct {
        const char* name;
        uint32_t bit;
        void (*set)(RaceControls&);
    } fields[] = {
        {"flags", 8, [](RaceControls& c) { c.flags = 1; }},
        {"device", 7, [](RaceControls& c) { c.device = 1; }},
        {"shift", 4, [](RaceControls& c) { c.shift = 1; }},
        {"steer", 1, [](RaceControls& c) { c.steer = 1; }},
        {"steerAmount", 0, [](RaceControls& c) { c.steerAmount = 1; }},
        {"throttle", 2, [](RaceControls& c) { c.throttle = 1; }},
        {"brake", 3, [](RaceControls& c) { c.brake = 1; }},
        {"altThrottle", 6, [](RaceControls& c) { c.altThrottle = 1; }},
        {"handbrake", 5, [](RaceControls& c) { c.handbrake = 1; }},
        {"clutch", 9, [](RaceControls& c) { c.clutch = 1; }},
    };
    for (const auto& f : fields) {
        std::vector<uint8_t> block(64, 0);
        Recorder r;
        r.attach(block.data(), 56);
        r.reset();
        RaceControls c{};
        f.set(c);
        r.record(c);
        r.finish();
        const std::string expected = gamma((1u << f.bit) + 1) + "00001" + "0" + "0";
        EXPECT_EQ(bitsOf(block.data() + 8, expected.size()), expected) << f.name;
        EXPECT_EQ(u32At(block.data() + 4), 8 + (expected.size() + 7) / 8) << f.name;
    }
}

// Every recorded frame plays back, the last one too: a replay's last tick gets the controls the
// race's last tick had (the press that ended the race); the recording has run out with it.
TEST(ControlRecorder, PlaybackGivesEveryFrameThenNoInput) {
    std::vector<uint8_t> block(16384, 0);
    Recorder r;
    r.attach(block.data(), uint32_t(block.size() - 8));
    r.reset();
    const int frames = 300;
    for (int f = 0; f < frames; ++f) r.record(controlsAt(f));
    r.finish();
    EXPECT_EQ(u32At(block.data()), uint32_t(frames));

    Recorder p;
    p.attach(block.data(), uint32_t(block.size() - 8));
    p.reset();
    for (int f = 0; f < frames; ++f) {
        ASSERT_EQ(p.ended, 0u) << "frame " << f;
        RaceControls out;
        p.nextFrame(out);
        ASSERT_TRUE(same(out, controlsAt(f))) << "frame " << f;
    }
    EXPECT_EQ(p.ended, 1u) << "the last frame was played: the recording has run out";
    for (int f = 0; f < 3; ++f) {
        RaceControls out;
        std::memset(&out, 0x55, sizeof out);
        p.nextFrame(out);
        EXPECT_TRUE(same(out, RaceControls{}));
    }
    EXPECT_EQ(p.ended, 1u);
    // Skipping replays from the start.
    p.skip(10, false);
    RaceControls out;
    p.nextFrame(out);
    EXPECT_TRUE(same(out, controlsAt(10)));
}

TEST(ControlRecorder, SteeringPredictionFromSixteenOn) {
    // A held steering of 15 is one record; at 16 the prediction doubles it once and a second
    // record brings it back; a steady turn costs nothing after its second frame.
    const struct {
        std::vector<int> steer;
        int records;
    } cases[] = {
        {{15, 15, 15, 15, 15}, 1},
        {{16, 16, 16, 16, 16}, 2},
        {{0, 100, 200, 300, 400, 500, 600}, 2},
        {{4000, 4050, 4096, 4096}, 2},  // the prediction is held at 4096
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> block(1024, 0);
        Recorder r;
        r.attach(block.data(), 1016);
        r.reset();
        int records = 0;
        for (int s : c.steer) {
            RaceControls rc{};
            rc.steer = int16_t(s);
            r.record(rc);
            if (r.run == 1) ++records;  // a change record starts a new run
        }
        r.finish();
        EXPECT_EQ(records, c.records) << c.steer[0];
        Recorder p;
        p.attach(block.data(), 1016);
        p.reset();
        for (size_t i = 0; i < c.steer.size(); ++i) {
            RaceControls out;
            p.nextFrame(out);
            EXPECT_EQ(out.steer, c.steer[i]) << c.steer[0] << " frame " << i;
        }
    }
}

TEST(ControlRecorder, AFullBlockEndsTheRecordingAtItsLastFrame) {
    std::vector<uint8_t> block(8 + 120, 0);
    Recorder r;
    r.attach(block.data(), 120);
    r.reset();
    int recorded = 0;
    for (int f = 0; f < 200; ++f) {
        r.record(controlsAt(f));
        if (!r.ended) recorded = f + 1;
    }
    EXPECT_EQ(r.ended, 1u);
    const uint32_t count = u32At(block.data());
    EXPECT_LT(count, 200u);
    EXPECT_EQ(count, uint32_t(recorded + 1));  // the frame that filled it is the last
    EXPECT_LE(u32At(block.data() + 4), 8u + 120u - 64u + 30u);
    Recorder p;
    p.attach(block.data(), 120);
    p.reset();
    for (uint32_t f = 0; f < count; ++f) {
        RaceControls out;
        p.nextFrame(out);
        ASSERT_TRUE(same(out, controlsAt(int(f)))) << f;
    }
    RaceControls out;
    p.nextFrame(out);
    EXPECT_TRUE(same(out, RaceControls{}));
}

TEST(ControlRecordManager, GhostKeepsTheLastFourLaps) {
    std::vector<uint8_t> memory(kLapEntries * kLapEntrySize, 0);
    Manager m;
    m.mode = kGhostLaps;
    m.attachBlock(memory.data(), uint32_t(memory.size()));
    m.restart();
    for (int lap = 1; lap <= 5; ++lap) {
        m.snapshot()[0] = uint8_t(lap);
        for (int f = 0; f < 20; ++f) m.recorder.record(controlsAt(lap * 100 + f));
        if (lap < 5) m.nextLap();
    }
    EXPECT_EQ(m.entries, 4);
    EXPECT_EQ(m.current, 3);
    EXPECT_EQ(m.snapshot(), memory.data() + 3 * kLapEntrySize);
    for (int e = 0; e < 3; ++e) EXPECT_EQ(memory[size_t(e) * kLapEntrySize], e + 2) << e;
    EXPECT_EQ(memory[3 * kLapEntrySize], 5);
    // Lap 3's recording now sits in entry 1 and plays from its own start.
    Manager p;
    p.mode = kOneLap;
    std::vector<uint8_t> one(kLapEntrySize);
    std::memcpy(one.data(), memory.data() + kLapEntrySize, kLapEntrySize);
    p.attachBlock(one.data(), kLapEntrySize);
    p.restart();
    for (int f = 0; f < 19; ++f) {
        RaceControls out;
        p.recorder.nextFrame(out);
        ASSERT_TRUE(same(out, controlsAt(300 + f))) << f;
    }
    // A held manager (playback) keeps its entry count.
    m.hold = 1;
    m.nextLap();
    EXPECT_EQ(m.entries, 4);
    // The best recording takes the current lap.
    Manager best;
    best.mode = kOneLap;
    std::vector<uint8_t> bestMemory(kLapEntrySize, 0);
    best.attachBlock(bestMemory.data(), kLapEntrySize);
    best.copyFrom(m);
    EXPECT_EQ(std::memcmp(bestMemory.data(), m.snapshot(), kLapEntrySize), 0);
}

// One-lap records over a block of four entries, at the entries asked for (the free run's current
// and best laps in entries 1 and 2): each records into its own entry, 6912 bytes in; an entry past
// the block is refused.
TEST(ControlRecordManager, AOneLapRecordSitsAtTheEntryItSelects) {
    std::vector<uint8_t> memory(kLapEntries * kLapEntrySize, 0);
    for (int index : {1, 2, 3}) {
        SCOPED_TRACE(index);
        Manager m;
        m.mode = kOneLap;
        m.attachBlock(memory.data(), uint32_t(memory.size()));
        m.selectEntry(index);
        uint8_t* entry = memory.data() + size_t(index) * 0x8000;
        EXPECT_EQ(m.snapshot(), entry);
        EXPECT_EQ(m.recorder.block, entry + 6912);
        EXPECT_EQ(m.recorder.capacity, 25848);
    }
    LogCapture log;
    Manager past;
    past.mode = kOneLap;
    past.attachBlock(memory.data(), uint32_t(memory.size()));
    past.selectEntry(4);
    EXPECT_EQ(past.snapshot(), nullptr);
    EXPECT_EQ(past.recorder.block, nullptr);
}

TEST(ControlRecordManager, SavedFormRoundTripsAndDamagedCopiesAreRefused) {
    // A replay's whole-block recording.
    std::vector<uint8_t> block(4096, 0);
    Manager m;
    m.attachBlock(block.data(), uint32_t(block.size()));
    m.restart();
    for (int f = 0; f < 120; ++f) m.recorder.record(controlsAt(f));
    m.recorder.finish();
    std::vector<uint8_t> saved(m.savedSize() + 16, 0xCD);
    const uint8_t* end = m.save(saved.data());
    ASSERT_EQ(size_t(end - saved.data()), m.savedSize());
    EXPECT_EQ(m.savedSize() % 4, 0u);
    EXPECT_EQ(u32At(saved.data()), 0u);

    std::vector<uint8_t> other(4096, 0);
    Manager n;
    n.attachBlock(other.data(), uint32_t(other.size()));
    EXPECT_EQ(n.load(saved.data(), m.savedSize(), false), saved.data() + m.savedSize());
    n.recorder.reset();
    for (int f = 0; f < 119; ++f) {
        RaceControls out;
        n.recorder.nextFrame(out);
        ASSERT_TRUE(same(out, controlsAt(f))) << f;
    }

    // Ghost laps.
    std::vector<uint8_t> laps(kLapEntries * kLapEntrySize, 0);
    Manager g;
    g.mode = kGhostLaps;
    g.attachBlock(laps.data(), uint32_t(laps.size()));
    g.restart();
    for (int lap = 0; lap < 2; ++lap) {
        g.snapshot()[100] = uint8_t(0xA0 + lap);
        for (int f = 0; f < 30; ++f) g.recorder.record(controlsAt(f + 7 * lap));
        g.nextLap();
    }
    std::vector<uint8_t> ghost(g.savedSize());
    g.save(ghost.data());
    EXPECT_EQ(u32At(ghost.data()), 2u);
    std::vector<uint8_t> into(kLapEntries * kLapEntrySize, 0);
    Manager h;
    h.attachBlock(into.data(), uint32_t(into.size()));
    EXPECT_EQ(h.load(ghost.data(), ghost.size(), true), ghost.data() + ghost.size());
    EXPECT_EQ(h.mode, uint32_t(kGhostLaps));
    EXPECT_EQ(h.entries, 2);
    EXPECT_EQ(into[100], 0xA0);
    EXPECT_EQ(into[kLapEntrySize + 100], 0xA1);
    Manager single;
    std::vector<uint8_t> oneLap(kLapEntrySize, 0);
    single.attachBlock(oneLap.data(), kLapEntrySize);
    EXPECT_EQ(single.load(ghost.data(), ghost.size(), false), ghost.data() + ghost.size());
    EXPECT_EQ(single.mode, uint32_t(kOneLap));
    EXPECT_EQ(oneLap[100], 0xA0);

    // Damaged copies.
    LogCapture log;
    Manager d;
    std::vector<uint8_t> room(kLapEntries * kLapEntrySize, 0);
    d.attachBlock(room.data(), uint32_t(room.size()));
    EXPECT_EQ(d.load(ghost.data(), ghost.size() - 1, true), nullptr);   // cut short
    EXPECT_EQ(d.load(ghost.data(), 3, true), nullptr);                   // no count
    std::vector<uint8_t> bad = ghost;
    bad[0] = 5;  // more laps than a ghost holds
    EXPECT_EQ(d.load(bad.data(), bad.size(), true), nullptr);
    bad = ghost;
    const uint32_t huge = 8 + kLapBlockCapacity + 1;
    std::memcpy(bad.data() + 4 + kLapSnapshotSize + 4, &huge, 4);  // a block larger than a lap's room
    EXPECT_EQ(d.load(bad.data(), bad.size(), true), nullptr);
    bad = saved;
    const uint32_t tiny = 4;
    std::memcpy(bad.data() + 8, &tiny, 4);
    EXPECT_EQ(d.load(bad.data(), m.savedSize(), false), nullptr);  // a block shorter than its head
    Manager small;
    std::vector<uint8_t> smallRoom(kLapEntrySize, 0);
    small.attachBlock(smallRoom.data(), kLapEntrySize);
    EXPECT_EQ(small.load(ghost.data(), ghost.size(), true), nullptr);  // two laps into room for one
    EXPECT_NE(log.text().find("PC: control record: a saved recording is refused"), std::string::npos);
}

// Every saved block takes its byte size rounded up to 4, whatever its length: recordings of 1 to
// 40 frames give head sizes of every remainder, those already a multiple of 4 among them.
TEST(ControlRecordManager, SavedSizesRoundEachBlockUpToFour) {
    std::vector<int> remainders(4, 0);
    for (int frames = 1; frames <= 40; ++frames) {
        std::vector<uint8_t> block(4096, 0);
        Manager whole;
        whole.attachBlock(block.data(), uint32_t(block.size()));
        whole.restart();
        for (int f = 0; f < frames; ++f) whole.recorder.record(controlsAt(f * 3));
        whole.recorder.finish();
        const uint32_t bytes = u32At(block.data() + 4);
        ++remainders[bytes % 4];
        const uint32_t padded = (bytes + 3) / 4 * 4;
        EXPECT_EQ(whole.savedSize(), 4 + padded) << frames;
        std::vector<uint8_t> saved(whole.savedSize() + 8, 0xCD);
        EXPECT_EQ(whole.save(saved.data()), saved.data() + 4 + padded) << frames;
        for (uint32_t i = 4 + bytes; i < 4 + padded; ++i) EXPECT_EQ(saved[i], 0) << frames;  // the padding

        std::vector<uint8_t> laps(kLapEntries * kLapEntrySize, 0);
        Manager ghost;
        ghost.mode = kGhostLaps;
        ghost.attachBlock(laps.data(), uint32_t(laps.size()));
        ghost.restart();
        for (int f = 0; f < frames; ++f) ghost.recorder.record(controlsAt(f * 3));
        ghost.nextLap();
        EXPECT_EQ(ghost.savedSize(), 4 + kLapSnapshotSize + padded) << frames;
    }
    for (int r = 0; r < 4; ++r) EXPECT_GT(remainders[r], 0) << r;
}

// A replay block too small for its head holds no recording (nothing is written past it), and a
// recording saved before it was finished is saved as an empty block that loads.
TEST(ControlRecordManager, TinyBlocksAndUnfinishedRecordings) {
    std::vector<uint8_t> tiny(8, 0xAB);
    Manager small;
    small.attachBlock(tiny.data(), uint32_t(tiny.size()));
    EXPECT_EQ(small.recorder.block, nullptr);
    EXPECT_EQ(small.recorder.capacity, 0);
    small.restart();
    for (int f = 0; f < 50; ++f) small.recorder.record(controlsAt(f));
    small.recorder.finish();
    EXPECT_EQ(tiny, std::vector<uint8_t>(8, 0xAB));
    Manager none;
    none.attachBlock(nullptr, 4096);
    EXPECT_EQ(none.recorder.block, nullptr);
    EXPECT_EQ(none.recorder.capacity, 0);

    std::vector<uint8_t> block(4096, 0);
    Manager m;
    m.attachBlock(block.data(), uint32_t(block.size()));
    m.restart();
    for (int f = 0; f < 60; ++f) m.recorder.record(controlsAt(f));  // never finished
    ASSERT_EQ(u32At(block.data() + 4), 0u);
    std::vector<uint8_t> saved(m.savedSize(), 0xCD);
    EXPECT_EQ(saved.size(), 4u + 8u);
    m.save(saved.data());
    EXPECT_EQ(u32At(saved.data() + 4 + 4), 8u);
    std::vector<uint8_t> other(4096, 0xEE);
    Manager n;
    n.attachBlock(other.data(), uint32_t(other.size()));
    EXPECT_EQ(n.load(saved.data(), saved.size(), false), saved.data() + saved.size());
}

TEST(ControlRecorder, ADamagedStreamPlaysAsNoInput) {
    std::mt19937 random(12345);
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<uint8_t> block(256);
        for (auto& b : block) b = uint8_t(random());
        const uint32_t frames = 500;
        std::memcpy(block.data(), &frames, 4);
        Recorder p;
        p.attach(block.data(), 248);
        p.reset();
        for (int f = 0; f < 600 && !p.ended; ++f) {
            RaceControls out;
            p.nextFrame(out);
        }
        RaceControls out;
        p.nextFrame(out);
        if (p.ended) {
            EXPECT_TRUE(same(out, p.ref));
        }
    }
}

// A change mask naming a bit beyond the ten fields is damage: the playback stops with no input
// instead of playing the field deltas that follow it.
TEST(ControlRecorder, AMaskBeyondTheTenFieldsIsDamage) {
    // gamma(1024 + 4 + 1): the throttle's bit and bit 10; delta(100); gamma(3) for the run.
    const std::string bits = std::string("1111111111" "0" "0000000101") + "011" "0" "0111010" + "101";
    for (const bool damaged : {true, false}) {
        std::string stream = bits;
        if (!damaged) stream = std::string("11001") + "011" "0" "0111010" + "101";  // gamma(5): the throttle alone
        std::vector<uint8_t> block(64, 0);
        const uint32_t frames = 3;
        std::memcpy(block.data(), &frames, 4);
        for (size_t i = 0; i < stream.size(); ++i)
            if (stream[i] == '1') block[8 + i / 8] |= uint8_t(0x80u >> (i % 8));
        const uint32_t bytes = uint32_t(8 + (stream.size() + 7) / 8);
        std::memcpy(block.data() + 4, &bytes, 4);
        Recorder p;
        p.attach(block.data(), 56);
        p.reset();
        RaceControls out;
        p.nextFrame(out);
        EXPECT_EQ(out.throttle, damaged ? 0 : 100) << damaged;
        EXPECT_EQ(p.ended, damaged ? 1u : 0u) << damaged;
    }
}
