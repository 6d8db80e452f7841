#include "demo_stills.h"

#include <cstdint>
#include <cstdlib>
#include <utility>

namespace demo_disc {

namespace {

struct Bits {
    std::string bytes;
    int used = 8;
    void put(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            if (used == 8) {
                bytes.push_back('\0');
                used = 0;
            }
            if ((value >> i) & 1) bytes.back() = char(uint8_t(bytes.back()) | (0x80 >> used));
            ++used;
        }
    }
};

// The DC size codes of intra blocks {code, length}, sizes 0 to 8.
constexpr std::pair<uint32_t, int> kLumaSize[9] = {{0b100, 3},   {0b00, 2},     {0b01, 2},      {0b101, 3},     {0b110, 3},
                                                   {0b1110, 4},  {0b11110, 5},  {0b111110, 6},  {0b1111110, 7}};
constexpr std::pair<uint32_t, int> kChromaSize[9] = {{0b00, 2},      {0b01, 2},       {0b10, 2},
                                                     {0b110, 3},     {0b1110, 4},     {0b11110, 5},
                                                     {0b111110, 6},  {0b1111110, 7},  {0b11111110, 8}};

// One flat block: its DC difference from the predictor (which it moves), then the end of block.
void flat_block(Bits& w, int& predictor, int value, const std::pair<uint32_t, int>* sizes) {
    const int difference = value - predictor;
    predictor = value;
    int size = 0;
    while ((std::abs(difference) >> size) != 0) ++size;
    w.put(sizes[size].first, sizes[size].second);
    if (size > 0) w.put(uint32_t(difference >= 0 ? difference : difference + (1 << size) - 1), size);
    w.put(0b10, 2);
}

void put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += char(uint8_t(v >> (8 * i)));
}

// A still of the demo's, its block rows from the top: a sky in a tint of its own, a light road
// across the middle, a dark ground below it; a lighter column on the right, a sign.
std::string tinted_still(int cb, int cr, int lift) {
    constexpr int kAcross = 7, kDown = 4;
    std::vector<int> luma, blue, red;
    for (int m = 0; m < kAcross * kDown; ++m) {
        const int row = m / kAcross, column = m % kAcross;
        for (int b = 0; b < 4; ++b) {
            const int line = row * 2 + (b >> 1);
            int y = line < 4 ? 170 - line * 10 + lift : line < 6 ? 210 : 60 + lift;
            if (column == kAcross - 2 && (b & 1)) y += 20;
            luma.push_back(y > 235 ? 235 : y);
        }
        blue.push_back(row < 2 ? cb : 128);
        red.push_back(row < 2 ? cr : 128);
    }
    return still_picture(kAcross * 16, kDown * 16, luma, blue, red);
}

}  // namespace

std::string still_picture(int width, int height, const std::vector<int>& luma, const std::vector<int>& cb,
                          const std::vector<int>& cr) {
    Bits w;
    int y = 128, u = 128, v = 128;
    const int macroblocks = (width / 16) * (height / 16);
    for (int m = 0; m < macroblocks; ++m) {
        if (m) w.put(1, 1);  // address increment 1
        w.put(1, 1);         // intra
        for (int b = 0; b < 4; ++b) {
            const size_t at = size_t(m) * 4 + size_t(b);
            flat_block(w, y, at < luma.size() ? luma[at] : y, kLumaSize);
        }
        flat_block(w, u, size_t(m) < cb.size() ? cb[size_t(m)] : u, kChromaSize);
        flat_block(w, v, size_t(m) < cr.size() ? cr[size_t(m)] : v, kChromaSize);
    }
    std::string p = "ipum";
    put32(p, uint32_t(w.bytes.size() + 1));
    p += char(uint8_t(width));
    p += char(uint8_t(width >> 8));
    p += char(uint8_t(height));
    p += char(uint8_t(height >> 8));
    p += std::string(5, '\0');  // the word at 12 and the settings byte: 8-bit DC, MPEG-2 tables
    return p + w.bytes;
}

void add_course_stills(DemoFiles& files) {
    // {name, blue and red difference of the sky, lift}: the courses a, b, c, then the classes.
    struct Still {
        const char* name;
        int cb, cr, lift;
    };
    const Still stills[] = {{"a", 180, 100, 0},         {"b", 160, 170, 10},        {"c", 100, 180, 20},
                            {"class_c", 150, 90, 0},      {"class_b", 190, 120, 0},   {"class_a", 110, 190, 0},
                            {"class_s", 90, 150, 10},     {"class_dirt", 80, 170, 0}, {"home_garage", 170, 170, 20},
                            {"guest_garage", 170, 80, 20}};
    constexpr size_t kCount = sizeof stills / sizeof stills[0];
    std::string archive = "ipua";
    put32(archive, uint32_t(kCount));
    std::string pictures;
    for (const Still& s : stills) {
        put32(archive, uint32_t(8 + 32 * kCount + pictures.size()));
        std::string name = s.name;
        name.resize(28, '\0');
        archive += name;
        pictures += tinted_still(s.cb, s.cr, s.lift);
    }
    files.emplace_back("stream/course.ipic", archive + pictures);
}

}  // namespace demo_disc
