// The install's bulk file calls: views of the disc image mapped for reading (a member is
// inflated straight from the image's pages) and stored files copied from the image by the
// system (their bytes never pass through the launcher).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace install {

// A read-only view of bytes of the image file.
struct ImageView {
    const uint8_t* bytes = nullptr;
    void* base = nullptr;  // the mapping's start (aligned below `bytes`)
    size_t mapped = 0;
};

// One open image or volume file whose ranges are mapped for reading (the file must outlive it).
class ImageMapping {
public:
    explicit ImageMapping(intptr_t file);
    ~ImageMapping();
    ImageMapping(const ImageMapping&) = delete;
    ImageMapping& operator=(const ImageMapping&) = delete;

    intptr_t file() const { return file_; }
    // False when the system will not map it (the caller then reads the bytes instead).
    bool view(uint64_t offset, size_t length, ImageView& out) const;
    static void release(ImageView& view);

private:
    intptr_t file_;
    intptr_t mapping_ = -1;  // the Windows file mapping object
};

// Writes a new file holding `length` bytes of the image from `offset`. 1: written; -1: the
// write failed (error); 0: the range could not be reached without reading it (nothing written).
int copy_image_range(const std::wstring& path, const ImageMapping& image, uint64_t offset, uint64_t length,
                     uint32_t& error);

}  // namespace install
