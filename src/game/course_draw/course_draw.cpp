/*
 * Turns words of the course's header into model sets, sprites and effect textures, and draws,
 * animates and releases them. A header word holds an offset into the course block, and 0 means the
 * part is absent; relocation writes that 0 for a part it refuses, which is how the later calls
 * come to skip it. For drawing, an eye position picks a grid cell, the cell's nearest point names
 * a block list, and the list selects the models and sprite groups. Relocation has to come before
 * any drawing, and the textures must be forgotten while the block still exists.
 */
#include "game/course_draw/course_draw.h"

#include <cstring>

#include "base/stdlib/game_printf.h"
#include "game/course_draw/course_lighting.h"
#include "game/course_draw/course_visible_extended.h"
#include "game/gl/course_sprites.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_draw.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_tex1.h"
#include "game/gl/model_set.h"

using namespace course;

namespace {

// The course's model sets by header word; the first five are the animated ones.
constexpr uint32_t kAnimatedSets[] = {kMainModels, kBackdropModels, kEnvModels, kLayerAModels, kLayerBModels};
// Relocation and the forgetting of textures both walk this table, so a model set that is drawn but
// not listed here would be used with its offsets unrelocated.
constexpr uint32_t kModelSets[] = {kMainModels,    kBackdropModels, kEnvModels,    kLayerAModels,       kLayerBModels,
                                   kSkyModels,     kEnvSkyModels,   kMirrorSkyModels, kOverlayModels};

// The list's blocks of a set between one set-up and restore of the model-set draw state.
void drawListed(void* set, const CourseVisibleList& list) {
    beginModelSetDraw(set);
    // The same kind of list serves sets of different sizes, so a block number at or past this
    // set's model count is passed over.
    const int models = modelSetModelCount(set);
    for (uint32_t i = 0; i < list.count; ++i)
        if (list.blocks[i] < models) drawModel(set, list.blocks[i]);
    endModelSetDraw();
}

// A layer's blocks seen from (x, y, z) by its own grid; with no grid or no list, the whole layer.
void drawLayer(const CourseBlock& c, uint32_t modelWord, uint32_t gridWord, float x, float y, float z) {
    void* set = courseModelSet(c, modelWord);
    if (!set) return;
    setModelSetCallback(nullptr);
    const uint32_t grid = courseHeaderOffset(c, gridWord);
    // No list and an empty list differ: a cell without a point gives null blocks and the whole
    // layer is drawn, while a list of count 0 has non-null blocks and draws nothing.
    const CourseVisibleList list = grid ? courseVisibleList(c, courseVisibilityAt(c, grid, x, y, z)) : CourseVisibleList{};
    if (list.blocks) drawListed(set, list);
    else drawModelSet(set);
}

// Each gadget shape's model set (its word 43, an offset in the block once the course is
// relocated; 0 when it has none or it was left out).
template <class Fn>
void forGadgetModels(const CourseBlock& c, Fn fn) {
    const uint32_t count = courseGadgetShapeCount(c);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t shape = courseGadgetShapeAt(c, i);
        // The callback gets the place of the model word as well as its value, so that relocation
        // can zero the word and later walks pass the shape over.
        const uint32_t word = shape + 4 * kGadgetShapeModelWord;
        const uint32_t at = shape ? c.word(word) : 0;
        if (at && c.fits(at, 64, 16)) fn(i, word, at);
    }
}

}  // namespace

const void* courseEffectTextures(const CourseBlock& c) {
    const uint32_t at = courseHeaderOffset(c, kEffectTextures);
    return at && c.fits(at, 48, 16) ? c.data + at : nullptr;
}

void* courseSpriteSet(const CourseBlock& c) {
    const uint32_t at = courseHeaderOffset(c, kBillboards);
    return at && c.fits(at, course_sprites::kHeaderBytes, 4) ? c.data + at : nullptr;
}

// The cell is chosen from x and z alone, but the nearest point within it is judged in three
// dimensions, so points at different heights over one spot can give different lists.
const VisibilityPoint* courseVisibilityAt(const CourseBlock& c, uint32_t grid, float x, float y, float z) {
    const auto* g = c.at<VisibilityGridHeader>(grid);
    if (!g || g->nx == 0 || g->nz == 0) return nullptr;
    // Truncated towards zero, then clamped to the grid (in floats first, so that no far eye
    // overflows the integer).
    auto index = [](float offset, uint16_t n, float factor) {
        float f = offset * float(n) * factor;
        // Written as a negated test so that a NaN also lands in cell 0 instead of reaching the
        // integer conversion.
        if (!(f > 0.0f)) return 0u;
        if (f >= float(n)) return uint32_t(n) - 1;
        return uint32_t(f);
    };
    // The factor is the inverse of the grid's extent: 250 past the corner with 10 columns and a
    // factor of 0.001 gives 2.5, so column 2. The cells lie row by row, nx to a row.
    const uint32_t col = index(x - g->cornerX, g->nx, g->factorX), row = index(z - g->cornerZ, g->nz, g->factorZ);
    const uint32_t* cells = c.at<uint32_t>(g->cells, uint32_t(g->nx) * g->nz);
    if (!cells || cells[col + row * g->nx] == 0) return nullptr;
    const VisibilityPoint* best = nullptr;
    float bestDistance = 0.0f;
    // The cell's list of points ends with 0; every entry was checked when the course was loaded.
    for (uint32_t at = cells[col + row * g->nx];; at += 4) {
        const uint32_t* entry = c.at<uint32_t>(at);
        if (!entry || *entry == 0) break;
        const auto* p = c.at<VisibilityPoint>(*entry);
        if (!p) break;
        const float dx = p->x - x, dy = p->y - y, dz = p->z - z;
        // Squared distances order the points just as true ones would, so no root is taken.
        const float d = dx * dx + dy * dy + dz * dz;
        if (!best || d < bestDistance) best = p, bestDistance = d;
    }
    return best;
}

// A list is a 16-bit count followed by that many block numbers. The count is checked first,
// because it is needed to check the rest: a count of 5 needs 6 values in the block. The result
// points into the course's data and lasts only as long as that does.
CourseVisibleList courseVisibleList(const CourseBlock& c, const VisibilityPoint* point) {
    if (!point) return {};
    const uint16_t* count = c.at<uint16_t>(point->visibleList, 1);
    if (!count || !c.at<uint16_t>(point->visibleList, 1u + *count)) return {};
    return {count + 1, *count};
}

void* courseModelSet(const CourseBlock& c, uint32_t headerWord) {
    const uint32_t at = courseHeaderOffset(c, headerWord);
    return at && c.fits(at, 64, 16) ? c.data + at : nullptr;
}

void courseRelocateModelSets(const CourseBlock& c, const char* name) {
    // The lists kept for the course before may name this course's grid.
    course_visible_cells_reset();
    for (uint32_t word : kModelSets) {
        void* set = courseModelSet(c, word);
        // The set may reach at most to the end of the course, so the room given is the course's
        // size less the set's offset.
        if (!set || relocateModelSet(set, c.size - courseHeaderOffset(c, word), name)) continue;
        gamePrintf("PC: course %s: the model set at header word %u is left out\n", name ? name : "?", word);
        *reinterpret_cast<uint32_t*>(c.data + word) = 0;
    }
    if (const void* textures = courseEffectTextures(c)) {
        // Checked within the bytes the set says it has, as far as the course reaches.
        const uint32_t room = c.size - courseHeaderOffset(c, kEffectTextures);
        uint32_t size;
        std::memcpy(&size, static_cast<const uint8_t*>(textures) + 12, 4);
        // The size comes from the data itself, so it is held against the room left before the
        // relocation is allowed to rely on it.
        if (size > room || !texture_set_relocate(const_cast<void*>(textures), size)) {
            gamePrintf("PC: course %s: its effect textures are left out\n", name ? name : "?");
            *reinterpret_cast<uint32_t*>(c.data + kEffectTextures) = 0;
        }
    }
    forGadgetModels(c, [&](uint32_t i, uint32_t word, uint32_t at) {
        if (relocateModelSet(c.data + at, c.size - at, name)) return;
        gamePrintf("PC: course %s: the model of gadget shape %u is left out\n", name ? name : "?", i);
        *reinterpret_cast<uint32_t*>(c.data + word) = 0;
    });
    if (void* sprites = courseSpriteSet(c); sprites && !relocateCourseSpriteSet(sprites, c.size - courseHeaderOffset(c, kBillboards), name))
        *reinterpret_cast<uint32_t*>(c.data + kBillboards) = 0;
}

void courseForgetModelSets(const CourseBlock& c) {
    for (uint32_t word : kModelSets)
        if (void* set = courseModelSet(c, word)) modelSetForgetTextures(set);
    if (const void* textures = courseEffectTextures(c)) tex1_set_no_vram(const_cast<void*>(textures), 0);
    if (const void* sprites = courseSpriteSet(c)) courseSpritesForgetTextures(sprites);
    forGadgetModels(c, [&](uint32_t, uint32_t, uint32_t at) { modelSetForgetTextures(c.data + at); });
}

void courseDrawBlocks(const CourseBlock& c, const CourseVisibleList* list, uint32_t drawFlags) {
    setModelSetCallback(nullptr);
    void* set = courseModelSet(c, kMainModels);
    const void* sprites = courseSpriteSet(c);
    // Null blocks mean that nothing is known about visibility and everything is drawn, sprites
    // included whatever the flags say; a list of count 0 draws none of the main set. The overlay
    // set follows in both cases.
    if (list && list->blocks) {
        if (set) drawListed(set, *list);
        if (sprites && (drawFlags & 1)) {
            beginCourseSprites(sprites);
            for (uint32_t i = 0; i < list->count; ++i) drawCourseSpriteGroup(sprites, list->blocks[i]);
            endCourseSprites();
        }
    } else {
        if (set) drawModelSet(set);
        drawCourseSpriteSet(sprites);
    }
    if (void* overlay = courseModelSet(c, kOverlayModels)) drawModelSet(overlay);
}

void courseDrawVisible(const CourseBlock& c, uint32_t gridWord, const float eye[3], uint32_t drawFlags) {
    if (!courseHeaderOffset(c, gridWord)) {
        courseDrawBlocks(c, nullptr, drawFlags);
        return;
    }
    const CourseVisibleList list = courseVisibleFromEye(c, gridWord, eye);
    courseDrawBlocks(c, &list, drawFlags);
}

void courseDrawLayerA(const CourseBlock& c, float x, float y, float z) { drawLayer(c, kLayerAModels, kLayerAGrid, x, y, z); }
void courseDrawLayerB(const CourseBlock& c, float x, float y, float z) { drawLayer(c, kLayerBModels, kLayerBGrid, x, y, z); }

int courseDrawModel(const CourseBlock& c, uint32_t headerWord) {
    void* set = courseModelSet(c, headerWord);
    if (!set) return 0;
    rvgPushAttrib(0x40);
    rvgFogRange(0.0f, 1.0f);
    rvgPushMatrix();
    // Only the translation goes, so the set still turns with the camera but never comes nearer.
    // The pushes and pops confine this and the fog to the one set.
    rvgClearTranslation();
    setModelSetCallback(nullptr);
    drawModelSet(set);
    rvgPopMatrix();
    rvgPopAttrib();
    return 1;
}

void courseDrawBackdrop(const CourseBlock& c) {
    void* set = courseModelSet(c, kBackdropModels);
    rvgPushAttrib(0x40);
    // The fog takes the same factor of a hundredth as the matrix below, so that it suits the
    // shrunken distances. Without lighting data the current fog stays.
    if (const uint8_t* lighting = c.at<uint8_t>(courseHeaderOffset(c, kLighting), kLightingSize))
        courseMainFogApply(lighting, 0.01f);
    // The mask is narrowed for the clear alone and opened again before the models. The clear runs
    // even when there is no backdrop set.
    rvgColorMaskBits(0xFF000000u);
    rvgClearColor(0);
    rvgClear(3);
    rvgColorMaskBits(0xFFFFFFFFu);
    rvgPushMatrix();
    const float hundredth[16] = {0.01f, 0, 0, 0, 0, 0.01f, 0, 0, 0, 0, 0.01f, 0, 0, 0, 0, 1};
    rvgMultMatrixReverse(hundredth);
    setModelSetCallback(nullptr);
    if (set) drawModelSet(set);
    rvgPopMatrix();
    rvgPopAttrib();
}

void courseResetAnimations(const CourseBlock& c) {
    for (uint32_t word : kAnimatedSets) resetModelSetPaletteAnims(courseModelSet(c, word), -1);
    courseSpritesRestartPalettes(courseSpriteSet(c), -1);
}

void courseApplyPaletteAnims(const CourseBlock& c) {
    for (uint32_t word : kAnimatedSets) applyModelSetPaletteAnims(courseModelSet(c, word));
    courseSpritesApplyPalettes(courseSpriteSet(c));
}

void courseStepAnimations(const CourseBlock& c, int id, float seconds) {
    for (uint32_t word : kAnimatedSets) stepModelSetAnimations(courseModelSet(c, word), seconds, id);
    courseSpritesAdvancePalettes(courseSpriteSet(c), seconds, id);
}

void courseReleaseAnimation(const CourseBlock& c, int id) {
    for (uint32_t word : kAnimatedSets) releaseModelSetPaletteAnims(courseModelSet(c, word), id);
    courseSpritesResumePalettes(courseSpriteSet(c), id);
}

void courseSetAnimationTime(const CourseBlock& c, float seconds) {
    // Sprite animations are left alone here; their in-between state is shown by
    // courseStepPaletteAnims().
    for (uint32_t word : kAnimatedSets) setModelSetAnimationTime(courseModelSet(c, word), seconds);
}

void courseStepPaletteAnims(const CourseBlock& c, float seconds) {
    for (uint32_t word : kAnimatedSets) stepModelSetPaletteAnims(courseModelSet(c, word), -1, seconds);
    courseSpritesPreviewPalettes(courseSpriteSet(c), seconds);
}

void courseSetCountdown(const CourseBlock& c, float seconds) {
    // Run the countdown's animations far past their end and release them, then wind them back
    // by the countdown and release them again: they reach their end as the countdown does.
    courseStepAnimations(c, 1, 100.0f);
    courseReleaseAnimation(c, 1);
    courseStepAnimations(c, 1, -seconds);
    courseReleaseAnimation(c, 1);
}
