// Fuzz target: a double-byte font file from a disc image or a mod. Whatever it holds, relocation
// either refuses it and leaves it unchanged, or relocates it so that every double-byte glyph
// drawn from its first table (its index, pixels and colour table) lies inside the file's block.
#include <cstdint>
#include <cstdlib>

#include "font_fuzz_memory.h"
#include "engine/gs/gl_bytes.h"
#include "game/gl/font_file.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_state.h"
#include "game/gl/text_engine.h"

namespace {

// A face record of no glyph whose double-byte fields place a 16 x 16 glyph.
uint8_t g_face[font_file::kFaceBytes] = {};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    FontFuzzMemory game(data, size);
    uint8_t* packet = game.packet;
    uint8_t* file = game.file;
    const auto bytes = uint32_t(size);
    if (!game.relocated(font_file::relocateKanji)) return 0;
    if (font_file::checkKanji(file, bytes) != nullptr) std::abort();
    const int styles = font_file::kanjiStyles(file, bytes);
    if (styles < 1) std::abort();
    const uint8_t* tables = font_file::at(gl_bytes::get32(file, font_file::kTables), 4);
    const uint8_t* table = tables ? font_file::at(gl_bytes::get32(tables, 0), font_file::kWideTableBytes) : nullptr;
    const uint8_t* colours = font_file::at(gl_bytes::get32(file, font_file::kColours), font_file::kStyleColourBytes);
    if (!table || !colours) std::abort();
    g_face[font_file::kFaceWideAdvance] = 16;
    g_face[font_file::kFaceWideHeight] = 16;
    g_face[font_file::kFaceFirst] = 1;  // first 1, last 0: no single-byte glyph
    rvgContextReset();
    gfx_set_buffer(packet, FontFuzzMemory::kPacket);
    rvgBeginFrame();
    rvgDrawBuffer(0, 1, 640, 448);
    rvgTextSetFace(g_face, nullptr);
    rvgTextSetKanji(table, colours, 0x10000);
    rvgTextLocate(10, 20);
    rvgTextBegin();
    // Codes at both ends of the table, inside it and outside it.
    const uint32_t first = gl_bytes::get16(table, font_file::kWideFirst) | 0x8080;
    const uint32_t last = gl_bytes::get16(table, font_file::kWideLast) | 0x8080;
    for (uint32_t code : {first, last, 0xA1A1u, 0xFEFEu, (first + last) / 2 | 0x8080u}) {
        char text[3] = {char(code >> 8), char(code), 0};
        rvgTextPuts(text);
    }
    rvgTextEnd();
    rvgEndFrame();
    rvgTextReset();
    gfx_set_buffer(nullptr, 0);
    return 0;
}
