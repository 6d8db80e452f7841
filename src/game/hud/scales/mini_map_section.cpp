/*
 * Checks a course's mini-map section once and afterwards reads it in place. The course header's
 * word leads to the section, whose placement floats and texture set are checked, and the set
 * relocated, before a filled MiniMapSection is handed out. That view points into the course block
 * and owns nothing, so the block must outlive it. Its accessors test only for an empty section and
 * rely on the checks already made.
 */
#include "game/hud/scales/mini_map_section.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "base/stdlib/game_printf.h"
#include "game/dynamics/course_data.h"
#include "game/dynamics/course_layout.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_tex1.h"
#include "game/gl/gl_texture.h"

namespace {

// Copied byte by byte, so that the address needs no alignment; the caller must know that four
// bytes lie there.
float floatAt(const uint8_t* p, uint32_t at) {
    float f;
    std::memcpy(&f, p + at, 4);
    return f;
}

uint32_t wordAt(const uint8_t* p, uint32_t at) {
    uint32_t w;
    std::memcpy(&w, p + at, 4);
    return w;
}

MiniMapSection refuse(const char* why) {
    gamePrintf("hud: course mini map damaged (%s), not used\n", why);
    return MiniMapSection{};
}

}  // namespace

float MiniMapSection::originX() const { return data ? floatAt(data, kMiniMapOriginX) : 0.0f; }
float MiniMapSection::originZ() const { return data ? floatAt(data, kMiniMapOriginZ) : 0.0f; }
float MiniMapSection::scale() const { return data ? floatAt(data, kMiniMapScale) : 0.0f; }
float MiniMapSection::rotation() const { return data ? floatAt(data, kMiniMapRotation) : 0.0f; }

const void* MiniMapSection::textureSet() const { return data ? data + wordAt(data, kMiniMapTextureSet) : nullptr; }

MiniMapSection relocateMiniMap(uint8_t* section, uint32_t bytes) {
    if (!section || bytes < kMiniMapHeaderBytes) return refuse("shorter than its header");
    for (uint32_t at : {kMiniMapOriginX, kMiniMapOriginZ, kMiniMapScale, kMiniMapRotation})
        if (!std::isfinite(floatAt(section, at))) return refuse("a placement value is not a number");
    // With the 44-byte header the smallest offset that passes is 48, as 44 itself fails the
    // alignment test.
    const uint32_t offset = wordAt(section, kMiniMapTextureSet);
    // The set lies after the fields read here, inside the section, on its 16-byte alignment.
    if (offset < kMiniMapHeaderBytes || offset >= bytes || offset % 16 != 0)
        return refuse("its picture lies outside the section");
    void* set = section + offset;
    if (!texture_set_relocate(set, bytes - offset)) return refuse("its picture's texture set");
    if (texture_set_count(set) < 1) return refuse("its picture has no texture");
    return MiniMapSection{section, bytes};
}

// A header word of 0 is a course without a map and is not logged. The bound passed on is the rest
// of the block.
MiniMapSection relocateCourseMiniMap(const CourseBlock& block) {
    const uint32_t offset = block.word(course::kMiniMap);
    if (offset == 0) return MiniMapSection{};
    if (!block.fits(offset, kMiniMapHeaderBytes)) return refuse("shorter than its header");
    return relocateMiniMap(block.data + offset, block.size - offset);
}

void miniMapPictureSize(const MiniMapSection& section, int* width, int* height) {
    *width = *height = 0;
    // The clamp word holds the largest texel coordinates in ten bits each, from bits 14 and 34, so
    // 255 there means 256 texels.
    RvgTexRecord record{};
    if (!section.valid() || !texture_set_record(section.textureSet(), 0, &record)) return;
    *width = int((record.clamp >> 14) & 0x3FF) + 1;
    *height = int((record.clamp >> 34) & 0x3FF) + 1;
}

// The push and pop keep the caller's matrix. The scale is the same on each axis, so its order with
// the turn does not matter.
void miniMapDotOffset(const MiniMapSection& section, float x, float z, float* dx, float* dy) {
    const float s = section.scale();
    const float v[4] = {x - section.originX(), z - section.originZ(), 0.0f, 1.0f};
    float out[4];
    rvgPushMatrix();
    rvgLoadIdentity();
    rvgRotateZ(section.rotation());
    rvgScale(s, s, s);
    rvgTransformVector(out, v);
    rvgPopMatrix();
    *dx = out[0];
    *dy = out[1];
}
