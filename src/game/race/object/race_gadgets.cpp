/*
 * Joins a pool of rigid bodies to the race's course. At the start the course hands over raw
 * placements, which are checked and put in the pool; on each step the pool gets the conductor's
 * cars and this object itself, through which it can ask for shapes, road and walls and report hits
 * on cars. The start must come first, since it sets the course and conductor pointers the rest
 * work from; without a loaded course a step does nothing.
 */
#include "game/race/object/race_gadgets.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/stdlib/game_printf.h"
#include "game/race/conductor/dynamics_conductor.h"

namespace {

bool finite(const float* v, int n) {
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(v[i])) return false;
    }
    return true;
}

// A shape the bodies can use: finite, no negative inertia, mass or size.
bool usable(const dynamics::GadgetShape& s) {
    // Every point slot is checked, even those past pointCount.
    if (!finite(s.inertia, 3) || !finite(&s.point[0][0], 4 * dynamics::kGadgetPoints)) return false;
    // Tested before the signs: a NaN compares false with 0 and would pass the checks below.
    if (!std::isfinite(s.radius) || !std::isfinite(s.massFactor) || !std::isfinite(s.invMass)) return false;
    if (s.pointCount < 0 || s.radius < 0.0f || s.invMass < 0.0f || s.massFactor < 0.0f) return false;
    return s.inertia[0] >= 0.0f && s.inertia[1] >= 0.0f && s.inertia[2] >= 0.0f;
}

}  // namespace

void RaceGadgets::start(RaceCourse* course, DynamicsConductor* conductor) {
    course_ = course && course->loaded() ? course : nullptr;
    conductor_ = conductor;
    bodies_.reset();
    placed_ = 0;
    if (!course_) return;
    // Linked only while the gadgets are placed, so the course keeps no pointer to this object
    // afterwards.
    course_->linkGadgets(this);
    course_->placeGadgets();
    course_->linkGadgets(nullptr);
}

bool RaceGadgets::spawn(const uint8_t* gadget) {
    dynamics::GadgetPlacement g;
    std::memcpy(&g, gadget, sizeof g);
    // Counted before the checks, so a refused gadget uses up its number: if the second is damaged,
    // the log says 1 and the next is 2.
    const uint32_t n = placed_++;
    if (!finite(g.position, 3) || !finite(g.angles, 3) || !shape(g.shape)) {
        gamePrintf("PC: course gadget %u: damaged (shape %d), left out\n", n, int(g.shape));
        return false;
    }
    return bodies_.spawn(g, *this);
}

const dynamics::GadgetShape* RaceGadgets::shape(int index) const {
    if (!course_ || index < 0) return nullptr;
    const CourseBlock& block = course_->block();
    const uint32_t at = courseGadgetShapeAt(block, uint32_t(index));
    const auto* bytes = at ? block.at<uint8_t>(at, sizeof(dynamics::GadgetShape)) : nullptr;
    // The shape is read in place, not copied, so its offset must be aligned; the pointer returned
    // lives only as long as the course's block.
    if (!bytes || at % alignof(dynamics::GadgetShape) != 0) return nullptr;
    const auto* s = reinterpret_cast<const dynamics::GadgetShape*>(bytes);
    return usable(*s) ? s : nullptr;
}

bool RaceGadgets::roadUnder(const float point[3], int32_t& section, float plane[4]) const {
    if (!course_) return false;
    course_->surfaceUnder(point, section, plane);
    return section >= 0;
}

bool RaceGadgets::sectionsNear(int32_t a, int32_t b) const {
    return a == b || (course_ && a >= 0 && b >= 0 && roadSectionHasNeighbour(course_->road(), a, b));
}

void RaceGadgets::carHit(dynamics::CarDynamics& car, float impulse) { DynamicsConductor::carContact(car, 2, 9, impulse); }

void RaceGadgets::visitWalls(int32_t section, const float lo[2], const float hi[2], dynamics::GadgetWallFn visit,
                             void* user) const {
    if (!course_) return;
    struct Walk {
        const CourseRoadView* road;
        dynamics::GadgetWallFn visit;
        void* user;
        bool stopped;
    } walk{&course_->road(), visit, user, false};
    course_->visit(
        [](const course::WallPoint* p, void* data) {
            Walk& w = *static_cast<Walk*>(data);
            const course::WallPoint* q = roadWallNext(*w.road, p);
            // The callback cannot end the course's walk, so after a stop the remaining points are
            // passed over. A point with no next one makes no wall.
            if (w.stopped || !q) return;
            const float p0[3] = {p->x, p->height, p->z}, p1[3] = {q->x, q->height, q->z};
            w.stopped = w.visit(p0, p1, p->flags, w.user);
        },
        &walk, section, lo[0], lo[1], hi[0], hi[1]);
}

void* RaceGadgets::shapeModel(int index) const {
    // This also guarantees a course and a valid shape offset for the lines below.
    if (!shape(index)) return nullptr;
    const CourseBlock& block = course_->block();
    const uint32_t at = courseGadgetShapeAt(block, uint32_t(index));
    const uint32_t model = block.word(at + 4 * course::kGadgetShapeModelWord);
    return model && block.fits(model, 64, 16) ? block.data + model : nullptr;
}

void RaceGadgets::step(float dt) {
    if (!course_ || !bodies_.first()) return;
    dynamics::CarDynamics* cars[32];
    // No conductor means no cars, but the bodies still step; cars past the array's 32 are left
    // out.
    const int count = conductor_ ? std::min<int>(conductor_->count, 32) : 0;
    for (int i = 0; i < count; ++i) cars[i] = &conductor_->car(i);
    bodies_.step(dt, *this, cars, count);
}
