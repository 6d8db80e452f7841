// The files of a game volume written into the staging folder by a few threads, their outcomes
// handed back to the caller in the volume's order. The files are taken in jobs: a large member
// alone (the largest first, so that the last of them does not run alone at the end), and runs of
// small files that lie next to each other in the volume, read with one call where the volume
// lies in a file (a disc image or a loose volume). A small file is written whole with one call
// from its thread's reused room, a packed one unpacked there first; a large member is inflated
// piece by piece into a fixed pool of reused rooms, each piece handed to one of a few writing
// threads while the next is decoded, so that memory stays bounded. No view of the file is mapped
// per file: its bytes are read at their offsets, which no lock orders. The threads decide
// nothing: folders, progress, cancel and every decision on a failure stay with the caller, which
// sees the outcomes exactly as one thread would give them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "files/disc/volume.h"

struct IsoImage;
struct IsoEntry;

namespace install {

struct UnpackLimits {
    unsigned workers = 0;          // unpacking threads besides the caller's (0: the caller unpacks every file)
    unsigned writers = 0;          // threads writing unpacked pieces (0: the unpacking thread writes them)
    uint64_t bytes_in_flight = 0;  // stored bytes read into memory for the files being unpacked at once
    size_t piece_bytes = 0;        // the most a piece of an unpacked member holds (0: the default)
    // A large member's deflate data is cut into stretches of this many bytes, which other
    // threads decode ahead (0: the default; SIZE_MAX: members are not cut).
    size_t stretch_bytes = 0;
};

// Unpacking threads from the processor count, two to four writers, pieces of 1 MiB; room for
// several large stored reads at once, less in a 32-bit process, whose address space the
// launcher's window and caches share.
UnpackLimits default_unpack_limits();
// What the install run uses: the defaults unless tests or benchmarks set others (null restores
// the defaults).
UnpackLimits unpack_limits();
void set_unpack_limits(const UnpackLimits* limits);

struct VolumeExtent {
    uint64_t file_offset = 0;  // where this piece of the volume lies in the file
    uint64_t length = 0;
};

// Where a volume's bytes are: the reader always; the file and the volume's pieces in it when
// the volume lies in a file read at its offsets (positioned reads, from any thread).
struct VolumeSource {
    VolumeReader read;
    intptr_t file = -1;
    std::vector<VolumeExtent> extents;  // in the volume's order
};

// The volume inside a disc image (the image must outlive the source), and a loose volume file.
VolumeSource image_volume_source(const IsoImage& image, const IsoEntry& volume);
VolumeSource file_volume_source(intptr_t handle, uint64_t size);

struct UnpackedFile {
    bool read = false;      // false: the stored bytes could not be read (or had no memory)
    bool unpacked = false;  // a packed file: the member inflated and passed its own checks
    std::wstring error;     // the inflater's text when it did not
    size_t length = 0;      // the bytes the file got (unpacked for a packed file)
    bool written = false;   // the file was written whole
    uint32_t write_error = 0;  // the system's code when it was not
};

class UnpackRun {
public:
    // Writes files[k] to paths[k] for every k below `count`; the lists must outlive the run (the
    // source is copied).
    UnpackRun(const VolumeSource& source, const std::vector<VolumeFile>& files, const std::vector<std::wstring>& paths,
              size_t count, const UnpackLimits& limits);
    // Stops as stop() does.
    ~UnpackRun();
    UnpackRun(const UnpackRun&) = delete;
    UnpackRun& operator=(const UnpackRun&) = delete;

    // The outcome of file `index` (below the count), written by the caller when no worker has
    // taken it yet. A packed file is written only when its member passed every check and gave
    // the listed size.
    const UnpackedFile& wait(size_t index);
    // No file is started after this; returns when those being written are done.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace install
