// Scenery for the loop course: model sets of flat-shaded strips, unlit with their own vertex
// colours, each strip drawn both ways round so that it shows from either side.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "course_builder/course_builder.h"
#include "tex1_builder/tex1_builder.h"

namespace coursebuild {
namespace {

namespace msb = modelsetbuild;

constexpr double kPi = 3.14159265358979323846;

struct Corner {
    float x, y, z;
    uint32_t colour;  // red in the low byte, 0x80 full strength
};
using Strip = std::vector<Corner>;  // pairs of corners across the strip

// The light the scenery is built in (SceneryLight): every colour scaled by it.
double g_light = 1.0;

uint32_t rgb(double r, double g, double b) {
    auto c = [](double v) { return uint32_t(std::clamp(std::lround(v * g_light), 0l, 255l)); };
    return c(r) | c(g) << 8 | c(b) << 16 | 0x80u << 24;
}

// One model part: the strips as Gouraud triangle strips, each followed by its mirror (the
// corners of every pair swapped), at most 64 corners in all.
std::vector<uint8_t> stripPart(const std::vector<Strip>& strips) {
    std::vector<float> positions, uvs;
    std::vector<uint32_t> colours, lengths;
    for (const Strip& s : strips) {
        for (int side = 0; side < 2; ++side) {
            for (size_t i = 0; i < s.size(); ++i) {
                const Corner& c = s[side ? i ^ 1 : i];
                positions.insert(positions.end(), {c.x, c.y, c.z, 1.0f});
                uvs.insert(uvs.end(), {0.0f, 0.0f, 1.0f, 0.0f});
                colours.push_back(c.colour);
            }
            lengths.push_back(uint32_t(s.size()));
        }
    }
    msb::Vif v;
    v.cycle(4, 4);
    v.vectors(0, positions);
    v.vectors(64, uvs);
    v.unpack(0x6C, uint32_t(colours.size()), 128);
    for (uint32_t colour : colours)
        for (int c = 0; c < 4; ++c) v.word((colour >> (8 * c)) & 0xFF);
    v.strips(lengths);
    v.tag(uint32_t(colours.size()), 0xC);  // Gouraud triangle strips
    return v.padded();
}

// A model per packet, each packet of the given parts.
void addModel(msb::Spec& spec, const std::vector<std::vector<Strip>>& parts) {
    const uint8_t packet = uint8_t(spec.packets.size());
    std::vector<uint8_t> stream;
    msb::op(stream, 4), msb::u8(stream, packet), msb::op(stream, 0);
    spec.streams.push_back(stream);
    msb::Packet p;
    // Unlit, floats: the vertex colours as they are. The colour-scale kind would take whatever
    // colour scale and offset the last draw left (the cars' shadows leave their tint and alpha).
    p.lighting = 0;
    for (const std::vector<Strip>& part : parts) {
        p.materials.push_back(0);
        p.data.push_back(stripPart(part));
    }
    spec.packets.push_back(p);
}

// A vertical quad from (x0, z0) to (x1, z1), from the ground to height h.
Strip wall(float x0, float z0, float x1, float z1, float y0, float h, uint32_t low, uint32_t high) {
    return {{x0, y0, z0, low}, {x0, y0 + h, z0, high}, {x1, y0, z1, low}, {x1, y0 + h, z1, high}};
}

// A 32-bit RGBA picture of w x h (powers of two) as a Tex1 set of one texture, clamped.
std::vector<uint8_t> picture(uint32_t address, int log2w, int log2h, uint32_t (*texel)(int x, int y)) {
    const int w = 1 << log2w, h = 1 << log2h;
    Tex1Build b;
    b.sizeBlocks = uint16_t(w * h * 4 / 256);
    Tex1BuildTexture t;
    const uint64_t bufferWidth = uint64_t(std::max(1, w / 64));
    t.tex0 = bufferWidth << 14 | uint64_t(log2w) << 26 | uint64_t(log2h) << 30 | uint64_t(1) << 34;
    t.clamp = 1 | 1 << 2;  // clamped both ways
    b.textures = {t};
    Tex1BuildUpload u;
    u.fbw = uint8_t(bufferWidth);
    u.width = uint16_t(w), u.height = uint16_t(h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = texel(x, y);
            u.data.insert(u.data.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)});
        }
    b.uploads = {u};
    return tex1_build(b, address);
}

// 64 x 32: a fir tree on the left half, a marker board (white, a red band, on two posts) on the
// right; clear around them.
uint32_t spriteTexel(int x, int y) {
    if (x < 32) {
        const int dx = std::abs(2 * x - 31);  // distance from the middle, in half texels
        if (y >= 27) return dx <= 3 ? rgb(70, 45, 25) : 0;
        const int reach = (y * 30) / 27 - (y % 9) * 2;  // three tiers widening downwards
        if (dx > std::max(2, reach)) return 0;
        return rgb(20 + (y % 9) * 3, 70 + (x * 7 + y * 3) % 24, 30);
    }
    x -= 32;
    if (y >= 14) return x == 6 || x == 7 || x == 24 || x == 25 ? rgb(90, 90, 90) : 0;
    if (x < 2 || x > 29 || y < 2) return 0;
    return y >= 6 && y < 10 ? rgb(200, 30, 30) : rgb(230, 230, 230);
}

// 64 x 64: four soft round puffs in 2 x 2 cells, white, three quarters opaque at the middle and
// their alpha falling away to the edge.
uint32_t smokeTexel(int x, int y) {
    const double cx = (x % 32) - 15.5 + 2.0 * ((x / 32) - 0.5), cy = (y % 32) - 15.5 + 2.0 * ((y / 32) - 0.5);
    const double r = std::sqrt(cx * cx + cy * cy) / 15.0;
    if (r >= 1.0) return 0;
    const uint32_t a = uint32_t(std::lround(96.0 * (1.0 - r * r) * (1.0 - r * r) * (1.0 - r * r)));
    return 0x808080u | a << 24;
}

std::vector<uint8_t> spriteTextures(uint32_t address) { return picture(address, 6, 5, spriteTexel); }
std::vector<uint8_t> smokeTextures(uint32_t address) { return picture(address, 6, 6, smokeTexel); }

using SkyColour = uint32_t (*)(double elevation, double turn);

// A dome of the given radius around the camera in bands between the elevations given (degrees),
// each band a strip a quarter of the way round, in `steps` pieces a quarter.
msb::Spec dome(double radius, const std::vector<double>& bands, int steps, SkyColour colour) {
    msb::Spec sky;
    std::vector<std::vector<Strip>> parts;
    for (size_t b = 0; b + 1 < bands.size(); ++b) {
        for (int quarter = 0; quarter < 4; ++quarter) {
            Strip s;
            for (int i = 0; i <= steps; ++i) {
                const double turn = 2.0 * kPi * (quarter * steps + i) / (4.0 * steps);
                for (double e : {bands[b], bands[b + 1]}) {
                    const double r = radius * std::cos(e * kPi / 180.0);
                    s.push_back({float(r * std::sin(turn)), float(radius * std::sin(e * kPi / 180.0)), float(r * std::cos(turn)),
                                 colour(e, turn)});
                }
            }
            parts.push_back({s});
        }
    }
    addModel(sky, parts);
    return sky;
}

// A sky dome of the given radius around the camera: bands from below the horizon (the far
// ground) up to the top.
msb::Spec skyDome(double radius) {
    return dome(radius, {-40.0, -3.0, 0.0, 8.0, 25.0, 55.0, 90.0}, 6, [](double elevation, double turn) {
        if (elevation < 0.0) return rgb(34 + 6 * std::sin(3 * turn), 70 + 8 * std::sin(5 * turn), 30);
        const double t = elevation / 90.0;
        return rgb(150 - 120 * t, 180 - 110 * t, 220 - 60 * t);
    });
}

}  // namespace

SceneryLight::SceneryLight(double scale) : kept_(g_light) { g_light = scale; }
SceneryLight::~SceneryLight() { g_light = kept_; }

void addLoopNightSky(Course& c) {
    // A sky from a deep blue at the horizon to black overhead, over black ground.
    auto night = [](double elevation, double) {
        if (elevation < 0.0) return rgb(6, 8, 10);
        const double t = elevation / 90.0;
        return rgb(22 - 20 * t, 28 - 24 * t, 52 - 44 * t);
    };
    const std::pair<uint32_t, msb::Spec> skies[] = {
        {84u, dome(600.0, {-40.0, -3.0, 0.0, 8.0, 25.0, 55.0, 90.0}, 6, night)},
        {96u, dome(100.0, {-40.0, -3.0, 0.0, 8.0, 25.0, 55.0, 90.0}, 6, night)},
        {92u, dome(150.0, {-90.0, -20.0, 0.0, 15.0, 45.0, 90.0}, 4, night)}};
    for (const auto& [word, sky] : skies)
        for (auto& set : c.modelSets)
            if (set.first == word) set.second = sky;
}

void addLoopScenery(Course& c, float straight, float halfCircle) {
    const double length = 2.0 * straight + 2.0 * halfCircle;
    const int blocks = int(std::lround(length / 100.0));
    const float half = 5.0f, verge = 40.0f;
    msb::Spec main;
    std::vector<std::array<double, 2>> middles;
    for (int k = 0; k < blocks; ++k) {
        Strip road, left, right;
        const double shade = k % 2 ? 0.0 : 14.0;
        for (int i = 0; i <= 10; ++i) {
            double x, z, dx, dz;
            loopCentre(straight, halfCircle, 100.0 * k + 10.0 * i, x, z, dx, dz);
            // Left of the direction (dx, dz) is (dz, -dx), as the road's own edges.
            const float lx = float(x + half * dz), lz = float(z - half * dx), rx = float(x - half * dz),
                        rz = float(z + half * dx);
            const float olx = float(x + (half + verge) * dz), olz = float(z - (half + verge) * dx),
                        orx = float(x - (half + verge) * dz), orz = float(z + (half + verge) * dx);
            const double wave = 10.0 * std::sin((100.0 * k + 10.0 * i) / 37.0);
            road.push_back({lx, 0.5f, lz, rgb(88 + shade + wave * 0.3, 88 + shade, 92 + shade)});
            road.push_back({rx, 0.0f, rz, rgb(76 + shade, 76 + shade + wave * 0.3, 80 + shade)});
            left.push_back({olx, 0.3f, olz, rgb(30 + wave, 92 + 2 * wave, 28)});
            left.push_back({lx, 0.45f, lz, rgb(44, 110 + wave, 36 + wave)});
            right.push_back({rx, -0.05f, rz, rgb(40 + wave, 104, 30)});
            right.push_back({orx, -0.2f, orz, rgb(26, 86 + 2 * wave, 24 + wave)});
        }
        // A post of the block's own colour every 50 m on each side, 6 m from the road's edge.
        std::vector<Strip> posts;
        const double hue = 2.0 * kPi * k / blocks;
        const uint32_t top = rgb(128 + 100 * std::cos(hue), 128 + 100 * std::cos(hue + 2.1), 128 + 100 * std::cos(hue + 4.2));
        const uint32_t foot = rgb(60 + 40 * std::cos(hue), 60 + 40 * std::cos(hue + 2.1), 60 + 40 * std::cos(hue + 4.2));
        for (int p = 0; p < 2; ++p) {
            double x, z, dx, dz;
            loopCentre(straight, halfCircle, 100.0 * k + 25.0 + 50.0 * p, x, z, dx, dz);
            for (double side : {half + 6.0, -(half + 6.0)}) {
                const float px = float(x + side * dz), pz = float(z - side * dx);
                posts.push_back(wall(px - 0.6f, pz, px + 0.6f, pz, 0.0f, 5.0f, foot, top));
                posts.push_back(wall(px, pz - 0.6f, px, pz + 0.6f, 0.0f, 5.0f, foot, top));
            }
        }
        addModel(main, {{road}, {left}, {right}, posts});
        // Trees beside the verges, four to a block on alternating sides at varying distances, and
        // a marker board at the block's start on the right, 3 m from the road.
        std::vector<SpriteItem> group;
        for (int j = 0; j < 4; ++j) {
            double x, z, dx, dz;
            loopCentre(straight, halfCircle, 100.0 * k + 12.5 + 25.0 * j, x, z, dx, dz);
            const double side = (j + k) % 2 ? 1.0 : -1.0, out = half + 12.0 + 7.0 * ((k * 7 + j * 3) % 4);
            group.push_back({0, 1, float(x + side * out * dz), side > 0 ? 0.2f : -0.15f, float(z - side * out * dx)});
        }
        {
            double x, z, dx, dz;
            loopCentre(straight, halfCircle, 100.0 * k, x, z, dx, dz);
            const double out = -(half + 3.0);
            group.push_back({1, 1, float(x + out * dz), -0.05f, float(z - out * dx)});
        }
        c.sprites.groups.push_back(group);
        double x, z, dx, dz;
        loopCentre(straight, halfCircle, 100.0 * k + 50.0, x, z, dx, dz);
        middles.push_back({x, z});
    }
    c.modelSets.emplace_back(4u, main);
    // The sprites' entries: the tree (8 m high) and the board, each from its half of the
    // picture, half a texel in from its edges.
    const uint32_t white = 0x80808080u;
    auto entry = [&](float halfWidth, float height, float u0, float u1) {
        SpriteEntry e;
        e.halfWidth = halfWidth, e.height = height;
        const float v0 = 0.5f / 32.0f, v1 = 1.0f - 0.5f / 32.0f;
        e.uvs = {u0, v0, u0, v1, u1, v0, u1, v1};
        e.colours = {white, white, white, white};
        return e;
    };
    c.sprites.entries = {entry(3.0f, 8.0f, 0.5f / 64.0f, 0.5f - 0.5f / 64.0f), entry(1.0f, 2.0f, 0.5f + 0.5f / 64.0f, 1.0f - 0.5f / 64.0f)};
    c.sprites.textures = spriteTextures;
    c.hasSprites = true;

    // The sky: bands from below the horizon (the far ground) up to the top, around the camera;
    // the rear-view mirror's the same within its shorter reach (120 m).
    c.modelSets.emplace_back(84u, skyDome(600.0));
    c.modelSets.emplace_back(96u, skyDome(100.0));

    // The backdrop: a ring of hills 60 km away, drawn at a hundredth of their distance.
    msb::Spec backdrop;
    std::vector<std::vector<Strip>> hills;
    for (int part = 0; part < 4; ++part) {
        Strip s;
        for (int i = 0; i <= 8; ++i) {
            const double turn = 2.0 * kPi * (part * 8 + i) / 32.0, r = 60000.0;
            const double height = 1500.0 + 1200.0 * std::sin(5 * turn) * std::sin(3 * turn + 1.0);
            const float x = float(r * std::sin(turn)), z = float(r * std::cos(turn));
            s.push_back({x, -300.0f, z, rgb(50, 70, 60)});
            s.push_back({x, float(height), z, rgb(90 + 30 * std::sin(7 * turn), 100, 120)});
        }
        hills.push_back({s});
    }
    addModel(backdrop, hills);
    c.modelSets.emplace_back(88u, backdrop);

    // One visibility point per block, 2 m above its middle, seeing the blocks within 900 m; the
    // grid's cells of 200 x 200 m list the points within 150 m of them (else the nearest).
    VisibilityGrid& g = c.grid;
    g.nx = 8, g.nz = 4;
    g.cornerX = -800.0f, g.cornerZ = -600.0f;
    g.factorX = 1.0f / 1600.0f, g.factorZ = 1.0f / 800.0f;
    g.points.clear();
    for (int k = 0; k < blocks; ++k) {
        VisibilityPoint p{float(middles[k][0]), 2.0f, float(middles[k][1]), {}};
        for (int j = 0; j < blocks; ++j)
            if (std::hypot(middles[j][0] - middles[k][0], middles[j][1] - middles[k][1]) <= 900.0) p.visible.push_back(uint16_t(j));
        g.points.push_back(p);
    }
    g.cells.assign(size_t(g.nx) * g.nz, {});
    for (int row = 0; row < g.nz; ++row) {
        for (int col = 0; col < g.nx; ++col) {
            const double x0 = g.cornerX + 200.0 * col, z0 = g.cornerZ + 200.0 * row;
            std::vector<uint16_t>& cell = g.cells[size_t(col + row * g.nx)];
            int nearest = 0;
            double best = 1e30;
            for (int k = 0; k < blocks; ++k) {
                const double x = middles[k][0], z = middles[k][1];
                if (x >= x0 - 150 && x <= x0 + 350 && z >= z0 - 150 && z <= z0 + 350) cell.push_back(uint16_t(k));
                const double d = std::hypot(x - (x0 + 100), z - (z0 + 100));
                if (d < best) best = d, nearest = k;
            }
            if (cell.empty()) cell.push_back(uint16_t(nearest));
        }
    }

    // Daylight: a 2000 m view, a light haze, the sun high in the south-west; course light 0 and
    // car light 0 the sun, the car lights' colour factors making them full strength.
    c.lightingFlags |= 1u << 0 | 1u << 10 | 1u << 11;
    const float e = 40.0f, a = 35.0f;
    float sun[3];
    const double er = -e * kPi / 180.0, ar = -a * kPi / 180.0;
    sun[0] = float(std::sin(ar) * std::cos(er)), sun[1] = float(-std::sin(er)), sun[2] = float(std::cos(ar) * std::cos(er));
    auto set = [&](uint32_t at, std::initializer_list<float> values) {
        for (float v : values) c.lightingValues.emplace_back(at, v), at += 4;
    };
    set(32, {2000.0f});
    set(96, {0.62f, 0.72f, 0.86f, 0.0f, 2000.0f, 0.25f});
    // The sun as a light: its direction, then ambient, diffuse and specular colours.
    const std::initializer_list<float> sunLight = {sun[0], sun[1], sun[2], 0.0f, 0.35f, 0.35f, 0.38f, 1.0f,
                                                   0.75f,  0.72f,  0.68f,  1.0f, 0.3f,  0.3f,  0.3f,  1.0f};
    set(208, sunLight);
    set(2496, {1.0f, 0.95f, 0.8f});
    set(2516, {3.0f});
    set(2524, {e, a});
    set(2736, {1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f});
    set(2768, sunLight);
    // The cars' own shadows: black, their alpha at nine tenths of the shadow models' own.
    set(2656, {0.0f, 0.0f, 0.0f, 0.9f});
    // The main view draws the blocks' sprites.
    c.lightingWords.emplace_back(3888, 1u);
    // Smoke: light grey tyre smoke on every surface (dust a little browner), over a brightness
    // floor of a half; drawn straight into the scene, sorted.
    c.effectTextures = smokeTextures;
    for (int kind = 0; kind < 6; ++kind) {
        const bool dust = kind == 1 || kind == 5;
        // Colour, opacity, size factor, growth, rise, spin, fade; gravity, second-opacity base.
        set(1232 + 68 * kind, {dust ? 0.75f : 0.9f, dust ? 0.68f : 0.9f, dust ? 0.55f : 0.92f, 0.3f, 2.0f, 1.2f, 0.5f, 40.0f, 0.6f});
        set(1232 + 68 * kind + 44, {0.0f, 0.5f});
        c.lightingWords.emplace_back(1232 + 68 * kind + 64, 2u);
    }
    set(2320, {0.5f});
}

void addLoopEnvScene(Course& c, float straight, float halfCircle) {
    const double length = 2.0 * straight + 2.0 * halfCircle;
    const int blocks = int(std::lround(length / 100.0));
    const float half = 5.0f;
    // The simplified course: per block the road as one grey band and the posts of the main set
    // (each block's own colour, every 50 m on each side, 6 m from the road's edge).
    msb::Spec models;
    for (int k = 0; k < blocks; ++k) {
        Strip road;
        for (int i = 0; i <= 2; ++i) {
            double x, z, dx, dz;
            loopCentre(straight, halfCircle, 100.0 * k + 50.0 * i, x, z, dx, dz);
            road.push_back({float(x + half * dz), 0.25f, float(z - half * dx), rgb(84, 84, 90)});
            road.push_back({float(x - half * dz), 0.0f, float(z + half * dx), rgb(84, 84, 90)});
        }
        std::vector<Strip> posts;
        const double hue = 2.0 * kPi * k / blocks;
        const uint32_t top = rgb(128 + 100 * std::cos(hue), 128 + 100 * std::cos(hue + 2.1), 128 + 100 * std::cos(hue + 4.2));
        for (int p = 0; p < 2; ++p) {
            double x, z, dx, dz;
            loopCentre(straight, halfCircle, 100.0 * k + 25.0 + 50.0 * p, x, z, dx, dz);
            for (double side : {half + 6.0, -(half + 6.0)}) {
                const float px = float(x + side * dz), pz = float(z - side * dx);
                posts.push_back(wall(px - 0.6f, pz, px + 0.6f, pz, 0.0f, 5.0f, top, top));
                posts.push_back(wall(px, pz - 0.6f, px, pz + 0.6f, 0.0f, 5.0f, top, top));
            }
        }
        addModel(models, {{road}, posts});
    }
    c.modelSets.emplace_back(20u, models);
    // Its grid lists blocks of the same numbers as the main grid's.
    c.layerGrids.emplace_back(24u, c.grid);

    // The sky around the map's eye: a bright zenith over a pale horizon, the ground below in
    // greens, coarser than the main sky and within the map views' far distance (200 m).
    const msb::Spec sky = dome(150.0, {-90.0, -20.0, 0.0, 15.0, 45.0, 90.0}, 4, [](double elevation, double turn) {
        if (elevation < 0.0) return rgb(40 + 8 * std::sin(3 * turn), 80 + 10 * std::sin(5 * turn), 34);
        const double t = elevation / 90.0;
        return rgb(200 - 150 * t, 215 - 120 * t, 235 - 40 * t);
    });
    c.modelSets.emplace_back(92u, sky);

    // The map's colour: white at full brightness (the colour scale of its draws).
    for (uint32_t at : {56u, 60u, 64u, 68u}) c.lightingValues.emplace_back(at, 1.0f);
    c.lightingValues.emplace_back(36u, 1.0f);
}

void addLoopWetRoad(Course& c, float straight, float halfCircle) {
    const double length = 2.0 * straight + 2.0 * halfCircle;
    const int blocks = int(std::lround(length / 100.0));
    const float half = 5.0f;
    // Layer B, the sheen: the road's own surface again (its corners as the main set's), a little
    // bluer, its alpha how wet each stretch is (puddles come and go along it).
    msb::Spec sheen;
    // Layer A, what the wet road mirrors: a pale sky under it, the posts upside down below it.
    msb::Spec mirrored;
    for (int k = 0; k < blocks; ++k) {
        Strip road, sky;
        for (int i = 0; i <= 10; ++i) {
            double x, z, dx, dz;
            const double at = 100.0 * k + 10.0 * i;
            loopCentre(straight, halfCircle, at, x, z, dx, dz);
            const float lx = float(x + half * dz), lz = float(z - half * dx), rx = float(x - half * dz), rz = float(z + half * dx);
            const uint32_t wet = uint32_t(std::lround(56.0 + 40.0 * std::sin(at / 23.0) * std::sin(at / 61.0)));
            road.push_back({lx, 0.5f, lz, (rgb(80, 84, 96) & 0xFFFFFFu) | wet << 24});
            road.push_back({rx, 0.0f, rz, (rgb(70, 74, 86) & 0xFFFFFFu) | wet << 24});
            const float sx = float(x + 3.0 * half * dz), sz = float(z - 3.0 * half * dx), tx = float(x - 3.0 * half * dz),
                        tz = float(z + 3.0 * half * dx);
            sky.push_back({sx, -30.0f, sz, rgb(120, 150, 200)});
            sky.push_back({tx, -30.0f, tz, rgb(120, 150, 200)});
        }
        addModel(sheen, {{road}});
        std::vector<Strip> posts;
        const double hue = 2.0 * kPi * k / blocks;
        const uint32_t top = rgb(128 + 100 * std::cos(hue), 128 + 100 * std::cos(hue + 2.1), 128 + 100 * std::cos(hue + 4.2));
        const uint32_t foot = rgb(60 + 40 * std::cos(hue), 60 + 40 * std::cos(hue + 2.1), 60 + 40 * std::cos(hue + 4.2));
        for (int p = 0; p < 2; ++p) {
            double x, z, dx, dz;
            loopCentre(straight, halfCircle, 100.0 * k + 25.0 + 50.0 * p, x, z, dx, dz);
            for (double side : {half + 6.0, -(half + 6.0)}) {
                const float px = float(x + side * dz), pz = float(z - side * dx);
                posts.push_back(wall(px - 0.6f, pz, px + 0.6f, pz, 0.0f, -5.0f, foot, top));
                posts.push_back(wall(px, pz - 0.6f, px, pz + 0.6f, 0.0f, -5.0f, foot, top));
            }
        }
        addModel(mirrored, {{sky}, posts});
    }
    c.modelSets.emplace_back(52u, sheen);
    c.modelSets.emplace_back(36u, mirrored);
    // The reflected scene: a buffer of half the frame's width and height, smoothed twice, laid
    // over the frame by the road's wetness ((reflection - picture) x its alpha + picture); the
    // cars' mirror images in it too; a light haze.
    c.lightingWords.emplace_back(3104, 0x54u);
    c.lightingValues.emplace_back(3108, 320.0f);
    c.lightingValues.emplace_back(3112, 112.0f);
    c.lightingWords.emplace_back(3116, 2u);
    for (auto [at, v] : {std::pair{3136u, 0.62f}, {3140u, 0.72f}, {3144u, 0.86f}, {3152u, 600.0f}, {3156u, 0.3f}})
        c.lightingValues.emplace_back(at, v);
    c.lightingFlags |= 1u << 16;
}

void addLoopGadgets(Course& c, float straight) {
    // The cone: 0.6 m high over a 0.36 m square foot, its body frame's origin 0.15 m above the
    // foot (near its centre of mass); resting on the foot's four corners, the tip the fifth point.
    GadgetShapeSpec cone;
    const float foot = -0.15f, top = 0.45f, half = 0.18f;
    cone.points = {{half, foot, half}, {-half, foot, half}, {-half, foot, -half}, {half, foot, -half}, {0.0f, top, 0.0f}};
    cone.massFactor = 2.0f;
    cone.invMass = 0.5f;
    cone.inertia = {0.039f, 0.024f, 0.039f};
    cone.radius = 0.45f;
    // Bands round it (eight sides, lit from one side by their shades): orange, white, orange.
    const float rings[4][2] = {{foot + 0.02f, 0.16f}, {0.12f, 0.1f}, {0.22f, 0.075f}, {top, 0.0f}};
    std::vector<std::vector<Strip>> parts;
    for (int band = 0; band < 3; ++band) {
        Strip s;
        for (int i = 0; i <= 8; ++i) {
            const double turn = 2.0 * kPi * i / 8.0, shade = 0.75 + 0.25 * std::cos(turn - 0.8);
            const uint32_t colour = band == 1 ? rgb(125 * shade, 125 * shade, 120 * shade) : rgb(140 * shade, 52 * shade, 10 * shade);
            for (int r = 0; r < 2; ++r)
                s.push_back({float(rings[band + r][1] * std::sin(turn)), rings[band + r][0], float(rings[band + r][1] * std::cos(turn)), colour});
        }
        parts.push_back({s});
    }
    const uint32_t dark = rgb(100, 40, 8);
    parts.push_back({{{-half, foot, -half, dark}, {half, foot, -half, dark}, {-half, foot, half, dark}, {half, foot, half, dark}}});
    addModel(cone.model, parts);
    c.gadgetShapes = {cone};
    c.gadgetShapeContacts.clear();

    // Rows along both edges every 10 m from 20 m ahead of the start line, and two cones across
    // the road 150 m on, 2.5 m either side of its middle, where the cars on the side lines meet
    // them (angles give each its own turn about its height). The middle, the racing line, is left
    // clear: a timed run fails at any cone it touches.
    c.gadgets.clear();
    auto place = [&](float x, float z, float turn) {
        std::array<uint8_t, 32> g{};
        const float record[7] = {x, 1.0f, z, 0.0f, turn, 0.0f, 0.0f};
        std::memcpy(g.data() + 4, record, sizeof record);
        c.gadgets.push_back(g);
    };
    for (float x = 20.0f; x <= std::min(120.0f, straight / 2.0f - 10.0f); x += 10.0f)
        for (float z : {-4.3f, 4.3f}) place(x, z, 0.1f * x);
    for (float z : {-2.5f, 2.5f}) place(150.0f, z, z);
}

}  // namespace coursebuild
