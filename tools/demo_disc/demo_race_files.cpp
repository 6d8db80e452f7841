#include "demo_race_files.h"

#include "camera_track_builder/camera_track_builder.h"
#include "course_builder/course_builder.h"
#include "music_builder/music_builder.h"

namespace demo_disc {
namespace {

// A 3000 m loop: two 1000 m straights and two 500 m half circles, with its racing lines.
std::string course() {
    const float straight = 1000.0f, half = 500.0f;
    coursebuild::Course c = coursebuild::loop(straight, half);
    coursebuild::addLoopLines(c, straight, half);
    // The cars' light where the road has no lamps: the course's car light 0, a sun high over the
    // road (the drawing frame's y points up) behind the cars' start, with its ambient, diffuse
    // and specular colours, each at full strength whatever the wheels' light (its floor value 1).
    c.lightingFlags = 1;
    c.lightingFloats = {{208, 0.35f}, {212, 0.85f}, {216, -0.4f}, {220, 0.0f},  // direction to the sun
                        {224, 0.5f},  {228, 0.5f},  {232, 0.5f},  {236, 1.0f},  // ambient
                        {240, 1.0f},  {244, 1.0f},  {248, 0.95f}, {252, 1.0f},  // diffuse
                        {256, 0.6f},  {260, 0.6f},  {264, 0.6f},  {268, 1.0f},  // specular
                        {2764, 1.0f}, {2748, 1.0f}, {2756, 1.0f}};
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
