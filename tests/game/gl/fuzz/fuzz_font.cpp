// Fuzz target: a font file of single-byte faces from a disc image or a mod. Whatever it holds,
// relocation either refuses it and leaves it unchanged, or relocates it so that every face's
// name, glyphs, kerning profiles and texture set lie inside the file's block, and text laid out
// and drawn in any of its faces stays inside the block and the frame's packet buffer.
#include <cstdint>
#include <cstdlib>

#include "font_fuzz_memory.h"
#include "engine/gs/gl_bytes.h"
#include "game/gl/font_file.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_state.h"
#include "game/gl/gl_tex1.h"
#include "game/gl/gl_texture.h"
#include "game/gl/text_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    FontFuzzMemory game(data, size);
    uint8_t* packet = game.packet;
    uint8_t* file = game.file;
    const auto bytes = uint32_t(size);
    if (!game.relocated(font_file::relocate)) return 0;
    if (font_file::check(file, bytes) != nullptr) std::abort();
    rvgContextReset();
    gfx_set_buffer(packet, FontFuzzMemory::kPacket);
    rvgBeginFrame();
    rvgDrawBuffer(0, 1, 640, 448);
    static const char kText[] = "Ag\xA4\xA2\x81\xE9\x86\xA4\x87\xA1\n%s\r!";
    for (int i = 0, n = gl_bytes::get16(file, font_file::kCount); i < n; ++i) {
        const uint8_t* face = font_file::face(file, i);
        if (!face) break;
        const char* name = font_file::faceName(face);
        if (!name || name < reinterpret_cast<const char*>(file) || name >= reinterpret_cast<const char*>(file + size))
            std::abort();
        void* set = font_file::faceSet(face);
        RvgTexRecord record{};
        if (!set || !texture_set_record(set, 0, &record)) std::abort();
        rvgTextSetFace(face, &record);
        rvgTextSetKanji(nullptr, nullptr, 0);
        for (uint32_t code = 0; code < 0x100; ++code) {
            char one[2] = {char(code), 0};
            rvgTextWidth(one);
        }
        rvgTextLocate(10, 20);
        rvgTextBegin();
        rvgTextPuts(kText);
        rvgTextEnd();
    }
    rvgEndFrame();
    rvgTextReset();
    gfx_set_buffer(nullptr, 0);
    return 0;
}
