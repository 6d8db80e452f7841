// A call-logging Direct3D 11.1 immediate context for tests: every call becomes one line such as
// "PSSetShaderResources(17,1,[none])", with objects named through name_object. The method list
// was generated from MinGW's d3d11.h and d3d11_1.h.
#pragma once

#include <d3d11_1.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

// Stands in for a device context without any device behind it: apart from the three IUnknown
// methods, a call turns its arguments into text and passes them to record(), which stores the line
// and the calling thread. No pipeline state is kept, so what was bound at a draw has to be read
// from the earlier lines. Results are fixed values, and apart from Map's the output arguments are
// left as the caller had them. The log holds text only, so objects passed in need not outlive the
// call on its account.
class LoggingContext : public ID3D11DeviceContext1 {
public:
    // Gives a fake or real object a name in the log.
    void name_object(const void* object, const std::string& text) { names_[object] = text; }
    // Hands back a copy made under the lock, so a test can walk it while another thread goes on
    // recording.
    std::vector<std::string> calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    // Both lists are emptied under one lock to keep them in step. Names, the reference count,
    // map_result and the bytes in mapped survive, so a test can name its objects once and clear
    // between steps.
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.clear();
        threads_.clear();
    }
    // The thread each call was made on, in call order.
    std::vector<DWORD> threads() {
        // Entry i is the thread that made entry i of calls(). The two are copied under separate
        // locks, so compare them when no other thread is recording.
        std::lock_guard<std::mutex> lock(mutex_);
        return threads_;
    }
    // What Map handed out last; Unmap logs the first bytes written there.
    uint8_t mapped[4096] = {};
    // What Map returns. Set it to a failing code to drive a caller's error path, and back to S_OK
    // to let Map succeed again.
    HRESULT map_result = S_OK;

    // Reference counting is not logged, so a caller's AddRef and Release pairs do not disturb the
    // expected lines.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    // Reaching zero deletes nothing: the object belongs to whoever created it and may live on the
    // stack. The returned count lets a test see whether references balance.
    ULONG STDMETHODCALLTYPE Release() override { return --refs_; }
    // Refuses each interface asked for, even the ones this class implements, and nulls the output
    // as COM requires. Code under test must therefore be handed the ID3D11DeviceContext1 pointer
    // directly. The query is not logged.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                                  D3D11_MAPPED_SUBRESOURCE* out) override {
        // Logged before the result is looked at, so a Map that is made to fail still leaves its
        // line.
        record("Map", {name(resource), num((long long)subresource), num((long long)type), num((long long)flags)});
        // On failure out is not written, so the caller must check the result before using pData.
        if (FAILED(map_result)) return map_result;
        // All maps share this one buffer, whatever the resource. A second Map made before the
        // first is unmapped gets the same bytes, and the contents are not cleared in between, even
        // for a discarding map. Writes must stay within its 4096 bytes.
        out->pData = mapped;
        // Both pitches equal the whole buffer, so only row 0 of a texture fits: row 1 would begin
        // at byte 4096, just past the end.
        out->RowPitch = out->DepthPitch = sizeof mapped;
        return S_OK;
    }
    // Logs the resource and subresource alone. The bytes written stay in mapped, where a test can
    // read them until the next Map's user overwrites them. Nothing checks that a Map came first.
    void STDMETHODCALLTYPE Unmap(ID3D11Resource* resource, UINT subresource) override {
        record("Unmap", {name(resource), num((long long)subresource)});
    }

    // The word "out" marks an output the method does not fill. The caller's pointer keeps its old
    // value, so it should start as null if it is going to be tested or released.
    void STDMETHODCALLTYPE GetDevice(ID3D11Device **ppDevice) override { record("GetDevice", {std::string("out")}); }
    // Reports success although neither the size nor the data is written. GUIDs print as the plain
    // word "guid", so lines for different GUIDs look alike.
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID guid, UINT *pDataSize, void *pData) override { record("GetPrivateData", {std::string("guid"), ptr(pDataSize), ptr(pData)}); return S_OK; }
    // Nothing is stored for a later GetPrivateData; the log shows the size and whether there was
    // data, not its contents.
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID guid, UINT DataSize, const void *pData) override { record("SetPrivateData", {std::string("guid"), num((long long)(DataSize)), ptr(pData)}); return S_OK; }
    // The interface goes through ptr() and not name(), so even a named object prints as "ptr". No
    // reference is taken on it.
    HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID guid, const IUnknown *pData) override { record("SetPrivateDataInterface", {std::string("guid"), ptr(pData)}); return S_OK; }
    // The pattern for the slot-based setters: first slot, count, then that many objects, as in
    // "VSSetConstantBuffers(0,2,[cb,none])". The array must hold at least NumBuffers entries.
    // Unlike a real context, no reference is taken on the buffers.
    void STDMETHODCALLTYPE VSSetConstantBuffers(UINT StartSlot, UINT NumBuffers, ID3D11Buffer *const *ppConstantBuffers) override { record("VSSetConstantBuffers", {num((long long)(StartSlot)), num((long long)(NumBuffers)), objects(ppConstantBuffers, NumBuffers)}); }
    // A null array prints as "null" and a null entry as "none", so passing no array and unbinding
    // a slot remain distinct in the log.
    void STDMETHODCALLTYPE PSSetShaderResources(UINT StartSlot, UINT NumViews, ID3D11ShaderResourceView *const *ppShaderResourceViews) override { record("PSSetShaderResources", {num((long long)(StartSlot)), num((long long)(NumViews)), objects(ppShaderResourceViews, NumViews)}); }
    // Setting no shader gives "PSSetShader(none,null,0)". Of the class instances only the first is
    // shown, and it is read whatever the count says, so an array that is not null must have at
    // least one entry.
    void STDMETHODCALLTYPE PSSetShader(ID3D11PixelShader *pPixelShader, ID3D11ClassInstance *const *ppClassInstances, UINT NumClassInstances) override { record("PSSetShader", {name(pPixelShader), objects(ppClassInstances, 1), num((long long)(NumClassInstances))}); }
    void STDMETHODCALLTYPE PSSetSamplers(UINT StartSlot, UINT NumSamplers, ID3D11SamplerState *const *ppSamplers) override { record("PSSetSamplers", {num((long long)(StartSlot)), num((long long)(NumSamplers)), objects(ppSamplers, NumSamplers)}); }
    // Same layout as PSSetShader; the method name at the start of the line is what tells the
    // shader stages apart.
    void STDMETHODCALLTYPE VSSetShader(ID3D11VertexShader *pVertexShader, ID3D11ClassInstance *const *ppClassInstances, UINT NumClassInstances) override { record("VSSetShader", {name(pVertexShader), objects(ppClassInstances, 1), num((long long)(NumClassInstances))}); }
    // The base vertex is signed and keeps its sign: six indices from 0 with a base of -4 give
    // "DrawIndexed(6,0,-4)".
    void STDMETHODCALLTYPE DrawIndexed(UINT IndexCount, UINT StartIndexLocation, INT BaseVertexLocation) override { record("DrawIndexed", {num((long long)(IndexCount)), num((long long)(StartIndexLocation)), num((long long)(BaseVertexLocation))}); }
    // Only the arguments are logged. A test that cares about the state of a draw looks at the
    // setter lines before this one.
    void STDMETHODCALLTYPE Draw(UINT VertexCount, UINT StartVertexLocation) override { record("Draw", {num((long long)(VertexCount)), num((long long)(StartVertexLocation))}); }
    void STDMETHODCALLTYPE PSSetConstantBuffers(UINT StartSlot, UINT NumBuffers, ID3D11Buffer *const *ppConstantBuffers) override { record("PSSetConstantBuffers", {num((long long)(StartSlot)), num((long long)(NumBuffers)), objects(ppConstantBuffers, NumBuffers)}); }
    // A null layout, as used by draws that take no vertex buffers, prints as "none".
    void STDMETHODCALLTYPE IASetInputLayout(ID3D11InputLayout *pInputLayout) override { record("IASetInputLayout", {name(pInputLayout)}); }
    // Strides and offsets are spelled out, one for each buffer, so a wrong stride shows in the
    // log: "IASetVertexBuffers(0,1,[vb],[32],[0])". Both arrays need NumBuffers entries unless
    // they are null.
    void STDMETHODCALLTYPE IASetVertexBuffers(UINT StartSlot, UINT NumBuffers, ID3D11Buffer *const *ppVertexBuffers, const UINT *pStrides, const UINT *pOffsets) override { record("IASetVertexBuffers", {num((long long)(StartSlot)), num((long long)(NumBuffers)), objects(ppVertexBuffers, NumBuffers), uints(pStrides, NumBuffers), uints(pOffsets, NumBuffers)}); }
    // Enums print as their numbers, so 16-bit indices (DXGI_FORMAT_R16_UINT) appear as 57 and
    // 32-bit ones as 42.
    void STDMETHODCALLTYPE IASetIndexBuffer(ID3D11Buffer *pIndexBuffer, DXGI_FORMAT Format, UINT Offset) override { record("IASetIndexBuffer", {name(pIndexBuffer), num((long long)(Format)), num((long long)(Offset))}); }
    // The numbers follow the parameter order, with the instance count second and the signed base
    // vertex fourth.
    void STDMETHODCALLTYPE DrawIndexedInstanced(UINT IndexCountPerInstance, UINT InstanceCount, UINT StartIndexLocation, INT BaseVertexLocation, UINT StartInstanceLocation) override { record("DrawIndexedInstanced", {num((long long)(IndexCountPerInstance)), num((long long)(InstanceCount)), num((long long)(StartIndexLocation)), num((long long)(BaseVertexLocation)), num((long long)(StartInstanceLocation))}); }
    void STDMETHODCALLTYPE DrawInstanced(UINT VertexCountPerInstance, UINT InstanceCount, UINT StartVertexLocation, UINT StartInstanceLocation) override { record("DrawInstanced", {num((long long)(VertexCountPerInstance)), num((long long)(InstanceCount)), num((long long)(StartVertexLocation)), num((long long)(StartInstanceLocation))}); }
    void STDMETHODCALLTYPE GSSetConstantBuffers(UINT StartSlot, UINT NumBuffers, ID3D11Buffer *const *ppConstantBuffers) override { record("GSSetConstantBuffers", {num((long long)(StartSlot)), num((long long)(NumBuffers)), objects(ppConstantBuffers, NumBuffers)}); }
    void STDMETHODCALLTYPE GSSetShader(ID3D11GeometryShader *pShader, ID3D11ClassInstance *const *ppClassInstances, UINT NumClassInstances) override { record("GSSetShader", {name(pShader), objects(ppClassInstances, 1), num((long long)(NumClassInstances))}); }
    // Prints the enum's number: a triangle list is 4 and a triangle strip 5.
    void STDMETHODCALLTYPE IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY Topology) override { record("IASetPrimitiveTopology", {num((long long)(Topology))}); }
    void STDMETHODCALLTYPE VSSetShaderResources(UINT StartSlot, UINT NumViews, ID3D11ShaderResourceView *const *ppShaderResourceViews) override { record("VSSetShaderResources", {num((long long)(StartSlot)), num((long long)(NumViews)), objects(ppShaderResourceViews, NumViews)}); }
    void STDMETHODCALLTYPE VSSetSamplers(UINT StartSlot, UINT NumSamplers, ID3D11SamplerState *const *ppSamplers) override { record("VSSetSamplers", {num((long long)(StartSlot)), num((long long)(NumSamplers)), objects(ppSamplers, NumSamplers)}); }
    // Queries are logged by name only; no query state is tracked, so an End without its Begin is
    // recorded like any other call.
    void STDMETHODCALLTYPE Begin(ID3D11Asynchronous *pAsync) override { record("Begin", {name(pAsync)}); }
    void STDMETHODCALLTYPE End(ID3D11Asynchronous *pAsync) override { record("End", {name(pAsync)}); }
    // Answers S_OK at once, so a loop waiting for a query ends on its first try. pData is not
    // written, so the result the caller sees is whatever it put there beforehand.
    HRESULT STDMETHODCALLTYPE GetData(ID3D11Asynchronous *pAsync, void *pData, UINT DataSize, UINT GetDataFlags) override { record("GetData", {name(pAsync), ptr(pData), num((long long)(DataSize)), num((long long)(GetDataFlags))}); return S_OK; }
    // The BOOL prints as a number: TRUE is 1 and FALSE is 0.
    void STDMETHODCALLTYPE SetPredication(ID3D11Predicate *pPredicate, WINBOOL PredicateValue) override { record("SetPredication", {name(pPredicate), num((long long)(PredicateValue))}); }
    void STDMETHODCALLTYPE GSSetShaderResources(UINT StartSlot, UINT NumViews, ID3D11ShaderResourceView *const *ppShaderResourceViews) override { record("GSSetShaderResources", {num((long long)(StartSlot)), num((long long)(NumViews)), objects(ppShaderResourceViews, NumViews)}); }
    void STDMETHODCALLTYPE GSSetSamplers(UINT StartSlot, UINT NumSamplers, ID3D11SamplerState *const *ppSamplers) override { record("GSSetSamplers", {num((long long)(StartSlot)), num((long long)(NumSamplers)), objects(ppSamplers, NumSamplers)}); }
    // Unbinding everything with no array gives "OMSetRenderTargets(0,null,none)"; one colour
    // target with depth gives "OMSetRenderTargets(1,[rt],ds)".
    void STDMETHODCALLTYPE OMSetRenderTargets(UINT NumViews, ID3D11RenderTargetView *const *ppRenderTargetViews, ID3D11DepthStencilView *pDepthStencilView) override { record("OMSetRenderTargets", {num((long long)(NumViews)), objects(ppRenderTargetViews, NumViews), name(pDepthStencilView)}); }
    // Each count says how many entries of its list are read. The Direct3D counts that mean "keep
    // what is bound" are 0xffffffff, so here they may only come with null lists; they print as
    // 4294967295 followed by "null".
    void STDMETHODCALLTYPE OMSetRenderTargetsAndUnorderedAccessViews(UINT NumRTVs, ID3D11RenderTargetView *const *ppRenderTargetViews, ID3D11DepthStencilView *pDepthStencilView, UINT UAVStartSlot, UINT NumUAVs, ID3D11UnorderedAccessView *const *ppUnorderedAccessViews, const UINT *pUAVInitialCounts) override { record("OMSetRenderTargetsAndUnorderedAccessViews", {num((long long)(NumRTVs)), objects(ppRenderTargetViews, NumRTVs), name(pDepthStencilView), num((long long)(UAVStartSlot)), num((long long)(NumUAVs)), objects(ppUnorderedAccessViews, NumUAVs), uints(pUAVInitialCounts, NumUAVs)}); }
    // A null blend factor prints as "none", which Direct3D takes as all ones. The sample mask is
    // widened before printing, so the usual full mask reads 4294967295 and not -1:
    // "OMSetBlendState(bs,[1,1,1,1],4294967295)".
    void STDMETHODCALLTYPE OMSetBlendState(ID3D11BlendState *pBlendState, const FLOAT BlendFactor[4], UINT SampleMask) override { record("OMSetBlendState", {name(pBlendState), floats(BlendFactor), num((long long)(SampleMask))}); }
    void STDMETHODCALLTYPE OMSetDepthStencilState(ID3D11DepthStencilState *pDepthStencilState, UINT StencilRef) override { record("OMSetDepthStencilState", {name(pDepthStencilState), num((long long)(StencilRef))}); }
    // Offsets are unsigned, so the -1 that asks Direct3D to append appears as 4294967295.
    void STDMETHODCALLTYPE SOSetTargets(UINT NumBuffers, ID3D11Buffer *const *ppSOTargets, const UINT *pOffsets) override { record("SOSetTargets", {num((long long)(NumBuffers)), objects(ppSOTargets, NumBuffers), uints(pOffsets, NumBuffers)}); }
    // With an empty argument list the line is just "DrawAuto()".
    void STDMETHODCALLTYPE DrawAuto() override { record("DrawAuto", {}); }
    // The draw's real counts lie in the buffer, which is not read: the log shows only which buffer
    // and the byte offset.
    void STDMETHODCALLTYPE DrawIndexedInstancedIndirect(ID3D11Buffer *pBufferForArgs, UINT AlignedByteOffsetForArgs) override { record("DrawIndexedInstancedIndirect", {name(pBufferForArgs), num((long long)(AlignedByteOffsetForArgs))}); }
    void STDMETHODCALLTYPE DrawInstancedIndirect(ID3D11Buffer *pBufferForArgs, UINT AlignedByteOffsetForArgs) override { record("DrawInstancedIndirect", {name(pBufferForArgs), num((long long)(AlignedByteOffsetForArgs))}); }
    // Nothing is run, so outputs the compute shader would have written stay unchanged.
    void STDMETHODCALLTYPE Dispatch(UINT ThreadGroupCountX, UINT ThreadGroupCountY, UINT ThreadGroupCountZ) override { record("Dispatch", {num((long long)(ThreadGroupCountX)), num((long long)(ThreadGroupCountY)), num((long long)(ThreadGroupCountZ))}); }
    void STDMETHODCALLTYPE DispatchIndirect(ID3D11Buffer *pBufferForArgs, UINT AlignedByteOffsetForArgs) override { record("DispatchIndirect", {name(pBufferForArgs), num((long long)(AlignedByteOffsetForArgs))}); }
    void STDMETHODCALLTYPE RSSetState(ID3D11RasterizerState *pRasterizerState) override { record("RSSetState", {name(pRasterizerState)}); }
    // Viewports are printed by value, as in "RSSetViewports(1,[0 0 640 448 0 1])": left, top,
    // width, height and the depth range.
    void STDMETHODCALLTYPE RSSetViewports(UINT NumViewports, const D3D11_VIEWPORT *pViewports) override { record("RSSetViewports", {num((long long)(NumViewports)), viewports(pViewports, NumViewports)}); }
    // Unlike the viewports, these hold edges and not sizes: left, top, right, bottom.
    void STDMETHODCALLTYPE RSSetScissorRects(UINT NumRects, const D3D11_RECT *pRects) override { record("RSSetScissorRects", {num((long long)(NumRects)), rects(pRects, NumRects)}); }
    // The destination comes before the source. The box is shown only as "ptr" or "null" (null
    // meaning the whole subresource), so a test cannot check its coordinates from the log. No data
    // is copied.
    void STDMETHODCALLTYPE CopySubresourceRegion(ID3D11Resource *pDstResource, UINT DstSubresource, UINT DstX, UINT DstY, UINT DstZ, ID3D11Resource *pSrcResource, UINT SrcSubresource, const D3D11_BOX *pSrcBox) override { record("CopySubresourceRegion", {name(pDstResource), num((long long)(DstSubresource)), num((long long)(DstX)), num((long long)(DstY)), num((long long)(DstZ)), name(pSrcResource), num((long long)(SrcSubresource)), ptr(pSrcBox)}); }
    void STDMETHODCALLTYPE CopyResource(ID3D11Resource *pDstResource, ID3D11Resource *pSrcResource) override { record("CopyResource", {name(pDstResource), name(pSrcResource)}); }
    // The source bytes are neither logged nor copied; a test sees that data was given, together
    // with both pitches.
    void STDMETHODCALLTYPE UpdateSubresource(ID3D11Resource *pDstResource, UINT DstSubresource, const D3D11_BOX *pDstBox, const void *pSrcData, UINT SrcRowPitch, UINT SrcDepthPitch) override { record("UpdateSubresource", {name(pDstResource), num((long long)(DstSubresource)), ptr(pDstBox), ptr(pSrcData), num((long long)(SrcRowPitch)), num((long long)(SrcDepthPitch))}); }
    void STDMETHODCALLTYPE CopyStructureCount(ID3D11Buffer *pDstBuffer, UINT DstAlignedByteOffset, ID3D11UnorderedAccessView *pSrcView) override { record("CopyStructureCount", {name(pDstBuffer), num((long long)(DstAlignedByteOffset)), name(pSrcView)}); }
    // The four components are printed with num(double), so opaque black reads "[0,0,0,1]".
    void STDMETHODCALLTYPE ClearRenderTargetView(ID3D11RenderTargetView *pRenderTargetView, const FLOAT ColorRGBA[4]) override { record("ClearRenderTargetView", {name(pRenderTargetView), floats(ColorRGBA)}); }
    // The UINT array picks the integer overload of floats(), so large values keep all their
    // digits: 4294967295 stays whole, where the float overload would give 4.29497e+09.
    void STDMETHODCALLTYPE ClearUnorderedAccessViewUint(ID3D11UnorderedAccessView *pUnorderedAccessView, const UINT Values[4]) override { record("ClearUnorderedAccessViewUint", {name(pUnorderedAccessView), floats(Values)}); }
    void STDMETHODCALLTYPE ClearUnorderedAccessViewFloat(ID3D11UnorderedAccessView *pUnorderedAccessView, const FLOAT Values[4]) override { record("ClearUnorderedAccessViewFloat", {name(pUnorderedAccessView), floats(Values)}); }
    // The flags are a bit set, depth 1 and stencil 2, so clearing both to 1 and 0 gives
    // "ClearDepthStencilView(ds,3,1,0)".
    void STDMETHODCALLTYPE ClearDepthStencilView(ID3D11DepthStencilView *pDepthStencilView, UINT ClearFlags, FLOAT Depth, UINT8 Stencil) override { record("ClearDepthStencilView", {name(pDepthStencilView), num((long long)(ClearFlags)), num(double(Depth)), num((long long)(Stencil))}); }
    void STDMETHODCALLTYPE GenerateMips(ID3D11ShaderResourceView *pShaderResourceView) override { record("GenerateMips", {name(pShaderResourceView)}); }
    void STDMETHODCALLTYPE SetResourceMinLOD(ID3D11Resource *pResource, FLOAT MinLOD) override { record("SetResourceMinLOD", {name(pResource), num(double(MinLOD))}); }
    // Returns 0 whatever SetResourceMinLOD was last given, since that value is only logged.
    FLOAT STDMETHODCALLTYPE GetResourceMinLOD(ID3D11Resource *pResource) override { record("GetResourceMinLOD", {name(pResource)}); return {}; }
    void STDMETHODCALLTYPE ResolveSubresource(ID3D11Resource *pDstResource, UINT DstSubresource, ID3D11Resource *pSrcResource, UINT SrcSubresource, DXGI_FORMAT Format) override { record("ResolveSubresource", {name(pDstResource), num((long long)(DstSubresource)), name(pSrcResource), num((long long)(SrcSubresource)), num((long long)(Format))}); }
    // The command list is not replayed: the calls recorded in it do not show up here, only this
    // single line.
    void STDMETHODCALLTYPE ExecuteCommandList(ID3D11CommandList *pCommandList, WINBOOL RestoreContextState) override { record("ExecuteCommandList", {name(pCommandList), num((long long)(RestoreContextState))}); }
    // The hull, domain and compute setters below follow the formats already used for the vertex
    // and pixel stages.
    void STDMETHODCALLTYPE HSSetShaderResources(UINT StartSlot, UINT NumViews, ID3D11ShaderResourceView *const *ppShaderResourceViews) override { record("HSSetShaderResources", {num((long long)(StartSlot)), num((long long)(NumViews)), objects(ppShaderResourceViews, NumViews)}); }
    void STDMETHODCALLTYPE HSSetShader(ID3D11HullShader *pHullShader, ID3D11ClassInstance *const *ppClassInstances, UINT NumClassInstances) override { record("HSSetShader", {name(pHullShader), objects(ppClassInstances, 1), num((long long)(NumClassInstances))}); }
    void STDMETHODCALLTYPE HSSetSamplers(UINT StartSlot, UINT NumSamplers, ID3D11SamplerState *const *ppSamplers) override { record("HSSetSamplers", {num((long long)(StartSlot)), num((long long)(NumSamplers)), objects(ppSamplers, NumSamplers)}); }
    void STDMETHODCALLTYPE HSSetConstantBuffers(UINT StartSlot, UINT NumBuffers, ID3D11Buffer *const *ppConstantBuffers) override { record("HSSetConstantBuffers", {num((long long)(StartSlot)), num((long long)(NumBuffers)), objects(ppConstantBuffers, NumBuffers)}); }
    void STDMETHODCALLTYPE DSSetShaderResources(UINT StartSlot, UINT NumViews, ID3D11ShaderResourceView *const *ppShaderResourceViews) override { record("DSSetShaderResources", {num((long long)(StartSlot)), num((long long)(NumViews)), objects(ppShaderResourceViews, NumViews)}); }
    void STDMETHODCALLTYPE DSSetShader(ID3D11DomainShader *pDomainShader, ID3D11ClassInstance *const *ppClassInstances, UINT NumClassInstances) override { record("DSSetShader", {name(pDomainShader), objects(ppClassInstances, 1), num((long long)(NumClassInstances))}); }
    void STDMETHODCALLTYPE DSSetSamplers(UINT StartSlot, UINT NumSamplers, ID3D11SamplerState *const *ppSamplers) override { record("DSSetSamplers", {num((long long)(StartSlot)), num((long long)(NumSamplers)), objects(ppSamplers, NumSamplers)}); }
    void STDMETHODCALLTYPE DSSetConstantBuffers(UINT StartSlot, UINT NumBuffers, ID3D11Buffer *const *ppConstantBuffers) override { record("DSSetConstantBuffers", {num((long long)(StartSlot)), num((long long)(NumBuffers)), objects(ppConstantBuffers, NumBuffers)}); }
    void STDMETHODCALLTYPE CSSetShaderResources(UINT StartSlot, UINT NumViews, ID3D11ShaderResourceView *const *ppShaderResourceViews) override { record("CSSetShaderResources", {num((long long)(StartSlot)), num((long long)(NumViews)), objects(ppShaderResourceViews, NumViews)}); }
    // The initial counts are printed for each view, or as "null" when absent. The -1 that keeps a
    // view's hidden counter reads 4294967295.
    void STDMETHODCALLTYPE CSSetUnorderedAccessViews(UINT StartSlot, UINT NumUAVs, ID3D11UnorderedAccessView *const *ppUnorderedAccessViews, const UINT *pUAVInitialCounts) override { record("CSSetUnorderedAccessViews", {num((long long)(StartSlot)), num((long long)(NumUAVs)), objects(ppUnorderedAccessViews, NumUAVs), uints(pUAVInitialCounts, NumUAVs)}); }
    void STDMETHODCALLTYPE CSSetShader(ID3D11ComputeShader *pComputeShader, ID3D11ClassInstance *const *ppClassInstances, UINT NumClassInstances) override { record("CSSetShader", {name(pComputeShader), objects(ppClassInstances, 1), num((long long)(NumClassInstances))}); }
    void STDMETHODCALLTYPE CSSetSamplers(UINT StartSlot, UINT NumSamplers, ID3D11SamplerState *const *ppSamplers) override { record("CSSetSamplers", {num((long long)(StartSlot)), num((long long)(NumSamplers)), objects(ppSamplers, NumSamplers)}); }
    void STDMETHODCALLTYPE CSSetConstantBuffers(UINT StartSlot, UINT NumBuffers, ID3D11Buffer *const *ppConstantBuffers) override { record("CSSetConstantBuffers", {num((long long)(StartSlot)), num((long long)(NumBuffers)), objects(ppConstantBuffers, NumBuffers)}); }
    // The pattern for the getters: slots and counts are logged and the output array prints as
    // "out" without being touched. Code that saves state and later restores it gets back its own
    // starting values, so it must initialise them; no reference is added either.
    void STDMETHODCALLTYPE VSGetConstantBuffers(UINT StartSlot, UINT NumBuffers, ID3D11Buffer **ppConstantBuffers) override { record("VSGetConstantBuffers", {num((long long)(StartSlot)), num((long long)(NumBuffers)), std::string("out")}); }
    void STDMETHODCALLTYPE PSGetShaderResources(UINT StartSlot, UINT NumViews, ID3D11ShaderResourceView **ppShaderResourceViews) override { record("PSGetShaderResources", {num((long long)(StartSlot)), num((long long)(NumViews)), std::string("out")}); }
    // The instance count is an in-out pointer in Direct3D. Here it only prints as "ptr" or "null",
    // and its value is neither read nor changed.
    void STDMETHODCALLTYPE PSGetShader(ID3D11PixelShader **ppPixelShader, ID3D11ClassInstance **ppClassInstances, UINT *pNumClassInstances) override { record("PSGetShader", {std::string("out"), std::string("out"), ptr(pNumClassInstances)}); }
    void STDMETHODCALLTYPE PSGetSamplers(UINT StartSlot, UINT NumSamplers, ID3D11SamplerState **ppSamplers) override { record("PSGetSamplers", {num((long long)(StartSlot)), num((long long)(NumSamplers)), std::string("out")}); }
    void STDMETHODCALLTYPE VSGetShader(ID3D11VertexShader **ppVertexShader, ID3D11ClassInstance **ppClassInstances, UINT *pNumClassInstances) override { record("VSGetShader", {std::string("out"), std::string("out"), ptr(pNumClassInstances)}); }
    void STDMETHODCALLTYPE PSGetConstantBuffers(UINT StartSlot, UINT NumBuffers, ID3D11Buffer **ppConstantBuffers) override { record("PSGetConstantBuffers", {num((long long)(StartSlot)), num((long long)(NumBuffers)), std::string("out")}); }
    void STDMETHODCALLTYPE IAGetInputLayout(ID3D11InputLayout **ppInputLayout) override { record("IAGetInputLayout", {std::string("out")}); }
    void STDMETHODCALLTYPE IAGetVertexBuffers(UINT StartSlot, UINT NumBuffers, ID3D11Buffer **ppVertexBuffers, UINT *pStrides, UINT *pOffsets) override { record("IAGetVertexBuffers", {num((long long)(StartSlot)), num((long long)(NumBuffers)), std::string("out"), ptr(pStrides), ptr(pOffsets)}); }
    // The buffer pointer goes through objects(), so the line shows what the caller's variable held
    // before the call. That variable must therefore be initialised; it keeps its value afterwards.
    void STDMETHODCALLTYPE IAGetIndexBuffer(ID3D11Buffer **pIndexBuffer, DXGI_FORMAT *Format, UINT *Offset) override { record("IAGetIndexBuffer", {objects(pIndexBuffer, 1), ptr(Format), ptr(Offset)}); }
    void STDMETHODCALLTYPE GSGetConstantBuffers(UINT StartSlot, UINT NumBuffers, ID3D11Buffer **ppConstantBuffers) override { record("GSGetConstantBuffers", {num((long long)(StartSlot)), num((long long)(NumBuffers)), std::string("out")}); }
    void STDMETHODCALLTYPE GSGetShader(ID3D11GeometryShader **ppGeometryShader, ID3D11ClassInstance **ppClassInstances, UINT *pNumClassInstances) override { record("GSGetShader", {std::string("out"), std::string("out"), ptr(pNumClassInstances)}); }
    void STDMETHODCALLTYPE IAGetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY *pTopology) override { record("IAGetPrimitiveTopology", {ptr(pTopology)}); }
    void STDMETHODCALLTYPE VSGetShaderResources(UINT StartSlot, UINT NumViews, ID3D11ShaderResourceView **ppShaderResourceViews) override { record("VSGetShaderResources", {num((long long)(StartSlot)), num((long long)(NumViews)), std::string("out")}); }
    void STDMETHODCALLTYPE VSGetSamplers(UINT StartSlot, UINT NumSamplers, ID3D11SamplerState **ppSamplers) override { record("VSGetSamplers", {num((long long)(StartSlot)), num((long long)(NumSamplers)), std::string("out")}); }
    void STDMETHODCALLTYPE GetPredication(ID3D11Predicate **ppPredicate, WINBOOL *pPredicateValue) override { record("GetPredication", {std::string("out"), ptr(pPredicateValue)}); }
    void STDMETHODCALLTYPE GSGetShaderResources(UINT StartSlot, UINT NumViews, ID3D11ShaderResourceView **ppShaderResourceViews) override { record("GSGetShaderResources", {num((long long)(StartSlot)), num((long long)(NumViews)), std::string("out")}); }
    void STDMETHODCALLTYPE GSGetSamplers(UINT StartSlot, UINT NumSamplers, ID3D11SamplerState **ppSamplers) override { record("GSGetSamplers", {num((long long)(StartSlot)), num((long long)(NumSamplers)), std::string("out")}); }
    // A null output array still prints "out", so the log does not tell which of the two outputs
    // the caller really wanted.
    void STDMETHODCALLTYPE OMGetRenderTargets(UINT NumViews, ID3D11RenderTargetView **ppRenderTargetViews, ID3D11DepthStencilView **ppDepthStencilView) override { record("OMGetRenderTargets", {num((long long)(NumViews)), std::string("out"), std::string("out")}); }
    void STDMETHODCALLTYPE OMGetRenderTargetsAndUnorderedAccessViews(UINT NumRTVs, ID3D11RenderTargetView **ppRenderTargetViews, ID3D11DepthStencilView **ppDepthStencilView, UINT UAVStartSlot, UINT NumUAVs, ID3D11UnorderedAccessView **ppUnorderedAccessViews) override { record("OMGetRenderTargetsAndUnorderedAccessViews", {num((long long)(NumRTVs)), std::string("out"), std::string("out"), num((long long)(UAVStartSlot)), num((long long)(NumUAVs)), std::string("out")}); }
    // The factor array is read for the log before anything could fill it, so it shows the caller's
    // own four values, or "none" for null. It must be initialised.
    void STDMETHODCALLTYPE OMGetBlendState(ID3D11BlendState **ppBlendState, FLOAT BlendFactor[4], UINT *pSampleMask) override { record("OMGetBlendState", {std::string("out"), floats(BlendFactor), ptr(pSampleMask)}); }
    void STDMETHODCALLTYPE OMGetDepthStencilState(ID3D11DepthStencilState **ppDepthStencilState, UINT *pStencilRef) override { record("OMGetDepthStencilState", {std::string("out"), ptr(pStencilRef)}); }
    void STDMETHODCALLTYPE SOGetTargets(UINT NumBuffers, ID3D11Buffer **ppSOTargets) override { record("SOGetTargets", {num((long long)(NumBuffers)), std::string("out")}); }
    void STDMETHODCALLTYPE RSGetState(ID3D11RasterizerState **ppRasterizerState) override { record("RSGetState", {std::string("out")}); }
    // The count is left alone, so a caller that uses it to size or walk its array goes on with the
    // number it passed in.
    void STDMETHODCALLTYPE RSGetViewports(UINT *pNumViewports, D3D11_VIEWPORT *pViewports) override { record("RSGetViewports", {ptr(pNumViewports), ptr(pViewports)}); }
    void STDMETHODCALLTYPE RSGetScissorRects(UINT *pNumRects, D3D11_RECT *pRects) override { record("RSGetScissorRects", {ptr(pNumRects), ptr(pRects)}); }
    void STDMETHODCALLTYPE HSGetShaderResources(UINT StartSlot, UINT NumViews, ID3D11ShaderResourceView **ppShaderResourceViews) override { record("HSGetShaderResources", {num((long long)(StartSlot)), num((long long)(NumViews)), std::string("out")}); }
    void STDMETHODCALLTYPE HSGetShader(ID3D11HullShader **ppHullShader, ID3D11ClassInstance **ppClassInstances, UINT *pNumClassInstances) override { record("HSGetShader", {std::string("out"), std::string("out"), ptr(pNumClassInstances)}); }
    void STDMETHODCALLTYPE HSGetSamplers(UINT StartSlot, UINT NumSamplers, ID3D11SamplerState **ppSamplers) override { record("HSGetSamplers", {num((long long)(StartSlot)), num((long long)(NumSamplers)), std::string("out")}); }
    void STDMETHODCALLTYPE HSGetConstantBuffers(UINT StartSlot, UINT NumBuffers, ID3D11Buffer **ppConstantBuffers) override { record("HSGetConstantBuffers", {num((long long)(StartSlot)), num((long long)(NumBuffers)), std::string("out")}); }
    void STDMETHODCALLTYPE DSGetShaderResources(UINT StartSlot, UINT NumViews, ID3D11ShaderResourceView **ppShaderResourceViews) override { record("DSGetShaderResources", {num((long long)(StartSlot)), num((long long)(NumViews)), std::string("out")}); }
    void STDMETHODCALLTYPE DSGetShader(ID3D11DomainShader **ppDomainShader, ID3D11ClassInstance **ppClassInstances, UINT *pNumClassInstances) override { record("DSGetShader", {std::string("out"), std::string("out"), ptr(pNumClassInstances)}); }
    void STDMETHODCALLTYPE DSGetSamplers(UINT StartSlot, UINT NumSamplers, ID3D11SamplerState **ppSamplers) override { record("DSGetSamplers", {num((long long)(StartSlot)), num((long long)(NumSamplers)), std::string("out")}); }
    void STDMETHODCALLTYPE DSGetConstantBuffers(UINT StartSlot, UINT NumBuffers, ID3D11Buffer **ppConstantBuffers) override { record("DSGetConstantBuffers", {num((long long)(StartSlot)), num((long long)(NumBuffers)), std::string("out")}); }
    void STDMETHODCALLTYPE CSGetShaderResources(UINT StartSlot, UINT NumViews, ID3D11ShaderResourceView **ppShaderResourceViews) override { record("CSGetShaderResources", {num((long long)(StartSlot)), num((long long)(NumViews)), std::string("out")}); }
    void STDMETHODCALLTYPE CSGetUnorderedAccessViews(UINT StartSlot, UINT NumUAVs, ID3D11UnorderedAccessView **ppUnorderedAccessViews) override { record("CSGetUnorderedAccessViews", {num((long long)(StartSlot)), num((long long)(NumUAVs)), std::string("out")}); }
    void STDMETHODCALLTYPE CSGetShader(ID3D11ComputeShader **ppComputeShader, ID3D11ClassInstance **ppClassInstances, UINT *pNumClassInstances) override { record("CSGetShader", {std::string("out"), std::string("out"), ptr(pNumClassInstances)}); }
    void STDMETHODCALLTYPE CSGetSamplers(UINT StartSlot, UINT NumSamplers, ID3D11SamplerState **ppSamplers) override { record("CSGetSamplers", {num((long long)(StartSlot)), num((long long)(NumSamplers)), std::string("out")}); }
    void STDMETHODCALLTYPE CSGetConstantBuffers(UINT StartSlot, UINT NumBuffers, ID3D11Buffer **ppConstantBuffers) override { record("CSGetConstantBuffers", {num((long long)(StartSlot)), num((long long)(NumBuffers)), std::string("out")}); }
    // There is no state to reset; earlier lines stay in the log. A test tracking bindings has to
    // treat this line as unbinding everything.
    void STDMETHODCALLTYPE ClearState() override { record("ClearState", {}); }
    // Nothing is waiting to be sent, so this only marks where the caller flushed.
    void STDMETHODCALLTYPE Flush() override { record("Flush", {}); }
    // The zero value is D3D11_DEVICE_CONTEXT_IMMEDIATE, so callers that branch on the type take
    // the immediate path.
    D3D11_DEVICE_CONTEXT_TYPE STDMETHODCALLTYPE GetType() override { record("GetType", {}); return {}; }
    UINT STDMETHODCALLTYPE GetContextFlags() override { record("GetContextFlags", {}); return 0; }
    // Reports success without producing a list. The caller's pointer keeps its value, so it should
    // be null beforehand and be checked before use.
    HRESULT STDMETHODCALLTYPE FinishCommandList(WINBOOL RestoreDeferredContextState, ID3D11CommandList **ppCommandList) override { record("FinishCommandList", {num((long long)(RestoreDeferredContextState)), std::string("out")}); return S_OK; }
    // The 11.1 variant has its own name in the log, so a test can tell which of the two the caller
    // chose. The copy flags come last: 1 is no-overwrite and 2 is discard.
    void STDMETHODCALLTYPE CopySubresourceRegion1(ID3D11Resource *pDstResource, UINT DstSubresource, UINT DstX, UINT DstY, UINT DstZ, ID3D11Resource *pSrcResource, UINT SrcSubresource, const D3D11_BOX *pSrcBox, UINT CopyFlags) override { record("CopySubresourceRegion1", {name(pDstResource), num((long long)(DstSubresource)), num((long long)(DstX)), num((long long)(DstY)), num((long long)(DstZ)), name(pSrcResource), num((long long)(SrcSubresource)), ptr(pSrcBox), num((long long)(CopyFlags))}); }
    void STDMETHODCALLTYPE UpdateSubresource1(ID3D11Resource *pDstResource, UINT DstSubresource, const D3D11_BOX *pDstBox, const void *pSrcData, UINT SrcRowPitch, UINT SrcDepthPitch, UINT CopyFlags) override { record("UpdateSubresource1", {name(pDstResource), num((long long)(DstSubresource)), ptr(pDstBox), ptr(pSrcData), num((long long)(SrcRowPitch)), num((long long)(SrcDepthPitch)), num((long long)(CopyFlags))}); }
    // Contents are not touched by a discard here; the line only shows that the hint was given, and
    // for which resource.
    void STDMETHODCALLTYPE DiscardResource(ID3D11Resource *pResource) override { record("DiscardResource", {name(pResource)}); }
    void STDMETHODCALLTYPE DiscardView(ID3D11View *pResourceView) override { record("DiscardView", {name(pResourceView)}); }
    // The last two lists give each buffer's window, counted in 16-byte constants:
    // "VSSetConstantBuffers1(0,1,[cb],[16],[32])" starts 256 bytes into cb and spans 512 bytes.
    // Null lists print as "null", meaning whole buffers.
    void STDMETHODCALLTYPE VSSetConstantBuffers1(UINT StartSlot, UINT NumBuffers, ID3D11Buffer *const *ppConstantBuffers, const UINT *pFirstConstant, const UINT *pNumConstants) override { record("VSSetConstantBuffers1", {num((long long)(StartSlot)), num((long long)(NumBuffers)), objects(ppConstantBuffers, NumBuffers), uints(pFirstConstant, NumBuffers), uints(pNumConstants, NumBuffers)}); }
    void STDMETHODCALLTYPE HSSetConstantBuffers1(UINT StartSlot, UINT NumBuffers, ID3D11Buffer *const *ppConstantBuffers, const UINT *pFirstConstant, const UINT *pNumConstants) override { record("HSSetConstantBuffers1", {num((long long)(StartSlot)), num((long long)(NumBuffers)), objects(ppConstantBuffers, NumBuffers), uints(pFirstConstant, NumBuffers), uints(pNumConstants, NumBuffers)}); }
    void STDMETHODCALLTYPE DSSetConstantBuffers1(UINT StartSlot, UINT NumBuffers, ID3D11Buffer *const *ppConstantBuffers, const UINT *pFirstConstant, const UINT *pNumConstants) override { record("DSSetConstantBuffers1", {num((long long)(StartSlot)), num((long long)(NumBuffers)), objects(ppConstantBuffers, NumBuffers), uints(pFirstConstant, NumBuffers), uints(pNumConstants, NumBuffers)}); }
    void STDMETHODCALLTYPE GSSetConstantBuffers1(UINT StartSlot, UINT NumBuffers, ID3D11Buffer *const *ppConstantBuffers, const UINT *pFirstConstant, const UINT *pNumConstants) override { record("GSSetConstantBuffers1", {num((long long)(StartSlot)), num((long long)(NumBuffers)), objects(ppConstantBuffers, NumBuffers), uints(pFirstConstant, NumBuffers), uints(pNumConstants, NumBuffers)}); }
    void STDMETHODCALLTYPE PSSetConstantBuffers1(UINT StartSlot, UINT NumBuffers, ID3D11Buffer *const *ppConstantBuffers, const UINT *pFirstConstant, const UINT *pNumConstants) override { record("PSSetConstantBuffers1", {num((long long)(StartSlot)), num((long long)(NumBuffers)), objects(ppConstantBuffers, NumBuffers), uints(pFirstConstant, NumBuffers), uints(pNumConstants, NumBuffers)}); }
    void STDMETHODCALLTYPE CSSetConstantBuffers1(UINT StartSlot, UINT NumBuffers, ID3D11Buffer *const *ppConstantBuffers, const UINT *pFirstConstant, const UINT *pNumConstants) override { record("CSSetConstantBuffers1", {num((long long)(StartSlot)), num((long long)(NumBuffers)), objects(ppConstantBuffers, NumBuffers), uints(pFirstConstant, NumBuffers), uints(pNumConstants, NumBuffers)}); }
    // As with the plain getters nothing is filled in; the two window arrays show only whether the
    // caller passed them.
    void STDMETHODCALLTYPE VSGetConstantBuffers1(UINT StartSlot, UINT NumBuffers, ID3D11Buffer **ppConstantBuffers, UINT *pFirstConstant, UINT *pNumConstants) override { record("VSGetConstantBuffers1", {num((long long)(StartSlot)), num((long long)(NumBuffers)), std::string("out"), ptr(pFirstConstant), ptr(pNumConstants)}); }
    void STDMETHODCALLTYPE HSGetConstantBuffers1(UINT StartSlot, UINT NumBuffers, ID3D11Buffer **ppConstantBuffers, UINT *pFirstConstant, UINT *pNumConstants) override { record("HSGetConstantBuffers1", {num((long long)(StartSlot)), num((long long)(NumBuffers)), std::string("out"), ptr(pFirstConstant), ptr(pNumConstants)}); }
    void STDMETHODCALLTYPE DSGetConstantBuffers1(UINT StartSlot, UINT NumBuffers, ID3D11Buffer **ppConstantBuffers, UINT *pFirstConstant, UINT *pNumConstants) override { record("DSGetConstantBuffers1", {num((long long)(StartSlot)), num((long long)(NumBuffers)), std::string("out"), ptr(pFirstConstant), ptr(pNumConstants)}); }
    void STDMETHODCALLTYPE GSGetConstantBuffers1(UINT StartSlot, UINT NumBuffers, ID3D11Buffer **ppConstantBuffers, UINT *pFirstConstant, UINT *pNumConstants) override { record("GSGetConstantBuffers1", {num((long long)(StartSlot)), num((long long)(NumBuffers)), std::string("out"), ptr(pFirstConstant), ptr(pNumConstants)}); }
    void STDMETHODCALLTYPE PSGetConstantBuffers1(UINT StartSlot, UINT NumBuffers, ID3D11Buffer **ppConstantBuffers, UINT *pFirstConstant, UINT *pNumConstants) override { record("PSGetConstantBuffers1", {num((long long)(StartSlot)), num((long long)(NumBuffers)), std::string("out"), ptr(pFirstConstant), ptr(pNumConstants)}); }
    void STDMETHODCALLTYPE CSGetConstantBuffers1(UINT StartSlot, UINT NumBuffers, ID3D11Buffer **ppConstantBuffers, UINT *pFirstConstant, UINT *pNumConstants) override { record("CSGetConstantBuffers1", {num((long long)(StartSlot)), num((long long)(NumBuffers)), std::string("out"), ptr(pFirstConstant), ptr(pNumConstants)}); }
    // The new state prints as "ptr" even if it was named, while the previous-state slot goes
    // through objects() and shows what the caller's variable held before the call. A null slot
    // prints as "null".
    void STDMETHODCALLTYPE SwapDeviceContextState(ID3DDeviceContextState *pState, ID3DDeviceContextState **ppPreviousState) override { record("SwapDeviceContextState", {ptr(pState), objects(ppPreviousState, 1)}); }
    // The rectangles are not expanded as in RSSetScissorRects: only their presence and number are
    // logged.
    void STDMETHODCALLTYPE ClearView(ID3D11View *pView, const FLOAT Color[4], const D3D11_RECT *pRect, UINT NumRects) override { record("ClearView", {name(pView), floats(Color), ptr(pRect), num((long long)(NumRects))}); }
    void STDMETHODCALLTYPE DiscardView1(ID3D11View *pResourceView, const D3D11_RECT *pRects, UINT NumRects) override { record("DiscardView1", {name(pResourceView), ptr(pRects), num((long long)(NumRects))}); }

private:
    // Looks up the exact address passed to the call. The object itself is not dereferenced, so a
    // test may use any made-up pointer value as a fake. Names are resolved when the call is
    // recorded; naming an object later does not change earlier lines.
    std::string name(const void* object) {
        if (!object) return "none";
        auto found = names_.find(object);
        if (found != names_.end()) return found->second;
        char text[32];
        // An unnamed object falls back to its address, which can differ from run to run, so
        // objects that appear in an expected line should be named first.
        std::snprintf(text, sizeof text, "%p", object);
        return text;
    }
    // A template because an array of ID3D11Buffer pointers does not convert to an array of void
    // pointers; only the single entries do. A count of 0 with a list that is not null gives "[]".
    template <class T>
    std::string objects(T* const* list, UINT count) {
        if (!list) return "null";
        std::string text = "[";
        // The separator goes before each entry but the first, so no comma is left at the end:
        // entries a and null give "[a,none]".
        for (UINT i = 0; i < count; ++i) text += (i ? "," : "") + name(list[i]);
        return text + "]";
    }
    // Used for strides, offsets, counters and constant windows. The length comes from the call's
    // own count, so the array must be at least that long.
    std::string uints(const UINT* list, UINT count) {
        if (!list) return "null";
        std::string text = "[";
        for (UINT i = 0; i < count; ++i) text += (i ? "," : "") + std::to_string(list[i]);
        return text + "]";
    }
    // The integer twin of the float overload below, chosen by the pointer's type. It takes no
    // count, since the colour values it serves are four long by the API's definition.
    std::string floats(const UINT* list) {
        if (!list) return "none";
        std::string text = "[";
        for (int i = 0; i < 4; ++i) text += (i ? "," : "") + std::to_string(list[i]);
        return text + "]";
    }
    // Null prints as "none" here and not as "null" as in the counted lists, so expected lines for
    // a default blend factor must use "none".
    std::string floats(const FLOAT* list) {
        if (!list) return "none";
        std::string text = "[";
        for (int i = 0; i < 4; ++i) text += (i ? "," : "") + num(double(list[i]));
        return text + "]";
    }
    std::string viewports(const D3D11_VIEWPORT* list, UINT count) {
        std::string text = "[";
        // A null list skips the loop and yields "[]" even with a count above 0; the count printed
        // ahead of it shows the mismatch.
        for (UINT i = 0; list && i < count; ++i) {
            const D3D11_VIEWPORT& v = list[i];
            // Spaces part the six fields and commas part the viewports, so two of them stay
            // readable as "[0 0 64 64 0 1,64 0 64 64 0 1]".
            text += (i ? "," : "") + num(double(v.TopLeftX)) + " " + num(double(v.TopLeftY)) + " " +
                    num(double(v.Width)) + " " + num(double(v.Height)) + " " + num(double(v.MinDepth)) + " " +
                    num(double(v.MaxDepth));
        }
        return text + "]";
    }
    // Handles null and separators as viewports() does; the edges are integers and print exactly.
    std::string rects(const D3D11_RECT* list, UINT count) {
        std::string text = "[";
        for (UINT i = 0; list && i < count; ++i) {
            const D3D11_RECT& r = list[i];
            text += (i ? "," : "") + std::to_string(r.left) + " " + std::to_string(r.top) + " " +
                    std::to_string(r.right) + " " + std::to_string(r.bottom);
        }
        return text + "]";
    }
    // Shows only whether a pointer was given. An address would change between runs and make lines
    // impossible to compare.
    std::string ptr(const void* p) { return p ? "ptr" : "null"; }
    // Callers cast UINT and enum arguments to long long, because an uncast one would be ambiguous
    // between this overload and the double one. The wide type also keeps unsigned 32-bit values
    // from turning negative.
    std::string num(long long value) { return std::to_string(value); }
    std::string num(double value) {
        char text[32];
        // %g keeps six significant digits and drops trailing zeros: 1.0 prints as "1", 0.5 as
        // "0.5" and a third as "0.333333". Values that differ only beyond that look equal in the
        // log.
        std::snprintf(text, sizeof text, "%g", value);
        return text;
    }
    // Joins the ready-made argument texts with commas, so "Draw" with "3" and "0" becomes
    // "Draw(3,0)". The text is built before the lock is taken, which keeps the locked part down to
    // the two appends.
    void record(const char* call, std::initializer_list<std::string> args) {
        std::string line = std::string(call) + "(";
        bool first = true;
        for (const std::string& arg : args) {
            line += (first ? "" : ",") + arg;
            first = false;
        }
        line += ")";
        // One lock covers both appends. Without it two threads could interleave, and a line would
        // be paired with the other thread's id.
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(line);
        // Runs on the thread that made the call, so this is the caller's id.
        threads_.push_back(GetCurrentThreadId());
    }

    // Starts at 1 for the creator's own reference. It is atomic because counting happens outside
    // mutex_.
    std::atomic<ULONG> refs_{1};
    // Not covered by mutex_, so fill it through name_object before other threads begin making
    // calls. Naming an address again replaces its earlier name.
    std::map<const void*, std::string> names_;
    // Guards calls_ and threads_, which are always changed together.
    std::mutex mutex_;
    std::vector<std::string> calls_;
    // Has one entry for each entry of calls_, at the same index.
    std::vector<DWORD> threads_;
};

#pragma GCC diagnostic pop
