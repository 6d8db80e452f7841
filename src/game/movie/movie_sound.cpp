// The movie's sound: the .ads header decides between the streamed ADPCM voices and the PCM side
// stream; the pictures shown set how far the sound may run.
#include <algorithm>
#include <cstring>

#include "base/log/log.h"
#include "engine/sound/bgm_files.h"
#include "engine/sound/spu2.h"
#include "game/movie/movie_stream.h"
#include "game/movie/movie_stream_state.h"

namespace {

// Erasing moves all unread bytes to the front of the vector, so it waits until more than 1 MiB has
// been used up. The same number is the longest interleave that detectPcm accepts.
constexpr uint32_t compact_after = 1048576;
constexpr uint32_t groups_a_pass = 32;

// sound_consumed must not pass the size of the buffer, or this unsigned difference wraps round to
// a huge count.
uint32_t unread(const movie_stream_state& s) { return uint32_t(s.sound.size()) - s.sound_consumed; }

void compact(movie_stream_state& s) {
    if (s.sound_consumed == 0) return;
    if (s.sound_consumed >= s.sound.size()) {
        s.sound.clear();
        s.sound_consumed = 0;
    } else if (s.sound_consumed > compact_after) {
        s.sound.erase(s.sound.begin(), s.sound.begin() + s.sound_consumed);
        s.sound_consumed = 0;
    }
}

// Decides once per stream, as soon as a whole header is buffered. For PCM the header is skipped
// here; otherwise it stays unread, so that feedAds hands it to the ADPCM voices together with the
// data.
void detectPcm(movie_stream_state& s) {
    if (s.pcm_header_checked || unread(s) < spu2::kAdsHeadBytes) return;
    s.pcm_header_checked = true;
    spu2::AdsHeader head;
    // A run longer than the largest buffered sound could never be taken whole.
    if (!spu2::ads_header_read(s.sound.data() + s.sound_consumed, spu2::kAdsHeadBytes, &head) || head.format != spu2::kAdsFormatPcm16 ||
        head.interleave > compact_after)
        return;
    s.is_pcm = true;
    s.pcm_channels = head.channels;
    s.pcm_interleave = head.interleave;
    // A body size of zero counts as unknown (-1); the end then comes from sound_data_ended instead
    // of from the byte count.
    s.pcm_bytes_left = head.body_size ? int64_t(head.body_size) : -1;
    s.sound_consumed += spu2::kAdsHeadBytes;
    spu2::pcm_stream_open(int(head.rate), int(head.channels));
    log_printf("movie: the sound is 16-bit PCM (%u Hz, %u channel(s), interleave 0x%X, %u bytes): played through the "
               "PCM output",
               head.rate, head.channels, head.interleave, head.body_size);
}

// Alternates between offering the waiting samples to the side stream and de-interleaving up to 32
// more groups. It leaves when the side stream takes less than it was offered or when no whole
// group is unread.
void feedPcm(movie_stream_state& s) {
    const uint32_t channels = s.pcm_channels;
    const uint32_t group = s.pcm_interleave * channels;
    for (;;) {
        const uint32_t waiting = uint32_t(s.samples.size()) - s.samples_consumed;
        if (waiting > 0) {
            const int offered = int(waiting / channels);
            const int taken = std::max(0, spu2::pcm_stream_push(s.samples.data() + s.samples_consumed, offered));
            s.samples_consumed += uint32_t(taken) * channels;
            s.frames_out += uint64_t(taken);
            // The samples not taken stay behind samples_consumed and are offered first on the next
            // call.
            if (taken < offered) break;
        }
        s.samples.clear();
        s.samples_consumed = 0;
        uint64_t groups = std::min<uint64_t>(unread(s) / group, groups_a_pass);
        if (s.pcm_bytes_left >= 0) groups = std::min<uint64_t>(groups, uint64_t(s.pcm_bytes_left) / group);
        if (groups == 0) break;
        // A group holds one run of pcm_interleave bytes per channel. With interleave 512 and two
        // channels, half is 256, and sample 3 of channel 1 is read at byte 512 + 6 = 518 and
        // stored at index 3 * 2 + 1 = 7.
        const uint32_t half = s.pcm_interleave / 2;
        s.samples.resize(size_t(groups) * half * channels);
        const uint8_t* in = s.sound.data() + s.sound_consumed;
        for (uint32_t h = 0; h < groups; ++h)
            for (uint32_t j = 0; j < channels; ++j)
                for (uint32_t k = 0; k < half; ++k) {
                    const uint8_t* b = in + (size_t(h) * channels + j) * s.pcm_interleave + size_t(k) * 2;
                    s.samples[(size_t(h) * half + k) * channels + j] = int16_t(uint16_t(b[0] | (b[1] << 8)));
                }
        s.sound_consumed += uint32_t(groups) * group;
        if (s.pcm_bytes_left >= 0) s.pcm_bytes_left -= int64_t(groups * group);
    }
    compact(s);
    const bool all_pushed = s.samples_consumed >= s.samples.size();
    // Less than one group left counts as the end, so a partial group at the tail is not played.
    // The end is signalled once, and not before the side stream has taken the last sample.
    const bool over = (s.pcm_bytes_left >= 0 && s.pcm_bytes_left < int64_t(group)) ||
                      (s.sound_data_ended && unread(s) < group);
    if (over && !s.sound_end_signalled && all_pushed) {
        spu2::pcm_stream_end();
        s.sound_end_signalled = true;
    }
}

void feedAds(movie_stream_state& s) {
    while (unread(s) > 0) {
        // The cap keeps the count inside an int. A negative answer turns the sound off for the
        // rest of the movie, and zero means that no more is taken for now.
        const int taken = spu2::movie_ads_push(s.sound.data() + s.sound_consumed, int(std::min<uint32_t>(unread(s), 1u << 30)));
        if (taken < 0) {
            log_printf("movie: the sound is not an ADPCM .ads stream; playing without it");
            s.ads_opened = false;
            s.sound.clear();
            s.sound_consumed = 0;
            return;
        }
        if (taken == 0) break;
        s.sound_consumed += uint32_t(std::min<int>(taken, int(unread(s))));
    }
    compact(s);
    if (s.sound_data_ended && !s.sound_end_signalled && unread(s) == 0) {
        spu2::movie_ads_end();
        s.sound_end_signalled = true;
    }
}

}  // namespace

// Pushes decoded samples and decodes more until a second of sound is waiting, the side stream is
// full, the sound ends or 64 passes are done.
void movie_mp4_sound_pump() {
    movie_stream_state& s = movie_stream();
    if (!s.mp4_audio || !media_foundation_thread_ready()) return;
    const int channels = std::min(s.mp4_audio->channels, 2);
    for (int pass = 0; pass < 64; ++pass) {
        const uint32_t waiting = uint32_t(s.mp4_samples.size()) - s.mp4_consumed;
        if (waiting > 0) {
            const int offered = int(waiting / uint32_t(channels));
            const int taken = std::max(0, spu2::pcm_stream_push(s.mp4_samples.data() + s.mp4_consumed, offered));
            s.mp4_consumed += uint32_t(taken) * uint32_t(channels);
            s.frames_out += uint64_t(taken);
            if (taken < offered) break;
        }
        s.mp4_samples.clear();
        s.mp4_consumed = 0;
        if (s.mp4_audio_ended) break;
        if (spu2::pcm_stream_waiting() >= s.mp4_audio->rate) break;
        // A failed read ends the sound, but samples it left in the vector are still offered on the
        // next pass.
        if (!mp4_read_audio(s.mp4_audio.get(), &s.mp4_samples)) s.mp4_audio_ended = true;
    }
    if (s.mp4_audio_ended && s.mp4_consumed >= s.mp4_samples.size()) spu2::pcm_stream_end();
}

// PCM is pushed as soon as its header is known, since movie_sound_sync starts its playback
// separately. ADPCM stays in the buffer until the first sync has set sound_started.
void movie_sound_feed() {
    movie_stream_state& s = movie_stream();
    if (s.is_mp4) {
        movie_mp4_sound_pump();
        return;
    }
    if (!s.ads_opened) return;
    detectPcm(s);
    if (!s.pcm_header_checked) return;
    if (s.is_pcm) {
        feedPcm(s);
    } else if (s.sound_started) {
        feedAds(s);
    }
}

void movie_sound_sync(int64_t, int64_t limit_us) {
    movie_stream_state& s = movie_stream();
    if (!s.open) return;
    const bool limited = limit_us != INT64_MAX;
    if (s.is_mp4) {
        if (!s.mp4_audio) return;
        if (!s.sound_started) {
            spu2::pcm_stream_start();
            s.sound_started = true;
        }
        movie_mp4_sound_pump();
    } else {
        if (!s.ads_opened) return;
        s.sound_started = true;
        movie_sound_feed();
        // Feeding may just have found that the sound is no ADPCM stream and cleared the flag, so
        // it is tested again.
        if (!s.ads_opened) return;
    }
    if (!s.is_mp4 && !s.is_pcm) {
        // With a limit of 500000 and 520000 played, the voices pause; a later call with the limit
        // at 533000 resumes them. A negative played time does not cause a pause.
        const int64_t played = spu2::movie_ads_played_us();
        if (limited && played >= 0 && played > limit_us) {
            if (!s.sound_paused) spu2::stream_pause();
            s.sound_paused = true;
        } else if (s.sound_paused) {
            spu2::stream_resume();
            s.sound_paused = false;
        }
        return;
    }
    if (!s.is_mp4 && !s.pcm_started) {
        spu2::pcm_stream_start();
        s.pcm_started = true;
    }
    const int64_t played = spu2::pcm_stream_played_us();
    const bool pause = limited && played >= 0 && played > limit_us;
    // The side stream is told about changes only, not on each picture shown.
    if (pause != s.sound_paused) {
        spu2::pcm_stream_pause(pause);
        s.sound_paused = pause;
    }
}
