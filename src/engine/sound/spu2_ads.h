// The streamed voice pair's source: core 1's voices 22 (left) and 23 (right) take their ADPCM
// blocks from two channel rings that a reader thread keeps filled from an .ads file, as the
// console streams its long music. The stream lock is always the inner lock: the audio thread
// takes it inside next_block while it holds the state lock, and nothing holding the stream lock
// ever takes the state lock.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/sound/bgm_files.h"
#include "engine/sound/spu2.h"

namespace spu2 {

struct AdsStatus {
    uint64_t played_us = 0;
    uint32_t position = 0;
    uint32_t loops = 0;
    uint32_t total = 0;
    bool ended = false;
};

class AdsStream final : public VoiceSource {
public:
    ~AdsStream() override;
    bool nextBlock(int core, int voice, uint8_t* block16) override;

    // Reads and checks the head through read; only ADPCM streams are taken.
    bool open_reader(BgmReadFn read, void* context, bool loop, bool start_thread, int32_t ring_request);
    // Pushed data (a movie's sound): the head first, then the body, taken while the rings have room.
    void open_push(int32_t ring_request);
    // The bytes taken (0 with full rings); -1 when not pushing or once the head is refused.
    int push(const uint8_t* bytes, int count);
    // No more data: a short last group goes to the rings.
    void push_end();
    bool head_parsed();
    uint32_t output_rate();
    uint32_t interleave() {
        std::lock_guard guard(lock_);
        return head_.interleave;
    }
    // Tops the rings up from the file (the music start does it once before the voices start).
    void fill();
    void stop();
    void map_voice(int core, int voice, int channel);
    void set_paused(bool paused);
    uint32_t ring_fill();
    uint64_t samples_served();
    void status(AdsStatus* out);
    uint16_t pitch();
    uint32_t channels();
    uint32_t underruns();

private:
    struct Ring {
        std::vector<uint8_t> bytes;  // a power of two in size
        uint32_t read = 0, write = 0, fill = 0;
    };
    static bool ring_size_for(const AdsHeader& head, int32_t ring_request, uint32_t* size);
    void set_up(const AdsHeader& head, std::vector<uint8_t> (&rings)[2]);  // the stream lock is held
    bool room_for_run() const;  // the stream lock is held
    void spread(const uint8_t* group, uint32_t size);
    void advance_position();
    void reader_thread();

    std::mutex lock_;
    std::mutex reader_lock_;
    std::condition_variable wake_;
    std::thread reader_;
    bool stop_requested_ = false;
    bool active_ = false;
    uint32_t generation_ = 0;  // tells a fill that the stream was stopped while it read
    BgmReadFn read_ = nullptr;
    void* context_ = nullptr;
    bool loop_ = false;
    AdsHeader head_;
    uint32_t body_size_ = 0;
    uint16_t pitch_ = 0;
    uint32_t output_rate_ = 0;
    uint32_t taken_ = 0;
    bool end_of_data_ = false;
    Ring rings_[2];
    int32_t voice_map_[48];
    uint32_t blocks_per_run_ = 0, samples_per_run_ = 0;
    uint64_t blocks_served_ = 0;
    bool end_reported_ = false;
    bool paused_ = false;
    uint64_t played_us_ = 0;
    uint32_t position_ = 0, loops_ = 0, total_ = 0;
    bool ended_ = false;
    uint32_t underruns_ = 0;
    bool push_mode_ = false, head_parsed_ = false, bad_data_ = false;
    int32_t ring_request_ = 0;
    std::vector<uint8_t> collector_;  // the head's bytes as they come
    std::vector<uint8_t> pending_;    // the next run group's bytes

public:
    AdsStream();
};

// The one stream, created on first use.
AdsStream& ads_stream();

}  // namespace spu2
