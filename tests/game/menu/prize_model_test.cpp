// Prize models: a ".prm" built here around a small model set, checked and relocated once, its
// keys posed and animated with the loop.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/rvg/record/rvg_cmdlist.h"
#include "game/app/prize_model.h"
#include "model_set_builder/model_set_builder.h"
#include "support/log_capture.h"

namespace {

constexpr uint32_t kAddress = 0x00400000;  // where the file says it lies
constexpr uint32_t kKeysAt = 64;

void put(std::vector<uint8_t>& b, uint32_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void putReal(std::vector<uint8_t>& b, uint32_t at, float v) { std::memcpy(b.data() + at, &v, 4); }

// A prize model of `keys` keys for matrix A (key k moved k x 10 along x), matrix B static, two
// lights and a model set of two empty models.
std::vector<uint8_t> prizeFile(float lastKey, float loopKey, float speed, int keys) {
    modelsetbuild::Spec spec;
    spec.streams = {{0x00}, {0x00}};
    const uint32_t lightsAt = kKeysAt + uint32_t(keys + 1) * 64, setAt = lightsAt + 2 * 64;
    std::vector<uint8_t> set = modelsetbuild::build(spec, kAddress + setAt);
    std::vector<uint8_t> b(setAt, 0);
    b.insert(b.end(), set.begin(), set.end());
    put(b, 4, kAddress);
    putReal(b, 16, 0.5f);
    putReal(b, 20, lastKey);
    putReal(b, 24, loopKey);
    putReal(b, 28, speed);
    put(b, 32, 2);
    put(b, 36, kAddress + kKeysAt);
    put(b, 40, kAddress + kKeysAt + uint32_t(keys) * 64);
    put(b, 44, kAddress + setAt);
    put(b, 48, kAddress + lightsAt);
    put(b, 52, 2);  // matrix B static
    // Key `keys` is matrix B's one key, the identity.
    for (int k = 0; k <= keys; ++k) {
        const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, k < keys ? 10.0f * float(k) : 0.0f, 0, 0, 1};
        std::memcpy(b.data() + kKeysAt + uint32_t(k) * 64, m, 64);
    }
    const float lights[32] = {1, -1, 0.5f, 0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1,
                              0, 1, 0, 0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::memcpy(b.data() + lightsAt, lights, sizeof lights);
    return b;
}

class PrizeModelTest : public testing::Test {
public:
    void SetUp() override {
        memory_.assign(1 << 16, 0);
        rvg_game_memory_set(memory_.data(), memory_.size());
    }
    void TearDown() override {
        prize_.model = nullptr;
        rvg_game_memory_set(nullptr, uint64_t(1) << 32);
    }
    uint8_t* place(const std::vector<uint8_t>& file) {
        std::memcpy(memory_.data() + 64, file.data(), file.size());
        return memory_.data() + 64;
    }
    // The prize over a relocated file, borrowed.
    void hold(uint8_t* block, uint32_t size) {
        prize_.model = block;
        prize_.modelSize = size;
        prize_.borrowed = true;
        prize_.resetPose();
    }
    std::vector<uint8_t> memory_;
    PrizeBase prize_;
};

TEST_F(PrizeModelTest, RelocatesOnceIntoOffsetsAndKeysAFrame) {
    const std::vector<uint8_t> file = prizeFile(3, 1, 30, 4);
    uint8_t* block = place(file);
    ASSERT_TRUE(relocatePrizeModel(block, uint32_t(file.size()), "menu/champ_00.prm"));
    PrizeModelFile f = prizeModelFile(block);
    EXPECT_EQ(f.keysA, kKeysAt);
    EXPECT_EQ(f.keysB, kKeysAt + 4 * 64);
    EXPECT_FLOAT_EQ(f.speed, 0.5f);
    EXPECT_EQ(f.lightCount, 2u);
    EXPECT_EQ(f.keyCount, 4u);
    // The same block again (a buffer that still holds it): nothing changes.
    ASSERT_TRUE(relocatePrizeModel(block, uint32_t(file.size()), "menu/champ_00.prm"));
    f = prizeModelFile(block);
    EXPECT_FLOAT_EQ(f.speed, 0.5f);
    EXPECT_EQ(f.keysA, kKeysAt);
}

// A file may begin with the mark a relocated block carries: its offsets are checked all the same.
TEST_F(PrizeModelTest, AFileMarkedAsRelocatedIsCheckedAllTheSame) {
    const std::vector<uint8_t> good = prizeFile(3, 1, 30, 4);
    uint8_t* block = place(good);
    ASSERT_TRUE(relocatePrizeModel(block, uint32_t(good.size()), "menu/champ_00.prm"));
    std::vector<uint8_t> marked(block, block + good.size());
    put(marked, 36, uint32_t(marked.size()) + 0x1000);  // matrix A's keys past the file's end
    block = place(marked);
    LogCapture log;
    EXPECT_FALSE(relocatePrizeModel(block, uint32_t(marked.size()), "menu/marked.prm"));
    EXPECT_TRUE(log.contains("PC: prize model menu/marked.prm: a pointer lies outside the file: not drawn")) << log.text();
}

TEST_F(PrizeModelTest, ADamagedFileIsRefusedWholeAndLeftAsItWas) {
    struct Case {
        const char* what;
        uint32_t at;
        uint32_t value;
    } cases[] = {
        {"keys of A outside the file", 36, kAddress + 0x100000},
        {"the light records past its end", 48, kAddress + 5 * 64 + 2 * 64 + 0x2000},
        {"no model set", 44, 0},
        {"a last key of no number", 20, 0x7FC00000},
        {"a loop key past the last", 24, 0x40800000},  // 4.0
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file = prizeFile(3, 1, 30, 4);
        put(file, c.at, c.value);
        uint8_t* block = place(file);
        LogCapture log;
        EXPECT_FALSE(relocatePrizeModel(block, uint32_t(file.size()), c.what)) << c.what;
        EXPECT_EQ(std::memcmp(block, file.data(), file.size()), 0) << c.what;
        EXPECT_TRUE(log.contains(std::string("PC: prize model ") + c.what)) << c.what;
    }
    EXPECT_FALSE(relocatePrizeModel(memory_.data(), 40, "short"));
}

TEST_F(PrizeModelTest, PosesBetweenKeysAndWrapsToTheLoopKey) {
    const std::vector<uint8_t> file = prizeFile(3, 1, 12, 4);  // 0.2 keys a frame
    uint8_t* block = place(file);
    ASSERT_TRUE(relocatePrizeModel(block, uint32_t(file.size()), "p"));
    hold(block, uint32_t(file.size()));
    EXPECT_FLOAT_EQ(prize_.context.time, 0.5f);
    // 3.5: key 3 (x 30) with the loop key 1 (x 10), half each.
    prize_.context.time = 3.5f;
    prize_.pose();
    EXPECT_NEAR(prize_.context.a[12], 20.0f, 1e-4f);
    // 1.25: keys 1 and 2.
    prize_.context.time = 1.25f;
    prize_.pose();
    EXPECT_NEAR(prize_.context.a[12], 12.5f, 1e-4f);
    // Past 4 the time continues from the loop key.
    prize_.context.time = 3.9f;
    prize_.advance();
    EXPECT_NEAR(prize_.context.time, 1.1f, 1e-5f);
    // Matrix B is static: its key 0 (the identity here).
    EXPECT_FLOAT_EQ(prize_.context.b[0], 1.0f);
    EXPECT_FLOAT_EQ(prize_.context.b[12], 0.0f);
}

TEST_F(PrizeModelTest, ASpeedTooHighForTwentyWrapsStopsAtTheLastKey) {
    std::vector<uint8_t> file = prizeFile(3, 2, 60 * 100, 4);  // 100 keys a frame
    uint8_t* block = place(file);
    ASSERT_TRUE(relocatePrizeModel(block, uint32_t(file.size()), "p"));
    hold(block, uint32_t(file.size()));
    prize_.advance();
    EXPECT_FLOAT_EQ(prize_.context.time, 3.0f);
}

}  // namespace
