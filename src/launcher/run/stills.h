// The arcade menus' course and class stills: the archive stream\course.ipic of the console's
// IPU pictures becomes one PNG file a picture in stream\course, which the game reads from then
// on. The archive is deleted only when every picture has its file and each file read back equal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace image_packs {
class Imaging;
}

namespace stills {

// Whether the data folder holds stream\course.ipic.
bool has_stills(const std::wstring& data_folder);
// True when there was no archive, or when every picture of it is a PNG file and the archive is
// deleted; the summary is one paragraph (empty when there was no archive).
bool write_stills(const std::wstring& data_folder, std::wstring& summary);
// Decodes one picture (its bytes run to the archive's end) into a 24-bit PNG file and reads it
// back; false with the reason in `message`.
bool write_png_checked(image_packs::Imaging& imaging, const uint8_t* picture, size_t length, const std::wstring& path,
                       std::wstring& message);
// Whether a still's name (its bytes up to the first NUL) can be a file's name in its folder.
bool is_file_name(const std::string& name);
// The whole file, 1 byte to 256 MiB.
bool read_file(const std::wstring& path, std::string& bytes);

}  // namespace stills
