// The console's sixteen stream slots: a stream reads a file of the game file layer from a
// byte offset, or disc sectors, up to a fixed end.
#pragma once

#include <cstdint>

constexpr int cd_stream_slots = 16;

// The slot, or -1 when all are in use. With a path, start is a byte offset in that file (a
// failed open still takes the slot); without one, start is a disc sector.
int cd_stream_open(uint32_t start, uint32_t size, int unused, const char* path);
// Fills the length: the bytes obtained, then zeros. Gives the count of bytes obtained (0 for a
// slot not in use or a length of 0 or less, when nothing is written).
int cd_stream_read(int slot, void* buffer, int32_t length);
void cd_stream_close(int slot);
// False for a slot not in use or a file stream whose open failed.
bool cd_stream_readable(int slot);

// Tests: every slot free, without closing.
void cd_streams_forget();
