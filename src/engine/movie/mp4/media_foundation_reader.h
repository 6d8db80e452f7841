// The source reader both MP4 readers open (Windows only).
#pragma once

#include <windows.h>

#include <mfreadwrite.h>

#include <cstdint>
#include <string>

struct Mp4VideoFormat;

// A path in the program's code page as Media Foundation takes it (empty when it does not convert).
std::wstring mf_wide_path(const char* path);
// The frame size, pixel aspect, display aperture and stride of the reader's current video type.
bool mf_video_format(IMFSourceReader* reader, Mp4VideoFormat* format);

// A reader on one stream of the file alone (the others deselected); with video processing it
// converts to the output type asked for. None (logged) when the file does not open.
IMFSourceReader* mp4_open_reader(const wchar_t* path, const char* name, DWORD stream, bool video_processing);

// Moves the reader to a position in 100 ns units; whether it moved.
bool mf_reader_seek(IMFSourceReader* reader, int64_t position);
