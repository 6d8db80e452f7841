// Decoding speed of a race song in .mp3 through the game's reader (Media Foundation's source
// reader, as the music feeder drives it): the whole file decoded seven times, each pass from a
// fresh open, printed as times real time (the reference: the song's own length, from the frames
// decoded), the median of the passes and their middle half, by wall time and by the process's
// processor time (the decoder may run on threads of its own). Run by hand, not a test:
//   KZ8_WINE_GSTREAMER=1 scripts/wine-exec build/win64-bench/bin/bgm_mp3_bench.exe [song.mp3]
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/movie/mp4/mp4_audio.h"
#include "support/bench_stats.h"

namespace {

double processor_seconds() {
    FILETIME created, ended, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user)) return 0;
    auto seconds = [](const FILETIME& t) {
        return double(uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

struct Pass {
    double wall = 0, processor = 0, song = 0;  // seconds
    bool ok = false;
};

// One decode of the whole file into the float frames the music stream takes.
Pass decode_once(const std::wstring& path) {
    Pass pass;
    const auto t0 = std::chrono::steady_clock::now();
    const double p0 = processor_seconds();
    mp4_audio_reader reader;
    if (!mp4_open_audio(&reader, path.c_str(), "bench song")) return pass;
    const size_t channels = size_t(reader.channels > 2 ? 2 : reader.channels);
    std::vector<int16_t> samples;
    std::vector<float> frames;
    uint64_t decoded = 0;
    while (mp4_read_audio(&reader, &samples)) {
        frames.resize(samples.size());
        for (size_t i = 0; i < samples.size(); ++i) frames[i] = float(samples[i]) / 32768.0f;
        decoded += channels ? samples.size() / channels : 0;
        samples.clear();
    }
    const int32_t rate = reader.rate;  // the close clears the reader
    mp4_audio_close(&reader);
    pass.processor = processor_seconds() - p0;
    pass.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    pass.song = rate > 0 ? double(decoded) / rate : 0;
    pass.ok = decoded > 0;
    return pass;
}

std::wstring beside_program(const wchar_t* name) {
    wchar_t program[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::wstring folder(program, n);
    const size_t slash = folder.find_last_of(L"\\/");
    return (slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash + 1)) + name;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring path = argc > 1 ? argv[1] : beside_program(L"bgm_bench.mp3");
    if (!media_foundation_thread_ready()) {
        std::printf("Media Foundation cannot be used here\n");
        return 1;
    }
    // Seven passes; times real time of each, then their median and middle half.
    std::vector<double> wall, processor;
    for (int round = 0; round < 7; ++round) {
        const Pass pass = decode_once(path);
        if (!pass.ok) {
            // Under Wine, Media Foundation decodes MP3 through GStreamer's 64-bit plugins.
            std::printf("%ls does not decode through Media Foundation here\n", path.c_str());
            return 1;
        }
        std::printf("pass %d: %.1f s of music in %.0f ms (processor %.0f ms)\n", round + 1, pass.song,
                    pass.wall * 1000, pass.processor * 1000);
        wall.push_back(pass.song / pass.wall);
        if (pass.processor > 0) processor.push_back(pass.song / pass.processor);
    }
    std::printf("\n%-28s %12s %15s\n", "path", "x real time", "middle half");
    std::printf("%-28s %12.1f %7.1f..%-6.1f\n", "mp3 decode (wall)", bench_ratio::quantile(wall, 0.5),
                bench_ratio::quantile(wall, 0.25), bench_ratio::quantile(wall, 0.75));
    if (!processor.empty()) {
        std::printf("%-28s %12.1f %7.1f..%-6.1f\n", "mp3 decode (processor)", bench_ratio::quantile(processor, 0.5),
                    bench_ratio::quantile(processor, 0.25), bench_ratio::quantile(processor, 0.75));
    }
    return 0;
}
