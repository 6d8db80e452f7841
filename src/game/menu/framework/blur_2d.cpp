#include "game/menu/framework/blur_2d.h"

#include "base/log/log.h"
#include "base/stdlib/game_printf.h"
#include "game/gl/frame_buffer.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_draw.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_texture.h"
#include "game/menu/framework/menu_capability.h"
#include "game/menu/framework/operator.h"

namespace kzqx_menu {

const float Blur2D::kTaps[8][2] = {{-0.875f, 0.875f}, {-0.625f, -0.375f}, {-0.375f, 0.375f}, {-0.125f, -0.875f},
                                   {0.125f, -0.125f}, {0.375f, 0.625f},   {0.625f, -0.625f}, {0.875f, 0.125f}};

namespace {

// Cs x fixed alpha + Cd: eight copies at an eighth each add up to their average.
constexpr uint32_t kBlendAddFixed = 104;
constexpr float kTapShare = 0.125f;
constexpr uint32_t kBlurBlendBack = 0x44;
// The draw buffer, depth, viewport and scissor, given back as they were.
constexpr uint32_t kKeptGroups = 0x01 | 0x02 | 0x80 | 0x800;

// A buffer as a texture, clamped to its stored pixels.
RvgTexRecord blurBufferTexture(uint32_t address, uint32_t psm, int width, int height) {
    RvgTexRecord r;
    rvgTexRecordInit(&r);
    rvgTexRecordImage(&r, 0, address, psm, uint32_t((width + 63) & ~63));
    rvgTexRecordSize(&r, width, height);
    rvgTexRecordParameter(&r, 4, 2);
    rvgTexRecordParameter(&r, 5, 2);
    rvgTexRecordClampRegion(&r, 0, 0, width - 1);
    rvgTexRecordClampRegion(&r, 1, 0, height - 1);
    return r;
}

}  // namespace

void Blur2D::draw() {
    if (blurX == 0 && blurY == 0) return;
    uint32_t display = 0, psm = 0;
    int width = 0, height = 0;
    rvgGetDrawBuffer(&display, &psm, &width, &height);
    if (width <= 0 || height <= 0) return;
    // A buffer like the picture's, taken for this draw alone: kept, it would hold memory the
    // screens that come after need.
    FrameBuffer shown;
    shown.psm = psm, shown.width = width, shown.height = height;
    shown.setAddress(int32_t(display));
    FrameBuffer temporary;  // given back when the draw ends
    temporary.createLike(shown, psm, "screen blur");
    if (temporary.address < 0) {
        if (log_once("screen blur", ""))
            gamePrintf("PC: Blur2D: no graphics memory for a %d x %d picture: not blurred\n", width, height);
        return;
    }
    const uint32_t kBufferAddress = uint32_t(temporary.address);
    // In field drawing the buffer holds every other line: the picture is drawn twice its height.
    const bool field = rvgScreenState().fieldDrawing != 0;
    const float w = float(width), h = float(height), shownHeight = field ? 2.0f * h : h;
    if (!rvgPushAttrib(kKeptGroups)) return;
    rvgDrawBuffer(kBufferAddress, psm, width, height);
    if (field) rvgFieldMode(1);
    rvgClearColor(0);
    rvgClear(1);
    menuDisable(MenuCapability::DepthTest);
    menuEnable(MenuCapability::Blending);
    menuEnable(MenuCapability::Texturing);
    rvgBlendFunc(kBlendAddFixed, kTapShare);
    rvgColor3f(1.0f, 1.0f, 1.0f);
    // The copies keep the picture's own colour: under modulation the white would double it. The
    // binding sets the texture function, so the decal comes after it.
    const RvgTexRecord picture = blurBufferTexture(display, psm, width, height);
    rvgBindTexture(&picture);
    rvgTexFunction(1);
    for (const auto& tap : kTaps) {
        const float dx = tap[0] * blurX, dy = tap[1] * blurY;
        rvgDrawTexRect(dx, dy, w + dx, shownHeight + dy, 0, 0, w, h);
    }
    rvgPopAttrib();
    // Back over the whole picture, in place of it (the depth test came back with the buffer).
    menuDisable(MenuCapability::DepthTest);
    const RvgTexRecord blurred = blurBufferTexture(kBufferAddress, psm, width, height);
    rvgBindTexture(&blurred);
    rvgTexFunction(1);
    rvgBlendFunc(kBlurBlendBack, 1.0f);
    menuDisable(MenuCapability::Blending);
    rvgDrawTexRect(0, 0, w, shownHeight, 0, 0, w, h);
    rvgTexFunction(0);
    menuEnable(MenuCapability::Blending);
    menuEnable(MenuCapability::DepthTest);
}

namespace programs {

namespace {
constexpr Operation blurWidths(float v) { return Operation{26, 0, 0, {v, v, 0, 0, 0, 0}, 1, nullptr, nullptr}; }
constexpr Operation kBlurEnd = Operation{3, 0, 0, {}, 1, nullptr, nullptr};
}  // namespace

const Operation blurStart[] = {blurWidths(1), blurWidths(2), blurWidths(3), blurWidths(4), kBlurEnd};
const Operation blurEnd[] = {blurWidths(3), blurWidths(2), blurWidths(1), blurWidths(0), kBlurEnd};

}  // namespace programs

}  // namespace kzqx_menu
