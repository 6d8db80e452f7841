/*
 * Turns a draw's state choices into shared Direct3D state objects. A call packs its arguments into
 * a key, tries a lock-free shortcut (an atomic array or a thread-local memo), then takes the lock
 * and looks in the map for that kind. On a miss the key itself is unpacked into a description and
 * an object is created from it, so arguments that give equal keys get the same object. A failed
 * creation returns null, which callers can receive. The shortcuts hold bare pointers to what the
 * maps hold, so a map entry has to outlive them.
 */
#include "engine/d3d/rvg_state_cache.h"

#include <windows.h>

#include <atomic>
#include <unordered_map>

#include "engine/d3d/rvg_d3d.h"
#include "engine/d3d/rvg_queue.h"

// The make functions below cast the descriptions' plain numbers straight to Direct3D enumerations,
// so a number that differed would silently choose another state; these checks turn that into a
// build error.
static_assert(int(D3D11_COMPARISON_NEVER) == kRvgCmpNever && int(D3D11_COMPARISON_ALWAYS) == kRvgCmpAlways &&
              int(D3D11_COMPARISON_GREATER_EQUAL) == kRvgCmpGreaterEqual && int(D3D11_COMPARISON_NOT_EQUAL) == kRvgCmpNotEqual);
static_assert(int(D3D11_STENCIL_OP_KEEP) == kRvgStencilKeep && int(D3D11_STENCIL_OP_ZERO) == kRvgStencilZero &&
              int(D3D11_STENCIL_OP_REPLACE) == kRvgStencilReplace && int(D3D11_STENCIL_OP_INVERT) == kRvgStencilInvert &&
              int(D3D11_STENCIL_OP_INCR) == kRvgStencilIncr);
static_assert(int(D3D11_BLEND_ZERO) == kRvgBlendZero && int(D3D11_BLEND_ONE) == kRvgBlendOne &&
              int(D3D11_BLEND_DEST_ALPHA) == kRvgBlendDestAlpha && int(D3D11_BLEND_INV_DEST_ALPHA) == kRvgBlendInvDestAlpha &&
              int(D3D11_BLEND_DEST_COLOR) == kRvgBlendDestColour && int(D3D11_BLEND_SRC1_ALPHA) == kRvgBlendSrc1Alpha &&
              int(D3D11_BLEND_INV_SRC1_ALPHA) == kRvgBlendInvSrc1Alpha);
static_assert(int(D3D11_BLEND_OP_ADD) == kRvgBlendAdd && int(D3D11_BLEND_OP_SUBTRACT) == kRvgBlendSubtract &&
              int(D3D11_BLEND_OP_REV_SUBTRACT) == kRvgBlendRevSubtract);
static_assert(int(D3D11_FILTER_MIN_MAG_MIP_POINT) == kRvgFilterPoint &&
              int(D3D11_FILTER_MIN_POINT_MAG_LINEAR_MIP_POINT) == kRvgFilterMagLinear &&
              int(D3D11_FILTER_MIN_LINEAR_MAG_MIP_POINT) == kRvgFilterMinLinear &&
              int(D3D11_FILTER_MIN_MAG_MIP_LINEAR) == kRvgFilterLinear && int(D3D11_FILTER_ANISOTROPIC) == kRvgFilterAnisotropic);
static_assert(int(D3D11_TEXTURE_ADDRESS_WRAP) == kRvgAddressWrap && int(D3D11_TEXTURE_ADDRESS_CLAMP) == kRvgAddressClamp);
static_assert(int(D3D11_CULL_NONE) == kRvgCullNone && int(D3D11_CULL_FRONT) == kRvgCullFront && int(D3D11_CULL_BACK) == kRvgCullBack);

namespace {

// Guards the four maps and the writes to the fast arrays. Objects are also created while it is
// held, so two threads missing on one key make one object. It is not recursive: code holding it
// must not start another lookup.
SRWLOCK g_lock = SRWLOCK_INIT;

// Both sampler forms share one map: the anisotropic keys have bit 16 set, the plain ones never.
std::unordered_map<uint32_t, ID3D11DepthStencilState*> g_depth;
std::unordered_map<uint64_t, ID3D11BlendState*> g_blend;
std::unordered_map<uint32_t, ID3D11RasterizerState*> g_raster;
std::unordered_map<uint32_t, ID3D11SamplerState*> g_sampler;

// Read without the lock, written under it with single stores of finished objects.
std::atomic<ID3D11DepthStencilState*> g_fast_depth[512];
// Plain sampler keys use bits 0, 1, 2 and 4, so the largest index is 23.
std::atomic<ID3D11SamplerState*> g_fast_sampler[64];
std::atomic<ID3D11RasterizerState*> g_fast_raster[8];
std::atomic<ID3D11SamplerState*> g_fast_aniso[64];

thread_local ID3D11RasterizerState* t_draw_raster[4];
thread_local uint64_t t_blend_key;
// Tells whether the memo holds anything; the pointer can't, since a refused state is memoised as
// null.
thread_local bool t_blend_known;
thread_local ID3D11BlendState* t_blend_object;

struct Locked {
    Locked() { AcquireSRWLockExclusive(&g_lock); }
    ~Locked() { ReleaseSRWLockExclusive(&g_lock); }
};

ID3D11DepthStencilState* make_depth(uint32_t key) {
    RvgDepthDesc d = rvg_depth_desc(key);
    D3D11_DEPTH_STENCIL_DESC desc{};
    desc.DepthEnable = d.depth_enable;
    desc.DepthWriteMask = d.depth_write ? D3D11_DEPTH_WRITE_MASK_ALL : D3D11_DEPTH_WRITE_MASK_ZERO;
    desc.DepthFunc = D3D11_COMPARISON_FUNC(d.depth_func);
    desc.StencilEnable = d.stencil_enable;
    desc.StencilReadMask = d.stencil_read_mask;
    desc.StencilWriteMask = d.stencil_write_mask;
    D3D11_DEPTH_STENCILOP_DESC face{};
    face.StencilFailOp = D3D11_STENCIL_OP_KEEP;
    face.StencilDepthFailOp = D3D11_STENCIL_OP(d.stencil_depth_fail_op);
    face.StencilPassOp = D3D11_STENCIL_OP(d.stencil_pass_op);
    face.StencilFunc = D3D11_COMPARISON_FUNC(d.stencil_func);
    desc.FrontFace = desc.BackFace = face;
    ID3D11DepthStencilState* state = nullptr;
    if (FAILED(rvg_device()->CreateDepthStencilState(&desc, &state))) return nullptr;
    return state;
}

ID3D11BlendState* make_blend(uint64_t key) {
    RvgBlendDesc d = rvg_blend_desc(key);
    D3D11_BLEND_DESC desc{};
    // Only target 0 is filled: IndependentBlendEnable stays false from the zero initialisation,
    // and Direct3D then applies this entry to all bound targets.
    D3D11_RENDER_TARGET_BLEND_DESC& t = desc.RenderTarget[0];
    t.BlendEnable = d.enable;
    t.SrcBlend = D3D11_BLEND(d.source);
    t.DestBlend = D3D11_BLEND(d.destination);
    t.BlendOp = D3D11_BLEND_OP(d.op);
    t.SrcBlendAlpha = D3D11_BLEND(d.source_alpha);
    t.DestBlendAlpha = D3D11_BLEND(d.destination_alpha);
    // Alpha is added even when the colour operation subtracts; the key's op reaches BlendOp alone.
    t.BlendOpAlpha = D3D11_BLEND_OP_ADD;
    t.RenderTargetWriteMask = d.write_mask;
    ID3D11BlendState* state = nullptr;
    if (FAILED(rvg_device()->CreateBlendState(&desc, &state))) return nullptr;
    return state;
}

ID3D11RasterizerState* make_raster(uint32_t key) {
    RvgRasterDesc d = rvg_raster_desc(key);
    D3D11_RASTERIZER_DESC desc{};
    desc.FillMode = D3D11_FILL_SOLID;
    desc.CullMode = D3D11_CULL_MODE(d.cull);
    // Counter-clockwise triangles are the front ones, which is what the cull values from
    // rvg_raster_desc are relative to.
    desc.FrontCounterClockwise = TRUE;
    desc.DepthClipEnable = TRUE;
    desc.ScissorEnable = d.scissor;
    ID3D11RasterizerState* state = nullptr;
    if (FAILED(rvg_device()->CreateRasterizerState(&desc, &state))) return nullptr;
    return state;
}

ID3D11SamplerState* make_sampler(uint32_t key) {
    RvgSamplerDesc d = rvg_sampler_desc(key);
    D3D11_SAMPLER_DESC desc{};
    desc.Filter = D3D11_FILTER(d.filter);
    desc.AddressU = D3D11_TEXTURE_ADDRESS_MODE(d.address_u);
    desc.AddressV = D3D11_TEXTURE_ADDRESS_MODE(d.address_v);
    desc.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    desc.MaxAnisotropy = d.max_anisotropy;
    desc.ComparisonFunc = D3D11_COMPARISON_NEVER;
    desc.MinLOD = 0;
    // Left at zero, this would hold sampling to the most detailed mip level.
    desc.MaxLOD = D3D11_FLOAT32_MAX;
    ID3D11SamplerState* state = nullptr;
    if (FAILED(rvg_device()->CreateSamplerState(&desc, &state))) return nullptr;
    return state;
}

// Steps 2 to 4 of a lookup: the map, or a new object (a refused one is remembered as null).
template <class Map, class Key, class Make>
auto find_or_make(Map& map, Key key, Make make) -> typename Map::mapped_type {
    auto it = map.find(key);
    if (it != map.end()) return it->second;
    auto object = make(key);
    // Null is stored as well, so a refused key is not sent to the device again.
    map.emplace(key, object);
    return object;
}

// Here `index` is the slot in the fast array and `key` the map's; they differ for anisotropic
// samplers. A null slot means either not asked for yet or refused, and both go on to the map under
// the lock.
template <class T, class Map, class Make>
T* lookup_fast(std::atomic<T*>* fast, uint32_t index, Map& map, uint32_t key, Make make) {
    if (fast) {
        if (T* object = fast[index].load(std::memory_order_acquire)) return object;
    }
    Locked lock;
    T* object = find_or_make(map, key, make);
    // The release store pairs with the acquire load above, so a thread that sees the pointer also
    // sees the finished object.
    if (fast && object) fast[index].store(object, std::memory_order_release);
    return object;
}

template <class Map>
void release_all(Map& map) {
    for (auto& entry : map) {
        if (entry.second) rvg_release_deferred(entry.second);
    }
    map.clear();
}

}  // namespace

ID3D11DepthStencilState* rvg_depth_state(uint8_t test_on, uint8_t function, uint8_t write, uint8_t stencil_mode,
                                         uint8_t extra) {
    uint32_t key = rvg_depth_key(test_on, function, write, stencil_mode, extra);
    return lookup_fast(g_fast_depth, key, g_depth, key, make_depth);
}

ID3D11BlendState* rvg_blend_state(RvgBlendChoice blend, uint8_t write_mask, bool dual_source_alpha) {
    uint64_t key = rvg_blend_key(blend, write_mask, dual_source_alpha);
    // One entry per thread: a repeated blend costs no lock, while a thread alternating between two
    // goes to the map at each change.
    if (t_blend_known && t_blend_key == key) return t_blend_object;
    Locked lock;
    ID3D11BlendState* object = find_or_make(g_blend, key, make_blend);
    t_blend_key = key;
    t_blend_known = true;
    t_blend_object = object;
    return object;
}

ID3D11BlendState* rvg_blend_state_off(uint8_t write_mask) {
    return rvg_blend_state(RvgBlendChoice{0, 0, 0, 0}, write_mask, false);
}

ID3D11RasterizerState* rvg_raster_state(int cull_mode, int scissor) {
    uint32_t key = rvg_raster_key(cull_mode, scissor);
    return lookup_fast(g_fast_raster, key, g_raster, key, make_raster);
}

ID3D11RasterizerState* rvg_draw_raster_state(int cull_mode) {
    const uint32_t key = rvg_raster_key(cull_mode, 1);
    // Masking drops the scissor bit: cull mode 2 gives key 6 and slot 2.
    ID3D11RasterizerState*& slot = t_draw_raster[key & 3];
    if (!slot) slot = rvg_raster_state(int(key & 3), 1);
    return slot;
}

ID3D11SamplerState* rvg_sampler_state(int mag_linear, int min_linear, int clamp_u, int clamp_v) {
    uint32_t key = rvg_sampler_key(mag_linear, min_linear, clamp_u, clamp_v);
    return lookup_fast(g_fast_sampler, key, g_sampler, key, make_sampler);
}

ID3D11SamplerState* rvg_sampler_state_aniso(int clamp_u, int clamp_v, int anisotropy) {
    uint32_t key = rvg_sampler_aniso_key(clamp_u, clamp_v, anisotropy);
    // Packs the key into 0 to 63: four slots per anisotropy level, then clamp_u, then clamp_v.
    // With clamp_u 1, clamp_v 0 and anisotropy 4 the key is 0x10404 and the index 3 * 4 + 2 + 0 =
    // 14. The key's anisotropy is at least 1, so the subtraction can't wrap.
    uint32_t index = (((key >> 8) & 0xFF) - 1) * 4 + ((key >> 2) & 1) * 2 + ((key >> 4) & 1);
    return lookup_fast(g_fast_aniso, index, g_sampler, key, make_sampler);
}

size_t rvg_state_cache_entries() {
    Locked lock;
    return g_depth.size() + g_blend.size() + g_raster.size() + g_sampler.size();
}
