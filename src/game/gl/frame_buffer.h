// Buffers of the console's graphics memory and the operations that draw into them, show them,
// read them back, bind them as textures or copy one into another; the depth buffer selector; and
// textures that hold graphics memory of their own.
#pragma once

#include <cstdint>

struct RvgTexRecord;

struct FrameBuffer {
    int32_t address = -1;  // words; -1 none
    uint32_t psm = 0;
    int32_t width = 0, height = 0;
    int32_t fieldMode = 0;  // 0 whole frames, 1..4 half-height fields, 9 the full-height mode
    int32_t scanMask = 0;
    int32_t viewport[4] = {};
    bool drawn = false;  // set once a frame was drawn into it: only a drawn buffer is shown
    bool ownsVram = false;
    bool hasViewport = false;
    bool halfHeight = false;

    FrameBuffer() = default;
    FrameBuffer(const FrameBuffer&) = delete;
    FrameBuffer& operator=(const FrameBuffer&) = delete;
    ~FrameBuffer();

    void reset();
    // The name says in the logs who holds the memory.
    void create(uint32_t psm, int width, int height, const char* name = nullptr);
    void createLike(const FrameBuffer& other, uint32_t psm, const char* name = nullptr);
    void allocate(const char* name = nullptr);
    void releaseVram();
    // Every field but the ownership of the memory, which stays with the other.
    void assign(const FrameBuffer& other);
    void setAddress(int32_t address);
    void setFieldMode(int mode);
    void setViewport(int x, int y, int width, int height);
    int drawHeight() const;
    void drawInto() const;
    void setAsSource() const;
    void show() const;
    void bindAsTexture() const;
    void describeTexture(RvgTexRecord* record) const;
    void copyFrom(const FrameBuffer& source, int magnification, int minification) const;
    void copyViewportFrom(const FrameBuffer& source, float ignored = 0.0f, int ignoredFlag = 0) const;
    void readBack(void* destination, uint32_t psm) const;
};

// Two buffers drawn and shown in turn; the object runner flips the index after each frame.
struct FrameBufferPair {
    FrameBuffer buffer[2];
    int index = 0;
    FrameBuffer& current() { return buffer[index]; }
    FrameBuffer& other() { return buffer[1 - index]; }
    void flip() { index = 1 - index; }
};

// The Z formats: 0x30 Z32, 0x31 Z24, 0x32 Z16, 0x3A Z16S.
struct DepthBuffer {
    int32_t address = 0;
    uint32_t psm = 0x31;
    void apply() const;
};

// A buffer of a Z format serves as a depth buffer through its first two fields.
inline DepthBuffer depthOf(const FrameBuffer& buffer) { return {buffer.address, buffer.psm}; }

struct VramTexture {
    int32_t address = -1;
    int32_t size = 0;
    const RvgTexRecord* records = nullptr;
    int32_t count = 0;
    bool ownsRecords = false;
    uint64_t record[5] = {};  // an embedded texture record (TEX0, TEX1, MIPTBP1, MIPTBP2, CLAMP)

    VramTexture() = default;
    VramTexture(const VramTexture&) = delete;
    VramTexture& operator=(const VramTexture&) = delete;
    ~VramTexture();

    int32_t allocate(uint32_t words);
    void release();
    // Places a relocated Tex1 set in memory of its own and uploads it (recorded inside a frame,
    // at once outside one); a set that finds no room is noted as drawn from its own memory.
    void loadSet(void* set);
};
