#include "base/data/inflate.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/data/inflate_decoder.h"
#include "base/text/util.h"

namespace inflate_parts {

uint32_t inflate_le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

bool inflate_fail(std::wstring* error, std::vector<uint8_t>& out, std::wstring message) {
    out.clear();
    if (error) *error = std::move(message);
    return false;
}

}  // namespace inflate_parts

using Decoder = inflate_parts::Decoder<uint8_t>;
using inflate_parts::inflate_fail;
using inflate_parts::inflate_le32;

bool inflate_into(const uint8_t* data, size_t length, uint8_t* out, size_t capacity, size_t* produced,
                  size_t* consumed) {
    Decoder decoder(data, length);
    decoder.set_output(out, capacity, 0, false);
    bool ok = decoder.run();
    if (produced) *produced = decoder.produced();
    if (consumed) *consumed = decoder.consumed();
    return ok;
}

bool inflate_size_possible(size_t deflate_bytes, uint64_t unpacked) {
    return unpacked <= uint64_t(deflate_bytes) * inflate_ratio_limit;
}

namespace {

// A member's frame: where its deflate data starts, and its trailer's CRC and size, checked as
// far as they can be before any decoding (the size weighed against what the data can hold).
bool gzip_frame(const uint8_t* member, size_t length, const uint32_t* expected, size_t& start, uint32_t& crc,
                uint32_t& size, std::wstring* error) {
    auto inflate_fail = [error](std::wstring message) {
        if (error) *error = std::move(message);
        return false;
    };
    if (length < 18 || member[0] != 0x1F || member[1] != 0x8B || member[2] != 8) return inflate_fail(tr_wide(L"not a gzip member"));
    uint8_t flags = member[3];
    size_t end = 10;
    if (flags & 4) end = 12 + (size_t(member[10]) | size_t(member[11]) << 8);
    for (uint8_t text_flag : {uint8_t(8), uint8_t(16)}) {
        if (!(flags & text_flag)) continue;
        while (end < length && member[end] != 0) ++end;
        if (end < length) ++end;
    }
    if (flags & 2) end += 2;
    if (end + 8 > length) return inflate_fail(tr_wide(L"truncated gzip header"));
    crc = inflate_le32(member + length - 8);
    size = inflate_le32(member + length - 4);
    // A damaged or cut member has a garbage trailer: its size is weighed before it is trusted.
    if (expected && size != *expected) return inflate_fail(tr_wide(L"the gzip member has another size"));
    if (size > inflate_size_limit) return inflate_fail(tr_wide(L"the gzip member is too large"));
    if (!inflate_size_possible(length - 8 - end, size)) return inflate_fail(tr_wide(L"the gzip member's size cannot be its data's"));
    start = end;
    return true;
}

// Checks the member and decodes it into the room that `room(size)` hands out for its ISIZE
// (null when there is none); the room's former bytes are never read.
template <class Room>
bool gzip_unpack(const uint8_t* member, size_t length, const uint32_t* expected, Room&& room, size_t& unpacked,
                 std::wstring* error) {
    unpacked = 0;
    auto inflate_fail = [error](std::wstring message) {
        if (error) *error = std::move(message);
        return false;
    };
    size_t end = 0;
    uint32_t expected_crc = 0, size = 0;
    if (!gzip_frame(member, length, expected, end, expected_crc, size, error)) return false;
    uint8_t* out = room(size);
    if (!out) return inflate_fail(tr_wide(L"there is not enough memory for the unpacked data"));
    size_t produced = 0, consumed = 0;
    if (!inflate_into(member + end, length - 8 - end, out, size, &produced, &consumed)) {
        return inflate_fail(tr_wide(L"damaged deflate data"));
    }
    // One member: its trailer follows its last block (a second member or other bytes between
    // them would otherwise pass unseen).
    if (consumed != length - 8 - end) return inflate_fail(tr_wide(L"the gzip member has bytes after its data"));
    if (produced != size || gzip_crc32(0, out, size) != expected_crc) {
        return inflate_fail(tr_wide(L"the unpacked data does not match its gzip check"));
    }
    unpacked = size;
    return true;
}

bool gzip_unpack_vector(const uint8_t* member, size_t length, const uint32_t* expected, std::vector<uint8_t>& out,
                        std::wstring* error) {
    out.clear();
    size_t size = 0;
    uint8_t none = 0;  // an empty vector may hand out no pointer at all
    auto room = [&out, &none](size_t n) {
        out.resize(n);
        return n ? out.data() : &none;
    };
    if (gzip_unpack(member, length, expected, room, size, error)) return true;
    out.clear();
    return false;
}

}  // namespace

uint8_t* ByteRoom::take(size_t size) {
    if (size > capacity_ || !bytes_) {
        // Not value-initialised: the room is written whole before it is read, and filling it
        // first would cost one more pass over every file.
        bytes_.reset(new (std::nothrow) uint8_t[size ? size : 1]);
        capacity_ = bytes_ ? size : 0;
    }
    return bytes_.get();
}

bool gzip_check(const uint8_t* member, size_t length, std::vector<uint8_t>& out, std::wstring* error) {
    return gzip_unpack_vector(member, length, nullptr, out, error);
}

bool gzip_check_sized(const uint8_t* member, size_t length, uint32_t expected, std::vector<uint8_t>& out,
                      std::wstring* error) {
    return gzip_unpack_vector(member, length, &expected, out, error);
}

bool gzip_check_into(const uint8_t* member, size_t length, ByteRoom& room, size_t& size, std::wstring* error) {
    return gzip_unpack(member, length, nullptr, [&room](size_t n) { return room.take(n); }, size, error);
}

bool inflate_raw(const uint8_t* data, size_t length, uint32_t expected, std::vector<uint8_t>& out,
                 std::wstring* error) {
    out.clear();
    if (expected > inflate_size_limit) return inflate_fail(error, out, L"the unpacked size is too large");
    if (!inflate_size_possible(length, expected)) return inflate_fail(error, out, L"the unpacked size cannot be the data's");
    out.resize(expected);
    size_t produced = 0;
    if (!inflate_into(data, length, out.data(), out.size(), &produced)) return inflate_fail(error, out, L"damaged deflate data");
    if (produced != expected) return inflate_fail(error, out, L"the unpacked data has another size");
    return true;
}

struct GzipPieces::State {
    Decoder decoder;
    explicit State(const uint8_t* data, size_t length) : decoder(data, length) {}
};

GzipPieces::GzipPieces(const uint8_t* member, size_t length) : member_(member), length_(length) {}

GzipPieces::~GzipPieces() = default;

bool GzipPieces::start(std::wstring* error) {
    if (!gzip_frame(member_, length_, nullptr, data_, crc_expected_, size_, error)) return false;
    state_ = std::make_unique<State>(member_ + data_, length_ - 8 - data_);
    return true;
}

int GzipPieces::next(uint8_t* room, size_t capacity, size_t& begin, size_t& end, std::wstring* error) {
    return next(room, capacity, UINT64_MAX, begin, end, error);
}

int GzipPieces::next(uint8_t* room, size_t capacity, uint64_t boundary, size_t& begin, size_t& end,
                     std::wstring* error) {
    auto inflate_fail = [error](const wchar_t* message) {
        if (error) *error = tr_wide(message);
        return -1;
    };
    begin = end = 0;
    if (!state_ || capacity < piece_room_least) return inflate_fail(L"damaged deflate data");
    const size_t kept = size_t(std::min<uint64_t>(done_, window_bytes));
    std::memcpy(room, window_ + (window_bytes - kept), kept);
    Decoder& decoder = state_->decoder;
    int result = 0;
    size_t produced = kept;
    if (joined_) {
        // The joined stretch's bytes, then the decoding from its end.
        const size_t n = std::min(capacity - kept, joined_->size() - joined_at_);
        joined_->resolve(table_.get(), joined_at_, room + kept, n);
        joined_at_ += n;
        produced += n;
        if (joined_at_ == joined_->size()) {
            decoder.restart_at(joined_->end_bit(), joined_->final());
            joined_ = nullptr;
            if (source_) source_->done_with(joined_index_);
        }
    } else {
        // A room that can hold all the member still has to give must not be overrun (the data
        // is damaged then), as when the member is unpacked whole; a smaller one only fills.
        const uint64_t left = size_ - done_;
        const bool holds_rest = left <= capacity - kept;
        decoder.set_output(room, holds_rest ? kept + size_t(left) : capacity, kept, !holds_rest);
        decoder.stop_at(boundary);
        result = decoder.step();
        produced = decoder.produced();
        if (result < 0) return inflate_fail(L"damaged deflate data");
    }
    begin = kept;
    end = produced;
    crc_ = gzip_crc32(crc_, room + kept, produced - kept);
    done_ += produced - kept;
    const size_t window_now = std::min(produced, window_bytes);
    std::memmove(window_ + (window_bytes - window_now), room + (produced - window_now), window_now);
    if (result == 0 || result == 2) return result;
    if (decoder.consumed() != length_ - 8 - data_) return inflate_fail(L"the gzip member has bytes after its data");
    if (done_ != size_ || crc_ != crc_expected_) return inflate_fail(L"the unpacked data does not match its gzip check");
    return 1;
}

int GzipPieces::next(uint8_t* room, size_t capacity, StretchSource& source, size_t& begin, size_t& end,
                     std::wstring* error) {
    for (;;) {
        const bool ahead = next_stretch_ < source.count;
        const uint64_t boundary = !ahead ? UINT64_MAX : stretch_bit_ ? stretch_bit_ : source.from_bit(next_stretch_);
        const int result = next(room, capacity, boundary, begin, end, error);
        if (result != 2) {
            // At the end (or a failure) the stretches not met are left.
            if (result != 0) {
                for (; next_stretch_ < source.count; ++next_stretch_) source.done_with(next_stretch_);
            }
            return result;
        }
        if (end > begin) return 0;  // these bytes first: the boundary is met again at once
        const DeflateStretch* stretch = source.stretch(next_stretch_);
        if (stretch && stretch->start_bit() > bit_position()) {
            stretch_bit_ = stretch->start_bit();  // decoded on to where it starts
            continue;
        }
        if (stretch && join(*stretch)) {
            source_ = &source;
            joined_index_ = next_stretch_;
        } else {
            source.done_with(next_stretch_);
        }
        ++next_stretch_;
        stretch_bit_ = 0;
    }
}

uint64_t GzipPieces::bit_position() const { return state_ ? state_->decoder.bit_position() : 0; }

bool GzipPieces::join(const DeflateStretch& stretch) {
    if (!state_ || joined_) return false;
    const Decoder& decoder = state_->decoder;
    if (!decoder.between_blocks() || decoder.ended() || decoder.bit_position() != stretch.start_bit()) return false;
    if (done_ < window_bytes || stretch.size() > size_ - done_) return false;
    if (!table_) {
        table_.reset(new (std::nothrow) uint8_t[65536]);
        if (!table_) return false;
        DeflateStretch::start_table(table_.get());
    }
    DeflateStretch::make_table(window_, table_.get());
    joined_ = &stretch;
    joined_at_ = 0;
    return true;
}
