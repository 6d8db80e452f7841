// The native render targets: one Direct3D 11 surface for each console frame or Z buffer seen
// drawn, at the output scale, in a list owned here; the spare surfaces of retired targets; the
// buffers' notes; the output scale and multisampling. Executor thread, or the game thread while
// the executor is idle; no locks.
#pragma once

#include <d3d11.h>

#include <cstdint>

#include "engine/rvg/native/rvg_queue.h"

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
    uint64_t clearQueuePosition = 0;
    int32_t clearedColour = -1;
};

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
int32_t rvg_targets_spare_count();
uint64_t rvg_target_bytes(const NativeTarget* target);
// The shader view of a single-sampled target (the picture present and screenshots read).
ID3D11ShaderResourceView* rvg_target_srv(NativeTarget* target);

// Targets by GS buffer.
NativeTarget* rvg_target_for_block(uint32_t block, int32_t fbw, int32_t psm, int32_t gs_width, int32_t gs_height);
NativeTarget* rvg_depth_for_block(uint32_t block, int32_t zpsm, NativeTarget* colour);
void rvg_buffer_size_set(uint32_t block, int32_t width_in_pixels, int32_t psm, int32_t gs_width, int32_t gs_height);
void rvg_buffer_detail_set(uint32_t block, int32_t gs_width, int32_t gs_height, float detail_x, float detail_y);
void rvg_buffer_mark_freed(uint32_t block);
void rvg_buffer_size_noted(uint32_t block, int32_t gs_width, int32_t gs_height, int32_t* out_width,
                           int32_t* out_height);
void rvg_native_size(int32_t gs_width, int32_t gs_height, int32_t* native_width, int32_t* native_height,
                     float detail_x, float detail_y);

// Upkeep: the targets report at each executed frame's close advances the frame number and
// retires targets unused for 600 frames or freed by the game 3 frames ago.
void rvg_targets_frame_end();
// The displayed buffer's block, protected from the freed-buffer retirement; -1 for none.
void rvg_targets_displayed_set(int64_t block);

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

// Drops every target and spare (shutdown, and between tests).
void rvg_targets_shutdown();
