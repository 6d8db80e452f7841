// The kernel stream on its pin: started on the audio thread, fed by a render thread of its own
// under MMCSS, stopped with a log line that says why. Trouble stops only the render loop (a
// recorded reason and the failed flag); the audio thread decides what follows and closes.
#include "pc/audio/audio_ks.h"

#include <windows.h>

#include <avrt.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "pc/audio/audio_ks_internal.h"

namespace audio_ks {
namespace {

// Null until audio_ks_set_log is called, and audio_ks_log drops its lines while it is.
void (*g_sink)(const char*) = nullptr;
double now() { return driver().seconds(); }

// Ends the stream from the inside: the loops test the flag and leave, and nothing is closed here.
// The reason and code are written after the flag, so they are settled only once the render thread
// has been joined, which audio_ks_stop does before reading them.
void fail(AudioKsStream& s, int reason, DWORD code) {
    if (s.failed.exchange(true)) return;  // the first reason is kept
    s.stop_reason = reason;
    s.stop_code = code;
}

void audio_ks_underrun(AudioKsStream& s, double t) {
    // Only the first underrun's time is kept, in seconds since the start, for the line
    // audio_ks_stop logs.
    if (s.underruns.fetch_add(1) == 0) s.first_underrun = t - s.start_time;
    // Single underruns are only counted; when the storm counter says they come too thick, the
    // stream gives up.
    if (audio_ks_storm_add(s.storm, t)) fail(s, kKsStopStorm, 0);
}

// Hands the timing window to the audio thread without a lock. The sequence is odd while the copy
// is being made and even again afterwards, and audio_ks_timing refuses an odd or changed number.
// This needs a single writer: the render thread, or audio_ks_stop once that thread has been
// joined.
void publish(AudioKsStream& s, double t) {
    s.sequence.fetch_add(1);
    s.published = s.window;
    s.published_end = t;
    s.sequence.fetch_add(1);
}

DWORD setState(AudioKsStream& s, KSSTATE state) {
    DWORD returned = 0;
    KSSTATE value = state;
    const DWORD e = simple_property(s.pin, s.control_event, KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE,
                                    KSPROPERTY_TYPE_SET, &value, sizeof value, &returned);
    // Follows the pin only when the request succeeded, because audio_ks_close steps down from the
    // state remembered here.
    if (e == 0) s.pin_state = state;
    return e;
}

// Renders frames at time t and writes them into one or two pieces of the ring.
void audio_ks_fill(AudioKsStream& s, uint8_t* first, uint32_t first_frames, uint8_t* second, uint32_t second_frames, double t) {
    // One render call covers both pieces, so the sound runs on unbroken where the ring wraps. The
    // scratch block holds two floats per frame, and the caller's frame count must fit the size
    // audio_ks_start gave it.
    const uint32_t frames = first_frames + second_frames;
    // Frames the render function leaves unwritten come out as silence instead of old sound.
    std::memset(s.frames.data(), 0, size_t(frames) * 2 * sizeof(float));
    s.render(s.user, s.frames.data(), int(frames), t);
    audio_ks_convert(s.frames.data(), int(first_frames), s.format, first);
    // The second piece starts two floats per frame further on: after 240 frames, at float 480.
    if (second_frames) audio_ks_convert(s.frames.data() + 2 * first_frames, int(second_frames), s.format, second);
    // Orders the writes to the ring before whatever follows, such as the next position read.
    if (s.barrier) MemoryBarrier();
    s.periods.fetch_add(1);
}

// The play position in frames, or false (a stop reason recorded) when it cannot be had.
bool audio_ks_position(AudioKsStream& s, uint32_t* frames) {
    const uint32_t a = uint32_t(s.format.block_align());
    uint64_t bytes = 0;
    // A mapped register is read directly, otherwise the driver is asked. Either count is reduced
    // to the ring and rounded down to whole frames: 2000 bytes in a ring of 1920 with 4 bytes per
    // frame give 80 bytes, frame 20.
    if (s.position_register) {
        bytes = *s.position_register;
    } else {
        KSAUDIO_POSITION p{};
        DWORD returned = 0;
        // Uses the render thread's own event, so it cannot mix with a state request that the audio
        // thread is waiting for on the control event.
        const DWORD e = simple_property(s.pin, s.render_event, KSPROPSETID_Audio, KSPROPERTY_AUDIO_POSITION,
                                        KSPROPERTY_TYPE_GET, &p, sizeof p, &returned);
        if (e != 0) {
            fail(s, kKsStopIo, e);
            return false;
        }
        bytes = p.PlayOffset;
    }
    *frames = uint32_t(bytes % s.buffer_bytes) / a;
    return true;
}

// Refills one half of the ring per notification. The play position is read before the write to
// plan the half, and again after it to measure how much time was left.
void eventLoop(AudioKsStream& s) {
    AudioKsHalves halves;
    halves.buffer_frames = s.buffer_frames;
    const double rate = double(s.format.rate);
    const uint32_t a = uint32_t(s.format.block_align());
    const double fifo_frames = double(s.fifo_bytes) / a;
    s.window = AudioKsTimingStats{};
    s.window_start = now();
    DWORD silent = 0;
    const HANDLE events[2] = {s.stop_event, s.notify_event};
    while (!s.failed.load()) {
        const DWORD w = driver().wait(events, 250);
        if (w == WAIT_OBJECT_0) return;
        if (w == WAIT_TIMEOUT) {
            silent += 250;
            // Four waits of 250 ms without a notification count as a dead device. Any notification
            // sets the count back to zero, and after a failure the loop condition ends the loop.
            if (silent >= 1000) fail(s, kKsStopDevice, 0);
            continue;
        }
        if (w != WAIT_OBJECT_0 + 1) {
            fail(s, kKsStopWait, GetLastError());
            return;
        }
        silent = 0;
        const double t = now();
        uint32_t p = 0;
        if (!audio_ks_position(s, &p)) return;
        const AudioKsHalfPlan plan = audio_ks_half_plan(halves, p, t, rate);
        // An underrun can be counted twice over in one pass: here from the plan, and below when
        // the write finished too late.
        if (plan.underrun) audio_ks_underrun(s, t);
        audio_ks_fill(s, s.buffer + size_t(plan.start) * a, plan.frames, nullptr, 0, t);
        uint32_t q = 0;
        if (!audio_ks_position(s, &q)) return;
        const double done = now();
        if (audio_ks_half_done(halves, plan, q, t, done, rate, fifo_frames, s.window)) audio_ks_underrun(s, done);
        // Timing is collected in windows of at least 10 seconds, each published whole before a new
        // one begins.
        if (done - s.window_start >= 10.0) {
            publish(s, done);
            s.window = AudioKsTimingStats{};
            s.window_start = done;
        }
    }
}

// For a ring without notifications: a timer wakes the loop, the play position shows how far the
// device has got, and as many whole periods are written as are due.
void polledLoop(AudioKsStream& s) {
    const uint32_t a = uint32_t(s.format.block_align());
    const double rate = double(s.format.rate);
    LARGE_INTEGER due;
    // Half a period in units of 100 ns, negative because the time is relative. 480 frames at 48000
    // Hz give -50000, which is 5 ms. The next line keeps the wait from going under 0.2 ms.
    due.QuadPart = -int64_t(double(s.period_frames) * 5000000.0 / rate);
    if (due.QuadPart > -2000) due.QuadPart = -2000;
    // Nine tenths of the ring's length: 1920 frames at 48000 Hz give 36 ms. After a gap of a whole
    // lap the position alone could no longer tell how much was played.
    const double largest_gap = double(s.buffer_frames) / rate * 0.9;
    AudioKsPolled p;
    p.buffer_bytes = s.buffer_bytes;
    p.block_align = a;
    p.period_bytes = s.period_frames * a;
    p.fill_target = s.fill_target;
    double moved_at = now();
    uint32_t last_position = 0;
    const HANDLE events[2] = {s.stop_event, s.timer};
    while (!s.failed.load()) {
        // Armed anew on each pass, so the wait counts from the end of the last refill.
        if (!driver().set_timer(s.timer, &due)) {
            fail(s, kKsStopWait, GetLastError());
            return;
        }
        const DWORD w = driver().wait(events, 1000);
        if (w == WAIT_OBJECT_0) return;
        if (w == WAIT_TIMEOUT) {
            fail(s, kKsStopWait, ERROR_TIMEOUT);
            return;
        }
        if (w != WAIT_OBJECT_0 + 1) {
            fail(s, kKsStopWait, GetLastError());
            return;
        }
        const double t = now();
        uint32_t frames = 0;
        if (!audio_ks_position(s, &frames)) return;
        const uint32_t bytes = frames * a;
        // A position that stands still for more than a second means the device has stopped, even
        // though the timer goes on firing.
        if (bytes != last_position) moved_at = t;
        else if (t - moved_at > 1.0) {
            fail(s, kKsStopDevice, 0);
            return;
        }
        last_position = bytes;
        if (audio_ks_polled_tick(p, bytes, t, largest_gap)) audio_ks_underrun(s, t);
        // More than one period can be due after a late wake, and each is rendered with a fresh
        // time.
        for (uint32_t n = audio_ks_polled_due(p); n > 0; --n) {
            const uint32_t at = uint32_t(p.written % p.buffer_bytes);
            // Splits a period that crosses the end of the ring. With a ring of 7680 bytes, a write
            // position of 6720 and a period of 1920, 960 bytes go to the end and 960 to the start;
            // without a crossing the second piece is empty.
            const uint32_t first = std::min(p.period_bytes, p.buffer_bytes - at);
            audio_ks_fill(s, s.buffer + at, first / a, s.buffer, (p.period_bytes - first) / a, now());
            // Counts all bytes ever written and is never wrapped itself; only the offset taken
            // from it is.
            p.written += p.period_bytes;
            p.refilled = true;
        }
    }
}

// Queues one packet without waiting. A write that finishes at once and one that stays pending both
// count as success. The driver goes on using the header, the overlapped block and the data until
// the packet's event is set, so none of them may be touched before that.
DWORD audio_ks_submit_packet(AudioKsStream& s, Packet& packet) {
    const uint32_t bytes = s.period_frames * uint32_t(s.format.block_align());
    packet.header = KSSTREAM_HEADER{};
    packet.header.Size = sizeof(KSSTREAM_HEADER);
    packet.header.PresentationTime.Numerator = 1;
    packet.header.PresentationTime.Denominator = 1;
    packet.header.FrameExtent = bytes;
    packet.header.DataUsed = bytes;
    packet.header.Data = packet.data;
    packet.overlapped = OVERLAPPED{};
    packet.overlapped.hEvent = packet.event;
    // A signal left from the packet's last trip would look like completion of this one.
    ResetEvent(packet.event);
    packet.in_flight = true;
    DWORD returned = 0;
    if (driver().io_control(s.pin, IOCTL_KS_WRITE_STREAM, nullptr, 0, &packet.header, sizeof packet.header, &returned,
                            &packet.overlapped))
        return 0;
    const DWORD e = GetLastError();
    if (e == ERROR_IO_PENDING) return 0;
    // A refused write never reached the queue, so audio_ks_close must not wait for it.
    packet.in_flight = false;
    return e;
}

// Four packets go round in a fixed order. The loop waits for the oldest, refills it and queues it
// again behind the other three.
void standardLoop(AudioKsStream& s) {
    int current = 0;
    while (!s.failed.load()) {
        Packet& packet = s.packets[current];
        const HANDLE events[2] = {s.stop_event, packet.event};
        const DWORD w = driver().wait(events, 1000);
        if (w == WAIT_OBJECT_0) return;
        if (w == WAIT_TIMEOUT) {
            fail(s, kKsStopDevice, 0);
            return;
        }
        if (w != WAIT_OBJECT_0 + 1) {
            fail(s, kKsStopWait, GetLastError());
            return;
        }
        const double t = now();
        packet.in_flight = false;
        DWORD bytes = 0;
        // The event only says that the write ended; this call tells whether it succeeded.
        if (!driver().overlapped_result(s.pin, &packet.overlapped, &bytes, FALSE)) {
            fail(s, kKsStopIo, GetLastError());
            return;
        }
        bool all_done = true;
        // Looks at the other three packets without waiting. If they are finished too, the queue
        // had run dry before this refill.
        for (int i = 1; i < 4; ++i) {
            if (WaitForSingleObject(s.packets[(current + i) % 4].event, 0) != WAIT_OBJECT_0) all_done = false;
        }
        if (all_done) audio_ks_underrun(s, t);  // the driver had nothing left queued
        audio_ks_fill(s, packet.data, s.period_frames, nullptr, 0, t);
        const DWORD e = audio_ks_submit_packet(s, packet);
        if (e != 0) {
            fail(s, kKsStopIo, e);
            return;
        }
        current = (current + 1) % 4;
    }
}

// Runs whichever loop suits the mode, at raised priority, until a stop or a failure. It closes
// nothing, since the handles belong to the thread that opened the stream.
DWORD WINAPI audio_ks_render_thread(void*) {
    AudioKsStream& s = stream();
    DWORD task = 0;
    HANDLE mmcss = AvSetMmThreadCharacteristicsW(L"Pro Audio", &task);
    if (mmcss) AvSetMmThreadPriority(mmcss, AVRT_PRIORITY_HIGH);
    else SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    s.mmcss = mmcss != nullptr;
    s.storm.window_start = now();
    s.storm.count = 0;
    // Set after the priority and the mmcss flag, because audio_ks_start waits for it before it
    // runs the pin and logs that flag.
    SetEvent(s.ready_event);
    if (s.mode == kModeEvent) eventLoop(s);
    else if (s.mode == kModePolled) polledLoop(s);
    else standardLoop(s);
    if (s.buffer) {
        // The device can go on looping over the ring until the pin leaves the run state, so it is
        // given silence instead of the last sound.
        std::memset(s.buffer, 0, s.buffer_bytes);
        MemoryBarrier();
    }
    if (mmcss) AvRevertMmThreadCharacteristics(mmcss);
    return 0;
}

void closeHandle(HANDLE& h) {
    if (h) CloseHandle(h);
    h = nullptr;
}

// Takes down whatever exists, in the order the parts depend on each other: render thread, pin,
// packets, filter, events. Each part is tested first, so it serves a half-finished open and a
// repeated call alike. It must not run on the render thread, which it joins.
void audio_ks_close(AudioKsStream& s) {
    if (s.thread) {
        SetEvent(s.stop_event);
        WaitForSingleObject(s.thread, INFINITE);
        closeHandle(s.thread);
    }
    bool leak_packets = false;
    if (s.pin) {
        // Down one state at a time; a refusal goes to stop at once.
        while (s.pin_state > KSSTATE_STOP) {
            if (setState(s, KSSTATE(s.pin_state - 1)) != 0) {
                setState(s, KSSTATE_STOP);
                // Set by hand so that the loop ends even when the direct request to stop was
                // refused as well.
                s.pin_state = KSSTATE_STOP;
            }
        }
        // The driver has to let go of the event before its handle is closed further down.
        if (s.notification_registered) {
            RtNotificationEventProperty in{};
            in.property.Set = KSPROPSETID_RtAudio;
            in.property.Id = kRtUnregisterNotificationEvent;
            in.property.Flags = KSPROPERTY_TYPE_GET;
            in.event = s.notify_event;
            DWORD returned = 0;
            audio_ks_property(s.pin, s.control_event, &in, sizeof in, nullptr, 0, &returned);
            s.notification_registered = false;
        }
        if (s.mode == kModeStandard) {
            for (Packet& p : s.packets) {
                if (!p.in_flight) continue;
                // A cancelled write still has to finish. Its event gets up to a second, and only
                // then may the packet's memory be freed.
                driver().cancel(s.pin, &p.overlapped);
                if (WaitForSingleObject(p.event, 1000) != WAIT_OBJECT_0) {
                    leak_packets = true;  // the driver may still write into it
                    continue;
                }
                DWORD bytes = 0;
                driver().overlapped_result(s.pin, &p.overlapped, &bytes, FALSE);
                p.in_flight = false;
            }
        }
        driver().close(s.pin);
        s.pin = nullptr;
    }
    // One packet still out keeps all the events and the memory, which is a single allocation that
    // can only be released whole.
    if (!leak_packets) {
        for (Packet& p : s.packets) closeHandle(p.event);
        if (s.packet_memory) VirtualFree(s.packet_memory, 0, MEM_RELEASE);
    }
    for (Packet& p : s.packets) p = Packet{};
    s.packet_memory = nullptr;
    if (s.filter) driver().close(s.filter);
    s.filter = nullptr;
    closeHandle(s.control_event);
    closeHandle(s.render_event);
    closeHandle(s.stop_event);
    closeHandle(s.ready_event);
    closeHandle(s.notify_event);
    closeHandle(s.timer);
    s.mode = kModeNone;
    s.pin_state = KSSTATE_STOP;
    // The ring is only forgotten here, not freed. The format, the period and the published timing
    // stay, because audio_close_output asks for the last timing after the stop.
    s.buffer = nullptr;
    s.buffer_bytes = 0;
    s.position_register = nullptr;
    s.barrier = false;
    s.frames.clear();
    s.render = nullptr;
    s.user = nullptr;
    // These counters are gone after this point, which is why audio_ks_stop builds its log line
    // before it calls this function.
    s.periods.store(0);
    s.underruns.store(0);
    s.first_underrun = 0.0;
    s.stop_reason = 0;
    s.stop_code = 0;
    s.failed.store(false);
}

const char* modeName(int mode) {
    return mode == kModeEvent ? "WaveRT, event driven" : mode == kModePolled ? "WaveRT, polled" : "standard streaming";
}

// Finds the filter, opens the first pin that works, prepares it, starts the render thread and only
// then runs the pin. Each failure after the events exist goes through audio_ks_close, so false
// leaves nothing open.
bool audio_ks_start(audio_ks_render_fn render, void* user, double ms, AudioKsInfo* info) {
    // There is one stream object for the whole program, so an earlier stream has to end first.
    audio_ks_stop();
    AudioKsStream& s = stream();
    s.busy = false;
    if (!render) {
        audio_ks_log("audio_ks: no render function");
        return false;
    }
    // The wanted buffer is held between 0.5 and 100 ms: 0 becomes 0.5 and 250 becomes 100.
    ms = ms <= 0.5 ? 0.5 : ms > 100.0 ? 100.0 : ms;
    std::string reason;
    AudioKsEndpoint endpoint;
    const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    s.control_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    s.render_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    s.stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    s.ready_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!s.control_event || !s.render_event || !s.stop_event || !s.ready_event) reason = "no events";
    else driver().find_filter(&endpoint, &reason, s.control_event);
    // COM is held only around the search for the filter; nothing after it here needs it.
    if (com) CoUninitialize();
    if (!reason.empty()) {
        audio_ks_log("audio_ks: %s", reason.c_str());
        audio_ks_close(s);
        return false;
    }
    s.device = utf8(endpoint.name);
    DWORD error = 0;
    s.filter = audio_ks_open_filter(endpoint.filter_path, &error);
    if (!s.filter) {
        audio_ks_log("audio_ks: '%s': cannot open the KS filter %s: %s", s.device.c_str(), utf8(endpoint.filter_path).c_str(),
            audio_ks_error_text(error).c_str());
        audio_ks_close(s);
        return false;
    }
    std::vector<ULONG> pins = endpoint.sink_pins;
    const ULONG count = audio_ks_pin_count(s.filter, s.control_event);
    // The endpoint's own pins are tried first and the filter's others follow as a fallback,
    // without repeats: pin 2 out of four gives the order 2, 0, 1, 3.
    for (ULONG p = 0; p < count; ++p) {
        if (std::find(pins.begin(), pins.end(), p) == pins.end()) pins.push_back(p);
    }
    std::string failures;
    bool opened = false;
    AudioKsPinInfo info_of_pin;
    double device_latency = 0.0;
    for (ULONG id : pins) {
        AudioKsPinInfo pin;
        // Only pins that take data in, can act as a sink and offer at least one format range are
        // candidates. The rest are passed over without a failure text.
        if (!audio_ks_pin_info(s.filter, s.control_event, id, &pin) || pin.data_flow != KSPIN_DATAFLOW_IN ||
            (pin.communication != KSPIN_COMMUNICATION_SINK && pin.communication != KSPIN_COMMUNICATION_BOTH) ||
            pin.ranges.empty()) {
            continue;
        }
        std::string why;
        uint32_t current = 0, possible = 0;
        // Full instance counts are noticed before an open is tried, which also gives a clearer
        // reason for the log.
        if (audio_ks_pin_busy(pin.instances, &current, &possible)) {
            why = audio_ks_busy_text(current, possible);
            s.busy = true;
        } else if (audio_ks_open_pin(s, pin, ms, &device_latency, &why)) {
            opened = true;
            info_of_pin = pin;
            break;
        } else if (why.find("busy") != std::string::npos) {
            // Learned from the wording of the reason alone, so the text audio_ks_open_pin gives
            // for this case has to keep that word.
            s.busy = true;
        }
        failures += (failures.empty() ? "" : "; ") + std::string("pin ") + std::to_string(id) + ": " + why;
    }
    if (!opened) {
        audio_ks_log("audio_ks: '%s': no kernel streaming: %s", s.device.c_str(),
            failures.empty() ? "the filter has no audio sink pin" : failures.c_str());
        // The flag is carried past the close, so that audio_ks_busy can still answer after a
        // failed open.
        const bool busy = s.busy;
        audio_ks_close(s);
        s.busy = busy;
        return false;
    }
    s.instances = audio_ks_instance_count(info_of_pin.instances);
    audio_ks_log("audio_ks: '%s': %s pin %lu ('%s')%s, %s", s.device.c_str(), utf8(endpoint.filter_path).c_str(),
        static_cast<unsigned long>(info_of_pin.id), utf8(info_of_pin.name).c_str(),
        endpoint.found_by_device ? " (found by device, not by topology)" : "",
        s.instances == 0   ? "instances not reported"
        : s.instances == 1 ? "1 instance: the device is this program's alone while it plays"
                           : "several instances: shared with the Windows audio engine");
    s.render = render;
    s.user = user;
    const uint32_t a = uint32_t(s.format.block_align());
    // Room for the larger of a period and the whole ring, as two floats per frame. It is allocated
    // here so that audio_ks_fill does not have to on the render thread.
    s.frames.assign(size_t(std::max(s.period_frames, s.buffer_frames)) * 2 + 4, 0.0f);
    // The polled loop keeps the ring filled only to its target, so that target sets the latency;
    // the other modes count the whole buffer. 480 frames at 48000 Hz make 10 ms, and the device's
    // own delay is added.
    const double frames = s.mode == kModePolled ? double(s.fill_target / a) : double(s.buffer_frames);
    const double latency = frames * 1000.0 / double(s.format.rate) + device_latency;
    // Filled before the render thread exists, because the render function may already use the
    // record, as audio_ks_render_callback does.
    if (info) {
        *info = AudioKsInfo{};
        std::snprintf(info->device, sizeof info->device, "%s", s.device.c_str());
        info->rate = s.format.rate;
        info->channels = s.format.channels;
        info->bits = s.format.container_bits;
        info->is_float = s.format.is_float;
        info->wavert = s.mode != kModeStandard;
        info->period_frames = int32_t(s.period_frames);
        info->buffer_frames = int32_t(s.buffer_frames);
        info->latency_ms = latency;
        // A count too large for a signed number is capped, since it would otherwise turn negative.
        info->instances = s.instances > 0x7FFFFFFFu ? 0x7FFFFFFF : int32_t(s.instances);
    }
    // The pin climbs one state at a time, acquire, pause and run, and the render thread is started
    // between the last two.
    DWORD e = setState(s, KSSTATE_ACQUIRE);
    if (e == 0) e = setState(s, KSSTATE_PAUSE);
    if (e == 0 && s.mode == kModeStandard) {
        // All four packets are queued with silence before the pin runs, so the driver has data
        // from the first moment and standardLoop has something to wait for.
        for (Packet& p : s.packets) {
            std::memset(p.data, 0, s.packet_bytes);
            e = audio_ks_submit_packet(s, p);
            if (e != 0) break;
        }
    }
    if (e != 0) {
        audio_ks_log("audio_ks: '%s': the pin would not get ready: %s", s.device.c_str(), audio_ks_error_text(e).c_str());
        audio_ks_close(s);
        return false;
    }
    // Taken before the thread starts, since audio_ks_underrun subtracts it.
    s.start_time = now();
    s.thread = CreateThread(nullptr, 0, audio_ks_render_thread, nullptr, 0, nullptr);
    if (!s.thread) {
        audio_ks_log("audio_ks: no render thread: %s", audio_ks_error_text(GetLastError()).c_str());
        audio_ks_close(s);
        return false;
    }
    // Gives the thread up to a second to raise its priority before the device starts to consume;
    // after that the pin is run in any case.
    WaitForSingleObject(s.ready_event, 1000);
    e = setState(s, KSSTATE_RUN);
    if (e != 0) {
        audio_ks_log("audio_ks: '%s': the pin would not run: %s", s.device.c_str(), audio_ks_error_text(e).c_str());
        audio_ks_close(s);
        return false;
    }
    char sample[32];
    if (s.format.is_float) std::snprintf(sample, sizeof sample, "%d-bit%s", 32, " float");
    else if (s.format.valid_bits == s.format.container_bits) std::snprintf(sample, sizeof sample, "%d-bit", s.format.container_bits);
    else std::snprintf(sample, sizeof sample, "%d-bit%s", s.format.valid_bits, " in 32");
    audio_ks_log("audio_ks: %s, %d Hz, %d channels, %s; period %d frames (%.2f ms), buffer %d frames (%.2f ms)%s, device latency "
        "%.2f ms, latency %.2f ms, %s",
        modeName(s.mode), s.format.rate, s.format.channels, sample, int(s.period_frames),
        double(s.period_frames) * 1000.0 / s.format.rate, int(s.buffer_frames),
        double(s.buffer_frames) * 1000.0 / s.format.rate,
        s.mode == kModeStandard ? "" : s.position_register ? ", position register" : ", position property",
        device_latency, latency, s.mmcss ? "MMCSS Pro Audio" : "no MMCSS (time-critical priority)");
    return true;
}

// The sequence number of the last window reported, so that each one is logged once.
uint32_t g_last_reported = 0;

}  // namespace

AudioKsStream& stream() {
    static AudioKsStream s;
    return s;
}

void audio_ks_log(const char* format, ...) {
    if (!g_sink) return;
    char line[640];
    va_list args;
    va_start(args, format);
    // A line longer than 639 characters is cut, not overrun.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    g_sink(line);
}

std::string audio_ks_error_text(DWORD code) {
    char text[256] = {};
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                   sizeof text, nullptr);
    // A code the system has no message for is formatted with a null text.
    return audio_ks_error_format(code, n ? text : nullptr);
}

std::string utf8(const std::wstring& text) {
    if (text.empty()) return std::string();
    // The first call only measures. With the length given explicitly no ending null is counted, so
    // the string gets its exact size.
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace audio_ks

using audio_ks::stream;

bool audio_ks_open(audio_ks_render_fn render, void* user, double period_ms, AudioKsInfo* info) {
    return audio_ks::audio_ks_start(render, user, period_ms, info);
}

// Ends the stream and logs why. After the join no other thread touches the stream, so the last
// window and the counters can be read as they are. Without a render thread nothing is logged and
// only the cleanup runs.
void audio_ks_stop() {
    audio_ks::AudioKsStream& s = stream();
    if (s.thread) {
        const double ran = audio_ks::now() - s.start_time;
        SetEvent(s.stop_event);
        WaitForSingleObject(s.thread, INFINITE);
        CloseHandle(s.thread);
        s.thread = nullptr;
        // The window begun since the last 10-second report would otherwise be lost.
        if (s.window.refills > 0) audio_ks::publish(s, audio_ks::now());
        audio_ks::audio_ks_log("%s", audio_ks_stop_text(ran, s.periods.load(), s.underruns.load(), s.first_underrun,
                                               s.stop_reason, s.stop_code ? audio_ks::audio_ks_error_text(s.stop_code) : "")
                                .c_str());
    }
    audio_ks::audio_ks_close(s);
}

bool audio_ks_failed() { return stream().failed.load(); }
uint32_t audio_ks_underruns() { return stream().underruns.load(); }
bool audio_ks_busy() { return stream().busy; }
double audio_ks_seconds() { return audio_ks::now(); }
void audio_ks_set_log(void (*sink)(const char* line)) { audio_ks::g_sink = sink; }

// Returns a line for a newly published window, and false when there is none, it was reported
// before, or the writer is at work. A caller that gets false simply asks again later.
bool audio_ks_timing(char* line, size_t size) {
    audio_ks::AudioKsStream& s = stream();
    const uint32_t before = s.sequence.load();
    if ((before & 1) || before == audio_ks::g_last_reported) return false;
    const AudioKsTimingStats w = s.published;
    const uint32_t period = s.period_frames, fifo = s.fifo_bytes;
    const double rate = s.format.rate > 0 ? double(s.format.rate) : 48000.0;
    // If the number moved while the copy was made, the copy may mix two windows and is dropped. It
    // is not marked as reported, so a later call can still fetch it.
    if (s.sequence.load() != before || w.refills == 0) return false;
    audio_ks::g_last_reported = before;
    // Frames become milliseconds by dividing by the rate in kHz: 96 frames at 48000 Hz are 2.00
    // ms.
    std::snprintf(line, size,
                  "timing of %u refills (period %d frames, FIFO %u bytes): the notification %.1f frames into the half on "
                  "average (at most %.1f, %.2f ms); left of it once the other was written %.1f on average, at least "
                  "%.1f; %u tight (under %.0f), %u late; the longest gap between notifications %.2f ms, the longest "
                  "refill %.2f ms",
                  w.refills, int(period), fifo, w.sum_into / w.refills, w.most_into, w.most_into / (rate / 1000.0),
                  w.sum_left / w.refills, w.least_left, w.tight, 16.0, w.late, w.longest_gap_ms, w.longest_refill_ms);
    return true;
}
