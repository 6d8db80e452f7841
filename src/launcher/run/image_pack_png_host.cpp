// The host build has no imaging component: PNG files are written with stored DEFLATE blocks and
// read when they are 8-bit RGB or RGBA without interlacing, enough for the tests of the
// conversion that run under the sanitizers.
#include <algorithm>
#include <cstring>

#include "base/data/inflate.h"
#include "launcher/install/install_files.h"
#include "launcher/run/image_pack_png.h"

namespace image_packs {

namespace {

constexpr uint32_t side_limit = 16384;
// Bounds the decoded RGBA size, which the side limit alone does not: 16384 x 8192 x 4 is exactly
// this number and passes, while 16384 x 16384 passes both side tests and is refused here.
constexpr uint64_t byte_limit = 536870912;

// Highest byte first, the order PNG uses for its numbers and zlib for its checksum.
void put32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += char(uint8_t(v >> shift));
}

uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The checksum covers the type and the data but not the length, so both are joined before it is
// taken.
void chunk(std::string& out, const char* type, const std::string& data) {
    put32(out, uint32_t(data.size()));
    std::string typed = std::string(type, 4) + data;
    out += typed;
    put32(out, gzip_crc32(0, typed.data(), typed.size()));
}

// Picks the neighbour nearest to a + b - c, with ties going to a, then b. For a = 10, b = 20, c =
// 15 the estimate is 15, the distances are 5, 5 and 0, and c is returned.
uint8_t paeth(int a, int b, int c) {
    int p = a + b - c, pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p, pc = p > c ? p - c : c - p;
    if (pa <= pb && pa <= pc) return uint8_t(a);
    return uint8_t(pb <= pc ? b : c);
}

}  // namespace

Imaging::Imaging() : state_(nullptr) {}

Imaging::~Imaging() = default;

bool Imaging::write_png(const std::wstring& path, const uint8_t* rgba, uint32_t width, uint32_t height,
                        bool keep_alpha) {
    if (!rgba || width == 0 || height == 0 || width > side_limit || height > side_limit) return false;
    const size_t channels = keep_alpha ? 4 : 3;
    std::string raw;
    raw.reserve(size_t(height) * (width * channels + 1));
    for (uint32_t y = 0; y < height; ++y) {
        // Each row starts with its filter type; 0 means the bytes follow unchanged.
        raw += '\0';
        const char* row = reinterpret_cast<const char*>(rgba) + size_t(y) * width * 4;
        if (keep_alpha) {
            raw.append(row, size_t(width) * 4);
        } else {
            for (uint32_t x = 0; x < width; ++x) raw.append(row + size_t(x) * 4, 3);
        }
    }
    std::string z = "\x78\x01";
    // The Adler-32 checksum that closes a zlib stream, taken over the uncompressed bytes; b goes
    // into the upper half.
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    // A stored block has a 16-bit length, so the data is cut at 65535 bytes: 70000 bytes give one
    // block of 65535 and a final one of 4465. After the flag byte come the length and its
    // complement, low byte first.
    for (size_t at = 0;;) {
        size_t n = std::min<size_t>(raw.size() - at, 65535);
        const bool last = at + n == raw.size();
        z += char(last ? 1 : 0);
        z += char(n & 0xFF);
        z += char(n >> 8);
        z += char(~n & 0xFF);
        z += char((~n >> 8) & 0xFF);
        z.append(raw, at, n);
        at += n;
        if (last) break;
    }
    put32(z, b << 16 | a);
    std::string header;
    put32(header, width);
    put32(header, height);
    // Bit depth 8, colour type 6 (RGBA) or 2 (RGB), then three zeros. The explicit length 5 is
    // needed because the literal would otherwise end at its first zero.
    header += std::string(keep_alpha ? "\x08\x06\x00\x00\x00" : "\x08\x02\x00\x00\x00", 5);
    std::string phys;
    put32(phys, 3780);  // 96 dots per inch in dots per metre
    put32(phys, 3780);
    phys += '\x01';
    std::string file = "\x89PNG\r\n\x1a\n";
    chunk(file, "IHDR", header);
    chunk(file, "pHYs", phys);
    chunk(file, "IDAT", z);
    chunk(file, "IEND", std::string());
    uint32_t error = 0;
    return install::write_file_via_part(path, file, error);
}

bool Imaging::decode_png(const std::string& bytes, std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height) {
    rgba.clear();
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    if (bytes.size() < 8 || std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) != 0) return false;
    uint32_t w = 0, h = 0, channels = 0;
    std::string z;
    bool ended = false;
    // Twelve bytes are a chunk's length, type and checksum. Requiring them here keeps the
    // subtraction in the length test below from wrapping.
    for (size_t at = 8; at + 12 <= bytes.size() && !ended;) {
        const uint32_t length = get32(p + at);
        if (length > bytes.size() - at - 12) return false;
        const uint8_t* data = p + at + 8;
        if (gzip_crc32(0, p + at + 4, length + 4) != get32(data + length)) return false;
        if (std::memcmp(p + at + 4, "IHDR", 4) == 0) {
            // The length is tested first, so the reads up to data[12] stay inside the chunk.
            if (length != 13 || data[8] != 8 || (data[9] != 6 && data[9] != 2) || data[10] || data[11] || data[12]) {
                return false;
            }
            w = get32(data);
            h = get32(data + 4);
            channels = data[9] == 6 ? 4 : 3;
        } else if (std::memcmp(p + at + 4, "IDAT", 4) == 0) {
            // The image data may be split over several chunks; joined in file order they form one
            // zlib stream.
            z.append(reinterpret_cast<const char*>(data), length);
        } else if (std::memcmp(p + at + 4, "IEND", 4) == 0) {
            ended = true;
        }
        at += size_t(length) + 12;
    }
    // A file without a header chunk still has zero sides and fails here. The product is taken in
    // 64 bits so that it cannot wrap before the comparison.
    if (!ended || w == 0 || h == 0 || w > side_limit || h > side_limit || uint64_t(w) * h * 4 > byte_limit) return false;
    if (z.size() < 6) return false;
    const size_t stride = size_t(w) * channels;
    const uint64_t raw_size = uint64_t(h) * (stride + 1);
    std::vector<uint8_t> raw;
    // The size is compared before it is narrowed to 32 bits. Six bytes are taken off for the
    // two-byte zlib header and the four-byte checksum, leaving the bare DEFLATE data.
    if (raw_size > inflate_size_limit ||
        !inflate_raw(reinterpret_cast<const uint8_t*>(z.data()) + 2, z.size() - 6, uint32_t(raw_size), raw, nullptr)) {
        return false;
    }
    // The row above the first one counts as zeros, which the filters rely on.
    std::vector<uint8_t> previous(stride, 0), row(stride);
    rgba.resize(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* in = raw.data() + size_t(y) * (stride + 1);
        const uint8_t filter = in[0];
        for (size_t i = 0; i < stride; ++i) {
            // Neighbours are bytes already restored, one whole pixel back and one row up, so rows
            // and bytes must be handled in this order.
            const int left = i >= channels ? row[i - channels] : 0, up = previous[i];
            const int corner = i >= channels ? previous[i - channels] : 0;
            int add = 0;
            switch (filter) {
            case 0: break;
            case 1: add = left; break;
            case 2: add = up; break;
            case 3: add = (left + up) / 2; break;
            case 4: add = paeth(left, up, corner); break;
            default: rgba.clear(); return false;
            }
            // The sum wraps at 256 as the filters require: 200 + 100 gives 44.
            row[i] = uint8_t(in[1 + i] + add);
        }
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* out = rgba.data() + (size_t(y) * w + x) * 4;
            std::memcpy(out, row.data() + size_t(x) * channels, 3);
            out[3] = channels == 4 ? row[size_t(x) * 4 + 3] : 255;
        }
        // The finished row becomes the row above for the next pass; the old buffer is reused and
        // fully overwritten.
        previous.swap(row);
    }
    // The sides are set only on success; on each failure the caller's width and height keep their
    // values and rgba is empty.
    width = w;
    height = h;
    return true;
}

}  // namespace image_packs
