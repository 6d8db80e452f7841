// MP4 movies decoded on the graphics card: a thread of its own decodes through a video device on
// the renderer's adapter and copies each picture it uses into one of ten textures shared with the
// renderer. The movie code receives, instead of pixels, a 24-byte record naming the texture slot
// and the serial of each of the frame's two pictures. Frame timing, the choice of pictures and
// the request protocol are the CPU decoder's; at most two frames are queued.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct MovieGpuDecoder;

constexpr int kMovieGpuSlots = 10;
constexpr size_t kMovieGpuRecordBytes = 24;

// The visible part of the decoded pictures and its display shape.
struct MovieGpuFormat {
    int32_t width = 0, height = 0;
    double shape = 0;
};

// The decoding device of one movie, used by the decoder thread alone. Samples are the device's
// own objects, handed back through release.
class MovieGpuVideo {
public:
    virtual ~MovieGpuVideo() = default;
    // COM and Media Foundation for the thread, the video device, the reader and its media type;
    // false (with its own log line where it has one) when any of them fails.
    virtual bool start(const std::string& path, MovieGpuFormat* format) = 0;
    // The next decoded sample and its time (100 ns units); null at the end of the stream or on an
    // error (logged).
    virtual void* read(int64_t* time) = 0;
    virtual void release(void* sample) = 0;
    // The ten shared textures, made like the sample's, and their shared handles; false (logged)
    // when the sample has no texture or a texture cannot be made.
    virtual bool makeSlots(void* sample, void* handles[kMovieGpuSlots]) = 0;
    // Copies the sample's visible part into the slot's texture under its keyed mutex; false when
    // the mutex is not taken within 100 ms or the sample has no texture.
    virtual bool fill(int slot, void* sample) = 0;
    virtual void seek(int64_t time) = 0;
    // The reader goes first; then the slots, the device and COM for the thread.
    virtual void closeReader() = 0;
    virtual void close() = 0;
};

// The platform's device (none where the program cannot decode on a graphics card).
std::unique_ptr<MovieGpuVideo> movie_gpu_video_create();

// Starts the decoder thread on the platform's device and waits for its start-up; null (logged)
// when the movie cannot be decoded there. The frame count is raised to at least 1.
MovieGpuDecoder* movie_gpu_open(const std::string& path, int32_t frames, bool wrap);
// The same on a given device.
MovieGpuDecoder* movie_gpu_open_on(std::unique_ptr<MovieGpuVideo> video, const std::string& path, int32_t frames,
                                   bool wrap);
// Fills the frame record when the frame is queued; false otherwise (a frame not queued becomes a
// seek request unless it is requested already or is the frame being built with nothing queued).
bool movie_gpu_take_frame(MovieGpuDecoder* d, int32_t index, uint8_t record[kMovieGpuRecordBytes]);
double movie_gpu_shape(const MovieGpuDecoder* d);
const std::string& movie_gpu_path(const MovieGpuDecoder* d);
void movie_gpu_close(MovieGpuDecoder* d);

// The process's picture serials: the next one handed out, and the mark below which a slot's
// picture may be overwritten (it only grows).
uint32_t movie_gpu_next_serial();
uint32_t movie_gpu_released_serial();
void movie_gpu_release_upto(uint32_t serial);

// The frame record: "KZ8GPU" 00 01, then the slots (-1 none) and serials of pictures 0 and 1.
bool movie_gpu_is_record(const uint8_t* record);
void movie_gpu_record_write(uint8_t record[kMovieGpuRecordBytes], const int32_t slots[2], const uint32_t serials[2]);
int32_t movie_gpu_record_slot(const uint8_t* record, int picture);
uint32_t movie_gpu_record_serial(const uint8_t* record, int picture);
