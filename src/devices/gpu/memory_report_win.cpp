// The memory line with the graphics adapter's figures when asked.
#include <windows.h>
// dxgi1_4.h needs windows.h first.
#include <dxgi1_4.h>

#include "devices/gpu/gpu.h"
#include "kernel/memory_line.h"

// Adapter figures go into the line only if the adapter offers IDXGIAdapter3 and both memory
// queries succeed. In any other case the line is still formatted, from the process figures.
void memory_report(char* buffer, int size, bool with_graphics) {
    if (size <= 0) return;
    memory_figures figures;
    memory_process_figures(figures);
    IDXGIAdapter1* adapter = with_graphics ? gpu_adapter() : nullptr;
    IDXGIAdapter3* adapter3 = nullptr;
    if (adapter && SUCCEEDED(adapter->QueryInterface(__uuidof(IDXGIAdapter3), reinterpret_cast<void**>(&adapter3)))) {
        DXGI_QUERY_VIDEO_MEMORY_INFO local{}, non_local{};
        // Both segment groups have to answer before have_gpu is set, so the three graphics figures
        // are filled in together or not at all.
        if (SUCCEEDED(adapter3->QueryVideoMemoryInfo(0, DXGI_MEMORY_SEGMENT_GROUP_LOCAL, &local)) &&
            SUCCEEDED(adapter3->QueryVideoMemoryInfo(0, DXGI_MEMORY_SEGMENT_GROUP_NON_LOCAL, &non_local))) {
            figures.have_gpu = true;
            figures.gpu_local_used = local.CurrentUsage;
            figures.gpu_local_budget = local.Budget;
            figures.gpu_non_local_used = non_local.CurrentUsage;
        }
        // Gives back the reference QueryInterface added.
        adapter3->Release();
    }
    memory_line_format(figures, buffer, size);
}
