/*
 * Checks that a batch of voice and core records puts the sound processor into the state that
 * single register writes would. The fixture starts each test from a reset processor with a looping
 * sample at 0x1000; a test then fills a RegisterImage, and for voices 24 and up a VoiceBlock,
 * applies it and reads back registers, busy bits or rendered sound. Image slots 0-23 are core 0's
 * voices and 24-47 core 1's voices 0-23, while voice v from 24 up sits in block slot 2 * (v - 24)
 * + core. The last test covers this numbering alone and needs no processor.
 */
#include "engine/sound/native/spu2_fixture.h"

using namespace spu2;

namespace {

// The left and right volumes differ so that swapped sides would show, and the default address is
// where the fixture puts its sample. The pitch only takes effect when the flags hold
// kRecordWritePitch.
VoiceRecord record(uint16_t flags, uint16_t pitch = 0x1000, uint32_t address = 0x1000) {
    return VoiceRecord{flags, pitch, 0x1234, 0x2345, address, 0x00FF, 0x1FC0};
}

// Leaves out kRecordFinishOnEnd, so a voice started with this alone stays busy after its sample
// has ended.
constexpr uint16_t kBatchStart = kRecordKeyOn | kRecordWriteAddress | kRecordWritePitch;

// A core has 64 voices, so the shift must be done in 64 bits; on a plain int it would be undefined
// from voice 32 up.
uint64_t bit(int v) {
    return uint64_t(1) << v;
}

}  // namespace

class Spu2BatchTest : public Spu2Test {
protected:
    void SetUp() override {
        Spu2Test::SetUp();
        upload_loud_sample();
    }
    // Two blocks of 12288 and 16384, the first the loop start, the second ending and repeating.
    static void upload_loud_sample() {
        // At shift 0 a nibble n decodes to n x 4096: 3 gives 12288 and 4 gives 16384.
        auto a = block(0, 0, 4, 3), b = block(0, 0, 3, 4);
        upload(0x1000, a.data(), 16);
        upload(0x1010, b.data(), 16);
    }
    // Calls apply_now directly instead of queueing, so the batch has taken effect when this
    // returns. A null block means that the batch carries nothing for voices 24 and up.
    void apply(const RegisterImage& image, const VoiceBlock* block = nullptr) {
        std::lock_guard lock(get_state().lock);
        apply_now(&image, block);
    }
    std::vector<float> render(int n) {
        std::vector<float> out(2 * size_t(n));
        std::lock_guard lock(get_state().lock);
        // The caller of mix must hold the state lock; it writes two floats a frame, left then
        // right.
        mix(out.data(), n);
        return out;
    }
};

TEST_F(Spu2BatchTest, BatchEqualsTheSameWritesOneByOne) {
    RegisterImage image{};
    VoiceBlock block{};
    image.voices[3] = record(kRecordKeyOn | kRecordWriteAddress | kRecordWritePitch | kRecordVmixL | kRecordVmixER);
    // Slot 29 is core 1's voice 5. It has no kRecordWritePitch, so its 0x0C00 must be ignored.
    image.voices[24 + 5] = record(kRecordKeyOn | kRecordWriteAddress | kRecordWriteVolume | kRecordPmon |
                                  kRecordVmixR | kRecordVmixL, 0x0C00);
    // Block slot 7 is 2 * (27 - 24) + 1, core 1's voice 27.
    block.voices[7] = record(kRecordKeyOn | kRecordWriteAddress | kRecordWritePitch | kRecordVmixEL, 0x1800);
    image.cores[0] = CoreRecord{0, 0, 0x1000, 0x2000, 1, {}, 0xF0C, {}, 0x103, 0x3000, 0x3100, 0, 0};
    image.cores[1] = CoreRecord{0, 0, 0x0800, 0x0900, 0, {}, 0xFCC, {}, 0x2, 0x2000, 0x2100, 0, 0};
    image.effect_attributes_present = 1;
    apply(image, &block);
    auto batched = render(2000);
    // Saved now, because the reset below wipes the registers before the second pass.
    uint64_t masks[2][9];
    for (int c = 0; c < 2; ++c) {
        for (int k = 0; k < 9; ++k) masks[c][k] = read_core_mask(c, k);
    }

    reset();
    upload_loud_sample();
    // The reverb comes before the effect volumes (registers 3 and 4), as in a batch; the other way
    // round its depths 0x3000 and 0x3100 would replace 0x1000 and 0x2000.
    set_reverb(0, 0x103, 0x3000, 0x3100);
    set_reverb(1, 0x2, 0x2000, 0x2100);
    set_effect_enable(0, true);
    set_effect_enable(1, false);
    write_core(0, 0, 0xF0C);
    write_core(0, 3, 0x1000);
    write_core(0, 4, 0x2000);
    write_core(1, 0, 0xFCC);
    write_core(1, 3, 0x0800);
    write_core(1, 4, 0x0900);
    struct One {
        int core, voice;
        const VoiceRecord& r;
    } ones[] = {{0, 3, image.voices[3]}, {1, 5, image.voices[29]}, {1, 27, block.voices[7]}};
    uint64_t pmon[2] = {}, vmixl[2] = {}, vmixr[2] = {}, vmixel[2] = {}, vmixer[2] = {};
    for (const One& o : ones) {
        if (o.r.flags & kRecordWritePitch) write_voice(o.core, o.voice, 2, o.r.pitch);
        write_voice_address(o.core, o.voice, o.r.start_address);
        write_voice(o.core, o.voice, 3, o.r.adsr1);
        write_voice(o.core, o.voice, 4, o.r.adsr2);
        if (o.r.flags & kRecordPmon) pmon[o.core] |= bit(o.voice);
        if (o.r.flags & kRecordVmixL) vmixl[o.core] |= bit(o.voice);
        if (o.r.flags & kRecordVmixR) vmixr[o.core] |= bit(o.voice);
        if (o.r.flags & kRecordVmixEL) vmixel[o.core] |= bit(o.voice);
        if (o.r.flags & kRecordVmixER) vmixer[o.core] |= bit(o.voice);
    }
    for (int c = 0; c < 2; ++c) {
        // Selects all 64 bits, so voices whose records lack a flag get their bit cleared and not
        // just left as it was.
        auto put = [&](int kind, uint64_t v) { write_core_mask(c, kind, uint32_t(v), uint32_t(v >> 32), ~0u, ~0u); };
        put(0, pmon[c]);
        put(1, 0);
        put(5, vmixl[c]);
        put(6, vmixel[c]);
        put(7, vmixr[c]);
        put(8, vmixer[c]);
    }
    // Key-ons wait until address, envelope and routing are in place for the three voices.
    for (const One& o : ones) write_core_mask(o.core, 2, uint32_t(bit(o.voice)), uint32_t(bit(o.voice) >> 32), ~0u, ~0u);
    for (const One& o : ones) {
        // Written without looking at kRecordWriteVolume, since a key-on record brings its volumes
        // in either case.
        write_voice(o.core, o.voice, 0, o.r.volume_left);
        write_voice(o.core, o.voice, 1, o.r.volume_right);
    }
    auto single = render(2000);
    for (int c = 0; c < 2; ++c) {
        for (int k = 0; k < 9; ++k) EXPECT_EQ(read_core_mask(c, k), masks[c][k]) << c << " " << k;
    }
    EXPECT_EQ(batched, single);
    // Two silent renders would also be equal, so at least half of the 4000 values must be sound.
    int nonzero = 0;
    for (float f : batched) nonzero += f != 0;
    EXPECT_GE(nonzero, 2000);
}

TEST_F(Spu2BatchTest, KeyOffAndKeyOnInOneRecordRestartsTheVoice) {
    RegisterImage image{};
    image.voices[2] = record(kRecordKeyOn | kRecordWriteAddress);
    apply(image);
    // Lets the envelope leave level 0, so that the level check below proves a restart.
    render(10);
    image.voices[2].flags = kRecordKeyOff | kRecordKeyOn;
    apply(image);
    EXPECT_EQ(voice(0, 2).env_phase, kEnvAttack);
    EXPECT_EQ(voice(0, 2).env_level, 0);
    EXPECT_EQ(get_state().busy[0], bit(2));
    EXPECT_EQ(get_state().keyed_off[0], 0u);
}

TEST_F(Spu2BatchTest, BatchWithoutBlockLeavesUpperVoicesAlone) {
    write_voice(1, 30, 2, 0x0777);
    write_core_mask(1, 5, 0, 0, ~0u, ~0u);
    // Bit 2 of the high word is voice 34, which the batch has no record for and must keep.
    write_core_mask(1, 0, 0, 1u << 2, ~0u, ~0u);
    get_state().finish_on_end[1] = bit(30);
    RegisterImage image{};
    image.voices[24].flags = kRecordFinishOnEnd;
    apply(image);
    EXPECT_EQ(read_voice(1, 30, 2), 0x0777);
    EXPECT_EQ(read_core_mask(1, 5), 0u);
    EXPECT_EQ(read_core_mask(1, 0), bit(34));
    EXPECT_EQ(get_state().finish_on_end[1], bit(30) | bit(0));
}

TEST_F(Spu2BatchTest, KeyOnTakesTheRecordsVolumesWhateverBit10Says) {
    RegisterImage image{};
    image.voices[5] = record(kRecordKeyOn | kRecordWriteAddress);
    image.voices[6] = record(kRecordWriteVolume);
    apply(image);
    EXPECT_EQ(read_voice(0, 5, 0), 0x1234);
    EXPECT_EQ(read_voice(0, 5, 1), 0x2345);
    EXPECT_EQ(read_voice(0, 6, 0), 0x1234);
    EXPECT_EQ(read_voice(0, 7, 0), 0);
}

TEST_F(Spu2BatchTest, EffectAttributesWordGatesOnlyTheReverbMode) {
    RegisterImage image{};
    image.cores[1] = CoreRecord{0, 0, 0x0123, 0x0456, 1, {}, 0x0F0F, {}, 0x105, 0x1111, 0x2222, 0, 0};
    apply(image);
    EXPECT_EQ(core(1).reverb.mode, 0);
    EXPECT_EQ(read_core(1, 3), 0x0123);
    EXPECT_EQ(read_core(1, 4), 0x0456);
    EXPECT_EQ(read_core(1, 0), 0xF0F);
    EXPECT_EQ(core(1).effect_enable, 1);
    image.effect_attributes_present = 1;
    apply(image);
    EXPECT_EQ(core(1).reverb.mode, 5);
    EXPECT_EQ(read_core(1, 3), 0x0123);  // the core record's effect volumes are written after
}

TEST_F(Spu2BatchTest, BusyVoicesFollowKeyOnsAndRetirement) {
    RegisterImage image{};
    VoiceBlock upper{};
    image.voices[1] = record(kRecordKeyOn | kRecordWriteAddress | kRecordFinishOnEnd);
    image.voices[24 + 3] = record(kRecordKeyOn | kRecordWriteAddress);
    // busy_console_voices reports this voice by its slot, 46. busy_voices leaves it out, because
    // there number 46 belongs to core 0's voice 24; upper slot 5 becomes 46 + 5 = 51, bit 19 of
    // word 1.
    image.voices[46] = record(kRecordKeyOn | kRecordWriteAddress);  // core 1 voice 22: streamed pair
    upper.voices[5] = record(kRecordKeyOn | kRecordWriteAddress);    // core 1 voice 26
    apply(image, &upper);
    uint32_t busy[4];
    busy_voices(busy);
    EXPECT_EQ(busy[0], (1u << 1) | (1u << 27));
    EXPECT_EQ(busy[1], 1u << (46 + 5 - 32));
    EXPECT_EQ(busy[2], 0u);
    EXPECT_EQ(busy_console_voices(), bit(1) | bit(27) | bit(46));

    // The sample at 0x1000 loops, so nothing ends by itself; a one-block sample ends.
    auto once = block(0, 12, 1, 2);
    upload(0x3000, once.data(), 16);
    RegisterImage second{};
    second.voices[1] = record(kBatchStart | kRecordFinishOnEnd, 0x1000, 0x3000);
    second.voices[24 + 3] = record(kRecordKeyOff);
    apply(second);
    // 116 frames outlast both the 28-sample block at one sample a frame and the release of the
    // keyed-off voice.
    render(29 * 4);
    {
        std::lock_guard lock(get_state().lock);
        retire_ended_voices();
    }
    busy_voices(busy);
    EXPECT_EQ(busy[0] & (1u << 1), 0u);   // ended with finish-on-end
    EXPECT_EQ(busy[0] & (1u << 27), 0u);  // released to level 0
    EXPECT_EQ(busy[1], 1u << (46 + 5 - 32));

    // A key-on still waiting in the queue counts at once.
    Batch queued{};
    queued.image.voices[10].flags = kRecordKeyOn;
    queued.has_block = true;
    // Slot 79 is core 1's voice 63, number 46 + 79 = 125, so bit 29 of word 3.
    queued.block.voices[79].flags = kRecordKeyOn;
    get_state().queue.push_back(queued);
    busy_voices(busy);
    EXPECT_EQ(busy[0] & (1u << 10), 1u << 10);
    EXPECT_EQ(busy[3] & (1u << (125 - 96)), 1u << (125 - 96));
    EXPECT_EQ(busy_console_voices() & bit(10), bit(10));
    get_state().queue.clear();
}

TEST_F(Spu2BatchTest, VoiceEndingWithoutFinishFlagStaysBusy) {
    auto once = block(0, 12, 1, 2);
    upload(0x3000, once.data(), 16);
    RegisterImage image{};
    image.voices[4] = record(kBatchStart, 0x1000, 0x3000);
    apply(image);
    render(100);
    EXPECT_FALSE(voice_sounding(0, 4));
    // Called without holding the lock, unlike retire_ended_voices above.
    retire_ended_voices_locked();
    EXPECT_EQ(busy_console_voices(), bit(4));
}

TEST_F(Spu2BatchTest, AddressesFromRecordsStayInsideSoundMemory) {
    RegisterImage image{};
    // Only the low 26 bits of an address count: 0xFFFFFFF0 becomes 0x3FFFFF0, the last 16-byte
    // block, and 0x04001000 becomes 0x1000, the looping sample, which is why voice 1 still sounds
    // at the end.
    image.voices[0] = record(kBatchStart, 0x1000, 0xFFFFFFF0);
    image.voices[1] = record(kBatchStart, 0x1000, 0x04001000);
    image.cores[0].reverb_mode = 0x1FF;  // no such mode: ignored
    image.effect_attributes_present = 1;
    apply(image);
    EXPECT_EQ(voice_address(0, 0, 0), 0x3FFFFF0u);
    EXPECT_EQ(voice_address(0, 1, 0), 0x1000u);
    EXPECT_EQ(core(0).reverb.mode, 0);
    render(200);  // plays whatever lies there without leaving sound memory
    EXPECT_TRUE(voice_sounding(0, 1));
}

TEST(Spu2Batch, EeVoiceNumbersAndRecords) {
    EXPECT_EQ(ee_voice_number(0, 0), 0);
    EXPECT_EQ(ee_voice_number(1, 21), 45);
    EXPECT_EQ(ee_voice_number(0, 24), 46);
    EXPECT_EQ(ee_voice_number(1, 24), 47);
    EXPECT_EQ(ee_voice_number(1, 63), 125);
    RegisterImage image{};
    VoiceBlock block{};
    // Without a block an upper voice has no record, so callers must expect null.
    EXPECT_EQ(voice_record(&image, nullptr, 1, 30), nullptr);
    EXPECT_EQ(voice_record(&image, &block, 1, 30), &block.voices[13]);
    EXPECT_EQ(voice_record(&image, &block, 1, 2), &image.voices[26]);
    uint64_t on[2], off[2];
    // Both masks report a voice that has both flags; putting the key-off before the key-on is left
    // to whoever applies them.
    image.voices[26].flags = kRecordKeyOn | kRecordKeyOff;
    block.voices[13].flags = kRecordKeyOff;
    batch_masks(&image, &block, on, off);
    EXPECT_EQ(on[1], bit(2));
    EXPECT_EQ(off[1], bit(2) | bit(30));
    EXPECT_EQ(on[0] | off[0], 0u);
}
