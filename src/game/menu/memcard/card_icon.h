// The 3-D icon of a memory-card save directory: the model file (".ico") named in its "icon.sys",
// checked whole against its length, decoded into one model buffer with the lighting baked into
// the vertex colours and the texture unpacked, and the shape animation's weights and morph.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kzqx_menu {

// The decoded model: a header, then its arrays each on a 16-byte boundary, found by offsets from
// the start of the block.
struct CardIconModel {
    int32_t referenceCount;  // extra holders (0: one holder)
    int32_t valid;
    int32_t shapes;
    int32_t flag0;
    int32_t textureFlag;
    int32_t vertexCount;
    uint32_t positions;  // shapes x vertices x {s16 x, y, z}, shape-major
    uint32_t uvs;        // vertices x {s16 u, v}
    uint32_t colours;    // vertices x u32, the lit colour with alpha 0x80
    uint32_t animation;  // CardIconAnimation, then its frames with their keys
    uint32_t texture;    // 16384 u16 pixels, 0 when none
    int32_t heap;
    uint32_t background[4];

    const int16_t* positionData() const { return reinterpret_cast<const int16_t*>(base() + positions); }
    const int16_t* uvData() const { return reinterpret_cast<const int16_t*>(base() + uvs); }
    const uint32_t* colourData() const { return reinterpret_cast<const uint32_t*>(base() + colours); }
    const uint16_t* textureData() const {
        return texture ? reinterpret_cast<const uint16_t*>(base() + texture) : nullptr;
    }

private:
    const uint8_t* base() const { return reinterpret_cast<const uint8_t*>(this); }
};
static_assert(sizeof(CardIconModel) == 64, "the model header fits the size the file check gives");

struct CardIconAnimation {
    int32_t frameLength;
    float speed;
    float offset;
    int32_t frameCount;
};
struct CardIconKey {
    float time;
    float weight;
};

struct CardIconLights {
    float directions[3][3];
    float colours[3][3];
    float ambient[3];
};

constexpr int kCardIconShapeSlots = 8;
constexpr int kCardIconTextureSide = 128;

// From the "icon.sys" blocks: three {x, y, z, w} directions (normalised here), three {r, g, b, a}
// colours and the {r, g, b, a} ambient colour.
void cardIconLights(CardIconLights* out, const float directions[12], const float colours[12], const float ambient[4]);

// The model buffer size a file needs, or -1 (logged) when the file is refused.
int32_t cardIconModelSize(const uint8_t* file, size_t length);
// Decodes a file that passes the check into a buffer of at least its size; null when refused.
CardIconModel* cardIconDecode(void* buffer, size_t bufferSize, const uint8_t* file, size_t length,
                              const CardIconLights* lights);

// Each corner an "icon.sys" colour {u32 red, green, blue, unused}.
void cardIconSetBackground(CardIconModel* model, const uint32_t corners[4][4], uint32_t transparency);
// The weights (4096 for 1.0) of the 8 shapes at time t seconds.
void cardIconShapeWeights(const CardIconModel& model, float t, int32_t weights[kCardIconShapeSlots]);
// The vertex positions of the model at the weights: {x, y, z} per vertex.
void cardIconMorph(const CardIconModel& model, const int32_t weights[kCardIconShapeSlots], int16_t* out);

// The two icon heaps over blocks the memory-card screen lends, and the two fixed icon slots
// (slot 0 from heap 0, slot 1 from heap 1).
constexpr uint32_t kCardIconSlotSize = 153600;
void cardIconHeapAttach(int index, void* block, uint32_t size);
void cardIconHeapDetach(int index);
void cardIconSlotsCreate();
void cardIconSlotsDestroy();
// A model in heap 1; null with error 1 (the file is refused) or 2 (no heap 1 or no room).
CardIconModel* cardIconLoad(const uint8_t* file, size_t length, const CardIconLights* lights, int* error);
CardIconModel* cardIconSlotLoad(int slot, const uint8_t* file, size_t length, const CardIconLights* lights);
CardIconModel* cardIconSlotModel(int slot);
void cardIconSlotClear(int slot);
// One holder lets go; the last marks the model invalid and frees it once no frame being drawn
// can still use it (2 fields), unless told not to wait.
void cardIconRelease(CardIconModel* model, bool noWait);

}  // namespace kzqx_menu
