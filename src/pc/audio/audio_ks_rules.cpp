// The driver's answers are outside input: every item of a range list is checked against the
// bytes returned before it is read, and the walk stops at the first item that does not fit.
#include "pc/audio/audio_ks_rules.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>

namespace {

// The published format GUIDs in their byte order (Data1..Data3 little-endian).
using GuidBytes = uint8_t[16];
constexpr GuidBytes kWildcard = {};
constexpr GuidBytes kTypeAudio = {0x61, 0x75, 0x64, 0x73, 0x00, 0x00, 0x10, 0x00,
                                  0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr GuidBytes kSubtypePcm = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                   0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr GuidBytes kSubtypeFloat = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                     0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr GuidBytes kSpecifierWaveFormatEx = {0x81, 0x9F, 0x58, 0x05, 0x56, 0xC3, 0xCE, 0x11,
                                              0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A};
constexpr GuidBytes kSpecifierDsound = {0xA2, 0x90, 0x85, 0x51, 0x84, 0xA1, 0xD0, 0x11,
                                        0x85, 0x22, 0x00, 0xC0, 0x4F, 0xD9, 0xBA, 0xF3};

constexpr size_t kDataRangeBytes = 64;       // KSDATARANGE
constexpr size_t kAudioDataRangeBytes = 88;  // KSDATARANGE_AUDIO, with its 8-byte alignment
constexpr uint32_t kRangeAttributes = 2;
// Bounds the walk however large a count the header claims.
constexpr uint32_t kMostRanges = 512;
constexpr int kStormUnderruns = 32;

// Widening each byte before its shift keeps a top byte of 0x80 or more out of signed overflow, and
// byte access needs no alignment.
uint32_t ksLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool guidIs(const uint8_t* p, const GuidBytes& g) { return std::memcmp(p, g, 16) == 0; }

size_t align8(size_t n) { return (n + 7) & ~size_t(7); }

bool rangeAccepts(const AudioKsDataRange& r, const AudioKsFormat& f) {
    if (f.is_float ? !r.is_float : !r.pcm) return false;
    // A max_channels of -1 means no limit, so it must be let through before the comparison.
    if (r.max_channels != -1 && r.max_channels < f.channels) return false;
    const auto within = [&r](int32_t bits) { return uint32_t(bits) >= r.min_bits && uint32_t(bits) <= r.max_bits; };
    // Either width may match: 24 valid bits in a 32-bit container pass a range of 24..24 as well
    // as one of 32..32.
    if (!within(f.container_bits) && !within(f.valid_bits)) return false;
    return f.rate >= r.min_rate && f.rate <= r.max_rate;
}

wchar_t lowerAscii(wchar_t c) { return c >= L'A' && c <= L'Z' ? wchar_t(c - L'A' + L'a') : c; }

std::wstring lowered(const std::wstring& s) {
    std::wstring out = s;
    for (wchar_t& c : out) c = lowerAscii(c);
    return out;
}

// Takes what follows the closing brace of the class GUID. Without that separator the result is
// empty, so two such paths compare equal in this part.
std::wstring referencePart(const std::wstring& path) {
    const size_t at = path.find(L"}\\");
    return at == std::wstring::npos ? std::wstring() : lowered(path.substr(at + 2));
}

// value x scale rounded half away from zero (the clamp keeps it inside the type): in float
// for 16 and 24 bits, in double for 32 bits, whose scale a float cannot hold.
int32_t scaledFloat(float v, float scale) {
    // Full scale stays in range after the half is added: 32767.5 truncates to 32767, and 8388607.5
    // still fits a float exactly.
    const float x = v * scale;
    return int32_t(x < 0.0f ? x - 0.5f : x + 0.5f);
}
int32_t scaledDouble(float v, double scale) {
    const double x = double(v) * scale;
    return int32_t(x < 0.0 ? x - 0.5 : x + 0.5);
}

}  // namespace

// Reads an 8-byte header (total size, item count), then items that each start on an 8-byte
// boundary and may be followed by an attribute list. Ranges gathered before a bad item are kept.
std::vector<AudioKsDataRange> audio_ks_ranges(const uint8_t* data, size_t size) {
    std::vector<AudioKsDataRange> out;
    if (!data || size < 8) return out;
    // The smaller of the claimed and the returned size bounds every later read.
    const size_t total = ksLe32(data) < size ? ksLe32(data) : size;
    const uint32_t count = ksLe32(data + 4) < kMostRanges ? ksLe32(data + 4) : kMostRanges;
    size_t at = 8;
    for (uint32_t i = 0; i < count; ++i) {
        at = align8(at);
        // Passing this check also means that total - at below cannot wrap.
        if (at + kDataRangeBytes > total) break;
        const uint8_t* item = data + at;
        const uint32_t bytes = ksLe32(item), flags = ksLe32(item + 4);
        // The lower bound keeps the GUID reads inside the item and makes the walk advance; a size
        // of 0 would otherwise stay in place.
        if (bytes < kDataRangeBytes || bytes > total - at) break;
        const uint8_t *major = item + 16, *sub = item + 32, *specifier = item + 48;
        const bool audio = guidIs(major, kTypeAudio) || guidIs(major, kWildcard);
        const bool wave = guidIs(specifier, kSpecifierWaveFormatEx) || guidIs(specifier, kSpecifierDsound) ||
                          guidIs(specifier, kWildcard);
        if (audio && wave) {
            AudioKsDataRange r;
            // A wildcard subtype sets both flags, so such a range can accept integer and float
            // formats.
            r.pcm = guidIs(sub, kSubtypePcm) || guidIs(sub, kWildcard);
            r.is_float = guidIs(sub, kSubtypeFloat) || guidIs(sub, kWildcard);
            if (bytes >= kAudioDataRangeBytes) {
                // The cast turns 0xFFFFFFFF into -1, the value rangeAccepts treats as unlimited.
                r.max_channels = int32_t(ksLe32(item + 64));
                r.min_bits = ksLe32(item + 68);
                r.max_bits = ksLe32(item + 72);
                r.min_rate = int32_t(ksLe32(item + 76));
                r.max_rate = int32_t(ksLe32(item + 80));
            } else {
                // A short item has no audio fields to read, so broad limits stand in for them.
                r.max_channels = 8;
                r.min_bits = 8;
                r.max_bits = 32;
                r.min_rate = 8000;
                r.max_rate = 192000;
            }
            if (r.pcm || r.is_float) out.push_back(r);
        }
        at += bytes;
        // The list's first four bytes hold its own size. An 88-byte range at offset 8 ends at 96;
        // a 24-byte list there puts the next range at 120.
        if (flags & kRangeAttributes) {
            at = align8(at);
            if (at + 8 > total) break;
            const uint32_t list = ksLe32(data + at);
            if (list < 8 || list > total - at) break;
            at += list;
        }
    }
    return out;
}

// Tries a fixed set of candidates against the ranges and returns the accepted ones in order of
// preference: rate first, then channel count, then sample type. No ranges give an empty result.
std::vector<AudioKsFormat> audio_ks_formats(const std::vector<AudioKsDataRange>& ranges) {
    std::vector<int32_t> channels = {2};
    int32_t widest = -1;
    // Unlimited ranges (-1) do not raise widest, so they add no channel count of their own.
    for (const AudioKsDataRange& r : ranges) widest = r.max_channels > widest ? r.max_channels : widest;
    const auto add = [&channels](int32_t n) {
        for (int32_t c : channels) {
            if (c == n) return;
        }
        channels.push_back(n);
    };
    // Stereo stays first, and add drops repeats: a widest of 6 gives 2, 6, 8, 4, 1.
    if (widest >= 3 && widest <= 8) add(widest);
    for (int32_t n : {8, 6, 4, 1}) add(n);
    static const int32_t kRates[] = {48000, 44100, 96000, 88200, 192000, 176400, 32000};
    static const struct {
        int32_t container, valid;
        bool is_float;
    } kSamples[] = {{16, 16, false}, {32, 24, false}, {32, 32, false}, {32, 32, true}, {24, 24, false}};
    std::vector<AudioKsFormat> out;
    for (int32_t rate : kRates) {
        for (int32_t c : channels) {
            for (const auto& s : kSamples) {
                const AudioKsFormat f{rate, c, s.container, s.valid, s.is_float};
                for (const AudioKsDataRange& r : ranges) {
                    if (rangeAccepts(r, f)) {
                        out.push_back(f);
                        // One accepting range is enough; going on would list the format twice.
                        break;
                    }
                }
            }
        }
    }
    return out;
}

// Integer samples pass only as 16 bits in a 16-bit container, so stereo with 24 valid bits in 32
// is refused.
bool audio_ks_plain_format_allowed(const AudioKsFormat& f) {
    return f.channels <= 2 && (f.is_float || (f.container_bits == 16 && f.valid_bits == 16));
}

// Each nonzero mask has as many bits set as there are channels. Other counts, such as 3, give 0.
uint32_t audio_ks_channel_mask(int channels) {
    switch (channels) {
    case 1: return 0x4;
    case 2: return 0x3;
    case 4: return 0x33;
    case 6: return 0x3F;
    case 8: return 0x63F;
    default: return 0;
    }
}

std::wstring audio_ks_instance_part(const std::wstring& path) { return lowered(path.substr(0, path.find(L"#{"))); }

// Compares the text before the class GUID and the text after it, ignoring case, so paths that
// differ only in that GUID count as the same filter.
bool audio_ks_same_filter(const std::wstring& a, const std::wstring& b) {
    return audio_ks_instance_part(a) == audio_ks_instance_part(b) && referencePart(a) == referencePart(b);
}

// Drops any prefix before the device path marker; an id without the marker comes back unchanged.
std::wstring audio_ks_device_path(const std::wstring& id) {
    const size_t at = id.find(L"\\\\?\\");
    return at == std::wstring::npos ? id : id.substr(at);
}

// Reads interleaved stereo, two floats per frame. The caller's out must hold frames x channels x
// container bytes.
void audio_ks_convert(const float* in, int frames, const AudioKsFormat& format, uint8_t* out) {
    const int channels = format.channels;
    const int bytes = format.container_bits / 8;
    for (int i = 0; i < frames; ++i) {
        float l = in[2 * i], r = in[2 * i + 1];
        // NaN is tested first because it fails both comparisons and would otherwise reach the
        // integer cast, which is undefined for it.
        l = std::isnan(l) ? 0.0f : l < -1.0f ? -1.0f : l > 1.0f ? 1.0f : l;
        r = std::isnan(r) ? 0.0f : r < -1.0f ? -1.0f : r > 1.0f ? 1.0f : r;
        for (int c = 0; c < channels; ++c) {
            // Mono gets the average of both sides; channels after the second get silence.
            const float v = channels == 1 ? (l + r) * 0.5f : c == 0 ? l : c == 1 ? r : 0.0f;
            uint8_t* p = out + (size_t(i) * size_t(channels) + size_t(c)) * size_t(bytes);
            if (format.is_float) {
                std::memcpy(p, &v, 4);
                continue;
            }
            int32_t s = 0;
            // The scale follows the container, not valid_bits, so 24 valid bits in 32 end up in
            // the top of the container.
            if (format.container_bits == 16) s = scaledFloat(v, 32767.0f);
            else if (format.container_bits == 24) s = scaledFloat(v, 8388607.0f);
            else s = scaledDouble(v, 2147483647.0);
            // Bytes go out lowest first: -1.0 at 16 bits is -32767, or 0x8001, stored as 01 80.
            const uint32_t u = uint32_t(s);
            for (int k = 0; k < bytes; ++k) p[k] = uint8_t(u >> (8 * k));
        }
    }
}

// Rounds the byte size up to a multiple of both two frames and 128 bytes, so the buffer splits
// into equal halves of whole frames. With 441 frames, 2 periods, 4-byte frames and n = 1, 3528
// becomes 3584. block_align must not be 0, as the unit would be 0 too.
uint32_t audio_ks_wavert_request(uint32_t period_frames, uint32_t periods, uint32_t block_align, uint32_t n) {
    const uint64_t unit = std::lcm(uint64_t(2) * block_align, uint64_t(128));
    const uint64_t want = uint64_t(period_frames) * periods * block_align * n;
    const uint64_t rounded = (want + unit - 1) / unit * unit;
    return rounded > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(rounded);
}

// Shrinks the period until three fit in the buffer: 480 in a buffer of 1000 becomes 333. The
// 64-bit product cannot wrap.
uint32_t audio_ks_polled_period(uint32_t period_frames, uint32_t buffer_frames) {
    return uint64_t(buffer_frames) < uint64_t(period_frames) * 3 ? buffer_frames / 3 : period_frames;
}

// Counts underruns in a fixed window, not a sliding one: the first underrun more than a second
// after window_start opens a new window. From the 32nd in one window on, the result is true.
bool audio_ks_storm_add(AudioKsStorm& storm, double now) {
    if (now - storm.window_start > 1.0) {
        storm.window_start = now;
        storm.count = 0;
    }
    return ++storm.count >= kStormUnderruns;
}

// Global counts win when known and nonzero, otherwise the pin's own counts decide. With neither,
// the result is false and the outputs are left untouched.
bool audio_ks_pin_busy(const AudioKsInstances& in, uint32_t* current, uint32_t* possible) {
    if (in.global_known && in.global_possible != 0) {
        *current = in.global_current;
        *possible = in.global_possible;
        return in.global_current >= in.global_possible;
    }
    if (in.known) {
        *current = in.current;
        *possible = in.possible;
        return in.current >= in.possible;
    }
    return false;
}

std::string audio_ks_busy_text(uint32_t current, uint32_t possible) {
    return "busy: " + std::to_string(current) + " of " + std::to_string(possible) +
           " instances in use (the Windows audio engine or another program holds the device)";
}

uint32_t audio_ks_instance_count(const AudioKsInstances& in) {
    if (in.global_known && in.global_possible != 0) return in.global_possible;
    return in.known ? in.possible : 0;
}

std::string audio_ks_error_format(unsigned long code, const char* system_text) {
    std::string text = system_text ? system_text : "";
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    char line[320];
    if (text.empty()) std::snprintf(line, sizeof line, "error %lu", code);
    else std::snprintf(line, sizeof line, "error %lu (%.280s)", code, text.c_str());
    return line;
}

std::string audio_ks_stop_text(double ran, uint32_t periods, uint32_t underruns, double first_underrun, int reason,
                               const std::string& code_text) {
    // Indexed directly by reason, so the order must follow the kKsStop constants.
    static const char* const kReasons[] = {"",
                                           "an I/O error",
                                           "the device stopped (no notification / position change for 1 s)",
                                           "an underrun storm",
                                           "a wait error"};
    char first[64] = "";
    if (underruns > 0) std::snprintf(first, sizeof first, " (the first %.3f s after the start)", first_underrun);
    // Also guards the array index: a reason outside the range is reported as a plain stop.
    const bool failed = reason > kKsStopNone && reason <= kKsStopWait;
    char line[640];
    // The temporary string behind the last argument lives until the call has finished, so its
    // pointer stays valid.
    std::snprintf(line, sizeof line, "audio_ks: stopped after %.2f s: %u periods, %u underruns%s%s%s%s", ran, periods,
                  underruns, first, failed ? "; the stream had failed: " : "", failed ? kReasons[reason] : "",
                  failed && !code_text.empty() ? (", " + code_text).c_str() : "");
    return line;
}

namespace {

// In C++ the remainder takes the sign of the dividend, so negatives are lifted by one size: -800
// with size 1000 gives 200. size must not be 0.
uint32_t ksModulo(int64_t v, uint32_t size) {
    const int64_t m = v % int64_t(size);
    return uint32_t(m < 0 ? m + size : m);
}

// p lies in the first three quarters of the half.
bool ksEarlyInHalf(const AudioKsHalves& h, int half, uint32_t p) {
    const uint32_t start = audio_ks_half_start(h, half);
    // The first test keeps the unsigned subtraction from wrapping. With 1000 frames, positions 500
    // to 874 are early in the second half.
    return p >= start && double(p - start) < 0.75 * double(audio_ks_half_frames(h, half));
}

}  // namespace

uint32_t audio_ks_half_start(const AudioKsHalves& h, int half) { return half == 0 ? 0 : h.buffer_frames / 2; }
// The second half takes the odd frame: 1001 splits into 500 and 501.
uint32_t audio_ks_half_frames(const AudioKsHalves& h, int half) {
    return half == 0 ? h.buffer_frames / 2 : h.buffer_frames - h.buffer_frames / 2;
}

// Chooses the half to write for play position p without changing h; audio_ks_half_done records the
// outcome once the half is written.
AudioKsHalfPlan audio_ks_half_plan(const AudioKsHalves& h, uint32_t p, double now, double rate) {
    AudioKsHalfPlan plan;
    const bool counting = h.refills > 0;  // from the second refill on
    if (counting) {
        // The position wraps, so a full lap is invisible in it and the clock has to reveal it.
        // With 1000 frames, 1100 elapsed against 100 moved differs by 1000, over the limit of 750.
        const double moved = double(ksModulo(int64_t(p) - int64_t(h.end_position), h.buffer_frames));
        if ((now - h.refill_end) * rate - moved > 0.75 * double(h.buffer_frames)) plan.underrun = true;
    }
    const int normal = 1 - h.last;
    plan.half = normal;
    if (ksEarlyInHalf(h, normal, p)) {
        // The device already plays the half that is due: the other one is written instead.
        if (counting) plan.underrun = true;
        plan.half = h.last;
    }
    plan.start = audio_ks_half_start(h, plan.half);
    plan.frames = audio_ks_half_frames(h, plan.half);
    // Frames the device has played since the start of the half not being written. It exceeds that
    // half's length when p lies outside it.
    plan.into = ksModulo(int64_t(p) - int64_t(audio_ks_half_start(h, 1 - plan.half)), h.buffer_frames);
    return plan;
}

bool audio_ks_half_done(AudioKsHalves& h, const AudioKsHalfPlan& plan, uint32_t q, double notified, double now,
                        double rate, double fifo_frames, AudioKsTimingStats& stats) {
    // The first refill has no earlier notification to measure from, so it is neither judged nor
    // counted.
    const bool counting = h.refills > 0;
    const int other = 1 - plan.half;
    const double other_frames = double(audio_ks_half_frames(h, other));
    // Frames left before the device reaches the refilled half, at notification and again now. With
    // 1000 frames, half 0 planned, into = 20 and q = 620, these are 480 and 380. A negative
    // left_now means playback has passed that boundary.
    const double left_then = other_frames - double(plan.into);
    const double q_into = double(ksModulo(int64_t(q) - int64_t(audio_ks_half_start(h, other)), h.buffer_frames));
    const double left_now = other_frames - q_into;
    bool underrun = false;
    if (counting) {
        if (ksEarlyInHalf(h, plan.half, q)) underrun = true;                     // written too late
        else if ((now - notified) * rate > left_then + 1.0) underrun = true;     // the refill outlasted the rest
        else if (fifo_frames > 0.0 && double(plan.into) < other_frames && left_now < fifo_frames / 2.0)
            underrun = true;                                                     // the FIFO ran dry
        ++stats.refills;
        stats.sum_into += double(plan.into);
        if (double(plan.into) > stats.most_into) stats.most_into = double(plan.into);
        stats.sum_left += left_now;
        if (left_now < stats.least_left) stats.least_left = left_now;
        if (left_now < 0.0) ++stats.late;
        else if (left_now < 16.0) ++stats.tight;
        const double gap = (notified - h.last_notify) * 1000.0, took = (now - notified) * 1000.0;
        if (gap > stats.longest_gap_ms) stats.longest_gap_ms = gap;
        if (took > stats.longest_refill_ms) stats.longest_refill_ms = took;
    }
    // The next audio_ks_half_plan measures from these values, so they are set even when the refill
    // was late.
    h.last = plan.half;
    h.refill_end = now;
    h.end_position = q;
    h.last_notify = notified;
    ++h.refills;
    return underrun;
}

// Turns the wrapping byte position into the running total p.played and leaves p.written at or
// above it, which audio_ks_polled_due relies on.
bool audio_ks_polled_tick(AudioKsPolled& p, uint32_t position, double now, double largest_gap) {
    // With a 4000-byte buffer, going from 3900 to 100 adds 200.
    p.played += ksModulo(int64_t(position) - int64_t(p.last_position), p.buffer_bytes);
    p.last_position = position;
    bool underrun = false;
    // Moves the write point to the play point, rounded up to a whole frame: 1001 with 4-byte
    // frames gives 1004.
    const auto level = [&p] {
        const uint64_t a = p.block_align ? p.block_align : 1;
        p.written = (p.played + a - 1) / a * a;
    };
    // After too long a gap whole laps may be missing from played, so written cannot be trusted
    // even if it still looks ahead.
    if (p.refilled && now - p.last_tick > largest_gap) {
        underrun = true;
        level();
    }
    if (p.written < p.played) {
        // Before the first refill, falling behind is expected and only moves the write point.
        if (p.refilled) underrun = true;
        level();
    }
    p.last_tick = now;
    return underrun;
}

// Counts the periods needed to reach fill_target: 500 bytes ahead, a target of 1500 and periods of
// 480 give 3. Call it after audio_ks_polled_tick, since the unsigned difference would wrap if
// written were behind played.
uint32_t audio_ks_polled_due(const AudioKsPolled& p) {
    // A zero period would never advance the loop.
    if (p.period_bytes == 0) return 0;
    uint32_t n = 0;
    for (uint64_t ahead = p.written - p.played; ahead < p.fill_target; ahead += p.period_bytes) ++n;
    return n;
}
