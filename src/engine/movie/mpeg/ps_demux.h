// The MPEG program-stream demultiplexer of the .pss movies (MPEG-1 system packets accepted too):
// reads a byte source and returns its PES packets of private stream 1 and the audio and video
// streams one at a time with their time stamps. Garbage, unknown start codes and malformed
// packets are passed over; a stream that ends inside a packet ends the demultiplexing.
#pragma once

#include <cstdint>
#include <vector>

struct ps_source {
    void* user = nullptr;
    // Bytes read into destination (at most capacity); 0 at the end.
    uint32_t (*read)(void* user, uint8_t* destination, uint32_t capacity) = nullptr;
    bool (*rewind)(void* user) = nullptr;
};

struct ps_packet {
    uint8_t stream_id = 0;
    uint8_t sub_stream_id = 0;  // private stream 1: the first payload byte
    const uint8_t* payload = nullptr;  // into the demultiplexer's buffer, valid until the next call
    uint32_t payload_length = 0;
    int64_t pts = -1, dts = -1;  // 90 kHz; -1 absent
    uint64_t offset = 0;         // of the packet in the stream
    const uint8_t* packet = nullptr;  // its 00 00 01
    uint32_t packet_length = 0;       // 6 + the PES length field
    uint32_t sub_stream_header = 0;   // private stream 1 sub-stream 0xFF: removed from the payload
};

constexpr uint32_t ps_buffer_size = 0x20000;

struct ps_demux {
    ps_source source;
    std::vector<uint8_t> buffer;
    uint32_t position = 0, filled = 0;
    uint64_t offset = 0;  // of the buffer's first byte in the stream
    bool ended = false;
};

void stream_buffer_init(ps_demux* demux, const ps_source& source);
void ps_demux_set_source(ps_demux* demux, const ps_source& source);
// The next PES packet of stream BD or C0..EF; false at the end of the data or a program end code.
bool ps_demux_next(ps_demux* demux, ps_packet* packet);
bool ps_demux_rewind(ps_demux* demux);
// Makes at least n unread bytes available; whether they are there.
bool ps_demux_refill(ps_demux* demux, uint32_t n);
