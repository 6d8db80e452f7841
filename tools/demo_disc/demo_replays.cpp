#include "demo_replays.h"

#include <cstring>
#include <string>

#include "base/data/inflate_base.h"
#include "db_fixtures/demo_car_record.h"
#include "game/control/race_control_record.h"
#include "game/database/name_code.h"
#include "game/race/setup/saved_race.h"

namespace demo_disc {
namespace {

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void put64(uint8_t* p, uint64_t v) {
    put32(p, uint32_t(v));
    put32(p + 4, uint32_t(v >> 32));
}

// The run's controls as the race input records them from the keyboard's pad.
RaceControls run_frame(int frame) {
    RaceControls c{};
    if (frame < kDemoRunThrottleFrames) c.throttle = 4096;
    else if (frame < kDemoRunThrottleFrames + kDemoRunBrakeFrames) c.brake = 4096;
    return c;
}

// The run as the race of that name saves its replay: a one-car header (the car's set-up bytes
// the loader reads, automatic gears, aids and traction control allowed) and the player's controls.
std::vector<uint8_t> recorded_run(const char* race, const char* event, const char* carCode) {
    namespace sr = saved_race;
    std::vector<uint8_t> block(0x20000, 0);
    AutomobileControlRecord::Manager manager;
    manager.attachBlock(block.data(), uint32_t(block.size()));
    manager.restart();
    for (int f = 0; f < kDemoRunFrames; ++f) manager.recorder.record(run_frame(f));
    manager.recorder.finish();
    const uint32_t header = sr::kConsoleHeaderSize;  // up to eight cars
    std::vector<uint8_t> run(header + manager.savedSize(), 0);
    uint8_t* h = run.data();
    put32(h + sr::kMagicAt, sr::kMagic);
    put32(h + sr::kVersionAt, sr::kVersion);
    std::memcpy(h + sr::kNameAt, race, std::strlen(race));
    put64(h + sr::kEventAt, nameToCode(event));
    put64(h + sr::kCourseAt, nameToCode("a"));
    put32(h + sr::kBestLapAt, 0xFFFFFFFFu);
    put32(h + sr::kCarCountAt, 1);
    // The car in stock form: its part codes and settings from the disc's car tables.
    uint8_t* car = h + sr::kFirstCarAt;
    const std::vector<uint8_t> equipment = fixtures::demo_car_equipment(carCode);
    std::memcpy(car, equipment.data(), equipment.size());
    put32(car + sr::kCarInputIdAt, 256);
    const uint8_t setup[5] = {0, 0, 0, 1, 1};
    std::memcpy(car + sr::kCarSetupAt, setup, sizeof setup);
    put32(h + sr::kRecordedInputsAt, 1);
    uint8_t* end = manager.save(h + header);
    put32(h + sr::kWritePosition, uint32_t(end - h));
    run.resize(size_t(end - h));
    return run;
}

// A saved object: the 64-byte save header (lengths, sub-version 0, version 4, the CRC-32 of the
// stored body, the name "Base"), then the body with every byte complemented.
std::string sealed(const std::vector<uint8_t>& body) {
    std::vector<uint8_t> file(64 + (body.size() + 63) / 64 * 64, 0);
    put32(file.data(), 64);
    put32(file.data() + 4, uint32_t(body.size()));
    file[10] = 4;
    std::memcpy(file.data() + 16, "Base", 4);
    for (size_t i = 0; i < body.size(); ++i) file[64 + i] = uint8_t(~body[i]);
    put32(file.data() + 12, GZIP::crc32(file.data() + 64, body.size()));
    return as_string(file);
}

// The demonstration's thumbnail: the summary a memory card shows of a replay (kind 2, no time,
// no laps, the car and the course).
std::string thumbnail() {
    std::vector<uint8_t> summary(96, 0);
    put32(summary.data(), 2);
    put32(summary.data() + 8, 359999999u);  // the empty record time: the run has no lap
    put64(summary.data() + 16, nameToCode("car_b1"));
    put64(summary.data() + 24, nameToCode("a"));
    return as_string(summary);
}

}  // namespace

void add_demo_replays(DemoFiles& files) {
    const std::string run = sealed(recorded_run("RaceTimeTrial", "AT010001", "car_b1"));
    files.emplace_back("demo/AT010001", run);
    // The B licence's tests: the same run in the car each test lends, behind the test's menu.
    for (int test = 1; test <= 8; ++test) {
        const std::string id = "L0B000" + std::to_string(test);
        files.emplace_back("demo/" + id, sealed(recorded_run("RaceLicense", id.c_str(), "car_a1")));
    }
    // The same run as the replay theatre's demonstration, listed by its thumbnail.
    files.emplace_back(std::string("demo/") + kDemoReplayName, run);
    files.emplace_back(std::string("demo/thumbnail/") + kDemoReplayName, thumbnail());
}

}  // namespace demo_disc
