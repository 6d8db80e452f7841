// A course file loaded whole into one block and made usable in place. The console turned every
// pointer of the file into an address; here every pointer word becomes an offset from the
// block's start (0 stays "absent"), checked against the block before anything is written
// through it and before anything reads it, so a damaged or hostile file is refused instead of
// followed, and the 32-bit and 64-bit builds share one layout.
#pragma once

#include <cstdint>

#include "game/dynamics/course_layout.h"

// The loaded block. Offsets resolve only when the record lies wholly inside it and is aligned.
struct CourseBlock {
    uint8_t* data = nullptr;
    uint32_t size = 0;

    bool fits(uint32_t offset, uint64_t bytes, uint32_t align = 4) const {
        return data && offset % align == 0 && offset <= size && bytes <= size - offset;
    }
    template <class T>
    T* at(uint32_t offset, uint64_t count = 1) const {
        return offset != 0 && fits(offset, sizeof(T) * count, alignof(T)) ? reinterpret_cast<T*>(data + offset)
                                                                           : nullptr;
    }
    uint32_t word(uint32_t offset) const { return fits(offset, 4) ? *reinterpret_cast<const uint32_t*>(data + offset) : 0; }
};

// Relocates a freshly loaded course in place, exactly once per load: every pointer of the
// header and of the blocks this area owns (visibility grids, road, flare sources, racing-line
// block, gadget shapes) becomes an offset from the block's start. A pointer or count that
// leaves the block, or a road whose records do not hold together, refuses the whole course:
// logged with the name and false returned; the block must then not be used. The block must be
// 4-byte aligned.
bool courseRelocate(CourseBlock block, const char* name);

// The relocated header's offset at a header word (0 = absent).
inline uint32_t courseHeaderOffset(const CourseBlock& block, uint32_t headerWord) { return block.word(headerWord); }

// The relocated course's start parameter record n (kStartParamSize bytes), null when the course
// has none of its own or n is beyond the four.
const uint8_t* courseStartParams(const CourseBlock& block, uint32_t n);

// The relocated gadget shapes: the number of table entries and shape i's offset (0 = none).
uint32_t courseGadgetShapeCount(const CourseBlock& block);
uint32_t courseGadgetShapeAt(const CourseBlock& block, uint32_t i);

