// The movie's shared textures on this machine's Direct3D 11 runtime: a texture a second device
// shares under a keyed mutex reaches the renderer's shown texture when its frame is published;
// where the runtime shares none (Wine's), the renderer says so once and draws no movie. The GPU
// decoder's own device start-up gives up on a file it cannot read and says so.
#include <gtest/gtest.h>
#include <windows.h>

#include <d3d11.h>
#include <dxgi.h>

#include <vector>

#include "engine/movie/decode/movie_gpu.h"
#include "engine/rvg/textures/rvg_movie.h"
#include "engine/rvg/textures/rvg_texture_bind.h"
#include "targets_fixture.h"

namespace {

template <class T>
struct Held {
    T* p = nullptr;
    ~Held() {
        if (p) p->Release();
    }
};

}  // namespace

TEST(MovieGpuDevice, ASharedSlotReachesTheShownTexture) {
    ASSERT_TRUE(targets_device_ready()) << "no Direct3D 11 device";
    Held<IDXGIDevice> dxgi;
    Held<IDXGIAdapter> adapter;
    ASSERT_HRESULT_SUCCEEDED(gpu_device()->QueryInterface(__uuidof(IDXGIDevice), reinterpret_cast<void**>(&dxgi.p)));
    ASSERT_HRESULT_SUCCEEDED(dxgi.p->GetAdapter(&adapter.p));
    Held<ID3D11Device> other;
    Held<ID3D11DeviceContext> otherContext;
    ASSERT_HRESULT_SUCCEEDED(D3D11CreateDevice(adapter.p, D3D_DRIVER_TYPE_UNKNOWN, nullptr,
                                               D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr, 0, D3D11_SDK_VERSION,
                                               &other.p, nullptr, &otherContext.p));
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = 64;
    desc.Height = 48;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
    desc.MiscFlags = D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX;
    const std::vector<uint32_t> colour(64 * 48, 0xFF3366CCu);
    const D3D11_SUBRESOURCE_DATA initial{colour.data(), 64 * 4, 0};
    Held<ID3D11Texture2D> slot;
    ASSERT_HRESULT_SUCCEEDED(other.p->CreateTexture2D(&desc, &initial, &slot.p));
    Held<IDXGIKeyedMutex> keyed;
    Held<IDXGIResource> resource;
    HANDLE handle = nullptr;
    const bool shares = SUCCEEDED(slot.p->QueryInterface(__uuidof(IDXGIKeyedMutex), reinterpret_cast<void**>(&keyed.p))) &&
                        SUCCEEDED(slot.p->QueryInterface(__uuidof(IDXGIResource), reinterpret_cast<void**>(&resource.p))) &&
                        SUCCEEDED(resource.p->GetSharedHandle(&handle)) && handle;
    LogCapture log;
    void* handles[kRvgMovieSlots];
    for (void*& h : handles) h = shares ? handle : reinterpret_cast<void*>(intptr_t(0x4D0));
    rvg_movie_slots_set(handles, kRvgMovieSlots, 64, 48);
    rvg_movie_frame_number(0, 5);
    rvg_movie_frame_publish(0, 5);
    RvgTextureLookup out;
    if (!shares) {
        // No shared texture opens here: the movie is not drawn, and that is said once.
        EXPECT_FALSE(rvg_movie_bind(&out));
        EXPECT_FALSE(rvg_movie_bind(&out));
        EXPECT_TRUE(log.contains("rvg: a movie's shared texture does not open here")) << log.text();
        EXPECT_EQ(log.text().find("does not open here"), log.text().rfind("does not open here"));
    } else {
        otherContext.p->Flush();
        ASSERT_TRUE(rvg_movie_bind(&out));
        ASSERT_NE(out.view, nullptr);
        Held<ID3D11Resource> shown;
        static_cast<ID3D11ShaderResourceView*>(out.view)->GetResource(&shown.p);
        const std::vector<uint32_t> pixels = read(static_cast<ID3D11Texture2D*>(shown.p));
        ASSERT_EQ(pixels.size(), colour.size());
        EXPECT_EQ(pixels[0], 0xFF3366CCu);
        EXPECT_EQ(pixels[64 * 48 - 1], 0xFF3366CCu);
        EXPECT_FALSE(rvg_movie_slot_busy(0));
    }
    rvg_movie_slots_set(nullptr, 0, 0, 0);
    rvg_movie_update();
}

TEST(MovieGpuDevice, TheDecoderGivesUpOnAFileItCannotRead) {
    ASSERT_TRUE(targets_device_ready()) << "no Direct3D 11 device";
    LogCapture log;
    EXPECT_EQ(movie_gpu_open("C:\\no such folder\\movie.mp4", 10, false), nullptr);
    EXPECT_TRUE(log.contains("movie: C:\\no such folder\\movie.mp4: the GPU does not decode it: on the CPU, at the slot's size"))
        << log.text();
}
