#include "game/file/file_queue.h"

#include <cstring>

#include "base/stdlib/game_printf.h"
#include "game/file/file_load.h"
#include "game/file/file_neighbours.h"
#include "game/file/sound_bank.h"
#include "kernel/game_heap.h"
#include "kernel/kernel.h"

namespace {

FileQueueEntry g_static[kFileQueueStaticEntries];
FileQueueEntry** g_blocks = nullptr;  // blocks of 32 entries beyond the static ones
int32_t g_blockCapacity = 0;
int32_t g_blockCount = 0;
bool g_grew = false;
FileQueueEntry* g_head = nullptr;
int32_t g_queued = 0;

// The entry of slot n; entries beyond the static ones come in blocks from the game heap. When
// the heap has none, a static entry is reused (*reused set).
FileQueueEntry* entryForSlot(int32_t n, bool* reused) {
    if (n < kFileQueueStaticEntries) return &g_static[n];
    if (!g_grew) {
        g_grew = true;
        gamePrintf("PC: file queue: more than %d loads queued (the PS2's entries); more kept\n", kFileQueueStaticEntries);
    }
    int32_t block = (n - kFileQueueStaticEntries) / kFileQueueStaticEntries;
    while (block >= g_blockCount) {
        if (g_blockCount == g_blockCapacity) {
            int32_t capacity = g_blockCapacity ? g_blockCapacity * 2 : 8;
            auto** grown = static_cast<FileQueueEntry**>(gameHeapAlloc(sizeof(FileQueueEntry*) * size_t(capacity)));
            if (!grown) break;
            if (g_blocks) {
                std::memcpy(grown, g_blocks, sizeof(FileQueueEntry*) * size_t(g_blockCount));
                gameHeapFree(g_blocks);
            }
            g_blocks = grown;
            g_blockCapacity = capacity;
        }
        auto* entries = static_cast<FileQueueEntry*>(gameHeapAlloc(sizeof(FileQueueEntry) * kFileQueueStaticEntries));
        if (!entries) break;
        g_blocks[g_blockCount++] = entries;
    }
    if (block < g_blockCount) return &g_blocks[block][(n - kFileQueueStaticEntries) % kFileQueueStaticEntries];
    gamePrintf("PC: file queue: no memory for entry %d; it reuses one\n", n);
    *reused = true;
    return &g_static[n % kFileQueueStaticEntries];
}

// With interrupts off: whether the entry still waits in the queue.
bool isQueued(const FileQueueEntry* entry) {
    for (const FileQueueEntry* e = g_head; e; e = e->next) {
        if (e == entry) return true;
    }
    return false;
}

void* loadEntry(int kind, const char* path, void* buffer, int32_t size, void* user) {
    if (kind == kQueuePlainLoad) return loadFile(path, buffer, size, 1);
    // A bank load's user is its bank record: the samples go to the record's sound address.
    if (kind == kQueueSoundBank) {
        const auto* bank = static_cast<const kzqx_sound::KZSOUNDINSTRUMENT*>(user);
        return loadSoundBankFile(path, bank->sound_address, buffer, size);
    }
    return nullptr;
}

}  // namespace

void fileQueueAdd(const char* path, void* buffer, int32_t size, FileQueueCallback callback, void* user, int kind) {
    FileEntry found;
    fsFindEntryWaiting(path, &found);
    fileQueueAddAt(int32_t(found.position), path, buffer, size, callback, user, kind);
}

void fileQueueAddAt(int32_t position, const char* path, void* buffer, int32_t size, FileQueueCallback callback,
                    void* user, int kind) {
    int32_t slot;
    {
        int took = kernel_interrupts_off();
        slot = g_queued++;
        if (took) kernel_interrupts_on();
    }
    bool reused = false;
    FileQueueEntry* entry = entryForSlot(slot, &reused);
    // A reused static entry, or a slot taken by an add from a completion callback during a drain
    // (the count dropped while later entries still wait), may still be queued.
    int took = kernel_interrupts_off();
    bool waiting = isQueued(entry);
    if (waiting) --g_queued;
    if (took) kernel_interrupts_on();
    if (waiting) {
        // Overwriting an entry that is still queued would lose its load and break the list:
        // this load runs now instead, out of its turn.
        gamePrintf("PC: file queue: %s loads at once (its entry is still queued)\n", path);
        void* result = loadEntry(kind, path, buffer, size, user);
        if (callback) callback(user, result);
        return;
    }
    *entry = FileQueueEntry{nullptr, kind, position, path, buffer, size, callback, user};
    took = kernel_interrupts_off();
    // After every entry of an equal place, so equal places load in the order they came.
    FileQueueEntry** at = &g_head;
    while (*at && (*at)->position <= entry->position) at = &(*at)->next;
    entry->next = *at;
    *at = entry;
    if (took) kernel_interrupts_on();
}

void fileQueueRun() {
    for (;;) {
        FileQueueEntry entry;
        {
            int took = kernel_interrupts_off();
            FileQueueEntry* head = g_head;
            if (head) {
                g_head = head->next;
                --g_queued;
                entry = *head;
            }
            if (took) kernel_interrupts_on();
            if (!head) return;
        }
        void* result = loadEntry(entry.kind, entry.path, entry.buffer, entry.size, entry.user);
        if (entry.callback) entry.callback(entry.user, result);
    }
}

void fileQueueForget() {
    g_head = nullptr;
    g_queued = 0;
    for (int32_t i = 0; i < g_blockCount; ++i) gameHeapFree(g_blocks[i]);
    gameHeapFree(g_blocks);
    g_blocks = nullptr;
    g_blockCount = 0;
    g_blockCapacity = 0;
    g_grew = false;
}
