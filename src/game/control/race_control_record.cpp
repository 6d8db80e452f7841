/*
 * Records a race's controls as a compact bit stream, plays them back, and keeps such recordings as
 * one whole block or as lap entries. Recorder predicts the next frame, stores just the fields that
 * differ, and counts the frames that match; BitCursor supplies the variable-length codes. Playback
 * repeats the same prediction and field order, so a change to either side must be made to the
 * other and makes existing recordings unreadable. Manager points the recorder at a block or lap
 * entry and converts the result to and from saved bytes. finish has to run before saving, because
 * it writes the frame count and size into the block's head.
 */
#include "game/control/race_control_record.h"

#include <cstring>

#include "base/stdlib/game_printf.h"

namespace AutomobileControlRecord {

namespace {

// Entry k is the smallest magnitude of delta class k, which spans 2^(2k+1) values: class 1 starts
// at 2 and holds 8, so class 2 starts at 10. The ninth entry is the upper bound of class 7.
constexpr int32_t kDeltaOffset[9] = {0, 2, 10, 42, 170, 682, 2730, 10922, 43690};
constexpr uint32_t kMaskLimit = 1u << 10;

uint32_t readU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void writeU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t round4(uint32_t v) { return (v + 3) & ~3u; }

// The record's fields in stream order with their change-mask bits.
enum FieldKind { kByte, kSignedByte, kWord };
struct Field {
    uint32_t bit;
    FieldKind kind;
    size_t offset;
};
// The order of the rows is the order of the deltas in the stream, while the bits name the fields
// in the mask. Changing either one breaks existing recordings.
constexpr Field kFields[10] = {
    {1u << 8, kByte, offsetof(RaceControls, flags)},        {1u << 7, kByte, offsetof(RaceControls, device)},
    {1u << 4, kSignedByte, offsetof(RaceControls, shift)},  {1u << 1, kWord, offsetof(RaceControls, steer)},
    {1u << 0, kWord, offsetof(RaceControls, steerAmount)},  {1u << 2, kWord, offsetof(RaceControls, throttle)},
    {1u << 3, kWord, offsetof(RaceControls, brake)},        {1u << 6, kWord, offsetof(RaceControls, altThrottle)},
    {1u << 5, kWord, offsetof(RaceControls, handbrake)},    {1u << 9, kByte, offsetof(RaceControls, clutch)},
};

int32_t fieldValue(const RaceControls& c, const Field& f) {
    const auto* p = reinterpret_cast<const uint8_t*>(&c) + f.offset;
    switch (f.kind) {
    case kByte: return *p;
    case kSignedByte: return int8_t(*p);
    default: {
        int16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    }
}

void setField(RaceControls& c, const Field& f, int32_t value) {
    auto* p = reinterpret_cast<uint8_t*>(&c) + f.offset;
    if (f.kind == kWord) {
        // Just the low 16 bits are kept, so a damaged delta wraps round instead of leaving the
        // field's range.
        const int16_t v = int16_t(uint16_t(uint32_t(value) & 0xFFFF));
        std::memcpy(p, &v, 2);
    } else {
        *p = uint8_t(uint32_t(value) & 0xFF);
    }
}

}  // namespace

// Writes the highest bit first. A value that does not fit is not written even in part, and the
// failure sticks, so later writes do nothing either. Bits are cleared as well as set, so the block
// needs no zeroing beforehand.
void BitCursor::write(uint32_t value, int bits) {
    if (bits <= 0) return;
    if (failed_ || position_ + uint64_t(bits) > limitBits_) {
        failed_ = true;
        return;
    }
    for (int i = bits - 1; i >= 0; --i, ++position_) {
        const uint8_t mask = uint8_t(0x80u >> (position_ & 7));
        uint8_t& byte = bytes_[position_ >> 3];
        byte = ((value >> i) & 1) ? uint8_t(byte | mask) : uint8_t(byte & ~mask);
    }
}

uint32_t BitCursor::read(int bits) {
    if (bits <= 0) return 0;
    if (failed_ || position_ + uint64_t(bits) > limitBits_) {
        failed_ = true;
        return 0;
    }
    uint32_t value = 0;
    for (int i = 0; i < bits; ++i, ++position_) value = value << 1 | ((bytes_[position_ >> 3] >> (7 - (position_ & 7))) & 1u);
    return value;
}

// Writes n ones, a zero and the low n bits, where 2^n is the highest power of two within the
// value. For 5, n is 2 and the bits are 110 01; for 1 it is a single 0. The code has no form for
// zero, which is why record passes mask + 1.
void BitCursor::writeGamma(uint32_t value) {
    if (value == 0) value = 1;
    int n = 0;
    while ((value >> (n + 1)) != 0) ++n;
    for (int i = 0; i < n; ++i) write(1, 1);
    write(0, 1);
    write(value - (1u << n), n);
}

uint32_t BitCursor::readGamma() {
    int n = 0;
    while (read(1) == 1) {
        // No writer makes a count of 32 bits or more: a damaged stream.
        if (++n > 31) {
            failed_ = true;
            return 0;
        }
    }
    // A read past the end returns 0 and so ends the loop like a normal code. Real codes are at
    // least 1, which leaves 0 to mean failure.
    if (failed_) return 0;
    return (1u << n) + read(n);
}

void BitCursor::writeDelta(int32_t value) {
    int32_t magnitude = value < 0 ? -value : value;
    if (magnitude > kLargestDelta) magnitude = kLargestDelta;  // beyond the code; controls never differ so much
    // The limit above has to keep magnitude under the table's ninth entry, or k would no longer
    // fit in three bits. For -5, k is 1 and the bits are 001, sign 1, and 5 - 2 = 3 as 011.
    int k = 0;
    while (magnitude >= kDeltaOffset[k + 1]) ++k;
    write(uint32_t(k), 3);
    write(value < 0 ? 1u : 0u, 1);
    write(uint32_t(magnitude - kDeltaOffset[k]), 2 * k + 1);
}

int32_t BitCursor::readDelta() {
    const int k = int(read(3));
    const bool negative = read(1) != 0;
    const int32_t magnitude = int32_t(read(2 * k + 1)) + kDeltaOffset[k];
    return negative ? -magnitude : magnitude;
}

// The capacity counts stream bytes after the head. The frame counters are left alone, so reset has
// to follow before a new recording or playback starts.
void Recorder::attach(uint8_t* newBlock, uint32_t newCapacity) {
    block = newBlock;
    capacity = newBlock ? int32_t(newCapacity) : 0;
    stream = newBlock ? BitCursor(newBlock + kBlockHead, newCapacity) : BitCursor();
}

void Recorder::reset() {
    stream.rewind();
    // Without a block the recorder counts as ended: record then just remembers the controls and
    // nextFrame returns them.
    ended = block ? 0 : 1;
    written = 0;
    frames = 0;
    run = 0;
    prevSteer = 0;
    ref = RaceControls{};
}

void Recorder::predictSteer() {
    // The linear extrapolation of the steering, so a steady turn of the wheel costs no bits.
    const int32_t p = prevSteer;
    // ref still holds the real steering of the last frame here. With 100 before and 120 now, the
    // prediction is 140; values within -15..15 are left as they are.
    const int32_t s = ref.steer;
    prevSteer = s;
    if (s >= 16 || s <= -16) {
        int32_t v = 2 * s - p;
        v = v < -4096 ? -4096 : v > 4096 ? 4096 : v;
        ref.steer = int16_t(v);
    }
}

// The stream repeats a mask, the deltas of the changed fields, and the number of frames covered.
// That number is known only when the next change comes, so it is written just ahead of the next
// mask. Three frames that match the prediction after a change give a run of 4.
void Recorder::record(const RaceControls& controls) {
    if (ended) {
        ref = controls;
        return;
    }
    predictSteer();
    written = 1;
    uint32_t mask = 0;
    for (const Field& f : kFields)
        if (fieldValue(controls, f) != fieldValue(ref, f)) mask |= f.bit;
    ++frames;
    // The first frame is written even when nothing differs, because playback begins by reading a
    // mask.
    if (frames == 1 || mask != 0) {
        if (run > 0) stream.writeGamma(run);
        stream.writeGamma(mask + 1);
        for (const Field& f : kFields)
            if (mask & f.bit) stream.writeDelta(fieldValue(controls, f) - fieldValue(ref, f));
        run = 0;
        // A further record takes at most 63 bits for the run, 21 for the mask and 10 * 19 for the
        // deltas, and finish adds up to 64. That is 338 bits, or 43 bytes, so a margin of 64
        // leaves room to close the stream.
        if (int64_t(stream.wholeBytes()) + 64 >= capacity) {
            // The block is full: this frame's record is the last, holding this one frame.
            run = 1;
            ref = controls;
            finish();
            return;
        }
    }
    ++run;
    ref = controls;
}

uint32_t Recorder::finish() {
    if (!ended && written) {
        stream.writeGamma(run);
        // This reads as an empty mask and closes the stream; playback stops on the frame count
        // before it gets there.
        stream.writeGamma(1);
        writeU32(block, frames);
        // The partly filled last byte is counted: a saved block must hold every bit of its
        // last records, or its playback decodes garbage at the end.
        writeU32(block + 4, kBlockHead + stream.usedBytes());
    }
    ended = 1;
    // A repeated call writes nothing more and returns the same size from the head, or 0 when no
    // frame was recorded.
    return written && block ? readU32(block + 4) : 0;
}

void Recorder::nextFrame(RaceControls& out) {
    if (ended) {
        out = ref;
        return;
    }
    ++frames;
    const uint32_t recorded = readU32(block);
    // Catches a block with a frame count of 0, which ends here before the stream is touched.
    if (frames > recorded) {
        ref = RaceControls{};
        ended = 1;
        out = ref;
        return;
    }
    // The prediction comes before the deltas, as in record, because they were taken against the
    // predicted values.
    predictSteer();
    if (run == 0) {
        // A failed read gives 0, which wraps to the largest number and is caught by the kMaskLimit
        // test.
        const uint32_t mask = stream.readGamma() - 1;
        if (mask < kMaskLimit)
            for (const Field& f : kFields)
                if (mask & f.bit) setField(ref, f, fieldValue(ref, f) + stream.readDelta());
        run = stream.readGamma();
        if (stream.failed() || mask >= kMaskLimit || run == 0) {
            // A damaged recording plays on as no input.
            ref = RaceControls{};
            ended = 1;
            out = ref;
            return;
        }
    }
    --run;
    out = ref;
    // Every recorded frame plays, the last one too (the press that ended the race is in it); the
    // recording has run out once it has.
    if (frames == recorded) {
        ref = RaceControls{};
        ended = 1;
    }
}

// Frames depend on the ones before them, so skipping decodes them one by one. Without keepPosition
// the count runs from the start of the recording.
void Recorder::skip(int count, bool keepPosition) {
    if (!keepPosition) reset();
    RaceControls scratch;
    for (int i = 0; i < count; ++i) nextFrame(scratch);
}

void Manager::attachBlock(uint8_t* block, uint32_t size) {
    base = block;
    blockSize = size;
    entry = nullptr;
    current = 0;
    if (mode == kWholeBlock) {
        if (block && size > kBlockHead) recorder.attach(block, size - kBlockHead);
        else recorder.attach(nullptr, 0);
        return;
    }
    selectEntry(0);
}

void Manager::selectEntry(int index) {
    // Any entry the block holds: a one-lap record may sit past entry 0 (the free run keeps its
    // current and best laps in entries 1 and 2 of the ghost's block).
    if (!base || index < 0 || uint64_t(index + 1) * kLapEntrySize > blockSize) {
        if (base) gamePrintf("PC: control record: lap entry %d does not fit a block of %u bytes\n", index, blockSize);
        entry = nullptr;
        recorder.attach(nullptr, 0);
        return;
    }
    // An entry starts with its snapshot, followed by the lap's block with head and stream.
    entry = base + size_t(index) * kLapEntrySize;
    recorder.attach(entry + kLapSnapshotSize, kLapBlockCapacity);
}

void Manager::nextLap() {
    if (mode != kGhostLaps) return;
    // The head must be complete before the entry is moved or another one is selected.
    recorder.finish();
    if (!hold) {
        ++entries;
        if (entries >= kLapEntries) {
            // The oldest lap is dropped.
            if (base && blockSize >= kLapEntries * kLapEntrySize)
                std::memmove(base, base + kLapEntrySize, (kLapEntries - 1) * kLapEntrySize);
            entries = kLapEntries;
        }
    }
    // The recording position stays on the last entry once it gets there. After the shift above,
    // that entry's lap also lies one place lower, so recording over it loses nothing.
    current = current + 1 < kLapEntries - 1 ? current + 1 : kLapEntries - 1;
    selectEntry(current);
    // Each lap's recording starts afresh, as its playback does.
    recorder.reset();
}

void Manager::restart() {
    if (mode == kGhostLaps) {
        current = 0;
        entries = 0;
        selectEntry(0);
    }
    // In the other two modes the block stays attached and just the recorder starts again.
    recorder.reset();
}

void Manager::copyFrom(const Manager& other) {
    // Copying applies between lap entries, and an entry is not copied onto itself because memcpy
    // must not overlap. The recorder's position is not copied.
    if (mode == kWholeBlock || other.mode == kWholeBlock || !entry || !other.entry || entry == other.entry) return;
    std::memcpy(entry, other.entry, kLapEntrySize);
}

namespace {

// A recorded block's saved bytes: its head's size, within the block.
uint32_t blockBytes(const uint8_t* block, uint32_t capacity) {
    if (!block) return 0;
    // The size comes from the head, which finish writes. A value below kBlockHead means no
    // finished recording, and one above the capacity is cut to it.
    const uint32_t size = readU32(block + 4);
    if (size < kBlockHead) return kBlockHead;
    return size > kBlockHead + capacity ? kBlockHead + capacity : size;
}

uint32_t savedCount(const Manager& m) {
    return m.mode == kWholeBlock ? 0u : m.mode == kGhostLaps ? uint32_t(m.entries) : 1u;
}

}  // namespace

uint32_t Manager::savedSize() const {
    uint32_t size = 4;
    if (mode == kWholeBlock) return size + round4(blockBytes(recorder.block, uint32_t(recorder.capacity)));
    for (uint32_t i = 0; i < savedCount(*this); ++i) {
        const uint8_t* e = base ? base + size_t(i) * kLapEntrySize : nullptr;
        size += kLapSnapshotSize + round4(blockBytes(e ? e + kLapSnapshotSize : nullptr, kLapBlockCapacity));
    }
    return size;
}

// Writes the count, then the blocks padded with zeros to a multiple of 4, so 13 bytes take 16. The
// cursor's room is not checked here; savedSize gives the size to provide.
uint8_t* Manager::save(uint8_t* cursor) const {
    const uint32_t count = savedCount(*this);
    writeU32(cursor, count);
    cursor += 4;
    auto put = [&cursor](const uint8_t* block, uint32_t capacity) {
        const uint32_t bytes = blockBytes(block, capacity);
        if (!bytes) return;
        std::memcpy(cursor, block, bytes);
        // load refuses a size below kBlockHead, so the saved copy gets the smallest size it
        // accepts.
        if (readU32(block + 4) < kBlockHead) writeU32(cursor + 4, kBlockHead);  // never finished: no stream
        std::memset(cursor + bytes, 0, round4(bytes) - bytes);
        cursor += round4(bytes);
    };
    if (mode == kWholeBlock) {
        put(recorder.block, uint32_t(recorder.capacity));
        return cursor;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = base ? base + size_t(i) * kLapEntrySize : nullptr;
        if (!e) break;
        std::memcpy(cursor, e, kLapSnapshotSize);
        cursor += kLapSnapshotSize;
        put(e + kLapSnapshotSize, kLapBlockCapacity);
    }
    return cursor;
}

const uint8_t* Manager::load(const uint8_t* data, size_t size, bool multi) {
    const uint8_t* end = data + size;
    auto refuse = [this](const char* why) -> const uint8_t* {
        gamePrintf("PC: control record: a saved recording is refused (%s)\n", why);
        // A frame count of 0 makes the attached block play as empty. The mode may already have
        // changed, and laps copied before the damage was found stay in the block.
        if (recorder.block) writeU32(recorder.block, 0);
        entries = 0;
        return nullptr;
    };
    // Checks one saved block against the room it must fit; its padded size, or 0 when damaged.
    auto blockSpan = [&end](const uint8_t* at, uint32_t capacity) -> uint32_t {
        if (size_t(end - at) < kBlockHead) return 0;
        const uint32_t bytes = readU32(at + 4);
        // The padded size must also fit in the remaining data, since the cursor moves on by that
        // much.
        if (bytes < kBlockHead || bytes > kBlockHead + capacity || round4(bytes) > size_t(end - at)) return 0;
        return round4(bytes);
    };
    if (size < 4) return refuse("no count");
    const uint32_t count = readU32(data);
    const uint8_t* cursor = data + 4;
    // A count of 0 stands for a whole block, so the memory is attached again without lap entries
    // before the stream is copied in.
    if (count == 0) {
        mode = kWholeBlock;
        attachBlock(base, blockSize);
        if (cursor == end) return cursor;  // a recording without a block
        if (!recorder.block) return refuse("no block to load into");
        const uint32_t span = blockSpan(cursor, uint32_t(recorder.capacity));
        if (!span) return refuse("block size");
        std::memcpy(recorder.block, cursor, readU32(cursor + 4));
        return cursor + span;
    }
    if (count > uint32_t(kLapEntries)) return refuse("lap count");
    mode = multi ? kGhostLaps : kOneLap;
    // For a single lap the first one is kept. The loop still checks and steps over the rest, so
    // the returned cursor lies after the whole recording.
    const uint32_t keep = multi ? count : 1u;
    if (!base || uint64_t(keep) * kLapEntrySize > blockSize) return refuse("no room for the laps");
    for (uint32_t i = 0; i < count; ++i) {
        if (size_t(end - cursor) < kLapSnapshotSize) return refuse("lap snapshot");
        const uint8_t* blockAt = cursor + kLapSnapshotSize;
        const uint32_t span = blockSpan(blockAt, kLapBlockCapacity);
        if (!span) return refuse("lap block size");
        if (i < keep) {
            uint8_t* e = base + size_t(i) * kLapEntrySize;
            std::memcpy(e, cursor, kLapSnapshotSize);
            std::memcpy(e + kLapSnapshotSize, blockAt, readU32(blockAt + 4));
        }
        cursor = blockAt + span;
    }
    entries = int32_t(keep);
    current = 0;
    // This attaches a fresh stream but leaves the frame counters, so the recorder needs a reset
    // before playback.
    selectEntry(0);
    return cursor;
}

}  // namespace AutomobileControlRecord
