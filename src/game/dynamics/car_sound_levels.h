// The levels the car's sound reads from its dynamics, and the sound tuning block they come from.
#pragma once

#include <cstdint>

#include "game/dynamics/car_dynamics.h"

namespace dynamics {

// The sound tuning block: twelve 40-byte curve rows (squeal level, squeal pitch and roll level,
// four surface classes each), then single bytes up to byte 518.
constexpr int kSoundTuningBytes = 520;
constexpr int kSoundTuningRowBytes = 40;

// The tuning's values as the sounds use them.
struct SoundTuning {
    float whineLow, whineHigh, whineSpeed, whineSlope, whinePitchAtRest;
    float rollGainNarrow, rollGainWide, rollVolumeGain, rollSpeedLow, rollSpeedHigh, rollPitchLow, rollPitchHigh,
        rollLimit;
    float roadScale;
    float roadLayerGain, roadLayerSpeedLow, roadLayerSpeedHigh, roadLayerRpmLow, roadLayerRpmHigh, roadLayerLimit;
    float roadNoteGain, roadNoteSpeedLow, roadNoteSpeedHigh, roadNotePitchLow, roadNotePitchHigh, roadNoteLimit;
    float engineGain[2];
    float turboDecay, blowOffDecay;
    float kerbGain, kerbSpeedLow, kerbSpeedHigh, kerbPitchLow, kerbPitchHigh;
    float contactGain;
};

// The dynamics' own block (its class-0 rows stand in the built-in defaults).
const uint8_t* soundTuningBlock();
// Puts the block's point counts, bounds and ordered pairs right (in place).
void tyreSoundTableRepair(uint8_t* table);
// The single-byte values of a (repaired) block.
SoundTuning soundTuningValues(const uint8_t* table);
// At the conductor's start: the block repaired into the tuning in use.
void tyre_sound_setup();
const SoundTuning& soundTuning();

// The engine sound's two layer levels (0..127), each step after the collisions: layer 0 follows
// how far the accelerator stands from the throttle that holds the engine's speed, layer 1 rises
// from 40 % to full as the accelerator goes beyond it; each is averaged with the last step's.
// The turbo's level and the blow-off's decay.
void updateEngineSoundLevels(CarDynamics& car);

// Each wheel's squeal (or kerb rumble) level and pitch, each step after the collisions, from its
// slip and speed over the curves of its surface's class; a wheel off the ground keeps them 5
// steps. Rolling off the tarmac dirties the car (8 times faster on a tarmac course).
void updateTyreSounds(CarDynamics& car, int courseSurface);
// The wheel's last roll level (0..1) of the tyre sounds' roll curves.
float tyreRollLevel(const CarDynamics& car, int wheel);

// The gear whine's volume, its pitch as out-value.
float engine_whine_level(const CarDynamics& car, float* pitch);
// The road note's volume by the car's speed, its pitch as out-value.
float road_note_level(const CarDynamics& car, float* pitch);
// The road layer's volume by the car's speed, the rpm it crossfades on as out-value.
float road_layer_level(const CarDynamics& car, uint16_t* rpm);
// A wheel's rolling sound on tarmac and kerbs: its volume, its pitch as out-value.
float wheel_roll_level(const CarDynamics& car, int wheel, float* pitch);

// A contact from the collisions (kind 0 a wall, 1 a car, 2 other; the strength as they give it):
// kept when it is the frame's strongest.
void carContactSound(CarDynamics& car, int kind, int detail, float strength);
// The frame's contacts forgotten (the step's start).
void carClearFrameEvents(CarDynamics& car);
// The frame's strongest contact times the contact gain, its kind and detail as out-values.
float contact_sound_level(const CarDynamics& car, float* one, int* kind, int* detail);

}  // namespace dynamics
