/*
 * Converts planar 4:2:0 samples to RGBA by table reads, additions and one clamp lookup per colour
 * channel. The tables are built once, on the first conversion, and only read afterwards. They hold
 * doubled colour values, which the clamp table rounds and halves.
 */
#include "engine/movie/mpeg/ipu_colour.h"

#include <mutex>

namespace {

struct ColourTables {
    int16_t y[256], crRed[256], crGreen[256], cbGreen[256], cbBlue[256];
    uint8_t clamp[3072];  // sums -1024..2047
};

ColourTables colour;
std::once_flag colourBuilt;

// Arithmetic shift right rounding down, whatever the compiler does with negative values.
int shiftDown(int v, int n) { return v >= 0 ? v >> n : -((-v + (1 << n) - 1) >> n); }

void buildColour() {
    for (int i = 0; i < 256; ++i) {
        // Luma 235 gives (149 x 235 - 2384) >> 6 = 509, which the clamp table turns into 255.
        colour.y[i] = int16_t(i < 16 ? 0 : shiftDown(149 * i - 2384, 6));
        colour.crRed[i] = int16_t(shiftDown(204 * i - 26112, 6));
        colour.crGreen[i] = int16_t(shiftDown(13312 - 104 * i, 6));
        colour.cbGreen[i] = int16_t(shiftDown(6400 - 50 * i, 6));
        colour.cbBlue[i] = int16_t(shiftDown(258 * i - 33024, 6));
    }
    for (int s = -1024; s < 2048; ++s) {
        // Adding 1 before halving rounds the doubled sum; negative sums end at 0 and large ones at
        // 255.
        const int v = s + 1 < 0 ? 0 : (s + 1) >> 1;
        colour.clamp[s + 1024] = uint8_t(v > 255 ? 255 : v);
    }
}

// There is no range check: the sums these tables can form run from -516 to 1067, inside the table.
inline uint8_t clampSum(int s) { return colour.clamp[s + 1024]; }

}  // namespace

void ipu_blocks_to_pixels(const uint8_t* y, ptrdiff_t luma_stride, const uint8_t* cb, const uint8_t* cr,
                          ptrdiff_t chroma_stride, int width, int height, uint8_t* destination,
                          ptrdiff_t destination_stride, uint8_t alpha) {
    // Threads converting for the first time together wait here until the tables are complete.
    std::call_once(colourBuilt, buildColour);
    for (int row = 0; row < height; ++row) {
        const uint8_t* yl = y + row * luma_stride;
        const uint8_t* cbl = cb + (row >> 1) * chroma_stride;
        const uint8_t* crl = cr + (row >> 1) * chroma_stride;
        uint8_t* out = destination + row * destination_stride;
        for (int x = 0; x < width; ++x) {
            const int l = colour.y[yl[x]];
            const int u = cbl[x >> 1], v = crl[x >> 1];
            out[4 * x + 0] = clampSum(l + colour.crRed[v]);
            out[4 * x + 1] = clampSum(l + colour.crGreen[v] + colour.cbGreen[u]);
            out[4 * x + 2] = clampSum(l + colour.cbBlue[u]);
            out[4 * x + 3] = alpha;
        }
    }
}
