// The movie stream that the console's movie code reads: one movie at a time, demultiplexed into
// 4096-byte blocks that each begin with one video packet, while its sound (ADPCM .ads or 16-bit
// PCM in the .ads container, on private stream 1 sub-stream 0xFF) goes to the sound processor
// and is held in step with the pictures the game shows.
#pragma once

#include <cstdint>

constexpr uint32_t movie_block_size = 4096;

// Mode 2 plays the sound, mode 3 loops the movie at its end, mode 1 reads a whole file ahead.
// position: a byte offset within the file named by path, or a disc sector without a path;
// sectors: the movie's length in 2048-byte sectors. Any open stream is closed first.
int movie_stream_open(int mode, uint32_t position, uint32_t sectors, const char* path);
// Fills each whole block of the buffer with the next block (a block with nothing to serve stays
// zero), zeroes the rest, lets the sound catch up; the blocks filled with data.
int movie_stream_read(void* buffer, int32_t size);
void movie_stream_close();

// The sound: moved into the sound processor after every read and by the sync.
void movie_sound_feed();
// An MP4's decoded sound into the PCM side stream, up to a second ahead.
void movie_mp4_sound_pump();
// Called each time a picture is shown: the sound may play up to limit_us microseconds from the
// movie's start (INT64_MAX: no limit).
void movie_sound_sync(int64_t start_us, int64_t limit_us);

// What the stream has done, for its tests and the close line.
struct movie_stream_counts {
    bool open;
    int32_t loops;
    uint64_t video_packets;
    uint64_t sound_bytes;
    uint64_t pcm_frames_out;
    bool is_pcm;
    bool sound_paused;
    bool sound_end_signalled;
};
movie_stream_counts movie_stream_status();
