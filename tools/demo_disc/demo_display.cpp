#include "demo_display.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "pixel_font.h"

namespace demo_disc {
namespace {

// Packed colours: R in the low byte, alpha 0x80 opaque. The display tints most pictures with
// its own colours, so the dials are drawn in white and greys.
constexpr uint32_t kWhite = 0x80FFFFFFu, kShade = 0x58101010u, kShadow = 0x80000000u;
constexpr float kPi = 3.14159265f;

ImagePackPicture blank(const std::string& name, int width, int height) {
    ImagePackPicture p;
    p.name = name;
    p.width = uint32_t(width);
    p.height = uint32_t(height);
    p.pixels.assign(size_t(width) * size_t(height), 0u);
    return p;
}

void disc(ImagePackPicture& p, float cx, float cy, float radius, uint32_t colour) {
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x) {
            const float dx = float(x) + 0.5f - cx, dy = float(y) + 0.5f - cy;
            if (dx * dx + dy * dy <= radius * radius) p.pixels[y * p.width + x] = colour;
        }
}

void ring(ImagePackPicture& p, float cx, float cy, float inner, float outer, uint32_t colour) {
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x) {
            const float dx = float(x) + 0.5f - cx, dy = float(y) + 0.5f - cy, d = dx * dx + dy * dy;
            if (d >= inner * inner && d <= outer * outer) p.pixels[y * p.width + x] = colour;
        }
}

void shadowedText(ImagePackPicture& p, const std::string& text, int cx, int cy, int scale, uint32_t colour) {
    const int off = scale > 1 ? scale / 2 : 1;
    pixel_text_centred(p, text, cx + off, cy + off, scale, kShadow);
    pixel_text_centred(p, text, cx, cy, scale, colour);
}

// A text on a transparent picture just large enough for it.
ImagePackPicture word(const std::string& name, const std::string& text, int scale, uint32_t colour) {
    const int pad = scale > 1 ? scale : 1;
    ImagePackPicture p = blank(name, pixel_text_width(text, scale) + 2 * pad, kPixelGlyphHeight * scale + 2 * pad);
    shadowedText(p, text, int(p.width) / 2, int(p.height) / 2, scale, colour);
    return p;
}

// A round dial of a meter's picture, with its numbers along the needle's sweep. The needle
// turns about the picture's centre moved by (dx, dy), from startAngle at 0 to endAngle at top
// (degrees, y downward), at radius pixels. The meter keeps its angles a quarter turn on (given
// angle + 90), and its needle points there, so the numbers are placed there too.
struct Dial {
    int width, height;
    float dx, dy, radius, startAngle, endAngle;
};

int labelScale(const Dial& d) { return d.radius > 50 ? 2 : 1; }

// The numbers of a dial with one every `every` units, shown as value / divisor.
std::vector<DialLabel> labelsEvery(const Dial& d, int top, int every, int divisor) {
    std::vector<DialLabel> out;
    const float cx = float(d.width) / 2 + d.dx, cy = float(d.height) / 2 + d.dy;
    const int scale = labelScale(d), shadow = scale > 1 ? scale / 2 : 1;
    for (int v = 0; v <= top; v += every) {
        const float a = (90.0f + d.startAngle + (d.endAngle - d.startAngle) * float(v) / float(top)) * kPi / 180.0f;
        const float r = d.radius * 0.72f;
        DialLabel l;
        l.text = std::to_string(v / divisor);
        l.x = int(std::lround(cx + r * std::cos(a)));
        l.y = int(std::lround(cy + r * std::sin(a)));
        // The inked box as pixel_text_centred draws it, its shadow included.
        l.left = l.x - pixel_text_width(l.text, scale) / 2;
        l.top = l.y - kPixelGlyphHeight * scale / 2;
        l.width = pixel_text_width(l.text, scale) + shadow;
        l.height = kPixelGlyphHeight * scale + shadow;
        out.push_back(l);
    }
    return out;
}

bool apart(const DialLabel& a, const DialLabel& b, int gap) {
    return a.left + a.width + gap <= b.left || b.left + b.width + gap <= a.left || a.top + a.height + gap <= b.top ||
           b.top + b.height + gap <= a.top;
}

// The numbers at the finest of the given steps that divides the scale and keeps every two numbers
// a scale pixel apart: the bigger dials' three-digit numbers need wider steps than their dashes.
std::vector<DialLabel> fittedLabels(const Dial& d, int top, std::initializer_list<int> steps, int divisor) {
    std::vector<DialLabel> labels;
    for (int every : steps) {
        if (top % every) continue;
        labels = labelsEvery(d, top, every, divisor);
        bool fits = true;
        for (size_t i = 0; i < labels.size() && fits; ++i)
            for (size_t j = i + 1; j < labels.size() && fits; ++j) fits = apart(labels[i], labels[j], labelScale(d));
        if (fits) break;
    }
    return labels;
}

ImagePackPicture dial(const std::string& name, const Dial& d, const std::vector<DialLabel>& labels, const std::string& unit) {
    ImagePackPicture p = blank(name, d.width, d.height);
    const float cx = float(d.width) / 2 + d.dx, cy = float(d.height) / 2 + d.dy;
    disc(p, cx, cy, d.radius * 1.02f, kShade);
    ring(p, cx, cy, d.radius * 0.99f, d.radius * 1.02f, kWhite);
    for (const DialLabel& l : labels) shadowedText(p, l.text, l.x, l.y, labelScale(d), kWhite);
    shadowedText(p, unit, int(cx), int(cy - d.radius * 0.3f), 1, kWhite);
    return p;
}

// The on-board meter set's dials: 170 x 110, the needle at (0, 23) from the centre, radius 75,
// 72.5 to 287.5 degrees; the remote tachometer's 160 x 140 at (3, 4), radius 73, 29.85 to 238.34.
constexpr Dial kOnboard = {170, 110, 0.0f, 23.0f, 75.0f, 72.5f, 287.5f};
constexpr Dial kRemote = {160, 140, 3.0f, 4.0f, 73.0f, 29.85f, 238.34f};
constexpr Dial kBoost = {72, 64, 0.0f, 0.0f, 32.0f, -45.0f, 200.32f};

struct DialSpec {
    std::string name;
    const Dial* dial;
    std::vector<DialLabel> labels;
    std::string unit;
};

std::vector<DialSpec> dialSpecs() {
    std::vector<DialSpec> out;
    for (int top : {6, 7, 8, 9, 10, 11, 12, 14, 18}) {
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, "%02d", top);
        for (const Dial* d : {&kOnboard, &kRemote})
            out.push_back({std::string(d == &kOnboard ? "rev_" : "revb_") + suffix, d,
                           fittedLabels(*d, top * 1000, {1000, 2000, 3000}, 1000), "X1000RPM"});
    }
    const std::initializer_list<int> speedSteps = {10, 20, 25, 30, 40, 50, 60, 80, 100};
    for (int top : {180, 240, 320})
        out.push_back({"speed_" + std::to_string(top) + "km", &kOnboard, fittedLabels(kOnboard, top, speedSteps, 1), "KM/H"});
    for (int top : {120, 160, 200})
        out.push_back({"speed_" + std::to_string(top) + "mp", &kOnboard, fittedLabels(kOnboard, top, speedSteps, 1), "MPH"});
    out.push_back({"boost", &kBoost, labelsEvery(kBoost, 2, 1, 1), "BOOST"});
    return out;
}

void addDials(std::vector<ImagePackPicture>& out) {
    for (const DialSpec& s : dialSpecs()) out.push_back(dial(s.name, *s.dial, s.labels, s.unit));
}

void addTitles(std::vector<ImagePackPicture>& out) {
    const uint32_t yellow = 0x8000D8FFu, green = 0x8040FF40u;
    for (int n = 1; n <= 3; ++n) out.push_back(word("count" + std::to_string(n), std::to_string(n), 14, yellow));
    out.push_back(word("start", "START", 10, green));
    out.push_back(word("finish", "FINISH", 10, kWhite));
    out.push_back(word("mark_1st", "1ST", 2, 0x8000C8FFu));
    out.push_back(word("mark_2nd", "2ND", 2, 0x80D0D0D0u));
    out.push_back(word("mark_3rd", "3RD", 2, 0x804080D0u));
    out.push_back(word("kz_logo_mini", "KZ8", 4, kWhite));
    out.push_back(word("kz_qline_logo_mini", "KZ8", 4, 0x80FFD080u));
}

void addMapAndSigns(std::vector<ImagePackPicture>& out) {
    ImagePackPicture player = blank("1pcar_dot", 8, 8), other = blank("ecar_dot", 8, 8);
    disc(player, 4, 4, 4, 0x8000E0FFu);
    disc(other, 4, 4, 3.5f, 0x80FFC0A0u);
    out.push_back(std::move(player));
    out.push_back(std::move(other));
    ImagePackPicture pointer = blank("car_pointer", 16, 16);
    for (int y = 0; y < 16; ++y) pixel_fill(pointer, 8 - y / 2, y, y | 1, 1, 0x8000E0FFu);
    out.push_back(std::move(pointer));
    const char* const modes[][2] = {{"replay_mode_driver", "DRIVER"},       {"replay_mode_traditional", "TRADITIONAL"},
                                    {"replay_mode_broadcast", "BROADCAST"}, {"replay_mode_avantgarde", "AVANTGARDE"},
                                    {"replay_mode_crsline", "COURSE LINE"}, {"replay_mode_l2", "<"},
                                    {"replay_mode_r2", ">"}};
    for (const auto& m : modes) out.push_back(word(m[0], m[1], 2, kWhite));
    const char* const signs[][2] = {{"replay_sign_accel", "ACCEL"}, {"replay_sign_brake", "BRAKE"},
                                    {"replay_sign_kzforce", "STEER"}, {"replay_sign_car", "CAR"},
                                    {"meter_sign_rivodevo", "BATT"}};
    for (const auto& s : signs) out.push_back(word(s[0], s[1], 1, kWhite));
    ImagePackPicture accel = blank("accel_gage", 12, 64), brake = blank("brake_gage", 12, 64);
    pixel_fill(accel, 0, 0, 12, 64, 0x8040FF40u);
    pixel_fill(brake, 0, 0, 12, 64, 0x804040FFu);
    out.push_back(std::move(accel));
    out.push_back(std::move(brake));
    ImagePackPicture tyres = blank("tire_gage", 40, 64);
    for (int i = 0; i < 4; ++i) pixel_fill(tyres, (i % 2) * 28, (i / 2) * 40, 12, 24, kWhite);
    out.push_back(std::move(tyres));
    ImagePackPicture wheel = blank("steering", 64, 64);
    ring(wheel, 32, 32, 24, 31, kWhite);
    pixel_fill(wheel, 4, 29, 56, 6, kWhite);
    out.push_back(std::move(wheel));
    ImagePackPicture bar = blank("meter_mini", 150, 16);
    pixel_fill(bar, 0, 0, 150, 16, kShade);
    for (int x = 0; x < 150; x += 15) pixel_fill(bar, x, 0, 1, 16, kWhite);
    out.push_back(std::move(bar));
}

}  // namespace

std::vector<ImagePackPicture> display_pictures() {
    std::vector<ImagePackPicture> out;
    // The pack's placeholder for a name it lacks: nothing to see.
    out.push_back(blank("00no_texture", 8, 8));
    addDials(out);
    addTitles(out);
    addMapAndSigns(out);
    return out;
}

std::vector<DialLabel> display_dial_labels(const std::string& name, int* width, int* height) {
    for (const DialSpec& s : dialSpecs())
        if (s.name == name) {
            if (width) *width = s.dial->width;
            if (height) *height = s.dial->height;
            return s.labels;
        }
    return {};
}

bool add_display_pictures(DemoFiles& files, std::string& error) {
    std::vector<uint8_t> pack;
    if (!image_pack_build(display_pictures(), pack, &error)) return false;
    files.emplace_back("race/US/display.imgs", as_string(pack));
    return true;
}

}  // namespace demo_disc
