// The kernel-streaming units' shared parts: the stream context, the property requests, the
// filter search and the pin set-up. The WaveRT property set's ids and records are declared
// here from their documented layout: the MinGW-w64 headers do not carry them.
#pragma once

#include <windows.h>

#include <mmreg.h>
#include <objbase.h>
#include <winioctl.h>

#include <ks.h>
#include <ksmedia.h>

#include <atomic>
#include <string>
#include <vector>

#include "pc/audio/audio_ks.h"
#include "pc/audio/audio_ks_rules.h"

namespace audio_ks {

// The WaveRT property set (KSPROPSETID_RtAudio).
enum RtAudioProperty : ULONG {
    kRtBuffer = 1,
    kRtHwLatency = 2,
    kRtPositionRegister = 3,
    kRtBufferWithNotification = 5,
    kRtRegisterNotificationEvent = 6,
    kRtUnregisterNotificationEvent = 7,
};
struct RtBufferProperty {
    KSPROPERTY property;
    void* base_address;
    ULONG requested_size;
};
struct RtBufferPropertyWithNotification {
    KSPROPERTY property;
    void* base_address;
    ULONG requested_size;
    ULONG notification_count;
};
struct RtBuffer {
    void* address;
    ULONG actual_size;
    BOOL call_memory_barrier;
};
struct RtHwLatency {
    ULONG fifo_size;
    ULONG chipset_delay;
    ULONG codec_delay;
};
struct RtHwRegisterProperty {
    KSPROPERTY property;
    void* base_address;
};
struct RtHwRegister {
    void* address;
    ULONG width;
    ULONGLONG numerator;
    ULONGLONG denominator;
    ULONG accuracy;
};
struct RtNotificationEventProperty {
    KSPROPERTY property;
    HANDLE event;
};

struct AudioKsEndpoint {
    std::wstring name;
    std::wstring filter_path;
    std::vector<ULONG> sink_pins;
    std::wstring topology_device;
    int32_t local_id = -1;
    bool found_by_device = false;
};

struct AudioKsPinInfo {
    ULONG id = 0;
    bool valid = false;
    ULONG data_flow = 0, communication = 0;
    AudioKsInstances instances;
    bool looped = false, standard = false;
    std::vector<AudioKsDataRange> ranges;
    std::wstring name;
};

enum Mode { kModeNone = 0, kModeEvent = 1, kModePolled = 2, kModeStandard = 3 };

struct Packet {
    KSSTREAM_HEADER header;
    OVERLAPPED overlapped;
    HANDLE event;
    uint8_t* data;
    bool in_flight;
};

struct AudioKsStream {
    HANDLE filter = nullptr, pin = nullptr;
    HANDLE control_event = nullptr, render_event = nullptr, stop_event = nullptr, ready_event = nullptr;
    HANDLE notify_event = nullptr, timer = nullptr;
    int mode = kModeNone;
    AudioKsFormat format;
    int32_t pin_state = 0;
    bool notification_registered = false;
    uint8_t* buffer = nullptr;
    uint32_t buffer_bytes = 0;
    bool barrier = false;
    volatile ULONG* position_register = nullptr;
    uint32_t fill_target = 0;
    Packet packets[4] = {};
    void* packet_memory = nullptr;
    uint32_t packet_bytes = 0;
    uint32_t period_frames = 0, buffer_frames = 0;
    uint32_t fifo_bytes = 0;

    audio_ks_render_fn render = nullptr;
    void* user = nullptr;
    HANDLE thread = nullptr;
    bool mmcss = false;
    std::vector<float> frames;
    std::string device;
    uint32_t instances = 0;
    std::atomic<uint32_t> periods{0};
    std::atomic<uint32_t> underruns{0};
    double first_underrun = 0.0;
    AudioKsStorm storm;
    double start_time = 0.0;
    int stop_reason = 0;
    DWORD stop_code = 0;
    std::atomic<bool> failed{false};
    bool busy = false;
    AudioKsTimingStats window;
    double window_start = 0.0;
    AudioKsTimingStats published;
    double published_end = 0.0;
    std::atomic<uint32_t> sequence{0};
};

AudioKsStream& stream();
void audio_ks_log(const char* format, ...);
std::string audio_ks_error_text(DWORD code);
std::string utf8(const std::wstring& text);

// A property request on a handle: 0, ERROR_MORE_DATA with the bytes, or the Windows error.
DWORD audio_ks_property(HANDLE handle, HANDLE event, const void* in, DWORD in_bytes, void* out, DWORD out_bytes,
               DWORD* returned);
DWORD pin_property(HANDLE filter, HANDLE event, ULONG pin, const GUID& set, ULONG id, void* out, DWORD out_bytes,
                   DWORD* returned);
DWORD simple_property(HANDLE handle, HANDLE event, const GUID& set, ULONG id, ULONG flags, void* data, DWORD bytes,
                      DWORD* returned);

// The calls that reach the driver: the endpoint search, opening the filter, its I/O controls
// and their completion, creating a pin and closing a filter or pin handle; with them the clock
// the render loops read and their waits (the stop event and one other, or a timeout), by which
// the device's time passes. The system's calls unless another driver was given.
struct Driver {
    bool (*find_filter)(AudioKsEndpoint* endpoint, std::string* message, HANDLE event);
    HANDLE (*open)(const wchar_t* path, DWORD* error);  // INVALID_HANDLE_VALUE with the error
    BOOL (*io_control)(HANDLE handle, DWORD code, void* in, DWORD in_bytes, void* out, DWORD out_bytes, DWORD* bytes,
                       OVERLAPPED* overlapped);
    BOOL (*overlapped_result)(HANDLE handle, OVERLAPPED* overlapped, DWORD* bytes, BOOL wait);
    BOOL (*cancel)(HANDLE handle, OVERLAPPED* overlapped);
    DWORD (*create_pin)(HANDLE filter, KSPIN_CONNECT* connect, ACCESS_MASK access, HANDLE* pin);
    void (*close)(HANDLE handle);
    double (*seconds)();
    BOOL (*set_timer)(HANDLE timer, const LARGE_INTEGER* due);
    DWORD (*wait)(const HANDLE events[2], DWORD ms);  // WAIT_OBJECT_0 + index or WAIT_TIMEOUT
};
const Driver& driver();
// Another driver's calls in place of the system's (nullptr: the system's again); only while no
// stream runs.
void set_driver(const Driver* other);

bool audio_ks_find_filter(AudioKsEndpoint* endpoint, std::string* message, HANDLE event);
HANDLE audio_ks_open_filter(const std::wstring& path, DWORD* error);
ULONG audio_ks_pin_count(HANDLE filter, HANDLE event);
bool audio_ks_pin_info(HANDLE filter, HANDLE event, ULONG pin, AudioKsPinInfo* info);
bool audio_ks_open_pin(AudioKsStream& s, const AudioKsPinInfo& info, double period_ms, double* device_latency, std::string* message);
void audio_ks_close_attempt(AudioKsStream& s);

}  // namespace audio_ks
