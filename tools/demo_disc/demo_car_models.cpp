#include "demo_car_models.h"

#include <cstring>

#include "car_model_builder/car_model_builder.h"
#include "model_set_builder/model_set_builder.h"
#include "tex1_builder/tex1_builder.h"

namespace demo_disc {

namespace msb = modelsetbuild;

namespace {

// Boxes (y up, the front at +z), each of six faces drawn as strips of four vertices with their
// outward normals, in the lights' lighting kind: the car's lights shade their faces. At most two
// boxes: a part holds 64 vertices.
struct Box {
    float x0, x1, y0, y1, z0, z1;
};

std::vector<uint8_t> lit_boxes_part(const std::vector<Box>& boxes) {
    struct Face {
        float corners[4][3];  // strip order: two on one edge, then two on the opposite one
        float normal[3];
    };
    std::vector<float> positions, uvs, normals;
    std::vector<uint32_t> strips;
    for (const Box& b : boxes) {
        const Face faces[6] = {
            {{{b.x0, b.y1, b.z1}, {b.x0, b.y1, b.z0}, {b.x1, b.y1, b.z1}, {b.x1, b.y1, b.z0}}, {0, 1, 0}},   // top
            {{{b.x1, b.y0, b.z0}, {b.x0, b.y0, b.z0}, {b.x1, b.y0, b.z1}, {b.x0, b.y0, b.z1}}, {0, -1, 0}},  // bottom
            {{{b.x0, b.y0, b.z1}, {b.x0, b.y1, b.z1}, {b.x1, b.y0, b.z1}, {b.x1, b.y1, b.z1}}, {0, 0, 1}},   // front
            {{{b.x1, b.y0, b.z0}, {b.x1, b.y1, b.z0}, {b.x0, b.y0, b.z0}, {b.x0, b.y1, b.z0}}, {0, 0, -1}},  // back
            {{{b.x1, b.y0, b.z1}, {b.x1, b.y1, b.z1}, {b.x1, b.y0, b.z0}, {b.x1, b.y1, b.z0}}, {1, 0, 0}},   // right
            {{{b.x0, b.y0, b.z0}, {b.x0, b.y1, b.z0}, {b.x0, b.y0, b.z1}, {b.x0, b.y1, b.z1}}, {-1, 0, 0}},  // left
        };
        for (const Face& f : faces) {
            for (int k = 0; k < 4; ++k) {
                positions.insert(positions.end(), {f.corners[k][0], f.corners[k][1], f.corners[k][2], 1.0f});
                uvs.insert(uvs.end(), {float(k >> 1), float(k & 1), 1.0f, 0.0f});
                normals.insert(normals.end(), {f.normal[0], f.normal[1], f.normal[2], 0.0f});
            }
            strips.push_back(4);
        }
    }
    msb::Vif v;
    v.cycle(4, 4);
    v.vectors(0, positions);
    v.vectors(64, uvs);
    v.vectors(128, normals);
    v.strips(strips);
    v.tag(uint32_t(4 * strips.size()), 0xC);  // Gouraud triangle strips
    return v.padded();
}

}  // namespace

// The body's one part: a box 1.7 wide, 0.95 high and 4.4 long above the ground.
std::vector<uint8_t> car_body_part() { return lit_boxes_part({{-0.85f, 0.85f, 0.3f, 1.25f, -2.2f, 2.2f}}); }

// The rear wing: a plate 1.6 wide and 0.45 deep over the back of the roof, lying on it when
// lowered; raised 0.35 m on a post at its middle.
std::vector<uint8_t> car_wing_part(bool raised) {
    const Box plate = {-0.8f, 0.8f, 1.26f, 1.32f, -2.15f, -1.7f};
    if (!raised) return lit_boxes_part({plate});
    const float lift = kCarWingLift;
    return lit_boxes_part({{plate.x0, plate.x1, plate.y0 + lift, plate.y1 + lift, plate.z0, plate.z1},
                           {-0.05f, 0.05f, 1.25f, plate.y0 + lift, -2.0f, -1.85f}});
}

// The paint's gloss: the body's top and sides again, 1 cm further out, reflecting the car's
// environment map (the texture table's record, code 511) through the environment lighting
// (normals after the positions, then colours), laid over the paint by its reflection levels.
std::vector<uint8_t> car_gloss_part() {
    const float x = 0.86f, top = 1.26f, bottom = 0.3f, z = 2.21f;
    const float faces[5][4][3] = {
        {{-x, top, z}, {-x, top, -z}, {x, top, z}, {x, top, -z}},           // top
        {{-x, bottom, z}, {-x, top, z}, {x, bottom, z}, {x, top, z}},       // front
        {{x, bottom, -z}, {x, top, -z}, {-x, bottom, -z}, {-x, top, -z}},   // back
        {{x, bottom, z}, {x, top, z}, {x, bottom, -z}, {x, top, -z}},       // right
        {{-x, bottom, -z}, {-x, top, -z}, {-x, bottom, z}, {-x, top, z}},   // left
    };
    const float normals[5][3] = {{0, 1, 0}, {0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}};
    std::vector<float> positions, directions;
    for (int f = 0; f < 5; ++f)
        for (const auto& corner : faces[f]) {
            positions.insert(positions.end(), {corner[0], corner[1], corner[2], 1.0f});
            directions.insert(directions.end(), {normals[f][0], normals[f][1], normals[f][2], 0.0f});
        }
    msb::Vif v;
    v.cycle(4, 4);
    v.vectors(0, positions);
    v.vectors(64, directions);
    v.unpack(0x6C, 20, 128);
    for (int i = 0; i < 20; ++i)
        for (uint32_t c : {0x80u, 0x80u, 0x80u, kCarGlossAlpha}) v.word(c);
    v.strips({4, 4, 4, 4, 4});
    v.tag(20, 0x5C);  // Gouraud triangle strips, textured, alpha-blended
    return v.padded();
}

namespace {

// The paints, in the order of the demo car's colour list: red, then blue. Each is the body's one
// material: ambient, diffuse, specular and emission, then the shininess.
const float kPaints[][17] = {
    {0.6f, 0.1f, 0.1f, 1.0f, 1.0f, 0.15f, 0.15f, 1.0f, 0.3f, 0.3f, 0.3f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 16.0f},
    {0.1f, 0.15f, 0.6f, 1.0f, 0.15f, 0.25f, 1.0f, 1.0f, 0.3f, 0.3f, 0.3f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 16.0f},
};
constexpr int kPaintCount = int(sizeof kPaints / sizeof kPaints[0]);

// One texture with a colour variation for each paint: the variations count the car's colours,
// whose materials the model set's material variants hold.
std::vector<uint8_t> body_textures(uint32_t address) {
    Tex1Build b;
    b.textures.resize(1);
    b.variationTable = true;
    b.variations.assign(kPaintCount, {0});
    return tex1_build(b, address);
}

// The shadows: a dark grey patch, a little more than half opaque before the course's tint
// scales its alpha.
constexpr uint8_t kCarShadowGrey = 8, kCarShadowAlpha = 80;  // of 128

// A shadow's packet: one patch in the colour-scale lighting kind, so that the course's tint and
// the shadow's strength colour it.
msb::Packet shadow_packet(float halfX, float y, float halfZ) {
    msb::Packet p{{0}};
    p.lighting = 5;
    p.data = {msb::shadowQuadPart(halfX, y, halfZ, kCarShadowGrey, kCarShadowAlpha)};
    return p;
}

// The ground shadow: a faint black patch a little wider and longer than the car's own shadow,
// unlit, so that it darkens the road as it is, whatever the course's tint.
constexpr float kGroundShadowHalfX = 1.15f, kGroundShadowHalfZ = 2.65f;
constexpr uint8_t kGroundShadowGrey = 0, kGroundShadowAlpha = 48;  // of 128

msb::Packet ground_shadow_packet() {
    msb::Packet p{{0}};
    p.lighting = 0;
    p.data = {msb::shadowQuadPart(kGroundShadowHalfX, 0.0f, kGroundShadowHalfZ, kGroundShadowGrey, kGroundShadowAlpha)};
    return p;
}

// Model 0 the body: its texture set, then packet 0, its part in material 1, painted by the
// colour's material variant (red in force), and packet 4 its gloss at its reflection levels. Model 1 the shadow a course lamp casts: the roof's
// outline, which the race flattens onto the ground away from the lamp; model 5 the ground
// shadow; model 6 the car's own shadow, the body's outline on the road. Models 2 to 4 are none
// (the demo car has no brake models).
// The day models' paint is plain (the race's pictures are checked for its red); the night
// models' has the gloss.
// A winged model's body draws its wing after the paint: the branch on the wing's position (the
// car's moving wing) sets the fraction by which the frame command picks the wing lowered (packet
// 5) or raised (packet 6).
std::vector<uint8_t> car_set(uint32_t address, bool glossy, bool winged) {
    std::vector<uint8_t> body, lampShadow, groundShadow, shadow;
    msb::op(body, 43), msb::u8(body, 0);
    msb::op(body, 4), msb::u8(body, 0);
    if (glossy) {
        // The gloss at its reflection levels.
        msb::op(body, 54), msb::f32(body, kCarGlossLevel);
        msb::op(body, 50), msb::f32(body, kCarGlossFacing);
        msb::op(body, 4), msb::u8(body, 4);
    }
    if (winged) {
        msb::op(body, 6), msb::u16(body, 6), msb::u8(body, 1), msb::u16(body, 2);  // its one branch: on
        msb::op(body, 53), msb::u16(body, 5), msb::u16(body, 2);
    }
    msb::op(body, 0);
    msb::op(lampShadow, 4), msb::u8(lampShadow, 1), msb::op(lampShadow, 0);
    msb::op(shadow, 4), msb::u8(shadow, 2), msb::op(shadow, 0);
    msb::op(groundShadow, 4), msb::u8(groundShadow, 3), msb::op(groundShadow, 0);
    msb::Spec s;
    s.streams = {body, lampShadow, {}, {}, {}, groundShadow, shadow};
    msb::Packet packet{{1u << 9}};
    packet.lighting = 1;  // the lights, floats
    packet.data = {car_body_part()};
    msb::Packet gloss{{kCarGlossTexture}};
    gloss.lighting = 2;  // the environment map
    gloss.data = {car_gloss_part()};
    s.packets = {packet, shadow_packet(0.85f, 1.25f, 2.2f), shadow_packet(1.0f, 0.0f, 2.45f), ground_shadow_packet(),
                 gloss};
    if (winged) {
        for (bool raised : {false, true}) {
            msb::Packet wing{{1u << 9}};
            wing.lighting = 1;
            wing.data = {car_wing_part(raised)};
            s.packets.push_back(wing);
        }
    }
    s.materials = 1;
    s.materialValues.assign(kPaints[0], kPaints[0] + 17);
    for (const float(&paint)[17] : kPaints) s.materialVariants.emplace_back(paint, paint + 17);
    s.textureSets = {body_textures};
    return msb::build(s, address);
}

std::vector<uint8_t> body_set(uint32_t address) { return car_set(address, false, false); }
std::vector<uint8_t> glossy_body_set(uint32_t address) { return car_set(address, true, false); }
std::vector<uint8_t> winged_body_set(uint32_t address) { return car_set(address, false, true); }
std::vector<uint8_t> glossy_winged_body_set(uint32_t address) { return car_set(address, true, true); }

// The tread: a 16 x 16 32-bit picture uploaded with the set, grey rubber crossed by darker
// grooves every fourth column (the tread's length runs along u).
std::vector<uint8_t> tyre_textures(uint32_t address) {
    constexpr int kSide = 16;
    constexpr uint64_t kLog2Side = 4;
    Tex1Build t;
    t.sizeBlocks = kSide * kSide * 4 / 256;
    Tex1BuildTexture tread;
    tread.tex0 = uint64_t(1) << 14 | kLog2Side << 26 | kLog2Side << 30 | uint64_t(1) << 34;  // 32-bit, RGBA
    tread.clamp = 0;  // repeated both ways
    t.textures = {tread};
    Tex1BuildUpload u;
    u.width = u.height = kSide;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const uint8_t grey = x % 4 == 0 ? 0x30 : 0x60;
            u.data.insert(u.data.end(), {grey, grey, grey, 0x80});
        }
    t.uploads = {u};
    return tex1_build(t, address);
}

// Model 0 the front wheel, model 1 the rear.
std::vector<uint8_t> wheel_set(uint32_t address) {
    msb::Spec s;
    s.streams = {{4, 0, 0}, {4, 1, 0}};
    s.packets.resize(2, msb::Packet{{0}});
    return msb::build(s, address);
}

// The camera mounts: the bumper and chase points, then the car's own views by their index (2 is
// not shown, 3 and up are the view button's with the extra cameras on). A record holds its eye
// negated in the car's frame (x to the right, y up, z to the back), then pitch, yaw and roll in
// degrees and the flags: 2 the eye outside the body, 4 fixed to the car, 8 selectable.
std::vector<carmodelbuild::Mount> car_mounts() {
    constexpr uint32_t kOut = 2, kFixed = 4, kPick = 8;
    return {
        {0, -1.1f, -1.4f, 0, 0, 0, 0, kPick},                     // bumper
        {0, -2, -6, 0, 0, 0, 0, kOut},                            // chase
        {0, -1.1f, -1.4f, 0, 0, 0, 0, 0},                         // not shown
        {1.0f, -1.05f, 0.6f, 0, 180, 0, 0, kOut | kFixed | kPick},   // left door mirror, looking back
        {-1.0f, -1.05f, 0.6f, 0, 180, 0, 0, kOut | kFixed | kPick},  // right door mirror
        {0, -0.55f, 2.35f, 0, 0, 0, 0, kOut | kPick},             // nose, low before the front
        {0, -2.6f, -11, 0, 0, 0, 0, kOut | kPick},                // far chase
        {0, -1.55f, -0.4f, 0, 0, 0, 0, kOut | kPick},             // roof
        {0, -1.1f, -1.4f, 0, 180, 0, 0, kPick},                   // back, from the seat
        {0, -0.7f, -2.45f, 0, 180, 0, 0, kOut | kPick},           // tail, looking back
        {1.25f, -0.7f, 0, 0, 0, 0, 0, kOut | kPick},              // left side
        {-1.25f, -0.7f, 0, 0, 0, 0, 0, kOut | kPick},             // right side
        {0, -3.6f, -9.5f, 0, 0, 0, 0, kOut | kPick},              // high chase
        {0, -1.6f, -4.2f, 0, 0, 0, 0, kOut | kPick},              // near chase
        {1.05f, -0.4f, 1.3f, 0, 0, 0, 0, kOut | kFixed | kPick},  // beside the left front wheel
        {-1.05f, -0.4f, 1.3f, 0, 0, 0, 0, kOut | kFixed | kPick}, // right front wheel
        {1.05f, -0.4f, -1.3f, 0, 0, 0, 0, kOut | kFixed | kPick}, // left rear wheel
        {-1.05f, -0.4f, -1.3f, 0, 0, 0, 0, kOut | kFixed | kPick}, // right rear wheel
    };
}

carmodelbuild::Spec car_spec() {
    carmodelbuild::Spec s;
    s.mounts = car_mounts();
    s.modelSet = body_set;
    s.tyreTextures = tyre_textures;
    s.wheelModelSet = wheel_set;
    s.wheelFlags = 1;  // a front and a rear model
    return s;
}

std::string car_model(bool winged) {
    carmodelbuild::Spec s = car_spec();
    if (winged) s.modelSet = winged_body_set;
    return as_string(carmodelbuild::build(s));
}

// A lamp on the body's front (+z) or back face, shining straight out of it.
carmodelbuild::Lamp body_lamp(float x, float y, bool front, float size, float r, float g, float b, float exponent) {
    carmodelbuild::Lamp l;
    l.position[0] = x, l.position[1] = y, l.position[2] = front ? 2.21f : -2.21f;
    l.direction[2] = front ? 1.0f : -1.0f;
    l.sizeA = l.sizeB = size;
    l.colour[0] = r, l.colour[1] = g, l.colour[2] = b;
    l.exponent = exponent;
    return l;
}

// The night model: the day model with its lamps. Always lit, two warm white headlamps low on
// the front and two red tail lamps on the back; two brighter red brake lamps between the tail
// lamps that fade with the brake history; no blinking lamps.
std::string night_car_model(bool winged) {
    carmodelbuild::Spec s = car_spec();
    s.modelSet = winged ? glossy_winged_body_set : glossy_body_set;
    s.blinkingLamps = 0;
    for (float x : {-0.6f, 0.6f}) {
        s.lampsC.push_back(body_lamp(x, 0.65f, true, 0.25f, 1.0f, 0.95f, 0.8f, 2.0f));
        s.lampsC.push_back(body_lamp(x, 0.85f, false, 0.12f, 0.9f, 0.1f, 0.05f, 1.0f));
        carmodelbuild::Lamp brake = body_lamp(x * 0.7f, 0.85f, false, 0.18f, 1.0f, 0.08f, 0.05f, 1.0f);
        brake.flags = 1;
        s.lampsB.push_back(brake);
    }
    return as_string(carmodelbuild::build(s));
}

// A show-room preset: two lights from above the front left and the rear right, the camera 16 m
// out at 12 degrees above the car, turning round it at about 20 degrees a second.
std::string showroom_preset() {
    std::vector<float> v(76, 0.0f);
    auto put = [&v](int at, std::initializer_list<float> values) {
        for (float f : values) v[size_t(at++)] = f;
    };
    put(0, {0.35f, 0.35f, 0.35f, 1});                                         // ambient
    put(4, {0.2f, 0.2f, 0.2f, 1, 0.9f, 0.9f, 0.9f, 1, 1, 1, 1, 1, -1, 1, 1, 0});  // light 1
    put(20, {0.1f, 0.1f, 0.1f, 1, 0.4f, 0.4f, 0.45f, 1, 0.5f, 0.5f, 0.5f, 1, 1, 0.5f, -1, 0});  // light 2
    put(52, {0, 0.7f, 0, 0, 0, 0.7f, 0, 10, 6});                              // look point and its goal
    put(61, {-12, 30, 16, 0, 0, 20, 1, 16, 0, 0});                             // orbit, rates, distance
    put(75, {40});                                                            // field of view
    std::string file(320, '\0');
    const uint32_t lights = 3;  // lights 1 and 2 on
    std::memcpy(&file[4], &lights, 4);
    std::memcpy(&file[16], v.data(), v.size() * 4);
    return file;
}

// A car's stock wheel as the menus load it on its own: the model's wheel part, named after the
// model.
std::string stock_wheel() {
    carmodelbuild::PartSpec s;
    s.flags = 1;  // a front and a rear model
    s.set = wheel_set;
    return as_string(carmodelbuild::buildWheelBlock(s));
}

}  // namespace

void add_car_models(DemoFiles& files) {
    const std::string wheel = stock_wheel();
    for (const char* name : {"car_a", "car_b", "car_w"}) {
        const std::string model = car_model(std::string(name) == "car_w");
        files.emplace_back(std::string("cars/day/") + name, model);
        files.emplace_back(std::string("menu/cars/") + name, model);
        files.emplace_back(std::string("menu/wheel/") + name, wheel);
    }
}

void add_night_car_models(DemoFiles& files) {
    for (const char* name : {"car_a", "car_b", "car_w"})
        files.emplace_back(std::string("cars/night/") + name, night_car_model(std::string(name) == "car_w"));
}

void add_showroom_presets(DemoFiles& files) {
    const std::string preset = showroom_preset();
    for (const char* name : {"single", "split", "compulsory", "dealer", "garage", "wheel", "wheelshop", "carwash", "prize",
                             "oilchange", "buycar"})
        files.emplace_back(std::string("menu/showroom_") + name + ".fbi", preset);
}

}  // namespace demo_disc
