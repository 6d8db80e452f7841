// The course file's mini-map section: where the map lies in course units, its scale and turn,
// and the texture set of its picture. The course file is outside input: the section is checked
// whole when the course is relocated, and a damaged one is refused (the race has no map).
#pragma once

#include <cstdint>

struct CourseBlock;

// A relocated section, or an empty one (data null).
struct MiniMapSection {
    const uint8_t* data = nullptr;
    uint32_t size = 0;

    bool valid() const { return data != nullptr; }
    float originX() const;
    float originZ() const;
    float scale() const;     // course units to map pixels
    float rotation() const;  // degrees
    // The map's texture set (relocated), null for an empty section.
    const void* textureSet() const;
};

constexpr uint32_t kMiniMapOriginX = 24, kMiniMapOriginZ = 28, kMiniMapScale = 32, kMiniMapRotation = 36,
                   kMiniMapTextureSet = 40, kMiniMapHeaderBytes = 44;

// Checks the section (bytes of it readable from section on) and relocates its texture set in
// place. The set's offset stays an offset from the section's start, so that the record keeps
// its 32-bit layout in every build. A damaged section is logged and an empty one returned.
MiniMapSection relocateMiniMap(uint8_t* section, uint32_t bytes);

// The mini-map section of a relocated course (its header word an offset in the block): an empty
// section when the course has none, or when it is damaged (logged; the course is raced without).
MiniMapSection relocateCourseMiniMap(const CourseBlock& block);

// The map picture's size in texels, from its first texture's record; 0 x 0 when it has none.
void miniMapPictureSize(const MiniMapSection& section, int* width, int* height);

// Where a course position (x, z, course units) lies on the map, from the map's centre in map
// pixels: moved by the origin, scaled and turned through the graphics library's matrix.
void miniMapDotOffset(const MiniMapSection& section, float x, float z, float* dx, float* dy);
