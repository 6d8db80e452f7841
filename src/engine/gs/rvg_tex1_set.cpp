#include "engine/gs/rvg_tex1_set.h"

#include <algorithm>
#include <cstring>

namespace {

uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint64_t get64(const uint8_t* p) { return uint64_t(get32(p)) | uint64_t(get32(p + 4)) << 32; }

// Offsets in a set count from the start of the file it was written in; the set lies at
// `position` in the buffer and names its own file position, so the file starts at their
// difference. A set relocated in memory holds addresses and names its own address instead: the
// same difference then gives the place within the set's block. Every resolve checks the whole
// span against the buffer (or the block).
struct Tex1Buffer {
    const uint8_t* data;
    uint64_t size;
    int64_t file_start;

    const uint8_t* resolve(uint32_t offset, uint64_t bytes) const {
        if (offset == 0) return nullptr;
        int64_t signed_at = file_start + int64_t(offset);
        if (signed_at < 0) return nullptr;
        uint64_t at = uint64_t(signed_at);
        if (at > size || size - at < bytes) return nullptr;
        return data + at;
    }
};

void parse_variations(const Tex1Buffer& b, uint32_t offset, Tex1Set* out) {
    const uint8_t* table = b.resolve(offset, 4);
    if (!table) return;
    uint32_t n = get32(table);
    table = b.resolve(offset, 4 + 4 * uint64_t(n));
    if (!table) return;
    uint32_t kept = std::min(n, kTex1MaxVariations);
    out->variations.resize(kept);
    for (uint32_t v = 0; v < kept; ++v) {
        uint32_t at = get32(table + 4 + 4 * v);
        const uint8_t* head = b.resolve(at, 4);
        if (!head) continue;
        uint32_t count = get16(head);
        const uint8_t* codes = b.resolve(at, 4 + 4 * uint64_t(count));
        if (!codes) continue;
        auto& list = out->variations[v];
        list.reserve(count);
        for (uint32_t c = 0; c < count; ++c) list.push_back(get32(codes + 4 + 4 * c));
    }
}

void parse_animations(const Tex1Buffer& b, uint32_t offset, Tex1Set* out) {
    const uint8_t* table = b.resolve(offset, 8);
    if (!table) return;
    uint32_t count = get16(table);
    const uint8_t* records = b.resolve(get32(table + 4), 32 * uint64_t(count));
    if (!records) return;
    out->animations.reserve(count);
    for (uint32_t a = 0; a < count; ++a) {
        const uint8_t* r = records + 32 * a;
        Tex1Animation anim{get16(r), get16(r + 2), get16(r + 4), get16(r + 6), nullptr, {}};
        anim.clut = b.resolve(get32(r + 8), 4 * uint64_t(anim.entries));
        if (const uint8_t* keys = b.resolve(get32(r + 12), 8 * uint64_t(anim.keyframe_count))) {
            anim.keyframes.reserve(anim.keyframe_count);
            for (uint32_t k = 0; k < anim.keyframe_count; ++k) {
                anim.keyframes.push_back(
                    {get32(keys + 8 * k), b.resolve(get32(keys + 8 * k + 4), 4 * uint64_t(anim.entries))});
            }
        }
        out->animations.push_back(std::move(anim));
    }
}

bool fail(const char** error, const char* text) {
    if (error) *error = text;
    return false;
}

}  // namespace

namespace {

// The common parse of a header whose tables are resolved in b; the texture and upload tables come
// from `textures` and `uploads` instead when given (a snapshot's copies).
bool parse_common(const uint8_t* h, const Tex1Buffer& b, const uint8_t* textures, const uint8_t* uploads,
                  Tex1Set* out, const char** error) {
    if (std::memcmp(h, "Tex1", 4) != 0) return fail(error, "no Tex1 magic");
    out->size = get32(h + 12);
    out->base_block = get16(h + 16);
    out->size_blocks = get16(h + 18);
    out->textures.clear();
    out->uploads.clear();
    out->variations.clear();
    out->animations.clear();

    uint32_t texture_count = get16(h + 20);
    if (texture_count != 0) {
        const uint8_t* t = b.resolve(get32(h + 24), uint64_t(texture_count) * kTex1SetTextureBytes);
        if (textures && get32(h + 24) != 0) t = textures;
        if (!t) return fail(error, "register blocks out of the buffer");
        out->textures.reserve(texture_count);
        for (uint32_t i = 0; i < texture_count; ++i, t += kTex1SetTextureBytes) {
            out->textures.push_back({get64(t), get64(t + 8), get64(t + 16), get64(t + 24), get64(t + 32)});
        }
    }
    uint32_t upload_count = get16(h + 22);
    if (upload_count != 0) {
        const uint8_t* u = b.resolve(get32(h + 28), uint64_t(upload_count) * kTex1SetUploadBytes);
        if (uploads && get32(h + 28) != 0) u = uploads;
        if (!u) return fail(error, "upload records out of the buffer");
        out->uploads.reserve(upload_count);
        for (uint32_t i = 0; i < upload_count; ++i, u += kTex1SetUploadBytes) {
            uint32_t psm = u[7], width = get16(u + 8), height = get16(u + 10);
            uint32_t bytes = gs_image_bytes(psm, int32_t(width), int32_t(height));
            // Data at or past the buffer's end is none; data running past it is cut.
            const uint8_t* data = b.resolve(get32(u), 1);
            uint32_t kept = 0;
            if (data) kept = uint32_t(std::min<uint64_t>(bytes, b.size - uint64_t(data - b.data)));
            out->uploads.push_back({data, kept, get16(u + 4), u[6], psm, 0, 0, width, height});
        }
    }
    parse_variations(b, get32(h + 32), out);
    parse_animations(b, get32(h + 36), out);
    return true;
}

// The block of a set in memory: the size its header gives, which must lie in the memory the
// caller knows to be there.
bool memory_block(const uint8_t* set, uint32_t bytes, Tex1Buffer* b, const char** error) {
    if (!set || bytes < kTex1SetHeaderBytes) return fail(error, "header out of the buffer");
    uint32_t size = get32(set + 12);
    if (size < kTex1SetHeaderBytes || size > bytes) return fail(error, "set size out of the buffer");
    *b = Tex1Buffer{set, size, -int64_t(get32(set + 4))};
    return true;
}

}  // namespace

bool tex1_parse_at(const uint8_t* buffer, uint32_t size, uint32_t position, Tex1Set* out, const char** error) {
    if (!buffer || size < position || size - position < kTex1SetHeaderBytes) {
        return fail(error, "header out of the buffer");
    }
    const uint8_t* h = buffer + position;
    uint32_t self = get32(h + 4);
    if (position < self) return fail(error, "self offset before the buffer");
    out->position = position;
    return parse_common(h, Tex1Buffer{buffer, size, int64_t(position) - int64_t(self)}, nullptr, nullptr, out, error);
}

bool tex1_parse(const uint8_t* set, uint32_t bytes, Tex1Set* out, const char** error) {
    Tex1Buffer b{};
    if (!memory_block(set, bytes, &b, error)) return false;
    if (std::memcmp(set, "Tex1", 4) != 0) return fail(error, "no Tex1 magic");
    out->position = 0;
    return parse_common(set, b, nullptr, nullptr, out, error);
}

bool tex1_parse_snapshot(const uint8_t* header, const uint8_t* textures, const uint8_t* uploads, const uint8_t* set,
                         uint32_t bytes, Tex1Set* out, const char** error) {
    if (!header) return fail(error, "header out of the buffer");
    if (std::memcmp(header, "Tex1", 4) != 0) return fail(error, "no Tex1 magic");
    // The copy's own size and address name the block; the set in memory must hold it.
    uint32_t size = get32(header + 12);
    if (!set || size < kTex1SetHeaderBytes || size > bytes) return fail(error, "set size out of the buffer");
    out->position = 0;
    return parse_common(header, Tex1Buffer{set, size, -int64_t(get32(header + 4))}, textures, uploads, out, error);
}

void tex1_upload(const Tex1Set& set, GsMemory* memory) {
    gs_memory_init(memory, set.base_block, set.size_blocks ? set.size_blocks : 1);
    for (const auto& u : set.uploads) {
        if (!u.data) continue;
        gs_memory_upload_rect(memory, {u.block, u.fbw, u.psm, 0, 0, u.width, u.height}, u.data, u.size);
    }
}

bool tex1_decode_image(const Tex1Set& set, const GsMemory& memory, uint32_t i, uint32_t level,
                       const GsTexaWide& texa, GsTexelBlock* out, bool whole) {
    if (i >= set.textures.size()) return false;
    const Tex1Texture& t = set.textures[i];
    GsTex0Wide tex0;
    GsTex1Wide tex1;
    GsClampWide clamp;
    GsMiptbpWide mip1, mip2;
    gs_tex0_decode(uint32_t(t.tex0), uint32_t(t.tex0 >> 32), &tex0);
    gs_tex1_decode(uint32_t(t.tex1), uint32_t(t.tex1 >> 32), &tex1);
    gs_clamp_decode(uint32_t(t.clamp), uint32_t(t.clamp >> 32), &clamp);
    gs_miptbp_decode(uint32_t(t.miptbp1), uint32_t(t.miptbp1 >> 32), &mip1);
    gs_miptbp_decode(uint32_t(t.miptbp2), uint32_t(t.miptbp2 >> 32), &mip2);
    if (!gs_psm_valid(tex0.psm) || level > std::min(tex1.mxl, 6u)) return false;
    // The synthesiser's textures are at most 1024 x 1024; a larger size is a damaged record, not
    // a reason to allocate gigabytes.
    if (tex0.tw > 10 || tex0.th > 10) return false;
    GsMipLevel l = gs_mip_level(tex0, mip1, mip2, level);
    GsRegion r = whole ? GsRegion{0, 0, uint32_t(1) << tex0.tw, uint32_t(1) << tex0.th} : gs_clamp_region(tex0, clamp);
    uint32_t x0 = r.u0 >> level, y0 = r.v0 >> level;
    uint32_t width = std::max(1u, r.width >> level), height = std::max(1u, r.height >> level);
    GsClut clut;
    bool indexed = gs_psm_indexed(tex0.psm);
    if (indexed) gs_clut_load(&clut, memory, gs_clut_source(tex0), nullptr);
    out->x0 = int32_t(x0);
    out->y0 = int32_t(y0);
    out->width = width;
    out->height = height;
    out->level = level;
    out->texels.assign(size_t(width) * height, 0);
    gs_memory_read_texels(memory, tex0.psm, l.base, l.fbw, x0, y0, width, height, indexed ? &clut : nullptr, tex0.csa,
                          texa, out->texels.data(), width);
    return true;
}
