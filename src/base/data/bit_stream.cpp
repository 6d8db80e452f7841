/*
 * Moves values through one pending byte, handling as many bits per step as that byte allows.
 * Reading and writing share the cursor, the byte and its bit count, but count bits left and bits
 * filled respectively, so rewind() belongs between them. The caller must stay within the buffer,
 * whose length is not known here.
 */
#include "base/data/bit_stream.h"

BitStreamBuffer::BitStreamBuffer(uint8_t* buffer) : start_(buffer), cursor_(buffer) {}

void BitStreamBuffer::rewind() {
    cursor_ = start_;
    current_ = 0;
    count_ = 0;
}

uint64_t BitStreamBuffer::read(int bits) {
    if (bits <= 0) return 0;
    if (bits > 64) bits = 64;
    uint64_t value = 0;
    while (bits > 0) {
        if (count_ == 0) {
            current_ = *cursor_++;
            count_ = 8;
        }
        int take = bits < count_ ? bits : count_;
        uint32_t piece = (uint32_t(current_) >> (count_ - take)) & ((1u << take) - 1);
        value = (take == 64 ? 0 : value << take) | piece;
        count_ -= take;
        bits -= take;
    }
    return value;
}

void BitStreamBuffer::write(uint64_t value, int bits) {
    if (bits <= 0) return;
    if (bits > 64) bits = 64;
    // The value's first bit at the top of 64 bits.
    uint64_t top = bits == 64 ? value : value << (64 - bits);
    while (bits > 0) {
        int room = 8 - count_;
        int put = bits < room ? bits : room;
        uint32_t piece = uint32_t(top >> (64 - put));
        // With 2 bits filled, room is 6; a 3-bit piece moves up by 3, directly below them.
        current_ = uint8_t(current_ | (piece << (room - put)));
        count_ += put;
        top = put == 64 ? 0 : top << put;
        bits -= put;
        *cursor_ = current_;  // a partial byte is kept too, so the buffer holds every bit written
        if (count_ == 8) {
            ++cursor_;
            current_ = 0;
            count_ = 0;
        }
    }
}

uint32_t BitStreamBuffer::size() const { return uint32_t(cursor_ - start_); }
