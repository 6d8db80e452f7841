// The beat detection of a 4-minute song, and the disc music conversion of a bgm folder of ADPCM
// .ads files against a plain copy of the same files on the same disk.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <random>

#include <unistd.h>

#include "install_fixture.h"
#include "launcher/music/beats.h"
#include "launcher/music/music.h"
#include "tools/adpcm/adpcm_encoder.h"
#include "tools/music_files/music_file_fixtures.h"

namespace {
namespace fs = std::filesystem;
namespace mf = music_fixture;

// A listener that drops all reports and never asks for a stop, so each conversion runs to its end
// with next to no time spent on reporting.
class Quiet : public install::Listener {
public:
    void status(const std::wstring&) override {}
    void progress(uint64_t, uint64_t) override {}
    bool cancel_requested() override { return false; }
};

// 4 minutes at 44.1 kHz: a kick on every beat of 128 BPM, hi-hats on the off-beats, a bass line.
std::vector<float> four_minute_song() {
    const int rate = 44100;
    std::vector<float> s(size_t(240 * rate));
    // The fixed seed gives the same noise, and so the same song, in every run.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    const double beat = 60.0 / 128;
    for (size_t i = 0; i < s.size(); ++i) {
        // A beat lasts 60 / 128 = 0.46875 s. in_beat is the time since the last beat; off is the
        // same shifted by half a beat, so it is 0 at 0.234375 s, halfway between two beats.
        const double t = double(i) / rate, in_beat = std::fmod(t, beat), off = std::fmod(t + beat / 2, beat);
        // The kick's frequency term falls from 110 towards 50 Hz while its level dies away.
        const double kick = std::exp(-in_beat * 25) * std::sin(2 * 3.14159265 * (50 + 60 * std::exp(-in_beat * 30)) * in_beat);
        const double hat = off < 0.04 ? 0.3 * noise(random) * std::exp(-off * 80) : 0.0;
        const double bass = 0.2 * std::sin(2 * 3.14159265 * 55 * t);
        // The parts reach at most 0.5, 0.3 and 0.2, so the sum stays within -1 to 1 and needs no
        // clipping.
        s[i] = float(0.5 * kick + hat + bass);
    }
    return s;
}

void BM_BeatDetectionOfAFourMinuteSong(benchmark::State& state) {
    // Static, so the song is made once and before the timed loop.
    static const std::vector<float> song = four_minute_song();
    for (auto _ : state) {
        beats::Result r;
        if (!beats::detect(song.data(), int(song.size()), 44100, 128, r)) state.SkipWithError("no beats");
        // Keeps the compiler from dropping the result as unused.
        benchmark::DoNotOptimize(r.beats.data());
    }
}

struct MusicSetup {
    TempFolder folder{"music_benchmark"};
    uint64_t bytes = 0;
    std::vector<std::string> names;
    MusicSetup() {
        fs::create_directories(fs::u8path(folder.at("source")));
        std::mt19937 random(5);
        std::uniform_int_distribution<int> sample(-12000, 12000);
        // Four songs of 2 minutes, stereo 48 kHz ADPCM (about 3.8 MB each).
        for (int k = 0; k < 4; ++k) {
            std::vector<mf::Bytes> channels;
            for (int c = 0; c < 2; ++c) {
                std::vector<int16_t> pcm(48000 * 120);
                // The noise reaches 3000 and the sine 8000, so the sum of at most 11000 fits 16
                // bits.
                for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(sample(random) / 4 + 8000 * std::sin(0.01 * double(i)));
                mf::Bytes b = adpcm_encode(pcm.data(), pcm.size());
                // Rounds each channel up to whole interleave blocks of 0x800 bytes, filled with
                // zeros: 0x900 bytes would become 0x1000.
                b.resize((b.size() + 0x7FF) / 0x800 * 0x800, 0);
                channels.push_back(std::move(b));
            }
            mf::AdsFields f;
            f.rate = 48000;
            f.interleave = 0x800;
            const mf::Bytes ads = mf::ads(f, mf::ads_interleave(channels, 0x800));
            names.push_back("song" + std::to_string(k) + ".ads");
            write_text(folder.at("source/" + names.back()), std::string(ads.begin(), ads.end()));
            bytes += ads.size();
        }
        ::sync();
    }
};

MusicSetup& music_setup() {
    // Made on the first call and then shared, so both disc benchmarks work from the same source
    // files.
    static MusicSetup s;
    return s;
}

// Each run into a fresh bgm folder holding the .ads files (put there untimed).
void BM_ConvertDiscMusic(benchmark::State& state) {
    MusicSetup& s = music_setup();
    const fs::path data = fs::u8path(s.folder.at("data")), bgm = data / "bgm";
    for (auto _ : state) {
        // The conversion removes the .ads files it has converted, so every run needs them put
        // back, with the timer stopped.
        state.PauseTiming();
        fs::remove_all(data);
        fs::create_directories(bgm);
        for (const std::string& name : s.names) fs::copy_file(fs::u8path(s.folder.at("source/" + name)), bgm / name);
        ::sync();
        // The timer starts only after the sync, so writing the fresh copies to disk is not counted
        // as conversion time.
        state.ResumeTiming();
        Quiet quiet;
        std::wstring message;
        // Finishing with problems counts as a failure too, as files left unconverted would make
        // the run look faster than it is.
        if (music::convert_disc_music(s.folder.wide_at("data"), quiet, message) != music::convert_done) {
            state.SkipWithError(wide_to_utf8(message).c_str());
        }
    }
    // Counts the .ads bytes read, not the WAV bytes written, so the rate compares directly with
    // that of the plain copy.
    state.SetBytesProcessed(int64_t(state.iterations() * s.bytes));
}

// The reference: the same .ads files copied into another folder of the same disk.
void BM_PlainCopyOfTheAdsFiles(benchmark::State& state) {
    MusicSetup& s = music_setup();
    const fs::path to = fs::u8path(s.folder.at("copy"));
    for (auto _ : state) {
        state.PauseTiming();
        // copy_file throws if its target exists, so the last run's copies have to go first.
        fs::remove_all(to);
        fs::create_directories(to);
        ::sync();
        state.ResumeTiming();
        for (const std::string& name : s.names) fs::copy_file(fs::u8path(s.folder.at("source/" + name)), to / name);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * s.bytes));
}

}  // namespace

// The iteration counts are fixed here, so the library does not pick its own from the measured
// time.
BENCHMARK(BM_BeatDetectionOfAFourMinuteSong)->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK(BM_ConvertDiscMusic)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PlainCopyOfTheAdsFiles)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_MAIN();
