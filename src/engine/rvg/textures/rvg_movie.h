// Movie frames a decoder on its own Direct3D device writes into ten shared textures, each under a
// keyed mutex (key 0). The renderer opens them on its device and, when a draw asks for the movie
// (a host-image TEX0 naming block 0x3FFF), copies the newest published frame into a private
// texture it draws from. The setters come from the decoder's threads; update and bind from the
// executor.
#pragma once

#include <cstdint>

struct RvgTextureLookup;

constexpr int kRvgMovieSlots = 10;
constexpr uint32_t kRvgMovieBlock = 0x3FFF;

// The decoder's side. A new set of slots (none: count 0) drops what was opened for the last one.
void rvg_movie_slots_set(void* const* handles, int count, int width, int height);
// The frame a slot holds (0 while the decoder rewrites it).
void rvg_movie_frame_number(int slot, uint32_t frame);
// Names the frame a draw of the movie shows; frame 0 or a slot outside 0..9 changes nothing.
void rvg_movie_frame_publish(int slot, uint32_t frame);
// A copy of the slot is queued or running: the decoder leaves it alone.
bool rvg_movie_slot_busy(int slot);

// The renderer's side: opens the textures of a new set of slots; the draw's texture (false when
// the movie cannot be drawn), after copying a newly published frame; releases every object.
void rvg_movie_update();
bool rvg_movie_bind(RvgTextureLookup* out);
void rvg_movie_release_all();

// What the renderer's device does for the movie. Windows fills it with Direct3D 11; the host has
// no device (nothing opens). Objects are opaque: textures, keyed mutexes and views.
struct RvgMovieDevice {
    bool (*open)(void* handle, void** texture, void** mutex);
    // A texture like the slot's, bound as a shader resource only, and its view.
    bool (*make_shown)(void* slot_texture, void** texture, void** view);
    void (*release)(void* object);
    // Runs rvg_movie_copy_run now or queues it for the thread that makes the context's calls.
    void (*copy)(int slot, uint32_t frame, void* shown, void* texture, void* mutex);
    bool (*acquire)(void* mutex, uint32_t milliseconds);
    void (*unlock)(void* mutex);
    void (*copy_resource)(void* to, void* from);
};
// The device's table (the platform's by default); a test installs its own.
void rvg_movie_device_set(const RvgMovieDevice* device);
const RvgMovieDevice* rvg_movie_platform_device();
// The copy itself, wherever it runs: while the slot still holds that frame and its mutex is
// taken within 20 ms, the slot's texture becomes the shown one; the slot's busy count drops.
void rvg_movie_copy_run(int slot, uint32_t frame, void* shown, void* texture, void* mutex);
