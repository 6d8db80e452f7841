// The course scale: a race's course stretched by three factors (x, z across the ground, y up; a
// negative x or z mirrors the course along that axis) while the cars keep their size. The factors
// come from the settings, from the Course Shrinkage challenge or, for a replay, from its saved
// race. The loaded course is scaled once, in place (road, lap length and distances along the lap,
// start places, visibility grids, flare sources, lights, sound sources, camera tracks and racing
// lines), and its models are drawn through a scaled matrix.
#pragma once

#include <cstdint>
#include <vector>

#include "game/camera/tracks/camera_track.h"
#include "game/dynamics/course_data.h"
#include "game/dynamics/course_road.h"

struct SavedRaceOptions;
struct DriverLines;

struct CourseScale {
    float x = 1.0f, y = 1.0f, z = 1.0f;
    bool unit() const { return x == 1.0f && y == 1.0f && z == 1.0f; }
    bool operator==(const CourseScale& o) const { return x == o.x && y == o.y && z == o.z; }
    float largest() const;
    float horizontalMean() const;  // the square root of |x z|: lengths along the ground
    float volumeMean() const;      // the cube root of |x y z|: light ranges
    bool mirrored() const { return x * z < 0.0f; }
};

// Maps a distance along the unscaled lap to the distance along the scaled lap.
struct LapMap {
    std::vector<float> unscaled{0.0f}, scaled{0.0f};
    float unscaledLap = 0.0f, scaledLap = 0.0f;
    float map(float distance) const;
};

// The lap map of a road: its cross lines' distances with the stretch each gets from the scale.
// Built before the road is changed.
LapMap lapMapOf(const CourseRoadView& road, const CourseScale& scale);

// The settings' scale, or Course Shrinkage's when the challenge gives a size.
CourseScale course_scale_from_settings();
// Chooses the scale of a race's course (any stable identity of the race's course): without saved
// options the settings' (taken again when the course is loaded); with them the saved race's own,
// 1, 1, 1 when it carries none.
void course_scale_choose(const void* course, const SavedRaceOptions* saved);
// The scale chosen for the course (the settings' when it has no choice).
CourseScale course_scale_chosen(const void* course);
// The saved race's scale field: the course's chosen scale, absent at 1, 1, 1.
void course_scale_to_saved_race(SavedRaceOptions& saved, const void* course);

// Scales a freshly loaded and relocated course in place with the course's choice; its camera
// tracks are the set given (empty when it has none). Nothing at 1, 1, 1.
void course_scale_apply(const void* course, const CourseBlock& block, const CameraTrackSet& cameras);
// The applied scale of a loaded course (1, 1, 1 when not scaled).
CourseScale course_scale_of(const CourseBlock& block);
float course_scale_max_factor(const CourseBlock& block);
float course_scale_distance(const CourseBlock& block, float distance);
float course_scale_lap_ratio(const CourseBlock& block);
// The road's ground-cell margin of its area queries.
float course_scale_cell_size(const CourseBlock& block);
// Scales the converted racing lines of a scaled course; false when the course is not scaled.
bool course_scale_transform(const CourseBlock& block, DriverLines& lines);

// Around the drawing of the course's model sets: the matrix scaled, the world scale set and the
// projected-size factor raised while a scaled course draws.
void course_scale_push_transform(const CourseBlock& block);
void course_scale_pop_transform(const CourseBlock& block);

// Forgets every choice and applied scale (tests and a new start).
void course_scale_reset();
