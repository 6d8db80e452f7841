#include "engine/movie/mpeg/mpeg2_decoder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/movie/mpeg/mpeg2_decoder_state.h"

namespace {

// Zero bytes kept behind the filled input, so that bit reads running a little past a unit still
// land inside the buffer.
constexpr uint32_t zeroTail = 256;
constexpr int32_t maxSize = 4096;

// Indexed by the 4-bit frame rate code; code 0 and codes 9 to 15 have no rate and give 0.
const double frameRates[16] = {0, 24000.0 / 1001, 24, 25, 30000.0 / 1001, 30, 50, 60000.0 / 1001, 60,
                               0, 0, 0, 0, 0, 0, 0};

// A reader of a header unit's bits (the input buffer has zero bytes behind every unit).
struct HeaderBits {
    mpeg2_bits b;
    HeaderBits(const uint8_t* data, uint32_t length) {
        b.data = data;
        b.length = uint64_t(length) * 8;
    }
    uint32_t get(int n) { return b.read(n); }
};

// The offset of the next 00 00 01 at or after from, or -1.
int64_t findStartCode(const mpeg2_decoder* d, uint32_t from) {
    const uint8_t* p = d->input.data();
    const uint32_t end = d->filled;
    // Tests the window's third byte first: if it is above 1, no start code can begin at any of
    // these three offsets, so the search jumps by 3. A match needs only its three bytes in the
    // buffer; the code byte behind them may still be on its way.
    for (uint32_t i = from; i + 3 <= end;) {
        if (p[i + 2] > 1) {
            i += 3;
        } else if (p[i + 2] == 1 && p[i] == 0 && p[i + 1] == 0) {
            return i;
        } else {
            ++i;
        }
    }
    return -1;
}

// Queues the waiting reference picture. The flag keeps it from going out twice, since a new
// reference, a sequence end and the end of the input all call this.
void giveOutBackward(mpeg2_decoder* d) {
    if (d->backward >= 0 && !d->backward_given) {
        d->output.push_back(d->backward);
        d->backward_given = true;
    }
}

void forgetReferences(mpeg2_decoder* d) {
    d->forward = -1;
    d->backward = -1;
}

void resetMatrices(mpeg2_decoder* d) {
    std::memcpy(d->intra_matrix, d->tables->default_intra, 64);
    std::memset(d->non_intra_matrix, 16, 64);
    d->products_scale = -1;
}

void loadMatrix(mpeg2_decoder* d, HeaderBits& h, uint8_t* matrix) {
    for (int i = 0; i < 64; ++i) {
        const uint32_t v = h.get(8);
        // The values arrive in zigzag order and are stored by raster position; a 0 is raised to 1.
        matrix[d->tables->scan[0][i]] = uint8_t(v ? v : 1);
    }
    d->products_scale = -1;
}

// Derives the macroblock dimensions and lays out the stores. It does nothing when those dimensions
// are unchanged, so a repeated sequence header keeps its references.
void applySize(mpeg2_decoder* d) {
    if (!d->have_sequence) return;
    if (d->display_width > maxSize || d->display_height > maxSize) {
        mpeg2_error(d, "picture size out of range");
        d->have_sequence = false;
        return;
    }
    const int32_t wmb = (d->display_width + 15) / 16;
    // Frames that may be interlaced are rounded to 32 lines, so that each field has whole
    // macroblock rows: 720 lines give 2 x (751 / 32) = 46 rows, against 45 when progressive.
    const int32_t hmb = (d->progressive_sequence || !d->is_mpeg2) ? (d->display_height + 15) / 16
                                                                   : 2 * ((d->display_height + 31) / 32);
    if (wmb == d->width_mb && hmb == d->height_mb) return;
    d->width_mb = wmb;
    d->height_mb = hmb;
    d->luma_stride = wmb * 16;
    d->chroma_stride = wmb * 8;
    const size_t lumaBytes = size_t(wmb) * size_t(hmb) * 256;
    const size_t chromaBytes = lumaBytes / 4;
    for (mpeg2_store& s : d->stores) {
        // A macroblock takes 384 bytes: 256 of luma and 64 for each chroma plane.
        s.bytes.resize(size_t(wmb) * size_t(hmb) * 384);
        s.plane[0] = s.bytes.data();
        s.plane[1] = s.plane[0] + lumaBytes;
        s.plane[2] = s.plane[1] + chromaBytes;
        // 128 is neutral chroma, without colour.
        std::memset(s.plane[1], 128, 2 * chromaBytes);
    }
    d->decoded_marks.assign(size_t(wmb) * size_t(hmb), 0);
    // Queued indexes and references name stores whose pictures no longer fit the new layout, so
    // both are dropped.
    d->output.clear();
    forgetReferences(d);
    d->backward_given = true;
}

void parseSequenceHeader(mpeg2_decoder* d, const uint8_t* data, uint32_t length) {
    HeaderBits h(data, length);
    const int32_t width = int32_t(h.get(12));
    const int32_t height = int32_t(h.get(12));
    d->aspect_ratio = int32_t(h.get(4));
    d->frame_rate_code = int32_t(h.get(4));
    // The header counts the rate in units of 400 bits per second.
    d->bit_rate = uint64_t(h.get(18)) * 400;
    h.get(1);   // marker
    h.get(10);  // vbv_buffer_size
    h.get(1);   // constrained_parameters_flag
    // The defaults come back with every sequence header, so this must run before any matrix the
    // header brings is loaded.
    resetMatrices(d);
    if (h.get(1)) loadMatrix(d, h, d->intra_matrix);
    if (h.get(1)) loadMatrix(d, h, d->non_intra_matrix);
    if (d->have_sequence && (width != d->display_width || height != d->display_height)) {
        giveOutBackward(d);
        forgetReferences(d);
    }
    d->display_width = width;
    d->display_height = height;
    d->frame_rate = frameRates[d->frame_rate_code & 15];
    d->have_sequence = width > 0 && height > 0;
    // A stream counts as MPEG-1 until a sequence extension follows, and setUpPicture refuses its
    // pictures until then.
    d->is_mpeg2 = false;
    applySize(d);
}

void parseExtension(mpeg2_decoder* d, const uint8_t* data, uint32_t length) {
    HeaderBits h(data, length);
    switch (h.get(4)) {
        case 1: {  // sequence extension
            d->profile_level = int32_t(h.get(8));
            d->progressive_sequence = int32_t(h.get(1));
            d->chroma_format = int32_t(h.get(2));
            const int32_t wext = int32_t(h.get(2)), hext = int32_t(h.get(2));
            // The extension supplies bits 12 and 13. Masking the old value first keeps a repeated
            // extension from piling up.
            d->display_width = (d->display_width & 0xFFF) | (wext << 12);
            d->display_height = (d->display_height & 0xFFF) | (hext << 12);
            // These 12 bits sit above the 18 bits of the sequence header, hence the factor of 2 to
            // the 18th.
            d->bit_rate += uint64_t(h.get(12)) * 400 * (uint64_t(1) << 18);
            h.get(1);  // marker
            h.get(8);  // vbv_buffer_size_extension
            h.get(1);  // low_delay
            const uint32_t n = h.get(2), dd = h.get(5);
            // The extension scales the table's rate: 30 with n = 1 and dd = 2 gives 30 x 2 / 3 =
            // 20.
            d->frame_rate = frameRates[d->frame_rate_code & 15] * double(n + 1) / double(dd + 1);
            d->is_mpeg2 = true;
            // A width or height of 4096 has its low 12 bits all zero in the header.
            d->have_sequence = d->display_width > 0 && d->display_height > 0;
            applySize(d);
            break;
        }
        case 3:  // quantiser matrix extension
            if (h.get(1)) loadMatrix(d, h, d->intra_matrix);
            if (h.get(1)) loadMatrix(d, h, d->non_intra_matrix);
            d->products_scale = -1;
            break;
        case 8:  // picture coding extension
            // The first index is 0 for forward and 1 for backward, the second 0 for horizontal and
            // 1 for vertical. These replace the codes decodePicture took from the picture header.
            d->f_code[0][0] = int32_t(h.get(4));
            d->f_code[0][1] = int32_t(h.get(4));
            d->f_code[1][0] = int32_t(h.get(4));
            d->f_code[1][1] = int32_t(h.get(4));
            d->intra_dc_precision = int32_t(h.get(2));
            d->picture_structure = int32_t(h.get(2));
            d->top_field_first = int32_t(h.get(1));
            d->frame_pred_frame_dct = int32_t(h.get(1));
            d->concealment_motion_vectors = int32_t(h.get(1));
            d->q_scale_type = int32_t(h.get(1));
            d->intra_vlc_format = int32_t(h.get(1));
            d->alternate_scan = int32_t(h.get(1));
            d->repeat_first_field = int32_t(h.get(1));
            h.get(1);  // chroma_420_type
            d->progressive_frame = int32_t(h.get(1));
            d->coding_extension_seen = true;
            break;
        default: break;
    }
}

// Whether a picture can be decoded; picks its store.
bool setUpPicture(mpeg2_decoder* d) {
    if (!d->have_sequence || d->width_mb <= 0 || d->height_mb <= 0) {
        mpeg2_error(d, "picture without a sequence header");
        return false;
    }
    if (!d->is_mpeg2 || !d->coding_extension_seen) {
        mpeg2_refuse(d, "MPEG-1 video is not supported");
        return false;
    }
    // Structure 3 is a whole frame, and chroma format 1 is 4:2:0.
    if (d->picture_structure != 3 || d->chroma_format != 1) {
        mpeg2_refuse(d, "field pictures / non-4:2:0 are not supported");
        return false;
    }
    const int type = d->picture_coding_type;
    if (type < 1 || type > 3) {
        mpeg2_refuse(d, "D pictures are not supported");
        return false;
    }
    if ((type == 2 || type == 3) && d->backward < 0) return false;
    int store;
    if (type != 3) {
        // The old forward reference has already been given out and is needed no more, so its store
        // is reused. Before there is one, store 0 or 1 is taken, whichever the backward reference
        // does not hold.
        if (d->forward >= 0) {
            store = d->forward;
        } else {
            store = d->backward == 0 ? 1 : 0;
        }
        // Must come before the references move up, because it queues whatever d->backward names at
        // this moment.
        giveOutBackward(d);
        d->forward = d->backward;
        d->backward = store;
        d->backward_given = false;
    } else {
        // A B picture takes a store that neither reference holds. It never becomes a reference, so
        // the next B picture may overwrite it.
        store = 0;
        while (store == d->forward || store == d->backward) ++store;
    }
    d->current = store;
    mpeg_picture& p = d->stores[store].info;
    p.picture_coding_type = type;
    p.temporal_reference = d->temporal_reference;
    p.top_field_first = uint8_t(d->top_field_first);
    p.repeat_first_field = uint8_t(d->repeat_first_field);
    p.progressive_frame = uint8_t(d->progressive_frame);
    p.concealed = 0;
    p.decode_number = d->pictures_set_up++;
    p.sequence_ends = d->stats.sequence_ends;
    // finishPicture treats every macroblock still at 0 as missing, so marks from the previous
    // picture must not remain.
    std::fill(d->decoded_marks.begin(), d->decoded_marks.end(), uint8_t(0));
    d->intra_table = d->intra_vlc_format;
    d->scan = d->tables->scan[d->alternate_scan ? 1 : 0];
    return true;
}

// Completes a picture after its slices: each unmarked macroblock is filled from the same place in
// a reference, or with 128 in all three planes when there is none.
void finishPicture(mpeg2_decoder* d, int64_t pts) {
    mpeg2_store& cur = d->stores[d->current];
    cur.info.pts = pts;
    const int refIndex = d->picture_coding_type == 3 ? d->backward : d->forward;
    // The current store is the backward reference after an I or P picture's set-up.
    const mpeg2_store* ref = (refIndex >= 0 && refIndex != d->current) ? &d->stores[refIndex] : nullptr;
    int32_t concealed = 0;
    for (int32_t my = 0; my < d->height_mb; ++my) {
        for (int32_t mx = 0; mx < d->width_mb; ++mx) {
            if (d->decoded_marks[size_t(my) * size_t(d->width_mb) + size_t(mx)]) continue;
            ++concealed;
            for (int c = 0; c < 3; ++c) {
                const int size = c ? 8 : 16;
                const int32_t stride = c ? d->chroma_stride : d->luma_stride;
                const size_t at = size_t(my * size) * size_t(stride) + size_t(mx * size);
                for (int r = 0; r < size; ++r) {
                    uint8_t* dst = cur.plane[c] + at + size_t(r) * size_t(stride);
                    if (ref) std::memcpy(dst, ref->plane[c] + at + size_t(r) * size_t(stride), size_t(size));
                    else std::memset(dst, 128, size_t(size));
                }
            }
        }
    }
    cur.info.concealed = concealed;
    d->stats.concealed += uint64_t(concealed);
    if (d->picture_coding_type == 3) d->output.push_back(d->current);
}

// Decodes the picture whose start code is at start and whose data ends at end.
void decodePicture(mpeg2_decoder* d, uint32_t start, uint32_t end) {
    const uint8_t* base = d->input.data();
    const int64_t nextCode = findStartCode(d, start + 4);
    // The header's own fields stop at the next start code, so they cannot be read out of an
    // extension or a slice.
    const uint32_t headerEnd = (nextCode < 0 || uint32_t(nextCode) > end) ? end : uint32_t(nextCode);
    HeaderBits h(base + start + 4, headerEnd - (start + 4));
    d->temporal_reference = int32_t(h.get(10));
    d->picture_coding_type = int32_t(h.get(3));
    h.get(16);  // vbv_delay
    // Skips one bit and takes a 3-bit code that serves both horizontal and vertical vectors.
    if (d->picture_coding_type == 2 || d->picture_coding_type == 3) {
        h.get(1);
        const int32_t f = int32_t(h.get(3));
        d->f_code[0][0] = d->f_code[0][1] = f;
    }
    if (d->picture_coding_type == 3) {
        h.get(1);
        const int32_t f = int32_t(h.get(3));
        d->f_code[1][0] = d->f_code[1][1] = f;
    }
    // Each 1 bit announces another byte of extra information. The guard and the overrun check end
    // the loop on damaged data.
    for (int guard = 0; h.get(1) && guard < 1 << 20 && !h.b.overrun(); ++guard) h.get(8);
    // Cleared for each picture, so that one without its own coding extension is refused and does
    // not run on old settings.
    d->coding_extension_seen = false;

    while (!d->stamps.empty() && d->stamps.front().end <= start) d->stamps.pop_front();
    // A stamp goes to the first picture whose start code lies within the packet's bytes and is
    // then removed. A second picture starting in the same packet gets -1.
    int64_t pts = -1;
    if (!d->stamps.empty() && d->stamps.front().start <= start) {
        pts = d->stamps.front().pts;
        d->stamps.pop_front();
    }
    switch (d->picture_coding_type) {
        case 1: ++d->stats.i_pictures; break;
        case 2: ++d->stats.p_pictures; break;
        case 3: ++d->stats.b_pictures; break;
        default: break;
    }

    bool setUp = false, refused = false;
    int64_t at = nextCode;
    while (at >= 0 && uint32_t(at) + 4 <= end) {
        const uint32_t unit = uint32_t(at) + 4;
        const int code = base[at + 3];
        int64_t next = findStartCode(d, unit);
        const uint32_t unitEnd = (next < 0 || uint32_t(next) > end) ? end : uint32_t(next);
        if (next >= 0 && uint32_t(next) >= end) next = -1;
        if (code == 0xB5) {
            parseExtension(d, base + unit, unitEnd - unit);
        } else if (code >= 0x01 && code <= 0xAF) {
            // The set-up waits for the first slice, because the extensions before it decide
            // whether and how the picture can be decoded. It runs once, and a refusal ends the
            // walk.
            if (!setUp && !refused) {
                setUp = setUpPicture(d);
                refused = !setUp;
            }
            if (refused) break;
            mpeg2_decode_slice(d, code, base + unit, unitEnd - unit);
        } else if (code != 0xB2) {
            // User data (B2) is passed over; other codes end the walk through the picture's units.
            break;
        }
        at = next;
    }
    // A picture without a set-up has no store of its own, so nothing is concealed or queued for
    // it.
    if (setUp) finishPicture(d, pts);
}

// Slices, user data, extensions and a few reserved or error codes leave a picture open. The next
// picture, a sequence header, a sequence end or a group header closes it.
bool belongsToPicture(int code) { return (code >= 0x01 && code <= 0xB2) || code == 0xB4 || code == 0xB5 || code == 0xB6; }

// One step of decoding; whether it made progress.
bool decodeStep(mpeg2_decoder* d) {
    const int64_t found = findStartCode(d, d->consumed);
    if (found < 0) {
        // At the end of the input the last reference picture has no successor to push it out, so
        // it is queued here. The flag makes this count as progress only once, or
        // mpeg2_next_picture would loop forever.
        if (d->input_ended && !d->ended_flushed) {
            d->consumed = d->filled;
            d->ended_flushed = true;
            giveOutBackward(d);
            return true;
        }
        // The last three bytes stay, because they may be the beginning of a start code that the
        // next packet completes.
        if (!d->input_ended && d->filled >= 3 && d->consumed < d->filled - 3) d->consumed = d->filled - 3;
        return false;
    }
    const uint32_t start = uint32_t(found);
    const int code = d->input[start + 3];
    if (code == 0x00) {
        // resume holds how far earlier calls have searched for this picture's end, so a picture
        // arriving in many packets is not scanned from its start each time.
        uint32_t from = std::max(start + 4, d->resume);
        int64_t end = -1;
        for (int64_t s = findStartCode(d, from); s >= 0; s = findStartCode(d, uint32_t(s) + 3)) {
            // The code byte has not arrived yet, so it cannot be told whether the picture ends
            // here.
            if (uint32_t(s) + 3 >= d->filled) break;
            if (!belongsToPicture(d->input[size_t(s) + 3])) {
                end = s;
                break;
            }
        }
        if (end >= 0) {
            decodePicture(d, start, uint32_t(end));
            d->consumed = uint32_t(end);
            d->resume = 0;
            return true;
        }
        // Steps back three bytes so that a start code split between two packets is still found.
        d->resume = std::max(d->filled >= 3 ? d->filled - 3 : 0u, start + 4);
        if (d->input_ended) {
            decodePicture(d, start, d->filled);
            d->consumed = d->filled;
            d->resume = 0;
            return true;
        }
        return false;
    }
    if (code >= 0x01 && code <= 0xAF) {
        // Slices are normally consumed within decodePicture; one met here has no picture to go
        // with and is stepped over.
        d->consumed = start + 4;
        return true;
    }
    if (code == 0xB7) {
        ++d->stats.sequence_ends;
        // The last reference goes out first. Forgetting both then keeps P and B pictures of the
        // next sequence from building on this one.
        giveOutBackward(d);
        forgetReferences(d);
        d->consumed = start + 4;
        return true;
    }
    const int64_t next = findStartCode(d, start + 4);
    uint32_t unitEnd;
    if (next >= 0) {
        unitEnd = uint32_t(next);
    } else if (d->input_ended) {
        unitEnd = d->filled;
    } else {
        // The unit's end is unknown until another start code arrives, so nothing is consumed and
        // the step is repeated after more input.
        return false;
    }
    if (start + 4 > unitEnd) return false;
    if (code == 0xB3) parseSequenceHeader(d, d->input.data() + start + 4, unitEnd - (start + 4));
    else if (code == 0xB5) parseExtension(d, d->input.data() + start + 4, unitEnd - (start + 4));
    // Units without a parser, such as group headers, are simply skipped.
    d->consumed = unitEnd;
    return true;
}

}  // namespace

// Counts damaged input, while mpeg2_refuse counts what is not supported. Both write the same
// last_error, so the later message wins.
void mpeg2_error(mpeg2_decoder* d, const char* message) {
    ++d->stats.errors;
    std::snprintf(d->stats.last_error, sizeof d->stats.last_error, "%s", message);
}

void mpeg2_refuse(mpeg2_decoder* d, const char* message) {
    ++d->stats.refused;
    std::snprintf(d->stats.last_error, sizeof d->stats.last_error, "%s", message);
}

mpeg2_decoder* mpeg2_decoder_create() {
    auto* d = new mpeg2_decoder;
    // Must be set before resetMatrices, which copies the default matrix from the tables.
    d->tables = &mpeg2_tables();
    d->input.assign(zeroTail, 0);
    resetMatrices(d);
    for (mpeg2_store& s : d->stores) s.info = mpeg_picture{};
    return d;
}

void mpeg2_decoder_destroy(mpeg2_decoder* decoder) { delete decoder; }

void mpeg2_feed(mpeg2_decoder* d, const uint8_t* data, size_t length, int64_t pts) {
    // Any call, even one without data, reopens a stream that had been marked as ended.
    d->input_ended = false;
    d->ended_flushed = false;
    if (!data || length == 0) return;
    if (length > 0x10000000u) return;  // beyond any packet; keeps the offsets in 32 bits
    // Moves the unread bytes to the front once a megabyte, or at least half of the buffer, has
    // been consumed, so small packets do not cause a move each time.
    if (d->consumed >= 1048576u || (d->consumed > 0 && d->consumed >= d->filled / 2)) {
        const uint32_t drop = d->consumed;
        std::memmove(d->input.data(), d->input.data() + drop, size_t(d->filled - drop) + zeroTail);
        d->filled -= drop;
        d->consumed = 0;
        for (auto& s : d->stamps) {
            // Offsets shift along with the bytes: with 1000 dropped, a stamp for 900 to 1500
            // becomes 0 to 500.
            s.start = s.start > drop ? s.start - drop : 0;
            s.end = s.end > drop ? s.end - drop : 0;
        }
        d->resume = d->resume > drop ? d->resume - drop : 0;
    }
    // Offsets are 32 bits wide, so a packet that would carry the buffer past this limit is dropped
    // whole.
    if (uint64_t(d->filled) + length + zeroTail > 0xF0000000u) return;
    if (pts >= 0) d->stamps.push_back({d->filled, d->filled + uint32_t(length), pts});
    const size_t need = size_t(d->filled) + length + zeroTail;
    // Growing to about twice the need keeps reallocations rare. The bytes may move, so no pointer
    // into the input may be kept across a feed.
    if (d->input.size() < need) d->input.resize(2 * (size_t(d->filled) + length) + zeroTail);
    std::memcpy(d->input.data() + d->filled, data, length);
    d->filled += uint32_t(length);
    std::memset(d->input.data() + d->filled, 0, zeroTail);
}

bool mpeg2_next_picture(mpeg2_decoder* d, mpeg_picture* picture) {
    // Queued pictures go out before more input is decoded, because further decoding may reuse
    // their stores.
    while (d->output.empty()) {
        if (!decodeStep(d)) return false;
    }
    const int index = d->output.front();
    d->output.pop_front();
    const mpeg2_store& s = d->stores[index];
    *picture = s.info;
    // The planes still belong to the decoder and hold this picture only until it decodes on or is
    // destroyed.
    picture->y = s.plane[0];
    picture->cb = s.plane[1];
    picture->cr = s.plane[2];
    picture->luma_stride = d->luma_stride;
    picture->chroma_stride = d->chroma_stride;
    picture->display_width = d->display_width;
    picture->display_height = d->display_height;
    picture->coded_width = d->width_mb * 16;
    picture->coded_height = d->height_mb * 16;
    return true;
}

// From now on the end of the buffer counts as the end of its last unit, and the last reference
// picture can come out.
void mpeg2_set_input_ended(mpeg2_decoder* d) { d->input_ended = true; }

// Includes a picture that is still waiting for its end.
uint32_t mpeg2_held(const mpeg2_decoder* d) { return d->filled - d->consumed; }

const mpeg2_stats& mpeg2_statistics(const mpeg2_decoder* d) { return d->stats; }

double mpeg2_frame_rate(const mpeg2_decoder* d) { return d->frame_rate; }
