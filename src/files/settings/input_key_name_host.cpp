// Host builds have no keyboard layout: keys are shown by their written names.
#include "files/settings/input_map.h"

void input_key_display_name(int code, char* out, size_t size) { input_key_name(code, out, size); }
