// The native render targets: one Direct3D 11 surface for each console frame or Z buffer seen
// drawn, at the output scale, in a list owned here; the spare surfaces of retired targets; the
// buffers' notes; the output scale and multisampling. Executor thread, or the game thread while
// the executor is idle; no locks.
#pragma once

#include <d3d11.h>

#include <cstdint>

#include "engine/d3d/rvg_queue.h"

struct NativeTarget {
    uint32_t block = 0;
    uint8_t isDepth = 0;
    int32_t fbw = 0;
    int32_t psm = 0;
    int32_t gsWidth = 0, gsHeight = 0;
    int32_t nativeWidth = 0, nativeHeight = 0;
    float scaleX = 1.0f, scaleY = 1.0f;
    uint8_t atGsResolution = 0;
    float detailX = 1.0f, detailY = 1.0f;
    int32_t samples = 1;
    RvgHolder<ID3D11Texture2D> texture;
    RvgHolder<ID3D11RenderTargetView> rtv;
    RvgHolder<ID3D11DepthStencilView> dsv, readOnlyDsv;
    RvgHolder<ID3D11ShaderResourceView> srv, msSrv;
    uint32_t vramOwnerId = 0;
    uint64_t contentsVersion = 1;
    RvgHolder<ID3D11Texture2D> copyTexture;
    RvgHolder<ID3D11ShaderResourceView> copySrv;
    RvgHolder<ID3D11DepthStencilView> copyDsv;
    RvgHolder<ID3D11RenderTargetView> copyRtv;
    uint64_t copyVersion = 0;
    int32_t drawnLeft = 0, drawnTop = 0, drawnRight = 0, drawnBottom = 0;
    uint64_t drawnVersion = 0;
    uint64_t lastUsedFrame = 0;
    uint64_t freedAtFrame = 0;
    NativeTarget* depthPartner = nullptr;
    NativeTarget* mirrorOwner = nullptr;
    RvgHolder<ID3D11Texture2D> mirrorTexture;
    RvgHolder<ID3D11DepthStencilView> mirrorDsv;
    uint8_t mirrorInStep = 0;
    uint8_t envMapSeen = 0;
    uint8_t envMapAtGsSize = 0;
    uint8_t drawnSinceClear = 0;
    int32_t alphaMin = -1, alphaMax = -1;
    // The submit-queue position just past the last record that may change the alpha bound (a
    // submit worker's job that reads the target waits until the submit thread has consumed it).
    uint64_t lastWritePosition = 0;
    uint64_t clearQueuePosition = 0;
    int32_t clearedColour = -1;
    // The one alpha every pixel holds, as the executor knows it when it records draws; -1 unknown.
    int32_t knownAlpha = -1;
    // A DATE draw read the alpha mirror since the last flat write of one alpha (the mirror is
    // then kept whatever it costs).
    uint8_t mirrorReadByDate = 0;
};

// The description of a target's single-level surface: default usage, `samples` per pixel.
inline D3D11_TEXTURE2D_DESC rvg_target_desc(int32_t width, int32_t height, DXGI_FORMAT format, int32_t samples,
                                            UINT bind) {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = UINT(width);
    desc.Height = UINT(height);
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = format;
    desc.SampleDesc.Count = UINT(samples);
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = bind;
    return desc;
}

// The registry.
NativeTarget* rvg_target_create(uint32_t block, bool is_depth, int32_t fbw, int32_t psm, int32_t gs_width,
                                int32_t gs_height, int32_t native_width, int32_t native_height, int32_t samples);
bool rvg_target_make_surfaces(NativeTarget* target);
void rvg_target_set_geometry(NativeTarget* target, int32_t fbw, int32_t gs_width, int32_t gs_height);
void rvg_target_keep_surfaces(NativeTarget* target);
bool rvg_target_take_spare(NativeTarget* target);
NativeTarget* rvg_target_latest_at(uint32_t block, bool is_depth);
NativeTarget* rvg_colour_target_at(uint32_t block);
NativeTarget* rvg_colour_target_exact(uint32_t block, int32_t gs_width, int32_t gs_height);
bool rvg_target_alive(const NativeTarget* target);
void rvg_targets_statistics(int32_t* count, uint32_t* made, uint32_t* taken, uint32_t* retired);
uint64_t rvg_targets_frame_number();
void rvg_target_forget_links(NativeTarget* target);
uint32_t rvg_targets_generation();
// Advanced whenever the list or a target's geometry changes; the one-entry memos die with it.
void rvg_targets_generation_advance();
int32_t rvg_targets_spare_count();
uint64_t rvg_target_bytes(const NativeTarget* target);

// Copies, resolves and views. A target is read through a single-sample copy brought up to date
// on demand (only the part drawn since the last copy when it can); the copy's reasons are counted.
enum : int {
    kRvgCopyOther = 0,
    kRvgCopyDate = 1,
    kRvgCopyAd = 2,
    kRvgCopyTargetTexture = 3,
    kRvgCopyZTexture = 4,
    kRvgCopyReasons = 5,
};
struct RvgCopyCounters {
    uint32_t reasons[kRvgCopyReasons];
    uint32_t whole, partial;
};
// The copy's shader view, up to date; when it cannot be made, the target's own single-sample view
// (none for a multisampled target). `reason` above 4 counts nowhere.
ID3D11ShaderResourceView* rvg_target_copy(NativeTarget* target, bool whole, int reason);
// The view to sample a target through: its own when single-sampled, else its whole copy.
ID3D11ShaderResourceView* rvg_target_srv(NativeTarget* target);
// The single-sample texture: the target's own, or its resolved copy.
ID3D11Texture2D* rvg_target_single_sample(NativeTarget* target);
// A draw into the target, in native pixels (right and bottom exclusive).
void rvg_target_mark_drawn(NativeTarget* target, int32_t left, int32_t top, int32_t right, int32_t bottom);
void rvg_target_drop_copy(NativeTarget* target);
void rvg_resolve_colour_part(NativeTarget* target);
void rvg_resolve_depth(NativeTarget* target);
// The label of a copy reason for frame capture ("copy: other" for an unknown one).
const char* rvg_copy_reason_label(int reason);
void rvg_copy_counters(RvgCopyCounters* out);

// The depth-stencil view whose stencil holds the colour target's alpha mirror (its Z buffer's,
// or a stencil surface of its own); none for a depth target or when none can be made.
ID3D11DepthStencilView* rvg_mirror_stencil(NativeTarget* colour, NativeTarget* depth, bool claim);
void rvg_mirror_mark_stale(NativeTarget* target);
void rvg_mirrors_mark_stale();

// Re-making a colour target at another native size or sample count with its picture kept; false
// leaves the target exactly as it was.
bool rvg_target_remake(NativeTarget* target, int32_t native_width, int32_t native_height, bool linear_filter,
                       int32_t samples);
// Pins a colour target to GS resolution for good; true when it was re-made for it.
bool rvg_target_to_gs_resolution(NativeTarget* target, bool linear_filter, const char* reason);

// Targets by GS buffer.
NativeTarget* rvg_target_for_block(uint32_t block, int32_t fbw, int32_t psm, int32_t gs_width, int32_t gs_height);
NativeTarget* rvg_depth_for_block(uint32_t block, int32_t zpsm, NativeTarget* colour);
// The depth target a frame with a Z pixel format (psm & 0x30 = 0x30) draws into.
NativeTarget* rvg_z_format_frame(uint32_t block, int32_t fbw, int32_t psm, int32_t gs_width, int32_t gs_height);
// The depth target takes the FBW and GS size of the frame it is used with.
void rvg_depth_take_frame_size(NativeTarget* depth, NativeTarget* frame);
// A Z buffer now holds a buffer of another geometry (`what` names it); its surfaces stay.
void rvg_depth_reshape(NativeTarget* depth, int32_t fbw, int32_t gs_width, int32_t gs_height, const char* what);
// Whether a depth log line may be written (KZ8PC_DEPTH_LOG, 600 lines; each call counts one).
bool rvg_depth_log();
void rvg_buffer_size_set(uint32_t block, int32_t width_in_pixels, int32_t psm, int32_t gs_width, int32_t gs_height);
void rvg_buffer_detail_set(uint32_t block, int32_t gs_width, int32_t gs_height, float detail_x, float detail_y);
void rvg_buffer_mark_freed(uint32_t block);
void rvg_buffer_size_noted(uint32_t block, int32_t gs_width, int32_t gs_height, int32_t* out_width,
                           int32_t* out_height);
void rvg_native_size(int32_t gs_width, int32_t gs_height, int32_t* native_width, int32_t* native_height,
                     float detail_x, float detail_y);
void rvg_target_native_size(const NativeTarget* target, int32_t* native_width, int32_t* native_height);

// Upkeep: the targets report at each executed frame's close advances the frame number and
// retires targets unused for 600 frames or freed by the game 3 frames ago.
void rvg_targets_frame_end();
// The displayed buffer's block, protected from the freed-buffer retirement; -1 for none.
void rvg_targets_displayed_set(int64_t block);
// One log line with the alpha bounds of the colour targets used in the current frame.
void rvg_alpha_bounds_log();
// The targets' list in creation order, for the executor's and diagnostics' walks.
int32_t rvg_targets_count();
NativeTarget* rvg_target_at_index(int32_t index);

// Output scale and multisampling.
void rvg_targets_init();
float rvg_output_scale_x();
float rvg_output_scale_y();
float rvg_fit_ratio_current();
bool rvg_span_screens();
void rvg_fit_ratio_set(float ratio, uint8_t span_screens);
void rvg_output_scale_check();
void rvg_output_scale(float scale_x, float scale_y);
int32_t rvg_msaa_supported(int32_t requested);
void rvg_msaa_set(int32_t requested);
int32_t rvg_msaa_current();
void rvg_antialiasing_update();
// Per-sample shading of the 3D draws (AntiAliasing 5..7 with more than one sample).
bool rvg_agss_enabled();
// Environment maps held at their GS size while [Graphics] EnvMapDetail is "original"; at the end
// of each executed frame.
void rvg_env_maps_update();

// Drops every target and spare (shutdown, and between tests).
void rvg_targets_shutdown();
