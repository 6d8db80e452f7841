// Windows half of the install's bulk file calls: file mappings of the image and of each new
// file, and writes straight from a view of the image.
#include <windows.h>

#include "launcher/install/install_files.h"
#include "launcher/install/install_io.h"

namespace install {
namespace {
// Windows maps views only from multiples of this size, which is usually larger than a memory page.
// It is asked for once and kept.
uint64_t granularity() {
    static const uint64_t size = [] {
        SYSTEM_INFO info{};
        GetSystemInfo(&info);
        return uint64_t(info.dwAllocationGranularity);
    }();
    return size;
}

HANDLE handle_of(intptr_t value) { return reinterpret_cast<HANDLE>(value); }
}  // namespace

ImageMapping::ImageMapping(intptr_t file) : file_(file) {
    if (file < 0) return;
    // Zero for both size halves means the whole file at its present size. An empty file cannot be
    // mapped; mapping_ then stays -1 and view returns false.
    HANDLE mapping = CreateFileMappingW(handle_of(file), nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping) mapping_ = reinterpret_cast<intptr_t>(mapping);
}

ImageMapping::~ImageMapping() {
    if (mapping_ != -1) CloseHandle(handle_of(mapping_));
}

// With a granularity of 65536, offset 70000 and length 100 give start 65536, 4564 bytes mapped and
// `bytes` at base + 4464.
bool ImageMapping::view(uint64_t offset, size_t length, ImageView& out) const {
    out = ImageView();
    if (length == 0 || mapping_ == -1) return false;
    const uint64_t start = offset / granularity() * granularity();
    const uint64_t mapped = offset - start + length;
    // In a 32-bit build the lead-in bytes plus the length can exceed what size_t holds, so the sum
    // is made in 64 bits and checked before the cast.
    if (mapped > SIZE_MAX) return false;
    void* base = MapViewOfFile(handle_of(mapping_), FILE_MAP_READ, DWORD(start >> 32), DWORD(start), SIZE_T(mapped));
    if (!base) return false;
    out.base = base;
    out.mapped = size_t(mapped);
    out.bytes = static_cast<const uint8_t*>(base) + (offset - start);
    return true;
}

void ImageMapping::release(ImageView& view) {
    if (view.base) UnmapViewOfFile(view.base);
    view = ImageView();
}

// Maps the whole range as one view and writes from it. When the range cannot be mapped, it returns
// 0 before any file is created, leaving the caller free to read the bytes instead.
int copy_image_range(const std::wstring& path, const ImageMapping& image, uint64_t offset, uint64_t length,
                     uint32_t& error) {
    if (length > SIZE_MAX) return 0;
    if (const uint32_t fault = write_fault(path)) {
        error = fault;
        return -1;
    }
    ImageView view;
    // view refuses a length of zero, so an empty member skips it and is written as an empty file.
    if (length > 0 && !image.view(offset, size_t(length), view)) return 0;
    const bool written = write_file(path, view.bytes, size_t(length), error);
    ImageMapping::release(view);
    return written ? 1 : -1;
}

}  // namespace install
