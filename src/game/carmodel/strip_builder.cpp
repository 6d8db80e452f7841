/*
 * Gathers vertices into strips and strips into batches, and writes the batches one after another
 * into the caller's area. addVertex fills the batch arrays, endStrip closes a strip, and flush
 * sizes the batch and hands it to writeBatch; a change of texture, primitive or attribute set
 * flushes first, since a batch has one of each. Each written batch starts with the offset of the
 * next, and finish follows that chain to build the packet head behind them. While counting, the
 * same calls add up words and write nothing, so flush's size sum and writeBatch's layout must stay
 * in step.
 */
#include "game/carmodel/strip_builder.h"

#include <cstring>

TStripBuilder::TStripBuilder(uint8_t* start, uint32_t capacity) : start_(start), capacity_(capacity) {}

// No method turns writing back on, so the packet itself has to be written by another builder.
// Vertices waiting in the batch are not dropped here; measure flushes them first.
void TStripBuilder::startCounting() {
    writing_ = false;
    countedWords_ = 0;
    batches_ = 0;
    totalVertices_ = totalTriangles_ = 0;
}

void TStripBuilder::setTexture(int32_t id) {
    if (id != texture_) {
        flush();
        texture_ = id;
    }
    // Set even when the id is unchanged, so the next batch written names its texture again;
    // batches after it store 0 until the next call.
    newTexture_ = true;
}

void TStripBuilder::setPrimitive(uint32_t word) {
    if (word != primitive_) {
        flush();
        primitive_ = word;
    }
}

void TStripBuilder::addVertex(const float* p, const float* n, const float* uv, const uint32_t* c) {
    uint32_t set = (p ? uint32_t(kPositions) : 0u) | (n ? uint32_t(kNormals) : 0u) | (uv ? uint32_t(kTexCoords) : 0u) |
                   (c ? uint32_t(kColours) : 0u);
    // The flush also ends the open strip, so changing attributes in the middle of a strip breaks
    // it in two.
    if (set != attributes_) {
        flush();
        attributes_ = set;
    }
    int i = batchVertices_;
    if (p) std::memcpy(positions_[i], p, sizeof positions_[i]);
    if (n) std::memcpy(normals_[i], n, sizeof normals_[i]);
    if (uv) std::memcpy(uvs_[i], uv, sizeof uvs_[i]);
    if (c) colours_[i] = *c;
    ++batchVertices_;
    ++stripVertices_;
    // A strip of 100 vertices in an empty batch gives 62 triangles from its first 64; the two
    // repeated vertices and the other 36 give 36 more, which makes the 98 of an unbroken strip.
    if (batchVertices_ == kBatchVertices) {
        // The strip goes on in the next batch from the last two vertices of this one.
        float keepP[2][3], keepN[2][3], keepUv[2][2];
        uint32_t keepC[2];
        for (int k = 0; k < 2; ++k) {
            std::memcpy(keepP[k], positions_[62 + k], sizeof keepP[k]);
            std::memcpy(keepN[k], normals_[62 + k], sizeof keepN[k]);
            std::memcpy(keepUv[k], uvs_[62 + k], sizeof keepUv[k]);
            keepC[k] = colours_[62 + k];
        }
        flush();
        for (int k = 0; k < 2; ++k)
            addVertex(p ? keepP[k] : nullptr, n ? keepN[k] : nullptr, uv ? keepUv[k] : nullptr, c ? &keepC[k] : nullptr);
    }
}

void TStripBuilder::addVertices(const float (*p)[3], const float (*n)[3], const float (*uv)[2], const uint32_t* c,
                                int count) {
    for (int i = 0; i < count; ++i)
        addVertex(p ? p[i] : nullptr, n ? n[i] : nullptr, uv ? uv[i] : nullptr, c ? &c[i] : nullptr);
    // One call ends one strip, but vertices added before it without an endStrip become the start
    // of that strip.
    endStrip();
}

void TStripBuilder::endStrip(bool mayFlush) {
    if (stripVertices_ == 0) return;
    // One or two vertices make no triangle and are taken back out of the batch. This also removes
    // the two repeated vertices when a strip ends exactly at a full batch.
    if (stripVertices_ < 3) {
        batchVertices_ -= stripVertices_;
        stripVertices_ = 0;
        return;
    }
    stripLengths_[strips_++] = uint8_t(stripVertices_);
    totalTriangles_ += uint32_t(stripVertices_ - 2);
    stripVertices_ = 0;
    // A new strip needs room for three vertices: with 61 used it may still start here, with 62 the
    // batch is flushed. So when a batch fills up, its last two vertices belong to the same strip,
    // which addVertex relies on to carry it on.
    if (mayFlush && kBatchVertices - batchVertices_ < 3) flush();
}

bool TStripBuilder::put32(uint32_t at, uint32_t value) {
    // The first test keeps capacity_ - at from wrapping. Once set, overran_ stays set and finish
    // returns -1.
    if (at > capacity_ || capacity_ - at < 4) {
        overran_ = true;
        return false;
    }
    std::memcpy(start_ + at, &value, 4);
    return true;
}

void TStripBuilder::flush() {
    endStrip(false);
    if (batchVertices_ == 0) {
        strips_ = 0;
        return;
    }
    uint32_t n = uint32_t(batchVertices_);
    // Ten words are the 4-word batch head and 6 words of tags; the strip list is a count byte and
    // a byte per strip, rounded up to words; each array has a tag word before its data. One strip
    // of 5 vertices with positions and texture coordinates takes 10 + 1 + 16 + 11 = 38 words,
    // rounded to 40.
    uint32_t words = 10 + uint32_t(strips_ + 4) / 4;
    if (attributes_ & kPositions) words += 3 * n + 1;
    if (attributes_ & kNormals) words += 3 * n + 1;
    if (attributes_ & kTexCoords) words += 2 * n + 1;
    if (attributes_ & kColours) words += n + 1;
    words = (words + 3) & ~3u;
    countedWords_ += words;
    if (writing_) {
        // This is the bounds check for the whole batch, because writeBatch copies its arrays
        // without testing each one. After one batch fails, later ones are not written even if they
        // would fit.
        if (!overran_ && uint64_t(cursor_) + words * 4 <= capacity_)
            writeBatch();
        else
            overran_ = true;
    }
    ++batches_;
    totalVertices_ += n;
    batchVertices_ = 0;
    strips_ = 0;
}

void TStripBuilder::writeBatch() {
    uint32_t n = uint32_t(batchVertices_);
    uint32_t at = cursor_;
    // The first 16 bytes are the batch head, filled in last because it needs the batch's end.
    uint32_t w = at + 16;
    put32(w, 0x6C01C0C0u);
    put32(w + 4, n | 0x8000u);
    put32(w + 8, (primitive_ << 15) | 0x30004000u);
    put32(w + 12, 0x412u);
    put32(w + 16, 0);
    put32(w + 20, (uint32_t(strips_ + 1) << 16) | 0x6200C040u);
    w += 24;
    uint32_t listBytes = uint32_t(strips_) + 1;
    uint32_t listWords = (listBytes + 3) / 4;
    for (uint32_t k = 0; k < listWords; ++k) put32(w + 4 * k, 0);
    start_[w] = uint8_t(strips_);
    // Three for each triangle of the strip: 5 vertices store 9, and a full batch of 64 stores 186,
    // which still fits a byte.
    for (int s = 0; s < strips_; ++s) start_[w + 1 + s] = uint8_t(3 * stripLengths_[s] - 6);
    w += listWords * 4;
    auto array = [&](uint32_t tag, const void* data, uint32_t bytes) {
        put32(w, tag | (n << 16));
        std::memcpy(start_ + w + 4, data, bytes);
        w += 4 + bytes;
    };
    if (attributes_ & kPositions) array(0x6800C000u, positions_, n * 12);
    if (attributes_ & kNormals) array(0x6800C080u, normals_, n * 12);
    if (attributes_ & kTexCoords) array(0x7400C040u, uvs_, n * 8);
    if (attributes_ & kColours) array(0x6E00C080u, colours_, n * 4);
    while ((w - at) % 16) {
        put32(w, 0);
        w += 4;
    }
    put32(at, w);
    // The size is in 16-byte units without the head: the 40-word batch is 160 bytes and stores 9.
    put32(at + 4, (w - at - 16) / 16);
    put32(at + 8, newTexture_ ? uint32_t(texture_) : 0u);
    newTexture_ = false;
    cursor_ = w;
}

int64_t TStripBuilder::finish(uint8_t kind, uint8_t secondKind) {
    flush();
    uint32_t head = cursor_;
    uint64_t size = 16 + 8ull * batches_;
    if (!writing_) {
        // Counting: the head and its rounding to 16 bytes count as the written packet would.
        countedWords_ += uint32_t(((size + 15) & ~uint64_t(15)) / 4);
        batches_ = 0;
        totalVertices_ = totalTriangles_ = 0;
        return -1;
    }
    // The whole head must fit before any of it is written; with 3 batches it is 16 + 24 = 40
    // bytes.
    if (overran_ || uint64_t(head) + size > capacity_) {
        overran_ = true;
        return -1;
    }
    std::memset(start_ + head, 0, size_t(size));
    start_[head + 8] = kind;
    start_[head + 9] = secondKind;
    uint16_t counts[3] = {uint16_t(batches_), uint16_t(totalVertices_), uint16_t(totalTriangles_)};
    std::memcpy(start_ + head + 10, counts, sizeof counts);
    uint32_t batch = packetStart_;
    for (uint32_t b = 0; b < batches_; ++b) {
        uint32_t next = 0, units = 0, texture = 0;
        std::memcpy(&next, start_ + batch, 4);
        std::memcpy(&units, start_ + batch + 4, 4);
        std::memcpy(&texture, start_ + batch + 8, 4);
        // Each 8-byte entry holds the offset of the batch's data just past its 16-byte head, then
        // its size and texture as 16-bit values.
        uint32_t data = batch + 16;
        uint16_t small[2] = {uint16_t(units), uint16_t(texture)};
        std::memcpy(start_ + head + 16 + 8 * b, &data, 4);
        std::memcpy(start_ + head + 20 + 8 * b, small, 4);
        batch = next;
    }
    // Rounding up to 16 starts the next packet on a 16-byte offset, so several packets can follow
    // one another in the same area.
    cursor_ = uint32_t((head + size + 15) & ~uint64_t(15));
    packetStart_ = cursor_;
    batches_ = 0;
    totalVertices_ = totalTriangles_ = 0;
    return head;
}

uint32_t TStripBuilder::measure() {
    flush();
    // Two words per batch are its head entry, and 31 is the 16-byte fixed head plus 15 for
    // rounding up. One 40-word batch gives 168 + 31 = 199, cut to 192, the same as 160 + 24
    // rounded up.
    uint32_t bytes = ((countedWords_ + 2 * batches_) * 4 + 31) & ~15u;
    startCounting();
    return bytes;
}
