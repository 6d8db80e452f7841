// POSIX half of the install's bulk file calls (the host tests and benchmarks).
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <cerrno>

#include "base/text/util.h"
#include "launcher/install/install_files.h"
#include "launcher/install/install_io.h"

namespace install {
namespace {
size_t page_size() {
    static const size_t size = size_t(sysconf(_SC_PAGESIZE));
    return size;
}
}  // namespace

// Only the descriptor is kept: mmap works on it directly, so mapping_ stays -1 and the destructor
// has nothing to close.
ImageMapping::ImageMapping(intptr_t file) : file_(file) {}

ImageMapping::~ImageMapping() = default;

// mmap accepts only offsets that are multiples of the page size, so the view starts at the page
// boundary below and `bytes` points further in. With 4096-byte pages, offset 10000 and length 100
// give start 8192, 1908 bytes mapped and `bytes` at base + 1808.
bool ImageMapping::view(uint64_t offset, size_t length, ImageView& out) const {
    out = ImageView();
    if (length == 0 || file_ < 0) return false;
    const uint64_t start = offset / page_size() * page_size();
    const size_t mapped = size_t(offset - start) + length;
    void* base = ::mmap(nullptr, mapped, PROT_READ, MAP_SHARED | MAP_POPULATE, int(file_), off_t(start));
    if (base == MAP_FAILED) return false;
    out.base = base;
    out.mapped = mapped;
    out.bytes = static_cast<const uint8_t*>(base) + (offset - start);
    return true;
}

// Unmapping needs the base and the mapped size, not `bytes`. Resetting the view makes a second
// release do nothing.
void ImageMapping::release(ImageView& view) {
    if (view.base) ::munmap(view.base, view.mapped);
    view = ImageView();
}

int copy_image_range(const std::wstring& path, const ImageMapping& image, uint64_t offset, uint64_t length,
                     uint32_t& error) {
    if (image.file() < 0) return 0;
    if (const uint32_t fault = write_fault(path)) {
        error = fault;
        return -1;
    }
    const int fd = ::open(wide_to_utf8(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = last_error();
        return -1;
    }
    // The kernel copies the range between the files (the page cache's pages, or the disk's own
    // copy); sendfile where the file systems cannot.
    auto from = off_t(offset);
    // Starts with copy_file_range and switches to sendfile at most once, so an error from sendfile
    // is final.
    bool ranges = true;
    int result = 1;
    while (length > 0) {
        // One call is asked for at most 1 GiB; it may copy less, and the loop goes on with what
        // remains.
        const size_t piece = length < (size_t(1) << 30) ? size_t(length) : size_t(1) << 30;
        // Both calls advance `from` by what they copied and write at the descriptor's own
        // position, so the switch to sendfile carries on at the same byte.
        ssize_t n = ranges ? ::copy_file_range(int(image.file()), &from, fd, nullptr, piece, 0)
                           : ::sendfile(fd, int(image.file()), &from, piece);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && ranges && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
            ranges = false;
            continue;
        }
        if (n < 0) {
            error = last_error();
            result = -1;
            break;
        }
        if (n == 0) {  // the image ends early: its reader tells that
            result = 0;
            break;
        }
        length -= uint64_t(n);
    }
    // Closing can report a delayed write error. It counts only after a full copy, so an earlier
    // error code is not overwritten.
    if (::close(fd) != 0 && result == 1) {
        error = last_error();
        result = -1;
    }
    return result;
}

}  // namespace install
