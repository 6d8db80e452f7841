// The Direct3D 11 device, its immediate context and the game window's swap chain.
#pragma once

struct HWND__;
struct ID3D11Device;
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
