// Fuzz target: the page-binary and link-file checks, then every record reached through them the
// way the layouts and the link manager read them.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/rvg/record/rvg_cmdlist.h"
#include "game/gl/gl_tex1.h"
#include "game/gl/gl_texture.h"
#include "game/menu/framework/page_binary.h"
#include "game/menu/framework/page_layout.h"

using namespace kzqx_menu;

namespace {

volatile uint32_t g_sink;
volatile float g_extent;

void readItem(const PageBinary& b, ItemRecord item) {
    if (!item) return;
    g_sink = uint32_t(std::strlen(item.name()) + std::strlen(item.className()) + std::strlen(item.text()) +
                      std::strlen(item.fontSpec()));
    g_sink = item.flags() + uint32_t(item.textureIndex()) + item.colourByte(3, 3) + item.textColour();
    uint32_t size, at;
    if (item.textureIndex() >= 0 && b.texture(uint32_t(item.textureIndex()), &size, &at)) g_sink = size + at;
    // The picture's extent as an item takes it (floats from the file, never converted).
    g_extent = item.uv(1, 0) - item.uv(0, 0) + item.uv(2, 1) - item.uv(0, 1) + item.uv(3, 1);
    if (ItemRecord f = item.focusItem()) readItem(b, f);
}

void readTable(const PageBinary& b, Table t) {
    for (uint32_t i = 0; i < t.count; ++i) {
        ItemRecord item = b.item(t, i);
        readItem(b, item);
        g_sink = b.findItem(t, item.name()).at;
    }
}

void readLink(LinkRecord l, int depth) {
    g_sink = uint32_t(std::strlen(l.itemName()) + std::strlen(l.target()) + std::strlen(l.callback()) +
                      std::strlen(l.slideLayer()) + std::strlen(l.focusLayer())) + l.flags();
    if (depth < 8)
        for (uint32_t i = 0; i < l.subLinks().count; ++i) readLink(l.subLink(i), depth + 1);
}

// The texture sets relocated where they lie, as a layout does, in a copy of the file placed in
// the game's memory; then each set's picture records read as the items' pictures read them.
alignas(16) uint8_t g_memory[(1u << 20) + 64];

void relocateSets(const uint8_t* data, size_t size) {
    rvg_game_memory_set(g_memory, sizeof g_memory);
    uint8_t* copy = g_memory + 16;
    std::memcpy(copy, data, size);
    PageBinary b;
    if (!b.open(copy, uint32_t(size), "fuzz copy")) return;
    for (uint32_t i = 0; i < b.textureCount(); ++i) {
        TextureEntry e;
        if (!textureEntryOf(b, copy, int32_t(i), &e) || !e.tex1) continue;
        void* set = copy + (e.data - copy);
        if (!texture_set_relocate(set, e.bytes)) continue;
        RvgTexRecord r;
        for (int n = 0; n < texture_set_count(set) && n < 64; ++n)
            if (texture_set_record(set, n, &r)) g_sink = uint32_t(r.clamp >> 14);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    PageBinary b;
    if (b.open(data, uint32_t(size), "fuzz")) {
        for (uint32_t p = 0; p < b.pageCount(); ++p) {
            PageRecord page = b.page(p);
            g_sink = b.findPage(page.name()).at;
            readTable(b, page.rootItems());
            for (uint32_t l = 0; l < page.layers().count; ++l) {
                LayerRecord layer = b.layer(page.layers(), l);
                g_sink = b.findLayer(page.layers(), layer.name()).at;
                readTable(b, layer.plainItems());
                readTable(b, layer.objectItems());
            }
        }
        relocateSets(data, size);
    }
    LinkFile f;
    if (f.open(data, uint32_t(size), "fuzz")) {
        for (uint32_t p = 0; p < f.pageCount(); ++p) {
            LinkPageRecord page = f.page(p);
            g_sink = f.findPage(page.name()).at + uint32_t(std::strlen(page.importPage()) + std::strlen(page.returnPage()));
            for (uint32_t i = 0; i < page.linkCount(); ++i) readLink(page.link(i), 0);
        }
    }
    return 0;
}
