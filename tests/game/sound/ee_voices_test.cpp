// The voice allocator: allocation and stealing by priority and age, owners' bytes, the commit's
// record flags and order, and the key, pan and level tables.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "engine/sound/spu2.h"
#include "engine/sound/spu2_state.h"
#include "game/sound/ee_voices.h"

using namespace kzqx_sound;

namespace {

KeyOnRequest request(uint8_t priority, uint8_t flags = 0, uint16_t duration = 0) {
    // A fast release (rate 0) so a released voice falls silent within a few frames.
    return KeyOnRequest{{0x2000, -0x1000}, 4096, 0x200, 0x1FC0u << 16 | 0x00FF, duration, priority, flags};
}

void mix_frames(int n) {
    std::vector<float> out(2 * size_t(n));
    std::lock_guard lock(spu2::get_state().lock);
    spu2::mix(out.data(), n);
}

}  // namespace

class EeVoicesTest : public testing::Test {
protected:
    void SetUp() override {
        spu2::set_timed(false, nullptr);
        spu2::reset();
        voices.setUp();
        for (auto& b : bytes) b = kNoVoice;
    }
    void keyAll(uint8_t priority) {
        for (int i = 0; i < kEeVoices; ++i) ASSERT_EQ(voices.keyOn(&bytes[i], request(priority)), i);
    }
    EeVoices voices;
    int8_t bytes[kEeVoices + 4];
};

TEST_F(EeVoicesTest, StealingTakesTheMostExpendableThenTheOldestThenTheLaterNumber) {
    keyAll(100);
    voices.commit(-1.0);  // all keyed on, age 1
    int8_t extra = 0;
    EXPECT_EQ(voices.keyOn(&extra, request(101)), -1);  // more important than none of them
    EXPECT_EQ(extra, kNoVoice);
    EXPECT_EQ(voices.keyOn(&extra, request(100)), 125);  // equal ages: the later number
    EXPECT_EQ(bytes[125], kNoVoice);
    EXPECT_EQ(extra, 125);
    voices.commit(-1.0);  // 125 restarts at age 1, the others reach 2
    int8_t third = 0;
    EXPECT_EQ(voices.keyOn(&third, request(100)), 124);  // the oldest beats the higher number
    EXPECT_EQ(bytes[124], kNoVoice);
    // Operations through a stolen byte do nothing.
    voices.setPitch(&bytes[124], 1234);
    EXPECT_NE(voices.voice(124).pitch, 1234);
}

TEST_F(EeVoicesTest, PriorityBoundsOfStealing) {
    keyAll(100);
    voices.setPriority(&bytes[7], 255);
    int8_t a = 0, b = 0, c = 0;
    EXPECT_EQ(voices.keyOn(&a, request(255)), 7);  // 255 takes only a voice at 255
    EXPECT_EQ(voices.keyOn(&b, request(255)), 7);  // ... the same one again
    EXPECT_EQ(a, kNoVoice);
    EXPECT_EQ(voices.keyOn(&c, request(0)), 7);  // the most expendable of all
    EXPECT_EQ(b, kNoVoice);
}

TEST_F(EeVoicesTest, CommitWritesTheRecordsAndStealingSendsKeyOffAndKeyOn) {
    const int n = voices.keyOn(&bytes[0], request(10, 1, 5));
    ASSERT_EQ(n, 0);
    voices.commit(-1.0);
    const spu2::VoiceRecord& r = voices.image().voices[0];
    EXPECT_EQ(r.flags, 0x50 | spu2::kRecordKeyOn | spu2::kRecordVmixEL | spu2::kRecordVmixER |
                           spu2::kRecordFinishOnEnd | spu2::kRecordWritePitch | spu2::kRecordWriteVolume |
                           spu2::kRecordWriteAddress);
    EXPECT_EQ(r.pitch, 3763);  // 4096 at 44.1 kHz on the 48 kHz processor
    EXPECT_EQ(r.volume_left, 0x2000);
    EXPECT_EQ(r.volume_right, uint16_t(-0x1000) & 0x7FFF);
    EXPECT_EQ(r.start_address, 0x200u * 8);
    EXPECT_EQ(r.adsr1, 0x00FF);
    EXPECT_EQ(r.adsr2, 0x1FC0);
    EXPECT_EQ(voices.voice(0).duration, 5u * 256);
    EXPECT_TRUE(spu2::voice_sounding(0, 0));

    voices.commit(-1.0);  // nothing changed: the key and write bits are gone
    EXPECT_EQ(voices.image().voices[0].flags & 0x0E03, 0);

    for (int i = 1; i < kEeVoices; ++i) voices.keyOn(&bytes[i], request(10));
    voices.commit(-1.0);
    // EE voices from 46 on are the voice block's; image records 46 and 47 stay untouched.
    EXPECT_EQ(voices.block().voices[0].flags & spu2::kRecordKeyOn, spu2::kRecordKeyOn);
    EXPECT_EQ(voices.image().voices[46].flags, 0x50);
    EXPECT_EQ(voices.image().voices[47].flags, 0x50);
    int8_t thief = 0;
    ASSERT_EQ(voices.keyOn(&thief, request(10)), 0);  // the oldest
    EXPECT_EQ(bytes[0], kNoVoice);
    voices.commit(-1.0);
    EXPECT_EQ(voices.image().voices[0].flags & 3, spu2::kRecordKeyOff | spu2::kRecordKeyOn);
}

// A stolen voice goes to the reverb by its new request alone: the send of the note it cut is
// neither kept nor lost for the new one, in the record and in the processor's wet masks.
TEST_F(EeVoicesTest, StolenVoiceSendsToTheReverbByItsNewRequest) {
    struct Case {
        int voice;                 // the EE voice stolen
        int core, core_voice;      // where the processor plays it
        uint8_t before, after;     // reverb flag of the old and of the new request
    } cases[] = {
        {3, 0, 3, 1, 0},      // a register image record
        {125, 1, 63, 1, 0},   // the voice block's last record
        {125, 1, 63, 0, 1},
    };
    for (const Case& c : cases) {
        spu2::reset();
        voices.setUp();
        for (int i = 0; i < kEeVoices; ++i) ASSERT_EQ(voices.keyOn(&bytes[i], request(100, c.before)), i);
        voices.setPriority(&bytes[c.voice], 200);  // the most expendable
        voices.commit(-1.0);
        const uint64_t bit = uint64_t(1) << c.core_voice;
        auto wet = [&](uint64_t spu2::core_state::*mask) {
            std::lock_guard lock(spu2::get_state().lock);
            return (spu2::registers()->cores[c.core].*mask & bit) != 0;
        };
        ASSERT_EQ(wet(&spu2::core_state::vmixel), c.before == 1) << c.voice;

        int8_t thief = kNoVoice;
        ASSERT_EQ(voices.keyOn(&thief, request(150, c.after)), c.voice);
        voices.commit(-1.0);
        const spu2::VoiceRecord& r = c.voice < 46 ? voices.image().voices[c.voice] : voices.block().voices[c.voice - 46];
        EXPECT_EQ(r.flags & (spu2::kRecordVmixEL | spu2::kRecordVmixER),
                  c.after ? spu2::kRecordVmixEL | spu2::kRecordVmixER : 0)
            << c.voice;
        EXPECT_EQ(r.flags & (spu2::kRecordVmixL | spu2::kRecordVmixR), spu2::kRecordVmixL | spu2::kRecordVmixR)
            << "the dry send stays";
        EXPECT_EQ(wet(&spu2::core_state::vmixel), c.after == 1) << c.voice;
        EXPECT_EQ(wet(&spu2::core_state::vmixer), c.after == 1) << c.voice;
    }
}

// The register image and the voice block the game starts from, byte by byte: zeros, every
// voice routed dry to both sides, the cores' volumes and routing, and each core's number in its
// reverb attributes.
TEST_F(EeVoicesTest, StartsFromTheConsolesInitialImage) {
    std::vector<uint8_t> image(848, 0), block(1280, 0);
    auto put = [](std::vector<uint8_t>& b, size_t at, uint32_t v, int size) {
        for (int i = 0; i < size; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    for (size_t r = 0; r < 48; ++r) put(image, r * 16, 0x50, 2);
    for (size_t r = 0; r < 80; ++r) put(block, r * 16, 0x50, 2);
    for (uint32_t c = 0; c < 2; ++c) {
        const size_t at = 768 + 36 * c;
        put(image, at, 16383, 2);
        put(image, at + 2, 16383, 2);
        put(image, at + 4, 32767, 2);
        put(image, at + 6, 32767, 2);
        put(image, at + 12, c == 0 ? 4032 : 4044, 2);
        put(image, at + 16, c, 4);
    }
    put(image, 840, 16383u | 16383u << 16, 4);
    const auto* i = reinterpret_cast<const uint8_t*>(&voices.image());
    const auto* b = reinterpret_cast<const uint8_t*>(&voices.block());
    EXPECT_EQ(std::vector<uint8_t>(i, i + 848), image);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 1280), block);
}

// A pitch or a volume change writes that register alone at the next commit, and the processor
// plays the new pitch; a priority change writes nothing.
TEST_F(EeVoicesTest, ChangesWriteOnlyTheirOwnRegisters) {
    ASSERT_EQ(voices.keyOn(&bytes[0], request(10)), 0);
    voices.commit(-1.0);
    constexpr uint16_t kWrites = spu2::kRecordWritePitch | spu2::kRecordWriteVolume | spu2::kRecordWriteAddress;
    voices.setPitch(&bytes[0], 8192);
    voices.commit(-1.0);
    EXPECT_EQ(voices.image().voices[0].flags & kWrites, spu2::kRecordWritePitch);
    {
        std::lock_guard lock(spu2::get_state().lock);
        EXPECT_EQ(spu2::registers()->cores[0].voices[0].pitch, 8192 * 3763 >> 12);
    }
    voices.setVolumes(&bytes[0], 0x1000, 0x0800);
    voices.commit(-1.0);
    EXPECT_EQ(voices.image().voices[0].flags & kWrites, spu2::kRecordWriteVolume);
    voices.setPriority(&bytes[0], 20);
    voices.commit(-1.0);
    EXPECT_EQ(voices.image().voices[0].flags & kWrites, 0);
}

TEST_F(EeVoicesTest, ReleasedVoiceStaysAllocatedUntilTheProcessorReportsItSilent) {
    voices.keyOn(&bytes[0], request(10));
    voices.commit(-1.0);
    mix_frames(500);  // the envelope is up
    voices.release(&bytes[0]);
    voices.commit(-1.0);  // sends the key-off
    EXPECT_EQ(voices.image().voices[0].flags & spu2::kRecordKeyOff, spu2::kRecordKeyOff);
    EXPECT_EQ(voices.voice(0).keyed, 0);  // no key-off owed any more
    EXPECT_EQ(voices.voice(0).state, 1);
    EXPECT_EQ(bytes[0], 0);
    mix_frames(2000);  // the release runs out
    int commits = 0;
    while (voices.voice(0).state == 1 && commits < 4) voices.commit(-1.0), ++commits;
    EXPECT_EQ(voices.voice(0).state, 0);
    EXPECT_EQ(bytes[0], kNoVoice);
    EXPECT_GE(commits, 2);  // the commit that applies the retirement does not see it yet
}

TEST_F(EeVoicesTest, BatchCarriesTheTickTime) {
    static double now = 20.0;
    spu2::set_timed(true, [] { return now; });
    voices.keyOn(&bytes[0], request(10));
    voices.commit(12.5);
    voices.commit(-1.0);  // outside a tick: the clock's time
    {
        std::lock_guard lock(spu2::get_state().lock);
        ASSERT_EQ(spu2::get_state().queue.size(), 2u);
        EXPECT_EQ(spu2::get_state().queue[0].time, 12.5);
        EXPECT_EQ(spu2::get_state().queue[1].time, 20.0);
        EXPECT_TRUE(spu2::get_state().queue[0].has_block);
    }
    spu2::set_timed(false, nullptr);
}

TEST_F(EeVoicesTest, AllOffFreesEveryVoiceAndCommits) {
    keyAll(50);
    voices.commit(-1.0);
    voices.allOff();
    for (int i = 0; i < kEeVoices; ++i) {
        EXPECT_EQ(voices.voice(i).state, 0);
        EXPECT_EQ(bytes[i], kNoVoice);
    }
    EXPECT_TRUE(voices.up());
    EXPECT_EQ(voices.image().voices[3].flags & spu2::kRecordKeyOff, spu2::kRecordKeyOff);
    // Nothing is keyed on again, silent or not.
    for (int n = 0; n < kEeVoices; ++n) {
        const spu2::VoiceRecord& r = n < 46 ? voices.image().voices[n] : voices.block().voices[n - 46];
        EXPECT_EQ(r.flags & spu2::kRecordKeyOn, 0) << n;
    }
}

TEST_F(EeVoicesTest, ReverbSettingsReachBothCores) {
    voices.reverbAttributes(7, 100, 50, 4095, 4000);
    voices.reverbReturnVolume(4095, 4095);
    voices.reverbOn(1, 1);
    for (const auto& k : voices.image().cores) {
        EXPECT_EQ(k.reverb_mode, 7u);
        EXPECT_EQ(k.reverb_extra1, 100u);
        EXPECT_EQ(k.reverb_extra2, 50u);
        EXPECT_EQ(k.reverb_depth_right, 4000);
        EXPECT_EQ(k.effect_volume_left, 4095);
        EXPECT_EQ(k.effect_enable, 1);
    }
    EXPECT_EQ(voices.image().effect_attributes_present, 1u);
    voices.commit(-1.0);
    EXPECT_EQ(voices.image().effect_attributes_present, 0u);  // the copy carried it
}

TEST(EeVoiceTables, KeysPanAndLevels) {
    EXPECT_EQ(key_pitch(1000, 1000), 4096);
    EXPECT_EQ(key_pitch(1000 + 3072, 1000), 8192);
    EXPECT_EQ(key_pitch(1000 - 3072, 1000), 2048);
    EXPECT_EQ(key_pitch(1000 + 3 * 3072, 1000), 32768);        // three octaves up: T[0] shifted left once
    EXPECT_EQ(key_pitch(1000 + 3 * 3072 + 256, 1000), 34716);  // and a semitone: T[32] = 17358 doubled
    EXPECT_EQ(key_pitch(256, 0), 4339);  // a semitone: T[32] = 17358, a quarter of it truncated
    int l, r;
    panVolumes(16384, 0, &l, &r);
    EXPECT_EQ(l, 16384);
    EXPECT_EQ(r, 0);
    panVolumes(16384, 127, &l, &r);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(r, 16384);
    panVolumes(16384, 64, &l, &r);
    EXPECT_EQ(l, 11513);
    EXPECT_EQ(r, 11657);
    EXPECT_EQ(levelGain(127), 16384);
    EXPECT_EQ(levelGain(64), 8257);
}

namespace {
std::vector<std::string> g_traceLines;
void traceSink(const char* line) {
    g_traceLines.push_back(line);
}
}  // namespace

TEST_F(EeVoicesTest, TraceKeepsStolenAndEndedEventsAndReportsEverySixtyCommits) {
    spu2::set_trace(2, traceSink);
    g_traceLines.clear();
    keyAll(100);
    voices.setPriority(&bytes[9], 200);
    int8_t thief = 0;
    ASSERT_EQ(voices.keyOn(&thief, request(150)), 9);
    int32_t voice = 0, oldPriority = 0, newPriority = 0;
    uint32_t age = 0;
    EXPECT_EQ(spu2::keyon_log_take(reinterpret_cast<uintptr_t>(&bytes[9]), &voice, &oldPriority, &newPriority, &age),
              kTraceStolen);
    EXPECT_EQ(voice, 9);
    EXPECT_EQ(oldPriority, 200);
    EXPECT_EQ(newPriority, 150);
    // A released voice that falls silent ends, and its owner's byte hears of it.
    voices.commit(-1.0);
    voices.release(&bytes[0]);
    for (int i = 0; i < 20 && bytes[0] == 0; ++i) {
        voices.commit(-1.0);
        mix_frames(64);
    }
    ASSERT_EQ(bytes[0], kNoVoice);
    EXPECT_EQ(spu2::keyon_log_take(reinterpret_cast<uintptr_t>(&bytes[0]), &voice, &oldPriority, &newPriority, &age),
              kTraceEnded);
    EXPECT_EQ(voice, 0);
    EXPECT_EQ(oldPriority, 100);
    for (int i = 0; i < 60; ++i) voices.commit(-1.0);
    int reports = 0;
    for (const auto& l : g_traceLines) reports += l.find("EE voices: 1 free, 125 owned (priority 100..150, 0 at 254/255), 0 ownerless keyed on (0 of them for over 5 s), 0 keyed off and releasing") != std::string::npos;
    EXPECT_GE(reports, 1);
    spu2::set_trace(0, nullptr);
}

// The report comes every 60th commit; with no owned voice its priority range reads -1..-1, and
// an ownerless voice keyed on for more than 300 ticks counts as held for over 5 s.
TEST_F(EeVoicesTest, ReportEverySixtyCommitsCountsLongOwnerlessVoices) {
    spu2::set_trace(2, traceSink);
    g_traceLines.clear();
    auto reports = [] {
        std::vector<std::string> r;
        for (const auto& l : g_traceLines) {
            if (l.find("EE voices: ") != std::string::npos) r.push_back(l);
        }
        return r;
    };
    for (int i = 0; i < 59; ++i) voices.commit(-1.0);
    EXPECT_TRUE(reports().empty());
    ASSERT_EQ(voices.keyOn(nullptr, request(10)), 0);  // a one-shot: nobody owns it
    voices.commit(-1.0);                               // the 60th, its key-on: age 1
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_NE(reports()[0].find("EE voices: 125 free, 0 owned (priority -1..-1, 0 at 254/255), 1 ownerless keyed on "
                                "(0 of them for over 5 s), 0 keyed off and releasing"),
              std::string::npos)
        << reports()[0];
    ASSERT_EQ(voices.keyOn(&bytes[1], request(254)), 1);  // owned and about as expendable as can be
    for (int i = 61; i <= 119; ++i) voices.commit(-1.0);
    EXPECT_EQ(reports().size(), 1u);
    voices.commit(-1.0);
    ASSERT_EQ(reports().size(), 2u);
    EXPECT_NE(reports()[1].find("EE voices: 124 free, 1 owned (priority 254..254, 1 at 254/255), 1 ownerless keyed "
                                "on (0 of them for over 5 s), 0 keyed off and releasing"),
              std::string::npos)
        << reports()[1];
    for (int i = 121; i <= 300; ++i) voices.commit(-1.0);  // age 241 at the 300th
    ASSERT_EQ(reports().size(), 5u);
    EXPECT_NE(reports()[4].find("1 ownerless keyed on (0 of them for over 5 s)"), std::string::npos) << reports()[4];
    for (int i = 301; i <= 360; ++i) voices.commit(-1.0);  // age 301 at the 360th
    ASSERT_EQ(reports().size(), 6u);
    EXPECT_NE(reports()[5].find("1 ownerless keyed on (1 of them for over 5 s)"), std::string::npos) << reports()[5];
    spu2::set_trace(0, nullptr);
}
