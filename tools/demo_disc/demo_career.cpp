#include "demo_career.h"

#include <cmath>
#include <cstdint>

#include "tex1_builder/tex1_builder.h"

namespace demo_disc {

const PageFile kCareerPageFiles[] = {
    // A championship's quick menus: before each round (start, leave) and after it (the next
    // round, which ends the series after its last, and the round's replay).
    {"qm_kz_event_champ.mbldesc", "menu/qm_kz_event_champ.mbl"},
    {"qm_kz_event_champ.pmbdesc", "menu/US/qm_kz_event_champ1.pmb"},
    {"qm_kz_result_champ.mbldesc", "menu/qm_kz_result_champ.mbl"},
    {"qm_kz_result_champ.pmbdesc", "menu/US/qm_kz_result_champ1.pmb"},
    // The 0-400 m machine test's quick menu (run the test, leave) with its records.
    {"qm_kz_mt_400.mbldesc", "menu/qm_kz_mt_400.mbl"},
    {"qm_kz_mt_400.pmbdesc", "menu/US/qm_kz_mt_4001.pmb"},
    // A licence test's quick menu (run the test, leave) with the test's target times.
    {"qm_kz_license.mbldesc", "menu/qm_kz_license.mbl"},
    {"qm_kz_license.pmbdesc", "menu/US/qm_kz_license1.pmb"},
    // The quick menu after a two-player battle: leave, race again, the replay.
    {"qm_arc_2p_result.mbldesc", "menu/qm_arc_2p_result.mbl"},
    {"qm_arc_2p_result.pmbdesc", "menu/US/qm_arc_2p_result1.pmb"},
    // The name entry a new record asks the player's name on.
    {"name_entry.mbldesc", "menu/name_entry.mbl"},
    {"name_entry.pmbdesc", "menu/US/name_entry1.pmb"},
};
const int kCareerPageFileCount = int(sizeof(kCareerPageFiles) / sizeof(kCareerPageFiles[0]));

void add_prize_picture(DemoFiles& files) {
    // 32 x 32 32-bit texels, black, nearly opaque in the middle and fading out to clear before
    // the edges (the console's alpha: 0x80 is opaque).
    constexpr int kSide = 32;
    constexpr uint64_t kLog2Side = 5;
    Tex1Build b;
    b.sizeBlocks = kSide * kSide * 4 / 256;
    Tex1BuildTexture t;
    t.tex0 = uint64_t(1) << 14 | kLog2Side << 26 | kLog2Side << 30 | uint64_t(1) << 34;  // PSMCT32, RGBA
    t.tex1 = uint64_t(1) << 5 | uint64_t(1) << 6;  // bilinear both ways
    t.clamp = 1 | 1 << 2;  // clamped to the picture
    b.textures = {t};
    Tex1BuildUpload u;
    u.width = u.height = kSide;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const float dx = (float(x) + 0.5f) / kSide * 2 - 1, dy = (float(y) + 0.5f) / kSide * 2 - 1;
            const float r = std::sqrt(dx * dx + dy * dy);
            const float a = r >= 0.9f ? 0.0f : r <= 0.4f ? 1.0f : (0.9f - r) / 0.5f;
            u.data.insert(u.data.end(), {0, 0, 0, uint8_t(0x70 * a + 0.5f)});
        }
    b.uploads = {u};
    files.emplace_back("menu/prize_get.img", as_string(tex1_build(b, 0)));
}

}  // namespace demo_disc
