// The draw flush's and the passes' portable decisions: which sprites cover their target, when a
// covering draw becomes a clear and why it is drawn instead, the flags a pass gives the pixel
// program, the C = Ad forms and the alphas a pass can write. Expected values follow the GS rules
// (alpha test functions, FBMSK bytes, the pixel grid) worked out by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/rvg/exec/rvg_draw_rules.h"

namespace {

// Six vertices of a sprite as the assembly emits them (two triangles over the four corners).
void put_sprite(std::vector<RvgPendingVertex>& out, float x0, float y0, float x1, float y1,
                uint32_t rgba = 0x80FFFFFF) {
    // Only position and colour are set; the other fields of both corners stay zero. With one
    // colour and one z on the two corners, the six vertices come out flat in colour and depth
    // until a test edits one of them.
    RvgPendingVertex a{}, b{};
    a.x = x0, a.y = y0, b.x = x1, b.y = y1;
    a.rgba = b.rgba = rgba;
    RvgPendingVertex six[6];
    rvg_sprite_vertices(a, b, false, six);
    // Appending lets several calls build one draw, so the list length stays a multiple of six,
    // which the covering check needs: it refuses five vertices below.
    out.insert(out.end(), six, six + 6);
}

// The baseline that can be covered: primitive 6 (a sprite), one sample, 64x64, and a scissor equal
// to the target. It is returned by value, so a test can spoil one field of its copy and leave the
// next call unaffected.
RvgCoverTarget target64() { return RvgCoverTarget{6, true, false, 1, 64, 64, {0, 0, 64, 64}}; }

TEST(DrawRules, CoveringSprites) {
    // Native coordinates carry the pixel-centre offset: a sprite from GS 0 to 64 spans 0.5 .. 64.5.
    struct Case {
        const char* name;
        // Four floats a sprite, one sprite after another, so {0, 0, 32, 64, 32, 0, 64, 64} is two
        // sprites that meet at x = 32.
        std::vector<float> rects;  // x0, y0, x1, y1 in GS pixels, each sprite
        bool covers;
    } cases[] = {
        {"one whole sprite", {0, 0, 64, 64}, true},
        {"two halves edge to edge", {0, 0, 32, 64, 32, 0, 64, 64}, true},
        {"four quarters", {0, 0, 32, 32, 32, 0, 64, 32, 0, 32, 32, 64, 32, 32, 64, 64}, true},
        {"one column short", {0, 0, 63, 64}, false},
        {"the first column left open", {1, 0, 64, 64}, false},
        {"the top row left open", {0, 1, 64, 64}, false},
        {"the bottom row left open", {0, 0, 64, 63}, false},
        {"halves with a gap between rows", {0, 0, 64, 31, 0, 32, 64, 64}, false},
        {"halves with a gap", {0, 0, 31, 64, 32, 0, 64, 64}, false},
        {"overlapping halves", {0, 0, 40, 64, 30, 0, 64, 64}, true},
        {"larger than the target", {-10, -10, 100, 100}, true},
    };
    for (const Case& c : cases) {
        std::vector<RvgPendingVertex> v;
        // The half pixel turns GS edges into native ones. "One column short" becomes 0.5 .. 63.5,
        // and pixel 63, whose centre is at 63.5, is left out because a right edge is exclusive;
        // with 64 the edge is at 64.5 and the pixel is drawn.
        for (size_t i = 0; i + 3 < c.rects.size(); i += 4)
            put_sprite(v, c.rects[i] + 0.5f, c.rects[i + 1] + 0.5f, c.rects[i + 2] + 0.5f, c.rects[i + 3] + 0.5f);
        EXPECT_EQ(rvg_covering_sprites(v.data(), uint32_t(v.size()), target64()), c.covers) << c.name;
    }
}

TEST(DrawRules, CoveringSpritesCountsAndTargets) {
    // 32 sprites may cover; 33 never do, whatever they cover.
    for (int n : {32, 33}) {
        std::vector<RvgPendingVertex> v;
        // Each sprite covers the whole target by itself, so the count is the only thing that can
        // turn the answer to false at 33 (198 vertices).
        for (int i = 0; i < n; ++i) put_sprite(v, 0.5f, 0.5f, 64.5f, 64.5f);
        EXPECT_EQ(rvg_covering_sprites(v.data(), uint32_t(v.size()), target64()), n == 32) << n;
    }
    std::vector<RvgPendingVertex> v;
    put_sprite(v, 0.5f, 0.5f, 64.5f, 64.5f);
    RvgCoverTarget t = target64();
    t.prim_type = 3;
    EXPECT_FALSE(rvg_covering_sprites(v.data(), 6, t)) << "triangles";
    for (int samples : {2, 4}) {
        // The target is rebuilt before each variation, so one refusal cannot hide behind the field
        // changed by the one before.
        t = target64();
        t.samples = samples;
        EXPECT_FALSE(rvg_covering_sprites(v.data(), 6, t)) << samples << " samples";
    }
    t = target64();
    // The scissor's third and fourth values are exclusive ends: 63 here cuts off column 63, and
    // the sprite no longer reaches every pixel although its own rectangle still does.
    t.scissor[2] = 63;
    EXPECT_FALSE(rvg_covering_sprites(v.data(), 6, t)) << "scissored";
    t = target64();
    t.depth_as_frame = true;
    EXPECT_FALSE(rvg_covering_sprites(v.data(), 6, t)) << "a depth buffer as the frame";
    EXPECT_FALSE(rvg_covering_sprites(v.data(), 5, target64())) << "not whole sprites";
    // A target one GS pixel tall is covered by a sprite over it.
    t = target64();
    t.height = 1;
    // The scissor has to shrink with the height. The sprite spans y 0.5 .. 1.5, which takes in the
    // centre of row 0 at 0.5 and nothing below, the smallest height that can be covered.
    t.scissor[3] = 1;
    std::vector<RvgPendingVertex> row;
    put_sprite(row, 0.5f, 0.5f, 64.5f, 1.5f);
    EXPECT_TRUE(rvg_covering_sprites(row.data(), 6, t)) << "a one-row target";
}

// An input that becomes a clear as it stands: each field that could forbid one is zero or false
// from the value initialisation. Tests change a copy, so a refusal comes from their change alone.
RvgClearInput flat_rgba_input() {
    RvgClearInput in{};
    in.switch_on = true;
    in.passes = 1;
    in.flat_colour = in.flat_depth = true;
    // Bits 0 to 2 are red, green and blue and bit 3 is alpha: 15 writes all four channels, 7 keeps
    // the alpha and 8 writes the alpha alone.
    in.colour_mask = 15;
    // -1 stands for an alpha that is not known. That does no harm while the mask includes alpha,
    // but a mask of 7 then has no value to put in the clear's fourth channel.
    in.known_alpha = -1;
    // Four different bytes, so a swapped channel shows up: red is the low byte 0x10, then green
    // 0x20, blue 0x40 and alpha 0x80 at the top.
    in.rgba = 0x80402010;
    in.z = 0.25f;
    return in;
}

// The flags word of a state whose only settings are the output mode and the blend's C.
uint32_t output_mode_flags(uint8_t colour_mode, uint8_t c) {
    // The word comes from the real flag builder instead of hand-written bits, so the clear
    // decision is tested against the layout that draws use. Modes 1, 3 and 5 must prevent a clear,
    // while mode 0 with C = 2 must not: a coefficient that no output mode uses leaves the colour
    // alone.
    GsDrawState s{};
    s.blend.colour_mode = colour_mode;
    s.blend.c = c;
    return rvg_state_flags(s, 0, false);
}

TEST(DrawRules, FastClearReasons) {
    struct Case {
        const char* name;
        // A lambda without captures converts to this plain function pointer, which keeps each
        // row's change next to the reason it should give.
        void (*change)(RvgClearInput&);
        const char* reason;  // null: cleared
    } cases[] = {
        {"a flat RGBA sprite", [](RvgClearInput&) {}, nullptr},
        {"the switch off", [](RvgClearInput& i) { i.switch_on = false; }, "drawn: KZ8PC_RVG_FAST_CLEAR=0"},
        {"a traced frame", [](RvgClearInput& i) { i.traced = true; }, "drawn: a traced frame"},
        {"two passes", [](RvgClearInput& i) { i.passes = 2; }, "drawn: two passes"},
        {"an alpha test", [](RvgClearInput& i) { i.alpha_test = true; }, "drawn: the alpha test"},
        {"DATE", [](RvgClearInput& i) { i.date = true; }, "drawn: DATE"},
        {"a scan mask", [](RvgClearInput& i) { i.scan_mask = true; }, "drawn: a scan mask"},
        {"textured", [](RvgClearInput& i) { i.textured = true; },
         "drawn: the colour (textured, blended, fogged, scaled or not flat)"},
        {"fogged", [](RvgClearInput& i) { i.flags = 1u << 4; },
         "drawn: the colour (textured, blended, fogged, scaled or not flat)"},
        {"colour scaled by C (output mode 1)", [](RvgClearInput& i) { i.flags = output_mode_flags(1, 0); },
         "drawn: the colour (textured, blended, fogged, scaled or not flat)"},
        {"the colour is C (output mode 3)", [](RvgClearInput& i) { i.flags = output_mode_flags(3, 0); },
         "drawn: the colour (textured, blended, fogged, scaled or not flat)"},
        {"colour times C (output mode 5)", [](RvgClearInput& i) { i.flags = output_mode_flags(5, 0); },
         "drawn: the colour (textured, blended, fogged, scaled or not flat)"},
        {"FIX as the coefficient of an unblended draw", [](RvgClearInput& i) { i.flags = output_mode_flags(0, 2); },
         nullptr},
        {"a 24-bit frame", [](RvgClearInput& i) { i.frame_psm = 1; },
         "drawn: the colour (textured, blended, fogged, scaled or not flat)"},
        {"colours that differ", [](RvgClearInput& i) { i.flat_colour = false; },
         "drawn: the colour (textured, blended, fogged, scaled or not flat)"},
        {"FBMSK of whole bytes",
         [](RvgClearInput& i) {
             i.fbmsk = 0xFF000000;
             // FBMSK and the channel mask describe the same thing twice and must agree: the top
             // byte masked means the alpha bit is missing, hence 7. The known alpha is needed too,
             // or the row would end as "RGB with the target's alpha unknown".
             i.colour_mask = 7;
             i.known_alpha = 0x20;
         },
         nullptr},
        {"a subset of the channels", [](RvgClearInput& i) { i.fbmsk = 0x00FF0000; i.colour_mask = 11; },
         "drawn: a subset of the channels"},
        {"FBMSK within a byte", [](RvgClearInput& i) { i.fbmsk = 0x000F0000; }, "drawn: FBMSK within a byte"},
        {"RGB with the alpha unknown", [](RvgClearInput& i) { i.colour_mask = 7; },
         "drawn: RGB with the target's alpha unknown"},
        {"RGB with the alpha known", [](RvgClearInput& i) { i.colour_mask = 7; i.known_alpha = 0x20; }, nullptr},
        {"a new alpha alone", [](RvgClearInput& i) { i.colour_mask = 8; i.known_alpha = 0x20; },
         "drawn: a new alpha over the target (an alpha-only clear)"},
        {"the same alpha alone", [](RvgClearInput& i) { i.colour_mask = 8; i.known_alpha = 0x80; }, nullptr},
        {"depth tested", [](RvgClearInput& i) { i.writes_depth = true; i.depth_tested = true; },
         "drawn: the depth tested"},
        {"the colour under a depth test, the depth kept", [](RvgClearInput& i) { i.depth_tested = true; },
         "drawn: the depth tested"},
        {"the alpha alone under a depth test",
         [](RvgClearInput& i) {
             i.colour_mask = 8;
             i.known_alpha = 0x80;
             // Without this line the input equals "the same alpha alone", which is accepted as a
             // clear with nothing to write. The depth test must outrank that shortcut, and the row
             // fails if the two checks change order.
             i.depth_tested = true;
         },
         "drawn: the depth tested"},
        {"depth that varies", [](RvgClearInput& i) { i.writes_depth = true; i.flat_depth = false; },
         "drawn: the depth varies"},
    };
    for (const Case& c : cases) {
        // A fresh baseline for every row, since the change edits it in place.
        RvgClearInput in = flat_rgba_input();
        c.change(in);
        RvgClearDecision d = rvg_fast_clear_decide(in);
        if (c.reason) {
            EXPECT_EQ(d.flags, 0) << c.name;
            EXPECT_STREQ(d.reason, c.reason) << c.name;
        } else {
            // A draw that needs no work at all is accepted here as well, so kRvgClearNothing has
            // to be a non-zero flag. Zero flags together with a reason mean that the sprite is
            // drawn.
            EXPECT_NE(d.flags, 0) << c.name;
            EXPECT_EQ(d.reason, nullptr) << c.name;
        }
    }
}

TEST(DrawRules, FastClearValues) {
    RvgClearInput in = flat_rgba_input();
    in.writes_depth = true;
    in.mirror = true;
    RvgClearDecision d = rvg_fast_clear_decide(in);
    // Compared for equality, not bit by bit, so an extra flag fails too. Colour, depth and mirror
    // are independent requests that one decision can combine.
    EXPECT_EQ(d.flags, kRvgClearColour | kRvgClearDepth | kRvgClearMirror);
    // Channels are bytes over 255, lowest byte first: 0x10 goes to red at index 0 and 0x80 to
    // alpha at index 3. The GS's reading of 0x80 as 1.0 plays no part in this step.
    EXPECT_FLOAT_EQ(d.colour[0], 0x10 / 255.0f);
    EXPECT_FLOAT_EQ(d.colour[1], 0x20 / 255.0f);
    EXPECT_FLOAT_EQ(d.colour[2], 0x40 / 255.0f);
    EXPECT_FLOAT_EQ(d.colour[3], 0x80 / 255.0f);
    EXPECT_FLOAT_EQ(d.depth, 0.25f);
    EXPECT_EQ(d.stencil, 2) << "an alpha of 0x80 sets the mirror's bit";

    // RGB alone keeps the target's known alpha; FBA sets bit 7 of a written alpha.
    in = flat_rgba_input();
    in.colour_mask = 7;
    in.known_alpha = 0x33;
    // The vertex alpha is still 0x80 here but is not written, so the clear has to repeat the
    // target's 0x33. Taking the alpha from the colour would change pixels that the draw leaves
    // alone.
    EXPECT_FLOAT_EQ(rvg_fast_clear_decide(in).colour[3], 0x33 / 255.0f);
    in = flat_rgba_input();
    in.rgba = 0x10000000;
    in.fba = true;
    // 0x10 with bit 7 set is 0x90. The bit is applied to the value that is cleared, just as it
    // would be to the one a draw writes.
    EXPECT_FLOAT_EQ(rvg_fast_clear_decide(in).colour[3], 0x90 / 255.0f);

    // An alpha-only sprite that writes the alpha already there: nothing to do.
    in = flat_rgba_input();
    in.colour_mask = 8;
    in.known_alpha = 0x80;
    EXPECT_EQ(rvg_fast_clear_decide(in).flags, kRvgClearNothing);
}

// Whether a covering flat draw leaves one alpha in every pixel, from the registers as the game sets
// them: TEST (ATE, ATST, AFAIL, DATE), FRAME's format and FBMSK, SCANMSK.
TEST(DrawRules, FlatAlphaWritesByTheAlphaTestAndMasks) {
    struct Case {
        const char* what;
        // Raw register fields. AFAIL says what a failing pixel still writes: 0 nothing, 1 the
        // frame, 2 depth, 3 RGB without alpha. That is why ATST NEVER can still leave a flat alpha
        // when AFAIL is 1.
        int ate, atst, afail, date;
        uint32_t psm, fbmsk, scanmsk;
        bool flat;
    };
    const Case cases[] = {
        {"no test", 0, 1, 0, 0, 0x00, 0, 0, true},
        {"ATST ALWAYS", 1, 1, 0, 0, 0x00, 0, 0, true},
        {"ATST GREATER, failing pixels kept out", 1, 6, 0, 0, 0x00, 0, 0, false},
        {"ATST NEVER, failing pixels write the frame", 1, 0, 1, 0, 0x00, 0, 0, true},
        {"ATST NEVER, failing pixels write RGB alone", 1, 0, 3, 0, 0x00, 0, 0, false},
        {"ATST GREATER, failing pixels write the frame too", 1, 6, 1, 0, 0x00, 0, 0, true},
        {"ATST GREATER, failing pixels write depth alone", 1, 6, 2, 0, 0x00, 0, 0, false},
        {"DATE", 0, 1, 0, 1, 0x00, 0, 0, false},
        {"FBMSK keeps alpha bit 7", 0, 1, 0, 0, 0x00, 0x80000000u, 0, false},
        {"FBMSK keeps the blue byte", 0, 1, 0, 0, 0x00, 0x00FF0000u, 0, true},
        {"a 24-bit frame has no alpha", 0, 1, 0, 0, 0x01, 0, 0, false},
        {"even rows masked", 0, 1, 0, 0, 0x00, 0, 2, false},
        {"SCANMSK 1 masks nothing", 0, 1, 0, 0, 0x00, 0, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GsDrawRegs r{};
        // A frame width of 1 in the field at bit 16, the format at bit 24 and FBMSK in the upper
        // half. The mask is widened to 64 bits before its shift, because shifting a 32-bit value
        // by 32 is undefined.
        r.context[GS_FRAME] = uint64_t(1u << 16 | c.psm << 24) | uint64_t(c.fbmsk) << 32;
        // AREF is 0x40, the same as the vertex alpha passed below, so GREATER fails for every
        // pixel (0x40 is not above 0x40). With AFAIL 0 no alpha is written and the answer is
        // false; with AFAIL 1 the failing pixels write the same alpha and the answer is true.
        r.context[GS_TEST] = uint64_t(c.ate | c.atst << 1 | 0x40 << 4 | c.afail << 12 | c.date << 14);
        r.general[GS_SCANMSK] = c.scanmsk;
        r.general[GS_COLCLAMP] = 1;
        // With PRMODECONT at 1 the draw's attributes come from PRIM, here the plain 6 given to the
        // decoder: a sprite with no texture, fog or blending that could disturb the case.
        r.general[GS_PRMODECONT] = 1;
        GsDrawState s;
        gs_draw_state_decode(&s, r, 6);
        // After the state come: covering, depth tested, textured, then the lowest and highest
        // vertex alpha. The checks after the loop change these one at a time.
        EXPECT_EQ(rvg_flat_alpha_write(s, true, false, false, 0x40, 0x40), c.flat);
    }
    GsDrawRegs r{};
    r.general[GS_COLCLAMP] = r.general[GS_PRMODECONT] = 1;
    GsDrawState s;
    gs_draw_state_decode(&s, r, 6);
    // The accepted case is asserted first. If this state were refused for some other reason, the
    // four refusals below would pass without testing their own argument.
    ASSERT_TRUE(rvg_flat_alpha_write(s, true, false, false, 0x40, 0x40));
    EXPECT_FALSE(rvg_flat_alpha_write(s, false, false, false, 0x40, 0x40)) << "not covering";
    EXPECT_FALSE(rvg_flat_alpha_write(s, true, true, false, 0x40, 0x40)) << "depth tested";
    EXPECT_FALSE(rvg_flat_alpha_write(s, true, false, true, 0x40, 0x40)) << "textured";
    EXPECT_FALSE(rvg_flat_alpha_write(s, true, false, false, 0x40, 0x41)) << "two vertex alphas";
}

TEST(DrawRules, PassFlags) {
    GsDrawState s{};
    s.alpha_function = 6;  // GREATER
    s.pass1_alpha_test = 1;
    // The second pass draws what the first one's alpha test rejects, so both carry the same
    // function and differ in the gate alone.
    s.pass2_kind = 2;
    // All ones, so a field that is only OR-ed in and not cleared first would show. 0xDC0 covers
    // bits 6 to 8 and 10 to 11 and skips bit 9, which belongs to the state flags. Pass 0 therefore
    // gives 0xFFFFF7BF and pass 1 gives 0xFFFFFBBF.
    const uint32_t base = 0xFFFFFFFFu;
    // Pass 1 discards what fails, pass 2 what passes; ATST in bits 6..8, the gate in 10..11.
    EXPECT_EQ(rvg_pass_flags(base, s, 0), (base & ~0xDC0u) | 6u << 6 | 1u << 10);
    EXPECT_EQ(rvg_pass_flags(base, s, 1), (base & ~0xDC0u) | 6u << 6 | 2u << 10);
    s.pass1_alpha_test = 0;
    // The function is still 6, yet both fields must be zero: a pass without the test carries
    // neither the function nor a gate, and old values in the base word are wiped.
    EXPECT_EQ(rvg_pass_flags(base, s, 0), base & ~0xDC0u) << "an untested pass";
}

TEST(DrawRules, StateFlags) {
    GsDrawState s{};
    s.fog = 1;
    s.blend.colour_mode = 5;
    s.blend.c = 2;
    s.scanmsk = 3;
    s.fba = 1;
    s.date = 1;
    s.datm = 1;
    // The 0x9 passed in must survive beside the state's own bits. The output mode takes three bits
    // from 14, C = 2 adds bit 17, the scan mask takes 18 and 19, and FBA, DATE and DATM set bits
    // 9, 20 and 21. The fields do not overlap, so the OR can be read back field by field.
    EXPECT_EQ(rvg_state_flags(s, 0x9, true),
              0x9u | 1u << 4 | 5u << 14 | 1u << 17 | 3u << 18 | 1u << 9 | 1u << 20 | 1u << 21);
    s = GsDrawState{};
    s.scanmsk = 1;  // a reserved mode masks nothing
    s.blend.cad_mode = 2;
    // Bit 22 is the sole bit set, which proves two things at once: C = Ad mode 2 is handed to the
    // pixel program, and scan mask 1 leaves bits 18 and 19 at zero instead of passing its raw
    // value on.
    EXPECT_EQ(rvg_state_flags(s, 0, true), 1u << 22);
    s = GsDrawState{};
    s.scanmsk = 2;  // even rows masked
    EXPECT_EQ(rvg_state_flags(s, 0, true), 2u << 18);
}

TEST(DrawRules, CAdForms) {
    GsDrawState s{};
    s.blend.cad_mode = 1;
    // Keeping the destination is what lets two instances work: each adds its share to what is
    // already there. With a zero destination factor the second instance would replace the first
    // one's result.
    s.blend.destination = GS_FACTOR_ONE;  // D = Cd
    // After the state come: a depth buffer as the frame, the channel mask, depth written and the
    // instance switch. The later calls add the mirror record's mode and the pair switch.
    EXPECT_EQ(rvg_ad_form(s, false, 15, false, true), kRvgAdInstances);
    EXPECT_EQ(rvg_ad_form(s, false, 15, false, false), kRvgAdTwice) << "the switch off";
    EXPECT_EQ(rvg_ad_form(s, false, 15, true, true), kRvgAdTwice) << "a pass that writes depth";
    EXPECT_EQ(rvg_ad_form(s, false, 8, false, true), kRvgAdNone) << "alpha alone";
    EXPECT_EQ(rvg_ad_form(s, true, 15, false, true), kRvgAdNone) << "a depth buffer as the frame";
    s.blend.destination = GS_FACTOR_ZERO;
    EXPECT_EQ(rvg_ad_form(s, false, 15, false, true), kRvgAdTwice) << "D = 0: the instances would not add up";
    s.blend.destination = GS_FACTOR_ONE;
    EXPECT_EQ(rvg_ad_form(s, false, 15, false, true, 3, true), kRvgAdInstances) << "the bit flips, the pair switch on";
    // Mode 3 is the record whose stencil bit flips. With the pair switch off, or with depth
    // written, the draw becomes a keep and invert pair; mode 2 tests without flipping and so stays
    // with instances whatever the pair switch says.
    EXPECT_EQ(rvg_ad_form(s, false, 15, false, true, 3, false), kRvgAdPair) << "the bit flips, the pair switch off";
    EXPECT_EQ(rvg_ad_form(s, false, 15, true, true, 3, true), kRvgAdPair) << "the bit flips, depth written";
    EXPECT_EQ(rvg_ad_form(s, false, 15, false, true, 2, false), kRvgAdInstances) << "DATE without a flip";
    s.blend.cad_mode = 2;
    // Mode 2 is the one that sets bit 22 of the state flags, so the program does the work and no
    // second draw of any form may be added, or the source would count twice.
    EXPECT_EQ(rvg_ad_form(s, false, 15, false, true), kRvgAdNone) << "done in the program";
}

// The two instances of a C = Ad draw count in the stencil only where the mirror's bit would flip
// (record mode 3: equal, invert); every other pass keeps its record's mode, none outside the mirror.
TEST(DrawRules, StencilModesOfCAdPasses) {
    const struct {
        // Two instances that each invert would put the bit back where it was, so record mode 3
        // becomes stencil mode 6. Modes 1 and 2 give the same bit when repeated and pass through
        // unchanged.
        RvgAdForm form;
        uint8_t record, mode;
    } cases[] = {
        {kRvgAdInstances, 0, 0}, {kRvgAdInstances, 1, 1}, {kRvgAdInstances, 2, 2}, {kRvgAdInstances, 3, 6},
        {kRvgAdTwice, 3, 3},     {kRvgAdNone, 3, 3},      {kRvgAdNone, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rvg_pass_stencil_mode(c.form, c.record), c.mode) << int(c.form) << " " << int(c.record);
    // The keep and invert pair: tested and kept, then tested and inverted.
    EXPECT_EQ(rvg_pass_stencil_mode(kRvgAdPair, 3, 0), 2);
    // The inversion has to come second. Both halves test the bit for equality, so if the first one
    // flipped it, the second would fail on exactly the pixels it should draw.
    EXPECT_EQ(rvg_pass_stencil_mode(kRvgAdPair, 3, 1), 3);
}

// The mirror record of a pass, from what it writes: the edge cases of the mirror's rules.
TEST(DrawRules, MirrorRecords) {
    struct Case {
        const char* name;
        bool date, datm, fba;
        uint8_t mask;
        uint32_t fbmsk;
        RvgAlphaRange range;
        // Mode 0 leaves the mirror alone, 1 sets the bit, 2 tests and keeps it, 3 tests and
        // inverts it. A further pass is needed when the written alphas lie on both sides of 0x80:
        // 0x40..0xC0 does, so one bit value cannot be right for every pixel, while 0x90..0xFF has
        // bit 7 set throughout and needs none.
        uint8_t mode, bit, pass, keep;
    } cases[] = {
        {"no DATE, 0x40..0xC0: a pass keeping bit 0", false, false, false, 15, 0, {true, 0x40, 0xC0}, 1, 0, 1, 0},
        {"no DATE, 0x90..0xFF: bit 1, no pass", false, false, false, 15, 0, {true, 0x90, 0xFF}, 1, 1, 0, 0},
        {"no DATE, 0x00..0x7F: bit 0", false, false, false, 15, 0, {true, 0x00, 0x7F}, 1, 0, 0, 0},
        {"FBA: bit 1 everywhere", false, false, true, 15, 0, {true, 0x00, 0xFF}, 1, 1, 0, 0},
        {"DATM 0, all 0xFF: the bit flips", true, false, false, 15, 0, {true, 0xFF, 0xFF}, 3, 0, 0, 0},
        {"DATM 1, all 0xFF: tested only", true, true, false, 15, 0, {true, 0xFF, 0xFF}, 2, 1, 0, 0},
        {"DATM 1, varying: pass keeping 1", true, true, false, 15, 0, {true, 0x10, 0xF0}, 2, 1, 1, 1},
        {"DATE, no alpha written", true, true, false, 7, 0, {true, 0x10, 0xF0}, 2, 1, 0, 0},
        {"no DATE, no alpha written: untouched", false, false, false, 7, 0, {true, 0x10, 0xF0}, 0, 0, 0, 0},
        {"FBMSK keeps bit 7", false, false, false, 15, 0x80000000u, {true, 0x10, 0xF0}, 0, 0, 0, 0},
        {"nothing written", false, false, false, 15, 0, {false, 0x10, 0xF0}, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        RvgMirrorPass in{};
        in.date = c.date;
        in.datm = c.datm;
        // FBA forces bit 7, so even the range 0x00..0xFF ends with bit 1 everywhere and no further
        // pass.
        in.fba = c.fba;
        in.write_mask = c.mask;
        in.fbmsk = c.fbmsk;
        in.range = c.range;
        // The depth settings are not part of the decision; they are carried into the record so
        // that a later mirror pass can repeat the draw's test. An odd value such as 5 shows that
        // they are copied and not defaulted.
        in.depth_function = 5;
        in.depth_test = true;
        const RvgMirrorRecord r = rvg_mirror_decide(in, 2);
        EXPECT_EQ(r.mode, c.mode) << c.name;
        EXPECT_EQ(r.bit, c.bit) << c.name;
        EXPECT_EQ(r.pass, c.pass) << c.name;
        EXPECT_EQ(r.keep, c.keep) << c.name;
        EXPECT_EQ(r.depth_function, 5) << c.name;
        EXPECT_EQ(r.depth_test, 1) << c.name;
        // The reason passed in, 2, is kept only when a pass is needed and reads 0 otherwise, so a
        // non-zero reason implies a pass.
        EXPECT_EQ(r.reason, c.pass ? 2 : 0) << c.name;
    }
    RvgMirrorPass all{};
    all.write_mask = 15;
    // This range is wholly above 0x80 and needs no mirror pass, so it is logged only once the flag
    // for all passes is set.
    all.range = {true, 0x90, 0xFF};
    EXPECT_FALSE(rvg_mirror_logged(all));
    all.all = true;
    EXPECT_TRUE(rvg_mirror_logged(all)) << "every alpha-writing pass with KZ8PC_RVG_MIRROR_ALL";
    all.fba = true;
    EXPECT_FALSE(rvg_mirror_logged(all)) << "FBA never needs a mirror pass";
    // Each spoiled field is restored before the next is changed, so each refusal has a single
    // cause.
    all.fba = false;
    all.write_mask = 7;
    EXPECT_FALSE(rvg_mirror_logged(all)) << "a pass that keeps the alpha";
    all.write_mask = 15;
    all.fbmsk = 0x80000000u;
    EXPECT_FALSE(rvg_mirror_logged(all)) << "FBMSK keeps bit 7";

    // The numbers are two alpha ranges, the first pair and the last pair. In these rows the result
    // is 1 when only the second varies, 2 when only the first does, 3 when both do and 4 when
    // neither does.
    EXPECT_EQ(rvg_mirror_reason(0x80, 0x80, true, 0, 0xFF), 1);
    EXPECT_EQ(rvg_mirror_reason(0x10, 0x80, false, 0, 0), 2);
    EXPECT_EQ(rvg_mirror_reason(0x10, 0x80, true, 0x40, 0x40), 2);
    EXPECT_EQ(rvg_mirror_reason(0x10, 0x80, true, 0, 0xFF), 3);
    EXPECT_EQ(rvg_mirror_reason(0x80, 0x80, true, 0x40, 0x40), 4);

    const struct {
        uint8_t function, after;
    } functions[] = {{6, 5}, {2, 3}, {7, 1}, {5, 5}, {3, 3}, {1, 1}};
    // Once the draw has written its depth, the mirror pass meets its own value and a strict
    // comparison would reject it. So GREATER (6) becomes GEQUAL (5), LESS (2) becomes LEQUAL (3)
    // and NOTEQUAL (7) becomes ALWAYS (1); functions that already accept an equal depth stay as
    // they are.
    for (const auto& f : functions) {
        EXPECT_EQ(rvg_mirror_pass_function(f.function, true), f.after) << int(f.function);
        EXPECT_EQ(rvg_mirror_pass_function(f.function, false), f.function) << int(f.function);
    }
}

// What a pass lands in its target's alpha bound: FBA sets bit 7; a covering pass sets the bound,
// another widens a bounded one and leaves an unbounded one unbounded.
TEST(DrawRules, AlphaBounds) {
    const struct {
        RvgAlphaRange in;
        int32_t low, high;
    } fba[] = {{{true, 0x10, 0x40}, 0x80, 0xC0}, {{true, 0x10, 0x90}, 0x80, 0xFF}, {{true, 0x90, 0xA0}, 0x80, 0xA0}};
    for (const auto& f : fba) {
        // The low end is 0x80 even where a closer one exists: 0x10..0x40 really lands in
        // 0x90..0xC0. A bound may be too wide but not too narrow. The high end is 0xFF once the
        // range reaches across 0x80, because 0x7F turns into 0xFF.
        const RvgAlphaRange r = rvg_fba_range(f.in, true);
        EXPECT_EQ(r.low, f.low);
        EXPECT_EQ(r.high, f.high);
        EXPECT_EQ(rvg_fba_range(f.in, false).low, f.in.low);
    }
    // A low of -1 marks a target whose alphas are not known. A pass that does not cover it cannot
    // make them known, since untouched pixels may hold anything.
    int32_t low = -1, high = -1;
    rvg_alpha_bound_fold(&low, &high, {true, 0x20, 0x30}, false);
    EXPECT_EQ(low, -1) << "an unbounded target stays so";
    rvg_alpha_bound_fold(&low, &high, {true, 0x20, 0x30}, true);
    EXPECT_EQ(low, 0x20);
    EXPECT_EQ(high, 0x30);
    rvg_alpha_bound_fold(&low, &high, {true, 0x10, 0x28}, false);
    // The bound grows on both sides over the two folds: 0x20..0x30 widens to 0x10..0x30, then to
    // 0x10..0x70.
    rvg_alpha_bound_fold(&low, &high, {true, 0x28, 0x70}, false);
    EXPECT_EQ(low, 0x10);
    EXPECT_EQ(high, 0x70);
    rvg_alpha_bound_fold(&low, &high, {false, 0x00, 0xFF}, true);
    EXPECT_EQ(low, 0x10) << "a pass that writes nothing leaves the bound";
    // A covering pass replaces the bound instead of widening it, so 0x10..0x70 shrinks to the
    // single value 0x80: no older alpha is left in the target.
    rvg_alpha_bound_fold(&low, &high, {true, 0x80, 0x80}, true);
    EXPECT_EQ(low, 0x80);
    EXPECT_EQ(high, 0x80);
    // A bound from 0 is a bound: a pass widens it.
    low = 0, high = 0x10;
    // An unbounded target has to be recognised by a negative low, not by zero. Treating 0 as "not
    // known" would drop this bound instead of widening it to 0..0x90.
    rvg_alpha_bound_fold(&low, &high, {true, 0x08, 0x90}, false);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 0x90);
}

TEST(DrawRules, AlphaRange) {
    struct Case {
        const char* name;
        bool textured, tcc;
        uint32_t tfx;
        // The texture's lowest and highest alpha, which count only when the draw is textured and
        // takes the texture's alpha.
        int32_t c, d;
        uint32_t atst, aref;
        // 0 applies no alpha test, 1 keeps what passes it and 2 what fails it. On the failing side
        // the comparison is reversed: failing GEQUAL 0x30 means at most 0x2F, and failing NOTEQUAL
        // 0x30 means exactly 0x30.
        int gate;
        int32_t vmin, vmax;
        bool written;
        int32_t low, high;
    } cases[] = {
        {"vertex alpha", false, false, 0, 0, 0, 1, 0, 0, 0x10, 0x90, true, 0x10, 0x90},
        {"modulate", true, true, 0, 0x40, 0x80, 1, 0, 0, 0x80, 0xFF, true, 0x40, 0xFF},
        {"highlight saturates", true, true, 2, 0x80, 0xF0, 1, 0, 0, 0x20, 0x40, true, 0xA0, 0xFF},
        {"decal", true, true, 1, 0x11, 0x22, 1, 0, 0, 0, 0xFF, true, 0x11, 0x22},
        {"LEQUAL 0x80 caps at 0x80", false, false, 0, 0, 0, 3, 0x80, 1, 0, 0xFF, true, 0, 0x80},
        {"GREATER 0x80 raises to 0x81", false, false, 0, 0, 0, 6, 0x80, 1, 0, 0xFF, true, 0x81, 0xFF},
        {"LESS caps below", false, false, 0, 0, 0, 2, 0x40, 1, 0, 0xFF, true, 0, 0x3F},
        {"EQUAL outside the range", false, false, 0, 0, 0, 4, 0x40, 1, 0x50, 0x60, false, 0, 0},
        {"NEVER passes nothing", false, false, 0, 0, 0, 0, 0, 1, 0, 0xFF, false, 0, 0},
        {"the failing side of ALWAYS", false, false, 0, 0, 0, 1, 0, 2, 0, 0xFF, false, 0, 0},
        {"the failing side of NOTEQUAL", false, false, 0, 0, 0, 7, 0x30, 2, 0, 0xFF, true, 0x30, 0x30},
        {"the failing side of GEQUAL", false, false, 0, 0, 0, 5, 0x30, 2, 0, 0xFF, true, 0, 0x2F},
        {"the failing side of LEQUAL", false, false, 0, 0, 0, 3, 0x30, 2, 0, 0xFF, true, 0x31, 0xFF},
    };
    for (const Case& c : cases) {
        // Texture and vertex alpha are combined first, then cut by the test. Modulate multiplies
        // and divides by 0x80: 0x40 * 0x80 gives 0x40 and 0x80 * 0xFF gives 0xFF. Highlight adds:
        // 0x80 + 0x20 is 0xA0, and 0xF0 + 0x40 goes past a byte and stops at 0xFF. Decal ignores
        // the vertex alpha.
        RvgAlphaRange r = rvg_draw_alpha_range(c.textured, c.tcc, c.tfx, c.c, c.d, c.atst, c.aref, c.gate, c.vmin,
                                               c.vmax);
        EXPECT_EQ(r.written, c.written) << c.name;
        // When nothing is written the two ends carry no meaning, so they are not compared.
        if (!c.written) continue;
        EXPECT_EQ(r.low, c.low) << c.name;
        EXPECT_EQ(r.high, c.high) << c.name;
    }
}

TEST(DrawRules, MeasureAndOverlap) {
    std::vector<RvgPendingVertex> v;
    put_sprite(v, 3.5f, 4.5f, 10.25f, 20.0f, 0x80FFFFFF);
    // One vertex out of six is enough to lower the minimum alpha to 0x20 and to end the flat
    // colour; the z of another one below does the same for the depth.
    v[5].rgba = 0x20FFFFFF;
    v[2].z = 0.5f;
    RvgVertexMeasure m = rvg_vertex_measure(v.data(), uint32_t(v.size()));
    // The rectangle is rounded outwards and then grown by two pixels on each side: 3.5 goes to 3
    // and then 1, and 10.25 goes to 11 and then 13. The extra margin keeps the result from being
    // smaller than what is drawn.
    EXPECT_EQ(m.rect.x0, 1);
    EXPECT_EQ(m.rect.y0, 2);
    EXPECT_EQ(m.rect.x1, 13);
    EXPECT_EQ(m.rect.y1, 22);
    EXPECT_EQ(m.alpha_min, 0x20);
    EXPECT_EQ(m.alpha_max, 0x80);
    EXPECT_FALSE(m.flat_colour);
    EXPECT_FALSE(m.flat_depth);
    // The intersection is clipped to the 8x8 area given last: x runs 5..10 but stops at 8, y runs
    // 0..8, so 3 * 8. The negative corner must not add to the area.
    EXPECT_EQ(rvg_rect_overlap_area(RvgRect{-5, -5, 10, 10}, RvgRect{5, 0, 20, 8}, 8, 8), 3 * 8);
    EXPECT_EQ(rvg_rect_overlap_area(RvgRect{0, 0, 4, 4}, RvgRect{4, 0, 8, 4}, 8, 8), 0);
}

TEST(DrawRules, AlphaLogLines) {
    RvgAlphaLogDraw d{false, {true, 0x40, 0xC0}, 640, 448, 0, 0x046, 0x44, true, true, 0x80, 0x80};
    // The writer is given the buffer's size along with it; a longer message needs a larger buffer
    // here, or the comparison would meet a cut line.
    char line[320];
    rvg_alpha_log_line(d, false, line, sizeof line);
    EXPECT_STREQ(line, "rvg alpha: a GS draw may write alphas 64..192 (above 0x80) into a 640x448 target (FRAME psm 00, "
                       "PRIM 046, ALPHA 44, textured (TCC: the texture's alpha), vertex alpha 128..128)");
    // The first member selects the wording: "a GS draw" when false, "a VU1 draw" when true. The
    // closing note about no more lines depends on the separate argument.
    d.part = true;
    d.textured = d.tcc = false;
    rvg_alpha_log_line(d, true, line, sizeof line);
    EXPECT_STREQ(line, "rvg alpha: a VU1 draw may write alphas 64..192 (above 0x80) into a 640x448 target (FRAME psm "
                       "00, PRIM 046, ALPHA 44, untextured, vertex alpha 128..128) (no more of these lines)");
}

// A Gouraud pass writing 0x40..0xC0 into a 640x448 target at block 0x1A00, textured from a
// target bounded 0x10..0x90 that gives its alpha (TCC), TEXA 0x20 / 0x80, mode 2, TFX 1.
RvgPassLogDraw logged_pass() {
    RvgPassLogDraw d{};
    d.written = {true, 0x40, 0xC0};
    d.vertex_low = 0x20;
    d.vertex_high = 0xA0;
    // 1 is a target's texture, 2 an upload's and 0 none. The bound words below are printed only
    // for 1, and -1 in them reads as "unbounded".
    d.texture = 1;
    d.texture_alpha = true;
    d.texture_low = 0x10;
    d.texture_high = 0x90;
    d.bound_low = 0x10;
    d.bound_high = 0x90;
    d.ta0 = 0x20;
    d.ta1 = 0x80;
    d.mode = 2;
    d.tfx = 1;
    d.alpha = 0x44;
    d.fbmsk = 0x00FF0000;
    d.block = 0x1A00;
    d.gs_width = 640;
    d.gs_height = 448;
    d.width = 1280;
    d.height = 896;
    return d;
}

TEST(DrawRules, MirrorLogLines) {
    struct Case {
        const char* name;
        void (*change)(RvgPassLogDraw&);
        bool last;
        const char* line;
    } cases[] = {
        {"a target's texture, bounded", [](RvgPassLogDraw&) {}, false,
         "rvg mirror: a pass for a Gouraud draw writing alpha 64..192: vertex alpha 32..160, texture alpha 16..144 "
         "(a target's bounded 16..144, TEXA 32 / 128 mode 2, TFX 1); no DATE, ALPHA 44, into a 1280x896 target"},
        {"a target's texture, unbounded", [](RvgPassLogDraw& d) { d.bound_low = d.bound_high = -1; }, false,
         "rvg mirror: a pass for a Gouraud draw writing alpha 64..192: vertex alpha 32..160, texture alpha 16..144 "
         "(a target's unbounded, TEXA 32 / 128 mode 2, TFX 1); no DATE, ALPHA 44, into a 1280x896 target"},
        {"an upload's texture", [](RvgPassLogDraw& d) { d.texture = 2; }, false,
         "rvg mirror: a pass for a Gouraud draw writing alpha 64..192: vertex alpha 32..160, texture alpha 16..144 "
         "(an upload's, TEXA 32 / 128 mode 2, TFX 1); no DATE, ALPHA 44, into a 1280x896 target"},
        {"an upload's texture: no bound, whatever the bound words hold",
         [](RvgPassLogDraw& d) {
             d.texture = 2;
             d.bound_low = d.bound_high = -1;
         },
         false,
         "rvg mirror: a pass for a Gouraud draw writing alpha 64..192: vertex alpha 32..160, texture alpha 16..144 "
         "(an upload's, TEXA 32 / 128 mode 2, TFX 1); no DATE, ALPHA 44, into a 1280x896 target"},
        {"no texture alpha, flat, DATE, the last line",
         [](RvgPassLogDraw& d) {
             // The texture kind is still 1, but without its alpha the whole bracket with the
             // bound, TEXA and TFX disappears, because none of it affects what is written.
             d.texture_alpha = false;
             d.flat = true;
             d.date = true;
         },
         true,
         "rvg mirror: a pass for a flat draw writing alpha 64..192: vertex alpha 32..160, no texture alpha; DATE, "
         "ALPHA 44, into a 1280x896 target (no more of these lines)"},
    };
    for (const Case& c : cases) {
        RvgPassLogDraw d = logged_pass();
        c.change(d);
        char line[320];
        rvg_mirror_log_line(d, c.last, line, sizeof line);
        EXPECT_STREQ(line, c.line) << c.name;
    }
}

TEST(DrawRules, MirrorTraceLines) {
    // The members run mode, bit, pass, keep, depth function, depth test, reason. Mode 2 is worded
    // as the bit flipped and mode 1 as the bit set.
    const RvgMirrorRecord date{2, 1, 1, 1, 6, 1, 3};
    const RvgMirrorRecord set{1, 0, 1, 0, 2, 0, 2};
    struct Case {
        RvgMirrorRecord record;
        // -1 is a separate pass, which prints the record's own depth test and the function passed
        // in. Any other value is the instance it was folded into, and then the line says test 1,
        // function 4 (EQUAL) whatever the record holds, so that it follows the depth the draw
        // left.
        int fold;
        uint8_t function;
        bool after;
        const char* line;
    } cases[] = {
        {date, -1, 5, true, "rvg trace 7: alpha mirror pass of the draw before (keeps 1, DATE: the bit flipped, depth test 1 func 5, after depth writes)"},
        {set, -1, 2, false, "rvg trace 7: alpha mirror pass of the draw before (keeps 0, the bit set, depth test 0 func 2)"},
        {date, 2, 6, false, "rvg trace 7: alpha mirror pass folded into the draw as its instance 2 (keeps 1, DATE: the bit flipped, depth test 1 func 4)"},
        {set, 1, 2, false, "rvg trace 7: alpha mirror pass folded into the draw as its instance 1 (keeps 0, the bit set, depth test 1 func 4)"},
    };
    for (const Case& c : cases) {
        char line[200];
        rvg_mirror_trace_line(7, c.record, c.fold, c.function, c.after, line, sizeof line);
        EXPECT_STREQ(line, c.line);
    }
}

TEST(DrawRules, BoundLogLines) {
    RvgPassLogDraw d = logged_pass();
    d.covering = true;
    // Larger than the other buffers because a textured draw gives two lines joined by a newline.
    // An untextured one gives only the first.
    char lines[512];
    rvg_bound_log_lines(d, false, lines, sizeof lines);
    EXPECT_STREQ(lines, "rvg bound: an alpha write 64..192 into 0x1A00 640x448 (covering; vertex alpha 32..160, a "
                        "target's texture; ALPHA 44, FBMSK 00FF0000, FBA 0, no DATE, Gouraud)\n"
                        "rvg bound:   its texture alpha 16..144 (TFX 1, TCC 1, mode 2, TEXA 32 / 128)");
    d.texture = 0;
    d.covering = false;
    d.fba = d.date = d.flat = true;
    rvg_bound_log_lines(d, true, lines, sizeof lines);
    EXPECT_STREQ(lines, "rvg bound: an alpha write 64..192 into 0x1A00 640x448 (a draw; vertex alpha 32..160, "
                        "untextured; ALPHA 44, FBMSK 00FF0000, FBA 1, DATE, flat) (no more of these lines)");
    d.texture = 2;
    // Unlike the mirror line, the texture line stays when the texture's alpha is not used and
    // shows it as TCC 0; only the lack of a texture removes it.
    d.texture_alpha = false;
    rvg_bound_log_lines(d, false, lines, sizeof lines);
    EXPECT_STREQ(lines, "rvg bound: an alpha write 64..192 into 0x1A00 640x448 (a draw; vertex alpha 32..160, a "
                        "set's / an upload's texture; ALPHA 44, FBMSK 00FF0000, FBA 1, DATE, flat)\n"
                        "rvg bound:   its texture alpha 16..144 (TFX 1, TCC 0, mode 2, TEXA 32 / 128)");
}

TEST(DrawRules, TextureAlphaRanges) {
    struct Case {
        uint32_t mode;
        int32_t low, high;
    } cases[] = {{0, 0, 255}, {1, 0x30, 0x30}, {2, 0x30, 0x90}, {3, 0, 255}};
    for (const Case& c : cases) {
        int32_t low = -1, high = -1;
        rvg_texture_alpha_range(c.mode, 0x30, 0x90, &low, &high);
        EXPECT_EQ(low, c.low) << c.mode;
        EXPECT_EQ(high, c.high) << c.mode;
    }
    int32_t low = -1, high = -1;
    // TA0 may be larger than TA1, so the two are put in order; otherwise low would end above high
    // and the range would look empty.
    rvg_texture_alpha_range(2, 0x90, 0x30, &low, &high);
    EXPECT_EQ(low, 0x30);
    EXPECT_EQ(high, 0x90);
    // A render target's texture with a known alpha bound (TA0 0x30, TA1 0x90).
    const struct {
        const char* name;
        uint32_t mode;
        int32_t bound_low, bound_high, low, high;
    } bounded[] = {
        {"any alpha, bounded", 0, 0x20, 0x60, 0x20, 0x60},
        {"expanded alpha, bounded", 3, 0x80, 0x80, 0x80, 0x80},
        {"TA1 or TA0, bound at 0x80 and above: TA1", 2, 0x80, 0xFF, 0x90, 0x90},
        {"TA1 or TA0, bound below 0x80: TA0", 2, 0x00, 0x7F, 0x30, 0x30},
        {"TA1 or TA0, bound across 0x80: both", 2, 0x7F, 0x80, 0x30, 0x90},
        {"TA0 always", 1, 0x80, 0xFF, 0x30, 0x30},
        {"unbounded", 0, -1, -1, 0, 255},
    };
    for (const auto& c : bounded) {
        // In mode 2 a texel picks TA1 when its alpha has bit 7 set. A bound wholly on one side of
        // 0x80 therefore leaves one value, while 0x7F..0x80 needs both. Modes 0 and 3 pass the
        // bound through, and mode 1 does not look at it.
        rvg_texture_alpha_range(c.mode, 0x30, 0x90, &low, &high, c.bound_low, c.bound_high);
        EXPECT_EQ(low, c.low) << c.name;
        EXPECT_EQ(high, c.high) << c.name;
    }
}

TEST(DrawRules, SelfTexturedFeedbackRectangles) {
    // Texels 10..20 x 4..8 of a target at two native pixels a texel, its texture 2 texels in.
    RvgPendingVertex v[2] = {};
    v[0].s = 12, v[0].t = 4, v[1].s = 22, v[1].t = 8;
    v[0].q = v[1].q = 1;
    const float offset[2] = {2, 0}, per_texel[2] = {2, 2};
    RvgRect r;
    // Asserted because the later comparisons reuse this rectangle. The offset is subtracted, the
    // scale applied and two pixels added around: (12 - 2) * 2 - 2 = 18 and (22 - 2) * 2 + 2 = 42.
    ASSERT_TRUE(rvg_feedback_rect(v, 2, false, offset, per_texel, &r));
    EXPECT_EQ(r.x0, 18);
    EXPECT_EQ(r.y0, 6);
    EXPECT_EQ(r.x1, 42);
    EXPECT_EQ(r.y1, 18);
    // The same vertices the other way round, the first one holding the far corner, read from a
    // texture 10 texels down (rows above the target's top: -12 .. -4).
    RvgPendingVertex back[2] = {v[1], v[0]};
    const float lower[2] = {2, 10};
    RvgRect reversed;
    ASSERT_TRUE(rvg_feedback_rect(back, 2, false, lower, per_texel, &reversed));
    EXPECT_EQ(reversed.x0, 18);
    // Minimum and maximum are taken over the vertices, so their order does not matter, and the
    // result is not clamped to the target: (4 - 10) * 2 - 2 = -14.
    EXPECT_EQ(reversed.y0, -14);
    EXPECT_EQ(reversed.x1, 42);
    EXPECT_EQ(reversed.y1, -2);
    // STQ: s and t are texels times q.
    v[0].q = v[1].q = 2;
    // Divided by the q of 2 these are the same texels as before, 12, 4, 22 and 8, so the result
    // must match the first rectangle.
    v[0].s = 24, v[0].t = 8, v[1].s = 44, v[1].t = 16;
    RvgRect stq;
    ASSERT_TRUE(rvg_feedback_rect(v, 2, true, offset, per_texel, &stq));
    EXPECT_EQ(stq.x0, r.x0);
    EXPECT_EQ(stq.y1, r.y1);
    // A zero scale on one axis alone is enough to refuse, since no rectangle could be placed from
    // it. The caller must check the result before using the output.
    const float none[2] = {0, 2};
    EXPECT_FALSE(rvg_feedback_rect(v, 2, true, offset, none, &stq)) << "no scale";

    const RvgRect drawn[] = {{0, 0, 18, 100}, {42, 0, 60, 6}};
    EXPECT_FALSE(rvg_rect_overlaps_any(r, drawn, 2)) << "edges that only touch";
    // Ends are exclusive, so this one shares the single pixel (41, 17) with the rectangle 18..42
    // by 6..18, the smallest overlap that counts. The two before it only meet its edge at x = 18
    // and its corner at (42, 6).
    const RvgRect more[] = {{41, 17, 50, 20}};
    EXPECT_TRUE(rvg_rect_overlaps_any(r, more, 1));
}

}  // namespace
