// Prize models (".prm"): a small animated scene, a trophy, a licence card or a medal: a model
// set, two matrices animated by keyframes and up to eight lights. The file is loaded whole and
// relocated in place into offsets within its block, every offset and count checked first: a
// damaged file is refused whole. Its lights light it and each casts a flat shadow.
#pragma once

#include <cstdint>

struct PrizeModelSetContext {
    virtual ~PrizeModelSetContext() = default;
    float a[16] = {};
    float b[16] = {};
    float time = 0;  // in keys
};

// The header of a relocated prize model, as offsets within its block (0: none).
struct PrizeModelFile {
    float startTime, lastKey, loopKey, speed;  // speed in keys a frame
    uint32_t lightCount;                        // lights and shadows used (at most 8)
    uint32_t keysA, keysB, modelSet, lights;
    uint32_t keyCount;                          // keys of each animated matrix
    bool staticA, staticB;
};

// Relocates a prize model loaded at block (size bytes) once: the pointers become offsets
// within the block, the model set is relocated and the speed turned into keys a frame. A block
// already relocated is left alone. False (logged once with the name) when the file is damaged.
bool relocatePrizeModel(uint8_t* block, uint32_t size, const char* name);
// The header of a relocated block.
PrizeModelFile prizeModelFile(const uint8_t* block);

class PrizeBase {
public:
    PrizeBase() = default;
    virtual ~PrizeBase();
    PrizeBase(const PrizeBase&) = delete;
    PrizeBase& operator=(const PrizeBase&) = delete;

    // One frame of animation: time on by the speed, wrapped to the loop key; then the pose.
    virtual void advance();
    // Loads the file: into buffer when it fits (else a block of its own), or a new block
    // without one; then relocates it and resets the pose and the palette animations.
    virtual void load(const char* file, void* buffer, uint32_t size, int borrowed);
    // Frees the model's block unless it is borrowed.
    virtual void release();

    void start();
    void stop();
    // advance when animated, the time handed to the frame interpolation.
    void step();

    // The pose: reset (start time, identity matrices), at the context's time, reset to the loop.
    void resetPose();
    void pose();
    void resetToLoop();
    // The model under the current matrix: matrix A, the lights, a flat shadow for each light
    // (model 1 of the set, flattened along the light onto a plane just below), then model 0
    // under matrix B.
    void drawModel();

    uint8_t* model = nullptr;
    uint32_t modelSize = 0;
    PrizeModelSetContext context;
    bool showing = false;
    bool animated = false;
    bool borrowed = false;
};

// A light at (x, y, z) flattens a point onto the plane at height h along its direction: the
// matrix (the graphics library's order) that does so. y must not be 0.
void prizeShadowMatrix(const float light[4], float height, float out[16]);

// Draws the prize over the current picture at alpha, its origin moved by the offsets (pixels),
// through the prize projection.
void drawPrizeModel(PrizeBase& prize, float alpha, float offsetX, float offsetY);
