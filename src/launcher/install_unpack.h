// The files of a game volume, read front to back on the caller's thread and handed back in the
// same order, with their gzip members inflated and checked ahead by a few worker threads. The
// workers touch nothing but memory: folders, writes, progress, cancel and every decision on a
// failure stay with the caller, which sees the files exactly as one thread would give them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "launcher/volume.h"

namespace install {

struct UnpackLimits {
    unsigned workers = 0;           // threads besides the caller's (0: the caller inflates)
    uint64_t bytes_in_flight = 0;   // stored and unpacked bytes held ahead of the caller
    size_t files_in_flight = 0;
};

// Workers from the processor count; room for a few large files at once, less in a 32-bit
// process, whose address space the launcher's window and caches share.
UnpackLimits default_unpack_limits();
// What the install run uses: the defaults unless tests or benchmarks set others (null restores
// the defaults).
UnpackLimits unpack_limits();
void set_unpack_limits(const UnpackLimits* limits);

struct UnpackedFile {
    bool read = false;      // false: the stored bytes could not be read (or had no memory)
    bool unpacked = false;  // a packed file: the member inflated and passed its own checks
    std::wstring error;     // the inflater's text when it did not
    const uint8_t* bytes = nullptr;  // the file's bytes (inflated for a packed file)
    size_t length = 0;
};

class UnpackQueue {
public:
    // The list must outlive the queue and is taken in its order; the reader is kept.
    UnpackQueue(const VolumeReader& reader, const std::vector<VolumeFile>& files, const UnpackLimits& limits);
    // Stops the workers (a member being inflated is finished first) and frees every buffer.
    ~UnpackQueue();
    UnpackQueue(const UnpackQueue&) = delete;
    UnpackQueue& operator=(const UnpackQueue&) = delete;

    // The next file of the list; its bytes stay valid until the next call. After a failed read
    // nothing further is read: every later call reports a failed read.
    const UnpackedFile& next();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace install
