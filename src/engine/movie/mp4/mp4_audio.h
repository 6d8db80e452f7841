// Media Foundation, started once for the process and once for each thread that reads through
// it, and its audio reader: 16-bit PCM at the source's rate, mixed down to stereo when the source
// has more channels. A seek lands on an earlier sample; the frames before the wanted time are
// dropped by the reads that follow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct mp4_audio_reader {
    void* reader = nullptr;  // the source reader, owned
    int32_t rate = 0;
    int32_t channels = 0;       // the source's; more than two are delivered as stereo
    int64_t skip_target = -1;  // 100 ns units; -1 none
};

// Starts COM and Media Foundation for the calling thread on its first call; whether Media
// Foundation can be used on it.
bool media_foundation_thread_ready();
// The same for a thread of the program's own that gives COM back itself before it ends.
struct media_foundation_scope {
    bool com = false;        // COM started by this scope
    bool available = false;  // Media Foundation can be used
};
void media_foundation_start(media_foundation_scope* t);
void media_foundation_stop(media_foundation_scope* t);

// Opens the first audio stream of the file for 16-bit PCM output; name is the file as the log
// names it. False (logged) when it does not open or does not decode.
bool mp4_open_audio(mp4_audio_reader* r, const wchar_t* path, const char* name);
// Appends the next decoded sample's frames; false at the end of the stream or on a read error.
bool mp4_read_audio(mp4_audio_reader* r, std::vector<int16_t>* samples);
// Moves to a position in 100 ns units (0: the start); whether the reader accepted it.
bool mp4_audio_seek(mp4_audio_reader* r, int64_t position);
void mp4_audio_close(mp4_audio_reader* r);

// What one decoded sample (frames of the source's channels, starting at time in 100 ns units)
// adds to the samples: the frames before the skip target dropped (the target cleared once it
// falls inside or before the sample), more than two channels mixed down to stereo.
void mp4_audio_take(mp4_audio_reader* r, const int16_t* pcm, size_t frames, int64_t time,
                    std::vector<int16_t>* samples);
