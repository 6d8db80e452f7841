// A made-up car's tyre and wheel parts: the tyre part's texture set and the wheel part's model
// set relocated with the file and drawn (the recorded model draws), damaged parts refusing the
// file, the car's own tyre and wheel files queued on a stand-in file layer, taken when the queue
// runs, refused when damaged and copied with the car; the far tyres' hexagon and the disc hub.
#include "car_parts_fixture.h"

namespace {

// The wheel set with its first stream running past the set's end.
std::vector<uint8_t> cpDamagedWheelSet(uint32_t address) {
    std::vector<uint8_t> b = cpWheelSet(address);
    uint32_t table, first;
    std::memcpy(&table, b.data() + ModelSet::kModelTable, 4);
    std::memcpy(&first, b.data() + (table - address), 4);
    b[first - address] = 7;  // an opcode whose operands reach past the end
    b.resize(first - address + 2);
    return b;
}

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
    for (int i = 0; i < 3; ++i) t.textures[size_t(i)].tex0 = uint64_t(0x100 + i);  // told apart by their blocks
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
        if (hub) {
            // Drawn, the hub's part takes the file's hub texture (texture 2), whatever came before.
            const uint8_t* cap = t.packetSpace() + t.levels[0].packets.cap;
            const std::vector<int> ids = cpBatchTextures(cap);
            const int hubPart = int(std::find(ids.begin(), ids.end(), 12) - ids.begin());
            BrakeFile f(file, uint32_t(bytes.size()));
            mark();
            car.tyre(0).draw(0, 0, 0, 0, 0, 0, 0);
            // The set's record as it lies where the draw placed the set in graphics memory.
            RvgTexRecord want{};
            ASSERT_TRUE(texture_set_record(file + f.textureSet(), int(f.hubTexture()), &want));
            uint64_t tex0 = rvgContext.context[GS_TEX0];
            int hubDraws = 0;
            for (uint32_t i = 0; i < list_->count(); ++i) {
                const RvgCommand c = rvg_list_command(*list_, i);
                if (c.kind == RVG_REGS && (regs(c).context_mask & (1u << GS_TEX0))) tex0 = regs(c).context[GS_TEX0];
                if (i < from_ || c.kind != RVG_MODEL) continue;
                const RvgModelPart& part = reinterpret_cast<const RvgModelPayload*>(c.payload)->part;
                if (part.model != rvg_game_ref(cap) || part.index != hubPart) continue;
                ++hubDraws;
                EXPECT_EQ(tex0 & ((1ull << 14) - 1), want.tex0 & ((1ull << 14) - 1));
            }
            EXPECT_EQ(hubDraws, 1);
        }
        tyreDrawSettings() = TyreDrawSettings();
    }
}

}  // namespace

namespace {

// The race camera of the tyre tests: a 640 x 448 frustum, the wheel 3 m ahead and beside it.
void cpCamera(float x) {
    rvgMatrixMode(1);
    rvgLoadIdentity();
    rvgFrustum(-320, 320, 224, -224, 1, 100000, 320);
    rvgMatrixMode(0);
    rvgLoadIdentity();
    rvgTranslate(x, 0, -3);
}

// A race tyre's wheel shows the tyre's own level and its model's first branch, whatever callback
// the car had in force (given back after); an odd wheel its block mirrors is drawn with the other
// face culled (none stays none), and the culling in force comes back after.
TEST_F(CarPartsTest, ARaceTyresWheelTakesTheTyresLevelAndFirstBranchAndMirrorsItsCulling) {
    carmodelbuild::Spec spec = cpCarSpec();
    spec.wheelModelSet = cpLevelledWheelSet;
    RaceCarModel plain, mirrored;
    ASSERT_TRUE(loadCar(plain, spec));
    const uint32_t wheelSetAt = layout_.wheelSet;
    spec.wheelFlags = 1 | 4;
    ASSERT_TRUE(loadCar(mirrored, spec));
    setUp(plain);
    setUp(mirrored);
    const void* plainSet = plain.block() + wheelSetAt;
    const void* mirroredSet = mirrored.block() + layout_.wheelSet;
    cpCamera(0.5f);
    setModelLodMode(2);
    setLodProjectionScale(0);  // the model set's own rule would take the last level
    CpOtherLevels outer;
    setModelSetCallback(&outer);
    for (int level = 0; level < 2; ++level) {
        const RaceTireModel& t = plain.tyre(0);
        ASSERT_TRUE(t.levels[level].built && !t.levels[level].levelTwo) << level;
        mark();
        plain.tyre(0).draw(level, 0, 0, 0, 0, 0, 0);
        const auto drawn = wheelDraws(plainSet, 8);
        ASSERT_EQ(drawn.size(), 1u) << level;
        EXPECT_EQ(drawn[0].first, level);
        EXPECT_EQ(modelSetCallback(), &outer);
    }
    setModelSetCallback(nullptr);
    // Wheel 1 (the front's odd one) at level 0: its wheel's draw mode under each culled face.
    auto wheelMode = [&](RaceCarModel& car, const void* set, int face) {
        rvgCullFace(face);
        mark();
        car.tyre(1).draw(0, 0, 0, 0, 0, 0, 0);
        EXPECT_EQ(rvgGetCullFace(), face);
        const auto drawn = wheelDraws(set, 8);
        EXPECT_EQ(drawn.size(), 1u) << face;
        return drawn.empty() ? -1 : drawn[0].second;
    };
    const int32_t plain1 = wheelMode(plain, plainSet, 1), plain2 = wheelMode(plain, plainSet, 2);
    const int32_t plain0 = wheelMode(plain, plainSet, 0);
    ASSERT_NE(plain1, plain2);
    EXPECT_EQ(wheelMode(mirrored, mirroredSet, 2), plain1);
    EXPECT_EQ(wheelMode(mirrored, mirroredSet, 1), plain2);
    EXPECT_EQ(wheelMode(mirrored, mirroredSet, 0), plain0);
    // A menu wheel shown in the race wheel's place is turned round itself when its block mirrors
    // otherwise than the race wheel's.
    RaceTireModel& odd = plain.tyre(1);
    odd.menuWheel = WheelBlockInfo{1 | 4, true, const_cast<void*>(plainSet)};
    EXPECT_EQ(wheelMode(plain, plainSet, 2), plain1);
    EXPECT_EQ(wheelMode(plain, plainSet, 0), plain0);
    odd.menuWheel.flags = 1;
    EXPECT_EQ(wheelMode(plain, plainSet, 2), plain2);
    odd.menuWheel = WheelBlockInfo{};
    rvgCullFace(0);
    setModelLodMode(0);
    rvgLoadIdentity();
}

}  // namespace

namespace {

// The brake fit's own walk (the graphics library's, not a test's) measures a wheel model built
// into the game's memory as the model's triangles measure when added one by one: a flat ring of
// ten quads at 0.45 rim radii from the outer face, from 0.2 to 0.9 rim radii out.
TEST_F(CarPartsTest, TheFitsOwnWalkMeasuresAWheelModelByItsTriangles) {
    std::vector<float> corners;
    const float x = 0.45f, a = 0.2f, b = 0.9f;
    for (int i = 0; i < 10; ++i) {
        const float t0 = 6.2831853f * float(i) / 10.0f, t1 = 6.2831853f * float(i + 1) / 10.0f;
        const float p[4][3] = {{x, a * std::sin(t0), a * std::cos(t0)}, {x, b * std::sin(t0), b * std::cos(t0)},
                               {x, b * std::sin(t1), b * std::cos(t1)}, {x, a * std::sin(t1), a * std::cos(t1)}};
        for (int k : {0, 1, 2, 0, 2, 3}) corners.insert(corners.end(), p[k], p[k] + 3);
    }
    cpmsb::Spec s;
    s.streams = {{4, 0, 0}};
    cpmsb::Packet packet{{0}};
    packet.data = {cpmsb::trianglePart(corners)};
    s.packets = {packet};
    const std::vector<uint8_t> bytes = cpmsb::build(s, 0x00200000);
    auto* set = static_cast<uint8_t*>(gameHeapMemalign(64, uint32_t(bytes.size())));
    std::memcpy(set, bytes.data(), bytes.size());
    ASSERT_TRUE(relocateModelSet(set, uint32_t(bytes.size()), "test"));
    setModelSetTriangleWalk(nullptr);
    wheelMeasurementsForget();
    ModelSetWalk walk{modelSetTriangleWalk(), set, 0};
    const WheelMeasurement* m = wheelMeasurement(WheelModelKey{set, 0, 0, wheelModelHash(set, 0)}, ModelSetWalk::each, &walk);
    ASSERT_NE(m, nullptr);
    WheelMeasurement want;
    want.clear();
    for (size_t i = 0; i + 9 <= corners.size(); i += 9) want.addTriangle(&corners[i], &corners[i + 3], &corners[i + 6]);
    want.analyse();
    EXPECT_EQ(m->triangles, 20u);
    EXPECT_EQ(m->triangles, want.triangles);
    int used = 0;
    for (int band = 0; band < kBrakeBands; ++band) {
        EXPECT_EQ(m->used[band], want.used[band]) << band;
        used += m->used[band] ? 1 : 0;
        if (!want.used[band]) continue;
        EXPECT_NEAR(m->minX[band], want.minX[band], 1e-5f) << band;
        EXPECT_NEAR(m->maxX[band], want.maxX[band], 1e-5f) << band;
        EXPECT_NEAR(m->minX[band], x, 1e-5f) << band;  // the ring is flat
    }
    EXPECT_GT(used, 0);
    wheelMeasurementsForget();
}

}  // namespace
