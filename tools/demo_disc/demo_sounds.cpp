#include "demo_sounds.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "music_builder/music_builder.h"
#include "music_files/music_file_fixtures.h"
#include "tools/adpcm/adpcm_encoder.h"

namespace demo_disc {
// The other files of the demo disc share one unit with this one in unity builds: the synthesis
// keeps to a namespace of its own.
namespace synth {
namespace {

namespace mb = music_builder;
using Wave = std::vector<double>;

constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 44100;  // a tone keyed at its root plays at this rate
constexpr int kKey = 60;         // every tone is keyed at its root: it plays at its recorded rate

// A whole number of 28-sample ADPCM blocks lasting about the given seconds.
size_t blockSamples(double seconds, double rate = kRate) { return size_t(std::lround(seconds * rate / 28.0)) * 28; }

// A frequency that fits a whole number of periods into n samples, so that a loop of them joins.
double loopFrequency(double hz, size_t n, double rate = kRate) {
    const double cycles = std::max(1.0, std::round(hz * double(n) / rate));
    return cycles * rate / double(n);
}

// White noise in -1..1 from a seed (the same sound on every build).
Wave noise(size_t n, uint32_t seed) {
    Wave w(n);
    uint32_t s = seed * 2654435761u + 12345u;
    for (double& v : w) {
        s = s * 1664525u + 1013904223u;
        v = double(s >> 8) / double(1u << 23) - 1.0;
    }
    return w;
}

// One-pole low-pass over a loop: run twice round it so that its end leads into its start.
Wave lowPass(const Wave& in, double hz) {
    const double a = 1.0 - std::exp(-2.0 * kPi * hz / kRate);
    Wave out(in.size());
    double y = 0;
    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = 0; i < in.size(); ++i) out[i] = y += a * (in[i] - y);
    return out;
}

// The noise between two corner frequencies.
Wave bandNoise(size_t n, double low, double high, uint32_t seed) {
    const Wave w = noise(n, seed);
    const Wave a = lowPass(w, high), b = lowPass(w, low);
    Wave out(n);
    for (size_t i = 0; i < n; ++i) out[i] = a[i] - b[i];
    return out;
}

// Scales a wave so that its loudest sample is `peak` of full scale.
Wave normalised(Wave w, double peak) {
    double most = 1e-9;
    for (double v : w) most = std::max(most, std::fabs(v));
    for (double& v : w) v *= peak / most;
    return w;
}

std::vector<int16_t> pcm(const Wave& w) {
    std::vector<int16_t> s(w.size());
    for (size_t i = 0; i < w.size(); ++i) s[i] = int16_t(std::clamp(std::lround(w[i] * 32767.0), -32768L, 32767L));
    return s;
}

// ADPCM blocks of a sound held for as long as it is played: the loop starts at the first block
// and the last block repeats it.
mb::Bytes looping(const Wave& w) {
    const std::vector<int16_t> s = pcm(w);
    mb::Bytes b = adpcm_encode(s.data(), s.size());
    b[1] = 0x04;
    b[b.size() - 15] = 0x03;
    return b;
}

// ADPCM blocks of a sound that plays once: the last block ends the voice.
mb::Bytes once(const Wave& w) {
    const std::vector<int16_t> s = pcm(w);
    mb::Bytes b = adpcm_encode(s.data(), s.size());
    b[b.size() - 15] = 0x01;
    return b;
}

// A short beep: a sine with its octave, a 2 ms attack and an exponential fall.
Wave beep(double hz, double seconds, double fall) {
    const size_t n = blockSamples(seconds);
    Wave w(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / kRate;
        const double env = std::min(1.0, t / 0.002) * std::exp(-t * fall) * (1.0 - double(i) / double(n));
        w[i] = env * (std::sin(2 * kPi * hz * t) + 0.3 * std::sin(4 * kPi * hz * t));
    }
    return normalised(w, 0.8);
}

// A burst of noise falling away, over a low thump: knocks, bumps and crashes.
Wave knock(double seconds, double brightness, double thumpHz, double fall, uint32_t seed) {
    const size_t n = blockSamples(seconds);
    const Wave body = lowPass(noise(n, seed), brightness);
    Wave w(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / kRate;
        const double env = std::min(1.0, t / 0.001) * std::exp(-t * fall);
        w[i] = env * (body[i] * 3.0 + 0.6 * std::sin(2 * kPi * thumpHz * t * (1.0 - 0.3 * t)));
    }
    return normalised(w, 0.85);
}

// A tone with its harmonics (amplitudes), each fitted into the loop.
Wave tones(size_t n, const std::vector<std::pair<double, double>>& partials) {
    Wave w(n, 0.0);
    for (const auto& [hz, amplitude] : partials) {
        const double f = loopFrequency(hz, n);
        for (size_t i = 0; i < n; ++i) w[i] += amplitude * std::sin(2 * kPi * f * double(i) / kRate);
    }
    return w;
}

// Multiplies a loop by 1 + depth x sin of a rate that fits the loop.
Wave swell(Wave w, double hz, double depth) {
    const double f = loopFrequency(hz, w.size());
    for (size_t i = 0; i < w.size(); ++i) w[i] *= 1.0 + depth * std::sin(2 * kPi * f * double(i) / kRate);
    return w;
}

Wave mix(const Wave& a, double ga, const Wave& b, double gb) {
    Wave w(a.size());
    for (size_t i = 0; i < a.size(); ++i) w[i] = ga * a[i] + gb * b[i];
    return w;
}

// The squeal of a sliding tyre: a 1 kHz tone with its octave, a vibrato of 8 Hz, and some hiss.
Wave squeal(size_t n, double hz, uint32_t seed) {
    const double vibrato = loopFrequency(8.0, n), f = loopFrequency(hz, n);
    Wave w(n);
    double phase = 0;
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / kRate;
        // The vibrato's whole cycles add no phase: the loop joins.
        phase = 2 * kPi * (f * t - 0.004 * f / vibrato * std::cos(2 * kPi * vibrato * t));
        w[i] = std::sin(phase) + 0.35 * std::sin(2 * phase);
    }
    return mix(w, 1.0, bandNoise(n, 600, 4000, seed), 1.5);
}

// The Pod's voices: short runs of gliding notes, each voice its own run.
Wave chirp(const std::vector<double>& notes, double noteSeconds) {
    const size_t per = blockSamples(noteSeconds), n = per * notes.size();
    Wave w(n);
    double phase = 0;
    for (size_t i = 0; i < n; ++i) {
        const size_t k = i / per;
        const double within = double(i % per) / double(per);
        const double next = k + 1 < notes.size() ? notes[k + 1] : notes[k];
        const double hz = notes[k] + (next - notes[k]) * within * within;
        phase += 2 * kPi * hz / kRate;
        const double env = std::sin(kPi * within) * (1.0 - 0.5 * double(i) / double(n));
        w[i] = env * (std::sin(phase) + 0.25 * std::sin(3 * phase));
    }
    return normalised(w, 0.8);
}

// A bank's tones over one block of samples, each tone at its own offset.
struct BankMaker {
    std::vector<mb::Tone> tones;
    mb::Bytes samples;
    int add(const mb::Bytes& sample, int16_t volume, int8_t priority = 64) {
        mb::Tone t;
        t.sampleAddress = uint32_t(samples.size() / 8);
        t.volume = volume;
        t.root = kKey * 256;
        t.lowKey = t.highKey = kKey;
        t.priority = priority;
        // Full level at once, held while keyed, a short release.
        t.adsr = 0x0003u << 16 | 0x000Fu;
        samples.insert(samples.end(), sample.begin(), sample.end());
        tones.push_back(t);
        return int(tones.size()) - 1;
    }
    mb::Bytes bank() const { return mb::instBank(tones, {}, 0, samples); }
};

uint32_t code(int bank, int first, int second) { return uint32_t(bank) << 24 | uint32_t(first) << 12 | uint32_t(second); }

int16_t level(double share) { return int16_t(std::lround(16384.0 * share)); }

// The road noise bank (an ENGN bank shared by every car's road layer): rolling noise that
// brightens with the road speed's rpm, three samples crossfading by it.
mb::Bytes roadNoiseBank() {
    mb::Bytes samples;
    std::vector<mb::EngineEntry> table;
    const struct {
        int16_t recorded, low, high;
        double corner;
    } bands[] = {{1500, 200, 2500, 300}, {5000, 3500, 7000, 700}, {12000, 9000, 30000, 1500}};
    uint32_t seed = 40;
    for (const auto& b : bands) {
        mb::EngineEntry e;
        e.recordedRpm = b.recorded;
        e.low = b.low;
        e.high = b.high;
        e.volume = level(0.5);
        e.address = uint32_t(samples.size());
        table.push_back(e);
        const mb::Bytes s = looping(normalised(lowPass(noise(blockSamples(0.4), seed++), b.corner), 0.7));
        samples.insert(samples.end(), s.begin(), s.end());
    }
    return mb::engnBank(table, {}, 0, samples);
}

void effectFiles(DemoFiles& files) {
    std::vector<std::pair<std::string, uint32_t>> names;
    auto name = [&names](const char* n, int bank, int first, int second) { names.emplace_back(n, code(bank, first, second)); };
    // A sound of one program: played by name it sounds twice, hard left and hard right.
    auto single = [&name](const char* n, int bank, int program) { name(n, bank, program, program); };

    // Bank 0, the system's sounds: the menus' beeps and the start's count-down.
    BankMaker system;
    const char* const menu[] = {"buy", "cancel", "car_wash", "cursor", "disable", "next", "oil",
                                "ok",  "param",  "return",   "select", "slide",   "wheel"};
    const double menuHz[] = {1320, 440, 990, 1760, 220, 1175, 660, 1568, 1047, 587, 1397, 880, 784};
    for (size_t i = 0; i < std::size(menu); ++i) single(menu[i], 0, system.add(once(beep(menuHz[i], 0.09, 30)), level(0.5)));
    single("count_d", 0, system.add(once(beep(880, 0.25, 12)), level(0.6)));
    single("count_s", 0, system.add(once(beep(1760, 0.7, 5)), level(0.6)));

    // Bank 1, the cars' sounds.
    BankMaker car;
    const size_t half = blockSamples(0.5);
    single("b_off", 1, car.add(once(normalised(mix(knock(0.35, 9000, 60, 9, 1), 0.3, bandNoise(blockSamples(0.35), 2000, 9000, 2), 1.0), 0.8)), level(0.5)));
    single("body_noiz", 1, car.add(looping(normalised(lowPass(noise(half, 3), 150), 0.7)), level(0.4)));
    const char* const clashes[] = {"clash", "clash2", "clash3", "clash4", "clash5"};
    const double bright[] = {2500, 5000, 1200, 3500, 1800}, thump[] = {70, 90, 55, 80, 65};
    for (int i = 0; i < 5; ++i) single(clashes[i], 1, car.add(once(knock(0.5, bright[i], thump[i], 7, uint32_t(10 + i))), level(0.9)));
    single("heri", 1, car.add(looping(normalised(swell(lowPass(noise(half, 4), 500), 12, 0.9), 0.7)), level(0.5)));
    single("in_car", 1, car.add(looping(normalised(lowPass(noise(half, 5), 400), 0.7)), level(0.6)));
    single("off_bound", 1, car.add(once(knock(0.25, 800, 45, 14, 6)), level(0.7)));
    single("on_bound", 1, car.add(once(knock(0.25, 1500, 60, 14, 7)), level(0.7)));
    single("off_roadnoiz", 1, car.add(looping(normalised(swell(bandNoise(half, 900, 5000, 8), 22, 0.7), 0.7)), level(0.6)));
    single("off_skill", 1, car.add(looping(normalised(squeal(half, 700, 9), 0.7)), level(0.6)));
    single("on_road", 1, car.add(looping(normalised(lowPass(noise(half, 10), 800), 0.7)), level(0.5)));
    single("on_skill", 1, car.add(looping(normalised(squeal(half, 1000, 11), 0.7)), level(0.7)));
    single("rain_noiz", 1, car.add(looping(normalised(swell(bandNoise(half, 2500, 12000, 12), 6, 0.4), 0.6)), level(0.5)));
    {
        // The kerb's rumble: 25 bumps a second.
        const size_t n = blockSamples(0.48);
        Wave w = lowPass(noise(n, 13), 250);
        const double f = loopFrequency(25, n);
        for (size_t i = 0; i < n; ++i) w[i] *= 0.3 + std::max(0.0, std::sin(2 * kPi * f * double(i) / kRate));
        single("rumble", 1, car.add(looping(normalised(w, 0.8)), level(0.8)));
    }
    single("turbine", 1, car.add(looping(normalised(mix(tones(half, {{2800, 1.0}}), 1.0, bandNoise(half, 2000, 6000, 14), 0.8), 0.6)), level(0.4)));
    // The gear whine: 600 Hz with its octave at the engine speed it was recorded at.
    single("turbine2", 1, car.add(looping(normalised(tones(half, {{600, 1.0}, {1200, 0.4}, {1800, 0.15}}), 0.7)), level(0.6)));

    // Bank 2, the course's ambience.
    BankMaker ambience;
    const size_t second = blockSamples(1.0);
    single("air", 2, ambience.add(looping(normalised(swell(lowPass(noise(second, 20), 350), 1, 0.5), 0.7)), level(0.25)));
    single("city", 2, ambience.add(looping(normalised(mix(lowPass(noise(second, 21), 250), 1.0, tones(second, {{100, 1.0}, {200, 0.5}}), 0.02), 0.7)), level(0.3)));
    {
        // The crowd: a murmur of voices rising and falling, some shouts in it.
        Wave w = swell(swell(bandNoise(second, 300, 2500, 22), 3, 0.6), 1, 0.3);
        w = mix(w, 1.0, swell(tones(second, {{523, 0.02}, {659, 0.015}, {784, 0.01}}), 2, 1.0), 1.0);
        single("crowds", 2, ambience.add(looping(normalised(w, 0.75)), level(0.7)));
    }
    single("sea", 2, ambience.add(looping(normalised(swell(lowPass(noise(second, 23), 900), 1, 0.8), 0.7)), level(0.6)));
    const int tunnel = ambience.add(looping(normalised(lowPass(noise(half, 24), 120), 0.7)), level(0.5));
    name("tunnel", 2, tunnel, ambience.add(looping(normalised(lowPass(noise(half, 25), 120), 0.7)), level(0.5)));
    const int tunnel2 = ambience.add(looping(normalised(lowPass(noise(half, 26), 200), 0.7)), level(0.5));
    name("tunnel2", 2, tunnel2, ambience.add(looping(normalised(lowPass(noise(half, 27), 200), 0.7)), level(0.5)));

    // Bank 3, the Pod's voice: one run of notes for each of its moods.
    BankMaker pod;
    const struct {
        const char* name;
        std::vector<double> notes;
    } moods[] = {{"pod_genki", {880, 1175, 1568}},     {"pod_iya", {660, 440}},          {"pod_kowai1", {1400, 1300, 1400, 1300}},
                 {"pod_kowai2", {1200, 1100, 1000}},   {"pod_kyoro", {990, 1320, 990, 1320}}, {"pod_naku", {784, 698, 587}},
                 {"pod_nemui", {440, 392, 330}},      {"pod_odoroku", {700, 1760}},      {"pod_okoru", {330, 311, 330, 311}},
                 {"pod_sabishii", {587, 523}},        {"pod_wink", {1568, 2093}}};
    for (const auto& m : moods) single(m.name, 3, pod.add(once(chirp(m.notes, 0.12)), level(0.6)));

    files.emplace_back("sound/kz8sys.ins", as_string(system.bank()));
    files.emplace_back("sound/kz8se01.ins", as_string(car.bank()));
    files.emplace_back("sound/kz8se02.ins", as_string(ambience.bank()));
    files.emplace_back("sound/kz8pod.ins", as_string(pod.bank()));
    files.emplace_back("sound/rn_01.es", as_string(roadNoiseBank()));
    files.emplace_back("sound/se.inf", as_string(mb::seInf(names)));
}

coursebuild::SoundBlock courseSound(float straight, float halfCircle) {
    coursebuild::SoundBlock b;
    std::memcpy(b.tag, "DEMO", 4);
    const float radius = halfCircle / float(kPi);
    // The wind over the whole course.
    b.sources[0].push_back({{0, 0, 0}, {0, 0, 0}, {{0, 30, -radius, 1}}});
    // A stand on each side of the start line, cheering while the race passes between the
    // anchors 150 m before and after the line.
    coursebuild::SoundGroup stands{{-150, 0, 0}, {150, 0, 0}, {}};
    for (float x = -60; x <= 60; x += 60) {
        stands.points.push_back({x, 4, 22, 0.3f});
        stands.points.push_back({x, 4, -22, 0.3f});
    }
    b.sources[3].push_back(stands);
    // The sea along the far straight, 60 m beyond it.
    coursebuild::SoundGroup sea;
    for (float x = -straight / 2; x <= straight / 2; x += straight / 5) sea.points.push_back({x, 0, -2 * radius - 60, 0.6f});
    b.sources[4].push_back(sea);
    return b;
}

void raceMusic(DemoFiles& files) {
    // 16 s at 120 beats a minute: A minor, F, C and G, twice; a bass, an arpeggio, a pad, a kick
    // and a hi-hat, in stereo at 24 kHz.
    constexpr double rate = 24000, beat = 0.5;
    const size_t n = blockSamples(16.0, rate);
    Wave left(n, 0.0), right(n, 0.0);
    auto hz = [](double midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); };
    const int roots[4] = {57, 53, 48, 55};  // A3, F3, C3, G3
    const int thirds[4] = {3, 4, 4, 4};
    const Wave hats = bandNoise(n, 6000, 11000, 77);
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        const int bar = int(t / (4 * beat)) % 4;
        const double inBeat = std::fmod(t, beat), inEighth = std::fmod(t, beat / 2), inSixteenth = std::fmod(t, beat / 4);
        const int root = roots[bar];
        // Bass: the root an octave down on every eighth, plucked.
        const double bassHz = hz(root - 12);
        const double bass = std::exp(-inEighth * 8) * (std::sin(2 * kPi * bassHz * t) + 0.3 * std::sin(6 * kPi * bassHz * t));
        // Arpeggio: root, third, fifth, octave in sixteenths, two octaves up.
        const int step = int(t / (beat / 4)) % 4;
        const int arpNote = root + 12 + (step == 0 ? 0 : step == 1 ? thirds[bar] : step == 2 ? 7 : 12);
        const double arp = std::exp(-inSixteenth * 18) * std::sin(2 * kPi * hz(arpNote) * t);
        // Pad: the triad, soft.
        double pad = 0;
        for (int k : {0, thirds[bar], 7}) pad += std::sin(2 * kPi * hz(root + k) * t);
        // Kick on each beat, hi-hat on the off-beats.
        const double kick = std::exp(-inBeat * 25) * std::sin(2 * kPi * (50 + 60 * std::exp(-inBeat * 30)) * inBeat);
        const double hat = std::fmod(t + beat / 2, beat) < 0.04 ? hats[i] * std::exp(-std::fmod(t + beat / 2, beat) * 80) : 0.0;
        const double centre = 0.35 * bass + 0.45 * kick;
        left[i] = centre + 0.30 * arp + 0.05 * pad + 0.25 * hat;
        right[i] = centre + 0.18 * arp + 0.09 * pad + 0.35 * hat;
    }
    left = normalised(left, 0.6);
    right = normalised(right, 0.6);
    // Each channel's blocks padded with silent ones to whole runs of the interleave.
    constexpr uint32_t interleave = 0x800;
    std::vector<mb::Bytes> channels;
    for (const Wave* w : {&left, &right}) {
        const std::vector<int16_t> s = pcm(*w);
        mb::Bytes b = adpcm_encode(s.data(), s.size());
        b.resize((b.size() + interleave - 1) / interleave * interleave, 0);
        channels.push_back(std::move(b));
    }
    music_fixture::AdsFields head;
    head.rate = uint32_t(rate);
    head.channels = 2;
    head.interleave = interleave;
    files.emplace_back("bgm/demo_lap.ads", as_string(music_fixture::ads(head, music_fixture::ads_interleave(channels, interleave))));
    files.emplace_back("bgm/ads.txt",
                       "# bgm/ads.txt - the demo disc's streamed music: one song for the races and the demo race.\n"
                       "\n[group 2]\n"
                       "track demo_lap.ads\n"
                       "  title   Demo Lap\n"
                       "  artist  KZ8 Demo Band\n"
                       "\n[group 16]\n"
                       "track demo_lap.ads\n");
}

}  // namespace
}  // namespace synth

void add_sound_effects(DemoFiles& files) { synth::effectFiles(files); }
coursebuild::SoundBlock course_sound(float straight, float halfCircle) { return synth::courseSound(straight, halfCircle); }
void add_race_music(DemoFiles& files) { synth::raceMusic(files); }

}  // namespace demo_disc
