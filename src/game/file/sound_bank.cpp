#include "game/file/sound_bank.h"

#include <cstdint>
#include <cstring>

#include "base/log/log.h"
#include "base/stdlib/game_printf.h"
#include "console/storage/cd_stream.h"
#include "console/storage/sound_upload.h"
#include "engine/sound/spu2.h"
#include "game/file/file_neighbours.h"
#include "game/file/game_volume.h"
#include "kernel/game_heap.h"

namespace {
// The header's fields up to the second table's pointer.
constexpr int32_t kBankTableFields = 40;

uint32_t bankWord(const uint8_t* bytes, int offset) {
    uint32_t value;
    std::memcpy(&value, bytes + offset, 4);
    return value;
}
}  // namespace

// The sound trace names what a load puts into sound memory, to say what a stray voice reads.
void spu_name_upload(uint32_t address, uint32_t length, const char* name) {
    spu2::name_upload(address, length, name);
}

void* loadSoundBankFile(const char* path, uint32_t address, void* buffer, int32_t size) {
    FileEntry entry;
    if (!fsFindEntryWaiting(path, &entry)) return buffer;
    char host[512];
    fsHostPath(path, host, sizeof host);
    int stream = cd_stream_open(0, entry.storedSize, 0, host);
    if (stream < 0 || !cd_stream_readable(stream)) {
        if (log_once("open", host)) gamePrintf("PC: %s could not be opened: not loaded\n", host);
        if (stream >= 0) cd_stream_close(stream);
        return buffer;
    }
    uint8_t first[32];
    cd_stream_read(stream, first, sizeof first);
    if (std::memcmp(first, "ENGN", 4) != 0 && std::memcmp(first, "INST", 4) != 0) {
        cd_stream_close(stream);
        return buffer;
    }
    // The word at +20 is the header's end as a pointer the file was written with: relative to the
    // base at +4, which a bank written at 0 leaves 0.
    const int64_t part = int64_t(bankWord(first, 20)) - int64_t(bankWord(first, 4));
    const int32_t headerSize = part < INT32_MIN ? INT32_MIN : part > INT32_MAX ? INT32_MAX : int32_t(part);
    // The header holds at least its two tables' counts and pointers.
    if (headerSize < kBankTableFields) {
        if (log_once("bank", host)) gamePrintf("PC: %s: a %d-byte sound bank header is damaged; not loaded\n", path, headerSize);
        cd_stream_close(stream);
        return buffer;
    }
    // The header's size comes from the file: it must lie within the file's stored bytes.
    if (uint32_t(headerSize) > entry.storedSize) {
        if (log_once("bank", host)) gamePrintf("PC: %s: a %d-byte sound bank header is damaged; not loaded\n", path, headerSize);
        cd_stream_close(stream);
        return buffer;
    }
    void* header = buffer;
    if (buffer && size == 0) {
        // A caller's buffer of unknown room cannot take a size read from the file.
        if (log_once("bankroom", host)) {
            gamePrintf("PC: %s: its %d-byte sound bank header goes into a block of its own (the buffer's size is not given)\n",
                       path, headerSize);
        }
        header = nullptr;
    } else if (size != 0 && size < headerSize) {
        if (log_once("bankbuf", host)) {
            gamePrintf("PC: %s: its %d-byte sound bank header is bigger than the %d-byte buffer: read into a block of its own\n",
                       path, headerSize, size);
        }
        header = nullptr;
    }
    if (!header) {
        header = gameHeapMemalign(64, size_t(headerSize));
        if (!header) {
            gamePrintf("PC: no memory for the %d-byte header of %s\n", headerSize, path);
            cd_stream_close(stream);
            return nullptr;
        }
    }
    auto* bytes = static_cast<uint8_t*>(header);
    cd_stream_read(stream, bytes + 32, headerSize - 32);
    std::memcpy(bytes, first, sizeof first);
    uint32_t samples = bankWord(bytes, 16);
    spu_name_upload(address, samples, path);
    spu_upload(stream, address, int32_t(samples), 1);
    cd_stream_close(stream);
    return header;
}
