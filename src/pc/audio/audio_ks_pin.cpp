// Finding the KS filter and sink pin behind the default render device and opening the pin in
// the best format and streaming mode it takes. A driver's request that hangs is cancelled after
// a second; its answers are read only within the bytes it returned.
#include <windows.h>

#include <initguid.h>

#include <devicetopology.h>
#include <functiondiscoverykeys_devpkey.h>
#include <mmdeviceapi.h>
#include <setupapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "pc/audio/audio_ks_internal.h"

namespace audio_ks {
namespace {

constexpr DWORD kWaitMs = 1000;
// Windows 10's high-resolution waitable timer flag, which MinGW-w64 does not declare.
constexpr DWORD kTimerHighResolution = 0x00000002;
// Bounds on work that a driver's answers could otherwise stretch: the topology walk takes at most
// 1024 parts off its stack, repeats included, and a filter's reported pin count is cut to 256
// before anyone loops over it.
constexpr int kMostParts = 1024;
constexpr ULONG kMostPins = 256;

// Takes the pointer by reference and nulls it, so clean-up code can release pointers that were
// never obtained, or release one twice, without checking first.
template <typename T>
void releaseCom(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// A multiple-item read, grown as the driver asks.
DWORD multiple(HANDLE filter, HANDLE event, ULONG pin, ULONG id, std::vector<uint8_t>* out) {
    out->assign(4096, 0);
    DWORD result = ERROR_MORE_DATA;
    for (int attempt = 0; attempt < 5; ++attempt) {
        DWORD returned = 0;
        result = pin_property(filter, event, pin, KSPROPSETID_Pin, id, out->data(), DWORD(out->size()), &returned);
        if (result == 0) {
            // Trimmed to the bytes the driver returned, so the callers' checks against the
            // vector's size also keep them out of the zero padding.
            out->resize(std::min<size_t>(returned, out->size()));
            return 0;
        }
        if (result != ERROR_INSUFFICIENT_BUFFER && result != ERROR_MORE_DATA) return result;
        // Takes the driver's own size when it names one larger than the buffer, otherwise
        // quadruples: 4096, 16384, 65536, 262144, then 1048576 bytes on the fifth and last try. A
        // refusal that reports no size leaves returned at 0 and so takes the quadrupling path.
        out->assign(returned > out->size() ? returned : out->size() * 4, 0);
    }
    return ERROR_MORE_DATA;
}

// The device path of the filter the part belongs to, or an empty string when a step fails. Callers
// test for empty instead of an error code. The id string is allocated by COM for the caller, hence
// the CoTaskMemFree.
std::wstring topologyDevice(IPart* part) {
    IDeviceTopology* topology = nullptr;
    std::wstring id;
    // GetTopologyObjects is MinGW-w64's name for the part's GetTopologyObject.
    if (SUCCEEDED(part->GetTopologyObjects(&topology))) {
        LPWSTR text = nullptr;
        if (SUCCEEDED(topology->GetDeviceId(&text)) && text) {
            id = audio_ks_device_path(text);
            CoTaskMemFree(text);
        }
    }
    releaseCom(topology);
    return id;
}

// Keeps the pins unique and in the order they were found.
void addPin(AudioKsEndpoint* e, ULONG id) {
    if (std::find(e->sink_pins.begin(), e->sink_pins.end(), id) == e->sink_pins.end()) e->sink_pins.push_back(id);
}

// Walks depth first from the start part against the signal flow, looking for the connectors where
// software feeds audio into a KS filter. Each stack entry owns one reference, dropped when the
// part is popped; the AddRef on start balances that, so the caller's own reference survives.
void audio_ks_topology_walk(IPart* start, AudioKsEndpoint* e) {
    std::vector<IPart*> stack;
    std::vector<std::wstring> visited;
    start->AddRef();
    stack.push_back(start);
    int taken = 0;
    while (!stack.empty() && taken < kMostParts) {
        IPart* part = stack.back();
        stack.pop_back();
        ++taken;
        std::wstring global;
        LPWSTR global_id = nullptr;
        if (SUCCEEDED(part->GetGlobalId(&global_id)) && global_id) {
            global = global_id;
            CoTaskMemFree(global_id);
        }
        // Topologies can branch and rejoin, so a part may be pushed more than once. Skipping ids
        // already seen stops loops and repeated work, but the popped reference must still be
        // released.
        if (std::find(visited.begin(), visited.end(), global) != visited.end()) {
            part->Release();
            continue;
        }
        visited.push_back(global);
        PartType type = Subunit;
        UINT local = 0;
        part->GetPartType(&type);
        part->GetLocalId(&local);
        // Decides how the walk goes on. A subunit leads to its incoming parts, and so does a
        // connector with outward flow, because its source lies inside the same filter. A connector
        // with inward flow is the filter's edge: the walk crosses to the connector wired to it
        // instead.
        bool incoming = type != Connector;
        if (type == Connector) {
            IConnector* connector = nullptr;
            if (SUCCEEDED(part->QueryInterface(__uuidof(IConnector), reinterpret_cast<void**>(&connector)))) {
                ConnectorType kind = Unknown_Connector;
                DataFlow flow = In;
                BOOL connected = FALSE;
                connector->GetType(&kind);
                connector->GetDataFlow(&flow);
                connector->IsConnected(&connected);
                if (flow == In) {
                    const std::wstring filter = topologyDevice(part);
                    if (kind == Software_IO && !filter.empty()) {
                        // The first software connector with a device path settles the filter.
                        // Later ones count only when they are on that same filter, because pin
                        // numbers mean nothing outside their own filter. The pin number is the low
                        // 16 bits of the local id: 0x20003 gives pin 3.
                        if (e->filter_path.empty()) e->filter_path = filter;
                        if (audio_ks_same_filter(filter, e->filter_path)) addPin(e, ULONG(local & 0xFFFF));
                    }
                    if (connected) {
                        IConnector* other = nullptr;
                        if (SUCCEEDED(connector->GetConnectedTo(&other))) {
                            IPart* next = nullptr;
                            if (SUCCEEDED(other->QueryInterface(__uuidof(IPart), reinterpret_cast<void**>(&next))))
                                stack.push_back(next);
                            releaseCom(other);
                        }
                    }
                } else {
                    incoming = true;
                }
                releaseCom(connector);
            }
        }
        if (incoming) {
            IPartsList* list = nullptr;
            if (SUCCEEDED(part->EnumPartsIncoming(&list)) && list) {
                UINT count = 0;
                list->GetCount(&count);
                for (UINT i = 0; i < count; ++i) {
                    IPart* next = nullptr;
                    if (SUCCEEDED(list->GetPart(i, &next)) && next) stack.push_back(next);
                }
            }
            releaseCom(list);
        }
        part->Release();
    }
    // When the part limit ends the walk early, the stack still holds references that nobody else
    // would release.
    for (IPart* left : stack) left->Release();
}

struct RenderFilter {
    std::wstring path, name;
};

// Lists the present device interfaces registered for rendering that also have an alias in the
// general audio category; the path kept is the alias's. A failed step skips that interface, and a
// missing friendly name just leaves name empty.
std::vector<RenderFilter> audio_ks_list_render_filters() {
    std::vector<RenderFilter> out;
    GUID render = KSCATEGORY_RENDER, audio = KSCATEGORY_AUDIO;
    HDEVINFO set = SetupDiGetClassDevsW(&render, nullptr, nullptr, DIGCF_DEVICEINTERFACE | DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return out;
    for (DWORD i = 0; i < 256; ++i) {
        SP_DEVICE_INTERFACE_DATA data{};
        data.cbSize = sizeof data;
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, &render, i, &data)) break;
        SP_DEVICE_INTERFACE_DATA alias{};
        alias.cbSize = sizeof alias;
        if (!SetupDiGetDeviceInterfaceAlias(set, &data, &audio, &alias)) continue;
        DWORD need = 0;
        // Called without a buffer, this fails by design and reports the size needed. The second
        // call fills a buffer of that size, with cbSize holding the size of the fixed structure,
        // not of the whole buffer, as SetupAPI requires.
        SetupDiGetDeviceInterfaceDetailW(set, &alias, nullptr, 0, &need, nullptr);
        if (need <= sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) continue;
        std::vector<uint8_t> bytes(need, 0);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(bytes.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (!SetupDiGetDeviceInterfaceDetailW(set, &alias, detail, need, nullptr, nullptr)) continue;
        RenderFilter f;
        f.path = detail->DevicePath;
        HKEY key = SetupDiOpenDeviceInterfaceRegKey(set, &alias, 0, KEY_READ);
        if (key != INVALID_HANDLE_VALUE) {
            wchar_t name[256] = {};
            // 510 bytes is 255 characters, one less than the array holds, because registry strings
            // need not be terminated. A longer name makes the query fail and leaves the entry
            // without a name.
            DWORD type = 0, size = 510;
            if (RegQueryValueExW(key, L"FriendlyName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size) ==
                    ERROR_SUCCESS &&
                type == REG_SZ) {
                name[255] = 0;
                f.name = name;
            }
            RegCloseKey(key);
        }
        out.push_back(f);
    }
    SetupDiDestroyDeviceInfoList(set);
    return out;
}

// The fallback for when the topology walk found no pin. It tries the render filters whose path has
// the same device instance part as the topology device and settles on the first with a usable pin:
// data flowing in, open to a client's connection, and at least one format range understood.
// Filters that do not open are passed over.
void audio_ks_find_by_device(AudioKsEndpoint* e, HANDLE event) {
    const std::wstring instance = audio_ks_instance_part(e->topology_device);
    for (const RenderFilter& f : audio_ks_list_render_filters()) {
        if (audio_ks_instance_part(f.path) != instance) continue;
        DWORD error = 0;
        HANDLE filter = audio_ks_open_filter(f.path, &error);
        if (!filter) continue;
        bool added = false;
        const ULONG count = audio_ks_pin_count(filter, event);
        for (ULONG p = 0; p < count; ++p) {
            AudioKsPinInfo info;
            if (audio_ks_pin_info(filter, event, p, &info) && info.data_flow == KSPIN_DATAFLOW_IN &&
                (info.communication == KSPIN_COMMUNICATION_SINK || info.communication == KSPIN_COMMUNICATION_BOTH) &&
                !info.ranges.empty()) {
                addPin(e, p);
                added = true;
            }
        }
        // The filter was opened just to question it, so it is closed whether or not a pin was
        // found; the endpoint keeps the path, not the handle.
        driver().close(filter);
        if (added) {
            e->filter_path = f.path;
            e->found_by_device = true;
            return;
        }
    }
}

// The format must contain exactly one unsigned long conversion. Returning the buffer lets a caller
// build and assign the message in one expression.
char* hresultMessage(char* buffer, size_t size, const char* format, HRESULT hr) {
    std::snprintf(buffer, size, format, static_cast<unsigned long>(hr));
    return buffer;
}

// The pin's connection block: KSPIN_CONNECT, KSDATAFORMAT, then the wave format.
DWORD audio_ks_create_pin(HANDLE filter, ULONG pin_id, const AudioKsFormat& f, bool looped, bool extensible, HANDLE* pin) {
    const size_t wave = extensible ? sizeof(WAVEFORMATEXTENSIBLE) : sizeof(WAVEFORMATEX);
    // One contiguous, zeroed block, since the driver expects the format directly behind the
    // connection structure. FormatSize counts the KSDATAFORMAT and the wave format but not
    // KSPIN_CONNECT: 64 + 40 = 104 bytes for the extensible form, 64 + 18 = 82 for the plain one.
    std::vector<uint8_t> block(sizeof(KSPIN_CONNECT) + sizeof(KSDATAFORMAT) + wave, 0);
    auto* connect = reinterpret_cast<KSPIN_CONNECT*>(block.data());
    connect->Interface.Set = KSINTERFACESETID_Standard;
    connect->Interface.Id = looped ? 1 : 0;  // looped streaming, else standard streaming
    connect->Medium.Set = KSMEDIUMSETID_Standard;
    connect->PinId = pin_id;
    connect->PinToHandle = nullptr;
    connect->Priority.PriorityClass = KSPRIORITY_NORMAL;
    connect->Priority.PrioritySubClass = 1;
    auto* format = reinterpret_cast<KSDATAFORMAT*>(connect + 1);
    format->FormatSize = ULONG(sizeof(KSDATAFORMAT) + wave);
    format->SampleSize = ULONG(f.block_align());
    format->MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    format->SubFormat = f.is_float ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
    format->Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
    auto* wf = reinterpret_cast<WAVEFORMATEXTENSIBLE*>(format + 1);
    // Tags 3 and 1 are the plain float and PCM formats. The extensible tag leaves that choice to
    // the SubFormat GUID, copied below from the data format so the two cannot disagree.
    wf->Format.wFormatTag = extensible ? WAVE_FORMAT_EXTENSIBLE : f.is_float ? 3 : 1;
    wf->Format.nChannels = WORD(f.channels);
    wf->Format.nSamplesPerSec = DWORD(f.rate);
    wf->Format.nBlockAlign = WORD(f.block_align());
    wf->Format.nAvgBytesPerSec = DWORD(f.rate) * DWORD(f.block_align());
    wf->Format.wBitsPerSample = WORD(f.container_bits);
    wf->Format.cbSize = extensible ? 22 : 0;
    // A plain block ends after WAVEFORMATEX, so writing these fields without the extensible form
    // would run past the vector. The valid bits can be fewer than the container's: 24-bit samples
    // in 32-bit slots give 32 in wBitsPerSample and 24 here.
    if (extensible) {
        wf->Samples.wValidBitsPerSample = WORD(f.valid_bits);
        wf->dwChannelMask = audio_ks_channel_mask(f.channels);
        wf->SubFormat = format->SubFormat;
    }
    HANDLE h = nullptr;
    const DWORD result = driver().create_pin(filter, connect, GENERIC_READ | GENERIC_WRITE, &h);
    if (result != 0) return result;
    // A success code without a usable handle counts as a failure, so the caller's pin is written
    // only when there is something to close.
    if (!h || h == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
    *pin = h;
    return 0;
}

// Errors that mean somebody else holds the pin. audio_ks_open_pin gives up at once on these, since
// another format or mode would not free the device.
bool busyError(DWORD e) {
    return e == ERROR_ACCESS_DENIED || e == ERROR_SHARING_VIOLATION || e == ERROR_BUSY || e == ERROR_DEVICE_IN_USE;
}

// The request record must begin with a KSPROPERTY. It is copied so that the set, id and flags can
// be filled in here, while the caller supplies just the fields behind the header and its own
// record stays unchanged.
DWORD rtProperty(AudioKsStream& s, ULONG id, ULONG flags, const void* in, DWORD in_bytes, void* out, DWORD out_bytes) {
    std::vector<uint8_t> request(static_cast<const uint8_t*>(in), static_cast<const uint8_t*>(in) + in_bytes);
    auto* p = reinterpret_cast<KSPROPERTY*>(request.data());
    p->Set = KSPROPSETID_RtAudio;
    p->Id = id;
    p->Flags = flags;
    DWORD returned = 0;
    return audio_ks_property(s.pin, s.control_event, request.data(), DWORD(request.size()), out, out_bytes, &returned);
}

// Gets the driver's cyclic buffer, a way to read the play position and the hardware latency, then
// settles on event or polled mode. Results go straight into the stream, so after a false return
// the caller must run audio_ks_close_attempt to undo whatever was already set.
bool audio_ks_wavert_setup(AudioKsStream& s, uint32_t period, double* device_latency, std::string* message) {
    const uint32_t a = uint32_t(s.format.block_align());
    RtBuffer answer{};
    bool notified = false;
    DWORD last = 0;
    // Asks for a buffer with notifications first, with n at 1, 2, 4 and 8 until the driver accepts
    // a size. Two notifications per pass through the buffer mean one per half, which is why event
    // mode takes half the buffer as its period.
    for (uint32_t n = 1; n <= 8 && !notified; n *= 2) {
        RtBufferPropertyWithNotification in{};
        in.requested_size = audio_ks_wavert_request(period, 2, a, n);
        in.notification_count = 2;
        last = rtProperty(s, kRtBufferWithNotification, KSPROPERTY_TYPE_GET, &in, sizeof in, &answer, sizeof answer);
        notified = last == 0;
    }
    // Without notifications the stream has to be polled, and the plain buffer request is based on
    // four periods instead of two. Failing here as well ends the WaveRT attempt.
    if (!notified) {
        bool got = false;
        for (uint32_t n = 1; n <= 8 && !got; n *= 2) {
            RtBufferProperty in{};
            in.requested_size = audio_ks_wavert_request(period, 4, a, n);
            last = rtProperty(s, kRtBuffer, KSPROPERTY_TYPE_GET, &in, sizeof in, &answer, sizeof answer);
            got = last == 0;
        }
        if (!got) {
            *message = "the WaveRT pin gave no buffer: " + audio_ks_error_text(last);
            return false;
        }
    }
    // The driver may grant another size than requested, so it is cut to whole frames: 4096 bytes
    // at 6 bytes a frame become 682 frames, or 4092 bytes. Fewer than four frames are refused.
    const uint32_t size = answer.actual_size / a * a;
    if (!answer.address || size / a < 4) {
        *message = "the WaveRT pin gave an unusable buffer";
        return false;
    }
    s.buffer = static_cast<uint8_t*>(answer.address);
    s.buffer_bytes = size;
    s.barrier = answer.call_memory_barrier != 0;
    // Zero is silence in signed PCM and in float alike, so nothing left in the buffer is heard
    // before the first mix is written.
    std::memset(s.buffer, 0, size);
    s.buffer_frames = size / a;
    if (notified) {
        // Neither a missing event nor a refused registration is fatal: notification_registered
        // stays false and the stream is polled, using the buffer it already has.
        s.notify_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (s.notify_event) {
            RtNotificationEventProperty in{};
            in.event = s.notify_event;
            s.notification_registered =
                rtProperty(s, kRtRegisterNotificationEvent, KSPROPERTY_TYPE_GET, &in, sizeof in, nullptr, 0) == 0;
        }
    }
    RtHwRegisterProperty reg_in{};
    RtHwRegister reg{};
    DWORD r = rtProperty(s, kRtPositionRegister, KSPROPERTY_TYPE_GET, &reg_in, sizeof reg_in, &reg, sizeof reg);
    // The same request is tried as a GET and then as a SET before giving up on the register, which
    // is read as a 32-bit value and so must be at least that wide.
    if (r != 0) r = rtProperty(s, kRtPositionRegister, KSPROPERTY_TYPE_SET, &reg_in, sizeof reg_in, &reg, sizeof reg);
    if (r == 0 && reg.address && reg.width >= 32) {
        s.position_register = static_cast<volatile ULONG*>(reg.address);
    } else {
        // Without a register the position has to come from a property request. Asking once now
        // makes a pin that offers neither fail during set-up, while standard streaming can still
        // be tried.
        KSAUDIO_POSITION position{};
        DWORD returned = 0;
        const DWORD e = simple_property(s.pin, s.control_event, KSPROPSETID_Audio, KSPROPERTY_AUDIO_POSITION,
                                        KSPROPERTY_TYPE_GET, &position, sizeof position, &returned);
        if (e != 0) {
            *message = "the WaveRT pin reports no play position: " + audio_ks_error_text(e);
            return false;
        }
    }
    RtHwLatency latency{};
    KSPROPERTY lat_in{};
    if (rtProperty(s, kRtHwLatency, KSPROPERTY_TYPE_GET, &lat_in, sizeof lat_in, &latency, sizeof latency) == 0) {
        // The FIFO is in bytes, so it is divided by the byte rate: 1536 bytes at 48000 Hz and 8
        // bytes a frame are 4 ms. The chipset and codec delays are in units of 100 ns, so 15000 is
        // 1.5 ms. If the request fails, the caller's latency value is left as it was.
        const double fifo_ms = double(latency.fifo_size) * 1000.0 / (double(s.format.rate) * a);
        *device_latency = fifo_ms + (double(latency.chipset_delay) + double(latency.codec_delay)) / 10000.0;
        s.fifo_bytes = latency.fifo_size;
        audio_ks_log("audio_ks: hardware latency: FIFO %lu bytes (%.2f ms), chipset %.2f ms, codec %.2f ms",
            static_cast<unsigned long>(latency.fifo_size), fifo_ms, double(latency.chipset_delay) / 10000.0,
            double(latency.codec_delay) / 10000.0);
    }
    if (s.notification_registered) {
        s.mode = kModeEvent;
        // Follows the buffer actually granted rather than the requested period: 960 frames give a
        // period of 480.
        s.period_frames = s.buffer_frames / 2;
        return true;
    }
    s.mode = kModePolled;
    // The period is worked out again from the real buffer size, and the fill target is two such
    // periods in bytes: 480 frames of 8 bytes make 7680.
    s.period_frames = audio_ks_polled_period(period, s.buffer_frames);
    s.fill_target = a * s.period_frames * 2;
    s.timer = CreateWaitableTimerExW(nullptr, nullptr, kTimerHighResolution, TIMER_ALL_ACCESS);
    // Windows versions that do not know the high-resolution flag refuse the first call; the
    // ordinary timer is coarser but keeps polled streaming possible.
    if (!s.timer) s.timer = CreateWaitableTimerW(nullptr, FALSE, nullptr);
    if (!s.timer) {
        *message = "no waitable timer for the polled WaveRT stream";
        return false;
    }
    return true;
}

// Prepares standard streaming: four packets of one period, each with its own event and its own
// part of a single allocation. As with the WaveRT set-up, a false return leaves partial results
// for audio_ks_close_attempt to free.
bool audio_ks_packets_setup(AudioKsStream& s, uint32_t period, double* device_latency, std::string* message) {
    const uint32_t a = uint32_t(s.format.block_align());
    s.period_frames = period;
    s.buffer_frames = 4 * period;
    s.mode = kModeStandard;
    // Rounded up to whole 4096-byte pages so that each packet starts on a page boundary: 480
    // frames of 8 bytes are 3840 bytes and take 4096. This is the spacing between packets, not the
    // amount of audio in one.
    s.packet_bytes = (period * a + 4095) / 4096 * 4096;
    s.packet_memory = VirtualAlloc(nullptr, SIZE_T(s.packet_bytes) * 4, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!s.packet_memory) {
        *message = "out of memory for the packets";
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        Packet& p = s.packets[i];
        p = Packet{};
        p.data = static_cast<uint8_t*>(s.packet_memory) + size_t(i) * s.packet_bytes;
        p.event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!p.event) {
            *message = "no event for a packet";
            return false;
        }
    }
    KSTIME latency{};
    DWORD returned = 0;
    // Optional: a pin that does not report its latency still streams. The time is scaled by the
    // fraction into 100 ns units, so 200000 at 1/1 is 20 ms, and the denominator check prevents a
    // division by zero.
    if (simple_property(s.pin, s.control_event, KSPROPSETID_Audio, KSPROPERTY_AUDIO_LATENCY, KSPROPERTY_TYPE_GET,
                        &latency, sizeof latency, &returned) == 0 &&
        latency.Denominator > 0) {
        *device_latency = double(latency.Time) * double(latency.Numerator) / double(latency.Denominator) / 10000.0;
    }
    return true;
}

}  // namespace

// Makes an overlapped driver request behave like a blocking call with a time limit. The caller's
// event is reset and waited on here, so two requests must not share one event at the same time. On
// some errors returned is not written, so callers set it to 0 beforehand.
DWORD audio_ks_property(HANDLE handle, HANDLE event, const void* in, DWORD in_bytes, void* out, DWORD out_bytes,
               DWORD* returned) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = event;
    ResetEvent(event);
    DWORD bytes = 0;
    const Driver& d = driver();
    if (d.io_control(handle, IOCTL_KS_PROPERTY, const_cast<void*>(in), in_bytes, out, out_bytes, &bytes, &overlapped)) {
        *returned = bytes;
        return 0;
    }
    DWORD e = GetLastError();
    if (e == ERROR_MORE_DATA) {
        *returned = bytes;
        return e;
    }
    if (e != ERROR_IO_PENDING) return e;
    if (WaitForSingleObject(event, kWaitMs) == WAIT_TIMEOUT) {
        d.cancel(handle, &overlapped);
        // The driver may still be writing to the OVERLAPPED and the output buffer, and the former
        // lives on this stack frame. Waiting for the cancelled request to finish is what makes it
        // possible to return; without it the driver could write into memory already reused.
        d.overlapped_result(handle, &overlapped, &bytes, TRUE);
        return ERROR_TIMEOUT;
    }
    // A request that went pending reports its outcome here, ERROR_MORE_DATA included, so the byte
    // count is passed on with the error too and a buffer can be grown from it.
    if (!d.overlapped_result(handle, &overlapped, &bytes, FALSE)) {
        e = GetLastError();
        *returned = bytes;
        return e;
    }
    *returned = bytes;
    return 0;
}

DWORD pin_property(HANDLE filter, HANDLE event, ULONG pin, const GUID& set, ULONG id, void* out, DWORD out_bytes,
                   DWORD* returned) {
    KSP_PIN request{};
    request.Property.Set = set;
    request.Property.Id = id;
    request.Property.Flags = KSPROPERTY_TYPE_GET;
    request.PinId = pin;
    request.Reserved = 0;
    return audio_ks_property(filter, event, &request, sizeof request, out, out_bytes, returned);
}

DWORD simple_property(HANDLE handle, HANDLE event, const GUID& set, ULONG id, ULONG flags, void* data, DWORD bytes,
                      DWORD* returned) {
    KSPROPERTY request{};
    request.Set = set;
    request.Id = id;
    request.Flags = flags;
    return audio_ks_property(handle, event, &request, sizeof request, data, bytes, returned);
}

// Turns both forms of a failed open into nullptr, so callers need a single test, and leaves error
// at 0 on success whatever the driver's call wrote there.
HANDLE audio_ks_open_filter(const std::wstring& path, DWORD* error) {
    *error = 0;
    HANDLE h = driver().open(path.c_str(), error);
    if (h == INVALID_HANDLE_VALUE || !h) return nullptr;
    *error = 0;
    return h;
}

namespace {

HANDLE systemOpen(const wchar_t* path, DWORD* error) {
    // The overlapped flag is what lets a request stay pending and be timed out in
    // audio_ks_property. Sharing for read and write allows others, such as the Windows audio
    // engine, to have the same filter open.
    HANDLE h = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) *error = GetLastError();
    return h;
}
BOOL systemIoControl(HANDLE handle, DWORD code, void* in, DWORD in_bytes, void* out, DWORD out_bytes, DWORD* bytes,
                     OVERLAPPED* overlapped) {
    return DeviceIoControl(handle, code, in, in_bytes, out, out_bytes, bytes, overlapped);
}
BOOL systemResult(HANDLE handle, OVERLAPPED* overlapped, DWORD* bytes, BOOL wait) {
    return GetOverlappedResult(handle, overlapped, bytes, wait);
}
BOOL systemCancel(HANDLE handle, OVERLAPPED* overlapped) { return CancelIoEx(handle, overlapped); }
DWORD systemCreatePin(HANDLE filter, KSPIN_CONNECT* connect, ACCESS_MASK access, HANDLE* pin) {
    return KsCreatePin(filter, connect, access, pin);
}
void systemClose(HANDLE handle) { CloseHandle(handle); }
double systemSeconds() {
    // The counter's frequency is fixed while the system runs, so it is read once, on the first
    // call, and kept as a factor.
    static const double scale = [] {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        return 1.0 / double(frequency.QuadPart);
    }();
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return double(c.QuadPart) * scale;
}
BOOL systemSetTimer(HANDLE timer, const LARGE_INTEGER* due) {
    // A period of 0 makes the timer fire once, so it has to be set again for each wait.
    return SetWaitableTimer(timer, due, 0, nullptr, nullptr, FALSE);
}
// Returns when either event is signalled. If both are, the lower index is reported, so the order
// of the array decides which one wins.
DWORD systemWait(const HANDLE events[2], DWORD ms) { return WaitForMultipleObjects(2, events, FALSE, ms); }

// Filled by position, so the entries must stay in the order of Driver's fields.
const Driver kSystem = {audio_ks_find_filter,     systemOpen,  systemIoControl, systemResult,   systemCancel,
                        systemCreatePin, systemClose, systemSeconds,   systemSetTimer, systemWait};
const Driver* g_driver = &kSystem;

}  // namespace

const Driver& driver() { return *g_driver; }
// The table is kept by pointer, not copied, so another driver's table must outlive its use.
// Falling back to the system's table means driver() never dereferences null.
void set_driver(const Driver* other) { g_driver = other ? other : &kSystem; }

ULONG audio_ks_pin_count(HANDLE filter, HANDLE event) {
    ULONG count = 0;
    DWORD returned = 0;
    // The count belongs to the filter as a whole, so pin 0 is just a filler in the request. A
    // failed request reads as no pins, which leaves callers' loops with nothing to do.
    if (pin_property(filter, event, 0, KSPROPSETID_Pin, KSPROPERTY_PIN_CTYPES, &count, sizeof count, &returned) != 0)
        return 0;
    return std::min(count, kMostPins);
}

// Fails only when the data flow or the communication type cannot be read, as a pin cannot be
// judged without them. The instance counts, interfaces, ranges and name are optional and keep
// their defaults when the driver does not answer.
bool audio_ks_pin_info(HANDLE filter, HANDLE event, ULONG pin, AudioKsPinInfo* info) {
    *info = AudioKsPinInfo{};
    info->id = pin;
    DWORD returned = 0;
    if (pin_property(filter, event, pin, KSPROPSETID_Pin, KSPROPERTY_PIN_DATAFLOW, &info->data_flow, 4, &returned) !=
            0 ||
        pin_property(filter, event, pin, KSPROPSETID_Pin, KSPROPERTY_PIN_COMMUNICATION, &info->communication, 4,
                     &returned) != 0) {
        return false;
    }
    info->valid = true;
    KSPIN_CINSTANCES instances{};
    if (pin_property(filter, event, pin, KSPROPSETID_Pin, KSPROPERTY_PIN_CINSTANCES, &instances, sizeof instances,
                     &returned) == 0) {
        info->instances.known = true;
        info->instances.possible = instances.PossibleCount;
        info->instances.current = instances.CurrentCount;
    }
    if (pin_property(filter, event, pin, KSPROPSETID_Pin, KSPROPERTY_PIN_GLOBALCINSTANCES, &instances,
                     sizeof instances, &returned) == 0) {
        info->instances.global_known = true;
        info->instances.global_possible = instances.PossibleCount;
        info->instances.global_current = instances.CurrentCount;
    }
    std::vector<uint8_t> items;
    if (multiple(filter, event, pin, KSPROPERTY_PIN_INTERFACES, &items) == 0 && items.size() >= sizeof(KSMULTIPLE_ITEM)) {
        const auto* head = reinterpret_cast<const KSMULTIPLE_ITEM*>(items.data());
        // The driver's own count is trusted only as far as the returned bytes reach: 56 bytes hold
        // an 8-byte header and two 24-byte identifiers, so a claimed count of 5 is cut to 2.
        const size_t room = (items.size() - sizeof(KSMULTIPLE_ITEM)) / sizeof(KSIDENTIFIER);
        const size_t count = std::min<size_t>(head->Count, room);
        const auto* ids = reinterpret_cast<const KSIDENTIFIER*>(head + 1);
        for (size_t i = 0; i < count; ++i) {
            if (!IsEqualGUID(ids[i].Set, KSINTERFACESETID_Standard)) continue;
            // The same numbers audio_ks_create_pin puts in its request: 1 is looped streaming,
            // which the WaveRT mode needs, and 0 is standard streaming.
            if (ids[i].Id == 1) info->looped = true;
            if (ids[i].Id == 0) info->standard = true;
        }
    }
    if (multiple(filter, event, pin, KSPROPERTY_PIN_DATARANGES, &items) == 0)
        info->ranges = audio_ks_ranges(items.data(), items.size());
    wchar_t name[128] = {};
    // One character of the zeroed array is held back from the driver, leaving room for 127. The
    // length is also limited by the bytes returned, so a name without a terminator ends in the
    // right place: 20 bytes give at most 10 characters.
    if (pin_property(filter, event, pin, KSPROPSETID_Pin, KSPROPERTY_PIN_NAME, name, sizeof name - sizeof(wchar_t),
                     &returned) == 0) {
        info->name.assign(name, wcsnlen(name, std::min<size_t>(returned / sizeof(wchar_t), 127)));
    }
    return true;
}

// Goes from the default render endpoint to its topology, across the endpoint's connector to the
// adapter's part, and from there walks to the sink pins. The calling thread must have COM
// initialised. A friendly name that cannot be read only leaves the name empty.
bool audio_ks_find_filter(AudioKsEndpoint* e, std::string* message, HANDLE event) {
    *e = AudioKsEndpoint{};
    char text[160];
    IMMDeviceEnumerator* enumerator = nullptr;
    HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                  reinterpret_cast<void**>(&enumerator));
    if (FAILED(hr)) {
        *message = hresultMessage(text, sizeof text, "no MMDevice enumerator (0x%08lX)", hr);
        return false;
    }
    IMMDevice* device = nullptr;
    hr = enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device);
    releaseCom(enumerator);
    if (FAILED(hr)) {
        *message = hresultMessage(text, sizeof text, "no default render device (0x%08lX)", hr);
        return false;
    }
    IPropertyStore* store = nullptr;
    if (SUCCEEDED(device->OpenPropertyStore(STGM_READ, &store))) {
        PROPVARIANT value;
        PropVariantInit(&value);
        if (SUCCEEDED(store->GetValue(PKEY_Device_FriendlyName, &value)) && value.vt == VT_LPWSTR && value.pwszVal)
            e->name = value.pwszVal;
        PropVariantClear(&value);
    }
    releaseCom(store);
    IDeviceTopology* topology = nullptr;
    IConnector* connector = nullptr;
    IConnector* connected = nullptr;
    IPart* part = nullptr;
    hr = device->Activate(__uuidof(IDeviceTopology), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&topology));
    // Each step runs only if the one before it succeeded, and the pointers start as null, so the
    // releases below fit wherever the chain stopped. A connector that is not a part is noted
    // separately because it has its own message.
    if (SUCCEEDED(hr)) hr = topology->GetConnector(0, &connector);
    if (SUCCEEDED(hr)) hr = connector->GetConnectedTo(&connected);
    bool not_part = false;
    if (SUCCEEDED(hr)) {
        not_part = FAILED(connected->QueryInterface(__uuidof(IPart), reinterpret_cast<void**>(&part)));
    }
    releaseCom(connected);
    releaseCom(connector);
    releaseCom(topology);
    releaseCom(device);
    if (FAILED(hr)) {
        *message = hresultMessage(text, sizeof text, "no device topology for the endpoint (0x%08lX)", hr);
        return false;
    }
    if (not_part || !part) {
        *message = "no device topology for the endpoint (its connector is not a part)";
        return false;
    }
    UINT local = 0;
    if (SUCCEEDED(part->GetLocalId(&local))) e->local_id = int32_t(local & 0xFFFF);
    e->topology_device = topologyDevice(part);
    audio_ks_topology_walk(part, e);
    releaseCom(part);
    // The search by device instance needs the topology device's path, which is why that was read
    // before the walk. It runs only when the walk ended without pins.
    if (e->sink_pins.empty() && !e->topology_device.empty()) audio_ks_find_by_device(e, event);
    if (!e->sink_pins.empty()) return true;
    *message = "no KS filter with a sink pin behind the default device (not a kernel streaming device?)";
    return false;
}

// Tries the formats in the order given, each with the extensible header and then the plain one,
// and within those WaveRT before standard streaming; the first that opens and sets up wins. The
// stream's filter and control event must already be valid. On failure no pin is left open.
bool audio_ks_open_pin(AudioKsStream& s, const AudioKsPinInfo& info, double period_ms, double* device_latency, std::string* message) {
    const std::vector<AudioKsFormat> candidates = audio_ks_formats(info.ranges);
    if (candidates.empty()) {
        *message = "the pin has no PCM / float format in common (no 16-32 bit, 32-192 kHz range)";
        return false;
    }
    // A mode whose set-up failed once is not tried again on this pin.
    bool allowed[2] = {info.looped, info.standard || !info.looped};  // WaveRT, standard
    DWORD last_error = 0;
    bool attempted = false;
    std::string wavert_failure, standard_failure;
    for (const AudioKsFormat& f : candidates) {
        for (int kind = 0; kind < 2; ++kind) {
            const bool extensible = kind == 0;
            if (!extensible && !audio_ks_plain_format_allowed(f)) continue;
            for (int mode = 0; mode < 2; ++mode) {
                if (!allowed[0] && !allowed[1]) {
                    *message = wavert_failure + (standard_failure.empty() ? "" : "; " + standard_failure);
                    return false;
                }
                if (!allowed[mode]) continue;
                const bool wavert = mode == 0;
                HANDLE pin = nullptr;
                attempted = true;
                const DWORD e = audio_ks_create_pin(s.filter, info.id, f, wavert, extensible, &pin);
                if (e != 0) {
                    last_error = e;
                    if (busyError(e)) {
                        *message = "busy: the pin is in use (the Windows audio engine or another program holds the "
                                   "device): " +
                                   audio_ks_error_text(e);
                        return false;
                    }
                    // A refused format says nothing about the mode itself, so both modes stay
                    // allowed for the next combination. Only a pin that opened and then failed its
                    // set-up rules its mode out.
                    continue;
                }
                // The set-up functions send their requests to s.pin and compute sizes from
                // s.format, so both must be in place before they are called.
                s.pin = pin;
                s.format = f;
                s.pin_state = KSSTATE_STOP;
                // Rounded to the nearest frame with a floor of 16: 3 ms at 44100 Hz is 132.3 and
                // gives 132, while 0.1 ms at 48000 Hz would give 5 and is raised to 16.
                const uint32_t period = std::max<uint32_t>(16, uint32_t(double(f.rate) * period_ms / 1000.0 + 0.5));
                std::string failure;
                if (wavert ? audio_ks_wavert_setup(s, period, device_latency, &failure)
                           : audio_ks_packets_setup(s, period, device_latency, &failure)) {
                    if (!wavert && !wavert_failure.empty()) {
                        audio_ks_log("audio_ks: pin %lu offers looped streaming but %s: using standard streaming",
                            static_cast<unsigned long>(info.id), wavert_failure.c_str());
                    }
                    return true;
                }
                (wavert ? wavert_failure : standard_failure) = failure;
                allowed[mode] = false;
                // Closes the pin before the next attempt, which may otherwise be refused because
                // this one still occupies the pin's only instance.
                audio_ks_close_attempt(s);
            }
        }
    }
    if (!allowed[0] && !allowed[1]) {
        *message = wavert_failure + (standard_failure.empty() ? "" : "; " + standard_failure);
        return false;
    }
    // Drivers may refuse a pin in use with an error that does not say so. If the filter's global
    // count shows every possible instance taken, such as 1 of 1, that is reported instead of a
    // format problem; a possible count of 0 is not taken as full.
    KSPIN_CINSTANCES instances{};
    DWORD returned = 0;
    if (pin_property(s.filter, s.control_event, info.id, KSPROPSETID_Pin, KSPROPERTY_PIN_GLOBALCINSTANCES, &instances,
                     sizeof instances, &returned) == 0 &&
        instances.PossibleCount > 0 && instances.CurrentCount >= instances.PossibleCount) {
        *message = audio_ks_busy_text(instances.CurrentCount, instances.PossibleCount);
        return false;
    }
    *message = "the pin took none of its formats (" + std::to_string(candidates.size()) + " tried, last " +
               (attempted ? audio_ks_error_text(last_error) : std::string("none")) + ")";
    // These two codes do not prove the device is busy, so the message keeps the error text and
    // adds the likely cause as a guess.
    if (last_error == ERROR_BAD_COMMAND || last_error == ERROR_NO_SYSTEM_RESOURCES)
        *message += " - probably busy (another program or the Windows audio engine holds the device)";
    if (!wavert_failure.empty()) *message += "; " + wavert_failure;
    return false;
}

// Undoes one attempt at opening a pin, finished or not, and leaves the filter and control event
// for the next. Each handle is tested and then nulled, so calling it again does nothing.
void audio_ks_close_attempt(AudioKsStream& s) {
    if (s.notification_registered) {
        RtNotificationEventProperty in{};
        in.property.Set = KSPROPSETID_RtAudio;
        in.property.Id = kRtUnregisterNotificationEvent;
        in.property.Flags = KSPROPERTY_TYPE_GET;
        in.event = s.notify_event;
        DWORD returned = 0;
        // Has to come before the pin is closed, because the request is sent through the pin, and
        // before the event is closed, because the driver still knows its handle.
        audio_ks_property(s.pin, s.control_event, &in, sizeof in, nullptr, 0, &returned);
        s.notification_registered = false;
    }
    // Closed ahead of the events, packets and packet memory, which the driver may use for as long
    // as the pin is open. The WaveRT buffer and position register are the driver's mappings, so
    // their pointers are just dropped.
    if (s.pin) driver().close(s.pin);
    s.pin = nullptr;
    s.buffer = nullptr;
    s.buffer_bytes = 0;
    s.position_register = nullptr;
    s.mode = kModeNone;
    if (s.notify_event) CloseHandle(s.notify_event);
    s.notify_event = nullptr;
    if (s.timer) CloseHandle(s.timer);
    s.timer = nullptr;
    for (Packet& p : s.packets) {
        if (p.event) CloseHandle(p.event);
        p = Packet{};
    }
    if (s.packet_memory) VirtualFree(s.packet_memory, 0, MEM_RELEASE);
    s.packet_memory = nullptr;
}

}  // namespace audio_ks
