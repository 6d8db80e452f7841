// The block every saved object shares: a 64-byte header (lengths, version, CRC-32 of the stored
// body, the name "Base") and the body stored with every byte complemented; and the registry that
// makes a saved object from its kind name.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Serialize {

class Base;

struct ClassRoutines {
    Base* (*create)(const char* name);
    void (*destroy)(Base* object);
};

// A registered kind; records are made as globals and pushed at the head of one list.
class ClassInfo {
public:
    ClassInfo(const char* name, ClassRoutines routines);
    ClassInfo* next;
    const char* name;
    ClassRoutines routines;
};

constexpr uint32_t kHeaderFieldsSize = 16;

// The 16 header bytes, as stored (little-endian).
struct SaveHeader {
    uint32_t headerLength;
    uint32_t bodyLength;
    uint16_t subVersion;
    uint16_t version;
    uint32_t crc;
};
static_assert(sizeof(SaveHeader) == kHeaderFieldsSize);

class Base {
public:
    virtual const ClassInfo* classInfo() const;
    virtual ~Base();
    virtual uint32_t bodySize() = 0;
    virtual uint16_t version() const = 0;
    virtual uint16_t subVersion() const = 0;
    // 0 accept, 1 accept as old, 2 refuse.
    virtual int checkHeader(const uint8_t* block) const;
    // The restored body of the block at data; gives the place after the last byte used, or null.
    virtual const uint8_t* load(const uint8_t* data, size_t length, Base* other) = 0;
    // Writes header and body at block (totalSize bytes); gives the end of what was written.
    virtual uint8_t* save(uint8_t* block) = 0;
    virtual void describe(uint8_t* out) = 0;

    uint32_t headerLength() const;
    uint32_t totalSize();
    uint8_t* writeHeader(uint8_t* block);
    // save, then complement the body in place and store its CRC-32; null when save failed.
    uint8_t* saveSealed(uint8_t* block);
    // save_header_check, then load when the block is whole; null when refused.
    const uint8_t* loadChecked(uint8_t* block, Base* other, size_t bytesRead);
};

Base* createObject(const char* name);
void destroyObject(Base* object);
const ClassInfo* classList();
// Copies the 16 header fields out and gives the body's place.
const uint8_t* splitHeader(SaveHeader* out, const uint8_t* block);
SaveHeader readHeader(const uint8_t* block);

}  // namespace Serialize

// 1 and the body restored in place when the lengths and CRC-32 check, else 0 (block unchanged).
int save_header_check(uint8_t* block, size_t bytesRead);
