/*
 * Keeps two rings in memory, one of picture descriptions and one of per-frame draw and event
 * lists, and on request compares the pictures to find those that changed for one picture and then
 * changed back. Draws and notes gather in the current lists until the frame's end moves them into
 * a ring slot, and a picture's frame number links it to that slot. The report reads the pictures
 * through a callback, writes a table and bitmaps, and logs how the odd frame's draws differ from
 * its neighbours'. Settings are read from the environment on first use, and the state is shared
 * without locks.
 */
#include "engine/diag/rvg_flicker.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/log/log.h"
#include "engine/gs/rvg_gs.h"
#include "files/settings/paths.h"

namespace {

#if defined(_WIN32)
constexpr char kDirSep = '\\';
#else
constexpr char kDirSep = '/';
#endif

// Limits for one frame's lists. Draws and events past them are dropped, so a runaway frame can't
// grow the ring without bound.
constexpr size_t kMostDraws = 20000, kMostEvents = 200;

struct FlickerFrame {
    uint64_t frame = 0;
    std::vector<FlickerDraw> draws;
    std::vector<std::string> events;
};

// `n` is -1 until the settings are read, 0 when off, and otherwise the number of picture slots.
// `kept` counts the pictures ever kept, not those still held; its remainder by `n` is the next
// slot. `draws` and `events` belong to the frame still being built. The rectangle's bounds are
// inclusive.
struct Flicker {
    int n = -1;
    std::string directory;
    int left = 0, top = 0, right = kFlickerWidth - 1, bottom = kFlickerHeight - 1;
    int most_reported = 6;
    std::vector<FlickerPictureInfo> pictures;
    uint64_t kept = 0;
    std::vector<FlickerFrame> frames;
    std::vector<FlickerDraw> draws;
    std::vector<std::string> events;
    int report_number = 0;
};

Flicker* g_flicker = new Flicker;
// Kept outside Flicker, so the installed hooks survive a reset.
FlickerChecks g_checks{};

void read_settings(Flicker& f) {
    const char* value = std::getenv("KZ8PC_FLICKER");
    int n = value ? std::atoi(value) : 0;
    // 1 means the default of 180 pictures; other positive values are held to 30-600. So 2 gives
    // 30, 1000 gives 600, and text that isn't a number gives 0, which is off.
    f.n = n <= 0 ? 0 : n == 1 ? 180 : std::clamp(n, 30, 600);
    if (!f.n) return;
    f.pictures.assign(size_t(f.n), FlickerPictureInfo{});
    // Eight more slots than pictures, so the draws of the oldest picture can still be there after
    // a few frames that presented no picture. With 180 pictures there are 188 frame slots.
    f.frames.assign(size_t(f.n) + 8, FlickerFrame{});
    const char* dir = std::getenv("KZ8PC_FLICKER_DIR");
    if (dir && *dir) f.directory = dir;
    else f.directory = std::string(paths_exe_folder() ? paths_exe_folder() : "") + "flicker";
    // The file names below add their own separator, so a trailing one is dropped here.
    if (!f.directory.empty() && (f.directory.back() == '\\' || f.directory.back() == '/')) f.directory.pop_back();
    log_printf("rvg: KZ8PC_FLICKER: the last %d pictures kept; F8 writes the ones that differ from both neighbours to %s",
               f.n, f.directory.c_str());
    const char* rect = std::getenv("KZ8PC_FLICKER_RECT");
    int x0, y0, x1, y1;
    // All four numbers must parse, or the whole picture goes on counting. The corners may come in
    // either order and are cut to the picture: 700,10,600,20 gives left 600, top 10, right 639,
    // bottom 20.
    if (rect && std::sscanf(rect, "%d,%d,%d,%d", &x0, &y0, &x1, &y1) == 4) {
        f.left = std::max(std::min(x0, x1), 0);
        f.top = std::max(std::min(y0, y1), 0);
        f.right = std::min(std::max(x0, x1), kFlickerWidth - 1);
        f.bottom = std::min(std::max(y0, y1), kFlickerHeight - 1);
        // A chosen rectangle narrows the search, so more pictures may be reported than the usual
        // 6.
        f.most_reported = 24;
        log_printf("rvg: KZ8PC_FLICKER_RECT: only the pixels in (%d,%d)-(%d,%d) count; up to %d reported", f.left,
                   f.top, f.right, f.bottom, f.most_reported);
    }
}

// Frames share a slot when their numbers leave the same remainder, so the stored number must be
// checked. With 188 slots, frame 200 lies in slot 12 until frame 388 takes it. Frame 0 marks an
// unused slot and is never found.
const FlickerFrame* frame_kept(const Flicker& f, uint64_t frame) {
    if (frame == 0 || f.frames.empty()) return nullptr;
    const FlickerFrame& slot = f.frames[frame % f.frames.size()];
    return slot.frame == frame ? &slot : nullptr;
}

// Compares red, green and blue and ignores alpha in the top byte. One channel more than 40 apart
// is enough: 0x10 against 0x38 is exactly 40 and counts as equal, 0x39 does not.
bool differ(uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8) {
        int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        if (d > 40 || d < -40) return true;
    }
    return false;
}

// `pixels` must hold a full 640 x 448 picture, top row first. If the file can't be opened, nothing
// is written and the report goes on.
void write_bmp(const std::string& path, const uint32_t* pixels) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return;
    uint8_t header[54] = {'B', 'M'};
    auto put32 = [&](int at, uint32_t v) { std::memcpy(header + at, &v, 4); };
    // File size: the 54 header bytes plus 640 * 448 * 3 = 860160 bytes of pixels. These totals are
    // fixed numbers, so they must change together with the picture size.
    put32(2, 860214);
    put32(10, 54);
    put32(14, 40);
    put32(18, kFlickerWidth);
    put32(22, kFlickerHeight);
    // The low bytes of two 16-bit fields, one plane and 24 bits a pixel; their high bytes stay
    // zero from the initialiser.
    header[26] = 1;
    header[28] = 24;
    put32(34, 860160);
    std::fwrite(header, 1, sizeof header, out);
    // A BMP row must be a multiple of 4 bytes long. 640 * 3 = 1920 already is, so no padding is
    // written.
    std::vector<uint8_t> row(kFlickerWidth * 3);
    // A positive height in the header means the bottom row comes first, so the rows are written in
    // reverse.
    for (int y = kFlickerHeight - 1; y >= 0; --y) {
        for (int x = 0; x < kFlickerWidth; ++x) {
            uint32_t p = pixels[size_t(y) * kFlickerWidth + size_t(x)];
            // BMP wants blue, green, red, while the source has red in its low byte.
            row[size_t(x) * 3] = uint8_t(p >> 16);
            row[size_t(x) * 3 + 1] = uint8_t(p >> 8);
            row[size_t(x) * 3 + 2] = uint8_t(p);
        }
        std::fwrite(row.data(), 1, row.size(), out);
    }
    std::fclose(out);
}

const char* kind_name(uint8_t kind) {
    static const char* const names[4] = {"gs", "vu1", "skipped gs", "skipped vu1"};
    return names[kind & 3];
}

// Kinds 2 and 3 were skipped and never reached the GPU, so they have no GPU counts to compare.
bool drawn(const FlickerDraw& d) { return (d.kind & 3) <= 1; }

// A neighbour frame's counterpart of draw `y` at position k of the picture's frame.
const FlickerDraw* counterpart(const FlickerDraw& y, size_t k, const FlickerFrame& other, uint32_t other_buffer,
                               uint32_t buffer) {
    // Searches outwards from k, so the nearest match wins: k, k+1, k-1, k+2, k-2 and so on to k+12
    // and k-12. This finds the same draw when a few draws were added or left out before it.
    for (int step = 0; step <= 24; ++step) {
        long at = long(k) + (step % 2 ? (step + 1) / 2 : -(step / 2));
        if (at < 0 || size_t(at) >= other.draws.size()) continue;
        const FlickerDraw& z = other.draws[size_t(at)];
        // Two pictures may be shown from different buffers, so a draw into this picture's buffer
        // also matches one into the neighbour's own shown buffer.
        bool same_frame = z.frame == y.frame || (uint32_t(z.frame) == other_buffer && uint32_t(y.frame) == buffer);
        // Data, state and position are not compared, so a draw still finds its partner when those
        // are what changed.
        if (z.kind == y.kind && z.vertices == y.vertices && z.prim == y.prim && z.texture == y.texture && same_frame) {
            return &z;
        }
    }
    return nullptr;
}

// Whether `v` lies outside the neighbours' range by enough to count.
bool off_range(uint32_t v, uint32_t a, uint32_t b) {
    uint32_t lo = std::min(a, b), hi = std::max(a, b);
    uint64_t d = v < lo ? lo - v : v > hi ? v - hi : 0;
    // The distance must be at least 4, more than twice the neighbours' own spread, and more than
    // 2% of the lower one. With neighbours 100 and 110 a value of 131 counts and 130 does not;
    // with both at 1000 it takes 1021. The 64-bit distance keeps the products from overflowing.
    return d >= 4 && d > 2ull * (hi - lo) && 50 * d > lo;
}

// Logs up to three lists for one flickering picture: draws that differ by position, draws whose
// GPU counts stand out, and, when a smaller rectangle is set, draws into other targets there. Both
// neighbours must still be in the ring and be different frames from this one.
void compare_with_neighbours(const Flicker& f, const FlickerFrame& it, const FlickerFrame& before,
                             const FlickerFrame& after, const FlickerPictureInfo& picture,
                             const FlickerPictureInfo& picture_before, const FlickerPictureInfo& picture_after) {
    // a. Draws where the neighbours agree and this frame does not.
    size_t longest = std::max({it.draws.size(), before.draws.size(), after.draws.size()});
    int differing = 0;
    for (size_t j = 0; j < longest; ++j) {
        const FlickerDraw* b = j < before.draws.size() ? &before.draws[j] : nullptr;
        const FlickerDraw* a = j < after.draws.size() ? &after.draws[j] : nullptr;
        const FlickerDraw* y = j < it.draws.size() ? &it.draws[j] : nullptr;
        // The neighbours also agree when neither has a draw at this position, which catches draws
        // added at the end of this frame. When just one has it, nothing can be said and the
        // position is passed over.
        bool agree = (b && a && *b == *a) || (!b && !a);
        if (!agree) continue;
        // Differs when just one side has the draw, or when both have it and a field is unequal.
        // The comparison covers the GPU's readings as well as what was submitted.
        bool differs = (y != nullptr) != (b != nullptr) || (y && b && !(*y == *b));
        if (!differs) continue;
        // The count goes on past the limit so that the line after the loop can tell how many were
        // left out.
        if (++differing <= 12) {
            log_printf("rvg flicker:   draw %u: %s", unsigned(j), y ? rvg_flicker_draw_line(*y).c_str() : "(none)");
            log_printf("rvg flicker:     the neighbours': %s", b ? rvg_flicker_draw_line(*b).c_str() : "(none)");
        }
    }
    if (differing > 12) log_printf("rvg flicker:   (%d more such draws)", differing - 12);
    if (differing == 0) log_printf("rvg flicker:   no draw differs from both neighbours' where they agree");

    // b. GPU counts off from both neighbours'.
    int off_count = 0;
    for (size_t k = 0; k < it.draws.size(); ++k) {
        const FlickerDraw& y = it.draws[k];
        if (!drawn(y)) continue;
        const FlickerDraw* z = counterpart(y, k, before, picture_before.buffer, picture.buffer);
        const FlickerDraw* a = counterpart(y, k, after, picture_after.buffer, picture.buffer);
        if (!z || !a) continue;
        // `gpu_verts` of -1 means the GPU's counts were never read back, and the zeros beside it
        // must not be taken for results.
        bool read = y.gpu_verts != -1 && z->gpu_verts != -1 && a->gpu_verts != -1;
        // Primitive counts have no tolerance: the neighbours must be equal and this draw must not
        // be.
        bool prims = read && z->gpu_prims == a->gpu_prims && y.gpu_prims != z->gpu_prims;
        bool pixels = read && off_range(y.gpu_pixels, z->gpu_pixels, a->gpu_pixels);
        // `passed` has its own unread mark of -1, so it is tested apart from the other counts and
        // before the casts to unsigned.
        bool passed = y.passed != -1 && z->passed != -1 && a->passed != -1 &&
                      off_range(uint32_t(y.passed), uint32_t(z->passed), uint32_t(a->passed));
        if (!prims && !pixels && !passed) continue;
        if (++off_count <= 20) {
            log_printf("rvg flicker:   GPU counts off (%s%s%s): draw %u: prims %u (neighbours %u / %u), pixels %u (%u / "
                       "%u), passed %d (%d / %d): %s",
                       prims ? "prims " : "", pixels ? "pixels " : "", passed ? "passed" : "", unsigned(k), y.gpu_prims,
                       z->gpu_prims, a->gpu_prims, y.gpu_pixels, z->gpu_pixels, a->gpu_pixels, y.passed, z->passed,
                       a->passed, rvg_flicker_draw_line(y).c_str());
        }
    }
    if (off_count > 20) log_printf("rvg flicker:   (%d more such draws)", off_count - 20);
    if (off_count == 0) log_printf("rvg flicker:   no draw's GPU counts are off from both neighbours'");

    // c. Draws into other targets that overlap the rectangle that counts.
    bool whole = f.left == 0 && f.top == 0 && f.right == kFlickerWidth - 1 && f.bottom == kFlickerHeight - 1;
    // When the whole picture counts, nearly any draw would overlap it and the list would say
    // nothing.
    if (whole) return;
    int inside = 0;
    for (size_t k = 0; k < it.draws.size(); ++k) {
        const FlickerDraw& y = it.draws[k];
        if (!drawn(y) || uint32_t(y.frame) == picture.buffer) continue;
        // Leaves out draws clear of the rectangle, and those 640 or more pixels wide, which cover
        // it whatever it is.
        if (y.x1 < f.left || y.x0 > f.right || y.y1 < f.top || y.y0 > f.bottom || y.x1 - y.x0 >= 639) continue;
        if (++inside > 80) continue;
        // A missing counterpart doesn't stop the line here; its counts are printed as -1.
        const FlickerDraw* z = counterpart(y, k, before, picture_before.buffer, picture.buffer);
        const FlickerDraw* a = counterpart(y, k, after, picture_after.buffer, picture.buffer);
        log_printf("rvg flicker:   in the rectangle: draw %u: prims %u (%d / %d), pixels %u (%d / %d), passed %d (%d / "
                   "%d): %s",
                   unsigned(k), y.gpu_prims, z ? int(z->gpu_prims) : -1, a ? int(a->gpu_prims) : -1, y.gpu_pixels,
                   z ? int(z->gpu_pixels) : -1, a ? int(a->gpu_pixels) : -1, y.passed, z ? z->passed : -1,
                   a ? a->passed : -1, rvg_flicker_draw_line(y).c_str());
    }
    if (inside > 80) log_printf("rvg flicker:   (%d more in the rectangle)", inside - 80);
}

// `event.picture` needs a kept picture on both sides, so it must lie between 1 and the last index
// minus 1. The report's loop makes events for just that range.
void report_picture(const Flicker& f, const std::vector<FlickerPictureInfo>& pictures, const FlickerEvent& event) {
    const FlickerPictureInfo& picture = pictures[size_t(event.picture)];
    const FlickerPictureInfo& picture_before = pictures[size_t(event.picture) - 1];
    const FlickerPictureInfo& picture_after = pictures[size_t(event.picture) + 1];
    const FlickerFrame* it = frame_kept(f, picture.frame);
    if (!it) {
        log_printf("rvg flicker:   the draws of frame %llu are no longer kept", (unsigned long long)picture.frame);
        return;
    }
    const FlickerFrame* before = frame_kept(f, picture_before.frame);
    const FlickerFrame* after = frame_kept(f, picture_after.frame);
    log_printf("rvg flicker:   frame %llu: %u draws, %u events; before (frame %llu) %d, %d; after (frame %llu) %d, %d",
               (unsigned long long)picture.frame, unsigned(it->draws.size()), unsigned(it->events.size()),
               (unsigned long long)picture_before.frame, before ? int(before->draws.size()) : -1,
               before ? int(before->events.size()) : -1, (unsigned long long)picture_after.frame,
               after ? int(after->draws.size()) : -1, after ? int(after->events.size()) : -1);
    for (size_t i = 0; i < it->events.size() && i < 40; ++i) log_printf("rvg flicker:   event: %s", it->events[i].c_str());
    if (it->events.size() > 40) log_printf("rvg flicker:   (%u more events)", unsigned(it->events.size() - 40));
    // Counts draws with either GPU check flag set. A frame no longer kept gives 0 here, and is
    // told apart by the -1 in the line above.
    auto not_as_written = [](const FlickerFrame* frame) {
        int n = 0;
        if (frame)
            for (const FlickerDraw& d : frame->draws) n += d.held_other || d.bound_wrong;
        return n;
    };
    log_printf("rvg flicker:   draws the GPU did not get as written: %d (before %d, after %d)", not_as_written(it),
               not_as_written(before), not_as_written(after));
    int listed = 0;
    for (size_t k = 0; k < it->draws.size() && listed < 30; ++k) {
        const FlickerDraw& d = it->draws[k];
        if (!d.held_other && !d.bound_wrong) continue;
        ++listed;
        log_printf("rvg flicker:   not as written: draw %u: %s", unsigned(k), rvg_flicker_draw_line(d).c_str());
    }
    // One frame may be shown as two pictures in a row, and comparing it with itself would show no
    // difference.
    if (before && after && picture.frame != picture_before.frame && picture.frame != picture_after.frame) {
        compare_with_neighbours(f, *it, *before, *after, picture, picture_before, picture_after);
    }
    // 6. The draws into the shown buffer that touch the flickering box.
    float w = float(picture.rect[2] - picture.rect[0]), h = float(picture.rect[3] - picture.rect[1]);
    int gx0 = int((float(event.x0) * w / 640.0f + picture.rect[0]) * float(picture.width));
    int gx1 = int((float(event.x1 + 1) * w / 640.0f + picture.rect[0]) * float(picture.width));
    int gy0 = int((float(event.y0) * h / 448.0f + picture.rect[1]) * float(picture.height));
    int gy1 = int((float(event.y1 + 1) * h / 448.0f + picture.rect[1]) * float(picture.height));
    int touching = 0;
    for (size_t k = 0; k < it->draws.size(); ++k) {
        const FlickerDraw& d = it->draws[k];
        if (uint32_t(d.frame) != picture.buffer || d.x1 < gx0 || d.x0 > gx1 || d.y1 < gy0 || d.y0 > gy1) continue;
        if (++touching > 40) continue;
        log_printf("rvg flicker:   touches it (GS (%d,%d)-(%d,%d) of 0x%X): draw %u: %s", gx0, gy0, gx1, gy1,
                   picture.buffer, unsigned(k), rvg_flicker_draw_line(d).c_str());
        // This looks at the same index in the frame before, not at a searched counterpart, so one
        // added draw shifts the pairs after it.
        if (before && k < before->draws.size() && !(before->draws[k] == d)) {
            log_printf("rvg flicker:     the frame before's: %s", rvg_flicker_draw_line(before->draws[k]).c_str());
        }
    }
    if (touching > 40) log_printf("rvg flicker:   (%d more draws touch it)", touching - 40);
}

}  // namespace

// Compares field by field, GPU readings included. A field added to FlickerDraw must be added here
// too, or the report won't see it differ.
bool operator==(const FlickerDraw& a, const FlickerDraw& b) {
    return a.kind == b.kind && a.skip == b.skip && a.prim == b.prim && a.vertices == b.vertices && a.frame == b.frame &&
           a.texture == b.texture && a.mean == b.mean && a.state == b.state && a.data == b.data && a.x0 == b.x0 &&
           a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1 && a.texture_view == b.texture_view && a.ps == b.ps &&
           a.v0_colour == b.v0_colour && a.v0_u == b.v0_u && a.v0_v == b.v0_v && a.bound_wrong == b.bound_wrong &&
           a.frame_view == b.frame_view && a.gpu_verts == b.gpu_verts && a.gpu_prims == b.gpu_prims &&
           a.gpu_pixels == b.gpu_pixels && a.passed == b.passed && a.held_other == b.held_other;
}

// Pointers from rvg_flicker_kept_draw are dead after this. The installed checks stay.
void rvg_flicker_reset() {
    delete g_flicker;
    g_flicker = new Flicker;
}

bool rvg_flicker_enabled() {
    Flicker& f = *g_flicker;
    // The rings get their size here, so the functions that index them by remainder call this
    // first; with an empty ring the remainder would divide by zero.
    if (f.n < 0) read_settings(f);
    return f.n > 0;
}

int rvg_flicker_pictures() { return rvg_flicker_enabled() ? g_flicker->n : 0; }

// The line starts with the index the next draw will take, so an event noted after 5 draws reads
// "draw 5:". Longer text is cut to fit the 400 bytes.
void rvg_flicker_note(const char* format, ...) {
    if (!rvg_flicker_enabled() || g_flicker->events.size() >= kMostEvents) return;
    char text[400];
    int used = std::snprintf(text, sizeof text, "draw %u: ", unsigned(g_flicker->draws.size()));
    va_list args;
    va_start(args, format);
    std::vsnprintf(text + used, sizeof text - size_t(used), format, args);
    va_end(args);
    g_flicker->events.emplace_back(text);
}

void rvg_flicker_add_draw(const FlickerDraw& draw) {
    if (rvg_flicker_enabled() && g_flicker->draws.size() < kMostDraws) g_flicker->draws.push_back(draw);
}

void rvg_flicker_frame_end(uint64_t frame) {
    Flicker& f = *g_flicker;
    if (!rvg_flicker_enabled()) return;
    FlickerFrame& slot = f.frames[frame % f.frames.size()];
    // Swapping hands the finished lists to the slot without copying and takes back the old ones,
    // whose memory serves the next frame once cleared.
    slot.draws.swap(f.draws);
    slot.events.swap(f.events);
    slot.frame = frame;
    f.draws.clear();
    f.events.clear();
    // Called after the slot is filled, so the hook can already find this frame's draws through
    // rvg_flicker_kept_draw.
    if (g_checks.frame_end) g_checks.frame_end(frame);
}

void rvg_flicker_checks_install(const FlickerChecks& checks) { g_checks = checks; }

uint32_t rvg_flicker_draw_count() { return uint32_t(g_flicker->draws.size()); }

// The record may be written to, so GPU results that arrive frames later can still be stored in it.
// The pointer holds until the slot is reused, so look it up again instead of keeping it.
FlickerDraw* rvg_flicker_kept_draw(uint64_t frame, uint32_t index) {
    Flicker& f = *g_flicker;
    if (frame == 0 || f.frames.empty()) return nullptr;
    FlickerFrame& slot = f.frames[frame % f.frames.size()];
    if (slot.frame != frame || index >= slot.draws.size()) return nullptr;
    return &slot.draws[index];
}

// Doesn't move on by itself: asking twice gives the same slot until rvg_flicker_picture_kept is
// called.
int rvg_flicker_next_slot() { return rvg_flicker_enabled() ? int(g_flicker->kept % uint64_t(g_flicker->n)) : -1; }

void rvg_flicker_picture_kept(const FlickerPictureInfo& info) {
    Flicker& f = *g_flicker;
    if (!rvg_flicker_enabled()) return;
    FlickerPictureInfo& p = f.pictures[f.kept % uint64_t(f.n)];
    p = info;
    // Sizes below 1 become 1, so that the box worked out in report_picture never has a zero or
    // negative scale.
    p.width = std::max(p.width, 1);
    p.height = std::max(p.height, 1);
    f.kept++;
}

// Builds the line from optional parts that stay empty when they don't apply: the first vertex for
// kind 0, the GPU counts for draws not skipped. The result is cut at 511 characters.
std::string rvg_flicker_draw_line(const FlickerDraw& d) {
    char frame[16] = "none", texture[96] = "untextured", v0[64] = "", gpu[160] = "", wrong[32] = "";
    if (d.frame != -1) std::snprintf(frame, sizeof frame, "0x%X", unsigned(d.frame));
    if (d.texture) {
        std::snprintf(texture, sizeof texture, "tex 0x%X %s mean %02X %02X %02X a %02X", d.texture & 0x3FFF,
                      gs_psm_name((d.texture >> 16) & 0x3F), d.mean & 0xFF, (d.mean >> 8) & 0xFF, (d.mean >> 16) & 0xFF,
                      d.mean >> 24);
    }
    if ((d.kind & 3) == 0) std::snprintf(v0, sizeof v0, " | v0 rgba %08X uv %.2f %.2f", d.v0_colour, d.v0_u, d.v0_v);
    if (drawn(d)) {
        if (d.gpu_verts == -1) std::snprintf(gpu, sizeof gpu, " | GPU not read");
        else {
            char passed[32] = "";
            if (d.passed != -1) std::snprintf(passed, sizeof passed, ", %u passed", unsigned(d.passed));
            std::snprintf(gpu, sizeof gpu, " | GPU %u verts, %u prims, %u pixels%s%s%s%s%s%s", unsigned(d.gpu_verts),
                          d.gpu_prims, d.gpu_pixels, passed, d.held_other ? " | GPU HELD OTHER:" : "",
                          d.held_other & 1 ? " VS constants" : "", d.held_other & 2 ? " PS constants" : "",
                          d.held_other & 4 ? " vertices" : "", d.held_other & 8 ? " indices" : "");
        }
    }
    if (d.bound_wrong) std::snprintf(wrong, sizeof wrong, " | BOUND WRONG %05X", d.bound_wrong);
    static const char* const reasons[6] = {"", " (nothing passes)", " (no target)", " (no texture)", " (scissor)",
                                           " (other)"};
    char line[512];
    std::snprintf(line, sizeof line,
                  "%s %u%s | FRAME %s (view %08X) | PRIM %03X | %s | view %08X | state %08X | ps %08X | data %08X%s | "
                  "GS (%d,%d)-(%d,%d)%s%s",
                  kind_name(d.kind), d.vertices, reasons[d.skip <= 5 ? d.skip : 0], frame, d.frame_view, d.prim,
                  texture, d.texture_view, d.state, d.ps, d.data, v0, d.x0, d.y0, d.x1, d.y1, gpu, wrong);
    return line;
}

void rvg_flicker_report(FlickerRead read, void* context) {
    Flicker& f = *g_flicker;
    if (!rvg_flicker_enabled()) return;
    const int n = int(std::min<uint64_t>(uint64_t(f.n), f.kept));
    // A flicker needs a picture before and after it, so fewer than three can't show one.
    if (n <= 2) {
        log_printf("rvg flicker: F8: fewer than 3 pictures kept");
        return;
    }
    const int number = ++f.report_number;
    std::error_code e;
    // An error is not reported here; if the folder can't be made, the files below fail to open and
    // the log still gets its lines.
    std::filesystem::create_directory(f.directory, e);
    // Must come before the tally and the comparisons, which read the results it brings into the
    // kept draws.
    if (g_checks.collect_all) g_checks.collect_all();

    unsigned long long frames = 0, with_bits = 0, checked = 0, frames_with_bits = 0;
    uint32_t bits = 0;
    // Goes over the whole frame ring, including frames that belong to no kept picture. Draws whose
    // counts were not read are left out of `checked`.
    for (const FlickerFrame& frame : f.frames) {
        if (frame.frame == 0 || frame.draws.empty()) continue;
        ++frames;
        bool any = false;
        for (const FlickerDraw& d : frame.draws) {
            if (!drawn(d) || d.gpu_verts == -1) continue;
            ++checked;
            if (d.held_other) ++with_bits, bits |= d.held_other, any = true;
        }
        frames_with_bits += any;
    }
    log_printf("rvg flicker: GPU checks over %llu frames: %llu of %llu draws held other data than written (bits %X), "
               "in %llu frames",
               frames, with_bits, checked, bits, frames_with_bits);

    // Picture i is the i-th oldest kept.
    const uint64_t first = f.kept - uint64_t(n);
    std::vector<FlickerPictureInfo> infos(static_cast<size_t>(n));
    // With 180 slots and 500 pictures kept, `first` is 320, so picture 0 is in slot 140 and
    // picture 179 in slot 139. Before the ring is full, `first` is 0 and picture i is in slot i.
    auto slot_of = [&](int i) { return int((first + uint64_t(i)) % uint64_t(f.n)); };
    // Three pictures at a time: i - 2, i - 1 and i.
    const size_t size = size_t(kFlickerWidth) * kFlickerHeight;
    // Three buffers used in turn by i % 3, so each picture is read once in this pass and just
    // three are in memory.
    std::vector<uint32_t> window[3] = {std::vector<uint32_t>(size), std::vector<uint32_t>(size),
                                       std::vector<uint32_t>(size)};
    std::vector<int> changed(size_t(n), 0), flicker(size_t(n), 0);
    std::vector<FlickerEvent> events;
    for (int i = 0; i < n; ++i) {
        infos[size_t(i)] = f.pictures[size_t(slot_of(i))];
        // One failed read ends the report before any file is written, though its number is already
        // used up.
        if (!read(slot_of(i), window[i % 3].data(), context)) return;
        if (i < 1) continue;
        const uint32_t* a = window[(i - 1) % 3].data();
        const uint32_t* b = window[i % 3].data();
        // `changed` covers the whole picture, while the flicker count below keeps to the
        // rectangle.
        for (size_t p = 0; p < size; ++p) changed[size_t(i)] += differ(a[p], b[p]);
        if (i < 2) continue;
        const uint32_t* z = window[(i - 2) % 3].data();
        // The event is for the middle picture, i - 1. The box starts inside out, so the first
        // pixel found sets all four sides.
        FlickerEvent ev{i - 1, 0, kFlickerWidth, kFlickerHeight, -1, -1};
        for (int y = f.top; y <= f.bottom; ++y) {
            for (int x = f.left; x <= f.right; ++x) {
                size_t p = size_t(y) * kFlickerWidth + size_t(x);
                // Counts a pixel that changed and came back. Red values of 10, 200, 12 count; 10,
                // 200, 200 is a lasting change and does not.
                if (!differ(z[p], a[p]) || !differ(a[p], b[p]) || differ(z[p], b[p])) continue;
                ++ev.pixels;
                ev.x0 = std::min(ev.x0, x);
                ev.y0 = std::min(ev.y0, y);
                ev.x1 = std::max(ev.x1, x);
                ev.y1 = std::max(ev.y1, y);
            }
        }
        flicker[size_t(i) - 1] = ev.pixels;
        // Fewer than 12 pixels make no event, but the table still shows their number.
        if (ev.pixels > 11) events.push_back(ev);
    }
    char path[600];
    std::snprintf(path, sizeof path, "%s%cflicker_%d.txt", f.directory.c_str(), kDirSep, number);
    if (FILE* out = std::fopen(path, "w")) {
        std::fputs("picture  frame  buffer  changed  flicker (pixels of 640 x 448; oldest first)\n", out);
        for (int i = 0; i < n; ++i) {
            std::fprintf(out, "%5u %8llu  %6X %8d %8d\n", unsigned(i), (unsigned long long)infos[size_t(i)].frame,
                         infos[size_t(i)].buffer, changed[size_t(i)], flicker[size_t(i)]);
        }
        std::fclose(out);
    }
    std::vector<FlickerEvent> sorted = events;
    // The largest flickers come first; the stable sort keeps equal ones oldest first.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const FlickerEvent& a, const FlickerEvent& b) { return a.pixels > b.pixels; });
    std::vector<FlickerEvent> chosen;
    for (const FlickerEvent& ev : sorted) {
        if (int(chosen.size()) >= f.most_reported) break;
        // A picture next to a chosen one is passed over, because its comparison shares the same
        // pictures. Once 50 is chosen, 49 and 51 are out and 52 may still be taken.
        bool near = std::any_of(chosen.begin(), chosen.end(),
                                [&](const FlickerEvent& c) { return std::abs(c.picture - ev.picture) < 2; });
        if (!near) chosen.push_back(ev);
    }
    // Back into time order, so the numbers in the bitmap names rise with the pictures.
    std::sort(chosen.begin(), chosen.end(),
              [](const FlickerEvent& a, const FlickerEvent& b) { return a.picture < b.picture; });
    log_printf("rvg flicker: F8 (%d): %u pictures kept; %u differ from both neighbours where they agree (%u reported), "
               "%s%cflicker_%d.txt",
               number, unsigned(n), unsigned(events.size()), unsigned(chosen.size()), f.directory.c_str(), kDirSep,
               number);
    int t = 0;
    for (const FlickerEvent& ev : chosen) {
        ++t;
        const FlickerPictureInfo& info = infos[size_t(ev.picture)];
        log_printf("rvg flicker: picture %u of %u (frame %llu, buffer 0x%X): %d pixels in (%d,%d)-(%d,%d) of 640x448; "
                   "flicker_%d_%d_a/b/c.bmp (before, it, after)",
                   unsigned(ev.picture), unsigned(n), (unsigned long long)info.frame, info.buffer, ev.pixels, ev.x0,
                   ev.y0, ev.x1, ev.y1, number, t);
        const char* names[3] = {"a", "b", "c"};
        for (int k = 0; k < 3; ++k) {
            std::snprintf(path, sizeof path, "%s%cflicker_%d_%d_%s.bmp", f.directory.c_str(), kDirSep, number, t,
                          names[k]);
            // The search has reused its buffers, so the three pictures are read again. A read that
            // fails here costs just that one bitmap.
            if (read(slot_of(ev.picture - 1 + k), window[0].data(), context)) write_bmp(path, window[0].data());
        }
        report_picture(f, infos, ev);
    }
}
