// Stand-ins for the services of areas not built yet: the saves, the on-screen notices and the
// input map. Each goes when its area is built.
#include <atomic>
#include <cstddef>

#include "platform/neighbours.h"
#include "platform/settings_value.h"

// --- saves -------------------------------------------------------------------------------------

std::wstring saves_root(const std::wstring& shared_folder, const std::wstring&) {
    std::wstring root = shared_folder;
    if (!root.empty() && root.back() != L'\\' && root.back() != L'/') root += L'\\';
    return root + L"saves\\Veloran 3 Q-Line\\";
}

// --- on-screen notices -------------------------------------------------------------------------

void osd_notice_post(const char*) {}

// --- input map ---------------------------------------------------------------------------------

namespace {
const char* const k_hotkeys[24] = {
    "SettingsMenu",  "SystemMenu",      "FrameMonitor",     "Fullscreen",       "Pause",           "Resume",
    "FlickerCapture", "Trace",          "DebugCamera",      "SongMenu",         "PreviousSong",    "NextSong",
    "FrameCapture",  "CalibrationUp",   "CalibrationDown",  "CalibrationLeft",  "CalibrationRight", "CalibrationSave",
    "CalibrationCancel", "CalibrationReset", "TextureMenu", "TextureRefresh",   "TextureToggle",   "Screenshot"};

// The default keyboard bindings until the hotkeys are read from the file: key code and
// modifiers (1 ctrl, 2 alt).
struct DefaultKey {
    int key, modifiers;
};
const DefaultKey k_default_keys[24] = {
    {0x71, 0}, {0x1B, 0}, {0x72, 0}, {0x0D, 2}, {0x74, 0}, {0x75, 0}, {0x77, 0}, {0x78, 0},
    {0x76, 0}, {0x4D, 0}, {0xBC, 0}, {0xBE, 0}, {0x7A, 0}, {0x26, 0}, {0x28, 0}, {0x25, 0},
    {0x27, 0}, {0x73, 0}, {0x2E, 0}, {0x30, 0}, {0x79, 0}, {0x79, 1}, {0x7B, 0}, {0x70, 0}};
}  // namespace

void input_map_init(const char*) {}
const char* hotkey_ini_name(int n) { return n >= 0 && n < 24 ? k_hotkeys[n] : ""; }
void hotkey_file_texts(int, std::string* key_text, std::string* pad_text) {
    if (key_text) *key_text = "none";
    if (pad_text) pad_text->clear();
}

bool hotkey_matches(int n, int key, bool ctrl, bool alt, bool shift) {
    if (n < 0 || n >= 24) return false;
    const DefaultKey& k = k_default_keys[n];
    return k.key == key && ctrl == ((k.modifiers & 1) != 0) && alt == ((k.modifiers & 2) != 0) && !shift;
}
bool hotkey_panel_only(int n) { return n >= 13 && n <= 19; }
