#include "base/data/inflate_base.h"

#include "base/data/crc32.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace GZIP {

namespace {

constexpr uint8_t kInvalid = 0xFF;
constexpr uint8_t kLink = 0x40;

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                        193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

enum TableKind { kCodeLengthCode, kLiteralCode, kDistanceCode };

// Root table widths of a dynamic block's codes: most literal and length codes resolve in one
// look-up, the rest through a sub-table.
constexpr int kLiteralRootBits = 11, kDistanceRootBits = 8;

uint32_t reverseBits(uint32_t code, int bits) {
    uint32_t reversed = 0;
    for (int i = 0; i < bits; ++i) {
        reversed = (reversed << 1) | (code & 1);
        code >>= 1;
    }
    return reversed;
}

// Copies a match of `length` bytes from `distance` back, the overlapping case repeating what it
// has just written. `room` is the output left past `to` (0 unknown): with 16 bytes to spare,
// whole 8- or 16-byte steps may write past the match's end.
inline void copyMatch(uint8_t* to, size_t distance, uint32_t length, size_t room) {
    const uint8_t* from = to - distance;
    if (room >= length + 16 && distance >= 8) {
        if (distance >= 16) {
            for (uint32_t i = 0; i < length; i += 16) std::memcpy(to + i, from + i, 16);
        } else {
            for (uint32_t i = 0; i < length; i += 8) std::memcpy(to + i, from + i, 8);
        }
        return;
    }
    if (distance == 1) {
        std::memset(to, *from, length);
        return;
    }
    if (distance >= length) {
        std::memcpy(to, from, length);
        return;
    }
    for (uint32_t i = 0; i < length; ++i) to[i] = from[i];
}

}  // namespace

InflateBase::InflateBase(void* output, size_t outputSize) {
    outputStart = outputCursor = static_cast<uint8_t*>(output);
    outputEnd = outputSize == kNoOutputEnd ? nullptr : outputStart + outputSize;
}

InflateBase::InflateBase(void* output, const void* input, size_t inputSize, size_t outputSize)
    : InflateBase(output, outputSize) {
    inputCursor = static_cast<const uint8_t*>(input);
    inputEnd = inputCursor ? inputCursor + inputSize : inputCursor;
    run();
}

bool InflateBase::moreInput() {
    if (inputCursor == inputEnd) refill();
    return inputCursor != inputEnd;
}

bool InflateBase::takeByte(uint8_t* byte) {
    if (!moreInput()) return false;
    *byte = *inputCursor++;
    return true;
}

// Gathers input until the reservoir holds the bits; false when the input ends first.
bool InflateBase::need(int bits) {
    while (reservoirBits < bits) {
        if (!moreInput()) return false;
        reservoir |= uint64_t(*inputCursor++) << reservoirBits;
        reservoirBits += 8;
    }
    return true;
}

uint32_t InflateBase::take(int bits) {
    uint32_t value = uint32_t(reservoir & ((uint64_t(1) << bits) - 1));
    reservoir >>= bits;
    reservoirBits -= bits;
    return value;
}

bool InflateBase::readTrailer(uint32_t* crc, uint32_t* size) {
    take(reservoirBits & 7);  // the last block ends inside a byte
    uint8_t bytes[8];
    for (uint8_t& byte : bytes) {
        if (reservoirBits >= 8) {
            byte = uint8_t(take(8));
        } else if (!takeByte(&byte)) {
            return false;
        }
    }
    *crc = bytes[0] | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    *size = bytes[4] | uint32_t(bytes[5]) << 8 | uint32_t(bytes[6]) << 16 | uint32_t(bytes[7]) << 24;
    return true;
}

bool InflateBase::skipHeader() {
    uint8_t header[10];
    for (uint8_t& byte : header) {
        if (!takeByte(&byte)) return false;
    }
    uint8_t flags = header[3];
    if (flags & 4) {
        uint8_t low, high;
        if (!takeByte(&low) || !takeByte(&high)) return false;
        for (uint32_t n = low | uint32_t(high) << 8; n > 0; --n) {
            if (!takeByte(&low)) return false;
        }
    }
    for (uint8_t bit : {uint8_t(8), uint8_t(16)}) {
        if (!(flags & bit)) continue;
        uint8_t byte = 1;
        while (byte != 0) {
            if (!takeByte(&byte)) return false;
        }
    }
    if (flags & 2) {
        uint8_t crc;
        if (!takeByte(&crc) || !takeByte(&crc)) return false;
    }
    return true;
}

// The tables of one code, canonical as DEFLATE defines it, built into the arena: a root table
// indexed by rootBits bits and sub-tables for longer codes. Null with the error set when the
// lengths make no usable code or the arena is full.
const InflateCode* InflateBase::build(const uint8_t* lengths, int count, int rootBits, int kind) {
    int counts[16] = {};
    int longest = 0;
    for (int i = 0; i < count; ++i) {
        if (lengths[i] > 15) return nullptr;
        ++counts[lengths[i]];
        if (lengths[i] > longest) longest = lengths[i];
    }
    int left = 1;
    for (int bits = 1; bits <= 15; ++bits) {
        left = (left << 1) - counts[bits];
        if (left < 0) return nullptr;  // more codes than the lengths allow
    }
    // An incomplete code is only the one-code case that encoders write for a block with a
    // single distance or literal; the code-length code must be complete.
    if (longest > 0 && left > 0 && (kind == kCodeLengthCode || longest != 1)) return nullptr;
    uint32_t rootSize = 1u << rootBits;
    uint8_t subBits[1 << std::max(kLiteralRootBits, kDistanceRootBits)] = {};
    int nextCode[16] = {};
    for (int bits = 1, code = 0; bits <= 15; ++bits) {
        code = (code + counts[bits - 1] * (bits > 1)) << 1;
        nextCode[bits] = code;
    }
    uint32_t codes[320];
    for (int i = 0; i < count; ++i) {
        int bits = lengths[i];
        if (bits == 0) continue;
        codes[i] = reverseBits(uint32_t(nextCode[bits]++), bits);
        if (bits > rootBits) {
            uint32_t index = codes[i] & (rootSize - 1);
            if (bits - rootBits > subBits[index]) subBits[index] = uint8_t(bits - rootBits);
        }
    }
    uint32_t entries = rootSize;
    for (uint32_t index = 0; index < rootSize; ++index) {
        if (subBits[index]) entries += 1u << subBits[index];
    }
    if (arenaFill + entries > sizeof arena / sizeof arena[0] || entries > 0xFFFF) {
        error = kInflateTablesTooBig;
        return nullptr;
    }
    InflateCode* table = arena + arenaFill;
    arenaFill += entries;
    for (uint32_t i = 0; i < entries; ++i) table[i] = InflateCode{kInvalid, 0, 0};
    uint32_t next = rootSize;
    for (uint32_t index = 0; index < rootSize; ++index) {
        if (!subBits[index]) continue;
        table[index] = InflateCode{uint8_t(kLink | subBits[index]), uint8_t(rootBits), uint16_t(next)};
        next += 1u << subBits[index];
    }
    for (int i = 0; i < count; ++i) {
        int bits = lengths[i];
        if (bits == 0) continue;
        if (bits <= rootBits) {
            for (uint32_t at = codes[i]; at < rootSize; at += 1u << bits) {
                table[at] = InflateCode{0, uint8_t(bits), uint16_t(i)};
            }
            continue;
        }
        const InflateCode& link = table[codes[i] & (rootSize - 1)];
        uint32_t size = 1u << (link.op & 0x3F);
        int rest = bits - rootBits;
        for (uint32_t at = codes[i] >> rootBits; at < size; at += 1u << rest) {
            table[link.value + at] = InflateCode{0, uint8_t(rest), uint16_t(i)};
        }
    }
    return table;
}

bool InflateBase::decodeSymbol(const InflateCode* table, int rootBits, uint32_t* symbol) {
    need(rootBits);  // near the end of the input fewer bits may be there: the missing ones read 0
    InflateCode entry = table[reservoir & ((1u << rootBits) - 1)];
    if (entry.op & kLink && entry.op != kInvalid) {
        if (reservoirBits < rootBits) return false;
        take(rootBits);
        int subBits = entry.op & 0x3F;
        need(subBits);
        entry = table[entry.value + (reservoir & ((1u << subBits) - 1))];
    }
    if (entry.op == kInvalid || entry.bits > reservoirBits) return false;
    take(entry.bits);
    *symbol = entry.value;
    return true;
}

bool InflateBase::storedBlock() {
    take(reservoirBits % 8);
    if (!need(32)) return false;
    uint32_t length = take(16);
    uint32_t check = take(16);
    if ((length ^ check) != 0xFFFF) return false;
    // Whole bytes still in the reservoir first, then runs of the input copied at once.
    while (length > 0 && reservoirBits >= 8) {
        if (outputEnd && outputCursor == outputEnd) {
            error = kInflateOutputFull;
            return true;
        }
        *outputCursor++ = uint8_t(take(8));
        --length;
    }
    // The reservoir may hold the first bits of the byte at the cursor (the wide refill's): with
    // no whole byte left in it, it is empty.
    if (length > 0) reservoir = 0;
    while (length > 0) {
        if (!moreInput()) return false;
        if (outputEnd && outputCursor == outputEnd) {
            error = kInflateOutputFull;
            return true;
        }
        size_t run = std::min<size_t>(length, size_t(inputEnd - inputCursor));
        if (outputEnd) run = std::min(run, size_t(outputEnd - outputCursor));
        std::memcpy(outputCursor, inputCursor, run);
        outputCursor += run;
        inputCursor += run;
        length -= uint32_t(run);
    }
    return true;
}

bool InflateBase::fixedTables() {
    uint8_t lengths[288];
    std::memset(lengths, 8, 144);
    std::memset(lengths + 144, 9, 112);
    std::memset(lengths + 256, 7, 24);
    std::memset(lengths + 280, 8, 8);
    uint8_t distances[32];
    std::memset(distances, 5, sizeof distances);  // 30 and 31 are built but never valid
    lengthTable = build(lengths, 288, 7, kLiteralCode);
    if (!lengthTable) return false;
    distanceTable = build(distances, 32, 5, kDistanceCode);
    lengthBits = 7;
    distanceBits = 5;
    return distanceTable != nullptr;
}

bool InflateBase::dynamicTables() {
    if (!need(14)) return false;
    int literals = int(take(5)) + 257;
    int distances = int(take(5)) + 1;
    int codeLengths = int(take(4)) + 4;
    if (literals > 286 || distances > 30) return false;
    uint8_t order[19] = {};
    for (int i = 0; i < codeLengths; ++i) {
        if (!need(3)) return false;
        order[kCodeLengthOrder[i]] = uint8_t(take(3));
    }
    const InflateCode* codeTable = build(order, 19, 7, kCodeLengthCode);
    if (!codeTable) return false;
    uint8_t lengths[286 + 30] = {};
    int total = literals + distances;
    for (int i = 0; i < total;) {
        uint32_t symbol;
        if (!decodeSymbol(codeTable, 7, &symbol)) return false;
        if (symbol < 16) {
            lengths[i++] = uint8_t(symbol);
            continue;
        }
        uint8_t value = 0;
        int repeat;
        if (symbol == 16) {
            if (i == 0 || !need(2)) return false;
            value = lengths[i - 1];
            repeat = 3 + int(take(2));
        } else if (symbol == 17) {
            if (!need(3)) return false;
            repeat = 3 + int(take(3));
        } else {
            if (!need(7)) return false;
            repeat = 11 + int(take(7));
        }
        if (i + repeat > total) return false;
        while (repeat-- > 0) lengths[i++] = value;
    }
    if (lengths[256] == 0) return false;  // no end of block
    arenaFill = 0;  // the code-length table is done with
    lengthTable = build(lengths, literals, kLiteralRootBits, kLiteralCode);
    if (!lengthTable) return false;
    distanceTable = build(lengths + literals, distances, kDistanceRootBits, kDistanceCode);
    lengthBits = kLiteralRootBits;
    distanceBits = kDistanceRootBits;
    return distanceTable != nullptr;
}

// Decodes while at least 16 input bytes and 258 + 16 output bytes remain, eight input bytes
// added to the reservoir at a time. Stops before any symbol it does not take whole (a link
// beyond its reach, an invalid code, a distance too far): the careful loop goes on from there
// with the same state. Returns true at the end of the block.
bool InflateBase::fastCodes() {
    // The state in locals: the output's byte stores could otherwise alias it.
    const InflateCode* const lengths = lengthTable;
    const InflateCode* const distances = distanceTable;
    const uint32_t lengthMask = (1u << lengthBits) - 1, distanceMask = (1u << distanceBits) - 1;
    const uint8_t* in = inputCursor;
    const uint8_t* const inEnd = inputEnd;
    uint8_t* out = outputCursor;
    uint8_t* const start = outputStart;
    uint8_t* const end = outputEnd;
    uint64_t bits = reservoir;
    uint32_t count = uint32_t(reservoirBits);
    bool ended = false;
    while (inEnd - in >= 16 && (!end || end - out >= 258 + 16)) {
        uint64_t word;
        std::memcpy(&word, in, 8);
        bits |= word << count;
        in += (63 - count) >> 3;
        count |= 56;
        // 56 bits: a length code (15) with its extra bits (5) and a distance code (15) with
        // its extra bits (13) take at most 48.
        InflateCode entry = lengths[bits & lengthMask];
        if (entry.op != 0) {
            if (entry.op == kInvalid) break;
            uint32_t sub = uint32_t(bits >> entry.bits) & ((1u << (entry.op & 0x3F)) - 1);
            InflateCode link = entry;
            entry = lengths[link.value + sub];
            if (entry.op != 0) break;
            entry.bits = uint8_t(entry.bits + link.bits);
        }
        uint32_t symbol = entry.value;
        if (symbol < 256) {
            bits >>= entry.bits;
            count -= entry.bits;
            *out++ = uint8_t(symbol);
            continue;
        }
        if (symbol == 256) {
            bits >>= entry.bits;
            count -= entry.bits;
            ended = true;
            break;
        }
        if (symbol >= 286) break;
        uint32_t code = symbol - 257;
        uint64_t r = bits >> entry.bits;
        uint32_t used = entry.bits + kLengthExtra[code];
        uint32_t length = kLengthBase[code] + uint32_t(r & ((1u << kLengthExtra[code]) - 1));
        r >>= kLengthExtra[code];
        InflateCode d = distances[r & distanceMask];
        if (d.op != 0) {
            if (d.op == kInvalid) break;
            uint32_t sub = uint32_t(r >> d.bits) & ((1u << (d.op & 0x3F)) - 1);
            InflateCode link = d;
            d = distances[link.value + sub];
            if (d.op != 0) break;
            d.bits = uint8_t(d.bits + link.bits);
        }
        if (d.value >= 30) break;
        r >>= d.bits;
        used += d.bits + kDistanceExtra[d.value];
        uint32_t distance = kDistanceBase[d.value] + uint32_t(r & ((1u << kDistanceExtra[d.value]) - 1));
        if (distance > size_t(out - start)) break;
        bits >>= used;
        count -= used;
        copyMatch(out, distance, length, end ? size_t(end - out) : 0);
        out += length;
    }
    inputCursor = in;
    outputCursor = out;
    reservoir = bits;
    reservoirBits = int32_t(count);
    return ended;
}

bool InflateBase::codes() {
    for (;;) {
        if (fastCodes()) return true;
        uint32_t symbol;
        if (!decodeSymbol(lengthTable, lengthBits, &symbol)) return false;
        if (symbol < 256) {
            if (outputEnd && outputCursor == outputEnd) {
                error = kInflateOutputFull;
                return true;
            }
            *outputCursor++ = uint8_t(symbol);
            continue;
        }
        if (symbol == 256) return true;
        symbol -= 257;
        if (symbol >= 29 || !need(kLengthExtra[symbol])) return false;
        uint32_t length = kLengthBase[symbol] + take(kLengthExtra[symbol]);
        uint32_t code;
        if (!decodeSymbol(distanceTable, distanceBits, &code)) return false;
        if (code >= 30 || !need(kDistanceExtra[code])) return false;
        uint32_t distance = kDistanceBase[code] + take(kDistanceExtra[code]);
        if (distance > size_t(outputCursor - outputStart)) {
            error = kInflateDistanceTooFar;
            return true;
        }
        bool cut = false;
        if (outputEnd && size_t(outputEnd - outputCursor) < length) {
            length = uint32_t(outputEnd - outputCursor);
            cut = true;
        }
        copyMatch(outputCursor, distance, length, outputEnd ? size_t(outputEnd - outputCursor) : 0);
        outputCursor += length;
        if (cut) {
            error = kInflateOutputFull;
            return true;
        }
    }
}

void InflateBase::run() {
    error = kInflateOk;
    if (!skipHeader()) {
        error = kInflateDamaged;
        return;
    }
    bool last = false;
    while (!last && error == kInflateOk) {
        if (!need(3)) {
            error = kInflateDamaged;
            return;
        }
        last = take(1) != 0;
        uint32_t type = take(2);
        arenaFill = 0;
        bool ok;
        if (type == 0) {
            ok = storedBlock();
        } else if (type == 1) {
            ok = fixedTables() && codes();
        } else if (type == 2) {
            ok = dynamicTables() && codes();
        } else {
            ok = false;
        }
        if (!ok && error == kInflateOk) error = kInflateDamaged;
    }
}

uint32_t crc32(const void* data, size_t length) { return gzip_crc32(0, data, length); }

uint32_t gzipStoredSize(const void* data, size_t length) {
    if (!data || length <= 17) return 0;
    const auto* p = static_cast<const uint8_t*>(data) + length - 4;
    return p[0] | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace GZIP
