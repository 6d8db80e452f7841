// Menu tyres: a race car's menu tyre read once and drawn near while menu tyres are on, a menu
// car's tyres with their wheel and fitted brake model, and the show-room tyres of car icons.
#include "car_parts_fixture.h"
#include "game/carmodel/menu_tyre_files.h"

namespace {

bool g_cpMenuTiresOn = true;

TEST(TyreFileName, TheMenusTyreLiesUnderMenu) {
    struct Case {
        int32_t number;
        bool menu;
        const char* path;
    };
    const Case cases[] = {
        {7, true, "menu/tire/n7"}, {7, false, "tire/n7"}, {1234, true, "menu/tire/n1234"}, {0, false, "tire/n0"}};
    for (const Case& c : cases) {
        char buffer[32] = {};
        EXPECT_EQ(tyreFileName(buffer, sizeof buffer, c.number, c.menu), buffer);
        EXPECT_STREQ(buffer, c.path);
    }
}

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
        f.load = cpLoadWhole;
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
        // Readied where they lie: each packet's head names its own place, its batches' data in the space.
        for (const RaceTirePacket& level : t.menuLevels) {
            const TirePacketSet& p = level.packets;
            for (int64_t at : {p.surface, p.cap, p.shoulder, p.disc, p.caliper}) {
                if (at < 0) continue;
                const uint8_t* packet = t.menuPacketSpace() + at;
                uint32_t self, data;
                std::memcpy(&self, packet, 4);
                std::memcpy(&data, packet + 16, 4);
                EXPECT_EQ(self, rvg_game_ref(packet)) << at;
                EXPECT_GE(data, rvg_game_ref(t.menuPacketSpace())) << at;
                EXPECT_LT(data, rvg_game_ref(packet)) << at;  // written before its head
            }
        }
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

int g_cpMenuTyreLoads = 0;
uint8_t* cpCountedLoad(const char* path, uint32_t* bytes) {
    ++g_cpMenuTyreLoads;
    return cpLoadWhole(path, bytes);
}

// The menu tyre files are read once per tyre number and shared: each read counts a use, each
// release one less, and the last frees the file; a damaged file is refused with nothing left
// behind, and a 65th different file finds no slot.
TEST_F(CarPartsTest, MenuTyreFilesAreSharedByNumberAndFreedWithTheirLastUse) {
    carmodelbuild::PartSpec good;
    good.repeat = 40;
    good.set = cpTyreTextures;
    const std::vector<uint8_t> tyre = carmodelbuild::buildTyreBlock(good);
    CarPartFiles f = carPartFiles();
    f.load = cpCountedLoad;
    setCarPartFiles(f);
    g_cpMenuTyreLoads = 0;
    const uint32_t freeBefore = gameHeapFreeTotal();

    files_.files["menu/tire/n7"] = tyre;
    uint32_t size = 0;
    uint8_t* a = menu_tyre_read(7, &size);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(size, uint32_t(tyre.size()));
    uint8_t* b = menu_tyre_read(7, nullptr);
    EXPECT_EQ(b, a);
    EXPECT_EQ(g_cpMenuTyreLoads, 1);
    EXPECT_EQ(menu_tyre_uses(a), 2);
    menu_tyre_ref(a);
    EXPECT_EQ(menu_tyre_uses(a), 3);
    menu_tyre_release(a);
    menu_tyre_release(a);
    EXPECT_EQ(menu_tyre_uses(a), 1);
    menu_tyre_release(a);
    EXPECT_EQ(menu_tyre_uses(a), 0);
    menu_tyre_release(a);  // no longer held: nothing happens
    EXPECT_EQ(gameHeapFreeTotal(), freeBefore);
    // Freed, so the next read reads the file again.
    a = menu_tyre_read(7, nullptr);
    EXPECT_EQ(g_cpMenuTyreLoads, 2);
    menu_tyre_release(a);

    // Damaged or foreign files are refused and freed.
    std::vector<uint8_t> shortFile(tyre.begin(), tyre.begin() + 31);
    std::vector<uint8_t> foreign = tyre;
    foreign[0] = 'X';
    std::vector<uint8_t> noSet = tyre;
    std::memset(noSet.data() + 28, 0, 4);
    for (const auto& bytes : {shortFile, foreign, noSet}) {
        files_.files["menu/tire/n9"] = bytes;
        LogCapture refused;
        EXPECT_EQ(menu_tyre_read(9, &size), nullptr);
        EXPECT_TRUE(refused.contains("PC: menu tyre menu/tire/n9: not read (or not a tyre file), the race tyre drawn\n"))
            << refused.text();
        EXPECT_EQ(gameHeapFreeTotal(), freeBefore);
    }

    // 64 files fill the slots; a 65th is refused, one already held is still shared.
    std::vector<uint8_t*> held;
    for (int n = 100; n < 164; ++n) {
        files_.files["menu/tire/n" + std::to_string(n)] = tyre;
        held.push_back(menu_tyre_read(n, nullptr));
        ASSERT_NE(held.back(), nullptr) << n;
    }
    files_.files["menu/tire/n164"] = tyre;
    LogCapture full;
    EXPECT_EQ(menu_tyre_read(164, nullptr), nullptr);
    EXPECT_TRUE(full.contains("PC: menu tyre menu/tire/n164: no place for another tyre file, the race tyre drawn\n"))
        << full.text();
    EXPECT_EQ(menu_tyre_read(130, nullptr), held[30]);
    menu_tyre_release(held[30]);
    for (uint8_t* h : held) menu_tyre_release(h);
    EXPECT_EQ(gameHeapFreeTotal(), freeBefore);
}

// Two cars on the same tyre draw one menu tyre file; it lives until the last lets it go.
TEST_F(CarPartsTest, TwoCarsOnOneTyreShareTheirMenuTyreUntilBothAreReleased) {
    carmodelbuild::PartSpec good;
    good.repeat = 40;
    good.set = cpTyreTextures;
    files_.files["menu/tire/n7"] = carmodelbuild::buildTyreBlock(good);
    CarPartFiles f = carPartFiles();
    f.load = cpCountedLoad;
    setCarPartFiles(f);
    g_cpMenuTyreLoads = 0;
    RaceCarModel first, second, ghost;
    ASSERT_TRUE(loadCar(first, cpCarSpec()));
    ASSERT_TRUE(loadCar(second, cpCarSpec()));
    first.tyreNumber = second.tyreNumber = 7;
    first.loadMenuTyre();
    second.loadMenuTyre();
    EXPECT_EQ(g_cpMenuTyreLoads, 1);
    ASSERT_EQ(first.menuTyreState(), 1);
    ASSERT_EQ(second.menuTyreState(), 1);
    ASSERT_TRUE(ghost.copyModel(first));
    EXPECT_EQ(ghost.menuTyreState(), 1);
    setUp(first);
    setUp(second);
    setUp(ghost);
    EXPECT_TRUE(second.tyre(0).menuLevels[0].built);
    EXPECT_EQ(second.tyre(0).menuTyre.repeat, 40u);
    EXPECT_EQ(ghost.tyre(0).menuTyre.repeat, 40u);
    first.release();
    ghost.release();
    // The second car still draws it: the file is still held.
    setUp(second);
    EXPECT_TRUE(second.tyre(0).menuLevels[0].built);
    EXPECT_EQ(second.tyre(0).menuTyre.repeat, 40u);
    second.release();
    EXPECT_EQ(g_cpMenuTyreLoads, 1);
}

}  // namespace

namespace {

// A model set built for an address of its own and relocated in a block of the game heap.
uint8_t* cpRelocatedSet(const std::vector<uint8_t>& bytes) {
    auto* block = static_cast<uint8_t*>(gameHeapMemalign(64, uint32_t(bytes.size())));
    std::memcpy(block, bytes.data(), bytes.size());
    return relocateModelSet(block, uint32_t(bytes.size()), "test") ? block : nullptr;
}

// A menu tyre file (the tyre textures) in a block of the game heap, relocated as "menu/tire/n1"
// and read into `tyre`; null when either refuses it.
uint8_t* cpMenuTyreBlock(TyreBlockInfo& tyre) {
    carmodelbuild::PartSpec spec;
    spec.set = cpTyreTextures;
    const std::vector<uint8_t> bytes = carmodelbuild::buildTyreBlock(spec);
    auto* block = static_cast<uint8_t*>(gameHeapMemalign(64, uint32_t(bytes.size())));
    std::memcpy(block, bytes.data(), bytes.size());
    const uint32_t size = uint32_t(bytes.size());
    const bool read = relocateTyreBlock(block, size, true, "menu/tire/n1") && tyreBlockRead(block, size, true, tyre);
    return read ? block : nullptr;
}

// A menu car's body: models 2 and 3 the front and rear brakes (packets 0 and 1).
std::vector<uint8_t> cpMenuBody() {
    cpmsb::Spec s;
    s.streams = {{}, {}, {4, 0, 0}, {4, 1, 0}};
    s.packets.resize(2, cpmsb::Packet{{0}});
    return cpmsb::build(s, 0x00100000);
}

TEST_F(CarPartsTest, AMenuCarsTyreDrawsItsPacketItsWheelAndItsBrakeFittedOnce) {
    cpBrakeFitDefaults();
    uint8_t* body = cpRelocatedSet(cpMenuBody());
    uint8_t* wheelSet = cpRelocatedSet(cpWheelSet(0x00200000));
    ASSERT_TRUE(body && wheelSet);
    TyreBlockInfo tyre;
    uint8_t* tyreBlock = cpMenuTyreBlock(tyre);
    ASSERT_NE(tyreBlock, nullptr);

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
        size_t fits = 0;
        for (const auto& line : log.lines()) fits += line.rfind("PC: brake fit:", 0) == 0 ? 1 : 0;
        EXPECT_EQ(fits, 1u) << log.text();  // fitted once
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

// A menu tyre's wheel shows its model's first branch at level 0 whatever callback is in force
// (given back after); an odd wheel its block mirrors is drawn with the other face culled.
TEST_F(CarPartsTest, AMenuTyresWheelShowsItsFirstBranchAtLevelZeroAndMirrorsItsCulling) {
    uint8_t* wheelSet = cpRelocatedSet(cpLevelledWheelSet(0x00200000));
    ASSERT_NE(wheelSet, nullptr);
    TyreBlockInfo tyre;
    uint8_t* tyreBlock = cpMenuTyreBlock(tyre);
    ASSERT_NE(tyreBlock, nullptr);
    constexpr uint32_t kSpace = 0x10000;
    auto* space = static_cast<uint8_t*>(gameHeapMemalign(64, kSpace));
    // Wheel 1 of a block with a model per axle, plain and mirrored; wheel 0 for the levels.
    MenuTireModel front, plain, mirrored;
    uint8_t* at = space;
    for (MenuTireModel* m : {&front, &plain, &mirrored}) {
        m->index = m == &front ? 0 : 1;
        m->tyre = tyre;
        m->wheel.flags = m == &mirrored ? 1 | 4 : 1;
        m->wheel.present = true;
        m->wheel.modelSet = wheelSet;
        m->setSize(0.2f, 0.3f, 0.1f);
        at = m->load(at, uint32_t(space + kSpace - at), 30);
        ASSERT_NE(at, nullptr);
    }
    auto camera = [](float x) {
        rvgMatrixMode(1);
        rvgLoadIdentity();
        rvgFrustum(-320, 320, 224, -224, 1, 100000, 320);
        rvgMatrixMode(0);
        rvgLoadIdentity();
        rvgTranslate(x, 0, -3);  // the eye beyond the wheel's outer face
    };
    setModelLodMode(2);
    setLodProjectionScale(0);  // the model set's own rule would take the last level
    CpOtherLevels outer;
    setModelSetCallback(&outer);
    camera(0.5f);
    mark();
    front.draw(0, 0, true, false);
    const auto drawn = wheelDraws(wheelSet, 8);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].first, 0);  // the front model's first branch, level 0
    EXPECT_EQ(modelSetCallback(), &outer);
    setModelSetCallback(nullptr);
    camera(-0.5f);  // an odd wheel is turned round: its outer face looks the other way
    auto wheelMode = [&](MenuTireModel& m, int face) {
        rvgCullFace(face);
        mark();
        m.draw(0, 0, true, false);
        EXPECT_EQ(rvgGetCullFace(), face);
        const auto d = wheelDraws(wheelSet, 8);
        EXPECT_EQ(d.size(), 1u) << face;
        return d.empty() ? -1 : d[0].second;
    };
    const int32_t plain1 = wheelMode(plain, 1), plain2 = wheelMode(plain, 2), plain0 = wheelMode(plain, 0);
    ASSERT_NE(plain1, plain2);
    EXPECT_EQ(wheelMode(mirrored, 2), plain1);
    EXPECT_EQ(wheelMode(mirrored, 1), plain2);
    EXPECT_EQ(wheelMode(mirrored, 0), plain0);
    rvgCullFace(0);
    setModelLodMode(0);
    rvgLoadIdentity();
}

}  // namespace
