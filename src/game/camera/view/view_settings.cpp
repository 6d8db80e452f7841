/*
 * Turns the player's view settings into the values that drawing asks for. fov_apply_setting
 * changes the current projection and leaves its scale in g_factor, which fov_scale_factor reports
 * until the next call; the small getters ask for their setting at each call.
 */
#include "game/camera/view/view_settings.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "base/ui_text/ui_text.h"
#include "files/settings/settings.h"
#include "files/settings/settings_menu_notice.h"
#include "game/gl/gl_matrix.h"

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
    // The bounds are in radians. A half angle of 30 degrees at 150 percent becomes 45, and the
    // factor is about 0.577.
    const float wanted = std::clamp(float(percent) * half / 100.0f, 0.08726647f, 1.4835298f);
    const float k = std::tan(half) / std::tan(wanted);
    rvgScale(k, k, 1.0f);
    g_factor = k;
}

float fov_scale_factor() { return g_factor; }

void camera_name_popup(const char* name) {
    char text[256];
    std::snprintf(text, sizeof text, ui_text_tr("CAMERA: %s"), name ? name : "");
    // Upper-casing follows the translation so that it covers the translated words; toupper needs
    // the unsigned char cast for bytes above 127.
    for (char* c = text; *c; ++c) *c = char(std::toupper(static_cast<unsigned char>(*c)));
    settings_menu_notice(text, 1.5);
}

bool detail_extra_cameras() { return settings_extra_cameras(); }

float draw_distance_factor() { return float(settings_render_distance()) / 100.0f; }

int detail_mode() {
    switch (settings_replay_depth_of_field()) {
    case 1: return 1;
    case 2: return 0;
    default: return 2;
    }
}

bool onboard_option_first() { return settings_rear_view(0); }
bool onboard_option_second() { return settings_rear_view(1); }

float fov_setting() { return float(settings_fov()); }

bool detail_setting_is_one() { return settings_reflection_detail() == 1; }

int detail_reflection_scale(float a, float b, float c, float d, float* x, float* y) {
    const int setting = settings_reflection_resolution();
    *x = *y = 1.0f;
    if (setting == 0 || !(c > 0.0f) || !(d > 0.0f)) return setting;
    // With setting 1, a of 1280 and c of 480, x is 640 / 480, about 1.33.
    const float k = setting == 1 ? 0.5f : 1.0f;
    *x = std::max(a * k / c, 1.0f);
    *y = std::max(b * k / d, 1.0f);
    return setting;
}
