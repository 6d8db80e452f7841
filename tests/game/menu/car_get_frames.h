// The car-won screen's cars read back from a recorded frame: the order the cars, the lerp
// passes laid over them and the depth clears came in, each car's body matrices and the scene
// colour it was lit with, and a set of cars loaded into one block to draw them from.
#pragma once

#include <xmmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/rvg/record/rvg_cmdlist.h"
#include "engine/rvg/record/rvg_record.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_state.h"
#include "game/menu/car/showroom_presets.h"
#include "game/menu/prizes/car_get_screens.h"
#include "kernel/game_heap.h"

namespace cargettest {

inline constexpr uint32_t kScreenPackets = 1u << 18;
inline constexpr uint32_t kAlpha1 = 0x42;   // the GS register the screen's blend passes set
inline constexpr uint64_t kLerp = 100;      // its selector for a lerp of the picture over the screen
inline constexpr uint32_t kTest1 = 0x47;    // the pixel test: the depth alone written for a depth clear
inline constexpr uint64_t kDepthOnly = 0x00032001;
inline constexpr int kDepthClear = -1000;

// The game threads' arithmetic: round toward zero, denormals off.
inline void gameArithmetic() { _mm_setcsr((_mm_getcsr() & ~0x6000u) | 0x6000u | 0x8040u); }

// What a frame drew, in order: each car (its slot in the block) once per run of its models,
// each lerp pass as -1 - its strength byte and each clear of the depth as kDepthClear.
inline std::vector<int> drawnOrder(const CommandList& list, const uint8_t* block, uint32_t slot) {
    std::vector<int> out;
    for (uint32_t i = 0; i < list.count(); ++i) {
        const RvgCommand c = rvg_list_command(list, i);
        int token = 0;
        if (c.kind == RVG_MODEL) {
            RvgModelPayload p;
            std::memcpy(&p, c.payload, sizeof p);
            const uint8_t* model = rvg_game_ptr(p.part.model, 1);
            token = model && model >= block ? int((model - block) / slot) : 99;
        } else if (c.kind == RVG_AD) {
            uint32_t address;
            uint64_t value;
            std::memcpy(&address, c.payload, 4);
            std::memcpy(&value, c.payload + 8, 8);
            if (address == kTest1 && value == kDepthOnly) token = kDepthClear;
            else if (address == kAlpha1 && (value & 0xFF) == kLerp) token = -1 - int(value >> 32 & 0xFF);
            else continue;
        } else {
            continue;
        }
        if (out.empty() || out.back() != token || token < 0) out.push_back(token);
    }
    return out;
}

// Each car's body as drawn in the frame: its clip matrix and screen mapping (empty for a car
// not drawn).
struct BodyDraw {
    bool drawn = false;
    float matrix[16] = {};
    float screen[16] = {};
};
inline std::vector<BodyDraw> bodiesOf(const CommandList& list, const uint8_t* block, uint32_t slot, uint32_t body, int n) {
    std::vector<BodyDraw> out(static_cast<size_t>(n));
    for (uint32_t i = 0; i < list.count(); ++i) {
        const RvgCommand c = rvg_list_command(list, i);
        if (c.kind != RVG_MODEL) continue;
        RvgModelPayload p;
        std::memcpy(&p, c.payload, sizeof p);
        const uint8_t* model = rvg_game_ptr(p.part.model, 1);
        const int car = model && model >= block ? int((model - block) / slot) : -1;
        if (car < 0 || car >= n || uint32_t(model - block) % slot >= body || out[size_t(car)].drawn) continue;
        out[size_t(car)].drawn = true;
        std::memcpy(out[size_t(car)].matrix, p.context.matrix, sizeof p.context.matrix);
        std::memcpy(out[size_t(car)].screen, p.context.screen, sizeof p.context.screen);
    }
    return out;
}

// A column-major 4 x 4 matrix inverted by Gauss-Jordan elimination.
inline std::array<double, 16> inverted(const float* m) {
    double a[4][8] = {};
    for (int r = 0; r < 4; ++r) {
        for (int col = 0; col < 4; ++col) a[r][col] = m[col * 4 + r];
        a[r][4 + r] = 1;
    }
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
        std::swap(a[col], a[pivot]);
        const double d = a[col][col];
        for (double& x : a[col]) x /= d;
        for (int r = 0; r < 4; ++r) {
            if (r == col) continue;
            const double f = a[r][col];
            for (int k = 0; k < 8; ++k) a[r][k] -= f * a[col][k];
        }
    }
    std::array<double, 16> out{};
    for (int r = 0; r < 4; ++r)
        for (int col = 0; col < 4; ++col) out[size_t(col * 4 + r)] = a[r][4 + col];
    return out;
}

// How far the other car stands above the chosen one, in the chosen car's own frame: both share
// the camera, so the chosen car's inverse takes the other's origin to where it stands from it.
inline double heightAbove(const BodyDraw& chosen, const BodyDraw& other) {
    const std::array<double, 16> inverse = inverted(chosen.matrix);
    double origin[4];
    for (int r = 0; r < 4; ++r) {
        origin[r] = 0;
        for (int k = 0; k < 4; ++k) origin[r] += inverse[size_t(k * 4 + r)] * other.matrix[12 + k];
    }
    return origin[1] / origin[3];
}

// The screen line (the console's, growing downwards) of a point of the body.
inline double screenLine(const BodyDraw& b, const double p[3]) {
    double c[4];
    for (int k = 0; k < 4; ++k) c[k] = p[0] * b.matrix[k] + p[1] * b.matrix[4 + k] + p[2] * b.matrix[8 + k] + b.matrix[12 + k];
    return b.screen[1] * c[1] / c[3] + b.screen[5];
}

// The scene colour's red (the ambient light on the material and the brake lamps' glow, at the
// console's scale of 128) each car's lit body (its model file's first bytes of the slot; the
// tyres follow) was drawn with in the frame; -1 for a car not drawn.
inline std::vector<float> ambientsOf(const CommandList& list, const uint8_t* block, uint32_t slot, uint32_t body, int n) {
    std::vector<float> out(size_t(n), -1.0f);
    for (uint32_t i = 0; i < list.count(); ++i) {
        const RvgCommand c = rvg_list_command(list, i);
        if (c.kind != RVG_MODEL) continue;
        RvgModelPayload p;
        std::memcpy(&p, c.payload, sizeof p);
        const uint8_t* model = rvg_game_ptr(p.part.model, 1);
        const int car = model && model >= block ? int((model - block) / slot) : -1;
        if (car < 0 || uint32_t(model - block) % slot >= body) continue;
        // Three light directions, then the scene colour: the lighting of a body without specular.
        if (car < 0 || car >= n || p.part.light_program != 389 || p.part.lighting_units < 4) continue;
        std::memcpy(&out[size_t(car)], p.part.lighting + 3 * 16, 4);
    }
    return out;
}

// The car-won presets with slot 8 lit by the ambient colour 0.8 and three lights whose own
// ambient parts are 0.1, 0.2 and 0.4 (and nothing else): a body's scene colour tells the
// ambient level and the lights used.
inline std::vector<uint8_t> prizePresets() {
    std::vector<uint8_t> block(size_t(kShowroomPresetCount) * kShowroomPresetSize, 0);
    uint8_t* slot = block.data() + 8 * kShowroomPresetSize;
    slot[4] = 7;
    const float ambient[4] = {0.8f, 0.8f, 0.8f, 1};
    std::memcpy(slot + 16, ambient, sizeof ambient);
    const float own[3] = {0.1f, 0.2f, 0.4f};
    for (int k = 0; k < 3; ++k) {
        const float lightAmbient[4] = {own[k], own[k], own[k], 1}, up[4] = {0, 1, 0, 0};
        std::memcpy(slot + 16 + 4 * (4 + 16 * k), lightAmbient, sizeof lightAmbient);
        std::memcpy(slot + 16 + 4 * (4 + 16 * k + 8), up, sizeof up);
    }
    return block;
}

// A set of n cars of the good model in slots of one block, on the screen's control.
struct LoadedSet {
    static constexpr uint32_t kSlot = 819200;
    LoadedSet(int n, const float* weights, uint32_t bodyBytes) : body(bodyBytes) {
        block = static_cast<uint8_t*>(gameHeapMemalign(64, size_t(n) * kSlot));
        packets = static_cast<uint8_t*>(gameHeapMemalign(64, kScreenPackets));
        control.carCount = n;
        for (int j = 0; j < n; ++j) {
            control.models[j].reset(new kzqx_menu::TheCar);
            loaded = control.models[j]->load("good", block + size_t(j) * kSlot, kSlot) && loaded;
            control.weights[j] = weights[j];
            control.halfLengths[j] = 2.2f;
            control.widths[j] = 1.8f;
        }
    }
    ~LoadedSet() {
        for (auto& car : control.models) car.reset();
        gameHeapFree(packets);
        gameHeapFree(block);
    }
    // One frame of the item: its update, then its drawing recorded.
    std::vector<int> frame(kzqx_menu::CarsItem& item, std::vector<float>* ambients, std::vector<BodyDraw>* bodies) {
        item.update();
        rvgBeginFrame();
        gfx_set_buffer(packets, kScreenPackets);
        rvgDrawBuffer(0, 0, 640, 448);
        item.draw();
        std::vector<int> order = drawnOrder(*rvg_current_list(), block, kSlot);
        *ambients = ambientsOf(*rvg_current_list(), block, kSlot, body, control.carCount);
        *bodies = bodiesOf(*rvg_current_list(), block, kSlot, body, control.carCount);
        rvgEndFrame();
        return order;
    }
    uint32_t body;
    uint8_t* block = nullptr;
    uint8_t* packets = nullptr;
    bool loaded = true;
    kzqx_menu::CarGetControl control;
};

inline std::vector<int> carsOf(const std::vector<int>& order) {
    std::vector<int> cars;
    for (int t : order)
        if (t >= 0) cars.push_back(t);
    return cars;
}
inline std::vector<int> passesOf(const std::vector<int>& order) {
    std::vector<int> fixes;
    for (int t : order)
        if (t < 0 && t != kDepthClear) fixes.push_back(-1 - t);
    return fixes;
}
// The depth is cleared once, before the first car: the cars then hide each other as they stand.
inline void expectOneDepthClearFirst(const std::vector<int>& order, int frame) {
    int clears = 0, carsBefore = 0, cars = 0;
    for (int t : order) {
        if (t == kDepthClear && clears++ == 0) carsBefore = cars;
        if (t >= 0) ++cars;
    }
    EXPECT_EQ(clears, 1) << "frame " << frame;
    EXPECT_EQ(carsBefore, 0) << "frame " << frame;
}

}  // namespace cargettest
