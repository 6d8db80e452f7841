/*
 * Writes the registers of both cores by number and checks the result twice over: through the read
 * functions, which give back register values, and in the live voice and core state the mixer works
 * from. The fixture's cases render no sound, so what they see comes from the writes alone. Mask
 * registers take a low and a high word of values, then a low and a high word saying which bits may
 * change. The last case does without the fixture: it takes the sound memory away, checks that
 * calls stay harmless and silent, and must end with a reset that brings the memory back.
 */
#include <algorithm>
#include <iterator>

#include "engine/sound/native/spu2_fixture.h"
#include "support/log_capture.h"

using namespace spu2;

TEST_F(Spu2Test, VolumeRegistersDoubleTheValueAndIgnoreSweeps) {
    struct Case {
        uint16_t value;
        // The doubled value is cut to 16 bits and read as signed, so 0x4000 becomes 0x8000 or
        // -0x8000, and 0x7FFF becomes 0xFFFE or -2.
        int32_t effective;
    } cases[] = {{0x0000, 0}, {0x3FFF, 0x7FFE}, {0x4000, -0x8000}, {0x7FFF, -2}, {0x2000, 0x4000}};
    for (const Case& c : cases) {
        write_voice(0, 5, 0, c.value);
        write_core(1, 2, c.value);
        EXPECT_EQ(voice(0, 5).volume_left, c.effective) << std::hex << c.value;
        EXPECT_EQ(core(1).master_right, c.effective) << std::hex << c.value;
        EXPECT_EQ(read_voice(0, 5, 0), c.value);
    }
    write_voice(0, 5, 0, 0x2000);
    write_voice(0, 5, 0, 0x8123);  // sweep: raw kept, playing volume unchanged
    EXPECT_EQ(read_voice(0, 5, 0), 0x8123);
    EXPECT_EQ(voice(0, 5).volume_left, 0x4000);
    // Effect and input volumes are plain signed values.
    write_core(0, 3, 0x8000);
    EXPECT_EQ(read_core(0, 3), -0x8000);
}

TEST_F(Spu2Test, KeyOnAndKeyOff) {
    key_on(1, 40, 0x1000);
    // The count is the highest voice keyed on plus one, not the number of voices sounding.
    EXPECT_EQ(core(1).active_voices, 41);
    EXPECT_TRUE(voice_sounding(1, 40));
    EXPECT_EQ(voice_address(1, 40, 2), 0x1000u);
    // Mask 3 is key-off. Voice 40 is bit 8 of the high word, since 40 - 32 = 8.
    write_core_mask(1, 3, 0, 1u << 8, ~0u, ~0u);
    EXPECT_EQ(voice(1, 40).env_phase, kEnvRelease);
    EXPECT_EQ(core(1).active_voices, 41);  // never lowered

    // A silent voice stays silent.
    voice_state before = voice(0, 3);
    write_core_mask(0, 3, 1u << 3, 0, ~0u, ~0u);
    // The whole state is compared, so a key-off may not even move a silent voice into the release
    // phase.
    EXPECT_EQ(std::memcmp(&before, &voice(0, 3), sizeof before), 0);

    // Key-on leaves the loop address alone and clears ENDX.
    voice(0, 4).loop_address = 0x800;
    // Bit 4 belongs to voice 4, the one keyed on next.
    core(0).endx = 0x10;
    key_on(0, 4, 0x2000);
    // The state counts in 16-bit words and voice_address in bytes, so 0x800 reads back as 0x1000.
    EXPECT_EQ(voice_address(0, 4, 1), 0x1000u);
    EXPECT_EQ(core(0).endx, 0u);
}

TEST_F(Spu2Test, MaskWritesKeepBitsOutsideTheValidMask) {
    write_core_mask(0, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFF, 0);
    EXPECT_EQ(read_core_mask(0, 0), 0xFFFFFEu);  // voice 0 has no previous voice
    write_core_mask(0, 5, 0, 0, 0xFFFFFF, 0);
    // The low 24 bits are cleared, while bits 24 to 63 keep the ones that the reset put there.
    EXPECT_EQ(read_core_mask(0, 5), ~uint64_t(0) << 24);
    write_core_mask(0, 8, 0x5, 0x80000000, 0xF, 0xFFFFFFFF);
    EXPECT_EQ(read_core_mask(0, 8), (uint64_t(0x80000000) << 32) | 0xFF000000 | 0x5);  // 24..31 from the reset
}

TEST_F(Spu2Test, AddressesStayInsideSoundMemory) {
    write_voice_address(0, 1, 0xFFFFFFFF);
    // The address wraps at 64 MiB and drops to a 16-byte block: 0x4000013 becomes 0x13 and then
    // 0x10.
    EXPECT_EQ(voice_address(0, 1, 0), 0x3FFFFF0u);
    write_voice_address(0, 1, 0x4000013);
    EXPECT_EQ(voice_address(0, 1, 0), 0x10u);
}

TEST_F(Spu2Test, UploadWrapsAtTheEndAndMarksBothEnds) {
    std::vector<uint8_t> data(32);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i + 1);
    // The first 8 bytes fill the end of memory and the other 24 continue from address 0.
    upload(memory_size() - 8, data.data(), 32);
    EXPECT_EQ(regs->memory[memory_size() - 8], 1);
    EXPECT_EQ(regs->memory[memory_size() - 1], 8);
    EXPECT_EQ(regs->memory[0], 9);
    EXPECT_EQ(regs->memory[23], 32);
    // The map has one bit per 16-byte block, so 64 MiB takes 0x80000 bytes. The last block is bit
    // 7 of the last byte. Bytes 0 to 23 touch blocks 0 and 1, and block 2 stays unmarked.
    EXPECT_EQ(regs->upload_map[0x80000 - 1] & 0x80, 0x80);
    EXPECT_EQ(regs->upload_map[0] & 0x3, 0x3);
    EXPECT_EQ(regs->upload_map[0] & 0x4, 0);
    std::vector<uint8_t> back(32);
    read_memory(memory_size() - 8, back.data(), 32);
    EXPECT_EQ(back, data);

    // A large upload goes in pieces and arrives whole.
    std::vector<uint8_t> big(0x25000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7);
    upload(0x100000, big.data(), uint32_t(big.size()));
    EXPECT_EQ(std::memcmp(regs->memory + 0x100000, big.data(), big.size()), 0);
    upload(0x200000, big.data(), 0);
    // An upload of no bytes must not mark the block it points at. The large upload ended at
    // 0x125000, so it cannot have set this bit.
    EXPECT_EQ(regs->upload_map[0x200000 / 16 / 8], 0);
}

TEST_F(Spu2Test, EffectEndRoundsToItsUnit) {
    for (uint32_t address : {0x1DFFFFu, 0x1C0000u}) {
        set_effect_end(0, address);
        // Both addresses lie in the same 128 KiB unit and round up to its last byte, 0x1DFFFF.
        // Stored in 16-bit words, that is 0xEFFFF.
        EXPECT_EQ(core(0).reverb.end, 0xEFFFFu) << std::hex << address;
    }
    set_reverb(0, 1, 0x1234, 0x8000);
    // The end is inclusive, hence the + 1: a work area of 4960 words starts at 0xEECA0.
    EXPECT_EQ(core(0).reverb.start, 0xEFFFFu - 1240 * 4 + 1);
    EXPECT_EQ(read_core(0, 3), 0x1234);
    EXPECT_EQ(read_core(0, 4), -0x8000);
    // An unknown mode is refused as a whole, so its zero volumes do not replace the earlier ones
    // either.
    set_reverb(0, 10, 0, 0);  // no such mode
    EXPECT_EQ(core(0).reverb.mode, 1);
    EXPECT_EQ(read_core(0, 3), 0x1234);
}

TEST_F(Spu2Test, ResetRoutesVoicesDryAndCore0IntoCore1) {
    for (int c = 0; c < 2; ++c) {
        // Compared on the low 24 bits, one for each of the first 24 voices, because higher bits
        // may hold other reset values.
        EXPECT_EQ(read_core_mask(c, 5) & 0xFFFFFF, 0xFFFFFFu);
        EXPECT_EQ(read_core_mask(c, 7) & 0xFFFFFF, 0xFFFFFFu);
        EXPECT_EQ(read_core_mask(c, 6) & 0xFFFFFF, 0u);
        EXPECT_EQ(read_core_mask(c, 8) & 0xFFFFFF, 0u);
        EXPECT_EQ(read_core(c, 1), 0x3FFF);
        EXPECT_EQ(core(c).active_voices, 24);
        EXPECT_EQ(core(c).reverb.mode, 0);
    }
    EXPECT_EQ(read_core(0, 0), 0xFC0);
    // Core 1 has the bits 0xC on top of core 0's value, and its two input volumes below are open
    // while core 0's is 0.
    EXPECT_EQ(read_core(1, 0), 0xFCC);
    EXPECT_EQ(read_core(1, 5), 0x7FFF);
    EXPECT_EQ(read_core(1, 6), 0x7FFF);
    EXPECT_EQ(read_core(0, 5), 0);
    EXPECT_EQ(core(0).reverb.end, 0xEFFFFu);
    EXPECT_EQ(core(1).reverb.end, 0xFFFFFu);
}

TEST_F(Spu2Test, VoicesInRangeCountsSoundingVoicesButNotTheStreamedPair) {
    key_on(0, 2, 0x1000);
    key_on(1, 5, 0x1FF0);
    key_on(1, 22, 0x1000);
    key_on(0, 7, 0x3000);
    write_core_mask(0, 3, 1u << 7, 0, ~0u, ~0u);
    // Key-off alone starts a release. The phase is set by hand to end it without rendering.
    voice(0, 7).env_phase = kEnvOff;
    // The range runs from 0x1000 up to 0x2000, so the voice at 0x1FF0 counts. Voice 22 of core 1
    // starts inside it too, but is left out as part of the streamed pair.
    EXPECT_EQ(voices_in_range(0x1000, 0x1000), 2);
    EXPECT_EQ(voices_in_range(0x1000, 0x10), 1);
    EXPECT_EQ(voices_in_range(0x3000, 0x10), 0);
}

TEST(Spu2Memory, FailedAllocationLeavesTheProcessorSilent) {
    LogCapture log;
    shutdown();
    // Shutdown has to come first: with the memory gone, the next register write must allocate, and
    // that is the attempt made to fail.
    fail_next_allocation_for_test();
    write_voice(0, 0, 0, 0x3FFF);
    EXPECT_TRUE(log.contains("snd: could not allocate the 64 MiB of sound memory"));
    uint8_t data[16] = {1, 2, 3};
    upload(0, data, 16);
    read_memory(0, data, 16);
    // Reading without sound memory overwrites the caller's buffer with zeros instead of leaving
    // the 1 there.
    EXPECT_EQ(data[0], 0);
    EXPECT_EQ(read_voice(0, 0, 0), 0);
    EXPECT_FALSE(voice_sounding(0, 0));
    EXPECT_EQ(voices_in_range(0, 100), 0);
    RegisterImage image{};
    image.voices[0].flags = kRecordKeyOn;
    float out[64];
    {
        std::lock_guard lock(get_state().lock);
        apply_now(&image, nullptr);
        // The buffer is not initialised, so the zeros checked below must be written by the mixer
        // itself, even after a batch with a key-on.
        mix(out, 32);
    }
    for (float f : out) EXPECT_EQ(f, 0.0f);
    // Both outputs write silence over the frames asked for (none for none) and nothing after them.
    float floats[2 * 300 + 4];
    int16_t shorts[2 * 300 + 4];
    // The value 5 never comes from silence, so every element still holding it was not written.
    std::fill(std::begin(floats), std::end(floats), 5.0f);
    std::fill(std::begin(shorts), std::end(shorts), int16_t(5));
    {
        std::lock_guard lock(get_state().lock);
        mix(floats + 2, 0);
        mix_s16(shorts + 2, 0);
        EXPECT_EQ(floats[2], 5.0f);
        EXPECT_EQ(shorts[2], 5);
        mix(floats, 300);
        mix_s16(shorts, 300);
    }
    // 300 stereo frames make 600 samples, and the element right after them must still be 5.
    EXPECT_EQ(std::count(std::begin(floats), std::end(floats), 0.0f), 600);
    EXPECT_EQ(std::count(std::begin(shorts), std::end(shorts), int16_t(0)), 600);
    EXPECT_EQ(floats[600], 5.0f);
    EXPECT_EQ(shorts[600], 5);
    EXPECT_EQ(busy_console_voices(), 0u);
    EXPECT_EQ(log.lines().size(), 1u);  // logged once, not on every call

    reset();  // tries again
    write_voice(0, 0, 0, 0x3FFF);
    EXPECT_EQ(read_voice(0, 0, 0), 0x3FFF);
}
