// The overlay panels' Direct3D objects, their frame and the GDI glyphs of characters outside
// the built-in font.
#include <windows.h>

#include <d3d11.h>

#include <mutex>
#include <unordered_map>

#include "base/log/log.h"
#include "devices/gpu/gpu.h"
#include "devices/overlay/overlay.h"

namespace {

// Positions are already in clip space. The colour's lowest byte is red and its highest alpha, so
// 0xC8000000 is black with alpha 200. The offsets 0 and 8 in the input layout depend on this
// order.
struct Vertex {
    float x, y;
    uint32_t colour;
};
static_assert(sizeof(Vertex) == 12, "vertices are packed");

const UINT k_buffer_bytes = 0x480000;
// 0x480000 bytes at 12 per vertex make 393,216 vertices, and six per rectangle make 65,536
// rectangles.
const int k_max_vertices = static_cast<int>(k_buffer_bytes / sizeof(Vertex));
static_assert(k_max_vertices == 0x60000, "the buffer holds 65,536 rectangles");

const char k_shader[] = R"(
struct VsIn { float2 position : POSITION; float4 colour : COLOR; };
struct VsOut { float4 position : SV_Position; float4 colour : COLOR; };
VsOut vs_main(VsIn v) {
    VsOut o;
    o.position = float4(v.position, 0, 1);
    o.colour = v.colour;
    return o;
}
float4 ps_main(VsOut v) : SV_Target { return v.colour; }
)";

// The state of the one overlay frame that can be open at a time. The mapped pointer is non-null
// only between a successful overlay_begin and overlay_end, and drawing outside that span is
// ignored.
struct Overlay {
    // The first flag records that creation was tried, not that it succeeded; the second makes a
    // failure permanent.
    bool created = false, failed = false;
    int width = 0, height = 0;
    Vertex* mapped = nullptr;
    int count = 0;
    float sx = 0, sy = 0;
    ID3D11VertexShader* vs = nullptr;
    ID3D11PixelShader* ps = nullptr;
    ID3D11InputLayout* layout = nullptr;
    ID3D11Buffer* buffer = nullptr;
    ID3D11BlendState* blend = nullptr;
    ID3D11RasterizerState* raster = nullptr;
    ID3D11DepthStencilState* depth = nullptr;
};
Overlay g_overlay;

bool create_d3d() {
    ID3D11Device* device = gpu_device();
    if (!device) return false;
    ID3D10Blob* code = nullptr;
    g_overlay.vs = gpu_vertex_shader("overlay", k_shader, "vs_main", &code);
    g_overlay.ps = gpu_pixel_shader("overlay", k_shader, "ps_main");
    const D3D11_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 8, D3D11_INPUT_PER_VERTEX_DATA, 0},
    };
    // The compiled vertex shader is needed here to match the layout with its input signature, so
    // its code is released only afterwards.
    device->CreateInputLayout(elements, 2, code->GetBufferPointer(), code->GetBufferSize(), &g_overlay.layout);
    code->Release();

    D3D11_BUFFER_DESC bd = {};
    bd.ByteWidth = k_buffer_bytes;
    // Dynamic usage with CPU write access is what permits the discarding map in overlay_begin.
    bd.Usage = D3D11_USAGE_DYNAMIC;
    bd.BindFlags = D3D11_BIND_VERTEX_BUFFER;
    bd.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    device->CreateBuffer(&bd, nullptr, &g_overlay.buffer);

    D3D11_BLEND_DESC blend = {};
    D3D11_RENDER_TARGET_BLEND_DESC& t = blend.RenderTarget[0];
    t.BlendEnable = TRUE;
    // Colours are mixed by source alpha: 200 keeps 200/255 of the panel's colour and 55/255 of the
    // picture behind it.
    t.SrcBlend = D3D11_BLEND_SRC_ALPHA;
    t.DestBlend = D3D11_BLEND_INV_SRC_ALPHA;
    t.BlendOp = D3D11_BLEND_OP_ADD;
    t.SrcBlendAlpha = D3D11_BLEND_ONE;
    t.DestBlendAlpha = D3D11_BLEND_INV_SRC_ALPHA;
    t.BlendOpAlpha = D3D11_BLEND_OP_ADD;
    t.RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
    device->CreateBlendState(&blend, &g_overlay.blend);

    D3D11_RASTERIZER_DESC raster = {};
    raster.FillMode = D3D11_FILL_SOLID;
    // With no culling, the order of a triangle's corners cannot make it vanish.
    raster.CullMode = D3D11_CULL_NONE;
    raster.DepthClipEnable = TRUE;
    device->CreateRasterizerState(&raster, &g_overlay.raster);

    D3D11_DEPTH_STENCIL_DESC depth = {};
    depth.DepthEnable = FALSE;
    depth.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ZERO;
    depth.DepthFunc = D3D11_COMPARISON_ALWAYS;
    device->CreateDepthStencilState(&depth, &g_overlay.depth);

    return g_overlay.vs && g_overlay.ps && g_overlay.layout && g_overlay.buffer && g_overlay.blend &&
           g_overlay.raster && g_overlay.depth;
}

// Adapts overlay_rect to the callback form of overlay_glyph_row_runs, with the colour passed by
// pointer.
void add_rect(void* colour, float x, float y, float w, float h) {
    overlay_rect(x, y, w, h, *static_cast<uint32_t*>(colour));
}

// The GDI glyphs, made with MS Gothic at 12 pixels on a 24x12 bitmap.
struct GdiGlyphs {
    // One lock covers the cache and the drawing context, because each new glyph is drawn on the
    // same bitmap.
    std::mutex lock;
    std::unordered_map<uint32_t, OverlayGlyphCell> cache;
    bool tried = false, ready = false;
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    const uint32_t* pixels = nullptr;
    HFONT font = nullptr;
};
GdiGlyphs g_gdi;

bool make_gdi() {
    g_gdi.dc = CreateCompatibleDC(nullptr);
    if (!g_gdi.dc) return false;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = 24;
    // A negative height makes the bitmap top-down, so row 0 in memory is the glyph's top row.
    info.bmiHeader.biHeight = -12;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    g_gdi.bitmap = CreateDIBSection(g_gdi.dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!g_gdi.bitmap || !bits) return false;
    g_gdi.pixels = static_cast<const uint32_t*>(bits);
    SelectObject(g_gdi.dc, g_gdi.bitmap);
    // Without antialiasing each pixel is either text or background, so rasterise can reduce it to
    // one bit.
    g_gdi.font = CreateFontW(12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, FIXED_PITCH | FF_MODERN, L"MS Gothic");
    if (!g_gdi.font) return false;
    SelectObject(g_gdi.dc, g_gdi.font);
    SetTextColor(g_gdi.dc, RGB(255, 255, 255));
    SetBkColor(g_gdi.dc, RGB(0, 0, 0));
    SetBkMode(g_gdi.dc, OPAQUE);
    SetTextAlign(g_gdi.dc, TA_LEFT | TA_TOP);
    return true;
}

// A character above 0xFFFF, or one that the font lacks, leaves the cell as it was
// default-constructed.
void rasterise(uint32_t code_point, OverlayGlyphCell* cell) {
    if (code_point > 0xFFFF) return;
    WCHAR ch = static_cast<WCHAR>(code_point);
    WORD index = 0xFFFF;
    if (GetGlyphIndicesW(g_gdi.dc, &ch, 1, &index, GGI_MARK_NONEXISTING_GLYPHS) == GDI_ERROR || index == 0xFFFF)
        return;
    SIZE extent = {};
    GetTextExtentPoint32W(g_gdi.dc, &ch, 1, &extent);
    // The advance is either half or full width: an extent of 6 gives 6, and one of 7 or more gives
    // 12.
    cell->advance = extent.cx < 7 ? 6 : 12;
    const RECT box = {0, 0, 24, 12};
    // The opaque box repaints the whole bitmap, which removes the previous glyph's pixels.
    ExtTextOutW(g_gdi.dc, 0, 0, ETO_OPAQUE, &box, &ch, 1, nullptr);
    // GDI may batch its drawing, so it must be flushed before the bitmap's memory is read.
    GdiFlush();
    // The bitmap is 24 pixels wide but only the left 12 columns are kept. Column 0 becomes bit 11
    // (0x800) and column 11 becomes bit 0.
    for (int r = 0; r < 12; ++r)
        for (int c = 0; c < 12; ++c)
            if (g_gdi.pixels[r * 24 + c] & 0xFFFFFF) cell->rows[r] = static_cast<uint16_t>(cell->rows[r] | (1u << (11 - c)));
    cell->has_pixels = true;
}

}  // namespace

bool overlay_begin(int width, int height) {
    g_overlay.width = width;
    g_overlay.height = height;
    if (g_overlay.failed) return false;
    if (!g_overlay.created) {
        // Set before the attempt, so a failure is logged once and not retried every frame.
        g_overlay.created = true;
        if (!create_d3d()) {
            g_overlay.failed = true;
            log_printf("overlay: its D3D objects could not be made (no frame monitor or settings menu)");
            return false;
        }
    }
    if (width <= 0 || height <= 0) return false;
    D3D11_MAPPED_SUBRESOURCE map = {};
    // Discarding gives fresh memory, so vertices of an earlier pass that the GPU has yet to read
    // are not overwritten.
    if (FAILED(gpu_context()->Map(g_overlay.buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &map))) return false;
    g_overlay.mapped = static_cast<Vertex*>(map.pData);
    g_overlay.count = 0;
    // Pixels are scaled to the clip range of width 2: at width 1920, x = 960 becomes 960 * 2 /
    // 1920 - 1 = 0.
    g_overlay.sx = 2.0f / static_cast<float>(width);
    g_overlay.sy = 2.0f / static_cast<float>(height);
    return true;
}

bool overlay_begin_frame() {
    int width = 0, height = 0;
    gpu_back_buffer_size(&width, &height);
    return overlay_begin(width, height);
}

void overlay_size(int* width, int* height) {
    *width = g_overlay.width;
    *height = g_overlay.height;
}

void overlay_rect(float x, float y, float w, float h, uint32_t colour) {
    // A rectangle that no longer fits is dropped whole, so the count stays a multiple of six and
    // no triangle is cut short.
    if (!g_overlay.mapped || w <= 0 || h <= 0 || g_overlay.count + 6 > k_max_vertices) return;
    const float x0 = x * g_overlay.sx - 1, x1 = (x + w) * g_overlay.sx - 1;
    // The vertical axis is flipped, because pixel rows count downward: y = 0 maps to 1 and y =
    // height to -1.
    const float y0 = 1 - y * g_overlay.sy, y1 = 1 - (y + h) * g_overlay.sy;
    Vertex* v = g_overlay.mapped + g_overlay.count;
    v[0] = {x0, y0, colour};
    v[1] = {x1, y0, colour};
    v[2] = {x0, y1, colour};
    v[3] = {x0, y1, colour};
    v[4] = {x1, y0, colour};
    v[5] = {x1, y1, colour};
    g_overlay.count += 6;
}

void overlay_glyph_rows(float x, float y, int scale, const uint16_t* rows, int row_count, int bits, uint32_t colour) {
    overlay_glyph_row_runs(x, y, scale, rows, row_count, bits, add_rect, &colour);
}

float overlay_text(float x, float y, int scale, const char* text, uint32_t colour) {
    auto glyph = [](void* c, float gx, float gy, int s, const uint16_t* rows, int row_count, int bits) {
        overlay_glyph_rows(gx, gy, s, rows, row_count, bits, *static_cast<const uint32_t*>(c));
    };
    // The callback has no captures, so the colour travels as the address of this parameter, which
    // lives until the call returns.
    return overlay_text_glyphs(x, y, scale, text, overlay_gdi_glyph, glyph, &colour);
}

// Measuring uses the same glyph source as overlay_text, so both work from the same advances.
int overlay_text_cells(const char* text) { return overlay_text_cells_with(text, overlay_gdi_glyph); }

float overlay_text_width(const char* text, int scale) {
    // A cell is 6 pixels wide at scale 1, so 10 cells at scale 2 measure 120.
    return static_cast<float>(overlay_text_cells(text) * scale * 6);
}

void overlay_end(ID3D11RenderTargetView* target) {
    if (!g_overlay.mapped) return;
    ID3D11DeviceContext* context = gpu_context();
    // Unmapping comes before the early return, since the buffer must be released even with no
    // target or nothing to draw, and a draw may not read a mapped buffer.
    context->Unmap(g_overlay.buffer, 0);
    g_overlay.mapped = nullptr;
    if (!target || g_overlay.count == 0) return;
    // The pipeline state set from here on is not restored, so later drawing must bind its own.
    context->OMSetRenderTargets(1, &target, nullptr);
    const D3D11_VIEWPORT viewport = {0, 0, static_cast<float>(g_overlay.width), static_cast<float>(g_overlay.height), 0, 1};
    context->RSSetViewports(1, &viewport);
    context->RSSetState(g_overlay.raster);
    context->OMSetBlendState(g_overlay.blend, nullptr, 0xFFFFFFFF);
    context->OMSetDepthStencilState(g_overlay.depth, 0);
    context->IASetInputLayout(g_overlay.layout);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    const UINT stride = sizeof(Vertex), offset = 0;
    context->IASetVertexBuffers(0, 1, &g_overlay.buffer, &stride, &offset);
    context->VSSetShader(g_overlay.vs, nullptr, 0);
    // A geometry shader left bound by earlier drawing would otherwise process these triangles.
    context->GSSetShader(nullptr, nullptr, 0);
    context->PSSetShader(g_overlay.ps, nullptr, 0);
    context->Draw(static_cast<UINT>(g_overlay.count), 0);
}

// Returns a copy, so the caller holds no reference into the cache once the lock is released.
OverlayGlyphCell overlay_gdi_glyph(uint32_t code_point) {
    std::lock_guard<std::mutex> hold(g_gdi.lock);
    auto found = g_gdi.cache.find(code_point);
    if (found != g_gdi.cache.end()) return found->second;
    OverlayGlyphCell cell;
    // The font is set up at the first uncached character and tried only once, even if that fails.
    if (!g_gdi.tried) {
        g_gdi.tried = true;
        g_gdi.ready = make_gdi();
        if (!g_gdi.ready) log_printf("overlay: no MS Gothic 12 px font (Japanese text in the panels is not drawn)");
    }
    if (g_gdi.ready) rasterise(code_point, &cell);
    // Empty cells are cached as well, so a character that cannot be drawn is not looked up in the
    // font again.
    g_gdi.cache.emplace(code_point, cell);
    return cell;
}
