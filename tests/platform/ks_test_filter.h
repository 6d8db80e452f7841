// A kernel-streaming filter of our own for the tests: it answers the driver calls kernel
// streaming makes (the endpoint search, opening the filter, KS property requests in their
// published layouts, creating a pin from its connection block, stream writes) the way an audio
// driver's wave filter does, and plays what is written in time of its own: the device's clock
// moves only while the render loop waits, and only as far as the test allows, so that how busy
// the machine is changes nothing.
// Pin 0 is the filter's output (a bridge); pin 1 the sink that takes the stream.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "pc/audio/audio_ks_internal.h"

namespace ks_test_filter {

struct Range {
    bool pcm = true, is_float = false;
    int32_t max_channels = 2;
    uint32_t min_bits = 16, max_bits = 16;
    uint32_t min_rate = 48000, max_rate = 48000;
};

struct Config {
    std::vector<Range> ranges{Range{}};
    bool looped = true, standard = true;   // the interfaces the sink lists
    bool notification = true;              // a WaveRT buffer with notification
    bool buffer = true;                    // else the looped pin gives no buffer at all
    bool position_register = true;         // else the position property
    bool extensible = true;                // takes WAVEFORMATEXTENSIBLE
    bool plain = true;                     // takes plain WAVEFORMATEX
    uint32_t possible = 1, current = 0;    // the sink's global instances
    DWORD create_error = 0;                // every pin creation fails with it
    uint32_t fifo_bytes = 0;               // hardware latency reported when not 0
    bool opens = true;                     // else opening the filter finds no file
};

// One pin creation as the filter received it.
struct Attempt {
    bool looped = false;
    uint16_t tag = 0;
    uint32_t rate = 0, channels = 0, bits = 0, valid_bits = 0, mask = 0;
    uint32_t format_size = 0;
    bool is_float = false;
};

// Puts the filter in place of the system's driver (the default device is then its endpoint,
// "Test speakers") with this configuration; remove takes the system's back.
void install(const Config& config);
void remove();

// What the filter saw and played.
std::vector<Attempt> attempts();
std::vector<int> pin_states();        // every state set, in order
std::vector<uint8_t> played();        // the bytes played, in order, from the start of the run
std::vector<size_t> pin_starts();     // where in them each created pin began
uint32_t notifications_dropped();
int open_handles();                   // filter and pin handles not closed

// Faults on purpose: the next notification is not given; the play position jumps ahead; the
// queued packets all come back at once.
void drop_notification();
void jump(uint32_t frames);
void burst();
// The device stops moving (no notification, no position change, no packet back).
void halt();

// The device's clock (seconds); time for it to play in from now (used up by the render loop's
// waits); whether a pin runs with allowed time not yet used.
double clock();
void allow(double time);
bool playing();

}  // namespace ks_test_filter
