/*
 * Simulates and draws two kinds of particle, sparks and wheel smoke, each from a fixed block of
 * nodes split into a live and a free list linked by 16-bit indices. Emitting moves a node to the
 * live list, the time step (tick or update) ages and moves it and gives it back when it dies, and
 * draw turns the live list into quads in the frame's packet buffer. Smoke takes its look from the
 * course lighting block, so without one it neither emits, moves nor draws. It may also go through
 * a smaller buffer that is then added over the scene.
 */
#include "game/course_draw/course_particles.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <tuple>
#include <vector>

#include "base/stdlib/game_printf.h"
#include "files/settings/settings.h"
#include "game/course_draw/course_lighting.h"
#include "game/dynamics/course_layout.h"
#include "game/file/file_load.h"
#include "game/file/game_volume.h"
#include "game/gl/frame_buffer.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_draw.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_state.h"
#include "game/gl/gl_tex1.h"
#include "game/gl/gl_texture.h"
#include "game/gl/vu_context.h"
#include "kernel/game_heap.h"

namespace {

constexpr float kDegrees = 0.017453292f;
constexpr float kSquare = 1.2071068f;  // the half diagonal of a unit square's circle, (1 + sqrt 2) / 2
constexpr uint8_t kSmokeKinds[15] = {0, 0, 1, 2, 3, 4, 5, 0, 0, 0, 0, 0, 5, 5, 5};
// emit multiplies a puff's opacity by its frame's value, and its size follows from that opacity:
// for an amount of 1, frame 0 starts at 0.995 and frame 1 at 0.004, which leaves it almost nothing
// to show.
constexpr float kFrameSize[8] = {0.995322f, 0.004408f, 0.118569f, 0.510142f, 0.035250f, 0.767226f, 0.276326f, 0.941884f};
constexpr float kFrameSpin[8] = {0.00661152f, 1.0f, 0.726524f, 0.404117f, 0.99552f, 0.177035f, 0.699705f, 0.0528541f};

// A smoke kind's record in the course lighting: 17 words from 1232 + 68 x kind.
enum SmokeWord : uint32_t {
    kRed = 0, kGreen = 4, kBlue = 8, kOpacity = 12, kSizeFactor = 16, kGrowth = 20, kRise = 24, kSpin = 28, kFade = 32,
    kGravity = 44, kOpacityBase = 48, kFadeSpread = 64,
};
constexpr uint32_t kSmokeKindsAt = 1232, kSmokeKindBytes = 68, kBrightnessFloor = 2320, kDivisionAcross = 2324,
                   kBlendSelector = 2328, kDivisionDown = 2332;

// The smoke's buffer: its depth's Z format; the scene's buffers, depth and viewport kept round
// it; added over the scene (Cs x FIX + Cd); capabilities of the graphics library.
constexpr uint32_t kSmokeDepthPsm = 0x31, kSmokeKeptGroups = 0x887, kSmokeAdd = 104;
constexpr int kSmokeTexturing = 2, kSmokeAlphaTest = 4, kSmokeDepthTest = 5, kSmokeBlending = 6, kSmokeFog = 8;

// A division of the smoke's buffer: 1..64; any other value is 1.
int smokeDivision(const uint8_t* lighting, uint32_t at) {
    const int32_t d = int32_t(course::lightingWord(lighting, at));
    return d >= 1 && d <= 64 ? d : 1;
}

float kindValue(const uint8_t* lighting, int kind, uint32_t word) {
    return course::lightingFloat(lighting, kSmokeKindsAt + kSmokeKindBytes * uint32_t(kind) + word);
}

uint32_t floatBits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

float randomUnit() { return rvgRandom(); }

// A picture of the frame's packet buffer, or null when the frame has no room left.
template <class T>
T* frameArray(uint32_t bytes) {
    return static_cast<T*>(gfx_alloc_tail((bytes + 15) / 16));
}

// The texture coordinates of a whole picture's quad in strip order.
constexpr float kQuadUvs[8] = {0, 0, 0, 1, 1, 0, 1, 1};

// The view matrix's rows as the world's directions: right, up and towards the viewer.
struct ViewAxes {
    float m[16];
    float viewX(const float* p) const { return p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + m[12]; }
    float viewY(const float* p) const { return p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + m[13]; }
    float viewZ(const float* p) const { return p[0] * m[2] + p[1] * m[6] + p[2] * m[10] + m[14]; }
};

void* loadParticleTexture() {
    const char* path = "race/particle.img";
    FileEntry entry;
    if (fsFindEntry(path, &entry) != 0 || !(entry.flags & kFileEntryFile)) {
        gamePrintf("PC: sparks: %s is not there, sparks are drawn untextured\n", path);
        return nullptr;
    }
    const uint32_t size = fileLoadSize(path, 1);
    void* set = loadFile(path, nullptr, 0, 1);
    if (set && texture_set_relocate(set, size)) return set;
    gamePrintf("PC: sparks: %s is damaged, sparks are drawn untextured\n", path);
    if (set) gameHeapFree(set);
    return nullptr;
}

// The set drawn from its own memory (no graphics-memory allocator runs in a race).
void bindFirstTexture(const void* set) {
    if (!set) return;
    tex1_set_no_vram(const_cast<void*>(set), 1);
    if (const RvgTexRecord* r = texture_set_record_in(set, 0)) rvgBindTexture(r);
}

}  // namespace

const SparkSettings& sparkSettings() {
    static const SparkSettings s;
    return s;
}

// Finds the first stop whose life value (its fifth number) is below lifeLeft and mixes it with the
// stop before, so the stops must run from the longest life down. Between stops at 0.6 and 0.2 a
// life of 0.4 gives t = 0.5, an even mix. Above the first stop its colour is used unmixed, and
// when no stop lies below, the result is 0.
uint32_t sparkColour(float lifeLeft) {
    const SparkSettings& s = sparkSettings();
    float c[4] = {};
    for (int i = 0; i < 4; ++i) {
        if (!(s.stops[i][4] < lifeLeft)) continue;
        if (i == 0) {
            std::memcpy(c, s.stops[0], sizeof c);
        } else {
            const float t = (s.stops[i - 1][4] - lifeLeft) / (s.stops[i - 1][4] - s.stops[i][4]);
            for (int k = 0; k < 4; ++k) c[k] = (1.0f - t) * s.stops[i - 1][k] + t * s.stops[i][k];
        }
        break;
    }
    // A channel of 1.0 becomes 127 and 2.0 becomes 255; a higher one would wrap in the byte.
    auto byte = [](float v) { return uint32_t(uint8_t(int(v * 127.5f))); };
    return byte(c[3]) << 24 | byte(c[2]) << 16 | byte(c[1]) << 8 | byte(c[0]);
}

// --- sparks ------------------------------------------------------------------------------------

ParticleManager::ParticleManager() {
    block_ = gameHeapMemalign(16, sizeof(SparkNode) * kNodes);
    if (block_) {
        nodes_ = static_cast<SparkNode*>(block_);
        for (int i = 0; i < kNodes; ++i) new (&nodes_[i]) SparkNode{};
    }
    texture_ = loadParticleTexture();
    reset();
}

ParticleManager::~ParticleManager() {
    if (texture_) {
        // The mark that bindFirstTexture set is taken off while the set's memory is still there.
        tex1_set_no_vram(texture_, 0);
        gameHeapFree(texture_);
    }
    if (block_) gameHeapFree(block_);
}

// Puts every node back on the free list in index order, 0 first. Only the links are rewritten; old
// contents stay until emitSparks overwrites the node.
void ParticleManager::reset() {
    live_ = kNone;
    free_ = nodes_ ? 0 : kNone;
    for (int i = 0; nodes_ && i < kNodes; ++i) nodes_[i].next = i + 1 < kNodes ? uint16_t(i + 1) : kNone;
}

// Moves the head of the free list to the head of the live list, or returns null when none is free.
// The node is live at once with its old contents, so the caller must fill it and must keep its
// next.
SparkNode* ParticleManager::take() {
    if (free_ == kNone) return nullptr;
    SparkNode& n = nodes_[free_];
    free_ = n.next;
    n.next = live_;
    live_ = uint16_t(&n - nodes_);
    return &n;
}

int ParticleManager::liveCount() const {
    int n = 0;
    for (uint16_t i = live_; i != kNone; i = nodes_[i].next) ++n;
    return n;
}

void ParticleManager::emitSparks(const float position[3], const float velocity[3], const float plane[4], int count) {
    const SparkSettings& s = sparkSettings();
    const float h = std::sqrt(velocity[0] * velocity[0] + velocity[2] * velocity[2]);
    for (int i = 0; i < count; ++i) {
        SparkNode* n = take();
        if (!n) return;
        const float angle = (randomUnit() - 0.5f) * kDegrees * s.spread;
        const float speed = s.speedLeast + randomUnit() * (s.speedMost - s.speedLeast);
        const float c = std::cos(angle), sn = std::sin(angle);
        float v[3];
        v[0] = (velocity[0] * c - velocity[2] * sn) * speed;
        v[2] = (velocity[0] * sn + velocity[2] * c) * speed;
        const float r1 = randomUnit(), r2 = randomUnit();
        // The mean of two randoms less 0.5 lies in -0.5..0.5 and gathers round 0, so the vertical
        // scatter is mild more often than extreme. It grows with the horizontal speed h.
        v[1] = ((r1 + r2) * 0.5f - 0.5f) * h * s.verticalSpread + velocity[1];
        const float size = s.sizeLeast + randomUnit() * (s.sizeMost - s.sizeLeast);
        const float mass = size * size * size * s.density;
        const float life = s.lifeLeast + randomUnit() * (s.lifeMost - s.lifeLeast);
        // take has already linked the node into the live list; clearing it without keeping next
        // would cut off the rest of that list.
        const uint16_t next = n->next;
        *n = SparkNode{};
        n->next = next;
        std::memcpy(n->position, position, 12);
        n->position[3] = 1.0f;
        std::memcpy(n->velocity, v, sizeof v);
        n->inverseMass = 1.0f / mass;
        n->size = size;
        std::memcpy(n->plane, plane, 16);
        n->life = n->initialLife = life;
        n->colour = 0xFF229EFFu;
        const float speedOf = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) * 1024.0f;
        // Fixed point with 1024 as 1: a speed of 3 is stored as 3072, and the cap holds it just
        // under 32.
        n->speed = uint16_t(std::min(32767.0f, speedOf));
    }
}

// Steps and ages the live sparks. withClear drops flag bit 0, so the next draw only records where
// each spark is and shows no streak from a stale point.
void ParticleManager::tick(bool withClear, float dt) {
    const SparkSettings& s = sparkSettings();
    // link points at the index that leads to the current node, in live_ or in the node before, so
    // a dead spark can be unlinked without a second walk.
    uint16_t* link = &live_;
    while (*link != kNone) {
        SparkNode& n = nodes_[*link];
        if (withClear) n.flags &= uint16_t(~1u);
        n.life -= dt;
        if (n.life < 0.0f) {
            const uint16_t dead = *link;
            *link = n.next;
            n.next = free_;
            free_ = dead;
            continue;
        }
        for (int k = 0; k < 3; ++k) n.position[k] += n.velocity[k] * dt;
        // emitSparks made the mass density x size cubed, so this factor falls as 1 / size and
        // small sparks slow sooner.
        const float k = -n.size * n.size * s.drag * dt * n.inverseMass;
        // The drag is quadratic and taken per axis, and a negative k sets it against the motion: v
        // = -2 and k = -0.01 change v by +0.04.
        for (float& v : n.velocity) v += (v < 0.0f ? -1.0f : v > 0.0f ? 1.0f : 0.0f) * v * v * k;
        n.velocity[1] -= dt * s.gravity;
        const float age = n.initialLife - n.life;
        if (age > s.kickStart && age < s.kickEnd && randomUnit() < s.kickChance)
            n.velocity[1] += float(n.speed) * s.kickStrength / 1024.0f * dt * n.inverseMass;
        const float* p = n.plane;
        const float b = p[0] * n.position[0] + p[1] * n.position[1] + p[2] * n.position[2] + p[3];
        if (b < 0.0f) {
            n.life *= s.bounceLife;
            for (int j = 0; j < 3; ++j) n.position[j] -= p[j] * b;
            const float vn = n.velocity[0] * p[0] + n.velocity[1] * p[1] + n.velocity[2] * p[2];
            float vt[3];
            for (int j = 0; j < 3; ++j) vt[j] = n.velocity[j] - p[j] * vn;
            const float t = std::sqrt(vt[0] * vt[0] + vt[1] * vt[1] + vt[2] * vt[2]);
            // With no tangential part there is nothing to slow: only the bounce is kept.
            const float e = t > 0.0f ? 1.0f - 2.0f * s.restitution * s.friction * vn / t : -1.0f;
            // The first term reverses the sliding part along with the rest, and e * vt puts
            // sliding back: with restitution 0.5 and e = 1, half of vt remains.
            for (int j = 0; j < 3; ++j) n.velocity[j] = -s.restitution * n.velocity[j] + (e >= 0.0f ? e * vt[j] : 0.0f);
        }
        link = &n.next;
    }
}

void ParticleManager::draw() {
    if (live_ == kNone) return;
    ViewAxes view;
    rvgGetMatrix(view.m);
    rvgPushMatrix();
    // The view matrix was read above because the quads are built in view space here and go out
    // under an identity matrix.
    rvgLoadIdentity();
    rvgDepthMask(0);
    rvgEnable(6);
    rvgBlendFunc(72, 1.0f);
    if (texture_) {
        rvgEnable(2);
        bindFirstTexture(texture_);
    } else {
        rvgDisable(2);
    }
    auto* uvs = frameArray<float>(sizeof kQuadUvs);
    if (uvs) std::memcpy(uvs, kQuadUvs, sizeof kQuadUvs);
    rvgBeginBatch();
    for (uint16_t i = live_; i != kNone; i = nodes_[i].next) {
        SparkNode& n = nodes_[i];
        const float here[3] = {view.viewX(n.position), view.viewY(n.position), view.viewZ(n.position)};
        // A streak needs two points, so the first draw after emitting or after a clearing tick
        // only sets the flag and records the point.
        if (n.flags & 1) {
            // Across the segment by the size, and past its ends by the size.
            float dx = here[0] - n.previous[0], dy = here[1] - n.previous[1];
            const float length = std::sqrt(dx * dx + dy * dy);
            if (length > 0.0f) dx /= length, dy /= length;
            else dx = 1.0f, dy = 0.0f;
            // From (0, 0) to (1, 0) with size 0.1 the quad covers x -0.1..1.1 and y -0.1..0.1; a
            // spark that stood still becomes a square.
            const float s = n.size, ax = dx * s, ay = dy * s, nx = -dy * s, ny = dx * s;
            const float* a = n.previous;
            const float quad[12] = {a[0] - ax + nx, a[1] - ay + ny, a[2], a[0] - ax - nx, a[1] - ay - ny, a[2],
                                    here[0] + ax + nx, here[1] + ay + ny, here[2], here[0] + ax - nx, here[1] + ay - ny, here[2]};
            auto* corners = frameArray<float>(sizeof quad);
            auto* colours = frameArray<uint32_t>(16);
            if (corners && colours) {
                std::memcpy(corners, quad, sizeof quad);
                const uint32_t c = sparkColour(n.life);
                for (int k = 0; k < 4; ++k) colours[k] = c;
                rvgDrawBatched(corners, nullptr, colours, uvs, 4);
            }
        } else {
            n.flags |= 1;
        }
        // Kept in view space, so the next streak also shows the camera's own movement. It is
        // recorded even when the buffer had no room for the quad.
        std::memcpy(n.previous, here, sizeof here);
    }
    rvgEndBatch();
    rvgDisable(2);
    rvgDisable(6);
    rvgDepthMask(1);
    rvgPopMatrix();
}

// --- smoke -------------------------------------------------------------------------------------

int smokeKindOfSurface(int surface) { return surface >= 0 && surface < 15 ? kSmokeKinds[surface] : 0; }
float smokeFrameSize(int frame) { return kFrameSize[frame & 7]; }
float smokeFrameSpin(int frame) { return kFrameSpin[frame & 7]; }

ParticlePool::ParticlePool() {
    block_ = gameHeapMemalign(64, sizeof(SmokeParticle) * kParticles);
    if (block_) {
        particles_ = static_cast<SmokeParticle*>(block_);
        std::memset(block_, 0, sizeof(SmokeParticle) * kParticles);
    }
    clear();
}

ParticlePool::~ParticlePool() {
    if (block_) gameHeapFree(block_);
}

// Empties the live list as ParticleManager::reset does. It also reseeds rvgVu, which is global,
// with a fixed value, so the call reaches beyond this pool.
void ParticlePool::clear() {
    live_ = kNone;
    free_ = particles_ ? 0 : kNone;
    for (int i = 0; particles_ && i < kParticles; ++i) particles_[i].next = i + 1 < kParticles ? uint16_t(i + 1) : kNone;
    vu_seed(&rvgVu, floatBits(0.1f));
}

int ParticlePool::liveCount() const {
    int n = 0;
    for (uint16_t i = live_; i != kNone; i = particles_[i].next) ++n;
    return n;
}

void ParticlePool::emit(const WheelEffect& e) {
    if (!lighting_ || !particles_) return;
    const int kind = smokeKindOfSurface(e.surface);
    if (kindValue(lighting_, kind, kOpacity) < 0.01f || !(e.amount > 0.001f)) return;
    SmokeParticle* p = nullptr;
    if (free_ != kNone) {
        p = &particles_[free_];
        free_ = p->next;
        p->next = live_;
        live_ = uint16_t(p - particles_);
    } else {
        // The faintest live particle is taken over where it stands in the live list.
        float least = 0.0f;
        for (uint16_t i = live_; i != kNone; i = particles_[i].next) {
            const float f = particles_[i].opacity * particles_[i].opacity2;
            if (!p || f < least) p = &particles_[i], least = f;
        }
        if (!p) return;
    }
    const uint16_t next = p->next;
    const int frame = std::min(7, int(randomUnit() * 8.0f));
    // The low three bits hold the frame; bit 0x20 marks an odd wheel and makes update turn the
    // puff the other way.
    p->frame = uint8_t(frame | (e.wheel & 1 ? 0x20 : 0));
    p->kind = uint8_t(kind);
    const float floor = course::lightingFloat(lighting_, kBrightnessFloor);
    // With a floor of 0.25 and a brightness of 0.5 the shade is 0.625, and a colour of 1 is then
    // stored as 80.
    const float shade = floor + (1.0f - floor) * e.brightness;
    auto channel = [&](uint32_t word) { return uint8_t(std::clamp(kindValue(lighting_, kind, word) * shade * 128.0f, 0.0f, 255.0f)); };
    p->r = channel(kRed), p->g = channel(kGreen), p->b = channel(kBlue);
    p->opacity = e.amount * kFrameSize[frame];
    p->size = p->opacity * kindValue(lighting_, kind, kSizeFactor);
    p->rise = ((randomUnit() - 0.2f) * 0.3f + 1.0f) * kindValue(lighting_, kind, kRise);
    p->rotation = randomUnit() * 360.0f;
    // Mixes from the kind's base towards 1 as the opacity rises: base 0.5 and opacity 0.2 give
    // 0.6.
    p->opacity2 = (1.0f - p->opacity) * kindValue(lighting_, kind, kOpacityBase) + p->opacity;
    const float spread = float(course::lightingWord(lighting_, kSmokeKindsAt + kSmokeKindBytes * uint32_t(kind) + kFadeSpread));
    // The fade is 8.8 fixed point. The cap of 255 keeps the product at 65280 or less, inside 16
    // bits.
    p->fade = uint16_t(std::min(255.0f, randomUnit() * (spread + 0.2f) + 1.0f) * 256.0f);
    p->random = uint8_t(std::min(63.0f, randomUnit() * 64.0f));
    p->growth = uint16_t(((randomUnit() - 0.5f) * 0.2f + 1.0f) * 128.0f);
    p->x = e.position[0], p->y = e.position[1], p->z = e.position[2];
    std::memcpy(p->plane, e.plane, sizeof p->plane);
    // The plane's height under the puff, solved for y: the plane (0, 1, 0, -2) gives 2. update
    // moves a puff in y only, so the value holds for its whole life. A vertical plane has no such
    // height, and the puff's own y stands in.
    p->ground = p->plane[1] != 0.0f ? -(p->x * p->plane[0] + p->z * p->plane[2] + p->plane[3]) / p->plane[1] : p->y;
    p->next = next;
}

void ParticlePool::update(float dt) {
    if (!lighting_) return;
    uint16_t* link = &live_;
    while (*link != kNone) {
        SmokeParticle& p = particles_[*link];
        const int kind = p.kind;
        const float turn = kFrameSpin[p.frame & 7] / std::max(1.0f, p.size) * (p.frame & 0x20 ? 1.0f : -1.0f) *
                           kindValue(lighting_, kind, kSpin) * dt;
        p.rotation = std::fmod(p.rotation + turn, 360.0f);
        if (p.rotation < 0.0f) p.rotation += 360.0f;
        p.size += dt * kindValue(lighting_, kind, kGrowth) * float(p.growth) / 128.0f;
        p.opacity -= dt * kindValue(lighting_, kind, kFade) * float(p.fade) / 256.0f;
        p.rise -= dt * 9.81f * kindValue(lighting_, kind, kGravity);
        p.y += p.rise * dt;
        // A puff dies when its opacity is used up or when its centre has sunk more than 1.207 of
        // its size under the ground.
        if (p.opacity <= 0.0f || p.ground > p.y + p.size * kSquare) {
            const uint16_t dead = *link;
            *link = p.next;
            p.next = free_;
            free_ = dead;
            continue;
        }
        link = &p.next;
    }
}

// Draws straight into the scene, or through a reduced buffer when the lighting block asks for a
// division. The straight route is also the fallback when the buffer's conditions fail. mode
// reaches drawParticles only on the straight route; the buffer route passes 1, which leaves out
// the ground clipping.
void ParticlePool::draw(const FrameBuffer* sceneDepth, int mode) {
    const int across = smokeDivision(lighting_, kDivisionAcross), down = smokeDivision(lighting_, kDivisionDown);
    if ((across == 1 && down == 1) || !sceneDepth || sceneDepth->address < 0 || live_ == kNone || !textures_) {
        drawParticles(mode);
        return;
    }
    // A buffer of the scene's width (rounded up to 64) and height divided by the divisions, with a
    // reduced copy of the scene's depth, takes the particles; its picture is added over the scene's.
    uint32_t address = 0, psm = 0;
    int width = 0, height = 0;
    rvgGetDrawBuffer(&address, &psm, &width, &height);
    // A width of 600 rounds up to 640; with both divisions 2 and a height of 448 the buffer is 320
    // by 224.
    const int w = ((width + 63) & ~63) / across, h = height / down;
    int units[4] = {};
    rvgGetViewport(&units[0], &units[1], &units[2], &units[3]);
    // A part of the frame (a split screen's view) has no buffer of its own: its smoke goes in.
    if (w <= 0 || h <= 0 || units[0] != 0 || units[1] != 0 || units[2] != width) {
        drawParticles(mode);
        return;
    }
    for (auto [buffer, psm, name] : {std::tuple{&colour_, 0u, "smoke"}, {&depth_, kSmokeDepthPsm, "smoke depth"}})
        if (buffer->address < 0 || buffer->width != w || buffer->height != h) buffer->create(psm, w, h, name);
    FrameBuffer& colour = colour_;
    FrameBuffer& depth = depth_;
    if (colour.address < 0 || depth.address < 0) {
        drawParticles(mode);
        return;
    }
    rvgPushAttrib(kSmokeKeptGroups);
    depth.copyFrom(*sceneDepth, 0, 0);
    colour.drawInto();
    depthOf(depth).apply();
    rvgClearColor(0);
    rvgClear(1);
    drawParticles(1);
    rvgPopAttrib();

    const RvgContext& c = rvgContext;
    // Read after the pop, so these are the scene's own settings; they are put back once the
    // picture is drawn.
    const bool depthTest = c.depthTestOn, alphaTest = c.context[GS_TEST] & 1, fog = c.primAttributes & 0x20;
    const uint64_t blend = c.context[GS_ALPHA];
    rvgDisable(kSmokeDepthTest);
    rvgDisable(kSmokeAlphaTest);
    rvgDisable(kSmokeFog);
    rvgEnable(kSmokeTexturing);
    rvgEnable(kSmokeBlending);
    rvgBlendFunc(kSmokeAdd, 1.0f);
    RvgTexRecord r;
    colour.describeTexture(&r);
    rvgBindTexture(&r);
    rvgTexFunction(1);
    // The picture's last texel row and column are left out where the division smeared them.
    rvgDrawTexRect(0.0f, 0.0f, float(units[2]), float(units[3]), 0.0f, 0.0f, float(w - (down > 1 ? 1 : 0)),
                   float(h - (across > 1 ? 1 : 0)));
    rvgTexFunction(0);
    depthTest ? rvgEnable(kSmokeDepthTest) : rvgDisable(kSmokeDepthTest);
    alphaTest ? rvgEnable(kSmokeAlphaTest) : rvgDisable(kSmokeAlphaTest);
    fog ? rvgEnable(kSmokeFog) : rvgDisable(kSmokeFog);
    // The saved register holds the selector in its low word and the fixed factor in bits 32..39.
    rvgBlendFunci(uint32_t(blend), int(blend >> 32 & 0xFF));
}

// Picks the live puffs in view, orders them and sends each as a strip in one batch. The positions
// stay in world space under the view matrix already loaded, unlike the sparks', so view is read
// only for the depth and for the quad's directions.
void ParticlePool::drawParticles(int mode) {
    if (!textures_ || !lighting_ || live_ == kNone) return;
    ViewAxes view;
    rvgGetMatrix(view.m);
    struct Drawn {
        float depth;
        uint16_t index;
    };
    std::vector<Drawn> drawn;
    drawn.reserve(256);
    for (uint16_t i = live_; i != kNone; i = particles_[i].next) {
        const SmokeParticle& p = particles_[i];
        const float at[3] = {p.x, p.y, p.z};
        // The view looks along -z, so the sign is turned to make depth positive in front; the
        // negated test below also drops a NaN.
        const float depth = -view.viewZ(at);
        if (!(depth > near_ && depth < far_)) continue;
        const float half = p.size * kSquare;
        // This works out as depth greater than half the size, so a puff of size 1 is skipped when
        // it is nearer than 0.5.
        if (!(half / depth < 2.4142137f)) continue;
        const float low[3] = {p.x - half, p.y - half, p.z - half}, high[3] = {p.x + half, p.y + half, p.z + half};
        if (!rvgBoxClipTest(low, high)) continue;
        drawn.push_back({depth, i});
    }
    if (drawn.empty()) return;
    const int32_t selector = int32_t(course::lightingWord(lighting_, kBlendSelector));
    if (selector != 72)
        std::sort(drawn.begin(), drawn.end(), [](const Drawn& a, const Drawn& b) {
            return a.depth != b.depth ? a.depth > b.depth : a.index < b.index;
        });
    rvgBlendFunc(selector == 72 ? 72 : 68, 1.0f);
    rvgEnable(6);
    rvgEnable(2);
    bindFirstTexture(textures_);
    rvgDepthMask(0);
    const float percent = float(settings_smoke_opacity_percent(settings_smoke_opacity()));
    const float right[3] = {view.m[0], view.m[4], view.m[8]}, up[3] = {view.m[1], view.m[5], view.m[9]};
    rvgBeginBatch();
    for (const Drawn& d : drawn) {
        const SmokeParticle& p = particles_[d.index];
        float s, c;
        rvgSinCos(p.rotation, &s, &c);
        const float half = p.size;
        // The quad's corners turned by the rotation in the view's plane.
        struct Corner {
            float p[3], uv[2];
        };
        Corner corners[5];
        // The slot's index picks one of four quarters of the texture, index 2 giving (0, 0.5), so
        // a puff keeps its picture while it lives.
        const float cell[2] = {float(d.index & 1) * 0.5f, float((d.index >> 1) & 1) * 0.5f};
        const float signs[4][2] = {{-1, 1}, {-1, -1}, {1, 1}, {1, -1}};
        for (int k = 0; k < 4; ++k) {
            const float u = signs[k][0] * half, v = signs[k][1] * half;
            const float a = u * c - v * s, b = u * s + v * c;
            // right and up are the view's axes in world space, so the quad faces the viewer
            // whatever its rotation.
            for (int j = 0; j < 3; ++j) corners[k].p[j] = (j == 0 ? p.x : j == 1 ? p.y : p.z) + right[j] * a + up[j] * b;
            corners[k].uv[0] = cell[0] + (signs[k][0] > 0 ? 0.5f : 0.0f);
            corners[k].uv[1] = cell[1] + (signs[k][1] > 0 ? 0.0f : 0.5f);
        }
        int n = 4;
        Corner strip[6];
        if (mode == 0 && p.size <= 3.0f) {
            // Clipped against the ground plane: the quad as a polygon (0 1 3 2), kept above it.
            const Corner ring[4] = {corners[0], corners[1], corners[3], corners[2]};
            Corner kept[8];
            int m = 0;
            auto side = [&](const Corner& q) { return p.plane[0] * q.p[0] + p.plane[1] * q.p[1] + p.plane[2] * q.p[2] + p.plane[3]; };
            for (int k = 0; k < 4; ++k) {
                const Corner &a = ring[k], &b = ring[(k + 1) % 4];
                const float sa = side(a), sb = side(b);
                if (sa >= 0.0f) kept[m++] = a;
                // t is the share of the edge before the plane: sides 1 and -3 give 0.25. The signs
                // differ here, so sa - sb is not 0. The texture coordinates are cut at the same
                // share, which keeps the picture from being squeezed.
                if ((sa >= 0.0f) != (sb >= 0.0f)) {
                    const float t = sa / (sa - sb);
                    Corner x;
                    for (int j = 0; j < 3; ++j) x.p[j] = a.p[j] + (b.p[j] - a.p[j]) * t;
                    for (int j = 0; j < 2; ++j) x.uv[j] = a.uv[j] + (b.uv[j] - a.uv[j]) * t;
                    kept[m++] = x;
                }
            }
            if (m < 3) continue;
            // A convex polygon as a strip from both ends: 0, m-1, 1, m-2, ...
            n = 0;
            // Five corners go out as 0, 4, 1, 3, 2; the inner test stops the middle one from being
            // sent twice.
            for (int lo = 0, hi = m - 1; lo <= hi;) {
                strip[n++] = kept[lo++];
                if (lo <= hi) strip[n++] = kept[hi--];
            }
        } else {
            std::copy(corners, corners + 4, strip);
        }
        auto* positions = frameArray<float>(uint32_t(n) * 12);
        auto* uvs = frameArray<float>(uint32_t(n) * 8);
        auto* colours = frameArray<uint32_t>(uint32_t(n) * 4);
        // A full packet buffer ends the loop, not the function: the batch must still be closed and
        // the depth mask restored.
        if (!positions || !uvs || !colours) break;
        // The cap comes before the percentage from the settings, so that setting thins even the
        // densest puff: 0.5 x 0.8 x 0.5 x 255 = 51, and 50 percent stores 25.
        const float alpha = std::min(128.0f, p.opacity * p.opacity2 * kindValue(lighting_, p.kind, kOpacity) * 255.0f) *
                            percent / 100.0f;
        const uint32_t colour = uint32_t(p.r) | uint32_t(p.g) << 8 | uint32_t(p.b) << 16 | uint32_t(uint8_t(alpha)) << 24;
        for (int k = 0; k < n; ++k) {
            std::memcpy(positions + 3 * k, strip[k].p, 12);
            std::memcpy(uvs + 2 * k, strip[k].uv, 8);
            colours[k] = colour;
        }
        rvgDrawBatched(positions, nullptr, colours, uvs, n);
    }
    rvgEndBatch();
    rvgDepthMask(1);
    rvgDisable(2);
    rvgDisable(6);
}
