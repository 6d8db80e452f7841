// PNG files of the image-pack conversion: one context a worker thread, the system's imaging
// component on Windows (COM for the thread and one factory), a plain PNG coder in the host build.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace image_packs {

class Imaging {
public:
    Imaging();
    ~Imaging();
    Imaging(const Imaging&) = delete;
    Imaging& operator=(const Imaging&) = delete;
    // RGBA bytes as a 32-bit PNG (24-bit without keep_alpha) with square pixels at 96 dots per
    // inch, complete or not there.
    bool write_png(const std::wstring& path, const uint8_t* rgba, uint32_t width, uint32_t height,
                   bool keep_alpha = true);
    // RGBA bytes, rows top to bottom; false for anything that is not a PNG it reads.
    bool decode_png(const std::string& bytes, std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height);

private:
    void* state_;
};

}  // namespace image_packs
