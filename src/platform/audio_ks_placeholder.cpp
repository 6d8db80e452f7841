// Stand-in for kernel streaming until its unit is built: it never opens, so `auto` goes on to
// WASAPI and `ks` renders without a device.
#include "platform/audio.h"

bool audio_ks_open(double) { return false; }
bool audio_ks_busy() { return false; }
void audio_ks_stop() {}
