// The unpacking run: whatever the number of workers and the room, each file is written with
// the bytes one thread would give and its outcome comes back in place, from a reader of memory
// (its calls never overlapping) as from a volume file read through views and system copies.
#include "launcher/run/install_unpack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <cstring>

#include "disc_fixture.h"
#include "install_fixture.h"
#include "files/disc/iso9660_file.h"
#include "launcher/install/install_files.h"
#include "volume_builder/gzip_pack.h"
#ifndef _WIN32
#include <random>

#include "support/zlib_reference.h"
#endif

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

// The reader's calls as the run makes them: how many, and whether two ever overlapped.
struct UnpackReads {
    std::atomic<int> calls{0}, inside{0};
    std::atomic<uint64_t> bytes{0};
    std::atomic<bool> overlapped{false};
    size_t fail_at = size_t(-1);
};

install::VolumeSource memory_source(const UnpackVolume& volume, UnpackReads& reads) {
    install::VolumeSource source;
    source.read = [&volume, &reads](uint64_t offset, void* buffer, uint32_t length) {
        if (reads.inside.fetch_add(1) != 0) reads.overlapped = true;
        ++reads.calls;
        reads.bytes += length;
        size_t index = 0;
        while (index < volume.files.size() && uint64_t(volume.files[index].position) * volume_block_size != offset) ++index;
        const bool ok = index != reads.fail_at && offset + length <= volume.bytes.size();
        if (ok) std::memcpy(buffer, volume.bytes.data() + offset, length);
        reads.inside.fetch_sub(1);
        return ok;
    };
    return source;
}

std::vector<UnpackSource> mixed_sources() {
    std::vector<UnpackSource> out;
    for (int i = 0; i < 40; ++i) {
        const size_t size = i % 7 == 3 ? 0 : size_t(100 + i * 997 % 30000);
        out.push_back({pattern_bytes(size, uint32_t(i)), i % 3 != 0, ""});
    }
    out.push_back({pattern_bytes(5000000, 99), true, ""});  // started first, larger than the small rooms
    out.push_back({pattern_bytes(4500000, 98), false, ""});
    out.push_back({"after the large ones", false, ""});
    return out;
}

install::UnpackLimits unpack_case(unsigned workers, unsigned writers, uint64_t bytes, size_t piece = 0) {
    install::UnpackLimits limits;
    limits.workers = workers;
    limits.writers = writers;
    limits.bytes_in_flight = bytes;
    limits.piece_bytes = piece;
    return limits;
}

const install::UnpackLimits unpack_cases[] = {
    unpack_case(0, 0, 0),                // the caller unpacks and writes every file
    unpack_case(1, 1, 1 << 20),
    unpack_case(3, 2, 4096),             // room for about one small file: mostly one at a time
    unpack_case(7, 4, uint64_t(1) << 30),
    // Pieces of 64 KiB (the 5 MB member in about eighty, back-references reaching into the
    // piece before), by the caller's thread alone and by several.
    unpack_case(0, 0, 0, 65536),
    unpack_case(4, 3, uint64_t(1) << 30, 65536),
};

std::vector<std::wstring> paths_in(const TempFolder& t, size_t count) {
    std::vector<std::wstring> paths;
    for (size_t i = 0; i < count; ++i) paths.push_back(t.wide_at("f" + std::to_string(i)));
    return paths;
}

// The volume as a file of its own, opened as the launcher opens a loose volume.
struct VolumeOnDisk {
    intptr_t handle = image_file_none;
    VolumeOnDisk(const TempFolder& t, const std::string& bytes) {
        write_text(t.at("volume.vol"), bytes);
        uint32_t error = 0;
        EXPECT_TRUE(image_file_open(t.wide_at("volume.vol"), handle, error));
    }
    ~VolumeOnDisk() { image_file_close(handle); }
};
}  // namespace

// Limits a test or benchmark sets are the ones the run uses until they are cleared; cleared,
// the defaults again.
TEST(UnpackRun, SetLimitsHoldUntilCleared) {
    const auto same = [](const install::UnpackLimits& a, const install::UnpackLimits& b) {
        return a.workers == b.workers && a.writers == b.writers && a.bytes_in_flight == b.bytes_in_flight &&
               a.piece_bytes == b.piece_bytes && a.stretch_bytes == b.stretch_bytes;
    };
    install::UnpackLimits set;
    set.workers = 3, set.writers = 1, set.bytes_in_flight = 12345, set.piece_bytes = 4096, set.stretch_bytes = 777;
    install::set_unpack_limits(&set);
    EXPECT_TRUE(same(install::unpack_limits(), set));
    install::set_unpack_limits(nullptr);
    EXPECT_TRUE(same(install::unpack_limits(), install::default_unpack_limits()));
    EXPECT_FALSE(same(install::unpack_limits(), set));
}

TEST(UnpackRun, EveryFileIsWrittenWithItsBytes) {
    const std::vector<UnpackSource> sources = mixed_sources();
    const UnpackVolume volume(sources);
    for (bool on_disk : {false, true}) {
        for (const install::UnpackLimits& limits : unpack_cases) {
            SCOPED_TRACE(testing::Message() << (on_disk ? "volume file, " : "memory, ") << limits.workers << " workers, "
                                            << limits.writers << " writers, " << limits.bytes_in_flight << " bytes, pieces of "
                                            << limits.piece_bytes);
            TempFolder t("unpack_run");
            VolumeOnDisk disk(t, volume.bytes);
            UnpackReads reads;
            const install::VolumeSource source =
                on_disk ? install::file_volume_source(disk.handle, volume.bytes.size()) : memory_source(volume, reads);
            const std::vector<std::wstring> paths = paths_in(t, sources.size());
            install::UnpackRun run(source, volume.files, paths, paths.size(), limits);
            for (size_t i = 0; i < sources.size(); ++i) {
                const install::UnpackedFile& got = run.wait(i);
                ASSERT_TRUE(got.read) << i;
                if (sources[i].packed) {
                    EXPECT_TRUE(got.unpacked) << i << ": " << wide_to_utf8(got.error);
                }
                EXPECT_TRUE(got.written) << i;
                EXPECT_EQ(got.length, sources[i].plain.size()) << i;
                ASSERT_EQ(read_text(t.at("f" + std::to_string(i))), sources[i].plain) << i;
            }
            // Through memory, every stored byte read once, one read at a time; from a file,
            // nothing through the reader.
            EXPECT_FALSE(reads.overlapped);
            uint64_t stored = 0;
            for (const VolumeFile& f : volume.files) stored += f.stored_size;
            EXPECT_EQ(uint64_t(reads.bytes), on_disk ? 0 : stored);
        }
    }
}

// Each outcome stays with its file: a member that is no gzip member, one whose check fails, one
// whose trailer gives another size than the list's (not written), a read that fails.
TEST(UnpackRun, FailuresStayInPlace) {
    std::vector<UnpackSource> sources = mixed_sources();
    sources[5] = {pattern_bytes(3000, 5), true, "not a gzip member at all"};
    std::string cut = gzip_pack(pattern_bytes(3000, 6));
    cut[cut.size() - 8] ^= 1;  // the CRC no longer matches
    sources[6] = {pattern_bytes(3000, 6), true, cut};
    sources[7] = {pattern_bytes(3000, 7), true, gzip_pack(pattern_bytes(2999, 7))};
    UnpackVolume volume(sources);
    for (const install::UnpackLimits& limits : unpack_cases) {
        SCOPED_TRACE(testing::Message() << limits.workers << " workers, pieces of " << limits.piece_bytes);
        TempFolder t("unpack_failures");
        UnpackReads reads;
        reads.fail_at = 20;
        const std::vector<std::wstring> paths = paths_in(t, 24);
        install::UnpackRun run(memory_source(volume, reads), volume.files, paths, paths.size(), limits);
        for (size_t i = 0; i < 24; ++i) {
            const install::UnpackedFile& got = run.wait(i);
            SCOPED_TRACE(i);
            const bool exists = install::is_file(paths[i]);
            if (i == 20) {
                EXPECT_FALSE(got.read);
                EXPECT_FALSE(exists);
            } else if (i == 5 || i == 6) {
                EXPECT_TRUE(got.read);
                EXPECT_FALSE(got.unpacked);
                EXPECT_FALSE(got.written);
                EXPECT_EQ(got.error, i == 5 ? L"not a gzip member" : L"the unpacked data does not match its gzip check");
                EXPECT_FALSE(exists);
            } else if (i == 7) {
                EXPECT_TRUE(got.unpacked);
                EXPECT_EQ(got.length, 2999u);
                EXPECT_FALSE(got.written);
                EXPECT_FALSE(exists);
            } else {
                EXPECT_TRUE(got.written);
                EXPECT_EQ(read_text(t.at("f" + std::to_string(i))), sources[i].plain);
            }
        }
    }
}

// A large member written while it unpacks whose check fails only at its end: the pieces already
// written are deleted, as a file that was never started.
TEST(UnpackRun, AStreamedMemberThatFailsItsCheckLeavesNoFile) {
    const std::string plain = pattern_bytes(9000000, 3);
    std::string bad_crc = gzip_pack(plain);
    bad_crc[bad_crc.size() - 8] ^= 1;
    const std::vector<UnpackSource> sources = {{plain, true, bad_crc}, {plain, true, ""}};
    const UnpackVolume volume(sources);
    for (unsigned workers : {0u, 2u}) {
        SCOPED_TRACE(workers);
        TempFolder t("unpack_streamed");
        VolumeOnDisk disk(t, volume.bytes);
        const std::vector<std::wstring> paths = paths_in(t, 2);
        install::UnpackRun run(install::file_volume_source(disk.handle, volume.bytes.size()), volume.files, paths, 2,
                               unpack_case(workers, workers, uint64_t(1) << 30, 65536));
        const install::UnpackedFile& bad = run.wait(0);
        EXPECT_FALSE(bad.unpacked);
        EXPECT_FALSE(bad.written);
        EXPECT_EQ(bad.error, L"the unpacked data does not match its gzip check");
        EXPECT_FALSE(install::is_file(paths[0]));
        const install::UnpackedFile& good = run.wait(1);
        EXPECT_TRUE(good.written);
        EXPECT_EQ(read_text(t.at("f1")), plain);
    }
}

// A file that cannot be written (its folder is not there) tells the system's code.
TEST(UnpackRun, AFailedWriteTellsItsCode) {
    const std::vector<UnpackSource> sources = {{pattern_bytes(5000, 1), true, ""}, {pattern_bytes(5000, 2), false, ""}};
    const UnpackVolume volume(sources);
    TempFolder t("unpack_write");
    VolumeOnDisk disk(t, volume.bytes);
    for (bool on_disk : {false, true}) {
        UnpackReads reads;
        const std::vector<std::wstring> paths = {t.wide_at("none/f0"), t.wide_at("none/f1")};
        install::UnpackRun run(on_disk ? install::file_volume_source(disk.handle, volume.bytes.size())
                                       : memory_source(volume, reads),
                               volume.files, paths, paths.size(), unpack_case(2, 2, 1 << 20));
        for (size_t i = 0; i < 2; ++i) {
            const install::UnpackedFile& got = run.wait(i);
            EXPECT_TRUE(got.read);
            EXPECT_FALSE(got.written);
            EXPECT_EQ(got.write_error, error_path_not_found);
        }
    }
}

// A large stored file copied a room at a time whose volume ends before it does (a cut image):
// it was not read, and no part of it is left behind.
TEST(UnpackRun, ALargeStoredFileCutShortLeavesNoFile) {
    const std::vector<UnpackSource> sources = {{pattern_bytes(5000, 1), false, ""}, {pattern_bytes(7000000, 2), false, ""}};
    const UnpackVolume volume(sources);
    TempFolder t("unpack_cut");
    VolumeOnDisk disk(t, volume.bytes.substr(0, volume.bytes.size() - 3000000));
    for (unsigned workers : {0u, 2u}) {
        SCOPED_TRACE(workers);
        const std::vector<std::wstring> paths = {t.wide_at("a" + std::to_string(workers)), t.wide_at("b" + std::to_string(workers))};
        install::UnpackRun run(install::file_volume_source(disk.handle, volume.bytes.size()), volume.files, paths, 2,
                               unpack_case(workers, workers, uint64_t(1) << 30));
        EXPECT_TRUE(run.wait(0).written);
        const install::UnpackedFile& cut = run.wait(1);
        EXPECT_FALSE(cut.read);
        EXPECT_FALSE(cut.written);
        EXPECT_FALSE(install::is_file(paths[1]));
    }
}

// The workers unpack the files by themselves: before the caller asks for any file, every file
// has been read, and not on the caller's thread.
TEST(UnpackRun, TheWorkersUnpackWithoutTheCaller) {
    std::vector<UnpackSource> sources;
    for (int i = 0; i < 12; ++i) sources.push_back({pattern_bytes(20000, uint32_t(i)), i % 2 == 0, ""});
    const UnpackVolume volume(sources);
    TempFolder t("unpack_workers");
    std::mutex m;
    std::condition_variable seen;
    std::set<uint64_t> offsets;
    std::set<std::thread::id> threads;
    install::VolumeSource source;
    source.read = [&](uint64_t offset, void* buffer, uint32_t length) {
        if (offset + length > volume.bytes.size()) return false;
        std::memcpy(buffer, volume.bytes.data() + offset, length);
        std::lock_guard<std::mutex> hold(m);
        offsets.insert(offset / volume_block_size);
        threads.insert(std::this_thread::get_id());
        seen.notify_all();
        return true;
    };
    std::set<uint64_t> starts;
    for (const VolumeFile& f : volume.files) starts.insert(f.position);
    const std::vector<std::wstring> paths = paths_in(t, sources.size());
    install::UnpackRun run(source, volume.files, paths, paths.size(), unpack_case(3, 2, uint64_t(1) << 30));
    {
        std::unique_lock<std::mutex> hold(m);
        const bool all = seen.wait_for(hold, std::chrono::seconds(60), [&] {
            return std::includes(offsets.begin(), offsets.end(), starts.begin(), starts.end());
        });
        EXPECT_TRUE(all) << "files read before the caller asked: " << offsets.size() << " of " << starts.size();
        EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
        EXPECT_GE(threads.size(), 1u);
    }
    for (size_t i = 0; i < sources.size(); ++i) {
        const install::UnpackedFile& got = run.wait(i);
        EXPECT_TRUE(got.written) << i;
        EXPECT_EQ(read_text(t.at("f" + std::to_string(i))), sources[i].plain) << i;
    }
}

// A caller that stops early (a failed write, a cancel) leaves with files still being written:
// the run finishes them and ends its threads before it is gone, and starts no more.
TEST(UnpackRun, StoppingEarlyEndsTheWorkers) {
    std::vector<UnpackSource> sources;
    for (int i = 0; i < 12; ++i) sources.push_back({pattern_bytes(200000, uint32_t(i)), true, ""});
    const UnpackVolume volume(sources);
    for (int taken = 0; taken < 3; ++taken) {
        TempFolder t("unpack_stop");
        UnpackReads reads;
        const std::vector<std::wstring> paths = paths_in(t, sources.size());
        {
            install::UnpackRun run(memory_source(volume, reads), volume.files, paths, paths.size(),
                                   unpack_case(4, 2, uint64_t(1) << 30));
            for (int i = 0; i < taken; ++i) EXPECT_TRUE(run.wait(size_t(i)).written);
            run.stop();
            const int after_stop = reads.calls;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_EQ(int(reads.calls), after_stop);
        }
    }
}

#ifndef _WIN32
// Members zlib writes (blocks with codes of their own, as on the discs) cut into stretches of
// 64 KiB that the threads left without a job decode ahead: every file has its bytes and zlib's
// CRC of them, with room in the limit for many stretches, for a few, and for none.
TEST(UnpackRun, MembersCutIntoStretchesKeepTheirBytes) {
    std::vector<UnpackSource> sources;
    std::mt19937 random(4);
    std::string records(3000000, '\0');
    for (size_t i = 0; i + 16 <= records.size(); i += 16) {
        const uint32_t record[4] = {uint32_t(i / 16), uint32_t(random() % 64), uint32_t(0x3F800000u + random() % 4096), 7};
        std::memcpy(&records[i], record, 16);
    }
    std::string text;
    while (text.size() < 2000000) text += "lap " + std::to_string(random() % 100000) + (random() % 9 ? " " : "\n");
    sources.push_back({records, true, zlib_gzip(records, 6)});
    sources.push_back({text, true, zlib_gzip(text, 9)});
    for (int i = 0; i < 12; ++i) sources.push_back({pattern_bytes(20000 + size_t(i) * 3001, uint32_t(i)), i % 2 == 0, ""});
    const UnpackVolume volume(sources);
    for (uint64_t limit : {uint64_t(1) << 30, uint64_t(12) << 20, uint64_t(4096)}) {
        SCOPED_TRACE(limit);
        TempFolder t("unpack_stretches");
        VolumeOnDisk disk(t, volume.bytes);
        const std::vector<std::wstring> paths = paths_in(t, sources.size());
        install::UnpackLimits limits = unpack_case(7, 2, limit);
        limits.stretch_bytes = 65536;
        install::UnpackRun run(install::file_volume_source(disk.handle, volume.bytes.size()), volume.files, paths,
                               paths.size(), limits);
        for (size_t i = 0; i < sources.size(); ++i) {
            const install::UnpackedFile& got = run.wait(i);
            ASSERT_TRUE(got.written) << i << ": " << wide_to_utf8(got.error);
            const std::string written = read_text(t.at("f" + std::to_string(i)));
            EXPECT_EQ(zlib_crc32(written.data(), written.size()), zlib_crc32(sources[i].plain.data(), sources[i].plain.size())) << i;
            EXPECT_TRUE(written == sources[i].plain) << i;
        }
    }
}
#endif
