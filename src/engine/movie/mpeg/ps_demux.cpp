/*
 * Scans a buffered byte source for 00 00 01 start codes and hands out one PES packet per call.
 * ps_demux_next examines the bytes at position, calls ps_demux_refill when it needs more, and lets
 * parsePes find the time stamps and the payload. Position and filled index the shared buffer, and
 * offset + position is the place in the stream. Packets are not copied: their pointers lead into
 * the buffer, where a later refill may move or overwrite the bytes.
 */
#include "engine/movie/mpeg/ps_demux.h"

#include <cstring>

namespace {

// A 33-bit time stamp in the five-byte layout of ISO/IEC 13818-1.
int64_t timeStamp(const uint8_t* p) {
    // The masks and the last shift drop the marker bits, leaving 3 + 8 + 7 + 8 + 7 = 33 bits. The
    // bytes 21 00 05 BF 21 give 65536 + 24448 + 16 = 90000, one second at 90 kHz.
    return (int64_t(p[0] & 0x0E) << 29) | (int64_t(p[1]) << 22) | (int64_t(p[2] & 0xFE) << 14) |
           (int64_t(p[3]) << 7) | (int64_t(p[4]) >> 1);
}

// Parses the PES header of a packet of length bytes at p; false when it is malformed.
bool parsePes(const uint8_t* p, uint32_t length, ps_packet* out) {
    out->pts = out->dts = -1;
    uint32_t payload;
    if (length < 7) return false;
    // Top bits 10 mark an MPEG-2 header, whose optional fields take headerLength bytes from byte 9
    // on.
    if (p[6] >= 0x80 && p[6] <= 0xBF) {
        if (length < 9) return false;
        const uint8_t flags = p[7];
        const uint32_t headerLength = p[8];
        payload = 9 + headerLength;
        if (payload > length) return false;
        // A flagged stamp that does not fit in headerLength is ignored and stays -1.
        if ((flags & 0x80) && headerLength >= 5) out->pts = timeStamp(p + 9);
        if (flags >= 0xC0 && headerLength >= 10) out->dts = timeStamp(p + 14);
    } else {
        // An MPEG-1 header has no length field, so it is walked: 0xFF stuffing, an optional
        // two-byte field with top bits 01, then the stamps or a single byte.
        uint32_t i = 6;
        while (i < length && p[i] == 0xFF) ++i;
        if (i >= length) return false;
        if (p[i] >= 0x40 && p[i] <= 0x7F) {
            i += 2;
            if (i >= length) return false;
        }
        const uint8_t kind = p[i] >> 4;
        if (kind == 2) {
            if (i + 5 > length) return false;
            out->pts = timeStamp(p + i);
            i += 5;
        } else if (kind == 3) {
            if (i + 10 > length) return false;
            out->pts = timeStamp(p + i);
            out->dts = timeStamp(p + i + 5);
            i += 10;
        } else {
            i += 1;
        }
        payload = i;
    }
    out->payload = p + payload;
    out->payload_length = length - payload;
    return true;
}

}  // namespace

void stream_buffer_init(ps_demux* demux, const ps_source& source) {
    demux->buffer.assign(ps_buffer_size, 0);
    ps_demux_set_source(demux, source);
}

void ps_demux_set_source(ps_demux* demux, const ps_source& source) {
    demux->source = source;
    demux->position = demux->filled = 0;
    demux->offset = 0;
    demux->ended = false;
}

bool ps_demux_rewind(ps_demux* demux) {
    if (!demux->source.rewind || !demux->source.rewind(demux->source.user)) return false;
    demux->position = demux->filled = 0;
    demux->offset = 0;
    demux->ended = false;
    return true;
}

bool ps_demux_refill(ps_demux* demux, uint32_t n) {
    // The largest packet, 6 + 65535 = 65541 bytes, fits the buffer of 131072, so ps_demux_next
    // does not meet this limit.
    if (n > ps_buffer_size) return false;
    if (demux->filled - demux->position >= n) return true;
    if (demux->buffer.size() < ps_buffer_size) demux->buffer.assign(ps_buffer_size, 0);
    // Moving the unread bytes to the front makes room but shifts what earlier pointers point at.
    // Offset grows by the dropped bytes, so offset + position still names the same stream byte.
    if (demux->position > 0) {
        const uint32_t left = demux->filled - demux->position;
        std::memmove(demux->buffer.data(), demux->buffer.data() + demux->position, left);
        demux->offset += demux->position;
        demux->filled = left;
        demux->position = 0;
    }
    // A source may deliver less than asked, so reading goes on until n bytes are there or it
    // returns 0.
    while (demux->filled < n && !demux->ended) {
        uint32_t got = 0;
        if (demux->source.read)
            got = demux->source.read(demux->source.user, demux->buffer.data() + demux->filled,
                                     ps_buffer_size - demux->filled);
        if (got == 0) {
            demux->ended = true;
            break;
        }
        if (got > ps_buffer_size - demux->filled) got = ps_buffer_size - demux->filled;  // a source that overstates
        demux->filled += got;
    }
    return demux->filled - demux->position >= n;
}

bool ps_demux_next(ps_demux* demux, ps_packet* packet) {
    for (;;) {
        if (!ps_demux_refill(demux, 4)) return false;
        const uint8_t* p = demux->buffer.data() + demux->position;
        if (p[0] != 0 || p[1] != 0 || p[2] != 1) {
            ++demux->position;
            continue;
        }
        const uint8_t code = p[3];
        if (code == 0xBA) {
            if (!ps_demux_refill(demux, 14)) return false;
            p = demux->buffer.data() + demux->position;
            uint32_t skip = 4;
            // Bits 01 mark an MPEG-2 pack header with 0 to 7 stuffing bytes (p[13] = 0xFB gives 14
            // + 3 = 17), bits 0010 the 12-byte MPEG-1 one. Otherwise just the start code is
            // skipped.
            if ((p[4] >> 6) == 1) skip = 14 + (p[13] & 7u);
            else if ((p[4] >> 4) == 2) skip = 12;
            if (!ps_demux_refill(demux, skip)) {
                demux->position = demux->filled;
                return false;
            }
            demux->position += skip;
            continue;
        }
        if (code == 0xB9) {
            // The end code is consumed without setting ended, so another call searches on behind
            // it.
            demux->position += 4;
            return false;
        }
        if (code < 0xBB) {
            demux->position += 4;
            continue;
        }
        if (!ps_demux_refill(demux, 6)) {
            demux->position = demux->filled;
            return false;
        }
        p = demux->buffer.data() + demux->position;
        // A length field of 07 EC gives 6 + 2028 = 2034 bytes.
        const uint32_t length = 6 + ((uint32_t(p[4]) << 8) | p[5]);
        if (!ps_demux_refill(demux, length)) {
            demux->position = demux->filled;
            return false;
        }
        // The refill may have moved the bytes, so the pointer is taken again.
        p = demux->buffer.data() + demux->position;
        const uint64_t offset = demux->offset + demux->position;
        // Stepping over the packet before parsing passes a malformed or unwanted one whole.
        demux->position += length;
        if (code != 0xBD && (code < 0xC0 || code > 0xEF)) continue;
        ps_packet out;
        if (!parsePes(p, length, &out)) continue;
        out.stream_id = code;
        out.offset = offset;
        out.packet = p;
        out.packet_length = length;
        if (code == 0xBD && out.payload_length > 0) {
            out.sub_stream_id = out.payload[0];
            if (out.sub_stream_id == 0xFF && out.payload_length > 3) {
                const uint8_t* h = out.payload;
                out.sub_stream_header = (uint32_t(h[0]) << 24) | (uint32_t(h[1]) << 16) | (uint32_t(h[2]) << 8) | h[3];
                out.payload += 4;
                out.payload_length -= 4;
            }
        }
        *packet = out;
        return true;
    }
}
