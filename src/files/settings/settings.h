// The settings store over kz8pc.ini: every key read once at start into its own cell, one getter
// per setting and one setter per changeable setting. A setter that changes a value writes its
// one key at once and logs one "settings: " line; nothing is written at exit.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// Reads every key in order and starts the input map on the same file. Once, at start, after
// paths_init.
void settings_read_all();
std::string settings_file_path();

// --- display and languages -----------------------------------------------------------------

struct display_settings {
    int32_t mode;  // 0 windowed, 1 borderless, 2 fullscreen
    int32_t width;  // fullscreen; 0 = the desktop's
    int32_t height;
    int32_t refresh;  // Hz; 0 = the desktop's, or the nearest to 60
    int32_t window_width;
    int32_t window_height;
    uint8_t window_given;
    int32_t window_x;
    int32_t window_y;
    float hud_max_aspect;  // width over height
    char span_monitors[256];
    char split_monitor[64];  // empty = automatic
};

display_settings* settings_display();
void settings_display_reset(display_settings* record);
const char* settings_display_mode_name(int mode);
void settings_set_display_mode(int mode);
void settings_set_window_rect(int x, int y, int width, int height);
void settings_set_hud_max_aspect(int width, int height);
int settings_menu_aspect();
void settings_set_menu_aspect(int aspect);
bool settings_movie_aspect();
void settings_set_movie_aspect(bool stretch);
int settings_game_language();
void settings_set_game_language(int language);
int settings_interface_language();
void settings_set_interface_language(int language);

// --- graphics --------------------------------------------------------------------------------

int settings_anti_aliasing();
int settings_anti_aliasing_samples(int index);
void settings_set_anti_aliasing(int index);
int settings_render_scale();
void settings_set_render_scale(int percent);
bool settings_lod();
void settings_set_lod(bool on);
int settings_render_distance();
void settings_set_render_distance(int percent);
int settings_reflection_detail();
void settings_set_reflection_detail(int detail);
int settings_reflection_resolution();
void settings_set_reflection_resolution(int index);
bool settings_rear_view(int camera);  // 0 bumper, 1 chase
void settings_set_rear_view(int camera, bool on);
bool settings_extra_cameras();
void settings_set_extra_cameras(bool on);
int settings_chase_angle();
void settings_set_chase_angle(int degrees);
bool settings_cockpit_camera();
void settings_set_cockpit_camera(bool on);
int settings_cockpit_fov();
void settings_set_cockpit_fov(int degrees);
bool settings_menu_wheels();
void settings_set_menu_wheels(bool on);
int settings_menu_wheels_speed();
void settings_set_menu_wheels_speed(int kmh);
bool settings_menu_tires();
void settings_set_menu_tires(bool on);
double settings_frame_cap();  // milliseconds; 0 = no cap
void settings_set_frame_cap(double milliseconds);
int settings_vsync();
void settings_set_v_sync(int frames);
int settings_fov();
void settings_set_fov(int percent);
int settings_replay_fov();
void settings_set_replay_fov(int percent);
int settings_split_screen();
void settings_set_split_screen(int index);
bool settings_split_hud();  // true = analog
void settings_set_split_hud(bool analog);
bool settings_single_hud();  // true = digital
void settings_set_single_hud(bool digital);
int settings_hud_safe_zone();
void settings_set_hud_safe_zone(int percent);
bool settings_replay_logo();
void settings_set_replay_logo(bool on);
int settings_smoke_opacity();
int settings_smoke_opacity_percent(int index);
void settings_set_smoke_opacity(int index);
int settings_car_reflections();
int settings_car_reflections_level();
void settings_set_car_reflections(int index);
int settings_env_map_detail();
void settings_set_env_map_detail(int index);
int settings_anisotropic_filtering();
void settings_set_anisotropic_filtering(int samples);
int settings_replay_depth_of_field();
void settings_set_replay_depth_of_field(int index);

// The race HUD's colours, 0xRRGGBB, 21 kinds.
constexpr int k_hud_colors = 21;
struct hud_color_row {
    const char* key;
    const wchar_t* key_wide;
    const wchar_t* label;
    int32_t color;  // the game's own
};
const hud_color_row& settings_hud_color_row(int kind);
int32_t settings_hud_color(int kind);           // the set colour or the game's; 0 past the table
int32_t settings_hud_color_override(int kind);  // the set colour or -1
void settings_set_hud_color(int kind, int32_t color);

// --- audio -----------------------------------------------------------------------------------

int settings_audio_output();
void settings_set_audio_output(int index);
double settings_audio_buffer();  // milliseconds
void settings_set_audio_buffer(double milliseconds);
int settings_volume(int index);  // 0..5: music menus, races, replays; effects menus, races, replays
int settings_volume_default(int index);
void settings_set_volume(int index, int percent);
extern std::atomic<int32_t> settings_audio_version;

// --- game and challenges ---------------------------------------------------------------------

// Raised by the unit setters; readers of the units compare it with the value they saw last.
extern std::atomic<int32_t> settings_choice_version;
int settings_starting_credits();         // mode: 0 the game's own, 1 15000, 2 18000, 3 custom
int settings_starting_credits_amount();  // the mode's amount; -1 for the game's own
int settings_starting_credits_custom();
void settings_set_starting_credits(int mode);
void settings_set_starting_credits_custom(int amount);
int settings_course_scale(int axis);  // percent; 0 x, 1 y, 2 z
int settings_course_scale_min(int axis);
void settings_set_course_scale(int axis, int percent);
bool settings_prize_car_randomizer();
void settings_set_prize_car_randomizer(bool on);
bool settings_unrestricted_wheels();
void settings_set_unrestricted_wheels(bool on);
bool settings_buy_not_for_sale();
void settings_set_buy_not_for_sale(bool on);
int settings_course_randomizer();  // 0 off, 1 on, 2 extended
bool settings_course_randomizer_on();
void settings_set_course_randomizer(int index);
int settings_rev_cut();
const char* settings_rev_cut_text(int index);
void settings_set_rev_cut(int index);
int settings_shift_behavior();
const char* settings_shift_behavior_text(int index);
void settings_set_shift_behavior(int index);
bool settings_h_shifter();
void settings_set_h_shifter(bool on);
int settings_race_cars();
void settings_set_race_cars(int cars);
bool settings_race_cars_override();
void settings_set_race_cars_override(bool on);
// Kinds 0 tyre wear, 1 power, 2 grip; sides 0 players, 1 enemies; percent.
int settings_car_multiplier(int kind, int side);
int settings_car_multiplier_min(int kind);
void settings_set_car_multiplier(int kind, int side, int percent);
// Twelve surface rows; kinds 0 grip, 1 resistance; percent, -1 = the game's own.
int settings_surface_factor(int row, int kind);
int settings_surface_factor_default(int row, int kind);
int settings_surface_code(int row);  // the game's surface number
const char* settings_surface_code_text(int row);
int settings_surface_factor_min(int kind);
int settings_surface_factor_max(int kind);
void settings_set_surface_factor(int row, int kind, int percent);
// Units 0 speed, 1 power, 2 torque; an index into the unit's list, -1 = the language's.
int settings_speed_unit();
int settings_power_unit();
int settings_torque_unit();
const char* settings_unit_text(int unit, int index);  // "auto" for -1
void settings_set_unit(int unit, int index);
void settings_set_speed_unit(int index);
void settings_set_power_unit(int index);
void settings_set_torque_unit(int index);
bool settings_challenge_on(int index);  // 0 money decay, 1 car decay, 2 course shrinkage
void settings_set_challenge(int index, bool on);

// --- per-car cameras -------------------------------------------------------------------------

// One of the player's own cameras, read from [CustomCameras] "<prefix>.<1..8>".
struct custom_camera {
    char name[24];
    int32_t from;  // 0 center, 1 bumper, 2 chase, 3 cockpit
    int32_t type;  // 0 chase, 1 onboard
    float side, height, forward;  // metres
    float pan, tilt, angle, fov;  // degrees
    int32_t rigidity[8];  // percent: turn, pitch, roll, speed shake, slip shake, side force, bumps, sway
};
static_assert(sizeof(custom_camera) == 92);
// Reads keys 1, 2, ... into room for eight and stops at the first missing or invalid one.
int settings_read_custom_cameras(const char* prefix, custom_camera* cameras);
void settings_set_custom_cameras(const char* prefix, const custom_camera* cameras, int count);
bool settings_cockpit_menu_model(const char* car);
void settings_set_cockpit_menu_models(const char* car, bool on);
// Eye x, y, z in metres and the tilt in degrees; false (and zeros) when the car has none.
bool settings_read_cockpit_offsets(const char* car, int cockpit, float offsets[4]);
void settings_set_cockpit_offsets(const char* car, int cockpit, const float offsets[4]);

// --- car kinds -------------------------------------------------------------------------------

// One [CarKinds] entry: a car's name and the text of the kind the user gave it.
struct car_kind_entry {
    char car[48];
    char kind[16];
};
int settings_car_kind_count();
car_kind_entry settings_car_kind(int index);  // empty texts past the count

// --- textures --------------------------------------------------------------------------------

bool settings_textures_replace();
void settings_set_textures_replace(bool on);
bool settings_textures_pre_cache();
void settings_set_textures_pre_cache(bool on);
bool settings_textures_compress();
void settings_set_textures_compress(bool on);
int settings_textures_dump();
void settings_set_textures_dump(int index);
int settings_texture_folder_count();
void settings_texture_folder(int index, char* buffer, int size);
void settings_texture_cache_folder(char* buffer, int size);
void settings_texture_replacement_folder(char* buffer, int size);

// --- debug -----------------------------------------------------------------------------------

bool settings_debug_console();
bool settings_file_log();
bool settings_sync_log();
bool settings_replay_sync();
int settings_physics_threads();  // -1 = automatic
bool settings_camera_y_look();
void settings_set_camera_y_look(bool on);
bool settings_camera_ground();
void settings_set_camera_ground(bool on);
bool settings_fill_garage();
void settings_set_fill_garage(bool on);
bool settings_fill_money();
void settings_set_fill_money(bool on);
bool settings_unlock_arcade();
void settings_set_unlock_arcade(bool on);
bool settings_unlock_licenses();
void settings_set_unlock_licenses(bool on);
bool settings_course_forcer();
void settings_set_course_forcer(bool on);
void settings_forced_course(char* buffer, int size);
void settings_set_forced_course(const char* name);
bool settings_lap_forcer();
void settings_set_lap_forcer(bool on);
int settings_forced_laps();
void settings_set_forced_laps(int laps);
bool settings_race_time_forcer();
void settings_set_race_time_forcer(bool on);
int settings_forced_race_time();
void settings_set_forced_race_time(int minutes);
int settings_course_mode_forcer();
void settings_set_course_mode_forcer(int index);
bool settings_menu_race_model();
void settings_set_menu_race_model(bool on);
int settings_menu_race_model_lod();  // -1 = automatic
void settings_set_menu_race_model_lod(int lod);

// The course list handed over by the gameplay options at boot; kept in memory only.
struct course_list_entry {
    char name[48];
    int32_t value;
};
static_assert(sizeof(course_list_entry) == 52);
void settings_set_course_list(const course_list_entry* entries, int count);
int settings_course_list_count();
course_list_entry settings_course_list_entry(int index);
