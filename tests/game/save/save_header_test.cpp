// The common save block: header layout, sizes, the CRC and length checks, and the kind registry.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/save/save_header.h"
#include "support/log_capture.h"
#include "save_builder.h"

namespace {

// The smallest kind of save object: a body of a chosen size with a predictable pattern. It
// overrides no classInfo, so its blocks carry the name of the base, which the layout and registry
// tests rely on.
class Sample : public Serialize::Base {
public:
    explicit Sample(uint32_t size) : size_(size) {}
    uint32_t bodySize() override { return size_; }
    uint16_t version() const override { return 3; }
    uint16_t subVersion() const override { return 5; }
    const uint8_t* load(const uint8_t* data, size_t, Serialize::Base*) override {
        loaded.assign(data + headerLength(), data + headerLength() + size_);
        return data + headerLength() + size_;
    }
    uint8_t* save(uint8_t* block) override {
        // writeHeader returns the start of the body, and save returns the byte after it.
        uint8_t* body = writeHeader(block);
        for (uint32_t i = 0; i < size_; ++i) body[i] = uint8_t(i * 31 + 7);
        return body + size_;
    }
    void describe(uint8_t*) override {}
    std::vector<uint8_t> loaded;

private:
    uint32_t size_;
};

TEST(SaveHeader, LayoutSizesAndCrc) {
    Sample s(10000);
    EXPECT_EQ(s.headerLength(), 64u);
    // Header and body make 10064 bytes; the other 48 are padding, which brings the total to a
    // multiple of 64.
    EXPECT_EQ(s.totalSize(), 10112u);
    // The 0xAA fill exposes header bytes that the save leaves unwritten, since the loop below
    // wants zeros after the name.
    std::vector<uint8_t> block(s.totalSize(), 0xAA);
    ASSERT_NE(s.saveSealed(block.data()), nullptr);
    EXPECT_EQ(std::memcmp(block.data() + 16, "Base\0\0\0\0", 8), 0);
    for (int i = 20; i < 64; ++i) EXPECT_EQ(block[i], 0) << i;
    Serialize::SaveHeader h = Serialize::readHeader(block.data());
    EXPECT_EQ(h.headerLength, 64u);
    EXPECT_EQ(h.bodyLength, 10000u);
    EXPECT_EQ(h.version, 3);
    EXPECT_EQ(h.subVersion, 5);
    EXPECT_EQ(block[64], uint8_t(~7));  // stored complemented
    // The CRC covers the stored, complemented bytes, and the body only, not the padding.
    EXPECT_EQ(h.crc, fixtures::crc32_bitwise(block.data() + 64, 10000));

    std::vector<uint8_t> copy = block;
    ASSERT_NE(s.loadChecked(copy.data(), nullptr, copy.size()), nullptr);
    ASSERT_EQ(s.loaded.size(), 10000u);
    // The pattern gives 1 * 31 + 7 = 38, so the load handed over plain bytes again.
    EXPECT_EQ(s.loaded[1], uint8_t(38));
}

TEST(SaveHeader, DamagedBlocksAreRefusedUnchanged) {
    Sample s(100);
    std::vector<uint8_t> block(s.totalSize(), 0);
    ASSERT_NE(s.saveSealed(block.data()), nullptr);
    // A whole block here is 64 + 100 = 164 bytes. Offset 100 therefore lies in the body and offset
    // 13 in the header. A wrong length is logged, while a wrong CRC is refused without a line.
    struct Case {
        const char* what;
        size_t at;        // byte flipped (0: none)
        size_t read;      // bytes read
        const char* log;  // expected line, or empty for a quiet refusal
    } cases[] = {
        {"body byte flipped", 100, 164, ""},
        {"short by one", 0, 163, "PC: a save's header gives 64 + 100 bytes, 163 read: damaged, not loaded"},
        {"shorter than a header", 0, 15, "PC: a save's header gives 0 + 0 bytes, 15 read: damaged, not loaded"},
        {"crc byte flipped", 13, 164, ""},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> damaged = block;
        if (c.at) damaged[c.at] ^= 0x10;
        std::vector<uint8_t> before = damaged;
        LogCapture log;
        EXPECT_EQ(save_header_check(damaged.data(), c.read), 0) << c.what;
        EXPECT_EQ(damaged, before) << c.what;
        if (*c.log) {
            EXPECT_TRUE(log.contains(c.log)) << c.what << "\n" << log.text();
        } else {
            EXPECT_EQ(log.text(), "") << c.what;
        }
    }
    // A header whose lengths point past what was read, however large.
    std::vector<uint8_t> huge = block;
    // One length becomes 4294967295. Added to the other in 32 bits it would wrap to a small number
    // that seems to fit, so the check must not depend on such a sum.
    huge[4] = huge[5] = huge[6] = huge[7] = 0xFF;
    EXPECT_EQ(save_header_check(huge.data(), huge.size()), 0);
}

TEST(SaveHeader, VersionCheckAndRegistry) {
    Sample s(4);
    std::vector<uint8_t> block(s.totalSize(), 0);
    s.save(block.data());
    EXPECT_EQ(s.checkHeader(block.data()), 0);
    block[8] = 6;  // sub-version differs
    EXPECT_EQ(s.checkHeader(block.data()), 1);
    // The sub-version still differs at this point, so the answer 2 shows that a different version
    // takes precedence over it.
    block[10] = 4;  // version differs
    EXPECT_EQ(s.checkHeader(block.data()), 2);

    EXPECT_EQ(Serialize::createObject("NoSuchKind"), nullptr);
    EXPECT_EQ(Serialize::createObject(nullptr), nullptr);
    Serialize::Base* status = Serialize::createObject("GameStatus");
    ASSERT_NE(status, nullptr);
    EXPECT_STREQ(status->classInfo()->name, "GameStatus");
    EXPECT_EQ(status->version(), 8);
    Serialize::destroyObject(status);
    bool hasBase = false;
    for (const Serialize::ClassInfo* i = Serialize::classList(); i; i = i->next) hasBase |= std::strcmp(i->name, "Base") == 0;
    EXPECT_TRUE(hasBase);
    // The base's name makes nothing; an object of a kind that names no class of its own is the
    // base's, which destroys nothing: its owner keeps and deletes it.
    EXPECT_EQ(Serialize::createObject("Base"), nullptr);
    Sample own(2);
    EXPECT_STREQ(own.classInfo()->name, "Base");
    Serialize::destroyObject(&own);
    // The object lives on the stack; this call shows that it is still usable after destroyObject.
    EXPECT_EQ(own.bodySize(), 2u);
}

}  // namespace
