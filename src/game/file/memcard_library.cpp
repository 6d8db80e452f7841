/*
 * Carries out memory-card operations for eight possible slots and keeps a record of what each card
 * last reported. An operation takes the card semaphore, finds its slot record, runs the console
 * card calls and hands the raw result to codeOf and record, which store the caller's code and
 * update the card's state. Alongside, memcardTick drives pollStep, which refreshes one slot at a
 * time and raises the changed flag. memcardLibraryStart has to come first: until pollStep has
 * counted a port's slots, slotOf finds none and the file operations answer kMemcardNoSlot.
 */
#include "game/file/memcard_library.h"

#include <cstring>
#include <string>

#include "console/memcard/memcard_calls.h"
#include "console/memcard/memcard_files.h"
#include "kernel/kernel.h"

namespace {

// As a listing position this lies above every smaller first, so the test first < listingPosition
// picks a restart.
constexpr int32_t kRestart = 2147483647;
constexpr int kPage = 32;

// Open modes of the console calls: read; create or replace a whole file for writing; read and
// write an existing file; create a missing one for writing.
constexpr int kOpenRead = 0x1;
constexpr int kOpenWhole = 0x702;
constexpr int kOpenInto = 0x103;
constexpr int kOpenCreate = 0x202;

// infoWanted makes the next refresh also ask for free space and format state. listingPosition is
// the index of the entry a continued listing would read next. bytesRead is -1 until a read
// succeeds.
struct SlotRecord {
    std::string listingPath;
    int32_t listingPosition = kRestart;
    int32_t listed = 0;
    int32_t bytesRead = -1;
    int32_t port = 0, slot = 0;
    bool infoWanted = true;
    int32_t type = 0;
    int32_t freeSpace = 0;
    bool formatted = false;
    int32_t changed = 0;
    int32_t result = 0;
};

struct PortRecord {
    int32_t port = 0;
    int32_t slotCount = 0;
    int32_t slotCursor = 0;
    SlotRecord slots[4];
};

struct Library {
    // The card semaphore (count 1): every card operation and poll step holds it for its whole
    // run. It is a console semaphore, not a system lock, because the card calls below wait on the
    // card lock of the console calls and may hand the processor to another game thread, which
    // must then wait here through the kernel instead of blocking the whole kernel.
    int lock = -1;
    int pollCursor = 0;
    PortRecord ports[2];
    int lastListed = -1;
    int ticks = 0;
    bool started = false;
};

Library& library() {
    static Library l;
    return l;
}

// Keeps its own copy of the semaphore id, so the one waited on is the one signalled even if the
// library's id changes meanwhile. With the id still -1, before the start, it locks nothing.
class CardLock {
public:
    CardLock() : sema_(library().lock) {
        if (sema_ >= 0) kernel_wait_sema(sema_);
    }
    ~CardLock() {
        if (sema_ >= 0) kernel_signal_sema(sema_);
    }
    CardLock(const CardLock&) = delete;
    CardLock& operator=(const CardLock&) = delete;

private:
    int sema_;
};

// Index 5 is port 1, slot 1, and gives null while that port reports a single slot. The caller must
// hold the card lock, since pollStep can reset the records.
SlotRecord* slotOf(int index) {
    if (index < 0 || index > 7) return nullptr;
    PortRecord& port = library().ports[index / 4];
    return index % 4 < port.slotCount ? &port.slots[index % 4] : nullptr;
}

// The back end's card-state results: changed, unformatted, and no card (its -10 among them).
bool cardStateError(int r) { return r == -1 || r == -2 || r <= -10; }

void clearCard(SlotRecord* s) {
    s->type = 0;
    s->freeSpace = 0;
    s->formatted = false;
}

// Takes the raw result beside the caller's code because the code no longer tells -1 from -2 or
// -10. Any negative result drops the listing in progress; -1 and anything from -10 down also clear
// the card's details, and -1 asks for them again.
void record(SlotRecord* s, int backend, int32_t code) {
    s->result = code;
    if (backend < 0) {
        s->listingPath.clear();
        s->listingPosition = kRestart;
    }
    if (backend <= -10) clearCard(s);
    if (backend == -1) {
        clearCard(s);
        s->infoWanted = true;
        s->changed = 1;
    }
}

// The caller's own failure code is used only for results that say nothing about the entry or the
// card: -4 gives kMemcardNoEntry, -1 gives kMemcardCardState, and -5 gives failure.
int32_t codeOf(int backend, int32_t failure) {
    if (backend >= 0) return kMemcardDone;
    if (backend == -4) return kMemcardNoEntry;
    if (cardStateError(backend)) return kMemcardCardState;
    return failure;
}

// Asks the console about one slot and folds the answer into its record, setting changed when the
// card differs. It never clears changed; memcardCheck and memcardTakeChanged do.
void refresh(SlotRecord* s) {
    bool want = s->infoWanted;
    s->infoWanted = false;
    int type = 0, freeClusters = 0, formatted = 0;
    int r = want ? mc_check(s->port, s->slot, &type, &freeClusters, &formatted)
                 : mc_check(s->port, s->slot, &type, nullptr, nullptr);
    // A full query that succeeds is followed by a bare one, and a result other than 0 there
    // replaces the first, so a card reported changed in between is still noticed.
    if (r == 0 && want) {
        int again = mc_check(s->port, s->slot, nullptr, nullptr, nullptr);
        if (again != 0) r = again;
    } else if (r == -1) {
        mc_check(s->port, s->slot, &type, &freeClusters, &formatted);
        s->changed = 1;
    } else if (r == -2) {
        type = type ? type : 2;
        freeClusters = 0;
        formatted = 0;
        s->changed = 1;
    } else if (r <= -10) {
        r = -11;
        type = freeClusters = formatted = 0;
    }
    if (r == -1) {
        s->type = type;
        s->changed = 1;
    } else if (r == 0) {
        s->type = type;
    } else {
        // Only the step from some card to none counts as a change here, so an empty slot does not
        // raise the flag again at each poll.
        if (s->type != 0) s->changed = 1;
        s->type = r == -2 ? type : 0;
        freeClusters = 0;
        formatted = 0;
    }
    // An ordinary poll that finds nothing new did not ask for these two, so its locals are still 0
    // and must not overwrite the known values.
    if (want || r != 0) {
        s->freeSpace = freeClusters;
        s->formatted = formatted != 0;
    }
}

// Refreshes one slot, then moves to the port's next slot or, after its last, to the other port.
// With one slot in each port the steps alternate 0, 1, 0, 1.
void pollStep() {
    Library& l = library();
    PortRecord& port = l.ports[l.pollCursor];
    int count = mc_port_valid(port.port);
    count = count > 4 ? 4 : count;
    // A different slot count means other hardware on the port, so all four records start afresh,
    // with infoWanted set and their port and slot numbers filled in.
    if (count != port.slotCount) {
        port.slotCount = count;
        for (int i = 0; i < 4; ++i) {
            port.slots[i] = SlotRecord{};
            port.slots[i].port = port.port;
            port.slots[i].slot = i;
        }
        port.slotCursor = 0;
    }
    if (port.slotCursor < port.slotCount) refresh(&port.slots[port.slotCursor]);
    if (++port.slotCursor >= port.slotCount) {
        port.slotCursor = 0;
        l.pollCursor = 1 - l.pollCursor;
    }
}

void toEntry(const memcard_dir_entry& from, MemcardEntry* to) {
    std::memset(to, 0, sizeof *to);
    std::memcpy(to->created, &from.created, 8);
    std::memcpy(to->modified, &from.modified, 8);
    to->size = from.size;
    to->attributes = from.attributes;
    // The value is taken by its byte position, 28, in the console's record.
    std::memcpy(&to->value, reinterpret_cast<const uint8_t*>(&from) + 28, 4);
    std::memcpy(to->name, from.name, sizeof from.name);
    to->name[sizeof to->name - 1] = 0;
}

// Every operation that can change a card asks for its information again; every one but a
// listing forgets the listing in progress.
void changing(SlotRecord* s) {
    s->infoWanted = true;
    s->listingPath.clear();
    s->listingPosition = kRestart;
}

}  // namespace

namespace {
// The caller holds the card lock. Eight steps reach every slot even when both ports have four;
// with fewer slots some are polled more than once.
void startLocked(Library& l) {
    l.started = true;
    l.pollCursor = 0;
    l.lastListed = -1;
    l.ticks = 0;
    for (int p = 0; p < 2; ++p) {
        l.ports[p] = PortRecord{};
        l.ports[p].port = p;
    }
    for (int i = 0; i < 8; ++i) pollStep();
}
}  // namespace

void memcardLibraryStart() {
    Library& l = library();
    if (l.started) return;
    mc_init();
    // Made before the guard below, which reads the id when it is constructed.
    l.lock = createSemaphoreRetrying(1);
    CardLock guard;
    startLocked(l);
}

// Takes no lock itself. With the id back at -1, later guards pass without waiting until the next
// start makes a semaphore.
void memcardLibraryForget() {
    Library& l = library();
    l.started = false;
    l.lock = -1;
}

void memcardLibraryRestartForTest() {
    Library& l = library();
    mc_init();
    l.lock = createSemaphoreRetrying(1);
    CardLock guard;
    startLocked(l);
}

// Continues the slot's previous listing where it can, since the console calls only read forward.
// For a fresh listing with first 70 and count 40 it skips 32, 32 and 6 entries, then delivers 32
// and 8, leaving the position at 110. A following call with first 110 needs no skipping.
int32_t memcardListDir(int index, const char* path, MemcardEntry* entries, int first, int count) {
    Library& l = library();
    CardLock guard;
    SlotRecord* s = slotOf(index);
    if (!s) return kMemcardNoSlot;
    std::string wanted = path ? std::string(path).substr(0, 255) : std::string();
    // A listing of another slot in between also forces a restart, even when this slot's path and
    // position still fit.
    if (index != l.lastListed || wanted != s->listingPath) {
        s->listingPath = wanted;
        s->listingPosition = kRestart;
    }
    l.lastListed = index;
    memcard_dir_entry page[kPage];
    int skip = 0;
    // With the position at 40, first 50 reads on and skips 10, while first 10 starts over and
    // skips 10.
    bool restart = first < s->listingPosition || first == 0;
    if (restart) {
        skip = first;
    } else {
        skip = first - s->listingPosition;
    }
    // The count a caller reads back is that of this listing: a file list filling one page of
    // its cache from the middle of a listing needs the page's own count.
    s->listed = 0;
    int delivered = 0, r = 0;
    auto readPage = [&](int want, bool fresh) {
        r = mc_get_dir(s->port, s->slot, wanted.c_str(), fresh ? 0 : 1, want, page);
        return r;
    };
    bool fresh = restart;
    if (restart) s->listingPosition = 0;
    while (skip > 0) {
        int got = readPage(skip < kPage ? skip : kPage, fresh);
        fresh = false;
        if (got < 0) break;
        s->listingPosition += got;
        skip -= got;
        if (got == 0) break;
    }
    while (r >= 0 && delivered < count) {
        int want = count - delivered < kPage ? count - delivered : kPage;
        int got = readPage(want, fresh);
        fresh = false;
        if (got < 0) break;
        for (int i = 0; i < got; ++i) toEntry(page[i], &entries[delivered + i]);
        delivered += got;
        s->listingPosition += got;
        s->listed += got;
        if (got < want) break;
    }
    // Entries past the end of the directory, or after a failed page, are zeroed, so the caller
    // never sees stale records. Those delivered before a failure stay, and listed counts them.
    for (int i = delivered; i < count; ++i) std::memset(&entries[i], 0, sizeof entries[i]);
    int32_t code = r < 0 ? codeOf(r, kMemcardListFailed) : kMemcardDone;
    record(s, r, code);
    return code;
}

// A read shorter than size still counts as done; the caller learns the length from
// memcardBytesRead.
int32_t memcardReadFile(int index, const char* path, void* buffer, int offset, int size) {
    CardLock guard;
    SlotRecord* s = slotOf(index);
    if (!s) return kMemcardNoSlot;
    s->listingPath.clear();
    s->bytesRead = -1;
    int h = mc_open(s->port, s->slot, path, kOpenRead);
    if (h < 0) {
        record(s, h, codeOf(h, kMemcardOpenReadFailed));
        return s->result;
    }
    int r = 0;
    int32_t code = kMemcardDone;
    if (offset != 0 && (r = mc_seek(h, offset, 0)) < 0) code = codeOf(r, kMemcardSeekFailed);
    if (code == kMemcardDone) {
        r = mc_read(h, buffer, size);
        if (r < 0) code = codeOf(r, kMemcardReadFailed);
        else s->bytesRead = r;
    }
    // The handle is closed whatever happened before, and a close failure is reported only when no
    // earlier step failed.
    int c = mc_close(h);
    if (code == kMemcardDone && c < 0) {
        code = codeOf(c, kMemcardCloseFailed);
        r = c;
    }
    record(s, code == kMemcardDone ? 0 : r, code);
    return code;
}

namespace {

// Takes over the open handle and closes it on every path, so callers must not use it afterwards.
int32_t writeThrough(SlotRecord* s, int h, int offset, const void* buffer, int size) {
    int r = 0;
    int32_t code = kMemcardDone;
    if (offset != 0 && (r = mc_seek(h, offset, 0)) < 0) code = codeOf(r, kMemcardSeekFailed);
    if (code == kMemcardDone) {
        // A short write fails although the console gave no error: 512 of 1024 bytes gives
        // kMemcardWriteFailed, and the non-negative result leaves the card's recorded state alone.
        r = mc_write(h, buffer, size);
        if (r < 0) code = codeOf(r, kMemcardWriteFailed);
        else if (r != size) code = kMemcardWriteFailed;
    }
    int c = mc_close(h);
    if (code == kMemcardDone && c < 0) {
        code = codeOf(c, kMemcardCloseFailed);
        r = c;
    }
    record(s, code == kMemcardDone ? 0 : r, code);
    return code;
}

}  // namespace

int32_t memcardWriteFile(int index, const char* path, const void* buffer, int size) {
    CardLock guard;
    SlotRecord* s = slotOf(index);
    if (!s) return kMemcardNoSlot;
    changing(s);
    int h = mc_open(s->port, s->slot, path, kOpenWhole);
    if (h < 0) {
        record(s, h, codeOf(h, kMemcardOpenWriteFailed));
        return s->result;
    }
    return writeThrough(s, h, 0, buffer, size);
}

int32_t memcardWritePart(int index, const char* path, const void* buffer, int offset, int size) {
    CardLock guard;
    SlotRecord* s = slotOf(index);
    if (!s) return kMemcardNoSlot;
    changing(s);
    int h = mc_open(s->port, s->slot, path, kOpenInto);
    int32_t failure = kMemcardOpenReadFailed;
    // A missing file is created only for a part starting at 0. At a later offset the -4 stands and
    // the caller gets kMemcardNoEntry.
    if (h == -4 && offset == 0) {
        h = mc_open(s->port, s->slot, path, kOpenCreate);
        failure = kMemcardOpenWriteFailed;
    }
    if (h < 0) {
        record(s, h, codeOf(h, failure));
        return s->result;
    }
    return writeThrough(s, h, offset, buffer, size);
}

namespace {

// Shared frame of the operations that are a single console call: the callable gets the slot record
// for its port and slot and returns the raw result, which is recorded and translated here.
template <class Call>
int32_t simple(int index, int32_t failure, Call call) {
    CardLock guard;
    SlotRecord* s = slotOf(index);
    if (!s) return kMemcardNoSlot;
    changing(s);
    int r = call(s);
    record(s, r, codeOf(r, failure));
    return s->result;
}

}  // namespace

int32_t memcardMakeDir(int index, const char* path) {
    return simple(index, kMemcardMkdirFailed, [&](SlotRecord* s) { return mc_mkdir(s->port, s->slot, path); });
}

int32_t memcardDelete(int index, const char* path) {
    return simple(index, kMemcardDeleteFailed, [&](SlotRecord* s) { return mc_delete(s->port, s->slot, path); });
}

int32_t memcardRename(int index, const char* path, const char* newName) {
    return simple(index, kMemcardChangeFailed,
                  [&](SlotRecord* s) { return mc_rename(s->port, s->slot, path, newName); });
}

int32_t memcardSetFileInfo(int index, const char* path, const MemcardEntry* info, int which) {
    return simple(index, kMemcardChangeFailed, [&](SlotRecord* s) {
        // Without a record to apply, no console call is made and the caller gets kMemcardNoEntry.
        if (!info) return -4;
        memcard_dir_entry entry{};
        std::memcpy(&entry.created, info->created, 8);
        std::memcpy(&entry.modified, info->modified, 8);
        entry.size = info->size;
        entry.attributes = info->attributes;
        // One byte less than the field is copied, so the zero from the initialiser still ends the
        // name.
        std::memcpy(entry.name, info->name, sizeof entry.name - 1);
        return mc_set_file_info(s->port, s->slot, path, &entry, static_cast<unsigned>(which));
    });
}

int32_t memcardFormat(int index) {
    return simple(index, kMemcardChangeFailed, [&](SlotRecord* s) { return mc_format(s->port, s->slot); });
}

int32_t memcardCheck(int index) {
    CardLock guard;
    SlotRecord* s = slotOf(index);
    if (!s) return 0;
    refresh(s);
    int32_t changed = s->changed;
    s->changed = 0;
    return changed;
}

// The getters take the lock too, so they wait out a running operation instead of reading a
// half-updated record.
#define MEMCARD_GETTER(name, expr, none)              \
    int32_t name(int index) {                          \
        CardLock guard;         \
        const SlotRecord* s = slotOf(index);           \
        return s ? int32_t(expr) : int32_t(none);      \
    }
MEMCARD_GETTER(memcardListedCount, s->listed, 0)
MEMCARD_GETTER(memcardBytesRead, s->bytesRead, 0)
MEMCARD_GETTER(memcardCardType, s->type, 0)
MEMCARD_GETTER(memcardFreeSpace, s->freeSpace, 0)
MEMCARD_GETTER(memcardIsFormatted, s->formatted, 0)
MEMCARD_GETTER(memcardLastResult, s->result, kMemcardNoSlot)
#undef MEMCARD_GETTER

int32_t memcardTakeResult(int index) {
    CardLock guard;
    SlotRecord* s = slotOf(index);
    if (!s) return kMemcardNoSlot;
    int32_t r = s->result;
    // Reads as kMemcardDone until the next operation stores its result.
    s->result = 0;
    return r;
}

// Unlike memcardCheck it does not query the card, so the answer is only as recent as the last poll
// or operation.
int32_t memcardTakeChanged(int index) {
    CardLock guard;
    SlotRecord* s = slotOf(index);
    if (!s) return 0;
    int32_t c = s->changed;
    s->changed = 0;
    return c;
}

void memcardTick() {
    Library& l = library();
    CardLock guard;
    // Before the start no ticks are counted. Afterwards, with one slot per port, each slot is
    // polled every eighth call.
    if (!l.started) return;
    if (++l.ticks % 4 == 0) pollStep();
}
