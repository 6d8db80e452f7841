// A made-up car's tyre and wheel parts: the tyre part's texture set and the wheel part's model
// set relocated with the file and drawn (the recorded model draws), damaged parts refusing the
// file, and the car's own tyre and wheel files queued on a stand-in file layer, taken when the
// queue runs, refused when damaged, and copied with the car.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../gl/gl_fixture.h"
#include "car_model_builder/car_model_builder.h"
#include "engine/rvg/native/rvg_cmdlist.h"
#include "game/base/game_heap.h"
#include "game/base/game_heap_block.h"
#include "game/carmodel/brake_file.h"
#include "game/carmodel/brake_fit.h"
#include "game/carmodel/car_part_blocks.h"
#include "game/carmodel/car_part_files.h"
#include "game/carmodel/race_car_model.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_tex1.h"
#include "game/gl/model_set.h"
#include "model_set_builder/model_set_builder.h"
#include "support/log_capture.h"
#include "tex1_builder/tex1_builder.h"

namespace {

namespace cpmsb = modelsetbuild;

constexpr uint32_t kCpFrameBytes = 256 * 1024;
constexpr uint32_t kCpBase = 0x00300000;

std::vector<uint8_t> cpTyreTextures(uint32_t address) {
    Tex1Build t;
    t.textures.resize(1);
    return tex1_build(t, address);
}

// A wheel: model 0 (the front) draws packet 0, model 1 (the rear) packet 1.
std::vector<uint8_t> cpWheelSet(uint32_t address) {
    cpmsb::Spec s;
    s.streams = {{4, 0, 0}, {4, 1, 0}};
    s.packets.resize(2, cpmsb::Packet{{0}});
    return cpmsb::build(s, address);
}

// The same wheel with its first stream running past the set's end.
std::vector<uint8_t> cpDamagedWheelSet(uint32_t address) {
    std::vector<uint8_t> b = cpWheelSet(address);
    uint32_t table, first;
    std::memcpy(&table, b.data() + ModelSet::kModelTable, 4);
    std::memcpy(&first, b.data() + (table - address), 4);
    b[first - address] = 7;  // an opcode whose operands reach past the end
    b.resize(first - address + 2);
    return b;
}

carmodelbuild::Spec cpCarSpec() {
    carmodelbuild::Spec s;
    s.base = kCpBase;
    s.tyreTextures = cpTyreTextures;
    s.wheelModelSet = cpWheelSet;
    s.wheelFlags = 1;  // a front and a rear model
    s.ownTyreNumber = 3;
    s.tyreNumbers[0] = 7;  // front tyre part 56
    s.tyreNumbers[1] = 3;  // part 57: the file's own number
    return s;
}

// The file layer standing in: files by path, loads queued and run in the order they came.
struct CpFiles {
    std::map<std::string, std::vector<uint8_t>> files;
    std::vector<std::string> failing;  // found, but their load fails
    struct Load {
        std::string path;
        void* buffer;
        uint32_t bytes;
        void (*done)(void*, void*);
        void* user;
    };
    std::vector<Load> queued;
    std::vector<std::string> paths;
};
CpFiles* g_cpFiles = nullptr;

bool cpSize(const char* path, uint32_t* bytes) {
    auto it = g_cpFiles->files.find(path);
    if (it == g_cpFiles->files.end()) return false;
    *bytes = uint32_t(it->second.size());
    return true;
}

void cpQueue(const char* path, void* buffer, uint32_t bytes, void (*done)(void*, void*), void* user) {
    g_cpFiles->queued.push_back({path, buffer, bytes, done, user});
    g_cpFiles->paths.push_back(path);
}

void cpRunQueue() {
    std::vector<CpFiles::Load> loads;
    loads.swap(g_cpFiles->queued);
    for (const CpFiles::Load& l : loads) {
        const std::vector<uint8_t>& f = g_cpFiles->files[l.path];
        bool fails = false;
        for (const std::string& p : g_cpFiles->failing) fails = fails || p == l.path;
        if (fails || f.size() > l.bytes) {
            l.done(l.user, nullptr);
            continue;
        }
        std::memcpy(l.buffer, f.data(), f.size());
        l.done(l.user, l.buffer);
    }
}

class CarPartsTest : public GlTest {
public:
    void SetUp() override {
        GlTest::SetUp();
        gameHeapInit();
        uint32_t size = 0;
        void* heap = game_heap(&size);
        rvg_game_memory_set(heap, size);
        frame_ = gameHeapMemalign(64, kCpFrameBytes);
        ASSERT_NE(frame_, nullptr);
        gfx_set_buffer(frame_, kCpFrameBytes);
        rvgResetTextureState();
        list_ = &begin();
        rvgDrawBuffer(0x1000 * 64, 0, 640, 448);
        rvgDepthBuffer(0x40000, '1');
        rvgFlushState();
        tyreDrawSettings() = TyreDrawSettings();
        g_cpFiles = &files_;
        CarPartFiles f;
        f.size = cpSize;
        f.queue = cpQueue;
        setCarPartFiles(f);
    }
    void TearDown() override {
        setCarPartFiles(CarPartFiles());
        g_cpFiles = nullptr;
        tex1NoVramClear();
        GlTest::TearDown();
        rvg_game_memory_set(nullptr, uint64_t(1) << 32);
    }

    bool loadCar(RaceCarModel& car, const carmodelbuild::Spec& spec, const char* name = "cars/day/parts") {
        std::vector<uint8_t> file = carmodelbuild::build(spec, &layout_);
        return car.load(file.data(), uint32_t(file.size()), name);
    }
    void setUp(RaceCarModel& car) {
        const float sizes[2][3] = {{0.2f, 0.3f, 0.1f}, {0.25f, 0.33f, 0.12f}};
        car.setUpTyres(sizes);
    }

    // The distinct packets in the order they were drawn since mark().
    void mark() { from_ = list_->count(); }
    std::vector<uint32_t> packetsDrawn() const {
        std::vector<uint32_t> out;
        for (uint32_t i = from_; i < list_->count(); ++i) {
            RvgCommand c = rvg_list_command(*list_, i);
            if (c.kind != RVG_MODEL) continue;
            uint32_t m = reinterpret_cast<const RvgModelPayload*>(c.payload)->part.model;
            if (out.empty() || out.back() != m) out.push_back(m);
        }
        return out;
    }
    // Packet n of a relocated model set, where it lies in the game's memory.
    static uint32_t setPacket(const void* set, int n) {
        uint32_t table, ref;
        std::memcpy(&table, static_cast<const uint8_t*>(set) + ModelSet::kPacketTable, 4);
        const uint8_t* at = rvg_game_ptr(table, 4 * uint32_t(n + 1));
        if (!at) return 0;
        std::memcpy(&ref, at + 4 * n, 4);
        return ref;
    }

    // Which of a wheel set's two packets were drawn.
    static std::vector<int> wheelPacketsDrawn(const std::vector<uint32_t>& drawn, const void* set) {
        std::vector<int> out;
        for (uint32_t d : drawn)
            for (int n = 0; n < 2; ++n)
                if (d == setPacket(set, n)) out.push_back(n);
        return out;
    }

    CpFiles files_;
    carmodelbuild::Layout layout_;
    CommandList* list_ = nullptr;
    void* frame_ = nullptr;
    uint32_t from_ = 0;
};

TEST_F(CarPartsTest, TheTyrePartsTexturesAndTheWheelPartsModelsAreRelocatedAndDrawn) {
    struct Case {
        uint32_t wheelFlags;
        int wheel;
        int model;  // the wheel model drawn
    };
    // Flag bit 0: the front wheels draw model 0, the rear ones model 1; without it model 0.
    const Case cases[] = {{1, 0, 0}, {1, 1, 0}, {1, 2, 1}, {1, 3, 1}, {0, 2, 0}, {8, 3, 0}};
    for (const Case& c : cases) {
        carmodelbuild::Spec spec = cpCarSpec();
        spec.wheelFlags = c.wheelFlags;
        RaceCarModel car;
        ASSERT_TRUE(loadCar(car, spec));
        setUp(car);
        const RaceTireModel& t = car.tyre(c.wheel);
        ASSERT_EQ(t.tyre.textures, car.block() + layout_.tyreSet);
        RvgTexRecord record;
        EXPECT_TRUE(texture_set_record(t.tyre.textures, 0, &record));
        ASSERT_EQ(t.wheel.modelSet, static_cast<const void*>(car.block() + layout_.wheelSet));
        EXPECT_EQ(modelSetModelCount(t.wheel.modelSet), 2);
        mark();
        car.tyre(c.wheel).draw(0, 0, 0, 0, 0, 0, 0);
        std::vector<uint32_t> drawn = packetsDrawn();
        const uint32_t want = setPacket(t.wheel.modelSet, c.model);
        ASSERT_NE(want, 0u);
        ASSERT_FALSE(drawn.empty());
        EXPECT_EQ(wheelPacketsDrawn(drawn, t.wheel.modelSet), std::vector<int>{c.model})
            << "wheel " << c.wheel << " flags " << c.wheelFlags;
    }
}

TEST_F(CarPartsTest, DamagedTyreOrWheelPartsRefuseTheWholeFile) {
    struct Case {
        const char* what;
        void (*damage)(std::vector<uint8_t>& b, const carmodelbuild::Layout& l);
        const char* line;
    };
    using carmodelbuild::put32;
    const Case cases[] = {
        {"tyre set outside",
         [](std::vector<uint8_t>& b, const carmodelbuild::Layout& l) { put32(b, l.tyre + 28, kCpBase + l.size + 64); },
         "its tyre part: its texture set lies outside it"},
        {"tyre set over the header",
         [](std::vector<uint8_t>& b, const carmodelbuild::Layout& l) { put32(b, l.tyre + 28, kCpBase + l.tyre + 8); },
         "its tyre part: its texture set lies outside it"},
        {"tyre set without its magic",
         [](std::vector<uint8_t>& b, const carmodelbuild::Layout& l) { b[l.tyreSet] = 'X'; }, "its tyre part: no Tex1 magic"},
        {"wheel set outside",
         [](std::vector<uint8_t>& b, const carmodelbuild::Layout& l) { put32(b, l.wheel + 28, kCpBase + l.size); },
         "its wheel part: its model set lies outside it"},
        {"wheel set not aligned",
         [](std::vector<uint8_t>& b, const carmodelbuild::Layout& l) { put32(b, l.wheel + 28, kCpBase + l.wheelSet + 2); },
         "its wheel part: its model set lies outside it"},
        {"wheel set without its mark",
         [](std::vector<uint8_t>& b, const carmodelbuild::Layout& l) { b[l.wheelSet + 3] = '0'; }, "its wheel part: no KZM1 mark"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file = carmodelbuild::build(cpCarSpec(), &layout_);
        c.damage(file, layout_);
        RaceCarModel car;
        LogCapture log;
        EXPECT_FALSE(car.load(file.data(), uint32_t(file.size()), "cars/day/bad")) << c.what;
        EXPECT_FALSE(car.hasModel()) << c.what;
        EXPECT_TRUE(log.contains(std::string("PC: car model cars/day/bad: ") + c.line)) << c.what << "\n" << log.text();
    }
    // A wheel model set whose stream runs past its end is refused by the model-set checks.
    carmodelbuild::Spec spec = cpCarSpec();
    spec.wheelModelSet = cpDamagedWheelSet;
    RaceCarModel car;
    LogCapture log;
    EXPECT_FALSE(loadCar(car, spec, "cars/day/stream"));
    EXPECT_TRUE(log.contains("PC: car model cars/day/stream: its wheel part: a command stream runs past its end"))
        << log.text();
}

TEST_F(CarPartsTest, TheCarsOwnTyreFileIsQueuedAndUsedOnceTheQueueRuns) {
    carmodelbuild::PartSpec tyreSpec;
    tyreSpec.repeat = 20;
    tyreSpec.set = cpTyreTextures;
    const std::vector<uint8_t> tyreFile = carmodelbuild::buildTyreBlock(tyreSpec);
    struct Case {
        int32_t frontPart;
        bool racingKinds;
        bool present, fails, damaged;
        const char* queued;  // null: nothing queued
        const char* line;    // a log line expected, or null
        bool own;
    };
    const Case cases[] = {
        {56, false, true, false, false, "tire/n7", nullptr, true},
        {57, false, true, false, false, nullptr, nullptr, false},  // the table gives the file's own number
        {58, false, true, false, false, nullptr, nullptr, false},  // not in the table: the file's own
        {56, true, true, false, false, nullptr, nullptr, false},   // racing kinds: entry 8 (0) ...
        {56, false, false, false, false, nullptr, "PC: tyre tire/n7: not found, not loaded", false},
        {56, false, true, true, false, "tire/n7", "PC: tyre tire/n7: not read, the car file's own kept", false},
        {56, false, true, false, true, "tire/n7", "PC: tyre tire/n7: no KZTR mark, not used", false},
    };
    for (const Case& c : cases) {
        files_ = CpFiles();
        carmodelbuild::Spec spec = cpCarSpec();
        spec.tyreNumbers[8] = 3;  // ... which is the file's own number again
        if (c.present) {
            files_.files["tire/n7"] = tyreFile;
            if (c.damaged) files_.files["tire/n7"][0] = 'X';
        }
        if (c.fails) files_.failing.push_back("tire/n7");
        RaceCarModel car;
        ASSERT_TRUE(loadCar(car, spec));
        LogCapture log;
        car.loadTyrePart(c.frontPart, c.racingKinds);
        car.loadTyrePart(c.frontPart, c.racingKinds);  // never queued twice
        EXPECT_EQ(car.tyreNumber, c.queued || c.line ? 7 : 3) << c.frontPart;
        EXPECT_EQ(files_.paths, c.queued ? std::vector<std::string>{c.queued} : std::vector<std::string>{}) << c.frontPart;
        EXPECT_FALSE(car.ownTyre());  // not before the queue runs
        cpRunQueue();
        EXPECT_EQ(car.ownTyre(), c.own);
        if (c.line) {
            EXPECT_TRUE(log.contains(c.line)) << log.text();
        }
        setUp(car);
        uint32_t bytes = 0;
        const uint8_t* block = car.tyreBlock(&bytes);
        // The own tyre's repeat count and textures, else the car file's part.
        EXPECT_EQ(car.tyre(0).tyre.repeat, c.own ? 20u : 12u);
        if (c.own) {
            EXPECT_EQ(bytes, tyreFile.size());
            EXPECT_EQ(car.tyre(0).tyre.textures, block + 64);
        } else {
            EXPECT_EQ(block, car.block() + layout_.tyre);
            EXPECT_EQ(car.tyre(0).tyre.textures, car.block() + layout_.tyreSet);
        }
        RvgTexRecord record;
        EXPECT_TRUE(texture_set_record(car.tyre(0).tyre.textures, 0, &record));
    }
}

TEST_F(CarPartsTest, ATyreFileLargerThanTheCarFilesTyrePartIsLoggedAndStillRead) {
    carmodelbuild::PartSpec tyreSpec;
    tyreSpec.set = [](uint32_t address) {
        Tex1Build t;
        t.textures.resize(40);  // larger than the car file's tyre part
        return tex1_build(t, address);
    };
    files_.files["tire/n7"] = carmodelbuild::buildTyreBlock(tyreSpec);
    RaceCarModel car;
    ASSERT_TRUE(loadCar(car, cpCarSpec()));
    const uint32_t limit = layout_.wheel - layout_.tyre;
    const uint32_t rounded = uint32_t((files_.files["tire/n7"].size() + 63) & ~size_t(63));
    ASSERT_GT(rounded, limit);
    LogCapture log;
    car.loadTyrePart(56, false);
    cpRunQueue();
    EXPECT_TRUE(car.ownTyre());
    char line[160];
    std::snprintf(line, sizeof line, "PC: tyre tire/n7: %u bytes, over the car file's tyre part (0x%x): a buffer of its own",
                  rounded, limit);
    EXPECT_TRUE(log.contains(line)) << log.text();
}

TEST_F(CarPartsTest, TheCarsOwnWheelFileIsQueuedByANameThatStaysInItsFolder) {
    carmodelbuild::PartSpec wheelSpec;
    wheelSpec.set = cpWheelSet;
    const std::vector<uint8_t> wheelFile = carmodelbuild::buildWheelBlock(wheelSpec);
    const std::string longName(80, 'w');
    struct Case {
        std::string name;
        std::string path;  // empty: nothing queued
        bool own;
        const char* line;
    };
    const Case cases[] = {
        {"rays", "wheel/rays", true, nullptr},
        {longName, "wheel/" + longName.substr(0, 63), true, nullptr},
        {"../cars/day/x", "", false, "PC: wheel ../cars/day/x: not a wheel name, the car file's own kept"},
        {"a\\b", "", false, "not a wheel name"},
        {"c:x", "", false, "not a wheel name"},
        {"short", "wheel/short", false, "PC: wheel wheel/short: shorter than a usable wheel, not used"},
        {"plain", "wheel/plain", false, "PC: wheel wheel/plain: no KZTW mark, not used"},
    };
    for (const Case& c : cases) {
        files_ = CpFiles();
        files_.files["wheel/rays"] = wheelFile;
        files_.files["wheel/" + longName.substr(0, 63)] = wheelFile;
        std::vector<uint8_t> tiny(wheelFile.begin(), wheelFile.begin() + 32);
        carmodelbuild::put32(tiny, 12, 31);
        files_.files["wheel/short"] = tiny;
        files_.files["wheel/plain"] = wheelFile;
        files_.files["wheel/plain"][0] = 'X';
        RaceCarModel car;
        ASSERT_TRUE(loadCar(car, cpCarSpec()));
        LogCapture log;
        car.loadWheelPart(c.name.c_str());
        car.loadWheelPart(c.name.c_str());
        EXPECT_EQ(std::string(car.menuWheelName()), c.name.substr(0, 63));
        EXPECT_EQ(files_.paths, c.path.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.path}) << c.name;
        cpRunQueue();
        EXPECT_EQ(car.ownWheel(), c.own) << c.name;
        if (c.line) {
            EXPECT_TRUE(log.contains(c.line)) << log.text();
        }
        setUp(car);
        uint32_t bytes = 0;
        uint8_t* block = car.wheelBlock(&bytes);
        const void* set = car.tyre(2).wheel.modelSet;
        EXPECT_EQ(set, static_cast<const void*>(c.own ? block + 64 : car.block() + layout_.wheelSet)) << c.name;
        // The own wheel has one model for every wheel (no flag bit 0); the file's a rear one.
        mark();
        car.tyre(2).draw(0, 0, 0, 0, 0, 0, 0);
        std::vector<uint32_t> drawn = packetsDrawn();
        ASSERT_FALSE(drawn.empty());
        EXPECT_EQ(wheelPacketsDrawn(drawn, set), std::vector<int>{c.own ? 0 : 1}) << c.name;
    }
}

TEST_F(CarPartsTest, ACopiedCarKeepsItsOwnPartsAfterTheSourceIsGone) {
    carmodelbuild::PartSpec tyreSpec;
    tyreSpec.repeat = 20;
    tyreSpec.set = cpTyreTextures;
    carmodelbuild::PartSpec wheelSpec;
    wheelSpec.set = cpWheelSet;
    files_.files["tire/n7"] = carmodelbuild::buildTyreBlock(tyreSpec);
    files_.files["wheel/rays"] = carmodelbuild::buildWheelBlock(wheelSpec);
    auto source = std::make_unique<RaceCarModel>();
    ASSERT_TRUE(loadCar(*source, cpCarSpec()));
    source->loadTyrePart(56, false);
    source->loadWheelPart("rays");
    cpRunQueue();
    ASSERT_TRUE(source->ownTyre() && source->ownWheel());
    RaceCarModel copy;
    ASSERT_TRUE(copy.copyModel(*source));
    EXPECT_TRUE(copy.ownTyre());
    EXPECT_TRUE(copy.ownWheel());
    EXPECT_EQ(copy.tyreNumber, 7);
    uint32_t a = 0, b = 0;
    EXPECT_NE(copy.tyreBlock(&a), source->tyreBlock(&b));
    EXPECT_EQ(a, b);
    source.reset();
    setUp(copy);
    EXPECT_EQ(copy.tyre(0).tyre.repeat, 20u);
    RvgTexRecord record;
    EXPECT_TRUE(texture_set_record(copy.tyre(0).tyre.textures, 0, &record));
    uint32_t bytes = 0;
    uint8_t* wheel = copy.wheelBlock(&bytes);
    ASSERT_EQ(copy.tyre(0).wheel.modelSet, static_cast<const void*>(wheel + 64));
    mark();
    copy.tyre(0).draw(0, 0, 0, 0, 0, 0, 0);
    std::vector<uint32_t> drawn = packetsDrawn();
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(wheelPacketsDrawn(drawn, wheel + 64), std::vector<int>{0});
}

}  // namespace

namespace {

TEST_F(CarPartsTest, FarTyresShowAHexagonInTheEnvironmentTextureInsteadOfTheWheel) {
    RaceCarModel car;
    ASSERT_TRUE(loadCar(car, cpCarSpec()));
    setUp(car);
    const RaceTireModel& t = car.tyre(0);
    EXPECT_LT(t.levels[0].packets.face, 0);
    EXPECT_LT(t.levels[1].packets.face, 0);
    ASSERT_GE(t.levels[2].packets.face, 0);
    // The packet head: one batch of one strip of 6 vertices (4 triangles) in texture 13.
    const uint8_t* head = t.packetSpace() + t.levels[2].packets.face;
    uint16_t batches, vertices, triangles, texture;
    std::memcpy(&batches, head + 10, 2);
    std::memcpy(&vertices, head + 12, 2);
    std::memcpy(&triangles, head + 14, 2);
    std::memcpy(&texture, head + 16 + 6, 2);
    EXPECT_EQ(batches, 1);
    EXPECT_EQ(vertices, 6);
    EXPECT_EQ(triangles, 4);
    EXPECT_EQ(texture, 13);
    const uint32_t face = rvg_game_ref(head);
    RvgTexRecord environment;
    ASSERT_TRUE(texture_set_record(t.tyre.textures, 0, &environment));
    // In view, the eye beyond the outer face (the even wheel's outer face looks toward -x).
    rvgMatrixMode(1);
    rvgLoadIdentity();
    rvgFrustum(-320, 320, 224, -224, 1, 100000, 320);
    rvgMatrixMode(0);
    rvgLoadIdentity();
    rvgTranslate(0.5f, 0, -3);
    for (bool withEnvironment : {false, true}) {
        tyreDrawSettings().environment = withEnvironment ? &environment : nullptr;
        mark();
        car.tyre(0).draw(2, 0, 0, 0, 0, 0, 0);
        std::vector<uint32_t> drawn = packetsDrawn();
        ASSERT_FALSE(drawn.empty());
        EXPECT_EQ(std::count(drawn.begin(), drawn.end(), face), withEnvironment ? 1 : 0);
        EXPECT_TRUE(wheelPacketsDrawn(drawn, t.wheel.modelSet).empty());
        // Nearer, the wheel model and no hexagon.
        mark();
        car.tyre(0).draw(1, 0, 0, 0, 0, 0, 0);
        drawn = packetsDrawn();
        EXPECT_EQ(std::count(drawn.begin(), drawn.end(), face), 0);
        EXPECT_EQ(wheelPacketsDrawn(drawn, t.wheel.modelSet), std::vector<int>{0});
    }
    rvgLoadIdentity();
}

}  // namespace

namespace {

TEST(CarMenuWheels, AWheelIsFastFromTheThresholdAndStaysSoDownTo85PerCent) {
    struct Case {
        bool wasFast;
        float kmh;
        int threshold;
        bool fast;
    };
    const Case cases[] = {
        {false, 99, 100, false}, {false, 100, 100, true}, {true, 99, 100, true},  {true, 85, 100, true},
        {true, 84.9f, 100, false}, {false, 90, 100, false}, {true, 500, 0, false}, {false, 10, -5, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(menuWheelFast(c.wasFast, c.kmh, c.threshold), c.fast) << c.wasFast << " " << c.kmh << " " << c.threshold;
}

// A menu car file as it lies on the volume (not relocated), its wheel part holding the wheel set.
std::vector<uint8_t> cpMenuCarFile(carmodelbuild::Layout* layout) {
    carmodelbuild::Spec s = cpCarSpec();
    s.wheelFlags = 0;
    return carmodelbuild::build(s, layout);
}

TEST_F(CarPartsTest, TheMenuWheelComesFromItsOwnFileOrTheMenuCarsWheelPart) {
    carmodelbuild::PartSpec wheelSpec;
    wheelSpec.set = cpWheelSet;
    const std::vector<uint8_t> wheelFile = carmodelbuild::buildWheelBlock(wheelSpec);
    carmodelbuild::Layout menuLayout;
    const std::vector<uint8_t> menuCar = cpMenuCarFile(&menuLayout);
    std::vector<uint8_t> exact(32, 0), cut(31, 0);
    std::memcpy(exact.data(), "KZTW", 4);
    carmodelbuild::put32(exact, 12, 32);
    std::memcpy(cut.data(), "KZTW", 4);
    std::vector<uint8_t> early = menuCar, past = menuCar;
    carmodelbuild::put32(early, 16, kCpBase + 20);  // the wheel part inside the header
    carmodelbuild::put32(past, menuLayout.wheel + 12, uint32_t(menuCar.size()) - menuLayout.wheel + 4);
    struct Case {
        const char* wheel;  // the aftermarket wheel's name, or null for the stock one
        const char* carFile;
        std::vector<uint8_t> bytes;
        const char* line;
        bool loaded;
    };
    const Case cases[] = {
        {"rays", nullptr, wheelFile, "PC: menu wheel menu/wheel/rays: ", true},
        {"rays", nullptr, exact, "PC: menu wheel menu/wheel/rays: 32 bytes", true},
        {"rays", nullptr, cut, "PC: menu wheel menu/wheel/rays: not read (or not a wheel file), the race wheel drawn", false},
        {"gone", nullptr, {}, "PC: menu wheel menu/wheel/gone: not found, the race wheel drawn", false},
        {nullptr, "menu/cars/test", menuCar, "PC: menu wheel of menu/cars/test: ", true},
        {nullptr, "menu/cars/test", early, "PC: menu wheel of menu/cars/test: no wheel part, the race wheel drawn", false},
        {nullptr, "menu/cars/test", past, "PC: menu wheel of menu/cars/test: no wheel part, the race wheel drawn", false},
        {nullptr, "menu/cars/none", {}, "PC: menu wheel of menu/cars/none: no menu file, the race wheel drawn", false},
    };
    for (const Case& c : cases) {
        files_ = CpFiles();
        if (!c.bytes.empty()) files_.files[c.wheel ? std::string("menu/wheel/") + c.wheel : c.carFile] = c.bytes;
        CarPartFiles f = carPartFiles();
        f.load = [](const char* path, uint32_t* bytes) -> uint8_t* {
            const std::vector<uint8_t>& b = g_cpFiles->files[path];
            auto* block = static_cast<uint8_t*>(gameHeapMemalign(64, uint32_t(b.size() + 64)));
            std::memcpy(block, b.data(), b.size());
            *bytes = uint32_t(b.size());
            return block;
        };
        setCarPartFiles(f);
        RaceCarModel car;
        ASSERT_TRUE(loadCar(car, cpCarSpec()));
        car.setWheel(c.wheel);
        LogCapture log;
        car.loadMenuWheel(c.carFile);
        car.loadMenuWheel(c.carFile);  // tried once
        EXPECT_EQ(car.menuWheelState(), c.loaded ? 1 : 2) << c.line;
        EXPECT_EQ(log.lines().size(), 1u) << log.text();
        EXPECT_TRUE(log.contains(c.line)) << log.text();
        uint32_t bytes = 0;
        const uint8_t* block = car.menuWheelBlock(&bytes);
        EXPECT_EQ(block != nullptr, c.loaded);
        if (c.loaded && c.bytes.size() > 32) {
            // Relocated in place: the wheel's model set is drawn from the block.
            EXPECT_EQ(modelSetModelCount(wheelBlockModelSet(const_cast<uint8_t*>(block), bytes)), 2);
        }
    }
}

std::map<const void*, float>* g_cpFaces = nullptr;

// A wheel model as a flat ring facing along the axle at the x its set is given.
void cpWalk(const void* set, int, int, WheelMeasurement& into) {
    auto it = g_cpFaces->find(set);
    if (it == g_cpFaces->end()) return;
    const float x = it->second;
    for (int i = 0; i < 64; ++i) {
        const float t0 = 6.2831853f * float(i) / 64.0f, t1 = 6.2831853f * float(i + 1) / 64.0f;
        const float p[4][3] = {{x, 0.1f * std::sin(t0), 0.1f * std::cos(t0)}, {x, std::sin(t0), std::cos(t0)},
                               {x, std::sin(t1), std::cos(t1)}, {x, 0.1f * std::sin(t1), 0.1f * std::cos(t1)}};
        into.addTriangle(p[0], p[1], p[2]);
        into.addTriangle(p[0], p[2], p[3]);
    }
}

bool g_cpMenuWheelsOn = true;

TEST_F(CarPartsTest, SlowWheelsShowTheMenuWheelAndTheBrakeIsFittedForTheWheelShown) {
#ifdef _WIN32
    _putenv_s("KZ8PC_BRAKE_FIT", "");
    _putenv_s("KZ8PC_BRAKE_FIT_LOG", "");
#else
    unsetenv("KZ8PC_BRAKE_FIT");
    unsetenv("KZ8PC_BRAKE_FIT_LOG");
#endif
    brakeFitReadSwitchesAgain();
    wheelMeasurementsForget();
    carmodelbuild::PartSpec wheelSpec;
    wheelSpec.set = cpWheelSet;
    files_.files["menu/wheel/rays"] = carmodelbuild::buildWheelBlock(wheelSpec);
    CarPartFiles f = carPartFiles();
    f.load = [](const char* path, uint32_t* bytes) -> uint8_t* {
        const std::vector<uint8_t>& b = g_cpFiles->files[path];
        auto* block = static_cast<uint8_t*>(gameHeapMemalign(64, uint32_t(b.size())));
        std::memcpy(block, b.data(), b.size());
        *bytes = uint32_t(b.size());
        return block;
    };
    setCarPartFiles(f);
    const CarModelSettings saved = carModelSettings();
    carModelSettings().menuWheels = [] { return g_cpMenuWheelsOn; };
    carModelSettings().menuWheelsSpeed = [] { return 100; };
    std::map<const void*, float> faces;
    g_cpFaces = &faces;
    setModelSetTriangleWalk(cpWalk);

    RaceCarModel car;
    ASSERT_TRUE(loadCar(car, cpCarSpec()));
    car.setWheel("rays");
    car.loadMenuWheel(nullptr);
    ASSERT_EQ(car.menuWheelState(), 1);
    uint32_t bytes = 0;
    uint8_t* menuBlock = const_cast<uint8_t*>(car.menuWheelBlock(&bytes));
    const void* menuSet = wheelBlockModelSet(menuBlock, bytes);
    const void* raceSet = car.block() + layout_.wheelSet;
    // The front brake's disc lies at (0.1 + 0.01) / 0.225 = 0.489 rim radii: the race wheel's
    // back is well clear of it, the menu wheel's reaches 2.5 mm past it.
    faces[raceSet] = 0.3f;
    faces[menuSet] = 0.5f;
    LogCapture log;
    setUp(car);
    const RaceTireModel& t = car.tyre(0);
    EXPECT_EQ(t.brakeFitRace, 0.0f);
    EXPECT_GT(t.brakeFitMenu, 0.004f);
    EXPECT_EQ(t.fitWheel, menuSet);
    EXPECT_EQ(car.tyre(1).brakeFitMenu, t.brakeFitMenu);  // the other side copies it
    EXPECT_TRUE(log.contains("PC: brake fit: a race tyre's front brake (disc 0, caliper 0): the menu wheel's back -"))
        << log.text();
    struct Step {
        float kmh;
        bool on;
        bool menu;  // the menu wheel shown
    };
    const Step steps[] = {{99, true, true}, {100.5f, true, false}, {90, true, false}, {84, true, true},
                          {86, true, true}, {50, false, false}, {50, true, true}};
    for (const Step& s : steps) {
        g_cpMenuWheelsOn = s.on;
        car.chooseWheel(0, s.kmh / 3.6f);
        EXPECT_EQ(t.fitWheel, s.menu ? menuSet : nullptr) << s.kmh;
        EXPECT_EQ(t.brakeFitInUse(), s.menu ? t.brakeFitMenu : 0.0f) << s.kmh;
        mark();
        car.tyre(0).draw(0, 0, 0, 0, 0, 0, 0);
        const std::vector<uint32_t> drawn = packetsDrawn();
        EXPECT_EQ(wheelPacketsDrawn(drawn, menuSet).size(), s.menu ? 1u : 0u) << s.kmh;
        EXPECT_EQ(wheelPacketsDrawn(drawn, raceSet).size(), s.menu ? 0u : 1u) << s.kmh;
    }
    setModelSetTriangleWalk(nullptr);
    g_cpFaces = nullptr;
    g_cpMenuWheelsOn = true;
    carModelSettings() = saved;
}

}  // namespace

namespace {

bool g_cpMenuTiresOn = true;

TEST_F(CarPartsTest, TheMenuTyreIsReadOnceAndDrawnNearWhileMenuTyresAreOn) {
    carmodelbuild::PartSpec good;
    good.repeat = 40;
    good.set = cpTyreTextures;
    carmodelbuild::PartSpec bare;  // no texture set
    struct Case {
        std::vector<uint8_t> bytes;  // empty: no file
        bool mark;                   // with its KZTR mark
        const char* line;
        bool loaded;
    };
    const Case cases[] = {
        {carmodelbuild::buildTyreBlock(good), true, "PC: menu tyre menu/tire/n7: ", true},
        {{}, true, "PC: menu tyre menu/tire/n7: not found, the race tyre drawn", false},
        {carmodelbuild::buildTyreBlock(bare), true, "PC: menu tyre menu/tire/n7: not read (or not a tyre file), the race tyre drawn", false},
        {carmodelbuild::buildTyreBlock(good), false, "PC: menu tyre menu/tire/n7: not read (or not a tyre file), the race tyre drawn", false},
    };
    const CarModelSettings saved = carModelSettings();
    carModelSettings().menuTires = [] { return g_cpMenuTiresOn; };
    for (const Case& c : cases) {
        files_ = CpFiles();
        if (!c.bytes.empty()) {
            files_.files["menu/tire/n7"] = c.bytes;
            if (!c.mark) files_.files["menu/tire/n7"][0] = 'X';
        }
        CarPartFiles f = carPartFiles();
        f.load = [](const char* path, uint32_t* bytes) -> uint8_t* {
            const std::vector<uint8_t>& b = g_cpFiles->files[path];
            auto* block = static_cast<uint8_t*>(gameHeapMemalign(64, uint32_t(b.size())));
            std::memcpy(block, b.data(), b.size());
            *bytes = uint32_t(b.size());
            return block;
        };
        setCarPartFiles(f);
        RaceCarModel car;
        ASSERT_TRUE(loadCar(car, cpCarSpec()));
        car.tyreNumber = 7;
        LogCapture log;
        car.loadMenuTyre();
        car.loadMenuTyre();
        EXPECT_EQ(car.menuTyreState(), c.loaded ? 1 : 2);
        EXPECT_TRUE(log.contains(c.line)) << log.text();
        setUp(car);
        const RaceTireModel& t = car.tyre(1);
        EXPECT_EQ(t.menuLevels[0].built, c.loaded);
        EXPECT_EQ(t.menuLevels[1].built, c.loaded);
        if (!c.loaded) continue;
        EXPECT_EQ(t.menuTyre.repeat, 40u);
        EXPECT_EQ(t.tyre.repeat, 12u);  // the race tyre keeps its own block
        // Shoulder only at level 0; both levels with brakes.
        EXPECT_GE(t.menuLevels[0].packets.shoulder, 0);
        EXPECT_LT(t.menuLevels[1].packets.shoulder, 0);
        EXPECT_GE(t.menuLevels[1].packets.disc, 0);
        // 30 segments: the head counts the tread band's 62 vertices with the bevel and wall.
        const uint8_t* head = t.menuPacketSpace() + t.menuLevels[0].packets.surface;
        uint16_t vertices;
        std::memcpy(&vertices, head + 12, 2);
        const uint8_t* raceHead = t.packetSpace() + t.levels[0].packets.surface;
        uint16_t raceVertices;
        std::memcpy(&raceVertices, raceHead + 12, 2);
        EXPECT_GT(vertices, raceVertices);  // 30 segments against the race level's 18
        for (bool on : {true, false}) {
            g_cpMenuTiresOn = on;
            for (int level : {0, 1}) {
                const TirePacketSet& want = on ? t.menuLevels[level].packets : t.levels[level].packets;
                const uint8_t* space = on ? t.menuPacketSpace() : t.packetSpace();
                mark();
                car.tyre(1).draw(level, 0, 0, 0, 0, 0, 0);
                std::vector<uint32_t> drawn = packetsDrawn();
                ASSERT_FALSE(drawn.empty());
                EXPECT_EQ(drawn.front(), rvg_game_ref(space + want.surface)) << on << " " << level;
            }
        }
        g_cpMenuTiresOn = true;
        // The tyre's own block is back after each draw.
        EXPECT_EQ(car.tyre(1).tyre.repeat, 12u);
    }
    carModelSettings() = saved;
}

}  // namespace

namespace {

// A model set built for an address of its own and relocated in a block of the game heap.
uint8_t* cpRelocatedSet(const std::vector<uint8_t>& bytes) {
    auto* block = static_cast<uint8_t*>(gameHeapMemalign(64, uint32_t(bytes.size())));
    std::memcpy(block, bytes.data(), bytes.size());
    return relocateModelSet(block, uint32_t(bytes.size()), "test") ? block : nullptr;
}

// A menu car's body: models 2 and 3 the front and rear brakes (packets 0 and 1).
std::vector<uint8_t> cpMenuBody() {
    cpmsb::Spec s;
    s.streams = {{}, {}, {4, 0, 0}, {4, 1, 0}};
    s.packets.resize(2, cpmsb::Packet{{0}});
    return cpmsb::build(s, 0x00100000);
}

TEST_F(CarPartsTest, AMenuCarsTyreDrawsItsPacketItsWheelAndItsBrakeFittedOnce) {
#ifdef _WIN32
    _putenv_s("KZ8PC_BRAKE_FIT", "");
    _putenv_s("KZ8PC_BRAKE_FIT_LOG", "");
#else
    unsetenv("KZ8PC_BRAKE_FIT");
    unsetenv("KZ8PC_BRAKE_FIT_LOG");
#endif
    brakeFitReadSwitchesAgain();
    wheelMeasurementsForget();
    uint8_t* body = cpRelocatedSet(cpMenuBody());
    uint8_t* wheelSet = cpRelocatedSet(cpWheelSet(0x00200000));
    ASSERT_TRUE(body && wheelSet);
    carmodelbuild::PartSpec tyreSpec;
    tyreSpec.set = cpTyreTextures;
    const std::vector<uint8_t> tyreBytes = carmodelbuild::buildTyreBlock(tyreSpec);
    auto* tyreBlock = static_cast<uint8_t*>(gameHeapMemalign(64, uint32_t(tyreBytes.size())));
    std::memcpy(tyreBlock, tyreBytes.data(), tyreBytes.size());
    ASSERT_TRUE(relocateTyreBlock(tyreBlock, uint32_t(tyreBytes.size()), true, "menu/tire/n1"));
    TyreBlockInfo tyre;
    ASSERT_TRUE(tyreBlockRead(tyreBlock, uint32_t(tyreBytes.size()), true, tyre));

    constexpr uint32_t kSpace = 0x20000;
    auto* space = static_cast<uint8_t*>(gameHeapMemalign(64, kSpace));
    MenuTireModel tyres[4];
    uint8_t* at = space;
    uint8_t* starts[4];
    for (int i = 0; i < 4; ++i) {
        MenuTireModel& m = tyres[i];
        starts[i] = at;
        m.index = i;
        m.tyre = tyre;
        m.wheel.flags = 1;
        m.wheel.present = true;
        m.wheel.modelSet = wheelSet;
        m.bodySet = body;
        m.setSize(0.2f, 0.3f, 0.1f);
        uint8_t* end = m.load(at, uint32_t(space + kSpace - at), 30);
        ASSERT_NE(end, nullptr);
        EXPECT_GT(end, at);
        EXPECT_EQ((end - space) % 16, 0);
        at = end;
    }
    {
        MenuTireModel small;
        LogCapture log;
        EXPECT_EQ(small.load(space, 256, 30), nullptr);
        EXPECT_TRUE(log.contains("PC: menu car tyre: ")) << log.text();
        EXPECT_FALSE(small.packet.built);
    }

    std::map<const void*, float> faces;
    g_cpFaces = &faces;
    setModelSetTriangleWalk(cpWalk);
    // The brake's face at 0.489 rim radii, 2.5 mm in front of the wheel's back at 0.5.
    faces[body] = 0.489f;
    faces[wheelSet] = 0.5f;
    rvgMatrixMode(1);
    rvgLoadIdentity();
    rvgFrustum(-320, 320, 224, -224, 1, 100000, 320);
    rvgMatrixMode(0);
    rvgLoadIdentity();
    rvgTranslate(0.5f, 0, -3);
    struct Case {
        int wheel;
        int brakePacket;  // the body set's packet of its brake model
        const char* line;
    };
    const Case cases[] = {{0, 0, "PC: brake fit: a menu car's front brake model (128 triangles): the wheel's back -"},
                          {2, 1, "PC: brake fit: a menu car's rear brake model (128 triangles): the wheel's back -"}};
    for (const Case& c : cases) {
        MenuTireModel& m = tyres[c.wheel];
        LogCapture log;
        mark();
        m.draw(0, 0, true, true);
        const std::vector<uint32_t> first = packetsDrawn();
        m.draw(0, 0, true, true);
        EXPECT_TRUE(m.fitMade);
        EXPECT_GT(m.brakeFit, 0.004f);
        EXPECT_EQ(log.lines().size(), 1u) << log.text();  // fitted once
        EXPECT_TRUE(log.contains(c.line)) << log.text();
        // The tread and sides, the cap, the wheel, the brake inside it, the shoulder shadow.
        const TirePacketSet& p = m.packet.packets;
        const uint8_t* start = starts[c.wheel];
        const std::vector<uint32_t> want = {rvg_game_ref(start + p.surface), rvg_game_ref(start + p.cap),
                                            setPacket(wheelSet, c.wheel / 2), setPacket(body, c.brakePacket),
                                            rvg_game_ref(start + p.shoulder)};
        EXPECT_EQ(first, want) << c.wheel;
    }
    EXPECT_EQ(tyres[0].brakeFit, tyres[2].brakeFit);  // the same brake and wheel
    tyres[1].fitBrake(2, false);
    EXPECT_FALSE(tyres[1].fitMade);
    rvgLoadIdentity();
    setModelSetTriangleWalk(nullptr);
    g_cpFaces = nullptr;
}

}  // namespace

namespace {

TEST_F(CarPartsTest, ShowRoomTyresDrawEachTyreStillAtItsRestPlace) {
    RaceCarModel car;
    ASSERT_TRUE(loadCar(car, cpCarSpec()));
    setUp(car);
    CarWheelsDraw rest;
    rest.halfWheelbase = 1.3f;
    for (int i = 0; i < 4; ++i) {
        rest.wheel[i].lateral = (i & 1) ? -0.8f : 0.8f;
        rest.wheel[i].spin = 45;  // ignored: the icon's tyres stand still
    }
    mark();
    car.drawShowRoomTyres(rest);
    const std::vector<uint32_t> drawn = packetsDrawn();
    for (int i = 0; i < 4; ++i) {
        const RaceTireModel& t = car.tyre(i);
        const uint32_t surface = rvg_game_ref(t.packetSpace() + t.levels[0].packets.surface);
        EXPECT_EQ(std::count(drawn.begin(), drawn.end(), surface), 1) << i;
    }
    float m[16];
    rvgGetMatrix(m);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(m[i], identity[i]) << i;
}

}  // namespace

namespace {

// "race/brake.bin" made up with one disc, marked as having a hub, and one caliper.
std::vector<uint8_t> cpHubBrakeFile(bool hub) {
    constexpr uint32_t base = 0x00200000, setAt = 128;
    std::vector<uint8_t> b(setAt, 0);
    auto put = [&](uint32_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
    put(4, base);
    put(16, base + setAt);
    put(24, 1);
    put(28, 2);
    put(32, base + 40);
    put(36, base + 72);
    b[40] = hub ? 1 : 0;
    const float rect[4] = {0.2f, 0.3f, 0.5f, 0.1f};
    std::memcpy(b.data() + 72, rect, 16);
    Tex1Build t;
    t.textures.resize(3);
    std::vector<uint8_t> set = tex1_build(t, base + setAt);
    b.insert(b.end(), set.begin(), set.end());
    return b;
}

// The texture ids of a packet's batches, from its head.
std::vector<int> cpBatchTextures(const uint8_t* head) {
    uint16_t batches;
    std::memcpy(&batches, head + 10, 2);
    std::vector<int> out;
    for (uint16_t i = 0; i < batches; ++i) {
        uint16_t id;
        std::memcpy(&id, head + 16 + 8 * i + 6, 2);
        out.push_back(id);
    }
    return out;
}

TEST_F(CarPartsTest, ADiscWithAHubAddsItToTheCapPacketsThatHaveBrakes) {
    for (bool hub : {false, true}) {
        std::vector<uint8_t> bytes = cpHubBrakeFile(hub);
        auto* file = static_cast<uint8_t*>(gameHeapMemalign(64, uint32_t(bytes.size())));
        std::memcpy(file, bytes.data(), bytes.size());
        ASSERT_TRUE(BrakeFile::relocate(file, uint32_t(bytes.size()), "race/brake.bin"));
        tyreDrawSettings().brakeFile = file;
        tyreDrawSettings().brakeFileSize = uint32_t(bytes.size());
        RaceCarModel car;
        ASSERT_TRUE(loadCar(car, cpCarSpec()));
        setUp(car);
        const RaceTireModel& t = car.tyre(0);
        for (int level = 0; level < 3; ++level) {
            const std::vector<int> ids = cpBatchTextures(t.packetSpace() + t.levels[level].packets.cap);
            const bool withHub = hub && level < 2;  // level 2 has no brakes
            EXPECT_EQ(std::count(ids.begin(), ids.end(), 12), withHub ? 1 : 0) << hub << " level " << level;
        }
        tyreDrawSettings() = TyreDrawSettings();
    }
}

}  // namespace
