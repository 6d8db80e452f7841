/*
 * Decodes console model packets into vertices, triangle indices and batches by replaying their VIF
 * codes. model_packets_walk reads the head and part table, has the resolver find each part's data
 * and passes it to model_packet_vif, which lets unpack fill a simulated data memory and
 * model_packet_gif turn that memory into a batch. The memory is one per thread and cleared for
 * each part, while the ModelPart grows from part to part and is emptied only by the walk. Oddities
 * in a batch become problem bits and messages; a code that cannot be followed ends its part.
 */
#include "engine/gs/model_packet_reader.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/gs/gl_bytes.h"

namespace {

constexpr uint32_t kQuadwords = 1024;
// Quadword layout: positions from 0, stream A from 64, stream B from 128, the GIF tag at 192.
// Strip lengths sit in the w fields from 64 on, sharing quadwords with stream A, which uses only
// x, y and z. Morph data lies 32 quadwords after its base data.
constexpr uint32_t kTagAt = 0xC0, kStripsAt = 64, kStreamA = 64, kStreamB = 128, kMorphStep = 32;
constexpr uint32_t kMostVertices = 64;
constexpr size_t kMostMessages = 256;

// The vector unit's data memory as the codes left it: four fields a quadword and which of them
// were written.
struct DataMemory {
    uint32_t q[kQuadwords][4];
    // Bit j is set once field j of the quadword has been written, so a stored zero can be told
    // from a field never filled.
    uint8_t written[kQuadwords];
    bool preloaded;
    void clear() {
        std::memset(q, 0, sizeof q);
        std::memset(written, 0, sizeof written);
        preloaded = false;
    }
};
// Holds one part's state at a time on each thread; model_packet_vif clears it on entry, so nothing
// carries over from the part before.
thread_local DataMemory t_memory;

float asFloat(uint32_t v) {
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

// The mode byte packs lighting in its low five bits and format in the top three: 0x65 is lighting
// 5, format 3.
int lightingOf(uint8_t mode) { return mode & 0x1F; }
int formatOf(uint8_t mode) { return mode >> 5; }
bool morphing(uint8_t mode) { return formatOf(mode) == 1 || formatOf(mode) == 2; }

// Only decides whether the batch gets kBatchModePair; the vertices are decoded either way.
bool workingPair(uint8_t mode) {
    const int l = lightingOf(mode), f = formatOf(mode);
    if (l > 5) return false;
    switch (f) {
    case 0: return true;
    case 1: return l == 0 || l == 2 || l == 3 || l == 5;
    case 2: return l == 1 || l == 4;
    case 3: return l == 0 || l == 1 || l == 5;
    default: return true;
    }
}

// The GIF tag, strips and vertex streams of the data memory as one batch.
void model_packet_gif(const DataMemory& m, uint8_t mode, uint16_t part, uint16_t high, uint32_t problems,
                  ModelPart& out) {
    // Batches are appended to shared arrays, so the present sizes are where this batch's ranges
    // begin.
    ModelPartBatch b{};
    b.firstVertex = uint32_t(out.vertices.size());
    b.firstIndex = uint32_t(out.indices.size());
    b.firstStrip = uint32_t(out.strips.size());
    b.part = part;
    b.partHigh = high;
    b.problems = problems;
    // A batch without a tag is still stored, with zero counts, so that its problem bits reach the
    // caller.
    if (!(m.written[kTagAt])) {
        model_packet_message(out, "part %u: no GIF tag at 0xC0", unsigned(part));
        b.problems |= kBatchNoTag;
        out.batches.push_back(b);
        return;
    }
    const uint32_t* tag = m.q[kTagAt];
    const uint32_t nloop = tag[0] & 0x7FFF;
    // The tag's second word holds its bits 32 to 63, so PRE, at bit 46 of the tag, is bit 14 here.
    const uint32_t pre = (tag[1] >> 14) & 1, prim = (tag[1] >> 15) & 0x7FF, flg = (tag[1] >> 26) & 3;
    const uint32_t nreg = tag[1] >> 28, regs = tag[2] & 0xFFF;
    b.nloop = uint16_t(nloop);
    b.prim = uint16_t(prim);
    b.registers = tag[2];
    if (!pre) b.problems |= kBatchNoPrim;
    // A different layout is only flagged: the vertices come from fixed places in memory, not from
    // the tag's register list.
    if (flg != 0 || nreg != 3 || regs != 0x412) {
        model_packet_message(out, "part %u: GIF tag FLG %u NREG %u REGS %03X (expected PACKED, 3, 412)",
                             unsigned(part), unsigned(flg), unsigned(nreg), unsigned(regs));
        b.problems |= kBatchTagLayout;
    }
    // Morph data starts 32 quadwords after the base, so more than 32 vertices would run into it.
    // Too large an NLOOP is flagged, and the vertex count is capped at 64 further down.
    const uint32_t limit = morphing(mode) ? 32 : 64;
    if (nloop > limit) {
        model_packet_message(out, "part %u: NLOOP %u > %u", unsigned(part), unsigned(nloop), unsigned(limit));
        b.problems |= kBatchNloop;
    }
    if (!workingPair(mode)) {
        model_packet_message(out, "part %u: mode 0x%02X (lighting %u, format %u) is not a working pair in KZ8's microcode",
                             unsigned(part), unsigned(mode), unsigned(lightingOf(mode)), unsigned(formatOf(mode)));
        b.problems |= kBatchModePair;
    }

    // Strips: their count in the w field of quadword 64, then 3 x (vertices - 2) each. A batch
    // holds at most 64 vertices, so more strips than that cannot be real: the rest is not read.
    const uint32_t strips = std::min<uint32_t>(m.q[kStripsAt][3], kMostVertices);
    // Strip lengths follow the count, from quadword 65 on. A w field of 9 means 9 / 3 + 2 = 5
    // vertices, or 3 triangles; a field of 0 gives 2 vertices and no triangle.
    uint32_t sum = 0;
    for (uint32_t i = 1; i <= strips; ++i) {
        const uint32_t v = m.q[kStripsAt + i][3];
        if (v % 3 != 0) b.problems |= kBatchStripLength;
        // The cap keeps a huge field from wrapping in the 16-bit strip list; the sum check then
        // reports the mismatch.
        const uint32_t n = std::min<uint32_t>(v / 3 + 2, 0xFFFF);
        out.strips.push_back(uint16_t(n));
        sum += n;
    }
    b.stripCount = strips;
    if (sum != nloop) {
        model_packet_message(out, "part %u: strips add up to %u vertices, NLOOP %u", unsigned(part), unsigned(sum),
                             unsigned(nloop));
        b.problems |= kBatchStripSum;
    }

    // Vertices.
    const uint32_t count = std::min(nloop, kMostVertices);
    const int lighting = lightingOf(mode);
    const bool fixed16 = formatOf(mode) == 3, morph = morphing(mode);
    // Lighting 2 and 3 have normals in stream A in place of UVs; 1 and 4 have them in stream B in
    // place of colours. The two sets do not overlap, so no mode writes a vertex's normal twice.
    const bool aIsUv = lighting != 2 && lighting != 3;
    const bool bIsColour = lighting != 1 && lighting != 4;
    bool missing = false;
    auto position = [&](uint32_t at, float* p) {
        // Format 3 holds integers: positions keep their whole value, while UVs are divided by
        // 4096, so 2048 becomes 0.5. The other formats hold float bits.
        for (int j = 0; j < 3; ++j) p[j] = fixed16 ? float(int32_t(m.q[at][j])) : asFloat(m.q[at][j]);
    };
    auto streamA = [&](uint32_t at, float* uv, float* normal) {
        // Set only when none of the quadword's fields was written. Decoding goes on with the
        // cleared zeros, and one message covers the whole batch.
        if (!m.written[at]) missing = true;
        if (aIsUv) {
            for (int j = 0; j < 2; ++j) uv[j] = fixed16 ? float(int32_t(m.q[at][j])) / 4096.0f : asFloat(m.q[at][j]);
        } else {
            for (int j = 0; j < 3; ++j) normal[j] = asFloat(m.q[at][j]);
        }
    };
    auto streamB = [&](uint32_t at, uint8_t* colour, float* normal) {
        if (!m.written[at]) missing = true;
        if (bIsColour) {
            for (int j = 0; j < 4; ++j) colour[j] = uint8_t(m.q[at][j]);
        } else {
            for (int j = 0; j < 3; ++j) normal[j] = asFloat(m.q[at][j]);
        }
    };
    for (uint32_t k = 0; k < count; ++k) {
        ModelPartVertex v{};
        position(k, v.position);
        streamA(kStreamA + k, v.uv, v.normal);
        streamB(kStreamB + k, v.colour, v.normal);
        // Without morphing the morph fields repeat the base ones, so blending between the two
        // shapes leaves the vertex unchanged.
        if (morph) {
            position(k + kMorphStep, v.morphPosition);
            streamA(kStreamA + kMorphStep + k, v.morphUv, v.morphNormal);
            streamB(kStreamB + kMorphStep + k, v.morphColour, v.morphNormal);
        } else {
            std::memcpy(v.morphPosition, v.position, 12);
            std::memcpy(v.morphNormal, v.normal, 12);
            std::memcpy(v.morphUv, v.uv, 8);
            std::memcpy(v.morphColour, v.colour, 4);
        }
        out.vertices.push_back(v);
    }
    if (missing) {
        model_packet_message(out, "part %u: a vertex stream the mode reads was not unpacked", unsigned(part));
        b.problems |= kBatchStreamMissing;
    }
    // `content` gathers bits over all batches of the ModelPart, so a bit says that some batch has
    // the data, not that each has. Batches without vertices add nothing.
    if (count > 0) {
        out.content |= kModelPartPositions | (m.preloaded ? uint32_t(kModelPartPreloaded) : 0u) | (morph ? uint32_t(kModelPartMorph) : 0u);
        out.content |= aIsUv ? uint32_t(kModelPartUvs) : uint32_t(kModelPartNormals);
        out.content |= bIsColour ? uint32_t(kModelPartColours) : uint32_t(kModelPartNormals);
    }
    b.vertexCount = count;

    // Triangles, numbered from the batch's first vertex; a strip's first two vertices, and
    // vertices past the strips or the batch, start none.
    const uint32_t type = prim & 7, base = b.firstVertex;
    // PRIM types 3, 4 and 5 are triangle list, strip and fan; for others the vertices are kept but
    // no indices are made.
    if (type != 3 && type != 4 && type != 5) {
        model_packet_message(out, "part %u: PRIM type %u is not a triangle type", unsigned(part), unsigned(type));
        b.problems |= kBatchNotTriangles;
    } else {
        uint32_t first = 0;
        for (uint32_t s = 0; s < strips; ++s) {
            const uint32_t n = out.strips[b.firstStrip + s];
            // `d` is the vertex that completes a triangle, so it starts at 2. The test against
            // `count` keeps the indices within the vertices stored, even when the strip lengths
            // claim more.
            for (uint32_t d = 2; d < n && first + d < count; ++d) {
                const uint32_t i = first + d;
                uint32_t t[3];
                if (type == 3) {
                    // In a list only each third vertex completes a triangle: d = 2, 5, 8.
                    if (d % 3 != 2) continue;
                    t[0] = i, t[1] = i - 2, t[2] = i - 1;
                } else if (type == 4) {
                    // Every other triangle swaps its last two corners to keep one winding:
                    // vertices 0 to 3 give (2, 0, 1) and then (3, 2, 1).
                    if (d % 2 == 0) t[0] = i, t[1] = i - 2, t[2] = i - 1;
                    else t[0] = i, t[1] = i - 1, t[2] = i - 2;
                } else {
                    t[0] = i, t[1] = 0, t[2] = i - 1;
                }
                // Corners are counted within the batch; adding `base` makes them indices into the
                // whole vertex array.
                for (uint32_t x : t) out.indices.push_back(base + x);
            }
            first += n;
        }
    }
    b.indexCount = uint32_t(out.indices.size()) - b.firstIndex;
    out.batches.push_back(b);
}

// Needs the bits above `bits` to be zero. For 8 bits, 0xFF becomes 0x7F after the xor and -1 after
// the subtraction. Full words return early since they need no extension.
int32_t signExtend(uint32_t v, int bits) {
    if (bits >= 32) return int32_t(v);
    const uint32_t sign = 1u << (bits - 1);
    return int32_t((v ^ sign) - sign);
}

// Decoder state that lasts from one UNPACK to the next within a part: mask, cycle and mode stay
// until a code sets them, and modes 2 and 3 also change `row` as they write.
struct Unpacker {
    DataMemory& m;
    uint32_t row[4], col[4];
    uint32_t mask;
    uint32_t cl, wl, mode;
};

// One UNPACK code with its data at `data` (`bytes` of it readable); false when its data runs
// past the end.
bool unpack(Unpacker& u, uint32_t code, const uint8_t* data, uint32_t bytes, uint32_t& used) {
    // vn is the number of fields less one and vl the field size (32, 16 or 8 bits, or a packed
    // 16-bit colour). Bit 4 of the command turns the mask on.
    const uint32_t cmd = (code >> 24) & 0x7F, imm = code & 0xFFFF;
    const uint32_t vn = (cmd >> 2) & 3, vl = cmd & 3;
    const bool masked = (cmd >> 4) & 1, isUnsigned = (imm >> 14) & 1;
    uint32_t address = imm & 0x3FF;
    const uint32_t num = ((code >> 16) & 0xFF) ? (code >> 16) & 0xFF : 256;
    // A write length of 0 stands for 256, as does a `num` of 0, which also keeps the divisions
    // below from dividing by zero.
    const uint32_t cl = u.cl, wl = u.wl ? u.wl : 256;
    const uint32_t valueBits = vl == 3 ? 16 : 32u >> vl;
    const uint32_t elementBits = vl == 3 ? 16 : valueBits * (vn + 1);
    // Counts the elements present in the data, which can be fewer than the writes. With CL 1, WL 4
    // and 10 writes, there are two full cycles of one element plus one more, so 3.
    const uint32_t elements = cl >= wl ? num : cl * (num / wl) + std::min(cl, num % wl);
    // The data is padded to whole words: three elements of three bytes are 72 bits and take 12
    // bytes.
    const uint64_t length = (uint64_t(elements) * elementBits + 31) / 32 * 4;
    // Checked before the first write, so an UNPACK that does not fit leaves memory and `row`
    // unchanged.
    if (length > bytes) return false;
    used = uint32_t(length);
    const uint64_t totalBits = length * 8;
    auto value = [&](uint64_t index) -> uint32_t {
        const uint64_t bit = index * valueBits;
        // Reads past the data give 0. This happens at the last element, when a three-field vector
        // looks for a fourth value or a filling write looks ahead.
        if (bit + valueBits > totalBits) return 0;
        const uint32_t at = uint32_t(bit / 8);
        uint32_t v = 0;
        if (valueBits == 32) v = gl_bytes::get32(data, at);
        else if (valueBits == 16) v = gl_bytes::get16(data, at);
        else v = data[at];
        return isUnsigned ? v : uint32_t(signExtend(v, int(valueBits)));
    };
    auto element = [&](uint32_t e, uint32_t* f) {
        if (vl == 3) {
            const uint64_t bit = uint64_t(e) * 16;
            const uint32_t v = bit + 16 <= totalBits ? gl_bytes::get16(data, uint32_t(bit / 8)) : 0;
            // Packed colours widen by shifting, so a full 5-bit field of 31 becomes 248, and the
            // single top bit becomes 0 or 128.
            f[0] = (v & 0x1F) * 8, f[1] = ((v >> 5) & 0x1F) * 8, f[2] = ((v >> 10) & 0x1F) * 8, f[3] = ((v >> 15) & 1) * 128;
            return;
        }
        const uint64_t first = uint64_t(e) * (vn + 1);
        // Short vectors still fill all four fields: one value is repeated in each, two are
        // repeated as x, y, x, y, and a three-field vector takes the following value of the data
        // as its w.
        switch (vn) {
        case 0: f[0] = f[1] = f[2] = f[3] = value(first); break;
        case 1: f[0] = f[2] = value(first), f[1] = f[3] = value(first + 1); break;
        case 2: f[0] = value(first), f[1] = value(first + 1), f[2] = value(first + 2), f[3] = value(first + 3); break;
        default: for (int j = 0; j < 4; ++j) f[j] = value(first + uint64_t(j)); break;
        }
    };
    uint32_t next = 0;  // the next element to take
    for (uint32_t w = 0; w < num; ++w) {
        const uint32_t c = w % wl;
        uint32_t f[4];
        // With CL < WL the writes past CL in a cycle take no element: they show the next one.
        element(next, f);
        if (cl >= wl || c < cl) ++next;
        // The mask and `col` have four rows, one per write of the cycle; the fourth and later
        // writes share the last.
        const uint32_t mc = std::min<uint32_t>(c, 3);
        // Addresses wrap at 1024 quadwords, so a long UNPACK goes on at 0 and stays within the
        // arrays.
        uint32_t* q = u.m.q[address & (kQuadwords - 1)];
        uint8_t& written = u.m.written[address & (kQuadwords - 1)];
        for (int j = 0; j < 4; ++j) {
            // Two bits choose each field's source: 0 the data, 1 `row`, 2 `col`, 3 leave as it is.
            // For the second write's z field they are bits 12 and 13.
            const uint32_t how = masked ? (u.mask >> (8 * mc + 2 * uint32_t(j))) & 3 : 0;
            if (how == 3) continue;
            // The modes apply only to fields taken from the data. With `row` at 100 and values 5
            // then 7, mode 1 stores 105 and 107, while mode 2 keeps the running sum and stores 105
            // and 112. Mode 3 stores the value and copies it to `row`. Packed colours bypass all
            // three.
            if (how == 1) q[j] = u.row[j];
            else if (how == 2) q[j] = u.col[mc];
            else if (vl == 3) q[j] = f[j];
            else if (u.mode == 1) q[j] = f[j] + u.row[j];
            else if (u.mode == 2) q[j] = u.row[j] = f[j] + u.row[j];
            else if (u.mode == 3) q[j] = u.row[j] = f[j];
            else q[j] = f[j];
            written |= uint8_t(1u << j);
        }
        ++address;
        // Skips the rest of the cycle: with CL 4 and WL 1, writes land on quadwords 0, 4, 8 and so
        // on.
        if (cl >= wl && c == wl - 1) address += cl - wl;
    }
    return true;
}

}  // namespace

void model_part_clear(ModelPart& out) { out = ModelPart(); }

// Messages past the limit are dropped and long ones cut to 255 characters. Callers set problem
// bits separately, so those are complete even when the messages are not.
void model_packet_message(ModelPart& out, const char* format, ...) {
    if (out.messages.size() >= kMostMessages) return;
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    out.messages.emplace_back(text);
}

// Appends to `out` without clearing it. On false, batches already made stay in `out`, but what was
// unpacked since the last one is not converted.
bool model_packet_vif(const uint8_t* data, uint32_t quadwords, uint16_t high, uint16_t part, uint8_t mode,
                      const ModelReadStart& state, ModelPart& out) {
    if (!data || quadwords == 0) {
        model_packet_message(out, "part %u: no data", unsigned(part));
        return false;
    }
    DataMemory& m = t_memory;
    m.clear();
    Unpacker u{m, {}, {}, state.mask, state.cycleLength, state.writeLength, state.mode};
    if (state.preload && state.preloadCount > 0) {
        // The cap of 64 keeps preloaded positions below stream A. They are put in before any code
        // runs, so an UNPACK to the same place replaces them.
        const int n = std::min(state.preloadCount, 64);
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < 3; ++j) m.q[i][j] = state.preload[3 * i + j];
            m.written[i] = 0xF;
        }
        m.preloaded = true;
    }
    const uint32_t bytes = quadwords * 16;
    uint32_t problems = 0;
    bool converted = false;
    uint32_t at = 0;
    // Each branch leaves `at` no greater than `bytes`, which the unsigned subtraction relies on.
    while (bytes - at >= 4) {
        const uint32_t code = gl_bytes::get32(data, at);
        const uint32_t cmd = (code >> 24) & 0x7F, num = (code >> 16) & 0xFF, imm = code & 0xFFFF;
        const uint32_t codeAt = at;
        at += 4;
        if (cmd >= 0x60) {
            uint32_t used = 0;
            if (!unpack(u, code, data + at, bytes - at, used)) {
                model_packet_message(out, "part %u: UNPACK %02X past the end of the packet", unsigned(part),
                                     unsigned(cmd));
                return false;
            }
            at += used;
            continue;
        }
        switch (cmd) {
        // These codes carry no data and have no effect on the simulated memory, so they are passed
        // over.
        case 0x00: case 0x02: case 0x03: case 0x04: case 0x06: case 0x07: case 0x10: case 0x11: case 0x13: break;
        case 0x01: u.cl = imm & 0xFF, u.wl = (imm >> 8) & 0xFF; break;
        case 0x05: u.mode = imm & 3; break;
        case 0x20:
        case 0x30:
        case 0x31: {
            const uint32_t words = cmd == 0x20 ? 1 : 4;
            if (bytes - at < 4 * words) {
                model_packet_message(out, "part %u: VIF %02X past the end of the packet", unsigned(part), unsigned(cmd));
                return false;
            }
            if (cmd == 0x20) u.mask = gl_bytes::get32(data, at);
            for (uint32_t j = 0; cmd != 0x20 && j < 4; ++j) (cmd == 0x30 ? u.row : u.col)[j] = gl_bytes::get32(data, at + 4 * j);
            at += 4 * words;
            break;
        }
        case 0x14: case 0x15: case 0x17:
            model_packet_message(out, "part %u: VIF %02X inside the packet", unsigned(part), unsigned(cmd));
            // `problems` is not reset, so later batches of the same part carry this bit too.
            problems |= kBatchCalled;
            model_packet_gif(m, mode, part, high, problems, out);
            converted = true;
            // A batch after this one starts from empty memory, without the preloaded positions.
            // The mask, cycle, mode, `row` and `col` stay as they were.
            m.clear();
            break;
        case 0x4A: {
            model_packet_message(out, "part %u: MPG in the packet (skipped)", unsigned(part));
            // `num` counts 8-byte instructions, with 0 meaning 256, or 2048 bytes. A skip past the
            // end stops at the end and so finishes the loop.
            const uint32_t skip = (num ? num : 256) * 8;
            at = skip > bytes - at ? bytes : at + skip;
            break;
        }
        case 0x50: case 0x51: {
            model_packet_message(out, "part %u: DIRECT in the packet (skipped)", unsigned(part));
            // The data starts at the next multiple of 16 from the start of the part: after a code
            // at offset 4, it begins at 16. The sums are 64-bit because a count of 0 means 65536
            // quadwords, which could overflow 32 bits near the end of a large part.
            const uint64_t start = (uint64_t(at) + 15) & ~uint64_t(15);
            const uint64_t end = start + uint64_t(imm ? imm : 65536) * 16;
            at = end > bytes ? bytes : uint32_t(end);
            break;
        }
        // The length of an unknown code's data cannot be told, so the next code cannot be found
        // and the part ends here.
        default:
            model_packet_message(out, "part %u: unknown VIFcode %08X at +0x%X", unsigned(part), unsigned(code),
                                 unsigned(codeAt));
            return false;
        }
    }
    // Converts what the codes left in memory. It is skipped only when a batch was already made and
    // no new tag has arrived since; a part that never wrote a tag still yields one batch, marked
    // kBatchNoTag.
    if (m.written[kTagAt] || !converted) model_packet_gif(m, mode, part, high, problems, out);
    return true;
}

bool model_packets_walk(const uint8_t* packet, uint32_t bytes, ModelPacketResolver resolver, void* user,
                        const ModelReadStart& state, ModelPart& out) {
    // Done ahead of the checks, so a refused packet leaves an empty ModelPart, not the previous
    // one's data.
    model_part_clear(out);
    if (!packet || bytes < 16) return false;
    out.mode = packet[8];
    out.flags = packet[9];
    const uint16_t parts = gl_bytes::get16(packet, 10);
    out.values[0] = gl_bytes::get16(packet, 12);
    out.values[1] = gl_bytes::get16(packet, 14);
    // A packet without parts is valid and gives an empty result.
    if (parts == 0) return true;
    // The whole part table must fit: 3 parts need 16 + 24 = 40 bytes. If it does not, no part is
    // read.
    if (uint64_t(16) + uint64_t(parts) * 8 > bytes) {
        model_packet_message(out, "packet: %u parts run past its end", unsigned(parts));
        return false;
    }
    bool ok = true;
    for (uint16_t p = 0; p < parts; ++p) {
        const uint8_t* entry = packet + 16 + 8 * uint32_t(p);
        const uint32_t ref = gl_bytes::get32(entry, 0);
        const uint16_t quadwords = gl_bytes::get16(entry, 4), high = gl_bytes::get16(entry, 6);
        const uint8_t* data = resolver ? resolver(user, ref, uint32_t(quadwords) * 16) : nullptr;
        if (!data) {
            model_packet_message(out, "part %u: data 0x%08X not resolved", unsigned(p), unsigned(ref));
            // One unresolved or unreadable part makes the result false, but the remaining parts
            // are still read, so `out` can hold usable batches after a false.
            ok = false;
            continue;
        }
        if (!model_packet_vif(data, quadwords, high, p, out.mode, state, out)) ok = false;
    }
    return ok;
}
