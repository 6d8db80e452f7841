// The few SDL 3 types and values the pad readers use, declared with the layout the library
// documents (SDL3.dll is loaded at run time, never linked).
#pragma once

#include <cstdint>

using SdlId = uint32_t;
struct SdlGamepad;
struct SdlJoystick;

// Every SDL event starts with its type; device events carry the device's id at offset 16.
union SdlEvent {
    uint32_t type;
    struct {
        uint32_t type, reserved;
        uint64_t timestamp;
        SdlId which;
    } device;
    uint8_t padding[128];
};
static_assert(sizeof(SdlEvent) == 128, "SDL events are 128 bytes");

constexpr uint32_t k_init_gamepad = 0x2000;
constexpr uint32_t k_joystick_added = 0x605, k_joystick_removed = 0x606;
constexpr int k_joystick_type_wheel = 2;
