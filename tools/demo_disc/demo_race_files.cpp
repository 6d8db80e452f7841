#include "demo_race_files.h"

#include <cmath>
#include <vector>

#include "camera_track_builder/camera_track_builder.h"
#include "course_builder/course_builder.h"
#include "music_builder/music_builder.h"
#include "tools/adpcm/adpcm_encoder.h"

namespace demo_disc {
namespace {

// A 3000 m loop: two 1000 m straights and two 500 m half circles, with its racing lines.
std::string course() {
    const float straight = 1000.0f, half = 500.0f;
    coursebuild::Course c = coursebuild::loop(straight, half);
    coursebuild::addLoopLines(c, straight, half);
    return as_string(coursebuild::build(c));
}

// Three laps of a 1000 m course, a camera every 250 m, one zone.
std::string camera_tracks() {
    camtrackbuild::Set set;
    set.lapLength = 1000;
    set.endPosition = 3000;
    for (int i = 0; i < 10; ++i) {
        const float start = 50.0f + 250.0f * float(i);
        set.tracks.push_back(camtrackbuild::straightTrack(start, start + 300.0f, float(i), 100.0f, 2.0f));
    }
    set.spare.push_back(camtrackbuild::straightTrack(0, 500, 1, 1, 1));
    set.zones.push_back({100.0f, 180.0f, 1});
    return as_string(camtrackbuild::build(set));
}

// One looping ADPCM sample of an engine's note: cycles periods of a fundamental with its
// second to fifth harmonics in 1120 samples.
std::vector<uint8_t> engine_sample(int cycles) {
    std::vector<int16_t> wave(1120);
    for (size_t i = 0; i < wave.size(); ++i) {
        const double t = 6.283185307179586 * cycles * double(i) / double(wave.size());
        double v = 0;
        for (int h = 1; h <= 5; ++h) v += std::sin(h * t) / h;
        wave[i] = int16_t(9000.0 * v);
    }
    std::vector<uint8_t> adpcm = adpcm_encode(wave.data(), wave.size());
    adpcm[1] = 0x04;                  // the loop starts at the first block
    adpcm[adpcm.size() - 15] = 0x03;  // and the last block repeats it
    return adpcm;
}

}  // namespace

void add_race_files(DemoFiles& files) {
    files.emplace_back("courses/US/a", course());
    const std::string tracks = camera_tracks();
    files.emplace_back("cameras/start.cam", tracks);
    files.emplace_back("cameras/attach.cam", tracks);
    // No brake discs or calipers.
    files.emplace_back("race/brake.bin", std::string(64, '\0'));
}

// The demo cars' engine (sound number 0): a low, a middle and a high note crossfading by rpm.
void add_engine_sound(DemoFiles& files) {
    music_builder::Bytes samples;
    std::vector<music_builder::EngineEntry> table;
    const struct {
        int16_t recorded, low, high;
        int cycles;
    } notes[] = {{1500, 200, 2400, 4}, {4000, 3000, 4800, 6}, {6500, 5600, 9000, 8}};
    for (const auto& n : notes) {
        music_builder::EngineEntry e;
        e.recordedRpm = n.recorded;
        e.low = n.low;
        e.high = n.high;
        e.address = uint32_t(samples.size());
        // Every car of the race sounds its engine: each at a quarter of full volume.
        e.volume = 4096;
        table.push_back(e);
        const std::vector<uint8_t> sample = engine_sample(n.cycles);
        samples.insert(samples.end(), sample.begin(), sample.end());
    }
    files.emplace_back("sound/engine/00000", as_string(music_builder::engnBank(table, {}, 0, samples)));
}

// One song for the "main01" set: a held note over a silent sample.
void add_music(DemoFiles& files) {
    const music_builder::DemoMusic music = music_builder::demoMusic();
    files.emplace_back("music/music.seq", as_string(music.seq));
    files.emplace_back("music/music.ins", as_string(music.ins));
    files.emplace_back("music/music.inf", as_string(music.inf));
}

}  // namespace demo_disc
