// Present: the native target of the displayed console buffer drawn onto each screen, fitted to
// the picture's ratio; and screenshots of that shown picture, read back without stalling.
// Game thread, while the executor is idle and the D3D thread's queue is drained.
#pragma once

#include <d3d11.h>

#include <cstdint>

struct NativeTarget;

void rvg_present_set_display(uint32_t block, int32_t psm, int32_t width, const int32_t display[4]);
void rvg_present_show(bool show);
void rvg_present(bool with_diagnostics);
struct RvgPresentPlace;
// Draws the picture into a screen's view at its place (the view is left bound).
void rvg_present_picture(ID3D11RenderTargetView* view, ID3D11ShaderResourceView* picture,
                         const RvgPresentPlace& place, uint32_t capture = 0xFFFFFFFFu);
// The shown part of the last presented picture (u0, v0, u1, v1).

// Makes the pending copy when a screenshot is asked for (called only when none is pending).
void rvg_screenshot(NativeTarget* source, ID3D11ShaderResourceView* view, const float rect[4]);
// The same from a single-sampled texture.
void rvg_screenshot_texture(ID3D11Texture2D* texture, const float rect[4]);
// Reads a pending copy once the GPU has finished it; at every present.
void rvg_screenshot_collect();
bool rvg_screenshot_copy_pending();
// Pictures of targets as 24-bit BMP files: the periodic frame dump (KZ8PC_FRAME_DUMP), the
// pictures of a traced frame and of a finished frame capture. False when nothing was written.
bool rvg_bmp_write(NativeTarget* target, const char* path);
void rvg_frame_dump(NativeTarget* displayed);
// The executor asks for the pictures of the traced frame when it closes it.
void rvg_trace_request(uint64_t frame);
bool rvg_trace_requested();
void rvg_trace_pictures(NativeTarget* displayed);
void rvg_capture_write_targets(NativeTarget* displayed, const char* folder);

// The displayed buffer's rectangle DX, DY, DW, DH in its GS pixels.
const int32_t* rvg_present_display_rect();

// Forgets the displayed buffer and any pending copy (shutdown, and between tests).
void rvg_present_reset();
// The frame dump's settings are read again at the next present with a picture (tests).
void rvg_frame_dump_reset();
