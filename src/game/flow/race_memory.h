// The memory a race needs while it is prepared, run and finished: made by every runner before
// a race and freed after it.
#pragma once

#include <cstdint>

#include "game/camera/tracks/camera_track.h"

class _UnitArenaBase;

void raceEnter(uint32_t blockSize, uint32_t blockCount);
void raceLeave();

// The course arena (one unit for the course file) and the control recorder's blocks.
_UnitArenaBase& raceCourseArena();
uint8_t* raceControlBlocks();
uint32_t raceControlBlockSize();
uint32_t raceControlBlockCount();
CameraTrackSet raceCameraTrack(int which);  // 0 start, 1 attach; relocated, empty when missing or damaged
void* raceBrakeFile();
