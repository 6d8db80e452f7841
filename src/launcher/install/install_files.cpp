/*
 * Builds the installer's paths, writes files, retries moves and makes readers for volumes, on top
 * of system calls that each platform supplies. Writes pass through create, append, close, with a
 * flush and a move added where the final name must only ever hold a whole file. The one piece of
 * shared state is the write fault rule, guarded by a mutex and an atomic flag.
 */
#include "launcher/install/install_files.h"

#include <atomic>
#include <mutex>

#include "base/text/util.h"
#include "files/disc/iso9660_file.h"

namespace install {

namespace {

class SystemClock : public RetryClock {
public:
    uint64_t now_ms() override { return tick_ms(); }
    // The qualifier is needed: a plain sleep_ms would name this method and call itself without
    // end.
    void sleep_ms(uint32_t ms) override { install::sleep_ms(ms); }
};

bool ends_with_separator(const std::wstring& path) {
    return !path.empty() && (path.back() == L'\\' || path.back() == L'/');
}

}  // namespace

std::wstring tr_format2(const std::wstring& format, const std::wstring& a, const std::wstring& b) {
    std::wstring out = tr_wide(format);
    size_t at = out.find(L"%s");
    if (at == std::wstring::npos) return out;
    out.replace(at, 2, a);
    // Searching on from behind a keeps its text intact: "%s in %s" with "50%s" and "X" gives "50%s
    // in X".
    at = out.find(L"%s", at + a.size());
    if (at != std::wstring::npos) out.replace(at, 2, b);
    return out;
}

// An empty folder gives the bare name, without a leading separator that would make it a path from
// the root.
std::wstring join_path(const std::wstring& folder, const std::wstring& name) {
    if (folder.empty() || ends_with_separator(folder)) return folder + name;
    return folder + path_separator + name;
}

std::wstring full_folder_path(const std::wstring& path) {
    std::wstring full = full_path(path, 1040);
    if (!full.empty() && !ends_with_separator(full)) full.push_back(path_separator);
    return full;
}

bool write_file(const std::wstring& path, const void* bytes, size_t length, uint32_t& error) {
    const intptr_t file = create_new_file(path, error);
    if (file == new_file_none) return false;
    const bool written = append_to_file(file, bytes, length, error);
    // The close has its own code so that it cannot overwrite that of a failed append, which is the
    // one reported.
    uint32_t close_error = 0;
    const bool closed = close_new_file(file, close_error);
    if (written && !closed) error = close_error;
    return written && closed;
}

bool write_file_via_part(const std::wstring& path, const std::string& bytes, uint32_t& error) {
    std::wstring part = path + L".part";
    // Removes what an interrupted run may have left; the result is ignored, as usually nothing is
    // there.
    delete_file(part);
    const intptr_t file = create_new_file(part, error);
    if (file == new_file_none) return false;
    // The flush must come before the close and the move, while the handle is still open.
    bool written = append_to_file(file, bytes.data(), bytes.size(), error) && flush_new_file(file, error);
    uint32_t close_error = 0;
    if (!close_new_file(file, close_error) && written) {
        error = close_error;
        written = false;
    }
    if (!written) {
        delete_file(part);
        return false;
    }
    if (!move_path(part, path, true, error)) {
        delete_file(part);
        return false;
    }
    return true;
}

namespace {
std::mutex g_fault_lock;
// Lets write_fault return without taking the lock while no rule is set.
std::atomic<bool> g_fault_set{false};
WriteFault g_fault;
}  // namespace

void set_write_fault(WriteFault rule) {
    std::lock_guard<std::mutex> hold(g_fault_lock);
    g_fault = std::move(rule);
    g_fault_set.store(bool(g_fault));
}

uint32_t write_fault(const std::wstring& path) {
    if (!g_fault_set.load()) return 0;
    WriteFault rule;
    {
        std::lock_guard<std::mutex> hold(g_fault_lock);
        // The rule is copied and then called outside the lock, so it may itself call
        // set_write_fault without a deadlock. It is tested again below because it can be cleared
        // after the flag was read.
        rule = g_fault;
    }
    return rule ? rule(path) : 0;
}

// Tries at least once, whatever the clock says. After a timeout or a cancel, error still holds the
// last attempt's code, so a caller must ask the listener to tell a cancel apart.
bool move_with_retry(const MoveAttempt& attempt, Listener* listener, RetryClock& clock, uint32_t& error) {
    uint64_t start = clock.now_ms();
    bool told = false;
    for (;;) {
        if (attempt(error)) return true;
        if (error != error_access_denied && error != error_sharing_violation) return false;
        // Checked only after a failed try: if tries take no time, the one at 120000 ms is still
        // followed by a last one at 120250.
        if (clock.now_ms() - start > move_retry_limit_ms) return false;
        if (listener && listener->cancel_requested()) return false;
        if (!told && listener) {
            listener->status(tr_wide(L"Putting the game files in place: waiting for another program to let go of "
                                     L"them (the game, an antivirus scan?)..."));
        }
        told = true;
        clock.sleep_ms(move_retry_interval_ms);
    }
}

bool move_with_retry(const std::wstring& from, const std::wstring& to, Listener* listener, uint32_t& error) {
    SystemClock clock;
    // Passes false for replace, so an existing target makes the move fail.
    return move_with_retry([&](uint32_t& e) { return move_path(from, to, false, e); }, listener, clock, error);
}

VolumeReader image_volume_reader(const IsoImage& image, const IsoEntry& volume) {
    // The entry is copied into the reader, while the image is held by reference.
    return [&image, volume](uint64_t offset, void* buffer, uint32_t length) {
        return iso9660_read(image, volume, offset, buffer, length, nullptr);
    };
}

// The reader does not own the handle, which must stay open as long as the reader is used.
VolumeReader file_volume_reader(intptr_t handle) {
    return [handle](uint64_t offset, void* buffer, uint32_t length) {
        auto* out = static_cast<uint8_t*>(buffer);
        while (length > 0) {
            uint32_t got = 0, error = 0;
            // No bytes before the length is complete means the file ended early. A count above the
            // request would make the subtraction below wrap.
            if (image_file_read_at(handle, offset, out, length, got, error) != 1 || got == 0 || got > length) {
                return false;
            }
            out += got;
            offset += got;
            length -= got;
        }
        return true;
    };
}

}  // namespace install
