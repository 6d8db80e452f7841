// The console's movie interface: a movie thread reads the movie stream in 32768-byte chunks and
// feeds its 4096-byte units to the movie decoder, a decode thread writes the pictures into a
// ring of three slots, and the caller takes the oldest filled slot each frame. A movie can be
// read into memory ahead and then loops from there.
#pragma once

#include <cstdint>

class mpegif {
public:
    // Game-thread priorities: commands, stream reads, the movie thread, the decode thread.
    mpegif(int command_priority, int read_priority, int movie_priority, int decode_priority, int width, int height);
    virtual ~mpegif();
    mpegif(const mpegif&) = delete;
    mpegif& operator=(const mpegif&) = delete;

    // 0 stop, 1 switch, 2 switch unless current, 3 stop unless ended, 4 query.
    int command(int kind, const char* name);
    // mode 0 chain: a movie asked for meanwhile plays next; 1 once.
    int start(const char* name, bool with_sound, int mode, int kind);
    void preload(const char* name, int buffer_size);
    void free_preload();
    // 1 until pictures are ready; then 0 with their size.
    int picture_size(int* width, int* height) const;
    // The oldest filled slot (width x height x 4 bytes of 16 x 16 RGBA blocks), or null.
    const uint8_t* current_picture() const;
    void release_picture();

    // What the interface's fields hold.
    int status() const { return status_; }
    int movie_thread() const { return movie_thread_; }
    bool preloaded() const { return preload_start_ != nullptr; }
    uint32_t preload_length() const { return uint32_t(preload_end_ - preload_start_); }

    static void movieThreadEntry(void* self);

private:
    bool find(const char* name);
    void playOne();
    void runMovieThread();

    int width_, height_;
    int command_priority_, read_priority_, movie_priority_, decode_priority_;
    char current_name_[512] = {};
    char current_path_[512] = {};
    uint32_t position_ = 0, size_ = 0;
    char preload_name_[512] = {};
    char preload_path_[512] = {};
    uint8_t* preload_start_ = nullptr;
    uint8_t* play_position_ = nullptr;
    uint8_t* preload_end_ = nullptr;
    uint32_t preload_position_ = 0, preload_size_ = 0;
    bool from_memory_ = false;
    bool with_sound_ = false;
    int mode_ = 0;
    int movie_thread_ = -1;
    volatile int status_ = 0;
    int state_lock_ = -1, start_signal_ = -1;
};

void mpegif_stop_pictures();
int mpegif_decode_still(const uint8_t* picture, int64_t length, uint8_t* output);

// The shared movie state, for tests and diagnostics.
struct mpegif_shared_view {
    int movie_state;
    bool pictures_ready, pictures_stopped, decode_thread_alive;
    int stream_blocks;
    int input_budget;
    int ring_filled;
    uint32_t slot_size;
};
mpegif_shared_view mpegif_shared();
