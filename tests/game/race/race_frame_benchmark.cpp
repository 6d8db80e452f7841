// One race frame of the demo disc's night loop with eight of its night cars on the grid:
// recorded on the game thread (every scene pass the night course asks for: the environment map,
// the sky, the course and its sprites, the wet road's reflections with the cars' and their lamps',
// the cars with their lamps, the rear-view mirror, the flares of the road's lamps and the cars',
// sparks, smoke, the copy into the frame) and executed as the executor walks it (the host build's
// device calls go nowhere). The reference, measured in the same run, is one copy of the recorded
// frame's bytes.
#include <benchmark/benchmark.h>

#include <xmmintrin.h>

#include <cstring>
#include <memory>
#include <vector>

#include "conductor_fixture.h"
#include "demo_car_models.h"
#include "demo_night_car.h"
#include "demo_race_files.h"
#include "base/memory/game_heap_block.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "engine/rvg/record/rvg_frame.h"
#include "engine/rvg/record/rvg_record.h"
#include "engine/rvg/record/rvg_services.h"
#include "game/course_draw/course_particles.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_state.h"
#include "game/gl/screen_buffers.h"
#include "game/race/object/race_object.h"
#include "kernel/game_heap.h"
#include "race_doubles.h"

namespace {

constexpr int kCars = 8;

// The race, its course with scenery and its cars, started and run for a second so that the cars
// have left their marks and the wheels have smoked.
struct RaceFrame {
    RaceFrame() {
        _mm_setcsr((_mm_getcsr() & ~0xE040u) | 0x6000u | 0x8000u | 0x0040u);  // the game threads' mode
        gameHeapInit();
        uint32_t heapSize = 0;
        void* heap = game_heap(&heapSize);
        rvg_game_memory_set(heap, heapSize);
        fixture = std::make_unique<RaceFixture>();
        RaceFixture& f = *fixture;
        demo_disc::DemoFiles files;
        demo_disc::add_race_files(files);
        demo_disc::add_night_car_models(files);
        for (const auto& [path, bytes] : files) {
            if (path == "courses/US/b") f.files.add("courses/US", "b", std::vector<uint8_t>(bytes.begin(), bytes.end()));
            if (path == "cars/night/car_a") demo_night_car::model().assign(bytes.begin(), bytes.end());
        }
        courseRegionFolderFrom(f.files);
        f.course.freeData();
        f.organization.courseCode = nameToCode("b");
        f.course.load(f.organization.courseCode);
        f.addCars(kCars);
        raceDoubles().modelFiles = true;
        raceHost().readCarModel = demo_night_car::read;
        raceHost().loadCourse = [](RaceOrganization&) { return true; };
        race.organization = &f.organization;
        race.conductor = &conductor;
        screenBuffers().init();
        packets.assign(8 << 20, 0);
        race.start(kRaceLive);
        for (int i = 0; i < 60; ++i) race.tickBy(1.0f / 60.0f);
    }
    ~RaceFrame() {
        raceHostReset();
        rvg_game_memory_set(nullptr, uint64_t(1) << 32);
    }
    // The frame recorded into the packet buffer; its commands are the current list's until the
    // next frame begins.
    void record() {
        gfx_set_buffer(packets.data(), uint32_t(packets.size()));
        rvgBeginFrame();
        race.draw(&screenBuffers().colour.current());
        rvgEndFrame();
    }

    std::unique_ptr<RaceFixture> fixture;
    DynamicsConductorSinglePlayer conductor;
    RacePS2Base race;
    std::vector<uint8_t> packets;
};

RaceFrame& raceFrame() {
    static RaceFrame frame;
    return frame;
}

void BM_RaceFrameRecord(benchmark::State& state) {
    RaceFrame& f = raceFrame();
    for (auto _ : state) f.record();
    state.counters["smoke_particles"] = double(f.race.particles() ? f.race.particles()->liveCount() : 0);
}
BENCHMARK(BM_RaceFrameRecord)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

// The recorded frame kept aside.
CommandList recordedFrame() {
    RaceFrame& f = raceFrame();
    CommandList list;
    rvg_native_init();
    rvg_executor_wait();
    rvg_recording_reset(&list);
    gfx_set_buffer(f.packets.data(), uint32_t(f.packets.size()));
    rvgBeginFrame();
    f.race.draw(&screenBuffers().colour.current());
    CommandList copy = *rvg_current_list();
    rvgEndFrame();
    return copy;
}

void BM_RaceFrameExecute(benchmark::State& state) {
    const CommandList list = recordedFrame();
    for (auto _ : state) {
        rvg_frame_open();
        benchmark::DoNotOptimize(rvg_execute_list(list));
        rvg_frame_close();
    }
    state.counters["commands"] = double(list.count());
}
BENCHMARK(BM_RaceFrameExecute)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

void BM_RaceFrameReferenceCopy(benchmark::State& state) {
    const CommandList list = recordedFrame();
    std::vector<uint8_t> copy(list.bytes.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), list.bytes.data(), copy.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.counters["bytes"] = double(copy.size());
}
BENCHMARK(BM_RaceFrameReferenceCopy)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
