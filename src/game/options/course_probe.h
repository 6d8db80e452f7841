// What a course file says of itself before it is loaded for a race: the start places on its
// road and its lap length, read from the file's bytes within their size.
#pragma once

#include <cstddef>
#include <cstdint>

// Start places -1 and lap length 0 when not known (a packed file, no readable road, a count
// above 64, a lap length out of range); 0 start places for a file without a road.
void course_file_probe(const uint8_t* bytes, size_t size, int32_t& startPlaces, float& lapLength);
