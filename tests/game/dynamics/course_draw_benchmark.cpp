// Recording the course's part of one race frame on the game thread: the course lighting, the
// sky, the backdrop and the blocks visible from an eye that goes round the demo loop course, as
// the race records them each frame. The executor's side is the renderer's (Windows only).
#include <benchmark/benchmark.h>

#include <xmmintrin.h>

#include <cstring>
#include <vector>

#include "course_builder/course_builder.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "engine/rvg/record/rvg_record.h"
#include "game/course_draw/course_draw.h"
#include "game/course_draw/course_lighting.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_state.h"
#include "game/gl/model_set.h"

namespace {

void BM_CourseFrameRecord(benchmark::State& state) {
    _mm_setcsr((_mm_getcsr() & ~0x6000u) | 0x6000u | 0x8040u);
    coursebuild::Course c = coursebuild::loop(1000.0f, 500.0f);
    coursebuild::addLoopScenery(c, 1000.0f, 500.0f);
    const std::vector<uint8_t> bytes = coursebuild::build(c);
    std::vector<uint64_t> storage(bytes.size() / 8 + 16);
    uint8_t* data = reinterpret_cast<uint8_t*>(storage.data());
    data += (64 - reinterpret_cast<uintptr_t>(data) % 64) % 64;
    std::memcpy(data, bytes.data(), bytes.size());
    const CourseBlock block{data, uint32_t(bytes.size())};
    rvg_game_memory_set(data, bytes.size());
    if (!courseRelocate(block, "benchmark")) {
        state.SkipWithError("course not relocated");
        return;
    }
    courseRelocateModelSets(block, "benchmark");
    const uint8_t* lighting = block.at<uint8_t>(courseHeaderOffset(block, course::kLighting), course::kLightingSize);
    std::vector<uint8_t> packets(8 << 20);
    rvgContextReset();
    gfx_set_buffer(packets.data(), uint32_t(packets.size()));
    int frame = 0;
    for (auto _ : state) {
        rvgBeginFrame();
        rvgDrawBuffer(0x1000 * 64, 0, 640, 448);
        rvgDepthBuffer(0x40000, '1');
        double x, z, dx, dz;
        coursebuild::loopCentre(1000.0f, 500.0f, 5.0 * (frame++ % 600), x, z, dx, dz);
        const float eye[3] = {float(x - 6 * dx), 2.0f, float(z - 6 * dz)};
        rvgMatrixMode(1);
        rvgLoadIdentity();
        rvgFrustum(-320, 320, -224, 224, 0.1f, 2000.0f, 320.0f);
        rvgMatrixMode(0);
        rvgLoadIdentity();
        rvgLookAt(eye[0], eye[1], eye[2], float(x), 1.0f, float(z), 0, 1, 0);
        courseLightingApply(lighting);
        courseDrawModel(block, course::kSkyModels);
        courseDrawBackdrop(block);
        courseDrawVisible(block, course::kMainGrid, eye, 1);
        rvgEndFrame();
    }
    rvg_game_memory_set(nullptr, uint64_t(1) << 32);
}
BENCHMARK(BM_CourseFrameRecord)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
