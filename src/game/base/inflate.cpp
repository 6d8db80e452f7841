/*
 * Unpacks a gzip stream into memory, block by block. run() skips the header and then, for each
 * block, either copies stored bytes or builds two decoding tables and has codes() turn symbols
 * into literals and copies of earlier output. Input passes through a bit reservoir, filled by
 * need() and emptied from its low end by take(), while the tables live in an arena reused from
 * block to block. The helpers return false for damaged or short input, and other failures are set
 * in error directly. readTrailer() carries on from where run() stopped, so it has to come after
 * it.
 */
#include "game/base/inflate.h"

#include <array>
#include <cstring>

namespace GZIP {

namespace {

// As an entry's op this marks a bit pattern that belongs to no code.
constexpr uint8_t kInvalid = 0xFF;
// Marks a root entry that leads to a sub-table; the low six bits of op then hold the number of
// bits that index it.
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

// Entry n is the effect of pushing byte n through eight single-bit steps, worked out at compile
// time, so crc32() can take a byte at a time.
constexpr std::array<uint32_t, 256> makeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = makeCrcTable();

// DEFLATE sends a code's highest bit first, while the reservoir has the earliest bit lowest, so
// codes are reversed to index the tables directly: 110 becomes 011.
uint32_t reverseBits(uint32_t code, int bits) {
    uint32_t reversed = 0;
    for (int i = 0; i < bits; ++i) {
        reversed = (reversed << 1) | (code & 1);
        code >>= 1;
    }
    return reversed;
}

}  // namespace

// With kNoOutputEnd the end stays null and the output checks are skipped, so the caller must then
// know that the room suffices.
InflateBase::InflateBase(void* output, size_t outputSize) {
    outputStart = outputCursor = static_cast<uint8_t*>(output);
    outputEnd = outputSize == kNoOutputEnd ? nullptr : outputStart + outputSize;
}

// Unpacks everything before it returns; the outcome is in error.
InflateBase::InflateBase(void* output, const void* input, size_t inputSize, size_t outputSize)
    : InflateBase(output, outputSize) {
    inputCursor = static_cast<const uint8_t*>(input);
    inputEnd = inputCursor ? inputCursor + inputSize : inputCursor;
    run();
}

// refill() is asked only once the current input is used up, and input that is still empty
// afterwards counts as the end.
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

// The bits must already be in the reservoir, normally through need(). From 10110, take(3) returns
// 110, or 6, and leaves 10. Taking 0 bits returns 0, which symbols without extra bits rely on.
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
        // Decoding reads ahead, so whole bytes of the trailer may already sit in the reservoir and
        // must be used before the input.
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

// Reads the input directly, past the reservoir, so it has to run before the first need(). The
// optional parts are skipped in the order they are stored: extra field, name, comment, header
// check.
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
        // Starts at nonzero so that the loop reads at least the terminating zero.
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
        // A null returned here leaves error unset; run() then reports the stream as damaged.
        if (lengths[i] > 15) return nullptr;
        ++counts[lengths[i]];
        if (lengths[i] > longest) longest = lengths[i];
    }
    // Counts the codes still free at each length. Lengths 1, 2, 2 leave 1 after the first bit and
    // 0 after the second, which is a complete code.
    int left = 1;
    for (int bits = 1; bits <= 15; ++bits) {
        left = (left << 1) - counts[bits];
        if (left < 0) return nullptr;  // more codes than the lengths allow
    }
    // An incomplete code is only the one-code case that encoders write for a block with a
    // single distance or literal; the code-length code must be complete.
    if (longest > 0 && left > 0 && (kind == kCodeLengthCode || longest != 1)) return nullptr;
    uint32_t rootSize = 1u << rootBits;
    uint8_t subBits[512] = {};
    int nextCode[16] = {};
    for (int bits = 1, code = 0; bits <= 15; ++bits) {
        // Length 0 means an unused symbol, so its count is kept out of the sum. Lengths 1, 2, 2
        // give the codes 0, 10 and 11.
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
            // Codes sharing the same first rootBits bits share a sub-table, which must be wide
            // enough for the longest of them.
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
    // Patterns that an incomplete code leaves unused stay invalid, so decodeSymbol() refuses them.
    for (uint32_t i = 0; i < entries; ++i) table[i] = InflateCode{kInvalid, 0, 0};
    uint32_t next = rootSize;
    for (uint32_t index = 0; index < rootSize; ++index) {
        if (!subBits[index]) continue;
        // The link's value is an index from the start of this table, not from the start of the
        // arena.
        table[index] = InflateCode{uint8_t(kLink | subBits[index]), uint8_t(rootBits), uint16_t(next)};
        next += 1u << subBits[index];
    }
    for (int i = 0; i < count; ++i) {
        int bits = lengths[i];
        if (bits == 0) continue;
        if (bits <= rootBits) {
            // A short code fills every entry whose low bits match it, whatever follows: a 3-bit
            // code in a 7-bit root takes 16 of the 128 entries.
            for (uint32_t at = codes[i]; at < rootSize; at += 1u << bits) {
                table[at] = InflateCode{0, uint8_t(bits), uint16_t(i)};
            }
            continue;
        }
        const InflateCode& link = table[codes[i] & (rootSize - 1)];
        uint32_t size = 1u << (link.op & 0x3F);
        int rest = bits - rootBits;
        // The root has used up the first rootBits bits, so only the rest of the code indexes the
        // sub-table, again repeated for shorter codes.
        for (uint32_t at = codes[i] >> rootBits; at < size; at += 1u << rest) {
            table[link.value + at] = InflateCode{0, uint8_t(rest), uint16_t(i)};
        }
    }
    return table;
}

// False means an unused pattern or input that ended inside the code.
bool InflateBase::decodeSymbol(const InflateCode* table, int rootBits, uint32_t* symbol) {
    need(rootBits);  // near the end of the input fewer bits may be there: the missing ones read 0
    InflateCode entry = table[reservoir & ((1u << rootBits) - 1)];
    // kInvalid has the link bit set as well, so it must be ruled out separately.
    if (entry.op & kLink && entry.op != kInvalid) {
        if (reservoirBits < rootBits) return false;
        take(rootBits);
        int subBits = entry.op & 0x3F;
        need(subBits);
        entry = table[entry.value + (reservoir & ((1u << subBits) - 1))];
    }
    // Zeros standing in for missing bits can match a real entry, so the code counts only if all
    // its bits were there.
    if (entry.op == kInvalid || entry.bits > reservoirBits) return false;
    take(entry.bits);
    *symbol = entry.value;
    return true;
}

bool InflateBase::storedBlock() {
    // Stored data starts on a byte boundary, so the rest of the current byte is dropped.
    take(reservoirBits % 8);
    if (!need(32)) return false;
    uint32_t length = take(16);
    uint32_t check = take(16);
    // The length is followed by its complement, and a pair that does not match shows damage.
    if ((length ^ check) != 0xFFFF) return false;
    while (length > 0) {
        uint8_t byte;
        if (reservoirBits >= 8) {
            byte = uint8_t(take(8));
        } else if (!takeByte(&byte)) {
            return false;
        }
        if (outputEnd && outputCursor == outputEnd) {
            // Returns true because the data is not damaged; the error already set ends the loop in
            // run().
            error = kInflateOutputFull;
            return true;
        }
        *outputCursor++ = byte;
        --length;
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
    // All 288 symbols are needed to make the code complete, though codes() refuses 286 and 287.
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
    // Literal and distance lengths form one list, so a repeat may run on from the first group into
    // the second.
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
            // Symbol 16 repeats the length before it, so it cannot come first.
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
    // The lengths are all read by now, so the new tables may overwrite the one that decoded them.
    arenaFill = 0;  // the code-length table is done with
    lengthTable = build(lengths, literals, 9, kLiteralCode);
    if (!lengthTable) return false;
    distanceTable = build(lengths + literals, distances, 6, kDistanceCode);
    lengthBits = 9;
    distanceBits = 6;
    return distanceTable != nullptr;
}

bool InflateBase::codes() {
    for (;;) {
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
        // Symbol 266 becomes index 9, with base 13 and one extra bit: a length of 13 or 14.
        symbol -= 257;
        if (symbol >= 29 || !need(kLengthExtra[symbol])) return false;
        uint32_t length = kLengthBase[symbol] + take(kLengthExtra[symbol]);
        uint32_t code;
        if (!decodeSymbol(distanceTable, distanceBits, &code)) return false;
        if (code >= 30 || !need(kDistanceExtra[code])) return false;
        uint32_t distance = kDistanceBase[code] + take(kDistanceExtra[code]);
        // A copy may not reach back before the start of the output.
        if (distance > size_t(outputCursor - outputStart)) {
            error = kInflateDistanceTooFar;
            return true;
        }
        bool cut = false;
        // Copies the part that fits before reporting that the output is full.
        if (outputEnd && size_t(outputEnd - outputCursor) < length) {
            length = uint32_t(outputEnd - outputCursor);
            cut = true;
        }
        // Byte by byte: an overlapping copy repeats what it has just written.
        const uint8_t* from = outputCursor - distance;
        for (uint32_t i = 0; i < length; ++i) outputCursor[i] = from[i];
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
        // Each block brings its own tables, so the arena is emptied and the tables of the block
        // before are lost.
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
        // Keeps a more exact error, such as tables too big, if a helper has already set one.
        if (!ok && error == kInflateOk) error = kInflateDamaged;
    }
}

// The starting value and the final inversion cancel out for empty data, which gives 0.
uint32_t crc32(const void* data, size_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) c = kCrcTable[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Reads the last four bytes, low byte first. Anything under 18 bytes cannot hold the 10-byte
// header and 8-byte trailer, so it gives 0.
uint32_t gzipStoredSize(const void* data, size_t length) {
    if (!data || length <= 17) return 0;
    const auto* p = static_cast<const uint8_t*>(data) + length - 4;
    return p[0] | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace GZIP
