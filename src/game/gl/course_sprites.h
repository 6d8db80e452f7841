// A course's sprite set: for each of the course's blocks (the indexes of its main model set) a
// group of items, each an upright sprite that turns about the vertical axis to face the viewer
// (trees, flags, spectators) or a model packet. Loaded with the course file and relocated in
// place; the course draws the groups of the blocks it draws and animates the set's palettes with
// its own.
#pragma once

#include <cstdint>

namespace course_sprites {

// Header fields (byte offsets); pointers are 32-bit references once relocated.
enum : uint32_t {
    kSelf = 4,
    kExtra = 8,
    kGroupCount = 16,
    kMaterialCount = 18,
    kEntryCount = 20,
    kPacketCount = 22,
    kGroups = 24,
    kTextures = 28,
    kMaterials = 32,
    kEntries = 36,
    kPackets = 40,
    kHeaderBytes = 44,
};
constexpr uint32_t kMaterialBytes = 80, kMaterialPointer = 72;

// A sprite entry: half width, height, then the references of the texture coordinates (two floats
// a corner) and of the colours (one word a corner) of its four corners.
struct Entry {
    float halfWidth, height;
    uint32_t uvs, colours;
};
static_assert(sizeof(Entry) == 16);

// An item of a group (after the group's u16 count and two bytes): bit 15 of the code names a
// model packet (code & 0x7FFF), else a sprite entry standing at (x, y, z) (its bottom edge's
// middle).
struct Item {
    uint16_t code;
    int16_t material;
    float x, y, z;
};
static_assert(sizeof(Item) == 16);

}  // namespace course_sprites

// Checks the set within its `bytes` and relocates it in place: false (logged with the name, the
// set unchanged) when a table, group, entry, material or packet lies outside it or a texture set
// is damaged. A set relocated already keeps its references; its texture set and packets are
// relocated again, which changes nothing of them.
bool relocateCourseSpriteSet(void* set, uint32_t bytes, const char* name);

// Every group, between one begin and end.
void drawCourseSpriteSet(const void* set);
// The sprites' drawing state: culling off, texture, fog, depth and alpha tests on, alpha
// blending; the view's horizontal direction for the sprites to face; the set's textures resident
// and its materials in force.
void beginCourseSprites(const void* set);
// One group's items in order; nothing past the group count or for an empty group.
void drawCourseSpriteGroup(const void* set, int index);
void endCourseSprites();
// Takes the set's textures off the graphics library's lists before its block is freed.
void courseSpritesForgetTextures(const void* set);

// The set's palette animations, each nothing without a set or a texture set: applied as they
// stand; an id's stopped count lowered; all restarted (id -1 every id); advanced by a time step.
void courseSpritesApplyPalettes(const void* set);
void courseSpritesResumePalettes(const void* set, int id);
void courseSpritesRestartPalettes(const void* set, int id);
void courseSpritesAdvancePalettes(const void* set, float seconds, int id);
void courseSpritesPreviewPalettes(const void* set, float seconds);
