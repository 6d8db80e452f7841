// A particle field: a box of small drops around the viewer. The drops drift by fixed velocities;
// when drawn each is wrapped into a box centred in front of the camera, so the field never runs
// out, and drawn as a small strip that samples the picture behind it at half strength.
#pragma once

#include <cstdint>

struct FieldParticle {
    float position[4];  // x, y, z, 1
    float velocity[4];  // x, y, z, 0
};
static_assert(sizeof(FieldParticle) == 32);

struct ParticleField {
    float centre[3];
    uint32_t spare;
    float dropSize;
    float boxSize;
    float verticalBoxSize;
    float distance;
    float rangeX;
    float verticalVelocity;
    float rangeZ;
    FieldParticle* particles;  // owned by the caller
    int32_t count;
};

// Clears the centre, sets the defaults and places every particle.
void particleFieldInit(ParticleField* field, FieldParticle* particles, int32_t count);
// New sizes and velocities (the same range across x and z); every particle is placed again.
void particleFieldSet(ParticleField* field, float dropSize, float boxSize, float verticalBoxSize, float distance,
                      float range, float verticalVelocity);
// Each particle moves by its velocity once.
void particleFieldStep(ParticleField* field);
void particleFieldDraw(ParticleField* field);
