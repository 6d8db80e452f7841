// A prize model's item drawn on a page: where the recorded model draw puts the model across the
// picture. The championship trophy's item stands the model 160 pixels right of where the other
// prize items put it, with the same projection otherwise.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/rvg/record/rvg_cmdlist.h"
#include "engine/rvg/record/rvg_frame.h"
#include "engine/rvg/record/rvg_record.h"
#include "game/app/prize_model.h"
#include "game/gl/frame_buffer.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_lighting.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_state.h"
#include "game/gl/screen_buffers.h"
#include "game/gl/vram.h"
#include "game/menu/prizes/prize_screens.h"
#include "menu_fixture.h"
#include "prize_file_fixture.h"

namespace kzqx_menu {
namespace {

constexpr uint32_t kFileAt = 1u << 20;
constexpr uint32_t kXyOffset1 = 0x18;  // the GS register XYOFFSET_1
alignas(64) uint8_t g_memory[4u << 20];

// What the first model draw of an item's frame was recorded with: the drawing origin in force
// (XYOFFSET's x in 1/16 pixels, which the GS subtracts from every vertex) and its projection.
struct ModelDraw {
    bool found = false;
    int64_t originX = 0;
    RvgModelContext context{};
};

ModelDraw firstModelDraw(const CommandList& list) {
    ModelDraw out;
    uint64_t xy = 0;
    for (uint32_t i = 0; i < list.count() && !out.found; ++i) {
        const RvgCommand c = rvg_list_command(list, i);
        if (c.kind == RVG_REGS) {
            RvgRegsPayload regs;
            std::memcpy(&regs, c.payload, sizeof regs);
            if (regs.context_mask & (1u << GS_XYOFFSET)) xy = regs.context[GS_XYOFFSET];
        } else if (c.kind == RVG_AD) {
            uint32_t address;
            std::memcpy(&address, c.payload, 4);
            if (address == kXyOffset1) std::memcpy(&xy, c.payload + 8, 8);
        } else if (c.kind == RVG_MODEL) {
            out.found = true;
            out.originX = int64_t(xy & 0xFFFF);
            std::memcpy(&out.context, c.payload, sizeof out.context);
        }
    }
    return out;
}

class TrophyItemDraw : public MenuTest {
public:
    void TearDown() override {
        if (rvgFrameOpen()) rvgEndFrame();
        rvg_game_memory_set(nullptr, uint64_t(1) << 32);
        MenuTest::TearDown();
    }

    // The item over a box prize, fully shown, drawn into a 640 x 448 picture.
    template <class TrophyKind>
    ModelDraw drawn() {
        rvg_game_memory_set(g_memory, sizeof g_memory);
        // One light (position, diffuse, ambient, specular) from the front right above.
        const std::vector<float> light = {0.48f, 0.6f, 0.64f, 0, 1, 0.6f, 0.3f, 1, 0, 0, 0, 1, 0, 0, 0, 1};
        const std::vector<uint8_t> file = prizefixture::prizeFile(kFileAt, {light}, 24);
        std::memcpy(g_memory + kFileAt, file.data(), file.size());
        PrizeBase prize;
        prize.model = g_memory + kFileAt;
        prize.modelSize = uint32_t(file.size());
        prize.borrowed = true;
        EXPECT_TRUE(relocatePrizeModel(prize.model, prize.modelSize, "box.prm"));

        rvgContext.attribTop = 0;
        rvgContextReset();
        rvgLightingStart();
        rvgWorldScale(0, 1, 1, 1);
        gfx_set_buffer(g_memory + 64, 512 * 1024);
        FrameBuffer screen, depth;
        screen.create(0, 640, 448);
        depth.create(0x32, 640, 448);
        screenBuffers().fieldDepth.psm = 0x32;
        screenBuffers().fieldDepth.setAddress(depth.address);

        ModelDraw out;
        {
            TrophyKind item(ItemRecord{}, nullptr, &prize, 0, 0);
            // No delay and no fade: it starts fading in on its first frame and is whole on the next.
            item.update();
            item.update();
            EXPECT_EQ(item.modelAlpha, 1.0f);
            rvgBeginFrame();
            vramAllocator().lock();
            screen.drawInto();
            item.draw();
            out = firstModelDraw(*rvg_current_list());
            vramAllocator().unlock();
            rvgEndFrame();
        }
        return out;
    }
};

TEST_F(TrophyItemDraw, TheChampionshipTrophyStandsTheModel160PixelsRight) {
    const ModelDraw plain = drawn<TrophyItem>();
    const ModelDraw championship = drawn<ChampionShipTrophyItem>();
    ASSERT_TRUE(plain.found) << "the prize model is drawn";
    ASSERT_TRUE(championship.found);
    // A vertex lands at its x less the origin: an origin 160 pixels less moves it 160 right.
    EXPECT_EQ(plain.originX - championship.originX, 160 * 16);
    EXPECT_EQ(std::memcmp(plain.context.matrix, championship.context.matrix, sizeof plain.context.matrix), 0);
    EXPECT_EQ(std::memcmp(plain.context.screen, championship.context.screen, sizeof plain.context.screen), 0);
}

}  // namespace
}  // namespace kzqx_menu
