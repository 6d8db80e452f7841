/*
 * Turns named pictures into one pack of bytes and back. Building sorts the pictures, writes a
 * table of names and set numbers, then appends a Tex1 set for each, using palette indices when
 * there are few enough colours. Reading checks the table, finds the sets by their stored sizes,
 * and passes each through the Tex1 parser, a model of GS memory and the texel decoder. Both sides
 * share the offsets below, and the writer uses the register settings that image_pack_texture_notes
 * accepts.
 */
#include "engine/image_pack/image_pack.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "engine/gs/rvg_gs.h"
#include "engine/gs/rvg_gs_memory.h"
#include "engine/gs/rvg_tex1_set.h"

namespace {

// Byte offsets in a set written here: a 48-byte header, one 40-byte texture record (48 + 40 = 88),
// room for two 12-byte upload records (88 + 24 = 112), then the data. The second record's room is
// kept even without a palette.
constexpr uint32_t kSetHead = 48, kSetRegisters = 48, kSetUploads = 88, kSetData = 112;
constexpr uint32_t kDrawWidth = 40, kDrawHeight = 42, kDrawTag = 44;
constexpr uint32_t kGsBlockCount = 16384;

bool fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

uint32_t round_up(uint32_t value, uint32_t step) { return (value + step - 1) / step * step; }

// Smallest n with 2^n >= size: 640 gives 10 and 1 gives 0. The shift needs n below 32, which holds
// for sides of at most 1024.
uint32_t log2_at_least(uint32_t size) {
    uint32_t n = 0;
    while ((1u << n) < size) ++n;
    return n;
}

// Names sort as the console compares them: signed bytes, a prefix before the longer name.
bool signed_less(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Bytes from 0x80 up are negative here, so they sort before ASCII.
        signed char x = static_cast<signed char>(a[i]), y = static_cast<signed char>(b[i]);
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

// Palette index i lies in a 256-entry CLUT at the position whose bits 3 and 4 are exchanged.
uint32_t csm1_position(uint32_t i) { return (i & ~0x18u) | ((i & 0x08u) << 1) | ((i & 0x10u) >> 1); }

}  // namespace

void image_pack_put16(uint8_t* at, uint32_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

void image_pack_put32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(value >> (8 * i));
}

void image_pack_put64(uint8_t* at, uint32_t low, uint32_t high) {
    image_pack_put32(at, low);
    image_pack_put32(at + 4, high);
}

uint32_t image_pack_get32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// Picks the smallest format the colour count allows, lays image and palette out in GS blocks, then
// writes the set. Each check that can fail comes before the resize, so a refused picture leaves
// the pack unchanged.
bool image_pack_add_picture(const ImagePackPicture& picture, std::vector<uint8_t>& pack, std::string* error) {
    const uint32_t w = picture.width, h = picture.height;
    const std::string& name = picture.name;
    if (w == 0 || h == 0) return fail(error, name + ": no pixels");
    if (w > kImagePackSideLimit || h > kImagePackSideLimit)
        return fail(error, name + ": " + std::to_string(w) + " x " + std::to_string(h) + " is larger than " +
                               std::to_string(kImagePackSideLimit) + " pixels a side");
    if (picture.pixels.size() != size_t(w) * h) return fail(error, name + ": its pixels do not match its size");
    if (picture.drawWidth > kImagePackDrawLimit || picture.drawHeight > kImagePackDrawLimit)
        return fail(error, name + ": its draw size is larger than " + std::to_string(kImagePackDrawLimit));

    std::vector<uint32_t> palette;
    std::unordered_map<uint32_t, uint32_t> index;
    // A colour's index is its place in order of first appearance. The scan stops at the 257th
    // colour, since the picture is then stored as CT32 without indices.
    for (uint32_t colour : picture.pixels) {
        if (index.emplace(colour, uint32_t(palette.size())).second) palette.push_back(colour);
        if (palette.size() > 256) break;
    }
    const uint32_t psm = palette.size() <= 16 ? GS_PSM_T4 : palette.size() <= 256 ? GS_PSM_T8 : GS_PSM_CT32;
    const bool indexed = psm != GS_PSM_CT32;
    const uint32_t stride = round_up(w, psm == GS_PSM_T4 ? 8 : 4);
    const uint32_t tw = log2_at_least(w), th = log2_at_least(h);
    // Buffer width in units of 64 pixels, from the power-of-two width: 200 pixels give 256 / 64 =
    // 4. Indexed formats get an even value of at least 2, so 40 pixels give 1, raised to 2.
    uint32_t tbw = ((1u << tw) + 63) / 64;
    tbw = indexed ? std::max(2u, (tbw + 1) & ~1u) : std::max(1u, tbw);

    // Both areas count, because the padded upload can be wider than the power-of-two texture: a T4
    // picture 1 pixel wide has a texture width of 1 but a stride of 8.
    int64_t last = std::max(gs_block_range(psm, 0, tbw, 0, 0, 1u << tw, 1u << th).last,
                            gs_block_range(psm, 0, tbw, 0, 0, stride, h).last);
    uint32_t cbp = 0;
    const uint32_t clut_width = psm == GS_PSM_T8 ? 16 : 8, clut_height = psm == GS_PSM_T8 ? 16 : 2;
    if (indexed) {
        // The palette starts after the image's last block. At 16 x 16 it takes four 8 x 8 CT32
        // blocks, hence the multiple of 4; the 8 x 2 one fits in a single block.
        cbp = uint32_t(last + 1);
        if (psm == GS_PSM_T8) cbp = round_up(cbp, 4);
        last = std::max(last, gs_block_range(GS_PSM_CT32, cbp, 1, 0, 0, clut_width, clut_height).last);
    }
    // last is a block number, so last + 1 is the count: a 1024 x 1024 CT32 picture needs exactly
    // 16384 blocks and passes.
    if (last + 1 > int64_t(kGsBlockCount)) return fail(error, name + ": too big for the GS memory");

    const uint32_t image_size = gs_image_bytes(psm, int32_t(stride), int32_t(h));
    const uint32_t clut_size = indexed ? clut_width * clut_height * 4 : 0;
    const uint32_t clut_at = kSetData + round_up(image_size, 16);
    // A multiple of 16, so the next set begins right where this one ends. The reader needs that,
    // as it steps from set to set by the stored size alone.
    const uint32_t set_size = indexed ? round_up(clut_at + clut_size, 16) : round_up(kSetData + image_size, 16);

    const size_t at = round_up(uint32_t(pack.size()), 16);
    // The zero fill is needed: fields not written below stay 0, and the T4 loop ORs into these
    // bytes. The resize can move the buffer, so the set pointer is taken after it.
    pack.resize(at + set_size, 0);
    uint8_t* set = pack.data() + at;
    std::memcpy(set, "Tex1", 4);
    image_pack_put32(set + 12, set_size);
    image_pack_put16(set + 18, uint32_t(last + 1));
    image_pack_put16(set + 20, 1);
    image_pack_put16(set + 22, indexed ? 2 : 1);
    image_pack_put32(set + 24, kSetRegisters);
    image_pack_put32(set + 28, kSetUploads);
    image_pack_put16(set + kDrawWidth, picture.drawWidth ? picture.drawWidth : w);
    image_pack_put16(set + kDrawHeight, picture.drawHeight ? picture.drawHeight : h);
    std::memcpy(set + kDrawTag, "PCdz", 4);

    uint32_t low, high;
    GsTex0Wide tex0{0, tbw, psm, tw, th, 1, 0, indexed ? cbp : 0, 0, 0, 0, indexed ? 1u : 0u};
    gs_tex0_encode(tex0, &low, &high);
    image_pack_put64(set + kSetRegisters, low, high);
    GsTex1Wide tex1{0, 0, 1, 1, 0, 0, 0};
    gs_tex1_encode(tex1, &low, &high);
    image_pack_put64(set + kSetRegisters + 8, low, high);
    // The region ends at the picture's real edge, which keeps its size inside the power-of-two
    // texture: 100 pixels lie in a 128-wide texture with a U maximum of 99.
    GsClampWide clamp{2, 2, 0, w - 1, 0, h - 1};
    gs_clamp_encode(clamp, &low, &high);
    image_pack_put64(set + kSetRegisters + 32, low, high);

    uint8_t* upload = set + kSetUploads;
    image_pack_put32(upload, kSetData);
    image_pack_put16(upload + 4, 0);
    upload[6] = uint8_t(tbw);
    upload[7] = uint8_t(psm);
    image_pack_put16(upload + 8, stride);
    image_pack_put16(upload + 10, h);
    if (indexed) {
        upload += 12;
        image_pack_put32(upload, clut_at);
        image_pack_put16(upload + 4, cbp);
        upload[6] = 1;
        upload[7] = uint8_t(GS_PSM_CT32);
        image_pack_put16(upload + 8, clut_width);
        image_pack_put16(upload + 10, clut_height);
    }

    uint8_t* data = set + kSetData;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t colour = picture.pixels[size_t(y) * w + x];
            const size_t p = size_t(y) * stride + x;
            if (psm == GS_PSM_CT32) {
                image_pack_put32(data + 4 * p, colour);
            } else if (psm == GS_PSM_T8) {
                data[p] = uint8_t(index[colour]);
            } else {
                // Even positions take the low nibble and odd ones the high: position 5 is the high
                // half of byte 2.
                data[p / 2] |= uint8_t(index[colour] << (p % 2 ? 4 : 0));
            }
        }
    }
    if (indexed) {
        for (uint32_t i = 0; i < palette.size(); ++i) {
            // With 256 entries, entry 8 goes to position 16 and entry 16 to position 8; a 16-entry
            // palette keeps its order.
            const uint32_t position = psm == GS_PSM_T8 ? csm1_position(i) : i;
            image_pack_put32(set + clut_at + 4 * position, palette[i]);
        }
    }
    return true;
}

bool image_pack_build(std::vector<ImagePackPicture> pictures, std::vector<uint8_t>& pack, std::string* error) {
    pack.clear();
    std::stable_sort(pictures.begin(), pictures.end(),
                     [](const ImagePackPicture& a, const ImagePackPicture& b) { return signed_less(a.name, b.name); });
    for (size_t i = 0; i < pictures.size(); ++i) {
        const std::string& name = pictures[i].name;
        // An entry has 60 bytes for the name, so 59 characters leave a closing zero. A zero inside
        // the name would cut it short on reading.
        if (name.empty() || name.size() > kImagePackNameLimit || name.find('\0') != std::string::npos)
            return fail(error, "the name \"" + name + "\" is empty or longer than " +
                                   std::to_string(kImagePackNameLimit) + " characters");
        // Equal names are neighbours after the sort, so comparing with the previous one finds
        // duplicates.
        if (i > 0 && name == pictures[i - 1].name) return fail(error, "two images are named " + name);
    }
    const uint32_t n = uint32_t(pictures.size());
    pack.assign(kImagePackHeaderBytes + size_t(kImagePackEntryBytes) * n, 0);
    std::memcpy(pack.data(), "IMGS", 4);
    image_pack_put32(pack.data() + 8, n);
    image_pack_put32(pack.data() + 12, kImagePackHeaderBytes + kImagePackEntryBytes * n);
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t* entry = pack.data() + kImagePackHeaderBytes + size_t(kImagePackEntryBytes) * i;
        std::memcpy(entry, pictures[i].name.data(), pictures[i].name.size());
        // Sets are appended in table order, so entry i owns set i. The entry is filled before the
        // append, which can move the pack's bytes.
        image_pack_put32(entry + 60, i);
        if (!image_pack_add_picture(pictures[i], pack, error)) return false;
    }
    return true;
}

// Returns the first obstacle it finds. The texture count is checked first because the later checks
// read textures[0].
std::string image_pack_texture_notes(const Tex1Set& set) {
    if (set.textures.size() != 1) return std::to_string(set.textures.size()) + " textures";
    if (!set.variations.empty()) return "CLUT variations";
    if (!set.animations.empty()) return "a CLUT animation";
    const Tex1Texture& t = set.textures[0];
    GsTex0Wide tex0;
    gs_tex0_decode(uint32_t(t.tex0), uint32_t(t.tex0 >> 32), &tex0);
    if (tex0.tcc != 1 || tex0.tfx != 0) return "TCC " + std::to_string(tex0.tcc) + ", TFX " + std::to_string(tex0.tfx);
    GsTex1Wide tex1;
    gs_tex1_decode(uint32_t(t.tex1), uint32_t(t.tex1 >> 32), &tex1);
    if (tex1.lcm != 0 || tex1.mxl != 0 || tex1.mmag != 1 || tex1.mmin != 1) return "mip levels or other filters";
    GsClampWide clamp;
    gs_clamp_decode(uint32_t(t.clamp), uint32_t(t.clamp >> 32), &clamp);
    if (clamp.wms != 2 || clamp.wmt != 2 || clamp.minu != 0 || clamp.minv != 0) return "a clamp other than a region from 0";
    return std::string();
}

bool image_pack_read(const uint8_t* bytes, size_t size, std::vector<ImagePackPicture>& pictures, std::string* error) {
    pictures.clear();
    if (!bytes || size < kImagePackHeaderBytes || std::memcmp(bytes, "IMGS", 4) != 0)
        return fail(error, "not an image pack");
    // Sets keep 32-bit offsets: a pack is never larger than that.
    if (size > 0xFFFFFFFFu) return fail(error, "its table does not fit the file");
    const uint64_t n = image_pack_get32(bytes + 8), first = image_pack_get32(bytes + 12);
    // Where the first set starts tells the entry size: with three pictures, 16 + 96 = 112 means
    // 32-byte entries. Other values, and an empty table, are taken as 64.
    const uint64_t entry = n != 0 && first >= 16 && first == 16 + 32 * n ? 32 : 64;
    // The table must end inside the file and no later than the first set.
    if (first > size || n > (size - 16) / entry || first < 16 + n * entry)
        return fail(error, "its table does not fit the file");

    std::vector<uint32_t> sets;
    // Follows the stored sizes to collect set starts. Each start kept has 48 header bytes inside
    // the file, which the draw-size reads below rely on. A step below 48 ends the walk; a step of
    // 0 would stay on the same set.
    for (uint64_t at = first; at + kSetHead <= size && sets.size() <= n;) {
        sets.push_back(uint32_t(at));
        const uint32_t step = image_pack_get32(bytes + at + 12);
        if (step < kSetHead) break;
        at += step;
    }

    for (uint64_t i = 0; i < n; ++i) {
        const uint8_t* e = bytes + 16 + entry * i;
        // The last 4 bytes are the set number, leaving 28 or 60 for a name, which may fill them
        // without a closing zero.
        const size_t name_room = size_t(entry - 4);
        const void* end = std::memchr(e, 0, name_room);
        ImagePackPicture picture;
        picture.name.assign(reinterpret_cast<const char*>(e),
                            end ? size_t(static_cast<const uint8_t*>(end) - e) : name_room);
        const std::string& name = picture.name;
        const uint32_t which = image_pack_get32(e + entry - 4);
        if (which >= sets.size()) return fail(error, "the image of " + name + " is missing");
        Tex1Set set;
        const char* why = nullptr;
        if (!tex1_parse_at(bytes, uint32_t(size), sets[which], &set, &why))
            return fail(error, name + ": " + (why ? why : "not a texture set"));
        std::string notes = image_pack_texture_notes(set);
        if (!notes.empty()) return fail(error, name + " has " + notes + ", which a PNG file does not keep");
        // New for each picture, so texels left by an earlier set cannot show in this one.
        GsMemory memory;
        tex1_upload(set, &memory);
        GsTexelBlock block;
        // The final false limits the decode to the clamp region, which drops the power-of-two
        // padding.
        if (!tex1_decode_image(set, memory, 0, 0, GsTexaWide{0, 0, 0x80}, &block, false))
            return fail(error, name + " does not decode");
        if (block.x0 != 0 || block.y0 != 0 || block.width < 1 || block.width > kImagePackSideLimit ||
            block.height < 1 || block.height > kImagePackSideLimit ||
            block.texels.size() != size_t(block.width) * block.height)
            return fail(error, name + ": an unexpected picture rectangle");
        for (uint32_t texel : block.texels)
            if ((texel >> 24) > 0x80) return fail(error, name + " has alpha above 1.0 (0x80), which a PNG file does not keep");
        picture.width = block.width;
        picture.height = block.height;
        picture.pixels = std::move(block.texels);
        const uint8_t* head = bytes + sets[which];
        // Without the tag the draw size stays 0 x 0, meaning the picture's own size.
        if (std::memcmp(head + kDrawTag, "PCdz", 4) == 0) {
            picture.drawWidth = uint32_t(head[kDrawWidth]) | uint32_t(head[kDrawWidth + 1]) << 8;
            picture.drawHeight = uint32_t(head[kDrawHeight]) | uint32_t(head[kDrawHeight + 1]) << 8;
        }
        pictures.push_back(std::move(picture));
    }
    return true;
}
