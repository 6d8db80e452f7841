// The few SDL 3 types and values the pad readers use, declared with the layout the library
// documents (SDL3.dll is loaded at run time, never linked).
#pragma once

#include <cstddef>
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

// Force feedback: the haptic device of a wheel, and the two effects the wheels play (a constant
// force along the steering axis and the centring spring), laid out as SDL 3 declares them.
struct SdlHaptic;
struct SdlHapticDirection {
    uint8_t type;
    int32_t dir[3];
};
struct SdlHapticConstant {
    uint16_t type;
    SdlHapticDirection direction;
    uint32_t length;
    uint16_t delay, button, interval;
    int16_t level;
    uint16_t attack_length, attack_level, fade_length, fade_level;
};
struct SdlHapticCondition {
    uint16_t type;
    SdlHapticDirection direction;
    uint32_t length;
    uint16_t delay, button, interval;
    uint16_t right_sat[3], left_sat[3];
    int16_t right_coeff[3], left_coeff[3];
    uint16_t deadband[3];
    int16_t center[3];
};
// Larger than any of SDL's effects, which it copies whole from the caller.
union SdlHapticEffect {
    uint16_t type;
    SdlHapticConstant constant;
    SdlHapticCondition condition;
    uint8_t padding[128];
};
static_assert(sizeof(SdlHapticDirection) == 16, "SDL's haptic direction is 16 bytes");
static_assert(sizeof(SdlHapticConstant) == 40, "SDL's constant effect is 40 bytes");
static_assert(sizeof(SdlHapticCondition) == 68, "SDL's condition effect is 68 bytes");
static_assert(offsetof(SdlHapticConstant, level) == 30, "SDL's constant level follows its interval");
static_assert(offsetof(SdlHapticCondition, right_sat) == 30, "SDL's condition saturations follow its interval");

constexpr uint32_t k_init_haptic = 0x1000;
constexpr uint32_t k_haptic_constant = 1u << 0, k_haptic_spring = 1u << 7;
constexpr uint8_t k_haptic_steering_axis = 3;
constexpr uint32_t k_haptic_infinity = 0xFFFFFFFFu;
