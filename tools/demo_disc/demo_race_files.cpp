#include "demo_race_files.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "camera_track_builder/camera_track_builder.h"
#include "course_builder/course_builder.h"
#include "demo_brakes.h"
#include "demo_sounds.h"
#include "music_builder/music_builder.h"
#include "tools/adpcm/adpcm_encoder.h"

namespace demo_disc {
namespace {

constexpr float kStraight = kDemoStraight, kHalfCircle = kDemoHalfCircle;

// The course map's placement: the map's centre over the middle of the road's extent, and the
// scale that fits the road into the picture with a margin of kMapMargin pixels a side.
struct MapPlacement {
    float originX = 0, originZ = 0, scale = 1;
};
// Small enough that the demo layout's map (at 30, 300) stays clear of the on-board speedometer.
constexpr int kMapWidth = 96, kMapHeight = 32, kMapMargin = 4;

MapPlacement map_placement(const coursebuild::Course& c) {
    float minX = 1e30f, maxX = -1e30f, minZ = 1e30f, maxZ = -1e30f;
    for (const coursebuild::CrossLine& l : c.crossLines)
        for (const auto& [x, z] : {std::pair<float, float>{l.x0, l.z0}, {l.x1, l.z1}}) {
            minX = std::min(minX, x), maxX = std::max(maxX, x);
            minZ = std::min(minZ, z), maxZ = std::max(maxZ, z);
        }
    MapPlacement m;
    m.originX = (minX + maxX) / 2;
    m.originZ = (minZ + maxZ) / 2;
    m.scale = std::min(float(kMapWidth - 2 * kMapMargin) / (maxX - minX), float(kMapHeight - 2 * kMapMargin) / (maxZ - minZ));
    return m;
}

// The road seen from above: a light band along the centre line with a dark rim, on a clear
// ground. A pixel (px, py) shows course position x = origin x + (px + 0.5 - width / 2) / scale,
// and z likewise down the rows, as the display puts its car dots.
ImagePackPicture map_picture(const coursebuild::Course& c, const MapPlacement& m) {
    constexpr uint32_t kRoad = 0x80D8D8D8u, kRim = 0x80282828u;
    ImagePackPicture p;
    p.name = "course_map";
    p.width = kMapWidth;
    p.height = kMapHeight;
    p.pixels.assign(size_t(kMapWidth) * kMapHeight, 0u);
    auto stamp = [&](double x, double z, float radius, uint32_t colour) {
        const float cx = kMapWidth / 2.0f + float(x - m.originX) * m.scale;
        const float cy = kMapHeight / 2.0f + float(z - m.originZ) * m.scale;
        for (int py = 0; py < kMapHeight; ++py)
            for (int px = 0; px < kMapWidth; ++px) {
                const float dx = float(px) + 0.5f - cx, dy = float(py) + 0.5f - cy;
                if (dx * dx + dy * dy <= radius * radius) p.pixels[size_t(py) * kMapWidth + size_t(px)] = colour;
            }
    };
    // The rim first, the road over it; a point every metre keeps the band unbroken.
    for (const auto& [radius, colour] : {std::pair<float, uint32_t>{2.3f, kRim}, {1.3f, kRoad}})
        for (float s = 0; s < c.length; s += 1.0f) {
            double x, z, dx, dz;
            coursebuild::loopCentre(kStraight, kHalfCircle, s, x, z, dx, dz);
            stamp(x, z, radius, colour);
        }
    return p;
}

// The course's mini-map section: the placement fields, then the picture's texture set at
// offset 48 (its own offsets count from the set's start).
std::vector<uint8_t> map_section(const coursebuild::Course& c) {
    const MapPlacement m = map_placement(c);
    std::vector<uint8_t> section(48, 0);
    const float placement[4] = {m.originX, m.originZ, m.scale, 0.0f};
    std::memcpy(section.data() + 24, placement, sizeof placement);
    image_pack_put32(section.data() + 40, 48);
    std::string error;
    if (!image_pack_add_picture(map_picture(c, m), section, &error)) return {};
    return section;
}

// The road's surfaces by course distance: tarmac (0), kerbs across the whole road (1, their
// rumble) for the 30 m before the first curve, and the road of a tunnel (9: tarmac whose flag 0x08
// makes the course's tunnel sound and reverb) for 200 m of the back straight.
constexpr float kKerbFrom = 450, kKerbTo = 480, kTunnelFrom = 1300, kTunnelTo = 1500;

void add_surfaces(coursebuild::Course& c) {
    constexpr float kStep = 10;  // loop()'s cross lines and their two triangles
    constexpr int kPerSection = 10;
    for (size_t k = 0; k < c.sections.size(); ++k) {
        std::vector<coursebuild::Triangle>& triangles = c.sections[k].triangles;
        for (size_t n = 0; n < triangles.size(); ++n) {
            const float s = float(k * kPerSection + n / 2) * kStep;
            int16_t surface = 0;
            if (s >= kKerbFrom && s < kKerbTo) surface = 1;
            if (s >= kTunnelFrom && s < kTunnelTo) surface = 9;
            triangles[n].second &= ~1;
            triangles[n].surface = surface;
        }
    }
}

// Lamps on the roadside posts of the first 500 m after the start line (every 50 m, 11 m right of
// the road's middle, 5 m high), each shining back along the road and a little across it: warm
// white lamps, and on the left of every other block a red one that blinks once a second. Their
// flares are drawn with the course's flare sources (the lighting's flag bit 21 and its first
// two source types).
void add_lamps(coursebuild::Course& c) {
    constexpr int kBlocks = int((2 * kStraight + 2 * kHalfCircle) / 100.0f), kLampBlocks = 5;
    constexpr double kSide = 11.0;
    c.flareCounts.assign(kBlocks, -1);
    c.flareSources.assign(kBlocks, {});
    for (int k = 0; k < kLampBlocks; ++k) {
        for (int p = 0; p < 2; ++p) {
            double x, z, dx, dz;
            coursebuild::loopCentre(kStraight, kHalfCircle, 100.0 * k + 25.0 + 50.0 * p, x, z, dx, dz);
            for (double side : {-kSide, kSide}) {
                const bool red = side > 0;
                if (red && (k % 2 || p)) continue;
                coursebuild::Course::FlareSource f{};
                f.type = red ? 1 : 0;
                f.position[0] = float(x + side * dz);
                f.position[1] = 5.3f;
                f.position[2] = float(z - side * dx);
                const double across = side > 0 ? 0.3 : -0.3;
                const double ax = -0.9 * dx - across * dz, az = -0.9 * dz + across * dx;
                const double n = std::sqrt(ax * ax + 0.01 + az * az);
                f.direction[0] = float(ax / n);
                f.direction[1] = float(-0.1 / n);
                f.direction[2] = float(az / n);
                f.phase = float(k % 2) * 0.5f;
                c.flareSources[size_t(k)].push_back(f);
            }
        }
        c.flareCounts[size_t(k)] = int32_t(c.flareSources[size_t(k)].size());
    }
    c.lightingFlags |= 1u << 21;
    // The source types at 3168, 64 bytes each: colour, intensity, flare size, test (halo) size,
    // halo strength, facing exponent, attenuation k0, k1, k2, distance, value, blink period.
    const float types[2][14] = {{1.0f, 0.9f, 0.65f, 1.0f, 0.2f, 3.0f, 0.6f, 2.0f, 1.0f, 0.004f, 0.0f, 400.0f, 1.0f, 0.0f},
                                {1.0f, 0.2f, 0.1f, 1.0f, 0.15f, 2.5f, 0.7f, 1.0f, 1.0f, 0.004f, 0.0f, 400.0f, 1.0f, 1.0f}};
    for (int t = 0; t < 2; ++t)
        for (int v = 0; v < 14; ++v) c.lightingValues.emplace_back(3168 + 64 * t + 4 * v, types[t][v]);
}

// The sun's flare and disc where the sun comes into view: a 24-pixel visibility test, a flare
// 4 % of its distance across (about 2.3 degrees), a disc of 0.8 m at 10 m (about 4.6 degrees) at
// full strength.
void add_sun_flare(coursebuild::Course& c) {
    for (auto [at, v] : {std::pair{2508u, 24.0f}, {2512u, 0.04f}, {2516u, 0.08f}, {2520u, 1.0f}, {2536u, 1.0f}})
        c.lightingValues.emplace_back(at, v);
}

// The replays' depth of field (the lighting's flag bit 8): a 50 mm lens at f/2 focused no nearer
// than 15 m, so that the track cameras' far road and near verges blur.
void add_depth_of_field(coursebuild::Course& c) {
    c.lightingFlags |= 1u << 8;
    for (auto [at, v] : {std::pair{2352u, 2.0f}, {2356u, 50.0f}, {2360u, 15.0f}}) c.lightingValues.emplace_back(at, v);
}

// The cars' lamps at night: their flares (warm white, half the lamps' size again, a soft halo
// half again as wide, fading with distance) and their glare on the wet road (the lighting's flag
// bit 17: a streak from each lamp's image 0.6 m down, as wide as the lamp's size times 0.8 to 1.5
// as it faces the camera).
void add_car_lamp_glare(coursebuild::Course& c) {
    c.lightingFlags |= 1u << 17;
    for (auto [at, v] : {std::pair{2544u, 1.0f}, {2548u, 0.95f}, {2552u, 0.85f}, {2556u, 1.0f}, {2560u, 0.5f},
                         {2564u, 1.5f}, {2568u, 0.4f}, {2572u, 1.0f}, {2576u, 0.0f}, {2580u, 0.002f}, {2584u, 300.0f},
                         {3680u, 1.0f}, {3684u, 0.9f}, {3688u, 0.8f}, {3692u, 1.0f}, {3696u, 1.5f}, {3700u, 0.8f},
                         {3704u, 1.0f}, {3708u, 0.6f}})
        c.lightingValues.emplace_back(at, v);
}

// The cars' ground shadows under them (the lighting's flag bit 9).
void add_ground_shadows(coursebuild::Course& c) { c.lightingFlags |= 1u << 9; }

// The tyre smoke drawn in a buffer of half the scene's width and height, over the scene's depth,
// and added over the picture.
void add_smoke_buffer(coursebuild::Course& c) {
    c.lightingWords.emplace_back(2324u, 2u);
    c.lightingWords.emplace_back(2332u, 2u);
}

// Rain on the night loop (the lighting's flag bit 5): 12 drops of size 160 in the field's own box
// (32 m across and 8 m high, 16 m ahead of the eye), falling 0.15 m a tick (9 m/s) and blown up
// to 0.05 m a tick (3 m/s) either way across. A drop shows only by bending what lies behind it,
// by about a quarter of its drawn size at its rim: big drops, few of them, so that each shows the
// trees, posts and lamps behind it shifted by some 30 pixels (many small ones, each drawn over
// the ones before it, only blur the scenery). They are drawn where the camera asks for the
// weather: the start track's (the count-down's view) and the night loop's own track cameras (its
// replays' chase view).
void add_rain(coursebuild::Course& c) {
    c.lightingFlags |= 1u << 5;
    c.lightingWords.emplace_back(176u, 12u);
    for (auto [at, v] : {std::pair{180u, 160.0f}, {184u, 32.0f}, {188u, 8.0f}, {192u, 16.0f}, {196u, 0.05f}, {200u, -0.15f}})
        c.lightingValues.emplace_back(at, v);
}

// The night loop's own track cameras, for its replays: the chase view (the on-board view 1, track
// kind 3) all the way round, in 1000 m stretches over three laps from just behind the grid, each
// asking for the weather (its first mark). The zoom is the cameras' usual one.
std::vector<uint8_t> night_camera_tracks(uint32_t address) {
    camtrackbuild::Set set;
    set.base = address;
    set.lapLength = 2 * (kStraight + kHalfCircle);
    set.endPosition = 3 * set.lapLength;
    for (float start = -500.0f; start < set.endPosition; start += 1000.0f) {
        camtrackbuild::Track t;
        t.flags = 3;
        t.start = start;
        t.end = start + 1000.0f;
        t.onBoardView = 1;
        t.marks[0] = 1.0f;
        t.curves[1] = {{0.0f, 1.428148f}, {1.0f, 1.428148f}};
        set.tracks.push_back(t);
    }
    return camtrackbuild::build(set);
}

// The computer drivers' stability control on the night loop's wet road, in the start records of
// the front-wheel-drive and the GT drive classes (the night race's hatch and winged GT): braking
// the outer wheels of both axles against oversteer and the inner ones against understeer, and
// easing the brakes of the wheels that slide while the brake is down (bytes 19 to 23: the axle
// masks, the oversteer anti-lock gain, the understeer brake gain, its threshold and its anti-lock
// gain, in hundredths).
void add_driver_aids(coursebuild::Course& c) {
    for (size_t driveClass : {size_t(1), size_t(3)}) {
        std::vector<uint8_t>& record = c.startParams[driveClass];
        record[19] = 0xFF;
        record[20] = 50;
        record[21] = 40;
        record[22] = 10;
        record[23] = 30;
    }
}

std::string course() {
    coursebuild::Course c = demo_course();
    c.miniMap = map_section(c);
    c.hasSound = true;
    c.sound = course_sound(kStraight, kHalfCircle);
    // The road, its scenery, the daylight that lights the course and the cars, and cones.
    coursebuild::addLoopScenery(c, kStraight, kHalfCircle);
    // The scene the cars' environment map is made of, so that their paint reflects the course.
    coursebuild::addLoopEnvScene(c, kStraight, kHalfCircle);
    coursebuild::addLoopGadgets(c, kStraight);
    // After a shower: the road wet, mirroring the sky, the posts and the cars.
    coursebuild::addLoopWetRoad(c, kStraight, kHalfCircle);
    add_lamps(c);
    add_sun_flare(c);
    add_depth_of_field(c);
    // No ground shadows by day: the night course shows them, under its lamps.
    add_smoke_buffer(c);
    return as_string(coursebuild::build(c));
}

// The demo loop at night (course "b"): its scenery in a quarter of the daylight under the night
// sky, wet, the lamps of the first 500 m, a lamp over the road every 50 m all round that lights
// the cars as they pass, the cars' lamps glowing and glaring on the wet road, and rain.
std::string night_course() {
    coursebuild::Course c = demo_course();
    c.miniMap = map_section(c);
    c.hasSound = true;
    c.sound = course_sound(kStraight, kHalfCircle);
    {
        const coursebuild::SceneryLight night(0.25);
        coursebuild::addLoopScenery(c, kStraight, kHalfCircle);
        coursebuild::addLoopEnvScene(c, kStraight, kHalfCircle);
        coursebuild::addLoopGadgets(c, kStraight);
        coursebuild::addLoopWetRoad(c, kStraight, kHalfCircle);
    }
    add_lamps(c);
    coursebuild::addLoopNight(c, kStraight, kHalfCircle);
    add_car_lamp_glare(c);
    add_ground_shadows(c);
    add_smoke_buffer(c);
    add_rain(c);
    add_driver_aids(c);
    c.cameraTracks = night_camera_tracks;
    return as_string(coursebuild::build(c));
}

// Three laps of a 1000 m course, a camera every 250 m, one zone. The first camera, the start
// track's (the count-down's view), asks for the weather (its first mark).
std::string camera_tracks() {
    camtrackbuild::Set set;
    set.lapLength = 1000;
    set.endPosition = 3000;
    for (int i = 0; i < 10; ++i) {
        const float start = 50.0f + 250.0f * float(i);
        set.tracks.push_back(camtrackbuild::straightTrack(start, start + 300.0f, float(i), 100.0f, 2.0f));
    }
    set.tracks.front().marks[0] = 1.0f;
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

ImagePackPicture course_map_picture() {
    const coursebuild::Course c = demo_course();
    return map_picture(c, map_placement(c));
}

// A 3000 m loop: two 1000 m straights and two 500 m half circles, with its racing lines, its
// map and its scenery; walls along both edges keep the cars on the road; the grid behind the line.
coursebuild::Course demo_course() {
    coursebuild::Course c = coursebuild::loop(kStraight, kHalfCircle);
    coursebuild::addLoopLines(c, kStraight, kHalfCircle);
    // The road is tarmac (smooth, no bumps), but for kerbs across it before the first curve and
    // a tunnel's road on the back straight. No stretch of it is pit lane: the cars keep to the
    // racing rules all the way round.
    add_surfaces(c);
    coursebuild::roadSideWalls(c);
    // The grid's places 5 m further back: the builder's first place lies on the start line
    // itself, where the car there never crosses the line to begin its lap, and never finishes.
    for (coursebuild::Start& s : c.starts) s.x -= 5.0f;
    // Its start records, one for each drive class: the computer drivers' skill as on any tarmac
    // course, and a rolling start for the timed runs 300 m before the line, on the straight out
    // of the last corner, at 120 km/h (bytes 25 and 26: 10 m and 5 km/h a step).
    const uint8_t skill[25] = {100, 100, 100, 24, 100, 0, 90, 15, 40, 15, 5, 10, 0, 60, 100, 20, 9, 0, 80};
    for (std::vector<uint8_t>& record : c.startParams) {
        record.assign(32, 0);
        std::copy(std::begin(skill), std::end(skill), record.begin());
        record[25] = 30;
        record[26] = 24;
    }
    return c;
}

void add_race_files(DemoFiles& files) {
    files.emplace_back("courses/US/a", course());
    files.emplace_back("courses/US/b", night_course());
    const std::string tracks = camera_tracks();
    files.emplace_back("cameras/start.cam", tracks);
    files.emplace_back("cameras/attach.cam", tracks);
    files.emplace_back("race/brake.bin", brake_file());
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

    // The exhaust of the demo cars' engine kind (normal0): its firing note, rpm / 30 Hz, from
    // three samples of one, two and four periods each recorded where that note lies.
    music_builder::Bytes exhaustSamples;
    std::vector<music_builder::EngineEntry> exhaust;
    const struct {
        int16_t low, high;
        int cycles;
    } pulses[] = {{200, 1900, 1}, {2300, 3900, 2}, {4500, 9000, 4}};
    for (const auto& p : pulses) {
        music_builder::EngineEntry e;
        // A loop of 1120 samples at 48 kHz sounds cycles x 300 / 7 Hz: at cycles x 9000 / 7 rpm.
        e.recordedRpm = int16_t(p.cycles * 9000 / 7);
        e.low = p.low;
        e.high = p.high;
        e.address = uint32_t(exhaustSamples.size());
        e.volume = 4096;
        exhaust.push_back(e);
        const std::vector<uint8_t> sample = engine_sample(p.cycles);
        exhaustSamples.insert(exhaustSamples.end(), sample.begin(), sample.end());
    }
    files.emplace_back("sound/normal0/00000", as_string(music_builder::engnBank(exhaust, {}, 0, exhaustSamples)));
}

// One song for the "main01" set: a held note over a silent sample.
void add_music(DemoFiles& files) {
    const music_builder::DemoMusic music = music_builder::demoMusic();
    files.emplace_back("music/music.seq", as_string(music.seq));
    files.emplace_back("music/music.ins", as_string(music.ins));
    files.emplace_back("music/music.inf", as_string(music.inf));
}

}  // namespace demo_disc
