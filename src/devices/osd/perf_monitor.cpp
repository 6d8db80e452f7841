/*
 * Times frames and draws the result as panels. Timings gather in one open record;
 * perf_frame_end_at copies it into a ring of closed frames, stamps its length and starts a fresh
 * one. GPU figures come later and find their closed frame by number. perf_monitor_panel reads the
 * ring oldest first to build statistics, bars and tables, while a span separately collects frame
 * lengths for a summary. One mutex guards the monitor state, and the display mode is an atomic
 * beside it. A frame needs its CPU timings in before its end call, or they count toward the next.
 */
#include "devices/osd/perf_monitor.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// One frame's measurements. A negative busy or GPU time means that no value was given, which
// differs from a measured zero: the panels leave such frames out of that average.
struct FrameRecord {
    float frame_ms = 0;
    bool after_tick = false;
    float parts[k_perf_parts] = {};
    float gpu_ms = -1;
    float gpu_sections[k_perf_gpu_sections] = {};
    bool gpu_sections_present = false;
    float execute[k_perf_execute] = {};
    uint32_t counters[k_perf_counters] = {};
    bool execute_present = false;
    float d3d_busy = -1, d3d_wait = 0;
    float exec_busy = -1;
    float submit_busy = -1, submit_wait = 0;
};

constexpr double k_first_top = 33.3667;
constexpr double k_ms_per_tick = 1e-6;

// The ring is filled from slot 0; next is the slot to write, which is also the oldest record once
// valid reaches 300. closed counts the recorded frames since the last reset and doubles as the
// number of the open frame. last_end and present_start use 0 for not set. The name tables are
// borrowed pointers read at drawing time, so the caller's arrays must live until they are replaced
// or reset.
struct Monitor {
    FrameRecord ring[k_perf_ring];
    int valid = 0;
    int next = 0;
    int32_t closed = 0;
    FrameRecord open;
    int64_t last_end = 0;
    int64_t present_start = 0;
    bool tick_notes[2] = {};
    bool decoupled = false;
    double top = k_first_top;
    const char* const* gpu_names = nullptr;
    int gpu_name_count = 0;
    const char* const* execute_names = nullptr;
    int execute_name_count = 0;
    const char* const* counter_names = nullptr;
    int counter_name_count = 0;
    bool span_on = false;
    int64_t span_start = 0;
    std::vector<float> span;
    float span_worst = 0;
    float span_worst_parts[k_perf_parts] = {};
};

std::mutex g_monitor_mutex;
Monitor g_monitor;
std::atomic<int> g_monitor_mode{0};

void open_frame_reset(FrameRecord& r) { r = FrameRecord{}; }

// The record of a closed frame still in the ring, or null.
FrameRecord* record_of_frame(int32_t frame) {
    Monitor& m = g_monitor;
    // back tells how many closes ago the frame was finished: an open frame gives 0 and an
    // overwritten one more than valid, and both find nothing. With closed 305, next 5 and frame
    // 290, 5 + 290 - 305 is -10, and the added ring length brings it to slot 290.
    int64_t back = int64_t(m.closed) - frame;
    if (back < 1 || back > m.valid) return nullptr;
    int64_t at = ((int64_t(m.next) + frame - m.closed) % k_perf_ring + k_perf_ring) % k_perf_ring;
    return &m.ring[at];
}

// The i-th oldest record.
const FrameRecord& oldest(int i) {
    const Monitor& m = g_monitor;
    // Until the ring is full its slots are already in order; afterwards the next slot to overwrite
    // holds the oldest record.
    return m.valid < k_perf_ring ? m.ring[i] : m.ring[(i + m.next) % k_perf_ring];
}

int clamp_count(int count, int limit) { return std::clamp(count, 0, limit); }

// Adds to a sum that starts at -1 for not reported: adding 2 and then 3 gives 2 and 5. A negative
// time puts the sum back to -1, dropping what the frame had gathered.
void add_busy(float& value, double busy) {
    if (busy < 0) {
        value = -1;
        return;
    }
    value = (value < 0 ? 0.0f : value) + float(busy);
}

}  // namespace

void perf_add_time(int part, double milliseconds) {
    // The negated comparison turns away NaN as well as zero and negative times, since one NaN
    // would spoil the frame's sum.
    if (part < 0 || part >= k_perf_parts || !(milliseconds > 0)) return;
    std::lock_guard lock(g_monitor_mutex);
    g_monitor.open.parts[part] += float(milliseconds);
}

// Shifts the notes by one, so a frame closed after this call takes the note made by the call
// before it.
void perf_note_tick(bool after_tick, bool decoupled) {
    std::lock_guard lock(g_monitor_mutex);
    g_monitor.tick_notes[0] = g_monitor.tick_notes[1];
    g_monitor.tick_notes[1] = after_tick;
    g_monitor.decoupled = decoupled;
}

void perf_present_begin_at(int64_t now_ns) {
    std::lock_guard lock(g_monitor_mutex);
    g_monitor.present_start = now_ns;
}

void perf_present_end_at(int64_t now_ns) {
    std::lock_guard lock(g_monitor_mutex);
    Monitor& m = g_monitor;
    // A start of 0 means no present is open, so an end without a begin adds nothing. Clearing it
    // afterwards stops a second end from counting the same stretch again.
    if (m.present_start != 0) {
        double ms = double(now_ns - m.present_start) * k_ms_per_tick;
        if (ms > 0) m.open.parts[4] += float(ms);
    }
    m.present_start = 0;
}

void perf_frame_end_at(int64_t now_ns) {
    std::lock_guard lock(g_monitor_mutex);
    Monitor& m = g_monitor;
    // The first call after a start or reset has no earlier end to measure from: it makes no
    // record, drops the open timings and sets the starting time.
    if (m.last_end != 0) {
        FrameRecord& r = m.ring[m.next];
        r = m.open;
        r.frame_ms = float(double(now_ns - m.last_end) * k_ms_per_tick);
        r.gpu_ms = -1;
        r.gpu_sections_present = false;
        std::fill(std::begin(r.gpu_sections), std::end(r.gpu_sections), 0.0f);
        r.after_tick = m.tick_notes[0];
        m.next = (m.next + 1) % k_perf_ring;
        if (m.valid < k_perf_ring) ++m.valid;
        ++m.closed;
        if (m.span_on && m.span.size() < size_t(k_perf_span_max)) {
            // The span's first frame counts from the later of the last frame end and the span's
            // begin. With an end at 100 ms, a begin at 500 and the next end at 516, the span gets
            // 16 ms while the ring record holds 416.
            const int64_t from = m.span.empty() ? std::max(m.last_end, m.span_start) : m.last_end;
            const float ms = float(double(now_ns - from) * k_ms_per_tick);
            // The strict comparison keeps the parts of the first of equal worst frames, matching
            // the place that max_element finds in perf_span_end.
            if (m.span.empty() || ms > m.span_worst) {
                m.span_worst = ms;
                std::copy(std::begin(r.parts), std::end(r.parts), m.span_worst_parts);
            }
            m.span.push_back(ms);
        }
    }
    open_frame_reset(m.open);
    m.last_end = now_ns;
}

void perf_present_begin() { perf_present_begin_at(osd_now_ns()); }
void perf_present_end() { perf_present_end_at(osd_now_ns()); }
void perf_frame_end() { perf_frame_end_at(osd_now_ns()); }

// Gives the number the open frame will have once closed, starting at 0. GPU times handed in with
// that number are dropped until the frame is closed, and again once it has left the ring.
int32_t perf_frame_index() {
    std::lock_guard lock(g_monitor_mutex);
    return g_monitor.closed;
}

void perf_set_gpu_time(int32_t frame, double milliseconds) {
    std::lock_guard lock(g_monitor_mutex);
    if (FrameRecord* r = record_of_frame(frame)) r->gpu_ms = float(milliseconds);
}

void perf_gpu_section_times(int32_t frame, const double* times, int count) {
    std::lock_guard lock(g_monitor_mutex);
    FrameRecord* r = record_of_frame(frame);
    if (!r) return;
    // Null times count as no entries, yet the frame is still marked as having sections, with zeros
    // throughout. Unlike the execute times, these overwrite rather than add.
    count = times ? clamp_count(count, k_perf_gpu_sections) : 0;
    for (int i = 0; i < k_perf_gpu_sections; ++i) r->gpu_sections[i] = i < count ? float(times[i]) : 0.0f;
    r->gpu_sections_present = true;
}

void perf_gpu_section_names(const char* const* names, int count) {
    std::lock_guard lock(g_monitor_mutex);
    g_monitor.gpu_names = names;
    g_monitor.gpu_name_count = names ? clamp_count(count, k_perf_gpu_sections) : 0;
}

void perf_overlay_names(const char* const* names, int count, const char* const* counter_names, int counter_count) {
    std::lock_guard lock(g_monitor_mutex);
    g_monitor.execute_names = names;
    g_monitor.execute_name_count = names ? clamp_count(count, k_perf_execute) : 0;
    g_monitor.counter_names = counter_names;
    g_monitor.counter_name_count = counter_names ? clamp_count(counter_count, k_perf_counters) : 0;
}

void perf_overlay_stage_times(const double* times, int count, const double* counters, int counter_count) {
    std::lock_guard lock(g_monitor_mutex);
    FrameRecord& r = g_monitor.open;
    count = times ? clamp_count(count, k_perf_execute) : 0;
    counter_count = counters ? clamp_count(counter_count, k_perf_counters) : 0;
    for (int i = 0; i < count; ++i) r.execute[i] += float(times[i]);
    for (int i = 0; i < counter_count; ++i) {
        // Clamping before the rounding keeps each added value within the range of 32 bits.
        double c = std::clamp(counters[i], 0.0, 4294967295.0);
        r.counters[i] += uint32_t(std::llround(c));
    }
    r.execute_present = true;
}

void perf_overlay_d3d_times(double busy_ms, double wait_ms) {
    std::lock_guard lock(g_monitor_mutex);
    add_busy(g_monitor.open.d3d_busy, busy_ms);
    g_monitor.open.d3d_wait += float(wait_ms);
}

void perf_overlay_submit_times(double busy_ms, double wait_ms) {
    std::lock_guard lock(g_monitor_mutex);
    add_busy(g_monitor.open.submit_busy, busy_ms);
    g_monitor.open.submit_wait += float(wait_ms);
}

void perf_add_exec_thread(double milliseconds) {
    std::lock_guard lock(g_monitor_mutex);
    // A negative time becomes 0 here, so the thread still counts as reported, unlike the D3D and
    // submit times.
    add_busy(g_monitor.open.exec_busy, milliseconds < 0 ? 0.0 : milliseconds);
}

int perf_overlay_mode() { return g_monitor_mode.load(); }
void perf_overlay_cycle() { g_monitor_mode.store((g_monitor_mode.load() + 1) % 4); }
void perf_overlay_set_mode(int mode) {
    if (mode >= 0 && mode <= 3) g_monitor_mode.store(mode);
}

// Frame numbers restart at 0 and an unfinished span is lost. The display mode stays, being kept
// outside the monitor.
void perf_monitor_reset() {
    std::lock_guard lock(g_monitor_mutex);
    g_monitor = Monitor{};
}

void perf_span_begin_at(int64_t now_ns) {
    std::lock_guard lock(g_monitor_mutex);
    g_monitor.span.clear();
    g_monitor.span_worst = 0;
    std::fill(std::begin(g_monitor.span_worst_parts), std::end(g_monitor.span_worst_parts), 0.0f);
    g_monitor.span_on = true;
    g_monitor.span_start = now_ns;
}

void perf_span_begin() { perf_span_begin_at(osd_now_ns()); }

PerfSpan perf_span_end() {
    std::vector<float> times;
    PerfSpan s;
    {
        std::lock_guard lock(g_monitor_mutex);
        // The times are moved out under the lock, so the sorting below doesn't hold up the threads
        // that report timings.
        times.swap(g_monitor.span);
        g_monitor.span_on = false;
        if (!times.empty())
            std::copy(std::begin(g_monitor.span_worst_parts), std::end(g_monitor.span_worst_parts), s.worst_parts);
    }
    if (times.empty()) return s;
    // This has to come before the sort, which loses the order of the frames.
    s.worst_frame = int(std::max_element(times.begin(), times.end()) - times.begin()) + 1;
    std::sort(times.begin(), times.end());
    const size_t n = times.size();
    // The nearest rank of a share p: the ceil(p * n)-th smallest time.
    auto rank = [&](size_t hundredths) { return times[(hundredths * n + 99) / 100 - 1]; };
    s.frames = int(n);
    s.median_ms = rank(50);
    s.percentile99_ms = rank(99);
    s.worst_ms = times.back();
    return s;
}

// Looks for the smallest listed top that holds 1.5 times the percentile: 12 ms asks for 18 and
// finds 20. From a top of 33.3667 the fall to 20 goes through because 33.3667 exceeds 2.5 * 12 =
// 30. A percentile too large for the list gets the last top.
double perf_graph_top(double current_top, double percentile99) {
    static const double k_tops[] = {5, 10, 20, 33.3667, 66.7334, 133.4668};
    double wanted = 133.4668;
    for (double t : k_tops) {
        if (t >= 1.5 * percentile99) {
            wanted = t;
            break;
        }
    }
    if (wanted > current_top || current_top > 2.5 * percentile99) return wanted;
    return current_top;
}

namespace {

// A mean and a maximum over the records that have a value.
struct Spread {
    double sum = 0, max = 0;
    int n = 0;
    void add(double v) {
        max = n ? std::max(max, v) : v;
        sum += v;
        ++n;
    }
    double mean() const { return n ? sum / n : 0.0; }
};

std::string format(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* f, ...) {
    char text[256];
    va_list args;
    va_start(args, f);
    std::vsnprintf(text, sizeof text, f, args);
    va_end(args);
    return text;
}

// Labels and colours follow the order in which breakdown fills its output, so the three must
// change together.
const char* const k_part_labels[8] = {"UPDATE", "RECORD", "EXECUTE", "GPU WAIT", "OUTPUT", "PRESENT", "PACE", "OTHER"};
const uint32_t k_part_colours[8] = {0xFF3CAAFF, 0xFF5ADCF0, 0xFFFFA05A, 0xFF4646FF,
                                    0xFFDCDC5A, 0xFFFF78BE, 0xFF7D7D7D, 0xFF4B4B4B};
const char* const k_thread_labels[6] = {"OUTSIDE", "D3D THREAD", "D3D WAIT", "EXEC THREAD", "SUBMIT THR", "SUBMIT WAIT"};

constexpr uint32_t k_panel_back = 0xAF000000;
constexpr uint32_t k_graph_back = 0x78000000;
constexpr uint32_t k_bar_spike = 0xFF3C3CFF;
constexpr uint32_t k_bar_after_tick = 0xFF28A5FF;
constexpr uint32_t k_bar_plain = 0xFF5FD746;
constexpr uint32_t k_gpu_mark = 0xFFF5F5F5;

// Splits a frame into eight shares. The wait in part 3 is taken as lying within part 2, so it is
// moved out rather than counted twice: 8 ms of execute with 3 of wait gives 5 and 3. The last
// share is the frame time that the others don't explain, held at 0 when the timed parts add up to
// more than the frame.
void breakdown(const FrameRecord& r, double out[8]) {
    double w = std::min(r.parts[2], r.parts[3]);
    out[0] = r.parts[0];
    out[1] = r.parts[1];
    out[2] = r.parts[2] - w;
    out[3] = w;
    out[4] = r.parts[4];
    out[5] = r.parts[5];
    out[6] = r.parts[6];
    double sum = 0;
    for (int i = 0; i < 7; ++i) sum += out[i];
    out[7] = std::max(0.0, double(r.frame_ms) - sum);
}

std::string upper_name(const char* name) {
    std::string s(name ? name : "");
    if (s.size() > 31) s.resize(31);
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    }
    return s;
}

struct Graph {
    float left, top, bottom, u;
    double graph_top;
};

// A line across the graph at a value below its top, with its text.
void marker_line(OsdPanel& p, const Graph& g, double value, const std::string& text, bool right, uint32_t colour) {
    // A value at or above the top has no place in the graph, and the negated test drops NaN too.
    // For half the top at 2 pixels a unit, the line sits 60 of the 120 pixels up.
    if (!(value < g.graph_top)) return;
    float width = 300 * g.u;
    float y = g.bottom - float(value / g.graph_top) * 60 * g.u;
    p.rect(g.left, y, width, std::max(1.0f, std::floor(g.u / 2)), colour);
    float ty = y - g.top < 9 * g.u ? y + 2 * g.u : y - 8 * g.u;
    float tx = right ? g.left + width - g.u - p.width(text, int(g.u)) : g.left + g.u;
    p.text(tx, ty, int(g.u), text, colour);
}

void refresh_line(OsdPanel& p, const Graph& g, double refresh_hz) {
    if (refresh_hz > 1) {
        double period = 1000.0 / refresh_hz;
        marker_line(p, g, period, format("%.0f HZ %.1f", refresh_hz, period), true, 0xC8FFBE78);
    }
}

// Draws the mode 3 tables to the right of the main panel. It takes no lock itself, so the caller
// must hold the monitor mutex. The sizes are worked out first because the background is added
// before the text on it.
void details_panel(OsdPanel& p, const Monitor& m, int u, int frame_width) {
    float c = 6.0f * u;
    int name_width = 11;
    auto widen = [&](const char* name) { name_width = std::max(name_width, int(upper_name(name).size())); };
    for (int i = 0; i < m.gpu_name_count; ++i) widen(m.gpu_names[i]);
    for (int i = 0; i < m.execute_name_count; ++i) widen(m.execute_names[i]);
    for (const char* label : k_thread_labels) widen(label);
    // A column is the name, 14 cells for the two figures with their separators, and 3 cells of
    // space. An 11-cell name makes 28 cells, or 168 units.
    float column = float(name_width + 17) * c;
    float width = std::max(2 * column - 2 * c + 8.0f * u, 308.0f * u);
    // Two entries share a row, rounded up, and the 7 is the six thread entries plus one for the
    // rounding. The 3 stands for two headings and the blank row between them: 5 sections and 8
    // stages take 3 + 7 + 3 = 13 rows.
    int rows = (m.gpu_name_count + 1) / 2 + (m.execute_name_count + 7) / 2 + 3;
    float height = float(rows) * 9 * u + 8.0f * u;
    float x0 = 320.0f * u, y0 = 8.0f * u;
    p.rect(x0, y0, width, height, k_panel_back);
    float x = x0 + 4.0f * u, y = y0 + 4.0f * u;

    Spread gpu[k_perf_gpu_sections], execute[k_perf_execute], threads[6];
    bool any_gpu = false, any_execute = false;
    for (int i = 0; i < m.valid; ++i) {
        const FrameRecord& r = oldest(i);
        if (r.gpu_sections_present) {
            any_gpu = true;
            for (int k = 0; k < m.gpu_name_count; ++k) gpu[k].add(r.gpu_sections[k]);
        }
        if (r.execute_present) {
            any_execute = true;
            double sum = 0;
            for (int k = 0; k < m.execute_name_count; ++k) {
                execute[k].add(r.execute[k]);
                sum += r.execute[k];
            }
            // The execute time left after the wait and the named stages: 8 - 3 - 4 leaves 1 ms.
            threads[0].add(std::max(0.0, double(r.parts[2]) - r.parts[3] - sum));
        }
        if (r.d3d_busy >= 0) threads[1].add(r.d3d_busy), threads[2].add(r.d3d_wait);
        if (r.exec_busy >= 0) threads[3].add(r.exec_busy);
        if (r.submit_busy >= 0) threads[4].add(r.submit_busy), threads[5].add(r.submit_wait);
    }
    auto pairs = [&](int count, auto name_of, auto spread_of) {
        for (int k = 0; k < count; ++k) {
            // Moves down before each left-hand entry, so y ends on the last row drawn and the next
            // block adds its own spacing.
            if (k % 2 == 0) y += 9.0f * u;
            const Spread& s = spread_of(k);
            p.text(x + (k % 2) * column, y, u,
                   format("%-*s %5.2f / %5.2f", name_width, upper_name(name_of(k)).c_str(), s.mean(), s.max),
                   k_osd_bright);
        }
    };
    p.text(x, y, u, any_gpu ? "GPU SECTIONS, MS (AVG / MAX)" : "GPU SECTIONS: WAITING", k_osd_grey);
    pairs(m.gpu_name_count, [&](int k) { return m.gpu_names[k]; }, [&](int k) -> const Spread& { return gpu[k]; });
    y += 18.0f * u;
    p.text(x, y, u, any_execute ? "EXECUTE CPU, MS (AVG / MAX)" : "EXECUTE CPU: WAITING", k_osd_grey);
    int e = m.execute_name_count;
    pairs(
        e + 6, [&](int k) { return k < e ? m.execute_names[k] : k_thread_labels[k - e]; },
        [&](int k) -> const Spread& { return k < e ? execute[k] : threads[k - e]; });

    int counters = m.counter_name_count;
    if (counters < 1) return;
    int name_cells = 9;
    for (int k = 0; k < counters; ++k) name_cells = std::max(name_cells, int(std::strlen(m.counter_names[k])));
    float counter_column = float(name_cells + 9) * c;
    float px = x0 + width + 4.0f * u, py = y0;
    int fit = int((float(frame_width) - px) / counter_column);
    int columns = std::clamp(fit, 1, counters);
    // With room for fewer than two columns on the right, the counters move below the tables, in
    // one to four columns.
    if (fit < 2) {
        px = x0;
        py = y0 + height + 4.0f * u;
        columns = std::clamp(int((float(frame_width) - px) / counter_column), 1, std::min(4, counters));
    }
    int counter_rows = (counters + columns - 1) / columns;
    p.rect(px, py, float(columns) * counter_column + 8.0f * u, float(counter_rows + 1) * 9 * u + 8.0f * u,
           k_panel_back);
    p.text(px + 4.0f * u, py + 4.0f * u, u, "PER FRAME (AVG)", k_osd_grey);
    for (int k = 0; k < counters; ++k) {
        Spread s;
        for (int i = 0; i < m.valid; ++i) {
            if (oldest(i).execute_present) s.add(oldest(i).counters[k]);
        }
        p.text(px + 4.0f * u + float(k % columns) * counter_column, py + 4.0f * u + float(k / columns + 1) * 9 * u, u,
               format("%-*s %6.0f", name_cells, m.counter_names[k], s.mean()), k_osd_bright);
    }
}

}  // namespace

// Holds the monitor mutex while drawing, since the ring and the borrowed names are read
// throughout. The mutex isn't recursive, so the cells callback mustn't call functions that take
// it. Modes outside 1 to 3 return before locking and leave the graph's top alone.
std::vector<OsdPiece> perf_monitor_panel(int mode, int width, int height, const PerfDisplayInfo& info,
                                         OsdTextCells cells) {
    OsdPanel p(cells);
    if (mode < 1 || mode > 3) return p.pieces;
    std::lock_guard lock(g_monitor_mutex);
    Monitor& m = g_monitor;
    const int u = osd_panel_scale(height);
    const float fu = float(u);

    Spread frame;
    std::vector<float> times;
    times.reserve(size_t(m.valid));
    for (int i = 0; i < m.valid; ++i) {
        frame.add(oldest(i).frame_ms);
        times.push_back(oldest(i).frame_ms);
    }
    std::sort(times.begin(), times.end());
    // Rounds the index down: 300 times give 296, the 297th smallest. With 10 times it gives 8, the
    // second largest, where perf_span_end would take the largest.
    double p99 = times.empty() ? 0.0 : times[size_t(double(times.size() - 1) * 0.99)];
    // The rate comes from the total time: frames of 10 and 30 ms make 50 FPS, not the mean of 100
    // and 33.
    double fps = frame.sum > 0 ? frame.n * 1000.0 / frame.sum : 0.0;
    double min_ms = times.empty() ? 0.0 : times.front();
    m.top = perf_graph_top(m.top, p99);

    const bool detailed = mode >= 2;
    // Both heights are the sum of the steps in y below plus 4 units of margin at each end, so a
    // new line of text has to raise them too.
    p.rect(8 * fu, 8 * fu, 308 * fu, (detailed ? 224 : 79) * fu, k_panel_back);
    const float x = 12 * fu;
    float y = 12 * fu;
    auto right_text = [&](const std::string& text, float line_y) {
        p.text(313 * fu - p.width(text, u), line_y, u, text, k_osd_grey);
    };
    std::string top_text = format("TOP %.1f MS", m.top);
    if (!detailed) {
        p.text(x, y, u, format("FPS %.1f   %.2f MS", fps, frame.mean()), k_osd_bright);
        right_text(top_text, y);
    } else {
        p.text(x, y, u, format("FPS %.1f   FRAME %.2f MS", fps, frame.mean()), k_osd_bright);
        y += 9 * fu;
        p.text(x, y, u, format("MIN %.2f  MAX %.2f  99%% %.2f MS", min_ms, frame.max, p99), k_osd_bright);
        y += 9 * fu;
        std::string vsync = info.vsync > 0 ? format("%d", std::max(1, info.vsync)) : "OFF";
        std::string cap = info.frame_cap_ms > 0 ? format("%.3f MS", info.frame_cap_ms) : "OFF";
        p.text(x, y, u,
               format("%.0f HZ  VSYNC %s  CAP %s  TEAR %s%s", info.refresh_hz, vsync.c_str(), cap.c_str(),
                      info.tearing ? "ON" : "OFF", info.fullscreen ? "  FS" : ""),
               k_osd_grey);
        y += 9 * fu;
        if (m.decoupled) {
            float sx = x;
            const char* legend[3] = {"AFTER A TICK", "BETWEEN TICKS", "SPIKE"};
            const uint32_t colours[3] = {k_bar_after_tick, k_bar_plain, k_bar_spike};
            for (int i = 0; i < 3; ++i) {
                p.rect(sx, y + fu, 5 * fu, 5 * fu, colours[i]);
                sx = p.text(sx + 7 * fu, y, u, legend[i], k_osd_grey) + 2 * fu;
            }
        } else {
            p.text(x, y, u, "ONE FRAME PER TICK", k_osd_grey);
        }
        right_text(top_text, y);
    }
    y += 11 * fu;

    Graph g{x, y, y + 60 * fu, fu, m.top};
    p.rect(x, y, 300 * fu, 60 * fu, k_graph_back);
    const double mean = frame.mean();
    for (int i = 0; i < m.valid; ++i) {
        const FrameRecord& r = oldest(i);
        // The newest record stays at the right edge: 100 records fill columns 200 to 299.
        float bx = x + fu * float(k_perf_ring - m.valid + i);
        float h = std::max(1.0f, float(std::min(1.0, r.frame_ms / m.top)) * 60 * fu);
        uint32_t colour = k_bar_plain;
        // A spike is both over twice the mean and more than 1 ms above it, so at a mean of 0.5 ms
        // a 1.2 ms frame doesn't count.
        if (r.frame_ms > 2 * mean && r.frame_ms > mean + 1)
            colour = k_bar_spike;
        else if (detailed && m.decoupled && r.after_tick)
            colour = k_bar_after_tick;
        p.rect(bx, g.bottom - h, fu, h, colour);
    }
    refresh_line(p, g, info.refresh_hz);
    if (!detailed) return p.pieces;
    marker_line(p, g, 16.68335, format("TICK %.1f", 16.68335), false, 0xA05ADCFF);

    y = g.bottom + 3 * fu;
    p.text(x, y, u, "BREAKDOWN, MS (AVG / MAX)", k_osd_grey);
    Spread parts[8], gpu;
    for (int i = 0; i < m.valid; ++i) {
        double b[8];
        breakdown(oldest(i), b);
        for (int k = 0; k < 8; ++k) parts[k].add(b[k]);
        if (oldest(i).gpu_ms >= 0) gpu.add(oldest(i).gpu_ms);
    }
    for (int k = 0; k < 8; ++k) {
        float cx = (k % 2 ? 162 : 12) * fu;
        float ry = y + float(k / 2 + 1) * 9 * fu;
        p.rect(cx, ry + fu, 5 * fu, 5 * fu, k_part_colours[k]);
        p.text(cx + 7 * fu, ry, u, format("%-8s %5.2f / %5.2f", k_part_labels[k], parts[k].mean(), parts[k].max),
               k_osd_bright);
    }
    // Five rows of 9 units: the heading and four pairs of parts.
    y += 5 * 9 * fu;
    p.rect(x, y + 3 * fu, 5 * fu, std::max(1.0f, fu), k_gpu_mark);
    p.text(x + 7 * fu, y, u, gpu.n ? format("%-8s %5.2f / %5.2f", "GPU", gpu.mean(), gpu.max) : format("%-8s -", "GPU"),
           k_osd_bright);
    p.text(162 * fu + 7 * fu, y, u, format("%-8s %5.2f / %5.2f", "FRAME", frame.mean(), frame.max), k_osd_grey);
    y += 10 * fu;

    Graph b{x, y, y + 60 * fu, fu, m.top};
    p.rect(x, y, 300 * fu, 60 * fu, k_graph_back);
    for (int i = 0; i < m.valid; ++i) {
        const FrameRecord& r = oldest(i);
        float bx = x + fu * float(k_perf_ring - m.valid + i);
        double values[8];
        breakdown(r, values);
        float base = b.bottom;
        // Stacks the parts upward until the graph is full. A positive part gets at least a pixel,
        // and a part that would pass the top is cut to the room left. At top 20 and 2 pixels a
        // unit, 5 ms takes 30 pixels.
        for (int k = 0; k < 8 && base > b.top; ++k) {
            if (!(values[k] > 0)) continue;
            float h = std::min(std::max(1.0f, float(values[k] / m.top) * 60 * fu), base - b.top);
            p.rect(bx, base - h, fu, h, k_part_colours[k]);
            base -= h;
        }
        if (r.gpu_ms >= 0) {
            // A GPU time above the graph's top is marked on its upper edge instead of outside it.
            float gy = std::max(b.top, b.bottom - float(std::min(1.0, r.gpu_ms / m.top)) * 60 * fu);
            p.rect(bx, gy, fu, std::max(1.0f, fu), k_gpu_mark);
        }
    }
    refresh_line(p, b, info.refresh_hz);
    if (mode == 3) details_panel(p, m, u, width);
    return p.pieces;
}
