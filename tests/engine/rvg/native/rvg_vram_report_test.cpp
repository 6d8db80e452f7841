// The VRAM owner diagnostics: the dump of a known layout (an image upload, a set copied at two
// bases, blocks nobody wrote), the owner descriptions, the source text of a drawn texture before
// and after its block is overwritten, and the notes of decoded textures with their limit.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/rvg/textures/rvg_texture_lookup.h"
#include "engine/rvg/textures/rvg_vram_report.h"
#include "support/log_capture.h"
#include "tex1_builder/tex1_builder.h"
#include "textures_fixture.h"

namespace {

// Used both to build the set and to place() it, so the reference baked into the bytes and the
// address they are put at agree.
constexpr uint32_t kRpSetRef = 0x4000;
// TA0 and TA1 are both 0x80 and AEM is clear, so a 16-bit texel expands to alpha 0x80 whichever
// way its own alpha bit is set.
constexpr uint64_t kRpTexa = 0x80u | uint64_t(0x80) << 32;

class VramReportTest : public TexturesTest {
protected:
    // Notes live in a registry that the tests reach through one accessor, and several tests assert
    // its exact size, so a note left behind by one test could break the next.
    void TearDown() override {
        rvg_texture_notes().clear();
        TexturesTest::TearDown();
    }
};

// Declared apart from its definition because GCC takes a trailing attribute on a declaration only.
// With it the compiler checks each argument against the format string.
std::string format(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* f, ...) {
    // Longer text is cut to 511 characters; vsnprintf still terminates it, so the return is a
    // valid string either way.
    char text[512];
    va_list args;
    va_start(args, f);
    std::vsnprintf(text, sizeof text, f, args);
    va_end(args);
    return text;
}

// uint64_t is unsigned long on some platforms and unsigned long long on others; the cast makes
// %llu and %016llX right on both.
unsigned long long ull(uint64_t v) { return static_cast<unsigned long long>(v); }

// A 64 x 32 16-bit picture (16 blocks) at `tbp`.
void rp_upload16(uint32_t tbp, uint32_t seed) {
    // 2048 texels of two bytes are 4096 bytes, which is 16 blocks of 256. The seed shifts each
    // texel (the first is 101 for seed 1, 202 for seed 2), so uploads with different seeds are
    // different pictures to the registry.
    std::vector<uint16_t> p(64 * 32);
    for (size_t i = 0; i < p.size(); ++i) p[i] = uint16_t(i * 3 + seed * 101);
    rvg_vram_image_upload(tbp, 1, GS_PSM_CT16, 0, 0, 64, 32, p.data(), uint32_t(p.size() * 2));
}

// tw and th are base-2 logarithms: the defaults 6 and 5 mean 64 x 32, the size rp_upload16 writes.
// The low register word goes into the low half of the result, and source_text splits it the same
// way.
uint64_t rp_tex0(uint32_t tbp, uint32_t tw = 6, uint32_t th = 5) {
    GsTex0Wide t{tbp, 1, GS_PSM_CT16, tw, th, 1, 0, 0, GS_PSM_CT32, 0, 0, 0};
    uint32_t lo, hi;
    gs_tex0_encode(t, &lo, &hi);
    return uint64_t(lo) | uint64_t(hi) << 32;
}

// A set whose own base is 0x2000 holding a 64 x 64 16-bit picture: 32 blocks.
std::vector<uint8_t> rp_set_bytes() {
    Tex1Build b;
    b.baseBlock = 0x2000;
    b.sizeBlocks = 32;
    b.textures.push_back({});
    std::vector<uint8_t> image(64 * 64 * 2);
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 7 + 1);
    // 64 x 64 x 2 bytes are 8192, exactly the 32 blocks declared above. The upload targets the
    // set's own base 0x2000, while the tests execute the set at 0x100 and 0x120, so its blocks
    // have to be moved along with the base.
    b.uploads.push_back({0x2000, 1, uint8_t(GS_PSM_CT16), 64, 64, image});
    return tex1_build(b, kRpSetRef);
}

std::string source_text(uint64_t tex0, const TextureLookupResult& r, size_t size = 512) {
    // The fill leaves no zero byte in the buffer, so the string can end inside it only where the
    // function itself wrote a terminator; the one-byte case further down depends on this.
    std::vector<char> buffer(size, 'x');
    rvg_texture_source_text(uint32_t(tex0), uint32_t(tex0 >> 32), r, buffer.data(), buffer.size());
    return buffer.data();
}

TEST_F(VramReportTest, ADumpRightAfterTexturesInitLogsOnlyItsFirstLine) {
    rp_upload16(0x400, 1);
    // The upload comes first so that there is an owner to lose: the single header line then shows
    // that init emptied the block tables and set the frame count back to 0.
    rvg_textures_init();
    LogCapture log;
    rvg_vram_owners_dump();
    EXPECT_EQ(log.lines(), std::vector<std::string>{"rvg owners: VRAM at the end of the traced frame (registry frame 0), "
                                                    "a line per run of blocks"});
}

TEST_F(VramReportTest, TheDumpOfAKnownLayoutGivesARunPerOwnerAndPerCopyOfASet) {
    rp_upload16(0x400, 1);  // blocks 0x400-0x40F, both halves
    uint8_t* set = place(kRpSetRef, rp_set_bytes());
    rvg_tex1_upload_execute(set, 0x100, nullptr);  // blocks 0x100-0x11F
    // The frame count moves between the two uploads, and the dump happens at frame 5. Both copies
    // therefore report "2 frames ago" (5 - 3), even the one written at frame 0, because the age
    // belongs to the shared owner and not to the run.
    rvg_textures().frameCount = 3;
    rvg_tex1_upload_execute(set, 0x120, nullptr);  // 0x120-0x13F: the same owner, another base
    rvg_textures().frameCount = 5;
    const VramOwner* image = rvg_vram_owner_find(owner_at(RVG_HALF_RGB, 0x400));
    const VramOwner* s = rvg_vram_owner_find(owner_at(RVG_HALF_RGB, 0x100));
    ASSERT_TRUE(image && s);
    // The last block of the second copy has the same owner id as the first copy. This is what
    // makes the dump split by copy rather than by owner alone.
    ASSERT_EQ(owner_at(RVG_HALF_RGB, 0x13F), s->id);

    LogCapture log;
    rvg_vram_owners_dump();
    // "at 0x120" is the base of the latest upload and appears in both runs; only the "this block's
    // copy at" part that follows differs between them.
    const std::string set_at = format("set %u (0x%08X stamp %llu, at 0x120, ", s->id, s->setAddress, ull(s->setStamp));
    const std::string image_line = format("image %u (key %016llX: CT16 at 0x400 TBW 1, 64x32)", image->id,
                                          ull(image->imageKey));
    const std::string rest = format("version %u, uploaded 2 frames ago)", s->dataVersion);
    std::vector<std::string> expected{
        "rvg owners: VRAM at the end of the traced frame (registry frame 5), a line per run of blocks"};
    // The RGB half is listed completely before the top half. CT16 data covers both, so the same
    // three runs appear twice, and the unwritten gap 0x140-0x3FF gets no line.
    for (const char* half : {"RGB", "top"}) {
        expected.push_back(format("rvg owners %s 0x0100-0x011F: %sthis block's copy at 0x100, %s", half,
                                  set_at.c_str(), rest.c_str()));
        expected.push_back(format("rvg owners %s 0x0120-0x013F: %sthis block's copy at 0x120, %s", half,
                                  set_at.c_str(), rest.c_str()));
        expected.push_back(format("rvg owners %s 0x0400-0x040F: %s", half, image_line.c_str()));
    }
    EXPECT_EQ(log.lines(), expected);
}

TEST_F(VramReportTest, EachKindOfOwnerIsDescribedInOneLine) {
    EXPECT_EQ(rvg_vram_owner_describe(nullptr, 0, 0), "nothing");
    VramOwner* surface = rvg_vram_owner_create(RVG_OWNER_SURFACE);
    surface->surfaceTbp = 0x2A0;
    surface->surfaceTbw = 10;
    EXPECT_EQ(rvg_vram_owner_describe(surface, 0x2A0, 0), format("surface %u (0x2A0 FBW 10)", surface->id));
    VramOwner* target = rvg_vram_owner_create(RVG_OWNER_TARGET);
    target->targetBlocks = RvgTargetBlocks{0x80, false, 0, 10, 640, 448};
    // With no target object attached the description shows zeros, although targetBlocks is already
    // filled in; the block and size appear only once the pointer is set.
    EXPECT_EQ(rvg_vram_owner_describe(target, 0x80, 0), format("target %u (0x0 0x0)", target->id));
    int stand_in = 0;
    target->target = &stand_in;
    EXPECT_EQ(rvg_vram_owner_describe(target, 0x80, 0), format("target %u (0x80 640x448)", target->id));
    // The pointer refers to a local variable, so it is taken out of the record before that
    // variable goes away.
    target->target = nullptr;
    VramOwner* plane = rvg_vram_owner_create(RVG_OWNER_PLANE);
    plane->planeBlock = 0x1C0;
    EXPECT_EQ(rvg_vram_owner_describe(plane, 0x1C0, 1), format("plane %u (0x1C0)", plane->id));
    VramOwner* other = rvg_vram_owner_create(RVG_OWNER_PLANE);
    other->kind = 9;
    // An owner of an unknown kind gives an empty string, which keeps it apart from the "nothing"
    // of a null owner.
    EXPECT_EQ(rvg_vram_owner_describe(other, 0, 0), "");
}

TEST_F(VramReportTest, TheSourceTextTellsWhenTheBlockWasOverwrittenAfterTheDecode) {
    rp_upload16(0x400, 1);
    const uint64_t tex0 = rp_tex0(0x400);
    TextureLookupResult r;
    ASSERT_TRUE(rvg_texture_find(tex0, 0, 0, kRpTexa, 15, nullptr, &r));
    const VramOwner* first = rvg_vram_owner_find(owner_at(RVG_HALF_RGB, 0x400));
    ASSERT_TRUE(first);
    // The decode happened at frame 0, so moving the count to 4 gives the "4 frames ago" expected
    // below.
    rvg_textures().frameCount = 4;
    const std::string image_first = format("image %u (key %016llX: CT16 at 0x400 TBW 1, 64x32)", first->id,
                                           ull(first->imageKey));
    EXPECT_EQ(source_text(tex0, r),
              format("decoded at a draw 4 frames ago from image %u; block 0x400: %s", first->id, image_first.c_str()));
    // The second lookup of the same TEX0 is answered by the front cache. The text says so, yet
    // still counts the age from the original decode.
    TextureLookupResult cached;
    ASSERT_TRUE(rvg_texture_find(tex0, 0, 0, kRpTexa, 15, nullptr, &cached));
    EXPECT_NE(source_text(tex0, cached).find("4 frames ago (bound by the front cache) from image"), std::string::npos);
    // Cut to the buffer's size.
    EXPECT_EQ(source_text(tex0, r, 12), "decoded at ");
    EXPECT_EQ(source_text(tex0, r, 1), "");

    rp_upload16(0x400, 2);  // another picture over its blocks
    const VramOwner* second = rvg_vram_owner_find(owner_at(RVG_HALF_RGB, 0x400));
    ASSERT_TRUE(second && second != first);
    const std::string text = source_text(tex0, r);
    EXPECT_NE(text.find(format("block 0x400: image %u (", second->id)), std::string::npos) << text;
    const std::string mark = " - NOT THE TEXTURE'S SOURCE";
    // Without this check a shorter text would make the unsigned subtraction below wrap, and substr
    // would throw instead of the test failing with a message.
    ASSERT_GT(text.size(), mark.size());
    EXPECT_EQ(text.substr(text.size() - mark.size()), mark) << text;

    // Without an entry (a target read, say) only the block's owner.
    EXPECT_EQ(source_text(rp_tex0(0x900), TextureLookupResult{}), "block 0x900: nothing");
    // The block tables emptied (textures init): no owner is not the texture's source either.
    rvg_vram_clear_owner_tables();
    // The offset found in the earlier text still fits the new one: the lookup result and frame
    // count have not changed, so the part before "block 0x400: " is the same length.
    EXPECT_EQ(source_text(tex0, r).substr(text.find("block 0x400: ")),
              "block 0x400: nothing - NOT THE TEXTURE'S SOURCE");
}

TEST_F(VramReportTest, ASetTextureIsItsSourceWhileTheSameSetHoldsTheBlock) {
    uint8_t* set = place(kRpSetRef, rp_set_bytes());
    rvg_tex1_upload_execute(set, 0x100, nullptr);
    const uint64_t tex0 = rp_tex0(0x100, 6, 6);
    TextureLookupResult r;
    // The set is uploaded at frame 0, decoded at 2 and described at 5. The expected 3 frames
    // therefore show that the age runs from the decode, not from the upload.
    rvg_textures().frameCount = 2;
    ASSERT_TRUE(rvg_texture_find(tex0, 0, 0, kRpTexa, 15, nullptr, &r));
    rvg_textures().frameCount = 5;
    const VramOwner* s = rvg_vram_owner_find(owner_at(RVG_HALF_RGB, 0x100));
    ASSERT_TRUE(s);
    const std::string text = source_text(tex0, r);
    // rfind with position 0 can match only at the start, so this is a prefix test; the rest of the
    // block owner's description is left open.
    EXPECT_EQ(text.rfind(format("decoded at a draw 3 frames ago from set %u (0x%08X stamp %llu); block 0x100: set %u",
                                s->id, s->setAddress, ull(s->setStamp), s->id),
                         0),
              0u)
        << text;
    EXPECT_EQ(text.find("NOT THE"), std::string::npos) << text;
}

TEST_F(VramReportTest, ATextureNotedThreeTimesIsOneNoteCountedThreeTimesWithTheLastText) {
    rp_upload16(0x400, 1);
    const VramOwner* image = rvg_vram_owner_find(owner_at(RVG_HALF_RGB, 0x400));
    ASSERT_TRUE(image);
    GsTex0Wide tex0{0x400, 1, GS_PSM_CT16, 6, 5, 1, 0, 0x3F00, GS_PSM_CT32, 0, 2, 0};
    const RvgBlockRange range{0x400, 0x40F};
    rvg_texture_note(tex0, 0, 0, 64, 32, *image, 0, 1, range);
    rvg_texture_note(tex0, 0, 0, 64, 32, *image, 0, 1, range);
    tex0.cbp = 0x3F10;  // not in the key: the same note, its text the last one
    rvg_texture_note(tex0, 0, 0, 64, 32, *image, 0, 1, range);
    ASSERT_EQ(rvg_texture_notes().size(), 1u);
    const RvgTextureNote& note = rvg_texture_notes().begin()->second;
    EXPECT_EQ(note.count, 3u);
    // The text carries CBP 0x3F10 from the third call, while the count includes the two calls made
    // with 0x3F00.
    EXPECT_EQ(note.text, format("an image's CT16 64x32 (rect 0,0 64x32) TBP0 0x400 TBW 1 CBP 0x3F10 CSA 2, TBP0's "
                                "owner: an image upload %u",
                                image->id));
    // Another rectangle is another note.
    rvg_texture_note(tex0, 0, 0, 32, 32, *image, 0, 1, range);
    EXPECT_EQ(rvg_texture_notes().size(), 2u);
}

TEST_F(VramReportTest, AComposedTextureNamesTheOwnersOfItsBlocks) {
    rp_upload16(0x2400, 1);
    rp_upload16(0x2420, 2);
    rp_upload16(0x0100, 3);  // outside the texture's blocks
    const uint32_t a = owner_at(RVG_HALF_RGB, 0x2400), b = owner_at(RVG_HALF_RGB, 0x2420);
    GsTex0Wide tex0{0x2400, 1, GS_PSM_CT16, 6, 6, 1, 0, 0, GS_PSM_CT32, 0, 0, 0};
    // Blocks 0x2400-0x242F: the first picture, sixteen blocks nobody wrote, the second.
    rvg_texture_note(tex0, 0, 0, 64, 64, *rvg_vram_owner_find(a), 0, 0, RvgBlockRange{0x2400, 0x242F});
    ASSERT_EQ(rvg_texture_notes().size(), 1u);
    // Owner a is named twice, as the owner of TBP0 and as the first in block order. The unwritten
    // blocks count as owner 0, "nothing 0", and the upload at 0x0100 is absent because it lies
    // outside the range passed in.
    EXPECT_EQ(rvg_texture_notes().begin()->second.text,
              format("composed CT16 64x64 (rect 0,0 64x64) TBP0 0x2400 TBW 1 CBP 0x0 CSA 0, TBP0's owner: an image "
                     "upload %u; its blocks owned by an image upload %u, nothing 0, an image upload %u",
                     a, a, b));
}

TEST_F(VramReportTest, With4096NotesANewTextureGetsNoneAndTheOthersStopCounting) {
    rp_upload16(0x400, 1);
    const VramOwner* image = rvg_vram_owner_find(owner_at(RVG_HALF_RGB, 0x400));
    GsTex0Wide tex0{0x400, 1, GS_PSM_CT16, 6, 5, 1, 0, 0, GS_PSM_CT32, 0, 0, 0};
    rvg_texture_note(tex0, 0, 0, 64, 32, *image, 0, 1, RvgBlockRange{});
    // The key is read while the map holds a single note, since begin() may be another entry once
    // the filler keys are added.
    const uint64_t noted = rvg_texture_notes().begin()->first;
    // operator[] inserts an empty note for each new key. The loop stops on the size and not on k,
    // so a key that already exists costs one more round and cannot leave the map short of the
    // limit.
    for (uint64_t k = 0; rvg_texture_notes().size() < kRvgTextureNotes; ++k) rvg_texture_notes()[k + 0x10000];
    // At the limit the known texture is refused as well: its count stays at 1, and the new 16 x 16
    // rectangle below adds nothing.
    rvg_texture_note(tex0, 0, 0, 64, 32, *image, 0, 1, RvgBlockRange{});
    rvg_texture_note(tex0, 0, 0, 16, 16, *image, 0, 1, RvgBlockRange{});
    EXPECT_EQ(rvg_texture_notes().size(), kRvgTextureNotes);
    EXPECT_EQ(rvg_texture_notes()[noted].count, 1u);
}

}  // namespace
