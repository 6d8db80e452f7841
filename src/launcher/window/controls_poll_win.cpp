// SDL 3 is optional: nothing of it is linked, each function is looked up by name once the
// library has passed the version test. Only the polling thread calls SDL.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "devices/pads/sdl_types.h"
#include "launcher/window/controls_poll.h"

namespace controls {

namespace {

// Filled by sdl3_present before the thread starts, and only read by the thread afterwards.
struct Sdl {
    HMODULE module = nullptr;
    int (*GetVersion)() = nullptr;
    bool (*SetHint)(const char*, const char*) = nullptr;
    bool (*Init)(uint32_t) = nullptr;
    void (*Quit)() = nullptr;
    bool (*PollEvent)(SdlEvent*) = nullptr;
    SdlJoystick* (*OpenJoystick)(SdlId) = nullptr;
    void (*CloseJoystick)(SdlJoystick*) = nullptr;
    const char* (*GetJoystickName)(SdlJoystick*) = nullptr;
    int (*GetJoystickTypeForID)(SdlId) = nullptr;
    int (*GetNumJoystickButtons)(SdlJoystick*) = nullptr;
    int (*GetNumJoystickAxes)(SdlJoystick*) = nullptr;
    int (*GetNumJoystickHats)(SdlJoystick*) = nullptr;
    bool (*GetJoystickButton)(SdlJoystick*, int) = nullptr;
    int16_t (*GetJoystickAxis)(SdlJoystick*, int) = nullptr;
    uint8_t (*GetJoystickHat)(SdlJoystick*, int) = nullptr;
    bool (*IsGamepad)(SdlId) = nullptr;
    SdlGamepad* (*OpenGamepad)(SdlId) = nullptr;
    void (*CloseGamepad)(SdlGamepad*) = nullptr;
    bool (*GetGamepadButton)(SdlGamepad*, int) = nullptr;
    int16_t (*GetGamepadAxis)(SdlGamepad*, int) = nullptr;
};

Sdl g_sdl;
std::atomic<int> g_state{0};
std::mutex g_lock;
// Guarded by g_lock; the thread writes it, copy_snapshot reads it and stop_poll_thread empties it.
DeviceSnapshot g_published;
std::thread g_thread;
std::atomic<bool> g_stop{false};

// F is deduced from the table field, so the field's declared signature decides the cast. A missing
// name stores null and returns false.
template <typename F>
bool find(const char* name, F* out) {
    FARPROC p = GetProcAddress(g_sdl.module, name);
    *out = reinterpret_cast<F>(reinterpret_cast<void*>(p));
    return p != nullptr;
}

// The chain ends at the first missing name, leaving later fields null, so the table may be used
// only when this returns true.
bool bind_functions() {
    Sdl& s = g_sdl;
    return find("SDL_SetHint", &s.SetHint) && find("SDL_Init", &s.Init) && find("SDL_Quit", &s.Quit) &&
           find("SDL_PollEvent", &s.PollEvent) && find("SDL_OpenJoystick", &s.OpenJoystick) &&
           find("SDL_CloseJoystick", &s.CloseJoystick) && find("SDL_GetJoystickName", &s.GetJoystickName) &&
           find("SDL_GetJoystickTypeForID", &s.GetJoystickTypeForID) &&
           find("SDL_GetNumJoystickButtons", &s.GetNumJoystickButtons) &&
           find("SDL_GetNumJoystickAxes", &s.GetNumJoystickAxes) && find("SDL_GetNumJoystickHats", &s.GetNumJoystickHats) &&
           find("SDL_GetJoystickButton", &s.GetJoystickButton) && find("SDL_GetJoystickAxis", &s.GetJoystickAxis) &&
           find("SDL_GetJoystickHat", &s.GetJoystickHat) && find("SDL_IsGamepad", &s.IsGamepad) &&
           find("SDL_OpenGamepad", &s.OpenGamepad) && find("SDL_CloseGamepad", &s.CloseGamepad) &&
           find("SDL_GetGamepadButton", &s.GetGamepadButton) && find("SDL_GetGamepadAxis", &s.GetGamepadAxis);
}

// An entry in the thread's list has a non-null joystick; gamepad stays null when SDL doesn't treat
// the device as one. Both handles are closed on removal or when the thread ends.
struct Opened {
    SdlId id = 0;
    SdlJoystick* joystick = nullptr;
    SdlGamepad* gamepad = nullptr;
    bool wheel = false;
};

DeviceState read_device(const Opened& o) {
    const Sdl& s = g_sdl;
    DeviceState d;
    d.id = o.id;
    const char* name = s.GetJoystickName(o.joystick);
    d.name = name ? name : "";
    d.is_gamepad = o.gamepad != nullptr;
    d.is_wheel = o.wheel;
    // SDL reports a failed count as -1, which becomes 0 here, so the loop below is skipped. A
    // device with 200 buttons shows only its first 128.
    d.button_count = std::clamp(s.GetNumJoystickButtons(o.joystick), 0, 128);
    d.axis_count = std::clamp(s.GetNumJoystickAxes(o.joystick), 0, 16);
    d.hat_count = std::clamp(s.GetNumJoystickHats(o.joystick), 0, 4);
    for (int i = 0; i < d.button_count; ++i) d.buttons[i] = s.GetJoystickButton(o.joystick, i) ? 1 : 0;
    for (int i = 0; i < d.axis_count; ++i) d.axes[i] = s.GetJoystickAxis(o.joystick, i);
    for (int i = 0; i < d.hat_count; ++i) d.hats[i] = s.GetJoystickHat(o.joystick, i);
    return d;
}

void poll_thread() {
    const Sdl& s = g_sdl;
    // Lets input through while no SDL window has focus; this thread creates none.
    s.SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
    // A failed start changes the state to -1, so sdl3_present then returns false and
    // start_poll_thread does not try again.
    if (!s.Init(k_init_gamepad)) {
        g_state.store(-1);
        return;
    }
    // Starts empty, because SDL also sends an added event for each device already connected at
    // Init.
    std::vector<Opened> opened;
    uint32_t generation = 0;
    while (!g_stop.load()) {
        SdlEvent event;
        while (s.PollEvent(&event)) {
            const SdlId id = event.device.which;
            // The lookup runs for every event, but its result counts only for the two device types
            // tested below. An added event for a listed id is ignored, so no device is opened
            // twice.
            auto at = std::find_if(opened.begin(), opened.end(), [&](const Opened& o) { return o.id == id; });
            if (event.type == k_joystick_added && at == opened.end()) {
                Opened o;
                o.id = id;
                o.joystick = s.OpenJoystick(id);
                o.wheel = s.GetJoystickTypeForID(id) == k_joystick_type_wheel;
                if (s.IsGamepad(id)) o.gamepad = s.OpenGamepad(id);
                if (o.joystick) {
                    opened.push_back(o);
                    ++generation;
                } else if (o.gamepad) {
                    // The gamepad was opened before the joystick was checked, so it must be
                    // released here, as no list entry will own it.
                    s.CloseGamepad(o.gamepad);
                }
            } else if (event.type == k_joystick_removed && at != opened.end()) {
                if (at->gamepad) s.CloseGamepad(at->gamepad);
                s.CloseJoystick(at->joystick);
                opened.erase(at);
                ++generation;
            }
        }
        DeviceSnapshot next;
        for (const Opened& o : opened) {
            next.devices.push_back(read_device(o));
            // A wheel stays in devices but never enters pads, even if SDL also offers it as a
            // gamepad.
            if (!o.gamepad || o.wheel) continue;
            PadState pad;
            pad.id = o.id;
            pad.name = next.devices.back().name;
            // Button b sets bit b: buttons 0 and 3 held give 1 + 8 = 9.
            for (int b = 0; b < 26; ++b)
                if (s.GetGamepadButton(o.gamepad, b)) pad.buttons |= 1u << b;
            for (int a = 0; a < 6; ++a) pad.axes[a] = s.GetGamepadAxis(o.gamepad, a);
            next.pads.push_back(std::move(pad));
        }
        {
            // Only swaps happen under the lock. The previous vectors end up in next and are freed
            // after the lock is released.
            std::lock_guard<std::mutex> hold(g_lock);
            g_published.pads.swap(next.pads);
            g_published.devices.swap(next.devices);
            g_published.generation = generation;
        }
        Sleep(5);
    }
    // Handles have to be closed before Quit shuts SDL down.
    for (const Opened& o : opened) {
        if (o.gamepad) s.CloseGamepad(o.gamepad);
        s.CloseJoystick(o.joystick);
    }
    s.Quit();
}

}  // namespace

bool sdl3_present() {
    if (g_state.load() == 0) {
        g_sdl.module = LoadLibraryExW(L"SDL3.dll", nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
        bool usable = false;
        if (g_sdl.module && find("SDL_GetVersion", &g_sdl.GetVersion)) {
            const int v = g_sdl.GetVersion();
            // The version is major * 1000000 + minor * 1000 + patch: 3002004 / 1000 % 1000 gives 2
            // and passes, while 3001009 gives 1 and is refused.
            usable = v >= 3000000 && v <= 3999999 && v / 1000 % 1000 >= 2 && bind_functions();
        }
        g_state.store(usable ? 1 : -1);
    }
    return g_state.load() > 0;
}

int sdl3_state() { return g_state.load(); }

void start_poll_thread() {
    if (g_thread.joinable() || !sdl3_present()) return;
    // Must be cleared before the thread is created, or the true left by an earlier stop would end
    // its loop at once.
    g_stop.store(false);
    g_thread = std::thread(poll_thread);
}

void stop_poll_thread() {
    if (g_thread.joinable()) {
        g_stop.store(true);
        g_thread.join();
    }
    // Taken after the join: the thread needs this lock to publish, so holding it while joining
    // could deadlock, and clearing earlier could be undone by a last publish.
    std::lock_guard<std::mutex> hold(g_lock);
    g_published = DeviceSnapshot{};
}

DeviceSnapshot copy_snapshot() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_published;
}

}  // namespace controls
