// The demo disc's car model files: one a model of the demo's cars ("car_a" of car_a1, car_a2 and
// car_c1, "car_b" of car_b1, "car_w" of the winged GT), each a body model set with its Tex1
// texture set, a tyre part with its Tex1 set and a wheel part, in the day folder the race loads
// from and the menu folder the menu car loads from; and each model's stock wheel (menu/wheel/),
// its wheel part alone. The eleven show-room presets of the menu car's camera and lights.
#pragma once

#include <cstdint>
#include <vector>

#include "demo_files.h"

namespace demo_disc {

void add_car_models(DemoFiles& files);
// The race's night models of the same cars (cars/night/): the day models with their lamps.
void add_night_car_models(DemoFiles& files);
// The body's one part, the data of its model packet (a lit box of six strips).
std::vector<uint8_t> car_body_part();
// The winged GT's model ("car_w") draws the body with a rear wing: the wing part lowered onto
// the roof, or raised by kCarWingLift on a post (two lit boxes), the frame its moving wing's
// position picks.
constexpr float kCarWingLift = 0.35f;
std::vector<uint8_t> car_wing_part(bool raised);
// The body's gloss (the data of its second packet, in the environment lighting): its top and
// sides again just outside, in texture code kCarGlossTexture (the environment map), each vertex
// grey at alpha kCarGlossAlpha (of 128): the map is laid half over the paint.
constexpr uint16_t kCarGlossTexture = 511;
constexpr uint32_t kCarGlossAlpha = 0x40;
// The model's material levels 2 and 3 for it: the map's colour is its vertices' times (level 2 -
// level 3 x the cosine of the angle it is seen at), a sixteenth of its brightness seen face on,
// an eighth edge on: a sheen that leaves the paint its red (the race's pictures are checked for
// the cars' paint).
constexpr float kCarGlossLevel = 0.125f, kCarGlossFacing = 0.0625f;
std::vector<uint8_t> car_gloss_part();
void add_showroom_presets(DemoFiles& files);

}  // namespace demo_disc
