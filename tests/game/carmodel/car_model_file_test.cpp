// Made-up car model files built field by field: relocated in place and read back, relocated
// twice without change, damaged ones refused untouched, and the index that finds a model's
// file only when the model exists.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "car_model_builder/car_model_builder.h"
#include "game/carmodel/brake_file.h"
#include "game/carmodel/car_model_file.h"
#include "game/database/name_code.h"
#include "support/log_capture.h"

namespace {

using carmodelbuild::get32;
using carmodelbuild::put32;

// A file in 64-byte aligned memory, as the loads place it.
struct LoadedCarFile {
    // The 16 spare words (128 bytes) cover both the remainder lost in size / 8 (up to 7 bytes) and
    // the shift to alignment (under 64).
    std::unique_ptr<uint64_t[]> storage;
    // The file as it was before relocation, kept so that unchanged() can tell whether a refused
    // relocation wrote anything.
    std::vector<uint8_t> bytes;
    uint8_t* data;
    explicit LoadedCarFile(const std::vector<uint8_t>& b) : storage(new uint64_t[b.size() / 8 + 16]()), bytes(b) {
        data = reinterpret_cast<uint8_t*>(storage.get());
        // Steps up to the next multiple of 64: an address 16 past one moves on by 48, and the
        // outer % 64 keeps an aligned one where it is.
        data += (64 - reinterpret_cast<uintptr_t>(data) % 64) % 64;
        std::memcpy(data, b.data(), b.size());
    }
    bool relocate() { return CarModelFile::relocate(data, uint32_t(bytes.size()), "cars/day/test"); }
    bool unchanged() const { return std::memcmp(data, bytes.data(), bytes.size()) == 0; }
};

// Tyre number 100 + i gives away the table entry it was read from, and of the three mounts only
// the last has a yaw, the 90 that the read-back test looks for.
carmodelbuild::Spec carSpec() {
    carmodelbuild::Spec s;
    s.mounts = {{0, -1.1f, -1.4f, 0, 0, 0, 0, 8}, {0, -2, -6, 0, 0, 0, 0, 2}, {0.3f, -1.2f, -0.5f, 5, 90, 0, 2, 4 | 8}};
    s.brakes[1].caliper = 1;  // no caliper at the rear
    for (int i = 0; i < 16; ++i) s.tyreNumbers[size_t(i)] = uint32_t(100 + i);
    return s;
}

TEST(CarModelFile, AMadeUpFileRelocatesAndReadsBack) {
    carmodelbuild::Layout l;
    // build() fills l with the offset it gave each part, so the checks below hold wherever the
    // builder places them.
    LoadedCarFile f(carmodelbuild::build(carSpec(), &l));
    ASSERT_TRUE(f.relocate());
    CarModelFile file(f.data, uint32_t(f.bytes.size()));
    CarModelParts p = file.parts();
    EXPECT_EQ(p.extras, l.extras);
    EXPECT_EQ(p.modelSet, l.modelSet);
    EXPECT_EQ(p.tyre, l.tyre);
    EXPECT_EQ(p.wheel, l.wheel);
    // The size runs to the end of the 96-byte wheel part, rounded up to 64: a wheel at 1024 would
    // end at 1120, giving (1120 + 63) / 64 * 64 = 1152.
    EXPECT_EQ(file.dataSize(), (l.wheel + 96 + 63) / 64 * 64);
    EXPECT_EQ(file.brake(0).caliper, 2);
    EXPECT_EQ(file.brake(1).caliper, 1);
    EXPECT_FLOAT_EQ(file.brake(0).discRadius, 0.15f);
    uint32_t n = 0;
    const uint8_t* mounts = file.mounts(n);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(mounts, f.data + l.mounts);
    float yaw;
    // Mount records are 64 bytes each; the yaw is the fifth value of the third one, hence 2 * 64 +
    // 16.
    std::memcpy(&yaw, mounts + 2 * 64 + 16, 4);
    EXPECT_EQ(yaw, 90.0f);
    const uint8_t* lamps = file.lamps(0, n);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(lamps, f.data + l.lampsA);
    // Tyre numbers by the front tyre part: the table's entry, plus 8 for racing kinds.
    struct Case {
        int32_t part;
        bool racing;
        uint32_t number;
    };
    // Part 56 reads entry 0, 59 entry 2 and 66 entry 7, which racing moves to 7 + 8 = 15, hence
    // 115. Parts 58 and 0 have no entry and fall back to the file's own number, 3.
    const Case cases[] = {{56, false, 100}, {59, false, 102}, {66, true, 115}, {58, false, 3}, {0, true, 3}};
    for (const Case& c : cases) EXPECT_EQ(file.tyreNumber(c.part, c.racing), c.number) << c.part;
}

TEST(CarModelFile, ASecondRelocationChangesNothing) {
    LoadedCarFile f(carmodelbuild::build(carSpec()));
    ASSERT_TRUE(f.relocate());
    // A snapshot after the first pass; unchanged() would not do here, since it compares with the
    // bytes from before that pass.
    std::vector<uint8_t> once(f.data, f.data + f.bytes.size());
    ASSERT_TRUE(f.relocate());
    EXPECT_EQ(std::memcmp(once.data(), f.data, once.size()), 0);
}

TEST(CarModelFile, DamagedFilesAreRefusedUntouched) {
    carmodelbuild::Layout l;
    const auto good = carmodelbuild::build(carSpec(), &l);
    const uint32_t base = carSpec().base;
    struct Case {
        const char* what;
        uint32_t at;
        uint32_t value;
        const char* log;
    };
    // Part addresses are stored as base + offset, and the header ends at 24, so base + 20 still
    // lies inside it. Some addresses start inside the file and must be refused because what they
    // point at does not fit: base + l.size - 8 leaves 8 bytes for a tyre table whose sixteen
    // numbers take 64.
    const Case cases[] = {
        {"extras past the end", 4, base + l.size + 64, "a part lies outside the file"},
        {"extras below the base", 4, base - 64, "a part lies outside the file"},
        {"extras over the header", 4, base + 4, "a part lies inside its header"},
        {"further part at the file's start", 20, base, "a part lies inside its header"},
        {"tyre part at the header's last word", 12, base + 20, "a part lies inside its header"},
        {"extras too near the end", 4, base + l.size - 32, "its extras block leaves the file"},
        {"too many mounts", l.extras + 104, 1000, "a list of its extras block leaves the file"},
        {"lamps elsewhere", l.extras + 68, base + 0x10000000, "a list of its extras block leaves the file"},
        {"tyre table past the end", l.extras + 112, base + l.size - 8, "its tyre table leaves the file"},
        // At the file's start it would read as no table once relocated.
        {"tyre table at the file's start", l.extras + 112, base, "its tyre table lies inside its header"},
        {"wheel larger than the file", l.wheel + 12, 4096, "its wheel part is larger than the file"},
        {"model set without its mark", l.modelSet, 0, "its model set has no KZM1 mark"},
        // A place that is two parts at once would be written as both.
        {"tyre part on the model set", 12, base + l.modelSet, "its parts overlap"},
        {"wheel part on the extras block", 16, base + l.extras, "its parts overlap"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        put32(bad, c.at, c.value);
        // f keeps the damaged bytes as its reference, not the good ones, so unchanged() demands
        // that the refusal come before any write.
        LoadedCarFile f(bad);
        LogCapture log;
        EXPECT_FALSE(f.relocate()) << c.what;
        EXPECT_TRUE(f.unchanged()) << c.what;
        EXPECT_TRUE(log.contains(std::string("PC: car model cars/day/test: ") + c.log)) << c.what << ": " << log.text();
    }
    // Cut off just before the header word at 20, so the header itself is incomplete.
    LoadedCarFile shortFile(std::vector<uint8_t>(good.begin(), good.begin() + 20));
    EXPECT_FALSE(shortFile.relocate());
}

TEST(CarModelIndex, FindsAModelOnlyWhenItExists) {
    CarModelIndex index;
    const std::vector<std::string> names = {"r34gtr", "na1nsx", "ae86", "z33", "sti04"};
    index.build(names);
    ASSERT_EQ(index.size(), names.size());
    char path[64];
    for (const std::string& n : names) {
        EXPECT_STREQ(index.fileName(nameToCode(n.c_str())), n.c_str());
        ASSERT_TRUE(index.path(nameToCode(n.c_str()), 3, path, sizeof path));
        EXPECT_EQ(std::string(path), "cars/eve/" + n);
    }
    LogCapture log;
    const uint64_t unknown = nameToCode("nosuchcar");
    EXPECT_EQ(index.fileName(unknown), nullptr);
    EXPECT_FALSE(index.exists(unknown));
    EXPECT_FALSE(index.path(unknown, 0, path, sizeof path));
    // path still held cars/eve/sti04 from the loop, so the empty string shows that a failed lookup
    // clears the buffer.
    EXPECT_STREQ(path, "");
    EXPECT_TRUE(log.contains("no such model, nothing loaded"));
    EXPECT_FALSE(index.path(nameToCode("ae86"), 0, path, 8));  // the path does not fit
    CarModelIndex empty;
    EXPECT_FALSE(empty.exists(nameToCode("ae86")));
}

}  // namespace

namespace {

// A brake file without textures: a base, two discs (the second with a hub) and two calipers.
std::vector<uint8_t> brakeFileBytes(uint32_t base) {
    // 136 bytes: a 40-byte header, disc records of 16 bytes at 40 and 56, caliper records of 32
    // bytes at 72 and 104. The texture set's word at 16 stays zero.
    std::vector<uint8_t> b(40 + 2 * 16 + 2 * 32, 0);
    put32(b, 4, base);
    put32(b, 32, base + 40);
    put32(b, 36, base + 72);
    b[40 + 16] = 1;
    const float rects[2][4] = {{0.2f, 0.3f, 0.5f, 0.1f}, {0.25f, 0.35f, -0.6f, 0.0f}};
    std::memcpy(b.data() + 72, rects[0], 16);  // 32 bytes a caliper, the first 16 read
    std::memcpy(b.data() + 104, rects[1], 16);
    return b;
}

TEST(BrakeFile, DiscsAndCalipersAreReadOnlyInsideTheFile) {
    LoadedCarFile f(brakeFileBytes(0x00200000));
    ASSERT_TRUE(BrakeFile::relocate(f.data, uint32_t(f.bytes.size()), "race/brake.bin"));
    ASSERT_TRUE(BrakeFile::relocate(f.data, uint32_t(f.bytes.size()), "race/brake.bin"));  // again: no change
    BrakeFile file(f.data, uint32_t(f.bytes.size()));
    // Starts out true so that the false expected below must have been written by disc().
    bool hub = true;
    EXPECT_TRUE(file.disc(0, hub));
    EXPECT_FALSE(hub);
    EXPECT_TRUE(file.disc(1, hub));
    EXPECT_TRUE(hub);
    // The table has no count: a record is read wherever it lies whole inside the file.
    EXPECT_TRUE(file.disc(5, hub));
    // Record 5 starts at 40 + 5 * 16 = 120 and ends exactly at the file's end, 136, though its
    // bytes belong to the second caliper; record 6 would start at 136.
    EXPECT_FALSE(file.disc(6, hub));
    EXPECT_FALSE(file.disc(-1, hub));
    float rect[4];
    ASSERT_TRUE(file.caliper(1, rect));
    EXPECT_EQ(rect[2], -0.6f);
    EXPECT_FALSE(file.caliper(2, rect));
}

TEST(BrakeFile, OffsetsOutsideTheFileAreRefused) {
    // The words for the texture set, the disc table and the caliper table, each in turn pointed
    // far past the file's 136 bytes.
    for (uint32_t field : {16u, 32u, 36u}) {
        auto bytes = brakeFileBytes(0x00200000);
        put32(bytes, field, 0x00200000 + 4096);
        LoadedCarFile f(bytes);
        LogCapture log;
        EXPECT_FALSE(BrakeFile::relocate(f.data, uint32_t(f.bytes.size()), "race/brake.bin")) << field;
        EXPECT_TRUE(f.unchanged());
        EXPECT_TRUE(log.contains("PC: brake file race/brake.bin: an offset lies outside the file")) << log.text();
    }
}

}  // namespace
