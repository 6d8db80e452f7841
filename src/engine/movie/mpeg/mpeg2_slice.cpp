// The slice, macroblock, motion-compensation and block layers of the MPEG-2 decoder.
#include <algorithm>
#include <cstring>

#include "engine/movie/mpeg/mpeg2_decoder_state.h"
#include "engine/movie/mpeg/mpeg_predict.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace {

// Turns the bits of one slice into samples of the current store. Each macroblock is first
// predicted from the reference stores, then its coefficient blocks are read, scaled, transformed
// and added on top; intra blocks overwrite instead. DC predictors, motion vectors, the scale and
// the previous macroblock's type live in the decoder object and carry over from one macroblock to
// the next, so they must be decoded in stream order. A bad code travels up as false or -1 and ends
// the slice, leaving the failed macroblock unmarked in decoded_marks.
enum MotionType { motionField = 1, motionFrame = 2, motionDualPrime = 3 };

inline uint8_t clampByte(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// A value-table lookup; false for a code no entry has.
inline bool readValue(mpeg2_bits& b, const mpeg_vlc* table, int width, int* value) {
    const mpeg_vlc& e = mpeg_vlc_lookup(table, width, b.peek());
    // A zero length marks a hole in the table. No bits are consumed and *value stays unset, so
    // callers must test the result first.
    if (!e.length) return false;
    b.skip(e.length);
    *value = e.value;
    return true;
}

// macroblock_address_increment with escapes added and stuffing passed over; -1 on a bad code.
int readIncrement(mpeg2_decoder* d) {
    mpeg2_bits& b = d->bits;
    int increment = 0;
    // An escape followed by 5 gives 33 + 5 = 38. The guard bounds a long run of stuffing or
    // escapes.
    for (int guard = 0; guard < 4096; ++guard) {
        int v;
        if (!readValue(b, d->tables->mba, 11, &v) || b.overrun()) return -1;
        if (v == mpeg_mba_escape) {
            increment += 33;
        } else if (v != mpeg_mba_stuffing) {
            return increment + v;
        }
    }
    return -1;
}

// The middle of the DC range: precision 0 gives 128, which readBlock multiplies by 8 to 1024, the
// DC of a flat block of 128.
void resetDc(mpeg2_decoder* d) { d->dc_pred[0] = d->dc_pred[1] = d->dc_pred[2] = 1 << (d->intra_dc_precision + 7); }

// Clears both vectors of direction s; the indices of pmv are vector, direction, then horizontal or
// vertical.
void resetPmv(mpeg2_decoder* d, int s) {
    d->pmv[0][s][0] = d->pmv[0][s][1] = d->pmv[1][s][0] = d->pmv[1][s][1] = 0;
}

// One motion vector component; false when the f_code is out of range.
bool readComponent(mpeg2_decoder* d, int fcode, int32_t* predictor) {
    const int rSize = fcode - 1;
    // Accepts f_code 1 to 9, which also bounds the shifts below. The default of 15 is refused.
    if (rSize < 0 || rSize > 8) return false;
    mpeg2_bits& b = d->bits;
    int magnitude;
    if (!readValue(b, d->tables->motion_code, 10, &magnitude)) return false;
    int code = magnitude;
    if (magnitude && b.read(1)) code = -magnitude;
    int delta = code;
    if (rSize > 0 && code != 0) {
        const int residual = int(b.read(rSize));
        // With f_code 3 rSize is 2, so magnitude 3 and residual 1 give (2 << 2) + 1 + 1 = 10. The
        // sign is applied to the whole difference afterwards.
        delta = ((magnitude - 1) << rSize) + residual + 1;
        if (code < 0) delta = -delta;
    }
    // Vectors wrap around instead of saturating: with f_code 1 the range is -16..15, so predictor
    // 14 plus 5 is 19 and becomes -13.
    const int f = 1 << rSize;
    const int high = 16 * f - 1, low = -16 * f, range = 32 * f;
    int v = *predictor + delta;
    if (v < low) v += range;
    if (v > high) v -= range;
    *predictor = v;
    return true;
}

// The vectors of direction s; field vectors use the halved vertical predictor.
bool readVectors(mpeg2_decoder* d, int s, int motion) {
    mpeg2_bits& b = d->bits;
    const int fx = d->f_code[s][0], fy = d->f_code[s][1];
    if (motion == motionFrame) {
        if (!readComponent(d, fx, &d->pmv[0][s][0]) || !readComponent(d, fy, &d->pmv[0][s][1])) return false;
        // Both vectors take the same value, so a later field macroblock finds a valid predictor in
        // either one.
        d->pmv[1][s][0] = d->pmv[0][s][0];
        d->pmv[1][s][1] = d->pmv[0][s][1];
        return true;
    }
    const int count = motion == motionField ? 2 : 1;
    for (int r = 0; r < count; ++r) {
        if (motion == motionField) d->field_select[r][s] = int32_t(b.read(1));
        if (!readComponent(d, fx, &d->pmv[r][s][0])) return false;
        // pmv keeps vertical values in frame units while a field vector counts field lines. A
        // stored 7 halves to 3, a difference of 2 makes it 5, and 10 is stored back.
        int32_t vertical = d->pmv[r][s][1] >> 1;
        if (!readComponent(d, fy, &vertical)) return false;
        d->pmv[r][s][1] = vertical * 2;
        if (motion == motionDualPrime) {
            // These bits are consumed without being kept, because decodeMacroblock refuses the
            // macroblock right after.
            for (int t = 0; t < 2; ++t)
                if (b.read(1)) b.read(1);
        }
    }
    return true;
}

// Predicts one block of a plane: w x rows at (x, y) of the reference (in the plane's own lines:
// a field's lines when fieldStride), with the half-sample kind; copies through the edge
// buffer when the read would leave the plane.
void predictBlock(mpeg2_decoder* d, uint8_t* dst, ptrdiff_t dstStride, const uint8_t* plane, int planeWidth,
                  int planeLines, ptrdiff_t lineStride, int x, int y, int w, int rows, int kind, bool average) {
    // Bit 0 of kind asks for a horizontal half sample and bit 1 for a vertical one; each needs one
    // more column or row to interpolate from. A 16 x 16 block needs at most 17 x 17, which fits
    // the edge buffer's 17 rows of 32.
    const int needW = w + (kind & 1), needH = rows + (kind >> 1);
    const uint8_t* src;
    ptrdiff_t srcStride;
    if (x >= 0 && y >= 0 && x + needW <= planeWidth && y + needH <= planeLines) {
        src = plane + ptrdiff_t(y) * lineStride + x;
        srcStride = lineStride;
    } else {
        for (int r = 0; r < needH; ++r) {
            // Clamping the coordinates repeats the border samples outwards: at x = -3, columns 0
            // to 3 all read sample 0 of the line.
            const int sy = std::clamp(y + r, 0, planeLines - 1);
            const uint8_t* line = plane + ptrdiff_t(sy) * lineStride;
            for (int c = 0; c < needW; ++c) d->edge[r * 32 + c] = line[std::clamp(x + c, 0, planeWidth - 1)];
        }
        src = d->edge;
        srcStride = 32;
    }
    if (w == 16) {
        if (average) mpeg_predict_16_avg(dst, dstStride, src, srcStride, rows, kind);
        else mpeg_predict_16(dst, dstStride, src, srcStride, rows, kind);
    } else {
        if (average) mpeg_predict_8_avg(dst, dstStride, src, srcStride, rows, kind);
        else mpeg_predict_8(dst, dstStride, src, srcStride, rows, kind);
    }
}

// Predicts the macroblock at (mx, my) from reference store ref with the vectors of direction s.
void predictDirection(mpeg2_decoder* d, const mpeg2_store& ref, int mx, int my, int s, int motion, bool average) {
    mpeg2_store& cur = d->stores[d->current];
    const int lw = d->width_mb * 16, lh = d->height_mb * 16;
    const ptrdiff_t ls = d->luma_stride, cs = d->chroma_stride;
    if (motion == motionFrame) {
        // Vectors are in half samples. The shift rounds down and the low bit is the half: -3 gives
        // -2 whole plus one half, or -1.5.
        const int vx = d->pmv[0][s][0], vy = d->pmv[0][s][1];
        uint8_t* dst = cur.plane[0] + ptrdiff_t(my * 16) * ls + mx * 16;
        predictBlock(d, dst, ls, ref.plane[0], lw, lh, ls, mx * 16 + (vx >> 1), my * 16 + (vy >> 1), 16, 16,
                     ((vy & 1) << 1) | (vx & 1), average);
        // Chroma has half the resolution, and the division truncates towards zero: -3 becomes -1,
        // that is half a sample back. A shift would give -2 and displace the colour.
        const int cx = vx / 2, cy = vy / 2;
        for (int c = 1; c < 3; ++c) {
            uint8_t* cdst = cur.plane[c] + ptrdiff_t(my * 8) * cs + mx * 8;
            predictBlock(d, cdst, cs, ref.plane[c], lw / 2, lh / 2, cs, mx * 8 + (cx >> 1), my * 8 + (cy >> 1), 8, 8,
                         ((cy & 1) << 1) | (cx & 1), average);
        }
        return;
    }
    // Each field is predicted alone as 16 x 8 luma: doubled strides step over the other field's
    // lines, and select picks the reference field to start from.
    for (int field = 0; field < 2; ++field) {
        // Undoes the doubling done in readVectors, giving field lines again.
        const int vx = d->pmv[field][s][0], vy = d->pmv[field][s][1] >> 1;
        const int select = d->field_select[field][s];
        uint8_t* dst = cur.plane[0] + ptrdiff_t(my * 16 + field) * ls + mx * 16;
        predictBlock(d, dst, 2 * ls, ref.plane[0] + select * ls, lw, lh / 2, 2 * ls, mx * 16 + (vx >> 1),
                     my * 8 + (vy >> 1), 16, 8, ((vy & 1) << 1) | (vx & 1), average);
        const int cx = vx / 2, cy = vy / 2;
        for (int c = 1; c < 3; ++c) {
            uint8_t* cdst = cur.plane[c] + ptrdiff_t(my * 8 + field) * cs + mx * 8;
            // One field of a chroma plane has a quarter of the luma height, and a macroblock
            // covers 4 of its lines.
            predictBlock(d, cdst, 2 * cs, ref.plane[c] + select * cs, lw / 2, lh / 4, 2 * cs, mx * 8 + (cx >> 1),
                         my * 4 + (cy >> 1), 8, 4, ((cy & 1) << 1) | (cx & 1), average);
        }
    }
}

// Forms the prediction of a macroblock from its directions (flags mb_forward, mb_backward).
void predictMacroblock(mpeg2_decoder* d, int mx, int my, int flags, int motion) {
    const bool isB = d->picture_coding_type == 3;
    // A B picture without a forward store takes its forward prediction from the backward one.
    const int forwardRef = (isB && d->forward < 0) ? d->backward : d->forward;
    // The backward prediction is averaged with what the forward one wrote; when there was none it
    // must overwrite, or old samples of the store would be mixed in.
    bool first = true;
    if ((flags & mb_forward) && forwardRef >= 0) {
        predictDirection(d, d->stores[forwardRef], mx, my, 0, motion, false);
        first = false;
    }
    if ((flags & mb_backward) && d->backward >= 0) {
        predictDirection(d, d->stores[d->backward], mx, my, 1, motion, !first);
    }
}

// Decodes one block's coefficients into d->block; the mask of rows written, or -1 on an error.
int readBlock(mpeg2_decoder* d, int index, bool intra) {
    mpeg2_bits& b = d->bits;
    const mpeg_tables& t = *d->tables;
    // The block must be all zero on entry, since just the coded coefficients are written.
    // outputBlock and the error path of decodeBlocks restore that.
    int16_t* blk = d->block;
    const uint8_t* scan = d->scan;
    int rows = 0, sum = 0, pos;
    const mpeg_dct_vlc* first;
    const mpeg_dct_vlc* second;
    const uint16_t* products;
    if (intra) {
        // Blocks 0 to 3 share the luma predictor; 4 and 5 use predictors 1 and 2.
        const int cc = index < 4 ? 0 : index - 3;
        int size;
        const bool ok = cc == 0 ? readValue(b, t.dc_lum, 9, &size) : readValue(b, t.dc_chrom, 10, &size);
        if (!ok) return -1;
        int diff = 0;
        if (size) {
            const int bits = int(b.read(size));
            // The lower half of the codes is negative: with size 3, bits 5 means 5 and bits 2
            // means 2 - 8 + 1 = -5.
            diff = bits < (1 << (size - 1)) ? bits - (1 << size) + 1 : bits;
        }
        d->dc_pred[cc] += diff;
        // Only a damaged stream leaves the 11-bit range.
        const int64_t dc = int64_t(d->dc_pred[cc]) * (1 << (3 - d->intra_dc_precision));
        blk[0] = int16_t(std::clamp<int64_t>(dc, -2048, 2047));
        sum = blk[0];
        rows = 1;
        // The DC is already in place, so the run counting starts at the second scan position.
        pos = 1;
        first = t.dct_first[d->intra_table];
        second = t.dct_second[d->intra_table];
        products = d->products;
    } else {
        pos = 0;
        first = t.dct_first[0];
        second = t.dct_second[0];
        products = d->products + 64;
    }
    for (bool firstCode = !intra;; firstCode = false) {
        const uint32_t window = b.peek();
        int run, level;
        bool negative;
        // A non-intra block cannot start with an end code, so a leading 1 there is the short form
        // of run 0, level 1, followed by the sign. Later in the block the same bit goes through
        // the table.
        if (firstCode && (window >> 31)) {
            run = 0;
            level = 1;
            negative = (window >> 30) & 1;
            b.skip(2);
        } else {
            // If any of the top 6 bits is set, the top 9 bits index the first table. Otherwise
            // those six are known to be zero and the next 10 index the second, so codes up to 16
            // bits are covered.
            const mpeg_dct_vlc& e = window >= (1u << 26) ? first[window >> 23] : second[(window >> 16) & 1023];
            if (!e.length) return -1;
            b.skip(e.length);
            if (e.run == mpeg_run_end) break;
            if (e.run == mpeg_run_escape) {
                run = int(b.read(6));
                // The level is 12-bit two's complement, so 4095 is -1. The values 0 and 2048 are
                // forbidden.
                int v = int(b.read(12));
                if (v == 0 || v == 2048) return -1;
                if (v > 2048) v -= 4096;
                negative = v < 0;
                level = negative ? -v : v;
            } else {
                run = e.run;
                level = e.level;
                negative = b.read(1) != 0;
            }
        }
        pos += run;
        // Checked before scan and the block are indexed, as a damaged run can lead past the last
        // coefficient.
        if (pos > 63 || b.overrun()) return -1;
        const int raster = scan[pos];
        // Works on the magnitude so that rounding goes towards zero for both signs. With matrix
        // entry 16 and scale 8 the product is 128: level 2 gives 256 >> 4 = 16 intra and 5 * 128
        // >> 5 = 20 non-intra.
        int value = intra ? (level * products[raster]) >> 4 : ((2 * level + 1) * products[raster]) >> 5;
        if (negative) value = -value;
        value = std::clamp(value, -2048, 2047);
        blk[raster] = int16_t(value);
        sum += value;
        rows |= 1 << (raster >> 3);
        ++pos;
    }
    // Mismatch control: an even coefficient sum flips the lowest bit of the last coefficient,
    // making the sum odd. Row 7 must then be flagged, or it would be neither seen by onlyDc nor
    // cleared.
    if (!(sum & 1)) {
        blk[63] = int16_t(blk[63] ^ 1);
        rows |= 0x80;
    }
    return rows;
}

// Clears just the flagged rows, 16 bytes each, so the mask has to cover every row readBlock wrote.
void clearRows(int16_t* blk, int rows) {
    for (int r = 0; r < 8; ++r)
        if (rows & (1 << r)) std::memset(blk + r * 8, 0, 16);
}

// An intra block holding just DC 1024 fails this test, because mismatch control has set its last
// coefficient to 1; with DC 1025 it passes.
bool onlyDc(const int16_t* blk, int rows) {
    for (int r = 0; r < 8; ++r) {
        if (!(rows & (1 << r))) continue;
        for (int i = r ? 0 : 1; i < 8; ++i)
            if (blk[r * 8 + i]) return false;
    }
    return true;
}

// Writes (intra) or adds the block's samples at dst.
// Writes (intra) or adds 8 x 8 samples at dst, clamped to 0..255.
void storeSamples(uint8_t* dst, ptrdiff_t stride, const int16_t* samples, bool intra) {
#if defined(__SSE2__) || defined(_M_X64)
    const __m128i zero = _mm_setzero_si128();
    for (int r = 0; r < 8; ++r) {
        uint8_t* line = dst + r * stride;
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + r * 8));
        // A saturating add: a sum beyond 16 bits is beyond 255 as well.
        if (!intra) v = _mm_adds_epi16(v, _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(line)), zero));
        // The pack saturates to 0..255, which does the clamping, and 8 bytes are stored so the
        // neighbouring block stays untouched.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(line), _mm_packus_epi16(v, v));
    }
#else
    for (int r = 0; r < 8; ++r) {
        uint8_t* line = dst + r * stride;
        for (int c = 0; c < 8; ++c) line[c] = clampByte(intra ? samples[r * 8 + c] : line[c] + samples[r * 8 + c]);
    }
#endif
}

// Writes (intra) or adds the block's samples at dst.
void outputBlock(mpeg2_decoder* d, uint8_t* dst, ptrdiff_t stride, bool intra, int rows) {
    int16_t* blk = d->block;
    alignas(16) int16_t samples[64];
    if (onlyDc(blk, rows)) {
        // With no other coefficient the transform is flat: DC 1025 gives (1025 + 4) >> 3 = 128 for
        // every sample.
        std::fill(samples, samples + 64, int16_t((blk[0] + 4) >> 3));
    } else {
        idct_8x8(blk, samples);
    }
    storeSamples(dst, stride, samples, intra);
    clearRows(blk, rows);
}

// Reads and places the six blocks of a macroblock (those in the pattern).
bool decodeBlocks(mpeg2_decoder* d, int mx, int my, bool intra, int pattern, bool fieldDct) {
    mpeg2_store& cur = d->stores[d->current];
    const ptrdiff_t ls = d->luma_stride, cs = d->chroma_stride;
    for (int i = 0; i < 6; ++i) {
        // Bit 32 stands for block 0 and bit 1 for block 5, so pattern 40 codes blocks 0 and 2.
        if (!(pattern & (32 >> i))) continue;
        const int rows = readBlock(d, i, intra);
        if (rows < 0) {
            // The mask of written rows is lost on an error, so the whole block is cleared;
            // leftovers would show up in the next block decoded.
            std::memset(d->block, 0, sizeof d->block);
            return false;
        }
        uint8_t* dst;
        ptrdiff_t stride;
        if (i < 4) {
            uint8_t* mb = cur.plane[0] + ptrdiff_t(my * 16) * ls + mx * 16;
            if (fieldDct) {
                dst = mb + (i >> 1) * ls + (i & 1) * 8;
                stride = 2 * ls;
            } else {
                dst = mb + (i >> 1) * 8 * ls + (i & 1) * 8;
                stride = ls;
            }
        } else {
            dst = cur.plane[i - 3] + ptrdiff_t(my * 8) * cs + mx * 8;
            stride = cs;
        }
        outputBlock(d, dst, stride, intra, rows);
    }
    return true;
}

// The reads follow the stream's syntax order, and each optional field depends on flags read before
// it. Skipping or moving one misplaces every later bit of the slice.
bool decodeMacroblock(mpeg2_decoder* d, int mx, int my) {
    mpeg2_bits& b = d->bits;
    const mpeg_tables& t = *d->tables;
    int flags;
    if (!readValue(b, t.mbtype[d->picture_coding_type - 1], 6, &flags)) return false;
    const bool intra = flags & mb_intra;
    int motion = motionFrame;
    if ((flags & (mb_forward | mb_backward)) && !d->frame_pred_frame_dct) {
        motion = int(b.read(2));
        if (motion == 0) return false;
    }
    bool fieldDct = false;
    if (!d->frame_pred_frame_dct && (intra || (flags & mb_pattern))) fieldDct = b.read(1) != 0;
    // The new scale must be set before the blocks are read, and it stays in force for the
    // following macroblocks.
    if (flags & mb_quant) mpeg2_set_scale(d, int(b.read(5)));
    if (motion == motionDualPrime) {
        // Read so the refusal is the stream's, then refused.
        if (flags & mb_forward) readVectors(d, 0, motion);
        mpeg2_refuse(d, "dual-prime prediction is not supported");
        return false;
    }
    if (intra) {
        // Concealment vectors are not used for prediction here, but they stay in pmv as predictors
        // for the next macroblock. Without them an intra macroblock resets the vectors.
        if (d->concealment_motion_vectors) {
            if (!readVectors(d, 0, motionFrame)) return false;
            b.read(1);  // marker
        } else {
            resetPmv(d, 0);
            resetPmv(d, 1);
        }
        if (!decodeBlocks(d, mx, my, true, 63, fieldDct)) return false;
    } else {
        // A non-intra macroblock breaks the chain of DC prediction, so the next intra one starts
        // from the middle value.
        resetDc(d);
        if ((flags & mb_forward) && !readVectors(d, 0, motion)) return false;
        if ((flags & mb_backward) && !readVectors(d, 1, motion)) return false;
        // A P macroblock without a vector still predicts from the forward picture, at its own
        // position with a zero vector.
        if (d->picture_coding_type == 2 && !(flags & mb_forward)) {
            resetPmv(d, 0);
            motion = motionFrame;
            flags |= mb_forward;
        }
        int pattern = 0;
        if ((flags & mb_pattern) && !readValue(b, t.cbp, 9, &pattern)) return false;
        if (b.overrun()) return false;
        // Has to come before decodeBlocks, which adds the residual to the samples written here.
        // With pattern 0 the prediction is the final result.
        predictMacroblock(d, mx, my, flags, motion);
        if (pattern && !decodeBlocks(d, mx, my, false, pattern, fieldDct)) return false;
    }
    // Kept for buildSkipped, which reuses the directions in a B picture.
    d->previous_type = flags;
    d->previous_motion = motion;
    return !b.overrun();
}

// A skipped macroblock of a P (or I) or B picture; false when there is nothing to build it from.
bool buildSkipped(mpeg2_decoder* d, int mx, int my) {
    resetDc(d);
    if (d->picture_coding_type == 3) {
        // Frame prediction with the first vectors of the previous macroblock's directions.
        predictMacroblock(d, mx, my, d->previous_type & (mb_forward | mb_backward), motionFrame);
        return true;
    }
    // The zero vector makes this a plain copy from the same position, and also restarts vector
    // prediction for the next coded macroblock.
    resetPmv(d, 0);
    if (d->forward < 0) return false;  // an I picture's first: nothing to copy from
    predictMacroblock(d, mx, my, mb_forward, motionFrame);
    return true;
}

}  // namespace

void mpeg2_set_scale(mpeg2_decoder* d, int code) {
    d->scale = d->q_scale_type ? d->tables->non_linear_scale[code & 31] : 2 * (code & 31);
    // Multiplying out the matrices is skipped while the scale stays the same. The test looks at
    // the scale alone, so new matrices take effect once products_scale no longer matches.
    if (d->scale == d->products_scale) return;
    for (int i = 0; i < 64; ++i) {
        d->products[i] = uint16_t(d->intra_matrix[i] * d->scale);
        d->products[64 + i] = uint16_t(d->non_intra_matrix[i] * d->scale);
    }
    d->products_scale = d->scale;
}

void mpeg2_decode_slice(mpeg2_decoder* d, int code, const uint8_t* data, uint32_t length) {
    mpeg2_bits& b = d->bits;
    b.data = data;
    b.length = uint64_t(length) * 8;
    b.position = 0;
    int row = code - 1;
    // Above 2800 lines the start code cannot number all rows, so 3 more bits extend it: extension
    // 1 with code 1 is row 128.
    if (d->display_height > 2800) row = int(b.read(3)) * 128 + code - 1;
    mpeg2_set_scale(d, int(b.read(5)));
    if (b.read(1)) {
        b.read(1);  // intra_slice
        b.read(7);  // slice_picture_id_enable, slice_picture_id
        // Each further byte is announced by a 1 bit. The guard and the overrun test end the loop
        // on damaged data.
        for (int guard = 0; b.read(1) && guard < 1 << 16 && !b.overrun(); ++guard) b.read(8);
    }
    // Starting from fixed predictors lets a slice decode without the ones before it, so an error
    // does not spread past its own slice this way.
    resetDc(d);
    for (int s = 0; s < 2; ++s) resetPmv(d, s);
    d->previous_type = mb_forward;
    d->previous_motion = motionFrame;

    const int64_t total = int64_t(d->width_mb) * d->height_mb;
    const int first = readIncrement(d);
    if (first < 0) {
        mpeg2_error(d, "bad first macroblock address");
        return;
    }
    // Increments count from 1, so the first column of a row has first = 1. Row 2 of a picture 45
    // macroblocks wide with first = 3 gives 90 + 2 = 92.
    int64_t address = int64_t(row) * d->width_mb + first - 1;
    if (address < 0 || address >= total) {
        mpeg2_error(d, "macroblock address out of range");
        return;
    }
    for (;;) {
        const int mx = int(address % d->width_mb), my = int(address / d->width_mb);
        if (!decodeMacroblock(d, mx, my) || b.overrun()) {
            mpeg2_error(d, "macroblock error");
            return;
        }
        // Set after the macroblock decoded in full; one that failed midway may be partly written
        // and stays unmarked.
        d->decoded_marks[size_t(address)] = 1;
        // Tested before the next increment is read, since these zeros would otherwise count as a
        // bad code.
        if ((b.peek() >> 9) == 0) return;  // 23 zero bits: the slice ends
        const int increment = readIncrement(d);
        if (increment < 1) {
            mpeg2_error(d, "bad macroblock address increment");
            return;
        }
        // An increment of 1 means the direct neighbour; 4 means three skipped macroblocks are
        // built before the next coded one.
        for (int i = 1; i < increment; ++i) {
            ++address;
            if (address >= total) {
                mpeg2_error(d, "skipped macroblocks past the picture");
                return;
            }
            // Where no reference exists the address stays unmarked and the slice goes on.
            if (buildSkipped(d, int(address % d->width_mb), int(address / d->width_mb)))
                d->decoded_marks[size_t(address)] = 1;
        }
        ++address;
        // Keeps the next round from writing outside the store and decoded_marks.
        if (address >= total) {
            mpeg2_error(d, "macroblock address out of range");
            return;
        }
    }
}
