// The sound trace: named uploads and what they overwrite, key-on checks by level, suspicious
// reads, the summaries, the game's capped lines and the key-on log.
#include <string>

#include "engine/sound/native/spu2_fixture.h"

using namespace spu2;

namespace {

std::vector<std::string> g_lines;
void sink(const char* line) {
    g_lines.push_back(line);
}

int count_with(const std::string& part) {
    int n = 0;
    for (const auto& l : g_lines) n += l.find(part) != std::string::npos;
    return n;
}

constexpr uint16_t kStart = kRecordKeyOn | kRecordWriteAddress | kRecordWritePitch;

}  // namespace

class Spu2TraceTest : public Spu2Test {
protected:
    void SetUp() override {
        Spu2Test::SetUp();
        g_lines.clear();
        // The counters run on over the program's life: each test starts them afresh.
        state& s = get_state();
        std::lock_guard lock(s.lock);
        s.trace = TraceCounters{};
        s.batch_count = 0;
        s.ee_logged = s.ee_dropped = 0;
        for (auto& e : s.keyon_log) e = KeyonLogEntry{};
        s.timed = false;
    }
    void TearDown() override { set_trace(0, nullptr); }

    // Core 0 voice 0 keyed on at a byte address through a batch.
    void keyOnAt(uint32_t address) {
        RegisterImage image{};
        image.voices[0] = VoiceRecord{kStart, 0x1000, 0x1000, 0x1000, address, 0x00FF, 0x1FC0};
        std::lock_guard lock(get_state().lock);
        apply_now(&image, nullptr);
    }
    std::vector<NamedUpload> named() {
        std::lock_guard lock(get_state().lock);
        return get_state().named_uploads;
    }
};

TEST_F(Spu2TraceTest, SecondUploadOverHalfARangeSplitsItsName) {
    set_trace(1, sink);
    name_upload(0x10000, 0x1000, "bank a");
    name_upload(0x10800, 0x1000, "bank b");
    const auto n = named();
    ASSERT_EQ(n.size(), 2u);
    EXPECT_STREQ(n[0].name, "bank a");
    EXPECT_EQ(n[0].start, 0x10000u);
    EXPECT_EQ(n[0].end, 0x10800u);
    EXPECT_STREQ(n[1].name, "bank b");
    EXPECT_EQ(n[1].end, 0x11800u);
    ASSERT_EQ(g_lines.size(), 2u);
    EXPECT_NE(g_lines[0].find("snd: t=0.000 upload bank a -> SPU 0x0010000..0x0011000 (4096 bytes); no voice sounds there"),
              std::string::npos)
        << g_lines[0];
    EXPECT_NE(g_lines[1].find("; covers bank a 0x0010000..0x0011000"), std::string::npos) << g_lines[1];
    // An upload inside one range leaves both ends of it.
    name_upload(0x10200, 0x100, nullptr);
    const auto m = named();
    ASSERT_EQ(m.size(), 4u);
    EXPECT_STREQ(m.back().name, "?");
    EXPECT_EQ(m[0].end, 0x10200u);
    EXPECT_EQ(m[1].start, 0x10300u);
}

TEST_F(Spu2TraceTest, UploadUnderASoundingVoiceNamesIt) {
    set_trace(1, sink);
    upload_constant_blocks(0x2000, {1, 1}, {0, 3});
    keyOnAt(0x2000);
    g_lines.clear();
    name_upload(0x2000, 0x20, "new");
    ASSERT_EQ(g_lines.size(), 2u);
    EXPECT_NE(g_lines[1].find("1 voice(s) still sounding in that range: c0v0 at 0x0002000"), std::string::npos)
        << g_lines[1];
}

TEST_F(Spu2TraceTest, KeyOnChecksByWhatTheAddressHolds) {
    upload_constant_blocks(0x4000, {1, 1, 1}, {0, 1, 0});  // the second block ends a sample
    const uint8_t junk[16] = {0xFF, 0xFF};
    upload(0x5000, junk, 16);
    const struct {
        uint32_t address;
        const char* reason;  // null: a plain key-on
    } cases[] = {
        {0x4000, nullptr},                         // the start of the named bank
        {0x4020, nullptr},                         // right after a block with the end flag
        {0x4010, "not the start of a sample"},     // inside the data
        {0x5000, "not ADPCM"},                     // a header no ADPCM block has
        {0x8000, "nothing was uploaded there"},
    };
    for (int level : {1, 2}) {
        set_trace(level, sink);
        name_upload(0x4000, 0x30, "bank");
        for (const auto& c : cases) {
            g_lines.clear();
            keyOnAt(c.address);
            if (c.reason) {
                ASSERT_EQ(count_with("SUSPICIOUS key-on c0v0 (EE voice 0)"), 1) << c.address;
                EXPECT_EQ(count_with(std::string(": ") + c.reason + ": pitch 0x1000"), 1) << c.address;
            } else {
                // Level 1 writes nothing for a correct key-on; level 2 writes every one.
                EXPECT_EQ(count_with("key-on c0v0"), level == 2 ? 1 : 0) << c.address;
                EXPECT_EQ(count_with("SUSPICIOUS"), 0) << c.address;
            }
        }
    }
    g_lines.clear();
    keyOnAt(0x4000);  // the voice sounds: the new key-on cuts it
    EXPECT_EQ(count_with("at 0x0004000 [bank +0x0] (cuts a sounding voice): pitch"), 1);
}

TEST_F(Spu2TraceTest, OffOrWithoutSinkNothingIsNamedOrCounted) {
    for (int level : {0, 3}) {
        set_trace(level, level ? nullptr : sink);
        EXPECT_EQ(trace_level(), 0);
        name_upload(0x1000, 0x100, "x");
        keyOnAt(0x9000);
        EXPECT_TRUE(named().empty());
        EXPECT_EQ(get_state().trace.key_ons, 0u);
        EXPECT_FALSE(regs->trace_on);
    }
    EXPECT_TRUE(g_lines.empty());
}

// A line made for the trace: after the sound of a quarter second, stamped 0.250 s; 1200
// characters at most with its stamp; no sink, no line.
TEST_F(Spu2TraceTest, ALineIsStampedWithTheSoundRenderedAndGoesToTheSinkOnly) {
    set_trace(1, sink);
    const std::string longer(2000, 'x');
    {
        std::vector<float> out(2 * 12000);
        std::lock_guard lock(get_state().lock);
        mix(out.data(), 12000);
        trace_line("voice %d at 0x%05X", 3, 0x9000);
        trace_line("%s", longer.c_str());
    }
    set_trace(0, nullptr);
    {
        std::lock_guard lock(get_state().lock);
        trace_line("not traced");
    }
    ASSERT_EQ(g_lines.size(), 2u);
    EXPECT_EQ(g_lines[0], "snd: t=0.250 voice 3 at 0x09000");
    EXPECT_EQ(g_lines[1], "snd: t=0.250 " + std::string(1199 - 13, 'x'));
}

TEST_F(Spu2TraceTest, SuspiciousReadAndSummaryAfterSixtyBatches) {
    set_trace(2, sink);
    keyOnAt(0x9000);  // nothing uploaded there: the voice reads it
    {
        std::vector<float> out(2 * 64);
        std::lock_guard lock(get_state().lock);
        mix(out.data(), 64);
    }
    RegisterImage idle{};
    for (int i = 0; i < 59; ++i) {
        std::lock_guard lock(get_state().lock);
        apply_now(&idle, nullptr);
    }
    EXPECT_EQ(count_with("SUSPICIOUS read: c0v0 (EE voice 0), keyed on at 0x0009000 [no named upload], reads a block "
                         "nothing was uploaded to at 0x0009000"),
              1);
    ASSERT_EQ(count_with("summary of 60 frames: 1 key-ons (0 cut a sounding voice), 1 suspicious key-ons, 1 "
                         "suspicious reads (0 lines not logged), voices sounding 1 (peak 1); scheduled off"),
              1);
}

TEST_F(Spu2TraceTest, LineBudgetAndGameLineCap) {
    set_trace(2, sink);
    for (int i = 0; i < 45; ++i) keyOnAt(0x9000);
    EXPECT_EQ(count_with("SUSPICIOUS key-on"), 40);
    EXPECT_EQ(get_state().trace.not_logged, 5u);
    g_lines.clear();
    for (int i = 0; i < 310; ++i) ee_trace("EE line %d", i);
    EXPECT_EQ(count_with("EE line"), 300);
    RegisterImage idle{};
    for (int i = 0; i < 60; ++i) {
        std::lock_guard lock(get_state().lock);
        apply_now(&idle, nullptr);
    }
    EXPECT_EQ(count_with("  (10 EE lines not logged in the last 60 frames)"), 1);
    ee_trace("after");
    EXPECT_EQ(count_with("after"), 1);  // a new window
    set_trace(1, sink);
    ee_trace("level one");
    EXPECT_EQ(count_with("level one"), 0);
}

TEST_F(Spu2TraceTest, KeyOnLogKeepsTheLastEventPerKey) {
    set_trace(2, sink);
    int8_t owners[12];
    for (int i = 0; i < 12; ++i) keyon_log_put(reinterpret_cast<uintptr_t>(&owners[i]), 1, i, 20 + i, 30 + i);
    keyon_log_put(reinterpret_cast<uintptr_t>(&owners[3]), 2, 99, 98, 97);  // replaces its own
    RegisterImage idle{};
    for (int i = 0; i < 5; ++i) {
        std::lock_guard lock(get_state().lock);
        apply_now(&idle, nullptr);
    }
    int32_t b = 0, c = 0, d = 0;
    uint32_t age = 0;
    EXPECT_EQ(keyon_log_take(reinterpret_cast<uintptr_t>(&owners[3]), &b, &c, &d, &age), 2);
    EXPECT_EQ(b, 99);
    EXPECT_EQ(d, 97);
    EXPECT_EQ(age, 5u);
    EXPECT_EQ(keyon_log_take(reinterpret_cast<uintptr_t>(&owners[3]), &b, &c, &d, &age), 0);  // taken
    EXPECT_EQ(keyon_log_take(reinterpret_cast<uintptr_t>(&owners[7]), &b, &c, &d, &age), 1);
    EXPECT_EQ(c, 27);
    set_trace(1, sink);
    keyon_log_put(reinterpret_cast<uintptr_t>(&owners[0]), 4, 0, 0, 0);  // below level 2: not kept
    set_trace(2, sink);
    EXPECT_EQ(keyon_log_take(reinterpret_cast<uintptr_t>(&owners[0]), &b, &c, &d, &age), 1);
}
