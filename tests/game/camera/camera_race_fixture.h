// A made-up race for the cameras: cars with their dynamics records placed by the test, a course
// of a given length with a track set built field by field, and a control whose buttons the
// test presses.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "../dynamics/game_fp_mode.h"
#include "camera_track_builder/camera_track_builder.h"
#include "files/settings/settings.h"
#include "game/camera/race/camera_manager.h"
#include "game/dynamics/car_dynamics.h"
#include "game/gl/gl_state.h"
#include "game/race/setup/race_organization.h"

// A course with a length and a relocated track set; the road is flat at height 0 everywhere.
class CameraTestCourse : public CameraCourse {
public:
    explicit CameraTestCourse(float length) : length_(length) {}
    void setTracks(const camtrackbuild::Set& set) {
        std::vector<uint8_t> bytes = camtrackbuild::build(set);
        storage_.reset(new uint64_t[bytes.size() / 8 + 8]());
        std::memcpy(storage_.get(), bytes.data(), bytes.size());
        tracks_ = CameraTrackSet{reinterpret_cast<uint8_t*>(storage_.get()), uint32_t(bytes.size())};
        ASSERT_TRUE(CameraTrack::relocate(tracks_, "test.cam"));
    }
    float length() const override { return length_; }
    const CameraTrackSet& tracks() const override { return tracks_; }
    const CameraTrackSet& startTracks() const override { return start_; }
    bool surfaceUnder(const float*, float plane[4]) const override {
        plane[0] = plane[2] = plane[3] = 0.0f;
        plane[1] = 1.0f;
        return true;
    }

private:
    float length_;
    std::unique_ptr<uint64_t[]> storage_;
    CameraTrackSet tracks_{}, start_{};
};

class CameraTestControl : public CameraControl {
public:
    int playMode() const override { return play; }
    uint32_t pressed() const override { return press; }
    uint32_t held() const override { return hold; }
    int play = 0;
    uint32_t press = 0, hold = 0;
};

class CameraRaceTest : public testing::Test {
public:
    static constexpr int kCars = 4;

    void SetUp() override {
        rvgContext.attribTop = 0;
        rvgContextReset();
        cameraSavedState() = CameraSavedState();
        settings_set_extra_cameras(false);
        settings_set_cockpit_camera(false);
        setCameraMountSource(nullptr);
        organization.setEntries(entries);
        for (int i = 0; i < kCars; ++i) {
            cars[i] = std::make_unique<dynamics::CarDynamics>(dynamics::CarDynamics{});
            auto* e = new RaceEntryCar();
            e->dynamics = cars[i].get();
            entries->add(e);
            // Cars 10 m apart along the ground's x, 100 m apart along the course.
            place(i, float(10 * i), 0.0f, 0.5f, 0.0f);
            cars[i]->courseDistance = 100.0f * float(i) + 50.0f;
            cars[i]->lap = 1;
            cars[i]->params.bodyFront = cars[i]->params.bodyRear = 2.0f;
            cars[i]->params.width = 1.8f;
            cars[i]->params.height = 1.3f;
        }
    }
    void TearDown() override {
        setCameraMountSource(nullptr);
        settings_set_extra_cameras(false);
        settings_set_cockpit_camera(false);
    }

    // Places a car by its drawing-frame point (x, height, z) and heading.
    void place(int i, float x, float z, float height, float yaw) {
        cars[i]->position[0] = x;
        cars[i]->position[1] = -z;
        cars[i]->position[2] = height;
        cars[i]->yaw = cars[i]->yawPrev = yaw;
        const float at[3] = {x, height, z};
        for (int k = 0; k < 3; ++k) cars[i]->refPosition[k] = cars[i]->refPositionPrev[k] = at[k];
    }

    GameFpMode fpMode;
    std::unique_ptr<dynamics::CarDynamics> cars[kCars];
    RaceEntryPS2* entries = new RaceEntryPS2();  // the organisation deletes it with its cars
    RaceOrganization organization;
    CameraTestCourse course{1000.0f};
};
