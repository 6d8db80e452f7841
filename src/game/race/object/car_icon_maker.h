// The race's car icons: made before the race starts, on the object runner, one 64 x 32 icon a
// car (at most 32) of each entry's model standing at rest.
#pragma once

#include <cstdint>

#include "game/carmodel/car_icon.h"
#include "game/flow/game_object.h"

class RaceEntryBase;
class RaceEntryCar;

class CarIconMaker : public GameObject {
public:
    static constexpr int kMaxIcons = 32;

    // Makes min(entry count, 32) icons into buffers (one a car, in the game's memory) and
    // returns once they are read back: the maker is the active object for three frames (two drawn
    // and a tick of the third) while the calling thread sleeps.
    static void make(CarIconBuffer* buffers, const RaceEntryBase& entries);

    CarIconMaker(CarIconBuffer* buffers, const RaceEntryBase& entries, int count, int thread);
    void tick() override;
    void draw(FrameBuffer* frame) override;

    // How a car stands in its icon, from its parameters (none without dynamics).
    static CarIconPose poseOf(const RaceEntryCar& car);

private:
    CarIconBuffer* buffers_;
    const RaceEntryBase& entries_;
    int count_;
    int thread_;
    int frames_ = 0;  // frames drawn
    bool woken_ = false;
};
