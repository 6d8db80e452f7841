#include "game/file/file_queue.h"

#include <cstring>

#include "game/base/game_heap.h"
#include "game/base/game_printf.h"
#include "game/file/file_load.h"
#include "game/file/file_neighbours.h"
#include "game/file/sound_bank.h"
#include "platform/kernel.h"

namespace {

FileQueueEntry g_static[kFileQueueStaticEntries];
FileQueueEntry** g_blocks = nullptr;  // blocks of 32 entries beyond the static ones
int32_t g_blockCapacity = 0;
int32_t g_blockCount = 0;
bool g_grew = false;
FileQueueEntry* g_head = nullptr;
int32_t g_queued = 0;

// The entry of slot n; entries beyond the static ones come in blocks from the game heap.
FileQueueEntry* entryForSlot(int32_t n) {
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
    return &g_static[n % kFileQueueStaticEntries];
}

}  // namespace

void fileQueueAdd(const char* path, void* buffer, int32_t size, FileQueueCallback callback, void* user, int kind) {
    int32_t slot;
    {
        int took = kernel_interrupts_off();
        slot = g_queued++;
        if (took) kernel_interrupts_on();
    }
    FileQueueEntry* entry = entryForSlot(slot);
    FileEntry found;
    fsFindEntryWaiting(path, &found);
    *entry = FileQueueEntry{nullptr, kind, int32_t(found.position), path, buffer, size, callback, user};
    int took = kernel_interrupts_off();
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
        void* result = nullptr;
        if (entry.kind == kQueuePlainLoad) {
            result = loadFile(entry.path, entry.buffer, entry.size, 1);
        } else if (entry.kind == kQueueSoundBank) {
            result = loadSoundBank(entry.path, soundBankAddress(entry.user), entry.buffer, entry.size);
        }
        if (entry.callback) entry.callback(entry.user, result);
    }
}

void fileQueueForget() {
    g_head = nullptr;
    g_queued = 0;
}
