// The demo disc's sounds, synthesised here (noise, tones and envelopes) and encoded with the
// project's ADPCM encoder: the effect banks with sound/se.inf naming every sound, the course's
// sound block placing the ambience, and a race song with the music list that names it.
#pragma once

#include "course_builder/course_builder.h"
#include "demo_files.h"

namespace demo_disc {

// sound/kz8sys.ins (menus, count-down), kz8se01.ins (the cars' whine, squeal, kerb, road and
// contact sounds), kz8se02.ins (ambience), kz8pod.ins (the Pod's voice), rn_01.es (road noise)
// and sound/se.inf.
void add_sound_effects(DemoFiles& files);
// The ambience of the demo loop (straights and half circles of these lengths): wind over the
// course, stands either side of the start line, the sea beyond the far straight.
coursebuild::SoundBlock course_sound(float straight, float halfCircle);
// bgm/demo_lap.ads (ADPCM, stereo) as the race song and the demo race's music of bgm/ads.txt.
void add_race_music(DemoFiles& files);

}  // namespace demo_disc
