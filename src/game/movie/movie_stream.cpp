/*
 * Opens a movie from a host file or from disc sectors and serves it as blocks that each hold one
 * video packet. A read callback feeds the demultiplexer; serveBlock copies a small video packet
 * whole, cuts a large one into pieces over several blocks, and collects the sound packets it
 * passes on the way. When an MP4 plays in the movie's place, the blocks carry records that name
 * the file and a frame number instead. All state sits in one movie_stream_state, which the sound
 * code reaches through movie_stream(); it is rebuilt on each open, after the previous stream has
 * been closed.
 */
#include "game/movie/movie_stream.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

#include "base/log/log.h"
#include "console/storage/disc_reads.h"
#include "engine/movie/mp4/mp4_probe.h"
#include "engine/movie/mp4/mp4_video.h"
#include "engine/sound/spu2.h"
#include "files/game/game_file.h"
#include "game/movie/movie_stream_state.h"

namespace {

movie_stream_state g_stream;

// The biggest payloads of a piece written in a block: with a time stamp (14-byte header) and
// without (9 bytes).
constexpr uint32_t first_piece = movie_block_size - 14;
constexpr uint32_t later_piece = movie_block_size - 9;

// The demultiplexer's source of bytes. It returns 0 at the end of the movie and also on an error,
// where a host read shorter than asked counts as one; the position then stays where it was.
uint32_t movie_stream_read_bytes(void* user, uint8_t* destination, uint32_t capacity) {
    auto* s = static_cast<movie_stream_state*>(user);
    if (s->read_position >= s->size) return 0;
    const uint32_t count = uint32_t(std::min<uint64_t>(capacity, s->size - s->read_position));
    const uint64_t at = s->start + s->read_position;
    bool ok;
    if (s->by_host_path) {
        ok = s->file >= 0 && game_file_read(s->file, at, destination, count) == int64_t(count);
    } else {
        ok = disc_file_read(at, destination, count);
    }
    if (!ok) {
        if (!s->read_error)
            log_printf("movie: read error at byte %llu of the stream", static_cast<unsigned long long>(s->read_position));
        s->read_error = true;
        return 0;
    }
    s->read_position += count;
    return count;
}

// After a read error the rewind fails, and serveBlock then does not loop the movie.
bool movie_stream_rewind(void* user) {
    auto* s = static_cast<movie_stream_state*>(user);
    s->read_position = 0;
    return !s->read_error;
}

// Spreads a 33-bit time stamp over five bytes, with a marker bit at the end of bytes 0, 2 and 4.
// The value 90000, one second at 90 kHz, becomes 21 00 05 BF 21 in hexadecimal.
void writePts(uint8_t* p, int64_t pts) {
    p[0] = uint8_t(0x20 | ((pts >> 29) & 0x0E) | 1);
    p[1] = uint8_t(pts >> 22);
    p[2] = uint8_t(((pts >> 14) & 0xFE) | 1);
    p[3] = uint8_t(pts >> 7);
    p[4] = uint8_t(((pts << 1) & 0xFE) | 1);
}

// The next piece of the pending video packet as a PES packet of its own.
void servePiece(movie_stream_state& s, uint8_t* block) {
    const uint32_t left = uint32_t(s.pending_video.size()) - s.pending_at;
    const bool stamped = s.pending_first && s.pending_pts >= 0;
    // The first piece keeps to the smaller limit even when it has no stamp. A payload of 10000
    // bytes is served as 4082, 4087 and 1831 bytes.
    const uint32_t take = std::min(left, s.pending_first ? first_piece : later_piece);
    const uint32_t header = stamped ? 14 : 9;
    // The packet length counts what follows its own two bytes: 4082 of payload plus 8 is 4090, and
    // the 6 bytes before them fill the block to 4096.
    const uint32_t length = take + (stamped ? 8 : 3);
    block[0] = 0;
    block[1] = 0;
    block[2] = 1;
    block[3] = 0xE0;
    block[4] = uint8_t(length >> 8);
    block[5] = uint8_t(length);
    block[6] = 0x80;
    block[7] = stamped ? 0x80 : 0x00;
    block[8] = stamped ? 5 : 0;
    if (stamped) writePts(block + 9, s.pending_pts);
    std::memcpy(block + header, s.pending_video.data() + s.pending_at, take);
    s.pending_at += take;
    s.pending_first = false;
    // An empty pending_video is the sign for serveBlock to ask the demultiplexer again.
    if (s.pending_at == s.pending_video.size()) {
        s.pending_video.clear();
        s.pending_at = 0;
    }
}

// Fills one zeroed block; whether it got a video packet.
bool serveBlock(movie_stream_state& s, uint8_t* block) {
    if (!s.pending_video.empty()) {
        servePiece(s, block);
        return true;
    }
    ps_packet packet;
    for (;;) {
        // The call that meets the end returns an empty block, and the next call starts the new
        // pass. A pass without any video packet is not repeated, or each call would read the whole
        // movie again for nothing.
        if (s.end_of_data) {
            if (s.mode != 3 || s.video_packets == 0 || !ps_demux_rewind(&s.demux)) return false;
            ++s.loop_count;
            s.end_of_data = false;
            s.video_packets = 0;
        }
        if (!ps_demux_next(&s.demux, &packet)) {
            s.end_of_data = true;
            if (s.sound_wanted) s.sound_data_ended = true;
            return false;
        }
        if (packet.stream_id >= 0xE0 && packet.stream_id <= 0xEF) break;
        // The sound is taken in the first pass only: a looping movie plays it once.
        if (packet.stream_id == 0xBD && packet.sub_stream_id == 0xFF && s.sound_wanted && s.loop_count == 0 &&
            s.ads_opened) {
            s.sound.insert(s.sound.end(), packet.payload, packet.payload + packet.payload_length);
            s.sound_bytes += packet.payload_length;
        }
    }
    ++s.video_packets;
    // A packet that fits goes out with its own header; the zeros behind it come from the caller,
    // which clears the block first.
    if (packet.packet_length <= movie_block_size) {
        std::memcpy(block, packet.packet, packet.packet_length);
        return true;
    }
    // The payload is copied because its pieces are served over several calls.
    s.pending_video.assign(packet.payload, packet.payload + packet.payload_length);
    s.pending_at = 0;
    s.pending_first = true;
    s.pending_pts = packet.pts;
    servePiece(s, block);
    return true;
}

// The tail must be given in lower case, since only the path's letters are lowered before the
// comparison.
bool endsWith(const char* path, const char* tail) {
    const size_t n = std::strlen(path), m = std::strlen(tail);
    if (n < m) return false;
    for (size_t i = 0; i < m; ++i)
        if (std::tolower(static_cast<unsigned char>(path[n - m + i])) != tail[i]) return false;
    return true;
}

// Whether the MP4's video opens through Media Foundation here; without it the .pss plays.
bool mp4VideoOpens(const char* host_path) {
    mp4_video_reader reader;
    const bool opens = media_foundation_thread_ready() && mp4_open_video(&reader, host_path);
    mp4_video_close(&reader);
    return opens;
}

// Whether an MP4 plays in place of the movie: the path itself, or the .mp4 beside a .pss.
bool movie_mp4_replacement(movie_stream_state& s, const char* path) {
    const bool named = endsWith(path, ".mp4");
    std::string game_path = path;
    if (!named) {
        if (!endsWith(path, ".pss")) return false;
        game_path.replace(game_path.size() - 4, 4, ".mp4");
        if (!game_file_exists(game_path.c_str())) return false;
    }
    char host[1024];
    wchar_t wide[1024];
    if (game_file_host_path(game_path.c_str(), host, sizeof host) != 0 ||
        game_file_host_path_wide(game_path.c_str(), wide, 1024) != 0)
        return false;
    const Mp4ProbeResult probed = mp4_probe_checked(wide);
    const int64_t duration = probed.duration;
    // A movie asked for as .mp4 is taken even without a usable duration: it gets zero frames, so
    // its reads return empty blocks. A .pss goes back to its own data instead.
    if (duration <= 0) {
        log_printf("movie: %s is not an MP4 (%s)%s", host,
                   mp4_probe_fault_text(probed.fault == Mp4ProbeFault::none ? Mp4ProbeFault::no_duration : probed.fault),
                   named ? "" : ": the .pss plays");
        if (!named) return false;
    }
    if (!named && !mp4VideoOpens(host)) {
        log_printf("movie: %s: Media Foundation does not decode its video here: the .pss plays", host);
        return false;
    }
    s.is_mp4 = true;
    s.mp4_path = host;
    // The duration is in units of 100 ns and the rate is 59933 / 2000 frames a second, rounded up:
    // 10 seconds, or 100000000 units, give 299.665 and so 300 frames.
    s.frame_count = duration > 0 ? int32_t(std::min<uint64_t>((uint64_t(duration) * 59933 + 19999999999ULL) / 20000000000ULL,
                                                             0x7FFFFFFF))
                                 : 0;
    s.sound_wanted = s.mode == 2;
    if (s.sound_wanted && media_foundation_thread_ready()) {
        s.mp4_audio = std::make_unique<mp4_audio_reader>();
        if (mp4_open_audio(s.mp4_audio.get(), wide, host)) {
            spu2::pcm_stream_open(s.mp4_audio->rate, std::min(s.mp4_audio->channels, 2));
            movie_mp4_sound_pump();
        } else {
            // Without a reader the movie plays silently, as the sound code does nothing for an MP4
            // that has none.
            s.mp4_audio.reset();
        }
    }
    s.open = true;
    log_printf("movie: MP4 %s in place of %s (mode %d, %.2f s, %d frames%s)", host, path, s.mode,
               double(std::max<int64_t>(duration, 0)) / 1e7, s.frame_count,
               s.sound_wanted && !s.mp4_audio ? ", no sound" : "");
    if (s.mp4_audio)
        log_printf("movie: MP4 sound %d Hz, %d channel(s)", s.mp4_audio->rate, std::min(s.mp4_audio->channels, 2));
    return true;
}

// A marker block naming the MP4 and the frame wanted, for the decoder interface.
bool serveMp4Block(movie_stream_state& s, uint8_t* block) {
    // As in serveBlock, the end costs one empty block before mode 3 begins again at frame 0.
    if (s.mp4_ended) {
        if (s.mode != 3 || s.frame_count < 1) return false;
        ++s.loop_count;
        s.mp4_ended = false;
        s.next_frame = 0;
    }
    if (s.next_frame >= s.frame_count) {
        s.mp4_ended = true;
        return false;
    }
    const uint32_t index = uint32_t(s.next_frame);
    // The length 0x041C is 1052: 8 bytes of flags and stamp and a record of 1044, made of 8 bytes
    // of tag, 12 of fields and 1024 for the path.
    const uint8_t head[9] = {0, 0, 1, 0xE0, 0x04, 0x1C, 0x80, 0x80, 5};
    std::memcpy(block, head, sizeof head);
    // The frame's time is first found in 100 ns units and then turned into 90 kHz ticks: frame 30
    // is at 10011179 units, which gives 90100.
    writePts(block + 9, int64_t(uint64_t(int64_t(index) * 20000000000LL / 59933) * 9 / 1000));
    uint8_t* record = block + 14;
    std::memcpy(record, "KZ8MP4\0\1", 8);
    const uint32_t fields[3] = {index, uint32_t(s.frame_count), s.mode != 2 ? 1u : 0u};
    for (int f = 0; f < 3; ++f)
        for (int b = 0; b < 4; ++b) record[8 + f * 4 + b] = uint8_t(fields[f] >> (8 * b));
    // At most 1023 bytes are copied, so the cleared block leaves a zero behind the path.
    std::memcpy(record + 20, s.mp4_path.c_str(), std::min<size_t>(s.mp4_path.size(), 1023));
    ++s.next_frame;
    ++s.video_packets;
    return true;
}

}  // namespace

movie_stream_state& movie_stream() { return g_stream; }

int movie_stream_open(int mode, uint32_t position, uint32_t sectors, const char* path) {
    // The close must come before the state is rebuilt: it is what closes the host file and stops
    // the sound, which the destructor alone would not do.
    movie_stream_close();
    g_stream.~movie_stream_state();
    // Building the new state in the same place resets every field and keeps the address that
    // movie_stream() and the demultiplexer's source use.
    new (&g_stream) movie_stream_state();
    movie_stream_state& s = g_stream;
    s.mode = mode;
    s.size = uint64_t(sectors) * 2048;
    if (path && *path) {
        s.by_host_path = true;
        if (movie_mp4_replacement(s, path)) return 0;
        s.file = game_file_open(path);
        if (s.file < 0) {
            log_printf("movie: %s not found", path);
            // A missing file still opens a stream, of length zero, and the call returns 0; the
            // reads then serve empty blocks.
            s.size = 0;
        } else {
            s.start = position;
            const uint64_t length = game_file_size(s.file);
            // The movie is cut to what the file holds behind the start; a size of all one bits is
            // not used as a length.
            if (length != ~uint64_t(0) && length >= s.start) s.size = std::min(s.size, length - s.start);
        }
    } else {
        s.start = uint64_t(position) * 2048;
    }
    stream_buffer_init(&s.demux, ps_source{&s, movie_stream_read_bytes, movie_stream_rewind});
    s.sound_wanted = mode == 2;
    if (s.sound_wanted) {
        spu2::movie_ads_start();
        s.ads_opened = true;
    }
    s.open = true;
    log_printf("movie: stream opened (mode %d, %s %u, %llu bytes)", mode, s.by_host_path ? "host byte" : "lsn", position,
               static_cast<unsigned long long>(s.size));
    return 0;
}

int movie_stream_read(void* buffer, int32_t size) {
    auto* out = static_cast<uint8_t*>(buffer);
    if (!out || size <= 0) return 0;
    if (!g_stream.open) {
        std::memset(out, 0, size_t(size));
        return 0;
    }
    const uint32_t blocks = uint32_t(size) / movie_block_size;
    int filled = 0;
    for (uint32_t b = 0; b < blocks; ++b) {
        uint8_t* block = out + size_t(b) * movie_block_size;
        std::memset(block, 0, movie_block_size);
        // An empty block does not stop the loop, so a looping movie can begin again within the
        // same buffer.
        if (g_stream.is_mp4 ? serveMp4Block(g_stream, block) : serveBlock(g_stream, block)) ++filled;
    }
    std::memset(out + size_t(blocks) * movie_block_size, 0, size_t(size) - size_t(blocks) * movie_block_size);
    movie_sound_feed();
    return filled;
}

// Does nothing on a stream that is not open. The counters are left as they are, so
// movie_stream_status can still report them until the next open.
void movie_stream_close() {
    movie_stream_state& s = g_stream;
    if (!s.open) return;
    if (s.is_mp4) {
        if (s.mp4_audio) {
            spu2::pcm_stream_close();
            mp4_audio_close(s.mp4_audio.get());
            s.mp4_audio.reset();
        }
        log_printf("movie: MP4 stream closed (mode %d, %llu sound frames)", s.mode,
                   static_cast<unsigned long long>(s.frames_out));
        s.open = false;
        return;
    }
    if (s.is_pcm) {
        spu2::pcm_stream_close();
    } else if (s.ads_opened || s.sound_wanted) {
        // sound_wanted is tested too, because feedAds clears ads_opened when it gives the sound
        // up, and the voices started at the open must still be stopped.
        spu2::ads_stream_stop();
    }
    if (s.by_host_path && s.file >= 0) game_file_close(s.file);
    s.file = -1;
    if (s.is_pcm) {
        log_printf("movie: stream closed (mode %d, %llu audio bytes, %llu PCM frames played out)", s.mode,
                   static_cast<unsigned long long>(s.sound_bytes), static_cast<unsigned long long>(s.frames_out));
    } else {
        log_printf("movie: stream closed (mode %d, %llu audio bytes)", s.mode,
                   static_cast<unsigned long long>(s.sound_bytes));
    }
    s.open = false;
}

movie_stream_counts movie_stream_status() {
    const movie_stream_state& s = g_stream;
    return {s.open,     s.loop_count,  s.video_packets, s.sound_bytes, s.frames_out,
            s.is_pcm,   s.sound_paused, s.sound_end_signalled};
}
