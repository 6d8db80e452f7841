#include "demo_race_files.h"

#include "camera_track_builder/camera_track_builder.h"
#include "course_builder/course_builder.h"
#include "music_builder/music_builder.h"

namespace demo_disc {
namespace {

// A 3000 m loop: two 1000 m straights and two 500 m half circles, with its racing lines and its
// scenery.
std::string course() {
    const float straight = 1000.0f, half = 500.0f;
    coursebuild::Course c = coursebuild::loop(straight, half);
    coursebuild::addLoopLines(c, straight, half);
    coursebuild::addLoopScenery(c, straight, half);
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

}  // namespace

void add_race_files(DemoFiles& files) {
    files.emplace_back("courses/US/a", course());
    const std::string tracks = camera_tracks();
    files.emplace_back("cameras/start.cam", tracks);
    files.emplace_back("cameras/attach.cam", tracks);
    // No brake discs or calipers.
    files.emplace_back("race/brake.bin", std::string(64, '\0'));
}

// One song for the "main01" set: a held note over a silent sample.
void add_music(DemoFiles& files) {
    const music_builder::DemoMusic music = music_builder::demoMusic();
    files.emplace_back("music/music.seq", as_string(music.seq));
    files.emplace_back("music/music.ins", as_string(music.ins));
    files.emplace_back("music/music.inf", as_string(music.inf));
}

}  // namespace demo_disc
