/*
 * Stands in for the audio driver behind audio_ks: install registers a table of functions that all
 * answer from one State under one mutex. A pin is reached through open and then createPin, and set
 * up through ioControl, which passes property requests to a handler chosen by handle and property
 * set. It is fed through a shared buffer or by queued stream writes. Time moves only in wait,
 * which calls advance in small steps to play data, move the position and set events. The test's
 * side grants time with allow and reads copies of what was recorded.
 */
#include "ks_test_filter.h"

#include <algorithm>
#include <cstring>

namespace ks_test_filter {
namespace {

// Made-up values that name no kernel object. The functions here only compare them, so they must
// not reach real system calls such as CloseHandle.
HANDLE const kFilter = reinterpret_cast<HANDLE>(uintptr_t(0x6B730010));
HANDLE const kPin = reinterpret_cast<HANDLE>(uintptr_t(0x6B730020));
const wchar_t* const kPath = L"\\\\?\\root#media#0000#{6994ad04-93ef-11d0-a3cc-00a0c9223196}\\wave";
constexpr DWORD kPending = ERROR_IO_PENDING;

// Both pointers belong to the caller and must stay valid until the write is completed, cancelled
// or aborted by closing the pin.
struct Queued {
    OVERLAPPED* overlapped;
    KSSTREAM_HEADER* header;
};

struct State {
    std::mutex lock;
    Config config;
    std::vector<Attempt> attempts;
    std::vector<int> states;
    std::vector<uint8_t> played;
    std::vector<size_t> pin_starts;
    bool filter_open = false, pin_open = false, running = false;
    Attempt format;
    uint32_t block = 0;
    bool looped = false;
    uint8_t* buffer = nullptr;
    uint32_t buffer_bytes = 0;
    HANDLE notify = nullptr;
    // Play position in bytes within the buffer. Its address is handed out as the position
    // register, so it can be read without the lock, hence volatile.
    volatile ULONG position = 0;
    std::vector<Queued> queue;
    // The device's time: it passes only while the render loop waits, and no further than the
    // test allows.
    double clock = 1.0, allowed = 0.0, device_time = 0.0, due = 0.0;
    // Frame counts since the pin was last set running: captured is how far the device has got,
    // skipped the part of it that was jumped over and never played.
    uint64_t captured = 0, skipped = 0;
    HANDLE timer = nullptr, allow_event = nullptr;
    double timer_due = 0.0;
    // The first two are armed by the test and cleared by the device once used; halted stays until
    // a new pin is created or install is called.
    bool drop = false, burst = false, halted = false;
    uint32_t jump = 0;
    uint32_t dropped = 0;
};

// Built on first use and kept for the whole process. Helpers that take a State& expect the caller
// to hold its lock already, and the mutex is not recursive.
State& state() {
    static State s;
    return s;
}

void finish(OVERLAPPED* o, DWORD error, DWORD bytes) {
    // The status is stored before the event is set, so that a waiter that wakes finds the result
    // in place.
    o->Internal = error;
    o->InternalHigh = bytes;
    SetEvent(o->hEvent);
}

// Plays what was written: a WaveRT buffer frame by frame (each frame kept as it passes, the
// position register moved, the notification given at each half), or the queued packets one
// after another.
void deviceWaveRt(State& s, uint64_t frames, uint64_t& captured) {
    const uint32_t buffer_frames = s.buffer_bytes / s.block;
    // Serves as a divisor below, so the buffer must hold at least two frames.
    const uint32_t half = buffer_frames / 2;
    for (; captured < frames; ++captured) {
        const uint8_t* from = s.buffer + size_t(captured % buffer_frames) * s.block;
        s.played.insert(s.played.end(), from, from + s.block);
        // With 960 frames of 4 bytes, half is 480: after frame 479 the position becomes 1920 and
        // the event is set, and after frame 959 the position wraps to 0 and it is set again.
        if ((captured + 1) % half != 0 || !s.notify) continue;
        s.position = ULONG((captured + 1) % buffer_frames * s.block);  // where the notification finds it
        // Only the event is left out; the position has already moved, as it would for a
        // notification that got lost.
        if (s.drop) {
            s.drop = false;
            ++s.dropped;
        }
        else SetEvent(s.notify);
    }
    // Covers the frames since the last half boundary, and the case where no event is registered.
    s.position = ULONG(frames % buffer_frames * s.block);
}

void completeHead(State& s) {
    // Copied out because the erase would leave a reference to the front entry pointing at
    // something else.
    const Queued q = s.queue.front();
    s.queue.erase(s.queue.begin());
    const auto* data = static_cast<const uint8_t*>(q.header->Data);
    // The data is taken before finish, since the caller may reuse the packet as soon as its event
    // is set.
    s.played.insert(s.played.end(), data, data + q.header->DataUsed);
    finish(q.overlapped, 0, q.header->DataUsed);
}

void deviceStandard(State& s, double now, double& due) {
    if (s.burst) {
        s.burst = false;
        // Back all at once, the current packet's event last.
        std::vector<Queued> all = s.queue;
        for (Queued& q : all) {
            const auto* data = static_cast<const uint8_t*>(q.header->Data);
            s.played.insert(s.played.end(), data, data + q.header->DataUsed);
            // Every status is written before the first event is set, so whichever event wakes the
            // caller, it finds all the packets done.
            q.overlapped->Internal = 0;
            q.overlapped->InternalHigh = q.header->DataUsed;
        }
        s.queue.clear();
        for (size_t i = all.size(); i-- > 0;) SetEvent(all[i].overlapped->hEvent);
        due = 0.0;
        return;
    }
    while (!s.queue.empty()) {
        const double length = double(s.queue.front().header->DataUsed / s.block) / s.format.rate;
        // A due of 0.0 means no packet is in progress, so this one starts now. A packet of 480
        // frames at 48000 lasts 0.01 s.
        if (due == 0.0) due = now + length;
        if (now < due) return;
        completeHead(s);
        // The next packet is timed from the end of the last one, not from now, so the step size
        // does not add up to drift: due 0.010 seen at 0.0105 gives 0.020. Lateness carried over is
        // limited to 2 ms.
        due = s.queue.empty() ? 0.0 : std::max(due, now - 0.002) + length;
    }
}

// The device plays for dt seconds of its time (nothing while halted).
void advance(State& s, double dt) {
    // The clock and the allowance move even when nothing is playing, so timeouts and timers in
    // wait still run out.
    s.clock += dt;
    s.allowed -= dt;
    if (!s.running || s.halted) return;
    s.device_time += dt;
    const uint32_t skip = s.jump;
    s.jump = 0;
    // The jump is added to captured and, through skipped, to the target below. Both shift by the
    // same amount, so the frames jumped over are neither recorded nor notified.
    s.captured += skip;  // not played: the position moves on at once
    s.skipped += skip;
    // Computed from the total time rather than summed per step: at 44100 a half-millisecond step
    // is 22.05 frames, and cutting each step to 22 would fall behind.
    const uint64_t frames = uint64_t(s.device_time * s.format.rate) + s.skipped;
    // A buffer exists only after the looped pin's buffer request, so its presence tells the two
    // ways of streaming apart.
    if (s.buffer) deviceWaveRt(s, frames, s.captured);
    else deviceStandard(s, s.device_time, s.due);
}

double seconds() {
    std::lock_guard guard(state().lock);
    return state().clock;
}

BOOL setTimer(HANDLE timer, const LARGE_INTEGER* due) {
    State& s = state();
    std::lock_guard guard(s.lock);
    s.timer = timer;
    // A relative due time is negative and in 100-ns units: -30000 becomes 0.003 s from now. The
    // timer handle is only remembered, and wait reports it as signalled by comparing the clock.
    s.timer_due = s.clock + double(-due->QuadPart) / 1e7;
    return TRUE;
}

// The render loop's wait: the device's time moves on in half-millisecond steps until one of the
// events is set, the timeout has passed or the time the test allowed is used up (then it waits
// for more, or for the stop).
DWORD wait(const HANDLE events[2], DWORD ms) {
    State& s = state();
    constexpr double kStep = 0.0005;
    // The timeout is counted in device time, so real time spent waiting for an allowance does not
    // use it up.
    double left = ms / 1000.0;
    for (;;) {
        // Polled without blocking before each step, so an event set by the last advance is seen
        // before more time passes. If both are set, the lower index, events[0], is reported.
        const DWORD w = WaitForMultipleObjects(2, events, FALSE, 0);
        if (w != WAIT_TIMEOUT) return w;
        std::unique_lock guard(s.lock);
        // The timer is never really signalled, so its expiry is worked out here. Forgetting the
        // handle makes it fire once per setTimer.
        if (events[1] == s.timer && s.clock >= s.timer_due - 1e-9) {
            s.timer = nullptr;
            return WAIT_OBJECT_0 + 1;
        }
        if (left <= 1e-9) return WAIT_TIMEOUT;
        if (s.allowed <= 1e-9) {
            const HANDLE more[2] = {events[0], s.allow_event};
            // The lock must be released before blocking, because allow needs it to grant more time
            // and would otherwise never get through.
            guard.unlock();
            if (WaitForMultipleObjects(2, more, FALSE, INFINITE) == WAIT_OBJECT_0) return WAIT_OBJECT_0;
            continue;
        }
        // The step never passes the timeout or the allowance: with 1.2 ms left and ample allowance
        // the steps are 0.5, 0.5 and 0.2 ms.
        double dt = std::min({kStep, left, s.allowed});
        if (events[1] == s.timer) dt = std::min(dt, std::max(s.timer_due - s.clock, 1e-9));
        advance(s, dt);
        left -= dt;
    }
}

void stopDevice(State& s) { s.running = false; }

// The needed size is reported even when the buffer is too small, so a caller can ask with no
// buffer first, get ERROR_MORE_DATA and the size, and then ask again.
DWORD reply(void* out, DWORD out_bytes, const void* data, DWORD size, DWORD* bytes) {
    *bytes = size;
    if (out_bytes < size || (size && !out)) return ERROR_MORE_DATA;
    std::memcpy(out, data, size);
    return 0;
}

template <typename T>
DWORD replyValue(void* out, DWORD out_bytes, const T& value, DWORD* bytes) {
    return reply(out, out_bytes, &value, sizeof value, bytes);
}

bool rangeAccepts(const Range& r, const Attempt& a) {
    if (a.is_float ? !r.is_float : !r.pcm) return false;
    // A negative maximum means no limit on channels; dataRanges then reports it as the largest
    // ULONG.
    if (r.max_channels >= 0 && a.channels > uint32_t(r.max_channels)) return false;
    return a.bits >= r.min_bits && a.bits <= r.max_bits && a.rate >= r.min_rate && a.rate <= r.max_rate;
}

std::vector<uint8_t> dataRanges(const Config& c) {
    std::vector<uint8_t> out(sizeof(KSMULTIPLE_ITEM) + c.ranges.size() * sizeof(KSDATARANGE_AUDIO), 0);
    auto* head = reinterpret_cast<KSMULTIPLE_ITEM*>(out.data());
    head->Size = ULONG(out.size());
    head->Count = ULONG(c.ranges.size());
    auto* item = reinterpret_cast<KSDATARANGE_AUDIO*>(head + 1);
    for (const Range& r : c.ranges) {
        item->DataRange.FormatSize = sizeof(KSDATARANGE_AUDIO);
        item->DataRange.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
        // A range that takes both PCM and float is given the all-zero subformat, which kernel
        // streaming treats as a wildcard.
        item->DataRange.SubFormat = r.pcm && r.is_float ? GUID{} : r.is_float ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT
                                                                                : KSDATAFORMAT_SUBTYPE_PCM;
        item->DataRange.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
        item->MaximumChannels = ULONG(r.max_channels);
        item->MinimumBitsPerSample = r.min_bits;
        item->MaximumBitsPerSample = r.max_bits;
        item->MinimumSampleFrequency = r.min_rate;
        item->MaximumSampleFrequency = r.max_rate;
        ++item;
    }
    return out;
}

DWORD pinProperty(State& s, const KSP_PIN& p, void* out, DWORD out_bytes, DWORD* bytes) {
    // The number of pin types is a question about the filter as a whole, so it is answered
    // whatever the pin id.
    if (p.PinId > 1 && p.Property.Id != KSPROPERTY_PIN_CTYPES) return ERROR_NOT_FOUND;
    const bool sink = p.PinId == 1;
    switch (p.Property.Id) {
    case KSPROPERTY_PIN_CTYPES: return replyValue(out, out_bytes, ULONG(2), bytes);
    case KSPROPERTY_PIN_DATAFLOW:
        return replyValue(out, out_bytes, ULONG(sink ? KSPIN_DATAFLOW_IN : KSPIN_DATAFLOW_OUT), bytes);
    case KSPROPERTY_PIN_COMMUNICATION:
        return replyValue(out, out_bytes, ULONG(sink ? KSPIN_COMMUNICATION_SINK : KSPIN_COMMUNICATION_NONE), bytes);
    case KSPROPERTY_PIN_CINSTANCES:
    case KSPROPERTY_PIN_GLOBALCINSTANCES: {
        KSPIN_CINSTANCES c{};
        c.PossibleCount = s.config.possible;
        // Our own open pin is counted on top of the configured number: with the defaults the sink
        // shows 0 of 1 before createPin and 1 of 1 after it.
        c.CurrentCount = s.config.current + (s.pin_open ? 1 : 0);
        return replyValue(out, out_bytes, c, bytes);
    }
    case KSPROPERTY_PIN_INTERFACES: {
        std::vector<KSIDENTIFIER> ids;
        // Id 1 is the looped interface and 0 the standard one. Looped is listed first when both
        // are configured, and pin 0 lists neither.
        for (ULONG id : {1u, 0u}) {
            if (!sink || !(id == 1 ? s.config.looped : s.config.standard)) continue;
            KSIDENTIFIER k{};
            k.Set = KSINTERFACESETID_Standard;
            k.Id = id;
            ids.push_back(k);
        }
        std::vector<uint8_t> data(sizeof(KSMULTIPLE_ITEM) + ids.size() * sizeof(KSIDENTIFIER));
        auto* head = reinterpret_cast<KSMULTIPLE_ITEM*>(data.data());
        head->Size = ULONG(data.size());
        head->Count = ULONG(ids.size());
        if (!ids.empty()) std::memcpy(head + 1, ids.data(), ids.size() * sizeof(KSIDENTIFIER));
        return reply(out, out_bytes, data.data(), DWORD(data.size()), bytes);
    }
    case KSPROPERTY_PIN_DATARANGES: {
        // Config{{}} has an empty range list, so pin 0 answers with a header whose count is 0.
        const std::vector<uint8_t> data = sink ? dataRanges(s.config) : dataRanges(Config{{}});
        return reply(out, out_bytes, data.data(), DWORD(data.size()), bytes);
    }
    case KSPROPERTY_PIN_NAME: {
        static const wchar_t name[] = L"Speaker sink";
        return reply(out, out_bytes, name, sizeof name, bytes);
    }
    default: return ERROR_NOT_FOUND;
    }
}

void freeBuffer(State& s) {
    if (s.buffer) VirtualFree(s.buffer, 0, MEM_RELEASE);
    s.buffer = nullptr;
    s.buffer_bytes = 0;
}

DWORD rtProperty(State& s, const void* in, DWORD in_bytes, void* out, DWORD out_bytes, DWORD* bytes) {
    const auto* p = static_cast<const KSPROPERTY*>(in);
    using namespace audio_ks;
    switch (p->Id) {
    case kRtBufferWithNotification:
    case kRtBuffer: {
        // Refusing only the request with notification leaves the plain buffer request open to a
        // caller that wants to fall back.
        if (!s.config.buffer || (p->Id == kRtBufferWithNotification && !s.config.notification)) return ERROR_NOT_FOUND;
        if (in_bytes < sizeof(RtBufferProperty)) return ERROR_INVALID_PARAMETER;
        const ULONG size = static_cast<const RtBufferProperty*>(in)->requested_size;
        // There is one buffer at a time, so a new request ends the life of any address given out
        // earlier.
        freeBuffer(s);
        s.buffer = static_cast<uint8_t*>(VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        s.buffer_bytes = size;
        std::memset(s.buffer, 0x55, size);  // what a driver's fresh buffer may hold
        RtBuffer b{};
        b.address = s.buffer;
        b.actual_size = size;
        return replyValue(out, out_bytes, b, bytes);
    }
    case kRtRegisterNotificationEvent:
        if (in_bytes < sizeof(RtNotificationEventProperty)) return ERROR_INVALID_PARAMETER;
        // The caller's handle is stored as it is, so it must stay valid until it is unregistered
        // or the pin is closed.
        s.notify = static_cast<const RtNotificationEventProperty*>(in)->event;
        *bytes = 0;
        return 0;
    case kRtUnregisterNotificationEvent:
        s.notify = nullptr;
        *bytes = 0;
        return 0;
    case kRtPositionRegister: {
        if (!s.config.position_register) return ERROR_NOT_FOUND;
        RtHwRegister r{};
        r.address = const_cast<ULONG*>(&s.position);
        r.width = 32;
        return replyValue(out, out_bytes, r, bytes);
    }
    case kRtHwLatency: {
        if (!s.config.fifo_bytes) return ERROR_NOT_FOUND;
        RtHwLatency l{};
        l.fifo_size = s.config.fifo_bytes;
        l.chipset_delay = 10000;
        l.codec_delay = 5000;
        return replyValue(out, out_bytes, l, bytes);
    }
    default: return ERROR_NOT_FOUND;
    }
}

DWORD stateProperty(State& s, void* out, DWORD out_bytes, DWORD* bytes) {
    if (out_bytes < sizeof(KSSTATE)) return ERROR_INVALID_PARAMETER;
    // For a set request the new value arrives in what DeviceIoControl calls the output buffer.
    const KSSTATE value = *static_cast<const KSSTATE*>(out);
    s.states.push_back(int(value));
    *bytes = 0;
    // A fresh start counts time and frames from zero. A repeated RUN changes nothing but the
    // recorded list of states.
    if (value == KSSTATE_RUN && !s.running) {
        s.running = true;
        s.device_time = 0.0;
        s.due = 0.0;
        s.captured = s.skipped = 0;
    } else if (value != KSSTATE_RUN) {
        // Stopping leaves queued packets pending; they finish after the next RUN, or when they are
        // cancelled or the pin is closed.
        stopDevice(s);
    }
    return 0;
}

DWORD property(State& s, HANDLE h, const void* in, DWORD in_bytes, void* out, DWORD out_bytes, DWORD* bytes) {
    if (in_bytes < sizeof(KSPROPERTY)) return ERROR_INVALID_PARAMETER;
    const auto* p = static_cast<const KSPROPERTY*>(in);
    if (h == kFilter) {
        if (!IsEqualGUID(p->Set, KSPROPSETID_Pin) || in_bytes < sizeof(KSP_PIN)) return ERROR_SET_NOT_FOUND;
        return pinProperty(s, *static_cast<const KSP_PIN*>(in), out, out_bytes, bytes);
    }
    if (IsEqualGUID(p->Set, KSPROPSETID_Connection) && p->Id == KSPROPERTY_CONNECTION_STATE &&
        p->Flags == KSPROPERTY_TYPE_SET)
        return stateProperty(s, out, out_bytes, bytes);
    if (IsEqualGUID(p->Set, KSPROPSETID_RtAudio)) {
        // A pin on the standard interface has no WaveRT properties, so the whole set is reported
        // as missing there.
        if (!s.looped) return ERROR_SET_NOT_FOUND;
        return rtProperty(s, in, in_bytes, out, out_bytes, bytes);
    }
    if (IsEqualGUID(p->Set, KSPROPSETID_Audio) && p->Id == KSPROPERTY_AUDIO_POSITION) {
        KSAUDIO_POSITION position{};
        // The same value the position register shows. Only deviceWaveRt advances it, so for queued
        // packets it stays 0.
        position.PlayOffset = s.position;
        return replyValue(out, out_bytes, position, bytes);
    }
    if (IsEqualGUID(p->Set, KSPROPSETID_Audio) && p->Id == KSPROPERTY_AUDIO_LATENCY) {
        KSTIME t{};
        t.Time = 20000;  // 2 ms in 100-ns units
        t.Numerator = 1;
        t.Denominator = 1;
        return replyValue(out, out_bytes, t, bytes);
    }
    return ERROR_SET_NOT_FOUND;
}

bool findFilter(audio_ks::AudioKsEndpoint* e, std::string*, HANDLE) {
    *e = audio_ks::AudioKsEndpoint{};
    e->name = L"Test speakers";
    e->filter_path = kPath;
    // Must agree with pinProperty and createPin, which treat pin 1 as the sink.
    e->sink_pins = {1};
    e->topology_device = L"\\\\?\\root#media#0000#{6994ad04-93ef-11d0-a3cc-00a0c9223196}\\topology";
    e->local_id = 0;
    return true;
}

HANDLE open(const wchar_t* path, DWORD* error) {
    State& s = state();
    std::lock_guard guard(s.lock);
    if (std::wcscmp(path, kPath) != 0 || !s.config.opens) {
        *error = ERROR_FILE_NOT_FOUND;
        return INVALID_HANDLE_VALUE;
    }
    s.filter_open = true;
    return kFilter;
}

BOOL ioControl(HANDLE h, DWORD code, void* in, DWORD in_bytes, void* out, DWORD out_bytes, DWORD* bytes,
               OVERLAPPED* o) {
    State& s = state();
    std::lock_guard guard(s.lock);
    if ((h != kFilter || !s.filter_open) && (h != kPin || !s.pin_open)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (code == IOCTL_KS_WRITE_STREAM && h == kPin && out_bytes >= sizeof(KSSTREAM_HEADER)) {
        // The write stays pending and is later finished by the device, cancel or close. Until then
        // this marker makes overlappedResult report it as incomplete.
        o->Internal = kPending;
        o->InternalHigh = 0;
        s.queue.push_back(Queued{o, static_cast<KSSTREAM_HEADER*>(out)});
        SetLastError(ERROR_IO_PENDING);
        return FALSE;
    }
    if (code != IOCTL_KS_PROPERTY) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    DWORD returned = 0;
    const DWORD e = property(s, h, in, in_bytes, out, out_bytes, &returned);
    *bytes = returned;
    // Answered later, as a driver's request is.
    finish(o, e, returned);
    // The request is in fact already finished, but the caller is told it is pending, so it has to
    // collect the result and any error through overlappedResult.
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
}

BOOL overlappedResult(HANDLE, OVERLAPPED* o, DWORD* bytes, BOOL wait) {
    // Waits before taking the lock, because whatever finishes the request needs that lock.
    if (wait) WaitForSingleObject(o->hEvent, INFINITE);
    std::lock_guard guard(state().lock);
    if (o->Internal == kPending) {
        SetLastError(ERROR_IO_INCOMPLETE);
        return FALSE;
    }
    *bytes = DWORD(o->InternalHigh);
    if (o->Internal != 0) {
        SetLastError(DWORD(o->Internal));
        return FALSE;
    }
    return TRUE;
}

BOOL cancel(HANDLE, OVERLAPPED* o) {
    State& s = state();
    std::lock_guard guard(s.lock);
    for (size_t i = 0; i < s.queue.size(); ++i) {
        if (s.queue[i].overlapped != o) continue;
        s.queue.erase(s.queue.begin() + std::ptrdiff_t(i));
        finish(o, ERROR_OPERATION_ABORTED, 0);
        return TRUE;
    }
    // Property requests are finished before ioControl returns, so only queued stream writes can be
    // found here.
    SetLastError(ERROR_NOT_FOUND);
    return FALSE;
}

DWORD createPin(HANDLE filter, KSPIN_CONNECT* connect, ACCESS_MASK, HANDLE* pin) {
    State& s = state();
    std::lock_guard guard(s.lock);
    if (filter != kFilter || !s.filter_open) return ERROR_INVALID_HANDLE;
    // The connection block, the data format and the wave format lie directly one after another in
    // memory.
    const auto* format = reinterpret_cast<const KSDATAFORMAT*>(connect + 1);
    const auto* wave = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(format + 1);
    Attempt a;
    a.looped = connect->Interface.Id == 1;
    a.tag = wave->Format.wFormatTag;
    a.rate = wave->Format.nSamplesPerSec;
    a.channels = wave->Format.nChannels;
    a.bits = wave->Format.wBitsPerSample;
    a.format_size = format->FormatSize;
    const bool extensible = a.tag == WAVE_FORMAT_EXTENSIBLE;
    // The extended fields are read only when the tag announces them, since a plain WAVEFORMATEX
    // ends before them.
    a.valid_bits = extensible ? wave->Samples.wValidBitsPerSample : a.bits;
    a.mask = extensible ? wave->dwChannelMask : 0;
    a.is_float = IsEqualGUID(format->SubFormat, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
    // Recorded ahead of every check below, so refused attempts show up in the list too.
    s.attempts.push_back(a);
    if (s.config.create_error) return s.config.create_error;
    if (connect->PinId != 1 || !IsEqualGUID(connect->Interface.Set, KSINTERFACESETID_Standard) ||
        !IsEqualGUID(connect->Medium.Set, KSMEDIUMSETID_Standard) || !IsEqualGUID(format->MajorFormat,
                                                                                  KSDATAFORMAT_TYPE_AUDIO))
        return ERROR_NO_MATCH;
    if (s.pin_open) return ERROR_BUSY;
    if ((a.looped && !s.config.looped) || (!a.looped && !s.config.standard)) return ERROR_NO_MATCH;
    if (extensible ? !s.config.extensible : !s.config.plain) return ERROR_NO_MATCH;
    bool accepted = false;
    for (const Range& r : s.config.ranges) accepted = accepted || rangeAccepts(r, a);
    // The block size must match the format exactly: 2 channels of 16 bits give 4 bytes.
    if (!accepted || wave->Format.nBlockAlign != a.channels * a.bits / 8) return ERROR_NO_MATCH;
    s.format = a;
    s.block = wave->Format.nBlockAlign;
    s.looped = a.looped;
    s.pin_open = true;
    s.position = 0;
    s.halted = false;  // a new pin on a device that plays again
    // The bytes played so far are where this pin's data will begin, which lets a test split
    // played() by pin.
    s.pin_starts.push_back(s.played.size());
    *pin = kPin;
    return 0;
}

void close(HANDLE h) {
    State& s = state();
    if (h == kPin) {
        std::lock_guard guard(s.lock);
        stopDevice(s);
        // Pending writes are completed as aborted, so nobody is left waiting on their events, and
        // the queue keeps no pointers into the caller's memory.
        for (const Queued& q : s.queue) finish(q.overlapped, ERROR_OPERATION_ABORTED, 0);
        s.queue.clear();
        freeBuffer(s);
        s.notify = nullptr;
        s.timer = nullptr;
        s.pin_open = false;
        return;
    }
    std::lock_guard guard(s.lock);
    if (h == kFilter) s.filter_open = false;
}

// Filled by position, so the order must follow the members of Driver.
const audio_ks::Driver kDriver = {findFilter, open,  ioControl, overlappedResult, cancel,
                                  createPin,  close, seconds,   setTimer,         wait};

template <typename F>
void with_lock(F f) {
    std::lock_guard guard(state().lock);
    f(state());
}

}  // namespace

void install(const Config& config) {
    State& s = state();
    {
        std::lock_guard guard(s.lock);
        s.config = config;
        s.attempts.clear();
        s.states.clear();
        s.played.clear();
        s.pin_starts.clear();
        s.dropped = 0;
        s.drop = s.burst = s.halted = false;
        s.jump = 0;
        s.allowed = 0.0;
        // Auto-reset, so one grant wakes wait once. It is created on the first install and kept
        // for later ones, while the clock also runs on across installs.
        if (!s.allow_event) s.allow_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    }
    // Registered only after the state is ready, so the first driver call already meets the new
    // configuration.
    audio_ks::set_driver(&kDriver);
}

void remove() { audio_ks::set_driver(nullptr); }

// Returns a copy made under the lock, so the caller can look through it while the render loop goes
// on adding entries.
std::vector<Attempt> attempts() {
    std::lock_guard guard(state().lock);
    return state().attempts;
}
std::vector<int> pin_states() {
    std::lock_guard guard(state().lock);
    return state().states;
}
std::vector<uint8_t> played() {
    std::lock_guard guard(state().lock);
    return state().played;
}
std::vector<size_t> pin_starts() {
    std::lock_guard guard(state().lock);
    return state().pin_starts;
}
uint32_t notifications_dropped() {
    std::lock_guard guard(state().lock);
    return state().dropped;
}
int open_handles() {
    std::lock_guard guard(state().lock);
    return int(state().filter_open) + int(state().pin_open);
}

void drop_notification() { with_lock([](State& s) { s.drop = true; }); }
// Jumps add up until the device next runs: two of 100 frames move it by 200.
void jump(uint32_t frames) { with_lock([frames](State& s) { s.jump += frames; }); }
void burst() { with_lock([](State& s) { s.burst = true; }); }
void halt() { with_lock([](State& s) { s.halted = true; }); }

double clock() { return seconds(); }
void allow(double time) {
    with_lock([time](State& s) {
        // Raises the allowance to time rather than adding to it: with 0.3 s left, 0.5 gives 0.5
        // and 0.2 changes nothing. The event then wakes a wait that had run out.
        s.allowed = std::max(s.allowed, time);
        SetEvent(s.allow_event);
    });
}
bool playing() {
    std::lock_guard guard(state().lock);
    // Uses the same threshold as wait, so this turns false just when the render loop would stop
    // for lack of time.
    return state().running && state().allowed > 1e-9;
}

}  // namespace ks_test_filter
