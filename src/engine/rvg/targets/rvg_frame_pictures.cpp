// Targets written as 24-bit BMP pictures from the present step: the periodic frame dump, the
// pictures of a traced frame and those of a finished frame capture. Diagnostics only: a picture
// that cannot be read or written is skipped without a word.
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/log/log.h"
#include "devices/gpu/gpu.h"
#include "engine/d3d/rvg_d3d.h"
#include "engine/d3d/rvg_target_math.h"
#include "engine/rvg/targets/rvg_present.h"
#include "engine/rvg/targets/rvg_targets.h"

namespace {

// Settings of the periodic dump, read from the environment at the first call of rvg_frame_dump and
// kept until a reset.
struct FrameDump {
    int state = -1;  // -1 not read yet, 0 off, 1 on
    std::string folder;
    uint32_t every = 60;
    uint32_t counter = 0;
};
FrameDump g_dump;
// Zero means that no trace is waiting, so frame number 0 cannot be asked for.
uint64_t g_trace_frame = 0;

// Takes the folder from the environment if it is set, else the program's own folder, else the
// current directory.
std::string trace_folder() {
    const char* text = std::getenv("KZ8PC_TRACE_DIR");
    if (text && *text) return text;
    char path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A result of MAX_PATH means the path was cut short; it is then treated as empty, which leads
    // to ".".
    std::string folder(path, n < MAX_PATH ? n : 0);
    size_t slash = folder.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
}

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
    char text[1024];
    va_list args;
    va_start(args, pattern);
    // Text longer than 1023 characters is cut, not overrun.
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

// The other colour targets drawn in the displayed target's frame or the one before it.
bool drawn_with(const NativeTarget* t, const NativeTarget* displayed, int32_t least) {
    // With the displayed target last used in frame 100, targets last used in 99 or later pass.
    // Adding 1 on the left avoids going below zero at the first frame.
    return t != displayed && !t->isDepth && t->gsWidth >= least && t->gsHeight >= least &&
           t->lastUsedFrame + 1 >= displayed->lastUsedFrame;
}

}  // namespace

// Copies the target into a texture the processor can read, converts that to BMP bytes in memory
// and writes them in one go. Any failing step returns false.
bool rvg_bmp_write(NativeTarget* target, const char* path) {
    ID3D11Texture2D* texture = rvg_target_single_sample(target);
    if (!texture) return false;
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    if (desc.Format != DXGI_FORMAT_R8G8B8A8_UNORM) return false;
    // A staging texture must have no bind flags. Size and format stay as described by the source,
    // since CopyResource needs them to match.
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    desc.MiscFlags = 0;
    RvgHolder<ID3D11Texture2D> staging;
    if (FAILED(rvg_device()->CreateTexture2D(&desc, nullptr, rvg_holder_reset(staging)))) return false;
    ID3D11DeviceContext* context = gpu_context();
    context->CopyResource(staging.get(), texture);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // Without the do-not-wait flag this blocks until the GPU has finished the copy, so each
    // picture costs frame time.
    if (FAILED(context->Map(staging.get(), 0, D3D11_MAP_READ, 0, &mapped))) return false;
    int32_t width = int32_t(desc.Width), height = int32_t(desc.Height);
    // The header takes 54 bytes and BMP rows are padded to a multiple of four. A 640x448 picture
    // has rows of 1920 bytes and needs 54 + 860160 = 860214 bytes.
    std::vector<uint8_t> bytes(54 + size_t(rvg_bmp_stride(width)) * size_t(height));
    rvg_bmp_header(width, height, bytes.data());
    // The driver may pad its rows, so the mapped pitch is passed on and not worked out from the
    // width.
    rvg_bmp_rows(static_cast<const uint8_t*>(mapped.pData), mapped.RowPitch, width, height, bytes.data() + 54);
    context->Unmap(staging.get(), 0);
    FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose stands first so that the file is closed even after a short write; it can also report
    // a failure of its own.
    written = std::fclose(file) == 0 && written;
    return written;
}

void rvg_frame_dump(NativeTarget* displayed) {
    if (g_dump.state < 0) {
        const char* folder = std::getenv("KZ8PC_FRAME_DUMP");
        g_dump.state = folder && *folder ? 1 : 0;
        if (g_dump.state) {
            g_dump.folder = folder;
            const char* every = std::getenv("KZ8PC_FRAME_DUMP_EVERY");
            // Text that is no number, zero or a negative value falls back to every 60th frame.
            long n = every ? std::strtol(every, nullptr, 10) : 0;
            g_dump.every = n > 0 ? uint32_t(n) : 60;
            log_printf("rvg: dumping every %u-th frame to %s", g_dump.every, g_dump.folder.c_str());
        }
    }
    // A call without a displayed target does not advance the counter.
    if (g_dump.state != 1 || !displayed) return;
    uint32_t c = g_dump.counter++;
    // The counter starts at 0, so the first frame is written, then 60, 120 and so on at the
    // default. The file name carries this counter, not the engine's frame number.
    if (c % g_dump.every != 0) return;
    rvg_bmp_write(displayed, format("%s\\frame_%05u.bmp", g_dump.folder.c_str(), c).c_str());
}

// A second request before the pictures are written replaces the first.
void rvg_trace_request(uint64_t frame) { g_trace_frame = frame; }

bool rvg_trace_requested() { return g_trace_frame != 0; }

void rvg_trace_pictures(NativeTarget* displayed) {
    uint64_t frame = g_trace_frame;
    // Cleared before the checks, so a request is used up even when no target is displayed.
    g_trace_frame = 0;
    if (!displayed || frame == 0) return;
    std::string folder = trace_folder();
    auto number = static_cast<unsigned long long>(frame);
    std::string path = format("%s\\trace_frame_%llu.bmp", folder.c_str(), number);
    if (rvg_bmp_write(displayed, path.c_str())) {
        // The rectangle holds left, top, width and height. With 0, 16, 640, 448 the line shows
        // rows 16..464 and columns 0..640.
        const int32_t* d = rvg_present_display_rect();
        log_printf("rvg trace: frame %llu's picture (the buffer at 0x%X, %dx%d native, GS %dx%d; shown rows %d..%d, "
                   "columns %d..%d) in %s",
                   number, displayed->block, displayed->nativeWidth, displayed->nativeHeight, displayed->gsWidth,
                   displayed->gsHeight, d[1], d[1] + d[3], d[0], d[0] + d[2], path.c_str());
    }
    for (int32_t i = 0, n = rvg_targets_count(); i < n; ++i) {
        NativeTarget* t = rvg_target_at_index(i);
        // Targets under 128 in GS width or height are left out.
        if (!drawn_with(t, displayed, 128)) continue;
        // Block and size are both in the name, so targets at one block with different sizes get
        // separate files.
        path = format("%s\\trace_frame_%llu_%X_%dx%d.bmp", folder.c_str(), number, t->block, t->gsWidth, t->gsHeight);
        if (rvg_bmp_write(t, path.c_str())) {
            log_printf("rvg trace: frame %llu's buffer at 0x%X (%dx%d native, GS %dx%d) in %s", number, t->block,
                       t->nativeWidth, t->nativeHeight, t->gsWidth, t->gsHeight, path.c_str());
        }
    }
}

// The folder must already exist, because opening a file creates no directories.
void rvg_capture_write_targets(NativeTarget* displayed, const char* folder) {
    if (!displayed || !folder) return;
    int written = rvg_bmp_write(displayed, format("%s\\frame.bmp", folder).c_str()) ? 1 : 0;
    for (int32_t i = 0, n = rvg_targets_count(); i < n; ++i) {
        NativeTarget* t = rvg_target_at_index(i);
        // The limit of 64 lets smaller targets into a capture than into a trace.
        if (!drawn_with(t, displayed, 64)) continue;
        if (rvg_bmp_write(t, format("%s\\target_%X_%dx%d.bmp", folder, t->block, t->gsWidth, t->gsHeight).c_str())) {
            ++written;
        }
    }
    // Counts only the pictures written in full, the displayed one included.
    log_printf("rvg capture: %d target picture(s) written to %s", written, folder);
}

// Puts the state back to -1, so the next dump call reads the environment again and numbers its
// files from 0.
void rvg_frame_dump_reset() { g_dump = FrameDump{}; }
