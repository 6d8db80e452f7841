// Writes the first inputs of the fuzz targets of the music list, mod.txt, MP3 frames, the stills
// archive, the Saves window, prize models, the cockpit menu model and the race's flare files, made
// by the project's builders and writers, into the kept corpus folders under the repository given:
//   kz8_fuzz_seeds REPOSITORY
// Run once when a target is added or its format grows; the files it writes are kept in the tree.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "car_model_builder/car_model_builder.h"
#include "engine/sound/bgm_list.h"
#include "launcher/saves/mod_folder.h"
#include "model_set_builder/model_set_builder.h"
#include "music_builder/music_builder.h"
#include "save_builder/card_icon_builder.h"
#include "tex1_builder/tex1_builder.h"

namespace {

namespace fs = std::filesystem;
fs::path g_root;
int g_written = 0;

void write(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes) {
    const fs::path dir = g_root / folder;
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                        std::streamsize(bytes.size()));
    ++g_written;
}

void write(const std::string& folder, const std::string& name, const std::string& text) {
    write(folder, name, std::vector<uint8_t>(text.begin(), text.end()));
}

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4);
    std::memcpy(b.data() + at, &v, 4);
}

void putReal(std::vector<uint8_t>& b, size_t at, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    put32(b, at, bits);
}

// bgm/ads.txt as the launcher writes it, and the MADS table the game builds from it (the form of
// the console's bgm/ads.inf).
void music_list() {
    const std::string folder = "tests/engine/sound/native/fuzz/corpus/music_list";
    spu2::BgmTrackList list;
    spu2::BgmTrack song;
    song.file = "bgm/race_01.wav";
    song.title = "First Light";
    song.title_given = true;
    song.artist = "The Builders";
    song.artist_given = true;
    song.bpm = 128;
    song.markers[0] = {0.5, 1.25, 2.0};
    list.groups[0].push_back(song);
    spu2::BgmTrack other;
    other.file = "C:\\Music\\mine.mp3";
    other.id = "MINE";
    other.id_given = true;
    list.groups[3].push_back(other);
    list.commented[1].push_back("bgm/old.ads");
    const std::string text = spu2::bgm_list_write(list);
    write(folder, "ads_txt_written", text);
    write(folder, "ads_txt_by_hand",
          "# songs\r\n[group 0]\r\ntrack bgm/a.wav \"A title\" \"An artist\" bpm 90\r\n[group 16]\r\n"
          "track bgm/b.ads\r\n;track bgm/c.ads\r\n");
    std::vector<std::string> warnings;
    const auto found = [](const std::string& file, spu2::BgmFileInfo* info, std::string* as) {
        info->kind = spu2::kBgmWav;
        info->rate = 44100;
        info->channels = 2;
        info->frames = 44100 * 90;
        *as = file;
        return true;
    };
    write(folder, "mads_table", spu2::bgm_list_resolve(list, found, &warnings));
}

void mod_txt() {
    const std::string folder = "tests/launcher/fuzz/corpus/mod_txt";
    write(folder, "template", std::string(mods::template_mod_txt, mods::template_mod_txt_size));
    const std::u16string text = u"Title: Caf\u00e9 Mod\r\nAuthors: One\r\nAuthor: Two\r\nDescription: Lines\r\nand more\r\n";
    std::vector<uint8_t> utf16 = {0xFF, 0xFE};
    for (char16_t c : text) {
        utf16.push_back(uint8_t(c));
        utf16.push_back(uint8_t(c >> 8));
    }
    write(folder, "utf16_authors", utf16);
    write(folder, "utf8_mark_no_title", "\xEF\xBB\xBF" "Author: Someone\nDescription:\n\n");
}

// The console's still pictures: a bit writer and an "ipum" picture of flat intra macroblocks.
struct Bits {
    std::vector<uint8_t> bytes;
    int used = 8;
    void put(const char* text) {
        for (; *text; ++text) {
            if (*text == ' ') continue;
            if (used == 8) {
                bytes.push_back(0);
                used = 0;
            }
            if (*text == '1') bytes.back() |= uint8_t(0x80 >> used);
            ++used;
        }
    }
};

std::string ipum(int width, int height, const char* luma) {
    Bits w;
    for (int m = 0; m < (width / 16) * (height / 16); ++m) {
        if (m) w.put("1");  // address increment 1
        w.put("1");         // intra
        for (int b = 0; b < 4; ++b) {
            w.put(luma);
            w.put("10");  // end of block
        }
        for (int c = 0; c < 2; ++c) w.put("00 10");
    }
    std::string p = "ipum";
    const uint32_t size = uint32_t(w.bytes.size() + 1);
    for (int i = 0; i < 4; ++i) p += char(uint8_t(size >> (8 * i)));
    p += {char(uint8_t(width)), char(uint8_t(width >> 8)), char(uint8_t(height)), char(uint8_t(height >> 8))};
    p += std::string(5, '\0');
    p.append(reinterpret_cast<const char*>(w.bytes.data()), w.bytes.size());
    return p;
}

void stills_archive() {
    const std::vector<std::pair<std::string, std::string>> pictures = {
        {"course01", ipum(32, 16, "101 100")}, {"class_A", ipum(16, 32, "100")}, {"tall", ipum(16, 64, "00 1")}};
    std::string out = "ipua";
    auto put = [](std::string& s, uint32_t v) {
        for (int i = 0; i < 4; ++i) s += char(uint8_t(v >> (8 * i)));
    };
    put(out, uint32_t(pictures.size()));
    std::string data;
    for (const auto& [name, picture] : pictures) {
        put(out, uint32_t(8 + 32 * pictures.size() + data.size()));
        std::string padded = name;
        padded.resize(28, '\0');
        out += padded;
        data += picture;
    }
    write("tests/game/movie/fuzz/corpus/stills_archive", "three_pictures", out + data);
}

// A prize model of `keys` keys for matrix A, matrix B static, two lights and a model set of two
// models, said to lie at 0x400000.
std::vector<uint8_t> prize_file(int keys, float loop, float speed, float start) {
    constexpr uint32_t kAddress = 0x00400000, kKeysAt = 64;
    modelsetbuild::Spec spec;
    spec.streams = {{0x00}, {0x00}};
    const uint32_t lightsAt = kKeysAt + uint32_t(keys + 1) * 64, setAt = lightsAt + 2 * 64;
    std::vector<uint8_t> set = modelsetbuild::build(spec, kAddress + setAt);
    std::vector<uint8_t> b(setAt, 0);
    b.insert(b.end(), set.begin(), set.end());
    put32(b, 4, kAddress);
    putReal(b, 16, start);
    putReal(b, 20, float(keys - 1));
    putReal(b, 24, loop);
    putReal(b, 28, speed);
    put32(b, 32, 2);
    put32(b, 36, kAddress + kKeysAt);
    put32(b, 40, kAddress + kKeysAt + uint32_t(keys) * 64);
    put32(b, 44, kAddress + setAt);
    put32(b, 48, kAddress + lightsAt);
    put32(b, 52, 2);
    for (int k = 0; k <= keys; ++k) {
        const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10.0f * float(k), 0, 0, 1};
        std::memcpy(b.data() + kKeysAt + uint32_t(k) * 64, m, 64);
    }
    const float lights[32] = {1, -1, 0.5f, 0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1,
                              0, 1, 0, 0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::memcpy(b.data() + lightsAt, lights, sizeof lights);
    return b;
}

void prize_models() {
    const std::string folder = "tests/game/app/fuzz/corpus/prize_model";
    write(folder, "four_keys", prize_file(4, 1, 30, 0.5f));
    write(folder, "one_key_start_late", prize_file(1, 0, 60, 3.0f));
}

// A model set of boxes: a body, and a windscreen part marked as glass.
std::vector<uint8_t> boxes_set(uint32_t address) {
    modelsetbuild::Spec s;
    std::vector<float> body, glass;
    const float bodyMin[3] = {-0.9f, 0.0f, -2.0f}, bodyMax[3] = {0.9f, 1.0f, 2.0f};
    modelsetbuild::boxTriangles(bodyMin, bodyMax, false, body);
    glass = {-0.7f, 0.9f, 0.6f, 0.7f, 0.9f, 0.6f, 0.7f, 1.3f, 0.3f, -0.7f, 0.9f, 0.6f, 0.7f, 1.3f, 0.3f, -0.7f, 1.3f, 0.3f};
    modelsetbuild::Packet p{{0}};
    p.data = {modelsetbuild::trianglePart(body)};
    s.packets.push_back(p);
    modelsetbuild::Packet g{{0}};
    g.data = {modelsetbuild::trianglePart(glass)};
    g.flags = 0x40;
    s.packets.push_back(g);
    s.streams = {{0x00}};
    return modelsetbuild::build(s, address);
}

void cockpit_menu_model() {
    carmodelbuild::Spec spec;
    spec.modelSet = boxes_set;
    spec.mounts = {{0.3f, 1.1f, 0.1f, 0, 0, 0, 1, 0}, {0, 0.5f, -2.5f, 0, 0, 0, 1, 0}};
    write("tests/game/app/fuzz/corpus/cockpit_menu_model", "body_and_windscreen", carmodelbuild::build(spec));
    carmodelbuild::Spec bare;
    write("tests/game/app/fuzz/corpus/cockpit_menu_model", "bare_model_set_mark", carmodelbuild::build(bare));
}

// The race's flare files, each after the target's choosing byte: race/flare.bin, a model of two
// parts of data (1), and race/glare.img, a texture set of one picture (0).
void flare_files() {
    const std::string folder = "tests/game/app/fuzz/corpus/flare_files";
    std::vector<uint8_t> shapes(16 + 2 * 8, 0);
    put32(shapes, 0, 0x00100000);  // its offset in the file, as the file says
    shapes[8] = 1;                 // lighting kind
    shapes[10] = 2;                // two parts
    const uint32_t data = uint32_t(shapes.size());
    put32(shapes, 16, 0x00100000 + data);
    shapes[20] = 2;  // two quadwords
    put32(shapes, 24, 0x00100000 + data + 32);
    shapes[28] = 1;
    shapes.resize(data + 48, 0x11);
    shapes.insert(shapes.begin(), 1);
    write(folder, "flare_bin_two_parts", shapes);
    Tex1Build glare;
    glare.baseBlock = 0x100;
    glare.sizeBlocks = 32;
    Tex1BuildTexture picture;
    picture.tex0 = 0x100 | 0x13ull << 20 | 0x120ull << 37 | 1ull << 61;  // 8-bit indexed with a CLUT
    glare.textures = {picture};
    Tex1BuildUpload pixels;
    pixels.block = 0x100;
    pixels.fbw = 2;
    pixels.psm = 0x13;
    pixels.width = 16;
    pixels.height = 16;
    pixels.data.assign(256, 0x5A);
    glare.uploads = {pixels};
    std::vector<uint8_t> set = tex1_build(glare);
    set.insert(set.begin(), 0);
    write(folder, "glare_img_one_picture", set);
}

// A save as the Saves window's target takes it: two lengths, icon.sys, thumbnail, icon model.
void saves_window() {
    std::vector<uint8_t> sys(964, 0);
    std::memcpy(sys.data(), "PS2D", 4);
    sys[6] = 16;
    const char title[] = "VELORAN 3       GAME DATA";
    std::memcpy(sys.data() + 192, title, sizeof title - 1);
    std::memcpy(sys.data() + 260, "icon.ico", 8);
    std::vector<uint8_t> thumb(96, 0);
    put32(thumb, 0, 0);       // game data
    put32(thumb, 8, 123456);  // credits
    const std::vector<uint8_t> icon = fixtures::iconOfTriangles(2, 4).bytes();
    std::vector<uint8_t> save = {uint8_t(sys.size()), uint8_t(sys.size() >> 8), uint8_t(thumb.size()), 0};
    save.insert(save.end(), sys.begin(), sys.end());
    save.insert(save.end(), thumb.begin(), thumb.end());
    save.insert(save.end(), icon.begin(), icon.end());
    write("tests/launcher/fuzz/corpus/saves_window", "game_data_with_icon", save);
    std::vector<uint8_t> replay = {uint8_t(sys.size()), uint8_t(sys.size() >> 8), uint8_t(thumb.size()), 0};
    put32(thumb, 0, 3);
    put32(thumb, 84, 10);  // a licence test's replay
    replay.insert(replay.end(), sys.begin(), sys.end());
    replay.insert(replay.end(), thumb.begin(), thumb.end());
    write("tests/launcher/fuzz/corpus/saves_window", "licence_replay_no_icon", replay);
}

// Sound bank headers after the target's kind byte: an INST bank of tones and instruments (0) and
// an engine's ENGN bank of two sample tables (1), as music_builder lays them out.
void sound_banks() {
    const std::string folder = "tests/game/sound/fuzz/corpus/sound_bank";
    music_builder::Tone low, high;
    high.lowKey = 60;
    high.sampleAddress = 64;
    music_builder::Instrument piano;
    piano.tones = {0, 1};
    music_builder::Bytes inst = music_builder::instBank({low, high}, {piano, {}}, 0x10000, music_builder::Bytes(64, 0), 0x2000);
    inst.insert(inst.begin(), 0);
    write(folder, "inst_two_tones", inst);
    music_builder::EngineEntry idle, rev;
    idle.recordedRpm = 900;
    rev.recordedRpm = 6000;
    rev.address = 0x20000 + 32;
    music_builder::Bytes engn = music_builder::engnBank({idle, rev}, {idle}, 0x20000, music_builder::Bytes(64, 0), 0x3000);
    engn.insert(engn.begin(), 1);
    write(folder, "engn_two_tables", engn);
}

// A vector font as the faces' target reads it: metrics (units per em 1000), a kerning
// adjustment, then each of its characters "H I0123456789-W|M" as an advance and one box (or, for
// the space, no figure), in ems with y down.
void vector_font_face() {
    std::vector<uint8_t> b;
    auto i32 = [&](int32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    };
    auto f32 = [&](float f) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        i32(int32_t(bits));
    };
    for (int32_t m : {1000, 800, 200, 0, 700, 500}) i32(m);
    i32(-100);
    for (const char* c = "H I0123456789-W|M"; *c; ++c) {
        i32(*c == 'W' ? 6100 : *c == ' ' ? 250 : 600);
        if (*c == ' ') {
            b.push_back(0);
            continue;
        }
        b.push_back(1);
        const float x1 = *c == 'W' ? 6.0f : 0.55f, top = *c == '|' ? -9.0f : -0.7f, bottom = *c == '|' ? 1.0f : 0.0f;
        const float corners[4][2] = {{0.05f, top}, {x1, top}, {x1, bottom}, {0.05f, bottom}};
        b.push_back(4);
        for (const auto& corner : corners) {
            f32(corner[0]);
            f32(corner[1]);
            b.push_back(0);  // a line to it
        }
    }
    write("tests/game/gl/fuzz/vector_font_face_corpus", "boxes", b);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kz8_fuzz_seeds REPOSITORY\n");
        return 2;
    }
    g_root = argv[1];
    music_list();
    mod_txt();
    stills_archive();
    prize_models();
    cockpit_menu_model();
    flare_files();
    saves_window();
    sound_banks();
    vector_font_face();
    std::printf("%d seeds written under %s\n", g_written, argv[1]);
    return 0;
}
