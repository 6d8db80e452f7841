// Drawing the course: each model of the main model set is one block, and a visibility grid
// names the blocks seen from the point of the grid nearest the eye; only those reach the
// graphics library. Also the sky, the backdrop and the palette animations of the course's
// animated model sets, reset and applied together. The model sets are relocated when the course
// is loaded (courseRelocateModelSets); a set that could not be is absent.
#pragma once

#include <cstdint>

#include "game/dynamics/course_data.h"
#include "game/dynamics/course_layout.h"

// The visibility point nearest (x, y, z) among those of the eye's grid cell (an eye outside the
// grid takes the nearest edge cell); of equal distances the first listed stays. Null when the
// grid is absent or its cell lists no point.
const course::VisibilityPoint* courseVisibilityAt(const CourseBlock& course, uint32_t grid, float x, float y, float z);

// A visible list: its block numbers (null when there is no list).
struct CourseVisibleList {
    const uint16_t* blocks = nullptr;
    uint32_t count = 0;
};
CourseVisibleList courseVisibleList(const CourseBlock& course, const course::VisibilityPoint* point);

// Relocates the course's model sets in place after the course itself. A set that is damaged is
// logged and made absent (its header word 0): the course is drawn without it.
void courseRelocateModelSets(const CourseBlock& course, const char* name);
// Takes the sets' textures (the sprites' and the smoke's too) off the graphics library's lists
// before the course's block is freed.
void courseForgetModelSets(const CourseBlock& course);
// A model set of the course by its header word (null when absent).
void* courseModelSet(const CourseBlock& course, uint32_t headerWord);

// The blocks visible from the eye by the grid at a header word (8 main, 16 full detail, 12
// and 28 the mirror's), then the overlay set; with no grid, the whole main set.
void courseDrawVisible(const CourseBlock& course, uint32_t gridWord, const float eye[3], uint32_t drawFlags);
// The listed blocks of the main set and, with bit 0 of the flags, their sprites (with no list
// the whole set and every sprite), then the overlay set whole.
void courseDrawBlocks(const CourseBlock& course, const CourseVisibleList* list, uint32_t drawFlags);
// The course's two layers (the wet road's mirror images and its sheen) as seen from (x, y, z):
// the blocks their own grids list for it, or the whole layer without a grid or a list.
void courseDrawLayerA(const CourseBlock& course, float x, float y, float z);
void courseDrawLayerB(const CourseBlock& course, float x, float y, float z);
// A whole model set around the camera (fog at distance 0 and amount 1, the matrix's translation
// cleared); 0 when the set is absent.
int courseDrawModel(const CourseBlock& course, uint32_t headerWord);
// The backdrop behind everything: a hundredth of its size under the lighting's main fog.
void courseDrawBackdrop(const CourseBlock& course);
// The palette animations of the five animated sets (main, backdrop, environment map, layers A
// and B): all restarted at the race's start, and applied after each drawn frame.
void courseResetAnimations(const CourseBlock& course);
void courseApplyPaletteAnims(const CourseBlock& course);
// Animations of one id in those sets and the sprite set: advanced by a time step, or their
// stopped count lowered by one.
void courseStepAnimations(const CourseBlock& course, int id, float seconds);
void courseReleaseAnimation(const CourseBlock& course, int id);
// For a frame drawn between ticks: the five sets' animation tracks put at a time from their
// tick's (0 puts them back), and every palette animation shown that far on without advancing.
void courseSetAnimationTime(const CourseBlock& course, float seconds);
void courseStepPaletteAnims(const CourseBlock& course, float seconds);
// Readies the course's animations of id 1 (its start lights and boards) for a countdown of that
// many seconds, so that they reach their end as it does.
void courseSetCountdown(const CourseBlock& course, float seconds);
// The course's effect texture set (the smoke's), null when it has none.
const void* courseEffectTextures(const CourseBlock& course);
// The course's sprite set (trees, boards and the like at its blocks), null when it has none.
void* courseSpriteSet(const CourseBlock& course);
