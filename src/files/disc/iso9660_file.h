// The operating-system half of the disc image reader: one file opened for positional reads.
#pragma once

#include <cstdint>
#include <string>

constexpr intptr_t image_file_none = -1;

bool image_file_open(const std::wstring& path, intptr_t& handle, uint32_t& error);
bool image_file_size(intptr_t handle, uint64_t& size, uint32_t& error);
// 1: some bytes arrived (got); 0: the end of the file; -1: another failure (error).
int image_file_read_at(intptr_t handle, uint64_t position, void* buffer, uint32_t length, uint32_t& got,
                       uint32_t& error);
void image_file_close(intptr_t handle);
