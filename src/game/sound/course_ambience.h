// Course ambience: the course file's sound block says where the ambient sounds come from (air,
// city, crowds, sea emitters; no samples). Each race frame the ambience sums, for every view's
// listener, the emitters' contributions, gates crowd groups by where the cars are on the
// course, finds tunnels under the listener, and drives a fixed set of looping notes and the
// reverb depth.
#pragma once

#include <cstdint>

#include "game/sound/effect_banks.h"

namespace kzqx_sound {

constexpr int kAmbientSources = 5;  // 0 air, 1 city, 2 a group not played, 3 crowds, 4 sea
constexpr int kAmbientCrowds = 3;
constexpr uint32_t kCourseSoundHeaderSize = 40;
constexpr uint32_t kAmbientGroupSize = 48;
constexpr uint32_t kAmbientPointSize = 16;

// The course's sound block inside the loaded course: the course's bytes and the block's offset
// in them (0: the course has none). Every pointer in the block is an offset in the course.
struct CourseSoundBlock {
    uint8_t* course = nullptr;
    uint32_t size = 0;
    uint32_t block = 0;
    bool present() const { return course && block; }
};

// Moves the block's pointers to where the course was loaded (the block's base word becomes its
// offset) after checking every source, group and point table lies inside the course. A damaged
// block is logged and nothing in it is changed; the caller drops it.
bool courseSoundRelocate(const CourseSoundBlock& b, const char* name);

// Where a point lies along the course's road: false when it is off the road.
using AmbientRoadLookup = bool (*)(void* user, float x, float y, float z, float* distance);

// Places every group: the crowd groups get the section of the course between their anchors.
void courseSoundPlace(const CourseSoundBlock& b, float courseLength, AmbientRoadLookup lookup, void* user);

// One view's listener for a frame.
struct AmbientView {
    float eye[3] = {};
    float right[3] = {1, 0, 0};
    float velocity[3] = {};
    int32_t surface = -1;  // the road triangle's surface flags under the eye, -1 none
};

// The frame's race: its views and the cars' course distances in race-position order.
struct AmbientRace {
    int32_t viewCount = 1;
    AmbientView view[4];
    int32_t carCount = 0;
    const float* carDistance = nullptr;
};

// What the frame played: levels x A for the four played sources, their pitch and priority,
// the tunnels' levels and the reverb depth.
struct AmbientOutput {
    float gain = 0;
    float left[kAmbientSources] = {}, right[kAmbientSources] = {}, doppler[kAmbientSources] = {};
    int32_t priority[kAmbientSources] = {};
    float tunnel = 0, tunnel2 = 0;
    int32_t reverbClass = 0;
};

struct AmbientSound {
    uint32_t active = 0;
    SoundNote note[kAmbientSources];  // air, city, the tunnel's first note, crowds, sea
    SoundNote tunnelSecond;
    SoundNote tunnel2First, tunnel2Second;
    float reverb_depth = 0.125f;
    uint32_t frames = 0;
    AmbientOutput last;
};

void initRaceAmbientSound(AmbientSound& a);
void startAmbientSound(AmbientSound& a);
void updateAmbientSound(AmbientSound& a, const CourseSoundBlock& b, const AmbientRace& race);
void stopAmbientSound(AmbientSound& a);

}  // namespace kzqx_sound
