// kz8_make_camera_tracks: writes a small synthetic camera-track set (three laps of a 1000 m
// course, a camera every 250 m, one zone) for demo data, manual tests and fuzz seeds.
//   kz8_make_camera_tracks OUT [BASE_HEX]
#include <cstdio>
#include <cstdlib>

#include "camera_track_builder.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: kz8_make_camera_tracks OUT [BASE_HEX]\n");
        return 2;
    }
    camtrackbuild::Set set;
    if (argc > 2) set.base = uint32_t(std::strtoul(argv[2], nullptr, 16));
    set.lapLength = 1000;
    set.endPosition = 3000;
    for (int i = 0; i < 10; ++i) {
        float start = 50.0f + 250.0f * float(i);
        set.tracks.push_back(camtrackbuild::straightTrack(start, start + 300.0f, float(i), 100.0f, 2.0f));
    }
    set.spare.push_back(camtrackbuild::straightTrack(0, 500, 1, 1, 1));
    set.zones.push_back({100.0f, 180.0f, 1});
    auto bytes = camtrackbuild::build(set);
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "kz8_make_camera_tracks: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%s: %zu bytes, %zu cameras\n", argv[1], bytes.size(), set.tracks.size());
    return 0;
}
