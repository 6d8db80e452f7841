// The MPEG-2 prediction kernels: a 16- or 8-byte-wide block read from a reference picture with
// half-sample interpolation, written ("put") or averaged into the destination (the second
// prediction of a bidirectional block). kind = 2 x vertical half + horizontal half; kinds 1 and 3
// read one byte past the width, kinds 2 and 3 one row past the row count.
#pragma once

#include <cstddef>
#include <cstdint>

void mpeg_predict_16(uint8_t* dst, ptrdiff_t dst_stride, const uint8_t* src, ptrdiff_t src_stride, int rows, int kind);
void mpeg_predict_16_avg(uint8_t* dst, ptrdiff_t dst_stride, const uint8_t* src, ptrdiff_t src_stride, int rows,
                         int kind);
void mpeg_predict_8(uint8_t* dst, ptrdiff_t dst_stride, const uint8_t* src, ptrdiff_t src_stride, int rows, int kind);
void mpeg_predict_8_avg(uint8_t* dst, ptrdiff_t dst_stride, const uint8_t* src, ptrdiff_t src_stride, int rows,
                        int kind);

// The same kernels one sample at a time (the yardstick of the vector forms).
void mpeg_predict_scalar(uint8_t* dst, ptrdiff_t dst_stride, const uint8_t* src, ptrdiff_t src_stride, int width,
                         int rows, int kind, bool average);
