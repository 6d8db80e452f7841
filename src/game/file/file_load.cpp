/*
 * Loads files from the game volume through one reader thread and a single request slot. loadFile
 * looks the file up, fills the slot with interrupts off, signals the reader and sleeps on a waiter
 * record; the reader copies the request, reads or unpacks the file, publishes the result and wakes
 * every waiter on the list. A caller that finds the slot taken waits for that load and then starts
 * over. fileSystemInit has to run first, since it creates the semaphore and the thread.
 */
#include "game/file/file_load.h"

#include <cstdio>
#include <cstring>

#include "base/data/inflate.h"
#include "base/log/log.h"
#include "base/stdlib/game_printf.h"
#include "console/memcard/memcard_calls.h"
#include "console/storage/cd_stream.h"
#include "game/file/inflate_loader.h"
#include "game/file/memcard_library.h"
#include "kernel/game_heap.h"
#include "kernel/kernel.h"

namespace {

// The reader runs at 4 and moves itself to 9 just for the unpacking.
constexpr int kReaderPriority = 4, kUnpackPriority = 9;
constexpr int kReaderStack = 32768;
constexpr uint32_t kChunk = 8192;
// Plain reads go in pieces of this size, and a cancel takes effect between two pieces.
constexpr uint32_t kPiece = 262144;

struct LoadRequest {
    int32_t pending;
    GameVolume* volume;
    char path[512];
    FileEntry entry;
    void* buffer;
    int32_t size;
    // Set when loadFile allocated the buffer itself; the reader then frees it if the load fails or
    // is cancelled.
    int32_t ownBlock;
    int32_t unpack;
};

// All of it changes only with interrupts off.
LoadRequest g_request;
int32_t g_busy = 0;
volatile int32_t g_cancel = 0;
void* g_lastResult = nullptr;
int32_t g_lastStatus = kLoadDone;
int32_t g_lastCount = 0;
// The records live on the sleeping threads' stacks, so each stays valid only until its thread
// field becomes -1.
LoadWaiter* g_waiters = nullptr;
bool g_started = false;
int g_readerSema = -1;

void addWaiter(LoadWaiter* waiter) {
    waiter->next = g_waiters;
    g_waiters = waiter;
}

// Sleeps until the reader has filled the record in.
void sleepUntilDone(LoadWaiter* waiter) {
    // The record decides, not the wakeup: a thread woken for another reason goes back to sleep.
    for (;;) {
        {
            KernelInterruptsOff off;
            if (waiter->thread == -1) return;
        }
        kernel_sleep_thread();
    }
}

// A whole member whose trailer does not match the bytes it unpacked to.
constexpr int kTrailerMismatch = -2;

void logInflateError(const char* host, int error, int32_t size) {
    // A damaged file is reported once, however often it is loaded.
    if (!log_once("inflate", host)) return;
    if (error == GZIP::kInflateOutputFull) {
        gamePrintf("PC: %s.gz unpacks to more than %d bytes: cut there\n", host, size);
        return;
    }
    const char* why = error == kTrailerMismatch               ? "its CRC-32 or size does not match"
                      : error == GZIP::kInflateTablesTooBig    ? "Huffman tables over the arena"
                      : error == GZIP::kInflateDistanceTooFar ? "a distance before the start"
                      : error == GZIP::kInflateDamaged        ? "it ends early or holds bad codes"
                                                               : "it unpacks to fewer bytes than it says";
    gamePrintf("PC: %s.gz is damaged (%s): unpacked in part\n", host, why);
}

// One load, on the reader thread: the status it ends with and the bytes read.
int32_t transfer(const LoadRequest& request, int32_t* count) {
    *count = 0;
    if (!request.pending) return kLoadDone;
    char host[512];
    fsHostPath(request.path, host, sizeof host);
    char streamPath[512];
    // A packed file is opened under its name with .gz added; the plain host name serves the log.
    fsHostPath(request.path, streamPath, sizeof streamPath, request.unpack ? ".gz" : nullptr);
    int stream = cd_stream_open(0, request.entry.storedSize, 0, streamPath);
    // A stream that could not open reads only zeros: that is no load.
    if (stream < 0 || !cd_stream_readable(stream)) {
        if (log_once("open", streamPath)) gamePrintf("PC: %s could not be opened: not loaded\n", streamPath);
        if (stream >= 0) cd_stream_close(stream);
        return kLoadFailed;
    }
    int32_t status = kLoadDone;
    if (request.buffer && request.unpack) {
        int self = kernel_current_thread_id();
        kernel_change_priority(self, kUnpackPriority);
        alignas(4) uint8_t input[kChunk];
        GZIP::InflateLoader loader(stream, request.buffer, uint32_t(request.size), input, kChunk);
        kernel_change_priority(self, kReaderPriority);
        *count = int32_t(loader.produced());
        int error = loader.error;
        // The buffer may be larger than the file or cut it short: a 100-byte file in a 128-byte
        // buffer must yield 100 bytes, in a 64-byte buffer 64.
        uint32_t expected = request.entry.size < uint32_t(request.size) ? request.entry.size : uint32_t(request.size);
        if (error == GZIP::kInflateOk && loader.produced() < expected) error = -1;
        if (error == GZIP::kInflateOk) {
            // A damaged member can decode cleanly to the right length: only its trailer tells.
            uint32_t crc = 0, isize = 0;
            if (!loader.readTrailer(&crc, &isize) || isize != loader.produced() ||
                gzip_crc32(0, request.buffer, loader.produced()) != crc) {
                error = kTrailerMismatch;
            }
        }
        if (error != GZIP::kInflateOk) logInflateError(host, error, request.size);
        // A damaged member is no load: the rest of the buffer would be whatever was there.
        if (error != GZIP::kInflateOk && error != GZIP::kInflateOutputFull) status = kLoadFailed;
    } else if (request.buffer) {
        auto* out = static_cast<uint8_t*>(request.buffer);
        for (int32_t done = 0; done < request.size;) {
            if (g_cancel) break;
            int32_t piece = request.size - done < int32_t(kPiece) ? request.size - done : int32_t(kPiece);
            *count += cd_stream_read(stream, out + done, piece);
            // Advances by the bytes asked for, so a short read cannot keep the loop going; count
            // holds what was really read.
            done += piece;
        }
    }
    cd_stream_close(stream);
    return status;
}

void readerThread(void*) {
    for (;;) {
        kernel_wait_sema(g_readerSema);
        LoadRequest request;
        {
            KernelInterruptsOff off;
            // The copy lets the transfer run with interrupts on.
            request = g_request;
            for (LoadWaiter* w = g_waiters; w; w = w->next) w->status = kLoadLoading;
        }
        int32_t count = 0;
        int32_t status = transfer(request, &count);
        LoadWaiter* waiters;
        {
            KernelInterruptsOff off;
            g_busy = 0;
            g_request.pending = 0;
            void* result = request.buffer;
            // A cancel that arrives after the last byte still counts, and it also replaces a
            // failed status.
            if (g_cancel) status = kLoadCancelled;
            if (status != kLoadDone) {
                if (request.ownBlock && request.buffer) gameHeapFree(request.buffer);
                // A cancelled load gives a caller's buffer back with what was read; a failed
                // one gives nothing.
                if (request.ownBlock || status == kLoadFailed) result = nullptr;
            }
            g_lastResult = result;
            g_lastStatus = status;
            g_lastCount = count;
            waiters = g_waiters;
            g_waiters = nullptr;
        }
        while (waiters) {
            // Next and thread are read before the record is released, because its owner may return
            // and reuse that stack as soon as thread is -1. The g_last values hold through this
            // loop: a new request may fill the slot meanwhile, but this same thread serves it only
            // afterwards.
            LoadWaiter* next = waiters->next;
            int thread = waiters->thread;
            {
                KernelInterruptsOff off;
                waiters->status = g_lastStatus;
                waiters->result = g_lastResult;
                waiters->count = g_lastCount;
                waiters->thread = -1;  // the record may be gone from here on
            }
            kernel_wakeup_thread(thread);
            waiters = next;
        }
    }
}

}  // namespace

void fileSystemInit(const char* volumeFileName) {
    if (g_started) return;
    g_started = true;
    fso_open(&gameVolume, 3, volumeFileName, 0);
    memcardLibraryStart();
    // The semaphore must exist before the thread starts, as waiting on it is the first thing the
    // reader does.
    g_readerSema = createSemaphoreRetrying(0);
    void* stack = gameHeapMemalign(64, kReaderStack);
    thread_start_retry(readerThread, nullptr, kReaderPriority, stack, kReaderStack);
}

// Blocks until the load ends. Without a buffer it allocates one, which the caller then owns; a
// size of 0 means the whole file. Null means not found, failed or out of memory, or cancelled in a
// block of its own; a cancelled load into the caller's buffer still returns that buffer.
void* loadFile(const char* path, void* buffer, int32_t size, int unpack, GameVolume* volume) {
    for (;;) {
        FileEntry entry;
        if (!fsFindEntryWaiting(path, &entry, volume)) return nullptr;
        bool packed = unpack && (entry.flags & kFileEntryPacked);
        int32_t n = int32_t(packed ? entry.size : entry.storedSize);
        int32_t loadSize = size;
        if (size == 0) {
            // Rounds up to a multiple of 64: 100 bytes become 128.
            loadSize = (n + 63) & ~63;
        } else if (size < n) {
            char key[512];
            fsHostPath(path, key, sizeof key);
            if (log_once("cut", key)) gamePrintf("PC: %s is %d bytes, read into %d\n", path, n, size);
        }
        void* target = buffer;
        bool own = false;
        if (!target) {
            // If this fails, the request still goes to the reader, which reads nothing for a null
            // buffer and hands null back.
            target = gameHeapMemalign(64, size_t(loadSize));
            own = target != nullptr;
            if (!target && log_once("nomem", path)) gamePrintf("PC: no memory for %s (%d bytes)\n", path, loadSize);
        }
        LoadWaiter waiter{nullptr, kLoadRegistered, nullptr, 0, kernel_current_thread_id()};
        bool submitted = false;
        {
            KernelInterruptsOff off;
            if (!g_busy) {
                g_request.pending = 1;
                g_request.volume = volume;
                std::snprintf(g_request.path, sizeof g_request.path, "%s", path);
                g_request.entry = entry;
                g_request.buffer = target;
                g_request.size = loadSize;
                g_request.ownBlock = own;
                g_request.unpack = packed;
                g_cancel = 0;
                g_busy = 1;
                // The waiter joins in the same interrupts-off stretch that fills the slot; added
                // later, it could miss the end of the load and sleep for good.
                addWaiter(&waiter);
                submitted = true;
            }
        }
        // Another load holds the slot. The block is given back before waiting, and the next round
        // looks the file up and allocates again.
        if (!submitted) {
            if (own) gameHeapFree(target);
            fileLoadWait();
            continue;
        }
        kernel_signal_sema(g_readerSema);
        sleepUntilDone(&waiter);
        return waiter.result;
    }
}

// Reads no more than the smaller of the buffer and the rounded file size.
void* loadFileBounded(const char* path, void* buffer, int32_t size, int unpack, GameVolume* volume) {
    if (!buffer) return loadFile(path, nullptr, 0, unpack, volume);
    int32_t rounded = int32_t(fileSizeRounded(path, unpack));
    int32_t n = size < rounded ? size : rounded;
    // A 0 passed on to loadFile would mean the whole file and ignore the bound.
    if (n <= 0) return buffer;
    return loadFile(path, buffer, n, unpack, volume);
}

// Falls back to a new block when the file is larger than the buffer. ownBlock is 1 only then,
// telling the caller that the result is not its buffer and has to be freed separately.
void* loadFileFit(const char* path, void* buffer, int32_t size, int unpack, GameVolume* volume, int* ownBlock) {
    if (ownBlock) *ownBlock = 0;
    int32_t n = int32_t(fileLoadSize(path, unpack));
    if (n <= size) return loadFile(path, buffer, size, unpack, volume);
    char key[512];
    fsHostPath(path, key, sizeof key);
    if (log_once("fit", key)) {
        gamePrintf("PC: %s is %d bytes, more than its %d-byte buffer: read into a block of its own\n", path, n, size);
    }
    void* block = loadFile(path, nullptr, 0, unpack, volume);
    if (ownBlock && block) *ownBlock = 1;
    return block;
}

// Only raises the flag and returns; follow it with fileLoadWait to be sure the load has ended. The
// next request accepted clears the flag.
void fileLoadCancel() {
    KernelInterruptsOff off;
    if (g_busy) g_cancel = 1;
}

// Joins the waiters of the load now running, or returns at once when there is none. Another thread
// may start a new load before this one runs again.
void fileLoadWait() {
    LoadWaiter waiter{nullptr, kLoadRegistered, nullptr, 0, kernel_current_thread_id()};
    {
        KernelInterruptsOff off;
        if (!g_busy) return;
        addWaiter(&waiter);
    }
    sleepUntilDone(&waiter);
}

int32_t fileLoadLastStatus() {
    KernelInterruptsOff off;
    return g_lastStatus;
}

int32_t fileLoadLastCount() {
    KernelInterruptsOff off;
    return g_lastCount;
}

// Resets the state without waking waiters or freeing a request's block, so no load may be running.
// Clearing g_started lets fileSystemInit build the semaphore and the thread anew.
void fileLoadsForget() {
    g_request = LoadRequest{};
    g_busy = 0;
    g_cancel = 0;
    g_lastResult = nullptr;
    g_lastStatus = kLoadDone;
    g_lastCount = 0;
    g_waiters = nullptr;
    g_started = false;
    g_readerSema = -1;
    gameVolumeClose(&gameVolume);
    // The card front and the card calls hold console semaphores of the kernel being reset.
    memcardLibraryForget();
    memcard_calls_forget();
}
