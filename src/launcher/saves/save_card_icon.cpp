// A save's 3D icon drawn as a still picture: the shapes blended for the first animation's
// moment, lit by icon.sys, projected with a fixed camera and drawn at four times the size with
// a depth buffer, then averaged down so the edges are smooth and the background transparent.
#include <cmath>
#include <cstring>

#include "base/log/log.h"
#include "base/text/util.h"
#include "launcher/install/install_files.h"
#include "launcher/saves/save_card.h"

namespace save_card {

namespace {

// Reads little-endian values; a read past the end gives 0 and marks the data short.
struct Reader {
    // Held by reference, so the bytes must outlive the reader.
    const std::vector<uint8_t>& data;
    size_t at = 0;
    // Stays set once a read falls short, so a caller can make several reads and test it once
    // afterwards.
    bool short_data = false;
    uint32_t u32() {
        // The size is tested first because size() - 4 would wrap for shorter data. A short read
        // also moves to the end, so later reads fail too instead of picking up stray bytes.
        if (data.size() < 4 || at > data.size() - 4) {
            short_data = true;
            at = data.size();
            return 0;
        }
        const uint8_t* p = data.data() + at;
        at += 4;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    int16_t i16() {
        if (data.size() < 2 || at > data.size() - 2) {
            short_data = true;
            at = data.size();
            return 0;
        }
        const uint8_t* p = data.data() + at;
        at += 2;
        // The cast to a signed type matters: bytes FF FF must give -1, for coordinates as well as
        // for the texture's run codes.
        return int16_t(uint16_t(p[0] | p[1] << 8));
    }
    uint8_t u8() {
        if (at >= data.size()) {
            short_data = true;
            return 0;
        }
        return data[at++];
    }
    float f32() {
        const uint32_t bits = u32();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
};

struct Vertex {
    // Room for 8 shapes, the most triangle_limit() accepts; entries from the icon's own shape
    // count up stay zero.
    float shape[8][3];
    float normal[3];
    // Counted in texels of the 128 by 128 texture, not from 0 to 1.
    float u, v;
    float colour[3];
};

struct Frame {
    uint32_t shape;
    // Filled in pairs, so both have the same length; frame_weight() indexes one by the other.
    std::vector<float> times, weights;
};

// 0 marks a shape count that is not supported, and render_icon() refuses the icon for it.
int triangle_limit(uint32_t shapes) {
    switch (shapes) {
        case 1: return 600;
        case 2: return 550;
        case 4: return 500;
        case 6: return 450;
        case 8: return 400;
        default: return 0;
    }
}

// Holds the first weight before the first key and the last weight after the last one, with
// straight lines between; a frame without keys weighs 1. The scan relies on rising times. Keys 0
// and 10 with weights 0 and 1 give 0.25 at t = 2.5.
float frame_weight(const Frame& f, float t) {
    if (f.times.empty()) return 1.0f;
    if (t < f.times[0]) return f.weights[0];
    for (size_t k = 1; k < f.times.size(); ++k) {
        if (f.times[k] > t) {
            const float span = f.times[k] - f.times[k - 1];
            const float along = span != 0 ? (t - f.times[k - 1]) / span : 0.0f;
            return f.weights[k - 1] + (f.weights[k] - f.weights[k - 1]) * along;
        }
    }
    return f.weights.back();
}

struct Lighting {
    // Made unit length on reading; a zero vector stays zero and so adds no light.
    float direction[3][3];
    float colour[3][3];
    float ambient[3];
};

// Returns false when icon.sys is absent, too short or has unusable numbers; the icon is then drawn
// with its plain vertex colours. The last read ends at byte 188, inside the 192 asked for, so the
// reader cannot run short.
bool read_lighting(const std::vector<uint8_t>* sys, Lighting& light) {
    if (!sys || sys->size() < 192) return false;
    Reader r{*sys};
    for (int i = 0; i < 3; ++i) {
        r.at = 0x50 + 16 * size_t(i);
        // Braced initialisers are evaluated left to right, which keeps x, y and z in file order.
        float d[3] = {r.f32(), r.f32(), r.f32()};
        const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (int c = 0; c < 3; ++c) light.direction[i][c] = length > 0 ? d[c] / length : 0.0f;
        r.at = 0x80 + 16 * size_t(i);
        for (int c = 0; c < 3; ++c) light.colour[i][c] = r.f32();
    }
    r.at = 0xB0;
    for (int c = 0; c < 3; ++c) light.ambient[c] = r.f32();
    for (float v : {light.ambient[0], light.ambient[1], light.ambient[2], light.direction[0][0], light.colour[0][0]}) {
        if (!std::isfinite(v)) return false;
    }
    return true;
}
}  // namespace

// Works through the data in file order: header, vertices, animation, texture; then it blends,
// lights, projects and rasterises. The picture is written only on success, so a refused icon
// leaves the caller's vector as it was.
bool render_icon(const std::vector<uint8_t>& icon, const std::vector<uint8_t>* icon_sys, int size,
                 std::vector<uint32_t>* picture) {
    if (size < 1 || !picture || size > 4096) return false;
    if (icon.size() < 20) return false;
    Reader r{icon};
    if (r.u32() != 0x00010000u) return false;
    const uint32_t shapes = r.u32();
    const uint32_t flags = r.u32();
    r.u32();
    const uint32_t vertex_count = r.u32();
    const int limit = triangle_limit(shapes);
    if (limit == 0 || vertex_count < 3 || vertex_count % 3 != 0 || vertex_count / 3 > uint32_t(limit)) return false;
    // Checked before the vertices are allocated. Each takes 8 bytes per shape, 8 for the normal, 4
    // for the texture position and 4 for the colour: with 2 shapes that is 32 bytes, so 300
    // vertices need 9600 after the 20-byte header.
    if (uint64_t(vertex_count) * (shapes * 8 + 16) > icon.size() - 20) return false;
    std::vector<Vertex> vertices(vertex_count);
    for (Vertex& v : vertices) {
        std::memset(&v, 0, sizeof v);
        for (uint32_t s = 0; s < shapes; ++s) {
            for (int c = 0; c < 3; ++c) v.shape[s][c] = r.i16();
            // The fourth value of each group is not used but has to be read, or every later field
            // would shift.
            r.i16();
        }
        for (int c = 0; c < 3; ++c) v.normal[c] = float(r.i16()) / 4096.0f;
        r.i16();
        // A raw value of 4096 spans the whole 128-texel texture, so 2048 becomes 64.
        v.u = float(r.i16()) * 128.0f / 4096.0f;
        v.v = float(r.i16()) * 128.0f / 4096.0f;
        for (int c = 0; c < 3; ++c) v.colour[c] = r.u8();
        r.u8();
    }
    if (r.short_data) return false;

    // The animation: only the first block is used, the others are read past.
    const uint32_t blocks = r.u32();
    if (r.short_data || blocks == 0 || blocks > 256) return false;
    uint32_t frame_length = 0;
    float play_at = 0;
    std::vector<Frame> frames;
    // The texture follows the animation directly, so the unused blocks must be walked key by key
    // to find where it starts. Data that ends in here is not refused at once: an icon without a
    // texture is still drawn, from the complete frames read so far.
    for (uint32_t b = 0; b < blocks && !r.short_data; ++b) {
        const uint32_t length = r.u32();
        r.u32();
        const uint32_t offset = r.u32();
        const uint32_t frame_count = r.u32();
        if (r.short_data) break;
        if (frame_count > 8) return false;
        if (b == 0) {
            frame_length = length;
            play_at = float(offset);
        }
        for (uint32_t f = 0; f < frame_count && !r.short_data; ++f) {
            Frame frame;
            frame.shape = r.u32();
            const uint32_t keys = r.u32();
            if (r.short_data) break;
            if (keys > 10) return false;
            for (uint32_t k = 0; k < keys; ++k) {
                const float time = r.f32(), weight = r.f32();
                if (r.short_data) break;
                frame.times.push_back(time);
                frame.weights.push_back(weight);
            }
            // A frame cut off in the middle of its keys is dropped.
            if (b == 0 && !r.short_data) frames.push_back(std::move(frame));
        }
    }

    // Left empty for an icon without a texture; the drawing loop tests for that.
    std::vector<uint16_t> texture;
    if (flags & 4u) {
        if (r.short_data) return false;
        texture.assign(128 * 128, 0);
        if (flags & 8u) {
            const uint32_t length = r.u32();
            if (r.short_data || length >= 65541 || length > icon.size() - r.at) return false;
            // Codes and texels are 2 bytes each, so an odd last byte is ignored.
            const size_t end = r.at + (length & ~1u);
            size_t filled = 0;
            while (r.at + 2 <= end && filled < texture.size()) {
                const int16_t code = r.i16();
                // A positive code repeats the next texel that many times, a negative one copies
                // that many texels as they stand, and zero does nothing. The words 3, A, -2, B, C
                // give A A A B C. Output past 16384 texels is dropped, and a stream that ends
                // early leaves the rest zero.
                if (code > 0) {
                    if (r.at + 2 > end) break;
                    const uint16_t texel = uint16_t(r.i16());
                    for (int n = 0; n < code && filled < texture.size(); ++n) texture[filled++] = texel;
                } else if (code < 0) {
                    for (int n = 0; n < -int(code) && r.at + 2 <= end; ++n) {
                        const uint16_t texel = uint16_t(r.i16());
                        if (filled < texture.size()) texture[filled++] = texel;
                    }
                }
            }
        } else {
            if (icon.size() - r.at < 32768) return false;
            for (uint16_t& texel : texture) texel = uint16_t(r.i16());
        }
    }

    // The moment of the animation and the shape weights there.
    if (frame_length != 0) play_at = play_at - std::trunc(play_at / float(frame_length)) * float(frame_length);
    float weights[8] = {};
    if (shapes > 1) {
        float total = 0;
        for (const Frame& f : frames) {
            const float w = frame_weight(f, play_at);
            total += w;
            if (f.shape < 8) weights[f.shape] = w;
        }
        if (total > 0) {
            // Scaled by the total so that the blend keeps the model's size: weights 0.5 and 1.5
            // become 0.25 and 0.75. When nothing weighs in, the first shape is shown alone.
            for (float& w : weights) w /= total;
        } else {
            for (float& w : weights) w = 0;
            weights[0] = 1;
        }
    } else {
        weights[0] = 1;
    }

    Lighting light{};
    const bool lit = read_lighting(icon_sys, light);
    const int S = size * 4;
    struct Screen {
        float x, y, depth, colour[3], u, v;
    };
    std::vector<Screen> screen(vertices.size());
    for (size_t i = 0; i < vertices.size(); ++i) {
        const Vertex& v = vertices[i];
        float p[3] = {0, 0, 0};
        for (uint32_t s = 0; s < shapes && s < 8; ++s) {
            for (int c = 0; c < 3; ++c) p[c] += weights[s] * v.shape[s][c];
        }
        Screen& o = screen[i];
        for (int c = 0; c < 3; ++c) o.colour[c] = v.colour[c];
        if (lit) {
            float sum[3] = {light.ambient[0], light.ambient[1], light.ambient[2]};
            for (int l = 0; l < 3; ++l) {
                // The minus sign means a light's direction is the way it travels: direction (0, 1,
                // 0) fully lights a normal of (0, -1, 0). Surfaces turned away give d below zero
                // and get nothing, rather than being darkened.
                const float d = -(light.direction[l][0] * v.normal[0] + light.direction[l][1] * v.normal[1] +
                                  light.direction[l][2] * v.normal[2]);
                if (d > 0) {
                    for (int c = 0; c < 3; ++c) sum[c] += light.colour[l][c] * d;
                }
            }
            for (int c = 0; c < 3; ++c) {
                const float value = o.colour[c] * sum[c];
                o.colour[c] = value > 0 ? (value < 255 ? value : 255) : 0;
            }
        }
        o.u = v.u;
        o.v = v.v;
        float w = p[2] / 1024.0f + 50.0f;
        // Keeps the divisions below away from zero and from points behind the camera; written as a
        // negated test so that NaN is caught too.
        if (!(w >= 0.01f)) w = 0.01f;
        // The view reaches 11 units to each side at depth 50, with 1024 raw steps to a unit: p[0]
        // = 11264 and p[2] = 0 land on the right edge, S. Vertically the centre is at p[1] =
        // -10240, and smaller values are higher up.
        o.x = float(S) / 2 * (1 + (50 * p[0] / 1024) / w / 11);
        o.y = float(S) / 2 * (1 - (50 * (-p[1] / 1024 - 10)) / w / 11);
        o.depth = w;
    }

    std::vector<uint32_t> colour(size_t(S) * size_t(S), 0);
    // Starts beyond any drawn depth, so the first triangle over a pixel wins.
    std::vector<float> depth(size_t(S) * size_t(S), 1e30f);
    for (size_t t = 0; t + 2 < screen.size(); t += 3) {
        const Screen &a = screen[t], &b = screen[t + 1], &c = screen[t + 2];
        // Twice the signed area. Dividing by it below makes the three weights positive inside for
        // either winding, so both sides of a triangle are drawn. Slivers and NaN corners are
        // skipped here.
        const float area = (c.y - a.y) * (b.x - a.x) - (b.y - a.y) * (c.x - a.x);
        if (!(std::fabs(area) >= 1e-6f)) continue;
        const float lo_x = std::floor(std::fmin(a.x, std::fmin(b.x, c.x))), hi_x = std::ceil(std::fmax(a.x, std::fmax(b.x, c.x)));
        const float lo_y = std::floor(std::fmin(a.y, std::fmin(b.y, c.y))), hi_y = std::ceil(std::fmax(a.y, std::fmax(b.y, c.y)));
        // The box stays in floats until it is known to touch the picture and has been clamped,
        // because converting a float outside int's range is undefined.
        if (!(hi_x >= 0 && hi_y >= 0 && lo_x <= float(S - 1) && lo_y <= float(S - 1))) continue;
        const int x0 = lo_x < 0 ? 0 : int(lo_x), x1 = hi_x > float(S - 1) ? S - 1 : int(hi_x);
        const int y0 = lo_y < 0 ? 0 : int(lo_y), y1 = hi_y > float(S - 1) ? S - 1 : int(hi_y);
        for (int py = y0; py <= y1; ++py) {
            for (int px = x0; px <= x1; ++px) {
                const float cx = float(px) + 0.5f, cy = float(py) + 0.5f;
                const float b0 = ((b.x - cx) * (c.y - cy) - (b.y - cy) * (c.x - cx)) / area;
                const float b1 = ((a.y - cy) * (c.x - cx) - (a.x - cx) * (c.y - cy)) / area;
                const float b2 = 1 - b0 - b1;
                if (!(b0 >= 0 && b1 >= 0 && b2 >= 0)) continue;
                const float z = b0 * a.depth + b1 * b.depth + b2 * c.depth;
                const size_t at = size_t(py) * size_t(S) + size_t(px);
                // Smaller is nearer; on a tie the triangle drawn first stays.
                if (!(z < depth[at])) continue;
                depth[at] = z;
                float rgb[3];
                for (int k = 0; k < 3; ++k) rgb[k] = b0 * a.colour[k] + b1 * b.colour[k] + b2 * c.colour[k];
                if (!texture.empty()) {
                    float tu = std::floor(b0 * a.u + b1 * b.u + b2 * c.u), tv = std::floor(b0 * a.v + b1 * b.v + b2 * c.v);
                    const int iu = tu > 0 ? (tu < 127 ? int(tu) : 127) : 0;
                    const int iv = tv > 0 ? (tv < 127 ? int(tv) : 127) : 0;
                    const uint16_t texel = texture[size_t(iv) * 128 + size_t(iu)];
                    const float channel[3] = {float(texel & 31) * 8, float(texel >> 5 & 31) * 8, float(texel >> 10 & 31) * 8};
                    // 128 is the neutral level: a texel channel of 16 becomes 128 and leaves the
                    // colour as it is, while 31 becomes 248 and nearly doubles it. That is why the
                    // result is clamped once more below.
                    for (int k = 0; k < 3; ++k) rgb[k] = rgb[k] * channel[k] / 128;
                }
                uint32_t out = 0xFF000000u;
                for (int k = 0; k < 3; ++k) {
                    const float v = rgb[k] > 0 ? (rgb[k] < 255 ? rgb[k] : 255) : 0;
                    // Channel 0 goes to bits 16-23, 1 to bits 8-15 and 2 to bits 0-7, under a full
                    // alpha byte.
                    out |= uint32_t(v) << (16 - 8 * k);
                }
                colour[at] = out;
            }
        }
    }

    std::vector<uint32_t> result(size_t(size) * size_t(size));
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            uint32_t sum[4] = {};
            for (int dy = 0; dy < 4; ++dy) {
                for (int dx = 0; dx < 4; ++dx) {
                    const uint32_t p = colour[size_t(4 * y + dy) * size_t(S) + size_t(4 * x + dx)];
                    // Empty samples are all zero and count in the average, so colours shrink along
                    // with alpha and come out premultiplied. With 8 of 16 samples covered and a
                    // channel at 200, alpha is 2040 / 16 = 127 and the channel 100.
                    for (int k = 0; k < 4; ++k) sum[k] += p >> (8 * k) & 0xFF;
                }
            }
            uint32_t out = 0;
            for (int k = 0; k < 4; ++k) out |= (sum[k] / 16) << (8 * k);
            result[size_t(y) * size_t(size) + size_t(x)] = out;
        }
    }
    *picture = std::move(result);
    return true;
}

// The 64-bit FNV-1a hash over both files, with the size mixed into the starting value, so that the
// same icon at another size gets its own key.
uint64_t icon_key(const std::vector<uint8_t>& icon, const std::vector<uint8_t>& icon_sys, int size) {
    uint64_t hash = 14695981039346656037ull ^ uint64_t(int64_t(size));
    for (const std::vector<uint8_t>* bytes : {&icon, &icon_sys}) {
        for (uint8_t b : *bytes) {
            hash ^= b;
            hash *= 1099511628211ull;
        }
    }
    return hash;
}

namespace {
// An empty result stands for a file that is missing, empty, over the limit or unreadable. The size
// is tested before read_head() makes its buffer.
std::vector<uint8_t> read_whole(Files& files, const std::wstring& path) {
    std::vector<uint8_t> bytes;
    const uint64_t length = files.file_size(path);
    if (length < 1 || length > icon_file_limit) return bytes;
    if (!files.read_head(path, size_t(length), bytes)) bytes.clear();
    return bytes;
}
}  // namespace

// The pointer stays valid for the rest of the run: map entries do not move and nothing is erased.
// The cache has no lock, so calls must not overlap.
const std::vector<uint32_t>* icon_bitmap(Files& files, const SaveEntry& entry, const std::wstring& card_folder, int size) {
    // Filled on demand and kept for the whole run: the window re-reads the card on every
    // activation, and an icon is drawn once per size.
    static std::map<uint64_t, std::vector<uint32_t>> cache;
    if (entry.icon_path.empty()) return nullptr;
    const std::vector<uint8_t> icon = read_whole(files, entry.icon_path);
    if (icon.empty()) return nullptr;
    const std::vector<uint8_t> sys =
        read_whole(files, strip_trailing_separators(card_folder) + path_separator + entry.name + path_separator + L"icon.sys");
    // Both files are read on each call and the key comes from their bytes, not the path: a changed
    // icon is drawn afresh, and saves with the same bytes share one picture.
    const uint64_t key = icon_key(icon, sys, size);
    auto found = cache.find(key);
    if (found == cache.end()) {
        std::vector<uint32_t> picture;
        if (!render_icon(icon, sys.empty() ? nullptr : &sys, size, &picture)) {
            // A failure is kept as an empty picture, so the same bytes are not tried, or logged,
            // again.
            picture.clear();
            log_printf("saves: the icon %s is damaged; the save is shown without it\n", wide_to_utf8(entry.icon_path).c_str());
        }
        found = cache.emplace(key, std::move(picture)).first;
    }
    return found->second.empty() ? nullptr : &found->second;
}

}  // namespace save_card
