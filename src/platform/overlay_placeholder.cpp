// Stands in for the overlay until it exists: no frame can be begun, so nothing is drawn.
#include "platform/overlay.h"

bool overlay_begin_frame() { return false; }
void overlay_size(int* width, int* height) { *width = *height = 0; }
void overlay_rect(int, int, int, int, uint32_t) {}
int overlay_text(int left, int, int, const char*, uint32_t) { return left; }
int overlay_text_cells(const char*) { return 0; }
void overlay_end(ID3D11RenderTargetView*) {}
