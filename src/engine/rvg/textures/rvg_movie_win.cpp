// The movie's shared textures on the renderer's Direct3D 11 device. The copy from a slot into
// the shown texture is a call sequence routed like the other context calls.
#include <windows.h>

#include <d3d11_1.h>
#include <dxgi.h>

#include "engine/d3d/rvg_call_route.h"
#include "engine/d3d/rvg_d3d.h"
#include "engine/d3d/rvg_queue.h"
#include "engine/rvg/textures/rvg_movie.h"

namespace {

// On success the caller owns two references, one to the texture and one to its mutex, and must
// release both. On failure both outputs stay null and nothing is left open.
bool openShared(void* handle, void** texture, void** mutex) {
    *texture = *mutex = nullptr;
    ID3D11Device* device = rvg_device();
    if (!device) return false;
    ID3D11Texture2D* opened = nullptr;
    if (FAILED(device->OpenSharedResource(static_cast<HANDLE>(handle), __uuidof(ID3D11Texture2D),
                                          reinterpret_cast<void**>(&opened))))
        return false;
    IDXGIKeyedMutex* keyed = nullptr;
    if (FAILED(opened->QueryInterface(__uuidof(IDXGIKeyedMutex), reinterpret_cast<void**>(&keyed)))) {
        opened->Release();
        return false;
    }
    *texture = opened;
    *mutex = keyed;
    return true;
}

// Starting from the slot's own description keeps the size and format equal, which CopyResource
// needs later.
bool makeShown(void* slot_texture, void** texture, void** view) {
    *texture = *view = nullptr;
    ID3D11Device* device = rvg_device();
    if (!device || !slot_texture) return false;
    D3D11_TEXTURE2D_DESC desc;
    static_cast<ID3D11Texture2D*>(slot_texture)->GetDesc(&desc);
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    // Clears the sharing and keyed mutex flags, so the shown texture is private to this device and
    // can be drawn from without taking a mutex.
    desc.MiscFlags = 0;
    ID3D11Texture2D* made = nullptr;
    if (FAILED(device->CreateTexture2D(&desc, nullptr, &made))) return false;
    ID3D11ShaderResourceView* made_view = nullptr;
    if (FAILED(device->CreateShaderResourceView(made, nullptr, &made_view))) {
        made->Release();
        return false;
    }
    *texture = made;
    *view = made_view;
    return true;
}

void release(void* object) {
    if (object) rvg_holder_release_object(static_cast<IUnknown*>(object));
}

// Holds plain values and pointers, with nothing that refers to the caller's stack, because the
// call may run later on another thread.
struct CopyArgs {
    int32_t slot;
    uint32_t frame;
    void* shown;
    void* texture;
    void* mutex;
};

void copyRun(const CopyArgs& a, const uint8_t*) { rvg_movie_copy_run(a.slot, a.frame, a.shown, a.texture, a.mutex); }

void copy(int slot, uint32_t frame, void* shown, void* texture, void* mutex) {
    rvg_route::d3d_call<CopyArgs, copyRun>(CopyArgs{slot, frame, shown, texture, mutex});
}

// A timeout comes back as WAIT_TIMEOUT, which the SUCCEEDED macro would count as success, so the
// result is compared with S_OK itself.
bool acquire(void* mutex, uint32_t milliseconds) {
    return static_cast<IDXGIKeyedMutex*>(mutex)->AcquireSync(0, milliseconds) == S_OK;
}

// Released with the same key 0 that acquire waits for; another key would leave the next acquire
// here waiting until its time runs out.
void unlock(void* mutex) { static_cast<IDXGIKeyedMutex*>(mutex)->ReleaseSync(0); }

void copyResource(void* to, void* from) {
    rvg_context()->CopyResource(static_cast<ID3D11Resource*>(to), static_cast<ID3D11Resource*>(from));
}

// The entries are matched to the RvgMovieDevice fields by position, so their order must follow the
// struct.
const RvgMovieDevice kDevice{openShared, makeShown, release, copy, acquire, unlock, copyResource};

}  // namespace

const RvgMovieDevice* rvg_movie_platform_device() { return &kDevice; }
