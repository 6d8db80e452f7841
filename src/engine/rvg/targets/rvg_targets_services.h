// What the targets unit and the present step use of the renderer's other units: frame capture,
// flicker analysis, profile marks and GPU time sections, the host scale and the VRAM owners.
#pragma once

#include <d3d11.h>

#include <cstdint>

struct NativeTarget;

// Frame capture: one operation of the targets unit; the capture index, or -1 when none runs.
int32_t rvg_capture_target_draw(uint8_t kind, const char* label, int32_t amount, uint32_t block, uint16_t width,
                                uint16_t height);

// Flicker analysis.
bool rvg_flicker_enabled();
void rvg_flicker_note(const char* format, ...) __attribute__((format(printf, 1, 2)));
void rvg_flicker_hotkey();
void rvg_flicker_keep_picture(ID3D11ShaderResourceView* view, const float rect[4], int32_t gs_width,
                              int32_t gs_height, int32_t block);

// Profiling: a time-stamp mark and the current GPU time section.
bool rvg_profiling();
void rvg_profile_mark(int mark);
void rvg_profile_end();
int rvg_gpu_section(int section);

// Window pixels per GS pixel, read by vector fonts and host images.
void rvg_host_scale_set(float x, float y);
// The VRAM owners registry forgets a retired target, and claims a target's blocks for the parts
// of its pixels a write changed (RGB, the top byte).
void rvg_vram_forget_target(NativeTarget* target);
void rvg_vram_mark_target(NativeTarget* target, bool wrote_rgb, bool wrote_top);
