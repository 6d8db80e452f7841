// Car icons: a 64 x 32 picture of a car seen from the front three-quarters, drawn at twice the
// size into a buffer of its own, its covered pixels made fully opaque, a mask of them taken
// through the alpha test, softened and shrunk to the icon, and read back into a buffer in the
// game's memory.
#pragma once

#include <cstdint>

constexpr int kCarIconWidth = 64, kCarIconHeight = 32;
constexpr uint32_t kCarIconBytes = kCarIconWidth * kCarIconHeight * 4;

// An icon's pixels (32-bit, rows of 64) from the first 64-aligned byte of its bytes.
struct CarIconBuffer {
    CarIconBuffer();
    CarIconBuffer(const CarIconBuffer&) = delete;
    CarIconBuffer& operator=(const CarIconBuffer&) = delete;
    uint8_t bytes[kCarIconBytes + 64];
    uint8_t* pixels;
};

// How a car stands in its icon: its height (m) and the body's height over the floor and pitch
// (degrees) at rest.
struct CarIconPose {
    float height = 0;
    float ride = 0;
    float pitch = 0;
};

// The icon's projection (a frustum over the 128 x 64 drawing) and the model-view of the car,
// pitched; the icon light is set up in between.
void carIconProjection();
void carIconModelView(const CarIconPose& pose);
// Renders one icon into `pixels` (kCarIconBytes in the game's memory, read back when the frame
// runs): drawCar draws the car under the icon's projection and model-view. Inside a frame.
void renderCarIcon(const CarIconPose& pose, void (*drawCar)(void* user), void* user, uint8_t* pixels);
