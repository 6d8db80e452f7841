// Stand-ins for the services of rvg_targets_services.h whose units are not built yet: frame
// capture, flicker analysis and profiling. Each does nothing: no capture runs, no analysis is on.
#include "engine/rvg/native/rvg_targets_services.h"

int32_t rvg_capture_target_draw(uint8_t, const char*, int32_t, uint32_t, uint16_t, uint16_t) { return -1; }
const char* rvg_capture_frame_end() { return nullptr; }

bool rvg_flicker_enabled() { return false; }
void rvg_flicker_note(const char*, ...) {}
void rvg_flicker_hotkey() {}
void rvg_flicker_keep_picture(ID3D11ShaderResourceView*, const float*, int32_t, int32_t, int32_t) {}

bool rvg_profiling() { return false; }
void rvg_profile_mark(int) {}
void rvg_profile_end() {}
int rvg_gpu_section(int) { return 0; }
