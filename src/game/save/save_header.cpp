/*
 * Seals and checks save blocks, and keeps the list of kinds that objects are made from. On the way
 * out, save fills header and body, then saveSealed complements the body and stores its CRC-32. On
 * the way in, save_header_check tests the lengths and the CRC, restores the body, and only then
 * does loadChecked call load. Header fields are read and written byte by byte, so the byte order
 * and alignment of the machine do not matter.
 */
#include "game/save/save_header.h"

#include <cstring>
#include <new>

#include "base/data/inflate_base.h"
#include "base/stdlib/game_printf.h"

namespace Serialize {
namespace {

// Set before any constructor runs, so global ClassInfo records in other files can link themselves
// in whatever their order.
ClassInfo* g_class_head = nullptr;

// The name every header carries, whatever the kind: the card file says which kind it is.
constexpr const char kBaseName[] = "Base";

uint32_t rd32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t rd16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void wr32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void wr16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

Base* createNothing(const char*) { return nullptr; }
void destroyNothing(Base*) {}

// The record for classes that do not override classInfo: creating gives null and destroying does
// nothing.
ClassInfo g_baseInfo(kBaseName, {createNothing, destroyNothing});

}  // namespace

ClassInfo::ClassInfo(const char* name_, ClassRoutines routines_) : next(g_class_head), name(name_), routines(routines_) {
    g_class_head = this;
}

const ClassInfo* classList() { return g_class_head; }

Base* createObject(const char* name) {
    if (!name) return nullptr;
    // The newest record comes first, so of two with the same name the later registered one is
    // used.
    for (ClassInfo* info = g_class_head; info; info = info->next) {
        if (std::strcmp(info->name, name) == 0) return info->routines.create ? info->routines.create(name) : nullptr;
    }
    return nullptr;
}

void destroyObject(Base* object) {
    if (!object) return;
    const ClassInfo* info = object->classInfo();
    if (info && info->routines.destroy) info->routines.destroy(object);
}

SaveHeader readHeader(const uint8_t* block) {
    SaveHeader h;
    h.headerLength = rd32(block);
    h.bodyLength = rd32(block + 4);
    h.subVersion = rd16(block + 8);
    h.version = rd16(block + 10);
    h.crc = rd32(block + 12);
    return h;
}

const uint8_t* splitHeader(SaveHeader* out, const uint8_t* block) {
    *out = readHeader(block);
    return block + out->headerLength;
}

const ClassInfo* Base::classInfo() const { return &g_baseInfo; }

Base::~Base() = default;

// The version decides first: a different one is refused whatever the subVersion, while a different
// subVersion alone gives 1.
int Base::checkHeader(const uint8_t* block) const {
    SaveHeader h = readHeader(block);
    if (h.version != version()) return 2;
    if (h.subVersion != subVersion()) return 1;
    return 0;
}

// Fields, name and its ending zero, rounded up to 64: 16 + 4 + 1 + 63 is the 84 computed here,
// which gives 64.
uint32_t Base::headerLength() const { return uint32_t(std::strlen(kBaseName) + 80) / 64 * 64; }

uint32_t Base::totalSize() {
    // Added in 64 bits so the sum cannot wrap. A body of 100 bytes gives 164, rounded up to 192.
    uint64_t total = uint64_t(headerLength()) + bodySize();
    return uint32_t((total + 63) / 64 * 64);
}

uint8_t* Base::writeHeader(uint8_t* block) {
    uint32_t h = headerLength();
    // Clearing the header also leaves the CRC field 0 until saveSealed fills it.
    std::memset(block, 0, h);
    wr32(block, h);
    wr32(block + 4, bodySize());
    wr16(block + 8, subVersion());
    wr16(block + 10, version());
    std::memcpy(block + 16, kBaseName, sizeof(kBaseName));
    return block + h;
}

uint8_t* Base::saveSealed(uint8_t* block) {
    uint8_t* end = save(block);
    if (!end) return nullptr;
    // The lengths come from the block itself, so save must have written the header by now.
    SaveHeader h = readHeader(block);
    uint8_t* body = block + h.headerLength;
    for (uint32_t i = 0; i < h.bodyLength; ++i) body[i] = uint8_t(~body[i]);
    // Taken after the complement, because the CRC covers the bytes as stored.
    wr32(block + 12, GZIP::crc32(body, h.bodyLength));
    return end;
}

const uint8_t* Base::loadChecked(uint8_t* block, Base* other, size_t bytesRead) {
    if (!save_header_check(block, bytesRead)) return nullptr;
    SaveHeader h = readHeader(block);
    return load(block, size_t(h.headerLength) + h.bodyLength, other);
}

}  // namespace Serialize

int save_header_check(uint8_t* block, size_t bytesRead) {
    if (!block || bytesRead < Serialize::kHeaderFieldsSize) {
        gamePrintf("PC: a save's header gives %u + %u bytes, %u read: damaged, not loaded\n", 0u, 0u, unsigned(bytesRead));
        return 0;
    }
    // The body is compared by subtraction, which cannot wrap once the header is known to fit. With
    // 200 bytes read and a 64-byte header, a body of 136 passes and 137 is refused.
    Serialize::SaveHeader h = Serialize::readHeader(block);
    // The header must at least hold its own fields; a shorter one would put the body over them.
    if (h.headerLength < Serialize::kHeaderFieldsSize || bytesRead < h.headerLength ||
        bytesRead - h.headerLength < h.bodyLength) {
        gamePrintf("PC: a save's header gives %u + %u bytes, %u read: damaged, not loaded\n", h.headerLength,
                   h.bodyLength, unsigned(bytesRead));
        return 0;
    }
    uint8_t* body = block + h.headerLength;
    // Tested before anything is changed, so a mismatch leaves the block as it was. After success
    // the body is no longer in stored form, so check a block once.
    if (GZIP::crc32(body, h.bodyLength) != h.crc) return 0;
    for (uint32_t i = 0; i < h.bodyLength; ++i) body[i] = uint8_t(~body[i]);
    return 1;
}
