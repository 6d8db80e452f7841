// The menu tyre files ("menu/tire/n<number>") that race cars draw in place of their race tyres:
// 64 slots shared by every car, each file read once and held while any car uses it.
#pragma once

#include <cstdint>

// The menu tyre file of a tyre number, relocated, with one more use counted (its size into
// *size when asked); null (logged) when it is not there, is damaged or not a tyre file, or all
// 64 slots hold other files: the car then draws its race tyre.
uint8_t* menu_tyre_read(int32_t number, uint32_t* size);
// One more use of a file menu_tyre_read gave (null ignored).
void menu_tyre_ref(const uint8_t* file);
// One use less; the last use frees the file. A block in no slot (or null) is left alone.
void menu_tyre_release(const uint8_t* file);
// The uses counted for a file (0 when it is in no slot).
int menu_tyre_uses(const uint8_t* file);
