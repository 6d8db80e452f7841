/*
 * Runs a save as a chain of create, write, flush, close and replace. The first step that fails
 * picks the word for the log line and makes the later steps fall through, but an opened file is
 * still closed and the temporary removed. A file-wide setting can make one step fail; it stays in
 * force until set back to None.
 */
#include "game/save/save_file.h"

#include <string>

#include "base/stdlib/game_printf.h"

namespace {

SaveFileStep g_failAt = SaveFileStep::None;

// An injected failure stands in for the step: the step's action is not done.
bool failing(SaveFileStep step) { return g_failAt == step; }

// Large saves are written in pieces so a failing disc is noticed where it fails.
constexpr size_t kChunk = 1 << 20;

}  // namespace

void save_file_fail_at(SaveFileStep step) { g_failAt = step; }

bool save_file_replace(const char* path, const void* data, size_t size) {
    // Null data is accepted only with size 0, which gives an empty file.
    if (!path || !*path || (!data && size)) return false;
    std::string temp = std::string(path) + ".tmp";
    save_file_os::Handle* file = failing(SaveFileStep::Create) ? nullptr : save_file_os::create(temp.c_str());
    if (!file) {
        save_file_os::remove(temp.c_str());
        gamePrintf("PC: save %s: the temporary file cannot be made: not saved\n", path);
        return false;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    bool ok = true;
    const char* failed = nullptr;
    // The last piece is the remainder: 2,500,000 bytes go out as 1,048,576 twice, then 402,848.
    for (size_t at = 0; ok && at < size; at += kChunk) {
        size_t n = size - at < kChunk ? size - at : kChunk;
        ok = !failing(SaveFileStep::Write) && save_file_os::write(file, bytes + at, n);
    }
    // The loop makes no pass for an empty save, so an injected write failure is looked at here.
    if (size == 0) ok = !failing(SaveFileStep::Write);
    if (!ok) failed = "written";
    if (ok && (failing(SaveFileStep::Flush) || !save_file_os::flush(file))) {
        ok = false;
        failed = "flushed";
    }
    // Closed even after a failure, because close also frees the handle.
    bool closed = save_file_os::close(file);
    if (ok && (failing(SaveFileStep::Close) || !closed)) {
        ok = false;
        failed = "closed";
    }
    if (ok && (failing(SaveFileStep::Replace) || !save_file_os::replace(temp.c_str(), path))) {
        ok = false;
        failed = "put in place";
    }
    if (!ok) {
        save_file_os::remove(temp.c_str());
        gamePrintf("PC: save %s: the file cannot be %s: not saved, the previous save is kept\n", path, failed);
    }
    return ok;
}

bool save_file_read(const char* path, std::vector<uint8_t>* out, size_t maxSize) {
    if (!path || !out) return false;
    return save_file_os::readAll(path, out, maxSize);
}
