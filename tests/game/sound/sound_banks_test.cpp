// Sound banks: where their samples go in sound memory (the places in order, the effects' window
// in 64-byte steps, never two banks over the same bytes), their headers moved to their buffers
// with their tables and sample addresses following, engine banks sharing a room, and damaged
// bank files refused with a log line and left silent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "kernel/game_heap.h"
#include "sound_memory_fixture.h"
#include "log_capture.h"
#include "music_builder/music_builder.h"

namespace mb = music_builder;
using namespace kzqx_sound;

namespace {

void put32(mb::Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
uint32_t get32(const void* p, size_t at) {
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(p) + at, 4);
    return v;
}

// An INST bank of tones whose sample addresses (8-byte units) are 2, 4, 6...
mb::Bytes instFile(int tones, size_t samples, uint32_t sampleAddress = 0, uint32_t base = 0) {
    std::vector<mb::Tone> list(size_t(tones), mb::Tone{});
    for (size_t i = 0; i < list.size(); ++i) {
        list[i].sampleAddress = uint32_t(2 * (i + 1));
        list[i].volume = 16384;
        list[i].lowKey = 60;
    }
    return mb::instBank(list, {{64, 16384, {0, 1}}}, sampleAddress, mb::Bytes(samples, 0), base);
}

// An ENGN bank: sample table 0 with count entries at sound addresses 0x100, 0x200..., table 1
// empty and null, header padded to headerBytes.
mb::Bytes engnFile(int count, uint32_t headerBytes, uint32_t sampleAddress, uint32_t base, size_t samples) {
    mb::Bytes b(headerBytes, 0);
    std::memcpy(b.data(), "ENGN", 4);
    put32(b, 4, base);
    put32(b, 8, headerBytes);
    put32(b, 12, sampleAddress);
    put32(b, 16, uint32_t(samples));
    put32(b, 20, base + headerBytes);
    put32(b, 24, uint32_t(count));
    put32(b, 28, base + 40);
    for (int i = 0; i < count; ++i) put32(b, 40 + 16 * size_t(i) + 12, sampleAddress + 0x100 * uint32_t(i + 1));
    b.resize(b.size() + samples, 0);
    return b;
}

// The header part of a bank file in a game-heap block, as the loader hands it over.
void* heapHeader(const mb::Bytes& file, size_t bytes) {
    void* h = gameHeapAlloc(bytes);
    std::memcpy(h, file.data(), bytes);
    return h;
}

std::string text(const mb::Bytes& b) { return std::string(b.begin(), b.end()); }

}  // namespace

using SoundBanksTest = SoundMemoryTest;

TEST_F(SoundBanksTest, EffectBanksTakeTheirPlacesAndTheWindowWithoutOverlap) {
    // kz8se01 and kz8se02 are each too large for what is left of the effects' place, with sizes
    // that are not multiples of 64: the window gives each a start on a 64-byte step.
    put("sound/kz8sys.ins", text(instFile(2, 0x123)));
    put("sound/kz8se01.ins", text(instFile(2, 0xA7001)));
    put("sound/kz8se02.ins", text(instFile(2, 0xA7001)));
    // The road noise is an ENGN bank.
    put("sound/rn_01.es", text(mb::engnBank({mb::EngineEntry{}}, {}, 0, mb::Bytes(0x301, 0))));
    put("sound/kz8pod.ins", text(instFile(3, 0x40)));
    start_files();
    loadSoundEffectBanks(false);
    const struct {
        int bank;
        uint32_t address, size;
    } want[] = {
        {0, 0x1E0000, 0x123},
        {1, 0x200000, 0xA7001},             // more than 0x5040..0xAC000 holds
        {2, 0x200000 + 0xA7040, 0xA7001},   // the next 64-byte step after the first
        {4, 0x5040, 0x301},                 // the place is still empty
        {3, 0x5040 + 0x301, 0x40},          // the Pod's bank straight after it
    };
    std::vector<std::pair<uint32_t, uint32_t>> taken;
    for (const auto& w : want) {
        SCOPED_TRACE(w.bank);
        EXPECT_EQ(effectBank(w.bank).sound_address, w.address);
        EXPECT_EQ(uint32_t(effectBank(w.bank).sample_size), w.size);
        taken.emplace_back(w.address, w.address + w.size);
    }
    std::sort(taken.begin(), taken.end());
    for (size_t i = 1; i < taken.size(); ++i) EXPECT_LE(taken[i - 1].second, taken[i].first) << i;
    // A tone's sample address follows its bank: 2 units past the samples' start.
    BankTone tone;
    InstBank pod;
    ASSERT_TRUE(pod.open(effectBank(3).header, size_t(effectBank(3).header_size), effectBank(3).sound_address));
    ASSERT_TRUE(pod.tone(2, &tone));
    EXPECT_EQ(tone.sampleAddress, (0x5040u + 0x301u) / 8 + 6);
}

TEST_F(SoundBanksTest, KindZeroBanksShareThePoolAndFollowTheLoadPointer) {
    put("sound/a.ins", text(instFile(2, 0x1000, 0x4000)));
    put("sound/b.ins", text(instFile(1, 0x80)));
    start_files();
    std::vector<uint8_t> pool(4096, 0);
    setSharedHeaderPool(pool.data(), int32_t(pool.size()));
    EXPECT_EQ(setCurrentLoadPointer(0x10000), kRaceLoadPointer);
    KZSOUNDINSTRUMENT a, b;
    loadBank(&a, "sound/a.ins", false);
    loadBank(&b, "sound/b.ins", false);
    EXPECT_EQ(a.header, pool.data());
    EXPECT_EQ(a.sound_address, 0x10000u);
    EXPECT_EQ(b.header, pool.data() + a.header_size);
    EXPECT_EQ(b.sound_address, 0x11000u);
    EXPECT_EQ(currentLoadPointer(), 0x11080u);
    // The copy's tables are found from its own start; the tones moved by (0x10000 - 0x4000) / 8.
    EXPECT_EQ(get32(a.header, 4), 0u);
    EXPECT_EQ(get32(a.header, 12), 0x10000u);
    const uint32_t tones = get32(a.header, 28);
    EXPECT_EQ(tones, 40u);
    EXPECT_EQ(get32(a.header, tones), 2u + 0xC000u / 8);
    EXPECT_EQ(get32(a.header, tones + 24), 4u + 0xC000u / 8);
    soundBanksResetForRace();
    EXPECT_EQ(currentLoadPointer(), kRaceLoadPointer);
}

TEST_F(SoundBanksTest, HeadersLongerThanTheirFileAreCutAndEngineHeadersMoveToTheHeap) {
    LogCapture log;
    mb::Bytes file = instFile(1, 0);
    const uint32_t part = get32(file.data(), 20);
    put32(file, 8, part + 100);  // says 100 bytes more than the file's header part
    KZSOUNDINSTRUMENT r;
    std::vector<uint8_t> buffer(1024, 0);
    r.header = buffer.data();
    r.buffer_size = 1024;
    installBankHeader(&r, heapHeader(file, part), false);
    EXPECT_EQ(r.header_size, int32_t(part));
    EXPECT_TRUE(log.contains("snd: a bank header says " + std::to_string(part + 100) + " bytes, its file has " +
                             std::to_string(part) + ": " + std::to_string(part) + " copied"))
        << log.text();

    // Written against a base of 0x1000 with its samples at 0x4000: every pointer is found from the
    // header's start afterwards, and the tones follow the samples to 0x8000.
    KZSOUNDINSTRUMENT based;
    based.sound_address = 0x8000;
    const mb::Bytes basedFile = instFile(2, 0, 0x4000, 0x1000);
    installBankHeader(&based, heapHeader(basedFile, get32(basedFile.data(), 20) - 0x1000), false);
    ASSERT_EQ(based.header_size, int32_t(get32(basedFile.data(), 8)));
    EXPECT_EQ(get32(based.header, 4), 0u);
    InstBank bank;
    ASSERT_TRUE(bank.open(based.header, size_t(based.header_size), based.sound_address));
    int count = 0;
    uint8_t pan = 0;
    int16_t volume = 0;
    const uint8_t* numbers = nullptr;
    ASSERT_TRUE(bank.instrument(0, &count, &pan, &volume, &numbers));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(numbers[1], 1);
    BankTone tone;
    ASSERT_TRUE(bank.tone(1, &tone));
    EXPECT_EQ(tone.sampleAddress, 4u + 0x4000u / 8);
    gameHeapFree(based.header);

    // A bank of no tones and no instruments is its 40 bytes of fields alone.
    KZSOUNDINSTRUMENT empty;
    empty.header = buffer.data();
    empty.buffer_size = 1024;
    const mb::Bytes bare = mb::instBank({}, {}, 0, {});
    installBankHeader(&empty, heapHeader(bare, 40), false);
    EXPECT_EQ(empty.header_size, 40);

    EngineSound engine;
    engine.sound_address = 0x1200000;
    engine.room = 0x1000;
    const mb::Bytes engn = engnFile(3, 300, 0x2000, 0x800000, 0);
    installBankHeader(&engine, heapHeader(engn, 300), true);
    EXPECT_EQ(engine.header_size, 300);
    EXPECT_EQ(engine.buffer_size, 512);
    EXPECT_EQ(get32(engine.header, 28), 40u);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(get32(engine.header, 40 + 16 * i + 12), 0x1200000u + 0x100 * (i + 1)) << i;
    EngineSound copy(engine);
    EXPECT_NE(copy.header, engine.header);
    EXPECT_EQ(std::memcmp(copy.header, engine.header, 300), 0);
}

TEST_F(SoundBanksTest, EngineBanksHandTheirRoomOn) {
    LogCapture log;
    EngineSound first, second;
    first.next = &second;
    first.sound_address = 0xAC000;
    first.room = second.room = 153600;
    installBankHeader(&first, heapHeader(engnFile(1, 64, 0, 0, 0), 64), true);
    // The sample size is what +16 says; the samples themselves do not come through here.
    mb::Bytes big = engnFile(1, 64, 0, 0, 0);
    put32(big, 16, 200000);
    second.sound_address = 0x3FF0000;
    installBankHeader(&second, heapHeader(big, 64), true);
    EXPECT_TRUE(log.contains("snd: a bank's 200000 bytes of samples at SPU 0x3FF0000 overran their 153600 bytes of room"))
        << log.text();
    EXPECT_TRUE(log.contains("snd: a bank's samples at SPU 0x3FF0000..0x4020D40 run past the sound memory's end 0x4000000"))
        << log.text();
    mb::Bytes sized = engnFile(1, 64, 0, 0, 0);
    put32(sized, 16, 0x5000);
    installBankHeader(&first, heapHeader(sized, 64), true);
    EXPECT_EQ(second.sound_address, 0xAC000u + 0x5000u);
    EXPECT_EQ(second.room, 153600 - 0x5000);
    EngineSound again(first);  // a header in the in-place buffer: the copy reads its own
    EXPECT_NE(again.header, first.header);
    EXPECT_EQ(std::memcmp(again.header, first.header, 64), 0);
    EXPECT_EQ(again.next, &second);
    EXPECT_EQ(again.buffer_size, EngineSound::kInPlaceBytes);
}

TEST_F(SoundBanksTest, DamagedBanksAreRefusedWithALogLine) {
    const auto inst = [] { return instFile(2, 0); };
    const struct {
        const char* what;
        bool engn;
        mb::Bytes file;
        size_t at;
        uint32_t value;
        const char* line;
    } cases[] = {
        {"tone table past the header", false, inst(), 28, 0x1000, "is damaged (its tables lie outside"},
        {"tone count past the header", false, inst(), 24, 1000, "is damaged (its tables lie outside"},
        {"negative tone count", false, inst(), 24, 0xFFFFFFFF, "is damaged (its tables lie outside"},
        {"instrument table past the header", false, inst(), 36, 0x9000, "is damaged (its tables lie outside"},
        {"instrument pointer outside", false, inst(), 40 + 2 * 24, 0x7FFF0000, "is damaged (its tables lie outside"},
        {"header too short for its tables", false, inst(), 8, 36, "is damaged (its tables lie outside"},
        {"engine table null with entries", true, engnFile(2, 80, 0, 0, 0), 28, 0, "is damaged (its tables lie outside"},
        {"engine table past the header", true, engnFile(2, 80, 0, 0, 0), 24, 4, "is damaged (its tables lie outside"},
        // Relocation rewrites the tables in place: one over the header's fields or over another
        // would change a count or a pointer after it was checked.
        {"tone table over the header's fields", false, inst(), 28, 24, "is damaged (its tables lie outside"},
        {"instrument table over the tone table", false, inst(), 36, 44, "is damaged (its tables lie outside"},
        {"engine table over the header's fields", true, engnFile(2, 80, 0, 0, 0), 28, 8, "is damaged (its tables lie outside"},
        {"an INST bank where an ENGN one is wanted", true, inst(), 0, 0x54534E49, "is not an ENGN / INST bank"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mb::Bytes file = c.file;
        put32(file, c.at, c.value);
        LogCapture log;
        KZSOUNDINSTRUMENT r;
        r.sound_address = 0x5040;
        r.header_size = r.sample_size = 7;
        installBankHeader(&r, heapHeader(file, get32(c.file.data(), 20)), c.engn);
        EXPECT_EQ(r.header_size, 0);
        EXPECT_EQ(r.sample_size, 0);
        EXPECT_TRUE(log.contains(std::string("snd: the sound bank for SPU 0x0005040 ") + c.line)) << log.text();
    }
}

TEST_F(SoundBanksTest, ADamagedBankFileLeavesItsSoundsSilentAndThePlaceFree) {
    mb::Bytes damaged = instFile(2, 0x800);
    put32(damaged, 28, 0x9000);  // its tone table lies past its header
    put("sound/kz8sys.ins", text(instFile(1, 0x40)));
    put("sound/kz8se01.ins", text(damaged));
    put("sound/kz8se02.ins", text(instFile(1, 0x100)));
    put("sound/rn_01.es", std::string(16, 'I'));
    put("sound/se.inf", "");
    start_files();
    LogCapture log;
    loadSoundEffectBanks(false);
    EXPECT_TRUE(log.contains("snd: the sound bank for SPU 0x0005040 is damaged")) << log.text();
    EXPECT_EQ(effectBank(1).header_size, 0);
    EXPECT_EQ(effectBank(2).sound_address, 0x5040u);  // nothing of the damaged bank is kept
    EXPECT_TRUE(log.contains("snd: sound/rn_01.es is not an ENGN / INST sound bank: not loaded")) << log.text();
}

// A bank file written at a non-zero base: its header part is the header's end pointer less the
// base, so the whole header is read and its samples are the bytes after it; its tables and
// tones follow the bank to where it was loaded.
TEST_F(SoundBanksTest, ABankWrittenAtANonZeroBaseLoadsWholeWithItsSamples) {
    const uint32_t bases[] = {0u, 0x40u, 0x120000u};
    mb::Bytes samples(0x200);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t(i * 7 + 3);
    std::vector<mb::Tone> tones(3, mb::Tone{});
    for (size_t i = 0; i < tones.size(); ++i) tones[i].sampleAddress = uint32_t(0x800 + 4 * i);  // 8-byte units
    for (const uint32_t base : bases) {
        const mb::Bytes file = mb::instBank(tones, {{64, 16384, {0, 1, 2}}}, 0x4000, samples, base);
        put("sound/based" + std::to_string(base) + ".ins", text(file));
    }
    start_files();
    std::vector<uint8_t> pool(4096, 0);
    for (const uint32_t base : bases) {
        SCOPED_TRACE(base);
        const std::string path = "sound/based" + std::to_string(base) + ".ins";
        const uint32_t headerBytes = get32(mb::instBank(tones, {{64, 16384, {0, 1, 2}}}, 0x4000, samples, base).data(), 8);
        int32_t headerSize = 0, sampleSize = 0;
        EXPECT_EQ(checkBankFile(path.c_str(), false, &headerSize, &sampleSize), 0);
        EXPECT_EQ(headerSize, int32_t(headerBytes));
        EXPECT_EQ(sampleSize, 0x200);
        LogCapture log;
        setSharedHeaderPool(pool.data(), int32_t(pool.size()));
        setCurrentLoadPointer(0x20000);
        KZSOUNDINSTRUMENT r;
        loadBank(&r, path.c_str(), false);
        EXPECT_EQ(r.header_size, int32_t(headerBytes)) << log.text();
        EXPECT_EQ(r.sample_size, 0x200);
        EXPECT_EQ(r.sound_address, 0x20000u);
        mb::Bytes sound(samples.size());
        spu2::read_memory(0x20000, sound.data(), uint32_t(sound.size()));
        EXPECT_EQ(sound, samples) << "the samples are the file's bytes after its header";
        ASSERT_EQ(r.header, pool.data());
        BankTone tone;
        InstBank bank;
        ASSERT_TRUE(bank.open(r.header, size_t(r.header_size), r.sound_address));
        ASSERT_TRUE(bank.tone(2, &tone));
        // Recorded for samples at 0x4000, loaded at 0x20000: 0x1C000 bytes further.
        EXPECT_EQ(tone.sampleAddress, 0x808u + 0x1C000u / 8);
        EXPECT_FALSE(log.contains("damaged")) << log.text();
        soundBanksResetForRace();
    }
}

// A header shorter than its two tables' counts and pointers (40 bytes) is no bank.
TEST_F(SoundBanksTest, AHeaderShorterThanItsTableFieldsIsRefused) {
    const uint32_t sizes[] = {32u, 36u, 39u};
    for (const uint32_t bytes : sizes) {
        mb::Bytes file(64, 0);
        std::memcpy(file.data(), "INST", 4);
        put32(file, 4, 0x100);
        put32(file, 8, bytes);
        put32(file, 16, 8);
        put32(file, 20, 0x100 + bytes);
        put("sound/short" + std::to_string(bytes) + ".ins", text(file));
    }
    start_files();
    for (const uint32_t bytes : sizes) {
        SCOPED_TRACE(bytes);
        const std::string path = "sound/short" + std::to_string(bytes) + ".ins";
        int32_t headerSize = -1, sampleSize = -1;
        EXPECT_EQ(checkBankFile(path.c_str(), false, &headerSize, &sampleSize), -2);
        LogCapture log;
        KZSOUNDINSTRUMENT r;
        r.header_size = r.sample_size = 7;
        loadBank(&r, path.c_str(), false);
        EXPECT_EQ(r.header_size, 0);
        EXPECT_EQ(r.sample_size, 0);
        EXPECT_TRUE(log.contains("PC: " + path + ": a " + std::to_string(bytes) + "-byte sound bank header is damaged"))
            << log.text();
    }
}
