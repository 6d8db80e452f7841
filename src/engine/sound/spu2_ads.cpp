// The streamed .ads voices: a reader thread fills one ring per channel a run at a time, the
// voice pair pulls 16-byte blocks out of them, and the play position advances a run at a time
// as the console's streaming reports it.
#include "engine/sound/spu2_ads.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "base/log/log.h"
#include "engine/sound/spu2_state.h"

namespace spu2 {
namespace {

// The console streams runs of a few KiB; a head asking for more is damaged, and its rings
// (four runs each) would take memory the file cannot justify.
constexpr uint32_t kLargestInterleave = 0x100000;
// The least size in bytes of one channel's ring. ring_size_for doubles up from 16384, so this
// request gives exactly 0x20000 unless four runs of the file need more.
constexpr int32_t kMusicRingRequest = 0x20000;
constexpr int32_t kMovieRingRequest = 0x40000;

}  // namespace

// -1 marks a voice with no channel, for which nextBlock returns false.
AdsStream::AdsStream() { std::fill(std::begin(voice_map_), std::end(voice_map_), -1); }

// The reader thread must be joined before its std::thread member is destroyed, or the program
// would terminate.
AdsStream::~AdsStream() { stop(); }

// The size must be a power of two, as the ring positions wrap with a mask, and must hold four
// runs. With a request of 0x20000 and an interleave of 0x10000, four runs are 0x40000, so the
// doubling stops there. The limit on the interleave also keeps the product by four within 32 bits.
bool AdsStream::ring_size_for(const AdsHeader& head, int32_t ring_request, uint32_t* size) {
    if (head.interleave > kLargestInterleave) return false;
    uint32_t n = 16384;
    while (n < uint32_t(std::max(ring_request, 0)) || n < 4 * head.interleave) n *= 2;
    *size = n;
    return true;
}

// Resets the playing state for a new head and takes over the callers' ring buffers by move. A mono
// stream leaves the second ring empty. push_mode_, loop_ and the voice map are not touched here:
// the open functions and map_voice set them.
void AdsStream::set_up(const AdsHeader& head, std::vector<uint8_t> (&rings)[2]) {
    head_ = head;
    body_size_ = head.body_size;
    taken_ = 0;
    end_of_data_ = end_reported_ = false;
    underruns_ = 0;
    blocks_served_ = 0;
    for (int k = 0; k < 2; ++k) rings_[k] = Ring{std::move(rings[k])};
    // Pitch 4096 plays at 48000 Hz. A rate of 44100 gives 3763 after rounding down, and the voices
    // then really run at 44097 Hz. output_rate_ keeps that second figure, so the times worked out
    // from it follow what is heard rather than what the head says.
    pitch_ = uint16_t(std::min<uint64_t>(uint64_t(head.rate) * 4096 / 48000, 0xFFFF));
    output_rate_ = uint32_t(uint64_t(pitch_) * 48000 / 4096);
    blocks_per_run_ = head.interleave / 16;
    samples_per_run_ = blocks_per_run_ * kBlockSamples;
    played_us_ = 0;
    position_ = loops_ = 0;
    ended_ = false;
    // Length in samples of one channel: a stereo body of 3200 bytes has 100 blocks per channel, so
    // 100 * kBlockSamples. A last part smaller than one block per channel does not count.
    total_ = uint32_t(std::min<uint64_t>(uint64_t(body_size_ / (head.channels * 16)) * kBlockSamples, 0xFFFFFFFFu));
    head_parsed_ = true;
}

// Ends the previous stream first, so a refused file leaves the stream stopped. The head is read
// and checked before the lock is taken, which keeps a slow file from holding up the audio thread.
// Without start_thread, the rings fill only when someone calls fill().
bool AdsStream::open_reader(BgmReadFn read, void* context, bool loop, bool start_thread, int32_t ring_request) {
    stop();
    if (!read) return false;
    uint8_t bytes[kAdsHeadBytes];
    AdsHeader head;
    if (read(context, 0, bytes, kAdsHeadBytes) != int(kAdsHeadBytes)) return false;
    if (!ads_header_read(bytes, kAdsHeadBytes, &head) || head.format != kAdsFormatAdpcm) return false;
    uint32_t size = 0;
    if (!ring_size_for(head, ring_request, &size)) return false;
    std::vector<uint8_t> rings[2];
    for (uint32_t k = 0; k < head.channels; ++k) rings[k].assign(size, 0);  // outside the lock
    std::lock_guard guard(lock_);
    set_up(head, rings);
    read_ = read;
    context_ = context;
    loop_ = loop;
    push_mode_ = false;
    paused_ = false;
    stop_requested_ = false;
    active_ = true;
    ++generation_;
    // The new thread begins by taking lock_, so it cannot look at the stream until this function
    // has returned.
    if (start_thread) reader_ = std::thread(&AdsStream::reader_thread, this);
    return true;
}

// No ring exists yet, since its size depends on the interleave in the head. The request is kept in
// ring_request_ until push has collected the head and can call set_up.
void AdsStream::open_push(int32_t ring_request) {
    stop();
    std::lock_guard guard(lock_);
    push_mode_ = true;
    bad_data_ = false;
    head_parsed_ = false;
    read_ = nullptr;
    context_ = nullptr;
    loop_ = false;
    end_of_data_ = false;
    paused_ = false;
    played_us_ = 0;
    total_ = 0;
    ended_ = false;
    ring_request_ = ring_request;
    collector_.clear();
    pending_.clear();
    stop_requested_ = false;
    active_ = true;
    ++generation_;
}

// May take fewer bytes than offered, and the caller has to offer the rest again later. The head
// and the run groups can be split over calls at any byte: collector_ and pending_ carry the parts
// over.
int AdsStream::push(const uint8_t* bytes, int count) {
    std::lock_guard guard(lock_);
    if (!active_ || !push_mode_ || bad_data_) return -1;
    int taken = 0;
    if (!head_parsed_) {
        while (taken < count && collector_.size() < kAdsHeadBytes) collector_.push_back(bytes[taken++]);
        if (collector_.size() < kAdsHeadBytes) return taken;
        AdsHeader head;
        uint32_t size = 0;
        if (!ads_header_read(collector_.data(), kAdsHeadBytes, &head) || head.format != kAdsFormatAdpcm ||
            !ring_size_for(head, ring_request_, &size)) {
            // The refusal lasts until the next open_push, so the message is logged once and later
            // pushes return -1 at the top.
            bad_data_ = true;
            log_printf("snd: the movie's sound is not an ADPCM .ads stream: the movie plays without sound");
            return -1;
        }
        std::vector<uint8_t> rings[2];
        for (uint32_t k = 0; k < head.channels; ++k) rings[k].assign(size, 0);
        set_up(head, rings);
    }
    // The body is laid out as one run for each channel in turn, and only a whole group of them can
    // be dealt out to the rings.
    const uint32_t group = head_.interleave * head_.channels;
    while (taken < count && taken_ < body_size_) {
        const uint32_t want = std::min<uint32_t>(group, uint32_t(pending_.size()) + (body_size_ - taken_));
        // Room is asked for only when a group begins. While its bytes gather in pending_, the
        // voices can only make more room, so the spread at its end still fits.
        if (pending_.empty() && !room_for_run()) break;  // the rings are full
        const uint32_t more = std::min<uint32_t>(want - uint32_t(pending_.size()), uint32_t(count - taken));
        pending_.insert(pending_.end(), bytes + taken, bytes + taken + more);
        taken += int(more);
        // The caller's bytes are used up in the middle of a group; it stays in pending_ for the
        // next push.
        if (pending_.size() < want) break;
        spread(pending_.data(), uint32_t(pending_.size()));
        taken_ += uint32_t(pending_.size());
        pending_.clear();
    }
    if (taken_ >= body_size_) end_of_data_ = true;
    return taken;
}

// The waiting group had its room checked when it began, so it can be spread here without asking
// again. Setting end_of_data_ is what lets nextBlock finish the voices instead of counting an
// underrun when the rings run dry.
void AdsStream::push_end() {
    std::lock_guard guard(lock_);
    if (!active_ || !push_mode_) return;
    if (head_parsed_ && !pending_.empty()) {
        spread(pending_.data(), uint32_t(pending_.size()));  // a short last group
        taken_ += uint32_t(pending_.size());
    }
    pending_.clear();
    end_of_data_ = true;
}

bool AdsStream::head_parsed() {
    std::lock_guard guard(lock_);
    return head_parsed_;
}

uint32_t AdsStream::output_rate() {
    std::lock_guard guard(lock_);
    return output_rate_;
}

// Looks at ring 0 alone. spread adds the same run to each ring in use, so the answer holds for
// both as long as the two voices read at the same pace.
bool AdsStream::room_for_run() const {
    const Ring& r = rings_[0];
    return r.bytes.size() - r.fill >= head_.interleave;
}

// Deals one group out, channel 0's run first. A short group is shared evenly and cut to whole
// 16-byte blocks: 100 bytes of stereo give 50 each, cut to 48, and the last 4 bytes are dropped.
// The caller holds the stream lock and has made sure of the room.
void AdsStream::spread(const uint8_t* group, uint32_t size) {
    const uint32_t channels = head_.channels;
    const uint32_t run = size == head_.interleave * channels ? head_.interleave : (size / channels) & ~15u;
    for (uint32_t k = 0; k < channels; ++k) {
        Ring& r = rings_[k];
        const uint32_t mask = uint32_t(r.bytes.size()) - 1;
        for (uint32_t i = 0; i < run; ++i) r.bytes[(r.write + i) & mask] = group[k * run + i];
        r.write = (r.write + run) & mask;
        r.fill += run;
    }
}

// Runs on the reader thread and, at the music start, on the caller's thread as well. reader_lock_
// lets one in at a time, so the runs reach the rings in file order. It is taken before lock_, the
// same order as in stop().
void AdsStream::fill() {
    std::lock_guard reader(reader_lock_);
    std::unique_lock guard(lock_);
    std::vector<uint8_t> group;
    while (active_ && !stop_requested_ && !push_mode_ && !end_of_data_ && room_for_run()) {
        if (taken_ >= body_size_) {
            if (!loop_ || body_size_ == 0) {
                end_of_data_ = true;
                break;
            }
            // A looping stream goes back to the first byte of the body. The rings simply carry on,
            // so the join is not heard as a gap.
            taken_ = 0;
        }
        const uint32_t len = std::min(head_.interleave * head_.channels, body_size_ - taken_);
        const uint64_t at = uint64_t(kAdsHeadBytes) + taken_;
        // The read function takes a 32-bit offset, so a position past that ends the data instead
        // of wrapping to the start of the file.
        if (at > 0xFFFFFFFFu) {
            end_of_data_ = true;
            break;
        }
        const uint32_t generation = generation_;
        const BgmReadFn read = read_;
        void* const context = context_;
        group.resize(len);
        // The stream lock is let go for the read, so nextBlock can go on serving buffered blocks
        // however long the file takes. The members needed were copied while it was held.
        guard.unlock();
        const int got = read(context, uint32_t(at), group.data(), len);
        guard.lock();
        // The stream may have been stopped during the read. The bytes are then dropped, and
        // leaving releases reader_lock_, which stop() waits for before it clears the rings.
        if (!active_ || stop_requested_ || generation != generation_) break;
        if (got != int(len)) {
            end_of_data_ = true;  // a short read ends the data: the voices play out what is buffered
            break;
        }
        spread(group.data(), len);
        taken_ += len;
    }
}

// Sleeps until a run fits. nextBlock wakes it only below half full, so the 20 ms limit also lets
// it top up earlier. The inner scope has to end before fill(), which takes the same lock. After
// the end of the data the thread stays asleep until stop() asks it to leave.
void AdsStream::reader_thread() {
    for (;;) {
        {
            std::unique_lock guard(lock_);
            while (!stop_requested_ && !(active_ && !push_mode_ && !end_of_data_ && room_for_run())) {
                wake_.wait_for(guard, std::chrono::milliseconds(20));
            }
            if (stop_requested_) return;
        }
        fill();
    }
}

// The order matters: the request is set first, then the thread is woken and joined with lock_
// free, because it needs that lock to see the request. Only when no fill is running are the rings
// and the read function cleared.
void AdsStream::stop() {
    {
        std::lock_guard guard(lock_);
        stop_requested_ = true;
    }
    wake_.notify_all();
    if (reader_.joinable() && reader_.get_id() != std::this_thread::get_id()) reader_.join();
    std::lock_guard reader(reader_lock_);  // a fill by the music start has finished too
    std::lock_guard guard(lock_);
    active_ = false;
    read_ = nullptr;
    context_ = nullptr;
    push_mode_ = false;
    collector_.clear();
    pending_.clear();
    rings_[0] = Ring{};
    rings_[1] = Ring{};
    std::fill(std::begin(voice_map_), std::end(voice_map_), -1);
    ++generation_;
}

// Core 1's voice 22 has index 24 + 22 = 46. The mapping must come after open_reader or open_push,
// since both begin with stop(), which clears the map.
void AdsStream::map_voice(int core, int voice, int channel) {
    std::lock_guard guard(lock_);
    voice_map_[(core & 1) * 24 + (voice & 63) % 24] = channel;
}

void AdsStream::set_paused(bool paused) {
    std::lock_guard guard(lock_);
    paused_ = paused;
}

uint32_t AdsStream::ring_fill() {
    std::lock_guard guard(lock_);
    return rings_[0].fill;
}

// Counts the blocks channel 0 has handed out, over all loops. Silence given while paused or in an
// underrun is not counted.
uint64_t AdsStream::samples_served() {
    std::lock_guard guard(lock_);
    return blocks_served_ * kBlockSamples;
}

void AdsStream::status(AdsStatus* out) {
    std::lock_guard guard(lock_);
    out->played_us = played_us_;
    out->position = position_;
    out->loops = loops_;
    out->total = total_;
    out->ended = ended_;
}

uint16_t AdsStream::pitch() {
    std::lock_guard guard(lock_);
    return pitch_;
}

uint32_t AdsStream::channels() {
    std::lock_guard guard(lock_);
    return head_.channels;
}

uint32_t AdsStream::underruns() {
    std::lock_guard guard(lock_);
    return underruns_;
}

// Moves on by one whole run. With a total of 1000 and runs of 448, a looping stream goes 448, 896,
// then 1344, which becomes loop 1 at position 344; a stream played once stops at 1000 and is
// ended. played_us_ is therefore the time within the current pass, not since the start.
void AdsStream::advance_position() {
    position_ += samples_per_run_;
    if (!loop_ && position_ > total_) {
        // A short last run must not read as a completed loop: a piece played once ends at its
        // length, so the music control sees it end and moves on.
        position_ = total_;
    } else if (total_ != 0 && position_ > total_) {
        ++loops_;
        position_ -= total_;
    }
    played_us_ = uint64_t(position_) * 1000000 / (output_rate_ ? output_rate_ : 1);
    ended_ = position_ >= total_;
}

// Called for each voice on its own, with the voice picking its ring. False means the voice gets no
// more data: the stream is stopped, the voice has no channel, or the data has ended and the ring
// is empty.
bool AdsStream::nextBlock(int core, int voice, uint8_t* block16) {
    bool wake_reader = false;
    bool result = true;
    {
        std::lock_guard guard(lock_);
        if (!active_) return false;
        const int channel = voice_map_[(core & 1) * 24 + (voice & 63) % 24];
        if (channel < 0 || channel >= int(head_.channels)) return false;
        Ring& r = rings_[channel];
        if (paused_) {
            std::memset(block16, 0, 16);  // silence without flags; nothing is consumed
            return true;
        }
        if (r.fill >= 16) {
            const uint32_t mask = uint32_t(r.bytes.size()) - 1;
            for (int i = 0; i < 16; ++i) block16[i] = r.bytes[(r.read + uint32_t(i)) & mask];
            r.read = (r.read + 16) & mask;
            r.fill -= 16;
            if (channel == 0) {
                // A run counts as played when the first block of the next one is taken: with 256
                // blocks per run, at blocks 256, 512 and so on. Channel 0 alone keeps the count,
                // or a stereo stream would advance twice.
                if (blocks_served_ != 0 && blocks_per_run_ && blocks_served_ % blocks_per_run_ == 0) advance_position();
                ++blocks_served_;
            }
            wake_reader = r.fill < r.bytes.size() / 2 && !end_of_data_;
        } else if (!end_of_data_) {
            ++underruns_;  // the voice goes on in silence until the reader catches up
            std::memset(block16, 0, 16);
            wake_reader = true;
        } else {
            // The last run has no following block to count it, so it is added here, once, when
            // channel 0 runs dry.
            if (channel == 0 && !end_reported_) {
                end_reported_ = true;
                advance_position();
            }
            result = false;
        }
    }
    // Notified after the lock is released, so the reader does not wake only to wait for it.
    if (wake_reader) wake_.notify_all();
    return result;
}

AdsStream& ads_stream() {
    static AdsStream stream;
    return stream;
}

// The voice pair, with the state lock held.

void stream_voices_volume_locked(state& s, core_registers& r) {
    const int64_t music = s.music_volume;
    // The two steps by 0x8000 and back leave the value as it is, so the product is the music
    // volume times the gate. A volume of 0x7FFF with the gate at 0x8000 gives 0x7FFF after the
    // shift and 0x3FFF in the register; a gate of 0 gives silence.
    const int64_t product = ((music * 0x8000 >> 15) * 0x8000 >> 15) * s.stream_gate;
    const int32_t a = product < -0x40000000 ? -32768 : product > 0x3FFFFFFF ? 32767 : int32_t(product >> 15);
    const uint16_t v = uint16_t((a >> 1) & 0x3FFF);
    // Voice 22 gets only a left volume and voice 23 only a right one, which keeps the channels
    // apart.
    regs_write_voice(r, 1, 22, 0, v);
    regs_write_voice(r, 1, 23, 1, v);
}

// Source, envelope, pitch and volume are all in place before the key-on, because the voices begin
// to fetch blocks from then on. The gate must open before the volume is worked out, or they would
// start silent.
void stream_voices_start_locked(state& s) {
    core_registers* r = registers();
    if (!r) return;
    AdsStream& stream = ads_stream();
    const uint16_t pitch = stream.pitch();
    for (int voice = 22; voice <= 23; ++voice) {
        r->cores[1].voices[voice].source = &stream;
        regs_write_voice(*r, 1, voice, 3, 0x000F);
        regs_write_voice(*r, 1, voice, 4, 0);
        regs_write_voice(*r, 1, voice, 2, pitch);
    }
    s.stream_gate = 0x8000;
    stream_voices_volume_locked(s, *r);
    // Both voices are keyed by one write so that left and right start together. A mono stream has
    // no second ring, so voice 23 stays off.
    const uint64_t keys = stream.channels() == 1 ? uint64_t(1) << 22 : uint64_t(3) << 22;
    regs_write_core_mask(*r, 1, 2, keys, 0xFFFFFF);
}

// Closes the gate even when there are no registers, so a later volume change cannot make the
// voices sound again.
void stream_voices_stop_locked(state& s) {
    core_registers* r = s.regs;
    s.stream_gate = 0;
    if (!r) return;
    regs_write_voice(*r, 1, 22, 2, 0);
    regs_write_voice(*r, 1, 23, 2, 0);
    stream_voices_volume_locked(s, *r);
    regs_write_core_mask(*r, 1, 3, uint64_t(3) << 22, 0xFFFFFF);
}

void stream_voices_volume() {
    state& s = get_state();
    std::lock_guard guard(s.lock);
    if (core_registers* r = registers()) stream_voices_volume_locked(s, *r);
}

// PCM music is paused by a flag its feeder shares. The .ads voices are keyed off instead, and the
// stream is paused first so that no block is consumed on the way.
void stream_pause() {
    state& s = get_state();
    std::lock_guard guard(s.lock);
    if (s.music_feeder_running) {
        s.pcm.paused = true;
        s.stream_paused = true;
    } else if (s.stream_playing && !s.stream_paused) {
        ads_stream().set_paused(true);
        stream_voices_stop_locked(s);
        s.stream_paused = true;
    }
}

void stream_resume() {
    state& s = get_state();
    std::lock_guard guard(s.lock);
    if (!s.stream_paused) return;
    if (s.music_feeder_running) {
        s.pcm.paused = false;
    } else {
        // Unpaused before the key-on, or the voices would begin with blocks of silence. The rings
        // still hold the data from where the pause came.
        ads_stream().set_paused(false);
        stream_voices_start_locked(s);
    }
    s.stream_paused = false;
}

void ads_stream_stop() {
    state& s = get_state();
    {
        std::lock_guard guard(s.lock);
        if (s.stream_playing || s.stream_paused) stream_voices_stop_locked(s);
        if (core_registers* r = s.regs) {  // never created just to be stopped
            r->cores[1].voices[22].source = nullptr;
            r->cores[1].voices[23].source = nullptr;
        }
        s.stream_playing = s.stream_paused = false;
        s.movie_ads_waiting = false;
    }
    // Called with the state lock released: it waits for the reader thread, and the audio thread
    // must not be held up for that long. The voices have already let go of the stream by then.
    ads_stream().stop();
    pcm_feeder_stop();
}

void movie_ads_start() {
    ads_stream_stop();
    AdsStream& stream = ads_stream();
    stream.open_push(kMovieRingRequest);
    stream.map_voice(1, 22, 0);
    stream.map_voice(1, 23, 1);
    state& s = get_state();
    std::lock_guard guard(s.lock);
    s.movie_ads_waiting = true;
    s.music_on_side_stream = false;
}

// Starts the waiting movie voices once enough is buffered: with an interleave of 0x1000, when ring
// 0 holds 0x2000 bytes. The waiting flag is tested again under the second lock, as a stop or
// another kick may have come in between.
void stream_voices_kick(bool final) {
    AdsStream& stream = ads_stream();
    state& s = get_state();
    {
        std::lock_guard guard(s.lock);
        if (!s.movie_ads_waiting) return;
    }
    if (!stream.head_parsed()) return;
    // The voices start once two runs are buffered, or at the end of a shorter sound.
    if (!final && stream.ring_fill() < 2 * stream.interleave()) return;
    std::lock_guard guard(s.lock);
    if (!s.movie_ads_waiting) return;
    s.movie_ads_waiting = false;
    stream_voices_start_locked(s);
    s.stream_playing = true;
}

int movie_ads_push(const uint8_t* bytes, int count) {
    const int taken = ads_stream().push(bytes, count);
    if (taken != -1) stream_voices_kick(false);
    return taken;
}

void movie_ads_end() {
    ads_stream().push_end();
    stream_voices_kick(true);
}

// Time heard, not time fetched: the output delay, in frames at 48000 Hz, is taken off. At a rate
// of 48000, 96000 samples served with a delay of 4800 give 2000000 - 100000 = 1900000. Early on
// the delay is the larger part, so the result is held at 0; -1 means the head is not known yet.
int64_t movie_ads_played_us() {
    AdsStream& stream = ads_stream();
    const uint32_t rate = stream.output_rate();
    if (!stream.head_parsed() || rate == 0) return -1;
    int32_t delay = 0;
    {
        state& s = get_state();
        std::lock_guard guard(s.lock);
        delay = s.output_delay;
    }
    const int64_t us = int64_t(stream.samples_served() * 1000000 / rate) - int64_t(delay) * 1000000 / 48000;
    return us < 0 ? 0 : us;
}

bool ads_stream_start_voices(BgmReadFn read, void* context, bool loop) {
    AdsStream& stream = ads_stream();
    if (!stream.open_reader(read, context, loop, true, kMusicRingRequest)) return false;
    stream.map_voice(1, 22, 0);
    stream.map_voice(1, 23, 1);
    // Fills the rings on this thread before the key-on, so the first blocks do not depend on how
    // soon the reader thread runs.
    stream.fill();
    state& s = get_state();
    std::lock_guard guard(s.lock);
    stream_voices_start_locked(s);
    s.stream_playing = true;
    s.music_on_side_stream = false;
    return true;
}

}  // namespace spu2
