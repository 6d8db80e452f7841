/*
 * Loads a course file into a unit of the course arena, relocates its contents in place and answers
 * questions about its road, start, lighting and sound. A successful load fills the data pointer,
 * the block and the road view, and freeData clears them, so a null data_ means that no course is
 * held. Scaling goes through one table of hooks shared by all courses, and an empty entry leaves
 * distances and the lap ratio as they are. Gadgets and wheel effects are handed on to objects the
 * course points to.
 */
#include "game/race/course/race_course.h"

#include <cstring>

#include "base/log/service_hooks.h"
#include "base/memory/unit_arena.h"
#include "base/stdlib/game_printf.h"
#include "game/course_draw/course_draw.h"
#include "game/course_draw/course_particles.h"
#include "game/dynamics/course_files.h"
#include "game/dynamics/course_layout.h"
#include "game/flow/race_memory.h"
#include "game/sound/course_ambience.h"
#include "kernel/game_heap.h"

namespace {

RaceCourseScaleHooks gScale;
const RaceCourseScaleHooks kScaleStandIns{};
const service_hook kScaleHookNames[] = {
    KZ8_SERVICE_HOOK(RaceCourseScaleHooks, apply, "race.course.scale.apply"),
    KZ8_SERVICE_HOOK(RaceCourseScaleHooks, push, "race.course.scale.push"),
    KZ8_SERVICE_HOOK(RaceCourseScaleHooks, pop, "race.course.scale.pop"),
    KZ8_SERVICE_HOOK(RaceCourseScaleHooks, distance, "race.course.scale.distance"),
    KZ8_SERVICE_HOOK(RaceCourseScaleHooks, lapRatio, "race.course.scale.lapRatio"),
};
const bool gScaleHooksListed = service_hooks_listed<gScale>(&kScaleStandIns, kScaleHookNames);

// Makes the course arena's single unit hold the course when it is larger than the unit and no
// course is loaded; the grown block stays with the arena until the race memory is left.
void makeRoom(uint64_t code, uint32_t size) {
    // This has to run before load takes its unit, because a used unit blocks the growth. For a
    // unit of 1,000,000 bytes and a course of 1,200,000, the new block is 1,200,128 bytes and the
    // unit becomes 1,200,000. When memory runs out the old unit stays, and load goes on with that
    // size as its limit.
    _UnitArenaBase& arena = raceCourseArena();
    uint32_t unit = arena.unitSize();
    if (unit >= size || arena.usedCount() > 0) return;
    char path[256];
    courseFilePath(code, path);
    void* block = gameHeapAlloc(size_t(size) + 128);
    if (!block) {
        gamePrintf("PC: course %s: %u bytes, no memory to grow the course arena's unit (%u)\n", path, size, unit);
        return;
    }
    // The arena hands back the block it held before, if there was one, and it is freed here
    // because nothing else keeps it.
    if (void* old = arena.attachBlock(block, size + 128, size)) gameHeapFree(old);
    gamePrintf("PC: course %s: %u bytes, the course arena's unit grown from %u\n", path, size, unit);
}

// The course's camera-track set, relocated in place before the course's own records are moved
// and checked: whatever the set's relocation writes is then checked with the course, and the
// set's own reads are checked again on every access. A damaged set is dropped, not the course.
CameraTrackSet relocateCourseCameras(const CourseBlock& block, const char* name) {
    const uint32_t address = block.word(course::kCameraTracks);
    if (address == 0) return {};
    // The header word holds an address counted from the file's own base: with base 0x1000, address
    // 0x1400 lies at offset 0x400. The set is then given everything from there to the end of the
    // block as its size.
    const uint32_t offset = address - block.word(course::kHeaderBase);
    if (!block.fits(offset, sizeof(CameraTrackHeader))) {
        gamePrintf("PC: camera tracks %s: damaged (outside the course), not used\n", name);
        return {};
    }
    CameraTrackSet set{block.data + offset, block.size - offset};
    return CameraTrack::relocate(set, name) ? set : CameraTrackSet{};
}

}  // namespace

// Replaces the whole table for every course. The apply hook runs only inside load, so hooks set
// later do not scale a course already loaded.
void RaceCourse::setScaleHooks(const RaceCourseScaleHooks& hooks) { gScale = hooks; }

RaceCourse::~RaceCourse() { freeData(); }

// The cell margin lives in the road view, which load replaces and freeData clears, so a margin set
// before loading is lost.
void RaceCourse::setScale(float x, float z, float cellMargin) {
    scaleX_ = x;
    scaleZ_ = z;
    road_.cellMargin = cellMargin;
}

void RaceCourse::pushScale() const {
    if (data_ && gScale.push) gScale.push(block_);
}

void RaceCourse::popScale() const {
    if (data_ && gScale.pop) gScale.pop(block_);
}

float RaceCourse::scaledDistance(float distance) const {
    return data_ && gScale.distance ? gScale.distance(block_, distance) : distance;
}

float RaceCourse::lapRatio() const { return data_ && gScale.lapRatio ? gScale.lapRatio(block_) : 1.0f; }

bool RaceCourse::load(uint64_t code) {
    // A course already held is kept whatever code is passed; freeData must come first to change
    // it.
    if (data_) return true;
    uint32_t size = courseFileSize(code);
    if (size) makeRoom(code, size);
    _UnitArenaBase& arena = raceCourseArena();
    void* unit = arena.alloc();
    if (!unit) {
        gamePrintf("PC: course: no course unit free\n");
        return false;
    }
    char path[256];
    const char* name = courseFilePath(code, path);
    if (!courseFileLoad(code, unit, arena.unitSize())) {
        // The unit is not in data_ yet, so freeData could not give it back; each failure from here
        // on must free it itself.
        arena.free(unit);
        return false;
    }
    CourseBlock block{static_cast<uint8_t*>(unit), size};
    CameraTrackSet cameras = relocateCourseCameras(block, name);
    if (!courseRelocate(block, name)) {
        arena.free(unit);
        return false;
    }
    courseRelocateModelSets(block, name);
    data_ = unit;
    block_ = block;
    road_ = courseRoadView(block_);
    cameras_ = cameras;
    // The map's picture is relocated inside the course block; a damaged map leaves the course.
    miniMap_ = relocateCourseMiniMap(block_);
    // A damaged sound block is dropped, not the course.
    if (!kzqx_sound::courseSoundRelocate(soundBlock(), name))
        *reinterpret_cast<uint32_t*>(block_.data + course::kAmbientSound) = 0;
    // The course scaled once, in place, before anything is placed along its road.
    if (gScale.apply) gScale.apply(*this, block_, cameras_);
    // Placing sounds needs the road view set above and the scaled road. The sound block is read
    // afresh, so one dropped just before arrives with address 0. Each sound is located by x and z
    // alone, with no section to start from (-1).
    kzqx_sound::courseSoundPlace(
        soundBlock(), length(),
        [](void* user, float x, float, float z, float* distance) {
            return static_cast<const RaceCourse*>(user)->locateOnRoad(x, z, -1, *distance);
        },
        this);
    return true;
}

void RaceCourse::freeData() {
    if (!data_) return;
    // The model sets are forgotten while the block's bytes are still there; the arena may reuse
    // them after the free.
    courseForgetModelSets(block_);
    raceCourseArena().free(data_);
    data_ = nullptr;
    block_ = CourseBlock{};
    road_ = CourseRoadView{};
    cameras_ = CameraTrackSet{};
    miniMap_ = MiniMapSection{};
    scaleX_ = scaleZ_ = 1.0f;
}

void RaceCourse::placeGadgets() {
    if (!data_ || !gadgets_ || !block_.word(course::kGadgetShapes) || !road_.valid()) return;
    uint32_t total = road_.header->gadgetCount;
    if (!total) return;
    // The size is multiplied in 64 bits so that a large count from the file cannot wrap round to a
    // small one that passes the range check.
    const uint8_t* gadgets = block_.at<uint8_t>(road_.header->gadgets, uint64_t(total) * course::kGadgetSize);
    if (!gadgets) return;
    uint32_t refused = 0;
    // A refused gadget does not stop the loop; the rest are still tried and the refusals are
    // logged once as a total.
    for (uint32_t i = 0; i < total; ++i)
        if (!gadgets_->spawn(gadgets + i * course::kGadgetSize)) ++refused;
    if (refused) gamePrintf("PC: course gadgets: %u of %u left out (the pool holds %d)\n", refused, total, gadgets_->capacity());
}

// The height in point[1] is not used. On a hit the hint becomes the section found, ready for the
// next call. On a miss it becomes -1 and the plane is level at height 0, so the hint tells a miss
// from a surface whose code is 0.
int RaceCourse::surfaceAt(const float point[3], int32_t& hint, int16_t* code, float plane[4]) const {
    RoadSurfaceQuery q{};
    q.x = point[0];
    q.z = point[2];
    q.section = hint;
    if (roadFindSurface(road_, q)) {
        hint = q.section;
        if (code) *code = q.surface;
        for (int k = 0; k < 4; ++k) plane[k] = q.plane[k];
        return q.surface;
    }
    hint = -1;
    if (code) *code = 0;
    plane[0] = 0.0f, plane[1] = 1.0f, plane[2] = 0.0f, plane[3] = 0.0f;
    return 0;
}

kzqx_sound::CourseSoundBlock RaceCourse::soundBlock() const {
    if (!data_) return {};
    return {block_.data, block_.size, block_.word(course::kAmbientSound)};
}

float RaceCourse::locate(float x, float, float z, int32_t hint) const { return roadLocate(road_, x, z, hint); }

// On a miss the distance is left untouched, so callers must test the result first.
bool RaceCourse::locateOnRoad(float x, float z, int32_t hint, float& distance) const {
    RoadSurfaceQuery q{};
    q.x = x;
    q.z = z;
    q.section = hint;
    if (!roadFindSection(road_, q)) return false;
    distance = q.distance;
    return true;
}

float RaceCourse::startHeading(uint32_t i) const {
    const course::StartRecord* s = roadStartRecord(road_, i);
    // The recorded heading is turned by half a circle: a record of 0 gives about 3.14, while a
    // missing record gives 0.
    return s ? s->heading + 3.1415927f : 0.0f;
}

const uint8_t* RaceCourse::lighting() const {
    // An offset of 0 means the course has no lighting, and a record that would run past the block
    // counts as none too.
    const uint32_t at = courseHeaderOffset(block_, course::kLighting);
    return at && block_.fits(at, course::kLightingSize) ? block_.data + at : nullptr;
}

uint32_t RaceCourse::lightingFlags() const {
    const uint8_t* l = lighting();
    if (!l) return 0;
    uint32_t flags;
    // Copied bytewise, since the record's place in the file need not be aligned for a 32-bit read.
    std::memcpy(&flags, l + 16, 4);
    return flags;
}

void RaceCourse::emitWheelEffect(const WheelEffect& effect) {
    if (particles_) particles_->emit(effect);
}

const void* RaceCourse::effectTextures() const { return loaded() ? courseEffectTextures(block_) : nullptr; }

void courseSetCountdown(RaceCourse* course, float seconds) {
    if (course && course->loaded()) courseSetCountdown(course->block(), seconds);
}
