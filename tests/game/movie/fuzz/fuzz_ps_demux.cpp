// Fuzz target of the program-stream demultiplexer: any bytes as a .pss stream, read through a
// source that hands them out in pieces of a size the first byte picks. Every packet returned
// must lie inside the buffer and its payload inside the packet.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/movie/mpeg/ps_demux.h"

namespace {

struct FuzzSource {
    const uint8_t* data;
    size_t size, at;
    uint32_t piece;
};

uint32_t fuzzRead(void* user, uint8_t* destination, uint32_t capacity) {
    auto* s = static_cast<FuzzSource*>(user);
    const size_t n = std::min<size_t>({capacity, s->piece, s->size - s->at});
    std::memcpy(destination, s->data + s->at, n);
    s->at += n;
    return uint32_t(n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    FuzzSource s{data + 1, size - 1, 0, uint32_t(data[0]) * 97 + 1};
    ps_demux d;
    stream_buffer_init(&d, ps_source{&s, fuzzRead, nullptr});
    ps_packet p;
    int packets = 0;
    while (ps_demux_next(&d, &p) && packets < 100000) {
        const uint8_t* begin = d.buffer.data();
        const uint8_t* end = begin + d.filled;
        if (p.packet < begin || p.packet + p.packet_length > end) std::abort();
        if (p.payload < p.packet || p.payload + p.payload_length > p.packet + p.packet_length) std::abort();
        ++packets;
    }
    return 0;
}
