// The unpacking queue: whatever the number of workers and the room ahead, the files come back
// in the list's order with the bytes one thread would give, failures in place, reads front to
// back and never further ahead than the room allows.
#include "launcher/install_unpack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "disc_fixture.h"
#include "volume_builder/gzip_pack.h"

namespace {

struct UnpackSource {
    std::string plain;   // the file's bytes
    bool packed = false;
    std::string stored;  // as it lies in the volume (empty: the plain bytes, or the member of them)
};

// An in-memory volume: each file's stored bytes at its own 2048-byte block.
struct UnpackVolume {
    std::vector<VolumeFile> files;
    std::string bytes;

    explicit UnpackVolume(const std::vector<UnpackSource>& sources) {
        for (const UnpackSource& s : sources) {
            std::string stored = !s.stored.empty() ? s.stored : s.packed ? gzip_pack(s.plain) : s.plain;
            VolumeFile file;
            file.path = "f" + std::to_string(files.size());
            file.position = uint32_t(bytes.size() / volume_block_size);
            file.size = uint32_t(s.plain.size());
            file.stored_size = uint32_t(stored.size());
            file.packed = s.packed;
            files.push_back(file);
            bytes += stored;
            bytes.resize((bytes.size() + volume_block_size - 1) / volume_block_size * volume_block_size + volume_block_size);
        }
    }
};

// Reads of the volume as the queue makes them: the file read and how many files the caller
// had taken by then.
struct UnpackReads {
    std::vector<std::pair<size_t, size_t>> made;  // (file index, files handed out)
    size_t handed = 0;
    size_t fail_at = size_t(-1);
};

VolumeReader unpack_reader(const UnpackVolume& volume, UnpackReads& reads) {
    return [&volume, &reads](uint64_t offset, void* buffer, uint32_t length) {
        size_t index = 0;
        while (index < volume.files.size() && uint64_t(volume.files[index].position) * volume_block_size != offset) ++index;
        reads.made.emplace_back(index, reads.handed);
        if (index == reads.fail_at || offset + length > volume.bytes.size()) return false;
        std::memcpy(buffer, volume.bytes.data() + offset, length);
        return true;
    };
}

std::vector<UnpackSource> mixed_sources() {
    std::vector<UnpackSource> out;
    for (int i = 0; i < 40; ++i) {
        const size_t size = i % 7 == 3 ? 0 : size_t(100 + i * 997 % 30000);
        out.push_back({pattern_bytes(size, uint32_t(i)), i % 3 != 0, ""});
    }
    out.push_back({pattern_bytes(400000, 99), true, ""});  // larger than the small rooms below
    out.push_back({"after the large one", false, ""});
    return out;
}

install::UnpackLimits unpack_case(unsigned workers, uint64_t bytes, size_t files) {
    install::UnpackLimits limits;
    limits.workers = workers;
    limits.bytes_in_flight = bytes;
    limits.files_in_flight = files;
    return limits;
}

const install::UnpackLimits unpack_cases[] = {
    unpack_case(0, 0, 1),              // one thread, one file at a time
    unpack_case(0, 1 << 20, 16),       // the caller inflates what it read ahead
    unpack_case(1, 1 << 20, 64),
    unpack_case(3, 4096, 64),          // room for about one small file: mostly one at a time
    unpack_case(3, 100000, 3),
    unpack_case(7, uint64_t(1) << 30, 1000),
};
}  // namespace

TEST(UnpackQueue, FilesComeBackInOrderWithTheirBytes) {
    const std::vector<UnpackSource> sources = mixed_sources();
    const UnpackVolume volume(sources);
    for (const install::UnpackLimits& limits : unpack_cases) {
        SCOPED_TRACE(testing::Message() << limits.workers << " workers, " << limits.bytes_in_flight << " bytes, "
                                        << limits.files_in_flight << " files");
        UnpackReads reads;
        install::UnpackQueue queue(unpack_reader(volume, reads), volume.files, limits);
        for (size_t i = 0; i < sources.size(); ++i) {
            const install::UnpackedFile& got = queue.next();
            ++reads.handed;
            ASSERT_TRUE(got.read) << i;
            if (sources[i].packed) {
                EXPECT_TRUE(got.unpacked) << i << ": " << wide_to_utf8(got.error);
            }
            ASSERT_EQ(std::string(reinterpret_cast<const char*>(got.bytes), got.length), sources[i].plain) << i;
        }
        // Every file read once, front to back.
        ASSERT_EQ(reads.made.size(), size_t(std::count_if(volume.files.begin(), volume.files.end(),
                                                          [](const VolumeFile& f) { return f.stored_size > 0; })));
        EXPECT_TRUE(std::is_sorted(reads.made.begin(), reads.made.end()));
        // Never ahead of the caller by more than the room: the files read but not yet taken
        // fit the bytes and the count, unless the one read was alone.
        for (const auto& [index, handed] : reads.made) {
            uint64_t held = 0;
            for (size_t k = handed; k <= index; ++k) {
                held += volume.files[k].stored_size + (volume.files[k].packed ? volume.files[k].size : 0);
            }
            if (index == handed) continue;
            EXPECT_LE(held, limits.bytes_in_flight) << "file " << index << " read when " << handed << " were taken";
            EXPECT_LE(index - handed + 1, limits.files_in_flight) << "file " << index;
        }
        const install::UnpackedFile& past = queue.next();
        EXPECT_FALSE(past.read);
    }
}

TEST(UnpackQueue, FailuresStayInPlace) {
    std::vector<UnpackSource> sources = mixed_sources();
    sources[5] = {pattern_bytes(3000, 5), true, "not a gzip member at all"};
    std::string cut = gzip_pack(pattern_bytes(3000, 6));
    cut[cut.size() - 8] ^= 1;  // the CRC no longer matches
    sources[6] = {pattern_bytes(3000, 6), true, cut};
    const UnpackVolume volume(sources);
    for (const install::UnpackLimits& limits : unpack_cases) {
        SCOPED_TRACE(testing::Message() << limits.workers << " workers");
        UnpackReads reads;
        reads.fail_at = 20;
        install::UnpackQueue queue(unpack_reader(volume, reads), volume.files, limits);
        for (size_t i = 0; i < 24; ++i) {
            const install::UnpackedFile& got = queue.next();
            ++reads.handed;
            SCOPED_TRACE(i);
            if (i >= 20) {
                // The failed read and everything after it: nothing further is read.
                EXPECT_FALSE(got.read);
                continue;
            }
            EXPECT_TRUE(got.read);
            if (i == 5) {
                EXPECT_FALSE(got.unpacked);
                EXPECT_EQ(got.error, L"not a gzip member");
            } else if (i == 6) {
                EXPECT_FALSE(got.unpacked);
                EXPECT_EQ(got.error, L"the unpacked data does not match its gzip check");
            } else {
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.bytes), got.length), sources[i].plain);
            }
        }
        EXPECT_EQ(reads.made.back().first, 20u);
    }
}

// A caller that stops early (a failed write, a cancel) leaves with members still being
// inflated: the queue finishes them and ends its threads before it is gone.
TEST(UnpackQueue, StoppingEarlyEndsTheWorkers) {
    std::vector<UnpackSource> sources;
    for (int i = 0; i < 12; ++i) sources.push_back({pattern_bytes(200000, uint32_t(i)), true, ""});
    const UnpackVolume volume(sources);
    for (int taken = 0; taken < 3; ++taken) {
        UnpackReads reads;
        install::UnpackQueue queue(unpack_reader(volume, reads), volume.files, unpack_case(4, uint64_t(1) << 30, 64));
        for (int i = 0; i < taken; ++i) EXPECT_TRUE(queue.next().unpacked);
    }
}
