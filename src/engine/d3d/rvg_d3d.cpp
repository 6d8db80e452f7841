/*
 * Builds the renderer's shared Direct3D 11 objects once at start and keeps them in rvg_pipeline
 * for later binding and drawing. One HLSL source is compiled many times, each time with a section
 * macro and variant macros that pick the code, and the bytecode becomes vertex, geometry and pixel
 * programs. rvg_pipeline_init then makes the input layouts, reads the device's optional buffer
 * features, sets up the calling thread's pipeline and rings, and adds the constant buffers and
 * zero-filled resources. The context is stored only after the required objects have been tested.
 * The pixel program table drives creation, and the selectors further down index it by literal row
 * numbers, so its order is part of the contract.
 */
#include "engine/d3d/rvg_d3d.h"

#include <d3dcompiler.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/log/log.h"
#include "devices/gpu/gpu.h"
#include "engine/d3d/rvg_rings.h"
#include "engine/d3d/rvg_slot_fill.h"

RvgPipeline rvg_pipeline;

// A row's position is its program's index in rvg_pipeline.ps. The columns are section macro, entry
// point, shader profile, variant macros, whether the program is optional, and a readable name that
// several rows may share. rvg_mirror_pass_program counts on rows 4, 6, 27 and 29 each being
// followed by the flat form, and rvg_agss_available on rows 23 to 30 being the per-sample set, so
// a row inserted before these means changing both functions.
const RvgPixelProgramRow rvg_pixel_program_rows[kRvgPixelPrograms] = {
    {"SEC_PS", "ps_main", "ps_4_0", {}, false, "main"},
    {"SEC_PS", "ps_main_flat", "ps_4_0", {}, false, "main flat"},
    {"SEC_PS", "ps_main", "ps_4_0", {"MERGED_PS"}, false, "main merged"},
    {"SEC_PS", "ps_main_flat", "ps_4_0", {"MERGED_PS"}, false, "main merged"},
    {"SEC_PS", "ps_main", "ps_4_0", {"MIRROR_PS"}, false, "mirror pass"},
    {"SEC_PS", "ps_main_flat", "ps_4_0", {"MIRROR_PS"}, false, "mirror pass"},
    {"SEC_PS", "ps_main", "ps_4_0", {"MIRROR_PS", "MERGED_PS"}, false, "mirror pass merged"},
    {"SEC_PS", "ps_main_flat", "ps_4_0", {"MIRROR_PS", "MERGED_PS"}, false, "mirror pass merged"},
    {"SEC_PS", "ps_mirror_sync", "ps_4_0", {}, false, "mirror sync"},
    {"SEC_PS", "ps_main", "ps_4_0", {"FOLD_PS"}, false, "main fold"},
    {"SEC_PS", "ps_main_flat", "ps_4_0", {"FOLD_PS"}, false, "main fold"},
    {"SEC_PS", "ps_main", "ps_4_0", {"FOLD_PS", "MERGED_PS"}, false, "other"},
    {"SEC_PS", "ps_main_flat", "ps_4_0", {"FOLD_PS", "MERGED_PS"}, false, "other"},
    {"SEC_PS", "ps_depth_copy", "ps_4_0", {}, false, "depth copy"},
    {"SEC_PRESENT", "ps_present", "ps_4_0", {}, false, "present"},
    {"SEC_PFX", "ps_pfx_color", "ps_4_0", {}, false, "pfx colour"},
    {"SEC_PLANE", "ps_plane", "ps_4_0", {}, false, "plane"},
    {"SEC_FLARE", "ps_flare", "ps_4_0", {}, false, "flare"},
    {"SEC_FLARE", "ps_flare_pt", "ps_4_0", {}, false, "other"},
    {"SEC_FLARE", "ps_flare_conv", "ps_4_0", {}, false, "other"},
    {"SEC_DRESOLVE", "ps_depth_resolve", "ps_4_1", {}, false, "depth resolve"},
    {"SEC_FXAA", "ps_fxaa", "ps_4_0", {}, false, "fxaa"},
    {"SEC_CRESOLVE", "ps_color_resolve", "ps_4_1", {}, false, "colour resolve"},
    {"SEC_PS", "ps_main", "ps_4_1", {"SAMPLE_PS"}, true, "main per sample"},
    {"SEC_PS", "ps_main_flat", "ps_4_1", {"SAMPLE_PS"}, true, "main per sample"},
    {"SEC_PS", "ps_main", "ps_4_1", {"SAMPLE_PS", "MERGED_PS"}, true, "main merged per sample"},
    {"SEC_PS", "ps_main_flat", "ps_4_1", {"SAMPLE_PS", "MERGED_PS"}, true, "main merged per sample"},
    {"SEC_PS", "ps_main", "ps_4_1", {"SAMPLE_PS", "MIRROR_PS"}, true, "mirror pass per sample"},
    {"SEC_PS", "ps_main_flat", "ps_4_1", {"SAMPLE_PS", "MIRROR_PS"}, true, "mirror pass per sample"},
    {"SEC_PS", "ps_main", "ps_4_1", {"SAMPLE_PS", "MIRROR_PS", "MERGED_PS"}, true, "mirror pass merged per sample"},
    {"SEC_PS", "ps_main_flat", "ps_4_1", {"SAMPLE_PS", "MIRROR_PS", "MERGED_PS"}, true,
     "mirror pass merged per sample"},
};

namespace {

// Yields "?" for a missing or empty blob, so the result can go straight to a %s. Otherwise the
// pointer is into the blob itself and is valid only until the blob is released.
const char* error_text(ID3DBlob* errors) {
    return errors && errors->GetBufferSize() ? static_cast<const char*>(errors->GetBufferPointer()) : "?";
}

// The first line of the compiler's text: a refused optional program is expected on some
// systems, and one line each keeps the log readable.
std::string first_error_line(ID3DBlob* errors) {
    // The text is copied, so the result outlives the blob. Leading line breaks are skipped first:
    // "\r\nerror A\nerror B" gives "error A", and text made only of line breaks gives "?".
    std::string text = error_text(errors);
    size_t start = text.find_first_not_of("\r\n");
    if (start == std::string::npos) return "?";
    size_t end = text.find_first_of("\r\n", start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Takes the pointer by reference and nulls it, so a second call on the same variable does nothing.
void release_blob(ID3DBlob*& blob) {
    if (blob) blob->Release();
    blob = nullptr;
}

// An immutable buffer must get its contents at creation, as it can never be written afterwards.
// For a constant buffer, size must be a multiple of 16.
bool make_fixed_buffer(const void* bytes, UINT size, UINT bind, RvgHolder<ID3D11Buffer>& holder) {
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = size;
    desc.Usage = D3D11_USAGE_IMMUTABLE;
    desc.BindFlags = bind;
    D3D11_SUBRESOURCE_DATA data{bytes, 0, 0};
    return SUCCEEDED(rvg_device()->CreateBuffer(&desc, &data, rvg_holder_reset(holder)));
}

// An essential program the device refuses ends the start with its name.
void program_refused(const char* entry) {
    fatal_error("rvg: the renderer's Direct3D 11 objects could not be created (shader %s)", entry);
}

// The holder's type picks the overload, so vertex and geometry programs are created by the same
// call form. The bytecode stays the caller's to release, because the input layouts still need some
// of it after the programs are made.
void create_vertex(ID3DBlob* code, RvgHolder<ID3D11VertexShader>& holder, const char* entry) {
    if (FAILED(rvg_device()->CreateVertexShader(code->GetBufferPointer(), code->GetBufferSize(), nullptr,
                                                rvg_holder_reset(holder)))) {
        program_refused(entry);
    }
}

void create_vertex(ID3DBlob* code, RvgHolder<ID3D11GeometryShader>& holder, const char* entry) {
    if (FAILED(rvg_device()->CreateGeometryShader(code->GetBufferPointer(), code->GetBufferSize(), nullptr,
                                                  rvg_holder_reset(holder)))) {
        program_refused(entry);
    }
}

}  // namespace

ID3D10Blob* rvg_shader_compile(const char* section, const char* entry, const char* profile, const char* variant1,
                               const char* variant2, const char* variant3, bool fatal) {
    // Five entries hold the section, up to three variants and the zeroed entry D3DCompile needs as
    // the end of the list. Null variants are skipped rather than stored, since a null name in the
    // middle would end the list early and drop the variants after it.
    D3D_SHADER_MACRO macros[5] = {};
    int n = 0;
    macros[n++] = {section, "1"};
    for (const char* variant : {variant1, variant2, variant3}) {
        if (variant) macros[n++] = {variant, "1"};
    }
    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    // No include handler is passed, so the source has to be self-contained.
    HRESULT hr = D3DCompile(rvg_shader_source, rvg_shader_source_length, "rvg_shaders.hlsl", macros, nullptr, entry,
                            profile, D3DCOMPILE_OPTIMIZATION_LEVEL3, 0, &code, &errors);
    if (SUCCEEDED(hr) && code) {
        // A successful compile may still return warnings in this blob, so it is released here too.
        // The code blob passes to the caller, who must release it.
        release_blob(errors);
        return code;
    }
    release_blob(code);
    // Callers that pass fatal use the result without a null test, so they depend on fatal_error
    // not returning. An optional program gets one log line and a null result instead.
    if (fatal) fatal_error("rvg: shader %s does not compile:\n%s", entry, error_text(errors));
    // The variants name the refused build in the log, as several rows share an entry point:
    // SAMPLE_PS with MERGED_PS is shown as "SAMPLE_PS MERGED_PS".
    std::string variants;
    for (const char* variant : {variant1, variant2, variant3}) {
        if (!variant) continue;
        if (!variants.empty()) variants += ' ';
        variants += variant;
    }
    log_printf("rvg: shader %s (%s) does not compile: %s", entry, variants.c_str(), first_error_line(errors).c_str());
    release_blob(errors);
    return nullptr;
}

ID3D11Device* rvg_device() { return gpu_device(); }
// The context is stored at the very end of rvg_pipeline_init, so the steps before that call
// gpu_context() instead.
ID3D11DeviceContext* rvg_context() { return rvg_pipeline.context; }

bool rvg_agss_available() {
    // Rows 23 to 30 are the optional per-sample programs. One missing program makes the whole
    // feature unavailable, so a caller that has checked this can pick any of the eight without a
    // null test.
    for (int row = 23; row <= 30; ++row) {
        if (!rvg_pipeline.ps[row]) return false;
    }
    return true;
}

// Only the low byte of bit counts: 0x80 picks the buffer whose first word is 1, while 0x100 picks
// the one whose first word is 0.
ID3D11Buffer* rvg_mirror_keep_buffer(uint32_t bit) { return rvg_pipeline.mirror_keep[(bit & 0xFF) ? 1 : 0].get(); }

ID3D11PixelShader* rvg_mirror_pass_program(bool flat, bool merged, bool per_sample) {
    // The base row is the textured form and the flat form follows it: flat, merged and per-sample
    // together give 29 + 1 = 30. A per-sample result can be null when that optional program was
    // not made.
    int row = per_sample ? (merged ? 29 : 27) : (merged ? 6 : 4);
    return rvg_pipeline.ps[row + (flat ? 1 : 0)].get();
}

// The caller owns the returned buffer, and gets null when creation fails.
ID3D11Buffer* rvg_make_constant_buffer(uint32_t bytes) {
    D3D11_BUFFER_DESC desc{};
    // Direct3D requires constant buffer sizes in multiples of 16 bytes, so the size is rounded up:
    // 20 becomes 32, and 464 stays 464.
    desc.ByteWidth = (bytes + 15) & ~15u;
    desc.Usage = D3D11_USAGE_DYNAMIC;
    desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    ID3D11Buffer* buffer = nullptr;
    if (FAILED(rvg_device()->CreateBuffer(&desc, nullptr, &buffer))) return nullptr;
    return buffer;
}

bool rvg_make_texture_rgba8(uint32_t width, uint32_t height, const void* pixels, RvgHolder<ID3D11Texture2D>& texture,
                            RvgHolder<ID3D11ShaderResourceView>& view) {
    // Both holders are emptied first, so a failure cannot leave the previous texture or view
    // looking like the new one. If only the view fails, the texture holder is still filled, so
    // callers should go by the return value.
    rvg_holder_clear(texture);
    rvg_holder_clear(view);
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    // The rows of pixels must be tightly packed, 4 bytes per texel with no padding: a width of 3
    // means a 12-byte pitch.
    D3D11_SUBRESOURCE_DATA data{pixels, 4 * width, 0};
    if (FAILED(rvg_device()->CreateTexture2D(&desc, &data, rvg_holder_reset(texture)))) return false;
    return SUCCEEDED(rvg_device()->CreateShaderResourceView(texture.get(), nullptr, rvg_holder_reset(view)));
}

ID3D11Buffer* rvg_make_staging_copy(ID3D11Buffer* source, uint32_t bytes) {
    D3D11_BUFFER_DESC desc{};
    // With a source, its own size replaces the bytes argument, which matters only when source is
    // null. No contents are copied here; the caller gets an empty buffer of matching size to copy
    // into and read back.
    if (source) {
        source->GetDesc(&desc);
        bytes = desc.ByteWidth;
    }
    // Cleared again because GetDesc also filled in the source's bind flags, and a staging buffer
    // may not have any.
    desc = D3D11_BUFFER_DESC{};
    desc.ByteWidth = bytes;
    desc.Usage = D3D11_USAGE_STAGING;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ID3D11Buffer* buffer = nullptr;
    if (FAILED(rvg_device()->CreateBuffer(&desc, nullptr, &buffer))) return nullptr;
    return buffer;
}

void rvg_pipeline_init() {
    RvgPipeline& p = rvg_pipeline;
    ID3D11Device* device = rvg_device();

    // These blobs stay alive past program creation: the layouts below are checked against the
    // input signatures in vs_gs and vs_vu1. All seven are released together at the end.
    ID3DBlob* vs_gs = rvg_shader_compile("SEC_GS", "vs_gs", "vs_4_0", nullptr, nullptr, nullptr, true);
    ID3DBlob* vs_vu1 = rvg_shader_compile("SEC_VU1", "vs_vu1", "vs_4_0", nullptr, nullptr, nullptr, true);
    ID3DBlob* vs_full = rvg_shader_compile("SEC_FULL", "vs_full", "vs_4_0", nullptr, nullptr, nullptr, true);
    ID3DBlob* gs_vu1 = rvg_shader_compile("SEC_VU1", "gs_vu1", "gs_4_0", nullptr, nullptr, nullptr, true);
    ID3DBlob* vs_vu1_direct = rvg_shader_compile("SEC_VU1", "vs_vu1_direct", "vs_4_0", nullptr, nullptr, nullptr, true);
    ID3DBlob* vs_flare_pt = rvg_shader_compile("SEC_FLARE", "vs_flare_pt", "vs_4_0", nullptr, nullptr, nullptr, true);
    ID3DBlob* vs_flare_conv =
        rvg_shader_compile("SEC_FLARE", "vs_flare_conv", "vs_4_0", nullptr, nullptr, nullptr, true);

    create_vertex(vs_flare_pt, p.vs_flare_pt, "vs_flare_pt");
    create_vertex(vs_flare_conv, p.vs_flare_conv, "vs_flare_conv");
    create_vertex(vs_gs, p.vs_gs, "vs_gs");
    create_vertex(vs_vu1, p.vs_vu1, "vs_vu1");
    create_vertex(vs_vu1_direct, p.vs_vu1_direct, "vs_vu1_direct");
    create_vertex(vs_full, p.vs_full, "vs_full");
    create_vertex(gs_vu1, p.gs_vu1, "gs_vu1");

    for (int i = 0; i < kRvgPixelPrograms; ++i) {
        const RvgPixelProgramRow& row = rvg_pixel_program_rows[i];
        ID3DBlob* code = rvg_shader_compile(row.section, row.entry, row.profile, row.variants[0], row.variants[1],
                                            row.variants[2], !row.optional);
        // Null comes back only for an optional row. Its slot stays without a program and the loop
        // goes on.
        if (!code) continue;
        if (FAILED(device->CreatePixelShader(code->GetBufferPointer(), code->GetBufferSize(), nullptr,
                                             rvg_holder_reset(p.ps[i])))) {
            // Leaves the slot empty after a refusal, which is what rvg_agss_available tests for.
            p.ps[i].object = nullptr;
            if (!row.optional) program_refused(row.entry);
        }
        code->Release();
    }
    log_printf("rvg: AGSS (per-sample shading) %s",
               rvg_agss_available()                           ? "available"
               : device->GetFeatureLevel() < D3D_FEATURE_LEVEL_10_1 ? "not available (no ps_4_1: feature level below 10.1)"
                                                              : "not available (the per-sample pixel programs could not be "
                                                                "made)");

    // One 48-byte vertex in slot 0: position at 0, texture coordinates at 16, colour at 24, fog at
    // 28 and a second set of four floats at 32. The UINT colour format hands the shader whole
    // numbers from 0 to 255, not fractions. Offsets and order must match the structure the
    // vertices are written with.
    const D3D11_INPUT_ELEMENT_DESC gs_elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"COLOR", 0, DXGI_FORMAT_R8G8B8A8_UINT, 0, 24, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"FOG", 0, DXGI_FORMAT_R32_FLOAT, 0, 28, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 1, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 32, D3D11_INPUT_PER_VERTEX_DATA, 0},
    };
    // Three streams feed this layout. Slot 0 holds 72-byte vertices in which each attribute comes
    // as a pair. Slot 1 holds four float4 values, 64 bytes, that advance once per instance. Slot 2
    // holds one 16-bit number per vertex, so its stride is separate from the vertex data.
    const D3D11_INPUT_ELEMENT_DESC vu1_elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"POSITION", 1, DXGI_FORMAT_R32G32B32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 24, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"NORMAL", 1, DXGI_FORMAT_R32G32B32_FLOAT, 0, 36, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 48, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 1, DXGI_FORMAT_R32G32_FLOAT, 0, 56, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"COLOR", 0, DXGI_FORMAT_R8G8B8A8_UINT, 0, 64, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"COLOR", 1, DXGI_FORMAT_R8G8B8A8_UINT, 0, 68, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"INST", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 1, 0, D3D11_INPUT_PER_INSTANCE_DATA, 1},
        {"INST", 1, DXGI_FORMAT_R32G32B32A32_FLOAT, 1, 16, D3D11_INPUT_PER_INSTANCE_DATA, 1},
        {"INST", 2, DXGI_FORMAT_R32G32B32A32_FLOAT, 1, 32, D3D11_INPUT_PER_INSTANCE_DATA, 1},
        {"INST", 3, DXGI_FORMAT_R32G32B32A32_FLOAT, 1, 48, D3D11_INPUT_PER_INSTANCE_DATA, 1},
        {"BATCH", 0, DXGI_FORMAT_R16_UINT, 2, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
    };
    // The counts 5 and 13 are the array lengths and must change with them. The results are not
    // tested here; a failed layout is caught by the combined condition near the end.
    device->CreateInputLayout(gs_elements, 5, vs_gs->GetBufferPointer(), vs_gs->GetBufferSize(),
                              rvg_holder_reset(p.gs_layout));
    device->CreateInputLayout(vu1_elements, 13, vs_vu1->GetBufferPointer(), vs_vu1->GetBufferSize(),
                              rvg_holder_reset(p.vu1_layout));

    D3D11_FEATURE_DATA_D3D11_OPTIONS options{};
    // A runtime that does not know this query fails it, which counts as not supported. Reading the
    // records from a shader needs NO_OVERWRITE maps of a dynamic buffer bound as a shader
    // resource.
    p.records_ring_readable =
        SUCCEEDED(device->CheckFeatureSupport(D3D11_FEATURE_D3D11_OPTIONS, &options, sizeof options)) &&
        options.MapNoOverwriteOnDynamicBufferSRV;
    const char* light_ring = std::getenv("KZ8PC_RVG_LIGHT_RING");
    // The variable can only turn the ring off, never force it on without device support. Unset
    // means on, "0" means off, and text that does not start with a number also reads as 0 and so
    // means off.
    p.light_ring_wanted = p.records_ring_readable && (!light_ring || std::atoi(light_ring) != 0);

    // Reset so that a failed second query cannot be judged by the first query's answers.
    options = D3D11_FEATURE_DATA_D3D11_OPTIONS{};
    p.constant_offsets = false;
    // Both features are needed: offsets to bind one part of a large constant buffer, and
    // NO_OVERWRITE maps to append to it while the GPU reads earlier parts. The offset calls exist
    // only on ID3D11DeviceContext1, so failing to get that interface turns the feature off as
    // well.
    if (SUCCEEDED(device->CheckFeatureSupport(D3D11_FEATURE_D3D11_OPTIONS, &options, sizeof options)) &&
        options.ConstantBufferOffsetting && options.MapNoOverwriteOnDynamicConstantBuffer) {
        ID3D11DeviceContext* context = gpu_context();
        p.constant_offsets = SUCCEEDED(context->QueryInterface(
            __uuidof(ID3D11DeviceContext1), reinterpret_cast<void**>(rvg_holder_reset(p.context1))));
        if (!p.constant_offsets) p.context1.object = nullptr;
    }

    // Comes after the feature flags above are settled and before this thread's rings are asked for
    // below.
    rvg_thread_pipeline_init();
    log_printf("rvg: VU1 draws %s", rvg_records_readable()
                                        ? "merged where they may be (their parts read as a buffer)"
                                        : "not merged (no NO_OVERWRITE maps of a buffer a shader reads)");
    log_printf("rvg: the VU1 draws' lighting blocks %s",
               rvg_light_ring_active()
                   ? "in a ring the vertex stage reads (a part's own: parts with materials of their own merge)"
                   : "in the constants (no ring)");

    // The recorded sizes repeat the literals passed to the buffer creation, so each pair must
    // change together. They equal 29 and 16 sixteen-byte registers.
    p.vu1_constants_size = 464;
    p.ps_constants_size = 256;
    rvg_holder_clear(p.vu1_constants);
    p.vu1_constants.object = rvg_make_constant_buffer(464);
    rvg_holder_clear(p.ps_constants);
    p.ps_constants.object = rvg_make_constant_buffer(256);
    rvg_holder_clear(p.flare_constants);
    p.flare_constants.object = rvg_make_constant_buffer(688);
    for (uint32_t i = 0; i < 2; ++i) {
        // Four words make the 16 bytes a constant buffer needs at least. Only the first differs, 0
        // or 1, and rvg_mirror_keep_buffer chooses between the two.
        const uint32_t words[4] = {i, 0, 0, 0};
        make_fixed_buffer(words, sizeof words, D3D11_BIND_CONSTANT_BUFFER, p.mirror_keep[i]);
    }

    RvgThreadRings* rings = rvg_thread_rings();
    // The layouts and the vertex and pixel constant buffers were created above without a check, so
    // this is where their failure shows. The thread's rings may be null and are tested before
    // records_buffer is read.
    if (p.gs_layout && p.vu1_layout && p.vu1_constants && p.ps_constants && p.gs_vu1 && p.vs_vu1_direct && rings &&
        rings->records_buffer) {
        log_printf("rvg: shader constants %s", rvg_constant_ring_usable()
                                                   ? "in a 4 MB ring (Direct3D 11.1 constant buffer offsets)"
                                                   : "in their own buffers (no constant buffer offsets)");
        // The vector only has to live through the call, as Direct3D copies the initial data during
        // creation.
        const std::vector<uint8_t> zeros(kRvgZeroBatchBytes);
        make_fixed_buffer(zeros.data(), kRvgZeroBatchBytes, D3D11_BIND_VERTEX_BUFFER, p.zero_vertex_buffer);
        const uint8_t texel[4] = {};
        // The 1x1 texel has all four channels at zero. Losing it is only logged, since drawing can
        // go on with empty slots.
        if (!rvg_make_texture_rgba8(1, 1, texel, p.zero_texture, p.zero_view))
            log_printf("rvg: no zero texture: empty texture slots stay empty");
        p.context = gpu_context();
        rvg_slot_views_forget();
        for (ID3DBlob* code : {vs_gs, vs_vu1, vs_full, gs_vu1, vs_vu1_direct, vs_flare_pt, vs_flare_conv}) {
            code->Release();
        }
        return;
    }
    fatal_error("rvg: the renderer's Direct3D 11 objects could not be created");
}
