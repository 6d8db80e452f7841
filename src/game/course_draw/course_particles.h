// The race's two particle systems. Sparks: small bodies with drag, gravity and a bounce on the
// ground plane they were born over, drawn as glowing streaks from where they were last frame to
// where they are now, their colour running through a gradient as they age. Tyre smoke and dust:
// 1024 soft sprites that the wheels emit every tick, chosen by the surface under each wheel and
// shaded by the course lighting; they rise, spin, grow and fade, and are drawn sorted by depth
// and kept above the road.
#pragma once

#include "game/gl/frame_buffer.h"

#include <cstddef>
#include <cstdint>

#include "game/dynamics/wheel_effect.h"

// Constants of the sparks, one record for the program.
struct SparkSettings {
    float drag = 0.349999f;
    float gravity = 9.81f;
    float restitution = 0.499998f;
    float friction = 0.499998f;
    float spread = 10.0f;  // degrees
    float speedLeast = 0.299998f, speedMost = 0.699998f;
    float verticalSpread = 0.199999f;
    float sizeLeast = 0.009998f, sizeMost = 0.029998f;
    float density = 500.0f;
    float lifeLeast = 0.599999f, lifeMost = 1.999997f;
    float bounceLife = 0.599999f;
    float stops[4][5] = {{1.0f, 0.6f, 0.2f, 1.0f, 0.8f},
                         {1.0f, 0.5f, 0.0f, 1.0f, 0.4f},
                         {0.8f, 0.0f, 0.0f, 1.0f, 0.15f},
                         {0.2f, 0.0f, 0.0f, 1.0f, 0.0f}};
    float kickStart = 0.089998f, kickEnd = 0.109999f;
    float kickChance = 0.899999f;
    float kickStrength = 0.024999f;
};
const SparkSettings& sparkSettings();

// A spark (84 bytes).
struct SparkNode {
    uint16_t next;   // node number, kNone at the end
    uint16_t flags;  // bit 0: drawn once, the previous point is valid
    uint16_t speed;  // initial speed x 1024, at most 32767
    uint16_t spare;
    float position[4];
    float velocity[3];
    float inverseMass;
    float size;
    float plane[4];
    float life, initialLife;
    uint32_t colour;
    float previous[3];  // the view-space point of the last draw
};
static_assert(sizeof(SparkNode) == 84);

class ParticleManager {
public:
    static constexpr int kNodes = 512;
    static constexpr uint16_t kNone = 0xFFFF;

    // Allocates the nodes, loads the particle texture ("race/particle.img"), resets.
    ParticleManager();
    ~ParticleManager();
    ParticleManager(const ParticleManager&) = delete;
    ParticleManager& operator=(const ParticleManager&) = delete;

    // Every node free in order, none live.
    void reset();
    // A node from the free list put at the head of the live list; null when none is free.
    SparkNode* take();
    // Up to count new sparks thrown from the point along the velocity (drawing frame), born over
    // the ground plane (normal and d).
    void emitSparks(const float position[3], const float velocity[3], const float plane[4], int count);
    // Steps every live spark by dt; a spark whose life ran out goes back to the free list.
    // withClear: each spark's drawn mark is cleared first.
    void tick(bool withClear, float dt);
    // Nothing without a live spark; else one batch of streaks.
    void draw();

    int liveCount() const;
    uint16_t liveHead() const { return live_; }
    uint16_t freeHead() const { return free_; }
    SparkNode& node(int i) { return nodes_[i]; }

private:
    SparkNode* nodes_ = nullptr;
    void* block_ = nullptr;
    uint16_t free_ = kNone, live_ = kNone;
    void* texture_ = nullptr;
};

// The colour of a spark with `lifeLeft` seconds to live, packed (a << 24 | b << 16 | g << 8 | r,
// each x 127.5).
uint32_t sparkColour(float lifeLeft);

// A smoke particle (64 bytes).
struct SmokeParticle {
    uint16_t next;     // particle number, -1 at the end
    uint8_t frame;     // 0..7; bit 5 spins it the other way
    uint8_t kind;      // 0..5
    uint8_t r, g, b;   // 128 full
    uint8_t random;    // 0..63
    float size;
    float opacity, opacity2;
    float rotation;    // degrees
    float rise;
    uint16_t fade;     // x 256
    uint16_t growth;   // x 128
    float x, y, z;
    float ground;      // the ground height under it
    float plane[4];
};
static_assert(sizeof(SmokeParticle) == 64);

class ParticlePool {
public:
    static constexpr int kParticles = 1024;
    static constexpr uint16_t kNone = 0xFFFF;

    ParticlePool();
    ~ParticlePool();
    ParticlePool(const ParticlePool&) = delete;
    ParticlePool& operator=(const ParticlePool&) = delete;

    // None live, all free in order; the graphics library's random numbers restarted from their
    // fixed seed so that a race's smoke repeats.
    void clear();
    void setTextures(const void* textureSet) { textures_ = textureSet; }
    // The course lighting block the kinds, colours and blend come from (null: no smoke).
    void setLighting(const uint8_t* lighting) { lighting_ = lighting; }
    // The view's near and far limits: particles outside them are not drawn.
    void setDepthRange(float nearLimit, float farLimit) { near_ = nearLimit, far_ = farLimit; }
    void emit(const WheelEffect& effect);
    void update(float dt);
    // Draws the live particles over the scene (mode 1: all as flat rotated quads); where the
    // lighting divides the smoke's buffer, through a smaller buffer over the scene's depth.
    void draw(const FrameBuffer* sceneDepth, int mode);
    void drawParticles(int mode);

    int liveCount() const;
    uint16_t liveHead() const { return live_; }
    const SmokeParticle& particle(int i) const { return particles_[i]; }

private:
    SmokeParticle* particles_ = nullptr;
    void* block_ = nullptr;
    uint16_t live_ = kNone, free_ = kNone;
    const void* textures_ = nullptr;
    const uint8_t* lighting_ = nullptr;
    float near_ = 0.1f, far_ = 10000.0f;
    // The divided buffer and its depth, held from draw to draw (taken again on a change of size).
    FrameBuffer colour_, depth_;
};

// The smoke kind (0..5) of a wheel's surface kind.
int smokeKindOfSurface(int surface);
// The size and spin factors of a particle's frame (0..7).
float smokeFrameSize(int frame);
float smokeFrameSpin(int frame);
