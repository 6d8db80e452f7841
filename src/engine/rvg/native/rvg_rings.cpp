/*
 * Creates and hands out one set of ring buffers per drawing thread, held through a thread-local
 * pointer. A thread calls rvg_thread_pipeline_init first; it reads rvg_pipeline, so those settings
 * must be in place by then. The query functions answer false on a thread without rings.
 */
#include "engine/rvg/native/rvg_rings.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>

#include "engine/rvg/native/rvg_d3d.h"

namespace {

constexpr uint32_t kRingBytes = 0x400000;
// A plain pointer, so the end of a thread does not run the destructor.
thread_local RvgThreadRings* t_rings = nullptr;

bool make_dynamic_buffer(UINT bind, RvgHolder<ID3D11Buffer>& holder) {
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = kRingBytes;
    desc.Usage = D3D11_USAGE_DYNAMIC;
    desc.BindFlags = bind;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    return SUCCEEDED(rvg_device()->CreateBuffer(&desc, nullptr, rvg_holder_reset(holder)));
}

bool make_view(ID3D11Buffer* buffer, DXGI_FORMAT format, RvgHolder<ID3D11ShaderResourceView>& holder) {
    D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
    desc.Format = format;
    desc.ViewDimension = D3D11_SRV_DIMENSION_BUFFER;
    desc.Buffer.FirstElement = 0;
    // Elements are 16 bytes, matching the four-component 32-bit formats passed in: 0x400000 / 16 =
    // 262144.
    desc.Buffer.NumElements = kRingBytes / 16;
    return SUCCEEDED(rvg_device()->CreateShaderResourceView(buffer, &desc, rvg_holder_reset(holder)));
}

}  // namespace

RvgThreadRings::~RvgThreadRings() {
    _aligned_free(records_shadow);
    _aligned_free(light_shadow);
    if (constant_context1) constant_context1->Release();
}

void rvg_thread_pipeline_init() {
    // The shadow serves as the done mark: if its allocation failed, the next call tries again on
    // the same object.
    if (t_rings && t_rings->records_shadow) return;
    // Lives for the thread's life: its draws may still be queued when the thread ends.
    if (!t_rings) t_rings = new RvgThreadRings();
    RvgThreadRings& r = *t_rings;
    bool readable = rvg_pipeline.records_ring_readable;
    if (make_dynamic_buffer(D3D11_BIND_VERTEX_BUFFER | (readable ? D3D11_BIND_SHADER_RESOURCE : 0), r.records_buffer) &&
        readable) {
        make_view(r.records_buffer.get(), DXGI_FORMAT_R32G32B32A32_UINT, r.records_view);
    }
    r.records_shadow = static_cast<uint8_t*>(_aligned_malloc(kRingBytes, 16));
    if (rvg_pipeline.light_ring_wanted && make_dynamic_buffer(D3D11_BIND_SHADER_RESOURCE, r.light_buffer)) {
        // Without a view the buffer is dropped too, so rvg_light_ring_active stays false and no
        // shadow is allocated.
        if (!make_view(r.light_buffer.get(), DXGI_FORMAT_R32G32B32A32_FLOAT, r.light_view)) {
            rvg_holder_clear(r.light_buffer);
        } else {
            r.light_shadow = static_cast<uint8_t*>(_aligned_malloc(kRingBytes, 16));
            std::memset(r.light_hash, 0xFF, sizeof r.light_hash);
        }
    }
    if (rvg_pipeline.constant_offsets) {
        r.constant_context1 = rvg_pipeline.context1.get();
        // This reference is the one the destructor releases.
        r.constant_context1->AddRef();
        ID3D11Buffer* buffer = rvg_make_constant_buffer(kRingBytes);
        rvg_holder_clear(r.constant_buffer);
        // The holder is emptied first, then given the new buffer directly.
        r.constant_buffer.object = buffer;
        r.constant_size = kRingBytes;
        // Position equals size, so no space remains ahead of it until it is moved back.
        r.constant_position = kRingBytes;
        r.constant_usable = buffer != nullptr;
    }
}

RvgThreadRings* rvg_thread_rings() { return t_rings; }
bool rvg_records_readable() { return t_rings && t_rings->records_view; }
bool rvg_light_ring_active() { return t_rings && t_rings->light_view; }
bool rvg_constant_ring_usable() { return t_rings && t_rings->constant_usable; }
