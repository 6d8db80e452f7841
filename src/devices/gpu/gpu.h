// The Direct3D 11 device, its immediate context and the game window's swap chain.
#pragma once

struct HWND__;
struct ID3D10Blob;
struct ID3D11Device;
struct ID3D11PixelShader;
struct ID3D11RenderTargetView;
struct ID3D11VertexShader;
struct ID3D11DeviceContext;
struct IDXGIAdapter1;
struct IDXGISwapChain1;

// Creates the device and the game window's swap chain; false (logged) is fatal to start-up.
bool gpu_init(HWND__* window);
ID3D11Device* gpu_device();
// Runs the access hook first, so that no renderer thread still uses the context.
ID3D11DeviceContext* gpu_context();
void gpu_set_access_hook(void (*hook)());
void gpu_back_buffer_size(int* width, int* height);
IDXGIAdapter1* gpu_adapter();
IDXGISwapChain1* gpu_swap_chain();

// The frame's preparation on the presenting thread: vsync, a pending mode switch, exclusive
// fullscreen kept or retried, buffers resized, screens opened or closed. The view to draw into,
// or null when the frame is to be skipped.
ID3D11RenderTargetView* gpu_begin_present();
// Presents every screen and the game window.
void gpu_present_frame();

// The game window is index 0, the screens 1..n.
int gpu_screen_count();
ID3D11RenderTargetView* gpu_screen_view(int index);
void gpu_screen_size(int index, int* width, int* height);
void gpu_span_size(int* width, int* height);
void gpu_screen_span(int index, int* offset, int* width);
bool gpu_spanning();
// The split-screen race draws side by side this frame: a second monitor may show half of it.
void gpu_mark_split_screen();
// Leaves exclusive fullscreen so that a system message box can be seen.
void gpu_suspend_for_box();

double gpu_refresh_rate();
bool gpu_high_refresh();
void gpu_present_state(bool* vsync, bool* tearing, bool* exclusive);
// The clock time the last Present returned at, and the seconds spent in Present so far (the
// frame pacing's and the frame statistics' figures).
double present_end_time();
double present_wait_total();

// HLSL compilation; a source that does not compile stops the program with the compiler's text.
ID3D10Blob* gpu_shader_compile(const char* name, const char* source, const char* entry, const char* profile);
ID3D11PixelShader* gpu_pixel_shader(const char* name, const char* source, const char* entry);
ID3D11VertexShader* gpu_vertex_shader(const char* name, const char* source, const char* entry, ID3D10Blob** code);
