// PNG files through WIC: round trips, the pixel ratio, the limits and damaged files. The
// reference files are built here by a small independent PNG writer (stored deflate blocks).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "devices/screenshot/png_file.h"
#include "support/log_capture.h"

namespace {

// The CRC-32 that PNG chunks carry, worked out bit by bit. The value is inverted on entry and on
// return, so an earlier result can be passed as crc to go on with more data.
uint32_t crc32_of(const uint8_t* data, size_t size, uint32_t crc = 0) {
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // 0 - 1 is a mask of 32 ones and 0 - 0 is zero, so the polynomial is applied only when the
        // bit shifted out was 1.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// PNG stores its numbers with the highest byte first: 7 becomes 00 00 00 07. shift has to be
// signed, as the loop ends when it drops to -8.
void put_be32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    put_be32(out, uint32_t(data.size()));
    // The CRC covers the type and the data but not the length, so the start is noted after the
    // length is written.
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put_be32(out, crc32_of(out.data() + start, out.size() - start));
}

// A PNG of 8-bit RGB (color type 2) or RGBA (6) rows, stored without compression.
std::vector<uint8_t> make_png(uint32_t width, uint32_t height, int color_type, const std::vector<uint8_t>& pixels,
                              bool with_phys = false, uint32_t ppm_x = 0, uint32_t ppm_y = 0) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    put_be32(ihdr, width);
    put_be32(ihdr, height);
    // Eight bits a channel, the colour type, then compression, filter method and interlacing, each
    // 0.
    ihdr.insert(ihdr.end(), {8, uint8_t(color_type), 0, 0, 0});
    chunk(png, "IHDR", ihdr);
    if (with_phys) {
        std::vector<uint8_t> phys;
        put_be32(phys, ppm_x);
        put_be32(phys, ppm_y);
        // Unit 1 means that the two numbers are pixels per metre.
        phys.push_back(1);
        chunk(png, "pHYs", phys);
    }
    size_t per_pixel = color_type == 6 ? 4 : 3;
    std::vector<uint8_t> raw;
    // Without pixels no row is written, which lets a test make a huge header without the memory
    // for its picture.
    for (uint32_t y = 0; y < height && !pixels.empty(); ++y) {
        // Each row starts with its filter type; 0 leaves the bytes as they are.
        raw.push_back(0);
        auto row = pixels.begin() + std::ptrdiff_t(y * width * per_pixel);
        raw.insert(raw.end(), row, row + std::ptrdiff_t(width * per_pixel));
    }
    // The zlib header. Read as one number, 0x7801 is 30721 = 31 * 991, and it must be a multiple
    // of 31.
    std::vector<uint8_t> z = {0x78, 0x01};
    size_t at = 0;
    // A stored block holds at most 65535 bytes, as its length has 16 bits. The loop runs at least
    // once, so empty data still gets the final block that a deflate stream needs.
    do {
        size_t n = std::min<size_t>(65535, raw.size() - at);
        z.push_back(at + n == raw.size() ? 1 : 0);
        // The length, low byte first, then its complement. A 7 x 5 RGB picture has 5 * (1 + 21) =
        // 110 bytes, written as 6E 00 91 FF.
        z.insert(z.end(), {uint8_t(n), uint8_t(n >> 8), uint8_t(~n), uint8_t(~n >> 8)});
        z.insert(z.end(), raw.begin() + std::ptrdiff_t(at), raw.begin() + std::ptrdiff_t(at + n));
        at += n;
    } while (at < raw.size());
    // Adler-32 over the uncompressed bytes, filter bytes included. It ends the zlib stream with
    // the highest byte first, unlike the block lengths above.
    uint32_t a = 1, b = 0;
    for (uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    put_be32(z, (b << 16) | a);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", {});
    return png;
}

// Repeatable bytes that differ between neighbours, so swapped channels or shifted rows show up.
// Seed 7 gives 7, 44, 81; the shifted term keeps the sequence from repeating after 256 bytes.
std::vector<uint8_t> pattern(size_t count, uint8_t seed) {
    std::vector<uint8_t> v(count);
    for (size_t i = 0; i < count; ++i) v[i] = uint8_t(seed + i * 37 + (i >> 3));
    return v;
}

std::vector<uint8_t> read_file(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct TempFolder {
    std::filesystem::path path;
    explicit TempFolder(const char* tag) : path(make_temp_folder(tag)) {}
    ~TempFolder() {
        // The overload with an error code does not throw, so a file still held open cannot end the
        // test run from this destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::wstring file(const wchar_t* name) const { return (path / name).wstring(); }
};

TEST(Png, DecodesReferenceFilesOfBothColourTypes) {
    struct Case {
        uint32_t width, height;
        int color_type;
    } cases[] = {{7, 5, 6}, {7, 5, 2}, {1, 1, 2}, {13, 3, 6}};
    // Decoded pixels have four bytes whatever the file holds, and RGB files get alpha 255. The
    // 7-pixel RGB rows are 21 bytes, not a multiple of 4, so row padding taken for pixels would
    // show.
    for (const Case& c : cases) {
        size_t per_pixel = c.color_type == 6 ? 4 : 3;
        std::vector<uint8_t> source = pattern(size_t(c.width) * c.height * per_pixel, uint8_t(c.width));
        std::vector<uint8_t> png = make_png(c.width, c.height, c.color_type, source);
        std::vector<uint8_t> pixels;
        int32_t width = 0, height = 0;
        double ratio = 0.0;
        ASSERT_TRUE(png_decode(png.data(), png.size(), &pixels, &width, &height, &ratio)) << c.width;
        EXPECT_EQ(width, int32_t(c.width));
        EXPECT_EQ(height, int32_t(c.height));
        EXPECT_DOUBLE_EQ(ratio, 1.0);  // no resolution in the file
        ASSERT_EQ(pixels.size(), size_t(c.width) * c.height * 4);
        for (size_t i = 0; i < size_t(c.width) * c.height; ++i) {
            for (size_t k = 0; k < 3; ++k) ASSERT_EQ(pixels[i * 4 + k], source[i * per_pixel + k]) << i;
            ASSERT_EQ(pixels[i * 4 + 3], c.color_type == 6 ? source[i * 4 + 3] : 255) << i;
        }
    }
}

TEST(Png, WritesAndReadsBackWithAndWithoutAlpha) {
    TempFolder folder("png_round_trip");
    for (bool alpha : {true, false}) {
        for (int32_t width : {1, 7, 33}) {
            const int32_t height = 5;
            std::vector<uint8_t> rgba = pattern(size_t(width) * height * 4, uint8_t(width * 3));
            std::wstring path = folder.file(alpha ? L"rgba.png" : L"rgb.png");
            // The three widths share one path, so the second and third writes also replace an
            // existing file.
            ASSERT_TRUE(png_write_file(path.c_str(), rgba.data(), width, height, 1.0, alpha));
            EXPECT_FALSE(std::filesystem::exists(path + L".part"));
            std::vector<uint8_t> file = read_file(path);
            // The signature and the header chunk take 8 + 25 = 33 bytes. The colour type is at 25:
            // 8 for the signature, 8 for length and type, 8 for the size and 1 for the bit depth.
            ASSERT_GT(file.size(), 33u);
            // The header's colour type: 6 with alpha, 2 (24-bit) without.
            EXPECT_EQ(file[25], alpha ? 6 : 2);
            std::vector<uint8_t> back;
            int32_t w = 0, h = 0;
            ASSERT_TRUE(png_decode(file.data(), file.size(), &back, &w, &h, nullptr));
            ASSERT_EQ(w, width);
            ASSERT_EQ(h, height);
            for (size_t i = 0; i < rgba.size(); ++i) {
                uint8_t expected = (i % 4 == 3 && !alpha) ? 255 : rgba[i];
                ASSERT_EQ(back[i], expected) << "alpha " << alpha << " width " << width << " byte " << i;
            }
        }
    }
}

TEST(Png, PixelRatioTravelsThroughTheResolution) {
    TempFolder folder("png_ratio");
    std::vector<uint8_t> rgba = pattern(4 * 3 * 4, 9);
    std::wstring path = folder.file(L"ratio.png");
    ASSERT_TRUE(png_write_file(path.c_str(), rgba.data(), 4, 3, 1.5, false));
    std::vector<uint8_t> file = read_file(path);
    std::vector<uint8_t> back;
    int32_t w, h;
    double ratio = 0.0;
    ASSERT_TRUE(png_decode(file.data(), file.size(), &back, &w, &h, &ratio));
    // The file keeps resolutions as whole numbers, so the ratio comes back only nearly equal.
    EXPECT_NEAR(ratio, 1.5, 0.001);

    // A file's own resolution: 2000 x 3000 pixels per metre reads as 1.5.
    std::vector<uint8_t> png = make_png(1, 1, 2, {1, 2, 3}, true, 2000, 3000);
    ASSERT_TRUE(png_decode(png.data(), png.size(), &back, &w, &h, &ratio));
    // The ratio is the vertical resolution over the horizontal one, 3000 / 2000; the other way
    // round it would be 0.667.
    EXPECT_NEAR(ratio, 1.5, 0.001);
}

TEST(Png, RefusesWhatItMustNotWrite) {
    TempFolder folder("png_refuse");
    // Exactly 2 x 2 pixels of four bytes, so in each call below just one argument is wrong.
    std::vector<uint8_t> rgba(16, 7);
    std::wstring path = folder.file(L"x.png");
    EXPECT_FALSE(png_write_file(path.c_str(), nullptr, 2, 2, 1.0, false));
    EXPECT_FALSE(png_write_file(path.c_str(), rgba.data(), 0, 2, 1.0, false));
    EXPECT_FALSE(png_write_file(path.c_str(), rgba.data(), 2, -1, 1.0, false));
    EXPECT_FALSE(png_write_file(path.c_str(), rgba.data(), 2, 2, 0.0, false));
    EXPECT_FALSE(std::filesystem::exists(path));
    // A folder that does not exist: nothing anywhere, no ".part".
    std::wstring nowhere = folder.file(L"missing\\x.png");
    EXPECT_FALSE(png_write_file(nowhere.c_str(), rgba.data(), 2, 2, 1.0, false));
    EXPECT_FALSE(std::filesystem::exists(nowhere + L".part"));
}

TEST(Png, LockedTargetKeepsTheOldFile) {
    TempFolder folder("png_locked");
    std::wstring path = folder.file(L"held.png");
    // The unnamed stream closes at the end of this statement, which the exclusive open below
    // depends on.
    std::ofstream(std::filesystem::path(path), std::ios::binary) << "old picture";
    // Share mode 0 keeps others from opening, replacing or deleting the file while the handle is
    // open.
    HANDLE held = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::vector<uint8_t> rgba(16, 200);
    EXPECT_FALSE(png_write_file(path.c_str(), rgba.data(), 2, 2, 1.0, false));
    // The handle must be closed first, or read_file could not open the file either.
    CloseHandle(held);
    std::vector<uint8_t> file = read_file(path);
    EXPECT_EQ(std::string(file.begin(), file.end()), "old picture");
    EXPECT_FALSE(std::filesystem::exists(path + L".part"));
}

TEST(Png, DamagedOrOversizedFilesAreRefused) {
    std::vector<uint8_t> good = make_png(7, 5, 6, pattern(7 * 5 * 4, 1));
    // The whole file has 213 bytes, so the cut at 106 falls inside the pixel data, after two of
    // the five rows.
    std::vector<uint8_t> truncated(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2));
    std::vector<uint8_t> header_only(good.begin(), good.begin() + 33);
    std::vector<uint8_t> not_png = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0};
    std::vector<uint8_t> bad_signature = good;
    bad_signature[1] = 'Q';
    // Headers whose pixel data is never reached: the size is refused first.
    std::vector<uint8_t> too_wide = make_png(16385, 1, 2, {});
    std::vector<uint8_t> too_tall = make_png(1, 16385, 2, {});
    // Both sides are within 16384, so only the total can refuse this one: 16384 * 8193 * 4 is
    // 536936448 bytes, 65536 above 512 MiB.
    std::vector<uint8_t> too_many_bytes = make_png(16384, 8193, 2, {});
    struct Case {
        const char* what;
        const std::vector<uint8_t>* data;
    } cases[] = {{"truncated", &truncated},       {"header only", &header_only},   {"not a PNG", &not_png},
                 {"bad signature", &bad_signature}, {"16385 wide", &too_wide},     {"16385 high", &too_tall},
                 {"above 512 MiB", &too_many_bytes}};
    for (const Case& c : cases) {
        std::vector<uint8_t> pixels;
        int32_t width = -1, height = -1;
        double ratio = -1.0;
        EXPECT_FALSE(png_decode(c.data->data(), c.data->size(), &pixels, &width, &height, &ratio)) << c.what;
        // A refused file leaves the caller's size and ratio as they were.
        EXPECT_EQ(width, -1) << c.what;
        EXPECT_EQ(height, -1) << c.what;
        EXPECT_EQ(ratio, -1.0) << c.what;
    }
    std::vector<uint8_t> pixels;
    int32_t width, height;
    EXPECT_FALSE(png_decode(nullptr, 10, &pixels, &width, &height, nullptr));
    EXPECT_FALSE(png_decode(good.data(), 0, &pixels, &width, &height, nullptr));
}

TEST(Png, ContextDecodesManyPicturesOnOneThread) {
    // One context serves five pictures of different widths, so anything kept from an earlier
    // decode would show in the size or the first byte.
    ImagingContext context;
    for (uint32_t width = 1; width <= 9; width += 2) {
        std::vector<uint8_t> source = pattern(width * 2 * 3, uint8_t(width));
        std::vector<uint8_t> png = make_png(width, 2, 2, source);
        std::vector<uint8_t> pixels;
        int32_t w = 0, h = 0;
        ASSERT_TRUE(context.decode(png.data(), png.size(), &pixels, &w, &h, nullptr));
        EXPECT_EQ(w, int32_t(width));
        EXPECT_EQ(pixels[0], source[0]);
    }
}

}  // namespace
