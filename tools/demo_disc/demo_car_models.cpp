#include "demo_car_models.h"

#include "car_model_builder/car_model_builder.h"
#include "model_set_builder/model_set_builder.h"
#include "tex1_builder/tex1_builder.h"

namespace demo_disc {
namespace {

namespace msb = modelsetbuild;

// One texture with a colour variation for each of the demo's colours.
std::vector<uint8_t> body_textures(uint32_t address) {
    Tex1Build b;
    b.textures.resize(1);
    b.variationTable = true;
    b.variations = {{0}, {0}, {0}};
    return tex1_build(b, address);
}

// Model 0 the body: its texture set, then packet 0.
std::vector<uint8_t> body_set(uint32_t address) {
    std::vector<uint8_t> body;
    msb::op(body, 43), msb::u8(body, 0);
    msb::op(body, 4), msb::u8(body, 0), msb::op(body, 0);
    msb::Spec s;
    s.streams = {body};
    s.packets.resize(1, msb::Packet{{0}});
    s.textureSets = {body_textures};
    return msb::build(s, address);
}

std::vector<uint8_t> tyre_textures(uint32_t address) {
    Tex1Build t;
    t.textures.resize(1);
    return tex1_build(t, address);
}

// Model 0 the front wheel, model 1 the rear.
std::vector<uint8_t> wheel_set(uint32_t address) {
    msb::Spec s;
    s.streams = {{4, 0, 0}, {4, 1, 0}};
    s.packets.resize(2, msb::Packet{{0}});
    return msb::build(s, address);
}

std::string car_model() {
    carmodelbuild::Spec s;
    s.mounts = {{0, -1.1f, -1.4f, 0, 0, 0, 0, 8}, {0, -2, -6, 0, 0, 0, 0, 2}};
    s.modelSet = body_set;
    s.tyreTextures = tyre_textures;
    s.wheelModelSet = wheel_set;
    s.wheelFlags = 1;  // a front and a rear model
    return as_string(carmodelbuild::build(s));
}

}  // namespace

void add_car_models(DemoFiles& files) {
    const std::string model = car_model();
    for (const char* name : {"car_a", "car_b"}) files.emplace_back(std::string("cars/day/") + name, model);
}

}  // namespace demo_disc
