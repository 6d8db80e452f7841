/*
 * Scales the current projection by the field-of-view setting and shares the factor used through
 * g_factor.
 */
#include "game/camera/view_settings.h"

#include <algorithm>
#include <cmath>

#include "game/gl/gl_matrix.h"
#include "platform/settings.h"

namespace {

float g_factor = 1.0f;

}  // namespace

void fov_apply_setting(bool replay, bool skip) {
    g_factor = 1.0f;
    if (skip) return;
    const int percent = replay ? settings_replay_fov() : settings_fov();
    if (percent == 100) return;
    float p[16];
    rvgGetMatrix(p);
    if (p[5] == 0.0f) return;
    const float half = std::atan(1.0f / std::fabs(p[5]));
    const float wanted = std::clamp(float(percent) * half / 100.0f, 0.08726647f, 1.4835298f);
    // Widening the half angle from 30 to 45 degrees gives about 0.577, shrinking the picture
    // evenly in x and y.
    const float k = std::tan(half) / std::tan(wanted);
    rvgScale(k, k, 1.0f);
    g_factor = k;
}

float fov_scale_factor() { return g_factor; }
