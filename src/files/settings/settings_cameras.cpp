// The per-car camera sections: [CustomCameras], [CockpitMenuModels] and [CockpitOffsets]. Not
// kept in cells: the camera code asks for one car at a time, so each is read from the file when
// asked for and written when saved.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/log/log.h"
#include "files/settings/settings_reading.h"
#include "files/settings/settings_store.h"
#include "files/settings/settings_value.h"

namespace {

// Turns the text of the three camera sections into numbers and back, going to the file on each
// call. A custom camera is one line: two words, seven decimals, eight whole numbers and a name,
// taken apart by read_camera and printed in the same order by settings_set_custom_cameras. A car's
// cameras sit under the keys prefix.1 to prefix.8 without gaps, because reading stops at the first
// one missing. Cockpit offsets and menu models use the car's name as the key, and a setting equal
// to its default is passed to settings_write as null.
const char* const k_from[] = {"center", "bumper", "chase", "cockpit"};
// The positions here and in k_from are the numbers kept in a camera's type and from, so a new word
// belongs at the end.
const char* const k_type[] = {"chase", "onboard"};

// A value the user typed as NaN would poison every later sum of the camera: it reads as 0.
float clamp_decimal(float value, float low, float high) {
    // Tested first because NaN fails both comparisons below and would be returned unchanged.
    if (std::isnan(value)) return 0;
    return value < low ? low : value > high ? high : value;
}

std::string camera_key(const char* prefix, int number) {
    char key[80];
    std::snprintf(key, sizeof key, "%s.%d", prefix, number);
    return key;
}

// Returns false before touching the camera when the line has too few fields or an unknown word.
// Numbers out of range are clamped and do not refuse the line.
bool read_camera(const std::string& value, custom_camera& camera) {
    // The 15 in each %15s below leaves room for the terminator in these 16 bytes.
    char from[16] = {}, type[16] = {};
    float f[7] = {};
    int rigid[8] = {};
    int used = -1;
    // A full line gives 17, which is 2 words, 7 decimals and 8 whole numbers; %n is not counted.
    // The blank before %n skips the spaces, so used is the place where the name starts, and the
    // name may hold spaces itself.
    int fields = std::sscanf(value.c_str(), "%15s %15s %f %f %f %f %f %f %f %d %d %d %d %d %d %d %d %n", from, type, &f[0],
                             &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &rigid[0], &rigid[1], &rigid[2], &rigid[3], &rigid[4],
                             &rigid[5], &rigid[6], &rigid[7], &used);
    if (fields != 17 || used < 0) return false;
    // The other spelling of center is accepted here, but saving writes "center".
    int from_index = text_equal_nocase(from, "centre") ? 0 : value_choice(from, k_from, 4, -1);
    int type_index = value_choice(type, k_type, 2, -1);
    if (from_index < 0 || type_index < 0) return false;
    camera = custom_camera{};
    camera.from = from_index;
    camera.type = type_index;
    camera.side = clamp_decimal(f[0], -100000, 100000);
    camera.height = clamp_decimal(f[1], -100000, 100000);
    camera.forward = clamp_decimal(f[2], -100000, 100000);
    camera.pan = clamp_decimal(f[3], -180, 180);
    camera.tilt = clamp_decimal(f[4], -90, 90);
    camera.angle = clamp_decimal(f[5], -90, 90);
    camera.fov = clamp_decimal(f[6], 10, 150);
    for (int i = 0; i < 8; ++i) camera.rigidity[i] = value_clamp(rigid[i], 0, 100);
    std::string name = value.substr(size_t(used));
    // Cut to leave one byte for the terminator, as the memcpy below copies only the characters
    // into the emptied camera.
    if (name.size() > sizeof camera.name - 1) name.resize(sizeof camera.name - 1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    std::memcpy(camera.name, name.data(), name.size());
    return true;
}

// Cockpit 2 has a key of its own, the car's name with ".2" added; any other number uses the plain
// name.
std::string offsets_key(const char* car, int cockpit) { return cockpit == 2 ? std::string(car) + ".2" : std::string(car); }

}  // namespace

// The array must have room for 8 cameras. The result tells how many at its start were filled.
int settings_read_custom_cameras(const char* prefix, custom_camera* cameras) {
    if (!prefix || !*prefix || !cameras) return 0;
    int count = 0;
    for (int number = 1; number <= 8; ++number) {
        const std::string key = camera_key(prefix, number);
        std::string value = settings_read_text("CustomCameras", key.c_str(), "", 256);
        // The first missing number ends the list: with .1 and .3 in the file, only .1 is read.
        if (value.empty()) break;
        if (!read_camera(value, cameras[count])) {
            log_printf("settings: [CustomCameras] %s is not a camera: the list ends before it", key.c_str());
            break;
        }
        ++count;
    }
    return count;
}

void settings_set_custom_cameras(const char* prefix, const custom_camera* cameras, int count) {
    if (!prefix || !*prefix) return;
    // No array counts as no cameras, which passes null for all eight keys below.
    count = cameras ? value_clamp(count, 0, 8) : 0;
    for (int n = 0; n < count; ++n) {
        const custom_camera& c = cameras[n];
        char name[sizeof c.name];
        // The name is copied and its last byte set to zero, so that %s below stops within the
        // array even if the caller's name fills it.
        std::memcpy(name, c.name, sizeof name);
        name[sizeof name - 1] = '\0';
        char text[320];
        // The order of the fields must stay the one read_camera scans. A from or type outside its
        // list is written as the first word.
        std::snprintf(text, sizeof text, "%s %s %.3f %.3f %.3f %.1f %.1f %.1f %.1f %d %d %d %d %d %d %d %d %s",
                      k_from[c.from >= 0 && c.from < 4 ? c.from : 0], k_type[c.type >= 0 && c.type < 2 ? c.type : 0],
                      double(c.side), double(c.height), double(c.forward), double(c.pan), double(c.tilt), double(c.angle),
                      double(c.fov), c.rigidity[0], c.rigidity[1], c.rigidity[2], c.rigidity[3], c.rigidity[4], c.rigidity[5],
                      c.rigidity[6], c.rigidity[7], name);
        settings_write("CustomCameras", camera_key(prefix, n + 1).c_str(), text);
    }
    // Goes on to the eighth key so that cameras of an earlier, longer list do not stay behind the
    // new one. With 3 cameras these are .4 to .8.
    for (int n = count; n < 8; ++n) settings_write("CustomCameras", camera_key(prefix, n + 1).c_str(), nullptr);
    log_printf("settings: custom cameras of %s: %d", prefix, count);
}

bool settings_cockpit_menu_model(const char* car) {
    if (!car || !*car) return false;
    return settings_read_on_off("CockpitMenuModels", car, "off", false);
}

void settings_set_cockpit_menu_models(const char* car, bool on) {
    if (!car || !*car) return;
    settings_write("CockpitMenuModels", car, on ? "on" : nullptr);
    log_printf("settings: cockpit camera menu model of %s %s", car, value_on_off_text(on));
}

bool settings_read_cockpit_offsets(const char* car, int cockpit, float offsets[4]) {
    // Zeroed before any test, so the caller has usable offsets even when the result is false.
    offsets[0] = offsets[1] = offsets[2] = offsets[3] = 0;
    if (!car || !*car) return false;
    std::string value = settings_read_text("CockpitOffsets", offsets_key(car, cockpit).c_str(), "", 128);
    if (value.empty()) return false;
    // Read into a local array and copied only once all four are good; a line with two numbers
    // would otherwise leave half an offset behind.
    float read[4];
    bool numbers = std::sscanf(value.c_str(), "%f %f %f %f", &read[0], &read[1], &read[2], &read[3]) == 4;
    // A NaN or infinite offset would throw the eye off the car: the car has no offsets then.
    for (int i = 0; numbers && i < 4; ++i) numbers = std::isfinite(read[i]);
    if (!numbers) {
        log_printf("settings: [CockpitOffsets] %s is not four numbers: no offsets", offsets_key(car, cockpit).c_str());
        return false;
    }
    std::memcpy(offsets, read, sizeof read);
    return true;
}

void settings_set_cockpit_offsets(const char* car, int cockpit, const float offsets[4]) {
    if (!car || !*car) return;
    std::string key = offsets_key(car, cockpit);
    // Four zeros are what a read without a key gives, so there is nothing to keep.
    if (offsets[0] == 0 && offsets[1] == 0 && offsets[2] == 0 && offsets[3] == 0) {
        settings_write("CockpitOffsets", key.c_str(), nullptr);
        log_printf("settings: cockpit camera offsets of %s cleared", key.c_str());
        return;
    }
    char text[128];
    std::snprintf(text, sizeof text, "%.3f %.3f %.3f %.1f", double(offsets[0]), double(offsets[1]), double(offsets[2]),
                  double(offsets[3]));
    settings_write("CockpitOffsets", key.c_str(), text);
    log_printf("settings: cockpit camera offsets of %s: %s", key.c_str(), text);
}
