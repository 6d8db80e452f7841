// The made-up car of the part tests: a car model file whose tyre part has a texture set and
// whose wheel part has a model set (front and rear models), the file layer standing in with files
// by path and a queue run in the order the loads came, and the recorded model draws.
#pragma once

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

#include "tyre_frame_fixture.h"
#include "base/memory/game_heap_block.h"
#include "car_model_builder/car_model_builder.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "game/carmodel/brake_file.h"
#include "game/carmodel/brake_fit.h"
#include "game/carmodel/car_part_blocks.h"
#include "game/carmodel/car_part_files.h"
#include "game/carmodel/race_car_model.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_tex1.h"
#include "game/gl/model_set.h"
#include "kernel/game_heap.h"
#include "model_set_builder/model_set_builder.h"
#include "support/log_capture.h"
#include "tex1_builder/tex1_builder.h"

namespace {

namespace cpmsb = modelsetbuild;

constexpr uint32_t kCpFrameBytes = 256 * 1024;
constexpr uint32_t kCpBase = 0x00300000;

inline std::vector<uint8_t> cpTyreTextures(uint32_t address) {
    Tex1Build t;
    t.textures.resize(1);
    return tex1_build(t, address);
}

// A wheel: model 0 (the front) draws packet 0, model 1 (the rear) packet 1.
inline std::vector<uint8_t> cpWheelSet(uint32_t address) {
    cpmsb::Spec s;
    s.streams = {{4, 0, 0}, {4, 1, 0}};
    s.packets.resize(2, cpmsb::Packet{{0}});
    return cpmsb::build(s, address);
}

// A wheel whose models branch and have levels: model m (0 the front, 1 the rear) branches on
// key 5 to its levels of detail (arm 0: packets 4m, 4m + 1, 4m + 2 by level, from a sphere of
// radius 1 at its centre) or to packet 4m + 3 (arm 1).
inline std::vector<uint8_t> cpLevelledStream(uint8_t first) {
    std::vector<uint8_t> s;
    auto offsetTo = [&](uint32_t at, uint32_t target) {
        const int16_t off = int16_t(int32_t(target) - int32_t(at));
        std::memcpy(s.data() + at, &off, 2);
    };
    cpmsb::op(s, 6), cpmsb::u16(s, 5), cpmsb::u8(s, 2);
    const uint32_t branches = uint32_t(s.size());
    s.resize(s.size() + 4);
    const uint32_t arm0 = uint32_t(s.size());
    cpmsb::op(s, 7);
    for (float f : {0.0f, 0.0f, 0.0f, 1.0f}) cpmsb::f32(s, f);
    cpmsb::u8(s, 3);
    const uint32_t levels = uint32_t(s.size());
    s.resize(s.size() + 6);
    for (uint32_t k = 0; k < 3; ++k) {
        offsetTo(levels + 2 * k, uint32_t(s.size()));
        cpmsb::op(s, 4), cpmsb::u8(s, uint8_t(first + k)), cpmsb::op(s, 0);
    }
    const uint32_t arm1 = uint32_t(s.size());
    cpmsb::op(s, 4), cpmsb::u8(s, uint8_t(first + 3)), cpmsb::op(s, 0);
    offsetTo(branches, arm0);
    offsetTo(branches + 2, arm1);
    return s;
}
inline std::vector<uint8_t> cpLevelledWheelSet(uint32_t address) {
    cpmsb::Spec s;
    s.streams = {cpLevelledStream(0), cpLevelledStream(4)};
    s.packets.resize(8, cpmsb::Packet{{0}});
    return cpmsb::build(s, address);
}

// A callback in force from outside (a car body's): the other branch and the last level.
class CpOtherLevels : public ModelSet::Callback {
public:
    int selectBranch(int) override { return 1; }
    int levelOfDetail(float) override { return 2; }
};

inline carmodelbuild::Spec cpCarSpec() {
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
inline CpFiles* g_cpFiles = nullptr;

inline bool cpSize(const char* path, uint32_t* bytes) {
    auto it = g_cpFiles->files.find(path);
    if (it == g_cpFiles->files.end()) return false;
    *bytes = uint32_t(it->second.size());
    return true;
}

inline void cpQueue(const char* path, void* buffer, uint32_t bytes, void (*done)(void*, void*), void* user) {
    g_cpFiles->queued.push_back({path, buffer, bytes, done, user});
    g_cpFiles->paths.push_back(path);
}

inline void cpRunQueue() {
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

class CarPartsTest : public TyreFrameTest {
public:
    void SetUp() override {
        setUpFrame(kCpFrameBytes);
        if (HasFatalFailure()) return;
        g_cpFiles = &files_;
        CarPartFiles f;
        f.size = cpSize;
        f.queue = cpQueue;
        setCarPartFiles(f);
    }
    void TearDown() override {
        setCarPartFiles(CarPartFiles());
        g_cpFiles = nullptr;
        tearDownFrame();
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

    // Which of a wheel set's packets (of the first n) were drawn, with the draw mode each drew in.
    std::vector<std::pair<int, int32_t>> wheelDraws(const void* set, int n) const {
        std::vector<std::pair<int, int32_t>> out;
        for (uint32_t i = from_; i < list_->count(); ++i) {
            RvgCommand c = rvg_list_command(*list_, i);
            if (c.kind != RVG_MODEL) continue;
            const auto* p = reinterpret_cast<const RvgModelPayload*>(c.payload);
            for (int k = 0; k < n; ++k)
                if (p->part.model == setPacket(set, k)) out.push_back({k, p->context.draw_mode});
        }
        return out;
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
    uint32_t from_ = 0;
};

// A whole file of the stand-in folder read into a block of the game heap.
inline uint8_t* cpLoadWhole(const char* path, uint32_t* bytes) {
    const std::vector<uint8_t>& b = g_cpFiles->files[path];
    auto* block = static_cast<uint8_t*>(gameHeapMemalign(64, uint32_t(b.size() + 64)));
    std::memcpy(block, b.data(), b.size());
    *bytes = uint32_t(b.size());
    return block;
}

// The brake fit's switches back at their defaults and its measurements forgotten.
inline void cpBrakeFitDefaults() {
#ifdef _WIN32
    _putenv_s("KZ8PC_BRAKE_FIT", "");
    _putenv_s("KZ8PC_BRAKE_FIT_LOG", "");
#else
    unsetenv("KZ8PC_BRAKE_FIT");
    unsetenv("KZ8PC_BRAKE_FIT_LOG");
#endif
    brakeFitReadSwitchesAgain();
    wheelMeasurementsForget();
}

inline std::map<const void*, float>* g_cpFaces = nullptr;

// A wheel model as a flat ring facing along the axle at the x its set is given.
inline void cpWalk(const void* set, int, int, WheelMeasurement& into) {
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

}  // namespace
