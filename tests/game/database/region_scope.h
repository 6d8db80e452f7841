// The region setting changed for one test and put back after it.
#pragma once

#include <cstdint>

#include "game/database/region_units.h"

struct RegionScope {
    int32_t saved = regionSetting.value;
    explicit RegionScope(int32_t region) { regionSetting.value = region; }
    ~RegionScope() { regionSetting.value = saved; }
};
