// The course seen farther than its visibility grid was made for: with the render distance
// raised, the blocks that the grid's neighbouring points see join the list of the point nearest
// the eye.
#pragma once

#include <cstdint>

#include "game/course_draw/course_draw.h"

// The visible list of the point of `grid` nearest (x, y, z), extended by the blocks seen from
// the grid's other points within `distance` of it: those blocks first (in the order the points
// are listed), then the point's own. Without a distance (or for a point without a list) the
// point's own list; none without a point. Lists are kept per point until the grid or the
// distance change; the answer stays valid until then.
CourseVisibleList course_visible_cells_extended(const CourseBlock& course, uint32_t grid, float x, float y, float z,
                                                float distance);
// Forgets every kept list (a course was loaded in place of another).
void course_visible_cells_reset();

// The blocks visible from the eye by the grid at a header word: the nearest point's list, for
// the main grid extended to the render distance set above 100 % (the lighting's view distance
// times the part above 1).
CourseVisibleList courseVisibleFromEye(const CourseBlock& course, uint32_t gridWord, const float eye[3]);
