#include "game/hud/objects/race_mini_map.h"

#include "game/dynamics/car_dynamics.h"
#include "game/fonts/widescreen.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_matrix.h"
#include "game/hud/objects/hud_colors.h"
#include "game/hud/objects/hud_draw.h"
#include "game/hud/objects/hud_pictures.h"

namespace {

enum : int { kMapShownKind = kHudColourMapShown, kMapOthersKind = kHudColourMapOthers };
constexpr uint32_t kMapWhite = 0x80FFFFFFu;

uint32_t halfAlpha(uint32_t colour) { return ((colour >> 25) << 24) | (colour & 0x00FFFFFFu); }

}  // namespace

void miniMapCarPosition(const dynamics::CarDynamics& car, float* x, float* z) {
    // The dynamics work on the ground plane (x, y) with z up; the picture's ground is (x, -y).
    *x = car.position[0];
    *z = -car.position[1];
}

void RaceMiniMap::setup(const MiniMapSection& courseMap) {
    playerDot = hudPicture("1pcar_dot");
    otherDot = hudPicture("ecar_dot");
    pointer = hudPictureOrNull("car_pointer");
    section = courseMap;
    scaleX = scaleY = 1.0f;
    int w = 0, h = 0;
    miniMapPictureSize(section, &w, &h);
    mapWidth = int16_t(w);
    mapHeight = int16_t(h);
}

void RaceMiniMap::drawDot(const dynamics::CarDynamics& car, bool raceBegun, const MiniMapCars& cars, bool followed,
                          uint32_t colour) {
    // Computer-driven cars (and cars in driving state 1) have no dot; cars before the start and
    // cars out of the contacts show at half strength.
    const int state = dynamics::carDynamicsState(car, raceBegun);
    if (state == 0) return;
    if (state != 3) colour = halfAlpha(colour);
    float px = 0.0f, pz = 0.0f;
    miniMapCarPosition(car, &px, &pz);
    if (cars.courseScaleX != 0.0f) px /= cars.courseScaleX;
    if (cars.courseScaleZ != 0.0f) pz /= cars.courseScaleZ;
    float dx = 0.0f, dy = 0.0f;
    miniMapDotOffset(section, px, pz, &dx, &dy);
    const void* dot = pointer ? pointer : (followed ? playerDot : otherDot);
    rvgColor(colour);
    hudDrawPicture(dot, 2, 2, float(x + mapWidth / 2) + dx, float(y + mapHeight / 2) + dy);
}

void RaceMiniMap::draw(const MiniMapCars& cars, int followedCar) {
    if (!visible || !section.valid()) return;
    uint32_t others = kMapWhite, shown = kMapWhite;
    if (pointer) {
        others = hud_colour_bgr(kMapOthersKind, 0x8000F8FFu);
        shown = hud_colour_bgr(kMapShownKind, 0x8000FF90u);
    }
    rvgPushMatrix();
    rvgScale(scaleX, scaleY, 1.0f);
    rvgColor(kMapWhite);
    hudDrawPictureRect(section.textureSet(), x, y, mapWidth, mapHeight, alignX, alignY);
    // A map that moves with the screen's side keeps its dots over it on a wide screen.
    if (alignX == 4) {
        const float offset = widescreen_x_offset();
        if (offset != 0.0f) rvgTranslate(-offset, 0.0f, 0.0f);
    }
    const dynamics::CarDynamics* followed = nullptr;
    for (int i = 0; i < cars.count; ++i) {
        const dynamics::CarDynamics* car = cars.cars[i];
        if (!car) continue;
        if (i == followedCar) {
            followed = car;
            continue;
        }
        drawDot(*car, cars.raceBegun, cars, false, others);
    }
    if (followed) drawDot(*followed, cars.raceBegun, cars, true, shown);
    rvgPopMatrix();
}
